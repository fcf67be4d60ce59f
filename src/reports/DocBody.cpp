/*
 * Edits the body of an XML document taken from a template package. Load finds the body and sets
 * the insertion point, InsertText and InsertTable add content there, and RenderTable rebuilds an
 * earlier table in its place. Part and element names come from vocabulary_. Load must succeed
 * first, since the others rely on body_ and point_. A table's id is its index in tables_.
 */
#include "reports/DocBody.h"

bool TXmlDocBody::Load(const QString &templateFile, QString &error)
{
    if (!package_.Load(templateFile)) {
        error = package_.Error();
        return false;
    }
    if (!package_.Has(vocabulary_.ContentPart)) {
        error = QStringLiteral("no ") + vocabulary_.ContentPart;
        return false;
    }
    if (!doc_.setContent(package_.Part(vocabulary_.ContentPart), false, &error))
        return false;
    QDomElement root = doc_.documentElement();
    body_ = root;
    for (const QString &name : vocabulary_.BodyPath)
        body_ = body_.firstChildElement(name);
    if (body_.isNull()) {
        error = vocabulary_.NoBodyError;
        return false;
    }
    for (const auto &[name, uri] : vocabulary_.Namespaces)
        if (!root.hasAttribute(name))
            root.setAttribute(name, uri);
    if (!LoadMore(error))
        return false;
    GotoEnd();
    return true;
}

void TXmlDocBody::GotoEnd()
{
    // The last paragraph before the body's closing elements; a new one when the body ends otherwise.
    QDomElement last, trailing;
    for (QDomElement e = body_.lastChildElement(); !e.isNull(); e = e.previousSiblingElement()) {
        if (vocabulary_.TrailingTags.contains(e.tagName())) {
            // Going backwards, this ends as the first of the closing elements, so a new paragraph
            // goes before all of them.
            trailing = e;
            continue;
        }
        last = e;
        break;
    }
    if (last.isNull() || !IsParagraph(last)) {
        QDomElement p = NewParagraph();
        if (trailing.isNull())
            body_.appendChild(p);
        else
            body_.insertBefore(p, trailing);
        last = p;
    }
    point_ = {last, QDomNode()};
}

void TXmlDocBody::InsertText(const QString &text, bool bold, bool monospace)
{
    // The pair "\r\n" is replaced first, or it would count as two breaks. "a\r\n\r\nb" gives "a",
    // an empty line and "b", hence two paragraph breaks.
    const QStringList lines = QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n').split(u'\n');
    for (int i = 0; i < lines.size(); ++i) {
        if (i > 0)
            InsertParagraphBreak();
        if (!lines[i].isEmpty())
            InsertLine(lines[i], bold, monospace);
    }
}

void TXmlDocBody::InsertParagraphBreak() { SplitParagraph(point_, vocabulary_.ParagraphProps); }

int TXmlDocBody::InsertTable(const TReportTable &table)
{
    const int id = int(tables_.size());
    QDomElement tbl = BuildTable(id, table);
    QDomElement para = point_.Parent;
    if (OnlyChildrenNamed(para, vocabulary_.EmptyParagraphChildren)) {
        // A paragraph without content: the table goes before it, the point stays in it.
        para.parentNode().insertBefore(tbl, para);
    } else {
        QDomElement before = para;
        SplitParagraph(point_, vocabulary_.ParagraphProps);
        before.parentNode().insertAfter(tbl, before);
    }
    tables_.push_back(tbl);
    return id;
}

void TXmlDocBody::RenderTable(int id, const TReportTable &table)
{
    if (id < 0 || id >= int(tables_.size()))
        return;
    QDomElement fresh = BuildTable(id, table);
    tables_[size_t(id)].parentNode().replaceChild(fresh, tables_[size_t(id)]);
    // The old element has left the tree; if it stayed here, the next RenderTable would find no
    // parent to replace it in.
    tables_[size_t(id)] = fresh;
}
