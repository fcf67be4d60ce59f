// The maker's collectors' route records: the point record an upload sends, and the route files a
// download gives back in their three layouts, read into each machine's readings, with the damage
// and the stated offsets that run past the file reported.
#include "IMPORT/link/LinkProtocol.h"
#include "IMPORT/orsel/OrselFiles.h"
#include "IMPORT/routes/Orsel/OrselRoute.h"
#include "IMPORT/routes/RouteFile.h"
#include "IMPORT/routes/RouteBytes.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>

using orselfiles::TPoint;
using recbytes::TRec;

namespace {
std::uint16_t Word(const std::uint8_t *p) { return std::uint16_t(p[0] | p[1] << 8); }

// What a read gave each machine: the titles and first samples of its blocks.
struct TGot {
    // The key is the machine's name, and the pairs stay in the order the blocks arrived. Looking a
    // name up with [] adds an empty entry, so a machine that got nothing reads as an empty list.
    std::map<QString, std::vector<std::pair<QString, double>>> ByMachine;
    int Saves = 0;
};

// The sink keeps a reference to got, which must outlive it, but its own copy of the machine names.
TOrselRouteSink Sink(TGot &got, std::vector<QString> machines)
{
    TOrselRouteSink s;
    s.Machines = machines;
    // The reader names a machine by its index in Machines, so the same list must turn m back into
    // a name. A block without samples is recorded with 0.
    s.Save = [&got, machines](int m, TImportZamerList &blocks) {
        ++got.Saves;
        for (const TImportZamerPtr &z : blocks)
            got.ByMachine[machines[std::size_t(m)]].emplace_back(z->Title, z->Samples.empty() ? 0.0 : z->Samples[0]);
    };
    return s;
}

std::int32_t Read(std::uint32_t kind, const TRec &file, TGot &got, std::vector<QString> machines)
{
    return ReadOrselRouteBytes(kind, file.Span(), Sink(got, std::move(machines)));
}
}  // namespace

// The record is 119 bytes: a 16-bit number, five name slots of 16 bytes from offset 2, six 16-bit
// words from 82, the tacho byte at 94 and zeros to the end.
TEST(OrselPointRecord, HoldsTheNamesAndParametersAtTheirOffsets)
{
    TRouteItem point;
    point.SetKind(kRouteKindPoint);
    point.SetName(QStringLiteral("  P12  "));
    point.SetInt(TRouteItem::oSignalType, 0x30004);
    point.SetInt(TRouteItem::oUnits, 2);
    point.SetInt(TRouteItem::oLines, 1600);
    // 2.5 tells rounding half up (3) from rounding half to even (2), and 999.4 tells rounding to
    // the nearest from rounding up.
    point.SetDouble(TRouteItem::oF0, 2.5);
    point.SetDouble(TRouteItem::oFN, 999.4);
    point.SetInt(TRouteItem::oAverages, 8);
    point.Bytes[TRouteItem::oTachoStart] = 1;
    // The names cover the edge cases of a slot: spaces on both sides, an empty name, and one of 19
    // characters, longer than a slot takes.
    const TRoutePointNames names{QString::fromUtf8("  Станция 1 "), QStringLiteral("Shop"), QString(),
                                 QString::fromUtf8("Насос питательный 1"), QStringLiteral("  P12  ")};
    const auto r = MakeOrselRoutePoint(258, names, point);
    ASSERT_EQ(r.size(), 119u);
    EXPECT_EQ(Word(&r[0]), 258);
    auto slot = [&](int at) { return QByteArray(reinterpret_cast<const char *>(&r[std::size_t(at)]), 16); };
    auto expected = [](const QString &text) {
        QByteArray b = routebytes::Cp1251(text);
        b.resize(16, '\0');
        return b;
    };
    EXPECT_EQ(slot(2), expected(QString::fromUtf8("Станция 1")));
    EXPECT_EQ(slot(18), expected(QStringLiteral("Shop")));
    EXPECT_EQ(slot(34), QByteArray(16, '\0'));
    // The first 15 characters, then trimmed: "Насос питательн".
    EXPECT_EQ(slot(50), expected(QString::fromUtf8("Насос питательн")));
    EXPECT_EQ(slot(66), expected(QStringLiteral("P12")));
    EXPECT_EQ(Word(&r[82]), 4);  // the low 16 bits of the type
    EXPECT_EQ(Word(&r[84]), 2);
    EXPECT_EQ(Word(&r[86]), 1600);
    EXPECT_EQ(Word(&r[88]), 3);  // 2.5 Hz to the nearest whole number
    EXPECT_EQ(Word(&r[90]), 999);
    EXPECT_EQ(Word(&r[92]), 8);
    EXPECT_EQ(r[94], 1);
    for (std::size_t i = 95; i < 119; ++i)
        EXPECT_EQ(r[i], 0) << i;
}

// The tags 100, 200 and 300, put into the first kept sample of the readings, tell which reading a
// block came from.
TEST(OrselRouteFile, ClassicReadingsGoToTheirMachinesTitledWithTheirPoints)
{
    struct Case {
        std::uint32_t kind;
        TRec (*reading)();
        std::size_t firstSampleAt;  // the first sample of the first channel kept
        int blocks;                 // kept channels of a reading
    } cases[] = {{11, records::Rev1, 45 + 242, 1},
                 {61, records::Rev1, 45 + 242, 1},
                 {120, records::OrselS, 45 + 246, 1},
                 {70, [] { return records::Orsel8(); }, 45 + 16 + 1228 + 8, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        auto tagged = [&](int tag) {
            TRec r = c.reading();
            r.I16(c.firstSampleAt, std::int16_t(tag));
            if (c.kind == 70)
                r.Sum(43, 0, 43);
            return r;
        };
        // P2 has no reading and must give no block, nor may it shift P3's reading to another
        // place. FAN lies between PUMP's points, so the reader has to group the points by machine
        // name.
        const TRec file = orselfiles::Classic({{"PUMP", "P1", tagged(100)},
                                               {"FAN", "F1", tagged(200)},
                                               {"PUMP", "P2", TRec()},
                                               {"PUMP", "P3", tagged(300)}});
        TGot got;
        // The machines are asked for in another order than the file has them, and GONE is not in
        // the file at all; neither is an error, and GONE gets no Save.
        ASSERT_EQ(Read(c.kind, file, got, {"FAN", "PUMP", "GONE"}), lrOk);
        EXPECT_EQ(got.Saves, 2);
        const auto &pump = got.ByMachine["PUMP"];
        ASSERT_EQ(pump.size(), std::size_t(2 * c.blocks));
        EXPECT_EQ(pump.front().first, QStringLiteral("P1"));
        EXPECT_EQ(pump.back().first, QStringLiteral("P3"));
        // Each reading's samples come from its own place: P3 carries three times P1's tag.
        ASSERT_NE(pump.front().second, 0.0);
        // P1's channels fill the first c.blocks places, so this index is P3's first channel.
        // Ratios are compared because a scale common to both readings cancels out: 300 / 100 = 3.
        EXPECT_DOUBLE_EQ(pump[std::size_t(c.blocks)].second, 3 * pump.front().second);
        ASSERT_EQ(got.ByMachine["FAN"].size(), std::size_t(c.blocks));
        EXPECT_DOUBLE_EQ(got.ByMachine["FAN"][0].second, 2 * pump.front().second);
    }
}

// A reading that fails its check does not fail the whole file: the result stays lrOk and the walk
// goes on to P2.
TEST(OrselRouteFile, NineChannelReadingThatFailsItsCheckIsSkippedNotImported)
{
    TRec bad = records::Orsel8();
    bad.B[43] ^= 0x5A;
    const TRec file = orselfiles::Classic({{"PUMP", "P1", bad}, {"PUMP", "P2", records::Orsel8()}});
    TGot got;
    ASSERT_EQ(Read(70, file, got, {"PUMP"}), lrOk);
    ASSERT_EQ(got.ByMachine["PUMP"].size(), 2u);
    EXPECT_EQ(got.ByMachine["PUMP"][0].first, QStringLiteral("P2"));
}

TEST(OrselRouteFile, IndexedReadingsFollowTheirOffsetAndChannelMode)
{
    const TRec item = orselfiles::CheckedMultiItem(records::MultiItem());
    TRec damaged = item;
    damaged.B[28 + 12] ^= 0x11;
    for (std::uint32_t kind : {12u, 71u}) {
        SCOPED_TRACE(kind);
        const TRec file = orselfiles::Indexed({{"PUMP", "P1", item, 2},
                                               {"FAN", "F1", item, 4},
                                               {"PUMP", "P2", TRec(), 2},
                                               {"PUMP", "P3", damaged, 4},
                                               {"PUMP", "P4", item, 4}});
        TGot got;
        ASSERT_EQ(Read(kind, file, got, {"PUMP", "FAN"}), lrOk);
        std::vector<QString> pump;
        for (const auto &[title, first] : got.ByMachine["PUMP"])
            pump.push_back(title);
        // P1 gives one block in mode 2 and P4 two in mode 4. P2 has no item and P3 fails its
        // check, so both are passed over while the result stays lrOk.
        EXPECT_EQ(pump, (std::vector<QString>{"P1", "P4", "P4"}));
        ASSERT_EQ(got.ByMachine["FAN"].size(), 2u);
        // Mode 4 takes the second channel from the item the first links to.
        EXPECT_NE(got.ByMachine["FAN"][0].second, got.ByMachine["FAN"][1].second);
    }
}

TEST(OrselRouteFile, DirectoryMeasurementsGoToTheMachineEntryTheyName)
{
    struct Case {
        std::uint32_t kind;
        TRec (*reading)();
    } cases[] = {{230, records::Tavro2}, {220, records::NordaScope2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        const TRec file = orselfiles::Directory({{"PUMP", "P1", c.reading()}, {"FAN", "F1", c.reading()}, {"PUMP", "P2", c.reading()}});
        TGot got;
        ASSERT_EQ(Read(c.kind, file, got, {"PUMP", "FAN", "GONE"}), lrOk);
        EXPECT_EQ(got.Saves, 2);
        ASSERT_FALSE(got.ByMachine["PUMP"].empty());
        EXPECT_EQ(got.ByMachine["PUMP"].front().first, QStringLiteral("P1"));
        EXPECT_EQ(got.ByMachine["PUMP"].back().first, QStringLiteral("P2"));
        // A reading may give several blocks, so the counts are compared rather than fixed: PUMP
        // has two readings of the same kind, FAN one.
        EXPECT_EQ(got.ByMachine["PUMP"].size(), 2 * got.ByMachine["FAN"].size());
    }
}

TEST(OrselRouteFile, DirectoryReadStopsBeforeTheNextMachineWhenTheUserStopped)
{
    const TRec file = orselfiles::Directory({{"PUMP", "P1", records::Tavro2()}, {"FAN", "F1", records::Tavro2()}});
    TGot got;
    TOrselRouteSink sink = Sink(got, {"PUMP", "FAN"});
    // Turns true with the first Save, so PUMP is finished and the stop is seen before FAN is
    // handed over.
    sink.Stopped = [&got] { return got.Saves > 0; };
    EXPECT_EQ(ReadOrselRouteBytes(230, file.Span(), sink), lrStopped);
    EXPECT_EQ(got.Saves, 1);
    EXPECT_TRUE(got.ByMachine["FAN"].empty());
}

// In the classic cases P1 can be intact while P2's record or reading is damaged, and still nothing
// may reach Save, so the reader must check the whole file first.
TEST(OrselRouteFile, DamageAndOffsetsPastTheFileAreReportedBeforeAnythingIsSaved)
{
    const TRec classic = orselfiles::Classic({{"PUMP", "P1", records::Rev1()}, {"PUMP", "P2", records::Rev1()}});
    const TRec indexed = orselfiles::Indexed({{"PUMP", "P1", orselfiles::CheckedMultiItem(records::MultiItem()), 2}});
    const TRec directory = orselfiles::Directory({{"PUMP", "P1", records::Tavro2()}});
    auto flip = [](TRec r, std::size_t at) {
        r.B[at] ^= 0x40;
        return r;
    };
    auto cut = [](TRec r, std::size_t size) {
        r.B.resize(size);
        return r;
    };
    // The block's check is written anew after the change. Otherwise a changed field inside the
    // block would fail the check, and the stated value itself would not be what is tested. The
    // field's offset counts from the start of the block.
    auto put32 = [](TRec r, std::size_t at, std::uint32_t v, std::size_t from, std::size_t n, std::size_t field) {
        return r.U32(at, v).BlockSum(from, n, field);
    };
    // A classic file's point records start at 133 and take 128 bytes each, so a flip at 133 + 128
    // + 60 = 321 hits the second point. A cut to 100 bytes ends before the first.
    const std::size_t classicPoints = 45 + 88, indexedPoint = 132;
    // The expected code tells how far the read got: lrRouteCRC for the leading blocks, lrPointCRC
    // for the point records or their count, lrLoadPoint for the readings they refer to.
    struct Case {
        const char *what;
        std::uint32_t kind;
        TRec file;
        std::int32_t result;
    } cases[] = {
        {"selection block", 11, flip(classic, 20), lrRouteCRC},
        {"route header", 11, flip(classic, 45 + 5), lrRouteCRC},
        {"shorter than the header", 11, cut(classic, 100), lrRouteCRC},
        {"point record", 11, flip(classic, classicPoints + 128 + 60), lrPointCRC},
        {"point records cut", 11, cut(classic, classicPoints + 128 + 10), lrPointCRC},
        {"reading cut", 11, cut(classic, classic.B.size() - 3), lrLoadPoint},
        {"reading without its block", 11, cut(classic, classicPoints + 2 * 128 + 287 + 8 * 2 + 100), lrLoadPoint},
        {"indexed lead block", 12, flip(indexed, 3), lrRouteCRC},
        {"indexed header", 12, flip(indexed, 44 + 3), lrRouteCRC},
        {"indexed point", 12, flip(indexed, indexedPoint + 3), lrPointCRC},
        {"indexed offset past the file", 12, put32(indexed, indexedPoint + 124, 1u << 30, indexedPoint, 130, 128), lrLoadPoint},
        {"indexed offset at the end", 240, put32(indexed, indexedPoint + 124, std::uint32_t(indexed.B.size()) - 4, indexedPoint, 130, 128), lrLoadPoint},
        {"directory header", 230, flip(directory, 5), lrRouteCRC},
        {"directory count", 230, put32(directory, 68, 1000, 0, 140, 138), lrPointCRC},
        {"directory data past the file", 230, put32(directory, 140 + 160 + 136, 1u << 20, 0, 140, 138), lrLoadPoint},
        {"kind without a reader", 60, classic, lrReadRouteFunction},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TGot got;
        EXPECT_EQ(Read(c.kind, c.file, got, {"PUMP"}), c.result);
        EXPECT_EQ(got.Saves, 0);
    }
}

TEST(OrselRouteFile, FileIsDeletedAfterAFinishedWalkAndKeptAfterAFailure)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("_route_007.msm"));
    // The local QFile closes when the lambda returns, so the bytes are written out before the
    // reader opens the path.
    auto write = [&](const TRec &r) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(r.Bytes());
    };
    TGot got;
    // No file has been written yet; a missing file has its own code, apart from those for damage.
    EXPECT_EQ(ReadOrselRouteFile(11, path, Sink(got, {"PUMP"})), lrTmpFileRoute);
    write(orselfiles::Classic({{"PUMP", "P1", records::Rev1()}}));
    EXPECT_EQ(ReadOrselRouteFile(11, path, Sink(got, {"PUMP"})), lrOk);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(got.Saves, 1);
    TRec bad = orselfiles::Classic({{"PUMP", "P1", records::Rev1()}});
    bad.B[2] ^= 1;
    write(bad);
    EXPECT_EQ(ReadOrselRouteFile(11, path, Sink(got, {"PUMP"})), lrRouteCRC);
    EXPECT_TRUE(QFile::exists(path));
}
