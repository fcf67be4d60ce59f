// Whole files assembled from the layout tables: the current version is decoded to the expected
// values and written back byte for byte; the old version is decoded, converted and never written.
#include "archive/ZamerFile.h"
#include "ZamerTestFiles.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <functional>
#include <limits>
#include <vector>

using namespace zamertest;

namespace {

// The file header ends after 30 directory entries of 10 bytes: 960 + 300 = 1260. Channel headers
// of 245 bytes follow, so with two channels block data starts at 1750.
constexpr int kCh1 = 1260;
constexpr int kCh2 = 1260 + 245;

// A mostly zero block with two points. The fields set are Count at 15, Delay at 20, DelayBase at
// 24 and the points from 48, as pairs of floats; CurrentVersionDecodes checks them through
// TPhaseCalibration.
QByteArray CalibrationBytes()
{
    TBytes c;
    c.Size(1072);
    c.At(15).U8(2);
    c.At(20).I32(5);
    c.At(24).F32(100.0f);
    c.At(48).F32(10.0f).F32(1.0f).F32(100.0f).F32(2.0f);
    return c.b;
}

QByteArray NoteBytes() { return TBytes().Text(QStringLiteral("Длинное примечание"), 256).b; }

// A measurement of two channels: a time signal with a phase calibration block, and an
// amplitude/phase spectrum bound to no point; one long note.
QByteArray BuildCurrentFile()
{
    // Fields are placed by absolute offset. Whatever the At calls skip has to be zero, because
    // WriterProducesTheSameBytes compares the writer's output with this array byte by byte.
    TBytes f;
    // The explicit length 6 keeps the closing zero, which is part of the signature; the literal
    // alone would be cut before it.
    f.At(0).Raw(QByteArray("Mv301\0", 6));
    f.At(6).Text(QStringLiteral("Замер 1"), 81).U16(2004).U16(3).U16(5).U16(10).U16(20).U16(30);
    f.At(99).U32(0x46).U32(2).I16(75).U32(4).U32(7).U32(1000).U32(2500).U32(2048).U32(2).U32(1).U32(1);
    // Parameter entries are a 16-bit code and a double, 10 bytes each. 50 of them take 171 to 670;
    // the 48 left zero count as free.
    f.At(171).I16(70).F64(3000.0).I16(75).F64(-1.5);
    f.At(671).I16(2).I16(1).Text(QStringLiteral("Вибрация"), 51).I16(6);
    f.At(671 + 74).Text(QStringLiteral("6205"), 16);
    f.At(960).Entry(6, 2838, 256);

    f.At(kCh1).I16(1).U16(2004).U16(3).U16(5).U16(10).U16(20).U16(30);
    f.F64(1.25).F64(3.0).F64(12.5).F64(0.0).F64(0.0015).F64(0.0005);
    // Four 16-bit codes make the 8 bytes of the samples entry, id 0. The entry after it is the
    // first of the channel's block list: id 14, the calibration.
    f.I16(0).I16(2).I32(4).I32(4).F64(0.001).Entry(0, 1750, 8).Entry(14, 1758, 1072);

    f.At(kCh2).I16(1).U16(2004).U16(3).U16(5).U16(10).U16(20).U16(31);
    f.F64(2.0).F64(2.5).F64(0.0).F64(0.0).F64(10.0).F64(10.0);
    f.I16(1).I16(4).I32(2).I32(2).F64(0.01).Entry(0, 2830, 8);
    f.At(kCh2 + 194).F64(30.0);

    // Codes times the scale 0.001: 1.0, -2.0, 3.0 and 0.0.
    f.At(1750).I16(1000).I16(-2000).I16(3000).I16(0);
    f.At(1758).Raw(CalibrationBytes());
    // Amplitudes use the scale 0.01 and phases tenths of a degree: 1.5 at 90.0 and 2.5 at -180.0.
    f.At(2830).I16(150).I16(900).I16(250).I16(-1800);
    f.At(2838).Raw(NoteBytes());
    // 1750 + 8 + 1072 + 8 + 256 = 3094, so the blocks lie without gaps. EXPECT is needed because
    // ASSERT returns without a value and cannot be used in a function that returns one.
    EXPECT_EQ(f.b.size(), 3094);
    return f.b;
}

// Used and the block entries are not set here: SetChannelHeader forces Used to 1, and WriteSamples
// and WriteChannelBlock fill in the entries when the data is written.
TZamerChannelHeader Channel1Header()
{
    TZamerChannelHeader h;
    h.Date = {2004, 3, 5};
    h.Time = {10, 20, 30};
    h.Skz = 1.25;
    h.Peak = 3.0;
    h.PhaseOffsetA = 12.5;
    h.XLast = 0.0015;
    h.DX = 0.0005;
    h.SignalType = 2;
    h.Units = 4;
    h.PointCount = 4;
    h.Scale = 0.001;
    return h;
}

TZamerChannelHeader Channel2Header()
{
    TZamerChannelHeader h;
    h.Date = {2004, 3, 5};
    h.Time = {10, 20, 31};
    h.Skz = 2.0;
    h.Peak = 2.5;
    h.XLast = 10.0;
    h.DX = 10.0;
    h.Flags = 1;
    h.SignalType = 4;
    h.Units = 2;
    h.PointCount = 2;
    h.Scale = 0.01;
    h.PhaseOffsetB = 30.0;
    return h;
}

// The old version of a two-channel measurement: a time signal and a harmonics channel whose
// date-time cannot be decoded.
QByteArray BuildOldFile()
{
    // This layout is tighter than the current one: reals take 6 bytes and several integers are
    // narrower. The 50 parameters of 8 bytes run from 227 to 626, the directory from 913 to 1212,
    // and two channel headers of 223 bytes bring the block data to 1659.
    TBytes f;
    f.At(0).Raw(QByteArray("Mv300\0", 6));
    // Date and time are one double counting days from 30 December 1899, with the time as a
    // fraction of a day: 36525 is 31 December 1999 and 86398 / 86400 is 23:59:58. The fraction has
    // no exact binary form, so decoding must not lose the last second.
    f.At(6).Short("Old one", 81).F64(36525.0 + (23 * 3600 + 59 * 60 + 58) / 86400.0);
    f.At(95).U32(0x42).U16(3).I16(50).U16(4).U32(7).U32(500).U32(10000).U32(400).U16(0xFFFF).U16(1).U16(1);
    f.At(227).I16(70).R48(1500.0).I16(71).R48(-2.5);
    f.At(627).U8(9).U8(2).Short("Old note", 51).I16(11).I16(12).Short("xyz", 13).Short("NU310", 16).U8(1);
    f.At(913).Entry(6, 1713, 16);

    const int c1 = 1213;
    // Day 38051.5 is noon on 5 March 2004.
    f.At(c1).U8(5).F64(38051.5).R48(1.25).R48(3.0).R48(12.5).R48(0.0).R48(1.0).R48(0.5);
    f.I16(0).I16(2).I32(4).I32(3).R48(0.5).Entry(0, 1659, 6).Entry(14, 0, 0);
    f.At(c1 + 173).U8(0).R48(7.5);

    const int c2 = 1213 + 223;
    // NaN is the date that cannot be decoded; the reader is expected to answer with 1 January
    // 1997, 00:00:00.
    f.At(c2).U8(1).F64(std::numeric_limits<double>::quiet_NaN());
    // Eight 6-byte reals make 48 bytes in the file but 64 as doubles in memory.
    f.At(c2 + 45).I16(0).I16(64).I32(2).I32(2).R48(1.0).Entry(0, 1665, 48);
    f.At(c2 + 173).U8(1).R48(0.0);

    // With the scale 0.5 these codes read as 1.0, -2.0 and 3.0.
    f.At(1659).I16(2).I16(-4).I16(6);
    f.At(1665).R48(100.0).R48(1.5).R48(45.0).R48(0.0).R48(200.0).R48(0.5).R48(-90.0).R48(0.0);
    f.At(1713).Text(QStringLiteral("old long"), 16);
    // Block data adds up as 1659 + 6 + 48 + 16 = 1729.
    EXPECT_EQ(f.b.size(), 1729);
    return f.b;
}

}  // namespace

TEST(ZamerFileLayout, CurrentVersionDecodes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("M3040305.001"));
    WriteAll(path, BuildCurrentFile());

    TZamerFile z(path);
    EXPECT_EQ(z.Version(), 301);
    EXPECT_EQ(z.GetSignature(), QByteArray("Mv301\0", 6));
    EXPECT_FALSE(z.IsReadOnly());

    const TZamerTitle t = z.GetTitle();
    EXPECT_EQ(t.Name, QStringLiteral("Замер 1"));
    // The parentheses round the braces keep the preprocessor from splitting the macro arguments at
    // the commas.
    EXPECT_EQ(t.Date, (TZamerDate{2004, 3, 5}));
    EXPECT_EQ(t.Time, (TZamerTime{10, 20, 30}));

    const TZamerParams p = z.GetParams();
    EXPECT_EQ(p.TypeMask, 0x46u);
    EXPECT_EQ(p.PassportMask, 2u);
    EXPECT_EQ(p.Volume, 75);
    EXPECT_EQ(p.SyncMask, 4u);
    EXPECT_EQ(p.UnitsMask, 7u);
    EXPECT_EQ(p.FMax, 1000u);
    EXPECT_EQ(p.DFMax, 2500u);
    EXPECT_EQ(p.Samples, 2048u);
    EXPECT_EQ(p.TachoMask, 2u);
    EXPECT_EQ(p.MassesMask, 1u);
    EXPECT_EQ(p.PlanesMask, 1u);

    double v = 0;
    EXPECT_TRUE(z.GetTechParam(70, v));
    EXPECT_EQ(v, 3000.0);
    EXPECT_TRUE(z.GetTechParam(75, v));
    EXPECT_EQ(v, -1.5);
    EXPECT_FALSE(z.GetTechParam(71, v));
    EXPECT_FALSE(z.GetTechParam(0, v));  // free entries are no parameter

    const TZamerInfo i = z.GetInfo();
    EXPECT_EQ(i.ChannelCount, 2);
    EXPECT_EQ(i.UnboundCount, 1);
    EXPECT_EQ(i.Note, QStringLiteral("Вибрация"));
    EXPECT_EQ(i.State, 6);
    EXPECT_EQ(i.Bearing, QStringLiteral("6205"));
    EXPECT_EQ(z.ChannelCount(), 2);

    TZamerChannelHeader h;
    z.GetChannelHeader(1, h);
    EXPECT_EQ(h.Used, 1);
    EXPECT_EQ(h.Skz, 1.25);
    EXPECT_EQ(h.PhaseOffsetA, 12.5);
    EXPECT_EQ(h.DX, 0.0005);
    EXPECT_EQ(h.SignalType, 2);
    EXPECT_EQ(h.Units, 4);
    EXPECT_EQ(h.Scale, 0.001);
    EXPECT_EQ(h.Samples, (TZamerBlockEntry{0, 1750, 8}));
    EXPECT_EQ(h.Blocks[0], (TZamerBlockEntry{14, 1758, 1072}));
    z.GetChannelHeader(2, h);
    EXPECT_TRUE(h.IsPairs());
    EXPECT_EQ(h.PhaseOffsetB, 30.0);
    EXPECT_EQ(h.Time, (TZamerTime{10, 20, 31}));

    double buf[8] = {};
    // Size in memory as doubles, 4 * 8, and not the 8 bytes the file holds; it is the buffer size
    // ReadSamples needs for the whole signal.
    EXPECT_EQ(z.SamplesMemSize(1), 32);
    ASSERT_EQ(z.ReadSamples(1, buf, 32), 4);
    EXPECT_DOUBLE_EQ(buf[0], 1.0);
    EXPECT_DOUBLE_EQ(buf[1], -2.0);
    EXPECT_DOUBLE_EQ(buf[2], 3.0);
    EXPECT_DOUBLE_EQ(buf[3], 0.0);
    EXPECT_EQ(z.SamplesMemSize(2), 32);
    ASSERT_EQ(z.ReadSamples(2, buf, 32), 4);
    EXPECT_DOUBLE_EQ(buf[0], 1.5);
    EXPECT_DOUBLE_EQ(buf[1], 90.0);
    EXPECT_DOUBLE_EQ(buf[2], 2.5);
    EXPECT_DOUBLE_EQ(buf[3], -180.0);

    QByteArray raw;
    EXPECT_EQ(z.ReadSamplesRaw(1, raw), 8);
    // The codes 1000, -2000, 3000 and 0, low byte first: e8 03 is 0x03E8, and 30 f8 is 0xF830,
    // which is 63536 - 65536 = -2000.
    EXPECT_EQ(raw, QByteArray::fromHex("e80330f8b80b0000"));

    EXPECT_EQ(z.BlockSize(6), 256);
    QByteArray note(256, 'x');
    int size = 0;
    z.ReadBlock(6, note.data(), note.size(), size);
    EXPECT_EQ(size, 256);
    EXPECT_EQ(AnsiFromField(note.constData(), note.size()), QStringLiteral("Длинное примечание"));

    EXPECT_EQ(z.ChannelBlockSize(1, 14), 1072);
    EXPECT_EQ(z.ChannelBlockSize(2, 14), -1);
    QByteArray cal(TPhaseCalibration::Size, '\0');
    z.ReadChannelBlock(1, 14, cal.data(), cal.size(), size);
    ASSERT_EQ(size, 1072);
    const TPhaseCalibration c = TPhaseCalibration::FromBytes(cal);
    EXPECT_EQ(c.Count, 2);
    EXPECT_EQ(c.Delay, 5);
    EXPECT_EQ(c.DelayBase, 100.0f);
    EXPECT_EQ(c.Points[1], (TPhaseCalibration::TPoint{100.0f, 2.0f}));
}

TEST(ZamerFileLayout, WriterProducesTheSameBytes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("M3040305.001"));
    {
        auto z = TZamerFile::CreateNew(path, 2);
        // Hold keeps the file open over the following calls until Release, after which IsOpen must
        // be false.
        z->Hold();
        TZamerTitle t = z->GetTitle();
        // A new file's title starts as its own path, cut to 80 so that the 81-byte field keeps a
        // closing zero.
        EXPECT_EQ(t.Name, path.left(80));
        t.Name = QStringLiteral("Замер 1");
        t.Date = {2004, 3, 5};
        t.Time = {10, 20, 30};
        z->SetTitle(t);
        TZamerParams p;
        p.TypeMask = 0x46;
        p.PassportMask = 2;
        p.Volume = 75;
        p.SyncMask = 4;
        p.UnitsMask = 7;
        p.FMax = 1000;
        p.DFMax = 2500;
        p.Samples = 2048;
        p.TachoMask = 2;
        p.MassesMask = 1;
        p.PlanesMask = 1;
        z->SetParams(p);
        EXPECT_TRUE(z->SetTechParam(70, 3000.0));
        EXPECT_TRUE(z->SetTechParam(75, -1.5));
        TZamerInfo i = z->GetInfo();
        EXPECT_EQ(i.ChannelCount, 2);
        i.UnboundCount = 1;
        i.Note = QStringLiteral("Вибрация");
        i.State = 6;
        i.Bearing = QStringLiteral("6205");
        z->SetInfo(i);

        // Order matters from here on. The header comes first because samples are coded by its
        // signal type and scale, and a channel block needs a used channel. Each data write then
        // appends, which gives the offsets 1750, 1758, 2830 and 2838 that BuildCurrentFile
        // expects; another order would store the same data at other places.
        z->SetChannelHeader(1, Channel1Header());
        const double s1[] = {1.0, -2.0, 3.0, 0.0};
        EXPECT_EQ(z->WriteSamples(1, s1, sizeof s1), 32);
        const QByteArray cal = CalibrationBytes();
        EXPECT_TRUE(z->WriteChannelBlock(1, 14, cal.constData(), cal.size()));
        z->SetChannelHeader(2, Channel2Header());
        const double s2[] = {1.5, 90.0, 2.5, -180.0};
        EXPECT_EQ(z->WriteSamples(2, s2, sizeof s2), 32);
        const QByteArray note = NoteBytes();
        EXPECT_TRUE(z->WriteBlock(6, note.constData(), note.size()));
        z->Release();
        EXPECT_FALSE(z->IsOpen());
    }
    const QByteArray written = ReadAll(path);
    const QByteArray expected = BuildCurrentFile();
    ASSERT_EQ(written.size(), expected.size());
    for (int k = 0; k < expected.size(); ++k)
        ASSERT_EQ(written[k], expected[k]) << "first difference at byte " << k;
}

TEST(ZamerFileLayout, EmptyFileOfNoChannelsIsComplete)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("M3040305.001"));
    // The returned object is dropped at once; creation alone, with no further write, must leave a
    // complete file.
    TZamerFile::CreateNew(path, 0);
    const QByteArray b = ReadAll(path);
    ASSERT_EQ(b.size(), 1260);
    EXPECT_EQ(b.left(6), QByteArray("Mv301\0", 6));
    // The title holds the file's own name; everything after it is zero.
    EXPECT_EQ(AnsiFromField(b.constData() + 6, 81), path.left(80));
    // Bytes 87 to 98, the date and time of the title, are left out of the check; the 1161 from 99
    // on must be zero.
    EXPECT_EQ(b.mid(99), QByteArray(1260 - 99, '\0'));

    TZamerFile z(path);
    EXPECT_EQ(z.ChannelCount(), 0);
    EXPECT_EQ(z.BlockSize(6), -1);
    TZamerChannelHeader h;
    z.GetChannelHeader(1, h);
    EXPECT_EQ(h.Used, 0);
}

TEST(ZamerFileLayout, OldVersionDecodesAndConverts)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("M2991231.001"));
    WriteAll(path, BuildOldFile());

    TZamerFile z(path);
    EXPECT_EQ(z.Version(), 300);
    const TZamerTitle t = z.GetTitle();
    EXPECT_EQ(t.Name, QStringLiteral("Old one"));
    EXPECT_EQ(t.Date, (TZamerDate{1999, 12, 31}));
    EXPECT_EQ(t.Time, (TZamerTime{23, 59, 58}));

    const TZamerParams p = z.GetParams();
    EXPECT_EQ(p.TypeMask, 0x42u);
    EXPECT_EQ(p.PassportMask, 3u);
    EXPECT_EQ(p.Volume, 50);
    EXPECT_EQ(p.SyncMask, 4u);
    EXPECT_EQ(p.UnitsMask, 7u);
    EXPECT_EQ(p.FMax, 500u);
    EXPECT_EQ(p.DFMax, 10000u);
    EXPECT_EQ(p.Samples, 400u);
    // Stored in 16 bits here and 32 in the current layout; it has to be widened as unsigned, since
    // sign extension would give 0xFFFFFFFF.
    EXPECT_EQ(p.TachoMask, 0xFFFFu);
    EXPECT_EQ(p.PlanesMask, 1u);

    double v = 0;
    EXPECT_TRUE(z.GetTechParam(70, v));
    EXPECT_EQ(v, 1500.0);
    EXPECT_TRUE(z.GetTechParam(71, v));
    EXPECT_EQ(v, -2.5);

    const TZamerInfo i = z.GetInfo();
    EXPECT_EQ(i.State, 9);
    EXPECT_EQ(i.ChannelCount, 2);
    EXPECT_EQ(i.UnboundCount, 1);
    EXPECT_EQ(i.Note, QStringLiteral("Old note"));
    EXPECT_EQ(i.Reserved57, 11);
    EXPECT_EQ(i.Reserved59, 12);
    // Four bytes are compared to include the zero after the text, which the converted field must
    // have.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(i.ReservedText.data()), 4), QByteArray("xyz\0", 4));
    EXPECT_EQ(i.Bearing, QStringLiteral("NU310"));
    // The converted info block is the current layout of the same content.
    TZamerInfo expected;
    // Compared as bytes further down, so stray content left by the conversion shows up even in a
    // field that no check above names.
    expected.ChannelCount = 2;
    expected.UnboundCount = 1;
    expected.Note = QStringLiteral("Old note");
    expected.State = 9;
    expected.Reserved57 = 11;
    expected.Reserved59 = 12;
    expected.ReservedText = {'x', 'y', 'z'};
    expected.Bearing = QStringLiteral("NU310");
    EXPECT_EQ(i.ToBytes(), expected.ToBytes());

    TZamerChannelHeader h;
    z.GetChannelHeader(1, h);
    EXPECT_EQ(h.Used, 1);  // any non-zero byte
    EXPECT_EQ(h.Date, (TZamerDate{2004, 3, 5}));
    EXPECT_EQ(h.Time, (TZamerTime{12, 0, 0}));
    EXPECT_EQ(h.Skz, 1.25);
    EXPECT_EQ(h.Peak, 3.0);
    EXPECT_EQ(h.PhaseOffsetA, 12.5);
    EXPECT_EQ(h.XLast, 1.0);
    EXPECT_EQ(h.DX, 0.5);
    EXPECT_EQ(h.SignalType, 2);
    EXPECT_EQ(h.Units, 4);
    EXPECT_EQ(h.PointCount, 3);
    EXPECT_EQ(h.Scale, 0.5);
    EXPECT_EQ(h.Samples, (TZamerBlockEntry{0, 1659, 6}));
    EXPECT_EQ(h.Blocks[0].Id, 14);
    EXPECT_EQ(h.PhaseOffsetB, 7.5);
    EXPECT_EQ(h.Aux3, (std::array<std::uint8_t, 8>{}));
    z.GetChannelHeader(2, h);
    EXPECT_EQ(h.Date, (TZamerDate{1997, 1, 1}));
    EXPECT_EQ(h.Time, (TZamerTime{0, 0, 0}));
    EXPECT_EQ(h.SignalType, 64);
    EXPECT_EQ(h.UnboundNo, 1);
    EXPECT_EQ(h.Scale, 1.0);

    double buf[8] = {};
    EXPECT_EQ(z.SamplesMemSize(1), 24);
    ASSERT_EQ(z.ReadSamples(1, buf, 24), 3);
    EXPECT_EQ(buf[0], 1.0);
    EXPECT_EQ(buf[1], -2.0);
    EXPECT_EQ(buf[2], 3.0);
    // Harmonics of 6-byte reals: 48 bytes are two points of four doubles.
    EXPECT_EQ(z.SamplesMemSize(2), 64);
    ASSERT_EQ(z.ReadSamples(2, buf, 64), 64);
    const double harm[8] = {100.0, 1.5, 45.0, 0.0, 200.0, 0.5, -90.0, 0.0};
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(buf[k], harm[k]) << k;
    // A smaller buffer takes as many whole values as fit.
    double few[3] = {};
    // 20 bytes hold two whole doubles, and the result is again in bytes, as for the full read.
    EXPECT_EQ(z.ReadSamples(2, few, 20), 16);
    EXPECT_EQ(few[1], 1.5);

    QByteArray note(16, '\0');
    int size = 0;
    z.ReadBlock(6, note.data(), note.size(), size);
    EXPECT_EQ(size, 16);
    EXPECT_EQ(AnsiFromField(note.constData(), 16), QStringLiteral("old long"));
}

TEST(ZamerFileLayout, OldVersionRefusesEveryWrite)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("M2991231.001"));
    const QByteArray original = BuildOldFile();
    WriteAll(path, original);

    const double samples[4] = {1, 2, 3, 4};
    const char data[16] = {};
    // Pairs of a name for the failure message and a call. The setters of title, parameters, info
    // and channel header pass back what was just read, so even a write that would change nothing
    // must be refused.
    const std::vector<std::pair<const char *, std::function<void(TZamerFile &)>>> writes = {
        {"WriteSignature", [](TZamerFile &z) { z.WriteSignature(); }},
        {"WriteTitle", [](TZamerFile &z) { z.WriteTitle(); }},
        {"WriteParams", [](TZamerFile &z) { z.WriteParams(); }},
        {"WriteTechParams", [](TZamerFile &z) { z.WriteTechParams(); }},
        {"WriteInfo", [](TZamerFile &z) { z.WriteInfo(); }},
        {"WriteDirectory", [](TZamerFile &z) { z.WriteDirectory(); }},
        {"SetTitle", [](TZamerFile &z) { z.SetTitle(z.GetTitle()); }},
        {"SetParams", [](TZamerFile &z) { z.SetParams(z.GetParams()); }},
        {"SetInfo", [](TZamerFile &z) { z.SetInfo(z.GetInfo()); }},
        {"SetTechParam", [](TZamerFile &z) { z.SetTechParam(72, 1.0); }},
        {"WriteBlock", [&](TZamerFile &z) { z.WriteBlock(6, data, 16); }},
        {"WriteChannelBlock", [&](TZamerFile &z) { z.WriteChannelBlock(1, 14, data, 16); }},
        {"SetChannelHeader", [](TZamerFile &z) {
             TZamerChannelHeader h;
             z.GetChannelHeader(1, h);
             z.SetChannelHeader(1, h);
         }},
        {"WriteSamples", [&](TZamerFile &z) { z.WriteSamples(1, samples, sizeof samples); }},
        {"WriteSamplesRaw", [&](TZamerFile &z) { z.WriteSamplesRaw(1, data, 16); }},
    };
    for (const auto &[name, write] : writes) {
        TZamerFile z(path);
        // Held on purpose: the exception leaves the call while the file is held, and Release must
        // still close it.
        z.Hold();
        EXPECT_THROW(write(z), EAbort) << name;
        z.Release();
        EXPECT_FALSE(z.IsOpen()) << name;
        EXPECT_EQ(ReadAll(path), original) << name;
    }
    // The converted title is still what the object holds after the refused write.
    TZamerFile z(path);
    // The refusal has to come before the held title is replaced, or GetTitle would return the
    // empty one from here on.
    EXPECT_THROW(z.SetTitle(TZamerTitle{}), EAbort);
    EXPECT_EQ(z.GetTitle().Name, QStringLiteral("Old one"));
}
