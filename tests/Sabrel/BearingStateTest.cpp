/*
 * Checks how measured bearing figures become what a user reads: gauge values with a scale and
 * colour, a residual resource from 0 to 1, a score up to 100, and short report texts. The steps
 * build on each other: defect degrees are set against thresholds for the gauges, element values
 * feed the overall state, and the resource becomes a score whose limits pick colour and wording.
 * The cases are tables of plain inputs with no state shared between tests.
 */
#include "Sabrel/BearingState.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// Slots not listed in defects stay 0, and elements is filled in just by the rows with code 200.
struct GaugeCase {
    std::string name;
    int code;
    std::vector<std::pair<int, double>> defects;  // slot, Defect (thresholds all 100)
    std::array<int, 5> elements;
    TGaugeValue expected;
};

class GaugeValues : public ::testing::TestWithParam<GaugeCase> {};

TEST_P(GaugeValues, ValueMaximumAndColour)
{
    const GaugeCase &c = GetParam();
    std::array<double, 16> defect{};
    for (auto [k, v] : c.defects)
        defect[std::size_t(k)] = v;
    TPorog porog;
    porog.fill(100);
    // Slot 6 has a threshold unlike the others, so a gauge that divided by it by mistake would
    // show half the expected value.
    porog[6] = 200;
    const TGaugeValue g = ShowGauge(c.code, defect, porog, c.elements);
    EXPECT_EQ(g.Value, c.expected.Value);
    EXPECT_EQ(g.Max, c.expected.Max);
    // Compared as int so that a mismatch prints as two plain numbers.
    EXPECT_EQ(int(g.Color), int(c.expected.Color));
}

using enum TGaugeColor;
// A single defect shows as 1000 x degree / threshold: 6.3 against 100 gives 63. Max stays at 100
// until the value passes it, as with 130 and 200. Values are rounded, not cut: the cage row is
// 1000 x sqrt(0.06^2 / 2 + (0.04 / 4)^2) = 43.6, shown as 44, and its slot 14 adds nothing. The
// state rows count down from 100 and stop at 0, so there a low value is the Red one.
const GaugeCase kGaugeCases[] = {
    {"DefectBelowYellow", 8, {{8, 6.3}}, {}, {63, 100, Lime}},
    {"DefectYellow", 8, {{8, 6.4}}, {}, {64, 100, Yellow}},
    {"DefectAtThresholdFullRed", 12, {{12, 10}}, {}, {100, 100, Red}},
    {"DefectTwiceTheThreshold", 3, {{3, 20}}, {}, {200, 200, Red}},
    {"NoDefect", 1, {}, {}, {0, 100, Lime}},
    // Element combinations: 1000 x sqrt(0.03^2 + (0.04/4)^2 + (0.03/3)^2) = 33.2.
    {"OuterRing", 100, {{8, 3}, {11, 4}, {7, 3}, {10, 9}}, {}, {33, 100, Lime}},
    {"InnerRing", 101, {{10, 3}, {11, 4}, {7, 3}, {8, 9}}, {}, {33, 100, Lime}},
    // Half the square of the rolling-element wear: 1000 x sqrt(0.06^2 / 2) = 42.4.
    {"RollingElements", 102, {{9, 6}, {13, 9}}, {}, {42, 100, Lime}},
    {"Cage", 103, {{9, 6}, {11, 4}, {14, 9}}, {}, {44, 100, Lime}},
    {"Mounting", 104, {{1, 3}, {2, 4}, {5, 12}}, {}, {130, 130, Red}},
    {"UnknownCode", 16, {{8, 50}}, {}, {0, 100, Lime}},
    // The overall state from the element values.
    {"StateAllGood", 200, {}, {0, 0, 0, 0, 0}, {100, 100, Lime}},
    {"StateFiveSixties", 200, {}, {60, 60, 60, 60, 60}, {0, 100, Red}},
    {"StateSixtyThree", 200, {}, {37, 0, 0, 0, 0}, {63, 100, Lime}},
    {"StateSixtyTwo", 200, {}, {38, 0, 0, 0, 0}, {62, 100, Yellow}},
    {"StateForty", 200, {}, {60, 0, 0, 0, 0}, {40, 100, Yellow}},
    {"StateThirtyNine", 200, {}, {61, 0, 0, 0, 0}, {39, 100, Red}},
};

// The row name becomes part of the test name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(BearingState, GaugeValues, ::testing::ValuesIn(kGaugeCases),
                         [](const ::testing::TestParamInfo<GaugeCase> &i) { return i.param.name; });

TEST(BearingState, ThresholdNotPositiveCountsAsNoDefect)
{
    std::array<double, 16> defect{};
    defect[4] = 5;
    TPorog porog{};
    // With a threshold of 0 there is nothing to divide by, so the degree counts as 0 even though a
    // defect of 5 is present.
    EXPECT_EQ(ShowGauge(4, defect, porog).Value, 0);
    EXPECT_EQ(RelativeDefect(defect, porog, 4), 0);
    porog[4] = 50;
    // The ratio is ten times the defect over the threshold: 10 x 5 / 50 = 1.
    EXPECT_DOUBLE_EQ(RelativeDefect(defect, porog, 4), 1.0);
}

TEST(BearingState, StateScoreOfTheResource)
{
    // The samples fit straight lines through (0, 0), (0.63, 39), (0.77, 63) and (1, 100), with
    // larger input held at 100. For example, 0.5 gives 39 x 0.5 / 0.63 = 30.95, rounded to 31, and
    // 0.70 lies midway between 39 and 63, at 51.
    const std::pair<double, int> cases[] = {{0.70, 51}, {0.5, 31}, {1.0, 100}, {0.0, 0}, {0.63, 39}, {0.77, 63}, {2.0, 100}};
    for (auto [r, s] : cases)
        EXPECT_EQ(StateScore(r, 20), s) << r;
    EXPECT_EQ(StateColor(51), TGaugeColor::Yellow);
    EXPECT_EQ(StateColor(31), TGaugeColor::Red);
    EXPECT_EQ(StateColor(64), TGaugeColor::Lime);
}

TEST(BearingState, ResidualResourceWeighsLevelsKurtosisAndElements)
{
    const TDiagSettings d;  // the default levels and weights
    struct Case {
        std::string name;
        int s0, kurtosis;
        std::array<int, 4> levels;
        double r;
    };
    // Penalties are taken from 2 and the rest is halved. An element score of 39 costs the full
    // 0.74 and leaves 0.63; 51, midway between 39 and 63, costs half of that and leaves 0.815.
    // Kurtosis has the same full cost, while 106 in the first band costs 0.185.
    const Case cases[] = {
        {"AllBelowAlarm", 100, 50, {90, 80, 90, 100}, 1.0},
        {"ElementsBad", 39, 50, {90, 80, 90, 100}, (2 - 0.74) / 2},
        {"ElementsHalfWay", 51, 50, {90, 80, 90, 100}, (2 - 0.37) / 2},
        {"KurtosisAboveRed", 100, 130, {90, 80, 90, 100}, (2 - 0.74) / 2},
        {"KurtosisHalfWay", 100, 100, {90, 80, 90, 100}, (2 - 0.37) / 2},
        {"FirstBandHalfWay", 100, 50, {106, 80, 90, 100}, (2 - 0.185) / 2},
        {"EverythingBad", 0, 200, {200, 200, 200, 200}, 0.0},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(ResidualResource(c.s0, c.kurtosis, c.levels, d), c.r, 1e-12) << c.name;
    EXPECT_EQ(StateScore(ResidualResource(100, 50, {90, 80, 90, 100}, d), d.YelZone), 100);
}

TEST(BearingState, ReportTexts)
{
    // The wording changes at 40 and 64. The gauge colour has its own limit, since a state of 63 is
    // already Lime there.
    EXPECT_EQ(StateText(39), "неудовлетворительное.");
    EXPECT_EQ(StateText(40), "удовлетворительное.");
    EXPECT_EQ(StateText(63), "удовлетворительное.");
    EXPECT_EQ(StateText(64), "хорошее.");
    EXPECT_EQ(HundredthsText(80), "0.80");
    EXPECT_EQ(HundredthsText(105), "1.05");
    EXPECT_EQ(HundredthsText(120), "1.20");
    // The second argument is the total width; shorter numbers are padded on the left with spaces.
    EXPECT_EQ(Fixed2(1.234, 5), " 1.23");
    EXPECT_EQ(Fixed2(12.5, 4), "12.50");
    TBearingDiagResult r;
    // The level is the low byte of the band word, so 0x4A must not leak into it.
    r.Band = {0x4A68, 0, 0, 0};
    EXPECT_EQ(BandLevel(r, 0), 0x68);
    // The larger value stands second, so returning the first entry unchanged would fail.
    std::array<TBearingDiagResult, 2> two{};
    two[0].Kurtosis = 90;
    two[1].Kurtosis = 140;
    EXPECT_EQ(MergedKurtosis(two), 140);
}

}  // namespace
