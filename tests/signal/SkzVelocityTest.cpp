// RMS vibration velocity over the standard band.
#include "PreobrTestSupport.h"

#include "core/Helpers.h"
#include "core/Settings.h"

#include <stdexcept>

#include <gtest/gtest.h>

using namespace preobrtest;

namespace {

class SkzVelocity : public ::testing::Test {
protected:
    void SetUp() override
    {
        LoadStandardTable();
        CalibrationMode = false;
    }
    void TearDown() override { CalibrationMode = false; }
};

// 4096 samples per second for one second: every whole frequency falls on a line and the
// rectangular window of time signals gives each tone its amplitude.
std::unique_ptr<TDBLevel> Tones(std::int32_t units, std::vector<std::pair<double, double>> tones)
{
    return TimeSignal(4096, 1.0 / 4096, units, [=](double t) {
        double y = 0;
        for (auto [f, a] : tones)
            y += a * std::sin(2 * kPi * f * t);
        return y;
    });
}

}  // namespace

TEST_F(SkzVelocity, BandOfVelocityAndDisplacementSignals)
{
    struct Case {
        std::int32_t units;
        std::vector<std::pair<double, double>> tones;
        bool calibration;
        double expected;
    };
    const double a = 3;
    // Displacement is differentiated first: a tone of D um at f Hz is D 2 pi f / 1000 mm/s.
    const double v200 = 50 * 2 * kPi * 200 / 1000;
    const Case cases[] = {
        {euVelocity, {{100, a}, {5, 2}, {1500, 2}}, false, a / std::sqrt(2.0)},
        {euVelocity, {{100, a}, {1010, 2}}, false, a / std::sqrt(2.0)},
        {euVelocity, {{100, a}, {1010, 2}}, true, std::sqrt((a * a + 4) / 2)},
        {euVelocity, {{10, a}, {1000, a}}, false, a},
        {euDisplacement, {{200, 50}, {500, 50}}, false, v200 / std::sqrt(2.0)},
    };
    for (const Case &c : cases) {
        CalibrationMode = c.calibration;
        auto sig = Tones(c.units, c.tones);
        const double rms = CalcSkzVelocity(sig.get());
        EXPECT_NEAR(rms, c.expected, 0.003 * c.expected) << c.units << " " << c.tones.back().first;
        EXPECT_DOUBLE_EQ(sig->Header.Skz, rms);
        EXPECT_EQ(SpectrumWindowKind, 1);
    }
}

TEST_F(SkzVelocity, AFailedConversionLeavesTheHammingWindowForTheNextSpectrum)
{
    // A time signal asks for the rectangular window; the conversion fails with an exception
    // (here from the event pump between its steps). The spectra after it use the Hamming window
    // again, as before the failed computation.
    auto sig = Tones(euVelocity, {{100, 3}});
    int pumped = 0;
    SetEventPump([&] {
        ++pumped;
        throw std::runtime_error("window closed meanwhile");
    });
    EXPECT_EQ(CalcSkzVelocity(sig.get()), 0);
    SetEventPump({});
    EXPECT_GT(pumped, 0);
    EXPECT_EQ(SpectrumWindowKind, 1);
    // The next velocity RMS of the same signal is the one a fresh run gives.
    EXPECT_NEAR(CalcSkzVelocity(sig.get()), 3 / std::sqrt(2.0), 0.01);
    EXPECT_EQ(SpectrumWindowKind, 1);
}

TEST_F(SkzVelocity, SpectrumLinesBesideAHigherNeighbourDoNotCount)
{
    // Lines of 1 beside a line of 10 (10 / 5 > 1), and a line of 1 right of a line of 6,
    // count as 0; the rest is summed: sqrt((10^2 + 6^2) / 2).
    auto spc = Spectrum(stSpectr, 2000, 1.0, euVelocity, [](int i) {
        switch (i - 1) {
        case 99: case 101: case 201: return 1.0;
        case 100: return 10.0;
        case 200: return 6.0;
        case 5: return 50.0;  // below 10 Hz
        default: return 0.0;
        }
    });
    EXPECT_NEAR(CalcSkzVelocity(spc.get()), std::sqrt((100.0 + 36.0) / 2), 1e-12);
}

TEST_F(SkzVelocity, NotConvertibleGivesZeroAndKeepsTheHeader)
{
    auto rms = Tones(euVelocity, {{100, 1}});
    rms->Header.SignalType = stSkz;
    rms->Header.Skz = 4;
    EXPECT_EQ(CalcSkzVelocity(rms.get()), 0);
    EXPECT_EQ(rms->Header.Skz, 4);
    auto temp = Tones(euTemperature, {{100, 1}});
    temp->Header.Skz = 5;
    EXPECT_EQ(CalcSkzVelocity(temp.get()), 0);
    EXPECT_EQ(temp->Header.Skz, 5);
    EXPECT_EQ(CalcSkzVelocity(nullptr), 0);
}
