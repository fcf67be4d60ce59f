// The rules of a point and its machine on hand-filled objects: unbalance, bent shaft, looseness,
// rubbing, seal rubbing, flow turbulence, cavitation, foundation mounting and blade vibration.
#include "RuleTestSupport.h"

using namespace diagtest;
using namespace ruletest;

namespace {

// The standard machine: one shaft at 16 Hz, 0.5 Hz steps, lines at 0.5x..3x (8..48 Hz).
void Standard(TAgregatDiag &diag, int points)
{
    Fill(diag, points, 16, 0.5, Range(8, 48, 8));
    Levels(diag, 1, 2);
}

}  // namespace

TEST(DiagRules, Unbalance141)
{
    struct Case {
        const char *name;
        TPspItem item;
        std::vector<int> dominant;  // points whose 1x dominates
        bool noTransverseBand;
        int secondShaftPoint;  // a point moved to shaft 2, 0 none
        std::array<int, 3> flags;
        TCell cell1;
    } cases[] = {
        {"every point of the range: flag 2", Item({1, 3}), {1, 2, 3}, false, 0, {2, 2, 2}, {70, 77, 77, 77, 27}},
        {"two of three keep flag 1", Item({1, 3}), {1, 2}, false, 0, {1, 1, 0}, {70, 77, 77, 77, 27}},
        {"single-point ranges", Item({1, 1, 3, 3}), {1, 3}, false, 0, {2, 0, 2}, {70, 77, 77, 77, 27}},
        {"no transverse band: the vertical share halved", Item({1, 1}), {1}, true, 0, {2, 0, 0}, {40, 44, 44, 44, 15}},
        {"a range ending on another shaft is skipped", Item({1, 3, 2, 2}), {1, 2, 3}, false, 3, {0, 2, 0}, {0, 0, 0, 0, 0}},
        {"a point the object lacks ends the list", Item({1, 9, 2, 2}), {1, 2, 3}, false, 0, {0, 0, 0}, {0, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        TAgregatDiag diag;
        Fill(diag, 3, 16, 0.5, Range(8, 48, 8), 2);
        Levels(diag, 1, 2);
        if (c.secondShaftPoint)
            diag.PointShaft[c.secondShaftPoint] = 2;
        for (int p = 1; p <= 3; ++p) {
            diag.PointNorm[p] = 4;
            diag.BandWeight(p, 3) = 0.5;
            const bool dominant = std::count(c.dominant.begin(), c.dominant.end(), p) > 0;
            Peak(diag, p, 1, 16, dominant ? 1.5 : 1.0, 0, 0.8);
            Peak(diag, p, 2, 16, 1.5, 0, 0.6);
            if (c.noTransverseBand)
                diag.BandWeight(p, 2) = 0;
        }
        psp::TPspFile psp = Passport(3, {});
        diag.Rule141(c.item, psp, 1);
        for (int p = 1; p <= 3; ++p)
            EXPECT_EQ(diag.Flags(p, 141), c.flags[std::size_t(p - 1)]) << c.name << " point " << p;
        EXPECT_EQ(CellOf(diag, 1, 141), c.cell1) << c.name;
    }
}

TEST(DiagRules, BentShaft151)
{
    struct Case {
        const char *name;
        double B1, B2, B3, axialShare;
        double rms;
        int flag;
        TCell cell;
    } cases[] = {
        {"ratio 0.7 qualifies", 0.7, 1.0, 0.9, 0.3, 1, 2, {106, 127, 127, 127, 38}},
        {"ratio 1.4 does not", 1.4, 1.0, 1.2, 0.3, 1, 0, {0, 0, 0, 0, 0}},
        {"an axial 1x above 35 % of its band", 1.0, 1.0, 0.9, 0.36, 1, 0, {0, 0, 0, 0, 0}},
        {"the axial band at most 0.8 of the radial one", 1.0, 1.0, 0.8, 0.3, 1, 0, {0, 0, 0, 0, 0}},
        {"the vibration at most 0.8 of the norm", 1.0, 1.0, 0.9, 0.3, 0.4, 0, {0, 0, 0, 0, 0}},
        {"equal radial bands", 1.0, 1.0, 0.9, 0.3, 1, 2, {90, 108, 108, 108, 32}},
    };
    for (const Case &c : cases) {
        TAgregatDiag diag;
        Standard(diag, 1);
        diag.PointNorm[1] = 2;
        diag.BandWeight(1, 1) = c.B1;
        diag.BandWeight(1, 2) = c.B2;
        diag.BandWeight(1, 3) = c.B3;
        for (int d = 1; d <= 3; ++d)
            diag.DirRms(1, d) = c.rms;
        Peak(diag, 1, 1, 16, 1, 0, 0.61 * c.B1);
        Peak(diag, 1, 2, 16, 1, 0, 0.61 * c.B2);
        Peak(diag, 1, 3, 16, 1, 0, c.axialShare * c.B3);
        psp::TPspFile psp = Passport(1, {});
        diag.Rule151(Item({1, 1}), psp, 1);
        EXPECT_EQ(diag.Flags(1, 151), c.flag) << c.name;
        EXPECT_EQ(CellOf(diag, 1, 151), c.cell) << c.name;
    }
}

TEST(DiagRules, LoosenessAndRubbing154And155)
{
    // 16 Hz shaft, 0.25 Hz steps; lines at the harmonics 1..12, the half orders and the
    // subharmonic thirds, quarters and fifths.
    std::vector<double> harmonics, halves, subs;
    for (int k = 1; k <= 12; ++k) {
        harmonics.push_back(16.0 * k);
        halves.push_back(16.0 * k + 8);
    }
    for (int parts = 3; parts <= 5; ++parts)
        for (int i = 1; i < parts; ++i)
            subs.push_back(std::round(16.0 * i / parts * 1e6) / 1e6);
    struct Case {
        const char *name;
        int code;
        int d;              // the direction carrying the pattern
        bool subharmonics;  // all three sets present there
        int presetFlag;
        double lastWeight;  // weight at 12x (155: the axial marker is decided by it)
        int flag;
        TCell cell;
    } cases[] = {
        // 154: a series of six equal harmonics of weight 0.1 (sum 0.6 of a band of 1); the share
        // of 3x..12x is 0.4 (the 12x weight adds).
        {"154 axial only: the others at 0.1", 154, 3, false, 0, 0, 3, {40, 56, 6, 6, 56}},
        {"154 with all subharmonic sets", 154, 3, true, 0, 0, 3, {70, 98, 10, 10, 98}},
        {"154 a transverse find on flag 3 makes 4", 154, 2, false, 3, 0, 4, {70, 98, 98, 98, 10}},
        // 155: weights 0.1 at 1x..6x but 0.15 at 5x, half orders at 1.5x and 2.5x, 12x as given;
        // the share of 2x..12x.
        {"155 axial: the others at 0.6", 155, 3, false, 0, 0.2, 3, {75, 105, 63, 63, 105}},
        {"155 axial marker decided by 12x", 155, 3, false, 0, 0.05, 0, {0, 0, 0, 0, 0}},
        {"155 a radial marker stays once set", 155, 1, false, 0, 0.05, 1, {60, 84, 84, 50, 50}},
    };
    for (const Case &c : cases) {
        TAgregatDiag diag;
        Fill(diag, 1, 16, 0.25, Grid({harmonics, halves, subs}));
        Levels(diag, 1, 2);
        for (int k = 1; k <= 6; ++k)
            Peak(diag, 1, c.d, 16.0 * k, 1, 0, 0.1);
        if (c.code == 155) {
            // A higher multiple above the 1x weight, the half orders, and 12x.
            Peak(diag, 1, c.d, 16.0 * 5, 1, 0, 0.15);
            Peak(diag, 1, c.d, 16.0 * 1 + 8, 1, 0, 0);
            Peak(diag, 1, c.d, 16.0 * 2 + 8, 1, 0, 0);
            Peak(diag, 1, c.d, 16.0 * 12, 1, 0, c.lastWeight);
        }
        if (c.subharmonics)
            for (double f : subs)
                Peak(diag, 1, c.d, f, 0.5, 0, 0);
        if (c.presetFlag)
            diag.Flags(1, c.code) = std::uint8_t(c.presetFlag);
        psp::TPspFile psp = Passport(1, {});
        diag.CallRule(c.code, Item({1, 1}), psp, 1);
        EXPECT_EQ(diag.Flags(1, c.code), c.flag) << c.name;
        EXPECT_EQ(CellOf(diag, 1, c.code), c.cell) << c.name;
    }
}

TEST(DiagRules, SealRubbing156)
{
    // 25 Hz shaft, lines 1 Hz apart from 60 to 150 Hz; the peak of each direction is 10, a line of
    // 5 is significant, one of 1 weak; every line weighs 1 of a total of 100.
    struct Case {
        const char *name;
        std::vector<std::pair<int, std::pair<int, int>>> runs;  // direction, significant run from..to
        std::vector<std::pair<int, int>> weak;                  // direction, frequency of a weak line inside
        bool closeAfter;  // a significant line 15 Hz after each run closes it
        int flag;
        TCell cell;
    } cases[] = {
        {"80..130 Hz is 50 Hz wide, not above 2F", {{1, {80, 130}}}, {}, true, 0, {0, 0, 0, 0, 0}},
        {"80..131 Hz qualifies", {{1, {80, 131}}}, {}, true, 1, {52, 52, 52, 0, 0}},
        {"one weak line inside is taken in", {{1, {80, 131}}}, {{1, 100}}, true, 1, {52, 52, 52, 0, 0}},
        {"two weak lines in a row split the run", {{1, {80, 131}}}, {{1, 100}, {1, 101}}, true, 0, {0, 0, 0, 0, 0}},
        {"a band still open at the last line never counts", {{1, {80, 170}}}, {}, false, 0, {0, 0, 0, 0, 0}},
        {"lines at or below 3F never start a band", {{1, {60, 110}}}, {}, true, 0, {0, 0, 0, 0, 0}},
        {"vertical and axial give 5", {{1, {80, 131}}, {3, {80, 140}}}, {}, true, 5, {56, 56, 52, 0, 61}},
        {"all three give 7", {{1, {80, 131}}, {2, {80, 131}}, {3, {80, 131}}}, {}, true, 7, {52, 52, 52, 52, 52}},
    };
    for (const Case &c : cases) {
        TAgregatDiag diag;
        Fill(diag, 1, 25, 1, Range(60, 170, 1));
        Levels(diag, 100, 2);
        for (int d = 1; d <= 3; ++d)
            diag.DirPeak(1, d) = 10;
        for (auto &[d, run] : c.runs) {
            for (int f = run.first; f <= run.second; ++f)
                Peak(diag, 1, d, f, 5, 0, 1);
            if (c.closeAfter)
                Peak(diag, 1, d, run.second + 15, 5, 0, 1);
        }
        for (auto &[d, f] : c.weak)
            Peak(diag, 1, d, f, 1, 0, 1);
        psp::TPspFile psp = Passport(1, {});
        diag.Rule156(Item({1, 1}), psp, 1);
        EXPECT_EQ(diag.Flags(1, 156), c.flag) << c.name;
        EXPECT_EQ(CellOf(diag, 1, 156), c.cell) << c.name;
    }
}

TEST(DiagRules, SealRubbingAFarSignificantLineClosesTheBandAndIsLost)
{
    // Run 80..131 Hz, a significant line at 150 Hz (19 Hz away, above 0.5 x 25): the band closes,
    // the line opens none; a run 140..141 then is open at the end. Only the first band counts.
    TAgregatDiag diag;
    Fill(diag, 1, 25, 1, Range(60, 160, 1));
    Levels(diag, 100, 2);
    diag.DirPeak(1, 1) = 10;
    for (int f = 80; f <= 131; ++f)
        Peak(diag, 1, 1, f, 5, 0, 1);
    Peak(diag, 1, 1, 150, 5, 0, 30);
    Peak(diag, 1, 1, 151, 5, 0, 30);
    psp::TPspFile psp = Passport(1, {});
    diag.Rule156(Item({1, 1}), psp, 1);
    EXPECT_EQ(diag.Flags(1, 156), 1);
    EXPECT_EQ(CellOf(diag, 1, 156), (TCell{52, 52, 52, 0, 0}));
}

TEST(DiagRules, FlowTurbulence165AndCavitation166)
{
    // 16 Hz shaft, blades 5: blade pass 80 Hz; turbulence below 15.5 Hz, cavitation above
    // 160.5 Hz. Points 1 and 2 are the pump (item 30), point 3 lies in no flow mechanism.
    const std::vector<double> grid = {4, 8, 12, 16, 80, 160, 170, 200};
    struct Case {
        const char *name;
        diagtest::TItems items;
        int code;
        std::array<int, 3> flags;
        TCell cell1;
    } cases[] = {
        {"turbulence at the pump's points only", {{30, Bytes({1, 2, 0})}, {45, Bytes({30, 5})}}, 165, {1, 1, 0}, {50, 60, 60, 60, 18}},
        {"cavitation", {{30, Bytes({1, 2, 0})}, {45, Bytes({30, 5})}}, 166, {1, 1, 0}, {30, 36, 36, 36, 11}},
        {"no item 45: nothing", {{30, Bytes({1, 2, 0})}}, 165, {0, 0, 0}, {0, 0, 0, 0, 0}},
        {"a named mechanism is absent: nothing", {{30, Bytes({1, 2, 0})}, {45, Bytes({30, 5, 33, 4})}}, 166, {0, 0, 0}, {0, 0, 0, 0, 0}},
        {"a mechanism range beyond the points is clipped", {{30, Bytes({1, 255, 0})}, {45, Bytes({30, 5})}}, 166, {1, 1, 1}, {30, 36, 36, 36, 11}},
    };
    for (const Case &c : cases) {
        TAgregatDiag diag;
        Fill(diag, 3, 16, 0.5, grid);
        Levels(diag, 1, 2);
        for (int p = 1; p <= 3; ++p) {
            Peak(diag, p, 1, 80, 1, 0, 0.1);  // a blade-pass line, vertical only
            Peak(diag, p, 1, 4, 1, 0, 0.25);
            Peak(diag, p, 1, 8, 1, 0, 0.25);
            Peak(diag, p, 2, 8, 1, 0, 0.5);
            Peak(diag, p, 1, 170, 1, 0, 0.3);
            Peak(diag, p, 2, 200, 1, 0, 0.3);
            Peak(diag, p, 2, 160, 1, 0, 0.5);  // the second blade harmonic; not above 160.5 Hz
        }
        psp::TPspFile psp = Passport(3, c.items);
        diag.CallRule(c.code, Item({1, 3}), psp, 1);
        for (int p = 1; p <= 3; ++p)
            EXPECT_EQ(diag.Flags(p, c.code), c.flags[std::size_t(p - 1)]) << c.name << " point " << p;
        EXPECT_EQ(CellOf(diag, 1, c.code), c.cell1) << c.name;
    }
}

TEST(DiagRules, FoundationMounting131)
{
    struct Case {
        const char *name;
        double w15;     // weight at 1.5x
        int flag111;    // the misalignment flag at point 1
        double level;   // the vertical level against a norm of 4
        int flag;
        TCell cell;
    } cases[] = {
        {"found", 0.05, 0, 2, 1, {75, 60, 60, 30, 9}},
        {"a 1.5x weight above 0.1 stops", 0.11, 0, 2, 0, {0, 0, 0, 0, 0}},
        {"misalignment flag 1 blocks", 0.05, 1, 2, 0, {0, 0, 0, 0, 0}},
        {"misalignment flag 2 blocks", 0.05, 2, 2, 0, {0, 0, 0, 0, 0}},
        {"another misalignment flag does not", 0.05, 5, 2, 1, {75, 60, 60, 30, 9}},
        {"a level below a quarter of the norm", 0.05, 0, 0.99, 0, {0, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        TAgregatDiag diag;
        Standard(diag, 3);
        for (int p : {1, 3}) {
            diag.PointNorm[p] = 4;
            diag.DirRms(p, 1) = c.level;
            Peak(diag, p, 1, 8, 1, 0, 0.1);
            Peak(diag, p, 1, 16, 1, 0, 0.25);
            Peak(diag, p, 1, 24, 1, 0, c.w15);
            Peak(diag, p, 1, 32, 1, 0, 0.25);
            Peak(diag, p, 1, 40, 1, 0, 0.05);
            Peak(diag, p, 1, 48, 1, 0, 0.25);
        }
        diag.Flags(1, 111) = std::uint8_t(c.flag111);
        psp::TPspFile psp = Passport(3, {});
        diag.Rule131(Item({1, 3}), psp, 1);  // the pair judges its first point only
        EXPECT_EQ(diag.Flags(1, 131), c.flag) << c.name;
        EXPECT_EQ(CellOf(diag, 1, 131), c.cell) << c.name;
        EXPECT_EQ(diag.Flags(3, 131), 0) << c.name;
    }
}

TEST(DiagRules, BladeVibration143)
{
    // 12 blades at 25 Hz, 1 Hz steps: the blade pass is 300 Hz. Its first harmonic stands at
    // 301 Hz, so the second is sought at 602 Hz, where no search from 600 Hz would reach.
    const std::vector<double> grid = {200, 225, 250, 275, 301, 325, 350, 375, 400, 602, 903};
    struct Case {
        const char *name;
        bool second;                   // the line at 602 Hz
        std::vector<int> sidebandOrders;  // sideband pairs around 300 Hz (vertical)
        double amp;                    // the blade-pass amplitude against a level of 3
        int transverseAmp;             // transverse blade-pass amplitude (0 none)
        int flag;
        TCell cell;
    } cases[] = {
        {"the series follows the found line: 17", true, {1}, 2, 0, 17, {100, 150, 150, 150, 45}},
        {"+10 for each further sideband order", true, {1, 2, 3, 4}, 2, 0, 47, {100, 150, 150, 150, 45}},
        {"one harmonic only: 4", false, {1, 2}, 2, 0, 4, {100, 150, 150, 150, 45}},
        {"no sidebands at +-F: 4 despite +-2F", true, {2}, 2, 0, 4, {100, 150, 150, 150, 45}},
        {"at most half the level: nothing", true, {1}, 1.5, 0, 0, {0, 0, 0, 0, 0}},
        {"the transverse result replaces the vertical", true, {1}, 2, 3, 4, {150, 225, 225, 225, 68}},
        {"a score of 180 is clamped", true, {}, 3.6, 0, 4, {180, 255, 255, 255, 76}},
    };
    for (const Case &c : cases) {
        TAgregatDiag diag;
        Fill(diag, 2, 25, 1, grid);
        Levels(diag, 1, 3);
        Peak(diag, 1, 1, 301, c.amp, 0, 0.3);
        if (c.second)
            Peak(diag, 1, 1, 602, 1, 0, 0.1);
        for (int m : c.sidebandOrders) {
            Peak(diag, 1, 1, 300 - 25 * m, 0.5, 0, 0.05);
            Peak(diag, 1, 1, 300 + 25 * m, 0.5, 0, 0.05);
        }
        if (c.transverseAmp)
            Peak(diag, 1, 2, 301, c.transverseAmp, 0, 0.3);
        psp::TPspFile psp = Passport(2, {{30, Bytes({1, 1, 0})}, {45, Bytes({30, 12})}});
        diag.Rule143(Item({1, 2}), psp, 1);  // point 2 lies in no bladed mechanism
        EXPECT_EQ(diag.Flags(1, 143), c.flag) << c.name;
        EXPECT_EQ(CellOf(diag, 1, 143), c.cell) << c.name;
        EXPECT_EQ(diag.Flags(2, 143), 0) << c.name;
    }
}
