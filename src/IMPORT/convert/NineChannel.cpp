/*
 * Reads a head, a gap and a channel table, then the samples of the active channels, which lie one
 * after another in channel order. ImportOrsel8File checks head and table by checksum and lets the
 * head's ID decide: a run-up goes to ImportOrsel8RunUp, a measurement is read here, and other IDs
 * carry no signals. ImportOrsel8Channel has no offset to go by; it takes the next bytes from the
 * shared cursor, so it must be called once for each active channel, lowest first. A refused
 * channel is noted and the following ones are still tried.
 */
#include "IMPORT/convert/NineChannel.h"
#include "IMPORT/convert/RunUp.h"
#include "IMPORT/convert/ThreeChannel.h"
#include "IMPORT/link/LinkLog.h"
#include "IMPORT/link/LinkProtocol.h"

#include <cmath>
#include <vector>

namespace {
constexpr int kHeadChecksumAt = 43;
constexpr int kTSecondAt = 5, kTMinuteAt = 6, kTHourAt = 7, kTYearAt = 8, kTMonthAt = 10, kTDayAt = 11, kTDivisorAt = 64,
              kTEntriesAt = 72, kTEntrySize = 116, kTChecksumAt = 1224;
constexpr int kEActiveAt = 0, kETypeAt = 4, kEUnitsAt = 8, kEFirstAt = 12, kEStepAt = 20, kELastAt = 28, kECountAt = 36,
              kERmsAt = 40, kEScaleAt = 84, kESizeAt = 96;

// Entries are 116 bytes each from 72 on: channel 2 starts at 72 + 232 = 304. Neither c nor the
// table's size is checked here.
const std::uint8_t *Entry(std::span<const std::uint8_t> table, int c) { return table.data() + kTEntriesAt + kTEntrySize * c; }
bool Active(std::span<const std::uint8_t> table, int c) { return RecI32(Entry(table, c) + kEActiveAt) == 1; }

// The stored sum is that of the table with the sum's own two bytes at zero, so they are cleared in
// a copy before summing; the table itself is a read-only view.
bool TableChecksumOk(std::span<const std::uint8_t> table)
{
    std::vector<std::uint8_t> copy(table.begin(), table.end());
    copy[kTChecksumAt] = copy[kTChecksumAt + 1] = 0;
    return LinkCheckSum(copy) == LinkGetWord(table.data() + kTChecksumAt);
}
}  // namespace

TImportZamerPtr ImportOrsel8Channel(TRecordCursor &cursor, std::span<const std::uint8_t> head,
                                    std::span<const std::uint8_t> gap, int c, std::span<const std::uint8_t> table,
                                    QString *failure)
{
    auto refuse = [&](const QString &why) -> TImportZamerPtr {
        if (failure)
            *failure = why;
        return nullptr;
    };
    (void)head;
    (void)gap;
    if (c < 0 || c >= kOrsel8Channels)
        return refuse(QStringLiteral("no channel %1").arg(c));
    if (table.size() < std::size_t(kOrsel8TableSize))
        return refuse(QStringLiteral("channel table too short"));
    const std::uint8_t *e = Entry(table, c);
    const std::int32_t size = RecI32(e + kESizeAt);
    if (size < 0)
        return refuse(QStringLiteral("data size %1").arg(size));
    // Taken before the size limit and the sample count are checked, so that a channel refused for
    // those reasons still leaves the cursor at the next channel's data.
    const auto data = cursor.Take(std::size_t(size));
    if (!data)
        return refuse(QStringLiteral("%1 data bytes stated, %2 left").arg(size).arg(cursor.Left()));
    if (size > kOrsel8MaxChannelBytes)
        return refuse(QStringLiteral("%1 data bytes (at most %2)").arg(size).arg(kOrsel8MaxChannelBytes));
    const std::int32_t count = RecI32(e + kECountAt);
    // Widened because doubling a large 32-bit count would overflow. Spare bytes are allowed: 100
    // samples in 256 bytes pass.
    if (count < 0 || std::int64_t(count) * 2 > size)
        return refuse(QStringLiteral("%1 samples in %2 data bytes").arg(count).arg(size));
    const std::int32_t type = RecI32(e + kETypeAt);
    const double scale = RecF64(e + kEScaleAt);
    double divisor = 1;
    // Type 4 alone is divided by the table's divisor, the others by 1. Raw 200 at scale 0.5 and
    // divisor 4 gives 25.
    if (type == 4) {
        divisor = RecI32(table.data() + kTDivisorAt);
        if (divisor == 0)
            return refuse(QStringLiteral("spectrum divisor 0"));
    }
    TImportZamerPtr r = NewImportZamer();
    double step = RecF64(e + kEStepAt), last = RecF64(e + kELastAt);
    // Stored in thousandths for type 2, and for channel 0 whatever its type: a step of 0.5 becomes
    // 0.0005.
    if (type == 2 || c == 0) {
        step /= 1000;
        last /= 1000;
    }
    if (!std::isfinite(step) || !std::isfinite(last) || !std::isfinite(scale))
        return refuse(QStringLiteral("step, last x or scale is not a number"));
    r->StepX = step;
    r->LastX = last;
    // Channel 0 is the marker channel: its units and tacho mark are fixed, and the units in its
    // entry are ignored.
    if (c == 0) {
        r->Units = 16;
        r->Tacho = 1;
    } else {
        r->Units = RecI32(e + kEUnitsAt);
    }
    r->SignalType = type;
    r->SampleCount = count;
    r->Second = table[kTSecondAt];
    r->Minute = table[kTMinuteAt];
    r->Hour = table[kTHourAt];
    r->Year = LinkGetWord(table.data() + kTYearAt);
    r->Month = table[kTMonthAt];
    r->Day = table[kTDayAt];
    r->Flags = 0;
    r->FirstX = RecF64(e + kEFirstAt);
    r->PhaseOffset = 0;
    AllocImportZamerSamples(*r);
    for (std::int32_t i = 0; i < count; ++i)
        r->Samples[std::size_t(i)] = RecI16(data->data() + 2 * std::size_t(i)) * scale / divisor;
    r->Peak = PeakOf(r->Samples, 0.001);
    const double rms = RecF64(e + kERmsAt);
    // Otherwise Rms stays as NewImportZamer left it.
    if (rms > 0.001 && std::isfinite(rms))
        r->Rms = rms;
    return r;
}

TConvertResult ImportOrsel8File(const TConvertInput &input, TConvertSink &sink)
{
    TConvertResult result;
    if (!ImportRunning(sink, result))
        return result;
    TRecordCursor cur(input.Bytes);
    const auto head = cur.Take(kThreeChannelHeadSize);
    if (!head) {
        result.Failure = QStringLiteral("shorter than the %1-byte head").arg(kThreeChannelHeadSize);
        return result;
    }
    if (LinkCheckSum(head->data(), kHeadChecksumAt) != LinkGetWord(head->data() + kHeadChecksumAt)) {
        result.Failure = QStringLiteral("head checksum does not match");
        return result;
    }
    const int id = (*head)[0];
    // The cursor stands just behind the head here, and the run-up reader goes on from there.
    if (id == kHeadRunUp)
        return ImportOrsel8RunUp(cur, *head, sink);
    // The file counts as understood although no record is made of it.
    if (id != kHeadMeasurement) {
        LinkLog()->info("nine-channel: head ID {} carries no signals", id);
        result.Answer = 1;
        return result;
    }
    const auto gap = cur.Take(kOrsel8GapSize);
    const auto table = gap ? cur.Take(kOrsel8TableSize) : std::nullopt;
    if (!table) {
        result.Failure = QStringLiteral("shorter than its channel table");
        return result;
    }
    if (!TableChecksumOk(*table)) {
        result.Failure = QStringLiteral("channel table checksum does not match");
        return result;
    }
    // An active marker channel flags every record made from the file, its own included.
    const bool tacho = Active(*table, 0);
    bool anyActive = false;
    for (int c = 0; c < kOrsel8Channels; ++c)
        anyActive = anyActive || Active(*table, c);
    if (!anyActive)
        result.Note(QStringLiteral("a measurement without active channels"));
    for (int c = 0; c < kOrsel8Channels; ++c) {
        if (!Active(*table, c))
            continue;
        QString why;
        TImportZamerPtr r = ImportOrsel8Channel(cur, *head, *gap, c, *table, &why);
        if (!r) {
            result.Note(QStringLiteral("channel %1: %2").arg(c).arg(why));
            continue;
        }
        if (tacho)
            r->Flags |= kImportZamerFlagTacho;
        QString title = ZamerText() + HeadNumberText(*head);
        if (c == 0)
            title += QStringLiteral(" Отметчик") + TypeUnitsText(r->SignalType, r->Units);
        else
            title += ChannelText() + u' ' + QString::number(c) + TypeUnitsText(r->SignalType, r->Units);
        r->SetTitle(title);
        sink.List->push_back(std::move(r));
        ++result.Made;
    }
    // 0 only when nothing was made and a failure is stated; one good channel is enough for 1.
    result.Answer = result.Made == 0 && !result.Failure.isEmpty() ? 0 : 1;
    return result;
}
