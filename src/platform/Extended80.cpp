#include "platform/Extended80.h"

#include <cmath>
#include <limits>

namespace {

constexpr int kBias = 16383;

void Put(std::uint8_t *bytes, std::uint64_t significand, unsigned exponent, bool negative)
{
    for (int i = 0; i < 8; ++i)
        bytes[i] = std::uint8_t(significand >> (8 * i));
    const unsigned top = (exponent & 0x7FFF) | (negative ? 0x8000u : 0u);
    bytes[8] = std::uint8_t(top);
    bytes[9] = std::uint8_t(top >> 8);
}

}  // namespace

void EncodeExtended80(long double v, std::uint8_t *bytes)
{
    const bool negative = std::signbit(v);
    if (std::isnan(v)) {
        Put(bytes, 0xC000000000000000ull, 0x7FFF, negative);
        return;
    }
    if (std::isinf(v)) {
        Put(bytes, 0x8000000000000000ull, 0x7FFF, negative);
        return;
    }
    if (v == 0) {
        Put(bytes, 0, 0, negative);
        return;
    }
    int e = 0;
    // |v| = m * 2^e with m in [0.5, 1): the significand holds m * 2^64, the integer bit on top.
    const long double m = std::frexp(std::fabs(v), &e);
    int exponent = e - 1 + kBias;
    std::uint64_t significand = 0;
    if (exponent >= 1) {
        significand = std::uint64_t(std::ldexp(m, 64));
    } else {
        // Below the normal range: the denormal form keeps exponent 0 and shifts the significand.
        const int shift = 1 - exponent;
        significand = shift >= 64 ? 0 : std::uint64_t(std::ldexp(m, 64 - shift));
        exponent = 0;
    }
    if (exponent >= 0x7FFF) {
        Put(bytes, 0x8000000000000000ull, 0x7FFF, negative);
        return;
    }
    Put(bytes, significand, unsigned(exponent), negative);
}

long double DecodeExtended80(const std::uint8_t *bytes)
{
    std::uint64_t significand = 0;
    for (int i = 0; i < 8; ++i)
        significand |= std::uint64_t(bytes[i]) << (8 * i);
    const unsigned top = unsigned(bytes[8]) | (unsigned(bytes[9]) << 8);
    const bool negative = (top & 0x8000) != 0;
    const int exponent = int(top & 0x7FFF);
    long double v = 0;
    if (exponent == 0x7FFF) {
        const std::uint64_t fraction = significand & 0x7FFFFFFFFFFFFFFFull;
        const bool integerBit = (significand >> 63) != 0;
        if (integerBit && fraction == 0)
            v = std::numeric_limits<long double>::infinity();
        else
            return std::numeric_limits<long double>::quiet_NaN();
    } else if (significand != 0) {
        // value = significand * 2^(exponent - bias - 63); the denormal form uses exponent 1.
        const int e = (exponent == 0 ? 1 : exponent) - kBias - 63;
        // Two halves, so a long double narrower than 64 bits rounds once, at the sum.
        const long double hi = std::ldexp((long double)(significand >> 32), e + 32);
        const long double lo = std::ldexp((long double)(significand & 0xFFFFFFFFull), e);
        v = hi + lo;
    }
    return negative ? -v : v;
}
