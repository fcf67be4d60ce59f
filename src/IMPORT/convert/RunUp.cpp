/*
 * Turns a run-up record into a .VIB file and puts its level under the machine unit. Each import
 * function first has its builder check the blocks and assemble the complete file in memory, then
 * passes the bytes to WriteAndAdd, so a rejected record leaves no file behind. Both builders write
 * the same outline: header, tacho block, then one block per signal channel, and the counts in the
 * header must agree with what follows. They expect the cursor just after the 45-byte head. The
 * nine-channel builder also follows table offsets into the record, so the head must be a view of
 * the same bytes.
 */
#include "IMPORT/convert/RunUp.h"
#include "IMPORT/convert/ThreeChannel.h"
#include "IMPORT/link/LinkLog.h"
#include "IMPORT/link/LinkProtocol.h"
#include "IMPORT/link/LinkTexts.h"
#include "archive/AgregatLevel.h"
#include "archive/PathLevels.h"
#include "archive/ArchiveEntries.h"
#include "core/Helpers.h"
#include "platform/BinaryIO.h"
#include "platform/DateTime.h"
#include "platform/WholeFile.h"

#include <QFile>
#include <array>
#include <bit>
#include <vector>

namespace {
constexpr int kPParameterAt = 8, kPEntriesAt = 44, kPEntrySize = 24, kPChecksumAt = 396;
// Nine 136-byte entries from byte 4 end at 1228, ahead of the checksum in the block's last two
// bytes.
constexpr int kQRunUpAt = 0, kQEntriesAt = 4, kQEntrySize = 136, kQChecksumAt = 1258;
// An entry holds 16 offsets at 4 to 67 and 16 counts at 68 to 131, both indexed by table number.
constexpr int kQTableOffsetAt = 4, kQTableCountAt = 68, kQTables = 16;
constexpr int kPointSize = 12;
constexpr int kSignalTables = 7;
constexpr int kChannels = 9;

constexpr int kRRunUpAt = 0, kRChannelsAt = 1, kRPointsAt = 3;
// 305 points of 16 bytes from byte 50 end at 4930, so the largest accepted point count stays ahead
// of the checksum at 4935.
constexpr int kCParam1At = 2, kCParam2At = 4, kCParam3At = 6, kCParam4At = 8, kCParam5At = 12, kCPointsAt = 50,
              kCPointSize = 16, kCChecksumAt = 4935;

// The checksum of a block computed with its checksum field zero.
bool BlockChecksumOk(std::span<const std::uint8_t> block, int at)
{
    // The block is a read-only view of the record, so the two checksum bytes are cleared in a
    // copy.
    std::vector<std::uint8_t> copy(block.begin(), block.end());
    copy[std::size_t(at)] = copy[std::size_t(at) + 1] = 0;
    return LinkCheckSum(copy) == LinkGetWord(block.data() + at);
}

// The record's moment from the head (year mod 100 + 2000); the current one when the head's
// words are no valid date and time.
TDateTime HeadMoment(std::span<const std::uint8_t> head)
{
    // A scratch record: SetHeadDate fills a TImportZamer, and just its date and time fields are
    // used here.
    TImportZamer r;
    SetHeadDate(r, head);
    const QDate d(r.Year % 100 + 2000, r.Month, r.Day);
    const QTime t(r.Hour, r.Minute, r.Second);
    // EncodeDate and EncodeTime get values that Qt has accepted; 30 February or hour 24 ends in
    // the fallback.
    if (!d.isValid() || !t.isValid()) {
        LinkLog()->warn("run-up: the record's date is not valid, the current one is written");
        return NowDateTime();
    }
    return EncodeDate(d.year(), d.month(), d.day()) + EncodeTime(t.hour(), t.minute(), t.second());
}

// Low byte first whatever the host's order: 258 becomes 02 01 00 00. The unsigned cast makes the
// shifts work on the bit pattern of negative values too.
void PutI32(QByteArray &b, std::int32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.append(char((std::uint32_t(v) >> (8 * i)) & 0xFF));
}
void PutF64(QByteArray &b, double v)
{
    const std::uint64_t u = std::bit_cast<std::uint64_t>(v);
    for (int i = 0; i < 8; ++i)
        b.append(char((u >> (8 * i)) & 0xFF));
}
// Writes 5 + 1 + 8 + 1 + 4 + 4 = 23 bytes, which is kVibHeaderSize. The signature must supply at
// least five characters.
void PutHeader(QByteArray &b, const char *signature, TDateTime moment, std::uint8_t runUp, std::int32_t channels,
               std::int32_t points)
{
    b.append(signature, 5);
    b.append('\0');
    PutF64(b, moment);
    b.append(char(runUp));
    PutI32(b, channels);
    PutI32(b, points);
}

// Returns true once the file is on disk; a missing or refused tree level is logged but does not
// change that. A null sink.Agregat is treated like a missing file name.
bool WriteAndAdd(const QByteArray &vib, TConvertSink &sink, TConvertResult &result)
{
    const QString path = sink.Agregat ? sink.Agregat->MakeDatedFileNameFor(QStringLiteral(".VIB"), QDate::currentDate()) : QString();
    if (path.isEmpty()) {
        ShowMsgDlg(LinkText(QStringLiteral("LinkProtokol"), QStringLiteral("ErrorCreateFileRazgon")), mtError, mbOK);
        result.Failure = QStringLiteral("no file name for the run-up file");
        return false;
    }
    if (QString why; !WriteFileWhole(path, vib, &why)) {
        LinkLog()->error("run-up: Ops ! {} not written: {}", path.toStdString(), why.toStdString());
        result.Failure = QStringLiteral("Ops ! the run-up file %1 cannot be written: %2").arg(path, why);
        return false;
    }
    result.Made = 1;
    LinkLog()->info("run-up: {} written ({} bytes)", path.toStdString(), vib.size());
    if (!ArchiveEntries.RazgonVibegLevel) {
        LinkLog()->info("run-up: no run-up level registered; {} stays on disk without a tree level", path.toStdString());
        return true;
    }
    // Ownership of the level passes to AdoptChild. A std::exception is caught here because the
    // file already exists and the import counts as made.
    try {
        if (std::unique_ptr<TDBLevel> level{ArchiveEntries.RazgonVibegLevel(sink.Agregat, path)}; level && !AdoptChild(sink.Agregat, std::move(level), path))
            LinkLog()->warn("run-up: the machine unit took no level for {}", path.toStdString());
    } catch (const std::exception &e) {
        LinkLog()->warn("run-up: {} has no tree level: {}", path.toStdString(), e.what());
    }
    return true;
}
}  // namespace

std::optional<QByteArray> BuildOrsel8RunUpVib(TRecordCursor &cursor, std::span<const std::uint8_t> head, QString &why)
{
    // Kept beside the cursor because the tables are found by offset; the base below is the
    // distance from the start of these bytes to the end of the head.
    const std::span<const std::uint8_t> record = cursor.Bytes();
    const auto p = cursor.Take(kRunUpBlockPSize);
    const auto q = p ? cursor.Take(kRunUpBlockQSize) : std::nullopt;
    if (!p || !q) {
        why = QStringLiteral("run-up blocks past the record");
        return std::nullopt;
    }
    if (!BlockChecksumOk(*p, kPChecksumAt) || !BlockChecksumOk(*q, kQChecksumAt)) {
        why = QStringLiteral("run-up block checksum does not match");
        return std::nullopt;
    }
    auto pActive = [&](int c) { return RecI32(p->data() + kPEntriesAt + kPEntrySize * c) == 1; };
    auto qEntry = [&](int c) { return q->data() + kQEntriesAt + kQEntrySize * c; };
    // A channel counts when both blocks mark it with 1. This one test selects the tables to load,
    // the channel count in the header and the blocks written, which keeps the three in step.
    auto written = [&](int c) { return pActive(c) && qEntry(c)[0] == 1; };

    // The point count of table 0 of channel 0 sets the length of each table in the file, even if
    // channel 0 itself is not written. The limit is the fixed length of TTable.
    const std::int32_t points = RecI32(qEntry(0) + kQTableCountAt);
    if (points < 0 || points > kRunUpMaxPoints) {
        why = QStringLiteral("%1 run-up points (at most %2)").arg(points).arg(kRunUpMaxPoints);
        return std::nullopt;
    }
    // Table offsets count from the end of the head, that is from record byte 45.
    const std::size_t base = std::size_t(head.data() + kThreeChannelHeadSize - record.data());
    using TTable = std::array<double, kRunUpMaxPoints>;
    std::vector<std::vector<TTable>> tables(kChannels);
    int signalChannels = 0;
    for (int c = 0; c < kChannels; ++c) {
        if (!written(c))
            continue;
        if (c > 0)
            ++signalChannels;
        // Tables start as zeros, so a missing or short one is padded: with 100 points and a table
        // of 80, values 80 to 99 are written as 0.
        tables[std::size_t(c)].assign(kSignalTables + 1, TTable{});
        for (int k = 0; k < kQTables; ++k) {
            const std::int32_t offset = RecI32(qEntry(c) + kQTableOffsetAt + 4 * k);
            const std::int32_t count = RecI32(qEntry(c) + kQTableCountAt + 4 * k);
            if (offset == 0 || count == 0)
                continue;
            // Signal channels use tables 1 to 7. The others are passed over before the range
            // check, so their offsets cannot reject the record.
            if (c > 0 && (k < 1 || k > kSignalTables))
                continue;
            // Negative values are ruled out before the unsigned casts, and the end is computed in
            // 64 bits so that it cannot wrap. A table of 100 points needs 1200 bytes from its
            // offset.
            if (offset < 0 || count < 0 || count > kRunUpMaxPoints ||
                base + std::uint64_t(offset) + std::uint64_t(count) * kPointSize > record.size()) {
                why = QStringLiteral("channel %1 table %2: %3 points at %4 past the record").arg(c).arg(k).arg(count).arg(offset);
                return std::nullopt;
            }
            TTable &into = tables[std::size_t(c)][std::size_t(c == 0 ? 0 : k)];
            const std::uint8_t *at = record.data() + base + std::size_t(offset);
            // The first float of each 12-byte point is taken; the other eight bytes are not read.
            for (std::int32_t j = 0; j < count; ++j)
                into[std::size_t(j)] = RecF32(at + kPointSize * std::size_t(j));
        }
    }

    QByteArray vib;
    PutHeader(vib, "MvV11", HeadMoment(head), (*q)[kQRunUpAt], signalChannels, points);
    PutI32(vib, 0);
    for (std::int32_t j = 0; j < points; ++j)
        PutF64(vib, written(0) ? tables[0][0][std::size_t(j)] : 0.0);
    // This second run of zeros completes the tacho block, 4 + 16 * points bytes in all: 1604 for
    // 100 points.
    for (std::int32_t j = 0; j < points; ++j)
        PutF64(vib, 0.0);
    const std::int32_t parameter = RecI32(p->data() + kPParameterAt);
    for (int c = 1; c < kChannels; ++c) {
        if (!written(c))
            continue;
        PutI32(vib, 1);
        PutI32(vib, c);
        // The layout has three integer parameters per channel. The other builder fills them from
        // three fields; here one value of the first block serves for all three, in every channel.
        for (int i = 0; i < 3; ++i)
            PutI32(vib, parameter);
        PutF64(vib, 1.0);
        PutF64(vib, 1.0);
        for (int k = 1; k <= kSignalTables; ++k)
            for (std::int32_t j = 0; j < points; ++j)
                PutF64(vib, tables[std::size_t(c)][std::size_t(k)][std::size_t(j)]);
    }
    return vib;
}

std::optional<QByteArray> BuildOrsel2MRev1RunUpVib(TRecordCursor &cursor, std::span<const std::uint8_t> head, QString &why)
{
    const auto r = cursor.Take(kRunUpBlockRSize);
    if (!r) {
        why = QStringLiteral("run-up block past the record");
        return std::nullopt;
    }
    // The counts are signed 16-bit words, so 0xFFFF reads as -1 and is refused by the checks
    // below.
    const std::int32_t channels = RecI16(r->data() + kRChannelsAt);
    const std::int32_t points = RecI16(r->data() + kRPointsAt);
    if (channels < 1 || channels > kRunUpRev1MaxChannels) {
        why = QStringLiteral("%1 run-up channels (1 or 2)").arg(channels);
        return std::nullopt;
    }
    if (points < 0 || points > kRunUpRev1MaxPoints) {
        why = QStringLiteral("%1 run-up points (at most %2)").arg(points).arg(kRunUpRev1MaxPoints);
        return std::nullopt;
    }
    std::vector<std::span<const std::uint8_t>> blocks;
    for (int c = 0; c < channels; ++c) {
        const auto b = cursor.Take(kRunUpChannelBlockSize);
        if (!b) {
            why = QStringLiteral("channel block %1 past the record").arg(c + 1);
            return std::nullopt;
        }
        // Here the sum covers just the 4935 bytes before the checksum field, so no copy with
        // cleared bytes is needed, unlike BlockChecksumOk.
        if (LinkCheckSum(b->data(), kCChecksumAt) != LinkGetWord(b->data() + kCChecksumAt)) {
            why = QStringLiteral("channel block %1 checksum does not match").arg(c + 1);
            return std::nullopt;
        }
        blocks.push_back(*b);
    }
    // i counts from 1 and field picks a float of the 16-byte point: i = 2, field 1 reads at 50 +
    // 16 + 4 = 70.
    auto point = [&](int c, int i, int field) {
        return double(RecF32(blocks[std::size_t(c)].data() + kCPointsAt + kCPointSize * (i - 1) + 4 * field));
    };
    QByteArray vib;
    PutHeader(vib, "MvV10", HeadMoment(head), (*r)[kRRunUpAt], channels, points);
    PutI32(vib, 0);
    // Points go out last to first, and field 0 comes from the first channel block alone, for both
    // channels. The channel tables below must run in the same direction, or their values would no
    // longer line up with these.
    for (int i = points; i >= 1; --i)
        PutF64(vib, point(0, i, 0));
    for (int i = 0; i < points; ++i)
        PutF64(vib, 0.0);
    for (int c = 0; c < channels; ++c) {
        const std::uint8_t *b = blocks[std::size_t(c)].data();
        PutI32(vib, 1);
        PutI32(vib, c + 1);
        PutI32(vib, RecI16(b + kCParam1At));
        PutI32(vib, RecI16(b + kCParam2At));
        PutI32(vib, RecI16(b + kCParam3At));
        PutF64(vib, RecF32(b + kCParam4At));
        PutF64(vib, RecF32(b + kCParam5At));
        for (int i = points; i >= 1; --i)
            PutF64(vib, point(c, i, 1));
        for (int i = points; i >= 1; --i)
            PutF64(vib, point(c, i, 2));
    }
    return vib;
}

TConvertResult ImportOrsel8RunUp(TRecordCursor &cursor, std::span<const std::uint8_t> head, TConvertSink &sink)
{
    TConvertResult result;
    QString why;
    const auto vib = BuildOrsel8RunUpVib(cursor, head, why);
    if (!vib) {
        LinkLog()->warn("run-up: {}", why.toStdString());
        result.Failure = why;
        return result;
    }
    // WriteAndAdd has already filled Made or Failure in the same result.
    result.Answer = WriteAndAdd(*vib, sink, result) ? 1 : 0;
    return result;
}

TConvertResult ImportOrsel2MRev1RunUp(TRecordCursor &cursor, std::span<const std::uint8_t> head, TConvertSink &sink)
{
    TConvertResult result;
    QString why;
    const auto vib = BuildOrsel2MRev1RunUpVib(cursor, head, why);
    if (!vib) {
        LinkLog()->warn("run-up: {}", why.toStdString());
        // Wrong data is shown to the user here, while ImportOrsel8RunUp just logs it and returns
        // the reason.
        ShowMsgDlg(LinkText(QStringLiteral("LinkProtokol"), QStringLiteral("ErrorDataRazgon")), mtError, mbOK);
        result.Failure = why;
        return result;
    }
    result.Answer = WriteAndAdd(*vib, sink, result) ? 1 : 0;
    return result;
}
