// The body of an OOXML (.docx) document made from a .dotx/.docx template.
#include "reports/DocBody.h"
#include "reports/DomEdit.h"

#include <QBuffer>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {

const QString kDocumentPart = QStringLiteral("word/document.xml");
const QString kRelsPart = QStringLiteral("word/_rels/document.xml.rels");
const QString kTypesPart = QStringLiteral("[Content_Types].xml");
const QString kCorePart = QStringLiteral("docProps/core.xml");
const QString kRelImage = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/image");
constexpr int kTwipsPerCm = 567;  // 1440 twips per inch
// An inch has 914400 EMU: divided by 96 pixels that is 9525, and by 1440 twips it is 635.
constexpr double kEmuPerPixel = 9525;  // at 96 pixels per inch
constexpr double kEmuPerTwip = 635;

// WordprocessingML takes colours without "#": 0xFF gives "0000FF".
QString Hex(int color) { return QStringLiteral("%1").arg(color & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper(); }

TDocVocabulary OoxmlVocabulary()
{
    TDocVocabulary v;
    v.ContentPart = kDocumentPart;
    v.BodyPath = {QStringLiteral("w:body")};
    v.NoBodyError = QStringLiteral("no document body");
    v.ParagraphTags = {QStringLiteral("w:p")};
    v.ParagraphProps = QStringLiteral("w:pPr");
    // The section properties at the end of w:body must stay its last child, so content added at
    // the end belongs before them.
    v.TrailingTags = {QStringLiteral("w:sectPr")};
    v.EmptyParagraphChildren = {QStringLiteral("w:pPr"), QStringLiteral("w:bookmarkStart"), QStringLiteral("w:bookmarkEnd")};
    v.Namespaces = {
        {QStringLiteral("xmlns:w"), QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main")},
        {QStringLiteral("xmlns:r"), QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships")},
        {QStringLiteral("xmlns:wp"), QStringLiteral("http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing")},
        {QStringLiteral("xmlns:a"), QStringLiteral("http://schemas.openxmlformats.org/drawingml/2006/main")},
        {QStringLiteral("xmlns:pic"), QStringLiteral("http://schemas.openxmlformats.org/drawingml/2006/picture")},
    };
    return v;
}

// Unlike ODF, the look is written into each run, cell and table directly, so no style names are
// tracked. Pictures tie three places together by one number: the media part, the relation in rels_
// and the drawing in the text. Save writes the relations out, so pictures must be inserted before
// it.
class TOoxmlBody : public TXmlDocBody {
public:
    TOoxmlBody() : TXmlDocBody(OoxmlVocabulary()) {}
    bool GotoBookmark(const QString &name) override;
    void GotoEnd() override;
    void InsertImage(const QImage &image) override;
    bool Save(const QString &fileName, QString &error) override;
    QString Extension() const override { return QStringLiteral(".docx"); }

protected:
    bool LoadMore(QString &error) override;
    void InsertLine(const QString &line, bool bold, bool monospace) override;
    QDomElement BuildTable(int id, const TReportTable &t) override;

private:
    QDomElement ValEl(const QString &tag, const QString &val)
    {
        QDomElement e = El(tag);
        e.setAttribute(QStringLiteral("w:val"), val);
        return e;
    }
    QDomElement Run(const QString &text, bool bold, bool monospace);
    QDomElement CellParagraph(const QString &text, bool bold);
    int TextWidthTwips() const;

    // The look found at the last bookmark, or null. GotoBookmark sets it, GotoEnd clears it, Run
    // copies it and CellParagraph sets it aside for a moment.
    QDomElement templateRunProps_;
    int imageCount_ = 0;
    // The document's relations, held parsed so that InsertImage can append to them; Save writes
    // them back.
    QDomDocument rels_;
};

bool TOoxmlBody::LoadMore(QString &)
{
    if (package_.Has(kRelsPart))
        rels_.setContent(package_.Part(kRelsPart), false);
    // An absent part, or one that yields no root element, is replaced by an empty list, so
    // InsertImage has a root to append to.
    if (rels_.documentElement().isNull())
        rels_.setContent(QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
                                           "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"/>"));
    return true;
}

void TOoxmlBody::GotoEnd()
{
    // Text at the end of the document must not take on the look of a bookmark visited earlier.
    templateRunProps_ = QDomElement();
    TXmlDocBody::GotoEnd();
}

bool TOoxmlBody::GotoBookmark(const QString &name)
{
    const QDomElement start = FindElement(body_, [&](const QDomElement &e) {
        return e.tagName() == QLatin1String("w:bookmarkStart") && e.attribute(QStringLiteral("w:name")).compare(name, Qt::CaseInsensitive) == 0;
    });
    if (start.isNull())
        return false;
    // An end mark carries only the id, not the name, so the pair is matched through it.
    const QString id = start.attribute(QStringLiteral("w:id"));
    templateRunProps_ = QDomElement();
    // The bookmark's content (within its paragraph) goes; the first run's look stays for the new text.
    QDomNode n = start.nextSibling();
    while (!n.isNull()) {
        QDomNode next = n.nextSibling();
        if (n.isElement() && n.toElement().tagName() == QLatin1String("w:bookmarkEnd") && n.toElement().attribute(QStringLiteral("w:id")) == id)
            break;
        // The look comes from the first run that has a w:rPr; runs without one are passed over. It
        // is copied before the run is removed below.
        if (n.isElement() && n.toElement().tagName() == QLatin1String("w:r") && templateRunProps_.isNull()) {
            const QDomElement rpr = n.firstChildElement(QStringLiteral("w:rPr"));
            if (!rpr.isNull())
                templateRunProps_ = rpr.cloneNode(true).toElement();
        }
        // Only runs and links go. Other siblings, such as the marks of a bookmark nested in this
        // one, stay and can still be found later.
        if (n.isElement() && (n.toElement().tagName() == QLatin1String("w:r") || n.toElement().tagName() == QLatin1String("w:hyperlink")))
            start.parentNode().removeChild(n);
        n = next;
    }
    // Directly after the start mark, ahead of whatever was kept, so new text stays inside the
    // bookmark.
    TInsertPoint p{start.parentNode().toElement(), start.nextSibling()};
    if (p.Parent.tagName() == QLatin1String("w:body") || p.Parent.tagName() == QLatin1String("w:tc")) {
        // A bookmark between paragraphs: a paragraph of its own takes the text.
        QDomElement para = NewParagraph();
        p.Parent.insertAfter(para, start);
        p = {para, QDomNode()};
    }
    point_ = ClimbToParagraph(p, QStringLiteral("w:p"));
    return true;
}

QDomElement TOoxmlBody::Run(const QString &text, bool bold, bool monospace)
{
    QDomElement r = El(QStringLiteral("w:r"));
    // Copied for every run: a DOM node has one parent, so appending the stored one would move it
    // into the first run and tie later runs to it.
    QDomElement rpr = templateRunProps_.isNull() ? El(QStringLiteral("w:rPr")) : templateRunProps_.cloneNode(true).toElement();
    if (monospace) {
        QDomElement f = El(QStringLiteral("w:rFonts"));
        for (const char *a : {"w:ascii", "w:hAnsi", "w:cs"})
            f.setAttribute(QLatin1String(a), QStringLiteral("Courier New"));
        // A null reference node makes insertBefore put the font in front of the other properties.
        rpr.insertBefore(f, QDomNode());
    }
    if (bold)
        rpr.appendChild(El(QStringLiteral("w:b")));
    // An empty w:rPr is left out. When present it has to precede the text in the run.
    if (rpr.hasChildNodes())
        r.appendChild(rpr);
    QDomElement t = El(QStringLiteral("w:t"));
    // Without this Word drops blanks at the ends of the text, which would spoil the columns of
    // monospaced lines.
    t.setAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
    t.appendChild(doc_.createTextNode(text));
    r.appendChild(t);
    return r;
}

void TOoxmlBody::InsertLine(const QString &line, bool bold, bool monospace) { InsertAtPoint(point_, Run(line, bold, monospace)); }

// Page width less the side margins, from the body's last section: 11906 - 1701 - 850 gives 9355
// twips, about 16.5 cm. Missing elements read as 0, and a result of 1000 or less is taken as
// unusable and replaced by the default width.
int TOoxmlBody::TextWidthTwips() const
{
    const QDomElement sect = body_.lastChildElement(QStringLiteral("w:sectPr"));
    const int w = sect.firstChildElement(QStringLiteral("w:pgSz")).attribute(QStringLiteral("w:w")).toInt();
    const QDomElement mar = sect.firstChildElement(QStringLiteral("w:pgMar"));
    const int width = w - mar.attribute(QStringLiteral("w:left")).toInt() - mar.attribute(QStringLiteral("w:right")).toInt();
    return width > 1000 ? width : int(kDefaultTextWidthCm * kTwipsPerCm);
}

QDomElement TOoxmlBody::CellParagraph(const QString &text, bool bold)
{
    QDomElement p = NewParagraph();
    if (!text.isEmpty()) {
        // The bookmark's look is set aside so that table cells do not take it on, and put back so
        // that lines inserted after the table still get it.
        const QDomElement keep = templateRunProps_;
        templateRunProps_ = QDomElement();
        p.appendChild(Run(text, bold, false));
        templateRunProps_ = keep;
    }
    return p;
}

QDomElement TOoxmlBody::BuildTable(int, const TReportTable &t)
{
    // Columns keep Word's default (the text width shared equally) until a width is set.
    const int defaultWidth = TextWidthTwips() / t.ColCount();
    std::vector<int> widths;
    // The value 2 stands for a column left at its default; other widths are centimetres, so 3
    // becomes 1701 twips.
    for (int c = 0; c < t.ColCount(); ++c)
        widths.push_back(t.ColumnWidths[size_t(c)] == 2 ? defaultWidth : t.ColumnWidths[size_t(c)] * kTwipsPerCm);

    QDomElement tbl = El(QStringLiteral("w:tbl"));
    QDomElement pr = El(QStringLiteral("w:tblPr"));
    QDomElement w = El(QStringLiteral("w:tblW"));
    w.setAttribute(QStringLiteral("w:w"), 0);
    w.setAttribute(QStringLiteral("w:type"), QStringLiteral("auto"));
    pr.appendChild(w);
    QDomElement borders = El(QStringLiteral("w:tblBorders"));
    for (const char *side : {"w:top", "w:left", "w:bottom", "w:right", "w:insideH", "w:insideV"}) {
        QDomElement b = ValEl(QLatin1String(side), QStringLiteral("single"));
        b.setAttribute(QStringLiteral("w:sz"), 4);
        b.setAttribute(QStringLiteral("w:space"), 0);
        b.setAttribute(QStringLiteral("w:color"), QStringLiteral("000000"));
        borders.appendChild(b);
    }
    pr.appendChild(borders);
    // A fixed layout makes Word hold the grid's widths instead of fitting the columns to their
    // content.
    QDomElement layout = El(QStringLiteral("w:tblLayout"));
    layout.setAttribute(QStringLiteral("w:type"), QStringLiteral("fixed"));
    pr.appendChild(layout);
    tbl.appendChild(pr);
    QDomElement grid = El(QStringLiteral("w:tblGrid"));
    for (int cw : widths) {
        QDomElement g = El(QStringLiteral("w:gridCol"));
        g.setAttribute(QStringLiteral("w:w"), cw);
        grid.appendChild(g);
    }
    tbl.appendChild(grid);

    for (int r = 0; r < t.RowCount(); ++r) {
        QDomElement tr = El(QStringLiteral("w:tr"));
        // No step in the loop head, because a cell moves on by its whole span. Take a cell over
        // two rows and two columns at the top left: row 0 writes it with gridSpan 2 and vMerge
        // "restart" and goes to column 2; in row 1 the slot is covered from above, so a cell with
        // the same gridSpan and a bare vMerge is written, and column 2 follows again.
        for (int c = 0; c < t.ColCount();) {
            const TReportCell &slot = t.Cell(r, c);
            // A slot covered from the left is part of its cell's grid span.
            if (slot.Covered && slot.AnchorRow == r) {
                ++c;
                continue;
            }
            const bool continued = slot.Covered;  // covered from above: the vertical merge goes on
            const TReportCell &cell = continued ? t.Cell(slot.AnchorRow, slot.AnchorCol) : slot;
            const int span = cell.ColSpan;
            int width = 0;
            for (int k = c; k < c + span && k < t.ColCount(); ++k)
                width += widths[size_t(k)];
            QDomElement tc = El(QStringLiteral("w:tc"));
            QDomElement tcpr = El(QStringLiteral("w:tcPr"));
            QDomElement tcw = El(QStringLiteral("w:tcW"));
            tcw.setAttribute(QStringLiteral("w:w"), width);
            tcw.setAttribute(QStringLiteral("w:type"), QStringLiteral("dxa"));
            // The schema fixes the order inside w:tcPr: width, grid span, vertical merge, shading.
            // Keep it when adding a property.
            tcpr.appendChild(tcw);
            if (span > 1)
                tcpr.appendChild(ValEl(QStringLiteral("w:gridSpan"), QString::number(span)));
            if (continued)
                tcpr.appendChild(El(QStringLiteral("w:vMerge")));
            else if (cell.RowSpan > 1)
                tcpr.appendChild(ValEl(QStringLiteral("w:vMerge"), QStringLiteral("restart")));
            // Shading goes by the row where the cell begins, so a header cell merged downwards
            // keeps its texture in the lower rows.
            const int anchorRow = continued ? slot.AnchorRow : r;
            if (cell.Color >= 0) {
                QDomElement shd = ValEl(QStringLiteral("w:shd"), QStringLiteral("clear"));
                shd.setAttribute(QStringLiteral("w:color"), QStringLiteral("auto"));
                shd.setAttribute(QStringLiteral("w:fill"), Hex(cell.Color));
                tcpr.appendChild(shd);
            } else if (anchorRow == t.ShadeRow) {
                // The header row's 12.5 per cent texture.
                QDomElement shd = ValEl(QStringLiteral("w:shd"), QStringLiteral("pct12"));
                shd.setAttribute(QStringLiteral("w:color"), QStringLiteral("auto"));
                shd.setAttribute(QStringLiteral("w:fill"), QStringLiteral("auto"));
                tcpr.appendChild(shd);
            }
            tc.appendChild(tcpr);
            if (continued) {
                // Word requires a paragraph in every cell, even in one hidden by a merge.
                tc.appendChild(NewParagraph());
            } else {
                for (const QString &para : cell.Paragraphs)
                    tc.appendChild(CellParagraph(para, cell.Bold));
            }
            tr.appendChild(tc);
            c += span;
        }
        tbl.appendChild(tr);
    }
    return tbl;
}

void TOoxmlBody::InsertImage(const QImage &image)
{
    if (image.isNull())
        return;
    ++imageCount_;
    const QString file = QStringLiteral("image%1.png").arg(imageCount_);
    const QString relId = QStringLiteral("rIdKeltorImage%1").arg(imageCount_);
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    image.save(&buf, "PNG");
    package_.SetPart(QStringLiteral("word/media/") + file, png);
    QDomElement rel = rels_.createElement(QStringLiteral("Relationship"));
    rel.setAttribute(QStringLiteral("Id"), relId);
    rel.setAttribute(QStringLiteral("Type"), kRelImage);
    // The target is relative to the word folder, so it lacks the "word/" that the part's own path
    // has.
    rel.setAttribute(QStringLiteral("Target"), QStringLiteral("media/") + file);
    rels_.documentElement().appendChild(rel);

    double cx = image.width() * kEmuPerPixel, cy = image.height() * kEmuPerPixel;
    const double maxW = TextWidthTwips() * kEmuPerTwip;
    // Scaled down in proportion, height first while cx is still the old width. With a text width
    // of 9355 twips the limit is 5940425 EMU, so a picture of 960 by 480 pixels goes from 9144000
    // by 4572000 to 5940425 by 2970213 after rounding.
    if (cx > maxW) {
        cy = cy * maxW / cx;
        cx = maxW;
    }
    // Whole numbers, as the format wants. The same pair fills both wp:extent and a:ext, which
    // keeps the two sizes equal.
    const QString ext = QStringLiteral("cx=\"%1\" cy=\"%2\"").arg(qint64(std::llround(cx))).arg(qint64(std::llround(cy)));
    const QString id = QString::number(1000 + imageCount_);
    const QString xml = QStringLiteral(
        "<w:r><w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\"><wp:extent %1/>"
        "<wp:docPr id=\"%2\" name=\"Picture %2\"/>"
        "<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
        "<pic:pic><pic:nvPicPr><pic:cNvPr id=\"%2\" name=\"%3\"/><pic:cNvPicPr/></pic:nvPicPr>"
        "<pic:blipFill><a:blip r:embed=\"%4\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>"
        "<pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext %1/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr>"
        "</pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>")
                            .arg(ext, id, file, relId);
    // Parsed inside a wrapper that declares the prefixes, then moved into the document.
    QDomDocument frag;
    frag.setContent(QStringLiteral("<x xmlns:w=\"w\" xmlns:wp=\"wp\" xmlns:a=\"a\" xmlns:pic=\"pic\" xmlns:r=\"r\">") + xml + QStringLiteral("</x>"), false);
    // The run belongs to another QDomDocument, so it is imported as a deep copy before it can be
    // inserted.
    InsertAtPoint(point_, doc_.importNode(frag.documentElement().firstChild(), true));
}

bool TOoxmlBody::Save(const QString &fileName, QString &error)
{
    // Written without indentation, so no white space is added between the elements.
    package_.SetPart(kDocumentPart, doc_.toByteArray(-1));
    package_.SetPart(kRelsPart, rels_.toByteArray(-1));
    // A document, no longer a template; pictures need their content type.
    QDomDocument types;
    // If the part does not parse it is left untouched.
    if (types.setContent(package_.Part(kTypesPart), false)) {
        QDomElement root = types.documentElement();
        bool hasPng = false;
        for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
            if (e.tagName() == QLatin1String("Override") && e.attribute(QStringLiteral("PartName")) == QLatin1String("/word/document.xml"))
                e.setAttribute(QStringLiteral("ContentType"), QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"));
            // The extension may stand in any case, and a second Default for the same one would
            // make the package invalid.
            if (e.tagName() == QLatin1String("Default") && e.attribute(QStringLiteral("Extension")).compare(QLatin1String("png"), Qt::CaseInsensitive) == 0)
                hasPng = true;
        }
        if (!hasPng) {
            QDomElement d = types.createElement(QStringLiteral("Default"));
            d.setAttribute(QStringLiteral("Extension"), QStringLiteral("png"));
            d.setAttribute(QStringLiteral("ContentType"), QStringLiteral("image/png"));
            root.insertBefore(d, root.firstChild());
        }
        package_.SetPart(kTypesPart, types.toByteArray(-1));
    }
    // The document's title, as the report writer has always set it.
    if (package_.Has(kCorePart)) {
        QByteArray core = package_.Part(kCorePart);
        QString s = QString::fromUtf8(core);
        // [^<]* keeps the match within one title element. Without a title, a new one goes just
        // before the closing tag of the properties.
        static const QRegularExpression title(QStringLiteral("<dc:title>[^<]*</dc:title>|<dc:title/>"));
        if (s.contains(title))
            s.replace(title, QStringLiteral("<dc:title>11</dc:title>"));
        else
            s.replace(QStringLiteral("</cp:coreProperties>"), QStringLiteral("<dc:title>11</dc:title></cp:coreProperties>"));
        package_.SetPart(kCorePart, s.toUtf8());
    }
    if (!package_.Save(fileName)) {
        error = package_.Error();
        return false;
    }
    return true;
}

}  // namespace

std::unique_ptr<TDocBody> MakeOoxmlBody() { return std::make_unique<TOoxmlBody>(); }
