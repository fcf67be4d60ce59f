// The pump test file and level, the numbering of new tests, the efficiency of the entry rows and
// the parabola fits of the characteristics.
#include "KPD/KpdCalc.h"
#include "KPD/KpdFile.h"
#include "KPD/KpdLevel.h"
#include "archive/AgregatLevel.h"
#include "archive/ArchiveEntries.h"
#include "archive/FailOpenFile.h"
#include "archive/ProgLevels.h"
#include "fixtures/ArchiveFixture.h"
#include "fixtures/LevelLookup.h"
#include "platform/DialogSeam.h"
#include "platform/TextCodec.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QString U(const char *s) { return QString::fromUtf8(s); }

void WriteText(const QString &path, const QString &text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(StringToAnsi(text));
}

// A point section with the eight keys; an empty value stays empty, a null pointer leaves the key out.
QString Order(int n, std::array<const char *, 8> values)
{
    QString s = QStringLiteral("[Order %1]\r\n").arg(n);
    for (int j = 1; j <= 8; ++j)
        if (values[std::size_t(j - 1)])
            s += KpdQuantityName(j) + u'=' + QString::fromUtf8(values[std::size_t(j - 1)]) + QStringLiteral("\r\n");
    return s;
}

const char *kMain = "[Main]\r\nAgregat=\r\nDate=01.06.25\r\nTime=10:30\r\nPrim=после ремонта\r\n";

struct TFileCase {
    const char *Name;
    QString Text;
    int Points;  // -1: no test
};

class KpdFileTable : public ::testing::TestWithParam<TFileCase> {};

TEST_P(KpdFileTable, ReadsWhatTheFileHolds)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("n010625.001"));
    WriteText(path, GetParam().Text);
    const auto test = ReadKpdFile(path);
    if (GetParam().Points < 0) {
        EXPECT_FALSE(test);
        EXPECT_THROW(TKpdDBLevel(nullptr, path), EFailOpenFile);
        return;
    }
    ASSERT_TRUE(test);
    EXPECT_EQ(int(test->Points.size()), GetParam().Points);
    TKpdDBLevel level(nullptr, path);
    EXPECT_EQ(level.Name, U("Характеристики насоса от ") + test->Date + U(" в ") + test->Time);
    EXPECT_EQ(level.GetTag(), QStringLiteral("PROT"));
    EXPECT_EQ(level.GetLevel(), 8);
    EXPECT_EQ(level.GetKind(), 4);
    EXPECT_EQ(level.GetCaps(), 9);
}

INSTANTIATE_TEST_SUITE_P(
    Files, KpdFileTable,
    ::testing::Values(
        TFileCase{"Complete", U(kMain) + Order(1, {"220", "10", "0.8", "5.28", "10", "40", "36", "0.557"}) + Order(2, {"", "", "", "5.28", "10", "40", "36", "0.548"}), 2},
        // Without the Agregat key the test still loads: only its date and points count.
        TFileCase{"NoAgregatKey", U("[Main]\r\nDate=01.06.25\r\n") + Order(1, {"", "", "", "5", "10", "40", "36", "0.5"}), 1},
        TFileCase{"EmptyDate", U("[Main]\r\nAgregat=\r\nDate=\r\n") + Order(1, {"", "", "", "5", "10", "40", "36", "0.5"}), -1},
        TFileCase{"NoCompletePoint", U(kMain) + Order(1, {"", "", "", "5", "10", "40", "36", nullptr}), -1},
        // The third section lacks "КПД": the list ends after two points, whatever follows.
        TFileCase{"ThirdPointIncomplete", U(kMain) + Order(1, {"", "", "", "5", "10", "40", "36", "0.5"}) + Order(2, {"", "", "", "5", "10", "40", "30", "0.5"}) +
                                              Order(3, {"", "", "", "5", "10", "40", "20", nullptr}) + Order(4, {"", "", "", "5", "10", "40", "10", "0.5"}), 2},
        TFileCase{"Damaged", U("\x01\x02 not an ini file \xff\r\n=====\r\n[Main\r\n"), -1}),
    [](const auto &info) { return std::string(info.param.Name); });

TEST(KpdFile, MissingAndBadValuesLoadAsMinusOne)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("n010625.002"));
    WriteText(path, U(kMain) + Order(1, {"220", "", "0,8", "abc", "10", "40", "36.5", "0.557"}));
    const auto test = ReadKpdFile(path);
    ASSERT_TRUE(test);
    const TKpdPoint &p = test->Points.front();
    EXPECT_EQ(p.Value(kpdU), 220);
    EXPECT_EQ(p.Value(kpdI), -1) << "empty";
    EXPECT_EQ(p.Value(kpdCos), -1) << "decimal comma";
    EXPECT_EQ(p.Value(kpdN), -1) << "no number";
    EXPECT_EQ(p.Value(kpdQ), 36.5);
    EXPECT_EQ(test->Note, U("после ремонта"));
}

// A value the file gives that is no reading of a pump (not finite, beyond any scale, a cos φ or
// an efficiency above 1, below 0) counts as missing, and the test names its point and quantity.
TEST(KpdFile, ImpossibleValuesAreNamedAndCountAsMissing)
{
    struct TCase {
        int Quantity;
        const char *Text;
    };
    const TCase cases[] = {{kpdQ, "nan"}, {kpdQ, "inf"}, {kpdP2, "-inf"}, {kpdU, "1e999"}, {kpdQ, "1e30"}, {kpdCos, "5"},
                           {kpdEta, "2.4e26"}, {kpdEta, "-0.124"}, {kpdP1, "-3"}, {kpdN, "abc"}};
    QTemporaryDir dir;
    for (const TCase &c : cases) {
        SCOPED_TRACE(std::string(KpdQuantityName(c.Quantity).toStdString()) + "=" + c.Text);
        std::array<const char *, 8> bad{"220", "10", "0.8", "5.28", "10", "40", "36", "0.557"};
        bad[std::size_t(c.Quantity - 1)] = c.Text;
        const QString path = dir.filePath(QStringLiteral("n010625.001"));
        WriteText(path, U(kMain) + Order(1, {"220", "10", "0.8", "5.28", "10", "40", "36", "0.557"}) + Order(2, bad));
        const auto test = ReadKpdFile(path);
        ASSERT_TRUE(test);
        ASSERT_EQ(test->Points.size(), 2u);
        EXPECT_EQ(test->Points[1].Value(c.Quantity), -1);
        for (int j = 1; j <= kKpdQuantities; ++j)
            if (j != c.Quantity)
                EXPECT_EQ(test->Points[1].Value(j), test->Points[0].Value(j)) << j;
        EXPECT_EQ(test->Refused, QStringList{U("точка 2, ") + KpdQuantityName(c.Quantity) + U(": ") + QString::fromLatin1(c.Text)});
        // The level keeps what it read, the names of the refused values with it.
        TKpdDBLevel level(nullptr, path);
        EXPECT_EQ(level.Test.Refused, test->Refused);
    }
    // Empty cells are only missing; the values of a program-written file are all taken.
    const QString path = dir.filePath(QStringLiteral("n010625.002"));
    WriteText(path, U(kMain) + Order(1, {"", "", "", "5.28", "0", "40", "36", "    0.000"}));
    const auto test = ReadKpdFile(path);
    ASSERT_TRUE(test);
    EXPECT_TRUE(test->Refused.isEmpty()) << test->Refused.join(u'|').toStdString();
    EXPECT_EQ(test->Points[0].Value(kpdEta), 0);
}

TEST(KpdFile, ReasonsOfAFileNotTakenAreRussian)
{
    QTemporaryDir dir;
    struct TCase {
        QString Text;
        const char *Why;
    };
    const TCase cases[] = {{U("[Main]\r\nDate=\r\n") + Order(1, {"", "", "", "5", "10", "40", "36", "0.5"}), "в файле нет даты замера"},
                           {U(kMain), "в файле нет ни одной полной точки"}};
    for (const TCase &c : cases) {
        const QString path = dir.filePath(QStringLiteral("n010625.003"));
        WriteText(path, c.Text);
        QString why;
        EXPECT_FALSE(ReadKpdFile(path, &why));
        EXPECT_EQ(why, U(c.Why));
    }
    QString why;
    EXPECT_FALSE(ReadKpdFile(dir.filePath(QStringLiteral("n000000.000")), &why));
    EXPECT_EQ(why, U("файл не читается"));
}

TEST(KpdFile, WrittenBytesReadBackAndReplaceTheWholeFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("n010625.003"));
    // An older file of three points is replaced by one of two: no third point survives.
    std::vector<QStringList> rows(3, QStringList{"", "", "", "5", "10", "40", "36", "0.5"});
    ASSERT_TRUE(WriteKpdFile(path, KpdFileBytes(U("01.06.25"), U("10:30"), U("x"), rows)));
    rows.pop_back();
    rows[1][6] = QStringLiteral("   20.00");
    ASSERT_TRUE(WriteKpdFile(path, KpdFileBytes(U("02.06.25"), U("11:00"), U("две\nстроки"), rows)));
    const auto test = ReadKpdFile(path);
    ASSERT_TRUE(test);
    EXPECT_EQ(test->Points.size(), 2u);
    EXPECT_EQ(test->Points[1].Value(kpdQ), 20);
    EXPECT_EQ(test->Date, U("02.06.25"));
    EXPECT_EQ(test->Note, U("две строки")) << "a line end in the note stays inside its key";
    EXPECT_FALSE(WriteKpdFile(dir.filePath(QStringLiteral("no/such/folder/n010625.004")), KpdFileBytes("a", "b", "c", rows)));
}

// ---------------------------------------------------------------- numbering

TEST(KpdNumbering, ProposesOneMoreThanTheHighestNumberOfAnyDate)
{
    QTemporaryDir dir;
    const QDate today(2026, 12, 27);
    EXPECT_EQ(NextKpdFileName(dir.path(), today), QStringLiteral("n271226.001"));
    const char *dates[] = {"010125", "150325", "271226", "010125", "020226", "111111", "271226"};
    for (int k = 1; k <= 7; ++k)
        WriteText(dir.filePath(QStringLiteral("n%1.%2").arg(QString::fromLatin1(dates[k - 1])).arg(k, 3, 10, QChar(u'0'))), QStringLiteral("x"));
    EXPECT_EQ(NextKpdFileName(dir.path(), today), QStringLiteral("n271226.008"));
    // Names with letters after the "n", or of other lengths, do not count, whatever their number.
    for (const char *other : {"nabcdef.050", "n27122.060", "n2712266.070", "n271226.0a9", "notes.txt"})
        WriteText(dir.filePath(QString::fromLatin1(other)), QStringLiteral("x"));
    EXPECT_EQ(NextKpdFileName(dir.path(), today), QStringLiteral("n271226.008"));
    // A deleted lower number is not handed out again; the upper-case spelling counts.
    QFile::remove(dir.filePath(QStringLiteral("n150325.002")));
    WriteText(dir.filePath(QStringLiteral("N010125.012")), QStringLiteral("x"));
    EXPECT_EQ(NextKpdFileName(dir.path(), today), QStringLiteral("n271226.013"));
    WriteText(dir.filePath(QStringLiteral("n010125.999")), QStringLiteral("x"));
    EXPECT_EQ(NextKpdFileName(dir.path(), today), QString()) << "no number is left";
}

TEST(KpdNumbering, TypedNamesStayInTheFolderAndBeginWithN)
{
    for (const char *good : {"n271226.001", "N1", "nasos.txt"})
        EXPECT_TRUE(IsAcceptableKpdName(QString::fromLatin1(good))) << good;
    for (const char *bad : {"", "m271226.001", "n/../x", "../n1", "n\\x", ".", "..", " n1", "n123456789012"})
        EXPECT_FALSE(IsAcceptableKpdName(QString::fromLatin1(bad))) << bad;
}

// ---------------------------------------------------------------- efficiency

TEST(KpdCalc, EfficiencyOfComputedAndEnteredMotorPower)
{
    std::vector<QStringList> rows{{"220", "10", "0.8", "", "10", "40", "36", ""}, {"", "", "", "5.28", "10", "40", "36", ""}};
    const TKpdCalcResult r = CalcKpdRows(rows);
    ASSERT_TRUE(r.Ok) << r.Error.toStdString();
    EXPECT_EQ(rows[0][kpdN - 1], QStringLiteral("     5.28"));
    EXPECT_EQ(rows[0][kpdEta - 1], QStringLiteral("    0.557"));
    EXPECT_EQ(rows[1][kpdN - 1], QStringLiteral("5.28")) << "an entered power stays as typed";
    EXPECT_EQ(rows[1][kpdEta - 1], QStringLiteral("    0.548"));
    // A second calculation over its own results gives the same.
    const TKpdCalcResult again = CalcKpdRows(rows);
    EXPECT_TRUE(again.Ok);
    EXPECT_EQ(rows[0][kpdEta - 1], QStringLiteral("    0.557"));
}

TEST(KpdCalc, RowsThatStopTheCalculation)
{
    struct TCase {
        QStringList Row;
        const char *Error;
    };
    const std::vector<TCase> cases{
        {{"220", "0", "0.8", "", "10", "40", "36", ""}, "Некорректное значение Ток фазы)."},
        {{"220", "10", "-0.8", "", "10", "40", "36", ""}, "Некорректное значение Cos)."},
        {{"220", "10", "0,8", "", "10", "40", "36", ""}, "Некорректное значение Cos)."},
        {{"220", "10", "", "", "10", "40", "36", ""}, "Не хватает данных для расчета."},
        {{"", "", "", "5", "10", "40", "", ""}, "Не хватает данных для расчета."},
        {{"", "", "", "5", "40", "40", "36", ""}, "Некорректные данные"},
        // Readings no pump test can have: a cos φ above 1, a value beyond any scale, a computed
        // power beyond it, an efficiency outside 0 .. 1.
        {{"220", "10", "5", "", "10", "40", "36", ""}, "Некорректное значение Cos)."},
        {{"220", "10", "1.01", "", "10", "40", "36", ""}, "Некорректное значение Cos)."},
        {{"", "", "", "5", "10", "40", "1e30", ""}, "Некорректное значение Расход)."},
        {{"1e6", "1e6", "1", "", "10", "40", "36", ""}, "Некорректное значение Мощность двигателя)."},
        {{"", "", "", "5", "40", "10", "36", ""}, "Некорректное значение КПД)."},
        {{"", "", "", "0.01", "10", "400", "360", ""}, "Некорректное значение КПД)."},
    };
    for (const TCase &c : cases) {
        std::vector<QStringList> rows{{"", "", "", "5", "10", "40", "36", ""}, c.Row};
        const TKpdCalcResult r = CalcKpdRows(rows);
        if (QString::fromUtf8(c.Error) == U("Некорректные данные")) {
            // One row with equal pressures gives efficiency 0 and still counts; all such rows do not.
            EXPECT_TRUE(r.Ok);
            rows = {c.Row, c.Row};
            EXPECT_FALSE(CalcKpdRows(rows).Ok);
            EXPECT_EQ(CalcKpdRows(rows).Error, U(c.Error));
            continue;
        }
        EXPECT_FALSE(r.Ok);
        EXPECT_EQ(r.Error, U(c.Error)) << c.Row.join(u'|').toStdString();
        EXPECT_EQ(r.RowsDone, 1);
        EXPECT_FALSE(rows[0][kpdEta - 1].isEmpty()) << "rows already done keep their results";
        EXPECT_TRUE(rows[1][kpdEta - 1].isEmpty()) << "the refused row shows no efficiency";
    }
    // A refused efficiency does not leave the one an earlier calculation wrote.
    std::vector<QStringList> rows{{"", "", "", "5", "40", "10", "36", "    0.548"}};
    EXPECT_EQ(CalcKpdRows(rows).Error, U("Некорректное значение КПД)."));
    EXPECT_EQ(rows[0][kpdEta - 1], QString());
}

// The efficiency cell is the calculation's result, not an entry: what stands there (a stale
// 0.000, a typed text) neither stops the calculation nor changes it.
TEST(KpdCalc, TheEfficiencyCellIsNotReadAsAnEntry)
{
    for (const char *stale : {"    0.000", "0", "-1", "abc", "2"}) {
        std::vector<QStringList> rows{{"220", "10", "0.8", "", "10", "40", "36", QString::fromLatin1(stale)}};
        const TKpdCalcResult r = CalcKpdRows(rows);
        EXPECT_TRUE(r.Ok) << stale << " " << r.Error.toStdString();
        EXPECT_EQ(rows[0][kpdEta - 1], QStringLiteral("    0.557")) << stale;
    }
}

// ---------------------------------------------------------------- fits

TKpdPoint Point(double q, double p1, double p2, double eta)
{
    TKpdPoint p;
    p.Values[kpdQ - 1] = q;
    p.Values[kpdP1 - 1] = p1;
    p.Values[kpdP2 - 1] = p2;
    p.Values[kpdEta - 1] = eta;
    return p;
}

TEST(KpdFit, ParabolasThroughTheMeasuredPointsAndTheOrigin)
{
    // H = 50 − 0.01·Q², η = 0.02·Q − 0.0001·Q² at three flows.
    auto h = [](double q) { return 50 - 0.01 * q * q; };
    auto e = [](double q) { return 0.02 * q - 0.0001 * q * q; };
    std::vector<TKpdPoint> points;
    for (double q : {20.0, 40.0, 60.0})
        points.push_back(Point(q, 5, 5 + h(q), e(q)));
    TKpdFit fit;
    ASSERT_TRUE(FitKpdTest(points, fit));
    for (double q : {0.0, 30.0, 70.0}) {
        EXPECT_NEAR(fit.Head(q), h(q), 1e-6) << q;
        // Four points, the origin included, on one parabola: it passes all of them.
        EXPECT_NEAR(fit.Eta(q), e(q), 1e-8) << q;
    }
    EXPECT_DOUBLE_EQ(fit.MaxQ, 1.3 * 60);
    EXPECT_DOUBLE_EQ(fit.MaxH, 1.3 * h(20));
}

TEST(KpdFit, MissingValuesAreLeftOutAndTooFewFlowsAreRefused)
{
    auto h = [](double q) { return 50 - 0.01 * q * q; };
    std::vector<TKpdPoint> points;
    for (double q : {20.0, 40.0, 60.0})
        points.push_back(Point(q, 5, 5 + h(q), 0.3));
    // A point without its outlet pressure and one without its flow: no −1 enters the sums.
    points.push_back(Point(80, 5, -1, 0.3));
    points.push_back(Point(-1, 5, 30, 0.3));
    TKpdFit fit;
    ASSERT_TRUE(FitKpdTest(points, fit));
    EXPECT_NEAR(fit.Head(80), h(80), 1e-6);
    EXPECT_DOUBLE_EQ(fit.MaxQ, 1.3 * 80);

    // Equal flows: no parabola.
    TKpdFit same;
    EXPECT_FALSE(FitKpdTest({Point(30, 5, 40, 0.5), Point(30, 5, 38, 0.5), Point(30, 5, 36, 0.5)}, same));
    // Two flows give a head of two distinct flows only.
    TKpdFit two;
    EXPECT_FALSE(FitKpdTest({Point(30, 5, 40, 0.5), Point(50, 5, 38, 0.5)}, two));
    TParabola p;
    EXPECT_FALSE(FitParabola({1, 2, 2, 1}, {1, 2, 3, 4}, p));
    EXPECT_TRUE(FitParabola({1, 2, 3}, {1, 4, 9}, p));
    EXPECT_NEAR(p.A, 1, 1e-9);
}

// ---------------------------------------------------------------- in the machine unit

class KpdInAgregat : public ::testing::Test {
protected:
    fixture::TArchiveFixture fx;
    std::unique_ptr<TProgDBLevel> root;
    QStringList questions;
    int answer = mrYes;

    void SetUp() override
    {
        InstallKpdLevel();
        root = std::make_unique<TProgDBLevel>(U("Архив"), nullptr, fx.root);
        SetDialogScript([this](TDialogRequest &r) {
            if (r.Name == QStringLiteral("MsgDlg"))
                questions << r.Fields.value(QStringLiteral("Message")).toString();
            return answer;
        });
    }
    void TearDown() override
    {
        SetDialogScript({});
        ArchiveEntries.KpdLevel = {};
        ArchiveEntries.ShowPumpCharacteristics = {};
        ShowPumpCharacteristicsFor = {};
    }
    TAgregatDBLevel *Pump()
    {
        auto *st = Child<TStantionDBLevel>(root.get(), U("Станция 1"));
        return st ? Child<TAgregatDBLevel>(st, U("Насос 1")) : nullptr;
    }
    static QList<TKpdDBLevel *> Tests(TDBLevel *unit)
    {
        QList<TKpdDBLevel *> out;
        unit->EnsureChildren();
        for (int i = 0; i < unit->Children->Count(); ++i)
            if (auto *r = dynamic_cast<TKpdDBLevel *>(unit->Children->Objects(i)))
                out << r;
        return out;
    }
};

TEST_F(KpdInAgregat, TheTreeShowsOpensAndDeletesTheTests)
{
    const QString folder = fx.root + "/_ST1/_PUMP1/";
    WriteText(folder + "n010625.001", U(kMain) + Order(1, {"", "", "", "5", "10", "40", "36", "0.5"}));
    WriteText(folder + "n020625.002", U("[Main]\r\nDate=\r\n") + Order(1, {"", "", "", "5", "10", "40", "36", "0.5"}));
    TAgregatDBLevel *pump = Pump();
    ASSERT_NE(pump, nullptr);
    QList<TKpdDBLevel *> tests = Tests(pump);
    ASSERT_EQ(tests.size(), 1) << "the file without a date gives no level";
    EXPECT_TRUE(questions.isEmpty()) << "and no message";

    // The level's command opens the window with itself and its machine unit.
    TDBLevel *seenUnit = nullptr;
    TKpdDBLevel *seenTest = nullptr;
    ShowPumpCharacteristicsFor = [&](TDBLevel *a, TKpdDBLevel *t) {
        seenUnit = a;
        seenTest = t;
        return true;
    };
    int c = TKpdDBLevel::CharacteristicsCommand;
    EXPECT_EQ(tests[0]->ExecCommand(c), 1);
    EXPECT_EQ(seenUnit, pump);
    EXPECT_EQ(seenTest, tests[0]);
    // The machine unit's command: a new test, without one.
    c = 31;
    EXPECT_EQ(pump->ExecCommand(c), 1);
    EXPECT_EQ(seenTest, nullptr);

    answer = mrYes;
    pump->AskDeleteChild(tests[0]);
    EXPECT_FALSE(QFile::exists(folder + "n010625.001"));
    EXPECT_TRUE(Tests(pump).isEmpty());
    EXPECT_EQ(questions, QStringList{U("Удалить файл с рабочими характеристиками насоса ?")});
}

}  // namespace
