#pragma once
// A small writer of run-up/coast-down files for the tests, laid out from the file's byte table:
// head, skip-channel word, speeds, times, then the channel blocks with the tables of the version.
#include "platform/DateTime.h"

#include <QByteArray>
#include <QFile>
#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vib {

struct TChannel {
    std::int32_t Name = 1, Display = 1;
    std::int32_t Units[3] = {2, 2, 2};
    // amplitude 1x, phase 1x, then for version 11: amplitude 2x, phase 2x, amplitude 3x, phase 3x, RMS
    std::vector<std::vector<double>> Tables;
};

struct TFile {
    std::string Signature = std::string("MvV11\0", 6);
    TDateTime Moment = EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9);
    std::uint8_t RunUp = 1;
    std::int32_t Skip = 0;
    std::vector<double> Speed, Time;
    std::vector<TChannel> Channels;
    std::optional<std::int32_t> ChannelCountOverride;  // the head's channel count when it should lie
    std::optional<std::int32_t> PointCountOverride;    // the head's point count when it should lie

    static void I32(QByteArray &b, std::int32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b.append(char((std::uint32_t(v) >> (8 * i)) & 0xFF));
    }
    static void F64(QByteArray &b, double v)
    {
        const auto u = std::bit_cast<std::uint64_t>(v);
        for (int i = 0; i < 8; ++i)
            b.append(char((u >> (8 * i)) & 0xFF));
    }
    QByteArray Bytes() const
    {
        QByteArray b(Signature.data(), qsizetype(Signature.size()));
        F64(b, Moment);
        b.append(char(RunUp));
        I32(b, ChannelCountOverride ? *ChannelCountOverride : std::int32_t(Channels.size()));
        I32(b, PointCountOverride ? *PointCountOverride : std::int32_t(Speed.size()));
        I32(b, Skip);
        for (double v : Speed)
            F64(b, v);
        for (double v : Time)
            F64(b, v);
        for (const TChannel &c : Channels) {
            I32(b, c.Name);
            I32(b, c.Display);
            for (std::int32_t u : c.Units)
                I32(b, u);
            F64(b, 0);
            F64(b, 0);
            for (const auto &t : c.Tables)
                for (double v : t)
                    F64(b, v);
        }
        return b;
    }
    bool Write(const QString &path) const
    {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(Bytes()) >= 0;
    }
};

// A record of n points rising from 1000 rpm by 100 rpm a point, with `channels` blocks whose
// tables hold distinct values: table t of channel c at point i is c * 1000 + t * 100 + i.
inline TFile Sample(bool version11, int n, int channels)
{
    TFile f;
    if (!version11)
        f.Signature = std::string("MvV10\0", 6);
    for (int i = 0; i < n; ++i) {
        f.Speed.push_back(1000 + 100 * i);
        f.Time.push_back(i / 86400.0);
    }
    const int tables = version11 ? 7 : 2;
    for (int c = 1; c <= channels; ++c) {
        TChannel ch;
        ch.Name = c;
        ch.Display = c + 10;
        for (int t = 0; t < tables; ++t) {
            std::vector<double> v;
            for (int i = 0; i < n; ++i)
                v.push_back(c * 1000 + t * 100 + i);
            ch.Tables.push_back(v);
        }
        f.Channels.push_back(ch);
    }
    return f;
}

}  // namespace vib
