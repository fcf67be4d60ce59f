/*
 * Walks a chain of linked items through a record and makes a measurement of each signal it can
 * read. ImportOrsel2MFile follows the offsets from item to item; ReadSignalItem finds an item's
 * signal header and samples, MakeSignalRecord turns them into a measurement, and Add titles it and
 * puts it on the sink's list. The offsets come from the file itself, so they are resolved through
 * Range. Damage to one item is noted and the walk goes on where it can, so a file may be imported
 * in part. ImportOrsel2MChannel does the same for a single item whose header the caller already
 * has.
 */
#include "IMPORT/convert/MultiItem.h"
#include "IMPORT/link/LinkLog.h"
#include "IMPORT/link/LinkProtocol.h"

#include <cmath>
#include <set>

namespace {
// File header fields.
constexpr int kNumberAt = 4, kTimeAt = 8, kItemCountAt = 16, kFirstItemAt = 20;
// Item header fields.
constexpr int kItemTypeAt = 0, kItemDataAt = 4, kItemNextAt = 8;
// Signal header fields.
constexpr int kSigTypeAt = 0, kSigUnitsAt = 2, kSigCountAt = 4, kSigStepAt = 16, kSigScaleAt = 136, kSigDataAt = 156,
              kSigSizeAt = 160, kSigChannelAt = 169;

constexpr double kMarkValue = 15000.0;

// Gives n bytes at offset at, or nothing when they do not all lie in the record. The second test
// subtracts instead of adding, so no sum can wrap; it relies on the first for at <= size. With 100
// bytes, at 90 and n 20 fail because 20 > 10.
std::optional<std::span<const std::uint8_t>> Range(std::span<const std::uint8_t> record, std::uint64_t at, std::uint64_t n)
{
    if (at > record.size() || n > record.size() - at)
        return std::nullopt;
    return record.subspan(std::size_t(at), std::size_t(n));
}

// The signal header of an item and its samples, checked against the record.
struct TSignalItem {
    // Both spans point into the record's bytes, so an item must not outlive them.
    std::span<const std::uint8_t> Header;
    std::span<const std::uint8_t> Data;  // the sample area as the header states it
    // Number of 16-bit samples; once ReadSignalItem has returned it, not negative and at most half
    // of Data's bytes.
    std::int32_t Count = 0;
};

// Follows two links: the item gives the offset of the signal header, and that header the offset
// and size of the samples, both counted from the start of the record. The item span must hold a
// full item header, as its data link is read unchecked.
std::optional<TSignalItem> ReadSignalItem(std::span<const std::uint8_t> record, std::span<const std::uint8_t> item,
                                          bool rawCount, QString &why)
{
    const auto header = Range(record, LinkGetDword(item.data() + kItemDataAt), kSignalItemHeaderSize);
    if (!header) {
        why = QStringLiteral("signal header outside the record");
        return std::nullopt;
    }
    TSignalItem s;
    s.Header = *header;
    s.Count = RecI32(s.Header.data() + kSigCountAt);
    const auto data = Range(record, LinkGetDword(s.Header.data() + kSigDataAt), LinkGetDword(s.Header.data() + kSigSizeAt));
    if (!data) {
        why = QStringLiteral("sample data outside the record");
        return std::nullopt;
    }
    s.Data = *data;
    // The area may be larger than needed: 100 samples take 200 of 256 bytes and the rest is
    // ignored.
    if (s.Count < 0 || std::uint64_t(s.Count) * 2 > s.Data.size()) {
        why = QStringLiteral("sample count %1 beyond its %2 data bytes").arg(s.Count).arg(s.Data.size());
        return std::nullopt;
    }
    (void)rawCount;
    return s;
}

// Translates the instrument's unit code. Two codes depend on the item: 1024 becomes 2048 for a
// plain signal and 0 for a synchronous one, while 512 becomes 0 and 512. Unlisted codes give 0.
std::int32_t MapUnits(std::uint16_t device, bool syncItem)
{
    switch (device) {
    case 1: case 2: case 4: case 16: case 32: return device;
    case 1024: return syncItem ? 0 : 2048;
    case 512: return syncItem ? 512 : 0;
    default: return 0;
    }
}

// A record of a signal item with its header's properties and samples.
TImportZamerPtr MakeSignalRecord(std::span<const std::uint8_t> fileHeader, const TSignalItem &s, bool syncItem, QString &why)
{
    const std::uint8_t *h = s.Header.data();
    const double rawStep = RecF64(h + kSigStepAt);
    double scale = RecF64(h + kSigScaleAt);
    // A stored scale of 0 leaves the samples unscaled; without this they would all become 0.
    if (scale == 0)
        scale = 1.0;
    if (!std::isfinite(rawStep) || !std::isfinite(scale)) {
        why = QStringLiteral("step or scale is not a number");
        return nullptr;
    }
    TImportZamerPtr r = NewImportZamer();
    // In a synchronous item this word holds the group mode, not a signal type, so the type is
    // fixed at 2.
    r->SignalType = syncItem ? 2 : LinkGetWord(h + kSigTypeAt);
    r->Units = MapUnits(LinkGetWord(h + kSigUnitsAt), syncItem);
    r->Tacho = r->Units == 16 ? 1 : 0;
    const TLinkDeviceTime t = LinkSecondsToDate(LinkGetDword(fileHeader.data() + kTimeAt));
    // Keeps the last two digits of the year and puts them into 2000 to 2099: 24 and 2024 both give
    // 2024.
    r->Year = std::uint16_t(t.Year % 100 + 2000);
    r->Month = t.Month;
    r->Day = t.Day;
    r->Hour = t.Hour;
    r->Minute = t.Minute;
    r->Second = t.Second;
    r->Flags = kImportZamerFlagTacho;
    r->SampleCount = s.Count;
    // Type 2 steps are stored in thousandths: a raw 0.5 becomes 0.0005, and 1000 such samples end
    // at 0.4995. Other types keep the raw step.
    r->StepX = r->SignalType == 2 ? rawStep / 1000 : rawStep;
    r->FirstX = 0;
    r->LastX = r->SampleCount * r->StepX - r->StepX;
    AllocImportZamerSamples(*r);
    for (std::int32_t i = 0; i < s.Count; ++i)
        r->Samples[std::size_t(i)] = RecI16(s.Data.data() + 2 * std::size_t(i)) * scale;
    r->Peak = PeakOf(r->Samples, 0.001);
    return r;
}

QString NumberText(std::span<const std::uint8_t> fileHeader) { return QString::number(RecI32(fileHeader.data() + kNumberAt)); }

QString SignalTitle(std::span<const std::uint8_t> fileHeader, const TImportZamer &r, int channel)
{
    if (r.Tacho)
        return ZamerText() + NumberText(fileHeader) + u' ' + MarkerText() + TypeUnitsText(r.SignalType, r.Units);
    return ZamerText() + NumberText(fileHeader) + ChannelText() + u' ' + QString::number(channel) +
           TypeUnitsText(r.SignalType, r.Units);
}

QString SyncTitle(std::span<const std::uint8_t> fileHeader, const TImportZamer &r)
{
    return ZamerText() + NumberText(fileHeader) + TypeUnitsText(r.SignalType, r.Units);
}

void Add(TConvertSink &sink, TConvertResult &result, TImportZamerPtr r, const QString &title)
{
    r->SetTitle(title);
    sink.List->push_back(std::move(r));
    ++result.Made;
}
}  // namespace

// The type and both lengths are checked first because the header fields are then read directly.
// The failure text is written only when no record results.
TImportZamerPtr ImportOrsel2MChannel(std::span<const std::uint8_t> record, std::span<const std::uint8_t> itemHeader,
                                     QString *failure)
{
    QString why;
    TImportZamerPtr r;
    if (record.size() >= std::size_t(kMultiItemFileHeaderSize) && itemHeader.size() >= std::size_t(kRecordItemHeaderSize) &&
        LinkGetWord(itemHeader.data() + kItemTypeAt) == kItemSignal) {
        if (const auto s = ReadSignalItem(record, itemHeader, false, why))
            r = MakeSignalRecord(record.first(kMultiItemFileHeaderSize), *s, false, why);
    } else {
        why = QStringLiteral("not a signal item");
    }
    if (!r && failure)
        *failure = why;
    return r;
}

TConvertResult ImportOrsel2MFile(const TConvertInput &input, TConvertSink &sink)
{
    TConvertResult result;
    if (!ImportRunning(sink, result))
        return result;
    const std::span<const std::uint8_t> record = input.Bytes;
    if (record.size() < std::size_t(kMultiItemFileHeaderSize)) {
        result.Failure = QStringLiteral("shorter than the file header");
        return result;
    }
    const auto fileHeader = record.first(kMultiItemFileHeaderSize);
    const std::int32_t items = RecI32(fileHeader.data() + kItemCountAt);
    if (items <= 0) {
        result.Failure = QStringLiteral("no items");
        return result;
    }
    // Rejects a count the file has no room for: 1000 items need 16000 bytes. The product is formed
    // in 64 bits so that a huge count cannot wrap.
    if (std::uint64_t(items) * kRecordItemHeaderSize > record.size()) {
        result.Failure = QStringLiteral("%1 items cannot fit in %2 bytes").arg(items).arg(record.size());
        return result;
    }

    std::uint64_t at = LinkGetDword(fileHeader.data() + kFirstItemAt);
    // Offsets already used. A chain that links back would otherwise import the same signals again
    // until the item count ran out.
    std::set<std::uint64_t> visited;
    for (std::int32_t n = 0; n < items; ++n) {
        const auto item = Range(record, at, kRecordItemHeaderSize);
        if (!item) {
            result.Note(QStringLiteral("item %1 outside the record").arg(n + 1));
            break;
        }
        if (!visited.insert(at).second) {
            result.Note(QStringLiteral("item chain returns to offset %1").arg(at));
            break;
        }
        // Held in a variable because a mark item, read together with its signal, moves it on past
        // itself.
        std::uint64_t next = LinkGetDword(item->data() + kItemNextAt);
        const std::uint16_t type = LinkGetWord(item->data() + kItemTypeAt);
        QString why;
        if (type == kItemInfo) {
            if (!Range(record, LinkGetDword(item->data() + kItemDataAt), kInfoItemSize))
                result.Note(QStringLiteral("information item %1 outside the record").arg(n + 1));
        } else if (type == kItemSignal) {
            const auto s = ReadSignalItem(record, *item, false, why);
            TImportZamerPtr r = s ? MakeSignalRecord(fileHeader, *s, false, why) : nullptr;
            if (r) {
                const int channel = s->Header[kSigChannelAt];
                // Built ahead of the call: as an argument next to std::move(r) it could be
                // evaluated after r was emptied.
                const QString title = SignalTitle(fileHeader, *r, channel);
                Add(sink, result, std::move(r), title);
            } else {
                result.Note(QStringLiteral("item %1: %2").arg(n + 1).arg(why));
            }
        } else if (type == kItemSyncSignal) {
            const auto s = ReadSignalItem(record, *item, false, why);
            TImportZamerPtr r = s ? MakeSignalRecord(fileHeader, *s, true, why) : nullptr;
            if (!r) {
                result.Note(QStringLiteral("item %1: %2").arg(n + 1).arg(why));
                // continue skips the step at the end of the loop, so the move to the next item is
                // made here.
                at = next;
                continue;
            }
            const std::uint16_t group = LinkGetWord(s->Header.data() + kSigTypeAt);
            if (group == kGroupWithMarks) {
                // The mark item follows at once and counts as one of the file's items.
                const auto markItem = Range(record, next, kRecordItemHeaderSize);
                std::optional<TSignalItem> marks;
                // The mark item is entered in visited and counted in n here, as the loop does not
                // meet it again. If it cannot be used, next still points at it and the following
                // pass, if the count allows one, stops there.
                if (markItem && visited.insert(next).second) {
                    ++n;
                    next = LinkGetDword(markItem->data() + kItemNextAt);
                    marks = ReadSignalItem(record, *markItem, true, why);
                } else {
                    why = QStringLiteral("mark item outside the record");
                }
                if (!marks)
                    result.Note(QStringLiteral("marks of item %1: %2").arg(n + 1).arg(why));
                else if (marks->Count > 0) {
                    TImportZamerPtr m = NewImportZamer();
                    m->SignalType = 2;
                    m->Units = 16;
                    m->Tacho = 1;
                    m->Flags = r->Flags;
                    m->Year = r->Year, m->Month = r->Month, m->Day = r->Day;
                    m->Hour = r->Hour, m->Minute = r->Minute, m->Second = r->Second;
                    // Count, step and last x are the signal's, not the mark item's, so that marks
                    // and signal share one x axis.
                    m->SampleCount = r->SampleCount;
                    m->StepX = r->StepX;
                    m->LastX = r->LastX;
                    AllocImportZamerSamples(*m);
                    for (std::int32_t i = 0; i < marks->Count; ++i) {
                        // The mark item's samples are positions counted from 1, not values: 250
                        // sets Samples[249]. Positions below 1 or past the signal's end are
                        // dropped.
                        const std::int32_t pos = RecI16(marks->Data.data() + 2 * std::size_t(i));
                        if (pos >= 1 && pos <= m->SampleCount)
                            m->Samples[std::size_t(pos - 1)] = kMarkValue;
                    }
                    m->Peak = 1.0;
                    const QString title = SyncTitle(fileHeader, *m);
                    Add(sink, result, std::move(m), title);
                }
                const QString title = SyncTitle(fileHeader, *r);
                Add(sink, result, std::move(r), title);
            } else if (group == kGroupThreeItems) {
                // The signal of this item, a second signal (its own units, step and scale,
                // marked as the tacho channel) and raw values the records do not carry.
                const QString title = SyncTitle(fileHeader, *r);
                Add(sink, result, std::move(r), title);
                const auto second = Range(record, next, kRecordItemHeaderSize);
                std::optional<TSignalItem> s2;
                if (second && visited.insert(next).second)
                    s2 = ReadSignalItem(record, *second, false, why);
                else
                    why = QStringLiteral("second item outside the record");
                TImportZamerPtr r2 = s2 ? MakeSignalRecord(fileHeader, *s2, true, why) : nullptr;
                if (r2) {
                    // Set whatever the units are, while MakeSignalRecord sets it only for units
                    // 16.
                    r2->Tacho = 1;
                    const QString title2 = SyncTitle(fileHeader, *r2);
                    Add(sink, result, std::move(r2), title2);
                    // The third item is looked up only for the log; its absence changes neither
                    // the records nor the answer.
                    const auto third = Range(record, LinkGetDword(second->data() + kItemNextAt), kRecordItemHeaderSize);
                    if (!third || !ReadSignalItem(record, *third, true, why))
                        LinkLog()->info("multi-item: the raw values after item {} are not in the record", n + 1);
                } else {
                    result.Note(QStringLiteral("second signal of item %1: %2").arg(n + 1).arg(why));
                }
                // Ends the walk: items linked after a group of three are not visited.
                break;
            } else {
                const QString title = SyncTitle(fileHeader, *r);
                Add(sink, result, std::move(r), title);
            }
        }
        at = next;
    }
    // The answer is 0 only when no record was made and a failure is stated. One record is enough
    // for 1, which Dispatch.h ties to deleting the file, even when other items were refused.
    result.Answer = 1;
    if (result.Made == 0 && !result.Failure.isEmpty())
        result.Answer = 0;
    return result;
}
