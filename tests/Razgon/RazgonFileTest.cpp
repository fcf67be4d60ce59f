// The whole-record reader of the run-up/coast-down file: both versions' block layouts, the point
// and channel limits, files cut short, and the removal of the points that the first channel marks
// invalid.
#include "Razgon/RazgonFile.h"
#include "VibBytes.h"

#include <QBuffer>
#include <gtest/gtest.h>

namespace {

// The record comes back by value, so it outlives the local buffer. QBuffer needs a non-const array
// to work on, hence the copy of the bytes, which must stay alive until the read is done.
TRazgonVibegRecord Read(const QByteArray &bytes)
{
    QByteArray copy = bytes;
    QBuffer b(&copy);
    b.open(QIODevice::ReadOnly);
    return ReadRazgonVibegRecord(b);
}

// Table t (in file order) of each version's record.
constexpr TRazgonTable kFile11[] = {rtAmpl1, rtPhase1, rtAmpl2, rtPhase2, rtAmpl3, rtPhase3, rtSkz};

TEST(RazgonFile, BothVersionsPlaceEveryBlockWhereItsTablesEnd)
{
    for (bool v11 : {false, true}) {
        // The arguments are the version, the number of points and the number of channels: here
        // five points in three channels.
        const vib::TFile f = vib::Sample(v11, 5, 3);
        const TRazgonVibegRecord r = Read(f.Bytes());
        SCOPED_TRACE(v11 ? "MvV11" : "MvV10");
        EXPECT_TRUE(r.Stopped.isEmpty()) << r.Stopped.toStdString();
        EXPECT_EQ(r.Version10, !v11);
        EXPECT_EQ(r.Points, 5);
        EXPECT_EQ(r.Channels, 3);
        EXPECT_EQ(r.Speed, f.Speed);
        EXPECT_EQ(r.Time, f.Time);
        ASSERT_EQ(r.Slots.size(), 3u);
        for (int c = 0; c < 3; ++c) {
            const TRazgonChannel &ch = r.Slots[std::size_t(c)];
            // The two numbers of a channel differ by ten, so a reader that swapped them would fail
            // here.
            EXPECT_EQ(ch.NameChannel, c + 1);
            EXPECT_EQ(ch.DisplayNumber, c + 11);
            // A version-11 block holds seven tables and a version-10 block two. Both begin with
            // the 1x amplitude and phase, so kFile11 serves as the index for either.
            for (int t = 0; t < (v11 ? 7 : 2); ++t)
                EXPECT_EQ(ch.Tables[kFile11[t]], f.Channels[std::size_t(c)].Tables[std::size_t(t)]) << "channel " << c << " table " << t;
            // The missing tables still have one entry per point, so code that walks the points can
            // index any table without asking for the version.
            if (!v11)
                for (TRazgonTable t : {rtAmpl2, rtPhase2, rtAmpl3, rtPhase3, rtSkz})
                    EXPECT_EQ(ch.Tables[t], std::vector<double>(5, 0.0)) << "a version-10 record leaves them zero";
        }
    }
}

TEST(RazgonFile, TheSignatureAloneDecidesTheLayout)
{
    // Version-10 blocks under a version-11 signature: the first block swallows the others and the
    // reading stops; version-11 blocks read as version 10 misplace every block after the first.
    vib::TFile tens = vib::Sample(false, 4, 3);
    // The explicit length 6 keeps the closing zero byte as part of the signature. Without it the
    // string would end after the five visible characters.
    tens.Signature = std::string("MvV11\0", 6);
    const TRazgonVibegRecord a = Read(tens.Bytes());
    EXPECT_FALSE(a.Version10);
    EXPECT_LT(a.Slots.size(), 3u);
    EXPECT_FALSE(a.Stopped.isEmpty());

    vib::TFile elevens = vib::Sample(true, 4, 2);
    elevens.Signature = std::string("MvV10\0", 6);
    const TRazgonVibegRecord b = Read(elevens.Bytes());
    ASSERT_EQ(b.Slots.size(), 2u);
    // The first block starts at the same place in both layouts and opens with the same two tables,
    // so its 1x phase is still read correctly.
    EXPECT_EQ(b.Slots[0].Tables[rtPhase1], elevens.Channels[0].Tables[1]);
    EXPECT_NE(b.Slots[1].NameChannel, 2) << "the second block starts inside the first one's 2x tables";

    // Any other signature that reaches the reader is read as version 10.
    vib::TFile other = vib::Sample(false, 3, 1);
    other.Signature = std::string("MvV1x\0", 6);
    EXPECT_TRUE(Read(other.Bytes()).Version10);
}

TEST(RazgonFile, SkipChannelIsKeptAndTheBlocksAreStillRead)
{
    vib::TFile f = vib::Sample(true, 3, 3);
    f.Skip = 2;
    const TRazgonVibegRecord r = Read(f.Bytes());
    EXPECT_EQ(r.SkipChannel, 2);
    EXPECT_EQ(r.Slots.size(), 3u);
}

// One file and what the reader must make of it. Make is a function, so the file is built when its
// case runs and not when the table is set up.
struct TLimit {
    const char *Case;
    std::function<vib::TFile()> Make;
    int Slots;         // channel blocks read
    int Points;        // points kept
    bool Stopped;      // the reading stopped before the end
};

class RazgonFileLimits : public ::testing::TestWithParam<TLimit> {};

TEST_P(RazgonFileLimits, ReadingStopsAtWhatTheFileCannotHold)
{
    const TLimit &c = GetParam();
    const TRazgonVibegRecord r = Read(c.Make().Bytes());
    EXPECT_EQ(int(r.Slots.size()), c.Slots);
    EXPECT_EQ(r.Points, c.Points);
    EXPECT_EQ(!r.Stopped.isEmpty(), c.Stopped) << r.Stopped.toStdString();
    // However the reading ended, the speeds and each table of a kept channel have exactly Points
    // entries, so one index fits them all.
    EXPECT_EQ(r.Speed.size(), std::size_t(r.Points));
    for (const TRazgonChannel &ch : r.Slots)
        for (const auto &t : ch.Tables)
            EXPECT_EQ(t.size(), std::size_t(r.Points));
}

// Changes just the claimed channel count; the blocks themselves stay as they were built.
vib::TFile Cut(vib::TFile f, int channelsClaimed)
{
    f.ChannelCountOverride = channelsClaimed;
    return f;
}

// Exactly 33 blocks end normally, while with 35 the first 33 are kept and Stopped is set. A
// negative channel count gives no channels and is no error, and the speeds are still read. A bad
// point count leaves neither points nor channels.
INSTANTIATE_TEST_SUITE_P(
    Limits, RazgonFileLimits,
    ::testing::Values(
        TLimit{"ThirtyThreeBlocksAreKept", [] { return vib::Sample(false, 2, 33); }, 33, 2, false},
        TLimit{"FurtherBlocksAreLeftOut", [] { return vib::Sample(false, 2, 35); }, 33, 2, true},
        TLimit{"MoreBlocksClaimedThanWritten", [] { return Cut(vib::Sample(true, 3, 2), 4); }, 2, 3, true},
        TLimit{"NegativeChannelCount", [] { return Cut(vib::Sample(true, 3, 2), -1); }, 0, 3, false},
        TLimit{"NoPoints", [] { return vib::Sample(true, 0, 2); }, 2, 0, false},
        TLimit{"TooManyPoints",
               [] {
                   vib::TFile f = vib::Sample(false, 2, 1);
                   f.PointCountOverride = RazgonMaxPoints + 1;
                   return f;
               },
               0, 0, true},
        TLimit{"NegativePoints",
               [] {
                   vib::TFile f = vib::Sample(false, 2, 1);
                   f.PointCountOverride = -5;
                   return f;
               },
               0, 0, true},
        TLimit{"PointsBeyondTheFile",
               [] {
                   vib::TFile f = vib::Sample(false, 2, 1);
                   // The file holds two points, and not even those are kept when the claim is
                   // larger than the file.
                   f.PointCountOverride = 100000;
                   return f;
               },
               0, 0, true}),
    [](const auto &info) { return std::string(info.param.Case); });

TEST(RazgonFile, AHeadCutShortReadsNothing)
{
    const QByteArray whole = vib::Sample(true, 2, 1).Bytes();
    // Each of these lengths must leave a reason in Stopped, so that a cut file can be told from a
    // complete record without channels.
    for (int size : {0, 10, 23, 26}) {
        const TRazgonVibegRecord r = Read(whole.left(size));
        EXPECT_TRUE(r.Slots.empty()) << size;
        EXPECT_FALSE(r.Stopped.isEmpty()) << size;
    }
    // The last block cut by one byte is left out, the first stays.
    const QByteArray two = vib::Sample(true, 2, 2).Bytes();
    // A block is kept whole or not at all: one missing byte costs the second channel all its
    // tables.
    const TRazgonVibegRecord r = Read(two.left(two.size() - 1));
    EXPECT_EQ(r.Slots.size(), 1u);
}

TEST(RazgonFile, HeadParsesOnlyTheTwoSignatures)
{
    const QByteArray b = vib::Sample(true, 2, 1).Bytes();
    // The span looks at the bytes of x without copying them, so x has to live until the call
    // returns.
    auto parse = [](const QByteArray &x) { return ParseRazgonVibegHeader(std::span(reinterpret_cast<const std::uint8_t *>(x.constData()), std::size_t(x.size()))); };
    const auto h = parse(b);
    ASSERT_TRUE(h);
    EXPECT_TRUE(h->Version11());
    EXPECT_EQ(h->RunUp, 1);
    EXPECT_EQ(h->Channels, 1);
    EXPECT_EQ(h->Points, 2);
    EXPECT_FALSE(parse(b.left(22)));
    QByteArray ten = b;
    // Index 4 is the last digit, so MvV11 becomes MvV10. Writing to the copy leaves b unchanged.
    ten[4] = '0';
    ASSERT_TRUE(parse(ten));
    EXPECT_FALSE(parse(ten)->Version11());
    // Index 5 is the zero after the digits, and it counts too. The head parser refuses such a
    // signature, whereas the record reader above takes an unknown one as version 10.
    ten[5] = 'x';
    EXPECT_FALSE(parse(ten));
}

TEST(RazgonFile, InvalidPointsOfTheFirstChannelLeaveEveryTable)
{
    vib::TFile f = vib::Sample(true, 6, 2);
    // Table 0 is the 1x amplitude, where -1 marks a point as invalid. Points 1 and 4 of the six
    // are to go from the speeds, the times and both channels.
    f.Channels[0].Tables[0][1] = -1;
    f.Channels[0].Tables[0][4] = -1;
    f.Channels[1].Tables[0][2] = -1;  // invalid in the second channel only: kept
    TRazgonVibegRecord r = Read(f.Bytes());
    r.RemoveInvalidPoints();
    ASSERT_EQ(r.Points, 4);
    const std::vector<int> kept{0, 2, 3, 5};
    for (int k = 0; k < 4; ++k) {
        // k counts the points after the removal and i is the same point in the file: k = 1 is file
        // point 2, k = 3 is file point 5.
        const std::size_t i = std::size_t(kept[std::size_t(k)]);
        EXPECT_EQ(r.Speed[std::size_t(k)], f.Speed[i]);
        EXPECT_EQ(r.Time[std::size_t(k)], f.Time[i]);
        for (int c = 0; c < 2; ++c)
            for (int t = 0; t < 7; ++t)
                EXPECT_EQ(r.Slots[std::size_t(c)].Tables[kFile11[t]][std::size_t(k)], f.Channels[std::size_t(c)].Tables[std::size_t(t)][i]);
    }
    // It was file point 2 and moved to index 1 when point 1 was taken out.
    EXPECT_EQ(r.Slots[1].Tables[rtAmpl1][1], -1) << "the second channel's own invalid point stays";

    vib::TFile none = vib::Sample(false, 3, 1);
    // With every point invalid the record must end up with zero points.
    for (double &a : none.Channels[0].Tables[0])
        a = -1;
    TRazgonVibegRecord e = Read(none.Bytes());
    e.RemoveInvalidPoints();
    EXPECT_EQ(e.Points, 0);
}

}  // namespace
