// The SK-2300 link and its route exchanges against the simulated analyser on a pseudo-terminal.
#include "IMPORT/link/Link.h"
#include "IMPORT/link/LinkParams.h"
#include "IMPORT/routes/RouteBytes.h"
#include "IMPORT/routes/RouteLevel.h"
#include "IMPORT/routes/SK2300/Sk2300Exchange.h"
#include "IMPORT/routes/common/ComPort.h"
#include "IMPORT/sk2300/Sk2300Sim.h"

#include "archive/AgregatLevel.h"
#include "archive/ArchiveGlobals.h"
#include "archive/ArchiveRoot.h"
#include "archive/ProgLevels.h"
#include "core/ResText.h"
#include "core/SignalTypes.h"
#include "archive/ZamerFile.h"
#include "fixtures/ArchiveFixture.h"
#include "fixtures/LevelLookup.h"
#include "platform/DialogSeam.h"
#include "platform/TextCodec.h"

#include <QDir>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

using namespace routebytes;
using sk2300sim::Bytes;
using sk2300sim::Point;

namespace {

const QString kStation = QString::fromUtf8("Станция 1");
const QString kPump = QString::fromUtf8("Насос 1");
const QString kFan = QString::fromUtf8("Вентилятор");

// The simulator's Dos() expects single-byte 1251 text, so expected names go through Ansi first.
// Oem gives the DOS bytes that Point::Make copies into a header as they stand.
std::string Ansi(const QString &s) { return StringToAnsi(s).toStdString(); }
std::string Oem(const QString &s) { return StringToOem(s).toStdString(); }

// One simulated analyser joined to the workstation's link for the length of a scope. It redirects
// COM2 to the pseudo-terminal, answers dialogs with OK while keeping their texts in messages, and
// puts the global link settings back when it goes. The link state is global, so two Rigs must not
// be alive together. Set the fields of dev before the device is started, because its thread reads
// them without a lock.
struct Rig {
    sk2300sim::Device dev;
    xpeer::Line line;
    std::array<QString, kLinkComPorts> saved = LinkParams.ComDevices;
    QStringList messages;
    Rig()
    {
        // Index 1 is COM2: port numbers passed to the link count from 1, the array from 0.
        LinkParams.ComDevices[1] = line.SlavePath();
        LinkStopped = 0;
        // The script captures this, so the destructor has to remove it before the Rig's members
        // are gone.
        SetDialogScript([this](TDialogRequest &r) {
            messages << r.Fields.value(QStringLiteral("Message")).toString();
            return int(mrOk);
        });
    }
    // The order matters. quit makes the device's loops end, Join waits for its thread to leave dev
    // alone, and only then is the workstation's end closed. Without quit, Join could wait for as
    // long as TakeCommand goes on asking for a packet, up to 15 seconds.
    ~Rig()
    {
        dev.quit = true;
        line.Join();
        Sk2300Close();
        SetDialogScript(nullptr);
        LinkParams.ComDevices = saved;
        LinkStopped = 0;
    }
    // The device must be running before the connect, which needs an answer from the other side.
    // The result is false if either the port or the handshake fails. Tests of Sk2300Upload and
    // Sk2300Download don't use this: they start only the device and leave the opening to the
    // exchange.
    bool Open(int speed = 1)
    {
        dev.Start(line);
        return Sk2300Open(2, speed) && Sk2300Connect();
    }
};

// A route as the analyser would hold it: the name in DOS bytes, cut to 16. The count is taken from
// r.points after the move, because points itself is no longer usable for that.
sk2300sim::Route DeviceRoute(unsigned number, const QString &name, std::vector<Point> points = {})
{
    sk2300sim::Route r;
    r.number = number;
    r.nameDos = sk2300sim::Device::Name16(Ansi(name));
    r.points = std::move(points);
    r.pointCount = unsigned(r.points.size());
    return r;
}

// Samples rising or falling by step from -1000, so a wrong offset, sign or channel shows up in a
// comparison. Ramp(100, -2) runs from -1000 to -1198. The values must stay within 16 bits:
// Ramp(10000, 1) ends at 8999.
std::vector<std::int16_t> Ramp(int n, int step)
{
    std::vector<std::int16_t> out(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        out[static_cast<std::size_t>(i)] = std::int16_t(i * step - 1000);
    return out;
}

// Builds the bytes of a route file: one station, its machines, and the points of each machine. The
// first flag of an item says that children follow it, the second that a sibling comes after it.
// For two machines with points the flags are therefore true/true and true/false, and the last
// point of each has false/false.
QByteArray RouteFile(const std::vector<std::pair<QString, std::vector<QString>>> &machines)
{
    QByteArray b = Header("MvR11\0", "R");
    b += Item({true, false, kStation, 2, kStation, "", "", ""});
    for (std::size_t m = 0; m < machines.size(); ++m) {
        const auto &[machine, points] = machines[m];
        b += Item({!points.empty(), m + 1 < machines.size(), machine, 7, kStation, "", "", machine});
        for (std::size_t p = 0; p < points.size(); ++p) {
            QByteArray item = Item({false, p + 1 < points.size(), points[p], 10, kStation, "", "", machine, int(p + 1)});
            // The same settings go to every point, and the upload test finds them again in the
            // definition record: 3200 lines become code 5, 2000.5 becomes 2001, 8 averages become
            // code 3, and the byte at 405 becomes the tacho flag.
            PutInt(item, 381, 3200);
            PutDouble(item, 385, 4.6);
            PutDouble(item, 393, 2000.5);
            PutInt(item, 401, 8);
            item[405] = 1;
            b += item;
        }
    }
    return b;
}

}  // namespace

TEST(Sk2300Link, TheHandshakeChoosesCrcOrTheChecksumAndThePortIsOddParity)
{
    // A packet is 3 bytes of head, 128 of data and then either a two-byte CRC (133) or a one-byte
    // sum (132). The device chooses by the character it asks with. The rows also tie speed 1 to
    // 115200 baud and speed 0 to 57600.
    const struct { const char *what; std::uint8_t ask; int size; bool eot; int speed; int baud; } cases[] = {
        {"asked with C", 'C', 133, true, 1, 115200},
        {"asked with NAK twice", sk2300sim::NAK, 132, true, 0, 57600},
        {"one-block answers without EOT", 'C', 133, false, 1, 115200},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.dev.askWith = c.ask;
        rig.dev.eotAfterAnswer = c.eot;
        rig.dev.routes = {DeviceRoute(1, "A"), DeviceRoute(2, "B")};
        ASSERT_TRUE(rig.Open(c.speed));
        std::vector<TSk2300RouteEntry> list;
        EXPECT_EQ(Sk2300ListRoutes(list), 2);
        // An accepted command is answered with 0x40 plus its number, here 0x52 for 18, and the
        // link returns that as 0.
        EXPECT_EQ(Sk2300Command(18), 0);
        // packetSizes is filled on the device's thread without a lock, so the thread has to end
        // before the vector is read.
        rig.dev.quit = true;
        rig.line.Join();
        // Three commands were taken: the one from the handshake, the list request and command 18.
        // A packet sent again would not add to the count, since the device records a block once.
        ASSERT_EQ(rig.dev.packetSizes.size(), 3u);
        for (int s : rig.dev.packetSizes)
            EXPECT_EQ(s, c.size);
        ASSERT_NE(Sk2300LineSettings(), nullptr);
        EXPECT_EQ(Sk2300LineSettings()->Parity, 'o');
        EXPECT_EQ(Sk2300LineSettings()->Baud, c.baud);
        EXPECT_EQ(Sk2300LineSettings()->DataBits, 8);
        EXPECT_EQ(Sk2300LineSettings()->StopBits, 1);
    }
}

TEST(Sk2300Link, TheRouteListEndsOnARepeatedNumberAndKeepsAtMostAHundred)
{
    {
        // This Rig has its own scope so that the port is closed and the settings are restored
        // before the second one opens the same COM number.
        Rig rig;
        // The device sends 1, 7 and 7 again. The repeated number ends the list and is not counted,
        // hence 2.
        rig.dev.repeatLastRoute = true;
        rig.dev.routes = {DeviceRoute(1, QString::fromUtf8("Насос 1")), DeviceRoute(7, "Fan  ")};
        ASSERT_TRUE(rig.Open());
        std::vector<TSk2300RouteEntry> list;
        ASSERT_EQ(Sk2300ListRoutes(list), 2);
        EXPECT_EQ(list[0].Number(), 1);
        EXPECT_EQ(list[0].Name(), QString::fromUtf8("Насос 1"));
        EXPECT_EQ(list[1].Number(), 7);
        // The spaces that fill up a name on the device are dropped from its end; matching routes
        // by name depends on this.
        EXPECT_EQ(list[1].Name(), "Fan");
        EXPECT_EQ(Sk2300Command(18), 0);  // the line is in order after the list
    }
    Rig rig;
    // The first 100 entries are kept, but the highest number is followed through all 120. An
    // upload numbers its new routes after the highest one held, so stopping at 100 would give it
    // numbers already in use.
    for (unsigned n = 1; n <= 120; ++n)
        rig.dev.routes.push_back(DeviceRoute(n, QString("R%1").arg(n)));
    ASSERT_TRUE(rig.Open());
    std::vector<TSk2300RouteEntry> list;
    int highest = 0;
    EXPECT_EQ(Sk2300ListRoutes(list, &highest), 100);
    EXPECT_EQ(highest, 120);
    EXPECT_EQ(list.back().Number(), 100);
}

TEST(Sk2300Link, PointsBecomeOneReadingPerChannel)
{
    Rig rig;
    const auto a = Ramp(100, 3), b = Ramp(100, -2);
    // Kind 0 gives a signal of type 2 and kind 1 a spectrum of type 4. Kind 2 gives no reading.
    // Units code 1 is read as 2, and code 0 as 4.
    Point two = Point::Make(Oem(QString::fromUtf8("Насос")), Oem(QString::fromUtf8("П1")), Oem(QString::fromUtf8("П2")), 0, 1, {a, b}, 0.5f, 1000);
    Point spectrum = Point::Make("FAN", "S1", "", 1, 0, {Ramp(400, 1)}, 0.01f, 500, 400);
    Point skipped = Point::Make("FAN", "X", "", 2, 0, {Ramp(10, 1)}, 1, 500);
    Point empty = Point::Make("FAN", "E", "", 0, 0, {}, 1, 500);
    Point shortRead = Point::Make("FAN", "SH", "", 0, 0, {Ramp(150, 1)}, 1, 500);
    // 150 samples are 300 bytes, which take (300 + 127) / 128 = 3 blocks. With two sent only 256
    // bytes arrive, and the point must be dropped rather than converted in part.
    shortRead.sendBlocks = 2;  // 300 bytes need 3 blocks
    rig.dev.routes = {DeviceRoute(5, "R", {two, spectrum, skipped, empty, shortRead})};
    ASSERT_TRUE(rig.Open());

    TSk2300Readings out;
    std::vector<int> bar;
    EXPECT_EQ(Sk2300ReadRoute(5, 5, out, [&bar](int v) { bar.push_back(v); }), 0);
    // The progress still reaches 100 although three of the five points yield nothing.
    EXPECT_EQ(bar.back(), 100);
    // Two channels of the first point and one spectrum; the skipped, empty and short points add
    // none.
    ASSERT_EQ(out.size(), 3u);
    const QString channel = LoadResText(8518);
    EXPECT_EQ(out[0].Text, QString::fromUtf8("П1 Насос") + channel + " 1 [" + GetTipShortName(2) + ", " + GetEdIzmName(2) + "]");
    EXPECT_EQ(out[1].Text, QString::fromUtf8("П2 Насос") + channel + " 2 [" + GetTipShortName(2) + ", " + GetEdIzmName(2) + "]");
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        const TImportZamer &z = *out[std::size_t(c)].Record;
        EXPECT_EQ(z.SignalType, 2);
        EXPECT_EQ(z.Units, 2);
        EXPECT_EQ(z.SampleCount, 100);
        // The sampling rate is 2.56 times the upper frequency: 1000 gives 2560 samples a second.
        // The last of 100 samples then lies at 99 steps, not 100.
        EXPECT_DOUBLE_EQ(z.StepX, 1.0 / 2560);
        EXPECT_DOUBLE_EQ(z.LastX, 99.0 / 2560);
        // Make stores 1.5 and 2.5 as the overall values of the first and second channel, so each
        // reading must have taken its own.
        EXPECT_FLOAT_EQ(float(z.Rms), c == 0 ? 1.5f : 2.5f);
        EXPECT_EQ(std::vector<int>({z.Day, z.Month, z.Year, z.Hour, z.Minute, z.Second}), std::vector<int>({14, 3, 5, 10, 20, 30}));
        const auto &src = c == 0 ? a : b;
        for (int i = 0; i < 100; ++i)
            ASSERT_DOUBLE_EQ(z.Samples[std::size_t(i)], src[std::size_t(i)] * 0.5) << i;
    }
    const TImportZamer &s = *out[2].Record;
    EXPECT_EQ(s.SignalType, 4);
    EXPECT_EQ(s.Units, 4);
    EXPECT_DOUBLE_EQ(s.LastX, 500);
    // A spectrum's step is the upper frequency over the number of lines, 500 / 400 = 1.25, and its
    // axis starts two steps up, at 2.5.
    EXPECT_DOUBLE_EQ(s.StepX, 500.0 / 400);
    EXPECT_DOUBLE_EQ(s.FirstX, 2 * 500.0 / 400);

    // The short read on its own: the point is not converted.
    Sk2300Block().fill(0);
    // Command 12 carries the route number in two bytes from offset 2, low byte first. Clearing the
    // block beforehand makes the high byte 0 and keeps bytes of an earlier command out.
    Sk2300Block()[2] = 5;
    ASSERT_EQ(Sk2300Command(12), 0);
    Sk2300Block().fill(0);
    // Command 14 takes the point's number in byte 1, counted from 1 within the route selected by
    // command 12. Without that selection the device would answer 0x8E.
    Sk2300Block()[1] = 5;
    // The device itself accepts the request with 0x4E and never sends 0x8F. That code comes from
    // the workstation's side when fewer data blocks arrive than the header's length calls for.
    EXPECT_EQ(Sk2300Command(14), 0x8F);
}

// Calls the converter directly, without a line or a device. Each case alters one good point of
// 10000 samples and states how many readings remain. With an upper frequency of 0 no time step can
// be derived, so there is no reading. A length of 30001 against 20000 bytes held must stop at the
// 10000 samples present.
TEST(Sk2300Link, ConversionEdgesOfThePointHeader)
{
    const struct {
        const char *what;
        std::function<void(Point &)> change;
        int readings;
        std::function<void(const TImportZamer &)> check;
    } cases[] = {
        {"more than 9000 samples leave the overall value to the importer", [](Point &) {}, 1, [](const TImportZamer &z) { EXPECT_EQ(z.Rms, 0); }},
        {"an invalid overall value", [](Point &p) { p.header[59] = 1; }, 1, [](const TImportZamer &z) { EXPECT_EQ(z.Rms, 0); }},
        {"no upper frequency", [](Point &p) { sk2300sim::U16(p.header, 96, 0); }, 0, nullptr},
        {"a length past the data takes what came", [](Point &p) { sk2300sim::I32(p.header, 120, 30001); }, 1,
         [](const TImportZamer &z) { EXPECT_EQ(z.SampleCount, 10000); }},
        {"units of another code are displacement", [](Point &p) { p.header[57] = 7; }, 1, [](const TImportZamer &z) { EXPECT_EQ(z.Units, 1); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Point p = Point::Make("M", "P", "", 0, 0, {Ramp(10000, 1)}, 1, 1000);
        c.change(p);
        TSk2300Readings out;
        Sk2300ConvertPoint(p.header, p.data, out);
        ASSERT_EQ(int(out.size()), c.readings);
        // The case without readings has no check, and the test for it also keeps out[0] from being
        // touched on an empty list.
        if (c.check)
            c.check(*out[0].Record);
    }
}

// Fixes the layout of the record sent for each point. Offsets here are those of the record itself,
// which command 16 carries after two leading bytes.
TEST(Sk2300Records, PointDefinitionBytes)
{
    TSk2300PointDefinition d;
    d.MachineName = QString::fromUtf8("Вентилятор центробежный");
    d.PointName = QString::fromUtf8("Подшипник");
    d.Units = 1;
    d.SignalType = 4;
    d.Number = 3;
    d.Lines = 1600;
    d.Averages = 8;
    d.Tacho = true;
    d.F0 = 4.6;
    d.FN = 2000.5;
    d.Sensitivity = 2.5f;
    const auto r = Sk2300PointRecord(d);
    Bytes b(r.begin(), r.end());
    // The machine's name has ten bytes from offset 10, the last kept at zero, so only nine letters
    // fit. The point's name likewise keeps four letters from offset 46 with a zero at 50.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(b.data() + 10), 9), sk2300sim::Dos(Ansi(QString::fromUtf8("Вентилято"))));
    EXPECT_EQ(b[19], 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(b.data() + 20), 6), sk2300sim::Dos(Ansi(QString::fromUtf8("Спектр"))));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(b.data() + 46), 4), sk2300sim::Dos(Ansi(QString::fromUtf8("Подш"))));
    const std::vector<int> bytes56to69 = {b[56], b[57], b[58], b[59], b[60], b[61], b[62], b[63], b[64], b[65], b[66], b[67], b[68], b[69]};
    EXPECT_EQ(bytes56to69, std::vector<int>({0, 2, 1, 2, 0, 1, 3, 4, 3, 0, 1, 0, 1, 1}));
    // Frequencies are sent as whole numbers, rounded to the nearest: 4.6 becomes 5.
    EXPECT_EQ(sk2300sim::U16(b, 70), 5u);
    EXPECT_EQ(sk2300sim::U16(b, 72), 2001u);  // 2000.5 rounds up
    EXPECT_EQ(sk2300sim::U16(b, 74), 56u);
    EXPECT_EQ(sk2300sim::U16(b, 76), 10000u);
    EXPECT_EQ(sk2300sim::U16(b, 78), 10000u);
    EXPECT_FLOAT_EQ(sk2300sim::F32(b, 80), 2.5f);
    EXPECT_FLOAT_EQ(sk2300sim::F32(b, 84), 2.5f);
    // Samples of the bytes that should stay zero: the ends of the text fields and the unused space
    // around them.
    for (int i : {0, 9, 30, 45, 50, 88, 125})
        EXPECT_EQ(b[std::size_t(i)], 0) << i;

    // Only units and signal type change from row to row. Type 2 gives the same three codes for
    // units 1 and 4, while for type 4 the codes follow the units, with 8 treated like 2.
    const struct { int units, type; int a, kind, bcode; } codes[] = {
        {1, 4, 2, 1, 2}, {2, 4, 1, 1, 0}, {4, 4, 0, 1, 1}, {8, 4, 1, 1, 0}, {1, 2, 0, 0, 1}, {4, 2, 0, 0, 1},
    };
    for (const auto &c : codes) {
        d.Units = c.units;
        d.SignalType = c.type;
        const auto x = Sk2300PointRecord(d);
        EXPECT_EQ(std::vector<int>({x[57], x[58], x[59]}), std::vector<int>({c.a, c.kind, c.bcode})) << c.units << " " << c.type;
    }
    // The line count is rounded down to a step the device has: 799 still gives the code of 400,
    // and 800 the next one. Anything above 3200 stays at code 5.
    const struct { int lines, code; } lines[] = {{100, 0}, {200, 1}, {400, 2}, {799, 2}, {800, 3}, {1600, 4}, {3200, 5}, {6400, 5}};
    for (const auto &l : lines) {
        d.Lines = l.lines;
        EXPECT_EQ(Sk2300PointRecord(d)[63], l.code) << l.lines;
    }
    // Averages must match exactly. Powers of two up to 32 give their exponent (8 is 2 to the 3rd,
    // so 3), and other counts such as 3 or 64 fall back to 0.
    const struct { int averages, code; } avg[] = {{1, 0}, {2, 1}, {4, 2}, {8, 3}, {16, 4}, {32, 5}, {3, 0}, {64, 0}};
    for (const auto &a : avg) {
        d.Averages = a.averages;
        EXPECT_EQ(Sk2300PointRecord(d)[64], a.code) << a.averages;
    }
}

// Runs the exchanges against a fixture archive on disk. The tree is built anew for each test in
// the global ArchiveRoot and freed in TearDown, which comes before fx is destroyed, so no level
// outlives the archive it was built on.
class Sk2300ExchangeTest : public ::testing::Test {
protected:
    fixture::TArchiveFixture fx;
    QString routePath;
    void SetUp() override
    {
        ArchiveRoot = std::make_unique<TProgDBLevel>(QString::fromUtf8("Архив"), nullptr, fx.root);
        routePath = fx.root + "/_ST1/R2240101.001";
    }
    void TearDown() override { FreeArchiveRoot(); }
    TDBLevel *Station() { return Child<TDBLevel>(ArchiveRoot.get(), kStation); }
};

TEST_F(Sk2300ExchangeTest, UploadNumbersNewRoutesAfterTheHighestHeld)
{
    Write(routePath, RouteFile({{kPump, {QString::fromUtf8("П1"), QString::fromUtf8("П2")}},
                                {QString::fromUtf8("Вентилятор центробежный"), {QString::fromUtf8("Подшипник 1")}}}));
    // A machine the analyser made no route for is named to the user; nothing made is no success.
    const QString refusedPump = QString::fromUtf8("Прибор не создал маршруты агрегатов:\n\"Насос 1\" (код 138)");
    // With 1, 2 and 7 held, new routes start at 8; the gap from 3 to 6 is not filled. A refused
    // number is not used up: when the pump is refused 8, the fan gets 8. One route made is enough
    // for success, though the refusal is still shown. Code 138 is 0x8A, which is 0x80 plus command
    // 10.
    const struct { const char *what; int refuse; bool every; std::vector<int> created; bool ok; QStringList messages; } cases[] = {
        {"routes 1, 2 and 7 held", -1, false, {8, 9}, true, {}},
        {"creating 8 refused", 8, false, {8}, true, {refusedPump}},
        {"every creation refused", -1, true, {}, false,
         {QString::fromUtf8("Прибор не создал маршруты агрегатов:\n\"Насос 1\" (код 138)\n\"Вентилятор центробежный\" (код 138)")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TRouteDBLevel route(Station(), routePath);
        Rig rig;
        rig.dev.routes = {DeviceRoute(1, "A"), DeviceRoute(2, "B"), DeviceRoute(7, "C")};
        // The device refuses this number once only, so the second request for 8 succeeds.
        rig.dev.refuseCreateAt = c.refuse;
        rig.dev.refuseEveryCreate = c.every;
        rig.dev.Start(rig.line);
        const TSk2300Outcome out = Sk2300Upload(&route, 2, 1, 2.5f, {});
        rig.dev.quit = true;
        rig.line.Join();
        EXPECT_EQ(out.Ok, c.ok) << out.Message.toStdString();
        EXPECT_EQ(out.Created, c.created);
        EXPECT_EQ(rig.messages, c.messages);
        // The machines as routes: numbers, point counts and names; each selected by its number.
        std::vector<unsigned> numbers;
        for (const auto &r : rig.dev.routes)
            numbers.push_back(r.number);
        if (c.every) {
            EXPECT_EQ(numbers, (std::vector<unsigned>{1, 2, 7}));
        } else if (c.refuse < 0) {
            EXPECT_EQ(numbers, (std::vector<unsigned>{1, 2, 7, 8, 9}));
            EXPECT_EQ(rig.dev.routes[3].nameDos, sk2300sim::Dos(Ansi(kPump)));
            EXPECT_EQ(rig.dev.routes[3].pointCount, 2u);
            // Sixteen bytes hold ten letters, a space and the first five letters of the second
            // word.
            EXPECT_EQ(rig.dev.routes[4].nameDos, sk2300sim::Dos(Ansi(QString::fromUtf8("Вентилятор центр"))));
            ASSERT_EQ(rig.dev.routes[3].definitions.size(), 2u);
            // The second point of the pump. The device stores what follows the two command bytes,
            // so these offsets are the ones of the point record.
            const Bytes &d = rig.dev.routes[3].definitions[1];
            EXPECT_EQ(d[62], 2);
            EXPECT_EQ(d[63], 5);
            EXPECT_EQ(d[64], 3);
            EXPECT_EQ(d[66], 1);
            EXPECT_EQ(sk2300sim::U16(d, 72), 2001u);
            EXPECT_FLOAT_EQ(sk2300sim::F32(d, 80), 2.5f);
            ASSERT_EQ(rig.dev.routes[4].definitions.size(), 1u);
        } else {
            EXPECT_EQ(numbers, (std::vector<unsigned>{1, 2, 7, 8}));
            EXPECT_EQ(rig.dev.routes[3].pointCount, 1u);  // the second machine
        }
        // A route is selected by command 12 before its points are defined. Comparing the
        // selections with the created numbers shows that no selection is made for a refused route.
        std::vector<unsigned> selects;
        for (const Bytes &cmd : rig.dev.commands)
            if (cmd[0] == 12)
                selects.push_back(sk2300sim::U16(cmd, 2));
        EXPECT_EQ(selects, std::vector<unsigned>(c.created.begin(), c.created.end()));
        // Command 18 closes the exchange in every case, even when nothing was created.
        EXPECT_EQ(rig.dev.commands.back()[0], 18);
    }
}

TEST_F(Sk2300ExchangeTest, UploadFailuresAreShown)
{
    Write(routePath, RouteFile({{kPump, {"P1", "P2"}}}));
    {
        TRouteDBLevel route(Station(), routePath);
        Rig rig;
        // The index counts from 0, so the second point is refused. Code 144 in the message is
        // 0x90, or 0x80 plus command 16. The device holds no routes here, which is why the new one
        // gets number 1.
        rig.dev.refuseDefinitionAt = 1;
        rig.dev.Start(rig.line);
        const TSk2300Outcome out = Sk2300Upload(&route, 2, 1, 2.82f, {});
        EXPECT_FALSE(out.Ok);
        ASSERT_EQ(rig.messages.size(), 1);
        EXPECT_EQ(rig.messages[0], QString::fromUtf8("Прибор не принял точку 2 \"P2\" маршрута 1 \"Насос 1\" (код 144)"));
    }
    {
        TRouteDBLevel route(Station(), routePath);
        Rig rig;
        // The device is not started, so the port opens but the handshake gets no answer. Only the
        // message about the connection appears.
        rig.dev.silent = true;
        const TSk2300Outcome out = Sk2300Upload(&route, 2, 1, 2.82f, {});
        EXPECT_FALSE(out.Ok);
        EXPECT_EQ(rig.messages, QStringList{LoadResText(8510) + "\n" + LoadResText(8511) + "COM2,\n" + LoadResText(8512)});
    }
    {
        TRouteDBLevel route(Station(), routePath);
        Rig rig;
        // Index 2 is COM3, and the path does not exist. Opening the port fails, which puts a
        // message of its own before the one about the connection.
        LinkParams.ComDevices[2] = rig.line.SlavePath() + "-gone";
        const TSk2300Outcome out = Sk2300Upload(&route, 3, 1, 2.82f, {});
        EXPECT_FALSE(out.Ok);
        EXPECT_EQ(rig.messages, QStringList({LoadResText(8509) + "COM3 !", LoadResText(8510) + "\n" + LoadResText(8511) + "COM3,\n" + LoadResText(8512)}));
    }
}

TEST_F(Sk2300ExchangeTest, DownloadMatchesRoutesByNameAndSavesEachMachine)
{
    Write(routePath, RouteFile({{kPump, {"P1"}}, {QString::fromUtf8("Нет в приборе"), {"P"}}, {kFan, {"P"}}}));
    TRouteDBLevel route(Station(), routePath);
    Rig rig;
    Point p = Point::Make(Oem(kPump), Oem(QString::fromUtf8("П1")), "", 0, 1, {Ramp(64, 5)}, 0.25f, 1000);
    Point f = Point::Make("FAN", "F1", "F2", 1, 0, {Ramp(32, 1), Ramp(32, 2)}, 1.0f, 200, 32);
    // The first name ends in spaces, which must not prevent the match with the machine in the
    // route file. The file's second machine has no route on the device and is passed over without
    // a message.
    rig.dev.routes = {DeviceRoute(3, QString::fromUtf8("Насос 1   ")), DeviceRoute(4, kFan)};
    rig.dev.routes[0].points = {p};
    rig.dev.routes[0].pointCount = 1;
    rig.dev.routes[1].points = {f};
    rig.dev.routes[1].pointCount = 1;
    rig.dev.Start(rig.line);
    std::vector<std::pair<TAgregatDBLevel *, std::vector<QString>>> saved;
    QStringList infos;
    TSk2300ExchangeHooks hooks;
    hooks.Info = [&infos](const QString &t) { infos << t; };
    // Stands in for the archive: it notes the unit and titles it was given and reports success.
    // Titles are copied out because the readings belong to the caller.
    hooks.Save = [&saved](TAgregatDBLevel *unit, TSk2300Readings &readings, QString &) {
        std::vector<QString> titles;
        for (const auto &r : readings)
            titles.push_back(r.Record->Title);
        saved.emplace_back(unit, titles);
        return true;
    };
    const TSk2300Outcome out = Sk2300Download(&route, 2, 1, hooks);
    EXPECT_TRUE(out.Ok);
    EXPECT_TRUE(rig.messages.isEmpty()) << rig.messages.join('|').toStdString();
    EXPECT_EQ(infos, QStringList({QString::fromUtf8("Получение списка маршрутов"), kPump, kFan}));
    // The fan lies in the shop, which this route does not name: its readings find no machine unit.
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].first, Child<TAgregatDBLevel>(Station(), kPump));
    EXPECT_EQ(saved[0].second, std::vector<QString>({QString::fromUtf8("П1 Насос 1")}));
    EXPECT_EQ(out.Saved, 1);
}

TEST_F(Sk2300ExchangeTest, BothChannelsOfAPointLandInTheArchive)
{
    TAgregatDBLevel *pump = Child<TAgregatDBLevel>(Station(), kPump);
    ASSERT_NE(pump, nullptr);
    // The point names are taken from the pump's own channels, so that the saving step can find the
    // channel each reading belongs to.
    const QString p1 = pump->GetChannelText(1, 14), p2 = pump->GetChannelText(2, 14);
    Write(routePath, RouteFile({{kPump, {p1}}}));
    TRouteDBLevel route(Station(), routePath);
    Rig rig;
    // Replaces the Rig's script, because saving may raise the TechParams dialog. It is answered
    // with OK but not recorded, so messages still shows only real complaints.
    SetDialogScript([&rig](TDialogRequest &r) {
        if (r.Name != "TechParams")
            rig.messages << r.Fields.value("Message").toString();
        return int(mrOk);
    });
    Point p = Point::Make(Oem(kPump), Oem(p1), Oem(p2), 0, 1, {Ramp(256, 7), Ramp(256, -3)}, 0.01f, 1000);
    rig.dev.routes = {DeviceRoute(3, kPump, {p})};
    rig.dev.Start(rig.line);
    TSk2300ExchangeHooks hooks;
    hooks.Save = Sk2300SaveReadings;
    const TSk2300Outcome out = Sk2300Download(&route, 2, 1, hooks);
    EXPECT_TRUE(out.Ok);
    // Readings are counted, not points: one point with two channels makes 2.
    EXPECT_EQ(out.Saved, 2);
    EXPECT_TRUE(rig.messages.isEmpty()) << rig.messages.join('|').toStdString();
    // The name ends in year, month and day, 05 03 14, from the date that Make writes as 14, 3, 5.
    // A single file means that both channels went into the same measurement.
    const QStringList files = QDir(pump->DiskPath()).entryList({"M3050314.*"});
    ASSERT_EQ(files.size(), 1);
    TZamerFile file(pump->DiskPath() + "/" + files[0]);
    EXPECT_EQ(file.GetTitle().Time, (TZamerTime{10, 20, 30}));
    for (int c = 1; c <= 2; ++c) {
        SCOPED_TRACE(c);
        TZamerChannelHeader h;
        file.GetChannelHeader(c, h);
        EXPECT_EQ(h.SignalType, 2);
        EXPECT_EQ(h.Units, 2);
        EXPECT_DOUBLE_EQ(h.DX, 1.0 / 2560);
        std::vector<double> samples(256);
        // The size is passed in bytes, 256 * 8 = 2048, while the result counts samples.
        ASSERT_EQ(file.ReadSamples(c, samples.data(), std::int32_t(samples.size() * sizeof(double))), 256);
        // The second sample tells the channels apart: (7 - 1000) * 0.01 = -9.93 for the first and
        // (-3 - 1000) * 0.01 = -10.03 for the second.
        EXPECT_NEAR(samples[1], ((c == 1 ? 7 : -3) - 1000) * 0.01, 1e-3);  // the file keeps the samples to its own precision
    }
}
