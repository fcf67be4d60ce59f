#include "Sabrel/DefectRules.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Hand-filled tables: envelope threshold T = 1 and noise N(d) = 1 unless a case says otherwise,
// the radial row switched on.
struct Tables {
    TDefectPass p;
    Tables()
    {
        p.DirFlags = {0, 1, 0, 0};
        T(1);
        for (int d = 1; d <= 3; ++d)
            p.Bigs.Levels[std::size_t(d)] = 1;
    }
    Tables &T(double v) { p.Bigs.Levels[7] = v; return *this; }
    Tables &Ref(int series, std::vector<std::pair<int, double>> list)
    {
        for (auto [s, v] : list)
            p.Bigs.RefAmp[std::size_t(series)][std::size_t(s)] = v;
        return *this;
    }
    Tables &H(std::vector<std::pair<int, double>> s) { return Ref(1, s); }
    Tables &O(std::vector<std::pair<int, double>> s) { return Ref(2, s); }
    Tables &Inner(std::vector<std::pair<int, double>> s) { return Ref(3, s); }
    Tables &R(std::vector<std::pair<int, double>> s) { return Ref(4, s); }
    Tables &a(int d, std::vector<std::pair<int, double>> list, int series = 1)
    {
        for (auto [s, v] : list)
            p.Bigs.HarmAmp[std::size_t(d)][std::size_t(series)][std::size_t(s)] = v;
        return *this;
    }
    Tables &Level(int i, double v) { p.Bigs.Levels[std::size_t(i)] = v; return *this; }
    double Dir(int d, int slot) const { return p.Bigs.DirDefect[std::size_t(d)][std::size_t(slot)]; }
    double Extra(int slot) const { return p.Bigs.DefExtra[std::size_t(slot)]; }
};

// Even slots from..to all with one value.
std::vector<std::pair<int, double>> Evens(int from, int to, double v)
{
    std::vector<std::pair<int, double>> out;
    for (int s = from; s <= to; s += 2)
        out.push_back({s, v});
    return out;
}
std::vector<std::pair<int, double>> Seq(int from, std::vector<double> values, int step = 2)
{
    std::vector<std::pair<int, double>> out;
    for (double v : values) {
        out.push_back({from, v});
        from += step;
    }
    return out;
}

struct RuleCase {
    std::string name;
    std::function<void(Tables &)> fill;
    void (*rule)(TDefectPass &);
    int slot;
    double extra;  // expected DefExtra[slot]
    double dir1;   // expected DirDefect[1][slot]
};

class DefectRuleTable : public ::testing::TestWithParam<RuleCase> {};

TEST_P(DefectRuleTable, WritesTheExpectedDegree)
{
    const RuleCase &c = GetParam();
    Tables t;
    c.fill(t);
    const TSabrelBigs before = t.p.Bigs;
    c.rule(t.p);
    EXPECT_NEAR(t.Extra(c.slot), c.extra, 1e-12);
    EXPECT_NEAR(t.Dir(1, c.slot), c.dir1, 1e-12);
    // Nothing but the rule's own slot changes.
    for (int j = 1; j <= 16; ++j)
        if (j != c.slot)
            EXPECT_EQ(t.p.Bigs.DefExtra[std::size_t(j)], before.DefExtra[std::size_t(j)]) << "DefExtra " << j;
    for (int d = 1; d <= 3; ++d)
        for (int j = 1; j <= 15; ++j)
            if (j != c.slot)
                EXPECT_EQ(t.Dir(d, j), before.DirDefect[std::size_t(d)][std::size_t(j)]) << "DirDefect " << d << "," << j;
}

// A shaft series of seven strong envelope harmonics 2..8 above 0.4 x H(4) = 4.
const std::vector<double> kSevenHigh = {11, 12, 13, 14, 15, 16, 17};

const RuleCase kRuleCases[] = {
    // Ring skew: second outer-race order dominating the envelope, and the outer row in the spectrum.
    {"SkewEnvelope", [](Tables &t) { t.O({{6, 10}, {4, 4}, {8, 4}}); }, CheckRingSkew, 1, 10, 0},
    {"SkewEnvelopeOddSlotAtThreshold", [](Tables &t) { t.O({{6, 10}, {7, 1}}); }, CheckRingSkew, 1, 0, 0},
    {"SkewEnvelopeEvenSlotTooHigh", [](Tables &t) { t.O({{6, 10}, {22, 5}}); }, CheckRingSkew, 1, 0, 0},
    {"SkewDirectionOverShaft", [](Tables &t) { t.a(1, {{4, 4}}).a(1, {{6, 3}}, 2); }, CheckRingSkew, 1, 0, 0.75},
    {"SkewDirectionWeakShaft", [](Tables &t) { t.a(1, {{4, 0.5}}).a(1, {{6, 3}}, 2); }, CheckRingSkew, 1, 0, 1},
    {"SkewOtherDirectionOnly", [](Tables &t) { t.a(1, {{4, 4}}).a(3, {{6, 3}}, 2); }, CheckRingSkew, 1, 0, 0},
    {"SkewNoOuterRow", [](Tables &t) { t.a(1, {{4, 4}}); }, CheckRingSkew, 1, 0, 0},

    // Radial preload: the zig-zag envelope pattern 4 < 6 > 8 < 10 > 12 < 14 > 16.
    {"PreloadEnvelope", [](Tables &t) { t.H(Seq(4, {5, 9, 6, 8, 3, 4, 2})); }, CheckRadialPreload, 2, 9, 0},
    {"PreloadEnvelopeEqualSixAndFour", [](Tables &t) { t.H(Seq(4, {9, 9, 6, 8, 3, 4, 2})); }, CheckRadialPreload, 2, 0, 0},
    {"PreloadDirection", [](Tables &t) { t.a(1, {{4, 4}, {6, 2}}); }, CheckRadialPreload, 2, 0, 0.5},
    {"PreloadDirectionWeakShaft", [](Tables &t) { t.a(1, {{4, 1}, {6, 2}}); }, CheckRadialPreload, 2, 0, 1},

    // Ring slip: seven strong shaft harmonics.
    {"SlipSixHarmonics", [](Tables &t) { t.H({{4, 10}}).H(Seq(6, {11, 12, 13, 14, 15, 16})); }, CheckRingSlip, 3, 0, 0},
    {"SlipSevenHarmonicsAboveTheFirst", [](Tables &t) { t.H({{4, 10}}).H(Seq(6, kSevenHigh)); }, CheckRingSlip, 3, 11, 0},
    {"SlipSevenHarmonicsFirstLargest", [](Tables &t) { t.H({{4, 20}}).H(Seq(6, {9, 10, 11, 12, 13, 14, 15})); }, CheckRingSlip, 3, 20, 0},
    // Nine: the first seven (12..18) fill the list, 11 is not above the largest and is dropped, 19
    // replaces the largest; the smallest stays 12.
    {"SlipNineHarmonicsKeepTheFirstSeven", [](Tables &t) { t.H({{4, 10}}).H(Seq(6, {12, 13, 14, 15, 16, 17, 18, 11, 19})); }, CheckRingSlip, 3, 12, 0},
    {"SlipDirectionWithoutStrongEnvelope", [](Tables &t) { t.Level(1, 0.4).a(1, {{4, 10}, {3, 1}, {5, 1}}).a(1, Seq(6, {5, 5, 5, 5, 5, 5, 5})); }, CheckRingSlip, 3, 0, 0},
    {"SlipFirstHarmonicTooWeak", [](Tables &t) { t.T(4).H({{4, 10}}).H(Seq(6, kSevenHigh)); }, CheckRingSlip, 3, 0, 0},
    {"SlipDirection", [](Tables &t) { t.H({{4, 10}}).Level(1, 0.4).a(1, {{4, 10}, {3, 1}, {5, 1}}).a(1, Seq(6, {5, 5, 5, 5, 5, 5, 5})); }, CheckRingSlip, 3, 0,
     (10 + 35) / 10.0 / 8},
    {"SlipDirectionNoHalfOrders", [](Tables &t) { t.H({{4, 10}}).Level(1, 0.4).a(1, {{4, 10}, {3, 1}}).a(1, Seq(6, {5, 5, 5, 5, 5, 5, 5})); }, CheckRingSlip, 3, 0, 0},
    {"SlipDirectionNoisy", [](Tables &t) { t.H({{4, 10}}).Level(1, 0.6).a(1, {{4, 10}, {3, 1}, {5, 1}}).a(1, Seq(6, {5, 5, 5, 5, 5, 5, 5})); }, CheckRingSlip, 3, 0, 0},

    // Housing looseness: 1x, 2x, 3x and 0.5x above noise, higher orders below a tenth of 1x.
    {"Looseness", [](Tables &t) { t.a(1, {{4, 20}, {6, 6}, {8, 4}, {3, 2}}).a(1, Evens(10, 22, 1.9)); }, CheckHousingLoose, 4, 0, 0.5},
    {"LoosenessHighOrder", [](Tables &t) { t.a(1, {{4, 20}, {6, 6}, {8, 4}, {3, 2}, {22, 2}}); }, CheckHousingLoose, 4, 0, 0},
    {"LoosenessNoHalfOrder", [](Tables &t) { t.a(1, {{4, 20}, {6, 6}, {8, 4}}); }, CheckHousingLoose, 4, 0, 0},

    // Rubbing: half orders above noise and a band of harmonic energy above a fifth of the area.
    {"Rubbing",
     [](Tables &t) {
         t.Level(4, 100).a(1, {{3, 2}, {5, 2}, {7, 2}, {9, 2}});
         t.p.Bigs.HarmBand[1][1][12] = 30;
         t.p.Bigs.HarmBand[1][1][6] = 90;  // the second order is not a rubbing band
     },
     CheckRubbing, 5, 0, 0.6},
    {"RubbingSmallBand",
     [](Tables &t) {
         t.Level(4, 100).a(1, {{3, 2}, {5, 2}, {7, 2}, {9, 2}});
         t.p.Bigs.HarmBand[1][1][12] = 20;
     },
     CheckRubbing, 5, 0, 0},

    // Clearance: at least five strong harmonics, one above 1x, no half orders.
    {"Clearance", [](Tables &t) { t.a(1, {{4, 10}, {3, 0.5}, {5, 0.5}}).a(1, Seq(6, {12, 4, 4, 4, 4})); }, CheckClearance, 7, 0, 38 / 10.0 / 6},
    {"ClearanceFirstLargest", [](Tables &t) { t.a(1, {{4, 10}, {3, 0.5}, {5, 0.5}}).a(1, Seq(6, {9, 4, 4, 4, 4})); }, CheckClearance, 7, 0, 0},
    {"ClearanceHalfOrder", [](Tables &t) { t.a(1, {{4, 10}, {3, 2}, {5, 0.5}}).a(1, Seq(6, {12, 4, 4, 4, 4})); }, CheckClearance, 7, 0, 0},

    // Outer wear: outer-race orders falling fast; order 4 (slot 10) is not looked at.
    {"OuterWear", [](Tables &t) { t.O({{4, 10}, {6, 7}, {8, 5}, {10, 50}}); }, CheckOuterWear, 8, 10, 0},
    {"OuterWearSlowFall", [](Tables &t) { t.O({{4, 10}, {6, 8}, {8, 5}}); }, CheckOuterWear, 8, 0, 0},
    {"OuterWearHighOrder", [](Tables &t) { t.O({{4, 10}, {6, 7}, {8, 5}, {12, 2}}); }, CheckOuterWear, 8, 0, 0},

    // Inner wear, envelope part: falling shaft harmonics, unless pits were found.
    {"InnerWearEnvelope", [](Tables &t) { t.H(Seq(4, {10, 8, 6, 4, 2})); }, CheckInnerWear, 10, 10, 0},
    {"InnerWearEnvelopeEqualHarmonics", [](Tables &t) { t.H(Seq(4, {10, 10, 10, 10, 10})); }, CheckInnerWear, 10, 0, 0},
    {"InnerWearEnvelopeAfterPits",
     [](Tables &t) {
         t.H(Seq(4, {10, 8, 6, 4, 2}));
         t.p.Bigs.DefExtra[13] = 1;
     },
     CheckInnerWear, 10, 0, 0},
    // Direction part: ten entries, the last rising by 1.5 (not above 0.2 x 10), nothing after it.
    {"InnerWearRiseAtTheLastEntry", [](Tables &t) { t.a(1, Seq(4, {10, 9, 8, 7, 6, 5, 4, 3, 2, 3.5})); }, CheckInnerWear, 10, 0, 1.7},
    {"InnerWearRiseTooLarge", [](Tables &t) { t.a(1, Seq(4, {10, 9, 8, 7, 6, 5, 4, 3, 2, 5})); }, CheckInnerWear, 10, 0, 0},
    {"InnerWearRiseFollowedByMore", [](Tables &t) { t.a(1, Seq(4, {10, 9, 8, 7, 5, 5.5, 6, 3})); }, CheckInnerWear, 10, 0, 0},
    {"InnerWearFirstNotLargest", [](Tables &t) { t.a(1, Seq(4, {10, 11, 8, 7, 6, 5})); }, CheckInnerWear, 10, 0, 0},
    {"InnerWearFiveEntries", [](Tables &t) { t.a(1, Seq(4, {10, 9, 8, 7, 6})); }, CheckInnerWear, 10, 0, 0},

    // Outer pits: five outer-race orders above the threshold.
    {"OuterPits", [](Tables &t) { t.O(Seq(4, {5, 9, 7, 2, 2})); }, CheckOuterPits, 12, 9, 0},
    {"OuterPitsFifthAtThreshold", [](Tables &t) { t.O(Seq(4, {5, 9, 7, 2, 1})); }, CheckOuterPits, 12, 0, 0},

    // Inner pits: with many shaft harmonics, or with both sidebands.
    {"InnerPitsManyShaftLines", [](Tables &t) { t.Inner(Seq(4, {3, 5, 4})).H(Evens(4, 22, 2)); }, CheckInnerPits, 13, 5, 0},
    {"InnerPitsNineShaftLines", [](Tables &t) { t.Inner(Seq(4, {3, 5, 4})).H(Evens(4, 20, 2)); }, CheckInnerPits, 13, 0, 0},
    {"InnerPitsShaftAndHighLines",
     [](Tables &t) {
         t.Inner(Seq(4, {3, 5, 4})).H(Evens(4, 12, 2));
         for (int i = 11; i <= 15; ++i)
             t.Level(i, 2);
     },
     CheckInnerPits, 13, 5, 0},
    {"InnerPitsSidebands", [](Tables &t) { t.Inner(Seq(4, {3, 0, 4})).Level(9, 2).Level(10, 2); }, CheckInnerPits, 13, 4, 0},
    {"InnerPitsOneSideband", [](Tables &t) { t.Inner(Seq(4, {3, 0, 4})).Level(9, 2); }, CheckInnerPits, 13, 0, 0},

    // Rolling-element pits.
    {"RollerPits", [](Tables &t) { t.R(Seq(4, {3, 5, 4})); }, CheckRollerPits, 14, 5, 0},
    {"RollerPitsRising", [](Tables &t) { t.R(Seq(4, {3, 4, 5})); }, CheckRollerPits, 14, 0, 0},

    // Outer rolling: a strong first shaft harmonic with fast-falling others.
    {"OuterRolling", [](Tables &t) { t.H(Seq(4, {20, 10, 6, 1.5})); }, CheckOuterRolling, 15, 20, 0},
    {"OuterRollingHighHarmonic", [](Tables &t) { t.H(Seq(4, {20, 10, 6, 1.5, 0, 0, 0, 0, 0, 2})); }, CheckOuterRolling, 15, 0, 0},
    {"OuterRollingAfterRollerPits",
     [](Tables &t) {
         t.H(Seq(4, {20, 10, 6, 1.5}));
         t.p.Bigs.DefExtra[14] = 1;
     },
     CheckOuterRolling, 15, 0, 0},

    // Rolling-element wear, envelope part: the cage lines, only while no slip, preload, inner wear
    // or outer rolling was found.
    {"RollerWearEnvelope", [](Tables &t) { t.Ref(5, {{4, 3}}).Ref(6, {{4, 4}}); }, CheckRollerWear, 9, 4, 0},
    {"RollerWearAfterSlip",
     [](Tables &t) {
         t.Ref(5, {{4, 3}});
         t.p.Bigs.DirDefect[3][3] = 0.1;
     },
     CheckRollerWear, 9, 0, 0},
    // Friction group, envelope part: the outer-race combination lines.
    {"FrictionEnvelope", [](Tables &t) { t.Level(16, 0.5).Level(18, 3).Level(19, 2); }, CheckFrictionGroup, 11, 3, 0},
    {"FrictionEnvelopeAtThreshold", [](Tables &t) { t.Level(17, 1); }, CheckFrictionGroup, 11, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Rules, DefectRuleTable, ::testing::ValuesIn(kRuleCases),
                         [](const ::testing::TestParamInfo<RuleCase> &i) { return i.param.name; });

TEST(DefectRules, InsertTop7KeepsTheFirstSevenAscendingAndReplacesOnlyTheLargest)
{
    TTop7 l;
    for (double v : {5.0, 3.0, 9.0, 1.0, 7.0, 8.0, 6.0})
        InsertTop7(l, v);
    const std::vector<double> seven = {1, 3, 5, 6, 7, 8, 9};
    auto list = [&] {
        std::vector<double> out;
        for (int i = 1; i <= l.Count(); ++i)
            out.push_back(l[i]);
        return out;
    };
    EXPECT_EQ(list(), seven);
    InsertTop7(l, 2);  // not above the largest: dropped
    EXPECT_EQ(list(), seven);
    InsertTop7(l, 10);
    EXPECT_EQ(list(), (std::vector<double>{1, 3, 5, 6, 7, 8, 10}));
}

TEST(DefectRules, RadialPreloadGivesNoDirectionDegreeWhileTheAxialSignalIsSearched)
{
    struct Case {
        TDirFlags flags;
        double expected;
    };
    for (const Case &c : {Case{{0, 1, 0, 0}, 0.5}, Case{{0, 0, 0, 1}, 0.0}}) {
        Tables t;
        t.p.DirFlags = c.flags;
        for (int d = 1; d <= 3; ++d)
            t.a(d, {{4, 4}, {6, 2}});
        CheckRadialPreload(t.p);
        for (int d = 1; d <= 3; ++d)
            EXPECT_DOUBLE_EQ(t.Dir(d, 2), c.expected) << "direction " << d << " flags " << int(c.flags[3]);
    }
}

TEST(DefectRules, RingSlipSpreadsTheLargestDirectionDegree)
{
    Tables t;
    t.p.DirFlags = {0, 0, 0, 1};
    t.H({{4, 10}}).Level(3, 0.4).a(3, {{4, 10}, {3, 1}, {5, 1}}).a(3, Seq(6, {5, 5, 5, 5, 5, 5, 5}));
    CheckRingSlip(t.p);
    for (int d = 1; d <= 3; ++d)
        EXPECT_DOUBLE_EQ(t.Dir(d, 3), 45.0 / 80) << d;
}

TEST(DefectRules, AllZeroTablesWriteNothing)
{
    TDefectPass p;
    p.DirFlags = {0, 1, 0, 1};
    const std::vector<double> zeros(512, 0.0);
    p.DirSpectrum = zeros;
    p.Df1 = 1;
    p.ShaftFreq = 25;
    RunDefectRules(p);
    CheckRollerWear(p);
    CheckFrictionGroup(p);
    for (int j = 1; j <= 16; ++j)
        EXPECT_EQ(p.Bigs.DefExtra[std::size_t(j)], 0) << j;
    for (int d = 1; d <= 3; ++d)
        for (int j = 1; j <= 15; ++j)
            EXPECT_EQ(p.Bigs.DirDefect[std::size_t(d)][std::size_t(j)], 0) << d << "," << j;
}

// BandSum on a small spectrum: valleys at 3 and 9, peaks at 2, 6 and 11.
//   line: 0  1  2  3  4  5  6  7  8  9 10 11 12 13
const std::vector<double> kBands = {9, 1, 5, 2, 3, 4, 8, 6, 3, 1, 2, 7, 3, 2};

TEST(DefectRules, BandSumWalksFromTheValleyBehindAPeakToTheLineBelowTheLastPeak)
{
    TDefectPass p;
    p.DirSpectrum = kBands;
    p.Df1 = 2;
    struct Case {
        double from, to, expected;
    };
    const Case cases[] = {
        // Start line 1: up to the peak at 2, down to the valley 3. End line 11 (a peak): the line
        // below it, 10. Lines 3..10.
        {0, 20, (2 + 3 + 4 + 8 + 6 + 3 + 1 + 2) * 2.0},
        // End line 9 (a valley): down over the fall to 8, up over the peak at 6, stops at 5.
        {0, 16, (2 + 3 + 4) * 2.0},
        // Start on a fall (line 7): follows it to the valley 9. End line 12 -> 10.
        {12, 22, (1 + 2) * 2.0},
        // End at the top of the spectrum is limited to line 13 and does not walk (no line above).
        {12, 1000, (1 + 2 + 7 + 3 + 2) * 2.0},
        // An empty range.
        {16, 14, 0},
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(BandSum(p, c.from, c.to), c.expected) << c.from << ".." << c.to;
}

TEST(DefectRules, BandSumStaysInsideTheSpectrum)
{
    TDefectPass p;
    const std::vector<double> rising = {0, 1, 2, 3, 4, 5};
    p.DirSpectrum = rising;
    p.Df1 = 1;
    // The up walk climbs to the last line; the end, limited to it, has no line above to walk by.
    EXPECT_DOUBLE_EQ(BandSum(p, -50, 1e9), 5);
    const std::vector<double> falling = {5, 4, 3, 2, 1, 0};
    p.DirSpectrum = falling;
    EXPECT_DOUBLE_EQ(BandSum(p, -50, 1e9), 0);  // the start follows the fall to the top line
    EXPECT_DOUBLE_EQ(BandSum(p, 1e300, -1e300), 0);
    p.Df1 = 0;
    EXPECT_DOUBLE_EQ(BandSum(p, 0, 3), 0);
}

// Shaft 10 Hz, lines of 1 Hz: shaft harmonic peaks (3 with flanks of 2) at every 10 Hz over a
// floor of 0.1, with a raised floor of 1.5 between the second and third harmonics and, when asked,
// between the fourth and fifth.
std::vector<double> FrictionSpectrum(bool second)
{
    std::vector<double> x(120, 0.1);
    for (int k = 1; k <= 11; ++k) {
        x[std::size_t(10 * k)] = 3;
        x[std::size_t(10 * k - 1)] = x[std::size_t(10 * k + 1)] = 2;
    }
    for (int i = 22; i <= 28; ++i) {
        x[std::size_t(i)] = 1.5;
        if (second)
            x[std::size_t(i + 20)] = 1.5;
    }
    return x;
}

TEST(DefectRules, BandEnergyRulesNeedTwoStrongBandsBetweenShaftHarmonics)
{
    struct Case {
        bool second;
        double expected;  // x area
    };
    // A strong band: lines 22..28 and the lower flank 29 of the next harmonic, 7 x 1.5 + 2.
    for (const Case &c : {Case{true, 2 * 12.5}, Case{false, 0}})
        for (int slot : {9, 11}) {
            const std::vector<double> x = FrictionSpectrum(c.second);
            double area = 0;
            for (double v : x)
                area += v;
            TDefectPass p;
            p.DirFlags = {0, 1, 0, 0};
            p.DirSpectrum = x;
            p.Df1 = 1;
            p.ShaftFreq = 10;
            p.Bigs.Levels[4] = area;
            p.Bigs.Levels[7] = 1e9;  // no envelope degree
            EXPECT_DOUBLE_EQ(BandSum(p, 20, 30), 12.5);
            EXPECT_DOUBLE_EQ(BandSum(p, 30, 40), 7 * 0.1 + 2);
            (slot == 9 ? CheckRollerWear : CheckFrictionGroup)(p);
            EXPECT_DOUBLE_EQ(p.Bigs.DirDefect[1][std::size_t(slot)], c.expected / area) << slot << " second band " << c.second;
            EXPECT_EQ(p.Bigs.DefExtra[std::size_t(slot)], 0);
        }
}

}  // namespace
