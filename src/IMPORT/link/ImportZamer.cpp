/*
 * Manages the memory of imported measurement records and turns device time and device headers into
 * dates and byte counts. Samples are allocated from a record's SampleCount, and attachments sit in
 * a fixed table where tag 0 marks a free entry, a rule that adding, finding and freeing share. The
 * remaining functions keep no state: they convert the device's seconds, order two records by time
 * and work out how much data a header announces.
 */
#include "IMPORT/link/ImportZamer.h"
#include "IMPORT/link/LinkProtocol.h"

#include <QDate>
#include <QTime>
#include <cstring>
#include <stdexcept>

TImportZamerPtr NewImportZamer() { return std::make_unique<TImportZamer>(); }

void FreeImportZamer(TImportZamerPtr &record)
{
    if (record)
        FreeImportZamerData(*record);
    record.reset();
}

void AllocImportZamerSamples(TImportZamer &record)
{
    record.Samples.assign(std::size_t(std::max(record.SampleCount, 0)), 0.0);
}

void FreeImportZamerData(TImportZamer &record)
{
    for (TImportZamerBlock &b : record.Attachments)
        b = TImportZamerBlock{};
    // Swapping with an empty vector gives the memory back, while clear() would keep the capacity.
    std::vector<double>().swap(record.Samples);
}

void AddImportZamerBlock(TImportZamer &record, std::int16_t tag, const void *data, std::int32_t size)
{
    // Tag 0 would leave the entry marked free, so the next block would overwrite it. A null
    // pointer is accepted only with size 0.
    if (tag == 0 || size < 0 || (size > 0 && !data))
        return;
    for (TImportZamerBlock &b : record.Attachments) {
        if (b.Tag != 0)
            continue;
        const auto *p = static_cast<const std::uint8_t *>(data);
        b.Data.assign(p, p + size);
        // The tag is set after the copy, so an entry whose allocation throws still counts as free.
        b.Tag = tag;
        return;
    }
}

const std::uint8_t *FindImportZamerBlock(const TImportZamer &record, std::int16_t tag, std::int32_t &size)
{
    for (const TImportZamerBlock &b : record.Attachments)
        if (b.Tag == tag && tag != 0) {
            size = b.Size();
            return b.Data.data();
        }
    return nullptr;
}

namespace {
constexpr std::uint32_t kSecondsPerDay = 86400;
// TDateTime of 31 December 1999, day 0 of the device clock.
constexpr double kDeviceDayZero = 36525.0;
}  // namespace

TLinkDeviceTime LinkSecondsToDate(std::uint32_t seconds)
{
    // 90061 seconds are 1 whole day and 3661 seconds: 1 January 2000, 01:01:01.
    const QDate d = QDate(1999, 12, 31).addDays(seconds / kSecondsPerDay);
    const std::uint32_t s = seconds % kSecondsPerDay;
    TLinkDeviceTime t;
    t.Year = std::uint16_t(d.year());
    t.Month = std::uint16_t(d.month());
    t.Day = std::uint16_t(d.day());
    t.Hour = std::uint16_t(s / 3600);
    t.Minute = std::uint16_t((s / 60) % 60);
    t.Second = std::uint16_t(s % 60);
    return t;
}

TDateTime LinkSecondsToDateTime(std::uint32_t seconds)
{
    return kDeviceDayZero + double(seconds / kSecondsPerDay) + double(seconds % kSecondsPerDay) / kSecondsPerDay;
}

namespace {
TDateTime RecordMoment(const TImportZamer *r)
{
    if (!r)
        return 0;
    const QDate d(r->Year, r->Month, r->Day);
    if (!d.isValid() || !QTime::isValid(r->Hour, r->Minute, r->Second, 0))
        throw std::invalid_argument("imported record with an invalid date or time");
    return EncodeDate(r->Year, r->Month, r->Day) + EncodeTime(r->Hour, r->Minute, r->Second, 0);
}
}  // namespace

std::int32_t CompareImportZamerTime(const TImportZamer *a, const TImportZamer *b)
{
    const TDateTime ta = RecordMoment(a);
    const TDateTime tb = RecordMoment(b);
    return ta < tb ? -1 : (ta > tb ? 1 : 0);
}

std::int64_t LinkRecordDataSize(std::span<const std::uint8_t> record)
{
    // The sample count ends at byte 12, so 13 bytes are enough. Mask 0x05 with 1000 samples means
    // two channels and gives 4000.
    if (record.size() < 13)
        return 0;
    const std::int64_t count = LinkGetWord(&record[11]);
    std::int64_t size = 0;
    for (int bit = 0; bit < 8; ++bit)
        if (record[0] & (1u << bit))
            size += 2 * count;
    return size;
}

std::int64_t LinkChannelsDataSize(std::span<const std::uint8_t> table)
{
    constexpr std::size_t kFirst = 72, kEntry = 116, kEntries = 9;
    std::int64_t size = 0;
    for (std::size_t i = 0; i < kEntries; ++i) {
        const std::size_t at = kFirst + i * kEntry;
        // An entry is read up to its size field, bytes 96 to 99. In a table of 300 bytes the
        // entries at 72 and 188 are read, and the one at 304 ends the loop.
        if (at + 100 > table.size())
            break;
        if (LinkGetDword(&table[at]) == 1)
            size += LinkGetDword(&table[at + 96]);
    }
    return size;
}
