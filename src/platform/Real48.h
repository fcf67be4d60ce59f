#pragma once
// The 6-byte real of the archive's records: byte 0 is the exponent biased by 129 (0 means
// the value 0), bytes 1..5 hold 39 fraction bits below an implied leading 1, least significant
// byte first, and the top bit of byte 5 is the sign.
#include <array>
#include <cstdint>

struct TReal48 {
    std::array<std::uint8_t, 6> Bytes{};

    static constexpr int Size = 6;

    TReal48() = default;
    explicit TReal48(double v) { *this = FromDouble(v); }

    double ToDouble() const;
    // Rounds to the nearest representable value (ties to even); values too small become 0,
    // values too large saturate at the largest magnitude; NaN becomes 0.
    static TReal48 FromDouble(double v);

    operator double() const { return ToDouble(); }
    bool operator==(const TReal48 &) const = default;
};

double Real48ToDouble(const std::uint8_t *bytes);
void DoubleToReal48(double v, std::uint8_t *bytes);
