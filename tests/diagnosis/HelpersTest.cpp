// The shared routines of the diagnosis object on hand-filled objects.
#include "DiagTestSupport.h"

#include <cmath>
#include <random>

using namespace diagtest;

TEST(DiagObject, AllocateBoundsAndOneBasedTablesReadZeroOutside)
{
    TAgregatDiag diag;
    // The limits are 1 to 14 points, up to 9 shafts and up to 8192 lines. The first four calls
    // each break one of them, and the object has to stay empty after them.
    EXPECT_FALSE(diag.Allocate(15, 1, 10));
    EXPECT_FALSE(diag.Allocate(0, 1, 10));
    EXPECT_FALSE(diag.Allocate(3, 10, 10));
    EXPECT_FALSE(diag.Allocate(3, 1, 8193));
    EXPECT_EQ(diag.PointCount, 0);
    ASSERT_TRUE(diag.Allocate(14, 9, 8192));
    diag.Done();
    ASSERT_TRUE(diag.Allocate(2, 1, 3));
    // Until told otherwise, a point sits on shaft 1 and carries its own number.
    EXPECT_EQ(diag.PointShaft[2], 1);
    EXPECT_EQ(diag.PointNo[2], 2);

    diag.DirRms(2, 3) = 4.5;
    // DirRms() returns a reference, so a bad index still needs something to write to. The value
    // written there must not show up in a later read, neither at this index nor at another bad
    // one.
    diag.DirRms(3, 1) = 7;  // no point 3: dropped
    diag.DirRms(1, 4) = 7;  // no direction 4
    EXPECT_EQ(diag.DirRms(2, 3), 4.5);
    EXPECT_EQ(diag.DirRms(3, 1), 0);
    EXPECT_EQ(diag.DirRms(1, 4), 0);
    EXPECT_EQ(diag.GetDirRms(0, 1), 0);
    diag.Results(1, 100).Degree = 9;  // below the first code
    diag.Flags(1, 110) = 9;           // flags start at 111
    diag.Flags(2, 200) = 3;
    EXPECT_EQ(diag.Results(1, 100).Degree, 0);
    EXPECT_EQ(diag.Flags(1, 110), 0);
    EXPECT_EQ(diag.Flags(2, 200), 3);
    // The tables that are indexed with brackets follow the same rule: index 0 and the index after
    // the last point swallow the write and read as 0.
    diag.PointShaft[0] = 5;
    diag.PointShaft[3] = 5;
    EXPECT_EQ(diag.PointShaft[0], 0);
    EXPECT_EQ(diag.PointShaft[3], 0);

    diag.ShaftFreq[1] = 10;
    ASSERT_TRUE(diag.SetCommonLines({10, 20, 35}));
    EXPECT_FALSE(diag.SetCommonLines({10, 20}));
    EXPECT_DOUBLE_EQ(diag.LineOrder(1, 3), 3.5);
    EXPECT_EQ(diag.LineOrder(2, 1), 0);
    diag.SetSpec(1, 1, 2, 2, 5);
    diag.SetSpec(1, 1, 1, 2, 99);  // the shared frequencies stay
    diag.SetSpec(3, 1, 2, 2, 5);
    diag.SetSpec(1, 1, 2, 4, 5);
    EXPECT_EQ(diag.GetSpec(1, 1, 2, 2), 5);
    EXPECT_EQ(diag.GetSpec(2, 3, 1, 2), 20);  // kind 1 is shared by every direction
    EXPECT_EQ(diag.GetSpec(1, 1, 1, 2), 20);
    // Each entry has exactly one index out of range, the other three being valid, so each bound of
    // GetSpec() is tested by itself.
    for (auto [p, d, k, n] : {std::array{0, 1, 2, 2}, {3, 1, 2, 2}, {1, 0, 2, 2}, {1, 4, 2, 2}, {1, 1, 0, 2}, {1, 1, 5, 2}, {1, 1, 2, 0}, {1, 1, 2, 4}})
        EXPECT_EQ(diag.GetSpec(p, d, k, n), 0) << p << d << k << n;
}

TEST(DiagObject, FreqToLineEdges)
{
    // A shaft of 32 Hz and 1 Hz steps keep the orders exact: a step is 1/32 order.
    TAgregatDiag diag;
    Fill(diag, 1, 32, 1, {30, 64, 96, 97, 100, 100.8});
    Peak(diag, 1, 1, 64, 2);
    Peak(diag, 1, 1, 100.8, 1);
    Peak(diag, 1, 2, 96, 1);
    Peak(diag, 1, 2, 97, 3);
    struct Case {
        const char *name;
        int d;
        double f;
        int line;
    } cases[] = {
        {"at the line", 1, 64, 2},
        {"1.5 steps above", 1, 65.5, 2},
        {"1.5 steps below", 1, 62.5, 2},
        {"a hair beyond 1.5 steps", 1, 65.5 + 1e-9, 0},
        {"a hair below 1.5 steps", 1, 62.5 - 1e-9, 0},
        {"the first line more than half a step above without a peak ends the search", 1, 99.4, 0},
        {"that line with the next one in reach", 1, 100.2, 6},
        {"the lowest line with a peak wins", 2, 96.6, 3},
        {"past a line whose reach ends below", 2, 97.6, 4},
        {"a negative frequency", 1, -1, 0},
        {"nothing near", 1, 200, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(diag.FreqToLine(1, c.d, c.f, 1), c.line) << c.name;
    EXPECT_EQ(diag.FreqToLine(0, 1, 64, 1), 0);
    EXPECT_EQ(diag.FreqToLine(2, 1, 64, 1), 0);
    EXPECT_EQ(diag.FreqToLine(1, 1, 64, 2), 0);  // no shaft 2

    // A shaft standing still finds nothing.
    diag.ShaftFreq[1] = 0;
    // Sets the lines again after the speed change, so that no order worked out for the 32 Hz shaft
    // can remain.
    ASSERT_TRUE(diag.SetCommonLines({30, 64, 96, 97, 100, 100.8}));
    EXPECT_EQ(diag.FreqToLine(1, 1, 64, 1), 0);
    EXPECT_FALSE(diag.WeightShareAbove(1, 1, 2, 0, 1));
}

TEST(DiagObject, SearchesAgreeWithTheLiteralWalks)
{
    // Random grids, peaks and targets: the searches that skip ahead give what walking every
    // line gives, for every point, direction and shaft.
    std::mt19937 rng(7);
    // The seed is fixed, so a failure comes back on the next run with the same standard library.
    std::uniform_real_distribution<double> u(0, 1);
    for (int round = 0; round < 20; ++round) {
        std::vector<double> freqs;
        double f = u(rng) * 3;
        for (int n = 0; n < 400; ++n) {
            freqs.push_back(f);
            // About one line in five repeats the frequency before it. A search that skips ahead
            // has to land on the first of such equal lines, as the walk does.
            f += u(rng) < 0.2 ? 0 : u(rng) * 2;  // equal neighbours too
        }
        TAgregatDiag diag;
        ASSERT_TRUE(diag.Allocate(2, 2, int(freqs.size())));
        diag.ShaftFreq[1] = 5 + u(rng) * 40;
        // Every fourth round shaft 2 stands still, so the case without orders is compared too.
        diag.ShaftFreq[2] = round % 4 == 0 ? 0 : 3 + u(rng) * 40;
        ASSERT_TRUE(diag.SetCommonLines(freqs));
        for (int p = 1; p <= 2; ++p)
            for (int d = 1; d <= 3; ++d) {
                diag.FreqStep(p, d) = 0.1 + u(rng) * 2;
                for (int n = 1; n <= diag.LineCount; ++n)
                    if (u(rng) < 0.4)
                        diag.SetSpec(p, d, 2, n, std::floor(u(rng) * 4));  // ties and zeros
            }
        for (int k = 0; k < 2000; ++k) {
            // Six steps of k go through all pairs of point and direction, and the shaft changes
            // every six, so twelve steps cover each combination.
            const int p = 1 + k % 2, d = 1 + k % 3, s = 1 + (k / 6) % 2;
            // Targets run from -5 to 15 Hz past f, which is not below the last line, so both ends
            // of the grid are overshot.
            const double target = u(rng) * (f + 20) - 5;
            ASSERT_EQ(diag.FreqToLine(p, d, target, s), LiteralFreqToLine(diag, p, d, target, s)) << target;
            // A half-width of 0 leaves a window that holds nothing but lines exactly at the
            // target.
            const double h = u(rng) < 0.1 ? 0 : u(rng) * 5;
            ASSERT_EQ(diag.StrongestLine(p, d, target, h), LiteralStrongestLine(diag, p, d, target, h)) << target << " " << h;
        }
    }
}

TEST(DiagObject, StrongestLineTakesTheFirstOfEqualLinesInTheWindow)
{
    // The window 1150 +- 20 includes both its ends, 1130 and 1170, and leaves out the two
    // strongest lines at 1120 and 1180. Of the three lines with amplitude 4 the lowest is taken,
    // not the one at the centre.
    TAgregatDiag diag;
    Fill(diag, 1, 25, 1, {1120, 1130, 1140, 1150, 1160, 1170, 1180});
    for (auto [f, a] : {std::pair{1120.0, 9.0}, {1130, 0}, {1140, 4}, {1150, 4}, {1160, 3}, {1170, 4}, {1180, 9}})
        Peak(diag, 1, 3, f, a);
    EXPECT_EQ(diag.StrongestLine(1, 3, 1150, 20), LineOf(diag, 1140));
    diag.SetSpec(1, 3, 2, LineOf(diag, 1170), 4.5);
    // 4.5 beats the earlier lines, and the line lies exactly on the upper edge, so the edge
    // belongs to the window.
    EXPECT_EQ(diag.StrongestLine(1, 3, 1150, 20), LineOf(diag, 1170));
    // The first line of the window is taken even without an amplitude.
    EXPECT_EQ(diag.StrongestLine(1, 1, 1150, 20), LineOf(diag, 1130));
    // No line lies in 1133..1137. A negative half-width, in the next check, gives a window that
    // nothing can lie in.
    EXPECT_EQ(diag.StrongestLine(1, 3, 1135, 2), 0);
    EXPECT_EQ(diag.StrongestLine(1, 3, 1150, -1), 0);
    EXPECT_EQ(diag.StrongestLine(2, 3, 1150, 20), 0);  // no point 2
}

TEST(DiagObject, ClampToByte)
{
    // Halves go to the even neighbour: 82.5 gives 82, 83.5 gives 84 and 0.5 gives 0. NaN and 1e300
    // have to be caught before the conversion, because turning a double into an integer type that
    // cannot hold it is undefined in C++.
    struct Case {
        double x;
        int byte;
    } cases[] = {{-3, 0}, {99.6, 100}, {300, 255}, {82.5, 82}, {83.5, 84}, {std::nan(""), 0}, {255.4, 255}, {0.5, 0}, {1e300, 255}, {-0.0, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(TAgregatDiag::ClampToByte(c.x), c.byte) << c.x;
    EXPECT_EQ(TAgregatDiag::MinDouble(2, 1), 1);
    EXPECT_EQ(TAgregatDiag::MaxDouble(2, 1), 2);
}

TEST(DiagObject, PhaseCloseAcrossTheFullCircleAndWithoutAnExpectedDifference)
{
    // The difference is taken the short way round the circle: 350 and 15 differ by 335, which is
    // 360 - 335 = 25. Up to 30 degrees inclusive counts as close. Angles outside one turn are
    // reduced first, so -10 is 350 and lies exactly 30 from 20.
    struct Case {
        double a, b;
        bool close;
    } cases[] = {
        {350, 15, true},   // 25 degrees across 0
        {10, 45, false},   // 35 degrees
        {0, 30, true},     // the 30-degree edge
        {0, 30.01, false},
        {-10, 20, true},   // a negative phase is brought into 0..360
        {725, 355, true},  // 725 is 5
        {360, 0, true},
        // Agreement is always tested against 0; a pair 180 degrees apart, as the
        // coupling patterns expect some phases to be, does not agree.
        {0, 180, false},
        {90, 270, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TAgregatDiag::PhaseClose(c.a, c.b), c.close) << c.a << " " << c.b;
}

TEST(DiagObject, GroupMatesNeighboursAndPairedPoints)
{
    TAgregatDiag diag;
    Fill(diag, 6, 25, 1, {});
    // Mechanisms are ranges, so points 1 to 3 belong together and so do 4 and 5. Item 65 is read
    // in threes: two coupled points and a type letter.
    const psp::TPspFile file =
        Passport(6, {{30, Bytes({1, 3})}, {31, Bytes({4, 5})}, {45, Bytes({6, 6})}, {65, Bytes({3, 4, 'Z', 5, 9, 'Z'})}});
    std::vector<int> mates;
    // The point itself is not among its mates. The list is optional, as the calls without it show,
    // and is emptied when there are none.
    EXPECT_EQ(diag.GetGroupMates(file, 2, &mates), 2);
    EXPECT_EQ(mates, (std::vector<int>{1, 3}));
    EXPECT_EQ(diag.GetGroupMates(file, 5, &mates), 1);
    EXPECT_EQ(mates, (std::vector<int>{4}));
    EXPECT_EQ(diag.GetGroupMates(file, 6, &mates), 0);  // item 45 is no mechanism
    EXPECT_TRUE(mates.empty());
    EXPECT_EQ(diag.GetGroupMates(file, 0), 0);
    EXPECT_EQ(diag.GetGroupMates(file, 7), 0);

    // Outer neighbours of a coupling pair: the point before the first and after the second.
    EXPECT_EQ(diag.OuterNeighbours(file, 3, 4), (TOuterNeighbours{2, 5}));
    EXPECT_EQ(diag.OuterNeighbours(file, 1, 4), (TOuterNeighbours{0, 5}));  // no point 0
    EXPECT_EQ(diag.OuterNeighbours(file, 5, 6), (TOuterNeighbours{4, 0}));  // 6 in no mechanism

    // The pair is found from either of its points.
    EXPECT_EQ(diag.FindPairedPoint(file, 3), 4);
    EXPECT_EQ(diag.FindPairedPoint(file, 4), 3);
    EXPECT_EQ(diag.FindPairedPoint(file, 5), 0);  // paired with a point the machine lacks
    EXPECT_EQ(diag.FindPairedPoint(file, 1), 0);

    // Without item 30 no point has mates; a damaged range 1..255 holds only the object's points;
    // mechanisms are items 30..44 at most.
    const psp::TPspFile none = Passport(6, {{31, Bytes({1, 6})}});
    EXPECT_EQ(diag.GetGroupMates(none, 2), 0);
    const psp::TPspFile wide = Passport(6, {{30, Bytes({1, 255})}});
    // The range is cut to the object's 6 points, which leaves 1 to 5 as mates of point 6.
    EXPECT_EQ(diag.GetGroupMates(wide, 6, &mates), 5);
    EXPECT_EQ(mates.back(), 5);
    EXPECT_EQ(diag.OuterNeighbours(wide, 1, 6), (TOuterNeighbours{0, 0}));
    // Point 7 does not exist in the object, so these items fill the places 30 to 44 without giving
    // anyone a mate. A range in item 45 then has no effect, while the same range in item 44, at
    // index 44 - 30 = 14, does.
    TItems fifteen;
    for (int id = 30; id <= 44; ++id)
        fifteen.push_back({id, Bytes({7, 7})});
    fifteen.push_back({45, Bytes({1, 6})});
    EXPECT_EQ(diag.GetGroupMates(Passport(6, fifteen), 2), 0);
    fifteen[14].second = Bytes({1, 6});  // item 44
    EXPECT_EQ(diag.GetGroupMates(Passport(6, fifteen), 2), 5);
}

TEST(DiagObject, ItemWalkerStopsAtPointsTheObjectLacks)
{
    TAgregatDiag diag;
    Fill(diag, 4, 25, 1, {}, 2);
    // Points 1 and 2 stay on shaft 1, while 3 and 4 move to shaft 2. The optional second argument
    // of ItemPairs() keeps the pairs of one shaft.
    diag.PointShaft[3] = 2;
    diag.PointShaft[4] = 2;
    auto item = [](std::initializer_list<int> b) {
        TPspItem i;
        int n = 0;
        for (int v : b)
            i.Bytes[std::size_t(n++)] = std::uint8_t(v);
        i.Length = n;
        return i;
    };
    using V = std::vector<TPointPair>;
    EXPECT_EQ(diag.ItemPairs(item({1, 2, 3, 4})), (V{{1, 2}, {3, 4}}));
    EXPECT_EQ(diag.ItemPairs(item({1, 2, 3, 4}), 2), (V{{3, 4}}));
    EXPECT_EQ(diag.ItemPairs(item({2, 3, 1, 2}), 1), (V{{1, 2}}));  // a pair across shafts is skipped
    // A point that is 0 or unknown ends the walk, so the valid pair 3, 4 after it is lost. A pair
    // on the wrong shaft, as in the check before, is passed over and the walk goes on.
    EXPECT_EQ(diag.ItemPairs(item({1, 2, 0, 4, 3, 4})), (V{{1, 2}}));
    EXPECT_EQ(diag.ItemPairs(item({1, 2, 7, 4, 3, 4})), (V{{1, 2}}));
    EXPECT_EQ(diag.ItemPairs(item({1, 2, 3})), (V{{1, 2}}));  // an odd last byte pairs with 0
    EXPECT_EQ(diag.ItemPairs(item({255, 1})), V{});
    // The walk ends at 9, so the valid point 2 behind it is not returned. The order of the item is
    // kept, not sorted.
    EXPECT_EQ(diag.ItemPoints(item({3, 1, 4, 9, 2})), (std::vector<int>{3, 1, 4}));
    EXPECT_EQ(diag.ItemPoints(item({})), std::vector<int>{});
}

TEST(DiagObject, SpectralTests)
{
    TAgregatDiag diag;
    Fill(diag, 2, 25, 0.5, {25, 50, 75, 100});
    diag.BandWeight(1, 1) = 10;
    // The weight 2 in a band of 10 is a share of 0.2, the value that the two threshold checks
    // below lie around.
    Peak(diag, 1, 1, 50, 3, 0, 2);
    Peak(diag, 1, 1, 25, 1, 0, 1);
    Peak(diag, 1, 1, 75, 1, 0, 1);
    Peak(diag, 2, 2, 50, 4);
    EXPECT_TRUE(diag.WeightShareAbove(1, 1, 2, 0.19, 1));
    EXPECT_FALSE(diag.WeightShareAbove(1, 1, 2, 0.2, 1));  // strictly above
    EXPECT_TRUE(diag.WeightShareAbove(1, 1, 2, 0, 1));
    EXPECT_FALSE(diag.WeightShareAbove(1, 1, 4, 0, 1));
    EXPECT_TRUE(diag.AmpGreater(2, 2, 1, 1, 2, 2, 1));   // 3 < 4
    EXPECT_FALSE(diag.AmpGreater(1, 1, 2, 2, 2, 2, 1));
    // Sidebands are looked for on both sides of the line: 50 - 25 and 50 + 25 both have a peak
    // here. In point 2 the line at 50 is there, but nothing stands beside it.
    EXPECT_TRUE(diag.HasSidebands(1, 1, 50, 25, 1));
    EXPECT_FALSE(diag.HasSidebands(1, 1, 50, 50, 1));    // nothing at 100
    EXPECT_FALSE(diag.HasSidebands(2, 2, 50, 25, 1));
}

TEST(DiagObject, OneXDominantStepByStep)
{
    // Point 1: 1x amplitudes a1 (vertical), a2 (transverse); norm 10; RMS 4 and 4.
    struct Case {
        // With an RMS of 4 the limits are 2.4 for both directions, or 2.0 for the vertical
        // together with 3.2 for the transverse one. Each is strict: 2 and 3.2 fail, 2.1 with 3.3
        // passes. The axial band need not be below both radial ones; with {2, 1, 1} and {1, 2, 1}
        // it is below one of them, and that is enough.
        const char *name;
        double a1, a2;
        std::array<double, 3> band;
        double norm;
        bool dominant;
    } cases[] = {
        {"1x below a tenth of the norm", 0.9, 0.95, {2, 2, 1}, 10, false},
        {"axial band not below the radial ones", 3, 3, {2, 2, 2}, 10, false},
        {"both above 0.6 x RMS", 2.5, 2.5, {2, 1, 1}, 10, true},
        {"vertical at most 0.5 x RMS", 2, 3.5, {1, 2, 1}, 10, false},
        {"vertical above 0.5, transverse above 0.8 x RMS", 2.1, 3.3, {1, 2, 1}, 10, true},
        {"vertical above 0.5, transverse at most 0.8 x RMS", 2.1, 3.2, {1, 2, 1}, 10, false},
        {"no norm: only the RMS decides", 2.5, 2.5, {2, 1, 1}, 0, true},
    };
    for (const Case &c : cases) {
        TAgregatDiag diag;
        Fill(diag, 1, 25, 0.5, {25, 50});
        diag.PointNorm[1] = c.norm;
        diag.DirRms(1, 1) = diag.DirRms(1, 2) = 4;
        for (int d = 1; d <= 3; ++d)
            diag.BandWeight(1, d) = c.band[std::size_t(d - 1)];
        Peak(diag, 1, 1, 25, c.a1);
        Peak(diag, 1, 2, 25, c.a2);
        EXPECT_EQ(diag.OneXDominant(1, 1), c.dominant) << c.name;
        // Point 0 does not exist, so the answer is no whatever the case holds.
        EXPECT_FALSE(diag.OneXDominant(0, 1));
    }
}

TEST(DiagObject, HarmonicSeriesCountsTheOneXWeightPerHarmonic)
{
    // The 1x weight is added once per counted harmonic, not the harmonic's own weight.
    std::vector<double> freqs;
    for (int k = 1; k <= 12; ++k)
        freqs.push_back(25.0 * k);
    // With a 1x amplitude of 2 a multiple counts between 0.2 and 2.4, so 1.5 counts. At least five
    // are needed: four fail although 4 x 5 = 20 is far above half the band of 1. Five of weight 1
    // reach half of 10 but not the 5.05 that a band of 10.1 asks for.
    struct Case {
        const char *name;
        int counted;        // multiples 1..counted between 0.1 and 1.2 x the 1x amplitude
        double oneXWeight;  // the others weigh 0.01
        double band;
        bool series;
    } cases[] = {
        {"five multiples, 5 x 1x weight reaches half the band", 5, 1, 10, true},
        {"five multiples, 5 x 1x weight short of half the band", 5, 1, 10.1, false},
        {"four multiples", 4, 5, 1, false},
        {"twelve multiples", 12, 1, 24, true},
    };
    for (const Case &c : cases) {
        TAgregatDiag diag;
        Fill(diag, 1, 25, 0.5, freqs);
        for (int d = 1; d <= 3; ++d)
            diag.BandWeight(1, d) = c.band;
        Peak(diag, 1, 2, 25, 2, 0, c.oneXWeight);
        for (int k = 2; k <= 12; ++k)
            Peak(diag, 1, 2, 25.0 * k, k <= c.counted ? 1.5 : 0.1, 0, 0.01);  // 0.1 is not above 0.2
        // Each flag starts at the opposite of what the first case expects, so a direction that the
        // call left untouched would be noticed.
        bool v = true, t = false, a = true;
        diag.HarmonicSeries(1, 1, v, t, a);
        EXPECT_EQ(t, c.series) << c.name;
        EXPECT_FALSE(v) << c.name;
        EXPECT_FALSE(a) << c.name;
    }
    // The 1x line counts as the first harmonic, and a multiple of 1.2 x the 1x amplitude does not.
    TAgregatDiag diag;
    Fill(diag, 1, 25, 0.5, freqs);
    diag.BandWeight(1, 1) = 1;
    Peak(diag, 1, 1, 25, 2, 0, 1);
    for (int k = 2; k <= 5; ++k)
        Peak(diag, 1, 1, 25.0 * k, 1);
    // 2.4 is exactly 1.2 x 2 and lies outside the range, so the count stays at five, from 25 to
    // 125 Hz.
    Peak(diag, 1, 1, 150, 2.4);
    bool v = false, t = false, a = false;
    diag.HarmonicSeries(1, 1, v, t, a);
    EXPECT_TRUE(v);
    // Moves the fifth multiple onto the same limit. Four are left, and the flag that was true
    // after the first call has to be set back to false.
    diag.SetSpec(1, 1, 2, LineOf(diag, 125), 2.4);
    diag.HarmonicSeries(1, 1, v, t, a);
    EXPECT_FALSE(v);
}
