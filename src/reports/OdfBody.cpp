// The body of an ODF text document (.odt) made from an .ott/.odt template.
#include "reports/DocBody.h"
#include "reports/DomEdit.h"

#include <QBuffer>
#include <QSet>
#include <QStringList>
#include <vector>

namespace {

const QString kContentPart = QStringLiteral("content.xml");
const QString kManifestPart = QStringLiteral("META-INF/manifest.xml");
const QString kTextMime = QStringLiteral("application/vnd.oasis.opendocument.text");
// An inch is 2.54 cm and counts as 96 pixels, so a picture 96 pixels wide becomes 2.54 cm wide.
constexpr double kCmPerPixel = 2.54 / 96;

// The low 24 bits as six lower-case digits behind "#", padded with zeros: 0xFF gives "#0000ff".
QString Hex(int color) { return QStringLiteral("#%1").arg(color & 0xFFFFFF, 6, 16, QLatin1Char('0')); }
TDocVocabulary OdfVocabulary()
{
    TDocVocabulary v;
    v.ContentPart = kContentPart;
    v.BodyPath = {QStringLiteral("office:body"), QStringLiteral("office:text")};
    v.NoBodyError = QStringLiteral("no text body");
    v.ParagraphTags = {QStringLiteral("text:p"), QStringLiteral("text:h")};
    v.EmptyParagraphChildren = {QStringLiteral("text:bookmark-start"), QStringLiteral("text:bookmark-end"), QStringLiteral("text:bookmark")};
    // The methods below write the prefix straight into element and attribute names, so a prefix
    // newly used there needs its entry here.
    v.Namespaces = {
        {QStringLiteral("xmlns:office"), QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:office:1.0")},
        {QStringLiteral("xmlns:style"), QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:style:1.0")},
        {QStringLiteral("xmlns:text"), QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:text:1.0")},
        {QStringLiteral("xmlns:table"), QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:table:1.0")},
        {QStringLiteral("xmlns:draw"), QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:drawing:1.0")},
        {QStringLiteral("xmlns:fo"), QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0")},
        {QStringLiteral("xmlns:xlink"), QStringLiteral("http://www.w3.org/1999/xlink")},
        {QStringLiteral("xmlns:svg"), QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0")},
    };
    return v;
}

// Formatting in ODF hangs on named styles, so the inserting methods first see that a style exists
// under office:automatic-styles and then refer to it by name. A picture goes into the package at
// once, but its manifest entry waits in pictures_ until Save.
class TOdfBody : public TXmlDocBody {
public:
    TOdfBody() : TXmlDocBody(OdfVocabulary()) {}
    bool GotoBookmark(const QString &name) override;
    void InsertImage(const QImage &image) override;
    bool Save(const QString &fileName, QString &error) override;
    QString Extension() const override { return QStringLiteral(".odt"); }

protected:
    bool LoadMore(QString &error) override;
    void InsertLine(const QString &line, bool bold, bool monospace) override;
    QDomElement BuildTable(int id, const TReportTable &t) override;

private:
    void AddTextStyle(const QString &name, const QString &attr, const QString &value);
    QString CellStyle(int color, bool header);
    void AddAutoStyle(const QDomElement &style);
    void AppendText(QDomElement &parent, const QString &text);
    TInsertPoint PointFor(TInsertPoint p);

    QDomElement autoStyles_;  // office:automatic-styles
    // Names of the automatic styles present, the template's own included. Checked before a style
    // is made, so that a name is not defined twice.
    QSet<QString> styles_;
    int imageCount_ = 0;
    // Package paths of the inserted pictures, for the manifest.
    QStringList pictures_;
};

// A template without automatic styles gets the element here, placed before office:body as the ODF
// schema orders them. This step cannot fail, so the error text stays unused.
bool TOdfBody::LoadMore(QString &)
{
    QDomElement root = doc_.documentElement();
    autoStyles_ = root.firstChildElement(QStringLiteral("office:automatic-styles"));
    if (autoStyles_.isNull()) {
        autoStyles_ = El(QStringLiteral("office:automatic-styles"));
        root.insertBefore(autoStyles_, root.firstChildElement(QStringLiteral("office:body")));
    }
    for (QDomElement s = autoStyles_.firstChildElement(); !s.isNull(); s = s.nextSiblingElement())
        styles_.insert(s.attribute(QStringLiteral("style:name")));
    return true;
}

// Keeps the name set and the XML in step. A style appended to autoStyles_ directly would be
// unknown to the checks and could be added again.
void TOdfBody::AddAutoStyle(const QDomElement &style)
{
    styles_.insert(style.attribute(QStringLiteral("style:name")));
    autoStyles_.appendChild(style);
}

// The first definition of a name stays: a later call with the same name does nothing, whatever
// attribute it brings.
void TOdfBody::AddTextStyle(const QString &name, const QString &attr, const QString &value)
{
    if (styles_.contains(name))
        return;
    QDomElement s = El(QStringLiteral("style:style"));
    s.setAttribute(QStringLiteral("style:name"), name);
    s.setAttribute(QStringLiteral("style:family"), QStringLiteral("text"));
    QDomElement p = El(QStringLiteral("style:text-properties"));
    p.setAttribute(attr, value);
    // ODF holds the weight for Asian and complex scripts in attributes of their own; without them
    // such text would stay light.
    if (attr == QLatin1String("fo:font-weight")) {
        p.setAttribute(QStringLiteral("style:font-weight-asian"), value);
        p.setAttribute(QStringLiteral("style:font-weight-complex"), value);
    }
    s.appendChild(p);
    AddAutoStyle(s);
}

// Climbs from a point inside nested spans to the child that sits directly in a paragraph, and
// returns the place just after that child. For a mark in a span in a text:p this is the paragraph
// and the span's next sibling. When no paragraph is met on the way up, the point comes back
// unchanged, which GotoBookmark tests for.
TInsertPoint TOdfBody::PointFor(TInsertPoint p)
{
    if (!IsParagraph(p.Parent)) {
        // Out of spans and links, into the paragraph.
        for (QDomNode n = p.Parent; !n.isNull(); n = n.parentNode()) {
            if (!n.isElement())
                break;
            const QDomElement e = n.toElement();
            const QDomNode up = e.parentNode();
            if (up.isElement() && IsParagraph(up.toElement())) {
                p = {up.toElement(), e.nextSibling()};
                break;
            }
        }
    }
    return p;
}

// Names are compared without regard to case. When the mark is not found the insertion point stays
// where it was. A text:bookmark marks a single spot, so only the start form has content to empty.
bool TOdfBody::GotoBookmark(const QString &name)
{
    auto named = [&](const QDomElement &e, const char *tag) {
        return e.tagName() == QLatin1String(tag) && e.attribute(QStringLiteral("text:name")).compare(name, Qt::CaseInsensitive) == 0;
    };
    QDomElement mark = FindElement(body_, [&](const QDomElement &e) { return named(e, "text:bookmark-start") || named(e, "text:bookmark"); });
    if (mark.isNull())
        return false;
    if (mark.tagName() == QLatin1String("text:bookmark-start")) {
        // The anchor's text is emptied (within the paragraph).
        QDomNode n = mark.nextSibling();
        while (!n.isNull()) {
            // Taken before the removal, since a removed node no longer knows its siblings.
            QDomNode next = n.nextSibling();
            if (n.isElement() && named(n.toElement(), "text:bookmark-end"))
                break;
            mark.parentNode().removeChild(n);
            n = next;
        }
    }
    // After the emptying, the node next to a start mark is its end mark if that lies in the same
    // parent, so new text lands between the two and the bookmark still encloses it.
    point_ = PointFor({mark.parentNode().toElement(), mark.nextSibling()});
    // The mark stands between paragraphs, where ODF allows no bare text; a new paragraph right
    // after it takes the insertion.
    if (!IsParagraph(point_.Parent)) {
        QDomElement para = El(QStringLiteral("text:p"));
        mark.parentNode().insertAfter(para, mark);
        point_ = {para, QDomNode()};
    }
    return true;
}

// Readers of ODF collapse runs of blanks, so those that must survive become text:s elements. "a
// b" turns into the text "a", a text:s with a count of 2 and the text "b"; in "a b" the blank
// stays text. A blank at either end of the string also becomes an element, as it could be dropped
// there.
void TOdfBody::AppendText(QDomElement &parent, const QString &text)
{
    // Runs of blanks and tabs are elements in ODF; a single blank between words is text.
    QString plain;
    // Writes out the text gathered so far. It has to run before an element is appended, or the
    // text would land behind that element.
    auto flush = [&] {
        if (!plain.isEmpty())
            parent.appendChild(doc_.createTextNode(plain));
        plain.clear();
    };
    for (int i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        if (ch == u'\t') {
            flush();
            parent.appendChild(El(QStringLiteral("text:tab")));
        } else if (ch == u' ' && (i == 0 || i + 1 == text.size() || text[i + 1] == u' ' || text[i - 1] == u' ')) {
            int n = 1;
            while (i + n < text.size() && text[i + n] == u' ')
                ++n;
            flush();
            QDomElement s = El(QStringLiteral("text:s"));
            // Without text:c the element stands for one blank.
            if (n > 1)
                s.setAttribute(QStringLiteral("text:c"), n);
            parent.appendChild(s);
            // One less than the run, because the loop's own ++i takes the last step.
            i += n - 1;
        } else {
            plain += ch;
        }
    }
    flush();
}

void TOdfBody::InsertLine(const QString &line, bool bold, bool monospace)
{
    // The span serves as a container even for plain text, as AppendText may yield several nodes.
    // Bold wins when both flags are set, since a span names one style.
    QDomElement span = El(QStringLiteral("text:span"));
    if (bold) {
        AddTextStyle(QStringLiteral("KeltorBold"), QStringLiteral("fo:font-weight"), QStringLiteral("bold"));
        span.setAttribute(QStringLiteral("text:style-name"), QStringLiteral("KeltorBold"));
    } else if (monospace) {
        AddTextStyle(QStringLiteral("KeltorMono"), QStringLiteral("style:font-name"), QStringLiteral("Liberation Mono"));
        span.setAttribute(QStringLiteral("text:style-name"), QStringLiteral("KeltorMono"));
    }
    AppendText(span, line);
    if (span.hasAttribute(QStringLiteral("text:style-name"))) {
        InsertAtPoint(point_, span);
    } else {
        // Plain text needs no span, so its nodes move out one by one. Removing the first child
        // makes the next one first, which is why the loop asks for firstChild() again.
        for (QDomNode n = span.firstChild(); !n.isNull(); n = span.firstChild())
            InsertAtPoint(point_, span.removeChild(n));
    }
}

// The style's name is made from the look, so cells that look alike share one style. A colour of 0
// or more beats the header shade: 0xFF gives "KeltorCell0000ff" even in the shaded row. A negative
// colour means none.
QString TOdfBody::CellStyle(int color, bool header)
{
    const QString name = color >= 0 ? QStringLiteral("KeltorCell%1").arg(color & 0xFFFFFF, 6, 16, QLatin1Char('0'))
                                    : header ? QStringLiteral("KeltorCellHead") : QStringLiteral("KeltorCell");
    if (!styles_.contains(name)) {
        QDomElement s = El(QStringLiteral("style:style"));
        s.setAttribute(QStringLiteral("style:name"), name);
        s.setAttribute(QStringLiteral("style:family"), QStringLiteral("table-cell"));
        QDomElement p = El(QStringLiteral("style:table-cell-properties"));
        p.setAttribute(QStringLiteral("fo:border"), QStringLiteral("0.5pt solid #000000"));
        p.setAttribute(QStringLiteral("fo:padding"), QStringLiteral("0.1cm"));
        if (color >= 0)
            p.setAttribute(QStringLiteral("fo:background-color"), Hex(color));
        else if (header)
            p.setAttribute(QStringLiteral("fo:background-color"), QStringLiteral("#e6e6e6"));
        s.appendChild(p);
        AddAutoStyle(s);
    }
    return name;
}

QDomElement TOdfBody::BuildTable(int id, const TReportTable &t)
{
    const QString tableName = QStringLiteral("KeltorTable%1").arg(id + 1);
    if (!styles_.contains(tableName)) {
        QDomElement s = El(QStringLiteral("style:style"));
        s.setAttribute(QStringLiteral("style:name"), tableName);
        s.setAttribute(QStringLiteral("style:family"), QStringLiteral("table"));
        QDomElement p = El(QStringLiteral("style:table-properties"));
        p.setAttribute(QStringLiteral("style:width"), QStringLiteral("%1cm").arg(kDefaultTextWidthCm));
        // The table fills the space between the margins, and the relative column widths then share
        // it out.
        p.setAttribute(QStringLiteral("table:align"), QStringLiteral("margins"));
        s.appendChild(p);
        AddAutoStyle(s);
    }
    QDomElement tbl = El(QStringLiteral("table:table"));
    tbl.setAttribute(QStringLiteral("table:name"), tableName);
    tbl.setAttribute(QStringLiteral("table:style-name"), tableName);
    // Column widths are relative weights: a table left at the default has equal columns.
    for (int c = 0; c < t.ColCount(); ++c) {
        // The width is part of the name, as in "KeltorTable1.C0.W3", so a table built again under
        // the same id with another width gets a new style and not the old width.
        const QString colStyle = QStringLiteral("%1.C%2.W%3").arg(tableName).arg(c).arg(t.ColumnWidths[size_t(c)]);
        if (!styles_.contains(colStyle)) {
            QDomElement s = El(QStringLiteral("style:style"));
            s.setAttribute(QStringLiteral("style:name"), colStyle);
            s.setAttribute(QStringLiteral("style:family"), QStringLiteral("table-column"));
            QDomElement p = El(QStringLiteral("style:table-column-properties"));
            // Only the proportion counts: widths 2, 2 and 4 become "2000*", "2000*" and "4000*",
            // that is a quarter, a quarter and half of the table.
            p.setAttribute(QStringLiteral("style:rel-column-width"), QStringLiteral("%1*").arg(t.ColumnWidths[size_t(c)] * 1000));
            s.appendChild(p);
            AddAutoStyle(s);
        }
        QDomElement col = El(QStringLiteral("table:table-column"));
        col.setAttribute(QStringLiteral("table:style-name"), colStyle);
        tbl.appendChild(col);
    }
    for (int r = 0; r < t.RowCount(); ++r) {
        QDomElement row = El(QStringLiteral("table:table-row"));
        for (int c = 0; c < t.ColCount(); ++c) {
            const TReportCell &cell = t.Cell(r, c);
            // ODF keeps a placeholder for each slot under a spanning cell; leaving it out would
            // shift the cells to its right.
            if (cell.Covered) {
                row.appendChild(El(QStringLiteral("table:covered-table-cell")));
                continue;
            }
            QDomElement tc = El(QStringLiteral("table:table-cell"));
            tc.setAttribute(QStringLiteral("table:style-name"), CellStyle(cell.Color, r == t.ShadeRow));
            tc.setAttribute(QStringLiteral("office:value-type"), QStringLiteral("string"));
            if (cell.ColSpan > 1)
                tc.setAttribute(QStringLiteral("table:number-columns-spanned"), cell.ColSpan);
            if (cell.RowSpan > 1)
                tc.setAttribute(QStringLiteral("table:number-rows-spanned"), cell.RowSpan);
            for (const QString &para : cell.Paragraphs) {
                // Made for an empty string too, so blank lines in a cell keep their height.
                QDomElement p = El(QStringLiteral("text:p"));
                if (!para.isEmpty()) {
                    if (cell.Bold) {
                        AddTextStyle(QStringLiteral("KeltorBold"), QStringLiteral("fo:font-weight"), QStringLiteral("bold"));
                        QDomElement span = El(QStringLiteral("text:span"));
                        span.setAttribute(QStringLiteral("text:style-name"), QStringLiteral("KeltorBold"));
                        AppendText(span, para);
                        p.appendChild(span);
                    } else {
                        AppendText(p, para);
                    }
                }
                tc.appendChild(p);
            }
            row.appendChild(tc);
        }
        tbl.appendChild(row);
    }
    return tbl;
}

void TOdfBody::InsertImage(const QImage &image)
{
    if (image.isNull())
        return;
    ++imageCount_;
    const QString file = QStringLiteral("Pictures/keltor%1.png").arg(imageCount_);
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    image.save(&buf, "PNG");
    package_.SetPart(file, png);
    pictures_ << file;
    double w = image.width() * kCmPerPixel, h = image.height() * kCmPerPixel;
    // The height is scaled first, while w still holds the old width. With a limit of 16 cm, say,
    // 32 by 10 cm becomes 16 by 5 cm.
    if (w > kDefaultTextWidthCm) {
        h = h * kDefaultTextWidthCm / w;
        w = kDefaultTextWidthCm;
    }
    QDomElement frame = El(QStringLiteral("draw:frame"));
    frame.setAttribute(QStringLiteral("draw:name"), QStringLiteral("KeltorPicture%1").arg(imageCount_));
    // Anchored as a character, the picture flows with the text at the insertion point.
    frame.setAttribute(QStringLiteral("text:anchor-type"), QStringLiteral("as-char"));
    frame.setAttribute(QStringLiteral("svg:width"), QStringLiteral("%1cm").arg(w, 0, 'f', 3));
    frame.setAttribute(QStringLiteral("svg:height"), QStringLiteral("%1cm").arg(h, 0, 'f', 3));
    frame.setAttribute(QStringLiteral("draw:z-index"), 0);
    QDomElement img = El(QStringLiteral("draw:image"));
    img.setAttribute(QStringLiteral("xlink:href"), file);
    img.setAttribute(QStringLiteral("xlink:type"), QStringLiteral("simple"));
    img.setAttribute(QStringLiteral("xlink:show"), QStringLiteral("embed"));
    img.setAttribute(QStringLiteral("xlink:actuate"), QStringLiteral("onLoad"));
    frame.appendChild(img);
    InsertAtPoint(point_, frame);
}

bool TOdfBody::Save(const QString &fileName, QString &error)
{
    // An indent of -1 adds no line breaks or blanks between elements; inside a paragraph these
    // could show up as text.
    package_.SetPart(kContentPart, doc_.toByteArray(-1));
    // A document, no longer a template; the pictures are listed in the manifest.
    package_.SetPart(QStringLiteral("mimetype"), kTextMime.toLatin1());
    QDomDocument manifest;
    // Namespace processing is off, so names match with their prefix as written. A manifest that
    // does not parse stays as it is, and the pictures then go unlisted.
    if (manifest.setContent(package_.Part(kManifestPart), false)) {
        QDomElement root = manifest.documentElement();
        // The entry "/" describes the package as a whole, so its type has to agree with the
        // mimetype part set above.
        for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
            if (e.attribute(QStringLiteral("manifest:full-path")) == QLatin1String("/"))
                e.setAttribute(QStringLiteral("manifest:media-type"), kTextMime);
        for (const QString &pic : pictures_) {
            QDomElement e = manifest.createElement(QStringLiteral("manifest:file-entry"));
            e.setAttribute(QStringLiteral("manifest:full-path"), pic);
            e.setAttribute(QStringLiteral("manifest:media-type"), QStringLiteral("image/png"));
            root.appendChild(e);
        }
        package_.SetPart(kManifestPart, manifest.toByteArray(-1));
    }
    if (!package_.Save(fileName)) {
        error = package_.Error();
        return false;
    }
    return true;
}

}  // namespace

std::unique_ptr<TDocBody> MakeOdfBody() { return std::make_unique<TOdfBody>(); }
