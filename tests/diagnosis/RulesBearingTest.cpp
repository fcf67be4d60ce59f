// The bearing rules on hand-filled objects: bearing fit (171), axial vibration (177), axial
// shift (157), clearance (172), journal ellipticity (181) and oil whirl (182).
#include "RuleTestSupport.h"

#include <QTemporaryDir>

using namespace diagtest;
using namespace ruletest;

// Both ends of the 0.8 to 1.2 band are tested and both reject, so the rule needs a vertical to
// transverse ratio strictly outside it. The two low-level cases differ only in the norm: a level
// of 0.01 fails against a norm of 2 but passes when the norm is 0.
TEST(DiagRules, BearingFit171)
{
    struct Case {
        const char *name;
        double ratio;  // B1 / B2
        double norm, rms;
        int flag;
    } cases[] = {
        {"ratio 1.0 never", 1.0, 2, 2, 0},     {"ratio 0.79", 0.79, 2, 2, 1},        {"ratio 1.21", 1.21, 2, 2, 1},
        {"ratio 0.8 rejects", 0.8, 2, 2, 0},   {"ratio 1.2 rejects", 1.2, 2, 2, 0},  {"a weak point", 0.79, 2, 0.01, 0},
        {"no norm: any level passes", 0.79, 0, 0.01, 1},
    };
    for (const Case &c : cases) {
        TAgregatDiag diag;
        Fill(diag, 1, 16, 0.5, Range(8, 48, 8));
        Levels(diag, 1, c.rms);
        diag.PointNorm[1] = c.norm;
        // The transverse band keeps the 1 set by Levels, so this value is B1 / B2 directly.
        diag.BandWeight(1, 1) = c.ratio;
        diag.BandWeight(1, 3) = 0.9;
        // The weight grows with the band, so the 1x share stays at 0.7 for every ratio and the
        // ratio alone decides. The axial share is 0.27 / 0.9 = 0.3, and (0.7 + 0.7 + 0.3) / 3 =
        // 0.567 gives the Degree of 57.
        Peak(diag, 1, 1, 16, 1, 0, 0.7 * c.ratio);
        Peak(diag, 1, 2, 16, 1, 0, 0.7);
        Peak(diag, 1, 3, 16, 1, 0, 0.27);
        psp::TPspFile psp = Passport(1, {});
        diag.Rule171(Item({1, 1}), psp, 1);
        EXPECT_EQ(diag.Flags(1, 171), c.flag) << c.name;
        // The mean of 0.7, 0.7 and 0.3 of the band weights.
        EXPECT_EQ(CellOf(diag, 1, 171), (c.flag ? TCell{57, 68, 68, 68, 88} : TCell{0, 0, 0, 0, 0})) << c.name;
    }
}

TEST(DiagRules, AxialVibration177JudgesTheFirstPointOfARange)
{
    // The two values straddle the limit for the larger radial band against an axial band of 1: 0.7
    // still qualifies, 0.71 does not.
    for (const double B2 : {0.7, 0.71}) {
        TAgregatDiag diag;
        Fill(diag, 3, 16, 0.5, Range(8, 48, 8));
        // All three points carry the same pattern, so the zero flags at points 2 and 3 come from
        // the item naming a range, not from weaker input.
        for (int p = 1; p <= 3; ++p) {
            diag.PointNorm[p] = 2;
            diag.DirRms(p, 1) = diag.DirRms(p, 2) = 1;
            // The axial level over the norm, 1.5 / 2 = 0.75, matches the expected Degree of 75.
            diag.DirRms(p, 3) = 1.5;
            diag.BandWeight(p, 1) = 0.5;
            diag.BandWeight(p, 2) = B2;
            diag.BandWeight(p, 3) = 1;
            Peak(diag, p, 3, 16, 1, 0, 0.4);
            Peak(diag, p, 3, 32, 1, 0, 0.2);
            Peak(diag, p, 3, 48, 1, 0, 0.2);
        }
        psp::TPspFile psp = Passport(3, {});
        diag.Rule177(Item({1, 3}), psp, 1);
        // The exact comparison of doubles holds because B2 is a copy of the same literal.
        const bool found = B2 == 0.7;
        EXPECT_EQ(diag.Flags(1, 177), found ? 1 : 0) << B2;
        EXPECT_EQ(CellOf(diag, 1, 177), (found ? TCell{75, 112, 28, 28, 112} : TCell{0, 0, 0, 0, 0})) << B2;
        for (int p : {2, 3})
            EXPECT_EQ(diag.Flags(p, 177), 0) << p;
    }
}

TEST(DiagRules, AxialShift157SumsOverTheRangesOfOneCall)
{
    // Points 1 and 2 qualify, 3 does not: range (1, 3) writes nothing, but the levels of 1 and 2
    // enter the sums with those of point 4: SA = 2 + 2 + 1, SR = 2 + 2 + 2, Degree 0.6 x 5 / 3.
    // Point 4 has five axial harmonics above 0.3 of its 1x: flag 10.
    TAgregatDiag diag;
    Fill(diag, 4, 16, 0.5, Range(16, 192, 16));
    Levels(diag, 1, 1);
    for (int p = 1; p <= 4; ++p) {
        // Point 3 fails because its radial bands equal its axial band of 1; at the other points
        // they are half of it.
        diag.BandWeight(p, 1) = diag.BandWeight(p, 2) = p == 3 ? 1 : 0.5;
        diag.DirRms(p, 3) = p <= 2 ? 2 : p == 3 ? 5 : 1;
    }
    // Large levels make a wrongly included point 3 visible: the sums would become SA = 10 and SR =
    // 16, and the Degree 0.6 x 10 / 8, or 75 instead of 100.
    diag.DirRms(3, 1) = diag.DirRms(3, 2) = 5;
    Peak(diag, 4, 3, 16, 1);
    for (int g = 2; g <= 6; ++g)
        Peak(diag, 4, 3, 16.0 * g, 0.5);
    psp::TPspFile psp = Passport(4, {});
    diag.Rule157(Item({1, 3, 4, 4}), psp, 1);
    for (int p = 1; p <= 3; ++p) {
        EXPECT_EQ(diag.Flags(p, 157), 0) << p;
        EXPECT_EQ(CellOf(diag, p, 157), (TCell{0, 0, 0, 0, 0})) << p;
    }
    EXPECT_EQ(diag.Flags(4, 157), 10);
    EXPECT_EQ(CellOf(diag, 4, 157), (TCell{100, 140, 35, 35, 140}));

    // A new call starts its sums afresh; four harmonics give flag 1.
    Peak(diag, 4, 3, 96, 0.2);
    // The 6x line now lies below 0.3 of the 1x, leaving 2x to 5x. With point 4 alone, SA = 1 and
    // SR = 2 give 0.6 x 1 / 1, hence 60; sums kept from the first call would change that. The old
    // flag 10 must also give way to 1.
    diag.Rule157(Item({4, 4}), psp, 1);
    EXPECT_EQ(diag.Flags(4, 157), 1);
    EXPECT_EQ(CellOf(diag, 4, 157), (TCell{60, 84, 21, 21, 84}));
}

TEST(DiagRules, Clearance172)
{
    // 16 Hz shaft, lines at 1x..12x.
    auto object = [](TAgregatDiag &diag, int points) {
        Fill(diag, points, 16, 0.5, Range(16, 192, 16));
        Levels(diag, 1, 1);
        for (int p = 1; p <= points; ++p)
            diag.PointNorm[p] = 2;
    };
    psp::TPspFile psp = Passport(3, {});
    {
        // A transverse comb of 8 harmonics within 0.2..1.2 of 1x, BT2 = 2 x BT1: flag 3, 56.
        TAgregatDiag diag;
        object(diag, 1);
        diag.BandWeight(1, 2) = 2;
        Peak(diag, 1, 2, 16, 1);
        for (int k = 2; k <= 8; ++k)
            Peak(diag, 1, 2, 16.0 * k, 0.5);
        diag.Rule172(Item({1, 1}), psp, 1);
        EXPECT_EQ(diag.Flags(1, 172), 3);
        EXPECT_EQ(CellOf(diag, 1, 172), (TCell{56, 56, 45, 67, 17}));
        // Seven harmonics are no comb, and a single point has no neighbours to stand out from.
        TAgregatDiag seven;
        object(seven, 1);
        seven.BandWeight(1, 2) = 2;
        for (int k = 1; k <= 7; ++k)
            Peak(seven, 1, 2, 16.0 * k, 0.5, 0, 0.2);
        // This is the vertical series that counts as evidence at point 2 below; here it must stay
        // without effect because there is no neighbour to compare with.
        for (int k = 1; k <= 6; ++k)
            Peak(seven, 1, 1, 16.0 * k, 1, 0, 0.1);
        seven.Rule172(Item({1, 1}), psp, 1);
        EXPECT_EQ(seven.Flags(1, 172), 0);
    }
    // A harmonic series at point 2 that points 1 and 3 do not show.
    for (const bool neighbourToo : {false, true}) {
        TAgregatDiag diag;
        object(diag, 3);
        // Every point gets the same doubled transverse band, so only the harmonic series tells
        // point 2 from its neighbours.
        for (int p = 1; p <= 3; ++p)
            diag.BandWeight(p, 2) = 2;
        for (int k = 1; k <= 6; ++k) {
            Peak(diag, 2, 1, 16.0 * k, 1, 0, 0.1);
            // Point 1 never shows the series, so this case proves that a single neighbour sharing
            // it is enough to cancel the find.
            if (neighbourToo)
                Peak(diag, 3, 1, 16.0 * k, 1, 0, 0.1);
        }
        Peak(diag, 2, 2, 16, 1, 0, 0.2);
        Peak(diag, 2, 2, 32, 1, 0, 0.2);
        // The item lists point 2 only, yet the result depends on point 3: neighbours are read even
        // when they are outside the judged range.
        diag.Rule172(Item({2, 2}), psp, 1);
        EXPECT_EQ(diag.Flags(2, 172), neighbourToo ? 0 : 1);
        // V, P and O are 0.8, 1.2 and 0.3 of the share: 80 gives 64, 96 and 24. The comb result
        // above keeps the same proportions.
        EXPECT_EQ(CellOf(diag, 2, 172), (neighbourToo ? TCell{0, 0, 0, 0, 0} : TCell{67, 80, 64, 96, 24}));
    }
    // Blade vibration of a pump above 1.5 x its norm: shares scaled from code 143.
    struct Case {
        const char *name;
        // The group is taken from the start of the bare file name, in either letter case and after
        // either kind of slash. NS as a folder or at the end of the name does not count.
        const char *file;
        double norm;
        int flag143;
        int flag;
        TCell cell;
    } cases[] = {
        {"pump, lower case", "/a/PSP/ns_pn.psp", 2, 4, 1, {200, 200, 255, 225, 45}},
        {"pump, backslashes", "C:\\A\\PSP\\NS_PN.PSP", 2, 4, 1, {200, 200, 255, 225, 45}},
        {"another group", "/a/NS/PSP/DS_NS.PSP", 2, 4, 0, {0, 0, 0, 0, 0}},
        {"no blade vibration", "/a/PSP/NS_PN.PSP", 2, 0, 0, {0, 0, 0, 0, 0}},
        {"no norm: no measure", "/a/PSP/NS_PN.PSP", 0, 4, 0, {0, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        TAgregatDiag diag;
        object(diag, 1);
        diag.PspFileName = QString::fromUtf8(c.file);
        diag.PointNorm[1] = c.norm;
        // Against a norm of 2 the levels give factors of 2, 1.5 and 1 for the three directions.
        // The preset shares 150, 150 and 45 become 300, clamped to 255, then 225 and 45; the
        // Degree 100 becomes 200.
        diag.DirRms(1, 1) = 4;
        diag.DirRms(1, 2) = 3;
        diag.DirRms(1, 3) = 2;
        // Flag and cell of code 143 are filled by hand because Rule172 is called alone here and
        // only reads them.
        diag.Flags(1, 143) = std::uint8_t(c.flag143);
        diag.Results(1, 143) = {100, 150, 150, 150, 45};
        diag.Rule172(Item({1, 1}), psp, 1);
        EXPECT_EQ(diag.Flags(1, 172), c.flag) << c.name;
        EXPECT_EQ(CellOf(diag, 1, 172), c.cell) << c.name;
    }
}

TEST(DiagRules, JournalEllipticity181)
{
    // Three points on a 16 Hz shaft; a point "shows" the pattern with a vertical 2x weight of 0.5
    // and a transverse one of 0.05 (bands of 1).
    const QByteArray generator = Bytes({1, 3}) + sample::TextItem(QStringLiteral("Генератор"));
    const QByteArray pump = Bytes({1, 3}) + sample::TextItem(QStringLiteral("Насос"));
    const QByteArray small = Bytes({1, 3}) + sample::TextItem(QStringLiteral("генератор"));
    struct Case {
        const char *name;
        TPspItem item;
        diagtest::TItems passport;
        // Points not listed here get no lines at all, so they cannot show the pattern.
        std::vector<int> showing;
        std::array<int, 3> flags;
    } cases[] = {
        {"the last point without a partner", Item({3, 3}), {}, {3}, {0, 0, 1}},
        {"a middle point without a partner", Item({2, 2}), {}, {2}, {0, 0, 0}},
        {"with a partner that does not show it", Item({2, 2}), {{65, Bytes({2, 3, 'Z'})}}, {2}, {0, 1, 0}},
        {"with a partner that shows it", Item({2, 3}), {{65, Bytes({2, 3, 'Z'})}}, {2, 3}, {0, 0, 0}},
        {"a generator's points are skipped", Item({1, 3}), {{30, generator}}, {1, 3}, {0, 0, 0}},
        {"written in small letters too", Item({1, 3}), {{30, small}}, {1, 3}, {0, 0, 0}},
        {"other mechanisms are judged", Item({1, 3}), {{30, pump}}, {1, 3}, {1, 0, 1}},
    };
    // Item 65 couples points 2 and 3. An uncoupled point is flagged at either end of the machine
    // but not in the middle, while a coupled one is flagged only if its partner does not show the
    // pattern. Item 30 gives a mechanism's first and last point before its name, and the name
    // decides whether they are skipped.
    for (const Case &c : cases) {
        TAgregatDiag diag;
        Fill(diag, 3, 16, 0.5, Range(16, 96, 16));
        Levels(diag, 1, 1);
        for (int p : c.showing) {
            Peak(diag, p, 1, 16, 1, 0, 0.3);
            Peak(diag, p, 1, 32, 1, 0, 0.5);
            Peak(diag, p, 2, 32, 1, 0, 0.05);
        }
        psp::TPspFile psp = Passport(3, c.passport);
        diag.Rule181(c.item, psp, 1);
        for (int p = 1; p <= 3; ++p) {
            EXPECT_EQ(diag.Flags(p, 181), c.flags[std::size_t(p - 1)]) << c.name << " point " << p;
            EXPECT_EQ(CellOf(diag, p, 181), (c.flags[std::size_t(p - 1)] ? TCell{62, 68, 75, 48, 14} : TCell{0, 0, 0, 0, 0}))
                << c.name << " point " << p;
        }
    }
}

TEST(DiagRules, OilWhirl182)
{
    // 20 Hz shaft: orders 0.40, 0.45 and 0.49 at 8, 9 and 9.8 Hz.
    struct Case {
        const char *name;
        // The highest amplitude of the direction is set by hand: 3 over lines of 2 and 0.6 means
        // some other line dominates, which rejects the find.
        double whirlHz, whirlAmp, peak;
        int flag;
        TCell cell;
    } cases[] = {
        {"0.45 at 30 % of 1x, 1x the highest", 9, 0.6, 2, 1, {15, 15, 15, 6, 3}},
        {"order 0.40 is ignored", 8, 0.6, 2, 0, {0, 0, 0, 0, 0}},
        {"order 0.49 is ignored", 9.8, 0.6, 2, 0, {0, 0, 0, 0, 0}},
        {"below a quarter of 1x", 9, 0.4, 2, 0, {0, 0, 0, 0, 0}},
        {"neither line the highest", 9, 0.6, 3, 0, {0, 0, 0, 0, 0}},
        {"the whirl line the highest", 9, 3, 3, 1, {75, 75, 75, 30, 15}},
    };
    for (const Case &c : cases) {
        TAgregatDiag diag;
        Fill(diag, 1, 20, 0.25, {8, 9, 9.8, 20, 40});
        // The level of 2 against the norm of 4 halves the score: 0.6 / 2 x 0.5 = 0.15 gives 15,
        // and 3 / 2 x 0.5 = 0.75 gives 75. An amplitude of 0.4 is only 0.2 of the 1x, below the
        // required quarter.
        Levels(diag, 1, 2);
        diag.PointNorm[1] = 4;
        diag.DirPeak(1, 1) = c.peak;
        Peak(diag, 1, 1, 20, 2);
        Peak(diag, 1, 1, c.whirlHz, c.whirlAmp);
        psp::TPspFile psp = Passport(1, {});
        diag.Rule182(Item({1, 1}), psp, 1);
        EXPECT_EQ(diag.Flags(1, 182), c.flag) << c.name;
        EXPECT_EQ(CellOf(diag, 1, 182), c.cell) << c.name;
    }
}

TEST(DiagRules, ClearanceReadsTheBladeVibrationJudgedBeforeItInOnePass)
{
    // A pump's passport (group NS) and another's: the evaluation pass judges code 143 before 172,
    // so the blade vibration found at point 1 carries over to the bearing's clearance on a pump.
    QTemporaryDir tmp;
    for (const char *name : {"NS_PUMP.PSP", "DS_FAN.PSP"}) {
        const QString path = tmp.filePath(QString::fromLatin1(name));
        // Both files have identical contents, so any difference in the result comes from the file
        // name. Item 45 gives mechanism 30 twelve blades, which puts the blade pass at 12 x 25 =
        // 300 Hz, the second line of the grid.
        WriteFile(path, PassportBytes(1, {{30, Bytes({1, 1, 0})}, {45, Bytes({30, 12})}, {143, Bytes({1, 1})}, {172, Bytes({1, 1})}}));
        TAgregatDiag diag;
        Fill(diag, 1, 25, 1, {25, 300});
        Levels(diag, 1, 1);
        diag.PointNorm[1] = 2;
        diag.DirRms(1, 1) = 4;
        diag.DirRms(1, 2) = 3;
        diag.DirRms(1, 3) = 2;
        Peak(diag, 1, 1, 300, 3, 0, 0.3);
        diag.PspFileName = path;
        // The passport must be on disk and its path set before this call, since Evaluate takes no
        // passport argument.
        ASSERT_TRUE(diag.Evaluate());
        const bool pump = QString::fromLatin1(name).startsWith("NS");
        EXPECT_EQ(diag.Flags(1, 143), 4) << name;
        EXPECT_EQ(diag.Results(1, 143).Degree, 112) << name;
        EXPECT_EQ(diag.Flags(1, 172), pump ? 1 : 0) << name;
        // The blade amplitude of 3 against the level of 4 scores 112, and the level over the norm,
        // 4 / 2, doubles it. The result is 224 and not 225 because the stored whole number is
        // scaled, not the unrounded 1.125.
        EXPECT_EQ(diag.Results(1, 172).Degree, pump ? 224 : 0) << name;
    }
}
