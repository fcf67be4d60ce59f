// The device memory image and the Tavro-1 record decoder: a hand-built image decodes to the
// expected records; damaged images give no records.
#include "IMPORT/devices/Tavro1/DeviceImage.h"
#include "IMPORT/devices/Tavro1/Tavro1Import.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <functional>
#include <tuple>
#include <gtest/gtest.h>
#include <vector>

namespace {
using Bytes = std::vector<std::uint8_t>;

// Writes low byte first over bytes that must already exist; the buffer is not grown here.
// 0x45ADC346 is stored as 46 C3 AD 45.
void Put32(Bytes &b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = std::uint8_t(v >> (8 * i));
}
void Put16(Bytes &b, std::size_t at, std::uint16_t v)
{
    b[at] = std::uint8_t(v);
    b[at + 1] = std::uint8_t(v >> 8);
}
void PutF(Bytes &b, std::size_t at, float f)
{
    std::uint32_t v;
    // Copies the bit pattern of the float, so the image holds its four raw bytes and not a value
    // converted to an integer.
    std::memcpy(&v, &f, 4);
    Put32(b, at, v);
}

struct Item {
    std::uint32_t key;
    std::uint8_t index;
    Bytes data;
};

// 9 bytes of link header, the container header, then the items chained in order.
Bytes Image(const std::vector<Item> &items, std::size_t lead = 9)
{
    // The container header takes 16 bytes, of which only the leading magic is set. With the usual
    // lead of 9 the first item therefore starts at byte 25; with a lead of 0, at byte 16.
    Bytes b(lead + 16, 0);
    Put32(b, lead, 0x45ADC346);
    std::size_t offset = 0;  // from the first item
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Item &it = items[i];
        const std::size_t at = b.size();
        // Growing by header and payload together keeps the items adjacent, and the fill leaves the
        // header fields not set below at zero. Of the 28 header bytes the length is at 0, the key
        // at 4, the index at 11, the next offset at 12 and the item magic at 24.
        b.resize(at + 28 + it.data.size(), 0);
        Put32(b, at, std::uint32_t(it.data.size()));
        Put32(b, at + 4, it.key);
        b[at + 11] = it.index;
        offset += 28 + it.data.size();
        // The link counts from the start of the first item, not from the current one, and 0 ends
        // the chain. A first item of 10 data bytes links to 38; if the second holds 4 bytes and a
        // third follows, the second links to 70.
        Put32(b, at + 12, i + 1 < items.size() ? std::uint32_t(offset) : 0);
        Put32(b, at + 24, 0xC0BAAB0C);
        std::copy(it.data.begin(), it.data.end(), b.begin() + std::ptrdiff_t(at + 28));
    }
    return b;
}

struct Channel {
    std::uint32_t type;
    std::uint16_t zero;
    float scale;
    std::uint8_t bytesPerSample;
    std::uint32_t count;
    std::uint8_t format;
};

// Builds the description as parallel tables followed by one 48-byte entry per channel from byte
// 145. Types and zeros have room for 6 channels and scales for 13; the bounds checks keep a longer
// list from running into the next table. The size must be at least 100, because the two steps at
// 92 and 96 are written without a check.
Bytes Description(const std::vector<Channel> &channels, std::uint32_t number, std::uint32_t mode, std::size_t size = 512)
{
    Bytes d(size, 0);
    d[0] = std::uint8_t(channels.size());
    for (std::size_t i = 0; i < channels.size(); ++i) {
        const Channel &c = channels[i];
        if (4 + 4 * i + 4 <= 28)
            Put32(d, 4 + 4 * i, c.type);
        if (28 + 2 * i + 2 <= 40)
            Put16(d, 28 + 2 * i, c.zero);
        if (40 + 4 * i + 4 <= 92)
            PutF(d, 40 + 4 * i, c.scale);
        const std::size_t e = 145 + 48 * i;
        // An entry is written only if its first 15 bytes fit. In 512 bytes that allows 8 entries:
        // the eighth starts at 481 and needs bytes up to 496, the ninth would start at 529.
        if (e + 15 <= d.size()) {
            d[e] = c.bytesPerSample;
            Put32(d, e + 3, c.count);
            d[e + 14] = c.format;
        }
    }
    // The tests read the first step back for time signals (mode 0) and the second for spectra
    // (mode 6), so two different values show which one the decoder picked.
    PutF(d, 92, 0.001f);
    PutF(d, 96, 2.5f);
    if (size >= 248) {
        Put32(d, 240, number);
        Put32(d, 244, mode);
    }
    return d;
}

Bytes Words(std::initializer_list<std::uint16_t> words)
{
    Bytes b;
    for (std::uint16_t w : words) {
        b.push_back(std::uint8_t(w));
        b.push_back(std::uint8_t(w >> 8));
    }
    return b;
}

// Day and month stand in bytes 0 and 2 and the year as a 16-bit number at 4; the other bytes stay
// zero.
Bytes Date(std::uint8_t day, std::uint8_t month, std::uint16_t year)
{
    Bytes b(10, 0);
    b[0] = day;
    b[2] = month;
    Put16(b, 4, year);
    return b;
}

const Bytes kTime = {14, 2, 9, 0};

bool Decode(const Bytes &image, TImportZamerList &list) { return DecodeTavro1Records(image, list); }
}  // namespace

// Date and time come before the description here and after it in other tests, so decoding must not
// depend on the order of the items.
TEST(Tavro1Image, TimeSignalsWithTachoDecodeToRecords)
{
    // Channel 1 acceleration, unsigned with zero 100 and scale 0.5; channel 2 the tacho mark.
    const Bytes image = Image({
        {8, 0, Date(5, 3, 2009)},
        {7, 0, kTime},
        {1, 0, Description({{0, 100, 0.5f, 2, 3, 0}, {3, 0, 0.f, 2, 2, 3}}, 42, 0)},
        {2, 0, Words({100, 300, 0})},
        {3, 0, Words({0, 1})},
    });
    TImportZamerList list;
    ASSERT_TRUE(Decode(image, list));
    ASSERT_EQ(list.size(), 2u);
    const TImportZamer &a = *list[0];
    EXPECT_EQ(a.SignalType, 2);
    EXPECT_EQ(a.Units, 4);
    EXPECT_EQ(a.Flags, 2);
    EXPECT_EQ(a.Tacho, 0);
    ASSERT_EQ(a.SampleCount, 3);
    // The zero is subtracted before scaling: (100 - 100) * 0.5 = 0, (300 - 100) * 0.5 = 100 and (0
    // - 100) * 0.5 = -50.
    EXPECT_EQ(a.Samples, (std::vector<double>{0.0, 100.0, -50.0}));
    EXPECT_DOUBLE_EQ(a.Peak, 100.0);
    EXPECT_FLOAT_EQ(float(a.StepX), 0.001f);
    // The last abscissa belongs to the third sample, two steps of 0.001 from the start.
    EXPECT_FLOAT_EQ(float(a.LastX), 0.002f);
    EXPECT_EQ(std::tuple(a.Day, a.Month, a.Year, a.Hour, a.Minute, a.Second), std::tuple(5, 3, 2009, 14, 2, 9));
    EXPECT_TRUE(a.Title.startsWith(QString::fromUtf16(u"\u0417\u0430\u043C\u0435\u0440 42 [")));
    // The tacho channel: scale 0 is read as 1.
    const TImportZamer &t = *list[1];
    EXPECT_EQ(t.Units, 16);
    EXPECT_EQ(t.Tacho, 1);
    EXPECT_EQ(t.SignalType, 2);
    EXPECT_EQ(t.Flags, 2);
    EXPECT_EQ(t.Samples, (std::vector<double>{0.0, 1.0}));
    EXPECT_TRUE(t.Title.contains(QString::fromUtf16(u"\u043E\u0442\u043C\u0435\u0442\u0447\u0438\u043A")));

    // A channel whose samples item holds more than it states is skipped.
    const Bytes longer = Image({{8, 0, Date(5, 3, 2009)}, {7, 0, kTime},
                                {1, 0, Description({{1, 0, 1.f, 2, 2, 4}}, 1, 0)}, {2, 0, Words({1, 2, 3})}});
    TImportZamerList none;
    // Decoding still succeeds: the stated 2 samples of 2 bytes make 4 bytes while the item holds
    // 6, which costs the channel but does not make the image a damaged one.
    EXPECT_TRUE(Decode(longer, none));
    EXPECT_TRUE(none.empty());
}

// Two channels of one kind each take their own data item, in order.
TEST(Tavro1Image, ChannelsOfOneKindTakeTheirDataItemsInOrder)
{
    // The data items carry the indexes 3 and 5, which match no channel number, so only their order
    // can assign them. Taking the first item for both channels would give 1, 2, 3 twice.
    const Bytes image = Image({
        {8, 0, Date(5, 3, 2009)},
        {7, 0, kTime},
        {1, 0, Description({{0, 0, 1.f, 2, 3, 0}, {0, 0, 1.f, 2, 3, 0}}, 42, 0)},
        {2, 3, Words({1, 2, 3})},
        {2, 5, Words({7, 8, 9})},
    });
    TImportZamerList list;
    ASSERT_TRUE(Decode(image, list));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->Samples, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(list[1]->Samples, (std::vector<double>{7, 8, 9}));
}

TEST(Tavro1Image, SpectraIgnoreTheZeroOffsetAndTakeTheGivenTitle)
{
    // Mode 6 takes its samples from an item with key 6 instead of 2. The word 0xFFFE is read as
    // signed, -2; if the zero of 7 were subtracted the results would be -9 and -2. The scale of 0
    // again counts as 1, otherwise both samples would vanish.
    const Bytes image = Image({
        {1, 0, Description({{1, 7, 0.f, 2, 2, 4}}, 3, 6)},
        {6, 1, Words({0xFFFE, 5})},
        {7, 0, kTime},
        {8, 0, Date(31, 12, 1999)},
    });
    TImportZamerList list;
    ASSERT_TRUE(DecodeTavro1Records(image, list, QStringLiteral("Point 1")));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->SignalType, 4);
    EXPECT_EQ(list[0]->Units, 2);
    EXPECT_EQ(list[0]->Flags, 0);
    EXPECT_EQ(list[0]->Samples, (std::vector<double>{-2.0, 5.0}));
    EXPECT_FLOAT_EQ(float(list[0]->StepX), 2.5f);
    // The stored year 1999 is expected as 2099, whereas the years 2009 and 2010 used elsewhere
    // come from the same field.
    EXPECT_EQ(list[0]->Year, 2099);
    EXPECT_EQ(list[0]->Title, QStringLiteral("Point 1"));
}

TEST(Tavro1Image, UnusableFormatsAndChannelsOutsideTheDescription)
{
    // Format 1 gives zero samples.
    const Bytes image = Image({{1, 0, Description({{2, 0, 1.f, 2, 1, 1}}, 1, 0)}, {2, 0, Words({9})}, {7, 0, kTime}, {8, 0, Date(1, 1, 2010)}});
    TImportZamerList list;
    ASSERT_TRUE(Decode(image, list));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->Units, 1);
    // The stored word is 9, so the zero comes from the format and not from the data; the record
    // itself is still delivered.
    EXPECT_EQ(list[0]->Samples, std::vector<double>{0.0});

    // Two channels stated in a description of 200 bytes: the second entry is not in it.
    const Bytes cut = Image({{1, 0, Description({{0, 0, 1.f, 2, 1, 4}, {0, 0, 1.f, 2, 1, 4}}, 1, 0, 200)},
                             {2, 0, Words({9})}, {7, 0, kTime}, {8, 0, Date(1, 1, 2010)}});
    TImportZamerList one;
    ASSERT_TRUE(Decode(cut, one));
    EXPECT_EQ(one.size(), 1u);

    // 255 channels stated: only the entries inside the 512-byte description are looked at.
    Bytes many = Description({{0, 0, 1.f, 2, 1, 4}}, 1, 0);
    many[0] = 255;
    TImportZamerList some;
    ASSERT_TRUE(Decode(Image({{1, 0, many}, {2, 0, Words({9})}, {7, 0, kTime}, {8, 0, Date(1, 1, 2010)}}), some));
    // The bound of 8 is the number of entries that fit: 145 + 48 * 7 + 15 = 496 is within 512, one
    // entry more is not.
    EXPECT_LE(some.size(), 8u);
}

TEST(Tavro1Image, DamagedImagesGiveNoRecords)
{
    const Bytes good = Image({{1, 0, Description({{0, 0, 1.f, 2, 2, 4}}, 1, 0)},
                              {2, 0, Words({1, 2})},
                              {7, 0, kTime},
                              {8, 0, Date(1, 1, 2010)}});
    // Offsets in the edits build on the layout of the good image: 9 bytes of lead, 16 of container
    // header, then a first item of 28 + 512 = 540 bytes. The second item thus lies at chain offset
    // 540. Writing 540 into its own link makes it point at itself, and 1 points back into the
    // first item; a walk that accepted either could fail to end.
    struct Case {
        const char *what;
        std::function<Bytes()> make;
    } cases[] = {
        {"bad container magic", [&] { Bytes b = good; b[9] ^= 1; return b; }},
        {"container at byte 0", [&] { return Bytes(good.begin() + 9, good.end()); }},
        {"nothing after the header", [&] { return Bytes(good.begin(), good.begin() + 9 + 16); }},
        {"truncated in the description", [&] { return Bytes(good.begin(), good.begin() + 9 + 16 + 28 + 100); }},
        {"description longer than 512", [&] {
             return Image({{1, 0, Description({{0, 0, 1.f, 2, 2, 4}}, 1, 0, 600)}, {7, 0, kTime}, {8, 0, Date(1, 1, 2010)}});
         }},
        {"no channels", [&] { return Image({{1, 0, Bytes(512, 0)}, {7, 0, kTime}, {8, 0, Date(1, 1, 2010)}}); }},
        {"no date", [&] { return Image({{1, 0, Description({{0, 0, 1.f, 2, 2, 4}}, 1, 0)}, {7, 0, kTime}}); }},
        {"short date", [&] { return Image({{1, 0, Description({{0, 0, 1.f, 2, 2, 4}}, 1, 0)}, {7, 0, kTime}, {8, 0, Bytes(2, 1)}}); }},
        {"short time", [&] { return Image({{1, 0, Description({{0, 0, 1.f, 2, 2, 4}}, 1, 0)}, {7, 0, Bytes(1, 1)}, {8, 0, Date(1, 1, 2010)}}); }},
        {"item length past the end", [&] { Bytes b = good; Put32(b, 9 + 16, 0xFFFFFFF0u); return b; }},
        {"bad item magic", [&] { Bytes b = good; b[9 + 16 + 24] ^= 1; return b; }},
        {"next offset standing still", [&] { Bytes b = good; Put32(b, 9 + 16 + 540 + 12, 540); return b; }},
        {"next offset walking back", [&] { Bytes b = good; Put32(b, 9 + 16 + 540 + 12, 1); return b; }},
    };
    for (const Case &c : cases) {
        TImportZamerList list;
        // Every case must both report failure and leave the list empty, so a caller never gets
        // part of a damaged image.
        EXPECT_FALSE(Decode(c.make(), list)) << c.what;
        EXPECT_TRUE(list.empty()) << c.what;
    }
}

TEST(Tavro1Image, OversizedCountsSkipTheChannel)
{
    // Counts the samples item cannot hold, and sample widths below 16 bits (an empty item would
    // otherwise let any count through).
    const struct { std::uint32_t count; std::uint8_t bytesPerSample; Bytes item; } cases[] = {
        {0xFFFFFFFFu, 2, Words({1, 2})}, {1000000, 2, Words({1, 2})}, {2, 0xFF, Words({1, 2})}, {1, 2, Words({1, 2})},
        {0x7FFFFFFF, 0, Bytes{}},        {4, 1, Words({1, 2})}};
    // Stated size and item size have to agree exactly: one sample of 2 bytes is refused against a
    // 4-byte item. Four samples of 1 byte do match 4 bytes, so that case is refused for the width
    // alone.
    for (const auto &c : cases) {
        const Bytes image = Image({{1, 0, Description({{0, 0, 1.f, c.bytesPerSample, c.count, 4}}, 1, 0)},
                                   {2, 0, c.item},
                                   {7, 0, kTime},
                                   {8, 0, Date(1, 1, 2010)}});
        TImportZamerList list;
        EXPECT_TRUE(Decode(image, list));
        EXPECT_TRUE(list.empty()) << c.count;
    }
}

TEST(DeviceImage, FindsItemsByKeyAndIndex)
{
    // With no lead the container starts at byte 0, where OpenDeviceImage expects it; the record
    // decoder wants it behind the link header.
    const Bytes b = Image({{5, 0, Bytes{1}}, {5, 2, Bytes{2, 2}}, {6, 3, Bytes{3, 3, 3}}}, 0);
    TDeviceImage image;
    ASSERT_EQ(OpenDeviceImage(image, b), diOk);
    std::uint8_t index = 0;
    std::span<const std::uint8_t> data;
    // Two bytes is the room offered for a copy, so the 3-byte item under key 6 is found but
    // reported as too long.
    std::array<std::uint8_t, 2> small{};
    const struct { std::uint32_t key; int minIndex; std::int32_t status; std::uint8_t index; std::size_t size; } cases[] = {
        {5, 0, diOk, 0, 1}, {5, 1, diOk, 2, 2}, {6, 0, diTooLong, 0, 0}, {5, 3, diNotFound, 0, 0}, {7, 0, diNotFound, 0, 0}};
    // The search takes the first item of the key whose index is at least the minimum: key 5 from
    // index 1 passes over index 0 and finds index 2, and from index 3 nothing is left.
    for (const auto &c : cases) {
        index = 0;
        data = {};
        EXPECT_EQ(FindImageItem(image, c.key, c.minIndex, index, small, data), c.status) << c.key << " " << c.minIndex;
        if (c.status == diOk) {
            EXPECT_EQ(index, c.index);
            EXPECT_EQ(data.size(), c.size);
            EXPECT_EQ(small[0], data[0]);
        }
    }
    // This form needs no buffer from the caller, so it returns the 3-byte item that was too long
    // above.
    const TDeviceImageItem ref = FindImageItemRef(image, 6, 0);
    EXPECT_EQ(ref.Status, diOk);
    EXPECT_EQ(ref.Index, 3);
    EXPECT_EQ(ref.Data.size(), 3u);

    Bytes bad = b;
    // Damages the magic of the first item, which follows the 16-byte container header. Opening
    // still succeeds because the fault only shows when the chain is walked; the two search
    // functions then report it with different codes.
    bad[16 + 24] = 0;
    ASSERT_EQ(OpenDeviceImage(image, bad), diOk);
    EXPECT_EQ(FindImageItemRef(image, 5, 0).Status, diBadItemMagic);
    EXPECT_EQ(FindImageItem(image, 5, 0, index, {}, data), diNotFound);

    // A bare container header opens, and the search finds it empty. Eight bytes cannot hold even
    // that header, so opening already fails.
    ASSERT_EQ(OpenDeviceImage(image, Bytes(b.begin(), b.begin() + 16)), diOk);
    EXPECT_EQ(FindImageItemRef(image, 5, 0).Status, diNoItems);
    EXPECT_EQ(OpenDeviceImage(image, Bytes(8, 0)), diNoItems);
}

// A record taken is deleted; a refused one is kept, as the program's converters keep it.
TEST(Tavro1Image, CallbackDeletesWhatItTookAndKeepsWhatItRefused)
{
    QTemporaryDir dir;
    const Bytes good = Image({{1, 0, Description({{0, 0, 1.f, 2, 2, 4}}, 1, 0)},
                              {2, 0, Words({1, 2})},
                              {7, 0, kTime},
                              {8, 0, Date(1, 1, 2010)}});
    Bytes bad = good;
    // Clears the low byte of the container magic, so decoding fails and the file has to stay on
    // disk.
    bad[9] = 0;
    const struct { const Bytes *content; std::int32_t result; std::size_t records; bool kept; } cases[] = {{&good, 1, 1, false}, {&bad, 0, 0, true}};
    for (const auto &c : cases) {
        const QString name = dir.filePath(QStringLiteral("_file_001_20100101_000000.msm"));
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char *>(c.content->data()), qint64(c.content->size()));
        // Closing flushes the content to disk before the callback opens the file by name.
        f.close();
        TImportZamerList list;
        EXPECT_EQ(MakeTavro1ImportCallback(&list)(name, 200, nullptr), c.result);
        EXPECT_EQ(list.size(), c.records);
        EXPECT_EQ(QFile::exists(name), c.kept);
        QFile::remove(name);
    }
    TImportZamerList list;
    // A missing file and a missing list both give 0, the same result as a file that was refused.
    EXPECT_EQ(MakeTavro1ImportCallback(&list)(dir.filePath(QStringLiteral("none.msm")), 200, nullptr), 0);
    EXPECT_EQ(MakeTavro1ImportCallback(nullptr)(dir.filePath(QStringLiteral("none.msm")), 200, nullptr), 0);
}
