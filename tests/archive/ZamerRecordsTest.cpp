// Byte layouts of the measurement file records: sizes, field offsets, round trips that keep the
// reserved bytes, the conversions of the old layout, and the date words.
#include "archive/ZamerRecords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// The quint8 casts stop sign extension where char is signed: the bytes FE 00 must give 0x00FE, but
// an uncast FE would widen to a negative number and fill the high byte too. Both bytes, at and at
// + 1, must lie inside b.
quint16 U16At(const QByteArray &b, int at) { return quint16(quint8(b[at]) | (quint8(b[at + 1]) << 8)); }
// Low word first. The high word is widened before the shift because a quint16 promotes to int, and
// shifting a word such as 0xDEAD left by 16 would overflow it.
quint32 U32At(const QByteArray &b, int at) { return quint32(U16At(b, at)) | (quint32(U16At(b, at + 2)) << 16); }
// Goes through TByteReader, unlike the two integer helpers, so a check made with it proves where a
// double lies but relies on the reader's own view of its eight bytes.
double F64At(const QByteArray &b, int at)
{
    TByteReader r(b);
    r.Seek(at);
    return r.F64();
}

}  // namespace

TEST(ZamerRecords, SizesMatchTheFormat)
{
    struct Row {
        const char *name;
        int constant;
        // Where the row serializes a block, this is the length ToBytes really gave. The rows that
        // give a literal or the constant again test only the constant.
        qsizetype written;
        int expected;
    };
    const Row rows[] = {
        {"date", TZamerDate::Size, 6, 6},
        {"time", TZamerTime::Size, 6, 6},
        {"block entry", TZamerBlockEntry::Size, 10, 10},
        {"title", TZamerTitle::Size, TZamerTitle().ToBytes().size(), 93},
        {"properties", TZamerParams::Size, TZamerParams().ToBytes().size(), 72},
        {"parameter", TZamerTechParam::Size, 10, 10},
        {"parameters", ZamerTechParamsSize, ZamerTechParamsToBytes({}).size(), 500},
        {"info", TZamerInfo::Size, TZamerInfo().ToBytes().size(), 289},
        {"directory", ZamerDirectorySize, ZamerDirectoryToBytes({}).size(), 300},
        {"channel header", TZamerChannelHeader::Size, TZamerChannelHeader().ToBytes().size(), 245},
        {"phase calibration", TPhaseCalibration::Size, TPhaseCalibration().ToBytes().size(), 1072},
        {"old title", TZamerTitle::V300Size, TZamerTitle::V300Size, 89},
        {"old properties", TZamerParams::V300Size, TZamerParams::V300Size, 132},
        {"old parameters", ZamerTechParamsV300Size, ZamerTechParamsV300Size, 400},
        {"old info", TZamerInfo::V300Size, TZamerInfo::V300Size, 286},
        {"old channel header", TZamerChannelHeader::V300Size, TZamerChannelHeader::V300Size, 223},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(r.constant, r.expected) << r.name;
        EXPECT_EQ(r.written, r.expected) << r.name;
    }
    // The header area's offsets follow from the block sizes.
    using namespace ZamerLayout;
    // Each block must start where the one before it ends, so a resized block breaks the chain
    // here. With the directory at 960 as the header area has it, going back gives 671 for the
    // info, 171 for the parameters, 99 for the properties and 6 for the title.
    EXPECT_EQ(TitleOffset + TZamerTitle::Size, ParamsOffset);
    EXPECT_EQ(ParamsOffset + TZamerParams::Size, TechParamsOffset);
    EXPECT_EQ(TechParamsOffset + ZamerTechParamsSize, InfoOffset);
    EXPECT_EQ(InfoOffset + TZamerInfo::Size, DirectoryOffset);
    EXPECT_EQ(DirectoryOffset + ZamerDirectorySize, ChannelHeadersOffset);
    // The old chain has the same order but other sizes: 6 + 89 = 95, + 132 = 227, + 400 = 627, +
    // 286 = 913, + 300 = 1213, where the old channel headers begin.
    EXPECT_EQ(V300TitleOffset + TZamerTitle::V300Size, V300ParamsOffset);
    EXPECT_EQ(V300ParamsOffset + TZamerParams::V300Size, V300TechParamsOffset);
    EXPECT_EQ(V300TechParamsOffset + ZamerTechParamsV300Size, V300InfoOffset);
    EXPECT_EQ(V300InfoOffset + TZamerInfo::V300Size, V300DirectoryOffset);
    EXPECT_EQ(V300DirectoryOffset + ZamerDirectorySize, V300ChannelHeadersOffset);
}

// Nearly every field gets a value of its own, so two swapped fields of equal width cannot pass.
// Arrays are probed at their ends, where a wrong element count or stride shows up.
TEST(ZamerRecords, ChannelHeaderFieldOffsetsAndRoundTrip)
{
    TZamerChannelHeader h;
    h.Used = 1;
    h.Date = {2004, 3, 5};
    h.Time = {10, 20, 30};
    h.Skz = 1.5;
    h.Peak = 2.5;
    h.PhaseOffsetA = 3.5;
    h.XFirst = 4.5;
    h.XLast = 5.5;
    h.DX = 6.5;
    h.Flags = 0x0101;
    h.SignalType = 64;
    h.Units = 0x01020304;
    h.PointCount = 0x0A0B0C0D;
    h.Scale = 7.5;
    // An entry is a 16-bit number, a 32-bit offset and a 32-bit size. This one starts at 82, which
    // puts its offset at 84 and its size at 88.
    h.Samples = {0, 0x11223344, 0x55667788};
    h.Blocks[0] = {14, 1000, 1072};
    h.Blocks[9] = {-3, 7, 9};
    h.UnboundNo = 3;
    h.PhaseOffsetB = 8.5;
    h.Aux3 = {1, 2, 3, 4, 5, 6, 7, 8};
    h.Reserved[34] = 0xEE;
    const QByteArray b = h.ToBytes();
    EXPECT_EQ(U16At(b, 0), 1);
    EXPECT_EQ(U16At(b, 2), 2004);
    EXPECT_EQ(U16At(b, 12), 30);
    // Offset 14 is 2 bytes of Used plus 6 each of date and time. The doubles are packed without
    // alignment padding, so the struct's memory image cannot stand in for ToBytes.
    EXPECT_EQ(F64At(b, 14), 1.5);
    EXPECT_EQ(F64At(b, 22), 2.5);
    EXPECT_EQ(F64At(b, 30), 3.5);
    EXPECT_EQ(F64At(b, 38), 4.5);
    EXPECT_EQ(F64At(b, 46), 5.5);
    EXPECT_EQ(F64At(b, 54), 6.5);
    EXPECT_EQ(U16At(b, 62), 0x0101);
    EXPECT_EQ(U16At(b, 64), 64);
    EXPECT_EQ(U32At(b, 66), 0x01020304u);
    EXPECT_EQ(U32At(b, 70), 0x0A0B0C0Du);
    EXPECT_EQ(F64At(b, 74), 7.5);
    EXPECT_EQ(U32At(b, 84), 0x11223344u);
    EXPECT_EQ(U32At(b, 88), 0x55667788u);
    EXPECT_EQ(U16At(b, 92), 14);
    EXPECT_EQ(U32At(b, 94), 1000u);
    // Ten-byte entries from 92 put Blocks[9] at 92 + 9 * 10 = 182. The cast back to qint16 shows
    // that a negative block number keeps its sign.
    EXPECT_EQ(qint16(U16At(b, 182)), -3);
    EXPECT_EQ(U16At(b, 192), 3);
    EXPECT_EQ(F64At(b, 194), 8.5);
    EXPECT_EQ(quint8(b[202]), 1);
    EXPECT_EQ(quint8(b[209]), 8);
    // Reserved starts at 210, behind the eight Aux3 bytes, so its element 34 is the last byte of
    // the 245.
    EXPECT_EQ(quint8(b[244]), 0xEE);
    EXPECT_EQ(TZamerChannelHeader::FromBytes(b), h);
    // Bytes beyond the header are ignored; a cut header reads zeros where its bytes end.
    EXPECT_EQ(TZamerChannelHeader::FromBytes(b + QByteArray(7, '\x55')), h);
    // The cut falls exactly behind the Samples entry (82 + 10), so the last whole field must
    // survive while the first block entry already reads as empty.
    const TZamerChannelHeader cut = TZamerChannelHeader::FromBytes(b.left(92));
    EXPECT_EQ(cut.Scale, h.Scale);
    EXPECT_EQ(cut.Samples, h.Samples);
    EXPECT_EQ(cut.Blocks[0], TZamerBlockEntry());
    EXPECT_EQ(cut.PhaseOffsetB, 0);
    EXPECT_EQ(cut.Reserved[34], 0);
}

TEST(ZamerRecords, HeaderBlockFieldOffsetsAndRoundTrip)
{
    TZamerTitle t;
    t.Name = QStringLiteral("Замер");
    t.Date = {1999, 12, 31};
    t.Time = {23, 59, 58};
    QByteArray b = t.ToBytes();
    EXPECT_EQ(quint8(b[0]), 0xC7);  // "З" in Windows-1251
    EXPECT_EQ(b[5], '\0');
    EXPECT_EQ(U16At(b, 81), 1999);
    // The name field takes bytes 0 to 80, the date words 81 to 86 and the time words 87 to 92, so
    // the seconds are the last word.
    EXPECT_EQ(U16At(b, 91), 58);
    EXPECT_EQ(TZamerTitle::FromBytes(b), t);

    // A name too long for the field keeps 80 characters and its terminating zero.
    t.Name = QString(100, u'x');
    EXPECT_EQ(TZamerTitle::FromBytes(t.ToBytes()).Name, QString(80, u'x'));

    TZamerParams p;
    p.TypeMask = 0x46;
    p.Volume = -2;
    p.SyncMask = 0xA0B0C0D0;
    p.PlanesMask = 0x12345678;
    p.Reserved[29] = 9;
    b = p.ToBytes();
    EXPECT_EQ(U32At(b, 0), 0x46u);
    // -2 as a 16-bit two's complement word, directly behind the two 32-bit masks at 0 and 4. The
    // next mask follows at 10, again without padding.
    EXPECT_EQ(U16At(b, 8), 0xFFFE);
    EXPECT_EQ(U32At(b, 10), 0xA0B0C0D0u);
    EXPECT_EQ(U32At(b, 38), 0x12345678u);
    EXPECT_EQ(quint8(b[71]), 9);
    EXPECT_EQ(TZamerParams::FromBytes(b), p);

    TZamerInfo i;
    i.ChannelCount = 44;
    i.UnboundCount = 2;
    i.Note = QStringLiteral("Примечание");
    i.State = 9;
    // The reserved words hold their own offsets as values, so a misplaced one is easy to recognize
    // in a failure.
    i.Reserved57 = 57;
    i.Reserved59 = 59;
    // The zero in the middle matters: these bytes are carried over raw, and handling them as a
    // terminated string would lose the 'z' expected at 64.
    i.ReservedText = {'a', 'b', 0, 'z'};
    i.Bearing = QStringLiteral("6205");
    i.Reserved90[7] = 0x90;
    i.Word98 = 98;
    i.Reserved100[188] = 0x77;
    b = i.ToBytes();
    EXPECT_EQ(U16At(b, 0), 44);
    EXPECT_EQ(U16At(b, 2), 2);
    EXPECT_EQ(quint8(b[4]), 0xCF);  // "П"
    EXPECT_EQ(U16At(b, 55), 9);
    EXPECT_EQ(U16At(b, 57), 57);
    EXPECT_EQ(U16At(b, 59), 59);
    EXPECT_EQ(b[61], 'a');
    EXPECT_EQ(b[64], 'z');
    EXPECT_EQ(b.mid(74, 5), QByteArray("6205\0", 5));
    EXPECT_EQ(quint8(b[97]), 0x90);
    EXPECT_EQ(U16At(b, 98), 98);
    EXPECT_EQ(quint8(b[288]), 0x77);
    EXPECT_EQ(TZamerInfo::FromBytes(b), i);

    TZamerTechParams tp{};
    // The last slot: 49 * 10 = 490 for the number and 492 for the value, which ends at byte 500,
    // the block's size.
    tp[0] = {70, 3000.0};
    tp[49] = {119, -1.25};
    b = ZamerTechParamsToBytes(tp);
    EXPECT_EQ(U16At(b, 0), 70);
    EXPECT_EQ(F64At(b, 2), 3000.0);
    EXPECT_EQ(U16At(b, 490), 119);
    EXPECT_EQ(F64At(b, 492), -1.25);
    EXPECT_EQ(ZamerTechParamsFromBytes(b), tp);

    TZamerDirectory d{};
    // An offset above 0x7FFFFFFF checks that offsets stay unsigned. Entry 29 starts at 290 and
    // fills the block to its end at 300.
    d[29] = {6, 0xDEADBEEF, 512};
    b = ZamerDirectoryToBytes(d);
    EXPECT_EQ(U16At(b, 290), 6);
    EXPECT_EQ(U32At(b, 292), 0xDEADBEEFu);
    EXPECT_EQ(U32At(b, 296), 512u);
    EXPECT_EQ(ZamerDirectoryFromBytes(b), d);
}

TEST(ZamerRecords, PhaseCalibrationOffsets)
{
    TPhaseCalibration c;
    c.Head[0] = 0xAB;
    c.Count = 3;
    c.Delay = -7;
    c.DelayBase = 2.5f;
    c.Point0[0] = 0xCD;
    c.Points[0] = {10.0f, 5.0f};
    c.Points[127] = {5000.0f, -45.0f};
    const QByteArray b = c.ToBytes();
    EXPECT_EQ(quint8(b[0]), 0xAB);
    EXPECT_EQ(quint8(b[15]), 3);
    EXPECT_EQ(qint32(U32At(b, 20)), -7);
    // Floats are compared as bit patterns, which also fixes their width at four bytes. 2.5 is 1.25
    // * 2, so the biased exponent is 128 and the fraction 0.25, giving 0x40200000.
    EXPECT_EQ(U32At(b, 24), 0x40200000u);  // 2.5f
    EXPECT_EQ(quint8(b[40]), 0xCD);
    EXPECT_EQ(U32At(b, 48), 0x41200000u);  // 10.0f
    EXPECT_EQ(U32At(b, 52), 0x40A00000u);  // 5.0f
    // The pairs are 8 bytes each from 48 on: 48 + 127 * 8 = 1064, and the second float of the last
    // pair ends at 1072.
    EXPECT_EQ(U32At(b, 1064), 0x459C4000u);  // 5000.0f
    EXPECT_EQ(U32At(b, 1068), 0xC2340000u);  // -45.0f
    EXPECT_EQ(TPhaseCalibration::FromBytes(b), c);
}

TEST(ZamerRecords, OldLayoutConversion)
{
    // Title: a length-prefixed name and a date-time double.
    QByteArray t(TZamerTitle::V300Size, '\0');
    t[0] = 3;
    t.replace(1, 3, "abc");
    {
        QByteArray tail;
        TByteWriter w(tail);
        // 12:30:15 has no exact binary fraction of a day, so the conversion has to yield 15
        // seconds in spite of the rounding error in the double.
        w.F64(36525.0 + (12 * 3600 + 30 * 60 + 15) / 86400.0);  // 31 December 1999, 12:30:15
        t.replace(81, 8, tail);
    }
    TZamerTitle title = TZamerTitle::FromV300Bytes(t);
    EXPECT_EQ(title.Name, QStringLiteral("abc"));
    EXPECT_EQ(title.Date, (TZamerDate{1999, 12, 31}));
    EXPECT_EQ(title.Time, (TZamerTime{12, 30, 15}));
    // A length byte above the field's room reads no further than the field.
    t.replace(1, 80, QByteArray(80, 'n'));
    // 255 is more than the 80 bytes of text. Taken at its word, it would pull the date double at
    // 81 into the name and run past the record.
    t[0] = char(0xFF);
    EXPECT_EQ(TZamerTitle::FromV300Bytes(t).Name, QString(80, u'n'));

    // Properties: 16-bit masks widened.
    QByteArray p;
    {
        // The calls follow the old field order and fill 32 bytes; the 100 zeros bring the record
        // to 132. Changing the width of one call shifts every field after it.
        TByteWriter w(p);
        w.U32(0x46);
        w.U16(0xFFFF);
        w.I16(30);
        w.U16(4);
        w.U32(7);
        w.U32(100);
        w.U32(6000);
        w.U32(100);
        w.U16(2);
        w.U16(3);
        w.U16(0x8001);
        w.Zeros(100);
    }
    ASSERT_EQ(p.size(), TZamerParams::V300Size);
    const TZamerParams params = TZamerParams::FromV300Bytes(p);
    EXPECT_EQ(params.TypeMask, 0x46u);
    // Widening must fill with zeros: sign extension would turn 0xFFFF into 0xFFFFFFFF. The 0x8001
    // planes mask checks the same for a mixed value.
    EXPECT_EQ(params.PassportMask, 0xFFFFu);
    EXPECT_EQ(params.Volume, 30);
    EXPECT_EQ(params.SyncMask, 4u);
    EXPECT_EQ(params.UnitsMask, 7u);
    EXPECT_EQ(params.FMax, 100u);
    EXPECT_EQ(params.DFMax, 6000u);
    EXPECT_EQ(params.Samples, 100u);
    EXPECT_EQ(params.TachoMask, 2u);
    EXPECT_EQ(params.MassesMask, 3u);
    EXPECT_EQ(params.PlanesMask, 0x8001u);

    // Info: fields moved to their current offsets.
    QByteArray i(TZamerInfo::V300Size, '\0');
    i[0] = 6;
    i[1] = 44;
    // Old texts carry a length byte in front: 2 for the note at 3, 57 for the text at 58, 70 for
    // the bearing at 71. The values at 53 and 55 are again their own offsets.
    i[2] = 4;
    i.replace(3, 4, "note");
    i[53] = 0x35;
    i[55] = 0x37;
    i[57] = 2;
    i.replace(58, 2, "rt");
    i[70] = 4;
    i.replace(71, 4, "6205");
    i[86] = 2;
    const TZamerInfo info = TZamerInfo::FromV300Bytes(i);
    EXPECT_EQ(info.State, 6);
    EXPECT_EQ(info.ChannelCount, 44);
    EXPECT_EQ(info.Note, QStringLiteral("note"));
    EXPECT_EQ(info.Reserved57, 0x35);
    EXPECT_EQ(info.Reserved59, 0x37);
    // The length byte must not be copied along: the text starts at element 0 and a zero follows
    // it.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(info.ReservedText.data()), 3), QByteArray("rt\0", 3));
    EXPECT_EQ(info.Bearing, QStringLiteral("6205"));
    EXPECT_EQ(info.UnboundCount, 2);
    EXPECT_EQ(info.Word98, 0);

    // Parameters: 6-byte reals.
    QByteArray tp;
    {
        TByteWriter w(tp);
        w.I16(71);
        // An old entry is 8 bytes, a 16-bit number and a 6-byte real, hence the 8 taken off the
        // zeros below. 1500 fits the real's mantissa exactly, so the value can be compared for
        // equality.
        w.Real48(1500.0);
        w.Zeros(ZamerTechParamsV300Size - 8);
    }
    const TZamerTechParams params300 = ZamerTechParamsFromV300Bytes(tp);
    EXPECT_EQ(params300[0], (TZamerTechParam{71, 1500.0}));
    // An all-zero 6-byte real has exponent 0, which means 0.0, so an unused old slot becomes an
    // unused new one.
    EXPECT_EQ(params300[1], TZamerTechParam{});
}

TEST(ZamerRecords, DateWordsOfDateTimes)
{
    struct Row {
        double dt;
        TZamerDate date;
        TZamerTime time;
    };
    // Not a number, infinity and days outside the calendar cannot be turned into words. They give
    // 1 January 1997 at midnight, the date and the time falling back in separate calls.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Row rows[] = {
        {38051.5, {2004, 3, 5}, {12, 0, 0}},
        {0.0, {1899, 12, 30}, {0, 0, 0}},
        {36525.0 + 86399.0 / 86400.0, {1999, 12, 31}, {23, 59, 59}},
        {-1.25, {1899, 12, 29}, {6, 0, 0}},  // before the epoch the time still counts forward
        {-36463.125, {1800, 3, 1}, {3, 0, 0}},
        {nan, {1997, 1, 1}, {0, 0, 0}},
        {1e300, {1997, 1, 1}, {0, 0, 0}},
        {-1e7, {1997, 1, 1}, {0, 0, 0}},
        {std::numeric_limits<double>::infinity(), {1997, 1, 1}, {0, 0, 0}},
    };
    for (const Row &r : rows) {
        TZamerDate d;
        TZamerTime t;
        DateToZamerDate(d, r.dt);
        TimeToZamerTime(t, r.dt);
        EXPECT_EQ(d, r.date) << r.dt;
        EXPECT_EQ(t, r.time) << r.dt;
        // The fallback rows are left out, since their words cannot lead back to the original
        // number. The bound of 1e6 is needed for -1e7, which is finite but has no date.
        if (std::isfinite(r.dt) && std::fabs(r.dt) < 1e6)
            EXPECT_DOUBLE_EQ(ZamerDateTime(d, t), r.dt) << "the words read back";
    }
    EXPECT_DOUBLE_EQ(ZamerDateTime({2004, 3, 5}, {12, 0, 0}), 38051.5);
    // An impossible date drops the time as well: the result is 0.0, not 0.5, and so equals the
    // valid midnight of 30 December 1899.
    EXPECT_EQ(ZamerDateTime({2004, 2, 30}, {12, 0, 0}), 0.0);
    EXPECT_EQ(ZamerDateTime({0, 0, 0}, {0, 0, 0}), 0.0);
}

TEST(ZamerRecords, LongNoteSizeRule)
{
    struct Row {
        int oldSize, textBytes, expected;
    };
    // A text that fits with its terminating zero keeps the old size. Otherwise the new size comes
    // from the text alone: 400 + 1 rounds down to 256, plus 256 gives 512, and the old 300 plays
    // no part.
    const Row rows[] = {
        {-1, 0, 256},     // no block yet
        {-1, 255, 512},   // 256 bytes with the zero: rounded down to 256, plus 256
        {-1, 254, 256},
        {512, 300, 512},  // fits: the old size stays
        {512, 511, 512},
        {512, 512, 768},  // outgrows by the terminating zero
        {300, 400, 512},
    };
    for (const Row &r : rows)
        EXPECT_EQ(ZamerLongNoteSize(r.oldSize, r.textBytes), r.expected) << r.oldSize << " " << r.textBytes;
}
