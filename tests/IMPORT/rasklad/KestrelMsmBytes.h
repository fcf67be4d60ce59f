/*
 * Builds a complete measurement file in memory as one byte array. Msm starts from a zeroed header
 * and record area, then goes through the channels, filling the record in place and appending the
 * data at the end, so the array's current size is the data offset to store. The Put helpers write
 * at fixed offsets into space that must already exist, and Ramp supplies samples whose values are
 * easy to predict.
 */
#pragma once
// Kestrel measurement files made from their byte layout (header of 200 bytes, a 74-byte record
// per channel, then the data blocks), for the tests of the Kestrel import.
#include "platform/Real48.h"

#include <QByteArray>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace kestbytes {

// The tests fill this by position, so the order of the fields matters. If harmonics is not empty,
// words is ignored.
struct TMsmChannel {
    std::uint8_t kind = 1, units = 1, flags = 0;
    double rms = 0, peak = 0, step = 1.0 / 2560, scale = 0.01;
    std::vector<std::int16_t> words;   // time signals and spectra
    std::vector<double> harmonics;     // four values a point
    bool measured = true;
};

// Copied with memcpy because the offsets, such as 203, are not aligned for a double.
inline void PutDouble(QByteArray &b, int at, double v) { std::memcpy(b.data() + at, &v, 8); }
inline void PutWord(QByteArray &b, int at, std::uint16_t v)
{
    b[at] = char(v & 0xFF);
    b[at + 1] = char(v >> 8);
}
// Low word first, low byte first: 1372 (0x055C) is stored as 5C 05 00 00.
inline void PutDWord(QByteArray &b, int at, std::uint32_t v)
{
    PutWord(b, at, std::uint16_t(v & 0xFFFF));
    PutWord(b, at + 2, std::uint16_t(v >> 16));
}

// Header (200 bytes), one 74-byte record per channel, then the data blocks.
inline QByteArray Msm(std::uint8_t day, std::uint8_t month, std::uint8_t year, std::uint8_t alarm, const std::vector<TMsmChannel> &channels,
               std::vector<std::pair<std::uint8_t, double>> params = {})
{
    QByteArray b(200 + 74 * int(channels.size()), '\0');
    b[92] = char(day);
    b[93] = char(month);
    b[94] = char(year);
    b[95] = 10;
    b[96] = 15;
    b[97] = 30;
    b[98] = char(alarm);
    // An entry is an id byte and a six-byte Real48, 7 bytes from offset 100 on; 14 entries fit
    // before the records at 200.
    for (std::size_t k = 0; k < params.size(); ++k) {
        b[int(100 + 7 * k)] = char(params[k].first);
        DoubleToReal48(params[k].second, reinterpret_cast<std::uint8_t *>(b.data() + 101 + 7 * k));
    }
    for (std::size_t i = 0; i < channels.size(); ++i) {
        const TMsmChannel &c = channels[i];
        const int r = 200 + 74 * int(i);
        b[r] = 10;
        b[r + 1] = 16;
        b[r + 2] = char(i);
        QByteArray data;
        if (!c.harmonics.empty()) {
            data.resize(int(c.harmonics.size()) * 6);
            for (std::size_t k = 0; k < c.harmonics.size(); ++k)
                DoubleToReal48(c.harmonics[k], reinterpret_cast<std::uint8_t *>(data.data() + 6 * k));
        } else {
            data.resize(int(c.words.size()) * 2);
            for (std::size_t k = 0; k < c.words.size(); ++k)
                PutWord(data, int(2 * k), std::uint16_t(c.words[k]));
        }
        // Points, not stored numbers: 8 harmonic values make 2 points.
        const int count = int(c.harmonics.empty() ? c.words.size() : c.harmonics.size() / 4);
        PutDouble(b, r + 3, c.rms);
        PutDouble(b, r + 11, c.peak);
        PutDouble(b, r + 19, 0);
        PutDouble(b, r + 27, 0);
        PutDouble(b, r + 35, (count - 1) * c.step);
        PutDouble(b, r + 43, c.step);
        // Must be taken before the data is appended, while the size still equals the block's
        // start.
        PutDWord(b, r + 51, std::uint32_t(b.size()));
        // A 16-bit byte count, so a block can hold at most 65535 bytes; 15000 samples take 30000.
        PutWord(b, r + 55, c.measured ? std::uint16_t(data.size()) : 0);
        b[r + 57] = char(c.flags);
        b[r + 58] = char(c.kind);
        b[r + 59] = char(c.units);
        PutDouble(b, r + 60, c.scale);
        if (c.measured)
            b += data;
    }
    return b;
}

// A sawtooth from -1000 to 999 that repeats after 2000 samples.
inline std::vector<std::int16_t> Ramp(int n)
{
    std::vector<std::int16_t> w(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        w[std::size_t(i)] = std::int16_t(i % 2000 - 1000);
    return w;
}

}  // namespace kestbytes
