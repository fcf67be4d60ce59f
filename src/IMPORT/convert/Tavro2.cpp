/*
 * Decodes three-channel float records into TImportZamer records and supplies the helpers that the
 * Norda import shares. ReadScopeHeader cuts the bytes into configuration and samples;
 * ImportTavro2Records verifies the configuration, then walks the enabled channels in order, with a
 * running position telling where the samples of each begin. A channel that passes its checks is
 * scaled and handed to AddScopeRecord, and FinishScopeResult turns the number of records made into
 * the answer. A fault in the header or configuration ends the import with a reason, whereas one
 * inside a channel skips that channel alone.
 */
#include "IMPORT/convert/Tavro2.h"
#include "IMPORT/link/LinkLog.h"
#include "IMPORT/link/LinkProtocol.h"
#include "core/ResText.h"
#include "core/SignalTypes.h"

#include <cmath>
#include <vector>

namespace {
constexpr int kHNumberAt = 8, kHConfigSizeAt = 44, kHDataSizeAt = 48;
// Channel c's enable word is at 120 + 512 * c and its two 88-byte entries start at 400 + 512 * c.
// For the last channel these are 1144 and 1424, and its entries end at 1600, ahead of the
// checksum.
constexpr int kCMarkAt = 0, kCTimeAt = 4, kCInput1At = 20, kCInput2At = 24, kCEnabledAt = 120, kCChannelStride = 512,
              kCEntriesAt = 400, kCEntrySize = 88, kCChecksumAt = 1918;
constexpr int kEUsedAt = 0, kEKindAt = 8, kEQuantityAt = 12, kECountAt = 16, kEFirstAt = 20, kEStepAt = 24, kEScaleAt = 40,
              kEFormatAt = 54, kESizeAt = 56;
constexpr std::uint8_t kFormatComplex = 64, kFormatLog = 128;

constexpr std::int32_t kKindTypes[] = {2, 4, 512, 32};

// Callers let quantities 0 to 9 through, so 3 to 9 share the default unit.
std::int32_t QuantityUnits(std::int32_t q)
{
    switch (q) {
    case 0: return 4;
    case 1: return 2;
    case 2: return 1;
    default: return 16;
    }
}
}  // namespace

std::optional<TScopeHeader> ReadScopeHeader(std::span<const std::uint8_t> bytes, std::size_t base, std::int64_t dataLimit,
                                            QString &why)
{
    TRecordCursor cur(bytes);
    const auto header = cur.Seek(base) ? cur.Take(kScopeHeaderSize) : std::nullopt;
    if (!header) {
        why = QStringLiteral("shorter than the %1-byte header").arg(kScopeHeaderSize);
        return std::nullopt;
    }
    TScopeHeader h;
    h.Number = RecI32(header->data() + kHNumberAt);
    const std::int32_t configSize = RecI32(header->data() + kHConfigSizeAt);
    const std::int32_t dataSize = RecI32(header->data() + kHDataSizeAt);
    // The sign is tested before the cast, which would turn a negative size into a huge one.
    const auto config = configSize >= 0 ? cur.Take(std::size_t(configSize)) : std::nullopt;
    if (!config) {
        why = QStringLiteral("configuration block of %1 bytes past the record").arg(configSize);
        return std::nullopt;
    }
    if (dataSize < 0) {
        why = QStringLiteral("sample data of %1 bytes").arg(dataSize);
        return std::nullopt;
    }
    h.Config = *config;
    // Sample data may be shorter than stated without failing: 8000 bytes stated with 5000 left
    // gives 5000 and a warning, while a cut to dataLimit is not logged. The later checks per
    // channel decide what can still be used.
    const std::size_t wanted = std::size_t(std::min<std::int64_t>(dataSize, dataLimit));
    if (wanted > cur.Left())
        LinkLog()->warn("scope record: {} data bytes stated, {} in the record", wanted, cur.Left());
    // The request never exceeds what is left, which is why the result is dereferenced without a
    // test.
    h.Data = *cur.Take(std::min(wanted, cur.Left()));
    return h;
}

// The sum runs over the whole span, so callers first cut the block to its fixed size; a longer
// stated block would otherwise change the sum.
bool ScopeConfigSumMatches(std::span<const std::uint8_t> config, int checksumAt)
{
    if (checksumAt < 0 || std::size_t(checksumAt) + 2 > config.size())
        return false;
    std::vector<std::uint8_t> copy(config.begin(), config.end());
    copy[std::size_t(checksumAt)] = copy[std::size_t(checksumAt) + 1] = 0;
    return LinkCheckSum(copy) == LinkGetWord(config.data() + checksumAt);
}

bool ScopeChannelFits(TConvertResult &result, int channel, std::int32_t count, std::int32_t size, std::size_t at,
                      std::size_t values, bool pairs)
{
    // Computed in 64 bits, so doubling a large count for pairs cannot overflow. With 1000 values
    // and a start at 600, 250 pairs need 500 and are refused, as 400 are left.
    const std::uint64_t needed = std::uint64_t(count < 0 ? 0 : count) * (pairs ? 2 : 1);
    // at <= values must be tested before the subtraction, which is unsigned and would wrap.
    if (count >= 0 && size >= 0 && at <= values && needed <= values - at)
        return true;
    result.Note(QStringLiteral("channel %1: %2 samples stated, %3 values left").arg(channel + 1).arg(count).arg(at > values ? 0 : values - at));
    return false;
}

// Takes ownership of r. Its samples must be final, since the peak is computed from them, and its
// type, units and tacho flag must be set for the title function to read.
void AddScopeRecord(TConvertResult &result, TImportZamerList &list, TImportZamerPtr r, std::uint32_t deviceTime,
                    const std::function<QString(const TImportZamer &)> &title)
{
    r->Peak = PeakOf(r->Samples, 0);
    r->Flags = 0;
    SetRecordDeviceTime(*r, deviceTime);
    r->SetTitle(title(*r));
    list.push_back(std::move(r));
    ++result.Made;
}

void FinishScopeResult(TConvertResult &result)
{
    result.Answer = result.Made > 0 ? 1 : 0;
    // A reason that is already there is kept; the general one is just a fallback.
    if (result.Made == 0 && result.Failure.isEmpty())
        result.Failure = QStringLiteral("no channel became a record");
}

QString Tavro2RecordTitle(const TImportZamer &r, int channel, std::int32_t recordNumber)
{
    const QString time = RecordTimeText(r), date = RecordDateText(r);
    const QString type = GetTipShortName(r.SignalType), quantity = GetEdIzmName(r.Units);
    // The tacho title carries no channel number; the other one shows the zero-based channel plus
    // one.
    if (r.Tacho)
        return FormatResText(8521, {recordNumber, time, date, type, quantity});
    return FormatResText(8523, {channel + 1, recordNumber, time, date, type, quantity});
}

TConvertResult ImportTavro2Records(std::span<const std::uint8_t> bytes, std::size_t base, TImportZamerList &list,
                                   const QString &title)
{
    TConvertResult result;
    QString why;
    const auto h = ReadScopeHeader(bytes, base, kTavro2MaxData, why);
    if (!h) {
        result.Failure = why;
        return result;
    }
    if (h->Config.size() < std::size_t(kTavro2ConfigSize)) {
        result.Failure = QStringLiteral("configuration block of %1 bytes (%2 needed)").arg(h->Config.size()).arg(kTavro2ConfigSize);
        return result;
    }
    const std::uint8_t *cfg = h->Config.data();
    // Tested ahead of the checksum, so a block with a zero mark gets its own message.
    if (LinkGetWord(cfg + kCMarkAt) == 0) {
        result.Failure = QStringLiteral("empty configuration block");
        return result;
    }
    if (!ScopeConfigSumMatches(h->Config.first(kTavro2ConfigSize), kCChecksumAt)) {
        result.Failure = QStringLiteral("configuration checksum does not match");
        return result;
    }
    const std::size_t floats = h->Data.size() / 4;
    std::size_t position = 0;  // in 32-bit units
    for (int c = 0; c < kTavro2Channels; ++c) {
        if (RecI32(cfg + kCEnabledAt + kCChannelStride * c) == 0)
            continue;
        const std::uint8_t *e = nullptr;
        // The first entry in use wins; the second is looked at just when the first is unused.
        for (int s = 0; s < 2 && !e; ++s) {
            const std::uint8_t *candidate = cfg + kCEntriesAt + kCChannelStride * c + kCEntrySize * s;
            if (RecI32(candidate + kEUsedAt) != 0)
                e = candidate;
        }
        // Without an entry no data size is known, so the position stays where it is for the next
        // channel.
        if (!e) {
            LinkLog()->info("tavro-2: channel {} enabled without a signal entry", c + 1);
            continue;
        }
        // An enabled channel's data lies in the record whether or not it becomes a record:
        // the position moves past it either way.
        const std::int32_t size = RecI32(e + kESizeAt);
        // Remembers this channel's start before moving on; a size of 4096 bytes advances the
        // position by 1024.
        const std::size_t at = position;
        if (size > 0)
            position += std::size_t(size) / 4;
        const std::int32_t kind = RecI32(e + kEKindAt), quantity = RecI32(e + kEQuantityAt);
        if (kind < 0 || kind > 3 || quantity < 0 || quantity >= 10) {
            result.Note(QStringLiteral("channel %1: kind %2, quantity %3 skipped").arg(c + 1).arg(kind).arg(quantity));
            continue;
        }
        const std::int32_t count = RecI32(e + kECountAt);
        const std::uint8_t format = e[kEFormatAt];
        // Complex samples take two floats each, so 500 of them need 1000 values. If both bits are
        // set, the complex branch below is the one that runs.
        const bool complex = format & kFormatComplex, logarithmic = format & kFormatLog;
        if (!ScopeChannelFits(result, c, count, size, at, floats, complex))
            continue;
        const double scale = RecF32(e + kEScaleAt), first = RecF32(e + kEFirstAt), step = RecF32(e + kEStepAt);
        // A NaN or infinity here would spread into the axis and the samples.
        if (!std::isfinite(scale) || !std::isfinite(first) || !std::isfinite(step)) {
            result.Note(QStringLiteral("channel %1: scale or step is not a number").arg(c + 1));
            continue;
        }
        TImportZamerPtr r = NewImportZamer();
        r->SignalType = kKindTypes[kind];
        r->Units = QuantityUnits(quantity);
        // For the third channel the input modes override the unit taken from the quantity. The
        // order matters: mode2 of 4 gives unit 16 even when mode1 is 10. When none of these modes
        // is set, the channel becomes the tacho record.
        if (c == 2) {
            const std::int32_t mode1 = RecI32(cfg + kCInput1At), mode2 = RecI32(cfg + kCInput2At);
            if (mode1 == 9 || mode2 == 4)
                r->Units = 16;
            else if (mode1 == 10)
                r->Units = 6;
            else {
                r->Units = 16;
                r->Tacho = 1;
            }
        }
        r->FirstX = first;
        r->StepX = step;
        r->SampleCount = count;
        // The position of the last sample: 1000 samples from 10 with step 0.5 end at 999 * 0.5 +
        // 10 = 509.5.
        r->LastX = (count - 1) * step + first;
        AllocImportZamerSamples(*r);
        const std::uint8_t *v = h->Data.data() + 4 * at;
        auto value = [&](std::size_t j) { return double(RecF32(v + 4 * j)); };
        for (std::size_t i = 0; i < std::size_t(count); ++i) {
            double x;
            // Worked values: the pair 3 and 4 with scale 2 gives 5 * 2 = 10; a logarithmic 2 with
            // scale 0.5 gives 100 * 0.5 = 50.
            if (complex)
                x = std::sqrt(value(2 * i) * value(2 * i) + value(2 * i + 1) * value(2 * i + 1)) * scale;
            else if (logarithmic)
                x = std::pow(10.0, value(i)) * scale;
            else
                x = value(i) * scale;
            r->Samples[i] = x;
        }
        // The channels of a record share one device time and record number, both read from the
        // blocks ahead of the samples.
        AddScopeRecord(result, list, std::move(r), LinkGetDword(cfg + kCTimeAt), [&](const TImportZamer &z) {
            return title.isEmpty() ? Tavro2RecordTitle(z, c, h->Number) : title;
        });
    }
    FinishScopeResult(result);
    return result;
}

TConvertResult ImportTavro2File(const TConvertInput &input, TConvertSink &sink)
{
    TConvertResult result;
    if (!ImportRunning(sink, result))
        return result;
    // The input is taken as a single record starting at byte 0, with no title given, so the
    // records get their built titles.
    return ImportTavro2Records(input.Bytes, 0, *sink.List);
}
