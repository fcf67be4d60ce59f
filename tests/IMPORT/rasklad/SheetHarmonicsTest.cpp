// Spreadsheet files read directly (text, OpenDocument, Office Open XML) into frequency / value
// pairs, and the pairs merged into the harmonics table by frequency.
#include "IMPORT/rasklad/SheetHarmonics.h"
#include "IMPORT/rasklad/SheetReader.h"

#include "SheetFixtures.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// Uses EXPECT because the ASSERT macros return without a value and do not compile in a function
// that returns one. After a failed parse the test goes on with whatever r holds.
TCellRange Range(const char *text)
{
    TCellRange r;
    EXPECT_TRUE(ParseCellRange(QString::fromUtf8(text), r)) << text;
    return r;
}

// One sheet in each format: a title row, then 50 / 1,5, 100 / 3 twice, 200 / a text.
void WriteSameSheet(const QString &dir)
{
    // The text mixes a decimal comma, a quoted number, a quoted number with spaces and both line
    // ends. A failed ASSERT leaves this helper only, not the calling test.
    ASSERT_TRUE(sheetfx::WriteBytes(dir + "/t.csv", "F;A\n50;1,5\n\"100\";3\r\n100;\" 3 \"\n200;x\n"));
    // The upper-case extension is deliberate input too. One repeated row stands for rows 3 and 4,
    // and the huge repeat counts on empty cells and rows at the end must not disturb the cells
    // before them.
    ASSERT_TRUE(sheetfx::WriteOds(
        dir + "/t.ODS",
        "<table:table-row><table:table-cell><text:p>F</text:p></table:table-cell><table:table-cell><text:p>A</text:p></table:table-cell></table:table-row>"
        "<table:table-row><table:table-cell office:value-type=\"float\" office:value=\"50\"><text:p>50,0</text:p></table:table-cell>"
        "<table:table-cell office:value-type=\"float\" office:value=\"1.5\"><text:p>1,50</text:p></table:table-cell></table:table-row>"
        "<table:table-row table:number-rows-repeated=\"2\"><table:table-cell><text:p>100</text:p></table:table-cell>"
        "<table:table-cell><text:p>3</text:p></table:table-cell></table:table-row>"
        "<table:table-row><table:table-cell office:value=\"200\"/><table:table-cell><text:p>x</text:p></table:table-cell>"
        "<table:table-cell table:number-columns-repeated=\"16000\"/></table:table-row>"
        "<table:table-row table:number-rows-repeated=\"1048000\"><table:table-cell table:number-columns-repeated=\"3\"/></table:table-row>"));
    // Row 3 has cells without references, placed by their order. Row 4 holds its numbers as a
    // formula string and an inline string. B5 points to shared string 2, the "x", and the shared
    // "A" sits inside a rich text run.
    ASSERT_TRUE(sheetfx::WriteXlsx(dir + "/t.xlsx",
                                   "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c></row>"
                                   "<row r=\"2\"><c r=\"A2\"><v>50</v></c><c r=\"B2\"><v>1.5</v></c></row>"
                                   "<row r=\"3\"><c><v>100</v></c><c><v>3</v></c></row>"
                                   "<row r=\"4\"><c r=\"A4\" t=\"str\"><v>100</v></c><c r=\"B4\" t=\"inlineStr\"><is><t>3</t></is></c></row>"
                                   "<row r=\"5\"><c r=\"A5\"><v>200</v></c><c r=\"B5\" t=\"s\"><v>2</v></c></row>",
                                   "<si><t>F</t></si><si><r><t>A</t></r></si><si><t>x</t></si>"));
}

// LibreOffice Calc converts the ";"-separated text into the format of the extension, with a
// profile of its own (parallel runs do not share one); the converted file, or empty.
QString ConvertWithCalc(const QString &csv, const QString &extension, const QString &profile)
{
    // The result goes into a folder named after the extension, beside the text: harm.csv becomes
    // xls/harm.xls. This keeps the formats apart.
    QProcess p;
    p.start(QStandardPaths::findExecutable(QStringLiteral("soffice")),
            {QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profile).toString(), QStringLiteral("--headless"),
             QStringLiteral("--infilter=CSV:59,34,76,1"), QStringLiteral("--convert-to"), extension, QStringLiteral("--outdir"),
             QFileInfo(csv).absolutePath() + u'/' + extension, csv});
    // Waits up to four minutes. False also means that the program did not start; a process still
    // running is killed when p is destroyed.
    if (!p.waitForFinished(240000))
        return QString();
    // Success is judged by the file being there, not by the exit code.
    const QString out = QFileInfo(csv).absolutePath() + u'/' + extension + u'/' + QFileInfo(csv).completeBaseName() + u'.' + extension;
    return QFileInfo::exists(out) ? out : QString();
}

}  // namespace

// Rows and columns of the result count from 0 and both ends are included, so B2:B20 is rows 1 to
// 19 of column 1.
TEST(SheetReader, CellRangesAreParsedStrictly)
{
    struct Case {
        const char *text;
        bool ok;
        TCellRange range;
    };
    // Lower case, $ signs and outer spaces are accepted, a single cell is a range of one, and
    // D20:B2 is turned so that the smaller row and column come first. XFD is column 24 * 676 + 6 *
    // 26 + 4 = 16384, index 16383, the last allowed; XFE and row 1048577 are one too far. Row
    // numbers starting with 0 and sheet names are refused.
    const Case cases[] = {
        {"B2:B20", true, {1, 1, 19, 1}},       {"b2:b20", true, {1, 1, 19, 1}},
        {" $A$1:$A$30 ", true, {0, 0, 29, 0}}, {"C5", true, {4, 2, 4, 2}},
        {"D20:B2", true, {1, 1, 19, 3}},       {"AA1:XFD1048576", true, {0, 26, 1048575, 16383}},
        {"", false, {}},                       {"B", false, {}},
        {"2", false, {}},                      {"B0", false, {}},
        {"B2:", false, {}},                    {":B2", false, {}},
        {"B2:B3:B4", false, {}},               {"XFE1", false, {}},
        {"A1048577", false, {}},               {"A1-B2", false, {}},
        {"AAAA1", false, {}},                  {"B2;B3", false, {}},
        {"1B", false, {}},                     {"B 2", false, {}},
        {"B02", false, {}},                    {"Лист1!A1:A3", false, {}},
    };
    for (const Case &c : cases) {
        // Starts at -1, which no valid range contains, so a parser that reports success without
        // filling r is caught.
        TCellRange r{-1, -1, -1, -1};
        ASSERT_EQ(ParseCellRange(QString::fromUtf8(c.text), r), c.ok) << c.text;
        if (c.ok)
            EXPECT_TRUE(r.Row1 == c.range.Row1 && r.Col1 == c.range.Col1 && r.Row2 == c.range.Row2 && r.Col2 == c.range.Col2) << c.text;
    }
}

TEST(SheetReader, EachFormatGivesTheSamePairs)
{
    // Removes the folder and the three files when the test ends.
    QTemporaryDir dir;
    WriteSameSheet(dir.path());
    for (const char *name : {"t.csv", "t.ODS", "t.xlsx"}) {
        std::vector<double> f, v;
        QString error;
        // The ranges start at row 2 to leave out the titles. f and v are not emptied between the
        // two reads, so a read has to replace their content rather than add to it.
        ASSERT_TRUE(ReadSheetChannel(dir.path() + "/" + name, Range("A2:A5"), Range("B2:B5"), f, v, error)) << name << " " << error.toStdString();
        EXPECT_EQ(f, (std::vector<double>{50, 100, 100, 200})) << name;
        EXPECT_EQ(v, (std::vector<double>{1.5, 3, 3, 0})) << name;  // a text counts as 0
        // A block across two columns is read row by row, and cells outside the sheet are 0.
        ASSERT_TRUE(ReadSheetChannel(dir.path() + "/" + name, Range("A4:B5"), Range("A6:B7"), f, v, error)) << name;
        // Row 4 gives 100 and 3, then row 5 gives 200 and its text as 0.
        EXPECT_EQ(f, (std::vector<double>{100, 3, 200, 0})) << name;
        EXPECT_EQ(v, (std::vector<double>{0, 0, 0, 0})) << name;
    }
}

// The same sheet saved by Calc as a binary workbook, an OpenDocument file and an Office Open XML
// workbook fills the harmonics table as its text does: numbers with fractions, a text that counts
// as 0, an empty cell, values spread over two columns (channels) of a wide sheet.
TEST(SheetReader, SheetsSavedByCalcInEachFormatFillTheSameTable)
{
    // Without the program the test is reported as skipped, not as failed.
    if (QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty())
        GTEST_SKIP() << "LibreOffice (soffice) is not installed: run scripts/install-deps.sh";
    QTemporaryDir dir, profile;
    const QString csv = dir.path() + "/harm.csv";
    ASSERT_TRUE(sheetfx::WriteBytes(csv, "Частота;Канал 1;Канал 2;;;;;;;;;;Z\n"
                                         "50;1.25;0.5\n"
                                         "100;3;x\n"
                                         "150.5;2.125;\n"
                                         "200;2.5;7\n"));
    // Runs the whole way from file to table: read a channel, merge it, and after both channels
    // sort the lines and write them back. Being a lambda that returns bool, it uses EXPECT and
    // leaves the ASSERT to the caller.
    const auto fill = [](const QString &file, THandTable &table, QString &error) {
        TCellRange freq, val1, val2;
        EXPECT_TRUE(ParseCellRange("A2:A5", freq) && ParseCellRange("B2:B5", val1) && ParseCellRange("$C$2:$C$5", val2));
        table = THandTable();
        // One entry for each of the two channels, set before the working lines are made from the
        // table.
        table.Rms = {"", ""};
        THandWork work = HandWorkFromTable(table);
        // Channels count from 1 here but from 0 in Values. The second channel has the same
        // frequencies, so it joins the four lines of the first instead of adding new ones.
        for (const auto &[channel, range] : {std::pair{1, val1}, std::pair{2, val2}}) {
            std::vector<double> f, v;
            if (!ReadSheetChannel(file, freq, range, f, v, error))
                return false;
            MergeSheetChannel(work, channel, f, v);
        }
        SortHandWork(work);
        HandWorkToTable(work, table);
        return true;
    };
    // The table from the text is the reference. A few of its cells are checked by value first,
    // since comparing the formats with each other would not reveal an error they share.
    THandTable fromText;
    QString error;
    ASSERT_TRUE(fill(csv, fromText, error)) << error.toStdString();
    ASSERT_EQ(fromText.Freq.size(), 4u);
    EXPECT_EQ(fromText.Freq[2], "150.5");
    EXPECT_EQ(fromText.Values[2][0], "2.125");
    EXPECT_EQ(fromText.Values[1][1], "0");  // the text of channel 2 counts as 0
    for (const char *ext : {"xls", "ods", "xlsx"}) {
        const QString file = ConvertWithCalc(csv, QString::fromLatin1(ext), profile.path());
        ASSERT_FALSE(file.isEmpty()) << "Calc did not write the ." << ext << " file";
        THandTable table;
        ASSERT_TRUE(fill(file, table, error)) << ext << ": " << error.toStdString();
        // Compared as text, so the numbers must also be formatted alike: 150.5 may not turn into
        // 150,5 or 150.50.
        EXPECT_EQ(table.Freq, fromText.Freq) << ext;
        EXPECT_EQ(table.Values, fromText.Values) << ext;
    }
}

TEST(SheetReader, FilesThatAreNoReadableSheetAreRefusedWithAReason)
{
    QTemporaryDir dir;
    const QString d = dir.path();
    // Starts with the zip signature, so a look at the first bytes alone would accept it.
    ASSERT_TRUE(sheetfx::WriteBytes(d + "/junk.xlsx", "PK\x03\x04 not really a zip"));
    // A proper zip, but without content.xml.
    ASSERT_TRUE(sheetfx::WriteZip(d + "/empty.ods", {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}}));
    // Has a sheet but no workbook part to name it.
    ASSERT_TRUE(sheetfx::WriteZip(d + "/nobook.xlsx", {{"xl/worksheets/sheet1.xml", "<worksheet/>"}}));
    // The XML is well formed; the cell reference B0 is what makes it unreadable, as rows count
    // from 1.
    ASSERT_TRUE(sheetfx::WriteXlsx(d + "/badref.xlsx", "<row r=\"1\"><c r=\"B0\"><v>1</v></c></row>", ""));
    // Row and cell are never closed, so the closing table tag does not match.
    ASSERT_TRUE(sheetfx::WriteOds(d + "/broken.ods", "<table:table-row><table:table-cell>"));
    // The quote opened before 1,5 is never closed.
    ASSERT_TRUE(sheetfx::WriteBytes(d + "/open.csv", "50;\"1,5\n100;2\n"));
    // Just the four opening bytes of a compound file. The explicit length fixes the size of the
    // array.
    ASSERT_TRUE(sheetfx::WriteBytes(d + "/old.xls", QByteArray("\xD0\xCF\x11\xE0", 4)));
    // The same bytes as ok.csv, which is accepted, so the extension is what refuses it.
    ASSERT_TRUE(sheetfx::WriteBytes(d + "/t.txt", "50;1\n"));
    ASSERT_TRUE(sheetfx::WriteBytes(d + "/ok.csv", "50;1\n"));
    for (const char *name : {"junk.xlsx", "empty.ods", "nobook.xlsx", "badref.xlsx", "broken.ods", "open.csv", "old.xls", "t.txt", "missing.csv"}) {
        // Both start with a value in them, so the check below proves that a refusal empties them.
        std::vector<double> f{1}, v{1};
        QString error;
        EXPECT_FALSE(ReadSheetChannel(d + "/" + name, Range("A1:A2"), Range("B1:B2"), f, v, error)) << name;
        EXPECT_FALSE(error.isEmpty()) << name;
        EXPECT_TRUE(f.empty() && v.empty()) << name;
    }
    std::vector<double> f, v;
    QString error;
    EXPECT_FALSE(ReadSheetChannel(d + "/ok.csv", Range("A1:A2"), Range("B1:C2"), f, v, error));  // shapes differ
    // The sheet has one row and the ranges two, which is no error: cells outside the sheet count
    // as 0.
    EXPECT_TRUE(ReadSheetChannel(d + "/ok.csv", Range("A1:A2"), Range("B1:B2"), f, v, error));
}

TEST(SheetHarmonics, PairsMergeByFrequencyAndSmallValuesAreDropped)
{
    // Three starting lines: a usable one, an empty one and one whose frequency is no number. A
    // working line holds the frequency first and then one value per channel.
    THandTable t;
    t.Freq = {"100", "", "abc"};
    t.Values = {{"", "7"}, {"", ""}, {"1", "2"}};
    t.Rms = {"", "0,5"};
    THandWork work = HandWorkFromTable(t);
    ASSERT_EQ(work.size(), 3u);
    EXPECT_EQ(work[0], (std::vector<double>{100, 0, 7}));
    EXPECT_EQ(work[2], (std::vector<double>{0, 1, 2}));  // a frequency that is no number counts as 0
    // The maximum is 100: 4 is below 5 % of it, 5 is not; a frequency of 0 adds nothing.
    MergeSheetChannel(work, 1, {100.000001, 100.0001, 50, 0, 300, 400}, {10, 20, 100, 50, 4, 5});
    // The frequency 50 came in with channel 1, so the 9 joins that line. Its limit is taken from
    // this channel's own values, where 9 is the largest.
    MergeSheetChannel(work, 2, {50}, {9});
    SortHandWork(work);
    HandWorkToTable(work, t);
    ASSERT_EQ(t.Freq.size(), 4u);  // lines without a frequency above 0 are gone
    // 100.000001 is close enough to 100 to share its line, which gets 10 and keeps the old 7,
    // while 100.0001 becomes a line of its own. 300 is missing because its 4 was dropped; 400
    // stays with exactly 5 % of the maximum. The lines come out in rising order.
    const double expected[4][3] = {{50, 100, 9}, {100, 10, 7}, {100.0001, 20, 0}, {400, 5, 0}};
    for (std::size_t r = 0; r < 4; ++r) {
        double x = 0;
        ASSERT_TRUE(ParseCellValue(t.Freq[r], x)) << t.Freq[r].toStdString();
        EXPECT_NEAR(x, expected[r][0], 1e-3) << r;  // shown in at most 7 characters
        for (std::size_t c = 0; c < 2; ++c) {
            ASSERT_TRUE(ParseCellValue(t.Values[r][c], x)) << t.Values[r][c].toStdString();
            // Column 0 of expected is the frequency, hence c + 1.
            EXPECT_DOUBLE_EQ(x, expected[r][c + 1]) << r << "," << c;
        }
    }
    // The Rms text passes through unchanged, decimal comma included.
    EXPECT_EQ(t.Rms[1], "0,5");
}
