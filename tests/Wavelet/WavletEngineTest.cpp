// The wavelet engine: its sums against the plain loop over every sample, the transform of lines
// and sines, the parameter checks, the workers and their stop, modulus, phase and skeleton.
#include "Wavelet/WavletEngine.h"
#include "Wavelet/WavletLiteral.h"

#include <QDir>

#include <chrono>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <thread>

namespace {

int ThreadsListed() { return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size()); }

// The threads of the process once those that have ended are gone: the kernel wakes the joining
// thread before it takes an ended thread out of /proc/self/task, so a loaded machine can list a
// joined worker for a moment. A worker still running stays listed and the count stays high.
int ThreadsAfterJoin(int expected)
{
    for (int i = 0; i < 200 && ThreadsListed() > expected; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return ThreadsListed();
}

// A progress that counts event rounds and sets its stop after a number of them, as the progress
// window's Cancel button does.
struct TCountingProgress : TWavletProgress {
    std::atomic<bool> stop{false};
    int events = 0, stopAfter = -1, gaugeMax = 0, lastPosition = 0;
    std::vector<int> positions;
    void SetGauge(int, int maximum, int position) override
    {
        gaugeMax = maximum;
        lastPosition = position;
        positions.push_back(position);
    }
    void SetElapsed(const QString &) override {}
    void SetPredicted(const QString &) override {}
    void ProcessEvents() override
    {
        if (++events == stopAfter)
            stop = true;
    }
};

std::vector<double> Noise(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> dist(0, 1);
    std::vector<double> x(static_cast<std::size_t>(n));
    for (double &v : x)
        v = dist(rng) + 0.3 * std::sin(0.37 * double(&v - x.data()));
    return x;
}

struct TEngine {
    TWavlet w;
    TEngine(int lines, const std::vector<double> &x, int minPeriod, int maxPeriod, double step = 0.001, int first = 1)
    {
        EXPECT_EQ(w.SetParams(lines, int(x.size()), minPeriod, maxPeriod, step, first, first + int(x.size()) - 1), 0);
        for (std::size_t k = 0; k < x.size(); ++k)
            w.SetSample(int(k) + 1, x[k]);
    }
};

}  // namespace

TEST(WavletLine, SumsAreThoseOfTheFullLoopToTheLastBit)
{
    // Short and long periods: interior samples, both ends, and lines whose kernel is wider than
    // the signal, where every sample has its own fit.
    const std::vector<double> x = Noise(700, 7);
    for (double period : {2.0, 3.0, 7.5, 12.0, 50.0, 200.0, 900.0}) {
        const double f = 1 / period;
        std::vector<double> s(x.size(), -1), c(x.size(), -1), ls(x.size(), -2), lc(x.size(), -2);
        ASSERT_TRUE(CalcWavletLine(f, x, s.data(), c.data()));
        ASSERT_TRUE(wavelet_literal::Line(f, x, ls.data(), lc.data()));
        EXPECT_EQ(std::memcmp(s.data(), ls.data(), s.size() * sizeof(double)), 0) << period;
        EXPECT_EQ(std::memcmp(c.data(), lc.data(), c.size() * sizeof(double)), 0) << period;
    }
    // A single sample has no trend to fit: the line stops without sums.
    std::vector<double> one{1.0}, s1{5}, c1{5};
    EXPECT_FALSE(CalcWavletLine(0.2, one, s1.data(), c1.data()));
    EXPECT_EQ(s1[0], 5);
}

TEST(WavletEngine, ConstantsAndStraightLinesGiveZeroSums)
{
    for (auto line : {std::pair{5.0, 0.0}, std::pair{0.0, 0.25}, std::pair{-3.0, 1.5}}) {
        std::vector<double> x(800);
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] = line.first + line.second * double(i);
        TEngine e(20, x, 3, 40);
        ASSERT_EQ(CalcWavlet(e.w, nullptr), 0);
        double worst = 0;
        for (int k = 0; k < 20; ++k)
            for (std::size_t j = 0; j < x.size(); ++j)
                worst = std::max({worst, std::fabs(e.w.SinRows[std::size_t(k)][j]), std::fabs(e.w.CosRows[std::size_t(k)][j])});
        // Relative to the signal's own size (up to 1200 for the steepest line).
        EXPECT_LT(worst, 1e-9 * 1200) << line.first << " " << line.second;
        EXPECT_TRUE(e.w.Complete);
    }
}

TEST(WavletEngine, SineOfPeriodTenPeaksOnTheNearestLine)
{
    std::vector<double> x(1000);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = std::sin(2 * M_PI * double(i) / 10);
    TEngine e(20, x, 3, 12);
    ASSERT_EQ(CalcWavlet(e.w, nullptr), 0);
    ASSERT_EQ(e.w.CalcModulePhase(), 0);
    EXPECT_NEAR(double(e.w.LineStep(20)), 0.0958333, 1e-6);
    const int mid = 500;
    for (int k = 2; k <= 20; ++k)
        EXPECT_GT(e.w.Module(k, mid), e.w.Module(k - 1, mid)) << k;
    EXPECT_GT(e.w.MaxModule, 0);
}

TEST(WavletEngine, ParametersAreCheckedInOrder)
{
    struct TCase {
        int lines, count, minP, maxP;
        long double step, first, last;
        int result, error;
    };
    const TCase cases[] = {
        {20, 100, 1, 12, 0.001L, 1, 100, -1, 1},    // period below 2
        {20, 100, 12, 3, 0.001L, 1, 100, -1, 2},    // periods the wrong way round
        {20, 100, 1, 0, 0.001L, 1, 100, -1, 1},     // the shortest period is tested first
        {20, 100, 5, 5, 0.001L, 1, 100, 0, 0},      // equal periods are one frequency
        {0, 100, 3, 12, 0.001L, 1, 100, -1, 0},     // no line
        {20, 0, 3, 12, 0.001L, 1, 100, -1, 0},      // no sample
        {20, 100, 3, 12, 0, 1, 100, -1, 0},         // no step
        {20, 100, 3, 12, 0.001L, 100, 100, -1, 0},  // last shown not after the first
        {20, 100, 3, 12, 0.001L, 0, 100, -1, 0},    // first sample 0
        {20, 6554, 3, 12, 0.001L, 1, 6554, -1, 0},  // longer than a row holds
        {16385, 10, 3, 12, 0.001L, 1, 10, -1, 0},   // more lines than the engine holds
    };
    for (const TCase &c : cases) {
        TWavlet w;
        EXPECT_EQ(w.SetParams(c.lines, c.count, c.minP, c.maxP, c.step, c.first, c.last), c.result) << c.lines << " " << c.minP;
        EXPECT_EQ(w.ErrorCode, c.error) << c.lines << " " << c.minP;
        EXPECT_EQ(w.HasArrays(), c.result == 0);
    }
    TWavlet w;
    EXPECT_EQ(w.SetSample(1, 1), -1);
    ASSERT_EQ(w.SetParams(3, 10, 3, 12, 0.002L, 101, 110), 0);
    EXPECT_EQ(w.SetSample(0, 1), -2);
    EXPECT_EQ(w.SetSample(11, 1), -2);
    EXPECT_EQ(w.SetSample(10, 1), 0);
    EXPECT_EQ(w.Head.LastSample, 110);
    EXPECT_NEAR(double(w.SampleTime(1)), 0.202, 1e-12);
    TWavlet hz;
    ASSERT_EQ(hz.SetParams(20, 10, 3, 12, 0.001L, 1, 10), 0);
    EXPECT_NEAR(double(hz.LineFreq(1)), 333.333333, 1e-5);
    EXPECT_NEAR(double(hz.LineFreq(20)), (1.0 / 3 - 19 * (1.0 / 3 - 1.0 / 12) / 20) / 0.001, 1e-9);
}

TEST(WavletEngine, WorkersPerLineCountAndAllLinesFilled)
{
    const std::vector<double> x = Noise(300, 3);
    for (auto [lines, workers] : {std::pair{1, 1}, std::pair{5, 5}, std::pair{20, 8}, std::pair{37, 8}}) {
        TEngine e(lines, x, 3, 30);
        TWavletRunStats stats;
        TCountingProgress progress;
        const int before = ThreadsListed();
        ASSERT_EQ(CalcWavlet(e.w, &progress, &stats), 0);
        EXPECT_EQ(ThreadsAfterJoin(before), before);
        EXPECT_EQ(stats.Workers, workers) << lines;
        EXPECT_GE(stats.WorkersStarted, 1);
        EXPECT_LE(stats.WorkersStarted, workers);
        EXPECT_EQ(progress.gaugeMax, lines);
        EXPECT_EQ(progress.lastPosition, std::max(1, lines));
        // Every line holds the sums its own line computation gives.
        for (int k = 1; k <= lines; ++k) {
            std::vector<double> xs(x.size()), s(x.size()), c(x.size());
            for (std::size_t i = 0; i < x.size(); ++i)
                xs[i] = double(e.w.Samples[i]);
            ASSERT_TRUE(CalcWavletLine(double(e.w.LineStep(k)), xs, s.data(), c.data()));
            EXPECT_EQ(s, e.w.SinRows[std::size_t(k - 1)]) << k;
            EXPECT_EQ(c, e.w.CosRows[std::size_t(k - 1)]) << k;
        }
    }
}

TEST(WavletEngine, StopReturnsMinusSevenWithEveryThreadJoined)
{
    const std::vector<double> x = Noise(6000, 11);
    TEngine e(200, x, 3, 900);
    TCountingProgress progress;
    progress.stopAfter = 5;
    const int before = ThreadsListed();
    EXPECT_EQ(CalcWavlet(e.w, &progress, nullptr, &progress.stop), -7);
    EXPECT_EQ(ThreadsAfterJoin(before), before);
    EXPECT_FALSE(e.w.Complete);
    // The last lines were never dealt out.
    for (double v : e.w.SinRows.back())
        ASSERT_EQ(v, 0);
    // A stop already set before the start deals out a single line at most.
    TEngine again(50, Noise(500, 1), 3, 12);
    const std::atomic<bool> stopped{true};
    EXPECT_EQ(CalcWavlet(again.w, nullptr, nullptr, &stopped), -7);
    EXPECT_EQ(ThreadsAfterJoin(before), before);
    // The program-wide flag of the window is not the engine's stop.
    WavletStop = true;
    TEngine unstopped(4, Noise(300, 2), 3, 12);
    EXPECT_EQ(CalcWavlet(unstopped.w, nullptr), 0);
    WavletStop = false;
}

// Lines without sums make the transform partial: counted, reported, never marked whole.
TEST(WavletEngine, LinesWithoutAKernelFitAreCountedAndLeaveThePartialTransform)
{
    // A single sample has no trend to fit on any line. The parameter checks let no signal that
    // short through, so the samples of a two-sample transform are cut to one.
    TEngine single(6, {1.0, -1.0}, 3, 12);
    single.w.Samples.resize(1);
    EXPECT_EQ(CalcWavlet(single.w, nullptr), -5);
    EXPECT_EQ(single.w.FailedLines, 6);
    EXPECT_FALSE(single.w.Complete);

    // A whole computation afterwards counts from zero again.
    TEngine whole(6, Noise(400, 4), 3, 12);
    whole.w.FailedLines = 3;
    EXPECT_EQ(CalcWavlet(whole.w, nullptr), 0);
    EXPECT_EQ(whole.w.FailedLines, 0);
    EXPECT_TRUE(whole.w.Complete);
}

TEST(WavletEngine, ModulusAndPhaseQuadrants)
{
    TWavlet w;
    ASSERT_EQ(w.SetParams(1, 5, 3, 12, 0.001L, 1, 5), 0);
    const double S[] = {1, 0, -1, 0, 3}, C[] = {0, 1, 0, -1, 4};
    for (int j = 0; j < 5; ++j) {
        w.SinRows[0][std::size_t(j)] = S[j];
        w.CosRows[0][std::size_t(j)] = C[j];
    }
    ASSERT_EQ(w.CalcModulePhase(), 0);
    const double phase[] = {0, 90, 180, 270};
    for (int j = 0; j < 4; ++j) {
        EXPECT_NEAR(w.Phase(1, j + 1), phase[j], 1e-6) << j;
        EXPECT_DOUBLE_EQ(w.Module(1, j + 1), 1);
    }
    EXPECT_DOUBLE_EQ(w.Module(1, 5), 5);
    EXPECT_EQ(w.MaxModule, 5);
    EXPECT_NEAR(double(w.MaxPhase), 270, 1e-6);
}

TEST(WavletEngine, SkeletonKeepsStrictMaximaAboveTheThreshold)
{
    TWavlet w;
    ASSERT_EQ(w.SetParams(4, 4, 3, 12, 0.001L, 1, 4), 0);
    // Columns: a peak on line 2; equal neighbours on lines 2 and 3; rising to the last line;
    // falling from the first line.
    const double m[4][4] = {{1, 1, 1, 9}, {5, 4, 2, 3}, {2, 4, 3, 2}, {1, 1, 8, 1}};
    for (int k = 0; k < 4; ++k)
        for (int j = 0; j < 4; ++j)
            w.ModuleRows[std::size_t(k)][std::size_t(j)] = m[k][j];
    w.MaxModule = 10;
    w.CalcSkelet(0);
    auto kept = [&](int k, int j) { return w.SkeletRows[std::size_t(k)][std::size_t(j)]; };
    EXPECT_EQ(kept(1, 0), 5);
    EXPECT_EQ(kept(0, 0) + kept(2, 0) + kept(3, 0), 0);
    EXPECT_EQ(kept(1, 1) + kept(2, 1), 0);  // equal neighbours keep neither
    EXPECT_EQ(kept(3, 2), 8);
    EXPECT_EQ(kept(0, 3), 9);
    EXPECT_EQ(kept(1, 3) + kept(2, 3) + kept(3, 3), 0);
    // 60 % of 10: only values above 6 stay.
    w.CalcSkelet(60);
    EXPECT_EQ(kept(1, 0), 0);
    EXPECT_EQ(kept(3, 2), 8);
    EXPECT_EQ(kept(0, 3), 9);
    w.CalcSkelet(100);
    for (const auto &row : w.SkeletRows)
        for (double v : row)
            EXPECT_EQ(v, 0);
}

TEST(WavletEngine, TimeTexts)
{
    EXPECT_EQ(MsToTimeText(3723000), QStringLiteral("01:02:03"));
    EXPECT_EQ(MsToTimeText(360000000), QStringLiteral("100:00:00"));
    EXPECT_EQ(MsToTimeText(999), QStringLiteral("00:00:00"));
    EXPECT_EQ(MsToTimeText(59999), QStringLiteral("00:00:59"));
}
