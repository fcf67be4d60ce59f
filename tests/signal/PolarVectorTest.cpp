/*
 * Checks arithmetic on vectors held as an amplitude and a phase in degrees, both stored as 48-bit
 * reals. V builds the inputs, and ToComplex turns a vector into a complex number, so that sums and
 * differences can be compared with a second calculation. Known cases pin down the behaviour around
 * 0, 180 and 360 degrees; a random run spreads over the range. Further tests fix the normalisation
 * rules, the failed division, results written into an argument and the byte layout.
 */
#include "signal/PolarVector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>

namespace {

// The phase goes in as given, not brought into one turn: the 400 degree case below relies on it.
TPolarVector V(double amp, double faza)
{
    TPolarVector v;
    MakeVector(v, amp, faza);
    return v;
}

std::complex<double> ToComplex(const TPolarVector &v)
{
    return std::polar(v.Amp.ToDouble(), v.Faza.ToDouble() * M_PI / 180);
}

TEST(PolarVector, SumAndDifferenceKnownCases)
{
    struct Case {
        const char *name;
        bool sum;
        TPolarVector a, b;
        double amp, faza;
    };
    // Equal amplitudes put the sum halfway between the phases: 350 and 30 are 40 degrees apart
    // across 360, hence 10 degrees and 2 cos 20. A difference is the sum with b turned by 180, so
    // 10 and 340 become 10 and 160, which meet at 85 with 2 cos 75 = 2 sin 15.
    const Case cases[] = {
        {"right angle", true, V(1, 0), V(1, 90), std::sqrt(2.0), 45},
        {"across 360, a ahead", true, V(1, 350), V(1, 30), 2 * std::cos(20 * M_PI / 180), 10},
        {"across 360, b ahead", true, V(1, 30), V(1, 350), 2 * std::cos(20 * M_PI / 180), 10},
        {"b behind a", true, V(2, 100), V(2, 40), 2 * 2 * std::cos(30 * M_PI / 180), 70},
        {"opposite cancel", true, V(1, 0), V(1, 180), 0, 0},
        {"zero a gives b unchanged", true, V(0, 0), V(3, 400), 3, 400},
        {"equal phases add", true, V(1.5, 60), V(2.5, 60), 4, 60},
        {"equal vectors cancel", false, V(2, 77), V(2, 77), 0, 0},
        {"zero minus b", false, V(0, 0), V(2, 30), 2, 210},
        {"right angle difference", false, V(1, 0), V(1, 90), std::sqrt(2.0), 315},
        {"difference across 360", false, V(1, 10), V(1, 340), 2 * std::sin(15 * M_PI / 180), 85},
        {"minus zero vector", false, V(4, 123), V(0, 0), 4, 123},
    };
    for (const Case &c : cases) {
        // Starting from 99 at 99 degrees makes a result that was not written fail the checks.
        TPolarVector r = V(99, 99);
        if (c.sum)
            AddVectors(r, c.a, c.b);
        else
            SubVectors(r, c.a, c.b);
        EXPECT_NEAR(r.Amp.ToDouble(), c.amp, 1e-6) << c.name;
        EXPECT_NEAR(r.Faza.ToDouble(), c.faza, 1e-4) << c.name;
    }
}

TEST(PolarVector, SumAndDifferenceAgreeWithComplexArithmetic)
{
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> amp(0.01, 100), faza(0, 360);
    for (int i = 0; i < 500; ++i) {
        const TPolarVector a = V(amp(gen), faza(gen)), b = V(amp(gen), faza(gen));
        for (bool sum : {true, false}) {
            TPolarVector r;
            if (sum)
                AddVectors(r, a, b);
            else
                SubVectors(r, a, b);
            const std::complex<double> expected = sum ? ToComplex(a) + ToComplex(b) : ToComplex(a) - ToComplex(b);
            // The law of cosines through the arc cosine loses digits for thin triangles.
            const double scale = std::abs(ToComplex(a)) + std::abs(ToComplex(b));
            // The bound follows the size of the arguments, not of the result, because two nearly
            // equal vectors can cancel to something tiny.
            EXPECT_LT(std::abs(ToComplex(r) - expected), 1e-5 * scale) << (sum ? "sum " : "difference ") << i;
            EXPECT_GE(r.Faza.ToDouble(), 0);
            EXPECT_LE(r.Faza.ToDouble(), 360);
        }
    }
}

TEST(PolarVector, ResultMayBeOneOfTheArguments)
{
    TPolarVector a = V(1, 0);
    AddVectors(a, a, V(1, 90));
    EXPECT_NEAR(a.Amp.ToDouble(), std::sqrt(2.0), 1e-9);
    EXPECT_NEAR(a.Faza.ToDouble(), 45, 1e-6);
    TPolarVector b = V(2, 30);
    // Here the output is the second argument, so b has to be read before it is overwritten.
    SubVectors(b, V(0, 0), b);
    EXPECT_NEAR(b.Amp.ToDouble(), 2, 1e-12);
    EXPECT_NEAR(b.Faza.ToDouble(), 210, 1e-9);
}

TEST(PolarVector, Normalisation)
{
    struct Case {
        double amp, faza, expAmp, expFaza;
    };
    // 360 stays as it is and 720 comes down to 360, not 0; 1000 loses two turns and -725 gains
    // three, giving 280 and 355. An amplitude that is negative or below VectorEps clears the phase
    // too.
    const Case cases[] = {
        {5e-11, 100, 0, 0}, {1, 720, 1, 360}, {1, -30, 1, 330}, {1, 360, 1, 360}, {1, 0, 1, 0},
        {2, 1000, 2, 280},  {2, -725, 2, 355}, {-1, 45, 0, 0},   {1, 3.6e12, 1, 0},
    };
    for (const Case &c : cases) {
        TPolarVector v = V(c.amp, c.faza);
        NormVector(v);
        EXPECT_NEAR(v.Amp.ToDouble(), c.expAmp, 1e-12) << c.amp << " " << c.faza;
        EXPECT_NEAR(v.Faza.ToDouble(), c.expFaza, 1e-6) << c.amp << " " << c.faza;
    }
    EXPECT_EQ(NormFazaD(-30), 330);
    EXPECT_EQ(NormFazaD(720), 360);
    EXPECT_EQ(NormFazaD(INFINITY), 0);  // no endless loop
    EXPECT_NEAR(NormFazaValue(TReal48(-390)).ToDouble(), 330, 1e-9);
    TReal48 f(370);
    EXPECT_NEAR(NormFaza(f).ToDouble(), 10, 1e-9);
    EXPECT_NEAR(f.ToDouble(), 10, 1e-9);

    TPolarVector n = V(3, 270);
    NegVector(n);
    EXPECT_NEAR(n.Faza.ToDouble(), 90, 1e-9);
    EXPECT_NEAR(n.Amp.ToDouble(), 3, 1e-12);
}

TEST(PolarVector, ClearBelowZeroesEveryByte)
{
    TPolarVector v = V(0.5, 123);
    ClearVectorBelow(v, 0.6);
    EXPECT_EQ(v.ToBytes(), QByteArray(12, '\0'));
    TPolarVector w = V(0.7, 123);
    ClearVectorBelow(w, 0.6);
    EXPECT_EQ(w, V(0.7, 123));
}

TEST(PolarVector, ProductAndQuotient)
{
    TPolarVector r;
    // Phases add and wrap: 300 + 100 = 400 gives 40. In the quotient below, 10 - 40 = -30 gives
    // 330.
    MulVectors(r, V(2, 300), V(3, 100));
    EXPECT_NEAR(r.Amp.ToDouble(), 6, 1e-12);
    EXPECT_NEAR(r.Faza.ToDouble(), 40, 1e-9);

    ASSERT_TRUE(DivVectors(r, V(6, 10), V(3, 40)));
    EXPECT_NEAR(r.Amp.ToDouble(), 2, 1e-12);
    EXPECT_NEAR(r.Faza.ToDouble(), 330, 1e-9);

    // A divisor of amplitude 0 is reported by false, and the output keeps its old value.
    TPolarVector kept = V(5, 5);
    EXPECT_FALSE(DivVectors(kept, V(1, 1), V(0, 30)));
    EXPECT_EQ(kept, V(5, 5));
}

TEST(PolarVector, ArcCosByArcTangent)
{
    const double cases[] = {0, 1, -1, 0.5, -0.5, 0.999999, -0.2};
    for (double x : cases)
        EXPECT_NEAR(ArcCosReal(TReal48(x)).ToDouble(), std::acos(x), 1e-9) << x;
}

TEST(PolarVector, BytesAreAmpThenFaza)
{
    const TPolarVector v = V(1, 90);
    const QByteArray b = v.ToBytes();
    ASSERT_EQ(b.size(), TPolarVector::Size);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(v.Amp.Bytes.data()), 6), b.left(6));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(v.Faza.Bytes.data()), 6), b.mid(6));
    EXPECT_EQ(TPolarVector::FromBytes(b.constData()), v);
    EXPECT_EQ(TPolarVector::Size, 12);
    EXPECT_NEAR(VectorEps.ToDouble(), 1e-10, 1e-21);
}

}  // namespace
