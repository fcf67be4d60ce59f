// Integration, differentiation, mean and baseline removal.
#include "PreobrTestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <cstdint>

using namespace preobrtest;

namespace {

class PreobrUnits : public ::testing::Test {
protected:
    void SetUp() override
    {
        LoadStandardTable();
        SpectrumWindowKind = 1;
    }
};

}  // namespace

TEST_F(PreobrUnits, IntegratedVelocitySineIsDisplacement)
{
    // 100 periods of 50 Hz at 2500 samples per second; V mm/s gives V*1000/(2 pi f) um,
    // lagging by 90 degrees (a sine becomes minus a cosine).
    const double f = 50, v = 4, dx = 1.0 / 2500;
    const int n = 5000;
    auto sig = TimeSignal(n, dx, euVelocity, [&](double t) { return v * std::sin(2 * kPi * f * t); });
    sig->Header.PhaseOffsetA = 10;
    sig->Header.Skz = 2.8;
    auto dis = Convert(sig.get(), stSignal, euDisplacement);
    ASSERT_TRUE(dis);
    const TSignalHeader &h = dis->Header;
    EXPECT_EQ(h.Units, euDisplacement);
    EXPECT_EQ(h.SignalType, stSignal);
    EXPECT_DOUBLE_EQ(h.PhaseOffsetA, 100);
    EXPECT_DOUBLE_EQ(h.Skz, 2.8);
    EXPECT_EQ(h.PointCount, n);
    const double d = v * 1000 / (2 * kPi * f);
    TReader r(dis.get());
    double worst = 0, peak = 0;
    for (int i = 1; i <= n; ++i) {
        worst = std::max(worst, std::fabs(r.Y(i) - (-d * std::cos(2 * kPi * f * (i - 1) * dx))));
        peak = std::max(peak, std::fabs(r.Y(i)));
    }
    EXPECT_LT(worst, 0.01 * d);
    EXPECT_DOUBLE_EQ(h.Peak, peak);
}

TEST_F(PreobrUnits, IntegrationRemovesDriftAndOffset)
{
    // An acceleration with an offset would integrate into a ramp; mean and baseline removal
    // keep the velocity centred on the sine.
    const double f = 40, a = 1, dx = 1.0 / 2000;
    const int n = 4000;
    auto sig = TimeSignal(n, dx, euAcceleration, [&](double t) { return 0.3 + a * std::sin(2 * kPi * f * t); });
    auto vel = Convert(sig.get(), stSignal, euVelocity);
    ASSERT_TRUE(vel);
    const double amplitude = a * 1000 / (2 * kPi * f);
    TReader r(vel.get());
    double mean = 0, worst = 0;
    for (int i = 1; i <= n; ++i) {
        mean += r.Y(i);
        worst = std::max(worst, std::fabs(r.Y(i)));
    }
    EXPECT_NEAR(mean / n, 0, 0.01 * amplitude);
    EXPECT_LT(worst, 1.05 * amplitude);
    EXPECT_GT(worst, 0.95 * amplitude);
}

TEST_F(PreobrUnits, SourceLevelIsNeverChanged)
{
    auto sig = TimeSignal(1000, 0.001, euAcceleration, [](double t) { return 1 + std::sin(2 * kPi * 30 * t); });
    std::vector<double> before;
    {
        TReader r(sig.get());
        for (int i = 1; i <= 1000; ++i)
            before.push_back(r.Y(i));
    }
    const TSignalHeader header = sig->Header;
    ASSERT_TRUE(Convert(sig.get(), stSpectr, euVelocity));
    EXPECT_EQ(sig->Header, header);
    TReader r(sig.get());
    for (int i = 1; i <= 1000; ++i)
        ASSERT_EQ(r.Y(i), before[i - 1]) << i;
}

TEST_F(PreobrUnits, IntegratedSpectrumLinesAndSuppressedStart)
{
    struct Case {
        std::int32_t from, to;
        int lines, suppressed;
    };
    // rnd(5000 * 0.001) = 5; rnd(5000 * 0.015) = 75, capped at 20; rnd(100 * 0.015) = 2.
    const Case cases[] = {{euAcceleration, euVelocity, 5000, 5}, {euVelocity, euDisplacement, 5000, 20}, {euVelocity, euDisplacement, 100, 2}};
    for (const Case &c : cases) {
        const double df = 0.5;
        auto spc = Spectrum(stSpectr, c.lines, df, c.from, [](int i) { return 1.0 + i % 7; }, [](int i) { return 3.0 * i; });
        spc->Header.PhaseOffsetA = 5;
        spc->Header.PhaseOffsetB = 12;  // read back on every phase, of the source and the result
        auto out = Convert(spc.get(), stSpectr, c.to);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->Header.Units, c.to);
        EXPECT_DOUBLE_EQ(out->Header.PhaseOffsetA, 95);
        EXPECT_DOUBLE_EQ(out->Header.PhaseOffsetB, 12);
        TReader in(spc.get()), r(out.get());
        for (int i = 1; i <= c.suppressed; ++i)
            ASSERT_EQ(r.Y(i), 0) << c.lines << " line " << i;
        double peak = 0;
        for (int i = c.suppressed + 1; i <= c.lines; ++i) {
            const double x = (i - 1) * df;
            ASSERT_NEAR(r.Y(i), in.Y(i) * 1000 / (2 * kPi * x), 1e-9 * r.Y(i)) << i;
            ASSERT_NEAR(AngleDiff(r.Phase(i), in.Phase(i) + 90), 0, 1e-9) << i;
            peak = std::max(peak, r.Y(i));
        }
        EXPECT_DOUBLE_EQ(out->Header.Peak, peak);
    }
}

TEST_F(PreobrUnits, DifferentiatedSpectrumAndHarmonics)
{
    auto spc = Spectrum(stSpectr, 50, 2.0, euVelocity, [](int i) { return 10.0 / i; }, [](int i) { return 50.0 + i; });
    auto acc = Convert(spc.get(), stSpectr, euAcceleration);
    ASSERT_TRUE(acc);
    EXPECT_DOUBLE_EQ(acc->Header.PhaseOffsetA, -90);
    {
        TReader in(spc.get()), r(acc.get());
        for (int i = 1; i <= 50; ++i) {
            ASSERT_NEAR(r.Y(i), in.Y(i) / 1000 * 2 * kPi * (i - 1) * 2.0, 1e-12) << i;
            ASSERT_NEAR(AngleDiff(r.Phase(i), in.Phase(i) - 90), 0, 1e-9) << i;
        }
    }

    // Harmonics keep their frequencies; areas are cleared.
    TDBLevel garm(nullptr);
    garm.Header.SignalType = stGarm;
    garm.Header.Units = euAcceleration;
    garm.Header.Aux1 = 9;
    garm.AllocData(3);
    garm.LockBuffer();
    const double freqs[] = {25, 50, 75.5};
    for (int i = 1; i <= 3; ++i) {
        garm.SetRaw(4 * i - 3, freqs[i - 1]);
        garm.SetRaw(4 * i - 2, 2.0 * i);
        garm.SetRaw(4 * i - 1, 10.0 * i);
        garm.SetRaw(4 * i, 3);
    }
    garm.UnlockBuffer();
    auto vel = Convert(&garm, stGarm, euVelocity);
    ASSERT_TRUE(vel);
    EXPECT_EQ(vel->Header.Aux1, 0);
    TReader r(vel.get());
    ASSERT_EQ(r.Count(), 3);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_DOUBLE_EQ(r.X(i), freqs[i - 1]);
        EXPECT_NEAR(r.Y(i), 2.0 * i * 1000 / (2 * kPi * freqs[i - 1]), 1e-9);
        EXPECT_NEAR(r.Phase(i), 10.0 * i + 90, 1e-9);
        EXPECT_EQ(r.Extra(i), 0);
    }
}

TEST_F(PreobrUnits, DifferentiatedDisplacementSineIsVelocity)
{
    const double f = 25, d = 100, dx = 1.0 / 2560;
    const int n = 2048;
    auto sig = TimeSignal(n, dx, euDisplacement, [&](double t) { return d * std::sin(2 * kPi * f * t); });
    auto vel = Convert(sig.get(), stSignal, euVelocity);
    ASSERT_TRUE(vel);
    EXPECT_EQ(vel->Header.Units, euVelocity);
    const double v = d * 2 * kPi * f / 1000;
    TReader r(vel.get());
    // The two samples at each end are extrapolated; the mean of the whole is removed.
    double mean = 0;
    for (int i = 1; i <= n; ++i)
        mean += v * std::cos(2 * kPi * f * (i - 1) * dx);
    mean /= n;
    for (int i = 3; i <= n - 2; ++i)
        ASSERT_NEAR(r.Y(i), v * std::cos(2 * kPi * f * (i - 1) * dx) - mean, 1e-3 * v) << i;
}

TEST_F(PreobrUnits, StepsThatDoNotFitLeaveTheSignalAndTheChainGoesOn)
{
    // A cepstrum cannot be differentiated, nor can a current; the result keeps its units
    // while the stored request names what was asked.
    auto kep = TimeSignal(32, 1, euVelocity, [](double t) { return t + 1; });
    kep->Header.SignalType = stKepstr;
    auto out = Convert(kep.get(), stKepstr, euAcceleration);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->Header.Units, euVelocity);
    EXPECT_EQ(out->Params().TargetUnits, euAcceleration);
    {
        TReader r(out.get());
        for (int i = 1; i <= 32; ++i)
            ASSERT_EQ(r.Y(i), double(i));
    }
    LoadTable("[SigSig]\r\nAmpVlt=Dif\r\n");
    auto cur = TimeSignal(64, 0.001, euCurrent, [](double t) { return std::sin(2 * kPi * 50 * t); });
    auto same = Convert(cur.get(), stSignal, euVoltage);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->Header.Units, euCurrent);
    TReader a(cur.get()), b(same.get());
    for (int i = 1; i <= 64; ++i)
        ASSERT_EQ(a.Y(i), b.Y(i));
}

TEST_F(PreobrUnits, VeryShortSignalsGiveFiniteResults)
{
    for (int n : {1, 2, 3, 4, 5, 6}) {
        auto dis = TimeSignal(n, 0.001, euDisplacement, [](double t) { return 1000 * t * t; });
        auto vel = Convert(dis.get(), stSignal, euVelocity);
        ASSERT_TRUE(vel);
        EXPECT_EQ(vel->Header.PointCount, n);
        TReader r(vel.get());
        for (int i = 1; i <= n; ++i) {
            EXPECT_TRUE(std::isfinite(r.Y(i))) << n;
            if (n < 5)
                EXPECT_EQ(r.Y(i), 0) << n;
        }
        auto velo = TimeSignal(n, 0.001, euVelocity, [](double t) { return 5 + t; });
        auto back = Convert(velo.get(), stSignal, euDisplacement);
        ASSERT_TRUE(back);
        TReader q(back.get());
        for (int i = 1; i <= n; ++i)
            EXPECT_TRUE(std::isfinite(q.Y(i))) << n;
    }
}

TEST(PreobrBaseline, MeanRemovalSetsPeak)
{
    auto sig = TimeSignal(4, 1, euVelocity, [](double t) { return t; });  // 0 1 2 3
    RemoveMean(sig.get());
    TReader r(sig.get());
    EXPECT_DOUBLE_EQ(r.Y(1), -1.5);
    EXPECT_DOUBLE_EQ(r.Y(4), 1.5);
    EXPECT_DOUBLE_EQ(sig->Header.Peak, 1.5);
}

TEST(PreobrBaseline, SlowTrendIsRemovedAndShortSignalsKept)
{
    // A slow parabola under a fast sine: the baseline follows the parabola, not the sine.
    const int n = 4000;
    auto sig = TimeSignal(n, 1, euVelocity, [&](double t) { return 1e-6 * (t - n / 2.0) * (t - n / 2.0) + std::sin(2 * kPi * t / 20); });
    auto trendOnly = TimeSignal(n, 1, euVelocity, [&](double t) { return 1e-6 * (t - n / 2.0) * (t - n / 2.0); });
    double before = 0, after = 0;
    {
        TReader r(trendOnly.get());
        for (int i = 1; i <= n; ++i)
            before = std::max(before, std::fabs(r.Y(i) - 2.0));
    }
    RemoveBaseline(sig.get(), 8);
    TReader r(sig.get());
    for (int i = n / 8; i <= n - n / 8; ++i)
        after = std::max(after, std::fabs(r.Y(i) - std::sin(2 * kPi * (i - 1) / 20)));
    EXPECT_LT(after, 0.5 * before);

    // Fewer samples than segments: the baseline is zero and the samples stay.
    auto shortSig = TimeSignal(3, 1, euVelocity, [](double t) { return 1 + t; });
    RemoveBaseline(shortSig.get(), 4);
    TReader s(shortSig.get());
    for (int i = 1; i <= 3; ++i)
        EXPECT_DOUBLE_EQ(s.Y(i), double(i));
    EXPECT_DOUBLE_EQ(shortSig->Header.Peak, 3);
}

namespace {

// Every bit of a level's values and of its peak, folded into one number (FNV-1a over the bytes
// of the doubles): two runs agree only when each value is the same to the last bit.
std::uint64_t Fingerprint(TDBLevel *level)
{
    std::uint64_t h = 1469598103934665603ull;
    auto fold = [&h](double v) {
        const std::uint64_t bits = std::bit_cast<std::uint64_t>(v);
        for (int b = 0; b < 8; ++b) {
            h ^= (bits >> (8 * b)) & 0xFF;
            h *= 1099511628211ull;
        }
    };
    TReader r(level);
    for (int i = 1; i <= r.Count(); ++i) {
        fold(r.Y(i));
        if (level->Header.SignalType != stSignal)
            fold(r.Phase(i));
    }
    fold(level->Header.Peak);
    return h;
}

// A machine-like signal: two tones, an offset, a slow drift and integer-generated noise.
double MachineSample(int i, double dx)
{
    const double t = (i - 1) * dx;
    const std::uint32_t noise = std::uint32_t(i) * 1103515245u + 12345u;
    return 0.2 + 0.05 * t + std::sin(2 * kPi * 160 * t) + 0.3 * std::sin(2 * kPi * 2300 * t)
           + double(int(noise >> 16 & 0x7FFF) - 16384) / 163840.0;
}

}  // namespace

// The integration of time signals (mean and baseline removal included) and the velocity
// spectrum through it give these results to the last bit; the values were taken from the
// engine before its loops moved onto the sample blocks.
TEST_F(PreobrUnits, IntegrationResultsStayTheSameToTheLastBit)
{
    struct TCase {
        const char *what;
        int n;
        std::int32_t from, toType, toUnits;
        std::uint64_t expected;
    };
    const TCase cases[] = {
        {"acceleration to velocity, 3000 samples", 3000, euAcceleration, stSignal, euVelocity, 0x2eaca31df377eed8ull},
        {"velocity to displacement, 1500 samples (two baselines)", 1500, euVelocity, stSignal, euDisplacement, 0xc78095675dacfd5cull},
        {"velocity to displacement, 5000 samples (three baselines)", 5000, euVelocity, stSignal, euDisplacement, 0x5a4ccdbce7135cc9ull},
        {"velocity spectrum of an acceleration, 8192 samples", 8192, euAcceleration, stSpectr, euVelocity, 0x68bd6fc7249ed912ull},
        {"displacement spectrum of a velocity, 4096 samples", 4096, euVelocity, stSpectr, euDisplacement, 0x70c1fc3436b5e279ull},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.what);
        const double dx = 1.0 / 25600;
        auto sig = TimeSignal(c.n, dx, c.from, [&](double t) { return MachineSample(int(std::lround(t / dx)) + 1, dx); });
        auto out = Convert(sig.get(), c.toType, c.toUnits);
        ASSERT_TRUE(out);
        EXPECT_EQ(Fingerprint(out.get()), c.expected) << std::hex << "0x" << Fingerprint(out.get()) << "ull";
    }
}

// Baselines whose spline values or sums leave the range of doubles, or of samples that are not
// finite: the rounds that fail leave the baseline of the round before (or none), to the last bit
// as the engine gave them before its sums and values moved into blocks.
TEST(PreobrBaseline, BaselinesAtTheEdgeOfTheRangeStayTheSameToTheLastBit)
{
    const double big = std::numeric_limits<double>::max();
    struct TCase {
        const char *what;
        int n, segments;
        std::function<double(double)> f;
        std::uint64_t expected;
    };
    const TCase cases[] = {
        {"noise of 1e300 over a step, 2 segments", 4096, 2, [](double t) { return 1e300 * std::sin(t * 7.1) + 3e305 * (t > 2048); }, 0x325861a8aa5833eeull},
        {"noise of 1e300 over a step, 8 segments", 4096, 8, [](double t) { return 1e300 * std::sin(t * 7.1) + 3e305 * (t > 2048); }, 0xca326b9eb33a6aceull},
        {"noise of 1e300 over a step, 16 segments", 4096, 16, [](double t) { return 1e300 * std::sin(t * 7.1) + 3e305 * (t > 2048); }, 0xa5bc991cfd5ac77bull},
        {"a ramp to near the largest double", 4000, 2, [&](double t) { return big * (t / 4000) * 0.99; }, 0x1eb9c114c9c6da1eull},
        {"a square wave of the largest magnitudes", 4096, 8, [](double t) { return (int(t) / 300) % 2 ? 1.7e308 : -1.7e308; }, 0x0a4e2d9f6291dc3bull},
        {"one infinite sample", 4000, 4, [](double t) { return t == 1234 ? std::numeric_limits<double>::infinity() : std::sin(t); }, 0x553639c1fbe1ff67ull},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.what);
        auto sig = TimeSignal(c.n, 1, euVelocity, c.f);
        RemoveBaseline(sig.get(), c.segments);
        EXPECT_EQ(Fingerprint(sig.get()), c.expected) << std::hex << "0x" << Fingerprint(sig.get()) << "ull";
    }
}
