/*
 * Generates the report templates from a list of paragraphs held in code, each as a Word template
 * or an ODF text template. A paragraph's text carries "{Name}" marks, which are cut out and
 * written as empty bookmarks, the places a report writer later fills. Both formats are built from
 * the same list and the same splitting step, so a mark has the same name in either. The XML parts
 * are put together as strings, collected in a TDocPackage and saved at the end. The target file's
 * name decides which format is written.
 */
#include "reports/ReportTemplates.h"

#include "reports/DocPackage.h"
#include "core/ResText.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

// Also escapes double quotes, which matters because bookmark names are placed inside quoted
// attributes.
QString Escape(const QString &s) { return s.toHtmlEscaped(); }

// A bearing defect's name as the bearing state display hints it: defects 1..5 are texts
// 6815..6819, defects 7..15 texts 6820..6828.
QString BearingDefectName(int defect) { return LoadResText(defect <= 5 ? 6814 + defect : 6813 + defect); }

// Splits a paragraph text at its "{Name}" marks: text pieces and bookmark names alternate.
QList<std::pair<bool, QString>> Pieces(const QString &text)
{
    // Only ASCII letters, digits and underscores make a mark. Braces around anything else, or
    // around nothing, stay in the text as they are.
    static const QRegularExpression mark(QStringLiteral("\\{([A-Za-z0-9_]+)\\}"));
    QList<std::pair<bool, QString>> out;
    qsizetype pos = 0;
    for (auto it = mark.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        // Empty text pieces are left out, so a paragraph that is just "{Scheme}" gives a single
        // bookmark. "Агрегат: {Machine}" gives the text "Агрегат: " and then the bookmark Machine.
        if (m.capturedStart() > pos)
            out.append({false, text.mid(pos, m.capturedStart() - pos)});
        out.append({true, m.captured(1)});
        pos = m.capturedEnd();
    }
    // The text after the last mark, or the whole text when it has none; an empty paragraph gives
    // no pieces at all.
    if (pos < text.size())
        out.append({false, text.mid(pos)});
    return out;
}

// Builds the body first and then the fixed parts around it. The error text is set only when saving
// fails.
bool WriteOoxml(const QString &fileName, const TReportTemplate &t, QString &error)
{
    QString body;
    // Counts on through all the paragraphs, because a bookmark's start and end are paired by an id
    // that must be unique in the document.
    int id = 0;
    for (const TTemplateParagraph &p : t.Paragraphs) {
        body += QStringLiteral("<w:p>");
        if (p.Heading)
            body += QStringLiteral("<w:pPr><w:jc w:val=\"center\"/><w:spacing w:after=\"240\"/></w:pPr>");
        // Word gives font sizes in half-points, so 28 is 14 pt, the heading size of the ODF
        // version too. The formatting sits on the runs, so text typed at a bookmark in a heading
        // does not get it from the paragraph.
        const QString rpr = p.Heading ? QStringLiteral("<w:rPr><w:b/><w:sz w:val=\"28\"/></w:rPr>") : QString();
        for (const auto &[isMark, s] : Pieces(p.Text)) {
            // The start and end marks enclose nothing: the bookmark is a position, not a range
            // with placeholder text to replace.
            if (isMark)
                body += QStringLiteral("<w:bookmarkStart w:id=\"%1\" w:name=\"%2\"/><w:bookmarkEnd w:id=\"%1\"/>").arg(id++).arg(Escape(s));
            else
                body += QStringLiteral("<w:r>%1<w:t xml:space=\"preserve\">%2</w:t></w:r>").arg(rpr, Escape(s));
        }
        body += QStringLiteral("</w:p>");
    }
    // A template without paragraphs still gets an empty one, so the document has a place to type.
    if (t.Paragraphs.isEmpty())
        body = QStringLiteral("<w:p/>");
    TDocPackage pkg;
    // Every part of the package needs a content type, by its extension or by an override. The main
    // part is declared as a template, which is what sets a .dotx apart from a .docx. The template
    // holds no picture, but with the png default a PNG part can be added without changing this
    // list.
    pkg.SetPart(QStringLiteral("[Content_Types].xml"),
                QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
                                  "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                                  "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                                  "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                                  "<Default Extension=\"png\" ContentType=\"image/png\"/>"
                                  "<Override PartName=\"/word/document.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.template.main+xml\"/>"
                                  "<Override PartName=\"/word/styles.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
                                  "<Override PartName=\"/docProps/core.xml\" ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
                                  "</Types>"));
    // A reader finds the main document through this part and not by its path, so moving
    // word/document.xml means changing the target here as well as the override above.
    pkg.SetPart(QStringLiteral("_rels/.rels"),
                QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
                                  "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                                  "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" Target=\"word/document.xml\"/>"
                                  "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" Target=\"docProps/core.xml\"/>"
                                  "</Relationships>"));
    pkg.SetPart(QStringLiteral("docProps/core.xml"),
                QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
                                  "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
                                  "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title></dc:title></cp:coreProperties>"));
    // The id rId1 is taken by the styles here; a relationship added to the document, such as a
    // picture's, needs another one.
    pkg.SetPart(QStringLiteral("word/_rels/document.xml.rels"),
                QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
                                  "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                                  "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" Target=\"styles.xml\"/>"
                                  "</Relationships>"));
    // The size 24 is in half-points, so plain text is 12 pt, as in the ODF styles. Runs without
    // properties of their own rely on these defaults.
    pkg.SetPart(QStringLiteral("word/styles.xml"),
                QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
                                  "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
                                  "<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"Times New Roman\" w:hAnsi=\"Times New Roman\" w:cs=\"Times New Roman\"/>"
                                  "<w:sz w:val=\"24\"/><w:lang w:val=\"ru-RU\"/></w:rPr></w:rPrDefault></w:docDefaults>"
                                  "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/></w:style>"
                                  "</w:styles>"));
    // The body uses only the w prefix; the others are declared for drawing markup placed in the
    // document later. Page measures are in twentieths of a point: 11906 by 16838 is A4 and 1134 is
    // 2 cm, matching the ODF page. The section properties must stay the last element of the body,
    // so new content goes before them.
    const QString doc = QStringLiteral(
                            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
                            "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
                            "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
                            "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
                            "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
                            "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><w:body>%1"
                            "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/>"
                            "<w:pgMar w:top=\"1134\" w:right=\"1134\" w:bottom=\"1134\" w:left=\"1134\" w:header=\"709\" w:footer=\"709\" w:gutter=\"0\"/>"
                            "</w:sectPr></w:body></w:document>")
                            .arg(body);
    pkg.SetPart(QStringLiteral("word/document.xml"), doc.toUtf8());
    if (!pkg.Save(fileName)) {
        error = pkg.Error();
        return false;
    }
    return true;
}

// Mirrors WriteOoxml paragraph by paragraph; a change of layout in one has to be repeated in the
// other to keep the two formats alike.
bool WriteOdf(const QString &fileName, const TReportTemplate &t, QString &error)
{
    QString body;
    for (const TTemplateParagraph &p : t.Paragraphs) {
        body += p.Heading ? QStringLiteral("<text:p text:style-name=\"KeltorHeading\">") : QStringLiteral("<text:p text:style-name=\"Standard\">");
        // ODF readers collapse runs of spaces, so the second space of a pair is written as a
        // text:s element. The two spaces before "({Norm0y}" would otherwise show as one. Escaping
        // comes first, or the angle brackets of the inserted element would be escaped as well.
        for (const auto &[isMark, s] : Pieces(p.Text)) {
            if (isMark)
                body += QStringLiteral("<text:bookmark text:name=\"%1\"/>").arg(Escape(s));
            else
                body += Escape(s).replace(QStringLiteral("  "), QStringLiteral(" <text:s/>"));
        }
        body += QStringLiteral("</text:p>");
    }
    if (t.Paragraphs.isEmpty())
        body = QStringLiteral("<text:p text:style-name=\"Standard\"/>");
    // Shared by the root elements of both content.xml and styles.xml; the version attribute at its
    // end goes into both too.
    const QString ns = QStringLiteral(
        "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
        "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
        "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
        "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
        "xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
        "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" office:version=\"1.2\"");
    // The heading style is local to this part, but its parent "Standard" is defined in styles.xml,
    // so renaming that style touches both parts. Both values go in with one arg call, so a percent
    // sign followed by a digit in the body is not taken for a placeholder.
    const QString content = QStringLiteral(
                                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                                "<office:document-content %1><office:automatic-styles>"
                                "<style:style style:name=\"KeltorHeading\" style:family=\"paragraph\" style:parent-style-name=\"Standard\">"
                                "<style:paragraph-properties fo:text-align=\"center\" fo:margin-bottom=\"0.4cm\"/>"
                                "<style:text-properties fo:font-size=\"14pt\" fo:font-weight=\"bold\"/></style:style>"
                                "</office:automatic-styles><office:body><office:text>%2</office:text></office:body></office:document-content>")
                                .arg(ns, body);
    // The page size takes effect through a chain of names: the master page "Standard" refers to
    // the layout "KeltorPage", which holds the A4 size and the 2 cm margins.
    const QString styles = QStringLiteral(
                               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                               "<office:document-styles %1><office:styles>"
                               "<style:default-style style:family=\"paragraph\"><style:text-properties style:font-name=\"Times New Roman\" "
                               "fo:font-family=\"'Times New Roman'\" fo:font-size=\"12pt\" fo:language=\"ru\" fo:country=\"RU\"/></style:default-style>"
                               "<style:style style:name=\"Standard\" style:family=\"paragraph\"/></office:styles>"
                               "<office:automatic-styles><style:page-layout style:name=\"KeltorPage\">"
                               "<style:page-layout-properties fo:page-width=\"21cm\" fo:page-height=\"29.7cm\" style:print-orientation=\"portrait\" "
                               "fo:margin-top=\"2cm\" fo:margin-bottom=\"2cm\" fo:margin-left=\"2cm\" fo:margin-right=\"2cm\"/></style:page-layout>"
                               "</office:automatic-styles><office:master-styles>"
                               "<style:master-page style:name=\"Standard\" style:page-layout-name=\"KeltorPage\"/></office:master-styles>"
                               "</office:document-styles>")
                               .arg(ns);
    TDocPackage pkg;
    // ODF wants the mimetype entry first in the package, so keep it ahead of the other parts. Its
    // text has to agree with the media type the manifest gives for "/".
    pkg.SetPart(QStringLiteral("mimetype"), QByteArrayLiteral("application/vnd.oasis.opendocument.text-template"));
    pkg.SetPart(QStringLiteral("content.xml"), content.toUtf8());
    pkg.SetPart(QStringLiteral("styles.xml"), styles.toUtf8());
    // The manifest has to list the package's content files, so a part added above needs an entry
    // here as well.
    pkg.SetPart(QStringLiteral("META-INF/manifest.xml"),
                QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                                  "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" manifest:version=\"1.2\">"
                                  "<manifest:file-entry manifest:full-path=\"/\" manifest:media-type=\"application/vnd.oasis.opendocument.text-template\"/>"
                                  "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>"
                                  "<manifest:file-entry manifest:full-path=\"styles.xml\" manifest:media-type=\"text/xml\"/>"
                                  "</manifest:manifest>"));
    if (!pkg.Save(fileName)) {
        error = pkg.Error();
        return false;
    }
    return true;
}

TTemplateParagraph H(const QString &text) { return {text, true}; }
TTemplateParagraph P(const QString &text) { return {text, false}; }

}  // namespace

// Builds the list anew at each call. The defect names come from LoadResText, so the resource texts
// must be available by then.
QList<TReportTemplate> ReportTemplates()
{
    QList<TReportTemplate> list;
    // One empty paragraph and no bookmarks: a report on this template can only be written from the
    // insertion point, as GotoBookmark has no name to find.
    list.append({QStringLiteral("empty"), {P(QString())}});
    // The names in braces go into the files letter for letter, and looking up a bookmark that does
    // not exist throws EReportError in GotoBookmark. Rename a mark only together with the code
    // that fills it.
    list.append({QStringLiteral("kestrel"),
                 {H(QStringLiteral("Заключение о техническом состоянии агрегата")),
                  P(QStringLiteral("Предприятие: {Plant}")),
                  P(QStringLiteral("Агрегат: {Machine}")),
                  P(QStringLiteral("Замер: {Measure}")),
                  P(QStringLiteral("Схема агрегата:")),
                  P(QStringLiteral("{Scheme}")),
                  P(QStringLiteral("Технологические параметры:")),
                  P(QStringLiteral("{TParam}")),
                  P(QStringLiteral("Среднеквадратичные значения виброскорости, мм/с:")),
                  P(QStringLiteral("{RMS}")),
                  P(QStringLiteral("Линия вала:")),
                  P(QStringLiteral("{Bearinngs}")),
                  P(QStringLiteral("Муфты:")),
                  P(QStringLiteral("{Muft}")),
                  P(QStringLiteral("Фундамент:")),
                  P(QStringLiteral("{Fund}")),
                  P(QStringLiteral("Механизмы:")),
                  P(QStringLiteral("{Mech}")),
                  P(QStringLiteral("Подшипники:")),
                  P(QStringLiteral("{Bear}")),
                  P(QStringLiteral("Техническое состояние агрегата: {State}"))}});
    list.append({QStringLiteral("metodik"),
                 {H(QStringLiteral("Диагностика по методике")),
                  // The method report's composer writes each of these with its own label.
                  P(QStringLiteral("{Plant}")),
                  P(QStringLiteral("{Machine}")),
                  P(QStringLiteral("{Measure}")),
                  P(QStringLiteral("Результаты диагностики:")),
                  P(QStringLiteral("{Metodik}"))}});
    // Kept in a variable because the defect rows are appended by a loop. The number in the mark is
    // the defect's own, not the row's: defect 7 takes text 6820 and the mark Def7, though it
    // stands in the sixth row. Skipping defect 6 leaves 14 rows, and also avoids repeating a name,
    // since the formula would give it text 6819, the one of defect 5.
    TReportTemplate sabrel{QStringLiteral("sabrel"),
                           {H(QStringLiteral("Диагностика подшипника качения")),
                            P(QStringLiteral("Предприятие: {Plant}")),
                            P(QStringLiteral("Агрегат: {Machine}")),
                            P(QStringLiteral("{Point}")),
                            P(QStringLiteral("Подшипник: {Type}")),
                            P(QStringLiteral("Замер: {Measure}")),
                            P(QStringLiteral("Примечание: {Notes}")),
                            P(QStringLiteral("Уровни виброускорения, дБ (норма: допустимо / недопустимо):")),
                            P(QStringLiteral("Общий уровень: {Band0}  ({Norm0y} / {Norm0r})")),
                            P(QStringLiteral("Полоса 1: {Band1}  ({Norm1y} / {Norm1r})")),
                            P(QStringLiteral("Полоса 2: {Band2}  ({Norm2y} / {Norm2r})")),
                            P(QStringLiteral("Полоса 3: {Band3}  ({Norm3y} / {Norm3r})")),
                            P(QStringLiteral("Эксцесс: {Excess}  ({Excessy} / {Excessr})")),
                            P(QStringLiteral("Развитие дефектов, доли порога:"))}};
    // The defects by the names the state display gives them (defect 6 has none and no row).
    for (int k = 1; k <= 15; ++k)
        if (k != 6)
            sabrel.Paragraphs.append(P(QStringLiteral("%1: {Def%2}").arg(BearingDefectName(k)).arg(k)));
    // Appended after the loop so that the overall state closes the report, below the defect rows.
    sabrel.Paragraphs.append(P(QStringLiteral("Состояние подшипника: {State}")));
    list.append(sabrel);
    return list;
}

// Only the end of the name counts, in any letter case: "A.OTT" is written as ODF, and a name with
// any other ending, or none, as OOXML.
bool WriteReportTemplate(const QString &fileName, const TReportTemplate &t, QString &error)
{
    if (fileName.endsWith(QLatin1String(".ott"), Qt::CaseInsensitive) || fileName.endsWith(QLatin1String(".odt"), Qt::CaseInsensitive))
        return WriteOdf(fileName, t, error);
    return WriteOoxml(fileName, t, error);
}

// The format follows from the end of fileName, as in WriteReportTemplate; the extension argument
// has no influence on it. The content is the same single empty paragraph as in the "empty"
// template.
bool WriteBlankTemplate(const QString &fileName, const QString &extension, QString &error)
{
    Q_UNUSED(extension);
    return WriteReportTemplate(fileName, {QStringLiteral("blank"), {P(QString())}}, error);
}

// Writes each template in both formats, 8 files for the 4 templates, named like
// folder/kestrel.ott. It stops at the first failure with that file's error and leaves the files
// already written in place: if sabrel.dotx fails, the six files of the other three templates are
// there.
bool WriteReportTemplates(const QString &folder, QString &error)
{
    for (const TReportTemplate &t : ReportTemplates())
        for (const char *ext : {".dotx", ".ott"})
            if (!WriteReportTemplate(folder + u'/' + t.BaseName + QLatin1String(ext), t, error))
                return false;
    return true;
}
