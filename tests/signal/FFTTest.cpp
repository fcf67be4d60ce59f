#include <functional>
#include "signal/FFT.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

namespace {

using Cx = std::complex<long double>;
const long double kPi = 3.141592653589793238462643383279502884L;

// The transform by its definition, with the exact 2*pi, in long double.
std::vector<Cx> DirectDft(const std::vector<TComplex> &x, int sign = +1)
{
    const size_t n = x.size();
    std::vector<Cx> rot(n);
    for (size_t t = 0; t < n; ++t) {
        const long double a = sign * 2 * kPi * (long double)t / (long double)n;
        rot[t] = Cx(std::cos(a), std::sin(a));
    }
    std::vector<Cx> out(n);
    for (size_t k = 0; k < n; ++k) {
        Cx s = 0;
        for (size_t j = 0; j < n; ++j)
            s += Cx(x[j].Re, x[j].Im) * rot[(j * k) % n];
        out[k] = s;
    }
    return out;
}

std::vector<TComplex> RandomData(int n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    std::vector<TComplex> v(static_cast<size_t>(n));
    for (auto &z : v)
        z = {d(gen), d(gen)};
    return v;
}

// The forms of the passes: four values per register (where the processor has AVX-512), two
// (AVX2/FMA) and the portable one.
struct TPasses {
    bool simd, wide;
    const char *name;
};
const TPasses kPasses[] = {{true, true, " wide vector passes"}, {true, false, " vector passes"}, {false, false, " portable passes"}};

// Selects the form; its name, or that of the form that runs in its place on this processor.
const char *UsePasses(const TPasses &p)
{
    const bool simd = SetFftSimd(p.simd);
    const bool wide = SetFftWide(p.wide);
    return !simd ? " portable passes" : wide ? " wide vector passes" : " vector passes";
}

void UseBestPasses()
{
    SetFftSimd(true);
    SetFftWide(true);
}

class ComplexFftVsDft : public ::testing::TestWithParam<int> {};

TEST_P(ComplexFftVsDft, MatchesDirectSum)
{
    const int n = GetParam();
    const std::vector<TComplex> src = RandomData(n, 1234u + unsigned(n));
    const std::vector<Cx> expected = DirectDft(src);
    double mass = 0;
    for (const auto &z : src)
        mass += ComplexAbs(z);
    // 6.283185 differs from 2*pi by 3.1e-7: every rotation angle may be off by that much,
    // so each output may be off by a few 1e-7 times the sum of the input magnitudes.
    const double tol = 2e-6 * mass;
    // The vector passes (where the processor has them) and the portable ones.
    for (const TPasses &passes : kPasses) {
        const char *used = UsePasses(passes);
        std::vector<TComplex> data = src;
        ComplexFFT(data.data(), n);
        double worst = 0;
        for (int k = 0; k < n; ++k) {
            const double err = std::abs(Cx(data[size_t(k)].Re, data[size_t(k)].Im) - expected[size_t(k)]);
            worst = std::max(worst, err);
        }
        EXPECT_LT(worst, tol) << "n = " << n << used;
    }
    UseBestPasses();
}

INSTANTIATE_TEST_SUITE_P(Lengths, ComplexFftVsDft,
                         ::testing::Values(1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 16, 25, 32, 49, 64, 97, 128, 250, 256, 1000, 1024,
                                           2048, 512, 4096, 8192, 3 * 1024, 70 * 11, 3 * 3 * 3 * 3 * 5 * 7, 1031, 61, 67,
                                           2 * 3 * 211, 4099, 7 * 7 * 5 * 5 * 3 * 3, 17 * 19 * 4));

// Long transforms (whose large levels gather their sub-sequences first) checked bin by bin
// against the direct sum: the edges, the middle and bins spread over the whole range.
TEST(ComplexFFT, LongLengthsMatchTheDirectSumAtSampledBins)
{
    const int lengths[] = {1 << 15, 1 << 16, 3 << 15, 78125, 20011, 1 << 20};
    for (const int n : lengths) {
        const std::vector<TComplex> src = RandomData(n, 77u + unsigned(n));
        double mass = 0;
        for (const auto &z : src)
            mass += ComplexAbs(z);
        std::vector<int> bins = {0, 1, 2, n / 2 - 1, n / 2, n / 2 + 1, n - 2, n - 1};
        std::mt19937 gen{unsigned(n)};
        std::uniform_int_distribution<int> pick(0, n - 1);
        for (int i = 0; i < 16; ++i)
            bins.push_back(pick(gen));
        std::vector<Cx> rot(static_cast<size_t>(n));
        for (int t = 0; t < n; ++t) {
            const long double a = 2 * kPi * (long double)t / (long double)n;
            rot[size_t(t)] = Cx(std::cos(a), std::sin(a));
        }
        std::vector<Cx> expected;
        for (const int k : bins) {
            Cx sum = 0;
            for (int j = 0; j < n; ++j)
                sum += Cx(src[size_t(j)].Re, src[size_t(j)].Im) * rot[size_t((long long)j * k % n)];
            expected.push_back(sum);
        }
        for (const TPasses &passes : kPasses) {
            const char *used = UsePasses(passes);
            std::vector<TComplex> data = src;
            ComplexFFT(data.data(), n);
            for (size_t b = 0; b < bins.size(); ++b) {
                const TComplex z = data[size_t(bins[b])];
                const double err = std::abs(Cx(z.Re, z.Im) - expected[b]);
                EXPECT_LT(err, 2e-6 * mass) << "n = " << n << " k = " << bins[b] << used;
            }
        }
    }
    UseBestPasses();
}

// The vector passes of the power-of-two lengths (flat blocks on split values, gathered levels
// above them) against the portable recursion at every bin: a value put in the wrong place or a
// block left out shows as an error of the order of the values, far above the rounding.
TEST(ComplexFFT, VectorPassesMatchThePortableOnesAtEveryBin)
{
    if (!SetFftSimd(true))
        GTEST_SKIP() << "this processor has no AVX2/FMA";
    for (const int n : {64, 1024, 2048, 8192, 1 << 14, 1 << 16, 1 << 17}) {
        const std::vector<TComplex> src = RandomData(n, 4242u + unsigned(n));
        double mass = 0;
        for (const auto &z : src)
            mass += ComplexAbs(z);
        std::vector<TComplex> results[2];
        std::vector<double> splitRe[2], splitIm[2];
        for (int simd = 0; simd < 2; ++simd) {
            SetFftSimd(simd == 1);
            SetFftWide(false);
            results[simd] = src;
            ComplexFFT(results[simd].data(), n);
            splitRe[simd].resize(size_t(n));
            splitIm[simd].resize(size_t(n));
            for (int j = 0; j < n; ++j) {
                splitRe[simd][size_t(j)] = src[size_t(j)].Re;
                splitIm[simd][size_t(j)] = src[size_t(j)].Im;
            }
            TSplitFft how;
            how.Sign = -1;
            SplitFFT(splitRe[simd].data(), splitIm[simd].data(), n, how);
        }
        double worst = 0, worstSplit = 0;
        for (size_t k = 0; k < size_t(n); ++k) {
            worst = std::max(worst, std::hypot(results[1][k].Re - results[0][k].Re, results[1][k].Im - results[0][k].Im));
            worstSplit = std::max(worstSplit, std::hypot(splitRe[1][k] - splitRe[0][k], splitIm[1][k] - splitIm[0][k]));
        }
        EXPECT_LT(worst, 1e-13 * mass) << "n = " << n;
        EXPECT_LT(worstSplit, 1e-13 * mass) << "split, n = " << n;
    }
    UseBestPasses();
}

TEST(ComplexFFT, KnownInputs)
{
    struct Case {
        const char *name;
        int n;
        std::function<TComplex(int j, int n)> input;
        std::function<TComplex(int k, int n)> output;
    };
    const double pi = 3.14159265358979323846;
    const std::vector<Case> cases = {
        {"ones", 12, [](int, int) { return TComplex{1, 0}; },
         [](int k, int n) { return TComplex{k == 0 ? double(n) : 0.0, 0}; }},
        {"ones 1024", 1024, [](int, int) { return TComplex{1, 0}; },
         [](int k, int n) { return TComplex{k == 0 ? double(n) : 0.0, 0}; }},
        {"negative rotation lands on k = 1", 64,
         [pi](int j, int n) { return TComplex{std::cos(-2 * pi * j / n), std::sin(-2 * pi * j / n)}; },
         [](int k, int n) { return TComplex{k == 1 ? double(n) : 0.0, 0}; }},
        {"negative rotation, odd length", 45,
         [pi](int j, int n) { return TComplex{std::cos(-2 * pi * j / n), std::sin(-2 * pi * j / n)}; },
         [](int k, int n) { return TComplex{k == 1 ? double(n) : 0.0, 0}; }},
        {"cosine at line 3", 256, [pi](int j, int n) { return TComplex{std::cos(2 * pi * j * 3 / n), 0}; },
         [](int k, int n) { return TComplex{(k == 3 || k == n - 3) ? n / 2.0 : 0.0, 0}; }},
        {"cosine at line 3, mixed length", 360, [pi](int j, int n) { return TComplex{std::cos(2 * pi * j * 3 / n), 0}; },
         [](int k, int n) { return TComplex{(k == 3 || k == n - 3) ? n / 2.0 : 0.0, 0}; }},
        {"impulse at 0", 100, [](int j, int) { return TComplex{j == 0 ? 2.5 : 0.0, j == 0 ? -1.0 : 0.0}; },
         [](int, int) { return TComplex{2.5, -1.0}; }},
    };
    for (const Case &c : cases) {
        std::vector<TComplex> d(size_t(c.n));
        for (int j = 0; j < c.n; ++j)
            d[size_t(j)] = c.input(j, c.n);
        ComplexFFT(d.data(), c.n);
        for (int k = 0; k < c.n; ++k) {
            const TComplex e = c.output(k, c.n);
            ASSERT_NEAR(d[size_t(k)].Re, e.Re, 1e-4 * c.n) << c.name << " k = " << k;
            ASSERT_NEAR(d[size_t(k)].Im, e.Im, 1e-4 * c.n) << c.name << " k = " << k;
        }
    }
}

TEST(ComplexFFT, LengthOneAndEmptyLeaveData)
{
    TComplex one{3.5, -2.25};
    ComplexFFT(&one, 1);
    EXPECT_EQ(one.Re, 3.5);
    EXPECT_EQ(one.Im, -2.25);
    TComplex untouched{1, 2};
    ComplexFFT(&untouched, 0);
    EXPECT_EQ(untouched.Re, 1);
    EXPECT_EQ(untouched.Im, 2);
}

// The butterflies use 0.8660254 and tables built from 6.283185, not the exact values: for
// lengths that are a single prime the result is fixed to the last bit of those constants.
TEST(ComplexFFT, SinglePassUsesTheFixedConstants)
{
    for (int r : {3, 5, 7, 11}) {
        std::vector<TComplex> a = RandomData(r, 77u + unsigned(r));
        std::vector<TComplex> expected(static_cast<size_t>(r));
        const int half = (r - 1) / 2;
        // Outputs p and r - p share the cosine and sine of the table entry j = q*p mod r.
        expected[0] = a[0];
        for (int q = 1; q < r; ++q) {
            expected[0].Re += a[size_t(q)].Re;
            expected[0].Im += a[size_t(q)].Im;
        }
        for (int p = 1; p <= half; ++p) {
            double cr = a[0].Re, ci = a[0].Im, sr = 0, si = 0;
            for (int q = 1; q <= half; ++q) {
                const int j = (q * p) % r;
                const double c = r == 3 ? -0.5 : std::cos(6.283185 * j / r);
                const double s = r == 3 ? 0.8660254 : std::sin(6.283185 * j / r);
                const TComplex &u = a[size_t(q)], &v = a[size_t(r - q)];
                cr += c * (u.Re + v.Re);
                ci += c * (u.Im + v.Im);
                sr -= s * (u.Im - v.Im);
                si += s * (u.Re - v.Re);
            }
            expected[size_t(p)] = {cr + sr, ci + si};
            expected[size_t(r - p)] = {cr - sr, ci - si};
        }
        ComplexFFT(a.data(), r);
        for (int p = 0; p < r; ++p) {
            EXPECT_NEAR(a[size_t(p)].Re, expected[size_t(p)].Re, 1e-14) << "r = " << r << " p = " << p;
            EXPECT_NEAR(a[size_t(p)].Im, expected[size_t(p)].Im, 1e-14) << "r = " << r << " p = " << p;
        }
    }
}

TEST(ComplexFFT, RepeatedCallsGiveTheSameResult)
{
    // The plan of a length is kept between calls; a second call must not depend on the first.
    const std::vector<TComplex> src = RandomData(4096, 5);
    std::vector<TComplex> a = src, b = src;
    ComplexFFT(a.data(), 4096);
    std::vector<TComplex> other = RandomData(96, 6);
    ComplexFFT(other.data(), 96);
    ComplexFFT(b.data(), 4096);
    for (size_t i = 0; i < a.size(); ++i) {
        ASSERT_EQ(a[i].Re, b[i].Re);
        ASSERT_EQ(a[i].Im, b[i].Im);
    }
}

// Worker threads transform at once, each length's plan (with the flat plan of a long length's
// blocks) made by whichever thread asks first: every result is that of the same transform run
// alone afterwards.
TEST(ComplexFFT, ThreadsTransformingAtOnceGetTheResultsOfOneThread)
{
    const int lengths[] = {1 << 18, 1 << 13, 5 << 12, 1 << 16, 1 << 9, 3 << 14};
    const size_t count = std::size(lengths);
    std::vector<std::vector<TComplex>> inputs;
    for (const int n : lengths)
        inputs.push_back(RandomData(n, 600u + unsigned(n)));
    constexpr int kThreads = 4, kRounds = 3;
    // results[t][round * count + i]: thread t's transform of input i in that round
    std::vector<std::vector<std::vector<TComplex>>> results(kThreads);
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([&, t] {
            results[size_t(t)].resize(kRounds * count);
            for (int round = 0; round < kRounds; ++round)
                for (size_t j = 0; j < count; ++j) {
                    const size_t i = (j + size_t(t)) % count;  // each thread starts elsewhere
                    std::vector<TComplex> &data = results[size_t(t)][size_t(round) * count + i];
                    data = inputs[i];
                    ComplexFFT(data.data(), int(data.size()));
                }
        });
    for (auto &w : workers)
        w.join();
    for (size_t i = 0; i < count; ++i) {
        std::vector<TComplex> alone = inputs[i];
        ComplexFFT(alone.data(), int(alone.size()));
        for (int t = 0; t < kThreads; ++t)
            for (int round = 0; round < kRounds; ++round) {
                const std::vector<TComplex> &got = results[size_t(t)][size_t(round) * count + i];
                size_t bad = 0;
                for (size_t k = 0; k < got.size(); ++k)
                    bad += got[k].Re != alone[k].Re || got[k].Im != alone[k].Im;
                EXPECT_EQ(bad, 0u) << "n = " << lengths[i] << " thread " << t << " round " << round;
            }
    }
}

// The wide passes give the results of the two-value ones to the last bit, so that no result of
// the conversion engine depends on whether the processor has AVX-512.
TEST(ComplexFFT, WidePassesGiveTheTwoValueResultsToTheLastBit)
{
    if (!SetFftSimd(true) || !SetFftWide(true))
        GTEST_SKIP() << "this processor has no AVX-512";
    for (const int n : {32, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 3 * 1024, 10007, 1 << 16, 1 << 17}) {
        const std::vector<TComplex> src = RandomData(n, 31u + unsigned(n));
        std::vector<TComplex> results[2];
        std::vector<double> splitResults[2];
        for (int wide = 0; wide < 2; ++wide) {
            SetFftWide(wide == 1);
            results[wide] = src;
            ComplexFFT(results[wide].data(), n);
            std::vector<double> re(static_cast<size_t>(n)), im(static_cast<size_t>(n));
            for (int j = 0; j < n; ++j) {
                re[size_t(j)] = src[size_t(j)].Re;
                im[size_t(j)] = src[size_t(j)].Im;
            }
            TSplitFft how;
            how.Sign = -1;
            how.Scale = 0.5;
            SplitFFT(re.data(), im.data(), n, how);
            splitResults[wide] = re;
            splitResults[wide].insert(splitResults[wide].end(), im.begin(), im.end());
        }
        for (size_t k = 0; k < size_t(n); ++k) {
            ASSERT_EQ(std::bit_cast<std::uint64_t>(results[0][k].Re), std::bit_cast<std::uint64_t>(results[1][k].Re)) << "n = " << n << " k = " << k;
            ASSERT_EQ(std::bit_cast<std::uint64_t>(results[0][k].Im), std::bit_cast<std::uint64_t>(results[1][k].Im)) << "n = " << n << " k = " << k;
        }
        for (size_t i = 0; i < splitResults[0].size(); ++i)
            ASSERT_EQ(std::bit_cast<std::uint64_t>(splitResults[0][i]), std::bit_cast<std::uint64_t>(splitResults[1][i]))
                << "split, n = " << n << " i = " << i;
    }
    UseBestPasses();
}

TEST(FloatFFT, MatchesDirectSumForBothSigns)
{
    for (int n : {1, 2, 8, 1024}) {
        for (int sign : {+1, -1}) {
            const std::vector<TComplex> x = RandomData(n, 99u + unsigned(n));
            std::vector<float> re(static_cast<size_t>(n)), im(static_cast<size_t>(n));
            for (int j = 0; j < n; ++j) {
                re[size_t(j)] = float(x[size_t(j)].Re);
                im[size_t(j)] = float(x[size_t(j)].Im);
            }
            std::vector<TComplex> xf(static_cast<size_t>(n));
            for (int j = 0; j < n; ++j)
                xf[size_t(j)] = {re[size_t(j)], im[size_t(j)]};
            const std::vector<Cx> expected = DirectDft(xf, sign);
            FloatFFT(re.data(), im.data(), n, sign);
            const double tol = 2e-6 * n + 1e-6;
            for (int k = 0; k < n; ++k) {
                ASSERT_NEAR(re[size_t(k)], double(expected[size_t(k)].real()), tol) << "n " << n << " sign " << sign << " k " << k;
                ASSERT_NEAR(im[size_t(k)], double(expected[size_t(k)].imag()), tol) << "n " << n << " sign " << sign << " k " << k;
            }
        }
    }
}

TEST(FloatFFT, LengthThatIsNoPowerOfTwoLeavesArrays)
{
    std::vector<float> re = {1, 2, 3, 4, 5, 6}, im = {0, 0, 0, 0, 0, 0};
    const auto re0 = re, im0 = im;
    FloatFFT(re.data(), im.data(), 6, 1);
    EXPECT_EQ(re, re0);
    EXPECT_EQ(im, im0);
}

}  // namespace

// The split-array transform with the exact pi, bin by bin against the long-double direct sum:
// every bin of the short lengths, sampled bins of the long ones, whose top level runs apart
// (gathering from and combining into the split arrays). The tolerance is far below what the
// fixed 6.283185 would cost, so a rotation from the wrong constant shows.
TEST(SplitFFT, MatchesTheDirectSumWithTheExactPi)
{
    struct Variant {
        const char *name;
        int sign;
        bool window;
        double scale;
    };
    const Variant variants[] = {{"forward", 1, false, 1.0}, {"inverse", -1, false, 1.0}, {"windowed, scaled", 1, true, 1.8519},
                                {"inverse, scaled", -1, false, 0.25}};
    for (const int n : {1, 2, 4, 8, 16, 32, 64, 128, 1024, 1 << 15, 1 << 16, 1 << 17}) {
        const std::vector<TComplex> src = RandomData(n, 900u + unsigned(n));
        std::vector<double> window(static_cast<size_t>(n));
        for (int j = 0; j < n; ++j)
            window[size_t(j)] = 0.54 - 0.46 * std::cos(2 * 3.14159265358979323846 * j / std::max(n - 1, 1));
        std::vector<int> bins;
        if (n <= 1024) {
            for (int k = 0; k < n; ++k)
                bins.push_back(k);
        } else {
            bins = {0, 1, 2, 7, n / 8, n / 2 - 1, n / 2, n / 2 + 1, n - 2, n - 1};
            std::mt19937 gen{unsigned(n) + 5u};
            std::uniform_int_distribution<int> pick(0, n - 1);
            for (int i = 0; i < 16; ++i)
                bins.push_back(pick(gen));
        }
        for (const Variant &v : variants) {
            std::vector<Cx> rot(static_cast<size_t>(n));
            for (int t = 0; t < n; ++t) {
                const long double a = v.sign * 2 * kPi * (long double)t / (long double)n;
                rot[size_t(t)] = Cx(std::cos(a), std::sin(a));
            }
            double mass = 0;
            std::vector<Cx> x(static_cast<size_t>(n));
            for (int j = 0; j < n; ++j) {
                x[size_t(j)] = Cx((long double)src[size_t(j)].Re * (v.window ? window[size_t(j)] : 1.0), src[size_t(j)].Im);
                mass += double(std::abs(x[size_t(j)]));
            }
            for (const TPasses &passes : kPasses) {
                const char *used = UsePasses(passes);
                std::vector<double> re(static_cast<size_t>(n)), im(static_cast<size_t>(n));
                for (int j = 0; j < n; ++j) {
                    re[size_t(j)] = src[size_t(j)].Re;
                    im[size_t(j)] = src[size_t(j)].Im;
                }
                TSplitFft how;
                how.Sign = v.sign;
                how.Window = v.window ? window.data() : nullptr;
                how.Scale = v.scale;
                SplitFFT(re.data(), im.data(), n, how);
                for (const int k : bins) {
                    Cx sum = 0;
                    for (int j = 0; j < n; ++j)
                        sum += x[size_t(j)] * rot[size_t((long long)j * k % n)];
                    sum *= (long double)v.scale;
                    const double err = double(std::abs(Cx(re[size_t(k)], im[size_t(k)]) - sum));
                    ASSERT_LT(err, 1e-12 * mass + 1e-15)
                        << v.name << " n = " << n << " k = " << k << used;
                }
            }
        }
    }
    UseBestPasses();
}

// The real-input transform against SplitFFT of the same samples with a zero imaginary part, at
// every bin, with each form of the passes: both signs, with the window and a scale, lengths whose
// half runs its top level with the separation (1 << 16 and up; at 1 << 18 that half gathers one
// level more) and short ones that go the plain way. A line joined from the wrong partner or
// rotation, or a run of lines stored the wrong way round, is off by the order of the values.
TEST(SplitFFT, RealInputGivesTheComplexTransformOfItsSamples)
{
    struct Case {
        int n, sign;
        bool window;
        double scale;
    };
    const Case cases[] = {{2, 1, false, 1.0},        {4, -1, true, 2.0},       {8, 1, false, 1.0},
                          {16, -1, false, 0.5},      {1024, 1, true, 1.8519},  {1024, -1, false, 1.0},
                          {1 << 15, 1, false, 1.0},  {1 << 16, 1, true, 1.8519}, {1 << 17, -1, false, 1.0},
                          {1 << 18, -1, true, 1.8519}, {1 << 18, 1, false, 3.0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "n = " << c.n << " sign " << c.sign << (c.window ? " windowed" : ""));
        const int n = c.n;
        const std::vector<TComplex> src = RandomData(n, 31u + unsigned(n));
        std::vector<double> window(static_cast<size_t>(n));
        for (int j = 0; j < n; ++j)
            window[size_t(j)] = 0.54 - 0.46 * std::cos(2 * 3.14159265358979323846 * j / std::max(n - 1, 1));
        TSplitFft how;
        how.Sign = c.sign;
        how.Window = c.window ? window.data() : nullptr;
        how.Scale = c.scale;
        double total = 0;
        how.Context = &total;
        how.Progress = [](void *t, double share) { *static_cast<double *>(t) += share; };
        std::vector<double> re(static_cast<size_t>(n)), im(static_cast<size_t>(n), 0.0);
        double mass = 0;
        for (int j = 0; j < n; ++j) {
            re[size_t(j)] = src[size_t(j)].Re;
            mass += std::fabs(src[size_t(j)].Re);
        }
        SplitFFT(re.data(), im.data(), n, how);
        for (const TPasses &passes : kPasses) {
            const char *used = UsePasses(passes);
            // The imaginary parts are not read: garbage there must not matter.
            std::vector<double> realRe(static_cast<size_t>(n)), realIm(static_cast<size_t>(n), 7.0);
            for (int j = 0; j < n; ++j)
                realRe[size_t(j)] = src[size_t(j)].Re;
            total = 0;
            RealSplitFFT(realRe.data(), realIm.data(), n, how);
            EXPECT_NEAR(total, 1.0, 1e-12) << used;
            double worst = 0;
            int worstBin = 0;
            for (int k = 0; k < n; ++k) {
                const double err = std::hypot(realRe[size_t(k)] - re[size_t(k)], realIm[size_t(k)] - im[size_t(k)]);
                if (!(err <= worst)) {
                    worst = err;
                    worstBin = k;
                }
            }
            EXPECT_LT(worst, 1e-12 * mass * c.scale) << "worst at bin " << worstBin << used;
        }
        UseBestPasses();
    }
    for (const int n : {0, -8, 12, 1000}) {
        std::vector<double> re(16, 2.0), im(16, -1.0);
        RealSplitFFT(re.data(), im.data(), n, TSplitFft{});
        for (size_t j = 0; j < re.size(); ++j) {
            ASSERT_EQ(re[j], 2.0) << n;
            ASSERT_EQ(im[j], -1.0) << n;
        }
    }
}

TEST(SplitFFT, SharesAddUpToOneAndOtherLengthsAreLeftAlone)
{
    for (const int n : {1, 64, 1 << 15, 1 << 18}) {
        std::vector<double> re(static_cast<size_t>(n), 1.0), im(static_cast<size_t>(n), 0.0);
        double total = 0;
        TSplitFft how;
        how.Context = &total;
        how.Progress = [](void *c, double share) {
            EXPECT_GT(share, 0);
            *static_cast<double *>(c) += share;
        };
        SplitFFT(re.data(), im.data(), n, how);
        EXPECT_NEAR(total, 1.0, 1e-12) << n;
        // All ones: n at bin 0, nothing elsewhere.
        EXPECT_NEAR(re[0], n, 1e-9 * n) << n;
        for (int k = 1; k < n; k += 97)
            ASSERT_NEAR(std::hypot(re[size_t(k)], im[size_t(k)]), 0, 1e-9 * n) << n << " " << k;
    }
    for (const int n : {0, -4, 3, 1000}) {
        std::vector<double> re(16, 2.0), im(16, -1.0);
        SplitFFT(re.data(), im.data(), n, TSplitFft{});
        for (size_t j = 0; j < re.size(); ++j) {
            ASSERT_EQ(re[j], 2.0) << n;
            ASSERT_EQ(im[j], -1.0) << n;
        }
    }
}

// The progress calls are where the program pumps its events; a transform started from there (of
// the same length or another) must neither disturb the one in progress nor be disturbed by it.
TEST(SplitFFT, TransformsStartedFromTheProgressCallsStayApart)
{
    auto fill = [](std::vector<double> &re, std::vector<double> &im, unsigned seed) {
        std::mt19937 gen(seed);
        std::uniform_real_distribution<double> d(-1, 1);
        for (size_t j = 0; j < re.size(); ++j) {
            re[j] = d(gen);
            im[j] = d(gen);
        }
    };
    // The real-input transform as well: its long lengths keep tables of their own for the thread.
    using TTransform = void (*)(double *, double *, int, const TSplitFft &);
    struct TKind {
        TTransform run;
        const char *name;
    };
    for (const TKind kind : {TKind{SplitFFT, "SplitFFT"}, TKind{RealSplitFFT, "RealSplitFFT"}}) {
        for (const int n : {64, 1 << 15, 1 << 16}) {
            for (const int inner : {n, 1 << 15, 1 << 17, 256}) {
                SCOPED_TRACE(::testing::Message() << kind.name << " n = " << n << " inner " << inner);
                std::vector<double> re(static_cast<size_t>(n)), im(static_cast<size_t>(n));
                fill(re, im, 3);
                std::vector<double> expRe = re, expIm = im;
                kind.run(expRe.data(), expIm.data(), n, TSplitFft{});
                std::vector<double> innerRe(static_cast<size_t>(inner)), innerIm(static_cast<size_t>(inner));
                fill(innerRe, innerIm, 4);
                std::vector<double> innerExpRe = innerRe, innerExpIm = innerIm;
                kind.run(innerExpRe.data(), innerExpIm.data(), inner, TSplitFft{});

                struct TNested {
                    std::vector<double> *re, *im;
                    int n;
                    TTransform run;
                    int runs = 0;
                } nested{&innerRe, &innerIm, inner, kind.run};
                TSplitFft how;
                how.Context = &nested;
                how.Progress = [](void *c, double) {
                    auto *x = static_cast<TNested *>(c);
                    if (x->runs++ == 1)  // in the middle of the outer transform
                        x->run(x->re->data(), x->im->data(), x->n, TSplitFft{});
                };
                kind.run(re.data(), im.data(), n, how);
                ASSERT_GE(nested.runs, 1) << n;
                if (nested.runs < 2)
                    kind.run(innerRe.data(), innerIm.data(), inner, TSplitFft{});  // one progress call only
                for (size_t k = 0; k < re.size(); ++k) {
                    ASSERT_EQ(re[k], expRe[k]) << n << " inner " << inner << " k = " << k;
                    ASSERT_EQ(im[k], expIm[k]) << n << " inner " << inner << " k = " << k;
                }
                for (size_t k = 0; k < innerRe.size(); ++k) {
                    ASSERT_EQ(innerRe[k], innerExpRe[k]) << n << " inner " << inner << " k = " << k;
                    ASSERT_EQ(innerIm[k], innerExpIm[k]) << n << " inner " << inner << " k = " << k;
                }
            }
        }
    }
}
