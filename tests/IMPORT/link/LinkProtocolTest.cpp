// The checksum, the frame layouts and the small decoders, against vectors and against bytes
// built from the protocol's tables.
#include "IMPORT/link/Link.h"
#include "IMPORT/link/LinkProtocol.h"
#include "IMPORT/sim/SimDevice.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {

struct SumCase {
    const char *name;
    QByteArray data;
    std::uint16_t sum;
};
// GoogleTest finds this overload by the argument's type and prints the case name in its messages
// instead of a raw dump of the struct.
void PrintTo(const SumCase &c, std::ostream *os) { *os << c.name; }

class CheckSum : public ::testing::TestWithParam<SumCase> {};

TEST_P(CheckSum, Vector)
{
    EXPECT_EQ(LinkCheckSum(GetParam().data.constData(), int(GetParam().data.size())), GetParam().sum);
}

// Abc is the one vector here that fixes the direction of the rotation, since 0xAAAA turns into
// 0x5555 either way. Rotating left before each xor gives 0x5555 ^ 0x61 = 0x5534, then 0xAA68 ^
// 0x62 = 0xAA0A, then 0x5415 ^ 0x63 = 0x5476. Empty shows the start value untouched.
INSTANTIATE_TEST_SUITE_P(Vectors, CheckSum,
                         ::testing::Values(SumCase{"Empty", QByteArray(), 0xAAAA}, SumCase{"Abc", QByteArray("abc"), 0x5476},
                                           // one byte: 0xAAAA rotated is 0x5555, xor 0xFF
                                           SumCase{"OneByte", QByteArray(1, char(0xFF)), 0x55AA},
                                           // sixteen rotations bring 0xAAAA back round
                                           SumCase{"SixteenZeros", QByteArray(16, '\0'), 0xAAAA}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(CheckSum, AgreesWithTheDevicesOwnSumUpToTheLimit)
{
    // The fixed seed gives the same bytes on every run, so a failure at some size can be repeated.
    QRandomGenerator rng(18);
    for (int size : {2, 63, 64, 65, 519, 4096, kLinkMaxChecksumBlock}) {
        QByteArray b(size, '\0');
        for (char &c : b)
            c = char(rng.bounded(256));
        EXPECT_EQ(LinkCheckSum(b.constData(), size), linksim::Sum(b)) << size;
    }
}

TEST(CheckSum, RecordWithItsChecksumInside)
{
    // Bytes 8 to 19 start at zero, so the field at offset 8 is already clear when the sum over all
    // 20 bytes is taken.
    std::uint8_t rec[20] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The sum is taken with the field at zero, then stored in the field.
    LinkPutWord(rec + 8, LinkCheckSum(rec, 20));
    EXPECT_TRUE(LinkCheckRecord(rec, 20, 8));
    EXPECT_NE(LinkGetWord(rec + 8), 0);  // the stored word is put back
    rec[0] ^= 1;
    EXPECT_FALSE(LinkCheckRecord(rec, 20, 8));
    // Undoes the flipped bit, so the refusals below come from the length or the offset and not
    // from damaged data.
    rec[0] ^= 1;
    // Lengths the sum cannot take and fields outside the record answer false.
    EXPECT_FALSE(LinkCheckRecord(rec, 0, 0));
    // A word at offset 19 would need bytes 19 and 20, one past the end of the record.
    EXPECT_FALSE(LinkCheckRecord(rec, 20, 19));
    // As a signed 16-bit value 40000 is -25536. The buffer holds just 20 bytes, so the length has
    // to be refused before anything is summed.
    EXPECT_FALSE(LinkCheckRecord(rec, 40000, 8));  // a negative 16-bit length
    EXPECT_FALSE(LinkCheckRecord(rec, 65001, 8));
}

QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b += char(v);
    return b;
}

struct FrameCase {
    const char *name;
    std::uint8_t command;
    std::uint16_t p1, p2, p3, p4;
    QByteArray body;  // bytes 0..11
};
void PrintTo(const FrameCase &c, std::ostream *os) { *os << c.name; }

class CommandFrame : public ::testing::TestWithParam<FrameCase> {};

TEST_P(CommandFrame, Layout)
{
    const FrameCase &c = GetParam();
    const TLinkCommandFrame f = MakeLinkCommandFrame(c.command, c.p1, c.p2, c.p3, c.p4);
    const QByteArray got(reinterpret_cast<const char *>(f.data()), int(f.size()));
    QByteArray want = c.body;
    const std::uint16_t sum = linksim::Sum(want);
    // The sum covers the 12 body bytes and follows them low byte first, which makes the frame 14
    // bytes long.
    want += char(sum & 0xFF);
    want += char(sum >> 8);
    EXPECT_EQ(got.toHex(' '), want.toHex(' '));
}

// Parameters go out as little-endian words from byte 4. Route 70000 is split into 4464 (0x1170,
// sent as 70 11) and a high word of 1, as 65536 + 4464 = 70000.
INSTANTIATE_TEST_SUITE_P(
    Frames, CommandFrame,
    ::testing::Values(FrameCase{"Identify", 1, 0, 0, 0, 0, Bytes({'M', 'v', '#', 1, 0, 0, 0, 0, 0, 0, 0, 0})},
                      FrameCase{"DeleteRoute70000", 13, 4464, 1, 0, 0, Bytes({'M', 'v', '#', 13, 0x70, 0x11, 1, 0, 0, 0, 0, 0})},
                      FrameCase{"RecordBlock", 2, 12, 1, 17, 0x0203, Bytes({'M', 'v', '#', 2, 12, 0, 1, 0, 17, 0, 3, 2})}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(DataFrame, BlocksOfTheDataAndZerosBeyondIt)
{
    QByteArray data(1000, '\0');
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i * 7);
    const auto span = std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t *>(data.constData()), 1000);
    for (int b = 1; b <= 4; ++b) {
        const QByteArray f = MakeLinkDataFrame(span, 256, b);
        // 6 header bytes, 256 data bytes and a 2-byte sum; the last block has the same size
        // although its data runs out.
        ASSERT_EQ(f.size(), 264);
        EXPECT_EQ(f.left(6), Bytes({'M', 'v', '#', b, 0, 0}));
        // Blocks count from 1. Three full ones take 768 of the 1000 bytes, which leaves 232 for
        // the fourth and 24 bytes of zero fill.
        const int n = b < 4 ? 256 : 232;
        EXPECT_EQ(f.mid(6, n), data.mid((b - 1) * 256, n));
        EXPECT_EQ(f.mid(6 + n, 256 - n), QByteArray(256 - n, '\0'));
        const std::uint16_t sum = linksim::Sum(f.left(262));
        EXPECT_EQ(std::uint8_t(f[262]) | (std::uint8_t(f[263]) << 8), sum);
    }
}

TEST(RecordHeader, AddressAndFields)
{
    // A high word of 255 counts as none and leaves the low word alone, just as 0 does; a high word
    // of 1 adds 65536, giving 65553.
    EXPECT_EQ(LinkRecordAddress(255, 17), 17u);
    EXPECT_EQ(LinkRecordAddress(1, 17), 65553u);
    EXPECT_EQ(LinkRecordAddress(0, 17), 17u);
    TLinkRecordHeader h;
    h.Bytes[7] = 9;
    h.Bytes[9] = 5;
    h.Bytes[12] = 9;
    h.Bytes[13] = 2;
    h.Bytes[14] = 14;
    LinkPutWord(&h.Bytes[15], 2009);
    h.Bytes[17] = 3;
    h.Bytes[18] = 5;
    // The two halves of the address lie apart in the header, the low word at byte 5 and the high
    // word at byte 53.
    LinkPutWord(&h.Bytes[5], 17);
    LinkPutWord(&h.Bytes[53], 255);
    EXPECT_EQ(h.Number(), 9);
    EXPECT_EQ(h.Type(), 5);
    EXPECT_EQ(LinkRecordAddress(h), 17u);
    EXPECT_EQ(h.Year(), 2009);
    EXPECT_EQ(h.Hour(), 14);
    EXPECT_EQ(h.Second(), 9);
}

TEST(RecordTypes, Importable)
{
    std::vector<int> importable;
    for (int t = 0; t < 40; ++t)
        if (IsImportableType(t))
            importable.push_back(t);
    // Types are collected in ascending order, so comparing the whole list catches an extra type as
    // well as a missing one.
    EXPECT_EQ(importable, (std::vector<int>{0, 2, 3, 7, 11, 12, 18, 19, 22, 23, 24, 25, 26, 27, 28}));
}

TEST(RecordTypes, AcceptedTypesText)
{
    struct Case {
        QString text;
        std::vector<int> accepted;
    };
    // The expected lists fit a text read in groups of three characters: "xyz" is skipped without
    // losing the $1A after it, and the incomplete "$0" yields nothing. A $ marks hexadecimal;
    // without it "012" is decimal 12, not 18.
    const Case cases[] = {{QStringLiteral("$0B$0C"), {11, 12}},
                          {QString(QChar(255)), {}},
                          {QStringLiteral("$0"), {}},
                          {QStringLiteral("$0Bxyz$1A"), {11, 26}},
                          {QStringLiteral("012"), {12}}};
    // One link object serves all the cases, so IsTypeAccepted has to follow changes made to
    // LinkParams.Types after construction.
    TLink link;
    for (const Case &c : cases) {
        LinkParams.Types = c.text;
        std::vector<int> got;
        for (int t = 0; t < 256; ++t)
            if (link.IsTypeAccepted(std::uint8_t(t)))
                got.push_back(t);
        EXPECT_EQ(got, c.accepted) << c.text.toStdString();
    }
    // LinkParams is shared by the whole test program; a filter left here would carry over into
    // later tests.
    LinkParams.Types.clear();
}

TEST(DeviceInfo, VersionTexts)
{
    // The last two decimal digits become the fraction and keep their leading zero: 107 is 1 and
    // 07, 5 is 0 and 05.
    EXPECT_EQ(LinkVersionText(107), QByteArray("1.07"));
    EXPECT_EQ(LinkVersionText(5), QByteArray("0.05"));
    EXPECT_EQ(LinkVersionText(1210), QByteArray("12.10"));
}

}  // namespace
