// The envelope computation and its transform.
#include "signal/Ogib.h"

#include "core/Helpers.h"
#include "platform/DialogSeam.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <numbers>
#include <vector>

namespace {

constexpr double kPi = std::numbers::pi;

std::vector<std::complex<double>> DirectDft(const std::vector<double> &re, const std::vector<double> &im, int n, int sign)
{
    std::vector<std::complex<double>> out(n);
    for (int k = 0; k < n; ++k) {
        std::complex<long double> s = 0;
        for (int j = 0; j < n; ++j) {
            const long double a = sign * 2.0L * std::numbers::pi_v<long double> * ((long long)j * k % n) / n;
            s += std::complex<long double>(re[j], im[j]) * std::complex<long double>(std::cos(a), std::sin(a));
        }
        out[k] = std::complex<double>(double(s.real()), double(s.imag()));
    }
    return out;
}

std::vector<double> Samples(int n, double dt, const std::function<double(double)> &f)
{
    std::vector<double> x(n);
    for (int i = 0; i < n; ++i)
        x[i] = f(i * dt);
    return x;
}

// Envelope of x; the output starts as a sentinel so that untouched output shows.
std::vector<double> Envelope(const std::vector<double> &x, double dt, int low, int high, bool *ok = nullptr)
{
    std::vector<double> e(x.size(), 123.0);
    std::int32_t n = std::int32_t(x.size());
    const bool made = ComputeOgib(x.data(), e.data(), 0, n, dt, 0, std::int16_t(low), std::int16_t(high), 999);
    EXPECT_EQ(n, std::int32_t(x.size()));
    if (ok)
        *ok = made;
    else
        EXPECT_TRUE(made);
    return e;
}

class Ogib : public ::testing::Test {
protected:
    void TearDown() override { RegisterDialog(QString::fromLatin1(kOgibDlgName), {}); }
};

}  // namespace

TEST(BearingFft, MatchesTheDirectTransformInEveryMode)
{
    const int n = 64;
    std::vector<double> re(n), im(n);
    for (int j = 0; j < n; ++j) {
        re[j] = std::sin(0.3 * j) + 0.1 * j;
        im[j] = std::cos(0.7 * j);
    }
    for (int mode : {10, -10, 1}) {
        std::vector<double> r = re, i = im, wr = re;
        if (mode == 1)
            for (int j = 0; j < n; ++j)
                wr[j] *= 0.54 - 0.46 * std::cos(2 * kPi * j / (n - 1));
        const auto expected = DirectDft(wr, im, n, mode < 0 ? -1 : 1);
        BearingFft(r.data(), i.data(), n, mode);
        const double gain = mode == 1 ? 1.8519 : 1.0;
        for (int k = 0; k < n; ++k) {
            ASSERT_NEAR(r[k], expected[k].real() * gain, 1e-9) << mode << " " << k;
            ASSERT_NEAR(i[k], expected[k].imag() * gain, 1e-9) << mode << " " << k;
        }
    }
}

TEST(BearingFft, ForwardThenInverseScalesByThePowerOfTwo)
{
    // 1000 elements: the first 512 are transformed, the rest stay as they are.
    const int n = 1000;
    std::vector<double> re(n), im(n);
    for (int j = 0; j < n; ++j) {
        re[j] = std::sin(0.01 * j * j);
        im[j] = 0.5 - (j % 3);
    }
    std::vector<double> r = re, i = im;
    BearingFft(r.data(), i.data(), n, 10);
    BearingFft(r.data(), i.data(), n, -10);
    for (int j = 0; j < 512; ++j) {
        ASSERT_NEAR(r[j], 512 * re[j], 1e-9) << j;
        ASSERT_NEAR(i[j], 512 * im[j], 1e-9) << j;
    }
    for (int j = 512; j < n; ++j) {
        ASSERT_EQ(r[j], re[j]);
        ASSERT_EQ(i[j], im[j]);
    }
}

TEST(BearingFft, LongTransformsPumpThroughTheProgramsEventPump)
{
    // 2^20 points take far longer than the pacing interval: the program's pump must be called,
    // and the result is still the transform (a delta at 0 gives all ones).
    const int n = 1 << 20;
    std::vector<double> re(n, 0.0), im(n, 0.0);
    re[0] = 1;
    int pumped = 0;
    SetEventPump([&] { ++pumped; });
    BearingFft(re.data(), im.data(), n, 10);
    SetEventPump({});
    EXPECT_GT(pumped, 0);
    for (int k = 0; k < n; k += 4099) {
        ASSERT_EQ(re[k], 1.0) << k;
        ASSERT_EQ(im[k], 0.0) << k;
    }
}

TEST(EnvelopeDft, AnyLengthIsATrueTransform)
{
    for (int n : {1, 7, 12, 1000, 1031}) {
        std::vector<double> re(n), im(n);
        for (int j = 0; j < n; ++j) {
            re[j] = std::cos(0.37 * j) + (j % 5);
            im[j] = std::sin(1.1 * j);
        }
        for (int sign : {1, -1}) {
            const auto expected = DirectDft(re, im, n, sign);
            std::vector<double> r = re, i = im;
            EnvelopeDft(r.data(), i.data(), n, sign);
            for (int k = 0; k < n; ++k) {
                ASSERT_NEAR(r[k], expected[k].real(), 1e-8 * n) << n << " " << k;
                ASSERT_NEAR(i[k], expected[k].imag(), 1e-8 * n) << n << " " << k;
            }
        }
    }
}

TEST_F(Ogib, AutomaticBandFrom1800HzToTheTopOfTheSpectrum)
{
    // 25600 samples per second, 65536 samples: the band is 1800 Hz to 10000 Hz. The AM
    // carrier at 5000 Hz lies inside; tones at 1000 Hz and 10500 Hz lie outside and would
    // beat with the carrier if they were let through.
    const int n = 65536;
    const double dt = 1.0 / 25600;
    auto am = [](double t) { return (1 + 0.5 * std::cos(2 * kPi * 50 * t)) * std::cos(2 * kPi * 5000 * t); };
    const auto x = Samples(n, dt, [&](double t) { return am(t) + 2 * std::sin(2 * kPi * 1000 * t) + 2 * std::sin(2 * kPi * 10500 * t); });
    for (int high : {0, 300, 20000}) {  // the upper edge is ignored with the automatic band
        const auto e = Envelope(x, dt, 0, high);
        for (int i = 0; i < n; i += 997)
            ASSERT_NEAR(e[i], 0.5 * std::cos(2 * kPi * 50 * i * dt), 1e-9) << i;
    }
    // A tone just inside the top edge is let through and beats with the carrier.
    const auto y = Samples(n, dt, [&](double t) { return am(t) + 2 * std::sin(2 * kPi * 9990 * t); });
    const auto e = Envelope(y, dt, 0, 0);
    double worst = 0;
    for (int i = 0; i < n; ++i)
        worst = std::max(worst, std::fabs(e[i] - 0.5 * std::cos(2 * kPi * 50 * i * dt)));
    EXPECT_GT(worst, 0.5);
}

TEST_F(Ogib, GivenBandAndConstantSignal)
{
    const int n = 8192;
    const double dt = 1.0 / 25600;
    // Carrier 3125 Hz inside 2800..3500 Hz: its envelope; a carrier outside: nothing.
    auto am = [](double fc) { return [=](double t) { return (2 + std::cos(2 * kPi * 100 * t)) * std::sin(2 * kPi * fc * t); }; };
    const auto inside = Envelope(Samples(n, dt, am(3125)), dt, 2800, 3500);
    const auto outside = Envelope(Samples(n, dt, am(6250)), dt, 2800, 3500);
    for (int i = 0; i < n; i += 101) {
        ASSERT_NEAR(inside[i], std::cos(2 * kPi * 100 * i * dt), 1e-9) << i;
        ASSERT_NEAR(outside[i], 0, 1e-9) << i;
    }
    const auto flat = Envelope(std::vector<double>(n, 4.0), dt, 0, 0);
    for (double v : flat)
        ASSERT_NEAR(v, 0, 1e-12);
}

TEST_F(Ogib, LengthsThatAreNoPowerOfTwo)
{
    // 1000 samples at 10 kHz: lines of 10 Hz, band 1800..3900 Hz; the 3000 Hz carrier with
    // 50 Hz modulation has its envelope over the whole length.
    const int n = 1000;
    const double dt = 1e-4;
    const auto x = Samples(n, dt, [](double t) { return (1 + 0.3 * std::cos(2 * kPi * 50 * t)) * std::cos(2 * kPi * 3000 * t); });
    const auto e = Envelope(x, dt, 0, 0);
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR(e[i], 0.3 * std::cos(2 * kPi * 50 * i * dt), 1e-9) << i;
}

TEST_F(Ogib, NegativeEdgesAskForTheBand)
{
    const int n = 8192;
    const double dt = 1.0 / 25600;
    const auto x = Samples(n, dt, [](double t) { return (2 + std::cos(2 * kPi * 100 * t)) * std::sin(2 * kPi * 3125 * t); });
    struct Case {
        int result;
        bool automatic;
        const char *low, *high;
        bool made;
        double amplitude;  // of the 100 Hz envelope
    };
    const Case cases[] = {
        {mrCancel, false, "", "", false, 0},
        {mrOk, false, " 2823", "3564 ", true, 1},  // texts with blanks, as the dialog lists them
        {mrOk, false, " 4490", "5657", true, 0},
        {mrOk, true, "junk", "5000", true, 1},     // automatic: 1800 Hz and up
        {mrOk, false, "abc", "5000", false, 0},
    };
    for (const Case &c : cases) {
        int asked = 0;
        RegisterDialog(QString::fromLatin1(kOgibDlgName), [&](TDialogRequest &r) {
            ++asked;
            r.Fields[QStringLiteral("chbAuto")] = c.automatic;
            r.Fields[QStringLiteral("cbMinFrec")] = QString::fromLatin1(c.low);
            r.Fields[QStringLiteral("eMaxFrec")] = QString::fromLatin1(c.high);
            return c.result;
        });
        bool ok = true;
        const auto e = Envelope(x, dt, -1, 281, &ok);
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(ok, c.made) << c.low;
        for (int i = 0; i < n; i += 257)
            ASSERT_NEAR(e[i], c.made ? c.amplitude * std::cos(2 * kPi * 100 * i * dt) : 123.0, 1e-9) << c.low << " " << i;
    }
    // Without a dialog to ask, the band is found automatically.
    RegisterDialog(QString::fromLatin1(kOgibDlgName), {});
    const auto e = Envelope(x, dt, 140, -1);
    EXPECT_NEAR(e[0], 1.0, 1e-9);
}

TEST_F(Ogib, UnusableInputIsRefused)
{
    std::vector<double> x(16, 1.0), e(16, 7.0);
    struct Case {
        std::int32_t n;
        double dt;
    };
    for (const Case &c : {Case{0, 0.001}, Case{-5, 0.001}, Case{16, 0}, Case{16, -1}, Case{16, std::nan("")}}) {
        std::int32_t n = c.n;
        EXPECT_FALSE(ComputeOgib(x.data(), e.data(), 0, n, c.dt, 0, 0, 0, 0));
        EXPECT_EQ(n, c.n);
        for (double v : e)
            ASSERT_EQ(v, 7.0);
    }
    EXPECT_FALSE(ComputeOgib(nullptr, e.data(), 0, *std::make_unique<std::int32_t>(16), 0.001, 0, 0, 0, 0));
}
