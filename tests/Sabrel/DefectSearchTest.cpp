/*
 * Tests the search for bearing defects in two spectra, the direct one and that of the envelope,
 * from a single peak up to a whole run. The first tests fill fields of the search object by hand
 * and check peak finding, band sums, weights and the fold of degrees into the result. The later
 * ones mostly build a vibration signal, turn it into both spectra with a local Fourier transform
 * and run the full search. The search object keeps its tables after a run, so tests can read them,
 * and the next run has to clear them first.
 */
#include "Sabrel/BearingCatalogue.h"
#include "Sabrel/DefectSearch.h"

#include <cmath>
#include <complex>
#include <gtest/gtest.h>
#include <numbers>
#include <string>
#include <vector>

namespace {

// A spectrum of zeros with single-line peaks.
std::vector<double> Peaks(std::size_t n, std::vector<std::pair<int, double>> peaks)
{
    std::vector<double> x(n, 0.0);
    for (auto [line, v] : peaks)
        x[std::size_t(line)] = v;
    return x;
}

// One peak lookup. The centre is the frequency where the wanted order is expected, so the base of
// the series is centre / order: order 3 at 300 belongs to a base of 100.
struct PeakCase {
    std::string name;
    std::vector<std::pair<int, double>> peaks;
    double order;
    bool refine;
    double centre;
    double amp;    // expected amplitude
    double freq;   // expected returned frequency
};

class HarmonicPeakWindows : public ::testing::TestWithParam<PeakCase> {};

TEST_P(HarmonicPeakWindows, FindOrMissTheTarget)
{
    const PeakCase &c = GetParam();
    const std::vector<double> x = Peaks(1200, c.peaks);
    TDefectSearch s;
    s.In.Polosa = 5;
    s.EnvSpectrum = x;
    s.Df2 = 1;  // one line per hertz
    // Both start at -1, a value no row expects, so a lookup that misses must still write 0 to
    // them.
    double amp = -1, band = -1;
    // The 1 picks the envelope spectrum and the first false leaves the band sum out, which is why
    // band is expected to be 0 even where a peak is found.
    const double f = FindHarmonicPeak(s, 1, false, c.order, c.refine, c.centre, amp, band);
    EXPECT_DOUBLE_EQ(amp, c.amp);
    EXPECT_DOUBLE_EQ(f, c.freq);
    EXPECT_EQ(band, 0);
}

// The returned frequency moves only when refine is on and a peak is found: peaks at 99 and 101
// with heights 5 and 7 give 101. A miss returns the centre unchanged with amplitude 0, also for a
// centre that is negative, zero or beyond the last line.
const PeakCase kPeakCases[] = {
    // Refine off: three lines around the expected line, in both passes.
    {"RefineOffLineBelow", {{99, 5}}, 1, false, 100, 5, 100},
    {"RefineOffLineAbove", {{101, 5}}, 1, false, 100, 5, 100},
    {"RefineOffTwoBelow", {{98, 5}}, 1, false, 100, 0, 100},
    {"RefineOffTwoAbove", {{102, 5}}, 1, false, 100, 0, 100},
    // Refine on, tolerance 5 % at line 100: pass 0 looks at 98..100, pass 1 at 100..102; the
    // frequency follows the peak found.
    {"RefineOnLowEdge", {{98, 5}}, 1, true, 100, 5, 98},
    {"RefineOnHighEdge", {{102, 5}}, 1, true, 100, 5, 102},
    {"RefineOnBelowTheWindow", {{97, 5}}, 1, true, 100, 0, 100},
    {"RefineOnAboveTheWindow", {{103, 5}}, 1, true, 100, 0, 100},
    {"RefineOnLargerOfTwo", {{99, 5}, {101, 7}}, 1, true, 100, 7, 101},
    // Order 1 whose first member found is the third: no series of the target.
    {"OrderOneGivesUpAtTheThirdMember", {{300, 5}, {400, 5}}, 1, false, 100, 0, 100},
    {"OrderOneFoundAtTheSecondMember", {{200, 6}, {300, 5}}, 1, false, 100, 0, 100},
    {"OrderThreeFoundAtTheThirdMember", {{300, 5}, {400, 5}}, 3, false, 300, 5, 300},
    // Half orders: 0.5 is the first multiple of the half-order frequency itself, 1.5 the third
    // multiple of half the base, 9.5 the nineteenth.
    {"OrderHalf", {{50, 4}}, 0.5, false, 50, 4, 50},
    {"OrderOneAndAHalf", {{150, 4}}, 1.5, false, 150, 4, 150},
    {"OrderOneAndAHalfOnlyTheFirstMember", {{50, 4}}, 1.5, false, 150, 0, 150},
    {"OrderNineAndAHalf", {{950, 3}}, 9.5, false, 950, 3, 950},
    // Orders above 10 walk as many members.
    {"OrderEleven", {{1100, 2}}, 11, false, 1100, 2, 1100},
    // Outside the spectrum or no order.
    {"AboveTheLastLine", {{1199, 5}}, 1, true, 1199.5, 0, 1199.5},
    {"NegativeCentre", {{1, 5}}, 1, true, -3, 0, -3},
    {"OrderZero", {{100, 5}}, 0, true, 100, 0, 100},
    {"CentreZero", {{1, 5}, {2, 0}}, 1, true, 0, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(DefectSearch, HarmonicPeakWindows, ::testing::ValuesIn(kPeakCases),
                         [](const ::testing::TestParamInfo<PeakCase> &i) { return i.param.name; });

TEST(DefectSearch, HarmonicPeakBandAddsBothFlanksDownToTheValleys)
{
    //                    97  98  99 100 101 102 103 104
    std::vector<double> x(200, 0.5);
    const double flank[] = {1, 2, 5, 10, 5, 2, 1, 3};
    for (int i = 0; i < 8; ++i)
        x[std::size_t(97 + i)] = flank[i];
    x[96] = 3;
    TDefectSearch s;
    s.DirSpectrum = x;
    s.Df1 = 0.5;
    double amp = 0, band = 0;
    FindHarmonicPeak(s, 0, true, 1, false, 50, amp, band);
    EXPECT_DOUBLE_EQ(amp, 10);
    // The peak line counts once and each flank adds 5 + 2 + 1, so the sum is 26 x 0.5 = 13.
    EXPECT_DOUBLE_EQ(band, (10 + 5 + 2 + 1 + 5 + 2 + 1) * 0.5);
    // The envelope spectrum is not the one asked for.
    const std::vector<double> flat = Peaks(200, {});
    s.EnvSpectrum = flat;
    s.Df2 = 0.5;
    // amp and band still hold 10 and 13 from the first call, so the zeros below also show that a
    // miss overwrites old values.
    FindHarmonicPeak(s, 1, true, 1, false, 50, amp, band);
    EXPECT_EQ(amp, 0);
    EXPECT_EQ(band, 0);
}

TEST(DefectSearch, DigitWeights)
{
    // A weight code packs two weights into its decimal digits. Digits without a weight of their
    // own, such as 2, 5 and 9, count as 0.
    const std::pair<int, double> digits[] = {{0, 0}, {1, 1.0}, {2, 0}, {5, 0}, {6, 0.6}, {7, 0.71}, {8, 0.8}, {9, 0}};
    for (auto [d, w] : digits) {
        EXPECT_DOUBLE_EQ(WeightOfUnits(d), w) << d;
        // The 3 in the units place must have no influence on the weight of the tens.
        EXPECT_DOUBLE_EQ(WeightOfTens(10 * d + 3), w) << d;
    }
    // Slots run in half orders from slot 2 up, (slot - 2) / 2, so slot 4 is the shaft frequency
    // itself.
    EXPECT_DOUBLE_EQ(HalfOrder(3), 0.5);
    EXPECT_DOUBLE_EQ(HalfOrder(22), 10);
}

// The fold of one slot: the radial degree 2 (cut to 1) x the radial RMS over the norm 0.5, scaled
// by the threshold 20 / 10, weighted with the envelope degree 3, per weight code.
struct FoldCase {
    int slot;
    int code;
    double expected;
};

class DefectFold : public ::testing::TestWithParam<FoldCase> {};

// The tens digit weighs the square of the direction degree and the units digit that of the
// envelope degree. Here the direction side comes to 1 x 0.5 x 20 / 10 = 1 and the envelope side to
// 3, so code 68 gives sqrt(0.6 x 1 + 0.8 x 9). Code 10 leaves just the direction, code 1 just the
// envelope.
TEST_P(DefectFold, WeighsDirectionAndEnvelopeDegrees)
{
    const FoldCase &c = GetParam();
    // The expected value is worked out for this code, so a changed weight table stops the case
    // here instead of failing on a puzzling number.
    ASSERT_EQ(DefectWeightCodes[std::size_t(c.slot)], c.code);
    TDefectSearch s;
    s.DirFlags = {0, 1, 0, 0};
    s.In.Porog.fill(20);
    s.Bigs.HarmAmp[1][1][2] = 0.5;
    s.Bigs.HarmAmp[3][1][2] = 10;
    s.Bigs.DirDefect[1][std::size_t(c.slot)] = 2;
    s.Bigs.DirDefect[3][std::size_t(c.slot)] = 5;  // a row not in use counts for nothing
    s.Bigs.DefExtra[std::size_t(c.slot)] = 3;
    TBearingDiagResult r;
    // Slot 6 does not come from the fold, so a value already there must survive it.
    r.Defect[6] = 42;
    FoldDefectDegrees(s, r);
    EXPECT_NEAR(r.Defect[std::size_t(c.slot)], c.expected, 1e-12);
    EXPECT_EQ(r.Defect[6], 42);
    EXPECT_EQ(s.Bigs.DirDefect[1][std::size_t(c.slot)], 1);
    // The cut to 1 is written back to the table, and it also reaches rows whose direction is
    // switched off.
    EXPECT_EQ(s.Bigs.DirDefect[3][std::size_t(c.slot)], 1);
    // The envelope degree is not cut.
    EXPECT_EQ(s.Bigs.DefExtra[std::size_t(c.slot)], 3);
}

INSTANTIATE_TEST_SUITE_P(DefectSearch, DefectFold,
                         ::testing::Values(FoldCase{1, 77, std::sqrt(0.71 + 0.71 * 9)}, FoldCase{2, 68, std::sqrt(0.6 + 0.8 * 9)},
                                           FoldCase{3, 77, std::sqrt(0.71 + 0.71 * 9)}, FoldCase{4, 10, 1.0}, FoldCase{7, 10, 1.0},
                                           FoldCase{8, 1, 3.0}, FoldCase{11, 86, std::sqrt(0.8 + 0.6 * 9)}, FoldCase{15, 1, 3.0}),
                         [](const ::testing::TestParamInfo<FoldCase> &i) { return "Slot" + std::to_string(i.param.slot); });

// Slot 4 has code 10, so the result is the direction side alone: 0.8 x 0.5 = 0.4. A threshold of 0
// drops the scaling step rather than turning the degree into 0.
TEST(DefectSearch, FoldWithoutThresholdKeepsTheDirectionDegreeUnscaled)
{
    TDefectSearch s;
    s.DirFlags = {0, 0, 0, 1};
    s.In.Porog.fill(0);
    s.Bigs.HarmAmp[3][1][2] = 0.5;
    s.Bigs.DirDefect[3][4] = 0.8;
    TBearingDiagResult r;
    FoldDefectDegrees(s, r);
    EXPECT_DOUBLE_EQ(r.Defect[4], 0.4);
}

// The synthetic measurement: a decaying resonance struck at a bearing defect frequency, with a
// shaft line and a little noise; the direction spectrum is its amplitude spectrum, the envelope
// spectrum that of the envelope of the resonance band.
constexpr double kFs = 20480;
constexpr int kN = 16384;
constexpr double kFr = 25;

// In-place radix-2 transform. The size must be a power of two, which is not checked. The inverse
// divides by n, so a forward and an inverse pass give the input back.
void Fft(std::vector<std::complex<double>> &a, bool inverse)
{
    const std::size_t n = a.size();
    // Puts the values in bit-reversed order, which the butterflies below need. j counts up with
    // the carry running from the top bit down: for n = 8, i = 1, 2, 3 give j = 4, 2, 6. The test i
    // < j swaps each pair once; without it the second visit would undo the swap.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    // Joins neighbouring transforms of half the length into one of length len, until a single one
    // spans the array.
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const double ang = 2 * std::numbers::pi / double(len) * (inverse ? 1 : -1);
        const std::complex<double> wl(std::cos(ang), std::sin(ang));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> w(1);
            for (std::size_t k = 0; k < len / 2; ++k) {
                const auto u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= wl;
            }
        }
    }
    if (inverse)
        for (auto &v : a)
            v /= double(n);
}

std::vector<double> Amplitudes(const std::vector<std::complex<double>> &transform, std::size_t lines)
{
    std::vector<double> out(lines);
    for (std::size_t i = 0; i < lines; ++i)
        out[i] = std::abs(transform[i]) * 2 / kN;
    return out;
}

struct Spectra {
    std::vector<double> dir, env;
    double df = kFs / kN;
};

// Impulses at defectHz, each scaled by 1 + modulation x cos(shaft phase), ringing at 3 kHz.
Spectra DefectSignal(double defectHz, double modulation)
{
    std::vector<double> x(kN, 0.0);
    // A fixed seed gives the same noise on each run, so the expectations cannot fail by chance.
    // The upper 24 bits become a number from 0 up to 1, which ends as noise within 0.005 either
    // way.
    std::uint32_t seed = 12345;
    for (int i = 0; i < kN; ++i) {
        const double t = i / kFs;
        seed = seed * 1664525u + 1013904223u;
        x[std::size_t(i)] = 0.3 * std::sin(2 * std::numbers::pi * kFr * t) + 0.01 * (double(seed >> 8) / double(1 << 24) - 0.5);
    }
    for (double tn = 0.002; tn < kN / kFs; tn += 1 / defectHz) {
        const double scale = 1 + modulation * std::cos(2 * std::numbers::pi * kFr * tn);
        // Rounding up starts at the first sample not before the impulse, so dt is not negative and
        // the decay never begins above its full height.
        for (int i = int(std::ceil(tn * kFs)); i < kN; ++i) {
            const double dt = i / kFs - tn;
            // Ten time constants of 0.0008 s: the ringing has fallen to e^-10, about 0.00005 of
            // its start, and the rest can be left out.
            if (dt > 0.008)
                break;
            x[std::size_t(i)] += scale * std::exp(-dt / 0.0008) * std::sin(2 * std::numbers::pi * 3000 * dt);
        }
    }
    std::vector<std::complex<double>> transform(x.begin(), x.end());
    Fft(transform, false);
    Spectra s;
    s.dir = Amplitudes(transform, kN / 2);
    // The analytic signal of the 2..4 kHz band, its magnitude the envelope.
    std::vector<std::complex<double>> band(kN);
    for (int k = 0; k < kN / 2; ++k)
        if (k * s.df >= 2000 && k * s.df <= 4000)
            band[std::size_t(k)] = 2.0 * transform[std::size_t(k)];
    Fft(band, true);
    std::vector<std::complex<double>> env(kN);
    double mean = 0;
    for (int i = 0; i < kN; ++i)
        mean += std::abs(band[std::size_t(i)]) / kN;
    for (int i = 0; i < kN; ++i)
        env[std::size_t(i)] = std::abs(band[std::size_t(i)]) - mean;
    Fft(env, false);
    // 2048 lines of 1.25 Hz reach 2560 Hz.
    s.env = Amplitudes(env, 2048);
    return s;
}

// Runs one complete search in the constructor and keeps the tables, the result and the bearing for
// the checks. ratio chooses which frequency of the bearing the impulses follow.
struct SearchRun {
    TDefectSearch search;
    TBearingDiagResult result;
    TPodshRec bearing;

    explicit SearchRun(double TPodshRec::*ratio, double modulation)
    {
        ComputePodshFactors(25, 52, 9, 7.94, 0, bearing);  // a 6205
        search.In.BPFO = bearing.BPFO;
        search.In.BPFI = bearing.BPFI;
        search.In.BSF = bearing.BSF;
        search.In.FTF = bearing.FTF;
        search.In.Porog.fill(100);
        search.In.Porog[0] = 28;
        search.DirFlags = {0, 1, 0, 0};
        // The bearing factors are multiples of the shaft frequency, so they become hertz only
        // after multiplying by kFr.
        const Spectra sp = DefectSignal(bearing.*ratio * kFr, modulation);
        TWorkBlock work;
        work.ShaftFreq = kFr;
        result.VRms = 2;
        SearchBearingDefects(search, sp.dir, sp.env, int(sp.dir.size()), result, work, int(sp.env.size()), sp.df, sp.df);
    }
};

TEST(DefectSearch, OuterRaceImpulsesShowAsAnOuterRaceDefect)
{
    SearchRun run(&TPodshRec::BPFO, 0);
    const auto &d = run.result.Defect;
    // Wear and pits of the outer race are separate slots, 8 and 12, and either one counts as
    // recognising the fault.
    EXPECT_TRUE(d[8] > 0 || d[12] > 0) << d[8] << " " << d[12];
    EXPECT_EQ(d[10], 0);
    EXPECT_EQ(d[13], 0);
    EXPECT_EQ(d[14], 0);
    // Level 25 holds the ratio measured from the spectrum, again as a multiple of the shaft
    // frequency, and must lie within 1 % of the computed one.
    EXPECT_NEAR(run.search.Bigs.Levels[25], run.bearing.BPFO, 0.01 * run.bearing.BPFO);
    EXPECT_DOUBLE_EQ(run.search.Bigs.Levels[20], kFr);
    EXPECT_GT(run.search.Bigs.Levels[7], 0);
}

TEST(DefectSearch, InnerRaceImpulsesShowAsAnInnerRaceDefect)
{
    // The modulation lets the impulse height swing between 0.2 and 1.8 once per shaft turn, as
    // when a damaged spot on the turning ring passes in and out of the load. This puts sidebands
    // at shaft spacing around the defect lines.
    SearchRun run(&TPodshRec::BPFI, 0.8);
    const auto &d = run.result.Defect;
    EXPECT_TRUE(d[13] > 0 || d[10] > 0) << d[13] << " " << d[10];
    EXPECT_EQ(d[8], 0);
    EXPECT_EQ(d[12], 0);
    EXPECT_NEAR(run.search.Bigs.Levels[26], run.bearing.BPFI, 0.01 * run.bearing.BPFI);
}

TEST(DefectSearch, DegenerateInputsGiveNoDegrees)
{
    struct Case {
        std::string name;
        double fr;
        std::size_t lines;
        int n1;
    };
    // The last row claims 5000 lines where the spectra hold 1024, so the search has to limit the
    // count itself.
    const Case cases[] = {{"AllZero", 25, 1024, 1024}, {"NoShaftFrequency", 0, 1024, 1024}, {"CountBeyondTheSpectrum", 25, 1024, 5000}};
    for (const Case &c : cases) {
        std::vector<double> dir(c.lines, c.name == "AllZero" ? 0.0 : 1.0), env(c.lines, 0.0);
        if (c.name != "AllZero")
            for (std::size_t i = 0; i < c.lines; i += 7)
                env[i] = dir[i] = 3;
        TDefectSearch s;
        s.DirFlags = {0, 1, 0, 0};
        s.In.BPFO = 3.5;
        s.In.Porog.fill(100);
        s.In.Porog[0] = 28;
        TBearingDiagResult r;
        r.VRms = 1;
        // A mark in each slot shows which ones the search writes: slot 6 must keep its 7, while
        // the others must be reset to 0 when nothing is found.
        r.Defect.fill(7);
        TWorkBlock w;
        w.ShaftFreq = c.fr;
        SearchBearingDefects(s, dir, env, c.n1, r, w, c.n1, 1, 1);
        EXPECT_EQ(r.Defect[6], 7) << c.name;
        // The search drops its hold on the caller's spectra at the end, also when it finds
        // nothing.
        EXPECT_TRUE(s.DirSpectrum.empty() && s.EnvSpectrum.empty()) << c.name;
        if (c.name == "CountBeyondTheSpectrum") {
            // The area is that of the 1024 lines given: 1024 x 1 plus 147 lines raised by 2.
            EXPECT_DOUBLE_EQ(s.Bigs.Levels[4], 1024 + 2 * 147);
            // This row has a shaft frequency and real peaks, so its degrees are not held to 0.
            continue;
        }
        for (int j = 1; j <= 15; ++j)
            if (j != 6)
                EXPECT_EQ(r.Defect[std::size_t(j)], 0) << c.name << " slot " << j;
    }
}

TEST(DefectSearch, SecondSignalStartsFromClearedTables)
{
    SearchRun radial(&TPodshRec::BPFO, 0);
    // Without degrees from the first signal there would be nothing to clear, and the rest of the
    // test would prove nothing.
    ASSERT_TRUE(radial.result.Defect[8] > 0 || radial.result.Defect[12] > 0);
    // The axial signal of the same point is quiet: nothing of the radial search is left over.
    TDefectSearch &s = radial.search;
    // The same object is used again with just the axial direction switched on, and its tables are
    // left as the radial run filled them.
    s.DirFlags = {0, 0, 0, 1};
    const std::vector<double> quiet(2048, 0.0);
    TBearingDiagResult r;
    TWorkBlock w;
    w.ShaftFreq = kFr;
    SearchBearingDefects(s, quiet, quiet, 2048, r, w, 2048, 1.25, 1.25);
    for (int j = 1; j <= 15; ++j)
        EXPECT_EQ(r.Defect[std::size_t(j)], 0) << j;
    // Looks at the radial row, which the axial signal does not use: leftovers there would
    // otherwise go unnoticed. Slots 3 to 22 are orders 0.5 to 10.
    for (int k = 3; k <= 22; ++k)
        EXPECT_EQ(s.Bigs.HarmAmp[1][1][std::size_t(k)], 0) << k;
}

}  // namespace
