// The SK-1100 driver and its route exchanges against the simulated collector on a pseudo-terminal.
#include "IMPORT/link/Link.h"
#include "IMPORT/link/LinkParams.h"
#include "IMPORT/routes/RouteBytes.h"
#include "IMPORT/routes/RouteLevel.h"
#include "IMPORT/routes/SK1100/Sk1100Exchange.h"
#include "IMPORT/routes/common/XModem.h"
#include "IMPORT/sk1100/Sk1100Sim.h"

#include "archive/AgregatLevel.h"
#include "archive/ArchiveGlobals.h"
#include "archive/ArchiveRoot.h"
#include "archive/ProgLevels.h"
#include "archive/ZamerFile.h"
#include "fixtures/ArchiveFixture.h"
#include "fixtures/LevelLookup.h"
#include "platform/DialogSeam.h"
#include "platform/IniFile.h"
#include "platform/TextCodec.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <numeric>

using namespace routebytes;
using sk1100sim::Reading;

namespace {

const QString kStation = QString::fromUtf8("Станция 1");
const QString kShop = QString::fromUtf8("Цех 1");
const QString kPump = QString::fromUtf8("Насос 1");
const QString kFan = QString::fromUtf8("Вентилятор");

// No limit here is above three seconds, so the cases with a silent device end quickly. Rig
// installs them before a test makes its first driver call.
TXModemLimits QuickLimits()
{
    TXModemLimits l;
    l.CrcRequestMs = 1500;
    l.StartWaitMs = 3000;
    l.AckWaitMs = 1000;
    l.EotWaitMs = 1000;
    l.Port = TComTimeouts{50, 0, 300, 0, 1000};
    return l;
}

// One line, one simulated device, the driver's port 2 on the line.
struct Rig {
    // Declared before line and therefore destroyed after it: the function the line runs keeps a
    // pointer to this device.
    sk1100sim::Device dev;
    xpeer::Line line;
    // Copied by the member initializer, before the constructor body points port 2 at the simulated
    // line, so the destructor can put the real list back.
    std::array<QString, kLinkComPorts> saved = LinkParams.ComDevices;
    QStringList details, statuses;
    QStringList messages;

    Rig()
    {
        // The list counts from 0 and the driver's ports from 1, so index 1 is COM2.
        LinkParams.ComDevices[1] = line.SlavePath();
        LinkStopped = 0;
        Sk1100SetLimits(QuickLimits());
        // Answers Yes to whatever is asked, so no test waits for a user, and keeps the text for
        // the checks. A test that needs another answer sets its own script after the Rig is built.
        SetDialogScript([this](TDialogRequest &r) {
            messages << r.Fields.value(QStringLiteral("Message")).toString();
            return int(mrYes);
        });
    }
    ~Rig()
    {
        // quit has to come before Join, or the join would wait until the device's own time limits
        // of several seconds run out. The driver, options, dialog script and ports are global, so
        // they are reset here for the next test.
        dev.quit = true;
        line.Join();
        Sk1100Done();
        Sk1100SetOptionsFile(nullptr);
        SetDialogScript(nullptr);
        LinkParams.ComDevices = saved;
        LinkStopped = 0;
    }
    TSk1100Callback Callback()
    {
        // Keeps detail and status texts and drops the other kinds of event. The callback holds a
        // pointer to this Rig, which is why the destructor closes the driver with Sk1100Done.
        return [this](const TSk1100Event &e) {
            if (e.Kind == 4)
                details << e.Text;
            if (e.Kind == 3)
                statuses << e.Text;
        };
    }
    // Init, port, greeting and information; the first failing call's error, empty when all passed.
    QString Open()
    {
        // The device speaks first, so it is started before the driver connects. The chain of ||
        // stops at the first call that fails, and the error text returned is then the one of that
        // call.
        dev.Start(line);
        if (Sk1100Init(Callback(), QString()) != 0 || Sk1100SetupCom(2, 115200) != 0 || Sk1100Connect(QStringLiteral("CK-1100"), 2) != 0)
            return Sk1100LastError();
        QString info;
        if (Sk1100GetInfo(info) != 0)
            return Sk1100LastError();
        this->info = info;
        return {};
    }
    QString info;
};

// The point is acceptable as it stands, with no correction needed at 8192 samples; tests change
// single fields to provoke one reaction at a time.
TSk1100Point Point(int machine, const QString &machineName, const QString &pointName, int samples = 8192)
{
    TSk1100Point p;
    p.Machine = machine;
    p.MachineName = machineName;
    p.PointName = pointName;
    p.Sensitivity = 27.0;
    p.Settings.Samples = samples;
    return p;
}

QString Label(const std::vector<std::uint8_t> &record)
{
    // The label field starts at byte 12 and is 32 bytes long. Reading stops at the first zero or
    // at the field's end, so a label without a terminator cannot run into the sensitivity at byte
    // 44.
    int n = 0;
    while (n < 32 && record[12 + std::size_t(n)] != 0)
        ++n;
    return AnsiToString(QByteArray(reinterpret_cast<const char *>(record.data() + 12), n));
}

// A route of machines (name, points as (name, lines)) under the station of the fixture archive.
QByteArray RouteFile(const QString &name, const std::vector<std::pair<QString, std::vector<std::pair<QString, int>>>> &machines)
{
    QByteArray b = Header("MvR11\0", name);
    // The first flag says that children follow and the second that a sibling follows, and the flat
    // list of items gets its tree shape from them. The station is written with children, so the
    // list of machines must not be empty.
    b += Item({true, false, kStation, 2, kStation, "", "", ""});
    for (std::size_t m = 0; m < machines.size(); ++m) {
        const auto &[machine, points] = machines[m];
        b += Item({!points.empty(), m + 1 < machines.size(), machine, 7, kStation, "", "", machine});
        for (std::size_t p = 0; p < points.size(); ++p) {
            // Points have no children, and the last one clears the sibling flag, so the next item
            // read is the next machine. Point numbers start at 1.
            QByteArray item = Item({false, p + 1 < points.size(), points[p].first, 10, kStation, "", "", machine, int(p + 1)});
            PutInt(item, 381, points[p].second);
            PutDouble(item, 393, 5000);
            b += item;
        }
    }
    return b;
}

}  // namespace

TEST(Sk1100Numbers, SampleCountsTimesPagesAndPacking)
{
    // Counts go to the nearest of 8192, 16384, 32768 and 65536, and a tie goes up: 24576 lies
    // midway between 16384 and 32768 and gives 32768. Anything outside is held to the ends, so 1
    // gives 8192 and 100000 gives 65536. The time is the rounded count divided by 12800, as 8192 /
    // 12800 = 0.64.
    const struct { int in, out; double seconds; } counts[] = {
        {1, 8192, 0.64}, {3200, 8192, 0.64}, {12000, 8192, 0.64}, {13000, 16384, 1.28}, {24576, 32768, 2.56},
        {40000, 32768, 2.56}, {49152, 65536, 5.12}, {65535, 65536, 5.12}, {100000, 65536, 5.12},
    };
    for (const auto &c : counts) {
        EXPECT_EQ(sk1100::RoundSamples(c.in), c.out) << c.in;
        EXPECT_DOUBLE_EQ(sk1100::MeasuringTime(sk1100::RoundSamples(c.in)), c.seconds) << c.in;
    }
    // 8192 samples pack into 12288 bytes, three pages of 4096, and 5 are expected; 65536 fill 24
    // pages and 26 are expected, two more in both cases. A page size of 0 must give -1 and not a
    // division by zero.
    EXPECT_EQ(sk1100::PagesNeeded(8192, 4096), 5);
    EXPECT_EQ(sk1100::PagesNeeded(65536, 4096), 26);
    EXPECT_EQ(sk1100::PagesNeeded(8192, 0), -1);

    std::vector<std::uint16_t> v;
    // Five samples in eight bytes: 34 12 56 hold 0x134 and 0x256, FF FF FF hold two of 0xFFF, and
    // the odd last one takes its top bits from the high half of 0x20, giving 0x201.
    const std::uint8_t packed[] = {0x34, 0x12, 0x56, 0xFF, 0xFF, 0xFF, 0x01, 0x20};
    sk1100::UnpackSamples(packed, 5, v);
    EXPECT_EQ(v, (std::vector<std::uint16_t>{0x134, 0x256, 0xFFF, 0xFFF, 0x201}));
    // Fewer bytes than the count needs: what is missing stays 0, nothing is read beyond.
    sk1100::UnpackSamples(std::span<const std::uint8_t>(packed, 3), 4, v);
    EXPECT_EQ(v, (std::vector<std::uint16_t>{0x134, 0x256, 0, 0}));
}

TEST(Sk1100PointCheck, CorrectsWhatItMayAndRefusesWhatTheDeviceCannotTake)
{
    // detail is given without the " --- " that the driver puts before it, and an empty detail
    // checks nothing. samples and end are what an accepted point must hold afterwards.
    struct Case {
        const char *what;
        std::function<void(TSk1100Point &, TSk1100DeviceDescription &)> change;
        bool accepted;
        QString detail;  // a detail text that must be given
        int samples = 8192;
        double end = 0.64;
    };
    // Settings the device has no choice about are corrected and reported, while a wrong channel,
    // kind, sensor or unit refuses the point. A sensor marker of 0 means that the point has no
    // sensor of its own: it passes once the device description lists one and is refused otherwise.
    const Case cases[] = {
        {"a plain waveform", [](auto &, auto &) {}, true, QString::fromUtf8("Необходимо памяти 8192, 4096 -> 5")},
        {"channel 2", [](auto &p, auto &) { p.Channel = 2; }, false, QString::fromUtf8("Недопустимое число каналов")},
        {"a spectrum", [](auto &p, auto &) { p.Kind = 4; }, false, QString::fromUtf8("Прибор измеряет только сигнал в форме волны.")},
        {"no sensor of its own, none on the device", [](auto &p, auto &) { p.SensorMarker = 0; }, false, QString::fromUtf8("Не определен датчик измерения")},
        {"the device's sensor", [](auto &p, auto &d) { p.SensorMarker = 0; d.Sensors.push_back({10, QLatin1Char('N')}); }, true, QString()},
        {"a sensor in other units", [](auto &p, auto &) { p.SensorDimension = QLatin1Char('V'); }, false, QString::fromUtf8("Недопустимая размерность датчика измерения")},
        {"a time unit other than seconds", [](auto &p, auto &) { p.Settings.TimeUnit = QLatin1Char('M'); }, false, QString::fromUtf8("Недопустимая размерность времени")},
        {"extra processing", [](auto &p, auto &) { p.Settings.ExtraProcessing = 5; }, true, QString::fromUtf8("Удалена недопустимая дополнительная обработка")},
        {"window 3", [](auto &p, auto &) { p.Settings.Window = 3; }, true, QString::fromUtf8("Исправлена весовая функция окна")},
        {"display dimension", [](auto &p, auto &) { p.DisplayDimension = 12; }, true, QString::fromUtf8("Исправлена размерность отображения")},
        {"13000 samples", [](auto &p, auto &) { p.Settings.Samples = 13000; }, true, QString::fromUtf8("Уточнено число отсчетов 13000 -> 16384"), 16384, 1.28},
        {"100000 samples", [](auto &p, auto &) { p.Settings.Samples = 100000; }, true, QString::fromUtf8("Уточнено число отсчетов 100000 -> 65536"), 65536, 5.12},
        {"a start time", [](auto &p, auto &) { p.Settings.StartTime = 0.5; }, true, QString::fromUtf8("Уточнено начало времени измерения 0.50000 -> 0.0")},
        {"averages", [](auto &p, auto &) { p.Settings.Averages = 4; }, true, QString::fromUtf8("Уточнено число усреднений 4 -> 1")},
        {"too little memory", [](auto &p, auto &) { p.Settings.Samples = 65536; }, false, QString::fromUtf8("Недостаточно свободной памяти для загрузки данной точки")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QStringList details;
        // The callback refers to the local details list, so Sk1100Done must run at the end of each
        // pass, before that list goes away.
        Sk1100Init([&details](const TSk1100Event &e) { if (e.Kind == 4) details << e.Text; }, QString());
        TSk1100Point p = Point(1, "M", "P");
        TSk1100DeviceDescription d;
        c.change(p, d);
        // 65536 samples need 26 pages, so 10 free ones are too few, while 1000 are ample for the
        // other cases.
        int freePages = QString(c.what) == "too little memory" ? 10 : 1000;
        const int before = freePages;
        EXPECT_EQ(Sk1100CheckPoint(p, d, freePages, 4096), c.accepted);
        if (!c.detail.isEmpty())
            EXPECT_TRUE(details.contains(QStringLiteral(" --- ") + c.detail)) << details.join('|').toStdString();
        // An accepted point comes out in the one form the device measures, whatever it held
        // before, and its pages are taken off freePages. A route is checked point by point against
        // what is left, so a refused point must leave the number alone.
        if (c.accepted) {
            EXPECT_EQ(p.Settings.Samples, c.samples);
            EXPECT_DOUBLE_EQ(p.Settings.EndTime, c.end);
            EXPECT_EQ(p.Settings.StartTime, 0);
            EXPECT_EQ(p.Settings.AveragingLaw, -1);
            EXPECT_EQ(p.Settings.SyncType, -1);
            EXPECT_EQ(p.Settings.Averages, 1);
            EXPECT_EQ(p.DisplayDimension, 54);
            EXPECT_EQ(before - freePages, sk1100::PagesNeeded(c.samples, 4096));
        } else {
            EXPECT_EQ(freePages, before);
        }
        Sk1100Done();
    }
}

TEST(Sk1100Link, GreetingSwitchesSpeedAndInformationIsRead)
{
    Rig rig;
    ASSERT_EQ(rig.Open(), QString());
    EXPECT_EQ(Sk1100PortBaud(), 115200);
    EXPECT_EQ(Sk1100PortParity(), 'N');
    // The reply holds the tag (4 bytes), the speed (4), the date (19) and a closing zero at byte
    // 27, hence at least 28 bytes.
    ASSERT_GE(rig.dev.hi.size(), 28u);
    EXPECT_EQ(sk1100sim::Tag(rig.dev.hi), "HI!!");
    EXPECT_EQ(sk1100sim::U32(rig.dev.hi, 4), 115200u);
    const QString date = QString::fromLatin1(reinterpret_cast<const char *>(rig.dev.hi.data() + 8), 19);
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$").match(date).hasMatch()) << date.toStdString();
    EXPECT_EQ(rig.dev.hi[27], 0);
    // 1024 pages of 4096 bytes are 4096 Kb. Just the first digit and the unit are compared, which
    // leaves the grouping of the digits open.
    EXPECT_TRUE(rig.info.startsWith(QString::fromUtf8("Модель - CK-1100 (2)\r\nСерийный номер - SN-0042\r\nДата и время - 2026-03-04 09:00:00\r\nПамять - 4")));
    EXPECT_TRUE(rig.info.endsWith(QString::fromUtf8(" Кб\r\nПорт - COM2, 115200")));
    EXPECT_EQ(Sk1100Info().Pages, 1024);
    EXPECT_EQ(Sk1100Disconnect(), 0);
    // saidBye is written by the device's side, so the line is joined before the flag is read.
    rig.line.Join();
    EXPECT_TRUE(rig.dev.saidBye);
}

TEST(Sk1100Link, AWrongOrSilentDeviceIsRefusedAtTheGreeting)
{
    const struct {
        const char *what;
        std::function<void(sk1100sim::Device &)> setup;
        bool start;
        QString error;
        bool refusal;
    } cases[] = {
        {"another model", [](auto &d) { d.model = "CK-2000"; }, true, QString::fromUtf8("Не соответствующая модель прибора"), true},
        {"another version", [](auto &d) { d.version = 3; }, true, QString::fromUtf8("Не соответствующий номер версии прибора"), true},
        {"a silent line", [](auto &) {}, false, QString::fromUtf8("Не получена команда Hello"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        c.setup(rig.dev);
        if (c.start)
            rig.dev.Start(rig.line);
        ASSERT_EQ(Sk1100Init(rig.Callback(), QString()), 0);
        ASSERT_EQ(Sk1100SetupCom(2, 115200), 0);
        // All three cases return 2, so it is the error text that tells them apart.
        EXPECT_EQ(Sk1100Connect(QStringLiteral("CK-1100"), 2), 2);
        EXPECT_EQ(Sk1100LastError(), c.error);
        rig.line.Join();
        EXPECT_EQ(rig.dev.refusedGreeting, c.refusal);
    }
    // The requested model is checked without a port having been set up: this Connect fails on the
    // name "CK-1200" alone. The missing device path then fails in Sk1100SetupCom, which returns 1
    // and not 2.
    Rig rig;
    ASSERT_EQ(Sk1100Init(rig.Callback(), QString()), 0);
    EXPECT_EQ(Sk1100Connect(QStringLiteral("CK-1200"), 2), 2);
    EXPECT_EQ(Sk1100LastError(), QString::fromUtf8("Модель прибора не CK-1100"));
    LinkParams.ComDevices[1] = rig.line.SlavePath() + "-gone";
    EXPECT_EQ(Sk1100SetupCom(2, 115200), 1);
    EXPECT_EQ(Sk1100LastError(), QString::fromUtf8("Не удалось инициализировать порт COM2"));
}

TEST(Sk1100Route, ATwoMachineRouteIsAnnouncedAndLoadedPointByPoint)
{
    Rig rig;
    QTemporaryDir dir;
    TIniFile options(dir.path() + "/MAIN.INI");
    // The levels cover three ways of writing: a decimal comma (5,5 is read as 5.5), a whole
    // number, and text that is no number. Both filter limits differ from the 10 and 1000 that the
    // simulated readings carry.
    options.WriteString("CK-1100\\Options", "W_vibr", "5,5");
    options.WriteString("CK-1100\\Options", "F_vibr", "8");
    options.WriteString("CK-1100\\Options", "D_vibr", "nonsense");
    options.WriteString("CK-1100\\Options", "MinFilterFreq", "20");
    options.WriteString("CK-1100\\Options", "MaxFilterFreq", "2000");
    Sk1100SetOptionsFile(&options);
    ASSERT_EQ(rig.Open(), QString());

    TSk1100RouteDescription route;
    route.Name = "R";
    // Three points on two machines. The second and third ask for 13000 and 100000 samples, so the
    // route also shows that the corrected counts, 16384 and 65536, are the ones sent.
    route.Points = {Point(1, kPump, QString::fromUtf8("П1")), Point(1, kPump, QString::fromUtf8("П2"), 13000),
                    Point(2, QString::fromUtf8("Вентилятор центробежный"), QString::fromUtf8("Подшипник опорный 2"), 100000)};
    route.Points[1].Sensitivity = 10.5;
    TSk1100DeviceDescription device;
    ASSERT_EQ(Sk1100LoadRoute(route, device), 0) << Sk1100LastError().toStdString();
    ASSERT_EQ(Sk1100Disconnect(), 0);
    rig.line.Join();
    EXPECT_EQ(rig.dev.routeMachines, 2u);
    EXPECT_EQ(rig.dev.routePointsAnnounced, 3u);
    EXPECT_EQ(rig.dev.machinesMade, 2);
    ASSERT_EQ(rig.dev.points.size(), 3u);
    EXPECT_TRUE(rig.messages.isEmpty());  // the device held no route: nothing asked

    // Long names are cut to 14 characters each; with " > " between them that makes 14 + 3 + 14 =
    // 31, which just leaves room for the closing zero in the 32-byte field. That zero is byte 43
    // of the record.
    const struct { std::uint32_t machine; QString label; double sens; std::uint32_t samples; double seconds; } expect[] = {
        {1, QString::fromUtf8("Насос 1 > П1"), 27.0, 8192, 0.64},
        {1, QString::fromUtf8("Насос 1 > П2"), 10.5, 16384, 1.28},
        {2, QString::fromUtf8("Вентилятор цен > Подшипник опор"), 27.0, 65536, 5.12},
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const auto &r = rig.dev.points[std::size_t(i)];
        EXPECT_EQ(sk1100sim::Tag(r), "nPN?");
        EXPECT_EQ(sk1100sim::U32(r, 4), expect[i].machine);
        EXPECT_EQ(sk1100sim::U32(r, 8), 1u);
        EXPECT_EQ(Label(r), expect[i].label);
        EXPECT_EQ(r[43], 0);
        EXPECT_EQ(sk1100sim::U32(r, 44), sk1100sim::Fixed(expect[i].sens));
        EXPECT_EQ(sk1100sim::U32(r, 48), expect[i].samples);
        // The first check wants the very number that the fixed-point rounding gives, the second
        // the time it stands for: 0.64 is sent as 41943 / 65536, a little less than 0.64, hence
        // the tolerance.
        EXPECT_EQ(sk1100sim::U32(r, 52), sk1100sim::Fixed(expect[i].samples / 12800.0));
        EXPECT_NEAR(sk1100sim::U32(r, 52) / 65536.0, expect[i].seconds, 1e-4);
        EXPECT_EQ(sk1100sim::Tag(r, 56), "RMSv");
        EXPECT_EQ(sk1100sim::U32(r, 60), sk1100sim::Fixed(20));
        EXPECT_EQ(sk1100sim::U32(r, 64), sk1100sim::Fixed(2000));
        EXPECT_EQ(sk1100sim::U32(r, 68), sk1100sim::Fixed(5.5));
        EXPECT_EQ(sk1100sim::U32(r, 72), sk1100sim::Fixed(8));
        EXPECT_EQ(sk1100sim::U32(r, 76), sk1100sim::Fixed(20));  // not a number: the default stays
        EXPECT_EQ(sk1100sim::Tag(r, 80), "ULPv");
    }
    EXPECT_TRUE(rig.statuses.contains(QString::fromUtf8("3 допустимых точек")));
}

TEST(Sk1100Route, TenMachinesLoadTheFirstNineAndAHeldRouteIsReplacedOnlyWhenTheUserAgrees)
{
    {
        Rig rig;
        ASSERT_EQ(rig.Open(), QString());
        TSk1100RouteDescription route;
        for (int m = 1; m <= 10; ++m)
            route.Points.push_back(Point(m, QString("M%1").arg(m), "P"));
        // The load succeeds although the tenth machine is left out; the cut shows in the detail
        // text and in the announced counts. With one point per machine, nine machines also mean
        // nine points.
        ASSERT_EQ(Sk1100LoadRoute(route, TSk1100DeviceDescription{}), 0);
        Sk1100Disconnect();
        rig.line.Join();
        EXPECT_EQ(rig.dev.routeMachines, 9u);
        EXPECT_EQ(rig.dev.routePointsAnnounced, 9u);
        EXPECT_EQ(rig.dev.machinesMade, 9);
        EXPECT_TRUE(rig.details.contains(QString::fromUtf8(" --- Превышено допустимое для прибора число агрегатов")));
    }
    for (int answer : {int(mrNo), int(mrYes)}) {
        SCOPED_TRACE(answer);
        Rig rig;
        // The driver learns of the held route from the "ECHO" answer, so this has to be set before
        // Open.
        rig.dev.routePresent = 1;
        // Replaces the script installed by Rig, since this test needs both answers; the destructor
        // of Rig removes it.
        SetDialogScript([&](TDialogRequest &r) {
            rig.messages << r.Fields.value("Message").toString();
            return answer;
        });
        ASSERT_EQ(rig.Open(), QString());
        TSk1100RouteDescription route;
        route.Points = {Point(1, "M", "P")};
        // Declining is no error: the result is 0 for both answers, and the number of points
        // received shows whether the route was sent.
        EXPECT_EQ(Sk1100LoadRoute(route, TSk1100DeviceDescription{}), 0);
        Sk1100Disconnect();
        rig.line.Join();
        EXPECT_EQ(rig.messages, QStringList{QString::fromUtf8("Все настройки и данные измерений\rстарого маршрута будут удалены\rПродолжить?")});
        EXPECT_EQ(rig.dev.points.size(), answer == mrYes ? 1u : 0u);
    }
}

TEST(Sk1100Route, RefusalsOfTheDeviceEndTheLoadWithTheirText)
{
    // A wrong or refusing answer gives 2, and a route without a single usable point gives 1.
    // refusePointAt = 1 lets the first point through and refuses the second, so the failure comes
    // in the middle of the load. With a page size of 0 the pages needed cannot be worked out, and
    // no point passes.
    const struct {
        const char *what;
        std::function<void(sk1100sim::Device &)> fault;
        int result;
        QString error;
    } cases[] = {
        {"route refused", [](auto &d) { d.garbleRoute = true; }, 2, QString::fromUtf8("Не получен ответ на запрос\rсоздания нового маршрута")},
        {"machine refused", [](auto &d) { d.refuseMachine = true; }, 2, QString::fromUtf8("Ошибка создания нового агрегата")},
        {"point refused", [](auto &d) { d.refusePointAt = 1; }, 2, QString::fromUtf8("Ошибка создания новой точки")},
        {"no memory at all", [](auto &d) { d.pageSize = 0; }, 1, QString::fromUtf8("Маршрут не содержит ни одной допустимой для данной версии прибора точки")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        c.fault(rig.dev);
        ASSERT_EQ(rig.Open(), QString());
        TSk1100RouteDescription route;
        route.Points = {Point(1, "M", "P1"), Point(1, "M", "P2")};
        EXPECT_EQ(Sk1100LoadRoute(route, TSk1100DeviceDescription{}), c.result);
        EXPECT_EQ(Sk1100LastError(), c.error);
        Sk1100Disconnect();
    }
}

TEST(Sk1100Readings, GoodRecordsBecomeAWaveformAndAnRmsValueTheOthersAreDropped)
{
    Rig rig;
    Reading a;
    a.machine = 2;
    a.point = 3;
    a.label = "M2 > P3";
    a.values = {100, 300};
    a.end = "2026-03-04 10:00:00";
    a.samples = 16384;
    a.seconds = 1.28;
    // Differs from the good record in its status alone, so the status must be what gets it
    // dropped.
    Reading saturated = a;
    saturated.status = "OVER";
    Reading b = a;
    b.samples = 8192;
    b.seconds = 0.64;
    b.machine = 0;  // carries no machine: the call's number, point 1
    rig.dev.readings = {a, saturated, b};
    ASSERT_EQ(rig.Open(), QString());
    int count = 0;
    std::vector<TSk1100RouteRecord> routes;
    ASSERT_EQ(Sk1100GetRoutes(count, routes), 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(routes[0].Name, QString::fromUtf8("Маршрут CK-1100"));
    std::vector<TSk1100Entry> entries;
    // The 7 is the machine number for records that carry none, as b does. count held the number of
    // routes and now returns the number of entries: two good records give a waveform and an RMS
    // value each, 4 in all.
    ASSERT_EQ(Sk1100ReadData(7, routes[0], count, entries), 0) << Sk1100LastError().toStdString();
    ASSERT_EQ(count, 4);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_TRUE(rig.details.contains(QString::fromUtf8(" --- Проигнорированы данные с насыщением при сборе.")));

    const TSk1100Entry &w = entries[0];
    EXPECT_EQ(w.Kind, skWaveform);
    EXPECT_EQ(w.Machine, 2);
    EXPECT_EQ(w.Point, 3);
    EXPECT_EQ(w.Label, "M2 > P3");
    // The device states when the measurement ended and the entry holds its start: 10:00:00 less
    // 1.28 s is 09:59:58.72. The fraction has nine digits after a second dash, which makes 19 + 1
    // + 9 = 29 characters. It must come out as exactly .72, though 1.28 travels as 83886 / 65536.
    EXPECT_EQ(w.DateTime, "2026-03-04 09:59:58-720000000");
    EXPECT_EQ(w.DateTime.size(), 29);
    EXPECT_EQ(w.SampleCount, 16384);
    EXPECT_NEAR(w.End, 1.28, 1e-4);
    // The start lies one sample step before zero, a step being the end time divided by the count.
    EXPECT_NEAR(w.Start, -w.End / 16384, 1e-12);
    // Full scale 10 V, sensitivity 27: 100 and 300 around their mean 200.
    const double scale = 10.0 * 27.0 / 4096;
    ASSERT_EQ(w.Samples.size(), 16384u);
    EXPECT_NEAR(w.Samples[0], -100 * scale, 1e-9);
    EXPECT_NEAR(w.Samples[1], 100 * scale, 1e-9);
    EXPECT_NEAR(std::accumulate(w.Samples.begin(), w.Samples.end(), 0.0), 0, 1e-6);
    const TSk1100Entry &m = entries[1];
    EXPECT_EQ(m.Kind, skRms);
    EXPECT_EQ(m.Unit, QLatin1Char('F'));
    EXPECT_NEAR(m.Rms, 3.5, 1e-4);
    // For an RMS entry Start and End are not times but the two filter limits that Reading::Bytes
    // writes, 10 and 1000.
    EXPECT_DOUBLE_EQ(m.Start, 10);
    EXPECT_DOUBLE_EQ(m.End, 1000);
    EXPECT_TRUE(m.Alarms.empty());  // SaveAlarm is off
    // The third record follows directly, as the saturated one leaves no gap in the list. Its start
    // is 0.64 s before the end.
    EXPECT_EQ(entries[2].Machine, 7);
    EXPECT_EQ(entries[2].Point, 1);
    EXPECT_EQ(entries[2].DateTime, "2026-03-04 09:59:59-360000000");
}

TEST(Sk1100Readings, AlarmCodesFollowTheLevelsWhenKept)
{
    // The highest level reached decides, with a single code: 1 for w, 6 for f, 11 for d. Reaching
    // a level exactly counts, as 7 against 7 gives 1. A level of 0 is switched off, so 12 with f
    // at 0 falls back to code 1, and 8 with w at 0 gives none.
    const struct { double rms, w, f, d; std::vector<int> codes; } cases[] = {
        {5, 7, 10, 20, {}}, {8, 7, 10, 20, {1}}, {12, 7, 10, 20, {6}}, {25, 7, 10, 20, {11}},
        {8, 0, 10, 20, {}}, {12, 7, 0, 20, {1}}, {25, 7, 10, 0, {6}}, {7, 7, 10, 20, {1}},
    };
    for (const auto &c : cases) {
        Reading r;
        r.rms = c.rms;
        r.alarms[0] = c.w;
        r.alarms[1] = c.f;
        r.alarms[2] = c.d;
        // The records are converted directly, without a line or a device. The third argument keeps
        // the alarms; the test above reads through the driver with them off.
        const auto entries = Sk1100MakeEntries({r.Bytes()}, sk1100sim::Fixed(10), true, 0, {});
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[1].Alarms, c.codes) << c.rms << " " << c.w << " " << c.f << " " << c.d;
    }
    Reading bad;
    // Month 13 cannot be turned into a start time, so the conversion throws and makes no entry
    // with a false date.
    bad.end = "2026-13-04 10:00:00";
    EXPECT_THROW(Sk1100MakeEntries({bad.Bytes()}, 0, false, 0, {}), std::runtime_error);
}

TEST(Sk1100Readings, AShortOversizedOrMissingReplyEndsWithAClearError)
{
    // XModem fills the last packet to 128 bytes, so lengths seen by the driver are multiples of
    // 128. A full record of 8192 samples has 128 + 12288 = 12416 bytes; 1000 fewer leave 11416,
    // which arrive as 90 packets or 11520 bytes, the number in the message. In the one-block case
    // 128 + 3 - 31 = 100 bytes arrive as a single packet, no longer than the header. The count of
    // 70000 is above 65536 and is refused for itself.
    const struct {
        const char *what;
        std::function<void(sk1100sim::Device &)> fault;
        QString error;
    } cases[] = {
        {"the samples cut short", [](auto &d) { Reading r; r.extraBytes = -1000; d.readings = {r}; }, QString::fromUtf8("Из прибора переданы неполные данные точки: 11520 байт из 12416")},
        {"more blocks than the count states", [](auto &d) { Reading r; r.extraBytes = 4000; d.readings = {r}; }, QString::fromUtf8("Из прибора передано больше данных, чем указано в записи точки (8192 отсчетов)")},
        {"a count above the limit", [](auto &d) { Reading r; r.samples = 200; r.statedSamples = 70000; d.readings = {r}; }, QString::fromUtf8("Недопустимое число отсчетов в данных точки: 70000")},
        {"a record of one block", [](auto &d) { Reading r; r.samples = 2; r.extraBytes = -31; d.readings = {r}; }, QString::fromUtf8("Из прибора не переданы данные измерений")},
        {"a question for an answer", [](auto &d) { d.questionOnGet = true; }, QString::fromUtf8("Не получен ответ на запрос\rчтения данных точки измерения")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        c.fault(rig.dev);
        ASSERT_EQ(rig.Open(), QString());
        int count = 0;
        std::vector<TSk1100RouteRecord> routes;
        Sk1100GetRoutes(count, routes);
        std::vector<TSk1100Entry> entries;
        EXPECT_EQ(Sk1100ReadData(0, routes[0], count, entries), 1);
        EXPECT_EQ(Sk1100LastError(), c.error);
        // count held the number of routes before the call, so a 0 here shows that a failed read
        // resets it and hands over no partial list.
        EXPECT_EQ(count, 0);
        EXPECT_TRUE(entries.empty());
    }
}

// The exchanges as the windows run them, on the fixture archive.
class Sk1100ExchangeTest : public ::testing::Test {
protected:
    fixture::TArchiveFixture fx;
    QString routePath;
    void SetUp() override
    {
        // The archive tree is a global that the exchanges and the route level search, so it is
        // built on the fixture's folder before each test and freed in TearDown.
        ArchiveRoot = std::make_unique<TProgDBLevel>(QString::fromUtf8("Архив"), nullptr, fx.root);
        routePath = fx.root + "/_ST1/R2240101.001";
    }
    void TearDown() override { FreeArchiveRoot(); }
    TDBLevel *Station() { return Child<TDBLevel>(ArchiveRoot.get(), kStation); }
};

TEST_F(Sk1100ExchangeTest, UploadSendsTheRouteLevelAsMachinesAndPoints)
{
    // The counts in the file are sent after rounding: 3200 and 800 both become 8192, and 13000
    // becomes 16384. The two machines have different numbers of points, so a point put under the
    // wrong machine would show.
    Write(routePath, RouteFile(QString::fromUtf8("Обход"),
                               {{kPump, {{QString::fromUtf8("П1"), 3200}, {QString::fromUtf8("П2"), 13000}}},
                                {kFan, {{QString::fromUtf8("Подшипник 1"), 800}}}}));
    TRouteDBLevel route(Station(), routePath);
    Rig rig;
    rig.dev.Start(rig.line);
    int pulses = 0;
    TSk1100ExchangeHooks hooks;
    // Counts the progress events with a positive value; the test asks for more than ten in an
    // upload and leaves their exact number open.
    hooks.Progress = [&pulses](const TSk1100Event &e) { pulses += e.Kind == 0 && e.Value > 0; };
    // The upload opens the port, greets, loads and says goodbye by itself, so the test has no call
    // to Rig::Open. The sensitivity of 12.5 comes from this call, not from the route file, and is
    // looked for in the last point.
    const TSk1100Outcome out = Sk1100Upload(&route, 2, 12.5, hooks);
    rig.line.Join();
    EXPECT_TRUE(out.Ok) << out.Message.toStdString();
    EXPECT_TRUE(rig.messages.isEmpty()) << rig.messages.join('|').toStdString();
    EXPECT_EQ(rig.dev.routeMachines, 2u);
    EXPECT_EQ(rig.dev.routePointsAnnounced, 3u);
    ASSERT_EQ(rig.dev.points.size(), 3u);
    EXPECT_EQ(Label(rig.dev.points[0]), QString::fromUtf8("Насос 1 > П1"));
    EXPECT_EQ(sk1100sim::U32(rig.dev.points[0], 48), 8192u);
    EXPECT_EQ(sk1100sim::U32(rig.dev.points[1], 48), 16384u);
    EXPECT_EQ(Label(rig.dev.points[2]), QString::fromUtf8("Вентилятор > Подшипник 1"));
    EXPECT_EQ(sk1100sim::U32(rig.dev.points[2], 4), 2u);
    EXPECT_EQ(sk1100sim::U32(rig.dev.points[2], 44), sk1100sim::Fixed(12.5));
    EXPECT_TRUE(rig.dev.saidBye);
    EXPECT_GT(pulses, 10);
}

TEST_F(Sk1100ExchangeTest, UploadFailuresAreShownAndTenMachinesSendNothing)
{
    std::vector<std::pair<QString, std::vector<std::pair<QString, int>>>> ten;
    // One machine above the limit. Sk1100LoadRoute would drop the tenth and go on, but the upload
    // refuses the whole route with a message.
    for (int m = 1; m <= 10; ++m)
        ten.push_back({QString("M%1").arg(m), {{"P", 800}}});
    Write(routePath, RouteFile("R", ten));
    {
        TRouteDBLevel route(Station(), routePath);
        Rig rig;  // the device is never started: nothing may be sent
        const TSk1100Outcome out = Sk1100Upload(&route, 2, 27, {});
        EXPECT_FALSE(out.Ok);
        EXPECT_EQ(rig.messages, QStringList{QString::fromUtf8("В СК-1100 можно загрузить не более 9 агрегатов !")});
    }
    Write(routePath, RouteFile("R", {{kPump, {{"P", 800}}}}));
    TRouteDBLevel route(Station(), routePath);
    {
        Rig rig;  // a silent device
        const TSk1100Outcome out = Sk1100Upload(&route, 2, 27, {});
        EXPECT_FALSE(out.Ok);
        // The driver's own text follows a fixed first line, and the user gets one message, not one
        // for each step that failed.
        EXPECT_EQ(rig.messages, QStringList{QString::fromUtf8("Ошибка обмена с прибором СК-1100:\rНе получена команда Hello")});
    }
    {
        Rig rig;
        rig.dev.refuseMachine = true;
        rig.dev.Start(rig.line);
        const TSk1100Outcome out = Sk1100Upload(&route, 2, 27, {});
        rig.line.Join();
        EXPECT_FALSE(out.Ok);
        EXPECT_EQ(rig.messages, QStringList{QString::fromUtf8("Ошибка обмена с прибором СК-1100:\rОшибка создания нового агрегата")});
        EXPECT_TRUE(rig.dev.saidBye);  // the device is let go after a failure too
    }
}

TEST_F(Sk1100ExchangeTest, DownloadHandsEachMachineItsWaveforms)
{
    Write(routePath, RouteFile(QString::fromUtf8("Обход"), {{kPump, {{QString::fromUtf8("П1"), 3200}}}, {kFan, {{"P", 800}}}}));
    TRouteDBLevel route(Station(), routePath);
    Rig rig;
    Reading good;
    good.label = (kPump + QString::fromUtf8(" > П1")).toStdString();
    good.label = StringToAnsi(kPump + QString::fromUtf8(" > П1")).toStdString();
    // Two values at equal distance from 2048, so removing the mean leaves -981 and +981. At one
    // unit per count the record that is handed over must show -100 and +100, which is a division
    // by 9.81.
    good.values = {2048 - 981, 2048 + 981};
    Reading one = good;  // one sample: no time step can be made
    one.label = StringToAnsi(kFan + QString::fromUtf8(" > P")).toStdString();
    one.samples = 1;
    one.extraBytes = 200;  // long enough not to fit the first answer
    // The machine named here is not in the route. Its reading is passed over and does not add to
    // out.Refused, which stays at 1 for the one-sample record.
    Reading stranger = good;
    stranger.label = "Elsewhere > X";
    rig.dev.readings = {good, one, stranger};
    rig.dev.fullScale = 4096.0 / 27.0;  // one unit per count
    rig.dev.Start(rig.line);

    std::vector<std::pair<TAgregatDBLevel *, TImportZamerList>> saved;
    TSk1100ExchangeHooks hooks;
    QStringList infos;
    hooks.Info = [&infos](const QString &t) { infos << t; };
    // Stands in for the archive: it moves the records out of the list it is given, so they are
    // still there after the download returns, and reports success.
    hooks.Save = [&saved](TAgregatDBLevel *unit, TImportZamerList &records, QString &) {
        saved.emplace_back(unit, std::move(records));
        return true;
    };
    const TSk1100Outcome out = Sk1100Download(&route, 2, hooks);
    rig.line.Join();
    EXPECT_TRUE(out.Ok) << rig.messages.join('|').toStdString();
    EXPECT_EQ(infos, QStringList{QString::fromUtf8("Получение данных")});
    // The fan's one reading is refused, so nothing is left to save for it and the hook is called
    // for the pump alone.
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].first, Child<TAgregatDBLevel>(Station(), kPump));
    ASSERT_EQ(saved[0].second.size(), 1u);
    const TImportZamer &z = *saved[0].second[0];
    EXPECT_EQ(z.Title, QString::fromUtf8("П1"));
    EXPECT_EQ(z.SignalType, 2);
    EXPECT_EQ(z.Units, 2);
    EXPECT_EQ(z.SampleCount, 8192);
    EXPECT_EQ(z.Rms, 0);
    EXPECT_EQ(z.FirstX, 0);
    EXPECT_NEAR(z.LastX, 0.64, 1e-5);
    // 8192 samples from 0 to 0.64 s have 8191 steps between them, so the step is the length
    // divided by the count less one. The sensor-side entry has its start one step before zero;
    // here FirstX is 0.
    EXPECT_NEAR(z.StepX, 0.64 / 8191, 1e-9);
    // The start is 09:59:59.36, and the record keeps whole seconds, cut down and not rounded up to
    // 10:00:00.
    EXPECT_EQ(std::vector<int>({z.Year, z.Month, z.Day, z.Hour, z.Minute, z.Second}), std::vector<int>({2026, 3, 4, 9, 59, 59}));
    ASSERT_EQ(z.Samples.size(), 8192u);
    EXPECT_NEAR(z.Samples[0], -100, 1e-6);
    EXPECT_NEAR(z.Samples[1], 100, 1e-6);
    EXPECT_NEAR(z.Peak, 100, 1e-6);
    EXPECT_EQ(out.Refused, 1);
    ASSERT_EQ(rig.messages.size(), 1);
    EXPECT_TRUE(rig.messages[0].contains(QString::fromUtf8("недопустимое число отсчетов 1"))) << rig.messages[0].toStdString();
    EXPECT_TRUE(rig.dev.saidBye);
}

TEST(Sk1100Labels, TheMachineAndPointOfALabel)
{
    // Names of 12, 13 and 14 characters are tried because 14 is the length at which the driver
    // cuts them. Blanks around the name are dropped, the ">" needs none beside it, and a label
    // without one is taken as the machine's name.
    const struct { QString label, machine; } cases[] = {
        {"M1 > P1", "M1"}, {"ABCDEFGHIJKLMN > P", "ABCDEFGHIJKLMN"}, {"ABCDEFGHIJKLM > P", "ABCDEFGHIJKLM"},
        {"ABCDEFGHIJKL > P", "ABCDEFGHIJKL"}, {"  M1>P1", "M1"}, {"Plain", "Plain"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Sk1100LabelMachine(c.label), c.machine) << c.label.toStdString();
    // The entry first lacks a point name, a date and an end time, so it must give null and say
    // why. With the three filled in, the same entry converts, and its title is the part after the
    // ">".
    TSk1100Entry e;
    e.Label = "M1";
    e.SampleCount = 8192;
    e.Samples.assign(8192, 0);
    QString why;
    EXPECT_EQ(Sk1100EntryToZamer(e, why), nullptr);
    EXPECT_FALSE(why.isEmpty());
    e.Label = "M1 > P1";
    e.DateTime = "2026-03-04 09:59:59-360000000";
    e.End = 0.64;
    auto z = Sk1100EntryToZamer(e, why);
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(z->Title, "P1");
}

TEST_F(Sk1100ExchangeTest, AWaveformLandsInTheArchiveWithItsTimeStepAndUnits)
{
    TAgregatDBLevel *pump = Child<TAgregatDBLevel>(Station(), kPump);
    ASSERT_NE(pump, nullptr);
    // The point's name is taken from the machine's first channel, so that the route file and the
    // label name a point the archive knows.
    const QString point = pump->GetChannelText(1, 14);
    Write(routePath, RouteFile(QString::fromUtf8("Обход"), {{kPump, {{point, 3200}}}}));
    TRouteDBLevel route(Station(), routePath);
    Rig rig;
    // Saving may open the "TechParams" dialog, which is accepted without being noted, so that any
    // other message still fails the check for an empty list.
    SetDialogScript([&rig](TDialogRequest &r) {
        if (r.Name != "TechParams")
            rig.messages << r.Fields.value("Message").toString();
        return int(mrOk);
    });
    Reading good;
    good.label = StringToAnsi(kPump + " > " + point).toStdString();
    good.values = {2048 - 981, 2048 + 981};
    good.end = "2026-03-04 10:00:00";
    rig.dev.readings = {good};
    rig.dev.fullScale = 4096.0 / 27.0;
    rig.dev.Start(rig.line);
    // The children have to be there before they are counted, or the difference afterwards would
    // not be the one new measurement.
    pump->EnsureChildren();
    const int before = pump->Children->Count();
    TSk1100ExchangeHooks hooks;
    // Uses the real saving function, where the test above collected the records itself, so the
    // result can be read back from disk.
    hooks.Save = Sk1100SaveReadings;
    const TSk1100Outcome out = Sk1100Download(&route, 2, hooks);
    rig.line.Join();
    EXPECT_TRUE(out.Ok);
    EXPECT_EQ(out.Saved, 1);
    EXPECT_TRUE(rig.messages.isEmpty()) << rig.messages.join('|').toStdString();
    ASSERT_EQ(pump->Children->Count(), before + 1);
    // The file name carries the date as 260304, and the extension is left open. Exactly one match
    // shows that the reading was written once.
    const QStringList files = QDir(pump->DiskPath()).entryList({"M3260304.*"});
    ASSERT_EQ(files.size(), 1);
    TZamerFile file(pump->DiskPath() + "/" + files[0]);
    const TZamerTitle title = file.GetTitle();
    EXPECT_EQ(title.Date, (TZamerDate{2026, 3, 4}));
    EXPECT_EQ(title.Time, (TZamerTime{9, 59, 59}));
    TZamerChannelHeader h;
    file.GetChannelHeader(1, h);
    EXPECT_EQ(h.SignalType, 2);
    EXPECT_EQ(h.Units, 2);
    EXPECT_NEAR(h.DX, 0.64 / 8191, 1e-9);
    EXPECT_NEAR(h.XLast, 0.64, 1e-5);
    EXPECT_NEAR(h.Peak, 100, 1e-6);
    std::vector<double> samples(8192);
    // The size is passed in bytes, 8192 * 8 = 65536, while the result is the number of samples.
    // Reading back -100 and 100 shows that the values reached the file in the converted unit.
    EXPECT_EQ(file.ReadSamples(1, samples.data(), std::int32_t(samples.size() * sizeof(double))), 8192);
    EXPECT_NEAR(samples[0], -100, 1e-6);
    EXPECT_NEAR(samples[1], 100, 1e-6);
}
