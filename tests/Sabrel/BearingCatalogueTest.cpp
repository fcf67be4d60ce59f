/*
 * Checks the bearing catalogue from its text lines up to the folders of diagnosed bearings:
 * fixed-column lines become records and back, rows are listed, found, replaced, deleted and
 * sorted, and entered values are accepted or refused. Tests that touch files first build a
 * CatalogueDir, which points the process-wide base folder at a temporary one, and the functions
 * under test find their files from there. Saving a catalogue line and writing mark.inf take their
 * data from the global CurPodsh, so it has to be filled before those calls. Failure cases also
 * check that the record, rows or file stay as they were.
 */
#include "Sabrel/BearingCatalogue.h"
#include "platform/TextCodec.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <csignal>
#include <sys/resource.h>
#include <gtest/gtest.h>

namespace {

// A base folder of its own with an INI folder; the catalogue lines written as given.
struct CatalogueDir {
    QTemporaryDir tmp;
    CatalogueDir(const QStringList &lines = {}, const QString &iniName = QStringLiteral("INI"), const QString &fileName = QStringLiteral("bearings.dat"))
    {
        QDir(tmp.path()).mkdir(iniName);
        TSabrelVars::SetSabrelBaseDir(tmp.path());
        // With the default name and no lines this still creates an empty file. Only an empty name
        // together with no lines leaves the folder without a catalogue, and the tests tell these
        // two states apart.
        if (!lines.isEmpty() || !fileName.isEmpty()) {
            QFile f(tmp.path() + u'/' + iniName + u'/' + fileName);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            for (const QString &l : lines)
                f.write(StringToAnsi(l) + "\r\n");
        }
    }
    // The body runs before tmp is destroyed, so the global base folder has already left the
    // temporary folder when that is removed, and later tests do not inherit a dead path.
    ~CatalogueDir() { TSabrelVars::SetSabrelBaseDir(QStringLiteral(".")); }
    QStringList FileLines() const
    {
        // The path comes from the catalogue's own lookup, not from the constructor's arguments, so
        // this reads the file the tested functions would use, also when its name differs in letter
        // case.
        QFile f(PodshCatalogPath());
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        QStringList out = AnsiToString(f.readAll()).split(QStringLiteral("\r\n"));
        // Each line ends in CR LF, so the split leaves one empty piece after the last line. An
        // empty file splits into a single empty piece and so gives an empty list.
        if (!out.isEmpty() && out.back().isEmpty())
            out.removeLast();
        return out;
    }
};

// The arguments follow the order of the fields in a catalogue line. The angle betta is in tenths
// of a degree: 155 means 15.5 degrees.
TPodshRec Bearing(const QString &marka, int din, int dout, int ns, double ds, int betta, double o, double i, double b, double f)
{
    TPodshRec r;
    r.Marka = marka;
    r.Din = std::int16_t(din);
    r.Dout = std::int16_t(dout);
    r.Ns = std::int16_t(ns);
    r.Ds = ds;
    r.Betta = std::int16_t(betta);
    r.BPFO = o;
    r.BPFI = i;
    r.BSF = b;
    r.FTF = f;
    return r;
}

// Columns from 0: brand 0-14, inner diameter 15-18, outer 19-22, Ns 23-25, Ds 26-31, angle code
// 32-34, four factors of six columns each from 35 to 58, and Ksk 59-63, blank here. The tests
// patch fields by these offsets, so a shifted space would break many of them.
const QString k6205 = QStringLiteral("6205             25  52  9  7.94  0 3.572 5.428 2.321 0.397     ");

}  // namespace

TEST(BearingCatalogue, LinesParseAndWriteBackInTheirColumns)
{
    struct Case {
        TPodshRec rec;
        QString line;
    } cases[] = {
        {Bearing("6205", 25, 52, 9, 7.94, 0, 3.572, 5.428, 2.321, 0.397), k6205},
        // 15.5 degrees is kept as the code 515, 12 degrees as 12.
        {Bearing("36205", 25, 52, 12, 7.94, 155, 4.9, 7.1, 2.3, 0.41), "36205            25  52 12  7.94515 4.900 7.100 2.300 0.410     "},
        {Bearing("7310", 50, 110, 13, 19.05, 120, 5.1, 7.9, 1.8, 0.39), "7310             50 110 13 19.05 12 5.100 7.900 1.800 0.390     "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rec.Marka.toStdString());
        // Writing and parsing are both compared with the same literal line, so an error made alike
        // in both directions cannot cancel itself out.
        EXPECT_EQ(FormatPodshLine(c.rec), c.line);
        EXPECT_EQ(FormatPodshLine(c.rec).size(), 64);
        TPodshRec back;
        ASSERT_EQ(ParsePodshLine(c.line, back), 0);
        EXPECT_EQ(back, c.rec);
    }
    // The code's hundreds digit holds the tenths and its last two digits the whole degrees: 515 is
    // 15 degrees and 5 tenths, giving 155, and 240 is 40 degrees and 2 tenths, giving 402. This
    // fits any tenth of a degree below 100 into three columns.
    EXPECT_EQ(DecodeBetta(515), 155);
    EXPECT_EQ(EncodeBetta(155), 515);
    EXPECT_EQ(DecodeBetta(240), 402);
    // A value wider than its columns keeps its last characters.
    TPodshRec wide = Bearing("WIDE-BRAND-NAME-LONGER", 12345, 52, 1234, 1234.5, 0, 123.4567, 1, 1, 1);
    const QString line = FormatPodshLine(wide);
    // The brand is the exception: it is cut at the end and keeps its first 15 characters. The
    // numbers lose their leading digits instead, so 12345 becomes 2345 and 1234.50 becomes 234.50.
    EXPECT_EQ(line.mid(0, 15), "WIDE-BRAND-NAME");
    EXPECT_EQ(line.mid(15, 4), "2345");
    EXPECT_EQ(line.mid(23, 3), "234");
    EXPECT_EQ(line.mid(26, 6), "234.50");
    EXPECT_EQ(line.mid(35, 6), "23.457");
}

TEST(BearingCatalogue, ParseReportsTheFirstBadFieldAndKeepsTheRecord)
{
    // Overwrites as many characters as the text has, so the later columns keep their places and
    // only the chosen field is spoilt.
    auto with = [](int from, const QString &text) {
        QString l = k6205;
        l.replace(from, text.size(), text);
        return l;
    };
    // The code is the field's position in the line, counted from 1. Among the refused texts are a
    // blank brand, a decimal comma, a minus sign and a blank factor.
    struct Case {
        QString line;
        int code;
    } cases[] = {
        {with(0, "               "), 1},  {with(15, "  x5"), 2},     {with(19, " 5.2"), 3},
        {with(23, " 9a"), 4},             {with(26, "  7,94"), 5},   {with(32, " 1x"), 6},
        {with(35, "-3.572"), 7},          {with(41, " 5/428"), 8},   {with(47, "      "), 9},
        {with(53, "  abc "), 10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        // The values differ from those in the line, so a parser that stored the good fields before
        // meeting the bad one would be caught by the comparison below.
        TPodshRec rec = Bearing("KEEP", 1, 2, 3, 4, 5, 6, 7, 8, 9);
        const TPodshRec before = rec;
        EXPECT_EQ(ParsePodshLine(c.line, rec), c.code);
        EXPECT_EQ(rec, before);
    }
}

TEST(BearingCatalogue, ListSkipsWhatTheParserWouldTakeAndChecksKsk)
{
    // The parser reads a lone tilde in the Ns columns as 0 and reports success, while the listing
    // check further down refuses the same line with -1. The two do not accept the same set of
    // lines.
    QString tilde = k6205;
    tilde.replace(0, 15, QStringLiteral("TILDE          "));
    tilde.replace(23, 3, QStringLiteral("  ~"));
    TPodshRec parsed;
    ASSERT_EQ(ParsePodshLine(tilde, parsed), 0);
    EXPECT_EQ(parsed.Ns, 0);

    struct Case {
        QString ksk;
        bool listed;
    } cases[] = {{"     ", true}, {"  0.7", true}, {"    1", true}, {"  1.5", false}, {" -0.1", false}, {"  abc", false}};
    // Ksk may be blank or lie from 0 to 1 inclusive. Values outside that range, or text, keep the
    // whole line out of the list.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ksk.toStdString());
        TPodshRows rows{QStringList()};
        EXPECT_EQ(CheckAndAddPodshLine(rows, k6205.left(59) + c.ksk) >= 0, c.listed);
        EXPECT_EQ(rows.front().value(0) == "6205", c.listed);
    }
    // The list starts as one blank row. The first accepted line fills it and returns index 0, the
    // next one is appended as row 1, and a refused line leaves the blank row for the next.
    // Duplicates are not rejected.
    TPodshRows rows{QStringList()};
    EXPECT_EQ(CheckAndAddPodshLine(rows, tilde), -1);
    EXPECT_EQ(CheckAndAddPodshLine(rows, k6205), 0);
    EXPECT_EQ(CheckAndAddPodshLine(rows, k6205), 1);
    EXPECT_EQ(rows[1], (QStringList{"6205", "25", "52", "9", "7.94", "0", "3.572", "5.428", "2.321", "0.397", ""}));
}

TEST(BearingCatalogue, LoadFindSaveAndDeleteThroughTheFile)
{
    QString other = k6205;
    other.replace(0, 15, QStringLiteral("6310           "));
    // The twin has the same brand but inner diameter 26, so the lookup below shows that the first
    // of two equal brands is returned.
    QString twin = k6205;
    twin.replace(15, 4, QStringLiteral("  26"));
    // The folder and file names are found whatever their letter case.
    CatalogueDir dir({k6205, other, twin, QStringLiteral("garbage")}, QStringLiteral("ini"), QStringLiteral("Bearings.DAT"));
    TPodshRows rows;
    ASSERT_TRUE(LoadPodshGrid(rows));
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(FindPodshRow(rows, "  6310  "), 1);
    EXPECT_EQ(FindPodshRow(rows, "6311"), -1);
    EXPECT_EQ(FindPodshLine(" 6205 "), k6205);
    EXPECT_EQ(FindPodshLine("6205x"), QString());

    // Replacing a brand listed twice replaces both lines.
    CurPodsh = Bearing("6205", 25, 52, 9, 7.94, 0, 1, 2, 3, 4);
    ASSERT_TRUE(SavePodshLine(rows, "6205"));
    const QString newLine = FormatPodshLine(CurPodsh);
    EXPECT_EQ(dir.FileLines(), (QStringList{newLine, other, newLine, "garbage"}));
    // A brand the list does not have is appended.
    CurPodsh = Bearing("NEW", 10, 30, 7, 5, 0, 1, 2, 3, 4);
    ASSERT_TRUE(SavePodshLine(rows, "NOT-LISTED"));
    EXPECT_EQ(dir.FileLines().back(), FormatPodshLine(CurPodsh));

    // Deleting removes every line of the brand, but only its first row.
    ASSERT_TRUE(LoadPodshGrid(rows));
    const auto listed = rows.size();
    ASSERT_TRUE(DeletePodshLine(rows, "6205"));
    EXPECT_EQ(rows.size(), listed - 1);
    EXPECT_EQ(dir.FileLines(), (QStringList{other, "garbage", FormatPodshLine(CurPodsh)}));
    EXPECT_FALSE(DeletePodshLine(rows, "6205-absent"));

    // The lookup by brand keeps its result inside the catalogue code, and GetFoundPodsh then
    // copies it out, so the two are called in this order.
    EXPECT_TRUE(FindPodshByMarka("6310"));
    TPodshRec found;
    GetFoundPodsh(found);
    EXPECT_EQ(found.Marka, "6310");
    EXPECT_NEAR(found.BPFO, 3.572, 1e-9);
    EXPECT_FALSE(FindPodshByMarka("absent"));
    // Only the first 15 characters of a brand are looked up.
    EXPECT_TRUE(FindPodshByMarka("6310           and more"));
}

TEST(BearingCatalogue, EmptyOrMissingCatalogue)
{
    {
        CatalogueDir dir{QStringList()};
        // Two old rows show that loading an empty catalogue clears the list down to the single
        // blank row. When the file is missing, as in the next block, loading fails and the rows
        // stay.
        TPodshRows rows{{"old"}, {"rows"}};
        ASSERT_TRUE(LoadPodshGrid(rows));
        EXPECT_EQ(rows, TPodshRows{QStringList()});
    }
    {
        CatalogueDir dir({}, QStringLiteral("INI"), QString());
        TPodshRows rows{{"kept"}};
        EXPECT_FALSE(LoadPodshGrid(rows));
        EXPECT_EQ(rows, TPodshRows{{"kept"}});
        EXPECT_EQ(FindPodshLine("6205"), QString());
        EXPECT_FALSE(FindPodshByMarka("6205"));
    }
}

TEST(BearingCatalogue, AFailedReplaceLeavesTheCatalogueWhole)
{
    QString other = k6205;
    other.replace(0, 15, QStringLiteral("6310           "));
    CatalogueDir dir({k6205, other});
    TPodshRows rows;
    ASSERT_TRUE(LoadPodshGrid(rows));
    // Files may not grow beyond a few bytes: writing the new catalogue fails half-way.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Passing the size limit raises SIGXFSZ, which by default ends the process. With the signal
    // ignored the write returns an error instead, and that is the failure the test needs.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Only the soft limit is lowered, so the process may raise it again afterwards.
    small.rlim_cur = 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    CurPodsh = Bearing("6205", 25, 52, 9, 7.94, 0, 1, 2, 3, 4);
    const bool saved = SavePodshLine(rows, "6205");
    const bool deleted = DeletePodshLine(rows, "6205");
    // The limit holds for the whole process, so it is lifted before any result is checked; that is
    // why the two outcomes are kept in variables.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(saved);
    EXPECT_FALSE(deleted);
    EXPECT_EQ(dir.FileLines(), (QStringList{k6205, other}));
    // No work file is left either, hidden as it is.
    EXPECT_EQ(QDir(QFileInfo(PodshCatalogPath()).absolutePath()).entryList(QDir::Files | QDir::Hidden), QStringList{"bearings.dat"});
}

TEST(BearingCatalogue, SortingIsByTextAndTheBrandBreaksTies)
{
    // Columns are counted from 1, so 2 sorts by the second cell. B and C share "25" and are then
    // ordered by brand.
    TPodshRows rows = {{"B", "25"}, {"A", "100"}, {"C", "25"}, {"D", "3"}};
    SortPodshRows(rows, 2);
    QStringList order;
    for (const auto &r : rows)
        order << r[0];
    EXPECT_EQ(order, (QStringList{"A", "B", "C", "D"}));  // "100" < "25" < "3"
    SortPodshRows(rows, 12);  // no such column: unchanged
    SortPodshRows(rows, 1);
    EXPECT_EQ(rows.front()[0], "A");
}

TEST(BearingCatalogue, AcceptedValues)
{
    // Worked for the first case: the pitch diameter is (25 + 52) / 2 = 38.5 and 7.94 / 38.5 =
    // 0.2062, so FTF = (1 - 0.2062) / 2 = 0.3969, BPFO = 9 * 0.3969 = 3.572 and BPFI = 9 * 0.6031
    // = 5.428. The factors of 1 passed in are ignored. A ball of 13.5 just fills the gap (52 - 25)
    // / 2 and passes, 14 does not. The last refusal's text has a space before the exclamation
    // mark, which tells it from the others.
    struct Case {
        TPodshInput in;
        QString error;
        double bpfo, bpfi, bsf, ftf;
        int ns;
    } cases[] = {
        // The geometry decides: 25/52, nine 7.94 mm balls.
        {{25, 52, 9, 7.94, 0, 1, 1, 1, 1, 0.7}, "", 3.572, 5.428, 2.321, 0.39688, 9},
        // Incomplete geometry: the frequencies as given, Ns from them.
        {{25, 0, 0, 0, 0, 3.6, 5.4, 2.3, 0.4, 0}, "", 3.6, 5.4, 2.3, 0.4, 9},
        {{25, 52, 9, 2, 0, 0, 0, 0, 0, 0}, "Неверно заданы геометрические параметры!", 0, 0, 0, 0, 0},
        {{25, 52, 9, 14, 0, 0, 0, 0, 0, 0}, "Неверно заданы геометрические параметры!", 0, 0, 0, 0, 0},
        {{25, 52, 9, 2.7, 0, 0, 0, 0, 0, 0}, "", 4.1844, 4.8156, 7.0946, 0.46494, 9},
        {{25, 52, 9, 13.5, 0, 0, 0, 0, 0, 0}, "", 2.9221, 6.0779, 1.2506, 0.32468, 9},
        {{52, 25, 9, 5, 0, 0, 0, 0, 0, 0}, "Неверно заданы геометрические параметры!", 0, 0, 0, 0, 0},
        {{0, 0, 0, 0, 0, 3.6, 5.4, 2.3, 0.4, 0}, "Введите внутренний диаметр!", 0, 0, 0, 0, 0},
        // 300 rolling elements: an inner-race factor above 99.999 would not fit its columns.
        {{2000, 2600, 300, 100, 0, 0, 0, 0, 0, 0}, "Неверно заданы геометрические параметры !", 0, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in.Ds);
        TPodshRec rec;
        rec.Marka = "untouched";
        const QString err = AcceptPodshValues(c.in, rec);
        EXPECT_EQ(err, c.error);
        if (!c.error.isEmpty()) {
            EXPECT_EQ(rec.Marka, "untouched");
            continue;
        }
        EXPECT_NEAR(rec.BPFO, c.bpfo, 0.0006);
        EXPECT_NEAR(rec.BPFI, c.bpfi, 0.0006);
        EXPECT_NEAR(rec.BSF, c.bsf, 0.01);
        EXPECT_NEAR(rec.FTF, c.ftf, 0.00001);
        EXPECT_EQ(rec.Ns, c.ns);
    }
    // A cage frequency of 0 leaves the number of rolling elements 0 instead of dividing by it.
    EXPECT_EQ(RollingElementsFromFactors(3.6, 0), 0);
    EXPECT_EQ(RollingElementsFromFactors(3.6, 0.4), 9);
}

TEST(BearingCatalogue, ShippedCatalogueIsComputedFromTheDimensions)
{
    const QStringList lines = ShippedCatalogueLines();
    ASSERT_EQ(lines.size(), ShippedBearings().size());
    TPodshRows rows{QStringList()};
    for (const QString &l : lines)
        EXPECT_GE(CheckAndAddPodshLine(rows, l), 0) << l.toStdString();
    // The hand-written line must appear among the shipped ones character for character, so a
    // change in rounding or column layout shows up here.
    EXPECT_TRUE(lines.contains(k6205));
    // Written where there is no catalogue; an existing one, even empty, is left alone.
    {
        CatalogueDir dir({}, QStringLiteral("INI"), QString());
        ASSERT_TRUE(InstallShippedCatalogue());
        EXPECT_EQ(dir.FileLines(), lines);
    }
    {
        CatalogueDir dir{QStringList()};
        // Success here means that a catalogue is present, not that one was written.
        ASSERT_TRUE(InstallShippedCatalogue());
        EXPECT_EQ(dir.FileLines(), QStringList());
    }
}

TEST(DiagnosedBearingFolders, MarkInfFindReadWrite)
{
    CatalogueDir dir({k6205});
    const QDir base(dir.tmp.path());
    base.mkdir("_6205");
    // This folder's mark.inf names a brand but gives no angle. Searching by brand still finds the
    // folder, while reading the whole record from it fails.
    base.mkdir("_nobetta");
    base.mkdir("plain");
    CurPodsh = Bearing("6205", 25, 52, 9, 7.94, 155, 3.572, 5.428, 2.321, 0.397);
    CurPodsh.Ksk = 650;
    CurPodsh.Type = 3;
    CurPodsh.DirName = "_6205";
    ASSERT_TRUE(WriteMarkInf());
    QFile nb(base.filePath("_nobetta/mark.inf"));
    ASSERT_TRUE(nb.open(QIODevice::WriteOnly));
    nb.write("[Bearing]\r\nMarka=NOBETTA\r\nDs=1\r\nBPFO=1\r\nBPFI=1\r\nBSF=1\r\nFTF=1\r\n");
    // Closing flushes the text to disk before the search below opens the same file.
    nb.close();

    EXPECT_EQ(FindPodshDir("6205"), "_6205");
    EXPECT_EQ(FindPodshDir("NOBETTA"), "_nobetta");
    EXPECT_EQ(FindPodshDir("none"), QString());
    const TPodshRec written = CurPodsh;
    CurPodsh = TPodshRec();
    // The remark is not restored from mark.inf: reading must leave the one already in CurPodsh,
    // which is why it is patched into the expected record.
    CurPodsh.Remark = "remark";
    ASSERT_TRUE(ReadMarkInf("_6205"));
    TPodshRec expected = written;
    expected.Remark = "remark";
    EXPECT_EQ(CurPodsh, expected);
    const TPodshRec before = CurPodsh;
    EXPECT_FALSE(ReadMarkInf("_nobetta"));
    EXPECT_FALSE(ReadMarkInf("missing"));
    EXPECT_EQ(CurPodsh, before);
}

TEST(DiagnosedBearingFolders, DeletingStaysInsideTheBaseFolder)
{
    CatalogueDir dir;
    const QDir base(dir.tmp.path());
    QTemporaryDir outside;
    // The temporary QFile creates an empty file and closes it at the end of the statement.
    QFile(outside.path() + "/keep.txt").open(QIODevice::WriteOnly);
    ASSERT_TRUE(base.mkpath("_b/sub/deeper"));
    for (const char *f : {"_b/a.dgn", "_b/b.DGN", "_b/mark.inf", "_b/sub/x.dgn", "_b/sub/deeper/y"})
        QFile(base.filePath(f)).open(QIODevice::WriteOnly);
    // A link inside the folder to a folder outside: removed, never followed.
    ASSERT_TRUE(QFile::link(outside.path(), base.filePath("_b/sub/link")));
    ASSERT_TRUE(QFile::link(outside.path(), base.filePath("_linked")));

    // Only files directly in the folder are removed: the .dgn file in the subfolder and mark.inf
    // both stay.
    ASSERT_TRUE(DeleteDgnFiles("_b"));
    EXPECT_FALSE(QFile::exists(base.filePath("_b/a.dgn")));
    EXPECT_FALSE(QFile::exists(base.filePath("_b/b.DGN")));  // the pattern ignores letter case
    EXPECT_TRUE(QFile::exists(base.filePath("_b/sub/x.dgn")));
    EXPECT_TRUE(QFile::exists(base.filePath("_b/mark.inf")));

    // The empty name and "." mean the base folder itself, ".." and "_b/../.." its parent, the
    // absolute path lies elsewhere, and "_linked" is inside by name but leads out. Each must be
    // refused before anything is deleted.
    for (const QString &bad : {QString(), QStringLiteral(".."), QStringLiteral("."), outside.path(), QStringLiteral("_linked"),
                               QStringLiteral("_b/../..")})
        EXPECT_FALSE(DeleteFolderTree(bad)) << bad.toStdString();
    EXPECT_TRUE(QFile::exists(outside.path() + "/keep.txt"));
    // The tree still holds the link to the outside folder, so keep.txt surviving shows that the
    // link itself was removed and not what it points to.
    ASSERT_TRUE(DeleteFolderTree("_b"));
    EXPECT_FALSE(base.exists("_b"));
    EXPECT_TRUE(QFile::exists(outside.path() + "/keep.txt"));
    EXPECT_TRUE(base.exists());
}
