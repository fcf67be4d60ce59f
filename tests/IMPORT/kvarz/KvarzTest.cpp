/*
 * Checks the Kvarz exchange on two levels. The KvarzRecords cases call the packing, key and
 * decoding functions directly and compare bytes and numbers. The KvarzLine cases run UploadRoute,
 * DownloadRoute or a bare TKvarzLink against a simulated collector whose serial path is put into
 * LinkParams.ComDevices, then compare what the simulator recorded, what the save callback received
 * and which messages were shown. LinkParams, LinkStopped and ArchiveRoot are shared by the whole
 * process, so the fixture sets them before each case and restores or frees them after it. A case
 * that needs the simulator starts its session before the link opens.
 */
#include "IMPORT/routes/Kvarz/KvarzExchange.h"
#include "IMPORT/routes/Kvarz/KvarzLink.h"
#include "IMPORT/routes/Kvarz/KvarzRecords.h"
#include "IMPORT/routes/RouteBytes.h"
#include "IMPORT/routes/RouteLevel.h"
#include "IMPORT/sim/kvarz/SimKvarz.h"

#include "IMPORT/link/Link.h"
#include "IMPORT/link/LinkParams.h"
#include "archive/AgregatLevel.h"
#include "archive/ArchiveGlobals.h"
#include "archive/ArchiveRoot.h"
#include "archive/ProgLevels.h"
#include "core/Helpers.h"
#include "core/ResText.h"
#include "fixtures/ArchiveFixture.h"
#include "fixtures/LevelLookup.h"
#include "platform/DialogSeam.h"
#include "platform/TextCodec.h"

#include <QTimer>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <thread>

using namespace kvarz;

namespace {

// Low byte first. The casts matter because QByteArray holds char: where char is signed, a byte
// such as 0xFF would otherwise extend its sign over the high byte.
int Word(const QByteArray &b, int at) { return std::uint8_t(b[at]) | (std::uint8_t(b[at + 1]) << 8); }
float Float(const QByteArray &b, int at)
{
    // The bit pattern is built from the bytes low first, so the result does not depend on the byte
    // order of the machine running the test.
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= std::uint32_t(std::uint8_t(b[at + i])) << (8 * i);
    float f;
    // Copying the bits keeps within the aliasing rules, which reading v through a float pointer
    // would break.
    std::memcpy(&f, &v, 4);
    return f;
}

TEST(KvarzRecords, ClockPacking)
{
    // The fields fill 32 bits from the top: year 6, month 4, day 5, hour 5, minute 6, second 6.
    // The year counts from 1994, so 2024 is stored as 30.
    const std::uint32_t p = PackTime(2024, 3, 5, 14, 7, 9);
    EXPECT_EQ(p >> 26, 30u);
    EXPECT_EQ((p >> 22) & 0xF, 3u);
    EXPECT_EQ((p >> 17) & 0x1F, 5u);
    EXPECT_EQ((p >> 12) & 0x1F, 14u);
    EXPECT_EQ((p >> 6) & 0x3F, 7u);
    EXPECT_EQ(p & 0x3F, 9u);
    const TPackedTime t = UnpackTime(p);
    // The unpacked year counts from 1900, not from the packed base: 30 + 94 = 124. A caller that
    // wants the calendar year has to add 1900.
    EXPECT_EQ((std::vector<int>{t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second}), (std::vector<int>{124, 3, 5, 14, 7, 9}));
    const auto c = ClockPacket(p);
    EXPECT_EQ(c[0], 0x8F);
    // The two bytes after the sum are 0 and then 4 here, while Packet below puts the count 2 first
    // and the 0 after it. Building the clock packet with Packet would swap them.
    EXPECT_EQ(c[2], 0x00);
    EXPECT_EQ(c[3], 0x04);
    EXPECT_EQ(c[4] | (c[5] << 8) | (c[6] << 16) | (std::uint32_t(c[7]) << 24), p);
    // The sum covers the payload only and keeps its low 8 bits; the type and length bytes are not
    // part of it.
    EXPECT_EQ(c[1], std::uint8_t(c[4] + c[5] + c[6] + c[7]));
    // An empty payload has sum 0.
    EXPECT_EQ(Packet(0x0B, {}), (std::vector<std::uint8_t>{0x0B, 0, 0, 0}));
    // These bytes overflow the one-byte sum: 0xF0 + 0x20 = 0x110, of which 0x10 is sent.
    const std::uint8_t two[] = {0xF0, 0x20};
    EXPECT_EQ(Packet(0x08, two), (std::vector<std::uint8_t>{0x08, 0x10, 2, 0, 0xF0, 0x20}));
}

TEST(KvarzRecords, SpeedCodes)
{
    // Codes 5 to 9 have a speed of their own; the others tried here, on both sides of that range,
    // fall back to 9600.
    const std::pair<int, int> cases[] = {{5, 9600}, {6, 19200}, {7, 38400}, {8, 57600}, {9, 115200}, {3, 9600}, {0, 9600}, {10, 9600}};
    for (const auto &[code, baud] : cases)
        EXPECT_EQ(SpeedOfCode(code), baud) << code;
    // An unknown code is answered with 5, the code of the 9600 that SpeedOfCode falls back to, so
    // both ends settle on the same speed.
    EXPECT_EQ(SpeedCode(3), 5);
}

TEST(KvarzRecords, KeyTable)
{
    // The route key is the sum of the name's bytes, 65 + 66 = 131. The parent key adds the
    // parent's bytes to it and multiplies by 5, so "Shop" gives (131 + 410) x 5 = 2705, still
    // below the modulus.
    const std::uint16_t k1 = RouteKey("AB");
    EXPECT_EQ(k1, 131);
    // A Latin parent name: its DOS form is its stored form.
    EXPECT_EQ(ParentKey(k1, "Shop"), ((131 + 'S' + 'h' + 'o' + 'p') * 5) % 65535);
    // A Cyrillic one is summed in the DOS code page: "Цех" is 0x96 0xA5 0xE5 there.
    EXPECT_EQ(ParentKey(0, QString::fromUtf8("Цех")), ((0x96 + 0xA5 + 0xE5) * 5) % 65535);
    // The route key sums the name as stored (Windows code page): "Я" is 0xDF.
    EXPECT_EQ(RouteKey(QString::fromUtf8("ЯЯ")), 2 * 0xDF);
    // A machine's key is k2 + n - 1, a point's is the machine key + 2k - 1 and a measurement's is
    // one more than its point's: for 1000, 3, 2 that is 1002, then 1002 + 3 = 1005, then 1006.
    // Keys of different levels can coincide, as machine 2 and point 1 of machine 1 would both be
    // 1001 here, so a key has to be read together with its record type.
    const struct { std::uint16_t k2; int n, k; std::uint16_t machine, point, measurement; } cases[] = {
        {1000, 1, 1, 1000, 1001, 1002},
        {1000, 3, 2, 1002, 1005, 1006},
        {65534, 2, 1, 0, 1, 2},       // the sums wrap at 65535
        {65533, 1, 1, 65533, 65534, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.k2);
        const std::uint16_t mk = MachineKey(c.k2, c.n);
        EXPECT_EQ(mk, c.machine);
        EXPECT_EQ(PointKey(mk, c.k), c.point);
        EXPECT_EQ(MeasurementKey(PointKey(mk, c.k)), c.measurement);
    }
    // Three outcomes: the two-word name of 13 characters gives its second word, the 7-character
    // name stays whole although it too has a space, and the single 10-letter word is cut to 8.
    EXPECT_EQ(MachineShortName(QString::fromUtf8("Насос сетевой")), QString::fromUtf8("сетевой"));
    EXPECT_EQ(MachineShortName(QString::fromUtf8("Насос 1")), QString::fromUtf8("Насос 1"));
    EXPECT_EQ(MachineShortName(QString::fromUtf8("Вентилятор")), QString::fromUtf8("Вентилят"));
}

// Builds a measuring point for SetupRecord. The averages are fixed at 8, which the test reads back
// at offset 82, and f0 and fn are in Hz with or without the tacho.
TRouteItem Point(int type, int units, int lines, double f0, double fn, bool tacho)
{
    TRouteItem p;
    p.SetName("T1");
    p.SetKind(kRouteKindPoint);
    p.SetInt(TRouteItem::oSignalType, type);
    p.SetInt(TRouteItem::oUnits, units);
    p.SetInt(TRouteItem::oLines, lines);
    p.SetInt(TRouteItem::oAverages, 8);
    p.SetDouble(TRouteItem::oF0, f0);
    p.SetDouble(TRouteItem::oFN, fn);
    p.Bytes[TRouteItem::oTachoStart] = tacho ? 1 : 0;
    return p;
}

TEST(KvarzRecords, SetupRecordBandAndLength)
{
    // The shaft frequency of 25 Hz has no effect on this record, because the point has no tacho;
    // its band stays in Hz.
    const QByteArray plain = SetupRecord(77, Point(4, 2, 400, 10, 1000, false), 25);
    ASSERT_EQ(plain.size(), kSetupRecordSize);
    EXPECT_EQ(std::uint8_t(plain[0]), 0xFF);
    EXPECT_EQ(Word(plain, 2), 77);
    EXPECT_EQ(plain.mid(4, 7), DosBytes(QString::fromUtf8("Замер 1")));
    // The route's codes are translated: signal type 4 becomes 5 in byte 62, and 400 lines become
    // code 2 in byte 66. Below, type 2 becomes 6 and 800 lines become 3, so each doubling of the
    // lines adds one. Byte 84 is the tacho flag.
    EXPECT_EQ((std::vector<int>{plain[62], plain[64], plain[65], plain[66], plain[68], plain[69], plain[84], plain[93]}), (std::vector<int>{5, 2, 1, 2, 1, 1, 0, 2}));
    EXPECT_FLOAT_EQ(Float(plain, 70), 10);
    EXPECT_FLOAT_EQ(Float(plain, 74), 1000);
    EXPECT_FLOAT_EQ(Float(plain, 78), 400);  // 400 / 1000 x 1000 ms
    EXPECT_EQ(Word(plain, 82), 8);
    EXPECT_EQ(std::uint8_t(plain[95]), 0xFE);
    // std::isinf accepts both signs, so the sign is compared as well: plus infinity at 96, minus
    // infinity at 100.
    EXPECT_TRUE(std::isinf(Float(plain, 96)) && Float(plain, 96) > 0);
    EXPECT_TRUE(std::isinf(Float(plain, 100)) && Float(plain, 100) < 0);
    EXPECT_EQ(Word(plain, 126) | (Word(plain, 128) << 16), 0x32936585);
    EXPECT_FLOAT_EQ(Float(plain, 130), 16.9f);
    // With the tacho the band is in orders of the shaft frequency (25 Hz).
    const QByteArray tacho = SetupRecord(77, Point(2, 4, 800, 5, 500, true), 25);
    EXPECT_EQ((std::vector<int>{tacho[62], tacho[64], tacho[65], tacho[66], tacho[84]}), (std::vector<int>{6, 1, 2, 3, 1}));
    // The band is kept in hundredths of an order: 5 / 25 = 0.2 is stored as 20, and 500 / 25 = 20
    // as 2000.
    EXPECT_FLOAT_EQ(Float(tacho, 70), 20);
    EXPECT_FLOAT_EQ(Float(tacho, 74), 2000);
    EXPECT_FLOAT_EQ(Float(tacho, 78), 4000);  // round(800 / 500 x 25) x 100
    EXPECT_EQ(LinesCode(1600), 4);
}

QByteArray HeaderPayload(std::uint8_t kind, std::uint8_t units, std::uint16_t count, std::uint8_t amplitude, std::uint8_t order = 0)
{
    // Only Time, Rpm and Span are read back from this object; the arguments go straight into the
    // payload bytes below.
    kvsim::TSimMeasurement m;
    m.Kind = kind;
    m.Units = units;
    m.CountField = count;
    m.AmplitudeMode = amplitude;
    m.OrderFlag = order;
    m.Span = 400;
    m.Rpm = 1500;
    m.Time = PackTime(2024, 3, 5, 14, 7, 9);
    // Zero filled, so a field that is not written below decodes as 0.
    QByteArray h(147, '\0');
    h[5] = char(m.Time & 0xFF);
    h[6] = char((m.Time >> 8) & 0xFF);
    h[7] = char((m.Time >> 16) & 0xFF);
    h[8] = char(m.Time >> 24);
    // The reverse of Float above: it writes the bit pattern low byte first.
    auto putf = [&h](int at, float f) {
        std::uint32_t v;
        std::memcpy(&v, &f, 4);
        for (int i = 0; i < 4; ++i)
            h[at + i] = char((v >> (8 * i)) & 0xFF);
    };
    // 2.5 is the overall rms the device reports, and the 0.5 after it is the scale each stored
    // value is multiplied by. Both are exact in binary, so the cases can compare doubles without a
    // float rounding error.
    putf(9, 2.5f);
    putf(21, 0.5f);
    h[25] = char(count & 0xFF);
    h[26] = char(count >> 8);
    putf(29, m.Rpm);
    h[91] = char(kind);
    h[93] = char(units);
    h[121] = char(order);
    h[133] = char(amplitude);
    putf(135, m.Span);
    return h;
}

// The span does not own the bytes, so the array passed in must outlive every use of the result.
std::span<const std::uint8_t> S(const QByteArray &b) { return std::span(reinterpret_cast<const std::uint8_t *>(b.constData()), std::size_t(b.size())); }

TEST(KvarzRecords, ReadingsFromTheHeaderAndBlocks)
{
    // A spectrum of five values has its last line at the span, so the step is 400 / 4 = 100. A
    // signal divides by the count, 0.4 / 5 = 0.08, its span of 400 ms being turned into seconds.
    // For a spectrum the factor gives peak amplitudes: 1.4142 from rms, 1 from peak, and 0.5 x
    // 1000 = 500 from peak-to-peak in millimetres. The header's rms is kept only in the first
    // case.
    const struct { const char *what; std::uint8_t kind, units, amplitude, order; int type, zunits; double factor, step, last, rms; } cases[] = {
        {"velocity spectrum, rms amplitudes", 5, 2, 0, 0, 4, 2, 1.4142, 400.0 / 4, 400, 2.5},
        {"velocity spectrum, peak amplitudes", 5, 2, 1, 0, 4, 2, 1.0, 400.0 / 4, 400, 0},
        {"displacement spectrum in mm, peak-to-peak", 5, 4, 2, 0, 4, 1, 500.0, 400.0 / 4, 400, 0},
        {"spectrum in orders", 5, 3, 1, 1, 4, 1, 1.0, 400.0 / 4 * 50, 400 * 50, 0},
        {"acceleration signal", 6, 1, 0, 0, 2, 4, 1.0, 0.4 / 5, 0.4, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray hp = HeaderPayload(c.kind, c.units, 5, c.amplitude, c.order);
        const TMeasurementHeader h = DecodeHeader(S(hp));
        TRefusal why = rfNone;
        TReading r = StartReading(h, why);
        // An assertion rather than an expectation, because the lines below dereference Record,
        // which is null after a refusal.
        ASSERT_TRUE(r.Record);
        EXPECT_EQ(r.Record->SignalType, c.type);
        EXPECT_EQ(r.Record->Units, c.zunits);
        EXPECT_DOUBLE_EQ(r.Record->StepX, c.step);
        EXPECT_DOUBLE_EQ(r.Record->LastX, c.last);
        EXPECT_DOUBLE_EQ(r.Record->Rms, c.rms);
        EXPECT_EQ(r.Record->Flags, c.order ? 2 : 0);
        EXPECT_EQ((std::vector<int>{r.Record->Year, r.Record->Month, r.Record->Day, r.Record->Hour, r.Record->Minute, r.Record->Second}),
                  (std::vector<int>{2024, 3, 5, 14, 7, 9}));
        // Seven values arrive in two blocks for a count of five: the rest is dropped.
        const QByteArray b1("\x00\x04\x00\xFE\xFF\x02\x00", 7);  // 4, -2, 2
        // The length is passed because the literal contains zero bytes, at which a constructor
        // without it would stop. The first byte precedes the values and is not one of them; after
        // it come 16-bit values, low byte first.
        const QByteArray b2("\x01\x06\x00\x08\x00\x0A\x00\x0C\x00", 9);  // 6, 8, 10, 12
        EXPECT_EQ(AddBlock(r, h, S(b1)), 0);
        // The result is the number of values dropped: 3 + 4 arrived against a count of 5, so 2 are
        // too many.
        EXPECT_EQ(AddBlock(r, h, S(b2)), 2);
        ASSERT_EQ(r.Record->Samples.size(), 5u);
        const double f = 0.5 * c.factor;
        const double second = c.kind == 5 ? 0 : -2 * f;  // negative spectrum lines become 0
        EXPECT_EQ(r.Record->Samples, (std::vector<double>{4 * f, second, 2 * f, 6 * f, 8 * f}));
        EXPECT_DOUBLE_EQ(r.Record->Peak, 8 * f);
    }
    // A count of 1 is refused for a spectrum, where count - 1 would make the step a division by
    // zero, and for a signal too. The reason comes back through the second argument.
    const struct { const char *what; QByteArray header; TRefusal why; } refused[] = {
        {"kind", HeaderPayload(7, 2, 5, 0), rfKind},
        {"units", HeaderPayload(5, 9, 5, 0), rfUnits},
        {"one value", HeaderPayload(5, 2, 1, 0), rfCount},
        {"one signal value", HeaderPayload(6, 2, 1, 0), rfCount},
        {"no value", HeaderPayload(6, 2, 0, 0), rfCount},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.what);
        TRefusal why = rfNone;
        EXPECT_FALSE(StartReading(DecodeHeader(S(c.header)), why).Record);
        EXPECT_EQ(why, c.why);
    }
}

// ---- against the simulated collector ----

class KvarzLine : public ::testing::Test {
protected:
    fixture::TArchiveFixture fx;
    kvsim::SimKvarz sim;
    std::array<QString, kLinkComPorts> saved;
    // The text of every dialog shown since the case began or last cleared it, in order.
    QStringList shown;
    QString routePath;
    // Taken from the tree under ArchiveRoot, so it can be used only until TearDown frees that
    // root.
    TDBLevel *station = nullptr;
    const QString kStation = QString::fromUtf8("Станция 1");
    void SetUp() override
    {
        ASSERT_TRUE(sim.Ok());
        saved = LinkParams.ComDevices;
        // Port numbers count from 1, so index 1 is the port 2 that the cases open. Index 0 names a
        // path that does not exist, which makes opening port 1 fail.
        LinkParams.ComDevices[1] = sim.SlavePath();
        LinkParams.ComDevices[0] = QStringLiteral("/nonexistent/tty");
        LinkStopped = 0;
        // Answers each dialog with OK at once, so no case waits for a user, and keeps the message
        // for the checks.
        SetDialogScript([this](TDialogRequest &r) {
            shown << r.Fields.value("Message").toString();
            return int(mrOk);
        });
        ArchiveRoot = std::make_unique<TProgDBLevel>(QString::fromUtf8("Архив"), nullptr, fx.root);
        station = Child<TDBLevel>(ArchiveRoot.get(), kStation);
        routePath = fx.root + "/_ST1/R2240101.001";
        // The default route. A case that needs other point counts writes the file again before it
        // creates its TRouteDBLevel.
        WriteRoute(QString::fromUtf8("Обход"), 3, 3);
    }
    void TearDown() override
    {
        // Several cases have stopped the simulator themselves by now, so Stop has to bear a second
        // call.
        sim.Stop();
        LinkParams.ComDevices = saved;
        // A case that calls LinkStop leaves this set, and a link used in the next case would end
        // at once.
        LinkStopped = 0;
        FreeArchiveRoot();
    }
    // Two machines, the fan with fanPoints points, the pump with pumpPoints.
    void WriteRoute(const QString &name, int fanPoints, int pumpPoints)
    {
        using namespace routebytes;
        const QString shop = QString::fromUtf8("Цех 1"), fan = QString::fromUtf8("Вентилятор"), pump = QString::fromUtf8("Насос 1");
        QByteArray items;
        items += Item({true, false, kStation, 2, kStation, "", "", ""});
        items += Item({true, true, fan, 7, kStation, shop, "", fan});
        // The first flag of an item says that it has children, the second that another item of the
        // same level follows. The second must therefore be false on the last point, or the tree
        // would be read wrongly.
        for (int i = 1; i <= fanPoints; ++i)
            items += Item({false, i < fanPoints, QString::number(i), 10, kStation, shop, "", fan});
        items += Item({true, false, pump, 7, kStation, "", "", pump});
        for (int i = 1; i <= pumpPoints; ++i)
            items += Item({false, i < pumpPoints, QString::number(10 + i), 10, kStation, "", "", pump});
        Write(routePath, Header("MvR11\0", name) + items);
    }
    // The keys the simulator has to offer for the route to match. They follow from the route name
    // and the station, so a case that rewrites the route must keep this name to use them.
    std::uint16_t K1() { return RouteKey(QString::fromUtf8("Обход")); }
    std::uint16_t K2() { return ParentKey(K1(), kStation); }
};

TEST_F(KvarzLine, SpeedRequestSwitchesTheLineAndIsAnsweredWithItsCode)
{
    // Code 3 is unknown and is answered with 5, for 9600; code 9 is accepted as it is, for 115200.
    const std::pair<int, int> cases[] = {{3, 5}, {9, 9}};
    for (const auto &[asked, answered] : cases) {
        SCOPED_TRACE(asked);
        kvsim::SimKvarz device;
        device.Faults.SpeedCode = asked;
        device.Faults.NoiseBeforeHello = 7;
        device.RouteOffers = {};  // the device gives up at once: no route
        LinkParams.ComDevices[1] = device.SlavePath();
        device.StartDownload();
        TKvarzLink link;
        ASSERT_TRUE(link.Open(2));
        // A fixed clock set before Connect makes the packed time the device receives predictable.
        link.Now = [] { return QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)); };
        ASSERT_TRUE(link.Connect());
        EXPECT_EQ(link.Receive(0), 0);  // the 0x8F of a device with no route ends the reception
        device.Stop();
        EXPECT_EQ(device.Clocks(), std::vector<std::uint32_t>{PackTime(2024, 3, 5, 14, 7, 9)});
        EXPECT_EQ(device.SpeedAnswers(), std::vector<int>{answered});
        // The starting 9600 is recorded first, and a switch is recorded even when the speed stays
        // the same: asking for 3 gives 9600, 9600 and asking for 9 gives 9600, 115200.
        EXPECT_EQ(link.SpeedSwitches(), (std::vector<int>{9600, SpeedOfCode(answered)}));
        EXPECT_EQ(link.Baud(), SpeedOfCode(answered));
    }
}

TEST_F(KvarzLine, UploadAnswersTheDeviceInTheRouteOrder)
{
    sim.StartUpload();
    TRouteDBLevel route(station, routePath);
    TKvarzLink link;
    EXPECT_EQ(UploadRoute(link, 2, route, {}), krDone);
    // UploadRoute can return before the simulator has read the last packets, so it gets up to 300
    // x 10 ms = 3 s to finish before it is stopped.
    for (int i = 0; i < 300 && !sim.Finished(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    sim.Stop();
    const auto a = sim.Answers();
    std::vector<int> types;
    for (const auto &p : a)
        types.push_back(p.Type);
    // A point takes three answers: its own record, one setup record, and an all-zero setup record
    // that ends the list of setups.
    const std::vector<int> point = {0x85, 0x86, 0x86};
    std::vector<int> expected = {0x8C, 0x8C, 0x8A, 0x0B, 0x8B, 0x82, 0x83};
    // A machine takes 1 + 3 x 3 + 1 = 11 answers, so the fan starts at index 7 and the pump at 18.
    // The closing 0x85 of each machine and the final 0x84 and 0x83 are all-zero records that end
    // the points, the machines and the parents.
    for (int m = 0; m < 2; ++m) {
        expected.push_back(0x84);
        for (int p = 0; p < 3; ++p)
            expected.insert(expected.end(), point.begin(), point.end());
        expected.push_back(0x85);
    }
    expected.push_back(0x84);
    expected.push_back(0x83);
    EXPECT_EQ(types, expected);
    // The checks below use fixed indexes up to 30, so a wrong count has to end the test here.
    ASSERT_EQ(a.size(), expected.size());
    for (const auto &p : a)
        EXPECT_TRUE(p.SumOk) << p.Type;
    // Identification: the route name in the DOS code page, its short name at 8.
    EXPECT_EQ(a[0].Payload.size(), kIdentificationSize);
    EXPECT_EQ(a[0].Payload.left(5), DosBytes(QString::fromUtf8("Обход")));
    EXPECT_EQ(a[1].Payload, QByteArray(kIdentificationSize, '\0'));
    EXPECT_TRUE(a[2].Payload.startsWith(DosBytes(QString::fromUtf8("Маршрут замеров Обход Количество агрегатов в маршруте 002"))));
    EXPECT_EQ(a[3].Payload.size(), 0);  // the device's settings taken
    // The first 12 bytes of the settings the device sent go back to it unchanged; byte 12 is set
    // to 0xFF.
    EXPECT_EQ(a[4].Payload.left(12), sim.DeviceSettings.left(12));
    EXPECT_EQ(std::uint8_t(a[4].Payload[12]), 0xFF);
    EXPECT_EQ(Word(a[5].Payload, 2), K1());
    EXPECT_EQ(Word(a[6].Payload, 2), K2());
    EXPECT_EQ(a[6].Payload.mid(12, 9), DosBytes(kStation));
    // The fan has an INI passport (3000 rpm taken), the pump a binary one with 1500 rpm.
    EXPECT_EQ(Word(a[7].Payload, 2), MachineKey(K2(), 1));
    EXPECT_FLOAT_EQ(Float(a[7].Payload, 106), 3000);
    EXPECT_EQ(a[7].Payload[56], '1');
    EXPECT_EQ(Word(a[8].Payload, 2), PointKey(MachineKey(K2(), 1), 1));
    EXPECT_EQ(Word(a[9].Payload, 2), MeasurementKey(PointKey(MachineKey(K2(), 1), 1)));
    EXPECT_EQ(a[10].Payload, QByteArray(kSetupRecordSize, '\0'));
    EXPECT_EQ(a[17].Payload, QByteArray(kPointRecordSize, '\0'));
    EXPECT_EQ(Word(a[18].Payload, 2), MachineKey(K2(), 2));
    EXPECT_FLOAT_EQ(Float(a[18].Payload, 106), 1500);
    EXPECT_EQ(a[29].Payload, QByteArray(kMachineRecordSize, '\0'));
    EXPECT_EQ(a[30].Payload, QByteArray(kParentRecordSize, '\0'));
}

TEST_F(KvarzLine, RouteWithMoreMachinesThanTheDeviceCountsIsRefused)
{
    using namespace routebytes;
    QByteArray items = Item({true, false, kStation, 2, kStation, "", "", ""});
    for (int i = 0; i < 256; ++i)
        items += Item({false, i < 255, QStringLiteral("M%1").arg(i), 7, kStation, "", "", QStringLiteral("M%1").arg(i)});
    Write(routePath, Header("MvR11\0", "Big") + items);
    TRouteDBLevel route(station, routePath);
    TKvarzLink link;
    // The simulator was not started, so the refusal has to come from the route alone, with one
    // message and no port left open.
    EXPECT_EQ(UploadRoute(link, 2, route, {}), krRefused);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].contains("256"));
    EXPECT_FALSE(link.IsOpen());
}

// The announced count and the number of values sent are separate, so a case can send more than it
// announces. Values run from 100 upwards, and 300 of them in blocks of 64 need five blocks.
kvsim::TSimMeasurement Measurement(int count, int values)
{
    kvsim::TSimMeasurement m;
    m.CountField = count;
    for (int i = 0; i < values; ++i)
        m.Values.push_back(std::int16_t(100 + i));
    m.BlockValues = 64;
    m.Time = PackTime(2024, 3, 5, 14, 7, 9);
    return m;
}

struct TSaved {
    std::map<QString, std::vector<TImportZamerPtr>> ByUnit;
};

// The callback keeps a reference to saved, which must outlive the returned view. It moves the
// records out of the list it is given, and returning true reports them as saved.
TExchangeView Saving(TSaved &saved)
{
    TExchangeView v;
    v.SaveReadings = [&saved](TAgregatDBLevel *unit, TImportZamerList &records) {
        for (auto &r : records)
            saved.ByUnit[unit->GetDisplayName()].push_back(std::move(r));
        return true;
    };
    return v;
}

TEST_F(KvarzLine, DownloadFilesEachReadingUnderItsPointAndDeclinesAnUnknownMachine)
{
    // The fan's route has 2 points; the device measured 3 there. An unknown machine comes first.
    WriteRoute(QString::fromUtf8("Обход"), 2, 1);
    // Each list begins with a key that must be declined, so the run succeeds only if the link goes
    // on to the next offer.
    sim.RouteOffers = {1234, K1()};
    sim.ParentOffers = {99, K2()};
    sim.Faults.ClockMidDownload = true;
    const std::uint16_t fan = MachineKey(K2(), 1), pump = MachineKey(K2(), 2);
    // Each machine holds points and each point its measurements. The fan's second point sends 25
    // values for a count of 20, and the pump's only point has a one-value reading before a good
    // one.
    sim.Machines = {
        {4321, {{{Measurement(10, 10)}}}},
        {fan, {{{Measurement(300, 300)}}, {{Measurement(20, 25)}}, {{Measurement(10, 10)}}}},
        {pump, {{{Measurement(1, 1), Measurement(8, 8)}}}},
    };
    sim.StartDownload();
    TRouteDBLevel route(station, routePath);
    TKvarzLink link;
    TSaved saved;
    EXPECT_EQ(DownloadRoute(link, 2, route, Saving(saved)), krDone);
    sim.Stop();
    EXPECT_TRUE(sim.Finished());
    EXPECT_EQ(sim.Accepted(), (std::vector<std::uint16_t>{fan, pump}));
    EXPECT_EQ(sim.Clocks().size(), 2u);
    ASSERT_EQ(saved.ByUnit.size(), 2u);
    const auto &f = saved.ByUnit[QString::fromUtf8("Вентилятор")];
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0]->Title, "1");  // the object name of route point 1
    EXPECT_EQ(f[0]->SampleCount, 300);
    // The last value is 100 + 299 = 399. The scale arrives as a float, so the expected value
    // widens 0.01f rather than using 0.01, which is a different double.
    EXPECT_DOUBLE_EQ(f[0]->Samples[299], 399 * double(0.01f));
    EXPECT_EQ(f[1]->Title, "2");
    EXPECT_EQ(f[1]->SampleCount, 20);  // five values beyond the count were dropped
    EXPECT_DOUBLE_EQ(f[1]->Samples[19], 119 * double(0.01f));
    const auto &p = saved.ByUnit[QString::fromUtf8("Насос 1")];
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0]->SampleCount, 8);
    // The third fan point and the one-value reading are named to the user.
    ASSERT_EQ(shown.size(), 1);
    // Both skipped readings share a single message, and neither keeps the run from ending as done.
    EXPECT_TRUE(shown[0].contains(QString::fromUtf8("Вентилятор, точка 3: точки нет в маршруте"))) << shown[0].toStdString();
    EXPECT_TRUE(shown[0].contains(QString::fromUtf8("Насос 1, точка 1: ") + RefusalText(rfCount))) << shown[0].toStdString();
}

TEST_F(KvarzLine, DeviceWithoutTheRouteIsToldAndEndingInsideDataSavesNothing)
{
    sim.RouteOffers = {1, 2};
    sim.StartDownload();
    {
        // The inner block ends the life of the first link before the second device takes over the
        // port entry.
        TRouteDBLevel route(station, routePath);
        TKvarzLink link;
        TSaved saved;
        EXPECT_EQ(DownloadRoute(link, 2, route, Saving(saved)), krRefused);
        EXPECT_EQ(shown, QStringList{QString::fromUtf8("Маршруты в приборе и компьютере не соответствуют !")});
    }
    sim.Stop();

    kvsim::SimKvarz device;
    device.RouteOffers = {K1()};
    device.ParentOffers = {K2()};
    // The first point's reading is complete and only the second breaks off, so an empty result
    // shows that readings are held back until the machine's data has ended.
    kvsim::TSimMeasurement cut = Measurement(200, 200);
    cut.EndInsideData = true;
    device.Machines = {{MachineKey(K2(), 1), {{{Measurement(10, 10)}}, {{cut}}}}};
    LinkParams.ComDevices[1] = device.SlavePath();
    device.StartDownload();
    TRouteDBLevel route(station, routePath);
    TKvarzLink link;
    TSaved saved;
    shown.clear();
    EXPECT_EQ(DownloadRoute(link, 2, route, Saving(saved)), krFailed);
    EXPECT_TRUE(saved.ByUnit.empty());
    EXPECT_EQ(shown.size(), 1);
}

// A stop or a lost line among a machine's readings ends the run: nothing is saved and the run
// does not end as done (the form stays for another Start).
TEST_F(KvarzLine, StopOrALostLineAmongTheReadingsSavesNothing)
{
    struct Case {
        const char *what;
        bool stop;
        TResult want;
        int messages;
    };
    for (const Case c : {Case{"stop", true, krStopped, 0}, Case{"bad packet", false, krFailed, 1}}) {
        SCOPED_TRACE(c.what);
        kvsim::SimKvarz device;
        device.RouteOffers = {K1()};
        device.ParentOffers = {K2()};
        kvsim::TSimMeasurement cut = Measurement(200, 200);
        // 200 values in blocks of 50 make four blocks, so the fault falls among data that spans
        // several packets.
        cut.BlockValues = 50;
        (c.stop ? cut.SilentInsideData : cut.BadSumInsideData) = true;
        device.Machines = {{MachineKey(K2(), 1), {{{Measurement(10, 10)}}, {{cut}}}}};
        LinkParams.ComDevices[1] = device.SlavePath();
        device.StartDownload();
        QTimer stopper;  // dies with the case, so it cannot stop a later one
        stopper.setSingleShot(true);
        QObject::connect(&stopper, &QTimer::timeout, [] { LinkStop(); });
        // The timer can fire only because DownloadRoute handles events while it waits for the
        // silent device.
        if (c.stop)
            stopper.start(400);
        TRouteDBLevel route(station, routePath);
        TKvarzLink link;
        TSaved saved;
        shown.clear();
        EXPECT_EQ(DownloadRoute(link, 2, route, Saving(saved)), c.want);
        EXPECT_TRUE(saved.ByUnit.empty());
        EXPECT_EQ(shown.size(), c.messages) << shown.join(u'|').toStdString();
        // Without this the stop of the first pass would also end the second one.
        LinkStopped = 0;
        device.Stop();
    }
}

// An offer too short to carry a key matches no machine, not the one offered before it.
TEST_F(KvarzLine, AnOfferWithoutItsKeyIsDeclined)
{
    WriteRoute(QString::fromUtf8("Обход"), 1, 1);
    sim.RouteOffers = {K1()};
    sim.ParentOffers = {K2()};
    sim.Faults.KeylessMachineOffer = true;
    const std::uint16_t fan = MachineKey(K2(), 1), pump = MachineKey(K2(), 2);
    sim.Machines = {{fan, {{{Measurement(10, 10)}}}}, {pump, {{{Measurement(10, 10)}}}}};
    sim.StartDownload();
    TRouteDBLevel route(station, routePath);
    TKvarzLink link;
    TSaved saved;
    // A wrong answer leaves the simulator out of step; the timer dies with the case.
    QTimer stopper;
    stopper.setSingleShot(true);
    QObject::connect(&stopper, &QTimer::timeout, [] { LinkStop(); });
    // Only a guard: if the exchange hangs, the stop after 5 s ends it and the krDone check fails,
    // instead of the test never returning.
    stopper.start(5000);
    EXPECT_EQ(DownloadRoute(link, 2, route, Saving(saved)), krDone);
    sim.Stop();
    // The fan appears once: the offer without a key was neither accepted nor taken for a repeat of
    // a known machine.
    EXPECT_EQ(sim.Accepted(), (std::vector<std::uint16_t>{fan, pump}));
    EXPECT_EQ(saved.ByUnit.size(), 2u);
}

TEST_F(KvarzLine, SilentDeviceIsShownAfterTheHandshakeGivesUp)
{
    sim.Faults.Silent = true;
    sim.StartDownload();
    TRouteDBLevel route(station, routePath);
    TKvarzLink link;
    // The view has no callbacks, which is enough here because the exchange ends before there is a
    // reading to save.
    EXPECT_EQ(DownloadRoute(link, 2, route, {}), krNoAnswer);
    EXPECT_EQ(shown, QStringList{NoAnswerText(2)});
    shown.clear();
    // Port 1 is the path that does not exist, so this fails on opening, with a result and message
    // of its own.
    EXPECT_EQ(DownloadRoute(link, 1, route, {}), krNoPort);
    EXPECT_EQ(shown, QStringList{LoadResText(8509) + "COM1 !"});
}

TEST_F(KvarzLine, StopEndsAReceptionThatWaitsForASilentDevice)
{
    sim.Faults.Silent = true;
    sim.StartDownload();
    TKvarzLink link;
    ASSERT_TRUE(link.Open(2));
    QTimer::singleShot(300, [] { LinkStop(); });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(link.Receive(0), 0);
    // The stop comes after 300 ms; the wide limit leaves room for a slow machine and still shows
    // that the wait did not simply go on.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
