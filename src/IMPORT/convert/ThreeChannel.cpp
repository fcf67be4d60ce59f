/*
 * Converts a stored record, made of a head, one channel block and up to three runs of 16-bit
 * samples, into one import record per readable channel. Two block layouts share the code, and a
 * constant table of offsets and switches tells them apart. The conversion takes the head, chooses
 * by its ID, then takes the block and reads the channels in ascending order. The cursor is the
 * shared state: a channel's samples are found only by having read those before it. The exported
 * single-channel functions therefore expect a cursor already standing at the wanted channel's
 * samples.
 */
#include "IMPORT/convert/ThreeChannel.h"
#include "IMPORT/convert/RunUp.h"
#include "IMPORT/link/LinkLog.h"
#include "IMPORT/link/LinkProtocol.h"

#include <bit>
#include <cmath>

namespace {
constexpr int kIdAt = 0, kNumberAt = 1, kSecondAt = 4, kMinuteAt = 5, kHourAt = 6, kYearAt = 7, kMonthAt = 9, kDayAt = 10;
constexpr int kBitsAt = 0, kModeAt = 1, kUnitsAt = 2, kLengthAt = 3, kCountAt = 11, kUnitSystemAt = 240;
constexpr int kInchBased = 2;

// What differs between the two block layouts. The count starts at the same offset in both, while
// the scale and RMS tables lie four bytes later in the larger block.
struct TVariant {
    int BlockSize;
    int TimeScaleAt;
    int RmsAt;
    bool WideCount;
    bool UnitSystem;
};
constexpr TVariant kRev1{kThreeChannelBlockSize, 15, 143, false, true};
constexpr TVariant kOrselS{kOrselSBlockSize, 19, 147, true, false};

// Returned in 64 bits so that callers can double a 32-bit count, or see a negative one, without
// overflow.
std::int64_t BlockCount(std::span<const std::uint8_t> block, const TVariant &v)
{
    return v.WideCount ? std::int64_t(RecI32(block.data() + kCountAt)) : std::int64_t(LinkGetWord(block.data() + kCountAt));
}

TImportZamerPtr Channel(const TVariant &v, TRecordCursor &cur, std::span<const std::uint8_t> head,
                        std::span<const std::uint8_t> block, int c, QString *failure)
{
    auto refuse = [&](const QString &why) -> TImportZamerPtr {
        if (failure)
            *failure = why;
        return nullptr;
    };
    if (head.size() < std::size_t(kThreeChannelHeadSize) || block.size() < std::size_t(v.BlockSize))
        return refuse(QStringLiteral("head or channel block too short"));
    // The range test comes first because shifting by a negative c is undefined.
    if (c < 0 || c > 2 || !(block[kBitsAt] & (1 << c)))
        return refuse(QStringLiteral("channel %1 not present").arg(c + 1));
    const std::uint8_t *b = block.data();
    TImportZamerPtr r = NewImportZamer();
    const int mode = b[kModeAt];
    // In another mode the record keeps the type and sample count NewImportZamer gave it, and its
    // scale below is 0.
    if (mode == 1 || mode == 2) {
        const std::int64_t count = BlockCount(block, v);
        if (count <= 0)
            return refuse(QStringLiteral("a signal of %1 samples has no step").arg(count));
        // This bound also makes the cast to 32 bits and the later allocation reasonable, as the
        // count can't exceed half of the bytes left.
        if (count * 2 > std::int64_t(cur.Left()))
            return refuse(QStringLiteral("%1 samples stated, %2 bytes left").arg(count).arg(cur.Left()));
        r->SignalType = 2;
        r->SampleCount = std::int32_t(count);
        // The count is the divisor, hence the refusal of 0 above. A length of 1000 with 4000
        // samples gives 1000 / 1000 / 4000 = 0.00025, and LastX becomes 0.99975.
        r->StepX = RecF32(b + kLengthAt) / 1000.0 / double(count);
        if (!std::isfinite(r->StepX))
            return refuse(QStringLiteral("the signal's length is not a number"));
    }
    // The third channel carries the tacho marks, so its units are fixed and the block's units byte
    // is not used.
    if (c == 2) {
        r->Units = 16;
        r->Tacho = 1;
    } else {
        r->Units = b[kUnitsAt];
    }
    SetHeadDate(*r, head);
    // Bit 4 is the third channel's own presence bit, so time signals of the other channels are
    // flagged when marks accompany them.
    r->Flags = r->SignalType == 2 && (b[kBitsAt] & 4) ? kImportZamerFlagTacho : 0;
    r->FirstX = 0;
    r->LastX = r->SampleCount * r->StepX - r->StepX;
    // The factor goes into both the sample scale and the RMS value, which keeps the two
    // comparable. In units 2, a value of 2 becomes 50.7998.
    double k = 1;
    if (v.UnitSystem && b[kUnitSystemAt] == kInchBased) {
        if (r->Units == 1 || r->Units == 2)
            k = 25.3999;
        else if (r->Units == 4)
            k = 9.8067;
    }
    const auto data = cur.Take(std::size_t(r->SampleCount) * 2);
    if (!data)
        return refuse(QStringLiteral("samples past the record"));
    AllocImportZamerSamples(*r);
    // The scales are consecutive 4-byte floats, so channel index 2 reads 8 bytes past the start of
    // the table.
    const double scale = r->SignalType == 2 ? RecF32(b + v.TimeScaleAt + 4 * c) * k : 0.0;
    for (std::int32_t i = 0; i < r->SampleCount; ++i)
        r->Samples[std::size_t(i)] = RecI16(data->data() + 2 * std::size_t(i)) * scale;
    r->Peak = PeakOf(r->Samples, 0.001);
    const double rms = RecF32(b + v.RmsAt + 4 * c) * k;
    // A value below the floor or not finite leaves the record's initial Rms in place.
    if (AboveRmsFloor(rms) && std::isfinite(rms))
        r->Rms = rms;
    return r;
}

TConvertResult Convert(const TVariant &v, const TConvertInput &input, TConvertSink &sink, bool rev1)
{
    TConvertResult result;
    if (!ImportRunning(sink, result))
        return result;
    TRecordCursor cur(input.Bytes);
    const auto head = cur.Take(kThreeChannelHeadSize);
    if (rev1)
        LinkLog()->info("three-channel: head of {} bytes read", head ? kThreeChannelHeadSize : int(input.Bytes.size()));
    if (!head) {
        result.Failure = QStringLiteral("shorter than the %1-byte head").arg(kThreeChannelHeadSize);
        return result;
    }
    const int id = (*head)[kIdAt];
    if (rev1)
        LinkLog()->info("three-channel: head ID {}", id);
    if (id == kHeadMeasurement) {
        // The block is taken only once the ID is known, because the run-up import below needs the
        // cursor directly behind the head.
        const auto block = cur.Take(std::size_t(v.BlockSize));
        if (!block) {
            result.Failure = QStringLiteral("shorter than its %1-byte channel block").arg(v.BlockSize);
            return result;
        }
        if (((*block)[kBitsAt] & 7) == 0)
            result.Note(QStringLiteral("a measurement without channels"));
        for (int c = 0; c < 3; ++c) {
            if (!((*block)[kBitsAt] & (1 << c)))
                continue;
            QString why;
            TImportZamerPtr r = Channel(v, cur, *head, *block, c, &why);
            if (!r) {
                result.Note(QStringLiteral("channel %1: %2").arg(c + 1).arg(why));
                // One refused channel doesn't end the import; its reason is noted and the next
                // present bit is tried.
                continue;
            }
            QString title = ZamerText() + HeadNumberText(*head);
            if (c == 2)
                title += rev1 ? u' ' + MarkerText() : QStringLiteral(" Отметчик");
            else
                title += ChannelText() + u' ' + QString::number(c + 1);
            title += TypeUnitsText(r->SignalType, r->Units);
            r->SetTitle(title);
            sink.List->push_back(std::move(r));
            ++result.Made;
            LinkLog()->info("three-channel: record {} channel {} added", HeadNumberText(*head).toStdString(), c + 1);
        }
        // Answer is 0 only when no record was made and a failure text exists, so a partly read
        // measurement still counts as done.
        result.Answer = result.Made == 0 && !result.Failure.isEmpty() ? 0 : 1;
        return result;
    }
    if (id == kHeadRunUp && rev1)
        return ImportOrsel2MRev1RunUp(cur, *head, sink);
    LinkLog()->info("three-channel: head ID {} carries no signals", id);
    // A head with another ID is a successful import of nothing, not a failure.
    result.Answer = 1;
    return result;
}
}  // namespace

// Needs at least 3 bytes of head, which is not checked here.
QString HeadNumberText(std::span<const std::uint8_t> head) { return QString::number(RecI16(head.data() + kNumberAt)); }

// Needs at least 11 bytes of head, since the day is read at offset 10. The year is taken as
// stored, with no century added.
void SetHeadDate(TImportZamer &r, std::span<const std::uint8_t> head)
{
    r.Second = head[kSecondAt];
    r.Minute = head[kMinuteAt];
    r.Hour = head[kHourAt];
    r.Year = LinkGetWord(head.data() + kYearAt);
    r.Month = head[kMonthAt];
    r.Day = head[kDayAt];
}

TConvertResult ImportOrsel2MRev1(const TConvertInput &input, TConvertSink &sink) { return Convert(kRev1, input, sink, true); }
TConvertResult ImportOrselSFile(const TConvertInput &input, TConvertSink &sink) { return Convert(kOrselS, input, sink, false); }

TImportZamerPtr ImportOrsel2MRev1Channel(TRecordCursor &cursor, std::span<const std::uint8_t> head,
                                         std::span<const std::uint8_t> block, int channel, QString *failure)
{
    return Channel(kRev1, cursor, head, block, channel, failure);
}

TImportZamerPtr ImportOrselSChannel(TRecordCursor &cursor, std::span<const std::uint8_t> head,
                                    std::span<const std::uint8_t> block, int channel, QString *failure)
{
    return Channel(kOrselS, cursor, head, block, channel, failure);
}

// Works from the block alone, so a caller can learn the length before the samples are there. A
// short block or a count below 1 gives 0. With 1024 samples and bits 1 and 4 set the result is 2 *
// 1024 * 2 = 4096.
std::int64_t OrselSRecordDataSize(std::span<const std::uint8_t> block)
{
    if (block.size() < std::size_t(kOrselSBlockSize))
        return 0;
    const std::int64_t count = RecI32(block.data() + kCountAt);
    if (count <= 0)
        return 0;
    return 2 * count * std::popcount(unsigned(block[kBitsAt]));
}
