/*
 * Turns raw recorder bytes into records and builds the request frames, with no port and no state
 * kept between calls. A reply passes CheckKmxReply first; the data gathered from replies then goes
 * by one of two paths. A stored record is one block: KmxStoredChecksumOk tests it and
 * DecodeKmxStoredRecord decodes it, two separate calls. A current record takes two steps:
 * DecodeKmxCurrentTable gives the channels and their sample counts, then MakeKmxCurrentRecord
 * joins them with the sample buffers. Both paths end in the same TKmxRecord with scaled samples.
 */
#include "IMPORT/kmx24/KmxFrames.h"

#include "IMPORT/link/LinkProtocol.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

const char kMark[7] = {'K', 'M', 'X', '1', '0', '0', '\0'};

// Each byte is widened before its shift, so a top byte of 0x80 or more does not shift into the
// sign bit of an int.
std::uint32_t U32(const std::uint8_t *p) { return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24; }
std::uint16_t U16(const std::uint8_t *p) { return std::uint16_t(p[0] | p[1] << 8); }
void PutU32(std::uint8_t *p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = std::uint8_t(v >> (8 * i));
}
double Single(const std::uint8_t *p)
{
    const std::uint32_t bits = U32(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    // A NaN or an infinity from the recorder becomes 0, so it can't spread through the scaled
    // samples.
    return std::isfinite(f) ? double(f) : 0.0;
}
const std::uint8_t *Bytes(const QByteArray &a) { return reinterpret_cast<const std::uint8_t *>(a.constData()); }

// The samples of a channel: n signed 16-bit values times the scale.
std::vector<double> Scaled(const std::uint8_t *p, int n, double scale)
{
    // The caller must have checked that p holds 2 * n bytes. The cast to int16_t restores the
    // sign: bytes 9C FF give 0xFF9C, that is -100, and with scale 0.5 the sample is -50.
    std::vector<double> out(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        out[std::size_t(i)] = double(std::int16_t(U16(p + 2 * i))) * scale;
    return out;
}

}  // namespace

// Reads neither the mark nor the words at 28 and 32; CheckKmxReply tests the mark separately.
TKmxHeader TKmxHeader::FromBytes(const std::uint8_t *b)
{
    TKmxHeader h;
    h.Command = U32(b + 12);
    h.Part = U32(b + 16);
    h.Time = U32(b + 20);
    h.Block = U32(b + 24);
    h.Status = U32(b + 36);
    h.DataLength = U32(b + 40);
    h.BlockCount = U32(b + 44);
    return h;
}

std::array<std::uint8_t, kKmxHeaderSize> TKmxHeader::ToBytes() const
{
    // Starts zeroed, so the bytes no field covers (7 to 11 and 28 to 35) go out as 0.
    std::array<std::uint8_t, kKmxHeaderSize> b{};
    std::memcpy(b.data(), kMark, sizeof kMark);
    PutU32(b.data() + 12, Command);
    PutU32(b.data() + 16, Part);
    PutU32(b.data() + 20, Time);
    PutU32(b.data() + 24, Block);
    PutU32(b.data() + 36, Status);
    PutU32(b.data() + 40, DataLength);
    PutU32(b.data() + 44, BlockCount);
    return b;
}

std::array<std::uint8_t, kKmxFrameSize> MakeKmxRequest(std::uint8_t address, const TKmxHeader &header)
{
    std::array<std::uint8_t, kKmxFrameSize> f{};
    f[5] = 0x34;
    f[6] = address;
    f[7] = 0x48;
    f[8] = 0x30;
    TKmxHeader request = header;
    // These three fields have a meaning only in a reply. Clearing them lets a caller pass a header
    // that came from a reply, such as a list entry's.
    request.Status = request.DataLength = request.BlockCount = 0;
    const auto h = request.ToBytes();
    std::copy(h.begin(), h.end(), f.begin() + kKmxPrefixSize);
    return f;
}

TKmxReplyCheck CheckKmxReply(const std::uint8_t *frame, std::uint8_t address, std::uint32_t block, TKmxHeader &header)
{
    // The fields are filled before any test, so header is overwritten even when the result is not
    // Ok and must not be relied on then.
    header = TKmxHeader::FromBytes(frame + kKmxPrefixSize);
    if (frame[6] != address)
        return TKmxReplyCheck::WrongAddress;
    if (frame[7] != 0x48 || std::memcmp(frame + kKmxPrefixSize, kMark, sizeof kMark) != 0)
        return TKmxReplyCheck::WrongMark;
    // Tested before the block number, so a refusal is reported as such whatever block it carries.
    if (header.Status == kmxRefused)
        return TKmxReplyCheck::Refused;
    if (header.Block != block)
        return TKmxReplyCheck::WrongBlock;
    if (header.DataLength > std::uint32_t(kKmxMaxData))
        return TKmxReplyCheck::DataTooLong;
    return TKmxReplyCheck::Ok;
}

QString KmxReplyCheckText(TKmxReplyCheck check)
{
    switch (check) {
    case TKmxReplyCheck::Ok: return QStringLiteral("ok");
    case TKmxReplyCheck::WrongAddress: return QStringLiteral("reply from another device address");
    case TKmxReplyCheck::WrongMark: return QStringLiteral("not a Kmx-24 frame");
    case TKmxReplyCheck::Refused: return QStringLiteral("request refused by the recorder");
    case TKmxReplyCheck::WrongBlock: return QStringLiteral("reply for another block");
    case TKmxReplyCheck::DataTooLong: return QStringLiteral("reply announces more than 1024 data bytes");
    }
    return QString();
}

TDateTime KmxSecondsToDateTime(std::uint32_t seconds)
{
    // Whole days and the rest are split in integers first. Example: 129600 s is 1 day and 43200 s,
    // giving 1 + 36525 + 0.5 = 36526.5, noon on 1 January 2000.
    return double(seconds / 86400u) + 36525.0 + double(seconds % 86400u) / 86400.0;
}

int KmxAlarmState(int alarmClass) { return alarmClass == 2 ? 6 : alarmClass == 1 ? 3 : 0; }

bool KmxStoredChecksumOk(const QByteArray &record)
{
    if (record.size() != kKmxStoredSize)
        return false;
    // The sum needs its own word as 0; writing to the copy detaches it, so the caller's record
    // keeps its checksum.
    QByteArray copy = record;
    const std::uint16_t stored = U16(Bytes(record) + 6516);
    copy[6516] = 0;
    copy[6517] = 0;
    return LinkCheckSum(copy.constData(), int(copy.size())) == stored;
}

bool DecodeKmxStoredRecord(const QByteArray &record, TKmxRecord &out, QString &error)
{
    // Resets the result first. After a failure further down, out may still hold the channels
    // decoded so far, so use it only on true.
    out = TKmxRecord();
    if (record.size() != kKmxStoredSize) {
        error = QStringLiteral("record of %1 bytes, %2 expected").arg(record.size()).arg(kKmxStoredSize);
        return false;
    }
    const std::uint8_t *r = Bytes(record);
    out.Time = U32(r);
    out.HasMeasurement = r[4] != 0;
    out.AlarmClass = r[5];
    out.Value = Single(r + 8);
    for (int k = 0; k < kKmxChannels; ++k) {
        // The 20 channel blocks of 324 bytes follow a 16-byte head and end at 16 + 6480 = 6496,
        // before the checksum word at 6516.
        const std::uint8_t *b = r + 16 + 324 * k;
        // A channel not measured is left out, so an index in Channels is not the channel number;
        // Number keeps the position.
        if (b[0] == 0)
            continue;
        const std::uint32_t n = U32(b + 28);
        // Compared unsigned, before the cast to int, so a huge count can't turn negative. 128
        // samples fill bytes 48 to 303 of the block, right up to the RMS value at 304.
        if (n > std::uint32_t(kKmxStoredMaxSamples)) {
            error = QStringLiteral("channel %1 announces %2 samples, at most %3 fit").arg(k + 1).arg(n).arg(kKmxStoredMaxSamples);
            return false;
        }
        TKmxChannel c;
        c.Number = k + 1;
        c.SignalType = std::int16_t(U32(b + 20) & 0xFFFF);
        c.Units = std::int32_t(U32(b + 24));
        c.StepMs = Single(b + 32);
        c.Rms = Single(b + 304);
        c.Samples = Scaled(b + 48, int(n), Single(b + 44));
        out.Channels.push_back(std::move(c));
    }
    return true;
}

bool DecodeKmxCurrentTable(const QByteArray &table, TKmxCurrentTable &out, QString &error)
{
    out = TKmxCurrentTable();
    if (table.size() != kKmxTableSize) {
        error = QStringLiteral("table of %1 bytes, %2 expected").arg(table.size()).arg(kKmxTableSize);
        return false;
    }
    const std::uint8_t *t = Bytes(table);
    out.Time = U32(t);
    out.Value = Single(t + 4);
    for (int k = 0; k < kKmxChannels; ++k) {
        // The 20 descriptors of 48 bytes start at 8 and end at 968, within the 984 bytes checked
        // above.
        const std::uint8_t *d = t + 8 + 48 * k;
        if (d[0] == 0)
            continue;
        TKmxTableChannel c;
        c.Number = k + 1;
        c.AlarmClass = d[8];
        c.Units = U16(d + 16);
        // The RMS value is taken only for units code 2; with another code it stays 0.
        c.Rms = c.Units == 2 ? Single(d + 20) : 0.0;
        c.StepMs = Single(d + 32);
        const std::uint32_t n = U32(d + 36);
        if (n > std::uint32_t(kKmxCurrentMaxSamples)) {
            error = QStringLiteral("channel %1 announces %2 samples, at most %3 fit").arg(k + 1).arg(n).arg(kKmxCurrentMaxSamples);
            return false;
        }
        c.Count = int(n);
        c.Scale = Single(d + 40);
        out.Channels.push_back(c);
    }
    return true;
}

bool MakeKmxCurrentRecord(const TKmxCurrentTable &table, const std::vector<QByteArray> &samples, TKmxRecord &out, QString &error)
{
    out = TKmxRecord();
    out.Current = true;
    out.Time = table.Time;
    out.Value = table.Value;
    // Buffers are matched to channels by position, so there must be one for each measured channel
    // and none for a skipped one.
    if (samples.size() != table.Channels.size()) {
        error = QStringLiteral("%1 sample buffers for %2 channels").arg(samples.size()).arg(table.Channels.size());
        return false;
    }
    for (std::size_t i = 0; i < table.Channels.size(); ++i) {
        const TKmxTableChannel &d = table.Channels[i];
        // A longer buffer is accepted and its tail ignored; a shorter one would make Scaled read
        // past its end.
        if (samples[i].size() < 2LL * d.Count) {
            error = QStringLiteral("channel %1: %2 bytes of samples for %3 samples").arg(d.Number).arg(samples[i].size()).arg(d.Count);
            return false;
        }
        TKmxChannel c;
        c.Number = d.Number;
        c.SignalType = 2;
        c.Units = d.Units;
        c.StepMs = d.StepMs;
        c.Rms = d.Rms;
        c.AlarmClass = d.AlarmClass;
        c.Samples = Scaled(Bytes(samples[i]), d.Count, d.Scale);
        // The record takes the highest class of its channels: classes 0, 2 and 1 give 2.
        out.AlarmClass = std::max(out.AlarmClass, d.AlarmClass);
        out.Channels.push_back(std::move(c));
    }
    return true;
}
