// Route downloads through the link runner from the simulated collector: each route-file family
// read back with its point measurements, the families' failures, the kinds without a reader,
// and the import callbacks by kind.
#include "IMPORT/link/LinkLog.h"
#include "IMPORT/link/LinkProtocol.h"
#include "IMPORT/runner/LinkRunner.h"
#include "IMPORT/sim/SimRoutes.h"
#include "IMPORT/link/LinkRigs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using linksim::RouteFamily;
using linksim::RoutePoint;

namespace {
// Reads a word, low byte first. The casts matter because char may be signed: without them a byte
// such as 0xD9 would spread its sign over the high bits. The caller must keep both bytes within
// the array.
std::uint16_t Word(const QByteArray &b, qint64 at) { return std::uint16_t(std::uint8_t(b[at]) | std::uint8_t(b[at + 1]) << 8); }
// The high word is widened before the shift, so a set top bit does not run into the sign of an
// int.
std::uint32_t Dword(const QByteArray &b, qint64 at) { return Word(b, at) | std::uint32_t(Word(b, at + 2)) << 16; }

// A collector of one kind on a loopback TCP port, its LINK.INI and a work folder.
struct Collector {
    // Tests fill the simulated device after construction and then call Start; the members used
    // here are already built when this body runs.
    explicit Collector(std::uint32_t kind)
    {
        rig.device.kind = kind;
        OpenLinkLog(dir.filePath(QStringLiteral("link.log")));
    }
    // The link object and the stop flag are global. Closing until no object is left and clearing
    // the flag keeps one test, even a failed one, from affecting the next.
    ~Collector()
    {
        while (LinkObject)
            LinkDone();
        LinkStopped = 0;
    }
    bool Start()
    {
        TIniFile ini(Ini());
        return rig.Prepare(ini, dir.path());
    }
    QString Ini() const { return dir.filePath(QStringLiteral("LINK.INI")); }
    QString Work() const { return dir.filePath(QStringLiteral("work")); }
    QStringList WorkFiles() const { return QDir(Work()).entryList(QDir::Files); }
    // Returns the content only if the work folder holds exactly one file. With none, or with a
    // stray second one, the result is empty and the comparisons that follow fail.
    QByteArray WorkFile() const
    {
        const QStringList files = WorkFiles();
        if (files.size() != 1)
            return {};
        QFile f(QDir(Work()).filePath(files[0]));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Reads route "R1" into the work folder. By default there are no import callbacks, and the
    // status texts are collected only if the caller passes a list.
    std::int32_t Read(const TLinkImportPairs &pairs = {}, std::vector<QString> *status = nullptr)
    {
        return LinkReadRouteByKind(
            Ini(), QStringLiteral("R1"), pairs,
            [status](const QString &t) {
                if (status)
                    status->push_back(t);
            },
            {}, Work());
    }
    // Declared before the rig and therefore destroyed after it, so the folder still exists while
    // the rig shuts down.
    QTemporaryDir dir;
    linktest::TcpRig rig;
};

// The bytes expected for a point address, built by the simulator's own generator: address 11 gives
// PointMeasurement(f, 110, 11).
QByteArray Measurement(RouteFamily f, std::uint16_t address) { return linksim::PointMeasurement(f, 10 * address, address); }
}  // namespace

TEST(LinkRoutes, EachFamilyIsReadBackWithItsMeasurements)
{
    struct Case {
        std::uint32_t kind;
        RouteFamily family;
    } cases[] = {{61, RouteFamily::MultiChannel}, {11, RouteFamily::MultiChannel}, {120, RouteFamily::WideChannel}, {70, RouteFamily::Orsel8},
                 {12, RouteFamily::Blocks},       {200, RouteFamily::Blocks},      {220, RouteFamily::Scope},
                 {230, RouteFamily::Scope}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        Collector col(c.kind);
        // The middle point has address 0, which means no measurement. It must keep its place in
        // the table without shifting the data of the third point.
        const std::vector<RoutePoint> points = {{{11}}, {{0}}, {{12}}};
        linksim::ServeRoute(col.rig.device, c.family, points, 500);
        ASSERT_TRUE(col.Start());
        std::vector<QString> status;
        ASSERT_EQ(col.Read({}, &status), lrOk);
        ASSERT_EQ(col.WorkFiles(), QStringList{QStringLiteral("_route_007_20090305_140209.msm")});
        // The route name sits at byte 11 of the selection block, and the zero after it shows that
        // nothing else follows.
        EXPECT_EQ(QString::fromUtf8(col.rig.device.seen().selectedRoute.mid(11, 3)), QStringLiteral("R1") + QChar(0));
        const QByteArray file = col.WorkFile();
        const QByteArray m11 = Measurement(c.family, 11), m12 = Measurement(c.family, 12);
        switch (c.family) {
        case RouteFamily::Orsel8:
        case RouteFamily::MultiChannel:
        case RouteFamily::WideChannel: {
            // The measurements follow the point table, one after the other.
            const qint64 data = 133 + 128 * 3;
            // The table ends at 133 + 384 = 517. The data of point 12 comes directly after that of
            // point 11, because the point between them adds no bytes.
            EXPECT_EQ(file.mid(data, m11.size()), m11);
            EXPECT_EQ(file.mid(data + m11.size(), m12.size()), m12);
            break;
        }
        case RouteFamily::Blocks: {
            // Each point header holds the position of its measurement, appended to the file.
            const qint64 p0 = Dword(file, 132 + 124), p1 = Dword(file, 132 + 130 + 124), p2 = Dword(file, 132 + 260 + 124);
            // Point headers are 130 bytes long from offset 132, with the position at byte 124 of
            // each, so the three positions are read at 256, 386 and 516.
            EXPECT_EQ(file.mid(p0, m11.size()), m11);
            EXPECT_EQ(p1, 0);
            EXPECT_EQ(file.mid(p2, m12.size()), m12);
            std::vector<std::uint8_t> point(file.begin() + 132, file.begin() + 132 + 130);
            // The header must still pass its check with the position filled in, so the checksum
            // has to match the stored bytes and not those the device sent.
            EXPECT_TRUE(LinkCheckRecord(point.data(), 130, 128));
            break;
        }
        case RouteFamily::Scope: {
            // Points are 160 bytes apart from offset 140. Each holds the position of its
            // measurement at 132 and the length at 136; both stay zero for the point without one.
            const qint64 e0 = 140, e1 = 300, e2 = 460;
            // The stored length may be larger than the measurement, so only the leading bytes are
            // compared.
            EXPECT_EQ(file.mid(Dword(file, e0 + 132), Dword(file, e0 + 136)).left(m11.size()), m11);
            EXPECT_GE(Dword(file, e0 + 136), std::uint32_t(m11.size()));
            EXPECT_EQ(Dword(file, e1 + 132), 0u);
            EXPECT_EQ(Dword(file, e1 + 136), 0u);
            EXPECT_EQ(file.mid(Dword(file, e2 + 132), m12.size()), m12);
            break;
        }
        // No case in the table uses this family; it has a test of its own below.
        case RouteFamily::Vik:
            break;
        }
        EXPECT_EQ(status.front(), QStringLiteral(" Поиск прибора "));
        // The point without a measurement is counted too, so the progress ends at 3/3.
        EXPECT_EQ(status.back(), QStringLiteral("Чтение точек маршрута (3/3)"));
    }
}

TEST(LinkRoutes, VikRouteToFileGoesToTheImportCallback)
{
    Collector col(61);
    // A point of this family has up to three addresses. Zeros are skipped, so the four non-zero
    // values here leave three measurements: 11, 12 and 13.
    linksim::ServeRoute(col.rig.device, RouteFamily::Vik, {{{11, 12, 0}}, {{0, 0, 0}}, {{13}}}, 500);
    ASSERT_TRUE(col.Start());
    const QString was = QDir::currentPath();
    // The route file is written under a relative name, so the current folder is moved into the
    // temporary one and put back at the end.
    ASSERT_TRUE(QDir::setCurrent(col.dir.path()));
    QByteArray got;
    std::int32_t kindSeen = -1;
    std::uint16_t entryType = 0;
    // The file is read inside the callback, which shows that it is complete by then. The 77 must
    // come back as the result of the whole call.
    const TLinkImportCallback import = [&](const QString &name, std::int32_t kind, const std::uint8_t *entry) {
        QFile f(name);
        if (f.open(QIODevice::ReadOnly))
            got = f.readAll();
        kindSeen = kind;
        entryType = std::uint16_t(entry[4] | entry[5] << 8);
        return 77;
    };
    // The callback of kind 5 stands in for a kind without its own; with none at all: -203.
    EXPECT_EQ(LinkReadRouteToFile(col.Ini(), QStringLiteral("R1"), {{5, import}}), 77);
    EXPECT_EQ(kindSeen, 61);
    EXPECT_EQ(entryType, 5);
    // Point entries are 123 bytes here, not 128, so the data begins at 133 + 369 = 502.
    const qint64 data = 133 + 123 * 3;
    const QByteArray m11 = Measurement(RouteFamily::Vik, 11), m12 = Measurement(RouteFamily::Vik, 12),
                     m13 = Measurement(RouteFamily::Vik, 13);
    EXPECT_EQ(got.mid(data, m11.size()), m11);
    EXPECT_EQ(got.mid(data + m11.size(), m12.size()), m12);
    EXPECT_EQ(got.mid(data + m11.size() + m12.size(), m13.size()), m13);
    EXPECT_TRUE(QFile::exists(QStringLiteral("_route_007_20090305_140209.msm")));
    EXPECT_EQ(LinkReadRouteToFile(col.Ini(), QStringLiteral("R1"), {}), lrTransRouteFunction);
    // 34 characters is one more than the selection block takes, and this is reported with its own
    // code.
    EXPECT_EQ(LinkReadRouteToFile(col.Ini(), QString(34, u'x'), {}), lrLenNameRoute);
    QDir::setCurrent(was);
}

TEST(LinkRoutes, FailuresAreReportedAndLeaveNoFile)
{
    struct Case {
        const char *what;
        std::uint32_t kind;
        RouteFamily family;
        std::vector<RoutePoint> points;
        bool damagedHeader;
        // Addresses whose measurement the device does not deliver.
        std::vector<std::uint16_t> missing;
        std::int32_t result;
        bool emptyRecord = false;  // the device announces the route's record without any block
    } cases[] = {
        {"kind without a reader", 62, RouteFamily::Orsel8, {{{11}}}, false, {}, lrReadRouteFunction},
        {"damaged route header", 70, RouteFamily::Orsel8, {{{11}}}, true, {}, lrRouteCRC},
        {"damaged block header", 12, RouteFamily::Blocks, {{{11}}}, true, {}, lrRouteCRC},
        {"damaged scope header", 220, RouteFamily::Scope, {{{11}}}, true, {}, lrRouteCRC},
        {"damaged point", 70, RouteFamily::Orsel8, {{{11}, true}}, false, {}, lrPointCRC},
        {"damaged block point", 243, RouteFamily::Blocks, {{{11}}, {{12}, true}}, false, {}, lrPointCRC},
        {"measurement missing", 70, RouteFamily::Orsel8, {{{11}}, {{12}}}, false, {12}, lrLoadPoint},
        // An empty route record is a failed read, not the declined-transfer answer of a record read.
        {"empty route record", 200, RouteFamily::Blocks, {{{11}}}, false, {}, lrDataRead, true},
        {"empty classic route record", 70, RouteFamily::Orsel8, {{{11}}}, false, {}, lrDataRead, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Collector col(c.kind);
        linksim::ServeRoute(col.rig.device, c.family, c.points, 500, c.missing);
        // Record 0 is the route itself. It is replaced after ServeRoute has set it up, with the
        // same points but a damaged header.
        if (c.damagedHeader)
            col.rig.device.records[0].payload = linksim::RouteFile(c.family, c.points, true);
        if (c.emptyRecord)
            col.rig.device.records[0].payload.clear();
        ASSERT_TRUE(col.Start());
        int calls = 0;
        const TLinkImportCallback import = [&](const QString &, std::int32_t, const std::uint8_t *) { return ++calls; };
        // A callback is supplied on purpose: a failed read must neither call it nor leave a
        // partial file in the work folder.
        EXPECT_EQ(col.Read({{5, import}}), c.result);
        EXPECT_TRUE(col.WorkFiles().isEmpty());
        EXPECT_EQ(calls, 0);
    }
}

// Here a missing measurement does not fail the route, unlike the kind 70 case above that ends in
// lrLoadPoint. The read succeeds and the point stays in the table.
TEST(LinkRoutes, MultiChannelPointThatFailsIsKeptWithoutItsMeasurement)
{
    Collector col(120);
    linksim::ServeRoute(col.rig.device, RouteFamily::MultiChannel, {{{11}}, {{12}}}, 500, {11});
    ASSERT_TRUE(col.Start());
    ASSERT_EQ(col.Read(), lrOk);
    const QByteArray file = col.WorkFile();
    std::vector<std::uint8_t> p0(file.begin() + 133, file.begin() + 133 + 128);
    // The word at byte 120 of the point is cleared to mark it as having no data. That changes the
    // header, so the checksum over its first 126 bytes has to be renewed as well.
    EXPECT_EQ(Word(file, 133 + 120), 0);
    EXPECT_EQ(LinkCheckSum(p0.data(), 126), Word(file, 133 + 126));
    const QByteArray m12 = Measurement(RouteFamily::MultiChannel, 12);
    // The table ends at 133 + 256 = 389, and the second measurement starts right there, with no
    // gap for the failed one.
    EXPECT_EQ(file.mid(133 + 128 * 2, m12.size()), m12);
}

TEST(LinkRoutes, ScopeRouteOfTooManyPointsIsRefused)
{
    Collector col(230);
    // All 1025 points have address 0, so no measurement can be the cause of the refusal.
    linksim::ServeRoute(col.rig.device, RouteFamily::Scope, std::vector<RoutePoint>(1025, RoutePoint{{0}}), 500);
    ASSERT_TRUE(col.Start());
    EXPECT_EQ(col.Read(), lrRouteCRC);
    EXPECT_TRUE(col.WorkFiles().isEmpty());
}
