/*
 * Decodes a four-channel oscilloscope record into TImportZamer records on the caller's list.
 * ReadScopeHeader splits the bytes into configuration and samples, both checksums are verified,
 * and the enabled channels are then converted in order. No channel stores where its samples start,
 * so a running position, counted in 32-bit values, is the link between them. A failure ahead of
 * the loop ends the import with a reason, while a bad channel is noted and skipped. The fit check,
 * the finishing of a record and the final answer are the helpers shared with Tavro2.cpp.
 */
#include "IMPORT/convert/NordaScope2.h"
#include "IMPORT/convert/Tavro2.h"
#include "IMPORT/link/LinkLog.h"
#include "IMPORT/link/LinkProtocol.h"
#include "core/ResText.h"
#include "core/SignalTypes.h"

#include <cmath>
#include <vector>

namespace {
// Offsets 16 to 60 are those of channel 0; channel c lies 64 * c bytes further, so the size of
// channel 3 is at 192 + 60 = 252.
constexpr int kCMarkAt = 0, kCTimeAt = 4, kCStride = 64, kCEnabledAt = 16, kCKindAt = 24, kCQuantityAt = 28, kCCountAt = 32,
              kCStepAt = 40, kCScaleAt = 52, kCSizeAt = 60, kCDataChecksumAt = 344, kCChecksumAt = 346;
// Indexed by the channel's kind, 0 to 3; the range check in the loop must come before the lookup.
// Types 4 and 32 hold their samples as pairs.
constexpr std::int32_t kKindTypes[] = {2, 4, 512, 32};
constexpr std::int32_t kQuantityUnits[] = {4, 2, 1, 16};
}  // namespace

// Reads the record's time, type and units, so these must be set before it is called.
QString NordaScope2RecordTitle(const TImportZamer &r, std::int32_t recordNumber)
{
    return FormatResText(r.Tacho ? 8521 : 8520,
                         {recordNumber, RecordTimeText(r), RecordDateText(r), GetTipShortName(r.SignalType), GetEdIzmName(r.Units)});
}

TConvertResult ImportNordaScope2Records(std::span<const std::uint8_t> bytes, std::size_t base, TImportZamerList &list,
                                        const QString &title)
{
    TConvertResult result;
    QString why;
    const auto h = ReadScopeHeader(bytes, base, kNordaMaxData, why);
    if (!h) {
        result.Failure = why;
        return result;
    }
    if (h->Config.size() < std::size_t(kNordaConfigSize)) {
        result.Failure = QStringLiteral("configuration block of %1 bytes (%2 needed)").arg(h->Config.size()).arg(kNordaConfigSize);
        return result;
    }
    const std::uint8_t *cfg = h->Config.data();
    if (RecI32(cfg + kCMarkAt) == 0) {
        result.Failure = QStringLiteral("empty configuration block");
        return result;
    }
    if (LinkCheckSum(h->Data) != LinkGetWord(cfg + kCDataChecksumAt)) {
        result.Failure = QStringLiteral("sample data checksum does not match");
        return result;
    }
    // The stated block may be longer than 348 bytes, but the sum covers just the first 348.
    if (!ScopeConfigSumMatches(h->Config.first(kNordaConfigSize), kCChecksumAt)) {
        result.Failure = QStringLiteral("configuration checksum does not match");
        return result;
    }
    const std::size_t values = h->Data.size() / 4;
    std::size_t position = 0;
    for (int c = 0; c < kNordaChannels; ++c) {
        const std::uint8_t *ch = cfg + kCStride * c;
        if (RecI32(ch + kCEnabledAt) == 0)
            continue;
        // The data of an enabled channel lies in the record whether or not it becomes a record.
        const std::int32_t size = RecI32(ch + kCSizeAt);
        // The start is remembered before the position moves on. A size of 4096 bytes advances it
        // by 1024 values; zero or a negative size leaves it where it is.
        const std::size_t at = position;
        if (size > 0)
            position += std::size_t(size) / 4;
        const std::int32_t kind = RecI32(ch + kCKindAt), quantity = RecI32(ch + kCQuantityAt);
        if (kind < 0 || kind > 3 || quantity < 0 || quantity > 3) {
            result.Note(QStringLiteral("channel %1: kind %2, quantity %3 skipped").arg(c + 1).arg(kind).arg(quantity));
            continue;
        }
        TImportZamerPtr r = NewImportZamer();
        r->SignalType = kKindTypes[kind];
        r->Units = kQuantityUnits[quantity];
        r->Tacho = quantity == 3 ? 1 : 0;
        double scale = RecF32(ch + kCScaleAt);
        // Kinds 2 and 3 replace the unit chosen from the quantity and take the scale in
        // millionths; the tacho flag set above stays.
        if (kind == 2 || kind == 3) {
            r->Units = 16;
            scale /= 1000000;
        }
        const std::int32_t count = RecI32(ch + kCCountAt);
        const bool pairs = r->SignalType == 4 || r->SignalType == 32;
        if (!ScopeChannelFits(result, c, count, size, at, values, pairs))
            continue;
        const double step = RecF32(ch + kCStepAt);
        if (!std::isfinite(step) || !std::isfinite(scale)) {
            result.Note(QStringLiteral("channel %1: scale or step is not a number").arg(c + 1));
            continue;
        }
        r->FirstX = 0;
        r->StepX = step;
        r->SampleCount = count;
        r->LastX = (count - 1) * step;
        AllocImportZamerSamples(*r);
        const std::uint8_t *v = h->Data.data() + 4 * at;
        auto n = [&](std::size_t j) { return double(RecI32(v + 4 * j)); };
        // A pair becomes its magnitude: 3 and 4 with scale 0.5 give 5 * 0.5 = 2.5.
        for (std::size_t i = 0; i < std::size_t(count); ++i)
            r->Samples[i] = pairs ? std::sqrt(n(2 * i) * n(2 * i) + n(2 * i + 1) * n(2 * i + 1)) * scale : n(i) * scale;
        // The mean is removed before AddScopeRecord, which computes the peak from these samples.
        // The count test keeps the division away from zero.
        if (r->SignalType == 512 && count > 0) {
            double mean = 0;
            for (double x : r->Samples)
                mean += x;
            mean /= count;
            for (double &x : r->Samples)
                x -= mean;
        }
        AddScopeRecord(result, list, std::move(r), LinkGetDword(cfg + kCTimeAt), [&](const TImportZamer &z) {
            return title.isEmpty() ? NordaScope2RecordTitle(z, h->Number) : title;
        });
    }
    FinishScopeResult(result);
    return result;
}

TConvertResult ImportNordaScope2File(const TConvertInput &input, TConvertSink &sink)
{
    // ImportRunning decides whether to start; when it declines, result goes back as it stands.
    TConvertResult result;
    if (!ImportRunning(sink, result))
        return result;
    return ImportNordaScope2Records(input.Bytes, 0, *sink.List);
}
