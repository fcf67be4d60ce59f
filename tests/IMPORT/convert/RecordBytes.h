#pragma once
// Device records built field by field in the tests: a byte image with little-endian writers at
// given offsets and the link checksum (start 0xAAAA; per byte rotate left by one, then
// exclusive-or the byte into the low bits), kept here apart from the program's own.
#include <QByteArray>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

namespace recbytes {

inline std::uint16_t Sum16(const std::uint8_t *p, std::size_t n)
{
    std::uint16_t s = 0xAAAA;
    for (std::size_t i = 0; i < n; ++i)
        s = std::uint16_t(((s << 1) | (s >> 15)) ^ p[i]);
    return s;
}

struct TRec {
    std::vector<std::uint8_t> B;
    explicit TRec(std::size_t size = 0) : B(size, 0) {}

    void Grow(std::size_t end)
    {
        if (B.size() < end)
            B.resize(end, 0);
    }
    TRec &U8(std::size_t at, std::uint8_t v)
    {
        Grow(at + 1);
        B[at] = v;
        return *this;
    }
    TRec &U16(std::size_t at, std::uint16_t v)
    {
        Grow(at + 2);
        B[at] = std::uint8_t(v);
        B[at + 1] = std::uint8_t(v >> 8);
        return *this;
    }
    TRec &U32(std::size_t at, std::uint32_t v)
    {
        Grow(at + 4);
        for (int i = 0; i < 4; ++i)
            B[at + i] = std::uint8_t(v >> (8 * i));
        return *this;
    }
    TRec &I32(std::size_t at, std::int32_t v) { return U32(at, std::uint32_t(v)); }
    TRec &I16(std::size_t at, std::int16_t v) { return U16(at, std::uint16_t(v)); }
    TRec &F32(std::size_t at, float v) { return U32(at, std::bit_cast<std::uint32_t>(v)); }
    TRec &F64(std::size_t at, double v)
    {
        const std::uint64_t u = std::bit_cast<std::uint64_t>(v);
        U32(at, std::uint32_t(u));
        return U32(at + 4, std::uint32_t(u >> 32));
    }
    TRec &I16s(std::size_t at, std::initializer_list<int> values)
    {
        for (int v : values) {
            I16(at, std::int16_t(v));
            at += 2;
        }
        return *this;
    }
    TRec &Text(std::size_t at, std::string_view s)
    {
        Grow(at + s.size());
        std::memcpy(&B[at], s.data(), s.size());
        return *this;
    }
    TRec &Append(const TRec &other)
    {
        B.insert(B.end(), other.B.begin(), other.B.end());
        return *this;
    }
    // The checksum of bytes [from, from + n) stored at field.
    TRec &Sum(std::size_t field, std::size_t from, std::size_t n)
    {
        Grow(from + n);
        return U16(field, Sum16(&B[from], n));
    }
    // The checksum of a block of n bytes at from, computed with its own field (at from + field) zero.
    TRec &BlockSum(std::size_t from, std::size_t n, std::size_t field)
    {
        Grow(from + n);
        U16(from + field, 0);
        return U16(from + field, Sum16(&B[from], n));
    }
    std::span<const std::uint8_t> Span() const { return B; }
    QByteArray Bytes() const { return QByteArray(reinterpret_cast<const char *>(B.data()), qsizetype(B.size())); }
};

// Device time of a moment after 1 January 2000 (day 1).
inline std::uint32_t DeviceSeconds(int daysAfterNewYear2000, int h, int m, int s)
{
    return std::uint32_t((daysAfterNewYear2000 + 1) * 86400 + h * 3600 + m * 60 + s);
}

}  // namespace recbytes
