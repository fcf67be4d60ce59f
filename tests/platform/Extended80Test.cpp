// The 10-byte extended real: known bit patterns both ways, and every double through it and back.
#include "platform/Extended80.h"

#include <array>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <random>

namespace {

using TBytes = std::array<std::uint8_t, 10>;

TBytes Encode(long double v)
{
    TBytes b{};
    EncodeExtended80(v, b.data());
    return b;
}

}  // namespace

TEST(Extended80, KnownPatterns)
{
    struct TCase {
        long double value;
        TBytes bytes;
    };
    const TCase cases[] = {
        {0.0L, {0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00}},
        {-0.0L, {0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x80}},
        {1.0L, {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}},
        {-2.0L, {0, 0, 0, 0, 0, 0, 0, 0x80, 0x00, 0xC0}},
        {0.5L, {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFE, 0x3F}},
        {3.0L, {0, 0, 0, 0, 0, 0, 0, 0xC0, 0x00, 0x40}},
        {0.002, {0x00, 0xE0, 0x4F, 0x8D, 0x97, 0x6E, 0x12, 0x83, 0xF6, 0x3F}},  // the double 0.002
        {std::numeric_limits<long double>::infinity(), {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x7F}},
        {-std::numeric_limits<long double>::infinity(), {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0xFF}},
        // The smallest double below the normal range: 2^-1074.
        {std::numeric_limits<double>::denorm_min(), {0, 0, 0, 0, 0, 0, 0, 0x80, 0xCD, 0x3B}},
    };
    for (const TCase &c : cases) {
        EXPECT_EQ(Encode(c.value), c.bytes) << double(c.value);
        const long double back = DecodeExtended80(c.bytes.data());
        EXPECT_EQ(back, c.value) << double(c.value);
        EXPECT_EQ(std::signbit(back), std::signbit(c.value));
    }
    EXPECT_TRUE(std::isnan(DecodeExtended80(Encode(std::nanl("")).data())));
    // The denormal form (exponent 0) and an unnormal read by their fields; a pseudo-infinity
    // (integer bit clear) is no number.
    const TBytes denormal{1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(DecodeExtended80(denormal.data()), std::ldexp(1.0L, -16445));
    const TBytes unnormal{0, 0, 0, 0, 0, 0, 0, 0x40, 0xFF, 0x3F};
    EXPECT_EQ(DecodeExtended80(unnormal.data()), 0.5L);
    const TBytes pseudoInf{0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0x7F};
    EXPECT_TRUE(std::isnan(DecodeExtended80(pseudoInf.data())));
}

TEST(Extended80, EveryDoubleComesBackExactly)
{
    std::mt19937_64 rng(20261226);
    for (int i = 0; i < 200000; ++i) {
        std::uint64_t bits = rng();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        if (std::isnan(d))
            continue;
        const TBytes b = Encode(d);
        const long double back = DecodeExtended80(b.data());
        ASSERT_EQ(double(back), d) << std::hex << bits;
        ASSERT_EQ((long double)d, back);
    }
    // Long doubles with all 64 significand bits set survive as well.
    const long double full = 1.0L - std::ldexp(1.0L, -64);
    EXPECT_EQ(DecodeExtended80(Encode(full).data()), full);
}
