// Synchronous harmonics with phase calibration, and the spectral component list.
#include "PreobrTestSupport.h"

#include "archive/ZamerFile.h"
#include "archive/ZamerLevels.h"
#include "signal/Garm.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace preobrtest;

namespace {

// Sum of harmonics k*F with amplitude amp(k) and lag phase(k) degrees.
std::function<double(double)> Harmonics(double f, int count, std::function<double(int)> amp, std::function<double(int)> phase)
{
    return [=](double t) {
        double y = 0;
        for (int k = 1; k <= count; ++k)
            y += amp(k) * std::sin(2 * kPi * k * f * t - phase(k) * kPi / 180);
        return y;
    };
}

// A measurement file of one unbound time channel, optionally with a phase calibration block.
struct TMeasurement {
    QTemporaryDir dir;
    QString path;

    TMeasurement(const std::function<double(double)> &f, int n, double dx, const TPhaseCalibration *cal, double rpm)
    {
        path = dir.filePath(QStringLiteral("M3240101.001"));
        auto file = TZamerFile::CreateNew(path, 1);
        TZamerInfo info = file->GetInfo();
        info.UnboundCount = 1;
        file->SetInfo(info);
        if (rpm > 0)
            file->SetTechParam(70, rpm);
        TZamerChannelHeader h;
        h.SignalType = stSignal;
        h.Units = euVelocity;
        h.DX = dx;
        h.XLast = (n - 1) * dx;
        h.PointCount = n;
        std::vector<double> samples(n);
        for (int i = 0; i < n; ++i) {
            samples[i] = f(i * dx);
            h.Peak = std::max(h.Peak, std::fabs(samples[i]));
        }
        // Samples are stored as 16-bit codes scaled by the peak.
        file->SetChannelHeader(1, h);
        file->WriteSamples(1, samples.data(), std::int32_t(samples.size() * 8));
        if (cal) {
            const QByteArray bytes = cal->ToBytes();
            file->WriteChannelBlock(1, 14, bytes.constData(), std::int32_t(bytes.size()));
        }
    }
};

TPhaseCalibration Calibration()
{
    TPhaseCalibration cal;
    cal.Count = 3;
    cal.Points[0] = {0, 10};
    cal.Points[1] = {100, 30};
    cal.Points[2] = {200, 50};
    cal.Delay = 1;
    cal.DelayBase = 36;  // 1/36 of a turn: 10 degrees
    return cal;
}

}  // namespace

TEST(CalcGarm, HarmonicsInsideTheAnalysisBand)
{
    // 2560 samples per second: F = 25 Hz allows trunc(2560 / 2.56 / 25) = 40 harmonics, so all
    // ten are computed; F = 150 Hz allows 6.
    const double dx = 1.0 / 2560;
    auto amp = [](int k) { return 1.0 + k; };
    auto lag = [](int k) { return 17.0 * k; };
    auto sig = TimeSignal(2560, dx, euVelocity, Harmonics(25, 10, amp, lag));
    int count = 10;
    TGarmArray a{}, p{};
    CalcGarmAll(sig.get(), 25, count, a, p);
    EXPECT_EQ(count, 10);
    for (int k = 1; k <= 10; ++k) {
        EXPECT_NEAR(a[k - 1], amp(k), 1e-9) << k;
        EXPECT_NEAR(AngleDiff(p[k - 1], lag(k)), 0, 1e-7) << k;
        EXPECT_GE(p[k - 1], 0);
        EXPECT_LT(p[k - 1], 360);
    }

    auto fast = TimeSignal(2560, dx, euVelocity, Harmonics(150, 6, amp, lag));
    count = 10;
    CalcGarmAll(fast.get(), 150, count, a, p);
    EXPECT_EQ(count, 6);
    for (int k = 1; k <= 6; ++k)
        EXPECT_NEAR(a[k - 1], amp(k), 0.05 * amp(k)) << k;
    for (int k = 7; k <= 10; ++k)
        EXPECT_EQ(a[k - 1], 0) << k;

    count = 25;  // capped at 10
    CalcGarmAll(sig.get(), 25, count, a, p);
    EXPECT_EQ(count, 10);
    count = 3;
    CalcGarmAll(sig.get(), 25, count, a, p);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(a[3], 0);
}

TEST(CalcGarm, WholeRevolutionsOnly)
{
    // 10 Hz at 1000 samples per second: 100 samples per revolution. The amplitude changes
    // after the revolutions that must be analysed, so the interval used shows in the result.
    const double dx = 0.001;
    struct Case {
        int revolutions;  // in the signal
        int used;         // analysed
    };
    for (const Case &c : {Case{100, 20}, Case{2, 2}}) {
        const double change = c.used / 10.0;
        const int n = c.revolutions == 2 ? 250 : c.revolutions * 100;  // 2.5 revolutions
        auto sig = TimeSignal(n, dx, euVelocity, [&](double t) { return (t < change - 1e-9 ? 1.0 : 5.0) * std::sin(2 * kPi * 10 * t); });
        int count = 1;
        TGarmArray a{}, p{};
        CalcGarmAll(sig.get(), 10, count, a, p);
        EXPECT_NEAR(a[0], 1.0, 1e-9) << c.revolutions;
    }
    // An interval of samples: the second second only.
    auto sig = TimeSignal(2000, dx, euVelocity, [](double t) { return (t < 0.9995 ? 1.0 : 2.0) * std::sin(2 * kPi * 10 * t); });
    int count = 1;
    TGarmArray a{}, p{};
    CalcGarm(sig.get(), 1001, 2000, 10, count, a, p);
    EXPECT_NEAR(a[0], 2.0, 1e-9);
    EXPECT_NEAR(AngleDiff(p[0], 0), 0, 1e-7);
}

TEST(CalcGarm, ZeroResultsForWhatCannotBeAnalysed)
{
    auto sig = TimeSignal(1000, 0.001, euVelocity, [](double t) { return std::sin(2 * kPi * 10 * t); });
    auto spc = Spectrum(stSpectr, 100, 1, euVelocity, [](int) { return 1.0; });
    auto noDx = TimeSignal(1000, 0.001, euVelocity, [](double t) { return std::sin(2 * kPi * 10 * t); });
    noDx->Header.DX = 0;
    struct Case {
        TDBLevel *level;
        double f;
        int countBack;
    };
    // 1000 Hz sampling over 2.56 leaves no harmonic of 500 Hz.
    const Case cases[] = {{spc.get(), 10, 5}, {sig.get(), 0, 5}, {sig.get(), -3, 5}, {noDx.get(), 10, 5}, {sig.get(), 500, 5}, {nullptr, 10, 5}};
    for (const Case &c : cases) {
        int count = 5;
        TGarmArray a, p;
        a.fill(7);
        p.fill(7);
        CalcGarmAll(c.level, c.f, count, a, p);
        EXPECT_EQ(count, c.countBack) << c.f;
        for (int k = 0; k < kGarmCount; ++k) {
            EXPECT_EQ(a[k], 0);
            EXPECT_EQ(p[k], 0);
        }
    }
}

TEST(CalcGarm, FirstHarmonicBelowTheNoiseLimitIsZero)
{
    for (double amplitude : {0.009, 0.011, 3.0}) {
        auto sig = TimeSignal(1000, 0.001, euVelocity, [&](double t) { return amplitude * std::sin(2 * kPi * 10 * t - kPi / 3); });
        double a = -1, p = -1;
        CalcFirstGarm(sig.get(), 10, a, p);
        if (amplitude < 0.01) {
            EXPECT_EQ(a, 0);
            EXPECT_EQ(p, 0);
        } else {
            EXPECT_NEAR(a, amplitude, 1e-9);
            EXPECT_NEAR(p, 60, 1e-6);
        }
    }
    auto spc = Spectrum(stSpectr, 100, 1, euVelocity, [](int) { return 1.0; });
    double a = -1, p = -1;
    CalcFirstGarm(spc.get(), 10, a, p);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(p, 0);
}

TEST(CalcGarm, PhaseCalibrationOfTheChannel)
{
    // Curve 10 deg at 0 Hz, 30 at 100 Hz, 50 at 200 Hz; delay 10 deg. Harmonic k of 25 Hz
    // lagging by lag(k) reads lag(k) + curve(25 k) - 10.
    const double dx = 1.0 / 2560;
    auto lag = [](int k) { return 40.0 + 5 * k; };
    const TPhaseCalibration cal = Calibration();
    TMeasurement m(Harmonics(25, 10, [](int) { return 1.0; }, lag), 2560, dx, &cal, 0);
    TMeasurement plain(Harmonics(25, 10, [](int) { return 1.0; }, lag), 2560, dx, nullptr, 0);
    TNaprDBLevel napr(nullptr, m.path, 1, 0);
    TNaprDBLevel uncalibrated(nullptr, plain.path, 1, 0);
    int count = 10;
    TGarmArray a{}, p{}, a0{}, p0{};
    CalcGarmAll(&napr, 25, count, a, p);
    ASSERT_EQ(count, 10);
    count = 10;
    CalcGarmAll(&uncalibrated, 25, count, a0, p0);
    for (int k = 1; k <= 10; ++k) {
        const double f = 25.0 * k;
        const double curve = f >= 200 ? 50 : 10 + 20 * f / 100;
        EXPECT_NEAR(a[k - 1], 1.0, 1e-3) << k;
        EXPECT_NEAR(AngleDiff(p[k - 1], lag(k) + curve - 10), 0, 0.05) << k;
        EXPECT_NEAR(AngleDiff(p0[k - 1], lag(k)), 0, 0.05) << k;
        EXPECT_NEAR(AngleDiff(p[k - 1], p0[k - 1] + curve - 10), 0, 1e-3) << k;
    }
}

TEST(CalcGarm, FirstHarmonicAtTheMeasurementsShaftSpeed)
{
    const double dx = 1.0 / 2560;
    TMeasurement m([](double t) { return 2 * std::sin(2 * kPi * 25 * t - kPi / 2); }, 2560, dx, nullptr, 1500);
    TZamerDBLevel zamer(nullptr, m.path);
    auto napr = std::make_unique<TNaprDBLevel>(&zamer, m.path, 1, 0);
    double f = -1, a = -1, p = -1;
    CalcFirstGarmAuto(napr.get(), f, a, p);
    EXPECT_DOUBLE_EQ(f, 25);
    EXPECT_NEAR(a, 2, 1e-3);
    EXPECT_NEAR(AngleDiff(p, 90), 0, 0.05);

    // Without a measurement above, or without a speed, nothing is computed.
    auto loose = TimeSignal(2560, dx, euVelocity, [](double t) { return std::sin(2 * kPi * 25 * t); });
    CalcFirstGarmAuto(loose.get(), f, a, p);
    EXPECT_EQ(f, 0);
    EXPECT_EQ(a, 0);
    TMeasurement still([](double t) { return std::sin(2 * kPi * 25 * t); }, 256, dx, nullptr, 0);
    TZamerDBLevel z2(nullptr, still.path);
    auto n2 = std::make_unique<TNaprDBLevel>(&z2, still.path, 1, 0);
    CalcFirstGarmAuto(n2.get(), f, a, p);
    EXPECT_EQ(f, 0);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(p, 0);
}

TEST(GarmHelpers, InterpolateTable)
{
    const TPhaseCalibration cal = Calibration();
    struct Case {
        float f, phase;
    };
    for (const Case &c : {Case{-5, 10}, Case{0, 10}, Case{50, 20}, Case{100, 30}, Case{150, 40}, Case{200, 50}, Case{999, 50}})
        EXPECT_FLOAT_EQ(InterpolateTable(&cal, c.f), c.phase) << c.f;
    EXPECT_EQ(InterpolateTable(nullptr, 50), 0);
    TPhaseCalibration empty;
    EXPECT_EQ(InterpolateTable(&empty, 50), 0);
}

TEST(GarmHelpers, LagrangeThroughEquallySpacedNodes)
{
    // A polynomial of degree k-1 is reproduced exactly anywhere, also between and beyond nodes.
    auto poly = [](int k, double x) {
        double v = 0, xp = 1;
        for (int d = 0; d < k; ++d, xp *= x)
            v += (d + 1) * 0.5 * xp;
        return v;
    };
    for (int k = 3; k <= 6; ++k) {
        const double x1 = 2, h = 0.5;
        double y[6];
        for (int j = 0; j < k; ++j)
            y[j] = poly(k, x1 + j * h);
        for (double x : {2.0, 2.3, 3.1, 4.0, 1.0})
            EXPECT_NEAR(LagrangeValue(k, y, h, x1, x), poly(k, x), 1e-9 * std::max(1.0, std::fabs(poly(k, x)))) << k << " " << x;
    }
    const double y[7] = {1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(LagrangeValue(2, y, 1, 0, 0.5), 0);
    EXPECT_EQ(LagrangeValue(7, y, 1, 0, 0.5), 0);
    // The three-node form around node 2.
    const double r = 0.3;
    EXPECT_NEAR(LagrangeValue(3, y, 1, 0, 1 + r), y[0] * r * (r - 1) / 2 + y[1] * (1 - r * r) + y[2] * r * (r + 1) / 2, 1e-12);
}

TEST(GarmSpectrum, IsolatedLineAndRefinedPeak)
{
    LoadStandardTable();
    // One line alone (neighbours at most half its height): exactly that line.
    auto single = Spectrum(stSpectr, 100, 2.0, euAcceleration, [](int i) { return i == 30 ? 5.0 : i == 31 ? 2.5 : 0.0; },
                           [](int i) { return 1.5 * i; });
    auto g = Convert(single.get(), stGarm, euAcceleration);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->Header.SignalType, stGarm);
    ASSERT_EQ(g->Header.PointCount, 1);
    {
        TReader r(g.get());
        EXPECT_DOUBLE_EQ(r.X(1), 58.0);
        EXPECT_DOUBLE_EQ(r.Y(1), 5.0);
        EXPECT_DOUBLE_EQ(r.Phase(1), 45.0);
        EXPECT_DOUBLE_EQ(g->Header.Peak, 5.0);
        EXPECT_DOUBLE_EQ(g->Header.XFirst, 0);
    }

    // A smooth peak between lines: the interpolation finds its top.
    auto broad = Spectrum(stSpectr, 100, 1.0, euAcceleration, [](int i) {
        const double x = i - 1;
        return std::max(0.0, 100 - (x - 50.3) * (x - 50.3));
    });
    auto h = Convert(broad.get(), stGarm, euAcceleration);
    ASSERT_TRUE(h);
    ASSERT_EQ(h->Header.PointCount, 1);
    TReader r(h.get());
    EXPECT_NEAR(r.X(1), 50.3, 0.001);
    EXPECT_NEAR(r.Y(1), 100.0, 0.001);
    // The area of the region: the trapezoids from where it rose above the threshold.
    EXPECT_GT(r.Extra(1), 0);
    EXPECT_DOUBLE_EQ(h->Header.Aux1, r.Extra(1));
}

TEST(GarmSpectrum, TriangleAreasAndThresholdOfVelocity)
{
    LoadStandardTable();
    // Peaks of heights 1 and 3 on a 0.5 Hz grid: each isolated line is a triangle of area
    // height * df. For velocity with an RMS value the reference is 1.5 * Skz: with Skz 20
    // the threshold is 1.2 and the peak of 1 is not listed.
    auto spc = Spectrum(stSpectr, 40, 0.5, euVelocity, [](int i) { return i == 10 ? 1.0 : i == 20 ? 3.0 : 0.0; });
    auto all = Convert(spc.get(), stGarm, euVelocity);
    ASSERT_TRUE(all);
    ASSERT_EQ(all->Header.PointCount, 2);
    {
        TReader r(all.get());
        EXPECT_DOUBLE_EQ(r.Extra(1), 0.5);
        EXPECT_DOUBLE_EQ(r.Extra(2), 1.5);
        EXPECT_DOUBLE_EQ(all->Header.Aux1, 2.0);
    }
    spc->Header.Skz = 20;
    auto high = Convert(spc.get(), stGarm, euVelocity);
    ASSERT_TRUE(high);
    ASSERT_EQ(high->Header.PointCount, 1);
    TReader r(high.get());
    EXPECT_DOUBLE_EQ(r.Y(1), 3.0);
}

TEST(GarmSpectrum, TooManyPeaksRaiseTheThreshold)
{
    LoadStandardTable();
    struct Case {
        double low;      // height of every other peak
        int components;  // in the result
    };
    // 200 peaks: with half of them at 50 % of the highest, the threshold rises until only the
    // 100 high ones pass; with all at full height, the first 128 are kept.
    for (const Case &c : {Case{0.5, 100}, Case{1.0, 128}}) {
        auto spc = Spectrum(stSpectr, 601, 1.0, euAcceleration, [&](int i) {
            if (i % 3 != 2 || i > 600)
                return 0.0;
            return (i / 3) % 2 == 0 ? 1.0 : c.low;
        });
        auto g = Convert(spc.get(), stGarm, euAcceleration);
        ASSERT_TRUE(g);
        ASSERT_EQ(g->Header.PointCount, c.components) << c.low;
        TReader r(g.get());
        EXPECT_DOUBLE_EQ(r.Y(1), 1.0);
        if (c.low == 1.0) {
            EXPECT_DOUBLE_EQ(r.X(1), 1.0);
            EXPECT_DOUBLE_EQ(r.X(128), 1.0 + 127 * 3);
        }
    }
}

TEST(GarmSpectrum, PeaksAtTheEndOfTheLines)
{
    LoadStandardTable();
    struct Case {
        std::vector<double> y;
        int components;
    };
    const Case cases[] = {
        {{0, 0, 0, 0, 5, 3, 1}, 1},  // falling side runs to the last line
        {{0, 0, 0, 0, 0, 5, 1}, 1},  // peak on the line before the last
        {{0, 0, 0, 0, 1, 3, 5}, 0},  // still rising at the last line
        {{5, 1, 0, 0, 0, 0, 0}, 1},  // falling from the first line
    };
    for (const Case &c : cases) {
        auto spc = Spectrum(stSpectr, int(c.y.size()), 1.0, euAcceleration, [&](int i) { return c.y[i - 1]; });
        auto g = Convert(spc.get(), stGarm, euAcceleration);
        ASSERT_TRUE(g);
        EXPECT_EQ(g->Header.PointCount, c.components) << c.y[4] << c.y[5] << c.y[6];
    }
}
