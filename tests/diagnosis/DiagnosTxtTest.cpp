/*
 * Compares the text report of a measurement, line by line, with what the result matrix and the
 * passport should give. Each test builds a TReportCase, which opens the fixture archive and looks
 * up the pump and its measurement. All tests but the last then fill matrix rows and hand passport
 * items to Write(), which writes the report to a temporary file and returns its decoded lines;
 * Body() cuts off the head. The last test lets WriteDiagnosTxt() find the passport and the target
 * folder by itself. Matrix values are tenths, so 25 prints as 2.5.
 */
#include "diagnosis/DiagnosTxt.h"

#include "../fixtures/ArchiveFixture.h"
#include "../fixtures/LevelLookup.h"
#include "NewPsp/PspFile.h"
#include "archive/AgregatLevel.h"
#include "archive/ProgLevels.h"
#include "archive/ZamerLevels.h"
#include "core/Helpers.h"
#include "diagnosis/TextReport.h"
#include "platform/TextCodec.h"

#include <QFile>
#include <gtest/gtest.h>

#include <memory>

namespace {

// The fixture's pump "Насос 1" and its first measurement; passports of the cases are written by
// the tests, the report goes into the test's folder.
struct TReportCase {
    // Must stay the first member: members are initialised in order of declaration, and file below
    // takes its path from fx.dir. It is also destroyed last, after the tree opened over its
    // folder.
    fixture::TArchiveFixture fx;
    std::unique_ptr<TProgDBLevel> root;
    // Points into the tree held by root, as zamer does, so neither is deleted here.
    TAgregatDBLevel *pump = nullptr;
    TZamerDBLevel *zamer = nullptr;
    QString file = fx.dir.path() + "/diagnos.txt";

    // A constructor cannot use the ASSERT macros, because they return a value-less result from the
    // function. A failed lookup therefore just leaves zamer null, and each test has to check it
    // before going on.
    TReportCase()
    {
        root = std::make_unique<TProgDBLevel>(QString::fromUtf8("Архив"), nullptr, fx.root);
        auto *st = Child<TStantionDBLevel>(root.get(), QString::fromUtf8("Станция 1"));
        pump = st ? Child<TAgregatDBLevel>(st, QString::fromUtf8("Насос 1")) : nullptr;
        if (!pump)
            return;
        // The children have to be there before the loop below walks them. The loop stops at the
        // first child that is a measurement; for other kinds of level the cast gives null and the
        // walk goes on.
        pump->EnsureChildren();
        for (int i = 0; i < pump->Children->Count() && !zamer; ++i)
            zamer = dynamic_cast<TZamerDBLevel *>(pump->Children->Objects(i));
    }

    // Takes the matrix by non-const reference because writing the report may change flags in it,
    // which one test checks afterwards. The passport is built for at least one point even when the
    // report is written for none.
    QStringList Write(TDiagMatrix &m, int points, const std::vector<std::pair<int, QByteArray>> &items)
    {
        const std::optional<psp::TPspFile> psp = psp::TPspFile::Parse(sample::BinaryPassport("T", std::max(points, 1), items));
        EXPECT_TRUE(psp);
        WriteDiagnosTxtTo(file, m, points, zamer, *psp);
        return Lines(file);
    }

    static QStringList Lines(const QString &path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QByteArray bytes = f.readAll();
        EXPECT_TRUE(bytes.endsWith("\r\n"));
        QStringList lines = AnsiToString(bytes).split(QStringLiteral("\r\n"));
        // The text ends with a line break, so split() leaves one empty string after it:
        // "a\r\nb\r\n" gives "a", "b" and "". Dropping it makes last() the last real line.
        lines.removeLast();
        return lines;
    }

    // The report body after the head block (blank, head lines, blank).
    static QStringList Body(const QStringList &lines)
    {
        const int second = int(lines.indexOf(QStringLiteral(" "), 1));
        return lines.mid(second + 1);
    }
};

// The three numbers of a point's norm item, the first left at 0. The condition test stores them
// under item 200 + p.
QByteArray Norms(double good, double limit) { return sample::Real48Items({0, good, limit}); }

// Builds a mechanism item: first point, last point, length of the name, name. The length is taken
// after the conversion to the OEM code page, since it counts the stored bytes; it has to fit into
// one byte.
QByteArray Mechanism(int first, int last, const QString &name)
{
    QByteArray b;
    b.append(char(first)).append(char(last));
    const QByteArray text = StringToOem(name);
    b.append(char(text.size())).append(text);
    return b;
}

// Gives the index of the first line with this beginning, or -1. Callers assert that it is not
// negative before they add fixed offsets to it.
int IndexOfStart(const QStringList &lines, const QString &start)
{
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].startsWith(start))
            return i;
    return -1;
}

}  // namespace

TEST(DiagnosTxt, WithoutPointsItWritesTheEmptyTablesAndTheNoDefectTexts)
{
    TReportCase c;
    ASSERT_TRUE(c.zamer);
    TDiagMatrix m(0);
    const QStringList lines = c.Write(m, 0, {});
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines[1], PadCenter(QString::fromUtf8("Справка о техническом состоянии оборудования"), 64));
    EXPECT_TRUE(lines.contains(PadCenter(QString::fromUtf8("по замеру от ") + DateToStrShort(c.zamer->GetDateTime()) +
                                         QString::fromUtf8(" в ") + TimeToStrLong(c.zamer->GetDateTime()), 64)));
    // With no points the tables keep their frame and row titles but have no value columns, and
    // each section states that nothing was found. Comparing the whole body also fixes the number
    // and place of the blank lines.
    const QStringList expected = {
        PadCenter(QString::fromUtf8("СКЗ виброскорости в точках замера."), 64),
        " ",
        PadCenter(QString::fromUtf8("--------------T¬"), 64),
        PadCenter(QString::fromUtf8("¦ N Подшипника¦¦"), 64),
        PadCenter(QString::fromUtf8("+-------------++"), 64),
        PadCenter(QString::fromUtf8("¦ Вертикальная¦¦"), 64),
        PadCenter(QString::fromUtf8("¦ Поперечная  ¦¦"), 64),
        PadCenter(QString::fromUtf8("¦ Осевая      ¦¦"), 64),
        PadCenter(QString::fromUtf8("L-------------+-"), 64),
        " ",
        PadCenter(QString::fromUtf8("Агрегатные проблемы."), 64),
        " ",
        QString::fromUtf8("  1.Правильность монтажа подшипников."),
        QString::fromUtf8("  Линия вала по подшипникам выставлена правильно."),
        " ",
        " ",  // no item 65: the coupling section is only its blank line
        QString::fromUtf8("  3.Крепление к фундаменту."),
        QString::fromUtf8("  Дефектов крепления к фундаменту не обнаружено."),
        " ",
        PadCenter(QString::fromUtf8("Проблемы механизмов."), 64),
        " ",
        QString::fromUtf8("  Неисправностей механизмов не обнаружено."),
        " ",
        PadCenter(QString::fromUtf8("Проблемы подшипников."), 64),
        " ",
        QString::fromUtf8("  Неисправностей подшипников не обнаружено."),
        " ",
        " ",
    };
    EXPECT_EQ(TReportCase::Body(lines), expected);
}

TEST(DiagnosTxt, NinePointsGiveTwoRmsTablesAndTheirValueCells)
{
    TReportCase c;
    ASSERT_TRUE(c.zamer);
    TDiagMatrix m(9);
    // 25 and 123 print as 2.5 and 12.3. Values of different length check that each cell still
    // takes 6 characters, so 8 cells fill the 48 between the borders: 1 + 13 + 1 + 48 + 1 = 64.
    for (int p = 1; p <= 9; ++p)
        m.Row(p, 110) = {25, 123, 0, 0};
    const QStringList body = TReportCase::Body(c.Write(m, 9, {}));
    // First table (points 1..8): 64 characters, nothing added.
    EXPECT_EQ(body[2], QString::fromUtf8("-") + QString(13, '-') + "T" + QString(48, '-') + QString::fromUtf8("¬"));
    EXPECT_EQ(body[3], QString::fromUtf8("¦ N Подшипника¦  1     2     3     4     5     6     7     8   ¦"));
    EXPECT_EQ(body[5], QString::fromUtf8("¦ Вертикальная¦") + QString(" 2.5  ").repeated(8) + QString::fromUtf8("¦"));
    EXPECT_EQ(body[6], QString::fromUtf8("¦ Поперечная  ¦") + QString(" 12.3 ").repeated(8) + QString::fromUtf8("¦"));
    EXPECT_EQ(body[7], QString::fromUtf8("¦ Осевая      ¦") + QString(" 0.0  ").repeated(8) + QString::fromUtf8("¦"));
    // Second table (point 9): 22 characters, 21 blanks on each side.
    EXPECT_EQ(body[10], QString(21, ' ') + QString::fromUtf8("¦ N Подшипника¦  9   ¦") + QString(21, ' '));
    // Each table has 7 lines. The first takes body[2] to body[8] and the second follows without a
    // blank line, so its vertical values are at 9 + 3 = 12.
    EXPECT_EQ(body[12], QString(21, ' ') + QString::fromUtf8("¦ Вертикальная¦ 2.5  ¦") + QString(21, ' '));
}

TEST(DiagnosTxt, CouplingTableShowsTheTypeOnTheFirstPointsLine)
{
    TReportCase c;
    ASSERT_TRUE(c.zamer);
    TDiagMatrix m(3);
    m.Row(2, 115) = {12, 0, 5, 4};
    m.Row(3, 115) = {7, 8, 9, 0};
    // One coupling: points 2 and 3, type letter Z. The letter may stand right after \x03 because Z
    // is no hex digit; a letter from A to F would be read as part of the escape.
    const QStringList body = TReportCase::Body(c.Write(m, 3, {{65, QByteArray("\x02\x03Z", 3)}}));
    const int head = IndexOfStart(body, QString::fromUtf8("  2.Правильность монтажа муфт."));
    ASSERT_GE(head, 0);
    auto centred = [](const QString &s) { return PadCenter(s, 64); };
    EXPECT_EQ(body[head + 1], centred("-" + QString(13, '-') + "T" + QString(9, '-') + "T" + QString(18, '-') + "T" + QString(18, '-') +
                                       QString::fromUtf8("¬")));
    // Four lines of frame and column titles come after the section title, so the first data line
    // is at head + 5. The flag 4 of point 2 supplies the defect text here, while point 3 with flag
    // 0 leaves that cell blank.
    EXPECT_EQ(body[head + 5], centred(QString::fromUtf8("¦  Зубчатая   ¦    2    ¦\"Маятник\"         ¦ 1.2   0.0   0.5  ¦")));
    EXPECT_EQ(body[head + 6], centred(QString::fromUtf8("¦             ¦    3    ¦                  ¦ 0.7   0.8   0.9  ¦")));
    EXPECT_EQ(body[head + 8], QString::fromUtf8("  Муфты у подшипников 2-3 "));
    EXPECT_EQ(body[head + 9], QString::fromUtf8("  имеют дефект монтажа."));
    for (const QString &line : body)
        EXPECT_EQ(line.size() <= 64, true) << line.toStdString();
}

// The passport may name points that the matrix lacks. Row() throws for those, so the report has to
// leave them out before it reads a row.
TEST(DiagnosTxt, CouplingsAndMechanismsBeyondTheMatrixAreLeftOut)
{
    TReportCase c;
    ASSERT_TRUE(c.zamer);
    TDiagMatrix m(4);
    m.Row(4, 113).Flag = 1;  // a coupling at the last point has no partner row
    m.Row(4, 141) = {10, 0, 0, 1};
    // Mechanism over points 3..40 of a 4-point matrix; a coupling entry at point 200.
    const QStringList body = TReportCase::Body(
        c.Write(m, 4, {{65, QByteArray("\x04\x05G\xC8\xC9Z", 6)}, {30, Mechanism(3, 40, QString::fromUtf8("Насос"))}}));
    EXPECT_TRUE(body.contains(QString::fromUtf8("  Муфты смонтированы правильно.")));
    const int mech = IndexOfStart(body, PadCenter(QString::fromUtf8("Проблемы механизмов."), 64));
    ASSERT_GE(mech, 0);
    EXPECT_EQ(body[mech + 6], PadCenter(QString::fromUtf8("¦    Насос    ¦  4  ¦Небаланс у подшипника ¦ 1.0   0.0   0.0  ¦"), 64));
    // The bottom border right after the line of point 4 shows that the range up to 40 added no
    // further lines.
    EXPECT_TRUE(body[mech + 7].trimmed().startsWith("L"));
}

// Rows 161 and 162 use the tens of the flag: reduced while 10 or more, the reduced value left in
// the matrix; a flag of exactly 10 (broken rotor bars alone) prints the bars' text alone.
TEST(DiagnosTxt, ElectricalRowsReduceTheirTensIntoTheMatrix)
{
    struct Case {
        int row, flag;
        const char *text;
        int after;
    } cases[] = {
        {161, 12, "Оборв.стержни и эксц.р", 2},
        {161, 10, "Оборв.стержни         ", 0},
        {161, 5, "Эксц-сть статора в П  ", 5},
        {162, 23, "Оборв.стержни и эксц.с", 3},
        {162, 7, "Эксц.стат.в П и ротора", 7},
        {162, 4, "                      ", 4},
    };
    // Each case gets a fresh archive and matrix, because writing the report changes the flag. A
    // flag of 23 has to end as 3, not 13, so one reduction by ten is not enough.
    for (const Case &k : cases) {
        TReportCase c;
        ASSERT_TRUE(c.zamer);
        TDiagMatrix m(2);
        m.Row(1, k.row).Flag = k.flag;
        const QStringList body = TReportCase::Body(c.Write(m, 2, {{30, Mechanism(1, 2, QString::fromUtf8("Двигатель"))}}));
        const int mech = IndexOfStart(body, PadCenter(QString::fromUtf8("Проблемы механизмов."), 64));
        ASSERT_GE(mech, 0);
        const QString line = body[mech + 6];
        // The defect text starts after 1 + 13 + 1 + 5 + 1 = 21 characters and is 22 wide. The
        // table line is 63 wide, so the one blank that centring adds has to fall at its end for
        // this offset to hold.
        EXPECT_EQ(line.mid(21, 22), QString::fromUtf8(k.text)) << k.row << " " << k.flag << " " << line.toStdString();
        EXPECT_EQ(m.Row(1, k.row).Flag, k.after) << k.row << " " << k.flag;
    }
}

TEST(DiagnosTxt, OverallConditionFollowsTheNormsOfThePassport)
{
    struct Case {
        std::vector<std::array<int, 3>> rms;  // row 110 per point, 0.1 mm/s
        bool judged;
        const char *verdict;  // empty: no line
    } cases[] = {
        {{{20, 10, 5}, {27, 0, 0}}, true, "хорошее."},
        {{{30, 10, 5}, {20, 0, 0}}, true, "удовлетворительное."},
        {{{46, 10, 5}, {20, 0, 0}}, true, "неудовлетворительное."},
        {{{20, 0, 0}, {0, 0, 46}}, true, "неудовлетворительное."},
        {{{46, 10, 5}}, false, ""},
    };
    for (const Case &k : cases) {
        TReportCase c;
        ASSERT_TRUE(c.zamer);
        const int n = int(k.rms.size());
        TDiagMatrix m(n);
        std::vector<std::pair<int, QByteArray>> items;
        for (int p = 1; p <= n; ++p) {
            m.Row(p, 110) = {k.rms[p - 1][0], k.rms[p - 1][1], k.rms[p - 1][2], 0};
            items.push_back({200 + p, Norms(2.8, 4.5)});
        }
        // Without item 231 no verdict is printed, even though the last case has 4.6 against a
        // limit of 4.5. The report then ends with its blank line.
        if (k.judged)
            items.push_back({231, QByteArray(1, '\x02')});
        const QStringList lines = c.Write(m, n, items);
        const QString last = lines.last();
        if (*k.verdict)
            EXPECT_EQ(last, QString::fromUtf8("  Общее состояние агрегата - ") + QString::fromUtf8(k.verdict));
        else
            EXPECT_EQ(last, " ");
    }
}

TEST(DiagnosTxt, IntoTheMachineFolderAndNothingOverAnUnreadablePassport)
{
    TReportCase c;
    ASSERT_TRUE(c.zamer);
    TDiagMatrix m(3);
    ASSERT_TRUE(WriteDiagnosTxt(m, 3, c.zamer));
    const QString report = c.fx.root + "/_ST1/_PUMP1/diagnos.txt";
    // The file object lives inside the lambda, so the report is closed again before the second
    // write is tried.
    const QByteArray first = [&] { QFile f(report); f.open(QIODevice::ReadOnly); return f.readAll(); }();
    ASSERT_FALSE(first.isEmpty());

    fixture::WriteBytes(c.fx.root + "/PSP/NS_PUMP.PSP", QByteArray("damaged"));
    // Changes a value that the report prints. If the second call did write, the bytes would differ
    // from the first report, so equal bytes below show that the old report was left alone.
    m.Row(1, 110).V = 99;
    EXPECT_FALSE(WriteDiagnosTxt(m, 3, c.zamer));
    QFile f(report);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), first);
}
