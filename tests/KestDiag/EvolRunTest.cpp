/*
 * Checks which measurements of a machine get diagnosed, and when they are diagnosed again.
 * TEvolMachine puts a small archive on disk, the tests set the Marked flags, and CollectZamers
 * then turns the marked measurements into records and hands out a title and a text line for each.
 * Those lines are also the input of RerunMarked, which takes the marks and the shaft speeds back
 * out of them.
 */
#include "KestDiag/EvolTestSupport.h"

#include "KestDiag/EvolData.h"

#include <gtest/gtest.h>

using evoltest::TEvolMachine;

TEST(EvolRun, MarkedMeasurementsAreDiagnosedAndNumberedAmongAll)
{
    TEvolMachine m(5);
    ASSERT_TRUE(m.machine);
    ASSERT_TRUE(m.Zamer(5));
    m.Zamer(2)->Marked = true;
    m.Zamer(5)->Marked = true;
    const std::uint16_t filter = m.machine->KindFilter;
    TEvolData d;
    d.Open(m.machine);
    d.PointCount = 3;
    QStringList titles, lines;
    d.CollectZamers([&](int n, const QString &title, const QString &line) {
        EXPECT_EQ(n, titles.size() + 1);
        titles << title;
        lines << line;
    });
    EXPECT_EQ(m.machine->KindFilter, filter);
    ASSERT_EQ(d.ZamerCount, 2);
    EXPECT_EQ(m.speedQuestions, 2);  // zero speeds: the user confirms them per measurement
    EXPECT_EQ(d.Rec(1)->Number, QStringLiteral("  2"));
    EXPECT_EQ(d.Rec(2)->Number, QStringLiteral("  5"));
    EXPECT_EQ(d.Rec(1)->Level, m.Zamer(2));
    EXPECT_EQ(d.Rec(2)->Name, m.Zamer(5)->GetFileName());
    ASSERT_TRUE(d.Rec(1)->Matrix);
    EXPECT_EQ(d.Rec(1)->PointCount, 3);
    EXPECT_EQ(d.ListShaftCount, 3);
    EXPECT_EQ(titles[0], QString::fromUtf8("Замер  2 от 02.01.24 в 10:02:00"));
    // The title is 31 characters long and starts at column 2, so the speeds begin at column 33: 33
    // + 3 fields of 8 = 57.
    EXPECT_EQ(lines[1].mid(2, 31), titles[1]);
    EXPECT_EQ(lines[1].size(), 57);  // three speed fields
    EXPECT_EQ(lines[0].mid(34, 7), QStringLiteral(" 1500.0"));
    // The stand temperatures of each record (file parameters 72 and 73).
    EXPECT_EQ(d.Param(72, 1), 40);
    // The second argument is the record, not the measurement. Record 2 is measurement 5, hence 25
    // + 12 * 5 = 85; record 1 is measurement 2, hence 20 + 10 * 2 = 40.
    EXPECT_EQ(d.Param(73, 2), 85);
    EXPECT_EQ(d.Param(70, 1), 1500);
}

TEST(EvolRun, AMarkedMachineSelectsAllItsMeasurements)
{
    TEvolMachine m(3);
    ASSERT_TRUE(m.machine);
    m.machine->Marked = true;
    TEvolData d;
    d.Open(m.machine);
    d.CollectZamers({});
    ASSERT_EQ(d.ZamerCount, 3);
    EXPECT_EQ(d.Rec(3)->Number, QStringLiteral("  3"));
    // Nothing marked: no record.
    m.machine->Marked = false;
    TEvolData none;
    none.Open(m.machine);
    none.CollectZamers({});
    EXPECT_EQ(none.ZamerCount, 0);
    EXPECT_EQ(none.Rec(1), nullptr);
}

TEST(EvolRun, CorrectedLinesAreDiagnosedAgainWithTheirSpeeds)
{
    TEvolMachine m(2);
    ASSERT_TRUE(m.machine);
    m.machine->Marked = true;
    TEvolData d;
    d.Open(m.machine);
    QStringList lines;
    d.CollectZamers([&](int, const QString &, const QString &line) { lines << line; });
    ASSERT_EQ(lines.size(), 2);
    // Kept as a bare address, only to tell later whether record 2 still holds the same matrix.
    const TDiagMatrix *second = d.Rec(2)->Matrix.get();
    m.speedQuestions = 0;
    // Line 1 corrected to 3000, 1500 and a blank field.
    lines[0] = QStringLiteral("`") + lines[0].mid(1, 32) + QStringLiteral("  3000.0  1500.0        ");
    // The fields are in rpm, so 3000 / 60 = 50 Hz and 1500 / 60 = 25 Hz; a blank field reads as 0.
    EXPECT_EQ(EvolLineSpeedsHz(lines[0]), (std::array<double, 3>{50, 25, 0}));
    std::vector<int> progress;
    d.RerunMarked(lines, [&](int i) { progress.push_back(i); });
    EXPECT_EQ(progress, (std::vector<int>{1, 2}));
    EXPECT_EQ(m.speedQuestions, 0);  // the speeds are given
    ASSERT_TRUE(d.Rec(1)->Matrix);
    // Row 108: the shaft speeds the run used, in 0.1 rpm (shaft 3, given as 0, keeps its measured one).
    EXPECT_EQ(d.Rec(1)->Matrix->Row(1, 108).V, 30000);
    EXPECT_EQ(d.Rec(1)->Matrix->Row(2, 108).V, 15000);
    // The run clears the mark in the caller's own list.
    EXPECT_EQ(lines[0][0], u' ');
    EXPECT_EQ(d.Rec(2)->Matrix.get(), second);  // an unmarked line is not run again
}
