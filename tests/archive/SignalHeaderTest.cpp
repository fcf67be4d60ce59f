/*
 * Packs two fixed-size records with ToBytes, checks chosen byte offsets, then rebuilds each with
 * FromBytes and expects an equal record.
 */
#include "archive/SignalHeader.h"

#include <gtest/gtest.h>

TEST(SignalRecords, SizesAndFieldOffsets)
{
    TSignalHeader h;
    h.Flags = 0xA5;
    h.PointCount = 0x01020304;
    h.PhaseOffsetB = 1.0;
    const QByteArray b = h.ToBytes();
    ASSERT_EQ(b.size(), TSignalHeader::Size);
    EXPECT_EQ(quint8(b[64]), 0xA5);
    EXPECT_EQ(quint8(b[65]), 0x04);
    EXPECT_EQ(quint8(b[68]), 0x01);
    EXPECT_EQ(quint8(b[85 + 7]), 0x3F);  // 1.0 = 3FF0000000000000, little-endian
    EXPECT_EQ(TSignalHeader::FromBytes(b.constData()), h);

    TPreobrParams p;
    p.Polosa = 2;
    p.SourceUnits = 7;
    p.Bands[14][1] = 2.0;
    const QByteArray q = p.ToBytes();
    ASSERT_EQ(q.size(), TPreobrParams::Size);
    EXPECT_EQ(quint8(q[49]), 2);
    EXPECT_EQ(quint8(q[417]), 7);
    // Row 14, column 1 is double number 29, at bytes 325 to 332; the top byte of 2.0 comes last.
    EXPECT_EQ(quint8(q[93 + 29 * 8 + 7]), 0x40);  // last upper band edge ends at offset 333
    EXPECT_EQ(TPreobrParams::FromBytes(q.constData()), p);
}
