// The Dur-3 route records: the header and coded point record sent to the collector, and the
// route file it gives back, built here field by field: only each point's first reading of a
// machine of the route is imported, damaged blocks give the link results the exchange reports.
#include "IMPORT/link/LinkLog.h"
#include "IMPORT/link/LinkProtocol.h"
#include "IMPORT/routes/RouteFile.h"
#include "IMPORT/routes/Vik3/VikRoute.h"
#include "IMPORT/runner/LinkVocabulary.h"

#include <QFile>
#include <QTemporaryDir>
#include <bit>
#include <cstring>
#include <gtest/gtest.h>

namespace {
using Bytes = std::vector<std::uint8_t>;

// Rotates the sum left by one bit and XORs in each byte, starting at 0xAAAA. Over the single byte
// 01 that gives 0x5555 XOR 1 = 0x5554. The rotation makes the order of the bytes count. It is
// worked out apart from the reader, so a change to the reader's checksum fails the tests.
std::uint16_t Sum(const std::uint8_t *p, std::size_t n)
{
    std::uint16_t s = 0xAAAA;
    for (std::size_t i = 0; i < n; ++i)
        s = std::uint16_t(((s << 1) | (s >> 15)) ^ p[i]);
    return s;
}
void W16(Bytes &b, std::size_t at, std::uint16_t v)
{
    b[at] = std::uint8_t(v);
    b[at + 1] = std::uint8_t(v >> 8);
}
// Stores the float's bits low byte first, whatever the byte order of the machine running the test.
void WF(Bytes &b, std::size_t at, float f)
{
    const std::uint32_t v = std::bit_cast<std::uint32_t>(f);
    for (int i = 0; i < 4; ++i)
        b[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}
// Copies no terminator: the zero-filled buffer ends the text, so s must be shorter than its field.
void Name(Bytes &b, std::size_t at, const char *s) { std::memcpy(&b[at], s, std::strlen(s)); }
// Sums everything before checksumAt, so those bytes must be final when this is called.
void Close(Bytes &b, std::size_t checksumAt) { W16(b, checksumAt, Sum(b.data(), checksumAt)); }

struct TPoint {
    const char *Machine, *Name;
    // Tells which of the point's three readings are in the file; the readings list must follow the
    // set flags, point by point.
    std::array<bool, 3> Flags;
};
// A reading: mode, units code, 4 samples over 8 ms with factor 2, scale 1.5, dated 2021-03-04 10:20:30.
Bytes Reading(std::uint8_t mode, std::int16_t first)
{
    Bytes h(287, 0);
    h[4] = 30, h[5] = 20, h[6] = 10;
    W16(h, 7, 2021);
    h[9] = 3, h[10] = 4, h[46] = mode, h[47] = 2;
    WF(h, 48, 8.0f);
    W16(h, 56, 4);
    WF(h, 60, 2.0f);
    WF(h, 188, 1.5f);
    // Covers bytes 0 to 42, date included; the mode, duration, count and samples behind it are
    // outside the checksum.
    Close(h, 43);
    for (std::int16_t v : {first, std::int16_t(-first), std::int16_t(1), std::int16_t(0)}) {
        h.push_back(std::uint8_t(v));
        // The cast to unsigned comes before the shift: -10 is 0xFFF6 and is stored as F6 FF.
        h.push_back(std::uint8_t(std::uint16_t(v) >> 8));
    }
    return h;
}

Bytes RouteFile(const std::vector<TPoint> &points, const std::vector<Bytes> &readings)
{
    // The file is a 45-byte selection block, an 88-byte header, a 123-byte record per point and
    // then the readings, so points begin at 45 + 88 = 133 and, with one point, readings at 256.
    // The selection block is all zeros but for its checksum.
    Bytes sel(45, 0);
    Close(sel, 43);
    Bytes head(88, 0);
    Name(head, 0, "Route");
    W16(head, 24, std::uint16_t(points.size()));
    Close(head, 86);
    Bytes out = sel;
    out.insert(out.end(), head.begin(), head.end());
    for (const TPoint &p : points) {
        Bytes r(123, 0);
        Name(r, 50, p.Machine);
        Name(r, 66, p.Name);
        for (int f = 0; f < 3; ++f)
            W16(r, 115 + 2 * std::size_t(f), p.Flags[std::size_t(f)] ? 1 : 0);
        Close(r, 121);
        out.insert(out.end(), r.begin(), r.end());
    }
    for (const Bytes &r : readings)
        out.insert(out.end(), r.begin(), r.end());
    return out;
}

struct TSaved {
    int Machine;
    std::vector<std::pair<QString, TImportZamerPtr>> Blocks;
};

std::int32_t Read(const Bytes &file, std::vector<QString> machines, std::vector<TSaved> &saved)
{
    TVikRouteSink sink;
    sink.Machines = std::move(machines);
    // The blocks are moved out of the reader's vector, so they outlive the callback.
    sink.Save = [&](int m, std::vector<std::pair<QString, TImportZamerPtr>> &blocks) { saved.push_back({m, std::move(blocks)}); };
    return ReadVikRouteBytes(file, sink);
}

class VikRoute : public ::testing::Test {
protected:
    void SetUp() override { LinkLog()->set_level(spdlog::level::off); }
};

TEST_F(VikRoute, OnlyTheFirstReadingOfAPointOfTheMachineIsImported)
{
    // Pump1/P1 has readings 1 and 3, Pump1/P2 only reading 2, Fan/P1 reading 1.
    const Bytes file = RouteFile({{"Pump1", "P1", {true, false, true}}, {"Pump1", "P2", {false, true, false}}, {"Fan", "F1", {true, false, false}}},
                                 {Reading(2, 10), Reading(2, 20), Reading(2, 30), Reading(1, 40)});
    std::vector<TSaved> saved;
    // The four readings are dealt out by the set flags: 10 and 20 to Pump1/P1, 30 to Pump1/P2, 40
    // to Fan/F1. 20 and 30 are no first readings and are read past, and Other is not in the route,
    // so two machines are saved.
    ASSERT_EQ(Read(file, {"Pump1", "Fan", "Other"}, saved), lrOk);
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0].Machine, 0);
    ASSERT_EQ(saved[0].Blocks.size(), 1u);
    EXPECT_EQ(saved[0].Blocks[0].first, "P1");
    const TImportZamer &z = *saved[0].Blocks[0].second;
    EXPECT_EQ(z.SignalType, 2);
    EXPECT_EQ(z.Units, 2);
    EXPECT_EQ(z.SampleCount, 4);
    // 8 ms over 4 samples is 0.002 s a step, and the last sample lies at 3 * 0.002.
    EXPECT_DOUBLE_EQ(z.StepX, 0.002);
    EXPECT_DOUBLE_EQ(z.LastX, 0.006);
    EXPECT_EQ(z.Samples, (std::vector<double>{20, -20, 2, 0}));
    EXPECT_DOUBLE_EQ(z.Peak, 20);
    EXPECT_DOUBLE_EQ(z.Rms, 0) << "the header's scale is no RMS: the layout import computes it";
    EXPECT_EQ((std::array<int, 6>{z.Year, z.Month, z.Day, z.Hour, z.Minute, z.Second}), (std::array<int, 6>{2021, 3, 4, 10, 20, 30}));
    EXPECT_EQ(saved[1].Machine, 1);
    ASSERT_EQ(saved[1].Blocks.size(), 1u);
    EXPECT_EQ(saved[1].Blocks[0].first, "F1");
    EXPECT_EQ(saved[1].Blocks[0].second->Samples[0], 80) << "the fourth reading in the file is the fan's";
}

TEST_F(VikRoute, DamagedFilesGiveTheirResults)
{
    const std::vector<TPoint> one = {{"Pump1", "P1", {true, false, false}}};
    const Bytes good = RouteFile(one, {Reading(2, 10)});
    const struct {
        const char *Name;
        // Damage to the blocks that describe the route ends the read with an error. A bad reading
        // header drops that reading and still gives lrOk, and a changed sample byte goes unnoticed
        // because no checksum covers it.
        std::size_t At;  // byte flipped; SIZE_MAX: the file is cut to 200 bytes
        std::int32_t Result;
        std::size_t Imported;
    } cases[] = {
        {"selection block", 10, lrRouteCRC, 0},
        {"route header", 45 + 5, lrRouteCRC, 0},
        {"point record", 133 + 60, lrPointCRC, 0},
        {"reading header", 133 + 123 + 20, lrOk, 0},
        {"reading cut", SIZE_MAX, lrLoadPoint, 0},
        {"sample value", 133 + 123 + 287 + 1, lrOk, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        Bytes file = good;
        // 133 + 123 + 200 bytes leave the reading 200 of its 287 header bytes.
        if (c.At == SIZE_MAX)
            file.resize(133 + 123 + 200);
        else
            file[c.At] ^= 0x55;
        std::vector<TSaved> saved;
        EXPECT_EQ(Read(file, {"Pump1"}, saved), c.Result);
        EXPECT_EQ(saved.size(), c.Imported);
    }
    std::vector<TSaved> saved;
    EXPECT_EQ(Read(RouteFile(one, {Reading(3, 10)}), {"Pump1"}, saved), lrOk);
    EXPECT_TRUE(saved.empty()) << "mode 3 is not imported";
    Bytes cut = good;
    // 100 bytes hold the whole selection block but 55 of the 88 header bytes.
    cut.resize(100);
    EXPECT_EQ(Read(cut, {"Pump1"}, saved), lrRouteCRC);
}

TEST_F(VikRoute, TheFileIsDeletedOnlyWhenItWasRead)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/route.dat";
    auto write = [&](const Bytes &b) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char *>(b.data()), qsizetype(b.size()));
    };
    TVikRouteSink sink;
    sink.Machines = {"Pump1"};
    // No file has been written yet. The sink also has no Save, so the successful read below must
    // manage without a receiver.
    EXPECT_EQ(ReadVikRouteFile(path, sink), lrTmpFileRoute);
    Bytes bad = RouteFile({{"Pump1", "P1", {true, false, false}}}, {Reading(2, 10)});
    bad[50] ^= 1;
    write(bad);
    EXPECT_EQ(ReadVikRouteFile(path, sink), lrRouteCRC);
    EXPECT_TRUE(QFile::exists(path)) << "a damaged download is kept";
    write(RouteFile({{"Pump1", "P1", {true, false, false}}}, {Reading(2, 10)}));
    EXPECT_EQ(ReadVikRouteFile(path, sink), lrOk);
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(VikRoute, UploadRecordsCarryTheNamesAndCodedParameters)
{
    const auto h = MakeRouteUploadHeader(QStringLiteral("  A route name longer than 15  "), 2, 7, false);
    // 15 characters take in the two spaces, the 12 of the words A route name and the space behind
    // them.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(h.data())), "A route name") << "cut to 15, then trimmed";
    EXPECT_EQ(h[22] | (h[23] << 8), 2);
    EXPECT_EQ(h[24] | (h[25] << 8), 7);
    EXPECT_EQ(h[26], 0);
    EXPECT_EQ(h[86] | (h[87] << 8), Sum(h.data(), 86));
    EXPECT_EQ(MakeRouteUploadHeader("R", 0, 0, true)[26], 1);

    TRouteItem point;
    point.SetInt(TRouteItem::oSignalType, 4);
    point.SetInt(TRouteItem::oUnits, 1);
    point.SetInt(TRouteItem::oLines, 400);
    point.SetDouble(TRouteItem::oF0, 0);
    point.SetDouble(TRouteItem::oFN, 1000);
    // 0x104 is 260; one byte is sent, so 4 arrives.
    point.SetInt(TRouteItem::oAverages, 0x104);
    point.Bytes[TRouteItem::oTachoStart] = 1;
    QString why;
    // The five names fill the 16-byte slots from byte 1 on, so the fourth, the machine, lands at
    // 49 and the fifth at 65.
    const auto r = MakeVikRoutePoint({"Station", "Shop", "", "Pump 1", " Bearing 1 "}, point, why);
    ASSERT_TRUE(r) << why.toStdString();
    EXPECT_EQ((*r)[0], 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&(*r)[1])), "Station");
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&(*r)[49])), "Pump 1");
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&(*r)[65])), "Bearing 1");
    EXPECT_EQ((*r)[81], 1) << "spectrum";
    EXPECT_EQ((*r)[82], 3) << "displacement";
    EXPECT_EQ((*r)[83], *LinkLinesCode(400));
    EXPECT_EQ((*r)[84], LinkLowFreqCode(0));
    EXPECT_EQ((*r)[85], *LinkHighFreqCode(1000));
    EXPECT_EQ((*r)[86], 4) << "the low byte of the averages";
    EXPECT_EQ((*r)[87], 1);
    for (int i = 88; i < kVikRoutePointSize; ++i)
        EXPECT_EQ((*r)[std::size_t(i)], 0);
    // 6400 lines have no code, so there is no record and why must say so.
    point.SetInt(TRouteItem::oLines, 6400);
    EXPECT_FALSE(MakeVikRoutePoint({}, point, why));
    EXPECT_FALSE(why.isEmpty());
}
}  // namespace
