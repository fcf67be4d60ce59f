// The imported measurement record: attachments, device time, time order and the sizes of the
// multi-channel device records.
#include "IMPORT/link/ImportZamer.h"

#include <gtest/gtest.h>
#include <cstring>
#include <stdexcept>
#include <tuple>

// Eleven blocks are offered to a record that holds ten. The eleventh is dropped without an
// exception, so a caller learns of it only by looking its tag up again.
TEST(ImportZamer, AttachmentsTakeTheFirstFreeEntryAndStopAtTen)
{
    TImportZamerPtr r = NewImportZamer();
    for (int i = 1; i <= 11; ++i) {
        // The first byte repeats the tag, so a lookup that returns the wrong entry shows at once.
        // Only tag 2 is stored with three bytes, which proves that the size is kept per entry.
        const std::uint8_t data[3] = {std::uint8_t(i), 0, 7};
        AddImportZamerBlock(*r, std::int16_t(i), data, i == 2 ? 3 : 1);
    }
    // The -1 is a marker: a failed lookup must leave the size argument as it was.
    std::int32_t size = -1;
    EXPECT_EQ(FindImportZamerBlock(*r, 11, size), nullptr);
    EXPECT_EQ(size, -1);
    for (int i = 1; i <= 10; ++i) {
        const std::uint8_t *p = FindImportZamerBlock(*r, std::int16_t(i), size);
        ASSERT_NE(p, nullptr) << i;
        EXPECT_EQ(p[0], i);
        EXPECT_EQ(size, i == 2 ? 3 : 1);
    }

    // The lower-numbered of two with the same tag; the copy is the record's own.
    TImportZamerPtr s = NewImportZamer();
    std::uint8_t first[2] = {1, 2};
    const std::uint8_t second[4] = {3, 4, 5, 6};
    AddImportZamerBlock(*s, kImportZamerPhaseCalibrationTag, first, 2);
    AddImportZamerBlock(*s, kImportZamerPhaseCalibrationTag, second, 4);
    first[0] = 99;
    const std::uint8_t *p = FindImportZamerBlock(*s, kImportZamerPhaseCalibrationTag, size);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(size, 2);
    EXPECT_EQ(p[0], 1);

    // A freed slot is taken again first.
    FreeImportZamerData(*s);
    EXPECT_EQ(FindImportZamerBlock(*s, kImportZamerPhaseCalibrationTag, size), nullptr);
    AddImportZamerBlock(*s, 5, second, 4);
    EXPECT_EQ(s->Attachments[0].Tag, 5);
}

TEST(ImportZamer, SamplesAndFree)
{
    TImportZamerPtr r = NewImportZamer();
    EXPECT_EQ(r->SampleBytes(), 0);
    FreeImportZamerData(*r);  // a record without samples
    r->SampleCount = 5;
    AllocImportZamerSamples(*r);
    ASSERT_EQ(r->Samples.size(), 5u);
    // Five samples of eight bytes each make 40. The byte count follows the sample vector, so it
    // drops back to 0 once the data is freed.
    EXPECT_EQ(r->SampleBytes(), 40);
    EXPECT_EQ(r->Samples[4], 0.0);
    FreeImportZamerData(*r);
    EXPECT_EQ(r->SampleBytes(), 0);
    // The pointer is passed by reference and comes back null, unlike FreeImportZamerData, which
    // empties the record but keeps it.
    FreeImportZamer(r);
    EXPECT_EQ(r, nullptr);
}

// The device counts seconds from 31 December 1999, so 86400 is the start of 1 January 2000.
// 31708800 is 367 days: that one day plus the 366 of leap year 2000. Day 60 is 29 February, and
// 3723 seconds are 01:02:03. The largest 32-bit value must still be read as unsigned.
TEST(ImportZamer, DeviceTime)
{
    struct Case {
        std::uint32_t seconds;
        TLinkDeviceTime t;
    } cases[] = {
        {86400, {2000, 1, 1, 0, 0, 0}},
        {86399, {1999, 12, 31, 23, 59, 59}},
        {31708800, {2001, 1, 1, 0, 0, 0}},
        {0, {1999, 12, 31, 0, 0, 0}},
        {86400u * 60 + 3723, {2000, 2, 29, 1, 2, 3}},
        {0xFFFFFFFFu, {2136, 2, 6, 6, 28, 15}},
    };
    for (const Case &c : cases) {
        const TLinkDeviceTime t = LinkSecondsToDate(c.seconds);
        EXPECT_EQ(std::tuple(t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second),
                  std::tuple(c.t.Year, c.t.Month, c.t.Day, c.t.Hour, c.t.Minute, c.t.Second))
            << c.seconds;
        EXPECT_DOUBLE_EQ(LinkSecondsToDateTime(c.seconds),
                         EncodeDate(c.t.Year, c.t.Month, c.t.Day) + EncodeTime(c.t.Hour, c.t.Minute, c.t.Second));
    }
}

TEST(ImportZamer, TimeOrder)
{
    auto rec = [](std::uint16_t y, std::uint16_t mo, std::uint16_t d, std::uint16_t h, std::uint16_t mi, std::uint16_t s) {
        TImportZamerPtr r = NewImportZamer();
        r->Year = y, r->Month = mo, r->Day = d, r->Hour = h, r->Minute = mi, r->Second = s;
        return r;
    };
    const auto a = rec(2009, 3, 5, 14, 2, 9);
    const auto b = rec(2009, 3, 5, 14, 2, 10);
    // Month, day and time are all later than in the other two records, so only a comparison that
    // starts with the year puts this one first.
    const auto c = rec(2008, 12, 31, 23, 59, 59);
    EXPECT_EQ(CompareImportZamerTime(a.get(), b.get()), -1);
    EXPECT_EQ(CompareImportZamerTime(b.get(), a.get()), 1);
    EXPECT_EQ(CompareImportZamerTime(a.get(), a.get()), 0);
    EXPECT_EQ(CompareImportZamerTime(c.get(), a.get()), -1);
    // A null record sorts before a real one, and two nulls are equal.
    EXPECT_EQ(CompareImportZamerTime(nullptr, a.get()), -1);
    EXPECT_EQ(CompareImportZamerTime(nullptr, nullptr), 0);
    const auto badDate = rec(2009, 2, 30, 0, 0, 0);
    const auto badTime = rec(2009, 2, 3, 24, 0, 0);
    // A new record has no valid date until its fields are filled, so comparing it throws just as
    // 30 February or hour 24 does, on either side of the comparison.
    const auto empty = NewImportZamer();
    EXPECT_THROW(CompareImportZamerTime(badDate.get(), a.get()), std::invalid_argument);
    EXPECT_THROW(CompareImportZamerTime(a.get(), badTime.get()), std::invalid_argument);
    EXPECT_THROW(CompareImportZamerTime(empty.get(), a.get()), std::invalid_argument);
}

TEST(ImportZamer, DeviceRecordSizes)
{
    std::vector<std::uint8_t> rec(kLinkRecordDataHeaderSize, 0);
    // The size is the number of set mask bits times the count times two bytes: 0x05 has two bits,
    // so 2 * 1024 * 2 = 4096.
    const struct { std::uint8_t mask; std::uint16_t count; std::int64_t size; } cases[] = {
        {0x05, 1024, 4096}, {0x00, 1024, 0}, {0xFF, 65535, 8 * 2 * 65535LL}, {0x80, 1, 2}};
    for (const auto &c : cases) {
        rec[0] = c.mask;
        rec[11] = std::uint8_t(c.count & 0xFF);
        rec[12] = std::uint8_t(c.count >> 8);
        EXPECT_EQ(LinkRecordDataSize(rec), c.size) << int(c.mask);
    }
    // Twelve bytes cut off the high byte of the count at index 12. The short header gives 0,
    // although the full one would give 2 here.
    EXPECT_EQ(LinkRecordDataSize(std::span(rec).first(12)), 0);

    std::vector<std::uint8_t> table(kLinkChannelsTableSize, 0);
    // Entries of 116 bytes start at offset 72, with the active mark first and the size 96 bytes
    // further on.
    auto entry = [&](int i, std::uint32_t active, std::uint32_t size) {
        const int at = 72 + 116 * i;
        std::memcpy(&table[at], &active, 4);
        std::memcpy(&table[at + 96], &size, 4);
    };
    entry(0, 1, 1000);
    entry(3, 2, 500);   // not active: only 1 marks an active channel
    // The sum must be 64 bits wide: 1000 + 4294967295 no longer fits in 32.
    entry(8, 1, 0xFFFFFFFFu);
    EXPECT_EQ(LinkChannelsDataSize(table), 1000 + 0xFFFFFFFFLL);
    // The table ends after its first entry, so the later active one is not counted.
    EXPECT_EQ(LinkChannelsDataSize(std::span(table).first(72 + 116)), 1000);
}
