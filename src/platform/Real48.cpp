/*
 * Converts between double and the six-byte real by arithmetic on the value, so the machine's byte
 * order plays no part. The free functions work on a caller's buffer, which must hold six bytes;
 * the TReal48 members pass them their own array.
 */
#include "platform/Real48.h"

#include <cmath>
#include <cstring>

double Real48ToDouble(const std::uint8_t *b)
{
    if (b[0] == 0)
        return 0.0;
    std::uint64_t frac = 0;  // 39 bits
    // Byte 5 is shifted in first and ends up highest, so its top bit lands in bit 39.
    for (int i = 5; i >= 1; --i)
        frac = (frac << 8) | b[i];
    const bool negative = (frac >> 39) & 1;
    frac &= (std::uint64_t(1) << 39) - 1;
    const double mantissa = 1.0 + std::ldexp(double(frac), -39);
    const double v = std::ldexp(mantissa, int(b[0]) - 129);
    return negative ? -v : v;
}

void DoubleToReal48(double v, std::uint8_t *b)
{
    std::memset(b, 0, 6);
    if (std::isnan(v) || v == 0.0)
        return;
    const bool negative = std::signbit(v);
    double a = std::fabs(v);
    int e = 0;
    double m = std::frexp(a, &e);  // a = m * 2^e, m in [0.5, 1)
    // Normalise to 1.f * 2^(e-1) and take the 39 fraction bits, rounded to nearest even.
    int exp2 = e - 1;
    std::uint64_t frac = 0;
    if (!std::isinf(a)) {
        const double scaled = std::ldexp(m * 2.0 - 1.0, 39);  // exact: double has 52 fraction bits
        double whole = std::floor(scaled);
        const double rest = scaled - whole;
        if (rest > 0.5 || (rest == 0.5 && std::fmod(whole, 2.0) != 0.0))
            whole += 1.0;
        frac = std::uint64_t(whole);
        // A value just below 2 can round up to 2^39, one bit too many; it becomes fraction 0 with
        // the next exponent, exactly 2.
        if (frac >> 39) {  // rounding carried into the implied bit
            frac = 0;
            ++exp2;
        }
    }
    int biased = exp2 + 129;
    if (biased <= 0)
        return;  // underflow: 0
    if (biased > 255 || std::isinf(a)) {
        biased = 255;
        frac = (std::uint64_t(1) << 39) - 1;
    }
    if (negative)
        frac |= std::uint64_t(1) << 39;
    // For -2.5 = -1.25 * 2^1 the exponent byte is 130 and the fraction 2^37, so byte 5 is 0x20 +
    // 0x80 = 0xA0.
    b[0] = std::uint8_t(biased);
    for (int i = 1; i <= 5; ++i) {
        b[i] = std::uint8_t(frac & 0xFF);
        frac >>= 8;
    }
}

double TReal48::ToDouble() const { return Real48ToDouble(Bytes.data()); }

TReal48 TReal48::FromDouble(double v)
{
    TReal48 r;
    DoubleToReal48(v, r.Bytes.data());
    return r;
}
