// FFT spectrum, cepstrum, envelope spectrum, part spectrum and band power steps.
#include "PreobrTestSupport.h"

#include <gtest/gtest.h>

#include <complex>
#include <vector>

using namespace preobrtest;

namespace {

class PreobrSpectrum : public ::testing::Test {
protected:
    // The conversion table and the window kind are global. Some tests load a table of their own or
    // ask for another window, so both are set again before each test.
    void SetUp() override
    {
        LoadStandardTable();
        SpectrumWindowKind = 1;
    }
};

// |sum of w(j) y(j) e^(+2 pi i j k / F)| computed directly, for the expected line amplitude.
double DirectLine(const std::vector<double> &windowed, int k)
{
    const int f = int(windowed.size());
    // The sum runs in long double so that its own rounding stays far below the tolerances it is
    // used with.
    std::complex<long double> sum = 0;
    for (int j = 0; j < f; ++j) {
        const long double a = 2.0L * std::numbers::pi_v<long double> * j * k / f;
        sum += std::complex<long double>(windowed[j] * std::cos(a), windowed[j] * std::sin(a));
    }
    return double(std::abs(sum));
}

}  // namespace

TEST_F(PreobrSpectrum, LineCountsAndFrequencyAxis)
{
    struct Case {
        int samples;
        int f;      // transformed samples
        int lines;
    };
    // The transform takes the largest power of two that fits, so 1023 samples use 512 and the rest
    // are ignored. The lines kept are that length divided by 2.56: 512 gives 200 and 4096 gives
    // 1600. Two samples would give 0.78 and still yield one line.
    const Case cases[] = {{1000, 512, 200}, {1023, 512, 200}, {1024, 1024, 400}, {2, 2, 1}, {4097, 4096, 1600}};
    const double dx = 1.0 / 2560;
    for (const Case &c : cases) {
        auto sig = TimeSignal(c.samples, dx, euAcceleration, [](double t) { return std::sin(2 * kPi * 100 * t); });
        auto spc = Convert(sig.get(), stSpectr, euAcceleration);
        ASSERT_TRUE(spc) << c.samples;
        const TSignalHeader &h = spc->Header;
        EXPECT_EQ(h.SignalType, stSpectr);
        EXPECT_EQ(h.PointCount, c.lines) << c.samples;
        EXPECT_TRUE(h.IsPairs());
        EXPECT_DOUBLE_EQ(h.XFirst, 0);
        // The line spacing depends on the transformed length, not on the sample count: 1000
        // samples at 2560 Hz give 2560 / 512 = 5 Hz.
        EXPECT_DOUBLE_EQ(h.DX, 1 / (dx * c.f)) << c.samples;
        EXPECT_DOUBLE_EQ(h.XLast, (c.lines - 1) * h.DX);
    }
}

TEST_F(PreobrSpectrum, SineLineAmplitudePerWindow)
{
    // 1024 samples over one second: 100 Hz falls on line 101.
    const int n = 1024;
    const double dx = 1.0 / n, a = 3.0;
    struct Case {
        int kind;
        std::function<double(int)> window;
        double factor;
        double nominal;  // what the window and its factor give for a sine on a line
    };
    // The factor makes up for the mean of the window: Hanning has mean 0.5 and 0.5 * 2 = 1
    // restores the amplitude, while Hamming has mean 0.54 and 0.54 * 1.8 = 0.972 leaves it
    // slightly low.
    const Case cases[] = {
        {1, [&](int j) { return 0.54 - 0.46 * std::cos(2 * kPi * j / (n - 1)); }, 1.8, 0.972 * a},
        {2, [&](int j) { return 0.5 * (1 - std::cos(2 * kPi * j / (n - 1))); }, 2.0, a},
        {0, [](int) { return 1.0; }, 1.0, a},
    };
    for (const Case &c : cases) {
        auto sig = TimeSignal(n, dx, euAcceleration, [&](double t) { return a * std::sin(2 * kPi * 100 * t); });
        std::vector<double> windowed(n);
        for (int j = 0; j < n; ++j)
            windowed[j] = c.window(j) * a * std::sin(2 * kPi * 100 * j * dx);
        // Set anew for each conversion, since the spectrum step puts the global back to 1 when it
        // is done.
        SpectrumWindowKind = std::uint8_t(c.kind);
        auto spc = Convert(sig.get(), stSpectr, euAcceleration);
        ASSERT_TRUE(spc);
        EXPECT_EQ(SpectrumWindowKind, 1) << "the step sets Hamming back";
        TReader r(spc.get());
        EXPECT_DOUBLE_EQ(r.X(101), 100.0);
        // A sine on a line sums to n / 2 times its amplitude, hence the 2 / n. This tight check
        // uses the window exactly as sampled; the nominal one below is looser because dividing by
        // n - 1 shifts the window's mean a little away from 0.54 or 0.5.
        EXPECT_NEAR(r.Y(101), DirectLine(windowed, 100) * 2 / n * c.factor, 1e-5 * a) << c.kind;
        EXPECT_NEAR(r.Y(101), c.nominal, 0.005 * a) << c.kind;
        EXPECT_NEAR(AngleDiff(r.Phase(101), 0), 0, c.kind == 0 ? 1e-4 : 1.0) << c.kind;
    }
}

TEST_F(PreobrSpectrum, PhaseIsTheLagOfTheSine)
{
    const int n = 1024;
    // The phase reported is the angle by which the sine lags, so sin(wt - 30 degrees) reads 30,
    // not -30. AngleDiff keeps a lag of 0 from failing when it comes back as just under 360.
    for (double lag : {0.0, 30.0, 135.0, 270.0}) {
        auto sig = TimeSignal(n, 1.0 / n, euAcceleration, [&](double t) { return std::sin(2 * kPi * 64 * t - lag * kPi / 180); });
        SpectrumWindowKind = 0;
        auto spc = Convert(sig.get(), stSpectr, euAcceleration);
        ASSERT_TRUE(spc);
        TReader r(spc.get());
        EXPECT_NEAR(r.Y(65), 1.0, 1e-5);
        EXPECT_NEAR(AngleDiff(r.Phase(65), lag), 0, 1e-4) << lag;
    }
}

TEST_F(PreobrSpectrum, FirstLineDropped)
{
    auto sig = TimeSignal(1024, 1.0 / 1024, euAcceleration, [](double t) { return 5 + std::sin(2 * kPi * 10 * t); });
    auto spc = Convert(sig.get(), stSpectr, euAcceleration);
    ASSERT_TRUE(spc);
    TReader r(spc.get());
    EXPECT_EQ(r.Y(1), 0);
    EXPECT_EQ(r.Phase(1), 0);
    EXPECT_GT(r.Y(11), 0.9);
}

TEST_F(PreobrSpectrum, VoltageAndCurrentUseHanningUnlessRectangularWasAsked)
{
    const int n = 1024;
    for (std::int32_t units : {euVoltage, euCurrent}) {
        auto sig = TimeSignal(n, 1.0 / n, units, [](double t) { return 2 * std::sin(2 * kPi * 100 * t); });
        SpectrumWindowKind = 1;
        auto hanning = Convert(sig.get(), stSpectr, units);
        ASSERT_TRUE(hanning);
        EXPECT_EQ(SpectrumWindowKind, 1);
        SpectrumWindowKind = 0;
        auto rect = Convert(sig.get(), stSpectr, units);
        ASSERT_TRUE(rect);
        EXPECT_EQ(SpectrumWindowKind, 1);
        TReader h(hanning.get()), r(rect.get());
        EXPECT_NEAR(h.Y(101), 2.0, 0.002) << units;
        // Hanning spreads the line over its neighbours at half height; rectangular does not.
        EXPECT_NEAR(h.Y(100), 1.0, 0.01) << units;
        EXPECT_NEAR(r.Y(101), 2.0, 1e-5) << units;
        EXPECT_NEAR(r.Y(100), 0.0, 1e-5) << units;
    }
}

TEST_F(PreobrSpectrum, TooShortOrZeroIntervalSignalsAreLeftUnchanged)
{
    struct Case {
        int samples;
        double dx;
    };
    // One sample or none leaves nothing to transform, and an interval of 0 would make the line
    // spacing 1 / (dx * f) infinite.
    for (const Case &c : {Case{0, 0.001}, Case{1, 0.001}, Case{64, 0.0}}) {
        std::unique_ptr<TDBLevel> sig = c.samples ? TimeSignal(c.samples, c.dx, euAcceleration, [](double) { return 1.0; })
                                                  : std::make_unique<TDBLevel>(nullptr);
        // The empty level is built bare, so it needs the type and units by which the conversion is
        // looked up in the table.
        sig->Header.SignalType = stSignal;
        sig->Header.Units = euAcceleration;
        SpectrumWindowKind = 0;
        auto out = Convert(sig.get(), stSpectr, euAcceleration);
        // The conversion still succeeds: a step that writes nothing leaves its input as the
        // result, so the signal itself comes out.
        ASSERT_TRUE(out) << c.samples;
        EXPECT_EQ(out->Header.SignalType, stSignal) << c.samples;
        EXPECT_EQ(out->Header.PointCount, c.samples);
        EXPECT_TRUE(std::isfinite(out->Header.DX));
        TReader r(out.get());
        for (int i = 1; i <= r.Count(); ++i)
            EXPECT_TRUE(std::isfinite(r.Y(i)));
    }
}

TEST_F(PreobrSpectrum, EnvelopeSpectrumStopsAt1000HzWithoutItsFirstLines)
{
    // An envelope source sampled at 25600 Hz: 8192 samples give 3200 lines of 3.125 Hz,
    // of which the first 321 (to 1000 Hz) are kept.
    const double dx = 1.0 / 25600;
    auto env = TimeSignal(8192, dx, euAcceleration, [](double t) { return 0.5 + std::cos(2 * kPi * 250 * t); });
    // Relabelling the time signal as an envelope makes the conversion start from it, without
    // computing an envelope first.
    env->Header.SignalType = stOgib;
    env->Header.Flags = 1;
    auto spo = Convert(env.get(), stOgibSpectr, euAcceleration);
    ASSERT_TRUE(spo);
    EXPECT_EQ(spo->Header.SignalType, stOgibSpectr);
    EXPECT_FALSE(spo->Header.IsPairs());
    // 1000 / 3.125 = 320 steps, plus the line at 0 Hz.
    EXPECT_EQ(spo->Header.PointCount, 321);
    EXPECT_DOUBLE_EQ(spo->Header.XLast, 1000.0);
    TReader r(spo.get());
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(r.Y(i), 0) << i;
    EXPECT_NEAR(r.Y(81), 0.972, 0.005);  // 250 Hz
}

TEST_F(PreobrSpectrum, CepstrumOfASpectrum)
{
    // 16 lines with phases: each line's level in dB becomes a complex value, transformed.
    const int n = 16;
    // Both functions take the line number counted from 1, which is why the direct sum below calls
    // them with j + 1.
    auto amp = [](int i) { return 0.5 + 0.1 * i; };
    auto ph = [](int i) { return 20.0 * i; };
    auto spc = Spectrum(stSpectr, n, 10, euAcceleration, amp, ph);
    // The peak sets the floor of the logarithm: a thousandth of it is added to each line's scaled
    // amplitude.
    spc->Header.Peak = 7;
    auto kep = Convert(spc.get(), stKepstr, euAcceleration);
    ASSERT_TRUE(kep);
    EXPECT_EQ(kep->Header.SignalType, stKepstr);
    EXPECT_EQ(kep->Header.PointCount, n);
    EXPECT_DOUBLE_EQ(kep->Header.DX, 1 / (10.0 * n));
    TReader r(kep.get());
    for (int l = 0; l < n; ++l) {
        double re = 0;
        for (int j = 0; j < n; ++j) {
            const double level = 20 * std::log10(0.001 * 7 + amp(j + 1) / ((2 / (n * 2.56)) * 1.875));
            const double phi = ph(j + 1) * kPi / 180;
            // This is the real part of level * e^(i phi) * e^(+2 pi i j l / n); the imaginary part
            // is not kept in the cepstrum.
            re += level * std::cos(phi) * std::cos(2 * kPi * j * l / n) - level * std::sin(phi) * std::sin(2 * kPi * j * l / n);
        }
        // The result is divided by the Hamming window, not multiplied. At both ends the window is
        // 0.08, so values there grow 12.5 times, and the tolerance below grows with the expected
        // value.
        const double expected = re / n / (0.54 - 0.46 * std::cos(2 * kPi * l / (n - 1)));
        EXPECT_NEAR(r.Y(l + 1), expected, 1e-4 * std::max(1.0, std::fabs(expected))) << l;
    }
}

TEST_F(PreobrSpectrum, CepstrumOfSilenceIsZeroNotNaN)
{
    auto spc = Spectrum(stSpectr, 64, 10, euAcceleration, [](int) { return 0.0; });
    // With the peak and the amplitudes all 0 the logarithm's argument is 0 and the level would be
    // minus infinity, which turns into NaN once multiplied by a zero sine.
    spc->Header.Peak = 0;
    auto kep = Convert(spc.get(), stKepstr, euAcceleration);
    ASSERT_TRUE(kep);
    TReader r(kep.get());
    for (int i = 1; i <= r.Count(); ++i)
        ASSERT_EQ(r.Y(i), 0) << i;
}

TEST_F(PreobrSpectrum, PartSpectrumGridAndAmplitudes)
{
    // 200 samples per second; the 90 Hz sine aliases onto 110 Hz, the first line above half
    // the sampling rate, which is still computed; the lines after it stay 0.
    const double dx = 1.0 / 200;
    auto sig = TimeSignal(400, dx, euAcceleration, [](double t) { return 2 * std::sin(2 * kPi * 90 * t - kPi / 4); });
    TPreobrParams req = Request(stPartSpectr, euAcceleration);
    // The times reach beyond the two seconds of signal on both sides and must be cut to it. The
    // frequencies are off the grid of 10 Hz: 7 becomes 10 and 143 becomes 150, which makes 15
    // lines.
    req.BeginTime = -1;
    req.EndTime = 100;
    req.BeginFreq = 7;
    req.EndFreq = 143;
    req.StepFreq = 10;
    auto spf = Convert(sig.get(), req);
    ASSERT_TRUE(spf);
    const TSignalHeader &h = spf->Header;
    EXPECT_EQ(h.SignalType, stPartSpectr);
    EXPECT_TRUE(h.IsPairs());
    EXPECT_EQ(h.PointCount, 15);
    EXPECT_DOUBLE_EQ(h.XFirst, 10);
    EXPECT_DOUBLE_EQ(h.XLast, 150);
    EXPECT_DOUBLE_EQ(h.DX, 10);
    TReader r(spf.get());
    EXPECT_NEAR(r.Y(9), 2.0, 1e-9);  // 90 Hz
    EXPECT_NEAR(AngleDiff(r.Phase(9), 45), 0, 1e-6);
    EXPECT_NEAR(r.Y(11), 2.0, 1e-9);  // 110 Hz, computed
    for (int k = 12; k <= 15; ++k)
        EXPECT_EQ(r.Y(k), 0) << k;
    // 30 Hz makes whole periods in the two seconds, as 90 Hz does, so the tone adds nothing there.
    EXPECT_NEAR(r.Y(3), 0, 1e-9);
    EXPECT_NEAR(h.Peak, 2.0, 1e-9);
}

TEST_F(PreobrSpectrum, PartSpectrumOfATimeInterval)
{
    // 50 Hz of amplitude 1 in the first second, amplitude 3 in the second one.
    const double dx = 0.001;
    // The switch at 0.9995 lies midway between samples 999 and 1000, so rounding in t cannot move
    // a sample to the other half.
    auto sig = TimeSignal(2000, dx, euAcceleration, [](double t) { return (t < 0.9995 ? 1 : 3) * std::sin(2 * kPi * 50 * t); });
    struct Case {
        double from, to, amplitude;
    };
    // Both ends of the interval count: 0 to 0.999 is 1000 samples, or 50 whole periods. One sample
    // more or less would break the 1e-9 tolerance.
    for (const Case &c : {Case{0, 0.999, 1}, Case{1.0, 1.999, 3}}) {
        TPreobrParams req = Request(stPartSpectr, euAcceleration);
        req.BeginTime = c.from;
        req.EndTime = c.to;
        req.BeginFreq = 40;
        req.EndFreq = 60;
        req.StepFreq = 10;
        auto spf = Convert(sig.get(), req);
        ASSERT_TRUE(spf);
        TReader r(spf.get());
        EXPECT_NEAR(r.Y(2), c.amplitude, 1e-9) << c.from;
    }
}

TEST_F(PreobrSpectrum, PartSpectrumRefusesEmptyIntervalsAndGrids)
{
    auto sig = TimeSignal(100, 0.01, euAcceleration, [](double t) { return t; });
    struct Case {
        double from, to, step, lo, hi;
    };
    // In order: an interval of no length, a reversed interval, a zero step, a negative step, and a
    // band that ends below its start. The last three would give no finite grid or an empty one.
    const Case cases[] = {{0.5, 0.5, 10, 0, 50}, {0.8, 0.2, 10, 0, 50}, {0, 1, 0, 0, 50}, {0, 1, -5, 0, 50}, {0, 1, 10, 50, -20}};
    for (const Case &c : cases) {
        TPreobrParams req = Request(stPartSpectr, euAcceleration);
        req.BeginTime = c.from;
        req.EndTime = c.to;
        req.StepFreq = c.step;
        req.BeginFreq = c.lo;
        req.EndFreq = c.hi;
        auto out = Convert(sig.get(), req);
        ASSERT_TRUE(out);
        // A refusal shows as the unchanged signal, not as a failed conversion.
        EXPECT_EQ(out->Header.SignalType, stSignal) << c.from << " " << c.step;
        EXPECT_EQ(out->Header.PointCount, 100);
    }
}

TEST_F(PreobrSpectrum, StandardBandPowersOfAFlatSpectrum)
{
    // Lines of amplitude 1 every hertz up to 1000 Hz: a band of m lines has the power sqrt(m);
    // the bands are 22-44, 44-88, 88-176, 176-352, 352-704, 704-1000 and a shared edge line
    // keeps the later band.
    auto spc = Spectrum(stSpectr, 1001, 1.0, euAcceleration, [](int) { return 1.0; });
    TPreobrParams req = Request(stPowBand, euAcceleration);
    req.PowType = 0;
    // The ratio is the step from one band edge to the next, so 2 doubles 22 up to 704; the last
    // band is cut off at the top of the spectrum.
    req.BandRatio = 2;
    auto pwb = Convert(spc.get(), req);
    ASSERT_TRUE(pwb);
    EXPECT_EQ(pwb->Header.SignalType, stPowBand);
    EXPECT_EQ(pwb->Header.Flags, 0);
    EXPECT_EQ(pwb->Header.PointCount, 1001);
    TReader r(pwb.get());
    struct Probe {
        int hz;
        int lines;  // of the band that holds the line; 0 outside every band
    };
    const Probe probes[] = {{0, 0}, {21, 0}, {22, 23}, {43, 23}, {44, 45}, {88, 89}, {100, 89}, {176, 177}, {352, 353},
                            {703, 353}, {704, 297}, {1000, 297}};
    for (const Probe &p : probes)
        EXPECT_NEAR(r.Y(p.hz + 1), std::sqrt(double(p.lines)), 1e-12) << p.hz;
    // The widest band, 352 to 704 with 353 lines, sets the peak; the last one has 297 because it
    // is cut short.
    EXPECT_NEAR(pwb->Header.Peak, std::sqrt(353.0), 1e-12);
}

TEST_F(PreobrSpectrum, BandPowersOfATwoToneSignal)
{
    // 50 Hz of amplitude 2 and 300 Hz of amplitude 0.5 through the Hamming spectrum: the
    // power of a band around a tone is 1.8 * A * rms(window) by Parseval.
    const int n = 4096;
    const double dx = 1.0 / 2048;
    auto sig = TimeSignal(n, dx, euAcceleration,
                          [](double t) { return 2 * std::sin(2 * kPi * 50 * t) + 0.5 * std::sin(2 * kPi * 300 * t); });
    double w2 = 0;
    for (int j = 0; j < n; ++j) {
        const double w = 0.54 - 0.46 * std::cos(2 * kPi * j / (n - 1));
        w2 += w * w;
    }
    // The mean square of the Hamming window is about 0.397, its root 0.63, so the gain is close to
    // 1.13 and the 50 Hz band reads about 2.27.
    const double gain = 1.8 * std::sqrt(w2 / n);
    TPreobrParams req = Request(stPowBand, euAcceleration);
    req.BandRatio = 2;
    auto pwb = Convert(sig.get(), req);
    ASSERT_TRUE(pwb);
    TReader r(pwb.get());
    auto at = [&](double hz) { return r.Y(int(std::nearbyint(hz / pwb->Header.DX)) + 1); };
    // The probes sit away from the tones on purpose: 60 Hz shares the band 44 to 88 with the 50 Hz
    // tone, and 250 Hz shares 176 to 352 with 300 Hz. The bands around 30, 120 and 500 Hz hold no
    // tone, just leakage.
    EXPECT_NEAR(at(60), 2 * gain, 0.01 * 2 * gain);
    EXPECT_NEAR(at(250), 0.5 * gain, 0.01 * 0.5 * gain);
    EXPECT_LT(at(30), 0.02);
    EXPECT_LT(at(120), 0.02);
    EXPECT_LT(at(500), 0.02);
}

TEST_F(PreobrSpectrum, ListedBandPowers)
{
    auto spc = Spectrum(stSpectr, 101, 10.0, euAcceleration, [](int) { return 2.0; });  // to 1000 Hz
    TPreobrParams req = Request(stPowBand, euAcceleration);
    req.PowType = 1;
    req.CountFreq = 4;
    req.Bands[0] = {-50, 25};    // lower edge counts as 0: lines 0, 10, 20
    req.Bands[1] = {100, 140};   // 100..140: 5 lines
    req.Bands[2] = {1200, 1500}; // above the top: skipped
    req.Bands[3] = {905, 5000};  // 910..1000: 10 lines
    req.Bands[4] = {300, 400};   // beyond CountFreq
    auto pwb = Convert(spc.get(), req);
    ASSERT_TRUE(pwb);
    TReader r(pwb.get());
    auto line = [](int hz) { return hz / 10 + 1; };
    // A band's value is the root of the sum of squares: three lines of amplitude 2 give sqrt(12) =
    // 2 sqrt(3).
    EXPECT_NEAR(r.Y(line(0)), 2 * std::sqrt(3.0), 1e-12);
    EXPECT_NEAR(r.Y(line(20)), 2 * std::sqrt(3.0), 1e-12);
    EXPECT_EQ(r.Y(line(30)), 0);
    EXPECT_NEAR(r.Y(line(120)), 2 * std::sqrt(5.0), 1e-12);
    EXPECT_EQ(r.Y(line(150)), 0);
    // 350 Hz lies in the fifth entry alone, so a 0 here proves that CountFreq ends the list.
    EXPECT_EQ(r.Y(line(350)), 0);
    EXPECT_EQ(r.Y(line(900)), 0);
    EXPECT_NEAR(r.Y(line(910)), 2 * std::sqrt(10.0), 1e-12);
    EXPECT_NEAR(r.Y(line(1000)), 2 * std::sqrt(10.0), 1e-12);

    // Type 2 is neither the standard bands nor the list: the conversion succeeds, but no band is
    // filled.
    req.PowType = 2;
    auto none = Convert(spc.get(), req);
    ASSERT_TRUE(none);
    TReader z(none.get());
    for (int i = 1; i <= z.Count(); ++i)
        ASSERT_EQ(z.Y(i), 0);
}

TEST_F(PreobrSpectrum, BandPowerRatiosThatNeverReachTheTopEnd)
{
    auto spc = Spectrum(stSpectr, 101, 10.0, euAcceleration, [](int) { return 1.0; });
    // Multiplying an edge by 1 never moves it, smaller ratios shrink it or change its sign, and
    // NaN fails every ordered comparison. The point is that Convert returns at all; the band
    // values are left unchecked.
    for (double ratio : {1.0, 0.5, 0.0, -2.0, std::nan("")}) {
        TPreobrParams req = Request(stPowBand, euAcceleration);
        req.BandRatio = ratio;
        auto pwb = Convert(spc.get(), req);
        ASSERT_TRUE(pwb) << ratio;
        EXPECT_EQ(pwb->Header.SignalType, stPowBand);
    }
}

namespace {
// A level of a class of its own: the steps reach its samples only through its operations.
class TOwnLevel : public TDBLevel {
public:
    TOwnLevel() : TDBLevel(nullptr) {}
};
}  // namespace

TEST_F(PreobrSpectrum, StepsGiveTheSameResultOnAnyLevelClass)
{
    // The chain runner works on plain work levels; a step called on other levels must compute
    // the same spectrum and the same integrated spectrum.
    auto sig = TimeSignal(4096, 1.0 / 4096, euAcceleration, [](double t) { return std::sin(2 * kPi * 37.3 * t) + 0.1 * t; });
    // This table makes the runner do the spectrum first and the integration second, the same order
    // as the two direct calls below.
    LoadTable("[SigSpc]\r\nAccVel=BpfInt\r\n[SpcSpc]\r\nAccVel=Int\r\n");
    SpectrumWindowKind = 1;
    auto spectrumFirst = Convert(sig.get(), stSpectr, euVelocity);
    ASSERT_TRUE(spectrumFirst);

    TOwnLevel a, b, c;
    a.Assign(sig.get());
    // The output starts as a copy of the input, so a step that wrote nothing would leave the time
    // signal in b and fail the comparison.
    b.Assign(sig.get());
    // Steps called directly need their levels' buffers locked by the caller; the matching unlocks
    // come after the last sample is read.
    a.LockBuffer();
    b.LockBuffer();
    SpectrumWindowKind = 1;
    CalcFftSpectrum(&a, &b);
    // The integration needs separate levels for reading and writing, so the spectrum is copied
    // twice: c is its input and d takes the result.
    c.Assign(&b);
    c.LockBuffer();
    TOwnLevel d;
    d.Assign(&b);
    d.LockBuffer();
    IntegrateSignal(&c, &d);
    ASSERT_EQ(d.Header.PointCount, spectrumFirst->Header.PointCount);
    EXPECT_EQ(d.Header.Units, euVelocity);
    EXPECT_DOUBLE_EQ(d.Header.Peak, spectrumFirst->Header.Peak);
    TReader r(spectrumFirst.get());
    for (int i = 1; i <= r.Count(); ++i) {
        ASSERT_DOUBLE_EQ(d.GetY(i), r.Y(i)) << i;
        ASSERT_NEAR(AngleDiff(d.GetPhase(i), r.Phase(i)), 0, 1e-9) << i;
        // c was the input of the integration; being still equal to b shows that the step did not
        // change its source.
        ASSERT_DOUBLE_EQ(b.GetY(i), c.GetY(i));
    }
    a.UnlockBuffer();
    b.UnlockBuffer();
    c.UnlockBuffer();
    d.UnlockBuffer();
}
