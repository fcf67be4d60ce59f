/*
 * Checks the conversion between double and a six-byte real in both directions, byte for byte where
 * the result is exact. Encode and Decode wrap the library calls so that cases can be written as
 * byte lists. The cases run from one known value through exact limits, rounding ties and
 * out-of-range input to round trips through TReal48.
 */
#include "platform/Real48.h"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Encode(double v)
{
    std::uint8_t out[6];
    DoubleToReal48(v, out);
    return Bytes(out, out + 6);
}

// Only the pointer is passed on, so the list must hold all six bytes.
double Decode(const Bytes &b) { return Real48ToDouble(b.data()); }

TEST(Real48, KnownVector)
{
    // The exponent comes first, biased by 129: 0x7E is 126, giving 2^-3. The last byte holds the
    // sign in its top bit above the highest fraction bits, so 1.12 * 0.125 = 0.14.
    const Bytes b = {0x7E, 0xC3, 0xF5, 0x28, 0x5C, 0x0F};
    EXPECT_NEAR(Decode(b), 0.14, 1e-12);
    EXPECT_EQ(Encode(0.14), b);
}

TEST(Real48, EncodesExactValues)
{
    // Exponent byte 0xFF means 2^126, and 39 set fraction bits give 2 - 2^-39.
    const double kMax = std::ldexp(2.0 - std::ldexp(1.0, -39), 126);
    struct Case {
        double value;
        Bytes bytes;
    } cases[] = {
        {1.0, {0x81, 0, 0, 0, 0, 0}},
        {-1.0, {0x81, 0, 0, 0, 0, 0x80}},
        {0.5, {0x80, 0, 0, 0, 0, 0}},
        {-2.5, {0x82, 0, 0, 0, 0, 0xA0}},
        {100.0, {0x87, 0, 0, 0, 0, 0x48}},
        {1.0 + std::ldexp(1.0, -39), {0x81, 1, 0, 0, 0, 0}},  // lowest fraction bit
        {std::ldexp(1.0, -128), {0x01, 0, 0, 0, 0, 0}},       // smallest exponent
        {kMax, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},         // largest magnitude
        {-kMax, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Encode(c.value), c.bytes) << c.value;
        EXPECT_EQ(Decode(c.bytes), c.value) << c.value;
    }
}

TEST(Real48, RoundsToNearestEvenAtTheLastFractionBit)
{
    const double ulp = std::ldexp(1.0, -39);
    struct Case {
        double value, stored;
    } cases[] = {
        {1.0 + ulp / 2, 1.0},                              // tie, even below
        {1.0 + 3 * ulp / 2, 1.0 + 2 * ulp},                // tie, even above
        {1.0 + ulp / 2 + std::ldexp(1.0, -50), 1.0 + ulp},  // just above the tie
        {1.0 + ulp / 2 - std::ldexp(1.0, -50), 1.0},        // just below
        {-(1.0 + 3 * ulp / 2), -(1.0 + 2 * ulp)},          // ties are symmetric in sign
        {2.0 - ulp / 4, 2.0},                              // carry into the exponent
    };
    for (const Case &c : cases)
        EXPECT_EQ(Decode(Encode(c.value)), c.stored) << std::hexfloat << c.value;
    // Rounding up clears the fraction and raises the exponent byte from 0x81 to 0x82.
    EXPECT_EQ(Encode(2.0 - ulp / 4), (Bytes{0x82, 0, 0, 0, 0, 0}));
}

TEST(Real48, ZeroUnderflowOverflowAndNaN)
{
    const Bytes zero(6, 0);
    EXPECT_EQ(Encode(0.0), zero);
    EXPECT_EQ(Encode(-0.0), zero);  // the format has no negative zero
    EXPECT_EQ(Encode(std::ldexp(1.0, -140)), zero);
    EXPECT_EQ(Encode(std::numeric_limits<double>::quiet_NaN()), zero);
    // Too large a magnitude saturates at the largest value and keeps its sign.
    EXPECT_EQ(Encode(1e300), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}));
    EXPECT_EQ(Encode(-std::numeric_limits<double>::infinity()), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    // Exponent byte 0 means 0 whatever the other bytes hold.
    EXPECT_EQ(Decode({0x00, 0x12, 0x34, 0x56, 0x78, 0x9A}), 0.0);
}

TEST(Real48, RoundTripKeepsAboutTwelveDigits)
{
    for (double v : {3.14159265358979, -273.15, 1e-30, 6.02214076e23, 1e38, 0.001}) {
        const TReal48 r(v);
        // Rounding to 39 fraction bits errs by at most 2^-40, about 9.1e-13 relative, which fits
        // the tolerance.
        EXPECT_NEAR(r.ToDouble(), v, std::fabs(v) * 2e-12) << v;
        EXPECT_EQ(TReal48::FromDouble(double(r)), r) << v;  // a stored value encodes to itself
    }
}

}  // namespace
