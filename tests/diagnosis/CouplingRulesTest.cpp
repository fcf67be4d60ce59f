// The coupling rules (codes 111, 113..118) on hand-filled objects with passports written by the
// tests: one table of cases per code, the pairs at the ends of the train, and one coupling
// finding carried through the evaluation and the result matrix into diagnos.txt.
#include "DiagTestSupport.h"

#include "../fixtures/ArchiveFixture.h"
#include "../fixtures/LevelLookup.h"
#include "archive/AgregatLevel.h"
#include "archive/ProgLevels.h"
#include "archive/ZamerLevels.h"
#include "core/Helpers.h"
#include "diagnosis/DiagRun.h"
#include "diagnosis/DiagnosTxt.h"
#include "platform/TextCodec.h"

#include <QTemporaryDir>

#include <algorithm>
#include <functional>

using namespace diagtest;

namespace {

using TCell = std::array<int, 5>;  // Degree, Share, V, P, O
constexpr TCell kNone{0, 0, 0, 0, 0};

// A train of points on one shaft of f Hz: lines at the multiples 1..26 of f (and any extra ones),
// line steps of f / 50. Every point starts without a dominant shaft frequency: RMS 5 in every
// direction, band weights 1, 1 and 0.5, vertical phases present.
struct TBench {
    TAgregatDiag diag;
    psp::TPspFile psp;
    double f;

    TBench(int points, double shaftHz, const TItems &items, std::vector<double> extraLines = {}) : f(shaftHz)
    {
        std::vector<double> lines = std::move(extraLines);
        for (int k = 1; k <= 26; ++k)
            lines.push_back(k * f);
        std::sort(lines.begin(), lines.end());
        Fill(diag, points, f, f / 50, lines);
        psp = Passport(points, items);
        for (int p = 1; p <= points; ++p) {
            for (int d = 1; d <= 3; ++d)
                diag.DirRms(p, d) = 5;
            Band(p, 1, 1, 0.5);
            diag.DirFlags(p, 1) = 1;
        }
    }

    void Band(int p, double v, double t, double a)
    {
        diag.BandWeight(p, 1) = v;
        diag.BandWeight(p, 2) = t;
        diag.BandWeight(p, 3) = a;
    }
    // A line at k x f (or at hz when given).
    void Line(int p, int d, double k, double amp, double phase = 0, double weight = 0) { Peak(diag, p, d, k * f, amp, phase, weight); }
    // The shaft frequency dominates the radial vibration (the unbalance signs), with its vertical
    // phase and its radial weights; at `hz` instead of f when given.
    void Dominant(int p, double phase, double weight, double hz = 0)
    {
        for (int d = 1; d <= 2; ++d)
            Peak(diag, p, d, hz != 0 ? hz : f, 1, phase, weight);
        diag.DirRms(p, 1) = diag.DirRms(p, 2) = 1.2;
        diag.DirRms(p, 3) = 0.5;
    }
    // A shaft-frequency line too weak against the RMS to dominate.
    void Weak(int p, double phase, double weight)
    {
        for (int d = 1; d <= 2; ++d)
            Line(p, d, 1, 0.3, phase, weight);
        diag.DirRms(p, 1) = diag.DirRms(p, 2) = 1.2;
    }

    void Run(int code)
    {
        const TPspItem item = ReadPspItem(psp, code);
        ASSERT_TRUE(item.Present()) << code;
        ASSERT_TRUE(diag.CallRule(code, item, psp, 1));
    }
    std::vector<int> Flags(int code) const
    {
        std::vector<int> v;
        for (int p = 1; p <= diag.PointCount; ++p)
            v.push_back(diag.Flags(p, code));
        return v;
    }
    std::vector<TCell> Cells(int code) const
    {
        std::vector<TCell> v;
        for (int p = 1; p <= diag.PointCount; ++p) {
            const TDiagCell c = diag.Results(p, code);
            v.push_back({c.Degree, c.Share, c.V, c.P, c.O});
        }
        return v;
    }
    void SetCell(int p, int code, TCell c)
    {
        diag.Results(p, code) = {std::uint8_t(c[0]), std::uint8_t(c[1]), std::uint8_t(c[2]), std::uint8_t(c[3]), std::uint8_t(c[4])};
    }
};

// Two machines of two points each, coupled between points 2 and 3: outer bearings 1 and 4.
TItems Train4(int code, TItems more = {})
{
    TItems items = {{30, Bytes({1, 2})}, {31, Bytes({3, 4})}, {code, Bytes({2, 3})}};
    items.insert(items.end(), more.begin(), more.end());
    return items;
}

struct TCase {
    const char *name;
    std::function<void(TBench &)> setup;
    std::vector<int> flags;
    std::vector<TCell> cells;
    TItems items = {};  // the passport when not the two-machine train of the code
    int points = 4;
    double shaftHz = 25;
    std::vector<double> extraLines = {};
};

void RunCases(int code, const std::vector<TCase> &cases)
{
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        TBench b(c.points, c.shaftHz, c.items.empty() ? Train4(code) : c.items, c.extraLines);
        c.setup(b);
        b.Run(code);
        EXPECT_EQ(b.Flags(code), c.flags);
        EXPECT_EQ(b.Cells(code), c.cells);
    }
}

}  // namespace

// Misalignment: the V/P ratio signs of the coupling points and their outer bearings give the
// vertical (1) or transverse (5) pattern, a strong axial part raises it to angular (2, 6); the
// score is the part of the 2nd and 3rd harmonics, cut to 60 % without strong evidence.
TEST(DiagCouplingRules, Misalignment111)
{
    // Weights 2, 1, 1 at 1x, 2x and 3x in every direction of both coupling points: a score of 50.
    auto harmonics = [](TBench &b, std::initializer_list<int> points) {
        for (int p : points)
            for (int d = 1; d <= 3; ++d)
                for (int k = 1; k <= 3; ++k)
                    b.Line(p, d, k, 1, 0, k == 1 ? 2 : 1);
    };
    auto bands = [](std::array<double, 3> all) {
        return [=](TBench &b) {
            for (int p = 1; p <= b.diag.PointCount; ++p)
                b.Band(p, all[0], all[1], all[2]);
        };
    };
    auto train = [&](std::array<double, 3> all, std::function<void(TBench &)> more = {}, std::initializer_list<int> pair = {2, 3}) {
        const std::vector<int> points(pair);
        return [=](TBench &b) {
            bands(all)(b);
            for (int p : points)
                harmonics(b, {p});
            if (more)
                more(b);
        };
    };
    const TItems single = {{111, Bytes({1, 2})}};
    const std::vector<TCase> cases = {
        {"vertical", train({2, 1, 0.5}), {0, 1, 1, 0}, {{0, 15, 14, 4, 8}, {30, 42, 45, 12, 27}, {30, 42, 45, 12, 27}, {0, 15, 14, 4, 8}}},
        {"transverse", train({1, 2, 0.5}), {0, 5, 5, 0}, {{0, 15, 4, 14, 8}, {30, 42, 12, 45, 27}, {30, 42, 12, 45, 27}, {0, 15, 4, 14, 8}}},
        {"vertical angular, strong", train({2, 1, 3}), {0, 2, 2, 0},
         {{0, 25, 22, 6, 14}, {50, 70, 75, 20, 45}, {50, 70, 75, 20, 45}, {0, 25, 22, 6, 14}}},
        {"transverse angular, strong", train({1, 2, 3}), {0, 6, 6, 0},
         {{0, 25, 6, 22, 14}, {50, 70, 20, 75, 45}, {50, 70, 20, 75, 45}, {0, 25, 6, 22, 14}}},
        // The axial band weight of 10 lets no harmonic exceed 0.15 of it.
        {"transverse angular, weak", train({1, 2, 10}), {0, 6, 6, 0},
         {{0, 15, 4, 14, 8}, {30, 42, 12, 45, 27}, {30, 42, 12, 45, 27}, {0, 15, 4, 14, 8}}},
        {"outer bearings between the patterns",
         train({2, 1, 0.5},
               [](TBench &b) {
                   b.Band(1, 0.8, 1, 0.5);
                   b.Band(4, 0.8, 1, 0.5);
               }),
         {0, 0, 0, 0},
         {kNone, kNone, kNone, kNone}},
        {"too little vibration against the norm", train({2, 1, 0.5}, [](TBench &b) { b.diag.PointNorm[2] = 20; }), {0, 0, 0, 0},
         {kNone, kNone, kNone, kNone}},
        {"no outer bearings, vertical", train({2, 1, 0.5}, {}, {1, 2}), {1, 1}, {{30, 42, 45, 12, 27}, {30, 42, 45, 12, 27}}, single, 2},
        // The transverse band weight 0 counts as a ratio of 0.8: no pattern.
        {"no outer bearings, one ratio between", train({2, 1, 0.5}, [](TBench &b) { b.Band(2, 2, 0, 0.5); }, {1, 2}), {0, 0},
         {kNone, kNone}, single, 2},
    };
    RunCases(111, cases);
}

// An outer bearing that already has a share (from a coupling before) keeps it, and its directions
// while its V is not 0.
TEST(DiagCouplingRules, Misalignment111KeepsAnOuterBearingsEarlierShare)
{
    TBench b(4, 25, Train4(111));
    for (int p = 1; p <= 4; ++p)
        b.Band(p, 2, 1, 0.5);
    for (int p : {2, 3})
        for (int d = 1; d <= 3; ++d)
            for (int k = 1; k <= 3; ++k)
                b.Line(p, d, k, 1, 0, k == 1 ? 2 : 1);
    b.SetCell(1, 111, {0, 9, 7, 0, 0});
    b.SetCell(4, 111, {0, 9, 0, 5, 5});
    b.Run(111);
    EXPECT_EQ(b.Cells(111)[0], (TCell{0, 9, 7, 0, 0}));
    EXPECT_EQ(b.Cells(111)[3], (TCell{0, 9, 14, 4, 8}));
}

// Lens coupling: the pendulum (4) when the outer bearings swing together, else the knee (7) when
// both coupling points are dominated by the shaft frequency.
TEST(DiagCouplingRules, Lens113)
{
    // Shaft-frequency weights 3 at the coupling points and 1 at the outer bearings: 16 in all.
    RunCases(113, {
        // The outer bearings' shaft line lies at 25.2 Hz, where the coupling points carry 2 each:
        // the pendulum's score reads the coupling points there (8 of 16).
        {"pendulum by phases",
         [](TBench &b) {
             b.Dominant(1, 10, 1, 25.2);
             b.Dominant(4, 20, 1, 25.2);
             b.Dominant(2, 30, 3);
             b.Dominant(3, 200, 3);
             for (int p : {2, 3})
                 for (int d = 1; d <= 2; ++d)
                     Peak(b.diag, p, d, 25.2, 0.5, 0, 2);
         },
         {0, 4, 4, 0},
         {{0, 40, 40, 40, 16}, {50, 50, 50, 50, 15}, {50, 50, 50, 50, 15}, {0, 40, 40, 40, 16}},
         {},
         4,
         25,
         {25.2}},
        {"pendulum, outer phases differ and one coupling point dominated",
         [](TBench &b) {
             b.Dominant(1, 10, 1);
             b.Dominant(4, 200, 1);
             b.Dominant(2, 30, 3);
             b.Weak(3, 30, 3);
         },
         {0, 4, 4, 0},
         {{0, 60, 60, 60, 24}, {75, 75, 75, 75, 22}, {75, 75, 75, 75, 22}, {0, 60, 60, 60, 24}}},
        {"knee by phases",
         [](TBench &b) {
             b.Dominant(1, 110, 1);
             b.Weak(4, 0, 1);
             b.Dominant(2, 100, 3);
             b.Dominant(3, 100, 3);
         },
         {0, 7, 7, 0},
         {{0, 22, 22, 22, 7}, {75, 75, 75, 75, 22}, {75, 75, 75, 75, 22}, {0, 22, 22, 22, 7}}},
        {"knee without phases, one outer bearing dominated",
         [](TBench &b) {
             b.Weak(1, 0, 1);
             b.Dominant(4, 0, 1);
             b.Dominant(2, 0, 3);
             b.Dominant(3, 0, 3);
             b.diag.DirFlags(3, 1) = 0;
         },
         {0, 7, 7, 0},
         {{0, 22, 22, 22, 7}, {75, 75, 75, 75, 22}, {75, 75, 75, 75, 22}, {0, 22, 22, 22, 7}}},
        {"phases agree across, no point follows",
         [](TBench &b) {
             b.Dominant(1, 10, 1);
             b.Dominant(4, 20, 1);
             b.Dominant(2, 200, 3);
             b.Dominant(3, 200, 3);
         },
         {0, 0, 0, 0},
         {kNone, kNone, kNone, kNone}},
        {"no coupling point dominated",
         [](TBench &b) {
             b.Dominant(1, 10, 1);
             b.Dominant(4, 200, 1);
             b.Weak(2, 0, 3);
             b.Weak(3, 0, 3);
         },
         {0, 0, 0, 0},
         {kNone, kNone, kNone, kNone}},
        {"the second machine has no outer bearing",
         [](TBench &b) {
             b.Dominant(1, 10, 1);
             b.Dominant(4, 200, 1);
             b.Dominant(2, 30, 3);
             b.Weak(3, 30, 3);
         },
         {0, 0, 0, 0},
         {kNone, kNone, kNone, kNone},
         {{30, Bytes({1, 2})}, {31, Bytes({3, 3})}, {113, Bytes({2, 3})}}},
    });
}

// Spring coupling: the knee as for the lens coupling; otherwise worn elements (20), a comb of
// high harmonics peaking at one multiple 8..25 on both sides, the last qualifying multiple winning.
TEST(DiagCouplingRules, Spring117)
{
    // Weak shaft-frequency lines of weight 0.1 at both coupling points, a comb around k in
    // direction d with the given peak amplitude and weights 0.2, 0.4, 0.2 (or `w` at the peak's
    // neighbours and `wp` at the peak).
    auto comb = [](TBench &b, std::initializer_list<int> points, int d, int k, double peak, double w = 0.2, double wp = 0.4) {
        for (int p : points) {
            b.Line(p, d, k - 1, 0.5, 0, w);
            b.Line(p, d, k, peak, 0, wp);
            b.Line(p, d, k + 1, 0.5, 0, w);
        }
    };
    auto weakPair = [](TBench &b) {
        for (int p : {2, 3})
            b.Weak(p, 0, 0.1);
    };
    RunCases(117, {
        {"knee, the comb not searched",
         [&](TBench &b) {
             b.Dominant(1, 110, 1);
             b.Weak(4, 0, 1);
             b.Dominant(2, 100, 3);
             b.Dominant(3, 100, 3);
             comb(b, {2, 3}, 1, 12, 1);
         },
         {0, 7, 7, 0},
         {kNone, {75, 75, 52, 75, 30}, {75, 75, 52, 75, 30}, kNone}},
        // (0.2 + 0.4 + 0.2 + the transverse 1x weight 0.1) x 2 over the vertical band weights 2.
        {"vertical comb at 12",
         [&](TBench &b) {
             weakPair(b);
             comb(b, {2, 3}, 1, 12, 1);
         },
         {0, 20, 20, 0},
         {kNone, {90, 90, 63, 90, 36}, {90, 90, 63, 90, 36}, kNone}},
        {"the last qualifying multiple wins",
         [&](TBench &b) {
             weakPair(b);
             comb(b, {2, 3}, 1, 10, 0.8);
             comb(b, {2, 3}, 1, 20, 0.9, 0.1, 0.3);
         },
         {0, 20, 20, 0},
         {kNone, {60, 60, 42, 60, 24}, {60, 60, 42, 60, 24}, kNone}},
        {"a later lower peak does not",
         [&](TBench &b) {
             weakPair(b);
             comb(b, {2, 3}, 1, 10, 0.9);
             comb(b, {2, 3}, 1, 20, 0.8, 0.1, 0.3);
         },
         {0, 20, 20, 0},
         {kNone, {90, 90, 63, 90, 36}, {90, 90, 63, 90, 36}, kNone}},
        {"a comb rising to 26 has no peak",
         [&](TBench &b) {
             weakPair(b);
             for (int p : {2, 3})
                 for (int k = 7; k <= 26; ++k)
                     b.Line(p, 1, k, 0.1 * k, 0, 0.2);
         },
         {0, 0, 0, 0},
         {kNone, kNone, kNone, kNone}},
        {"a comb on one side only",
         [&](TBench &b) {
             weakPair(b);
             comb(b, {2}, 1, 12, 1);
         },
         {0, 0, 0, 0},
         {kNone, kNone, kNone, kNone}},
        // (0.8 + the vertical 1x weight 0.1) x 2 over the transverse band weights 4; 0.7 x 45 falls
        // just below 31.5 in binary.
        {"transverse comb",
         [&](TBench &b) {
             weakPair(b);
             b.Band(2, 1, 2, 0.5);
             b.Band(3, 1, 2, 0.5);
             comb(b, {2, 3}, 2, 12, 1);
         },
         {0, 20, 20, 0},
         {kNone, {45, 45, 31, 45, 18}, {45, 45, 31, 45, 18}, kNone}},
    });
}

// Pin coupling: worn elements (20) by harmonic series on both coupling points and neither outer
// bearing, scored from the first point's series for both; pins (9) by a strong line at the
// coupling's element order, passport item 66.
TEST(DiagCouplingRules, Pin118)
{
    // A vertical series of six multiples of amplitude 1 (1x weight 1, the others `w` each).
    auto series = [](TBench &b, int p, double w = 0.1) {
        for (int k = 1; k <= 6; ++k)
            b.Line(p, 1, k, 1, 0, k == 1 ? 1 : w);
    };
    auto pins = [](TBench &b, int p, int n) { b.Line(p, 2, n, 1, 0, 0.8); };
    const TCell worn{50, 50, 45, 50, 20};
    const TCell pinCell{80, 80, 32, 80, 32};
    const TItems withPins = Train4(118, {{66, Bytes({10})}});
    // Two machines of 4 and 2 points coupled between 4 and 5: the coupling's pin count is byte 1.
    auto train6 = [](QByteArray item66) {
        return TItems{{30, Bytes({1, 4})}, {31, Bytes({5, 6})}, {118, Bytes({4, 5})}, {66, item66}};
    };
    RunCases(118, {
        {"worn elements", [&](TBench &b) { series(b, 2); series(b, 3, 0.3); }, {0, 20, 20, 0}, {kNone, worn, worn, kNone}, withPins},
        {"worn elements and pins at the first point",
         [&](TBench &b) {
             series(b, 2);
             series(b, 3);
             pins(b, 2, 10);
         },
         {0, 9, 20, 0},
         {kNone, pinCell, worn, kNone},
         withPins},
        {"a series at an outer bearing: pins only",
         [&](TBench &b) {
             series(b, 2);
             series(b, 3);
             series(b, 4);
             pins(b, 2, 10);
         },
         {0, 9, 0, 0},
         {kNone, pinCell, kNone, kNone},
         withPins},
        {"no item 66: no pins",
         [&](TBench &b) {
             series(b, 2);
             series(b, 3);
             pins(b, 2, 10);
         },
         {0, 20, 20, 0},
         {kNone, worn, worn, kNone}},
        {"the pin count of a first point 4 is byte 1", [&](TBench &b) { pins(b, 4, 10); pins(b, 5, 10); }, {0, 0, 0, 9, 9, 0},
         {kNone, kNone, kNone, pinCell, pinCell, kNone}, train6(Bytes({7, 10})), 6},
        {"a pin count beyond the item reads 0: no pins", [&](TBench &b) { pins(b, 4, 10); pins(b, 5, 10); }, {0, 0, 0, 0, 0, 0},
         {kNone, kNone, kNone, kNone, kNone, kNone}, train6(Bytes({10})), 6},
        {"a first point 1 has no pin count", [&](TBench &b) { pins(b, 1, 10); pins(b, 2, 10); }, {0, 0, 0}, {kNone, kNone, kNone},
         {{30, Bytes({1, 1})}, {31, Bytes({2, 3})}, {118, Bytes({1, 2})}, {66, Bytes({10})}}, 3},
    });
}

// Rigid coupling: the fit defect (1) when the far bearings show unbalance in phase, the knee (7)
// when the coupling points do; the far bearings get a share, not a flag.
TEST(DiagCouplingRules, Rigid114)
{
    // Shaft-frequency weights 3 at the coupling points and 1 at the far bearings: far part 25 %.
    auto fit = [](TBench &b) {
        b.Dominant(1, 10, 1);
        b.Dominant(4, 20, 1);
        b.Dominant(2, 30, 3);
        b.Dominant(3, 200, 3);
    };
    RunCases(114, {
        {"fit defect", fit, {0, 1, 1, 0}, {{0, 20, 20, 20, 6}, {25, 25, 25, 25, 8}, {25, 25, 25, 25, 8}, {0, 20, 20, 20, 6}}},
        {"knee",
         [](TBench &b) {
             b.Dominant(1, 120, 1);
             b.Weak(4, 0, 1);
             b.Dominant(2, 100, 3);
             b.Dominant(3, 110, 3);
         },
         {0, 7, 7, 0},
         {{0, 22, 22, 22, 7}, {75, 75, 75, 75, 22}, {75, 75, 75, 75, 22}, {0, 22, 22, 22, 7}}},
        {"all four unbalanced without phases",
         [&](TBench &b) {
             fit(b);
             b.diag.DirFlags(3, 1) = 0;
         },
         {0, 0, 0, 0},
         {kNone, kNone, kNone, kNone}},
        {"a far bearing keeps its earlier share",
         [&](TBench &b) {
             fit(b);
             b.SetCell(1, 114, {0, 50, 0, 0, 0});
         },
         {0, 1, 1, 0},
         {{0, 50, 0, 0, 0}, {25, 25, 25, 25, 8}, {25, 25, 25, 25, 8}, {0, 20, 20, 20, 6}}},
        {"the first machine has no far bearing", fit, {0, 0, 0, 0}, {kNone, kNone, kNone, kNone},
         {{30, Bytes({2, 2})}, {31, Bytes({3, 4})}, {114, Bytes({2, 3})}}},
    });
}

// Gear coupling at 50 Hz: the knee (7); otherwise increased clearances (10) by harmonic series;
// otherwise runs of high harmonics up to 800 Hz on both coupling points (3).
TEST(DiagCouplingRules, Gear115)
{
    // Amplitude 1 at the shaft frequency and a run of the given amplitudes from multiple k on.
    auto run = [](TBench &b, int p, int d, int k, std::initializer_list<double> amps) {
        b.Line(p, d, 1, 1);
        for (double a : amps)
            b.Line(p, d, k++, a);
    };
    auto series = [](TBench &b, int p, int d, double w) {
        for (int k = 1; k <= 6; ++k)
            b.Line(p, d, k, 1, 0, k == 1 ? 1 : w);
    };
    auto clearances = [&](TBench &b) {
        series(b, 2, 3, 0.2);  // axial only, over a band weight of 2
        b.Band(2, 1, 1, 2);
        series(b, 3, 1, 0.12);
    };
    std::vector<TCase> cases = {
        {"knee",
         [](TBench &b) {
             b.Dominant(1, 120, 1);
             b.Weak(4, 0, 1);
             b.Dominant(2, 100, 3);
             b.Dominant(3, 110, 3);
         },
         {0, 7, 7, 0},
         {{0, 15, 15, 15, 6}, {75, 68, 68, 68, 27}, {75, 68, 68, 68, 27}, {0, 15, 15, 15, 6}}},
        {"clearances", clearances, {0, 10, 10, 0}, {kNone, {50, 50, 25, 25, 50}, {60, 60, 60, 30, 30}, kNone}},
        {"a series at a far bearing too",
         [&](TBench &b) {
             clearances(b);
             series(b, 4, 2, 0.1);
         },
         {0, 0, 0, 0},
         {kNone, kNone, kNone, kNone}},
        // The transverse run of p1 is weaker (85 %): the vertical 90 stays.
        {"runs of 0.9 and 0.5",
         [&](TBench &b) {
             run(b, 2, 1, 8, {0.9, 0.5});
             run(b, 2, 2, 8, {0.85, 0.5});
             run(b, 3, 1, 8, {0.9, 0.5});
         },
         {0, 3, 3, 0},
         {kNone, {90, 90, 90, 90, 18}, {90, 90, 90, 18, 18}, kNone}},
        {"a run ending at 800 Hz",
         [&](TBench &b) {
             run(b, 2, 1, 15, {0.9, 0.9});
             run(b, 3, 1, 15, {0.9, 0.9});
         },
         {0, 3, 3, 0},
         {kNone, {90, 90, 90, 18, 18}, {90, 90, 90, 18, 18}, kNone}},
        {"a run from 800 Hz up is not examined",
         [&](TBench &b) {
             run(b, 2, 1, 16, {0.9, 0.9, 0.9});
             run(b, 3, 1, 16, {0.9, 0.9, 0.9});
         },
         {0, 0, 0, 0},
         {kNone, kNone, kNone, kNone}},
        {"runs at p1 only clear both, an earlier degree too",
         [&](TBench &b) {
             run(b, 2, 1, 8, {0.9, 0.5});
             b.SetCell(3, 115, {40, 0, 0, 0, 0});
         },
         {0, 0, 0, 0},
         {kNone, kNone, kNone, kNone}},
    };
    for (TCase &c : cases)
        c.shaftHz = 50;
    RunCases(115, cases);
}

// Torsion coupling: the fit defect (1) by strong axial shaft-frequency vibration at p1 and at the
// far bearing o; otherwise the pendulum (4), o receiving 0.8 of the coupling points' degree.
TEST(DiagCouplingRules, Torsion116)
{
    auto axial = [](TBench &b, int p, double w) {
        b.diag.DirRms(p, 1) = b.diag.DirRms(p, 2) = 1;
        b.diag.DirRms(p, 3) = 3;
        b.Line(p, 3, 1, 1, 0, w);
    };
    // p1: axial over radial band weight 1; o: 2; the mean 1.5.
    auto fit = [&](TBench &b) {
        axial(b, 2, 1);
        axial(b, 4, 1.5);
        b.Band(2, 1, 1, 2);
        b.Band(4, 0.5, 0.5, 2);
    };
    const std::vector<TCell> fitCells = {kNone, {150, 150, 45, 45, 150}, kNone, {0, 150, 45, 45, 150}};
    RunCases(116, {
        {"fit defect", fit, {0, 1, 1, 0}, fitCells},
        {"fit defect, the far bearing without radial band weight",
         [&](TBench &b) {
             fit(b);
             b.Band(4, 0, 0, 2);
         },
         {0, 1, 1, 0},
         {kNone, kNone, kNone, kNone}},
        {"fit defect without a far bearing m", fit, {0, 1, 1, 0}, fitCells, {{30, Bytes({2, 2})}, {31, Bytes({3, 4})}, {116, Bytes({2, 3})}}},
        {"no far bearing o", fit, {0, 0, 0, 0}, {kNone, kNone, kNone, kNone}, {{30, Bytes({1, 2})}, {31, Bytes({3, 3})}, {116, Bytes({2, 3})}}},
        // S = 3 + 3 + 3 + 3 / 2 = 10.5 against W(o) = 2: 19.
        {"pendulum",
         [](TBench &b) {
             b.Dominant(1, 10, 1);
             b.Dominant(4, 20, 1);
             b.Dominant(2, 30, 3);
             b.Dominant(3, 200, 3);
         },
         {0, 4, 4, 0},
         {kNone, {19, 19, 19, 19, 8}, {19, 19, 19, 19, 8}, {0, 15, 15, 15, 6}}},
    });
}

// Pairs at the ends of the train, bytes beyond the points and an odd trailing byte: every rule
// reads and writes only cells of existing points (the address sanitizer sees the rest).
TEST(DiagCouplingRules, PairsAtTheEndsOfTheTrain)
{
    // Mechanisms 1..2 and 3..5 of a 4-point train: the last point's machine reaches beyond it.
    const QByteArray pairs = Bytes({1, 2, 3, 4, 4, 255, 9});
    TItems items = {{30, Bytes({1, 2})}, {31, Bytes({3, 5})}, {66, Bytes({10, 10})}};
    for (int code : {111, 113, 114, 115, 116, 117, 118})
        items.push_back({code, pairs});
    TBench b(4, 25, items);
    for (int p = 1; p <= 4; ++p) {
        b.Dominant(p, 0, 1);
        b.Band(p, 2, 1, 0.5);
        for (int d = 1; d <= 3; ++d)
            for (int k = 1; k <= 26; ++k)
                b.Line(p, d, k, k == 1 ? 1 : 0.9, 0, 0.3);
        b.diag.DirRms(p, 3) = 5;
    }
    for (int code : {111, 113, 114, 115, 116, 117, 118})
        b.Run(code);
    // Misalignment needs no outer bearing; the pairs (1, 2) and (3, 4) are both judged.
    EXPECT_EQ(b.Flags(111), (std::vector<int>{1, 1, 1, 1}));
    // Without R (pair 3, 4) and without L (pair 1, 2) the outer-bearing rules judge nothing.
    for (int code : {113, 114, 115, 117, 118})
        EXPECT_EQ(b.Flags(code), (std::vector<int>{0, 0, 0, 0})) << code;
    // The torsion rule needs only o: the pair (1, 2) shows its fit defect, (3, 4) has no o.
    EXPECT_EQ(b.Flags(116), (std::vector<int>{1, 1, 0, 0}));
    EXPECT_EQ(b.Cells(116)[3], kNone);
}

namespace {

// The fixture's pump "Насос 1" and its first measurement, the report written into the test's
// folder.
struct TReportBench {
    fixture::TArchiveFixture fx;
    std::unique_ptr<TProgDBLevel> root;
    TZamerDBLevel *zamer = nullptr;

    TReportBench()
    {
        root = std::make_unique<TProgDBLevel>(QString::fromUtf8("Архив"), nullptr, fx.root);
        auto *st = Child<TStantionDBLevel>(root.get(), QString::fromUtf8("Станция 1"));
        auto *pump = st ? Child<TAgregatDBLevel>(st, QString::fromUtf8("Насос 1")) : nullptr;
        if (!pump)
            return;
        pump->EnsureChildren();
        for (int i = 0; i < pump->Children->Count() && !zamer; ++i)
            zamer = dynamic_cast<TZamerDBLevel *>(pump->Children->Objects(i));
    }
};

}  // namespace

// A lens coupling's pendulum from the evaluation through the result matrix into the coupling table.
TEST(DiagCouplingRules, ACouplingFindingReadsInTheConditionReport)
{
    TReportBench rb;
    ASSERT_TRUE(rb.zamer);
    const TItems items = {{30, Bytes({1, 2})}, {31, Bytes({3, 4})}, {65, Bytes({2, 3, 'L'})}, {113, Bytes({2, 3})}};
    const QString pspPath = rb.fx.dir.filePath("C.PSP");
    WriteFile(pspPath, PassportBytes(4, items));
    TBench b(4, 25, items);
    b.Dominant(1, 10, 1);
    b.Dominant(4, 200, 1);
    b.Dominant(2, 30, 3);
    b.Weak(3, 30, 3);
    for (int p = 1; p <= 4; ++p)
        b.diag.DirRms(p, 3) = 1;
    b.diag.PspFileName = pspPath;
    ASSERT_TRUE(b.diag.Evaluate());
    std::unique_ptr<TDiagMatrix> m = BuildDiagMatrix(b.diag);
    ASSERT_TRUE(m);
    // Degree 75 is the only finding at points 2 and 3: 87 % of each direction's RMS of 1.2 mm/s
    // radially and 1 mm/s axially (1 - sqrt(0.75) = 13 % left unexplained).
    EXPECT_EQ(m->Row(2, 113).Flag, 4);
    EXPECT_EQ(m->Row(2, 113).V, 10);
    EXPECT_EQ(m->Row(3, 113).O, 9);

    const std::optional<psp::TPspFile> passport = psp::TPspFile::Parse(PassportBytes(4, items));
    ASSERT_TRUE(passport);
    const QString file = rb.fx.dir.filePath("diagnos.txt");
    WriteDiagnosTxtTo(file, *m, 4, rb.zamer, *passport);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = AnsiToString(f.readAll()).split(QStringLiteral("\r\n"));
    const int head = int(lines.indexOf(QString::fromUtf8("  2.Правильность монтажа муфт.")));
    ASSERT_GE(head, 0);
    EXPECT_EQ(lines[head + 5], PadCenter(QString::fromUtf8("¦  Линзовая   ¦    2    ¦\"Маятник\"         ¦ 1.0   1.0   0.9  ¦"), 64));
    EXPECT_EQ(lines[head + 6], PadCenter(QString::fromUtf8("¦             ¦    3    ¦                  ¦ 1.0   1.0   0.9  ¦"), 64));
    EXPECT_EQ(lines[head + 8], QString::fromUtf8("  Муфты у подшипников 2-3 "));
}
