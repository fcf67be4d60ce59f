#pragma once
// Hand-made device records of every family, laid out from the families' byte tables, with the
// values the tests expect back. Each builder makes one sound record; the tests damage copies.
#include "RecordBytes.h"

#include <algorithm>

namespace records {
using recbytes::TRec;

// 1 January 2000 10:20:30 as the device counts it.
inline constexpr std::uint32_t kStamp = 86400 + 10 * 3600 + 20 * 60 + 30;

// Multi-item record (kinds 12, 20, 71, 140): number 17, three type-2 items: channels 1 and 2
// (acceleration, 4 samples, 0.5 ms, scale 2 and scale 0) and a voltage mark channel.
inline TRec MultiItem()
{
    TRec r;
    r.I32(4, 17).U32(8, kStamp).I32(16, 3).U32(20, 28);
    const std::uint32_t items[3] = {28, 44, 60}, headers[3] = {100, 292, 484}, data[3] = {676, 684, 692};
    const std::uint16_t units[3] = {4, 4, 16};
    const double scales[3] = {2.0, 0.0, 1.0};
    for (int i = 0; i < 3; ++i) {
        r.U16(items[i], 2).U32(items[i] + 4, headers[i]).U32(items[i] + 8, i < 2 ? items[i + 1] : 0);
        const std::uint32_t h = headers[i];
        r.U16(h, 2).U16(h + 2, units[i]).I32(h + 4, 4).F64(h + 16, 0.5).F64(h + 136, scales[i]);
        r.U32(h + 156, data[i]).U32(h + 160, 8).U8(h + 169, std::uint8_t(i + 1));
    }
    r.I16s(676, {1, -2, 3, -4}).I16s(684, {5, 6, 7, 8}).I16s(692, {0, 100, 0, 0});
    return r;
}

// Multi-item record with an information item, a type-4 signal (units word 1024) with its mark
// item (marks at 2 and at 9, which is outside the 4 samples) and a type-2 item of units 1024.
inline TRec MultiItemMarks()
{
    TRec r;
    r.I32(4, 3).U32(8, 86400).I32(16, 4).U32(20, 28);
    // info item at 28 -> data 200; sync item at 44 -> header 400; mark item at 60 -> header 600;
    // type-2 item at 76 -> header 800.
    r.U16(28, 1).U32(32, 200).U32(36, 44);
    r.U16(44, 4).U32(48, 400).U32(52, 60);
    r.U16(60, 9).U32(64, 600).U32(68, 76);
    r.U16(76, 2).U32(80, 800).U32(84, 0);
    r.Grow(200 + 176);
    r.U16(400, 1024).U16(402, 1024).I32(404, 4).F64(416, 1.0).F64(536, 1.0).U32(556, 1000).U32(560, 8);
    r.U16(600, 0).I32(604, 2).U32(756, 1008).U32(760, 4);
    r.U16(800, 4).U16(802, 1024).I32(804, 2).F64(816, 10.0).U32(956, 1012).U32(960, 4).U8(969, 7);
    r.I16s(1000, {10, -20, 30, -40}).I16s(1008, {2, 9}).I16s(1012, {1, 2});
    return r;
}

// The 287-byte two-channel header with its date, number 5.
inline TRec TwoChannelHeader(std::uint8_t bits, std::uint8_t mode, std::uint8_t quantity)
{
    TRec r(287);
    r.U8(0, 0).U16(1, 5).U8(4, 30).U8(5, 20).U8(6, 10).U16(7, 2021).U8(9, 3).U8(10, 4);
    r.U8(45, bits).U8(46, mode).U8(47, quantity);
    return r;
}

// Kind 10 spectrum: both channels, 400 lines up to 1000 Hz, velocity.
inline TRec Orsel2Spectrum()
{
    TRec r = TwoChannelHeader(3, 1, 2);
    r.F32(52, 1000).U16(58, 400).F32(92, 0.5f).F32(96, 2.0f).F32(188, 3.5f).F32(192, 0.001f);
    r.I16s(287, {4, -6});
    r.I16s(287 + 800, {0, 0, 9});
    r.Grow(287 + 1600);
    return r;
}

// Kind 10 time signal of channel 2 only: 1024 samples over 1024 ms, acceleration, synchronous.
inline TRec Orsel2TimeChannel2()
{
    TRec r = TwoChannelHeader(2 | 4, 2, 1);
    r.F32(48, 1024).U16(56, 1024).F32(64, 0.25f);
    r.I16s(287, {8, -12});
    r.Grow(287 + 2048);
    return r;
}

// Kind 50 power record: channel 1 of 4 samples over 2 s, mark positions 2 and 9.
inline TRec NivraPower()
{
    TRec r = TwoChannelHeader(1, 3, 2);
    r.F32(48, 2.0f).U16(56, 4).U16(58, 2).F32(60, 10.0f);
    r.I16s(287, {1, 2, 3, 4}).I16s(295, {2, 9});
    return r;
}

// Kind 60: channel 2 only, velocity, 4 samples over 8 ms, RMS 2.5, header checksum.
inline TRec VikAntes()
{
    TRec r = TwoChannelHeader(2, 2, 2);
    r.F32(48, 8.0f).U16(56, 4).F32(60, 1.0f).F32(64, 3.0f).F32(192, 2.5f);
    r.I16s(287, {1, -1, 2, -2});
    r.Sum(43, 0, 43);
    return r;
}

// The 45-byte head with number 5 and its date.
inline TRec Head(std::uint8_t id, std::int16_t number = 5)
{
    TRec r(45);
    r.U8(0, id).I16(1, number).U8(4, 30).U8(5, 20).U8(6, 10).U16(7, 2022).U8(9, 6).U8(10, 7);
    return r;
}

// Kind 11: channels 1 and 3 (bits 0b101), velocity on an inch-based device, 4 samples over 4 ms.
inline TRec Rev1()
{
    TRec r = Head(0);
    TRec b(242);
    b.U8(0, 0b101).U8(1, 2).U8(2, 2).F32(3, 4.0f).U16(11, 4).F32(15, 1.0f).F32(23, 0.5f).F32(143, 2.0f).F32(151, 0.001f);
    b.U8(240, 2);
    r.Append(b);
    TRec s;
    s.I16s(0, {1, 2, 3, 4, 0, 10, 0, 10});
    return r.Append(s);
}

// Kind 120: the same channels in the 246-byte block (32-bit count), metric.
inline TRec OrselS()
{
    TRec r = Head(0);
    TRec b(246);
    b.U8(0, 0b101).U8(1, 1).U8(2, 1).F32(3, 4.0f).I32(11, 4).F32(19, 2.0f).F32(27, 1.0f).F32(147, 1.5f);
    r.Append(b);
    TRec s;
    s.I16s(0, {1, -2, 3, -4, 1, 0, 1, 0});
    return r.Append(s);
}

// Kind 70: channels 0 (marks), 1 (time signal, 0.5 ms steps) and 3 (spectrum, divisor 4) active;
// head and table checksums.
inline TRec Orsel8(std::int32_t divisor = 4)
{
    TRec r = Head(0, 9);
    r.Sum(43, 0, 43);
    r.Grow(45 + 16);
    TRec t(1228);
    t.U8(5, 30).U8(6, 20).U8(7, 10).U16(8, 2022).U8(10, 6).U8(11, 7).I32(64, divisor);
    auto entry = [&](int c, int type, int units, double step, double last, int count, double rms, double scale) {
        const std::size_t e = 72 + 116 * std::size_t(c);
        t.I32(e, 1).I32(e + 4, type).I32(e + 8, units).F64(e + 12, c == 1 ? 0.25 : 0.0).F64(e + 20, step).F64(e + 28, last);
        t.I32(e + 36, count).F64(e + 40, rms).F64(e + 84, scale).I32(e + 96, 2 * count);
    };
    entry(0, 2, 0, 0.5, 1.5, 4, 0, 1.0);
    entry(1, 2, 4, 0.5, 511.5, 4, 1.25, 0.5);
    entry(3, 4, 2, 2.5, 7.5, 4, 0.0005, 2.0);
    t.BlockSum(0, 1228, 1224);
    r.Append(t);
    TRec s;
    s.I16s(0, {0, 1, 0, 1, 2, -4, 6, -8, 4, 8, 12, 16});
    return r.Append(s);
}

// The 100-byte header the Tavro-2 and Norda Scope-2 share.
inline TRec ScopeHeader(std::int32_t number, std::int32_t configSize, std::int32_t dataSize)
{
    TRec r(100);
    return r.I32(8, number).I32(44, configSize).I32(48, dataSize);
}

// Tavro-2: channel 1 takes its second entry (time, velocity, 2 samples, scale 2); channel 2 is
// enabled but of kind 5 (skipped, its 2 values still in the data); channel 3 complex spectrum
// 3, 4 with scale 2 (= 10), a mark channel; then a logarithmic value 2 (never reached).
inline TRec Tavro2()
{
    TRec cfg(1920);
    cfg.U16(0, 1).U32(4, kStamp).I32(20, 0).I32(24, 0);
    auto entry = [&](int c, int s, int kind, int quantity, int count, float first, float step, float scale, std::uint8_t format,
                     int size) {
        const std::size_t e = 400 + 512 * std::size_t(c) + 88 * std::size_t(s);
        cfg.I32(e, 1).I32(e + 8, kind).I32(e + 12, quantity).I32(e + 16, count).F32(e + 20, first).F32(e + 24, step);
        cfg.F32(e + 40, scale).U8(e + 54, format).I32(e + 56, size);
    };
    cfg.I32(120, 1).I32(120 + 512, 1).I32(120 + 1024, 1);
    entry(0, 1, 0, 1, 2, 0.5f, 0.001f, 2.0f, 0, 8);
    entry(1, 0, 5, 0, 2, 0, 1, 1, 0, 8);
    entry(2, 0, 1, 0, 1, 0, 2.5f, 2.0f, 64, 8);
    cfg.BlockSum(0, 1920, 1918);
    TRec data;
    data.F32(0, 1.5f).F32(4, -2.0f).F32(8, 99.0f).F32(12, 99.0f).F32(16, 3.0f).F32(20, 4.0f);
    TRec r = ScopeHeader(5, 1920, std::int32_t(data.B.size()));
    return r.Append(cfg).Append(data);
}

// Norda Scope-2: channel 1 envelope 1, 2, 3 of scale 1000000 (acceleration), channel 2 disabled,
// channel 3 spectrum pair 3, 4, a velocity; data and block checksums.
inline TRec NordaScope2()
{
    TRec cfg(348);
    cfg.I32(0, 1).U32(4, kStamp);
    auto channel = [&](int c, int kind, int quantity, int count, float step, float scale, int size) {
        const std::size_t o = 64 * std::size_t(c);
        cfg.I32(o + 16, 1).I32(o + 24, kind).I32(o + 28, quantity).I32(o + 32, count).F32(o + 40, step).F32(o + 52, scale);
        cfg.I32(o + 60, size);
    };
    channel(0, 2, 0, 3, 0.5f, 1000000.0f, 12);
    channel(2, 1, 1, 1, 2.0f, 1.0f, 8);
    TRec data;
    data.I32(0, 1).I32(4, 2).I32(8, 3).I32(12, 3).I32(16, 4);
    cfg.U16(344, recbytes::Sum16(data.B.data(), data.B.size()));
    cfg.BlockSum(0, 348, 346);
    TRec r = ScopeHeader(8, 348, std::int32_t(data.B.size()));
    return r.Append(cfg).Append(data);
}

// Lomex: a 26-byte header with the record number, then the 4968-byte block.
inline TRec LomexRecord(std::uint8_t content)
{
    TRec r(26 + 4968);
    r.I32(4, 12);
    const std::size_t b = 26;
    r.U8(b + 4, content).U16(b + 24, 2020).U8(b + 26, 5).U8(b + 27, 6).U8(b + 28, 7).U8(b + 29, 8).U8(b + 30, 9);
    return r;
}
inline void LomexSums(TRec &r)
{
    r.Sum(26 + 58, 26 + 68, 4096).Sum(26 + 60, 26 + 4164, 800);
}
// Packed words 100, 32771, 105 with zero level 100, scale 1 and 1000 Hz: samples 0, 0, 0, 0, 5.
inline TRec LomexPacked()
{
    TRec r = LomexRecord(16);
    r.U16(26 + 2, 100).F32(26 + 12, 1.0f).U16(26 + 16, 3).U32(26 + 20, 1000).U8(26 + 6, 2);
    r.U16(26 + 68, 100).U16(26 + 70, 32771).U16(26 + 72, 105);
    LomexSums(r);
    return r;
}
// Spectrum of 400 lines at 2.5 Hz, the first line 125 tenths, displacement.
inline TRec LomexSpectrum()
{
    TRec r = LomexRecord(4);
    r.U8(26 + 5, 1).U8(26 + 6, 2).U16(26 + 18, 400).U16(26 + 4164, 125).U16(26 + 4166, 30);
    LomexSums(r);
    return r;
}
// Plain time signal of 2048 words over 1 s, zero level 10, scale 0.5, acceleration.
inline TRec LomexPlain()
{
    TRec r = LomexRecord(2);
    r.U8(26 + 6, 0).U16(26 + 2, 10).F32(26 + 8, 1.0f).F32(26 + 12, 0.5f).U16(26 + 16, 2048);
    for (int i = 0; i < 2048; ++i)
        r.U16(26 + 68 + 2 * std::size_t(i), 10);
    r.U16(26 + 68, 30).U16(26 + 70, 0);
    LomexSums(r);
    return r;
}

// A device memory image item.
struct TItem {
    std::uint32_t Key;
    std::uint8_t Index;
    TRec Data;
    std::uint32_t Length = 0xFFFFFFFE;  // the data's size unless given
};
// 9 leading bytes, the container header, the items chained.
inline TRec Image(const std::vector<TItem> &items)
{
    TRec r(9 + 16);
    r.U32(9, 0x45ADC346);
    std::size_t offset = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::size_t at = r.B.size();
        const TItem &it = items[i];
        TRec h(28);
        h.U32(0, it.Length == 0xFFFFFFFE ? std::uint32_t(it.Data.B.size()) : it.Length).U32(4, it.Key).U8(11, it.Index);
        offset += 28 + it.Data.B.size();
        h.U32(12, i + 1 < items.size() ? std::uint32_t(offset) : 0).U32(24, 0xC0BAAB0C);
        r.Append(h).Append(it.Data);
        (void)at;
    }
    return r;
}

// Tavro-4 configuration: channels with their sensor kinds, zero levels and scales.
struct TTavro4Channel {
    int Channel, Kind, Zero;
    float Scale;
    int Count;
    std::uint8_t Format;
};
inline TRec Tavro4Config(const std::vector<TTavro4Channel> &channels, int mode, std::uint32_t measurement)
{
    TRec c(3208);
    for (const auto &ch : channels) {
        const std::size_t i = std::size_t(ch.Channel);
        c.U8(i, 1).U8(40 + i, std::uint8_t(ch.Kind)).U16(80 + 2 * i, std::uint16_t(ch.Zero)).F32(160 + 4 * i, ch.Scale);
        c.I32(696 + 44 * i + 12, ch.Count).U8(696 + 44 * i + 23, ch.Format);
    }
    c.F32(488, 0.001f).F32(492, 2.5f).U32(2456, measurement).I32(2460, mode);
    return c;
}
inline TRec Tavro4Date() { return TRec(10).U8(0, 14).U8(2, 2).U16(4, 2023); }
inline TRec Tavro4Time() { return TRec(4).U8(0, 11).U8(1, 12).U8(2, 13); }
inline TRec Words(std::initializer_list<int> v)
{
    TRec r;
    return r.I16s(0, v);
}
inline TRec Phase(std::uint8_t fill)
{
    TRec r(1072);
    r.U8(0, fill).U8(1071, fill);
    return r;
}

// Mode 6: spectra of channels 0, 1, 2 (sensor kinds 0, 5, 9), each its next id-6 and id-18 item.
inline TRec Tavro4Spectra()
{
    const TRec cfg = Tavro4Config({{0, 0, 0, 1.0f, 2, 4}, {1, 5, 1, 0.0f, 2, 0}, {2, 9, 0, 0.5f, 2, 4}}, 6, 31);
    return Image({{1, 0, cfg}, {8, 1, Tavro4Date()}, {7, 2, Tavro4Time()}, {6, 3, Words({1, -2})}, {18, 4, Phase(1)},
                  {6, 5, Words({5, 7})}, {18, 6, Phase(2)}, {6, 7, Words({-4, 8})}, {18, 8, Phase(3)}});
}

// Time signals of channel 0 and a tacho channel 1 (sensor kind 12).
inline TRec Tavro4Tacho()
{
    const TRec cfg = Tavro4Config({{0, 2, 0, 1.0f, 2, 4}, {1, 12, 0, 1.0f, 3, 0}}, 0, 31);
    return Image({{1, 0, cfg}, {8, 1, Tavro4Date()}, {7, 2, Tavro4Time()}, {2, 3, Words({3, -3})}, {3, 4, Words({0, 1000, 0})}});
}

// Three channels and an open-ended tacho item: 600 bytes of interleaved samples, then "THE END".
inline TRec Tavro4OpenEnded(std::uint32_t length)
{
    const TRec cfg = Tavro4Config({{0, 0, 0, 1.0f, 5, 4}, {1, 12, 0, 1.0f, 5, 4}, {2, 4, 2, 2.0f, 5, 4}}, 0, 31);
    TRec data;
    for (int i = 0; i < 100; ++i)
        data.I16s(6 * std::size_t(i), {i, 1000, i + 2});
    data.Text(600, "THE END");
    return Image({{1, 0, cfg}, {8, 1, Tavro4Date()}, {7, 2, Tavro4Time()}, {3, 3, data, length}});
}

// A kind-70 run-up record: P entries active for the given channels; Q carrying tables for the
// given channels; 3 points. Channel 0: speeds 100, 200, 300 (table 0); channel 2: tables 1 and
// 3; channel 5: table 7 of 2 points; channel 7 active in P but without tables in Q.
inline TRec Orsel8RunUp(std::vector<int> active = {0, 2, 5, 7}, std::vector<int> carrying = {0, 2, 5})
{
    TRec r = Head(12, 9);
    r.Sum(43, 0, 43);
    TRec p(400);
    p.I32(8, 77);
    for (int c : active)
        p.I32(44 + 24 * std::size_t(c), 1);
    p.BlockSum(0, 400, 396);
    TRec q(1260);
    q.U8(0, 1);
    TRec tables;
    const std::size_t dataFromHeadEnd = 400 + 1260;
    auto table = [&](int c, int k, std::vector<float> values) {
        const std::size_t e = 4 + 136 * std::size_t(c);
        q.I32(e + 4 + 4 * std::size_t(k), std::int32_t(dataFromHeadEnd + tables.B.size()));
        q.I32(e + 68 + 4 * std::size_t(k), std::int32_t(values.size()));
        for (float v : values) {
            const std::size_t at = tables.B.size();
            tables.F32(at, v).Grow(at + 12);
        }
    };
    for (int c : carrying)
        q.U8(4 + 136 * std::size_t(c), 1);
    if (std::find(carrying.begin(), carrying.end(), 0) != carrying.end())
        table(0, 0, {100, 200, 300});
    else
        q.I32(4 + 68, 3);  // the point count lives in channel 0's entry
    table(2, 1, {1, 2, 3});
    table(2, 3, {-1, -2, -3});
    table(5, 7, {9, 8});
    q.BlockSum(0, 1260, 1258);
    return r.Append(p).Append(q).Append(tables);
}

// A kind-11 coast-down record of two channels and 3 points.
inline TRec Rev1RunUp(int channels = 2, int points = 3)
{
    TRec r = Head(12, 4);
    TRec block(7);
    block.U8(0, 0).I16(1, std::int16_t(channels)).I16(3, std::int16_t(points));
    r.Append(block);
    for (int c = 0; c < channels; ++c) {
        TRec b(4937);
        b.I16(2, std::int16_t(10 + c)).I16(4, std::int16_t(20 + c)).I16(6, std::int16_t(-30 - c)).F32(8, 1.5f).F32(12, -2.5f);
        for (int i = 1; i <= std::min(points, 305); ++i) {
            const std::size_t at = 50 + 16 * std::size_t(i - 1);
            b.F32(at, float(1000 * i)).F32(at + 4, float(c * 100 + i)).F32(at + 8, float(-(c * 100 + i)));
        }
        b.Sum(4935, 0, 4935);
        r.Append(b);
    }
    return r;
}

}  // namespace records
