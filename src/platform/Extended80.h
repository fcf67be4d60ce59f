#pragma once
// The 10-byte extended real of the result files: a 64-bit significand with an explicit integer
// bit (bytes 0..7, least significant first), then a 15-bit exponent biased by 16383 and the sign
// in the top bit (bytes 8..9). Encoded and decoded from its fields, so the codec gives the same
// bytes whatever the compiler's long double is.
#include <cstdint>

constexpr int kExtended80Size = 10;

// Writes v into 10 bytes. Every finite double and long double of at most 64 significand bits is
// written exactly; NaN is written as the quiet NaN, infinities as themselves.
void EncodeExtended80(long double v, std::uint8_t *bytes);
// The value of 10 bytes, rounded to the nearest long double when it has fewer significand bits
// than 64 (exact on x86). Unnormals (integer bit clear, exponent not 0) read by their fields;
// pseudo-infinities and pseudo-NaNs read as NaN.
long double DecodeExtended80(const std::uint8_t *bytes);
