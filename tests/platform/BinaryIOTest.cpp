/*
 * Checks the binary reader and writer against exact bytes. The writer works directly on the
 * caller's QByteArray, and a reader over that array must take the fields in the order and widths
 * they were written. Running past the end is reported through Overrun() while the reads still
 * return values.
 */
#include "platform/BinaryIO.h"

#include <gtest/gtest.h>

namespace {

TEST(BinaryIO, WritesLittleEndianFieldsAndReadsThemBack)
{
    QByteArray out;
    TByteWriter w(out);
    w.U8(0xAB);
    w.I16(-2);
    w.U32(0x11223344);
    w.I64(-0x0102030405060708LL);
    w.F32(1.5f);
    w.F64(-0.25);
    w.Real48(0.14);
    // Text takes one byte per letter and is padded with zeros to the field width: three letters in
    // 5 bytes leave two zeros.
    w.AnsiField(QString::fromUtf8("Ток"), 5);
    w.OemField(QString::fromUtf8("Ток"), 4);
    w.Zeros(2);
    const QByteArray expected = QByteArray::fromHex(
        "ab" "feff" "44332211" "f8f8f9fafbfcfdfe" "0000c03f" "000000000000d0bf" "7ec3f5285c0f"
        "d2eeea0000" "92ae aa00" "0000");
    ASSERT_EQ(out, expected);

    TByteReader r(out);
    EXPECT_EQ(r.U8(), 0xAB);
    EXPECT_EQ(r.I16(), -2);
    EXPECT_EQ(r.U32(), 0x11223344u);
    EXPECT_EQ(r.I64(), -0x0102030405060708LL);
    EXPECT_EQ(r.F32(), 1.5f);
    EXPECT_EQ(r.F64(), -0.25);
    // Real48 has a 40-bit significand, so 0.14 returns only approximately.
    EXPECT_NEAR(r.Real48(), 0.14, 1e-12);
    EXPECT_EQ(r.AnsiField(5), QString::fromUtf8("Ток"));
    EXPECT_EQ(r.OemField(4), QString::fromUtf8("Ток"));
    // The fields take 42 of the 44 bytes; the two from Zeros stay unread.
    EXPECT_EQ(r.Pos(), out.size() - 2);
    EXPECT_FALSE(r.Overrun());
}

TEST(BinaryIO, ReadsPastTheEndGiveZerosAndFlagIt)
{
    const QByteArray data = QByteArray::fromHex("0102");
    TByteReader r(data);
    EXPECT_EQ(r.U32(), 0x0201u);  // the two bytes there, zeros for the rest
    EXPECT_TRUE(r.Overrun());
    EXPECT_EQ(r.U8(), 0);
    TByteReader s(data);
    s.Seek(-1);
    EXPECT_EQ(s.U8(), 0);
    EXPECT_TRUE(s.Overrun());
    TByteReader t(data);
    t.Skip(1);
    EXPECT_EQ(t.Bytes(3), QByteArray::fromHex("020000"));
    EXPECT_TRUE(t.Overrun());
}

TEST(BinaryIO, WriterSeeksAndGrowsWithZeros)
{
    QByteArray out = QByteArray::fromHex("ffffffff");
    TByteWriter w(out);
    w.Seek(1);
    w.U16(0x0102);  // overwrites in place
    // Byte 3 keeps its ff; only bytes 4 and 5 are gap.
    w.Seek(6);
    w.U8(7);  // grows, the gap filled with zeros
    EXPECT_EQ(out, QByteArray::fromHex("ff0201ff000007"));
    w.AnsiField(QStringLiteral("x"), 0);  // an empty field writes nothing
    w.OemField(QStringLiteral("x"), 0);
    EXPECT_EQ(out.size(), 7);
}

}  // namespace
