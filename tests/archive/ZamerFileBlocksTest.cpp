// Blocks, channel headers, parameters and samples of a measurement file written through the
// object and read back by a fresh object, so every result is what the file holds.
#include "archive/ZamerFile.h"
#include "ZamerTestFiles.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cmath>
#include <limits>
#include <vector>

using namespace zamertest;

namespace {

// gtest builds a new fixture object for each test, so tests do not share a directory or a file.
class ZamerFileBlocks : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Initialised from dir, so it has to stay declared after it: members are built in declaration
    // order.
    QString path = dir.filePath(QStringLiteral("M3040305.001"));

    // A file of three channels; channel 1 a time signal, channel 2 an amplitude/phase spectrum,
    // channel 3 harmonics, all used.
    std::unique_ptr<TZamerFile> NewFile(double scale1 = 0.001, double peak1 = 0)
    {
        auto z = TZamerFile::CreateNew(path, 3);
        TZamerChannelHeader h;
        h.SignalType = 2;
        h.Scale = scale1;
        h.Peak = peak1;
        z->SetChannelHeader(1, h);
        h = {};
        h.SignalType = 4;
        h.Flags = 1;
        h.Scale = 0.01;
        z->SetChannelHeader(2, h);
        h = {};
        h.SignalType = 64;
        z->SetChannelHeader(3, h);
        return z;
    }
    TZamerChannelHeader Header(int channel)
    {
        // Works while the writing object is still alive, since without Hold the setters and sample
        // writes are expected to be in the file once they return.
        TZamerFile z(path);
        TZamerChannelHeader h;
        z.GetChannelHeader(channel, h);
        return h;
    }
};

}  // namespace

TEST_F(ZamerFileBlocks, BlockPlacementAndDirectory)
{
    NewFile();
    // Length of the bare file; the first block has no earlier space to reuse, so it is appended at
    // exactly this offset.
    const qint64 start = ReadAll(path).size();
    const QByteArray a(512, 'a'), b(300, 'b'), c(400, 'c');
    {
        TZamerFile z(path);
        ASSERT_TRUE(z.WriteBlock(6, a.constData(), a.size()));
        EXPECT_EQ(z.BlockSize(6), 512);
    }
    // 300 bytes fit into the 512 of the block: written in place, size recorded as 300.
    {
        TZamerFile z(path);
        ASSERT_TRUE(z.WriteBlock(6, b.constData(), b.size()));
    }
    QByteArray file = ReadAll(path);
    EXPECT_EQ(file.size(), start + 512);
    EXPECT_EQ(file.mid(start, 300), b);
    EXPECT_EQ(file.mid(start + 300, 212), QByteArray(212, 'a'));  // the rest stays unused
    {
        TZamerFile z(path);
        EXPECT_EQ(z.BlockSize(6), 300);
        // 400 exceed the recorded 300: appended, the old space abandoned.
        ASSERT_TRUE(z.WriteBlock(6, c.constData(), c.size()));
    }
    file = ReadAll(path);
    // Room is judged by the recorded 300, not by the 512 once allotted; otherwise 400 would have
    // fitted and the length stayed at start + 512.
    EXPECT_EQ(file.size(), start + 512 + 400);
    TZamerFile z(path);
    EXPECT_EQ(z.BlockSize(6), 400);
    QByteArray back(400, '\0');
    int size = 0;
    z.ReadBlock(6, back.data(), back.size(), size);
    EXPECT_EQ(size, 400);
    EXPECT_EQ(back, c);
    // A buffer too small for the block reads nothing.
    z.ReadBlock(6, back.data(), 399, size);
    EXPECT_EQ(size, -1);
    z.ReadBlock(7, back.data(), back.size(), size);
    EXPECT_EQ(size, -1);
}

TEST_F(ZamerFileBlocks, FullListsReportTheFailure)
{
    NewFile();
    TZamerFile z(path);
    const char data[4] = {1, 2, 3, 4};
    // The directory has 30 entries, and these calls use them up, so id 31 has nowhere to go.
    for (int id = 1; id <= 30; ++id)
        ASSERT_TRUE(z.WriteBlock(std::int16_t(id), data, 4)) << id;
    EXPECT_FALSE(z.WriteBlock(31, data, 4));
    EXPECT_EQ(z.BlockSize(31), -1);
    EXPECT_TRUE(z.WriteBlock(30, data, 2));  // a known id still finds its entry
    EXPECT_FALSE(z.WriteBlock(32, data, 0));
    // Id 0 is what an unused entry holds, so it cannot name a block.
    EXPECT_FALSE(z.WriteBlock(0, data, 4));

    for (int id = 1; id <= 10; ++id)
        ASSERT_TRUE(z.WriteChannelBlock(1, std::int16_t(id), data, 4)) << id;
    EXPECT_FALSE(z.WriteChannelBlock(1, 11, data, 4));
    EXPECT_EQ(z.ChannelBlockSize(1, 11), -1);
    EXPECT_TRUE(z.WriteChannelBlock(1, 10, data, 3));

    // Codes 70 to 119 fill the 50 parameter entries. 120 would be the 51st and is refused, while
    // 119 already has an entry and is just overwritten.
    for (int code = 70; code < 120; ++code)
        ASSERT_TRUE(z.SetTechParam(std::int16_t(code), code * 2.0)) << code;
    EXPECT_FALSE(z.SetTechParam(120, 1.0));
    EXPECT_TRUE(z.SetTechParam(119, -1.0));

    TZamerFile back(path);
    EXPECT_EQ(back.BlockSize(30), 2);
    EXPECT_EQ(back.BlockSize(1), 4);
    EXPECT_EQ(back.ChannelBlockSize(1, 10), 3);
    double v = 0;
    EXPECT_FALSE(back.GetTechParam(120, v));
    EXPECT_TRUE(back.GetTechParam(119, v));
    EXPECT_EQ(v, -1.0);
    EXPECT_TRUE(back.GetTechParam(70, v));
    EXPECT_EQ(v, 140.0);
}

TEST_F(ZamerFileBlocks, ChannelBlocksNeedAUsedChannelAndReuseTheirSpace)
{
    {
        auto z = TZamerFile::CreateNew(path, 2);
        TZamerChannelHeader h;
        h.SignalType = 2;
        z->SetChannelHeader(1, h);
        const QByteArray cal(1072, 'k');
        EXPECT_FALSE(z->WriteChannelBlock(2, 14, cal.constData(), cal.size()));  // channel 2 unused
        EXPECT_TRUE(z->WriteChannelBlock(1, 14, cal.constData(), cal.size()));
    }
    const qint64 size = ReadAll(path).size();
    {
        TZamerFile z(path);
        const QByteArray smaller(1000, 's');
        EXPECT_TRUE(z.WriteChannelBlock(1, 14, smaller.constData(), smaller.size()));
    }
    // 1000 bytes go into the 1072 the block already has, so just the recorded size drops.
    EXPECT_EQ(ReadAll(path).size(), size);
    TZamerFile z(path);
    EXPECT_EQ(z.ChannelBlockSize(1, 14), 1000);
    EXPECT_EQ(z.ChannelBlockSize(2, 14), -1);
    QByteArray back(1072, '\0');
    int got = 0;
    z.ReadChannelBlock(1, 14, back.data(), back.size(), got);
    EXPECT_EQ(got, 1000);
    EXPECT_EQ(back.left(1000), QByteArray(1000, 's'));
    z.ReadChannelBlock(2, 14, back.data(), back.size(), got);
    EXPECT_EQ(got, -1);
}

TEST_F(ZamerFileBlocks, ChannelHeadersOutsideTheFileAndForcedFields)
{
    auto z = NewFile();
    TZamerChannelHeader h;
    // Channels count from 1 and the file has three, so 4 is the first number past the end. Reading
    // such a channel gives a header with Used 0 instead of throwing.
    for (int channel : {0, -1, 4, 1000}) {
        z->GetChannelHeader(channel, h);
        EXPECT_EQ(h.Used, 0) << channel;
    }
    const QByteArray before = ReadAll(path);
    h.SignalType = 2;
    z->SetChannelHeader(4, h);
    EXPECT_EQ(ReadAll(path), before);

    h = {};
    h.Used = 0;
    // Samples are found through an entry with id 0, as ChannelsWithoutSamples shows, so
    // SetChannelHeader stores 0 here whatever the caller passes; it likewise forces Used to 1.
    h.Samples.Id = 7;
    h.Skz = 4.5;
    z->SetChannelHeader(2, h);
    const TZamerChannelHeader back = Header(2);
    EXPECT_EQ(back.Used, 1);
    EXPECT_EQ(back.Samples.Id, 0);
    EXPECT_EQ(back.Skz, 4.5);
}

TEST(ZamerCodec, CodesAndPhases)
{
    struct Row {
        double value, scale;
        int code;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // A code is value / scale, rounded with ties to the even number and held to -32768..32767. So
    // 3.0 / 0.0002 gives 15000, 0.5 gives 0, 1.5 and 2.5 both give 2, and 40000 stops at 32767.
    // Infinities end at the limits, NaN becomes 0, and a negative scale flips the sign.
    const Row codes[] = {
        {3.0, 0.0002, 15000}, {-3.0, 0.0002, -15000}, {0.5, 1.0, 0},  {1.5, 1.0, 2},   {2.5, 1.0, 2},
        {-2.5, 1.0, -2},      {2.6, 1.0, 3},          {40000, 1.0, 32767}, {-40000, 1.0, -32768},
        {32767.4, 1.0, 32767}, {inf, 1.0, 32767},      {-inf, 1.0, -32768}, {nan, 1.0, 0},
        {5.0, -0.001, -5000},
    };
    for (const Row &r : codes)
        EXPECT_EQ(EncodeZamerCode(r.value, r.scale), r.code) << r.value << " / " << r.scale;

    struct PhaseRow {
        double degrees;
        int code;
    };
    // Codes are tenths of a degree after whole turns are taken off, with the sign kept: -450
    // becomes -90, code -900. Turns come off before rounding, so 360 gives 0 but 359.96 gives
    // 3599.6 and then 3600. For 1e9 the remainder after 2777777 turns is 280, code 2800. Ties go
    // to even: 0.25 is 2.5 tenths, code 2.
    const PhaseRow phases[] = {
        {360.0, 0},     {-360.0, 0},     {359.96, 3600}, {-359.96, -3600}, {0.25, 2},  {0.75, 8},
        {90.0, 900},    {-180.0, -1800}, {720.5, 5},     {-450.0, -900},   {1e9, 2800}, {nan, 0},
    };
    for (const PhaseRow &r : phases)
        EXPECT_EQ(EncodeZamerPhase(r.degrees), r.code) << r.degrees;
}

TEST_F(ZamerFileBlocks, TimeSignalScaleFromPeakAndClamping)
{
    {
        // A stored scale of 0 makes WriteSamples derive one from the peak: 3.0 / 15000 = 0.0002,
        // which leaves room for a little over twice the peak before codes clip.
        auto z = NewFile(0.0, 3.0);
        // 10.0 lies beyond the peak the scale was made for: it must stay positive.
        const double s[] = {3.0, -3.0, 1.5, 10.0, -10.0};
        // The result counts bytes of the caller's doubles, 5 * 8 = 40; the file takes 5 * 2 = 10.
        EXPECT_EQ(z->WriteSamples(1, s, sizeof s), 40);
    }
    const TZamerChannelHeader h = Header(1);
    EXPECT_DOUBLE_EQ(h.Scale, 0.0002);
    EXPECT_EQ(h.Samples.ByteSize, 10u);
    QByteArray raw;
    TZamerFile z(path);
    ASSERT_EQ(z.ReadSamplesRaw(1, raw), 10);
    TByteReader r(raw);
    EXPECT_EQ(r.I16(), 15000);
    EXPECT_EQ(r.I16(), -15000);
    EXPECT_EQ(r.I16(), 7500);
    // 10.0 / 0.0002 is 50000. Cut to 16 bits without a limit it would turn into -15536.
    EXPECT_EQ(r.I16(), 32767);
    EXPECT_EQ(r.I16(), -32768);

    // No scale and no peak: scale 1.
    auto z2 = NewFile(0.0, 0.0);
    const double s2[] = {12.0};
    z2->WriteSamples(1, s2, sizeof s2);
    EXPECT_EQ(Header(1).Scale, 1.0);
}

TEST_F(ZamerFileBlocks, SampleRoundTripsOfEachCodec)
{
    const std::vector<double> signal = {0.0, 1.0, -1.0, 0.5, 32.767, -32.768};
    const std::vector<double> pairs = {1.5, 90.0, 2.0, -179.9, 3.0, 359.96};
    // Two harmonics points of four doubles. They are stored as reals and not as codes, so they
    // must come back exactly equal.
    const std::vector<double> harm = {25.0, 1.5, 45.25, 0.125, 50.0, 0.5, -90.0, 7.0};
    {
        auto z = NewFile();
        EXPECT_EQ(z->WriteSamples(1, signal.data(), int(signal.size() * 8)), 48);
        EXPECT_EQ(z->WriteSamples(2, pairs.data(), int(pairs.size() * 8)), 48);
        EXPECT_EQ(z->WriteSamples(3, harm.data(), int(harm.size() * 8)), 64);
        EXPECT_EQ(z->WriteSamples(1, signal.data(), 7), -1);  // no whole value
    }
    TZamerFile z(path);
    EXPECT_EQ(z.SamplesMemSize(1), 48);
    EXPECT_EQ(z.SamplesMemSize(2), 48);
    EXPECT_EQ(z.SamplesMemSize(3), 64);
    std::vector<double> out(8, 99.0);
    // For time signals and pairs ReadSamples returns a count of values; for harmonics, below, it
    // returns bytes. A caller must know the signal type to interpret the result.
    ASSERT_EQ(z.ReadSamples(1, out.data(), 48), 6);
    for (int k = 0; k < 6; ++k)
        EXPECT_NEAR(out[k], signal[k], 1e-12) << k;
    ASSERT_EQ(z.ReadSamples(2, out.data(), 48), 6);
    const double pairsBack[] = {1.5, 90.0, 2.0, -179.9, 3.0, 360.0};
    for (int k = 0; k < 6; ++k)
        EXPECT_NEAR(out[k], pairsBack[k], 1e-9) << k;
    ASSERT_EQ(z.ReadSamples(3, out.data(), 64), 64);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(out[k], harm[k]) << k;
    EXPECT_EQ(Header(3).Scale, 1.0);

    // A smaller buffer: whole values only, and pairs whole.
    std::fill(out.begin(), out.end(), 99.0);
    // 20 bytes hold two whole doubles; the 99.0 put in beforehand shows that the value after them
    // is not touched.
    EXPECT_EQ(z.ReadSamples(1, out.data(), 20), 2);
    EXPECT_EQ(out[2], 99.0);
    std::fill(out.begin(), out.end(), 99.0);
    // 40 bytes would hold five doubles, but the fifth would be an amplitude without its phase, so
    // two pairs are read.
    EXPECT_EQ(z.ReadSamples(2, out.data(), 40), 4);
    EXPECT_EQ(out[4], 99.0);
    std::fill(out.begin(), out.end(), 99.0);
    // Harmonics are cut to whole doubles, not to whole points: 20 bytes give 16, half a point.
    EXPECT_EQ(z.ReadSamples(3, out.data(), 20), 16);
    EXPECT_EQ(out[2], 99.0);
    EXPECT_EQ(z.ReadSamples(1, out.data(), 0), 0);
}

TEST_F(ZamerFileBlocks, SamplesRewrittenInPlaceOrAppended)
{
    auto z = NewFile();
    const std::vector<double> four = {1, 2, 3, 4}, two = {5, 6}, six = {1, 1, 1, 1, 1, 1};
    z->WriteSamples(1, four.data(), 32);
    const TZamerBlockEntry first = Header(1).Samples;
    z->WriteSamples(1, two.data(), 16);
    const TZamerBlockEntry second = Header(1).Samples;
    EXPECT_EQ(second.Offset, first.Offset);
    EXPECT_EQ(second.ByteSize, 4u);
    const qint64 end = ReadAll(path).size();
    // The second write needed 4 bytes and stayed in the 8 of the first. Six codes need 12, so they
    // go to the end of the file and the header entry is pointed there.
    z->WriteSamples(1, six.data(), 48);
    const TZamerBlockEntry third = Header(1).Samples;
    EXPECT_EQ(third.Offset, quint32(end));
    EXPECT_EQ(third.ByteSize, 12u);
    TZamerFile back(path);
    double out[6] = {};
    EXPECT_EQ(back.ReadSamples(1, out, 48), 6);
    EXPECT_NEAR(out[5], 1.0, 1e-12);
}

TEST_F(ZamerFileBlocks, RawSamplesOfTimeChannelsOnly)
{
    auto z = NewFile(0.5);
    // Little-endian 16-bit codes 1, -1 and 10; with the scale of 0.5 they read as 0.5, -0.5 and
    // 5.0.
    const QByteArray codes = QByteArray::fromHex("0100ffff0a00");
    EXPECT_EQ(z->WriteSamplesRaw(1, codes.constData(), codes.size()), 6);
    EXPECT_EQ(z->WriteSamplesRaw(2, codes.constData(), codes.size()), -1);  // not a time channel
    EXPECT_EQ(z->WriteSamplesRaw(1, codes.constData(), 5), -1);             // half a code
    EXPECT_EQ(z->WriteSamplesRaw(1, codes.constData(), 0), -1);
    TZamerFile back(path);
    QByteArray raw("x");
    EXPECT_EQ(back.ReadSamplesRaw(1, raw), 6);
    EXPECT_EQ(raw, codes);
    EXPECT_EQ(back.ReadSamplesRaw(2, raw), -1);
    // A refused read clears the array, so codes of an earlier channel cannot be taken for this
    // one's.
    EXPECT_TRUE(raw.isEmpty());
    double out[3] = {};
    ASSERT_EQ(back.ReadSamples(1, out, 24), 3);
    EXPECT_EQ(out[0], 0.5);
    EXPECT_EQ(out[1], -0.5);
    EXPECT_EQ(out[2], 5.0);
}

TEST_F(ZamerFileBlocks, ChannelsWithoutSamples)
{
    {
        auto z = NewFile();
        const double s[] = {1.0, 2.0};
        z->WriteSamples(1, s, sizeof s);
        z->WriteSamples(2, s, sizeof s);
    }
    double out[4] = {};
    {
        TZamerFile z(path);
        EXPECT_EQ(z.ReadSamples(3, out, 32), -1);  // used, but no samples block
        QByteArray raw;
        EXPECT_EQ(z.ReadSamplesRaw(3, raw), -1);
    }
    // Channel 1 marked unused, channel 2's samples entry given an id: neither has samples.
    QByteArray b = ReadAll(path);
    b[1260] = 0;
    TBytes t;
    t.b = b;
    // Channel headers start at 1260 and are 245 bytes long; the samples entry sits at 82 in them
    // and begins with its id, which must be 0 for samples.
    t.At(1260 + 245 + 82).I16(5);
    WriteAll(path, t.b);
    TZamerFile z(path);
    EXPECT_EQ(z.ReadSamples(1, out, 32), -1);
    EXPECT_EQ(z.SamplesMemSize(1), -1);
    EXPECT_EQ(z.ReadSamples(2, out, 32), -1);
    EXPECT_EQ(z.ChannelBlockSize(1, 14), -1);
}

TEST_F(ZamerFileBlocks, HeaderBlocksAreReadOnce)
{
    NewFile();
    TZamerFile z(path);
    // The first GetTitle loads the block and later calls return that copy, so a change made
    // through another object stays unseen here.
    const TZamerTitle title = z.GetTitle();
    TZamerTitle changed = title;
    changed.Name = QStringLiteral("другое имя");
    {
        TZamerFile other(path);
        other.SetTitle(changed);
    }
    EXPECT_EQ(z.GetTitle(), title);  // the held copy
    EXPECT_EQ(TZamerFile(path).GetTitle(), changed);
}

TEST_F(ZamerFileBlocks, WritingABlockNeverReadKeepsTheFileContent)
{
    {
        auto z = NewFile();
        TZamerTitle t = z->GetTitle();
        t.Name = QStringLiteral("keep me");
        z->SetTitle(t);
        TZamerInfo i = z->GetInfo();
        i.Note = QStringLiteral("note");
        z->SetInfo(i);
    }
    const QByteArray before = ReadAll(path);
    {
        TZamerFile z(path);
        // Nothing has been read yet, so each Write call has to load its block first; writing a
        // default-built one would wipe the name and note.
        z.WriteTitle();
        z.WriteInfo();
        z.WriteDirectory();
    }
    EXPECT_EQ(ReadAll(path), before);
}

TEST_F(ZamerFileBlocks, LongNoteBlockGrowsByTheSizeRule)
{
    NewFile();
    auto writeNote = [&](const QString &text) {
        TZamerFile z(path);
        const QByteArray ansi = StringToAnsi(text);
        // BlockSize is -1 on the first call. The expected sizes are multiples of 256 and do not
        // shrink: 300 bytes give 512, a short text keeps 512, 600 give 768.
        const int size = ZamerLongNoteSize(z.BlockSize(6), int(ansi.size()));
        // Zero filling ends the text and wipes the tail of a longer earlier note when the block is
        // reused in place.
        QByteArray buffer(size, '\0');
        std::memcpy(buffer.data(), ansi.constData(), ansi.size());
        EXPECT_TRUE(z.WriteBlock(6, buffer.constData(), size));
    };
    auto readNote = [&] {
        TZamerFile z(path);
        QByteArray buffer(z.BlockSize(6), '\0');
        int size = 0;
        z.ReadBlock(6, buffer.data(), buffer.size(), size);
        return std::make_pair(size, AnsiFromField(buffer.constData(), int(buffer.size())));
    };
    writeNote(QString(300, u'д'));
    EXPECT_EQ(readNote(), std::make_pair(512, QString(300, u'д')));
    const qint64 size = ReadAll(path).size();
    writeNote(QStringLiteral("короче"));
    EXPECT_EQ(readNote(), std::make_pair(512, QStringLiteral("короче")));
    EXPECT_EQ(ReadAll(path).size(), size);
    writeNote(QString(600, u'x'));
    EXPECT_EQ(readNote(), std::make_pair(768, QString(600, u'x')));
}
