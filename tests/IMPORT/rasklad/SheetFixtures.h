/*
 * Writes small spreadsheet files to disk for the reader tests. WriteOds and WriteXlsx wrap the
 * caller's rows in the least XML a reader needs and hand the named parts to WriteZip, while
 * WriteBytes stores plain content unchanged. Rows and shared strings are pasted in without
 * escaping or checking, so a test can also pass broken XML. Both workbook writers add a second
 * sheet holding 999, a value that shows up if the wrong sheet is read. Success is returned as a
 * bool, which callers have to check.
 */
#pragma once
// Small spreadsheet files written by the tests: a ";"-separated text, an OpenDocument spreadsheet
// and an Office Open XML workbook (the two last as zips of the XML parts the readers look at).
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <archive.h>
#include <archive_entry.h>

#include <utility>
#include <vector>

namespace sheetfx {

using TParts = std::vector<std::pair<QString, QByteArray>>;

// Parts are stored in the order given, which matters for OpenDocument, where mimetype belongs
// first.
inline bool WriteZip(const QString &fileName, const TParts &parts)
{
    struct archive *a = archive_write_new();
    archive_write_set_format_zip(a);
    // ok keeps the first failure: the loop then stops, but closing and freeing below still run.
    bool ok = archive_write_open_filename(a, QFile::encodeName(fileName).constData()) == ARCHIVE_OK;
    for (const auto &[name, data] : parts) {
        if (!ok)
            break;
        struct archive_entry *e = archive_entry_new();
        archive_entry_set_pathname(e, name.toUtf8().constData());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        // The size has to be in the entry before its header is written; the count returned by
        // archive_write_data is then compared with it.
        archive_entry_set_size(e, data.size());
        ok = archive_write_header(a, e) == ARCHIVE_OK && archive_write_data(a, data.constData(), size_t(data.size())) == data.size();
        archive_entry_free(e);
    }
    // The close call stands before "&& ok" so that it runs after a failure too. It also writes the
    // zip's central directory, so an error here means an unusable file.
    ok = archive_write_close(a) == ARCHIVE_OK && ok;
    archive_write_free(a);
    return ok;
}

// Opened without text translation, so mixed "\n" and "\r\n" line ends reach the file as given. A
// short write counts as failure.
inline bool WriteBytes(const QString &fileName, const QByteArray &bytes)
{
    QFile f(fileName);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// An .ods whose first sheet is `sheet` (the <table:table> element's rows), a second sheet after.
inline bool WriteOds(const QString &fileName, const QByteArray &rows)
{
    // The three namespaces are declared here so that the office:, table: and text: prefixes in the
    // caller's rows resolve.
    const QByteArray content =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body><office:spreadsheet>"
        "<table:table table:name=\"Лист1\">" + rows + "</table:table>"
        "<table:table table:name=\"Лист2\"><table:table-row><table:table-cell office:value-type=\"float\" office:value=\"999\">"
        "<text:p>999</text:p></table:table-cell></table:table-row></table:table>"
        "</office:spreadsheet></office:body></office:document-content>";
    return WriteZip(fileName, {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}, {"content.xml", content}});
}

// An .xlsx with the given sheet data (<row> elements) and shared strings (<si> elements); the
// workbook names its first sheet through the relations.
inline bool WriteXlsx(const QString &fileName, const QByteArray &rows, const QByteArray &shared)
{
    const QByteArray workbook =
        "<?xml version=\"1.0\"?><workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
        "<sheet name=\"Data\" sheetId=\"1\" r:id=\"rId7\"/><sheet name=\"Other\" sheetId=\"2\" r:id=\"rId8\"/></sheets></workbook>";
    // The relations are listed in reverse, and sheet1.xml belongs to the second sheet. A reader
    // that takes the first relation or guesses the file name gets 999; following rId7 leads to
    // data.xml.
    const QByteArray rels =
        "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId8\" Type=\"worksheet\" Target=\"worksheets/sheet1.xml\"/>"
        "<Relationship Id=\"rId7\" Type=\"worksheet\" Target=\"worksheets/data.xml\"/></Relationships>";
    const QByteArray sheet = "<?xml version=\"1.0\"?><worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                             "<sheetData>" + rows + "</sheetData></worksheet>";
    // The 999 sits in A2, inside the range the tests read.
    const QByteArray other = "<?xml version=\"1.0\"?><worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                             "<sheetData><row r=\"2\"><c r=\"A2\"><v>999</v></c></row></sheetData></worksheet>";
    // Cells with t="s" hold an index into these entries, counted from 0.
    const QByteArray strings = "<?xml version=\"1.0\"?><sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">" + shared + "</sst>";
    return WriteZip(fileName, {{"[Content_Types].xml", "<Types/>"},
                               {"xl/workbook.xml", workbook},
                               {"xl/_rels/workbook.xml.rels", rels},
                               {"xl/worksheets/data.xml", sheet},
                               {"xl/worksheets/sheet1.xml", other},
                               {"xl/sharedStrings.xml", strings}});
}

}  // namespace sheetfx
