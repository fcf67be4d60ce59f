/*
 * Reads a rectangle of cells from the first sheet of a csv, ods, xlsx or xls file into TSheetCells
 * as text. ReadSheetFile picks the format by extension, checks the size and passes the bytes to
 * ReadSheetBytes, which calls the reader for that format; xls goes straight to the packing module
 * by path. Rows and columns count from 0 inside, while cell references and the limits count from
 * 1. Readers may fill cells before they fail, and the two entry functions then clear them, so a
 * caller sees either a full result or none.
 */
#include "IMPORT/rasklad/SheetReader.h"

#include "core/PackingModule.h"
#include "core/packing/Packing.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QXmlStreamReader>

#include <algorithm>
#include <memory>

namespace {

constexpr int kMaxRow = 1048576;     // rows 1..kMaxRow
constexpr int kMaxCol = 16384;       // columns A..XFD
// Checked before the file is loaded, as the other formats are held in memory as a whole.
constexpr qint64 kMaxFileSize = 64LL << 20;
constexpr qint64 kMaxPartSize = 128LL << 20;  // an unpacked XML part

// Turns a typed reference into indices from 0: "$B$7" gives row 6, column 1. The anchors are
// accepted and ignored, and row and col are set only on success.
bool ParseCellRef(const QString &text, int &row, int &col)
{
    // Seven digits at most keep the later toInt within range, and the first digit rules out row 0.
    static const QRegularExpression re(QStringLiteral("^\\$?([A-Za-z]{1,3})\\$?([1-9][0-9]{0,6})$"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return false;
    int c = 0;
    // Letters are digits of base 26 running from A = 1 to Z = 26. "AB" is 1 * 26 + 2 = 28, so
    // column index 27; "XFD" is 16384, the last one allowed.
    for (const QChar ch : m.captured(1))
        c = c * 26 + (ch.toUpper().unicode() - 'A' + 1);
    const int r = m.captured(2).toInt();
    if (c > kMaxCol || r > kMaxRow)
        return false;
    row = r - 1;
    col = c - 1;
    return true;
}

// A cell reference of an xlsx cell ("B7"), without anchors.
bool ParseXlsxRef(QStringView text, int &row, int &col)
{
    int i = 0, c = 0, r = 0;
    // A fourth letter is not consumed here and then fails the digit test below.
    while (i < text.size() && text[i].isLetter() && i < 3) {
        c = c * 26 + (text[i].toUpper().unicode() - 'A' + 1);
        ++i;
    }
    // Letters alone or digits alone are no reference.
    if (i == 0 || i == text.size())
        return false;
    for (; i < text.size(); ++i) {
        // Stopping once r has passed the limit keeps a long run of digits from overflowing the
        // int.
        if (!text[i].isDigit() || r > kMaxRow)
            return false;
        r = r * 10 + text[i].digitValue();
    }
    if (c < 1 || c > kMaxCol || r < 1 || r > kMaxRow)
        return false;
    row = r - 1;
    col = c - 1;
    return true;
}

// The named parts of a zip held in memory; false when it is no zip or a part is too large.
bool ReadZipParts(const QByteArray &data, const QStringList &names, QHash<QString, QByteArray> &parts, QString &error)
{
    // Without the packing module nothing is unpacked and the read fails.
    const TPacking *packing = PackingModule(&error);
    return packing && packing->ReadZipParts(data, names, kMaxPartSize, parts, error);
}

bool ReadCsv(const QByteArray &data, const TCellRange &bounds, TSheetCells &cells, QString &error)
{
    // The text is taken as UTF-8 with semicolons between fields. The line "a;b";1.5 gives two
    // cells, a;b and 1.5, since a semicolon inside quotes is plain text.
    const QString text = QString::fromUtf8(data);
    int row = 0, col = 0;
    QString field;
    bool quoted = false, wasQuoted = false;
    // Ends a field: stores it if it lies in the bounds, then resets the state for the next one.
    // Quoted fields keep their outer spaces, others are trimmed.
    const auto put = [&] {
        if (bounds.Contains(row, col))
            cells.Set(row, col, wasQuoted ? field : field.trimmed());
        field.clear();
        wasQuoted = false;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        if (quoted) {
            if (ch == u'"') {
                // Two quotes inside a quoted field stand for one; the second is skipped so that it
                // does not end the field.
                if (i + 1 < text.size() && text[i + 1] == u'"') {
                    field += u'"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += ch;
            }
        } else if (ch == u'"' && field.trimmed().isEmpty()) {
            // A quote opens a field only when nothing but blanks came before it, and those blanks
            // are dropped. Elsewhere a quote is an ordinary character.
            field.clear();
            quoted = wasQuoted = true;
        } else if (ch == u';') {
            put();
            if (++col >= kMaxCol)
                col = kMaxCol;  // further fields lie beyond every range
        } else if (ch == u'\n' || ch == u'\r') {
            put();
            // CR LF is one line end; without this skip each such line would count as two rows.
            if (ch == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            col = 0;
            // row may reach kMaxRow itself, because a full sheet can end in a line break; only a
            // further break is too much.
            if (++row > kMaxRow) {
                error = QStringLiteral("more than %1 rows").arg(kMaxRow);
                return false;
            }
        } else {
            field += ch;
        }
    }
    if (quoted) {
        error = QStringLiteral("quoted field without its end");
        return false;
    }
    // The last field has no separator after it and would otherwise be lost.
    put();
    return true;
}

// The text of an element up to its end, its nested texts joined (nested paragraphs by newline).
QString ElementText(QXmlStreamReader &xml, QStringView paragraph)
{
    // The reader must stand on the element's start tag. It is left on the matching end tag, so
    // callers must not count that element in their own depth.
    QString out;
    int depth = 1, paragraphs = 0;
    while (depth > 0 && !xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            ++depth;
            // Only the second and later paragraphs add a newline: paragraphs a and b give a,
            // newline, b.
            if (xml.qualifiedName() == paragraph && paragraphs++ > 0)
                out += u'\n';
        } else if (xml.isEndElement()) {
            --depth;
        } else if (xml.isCharacters()) {
            out += xml.text();
        }
    }
    return out;
}

bool ReadOds(const QByteArray &data, const TCellRange &bounds, TSheetCells &cells, QString &error)
{
    QHash<QString, QByteArray> parts;
    if (!ReadZipParts(data, {QStringLiteral("content.xml")}, parts, error))
        return false;
    if (!parts.contains(QStringLiteral("content.xml"))) {
        error = QStringLiteral("no content.xml");
        return false;
    }
    QXmlStreamReader xml(parts.value(QStringLiteral("content.xml")));
    bool inTable = false;
    // Repeat counts in the file can be far larger than the sheet, hence 64-bit positions that are
    // capped as they advance.
    qint64 row = 0, col = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const QStringView name = xml.qualifiedName();
            if (name == u"table:table") {
                inTable = true;
                row = 0;
            } else if (!inTable) {
                continue;
            } else if (name == u"table:table-row") {
                col = 0;
                // A missing attribute converts to 0, which becomes one row.
                const qint64 repeat = std::max<qint64>(1, xml.attributes().value(QLatin1String("table:number-rows-repeated")).toLongLong());
                // Only the first of repeated rows can hold kept cells that differ; a repeated row
                // is read once and counted as many.
                const qint64 first = row;
                row = std::min<qint64>(row, kMaxRow + 1);
                // This inner loop consumes the row up to its end tag. Cells do not raise depth
                // because ElementText has already read their end tags.
                int depth = 1;
                while (depth > 0 && !xml.atEnd()) {
                    xml.readNext();
                    if (xml.isEndElement()) {
                        --depth;
                        continue;
                    }
                    if (!xml.isStartElement())
                        continue;
                    const QStringView cell = xml.qualifiedName();
                    // Covered cells, hidden beneath a merged one, are handled like normal cells,
                    // as they still take up columns.
                    if (cell != u"table:table-cell" && cell != u"table:covered-table-cell") {
                        ++depth;
                        continue;
                    }
                    // The attribute stands for a run of equal cells; when it is missing, the lower
                    // limit makes it 1.
                    const qint64 span = std::clamp<qint64>(xml.attributes().value(QLatin1String("table:number-columns-repeated")).toLongLong(), 1, kMaxCol);
                    const QString value = xml.attributes().value(QLatin1String("office:value")).toString();
                    QString text = ElementText(xml, u"text:p");
                    // The stored number goes before the displayed text, which may be rounded or
                    // written in a local format. Cells without office:value keep their text.
                    if (!value.isEmpty())
                        text = value;
                    text = text.trimmed();
                    // Empty cells are not stored, so the long empty runs that fill up a sheet cost
                    // no loop.
                    if (!text.isEmpty()) {
                        // Copies the cell over all its repeats inside the bounds: first 4, repeat
                        // 3, col 1 and span 2 cover rows 4 to 6 and columns 1 to 2. Stopping at
                        // Row2 and Col2 keeps huge repeats short.
                        for (qint64 rr = first; rr < first + repeat && rr <= bounds.Row2; ++rr)
                            for (qint64 cc = col; cc < col + span && cc <= bounds.Col2; ++cc)
                                if (bounds.Contains(int(rr), int(cc)))
                                    cells.Set(int(rr), int(cc), text);
                    }
                    // Advances for empty cells as well, or the following cells would land too far
                    // left.
                    col = std::min<qint64>(col + span, kMaxCol + 1);
                }
                // The next row starts after all repeats: first 10 with repeat 5 continues at 15.
                row = std::min<qint64>(first + repeat, kMaxRow + 1);
            }
        } else if (xml.isEndElement() && inTable && xml.qualifiedName() == u"table:table") {
            return true;  // the first sheet only
        }
    }
    // Reached only if no sheet was closed, so damage after the first sheet goes unnoticed.
    if (xml.hasError()) {
        error = QStringLiteral("content.xml: %1").arg(xml.errorString());
        return false;
    }
    if (!inTable) {
        error = QStringLiteral("no sheet in content.xml");
        return false;
    }
    return true;
}

// The part of the workbook's first sheet, from the workbook and its relations.
QString XlsxFirstSheetPart(const QByteArray &workbook, const QByteArray &rels)
{
    // The workbook names its first sheet only by a relation id, and the relations map that id to a
    // part. If either step finds nothing, the usual part name is returned and the caller checks
    // that it exists.
    QString rid;
    QXmlStreamReader wb(workbook);
    while (!wb.atEnd() && rid.isEmpty()) {
        wb.readNext();
        if (wb.isStartElement() && wb.name() == u"sheet") {
            // The attribute is matched by its local name, because its namespace prefix is free to
            // differ between files. sheetId is another name and does not match.
            for (const QXmlStreamAttribute &a : wb.attributes())
                if (a.name() == u"id")
                    rid = a.value().toString();
        }
    }
    QXmlStreamReader rx(rels);
    while (!rid.isEmpty() && !rx.atEnd()) {
        rx.readNext();
        if (rx.isStartElement() && rx.name() == u"Relationship" && rx.attributes().value(QLatin1String("Id")) == rid) {
            // Targets come in two forms: "/xl/worksheets/sheet2.xml" counts from the package root
            // and loses its slash, as zip names have none; "worksheets/sheet2.xml" is relative to
            // the workbook and gets "xl/" in front.
            QString target = rx.attributes().value(QLatin1String("Target")).toString();
            if (target.startsWith(u'/'))
                return target.mid(1);
            return QStringLiteral("xl/") + target;
        }
    }
    return QStringLiteral("xl/worksheets/sheet1.xml");
}

bool ReadXlsx(const QByteArray &data, const TCellRange &bounds, TSheetCells &cells, QString &error)
{
    QHash<QString, QByteArray> parts;
    const QString wbName = QStringLiteral("xl/workbook.xml"), relsName = QStringLiteral("xl/_rels/workbook.xml.rels"),
                  ssName = QStringLiteral("xl/sharedStrings.xml");
    if (!ReadZipParts(data, {wbName, relsName, ssName}, parts, error))
        return false;
    if (!parts.contains(wbName)) {
        error = QStringLiteral("no xl/workbook.xml");
        return false;
    }
    const QString sheetName = XlsxFirstSheetPart(parts.value(wbName), parts.value(relsName));
    QHash<QString, QByteArray> sheetPart;
    // A second pass over the archive is needed because the sheet's part name is known only from
    // the first.
    if (!ReadZipParts(data, {sheetName}, sheetPart, error))
        return false;
    if (!sheetPart.contains(sheetName)) {
        error = QStringLiteral("no sheet part %1").arg(sheetName);
        return false;
    }
    // Cells refer to shared texts by position, so each si element must add exactly one entry, even
    // an empty one. A workbook without this part just leaves the list empty.
    QStringList shared;
    QXmlStreamReader ss(parts.value(ssName));
    while (!ss.atEnd()) {
        ss.readNext();
        if (ss.isStartElement() && ss.name() == u"si")
            shared << ElementText(ss, u"");
    }
    QXmlStreamReader xml(sheetPart.value(sheetName));
    int row = -1, col = -1;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == u"row") {
            bool ok = false;
            const int r = xml.attributes().value(QLatin1String("r")).toInt(&ok);
            // The row number is optional; a row without a usable one follows the previous row, so
            // after index 4 comes 5.
            row = ok && r >= 1 && r <= kMaxRow ? r - 1 : std::min(row + 1, kMaxRow);
            col = -1;
        } else if (xml.name() == u"c") {
            // A cell without a reference takes the place right of the previous one: after D5 it is
            // E5. A reference, if present, overrides both row and column.
            int r = row < 0 ? 0 : row, c = col + 1;
            const QStringView ref = xml.attributes().value(QLatin1String("r"));
            if (!ref.isEmpty() && !ParseXlsxRef(ref, r, c)) {
                error = QStringLiteral("bad cell reference %1").arg(ref.toString());
                return false;
            }
            // Remembered before the bounds are checked, so cells outside the range still move the
            // position for the next one.
            col = std::min(c, kMaxCol);
            const QString type = xml.attributes().value(QLatin1String("t")).toString();
            QString value, inlineText;
            int depth = 1;
            // Reads on to the cell's end tag. Both text calls consume their own end tags, so only
            // other elements, such as formulas, raise depth.
            while (depth > 0 && !xml.atEnd()) {
                xml.readNext();
                if (xml.isStartElement()) {
                    if (xml.name() == u"v")
                        value = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                    else if (xml.name() == u"is")
                        inlineText = ElementText(xml, u"");
                    else
                        ++depth;
                } else if (xml.isEndElement()) {
                    --depth;
                }
            }
            QString text;
            if (type == u"s") {
                bool ok = false;
                // For type s the value is an index into shared, not the text itself; an index that
                // is no number or out of range gives an empty cell.
                const int i = value.trimmed().toInt(&ok);
                text = ok && i >= 0 && i < shared.size() ? shared[i] : QString();
            } else if (type == u"inlineStr") {
                text = inlineText;
            } else {
                // Numbers and formula results arrive here as stored, without the cell's display
                // format.
                text = value;
            }
            if (bounds.Contains(r, c))
                cells.Set(r, c, text.trimmed());
        }
    }
    if (xml.hasError()) {
        error = QStringLiteral("%1: %2").arg(sheetName, xml.errorString());
        return false;
    }
    return true;
}

// The binary workbook (BIFF in a compound file) through libfreexl (in the packing module), which
// reads only from a path. The first worksheet; numbers as their shortest exact text, texts as they
// are, dates and times as the library writes them.
bool ReadXlsFile(const QString &fileName, const TCellRange &bounds, TSheetCells &cells, QString &error)
{
    const TPacking *packing = PackingModule(&error);
    return packing && packing->ReadXlsFile(fileName, bounds.Row1, bounds.Col1, bounds.Row2, bounds.Col2, kMaxRow,
                                           [&cells](int row, int col, const QString &text) { cells.Set(row, col, text); }, error);
}

// The same from bytes, through a temporary copy.
bool ReadXls(const QByteArray &data, const TCellRange &bounds, TSheetCells &cells, QString &error)
{
    // The copy is deleted when this object goes out of scope, so it must outlive the ReadXlsFile
    // call. The flush matters because the library opens the file by name and would miss bytes
    // still in the buffer.
    QTemporaryFile copy;
    if (!copy.open() || copy.write(data) != data.size() || !copy.flush()) {
        error = QStringLiteral("no temporary copy of the workbook: %1").arg(copy.errorString());
        return false;
    }
    return ReadXlsFile(copy.fileName(), bounds, cells, error);
}

}  // namespace

bool ParseCellRange(const QString &text, TCellRange &range)
{
    // A single reference is a range of one cell, since front and back are then the same element.
    const QStringList corners = text.trimmed().split(u':');
    if (corners.isEmpty() || corners.size() > 2)
        return false;
    int r1, c1, r2, c2;
    if (!ParseCellRef(corners.front(), r1, c1) || !ParseCellRef(corners.back(), r2, c2))
        return false;
    // Corners may come in any order: "C10:A2" gives rows 1 to 9 and columns 0 to 2. range is
    // written only when both corners parse.
    range = {std::min(r1, r2), std::min(c1, c2), std::max(r1, r2), std::max(c1, c2)};
    return true;
}

TCellRange UniteRanges(const TCellRange &a, const TCellRange &b)
{
    // The smallest box around both ranges, including cells that belong to neither.
    return {std::min(a.Row1, b.Row1), std::min(a.Col1, b.Col1), std::max(a.Row2, b.Row2), std::max(a.Col2, b.Col2)};
}

TSheetFormat SheetFormatOf(const QString &fileName)
{
    // Only the part after the last dot counts, in either case: "run.v2.XLSX" is xlsx. The content
    // is not examined.
    const QString ext = QFileInfo(fileName).suffix().toLower();
    if (ext == u"csv")
        return TSheetFormat::Csv;
    if (ext == u"ods")
        return TSheetFormat::Ods;
    if (ext == u"xlsx")
        return TSheetFormat::Xlsx;
    if (ext == u"xls")
        return TSheetFormat::Xls;
    return TSheetFormat::Unknown;
}

bool ReadSheetBytes(const QByteArray &data, TSheetFormat format, const TCellRange &bounds, TSheetCells &cells, QString &error)
{
    cells.Clear();
    error.clear();
    bool ok = false;
    switch (format) {
    case TSheetFormat::Csv: ok = ReadCsv(data, bounds, cells, error); break;
    case TSheetFormat::Ods: ok = ReadOds(data, bounds, cells, error); break;
    case TSheetFormat::Xlsx: ok = ReadXlsx(data, bounds, cells, error); break;
    case TSheetFormat::Xls: ok = ReadXls(data, bounds, cells, error); break;
    case TSheetFormat::Unknown: error = QStringLiteral("not a spreadsheet file (.csv, .ods, .xlsx, .xls)"); break;
    }
    // Drops the cells a reader stored before it failed.
    if (!ok)
        cells.Clear();
    return ok;
}

bool ReadSheetFile(const QString &fileName, const TCellRange &bounds, TSheetCells &cells, QString &error)
{
    cells.Clear();
    const TSheetFormat format = SheetFormatOf(fileName);
    // The file is not opened here; the call only serves to set the common error text for unknown
    // formats.
    if (format == TSheetFormat::Unknown)
        return ReadSheetBytes({}, format, bounds, cells, error);
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) {
        error = f.errorString();
        return false;
    }
    if (f.size() > kMaxFileSize) {
        error = QStringLiteral("file larger than %1 MB").arg(kMaxFileSize >> 20);
        return false;
    }
    // The library needs a path and the file already has one, so the temporary copy of ReadXls is
    // avoided. This way bypasses ReadSheetBytes and must clear the cells itself on failure.
    if (format == TSheetFormat::Xls) {
        f.close();
        const bool ok = ReadXlsFile(fileName, bounds, cells, error);
        if (!ok)
            cells.Clear();
        return ok;
    }
    return ReadSheetBytes(f.readAll(), format, bounds, cells, error);
}
