// The Dur-3 windows against the simulated collector on loopback TCP: the upload's header and point
// records as the device receives them, its refusals; the download of a route's readings into the
// fixture archive, read back from the measurement file; the download's damaged files reported;
// and the port settings the download window keeps in LINK.INI.
#include "IMPORT/link/Link.h"
#include "IMPORT/link/LinkLog.h"
#include "IMPORT/link/LinkParams.h"
#include "IMPORT/link/LinkProtocol.h"
#include "IMPORT/link/LinkTexts.h"
#include "IMPORT/routes/RouteBytes.h"
#include "IMPORT/runner/LinkVocabulary.h"
#include "IMPORT/routes/RouteLevel.h"
#include "IMPORT/sim/SimDur3.h"
#include "IMPORT/sim/SimTransports.h"
#include "IMPORT/ui/RouteDialog.h"
#include "IMPORT/ui/VikForms.h"

#include "archive/AgregatLevel.h"
#include "archive/ArchiveRoot.h"
#include "archive/ProgLevels.h"
#include "archive/ZamerFile.h"
#include "core/Settings.h"
#include "fixtures/ArchiveFixture.h"
#include "fixtures/LevelLookup.h"
#include "platform/DialogSeam.h"
#include "platform/IniFile.h"
#include "signal/PreobrTestSupport.h"
#include "widgets/WidgetSeam.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace routebytes;

namespace {
const QString kStation = QString::fromUtf8("Станция 1");
const QString kPump = QString::fromUtf8("Насос 1");
const QString kFan = QString::fromUtf8("Вентилятор");

// Reads a little-endian word: bytes 34 12 hex give 0x1234. Each char goes through uint8 first,
// since a signed char above 0x7F would spread its sign over the high byte.
std::uint16_t Word(const QByteArray &b, int at) { return std::uint16_t(std::uint8_t(b[at]) | std::uint8_t(b[at + 1]) << 8); }
// The zero-terminated text at `at`, as bytes.
QByteArray Text(const QByteArray &b, int at) { return QByteArray(b.constData() + at); }

// The collector on loopback TCP behind the LINK.INI of the settings folder, a link trace, a work
// folder and a current folder of this run's own.
struct Rig {
    QTemporaryDir dir;
    // tcp is built on device and declared after it, so it is destroyed first and the server never
    // outlives the state it serves. Tests may still change device after Start, as the fault cases
    // do.
    linksim::Device device;
    std::unique_ptr<linksim::TcpDevice> tcp;
    QStringList messages;
    QString was;
    // DownloadRig passes false, so MAIN.INI is not opened in this folder for it; the log, work
    // folder and current folder are set either way.
    explicit Rig(bool ownIni = true)
    {
        if (ownIni)
            OpenMainIni(dir.path() + "/");
        OpenLinkLog(dir.filePath("link.log"));
        SetLinkDefaultWorkDir(dir.filePath("work"));
        was = QDir::currentPath();
        QDir::setCurrent(dir.path());
        // Every dialog is answered with OK and its text kept, apart from TechParams, which is
        // answered but not recorded. An empty messages list therefore proves that no other dialog
        // came up.
        SetDialogScript([this](TDialogRequest &r) {
            if (r.Name != "TechParams")
                messages << r.Fields.value("Message").toString();
            return int(mrOk);
        });
        LinkStopped = 0;
    }
    ~Rig()
    {
        // A test that an ASSERT ends early can leave the link open. LinkDone is repeated until
        // LinkObject is null, so the next test starts without one.
        while (LinkObject)
            LinkDone();
        SetExecModalHook(nullptr);
        SetDialogScript(nullptr);
        SetLinkDefaultWorkDir({});
        // The process leaves dir before the member is destroyed and the folder removed.
        QDir::setCurrent(was);
        LinkStopped = 0;
    }
    bool Start()
    {
        // The server comes first because the port it listens on is written to LINK.INI. Without a
        // port the result is false, and the tests stop at their ASSERT.
        tcp = std::make_unique<linksim::TcpDevice>(device);
        TIniFile ini(IniDir + "LINK.INI");
        ini.WriteInteger("Main", "Status", lpEthernet);
        ini.WriteString("Main", "IP", "127.0.0.1");
        ini.WriteInteger("Main", "EthernetPort", tcp->Port());
        return tcp->Port() > 0;
    }
    int Status() const { return TIniFile(IniDir + "LINK.INI").ReadInteger("Main", "Status", -1); }
};

// A route of machines (name, point names) under the station.
QByteArray RouteFile(const QString &name, const std::vector<std::pair<QString, std::vector<QString>>> &machines)
{
    // Writes the tree depth first: the station at level 2, each machine at level 7, then its
    // points at level 10. The first flag marks children, the second a further sibling. For a pump
    // with P1 and P2 and a fan with F1 the flag pairs after the station are pump (true, true), P1
    // (false, true), P2 (false, false), fan (true, false) and F1 (false, false).
    QByteArray b = Header("MvR11\0", name);
    b += Item({true, false, kStation, 2, kStation, "", "", ""});
    for (std::size_t m = 0; m < machines.size(); ++m) {
        const auto &[machine, points] = machines[m];
        b += Item({!points.empty(), m + 1 < machines.size(), machine, 7, kStation, "", "", machine});
        for (std::size_t p = 0; p < points.size(); ++p)
            b += Item({false, p + 1 < points.size(), points[p], 10, kStation, "", "", machine, int(p + 1)});
    }
    return b;
}

// Runs a window's Start from inside its modal run; the window's modal result.
template <typename Form>
void StartWhenShown(int &result, const std::function<void(Form &)> &before = {})
{
    // This just installs the hook; the Exec call that follows triggers it. before is captured by
    // value because the hook runs after this function has returned, while result is a reference
    // and must outlive the run.
    SetExecModalHook([&result, before](QDialog &d) {
        auto &form = dynamic_cast<Form &>(d);
        if (before)
            before(form);
        form.ButtonStart()->click();
        result = form.result();
        EXPECT_TRUE(form.ButtonStart()->isEnabled());
        return result;
    });
}

TEST(Vik3Upload, TheRouteReachesTheCollectorAsItsHeaderAndOneCodedRecordPerPoint)
{
    Rig rig;
    rig.device.kind = 60;
    ASSERT_TRUE(rig.Start());
    const QString path = rig.dir.filePath("R2261226.001");
    Write(path, RouteFile(QString::fromUtf8("  Обход насосов цеха 1 "), {{kPump, {"P1", QString::fromUtf8("Подшипник 2")}}, {kFan, {"F1"}}}));
    TRouteDBLevel route(nullptr, path);
    int result = -1;
    int progressMax = 0;
    StartWhenShown<TFormVik3Upload>(result, [&](TFormVik3Upload &f) {
        EXPECT_EQ(f.Edit1->text(), QString::fromUtf8("Порт: Ethernet"));
        QObject::connect(f.ProgressBarImport(), &QProgressBar::valueChanged, [&](int v) { progressMax = std::max(progressMax, v); });
    });
    ExecVik3Upload(&route);
    EXPECT_EQ(result, int(QDialog::Accepted));
    EXPECT_TRUE(rig.messages.isEmpty()) << rig.messages.join("|").toStdString();
    EXPECT_EQ(progressMax, 4) << "one step per record";

    const auto writes = rig.device.seen().writes;
    ASSERT_EQ(writes.size(), 4u);
    for (const auto &w : writes)
        EXPECT_EQ(w.command, 11);
    const QByteArray h = writes[0].data;
    EXPECT_EQ(writes[0].param, 0);
    ASSERT_GE(h.size(), 88);
    // The first 15 characters are two spaces and the 13 of the two words; trimming leaves the
    // words alone.
    EXPECT_EQ(Text(h, 0), Cp1251(QString::fromUtf8("Обход насосов"))) << "the first 15 characters, trimmed";
    EXPECT_EQ(Word(h, 22), 2) << "machines";
    EXPECT_EQ(Word(h, 24), 3) << "points";
    EXPECT_EQ(h[26], 0);
    // The checksum word at 86 covers the 86 bytes before it, so the header proper ends at 88 and
    // what follows is padding.
    EXPECT_EQ(Word(h, 86), linksim::Sum(h.left(86)));
    EXPECT_EQ(h.mid(88), QByteArray(h.size() - 88, '\0'));

    const struct {
        QString machine, point;
    } points[] = {{kPump, "P1"}, {kPump, QString::fromUtf8("Подшипник 2")}, {kFan, "F1"}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const QByteArray r = writes[std::size_t(i + 1)].data;
        EXPECT_EQ(writes[std::size_t(i + 1)].param, i + 1) << "record number = running point number";
        ASSERT_GE(r.size(), 114);
        EXPECT_EQ(r[0], 1);
        // Five name slots of 16 bytes start at 1, 17, 33, 49 and 65, and the codes begin at 81.
        // The route has no levels between station and machine, so the slots at 17 and 33 stay
        // empty.
        EXPECT_EQ(Text(r, 1), Cp1251(kStation));
        EXPECT_EQ(Text(r, 17), QByteArray());
        EXPECT_EQ(Text(r, 33), QByteArray());
        EXPECT_EQ(Text(r, 49), Cp1251(points[i].machine));
        EXPECT_EQ(Text(r, 65), Cp1251(points[i].point));
        // The items are 800-line velocity spectra of 0 to 1000 Hz, one average, no tacho start.
        EXPECT_EQ(r[81], 1);
        // Bytes 82 to 87 hold in turn the units code (2 for velocity), the line count code (3 for
        // 800), the low frequency code (0 for 0 Hz), the high frequency code (7 for 1000 Hz), the
        // averages and the tacho start.
        EXPECT_EQ(r[82], 2);
        EXPECT_EQ(r[83], 3);
        EXPECT_EQ(r[84], 0);
        EXPECT_EQ(r[85], 7);
        EXPECT_EQ(r[86], 1);
        EXPECT_EQ(r[87], 0);
        EXPECT_EQ(r.mid(88), QByteArray(r.size() - 88, '\0'));
    }
    EXPECT_EQ(rig.Status(), lpEthernet);
    EXPECT_EQ(LinkObject, nullptr) << "the link is released after the run";
}

TEST(Vik3Upload, RefusalsAndFailuresAreShownAndTheWindowStaysOpen)
{
    const QString kindText = QString::fromUtf8("Данная функция доступна только для прибора Zuz-3");
    const struct Case {
        const char *what;
        std::uint32_t kind;
        std::function<void(linksim::Device &)> fault;
        int lines;  // of every point
        bool empty;
        QString message;  // empty: nothing shown
        // Write commands the device must have seen: 0 when the run ends before the header, 1 when
        // it ends between the header and the first point.
        std::size_t writes;
        bool stopAfterHeader = false;
    } cases[] = {
        {"another device kind", 61, {}, 800, false, kindText, 0},
        {"the header refused", 60, [](linksim::Device &d) { auto f = d.faults; f.finishStatus = 2; d.SetFaults(f); }, 800, false,
         QString::fromUtf8("Ошибка при загрузке заголовка маршрута"), 1},
        {"a line count without a code", 60, {}, 6400, false,
         QString::fromUtf8("Ошибка при загрузке точки маршрута #1\n") + LinkLinesRefusedText(6400), 1},
        {"a device that does not answer", 60, [](linksim::Device &d) { auto f = d.faults; f.silentFromNow = true; d.SetFaults(f); },
         800, false, LinkErrorText(lrDataRead), 0},
        {"an empty route", 60, {}, 800, true, {}, 0},
        {"Stop pressed after the header", 60, {}, 800, false, QString::fromUtf8("Закачка маршрута в прибор прервана пользователем."), 1,
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.device.kind = c.kind;
        ASSERT_TRUE(rig.Start());
        if (c.fault)
            c.fault(rig.device);
        TIniFile(IniDir + "LINK.INI").WriteInteger("Parameters", "RepeatCount", 1);
        const QString path = rig.dir.filePath("R2261226.001");
        QByteArray file = c.empty ? Header("MvR11\0", "R") : RouteFile("R", {{kPump, {"P1"}}});
        // The offset skips the 67-byte file header and two items of 406 bytes, the station and the
        // machine, to reach byte 381 of the point: 67 + 812 + 381 = 1260. An empty route has no
        // such item to patch.
        if (!c.empty)
            PutInt(file, 67 + 2 * 406 + 381, c.lines);
        Write(path, file);
        TRouteDBLevel route(nullptr, path);
        int result = -1;
        StartWhenShown<TFormVik3Upload>(result, [&c](TFormVik3Upload &f) {
            if (c.stopAfterHeader)
                QObject::connect(f.ProgressBarImport(), &QProgressBar::valueChanged, &f, [&f](int v) {
                    // Progress 1 means the header has gone out. Stop is pressed inside that
                    // signal, before the first point is sent, which is why one write is expected.
                    if (v == 1)
                        f.ButtonStop()->click();
                });
        });
        ExecVik3Upload(&route);
        // 0 is QDialog::Rejected and also the value of a dialog that was never finished, so the
        // window has not accepted the run.
        EXPECT_EQ(result, 0);
        EXPECT_EQ(rig.messages, c.message.isEmpty() ? QStringList() : QStringList{c.message});
        EXPECT_EQ(rig.device.seen().writes.size(), c.writes);
        if (c.empty)
            EXPECT_TRUE(rig.device.seen().commands.empty()) << "nothing is asked of the device";
        EXPECT_EQ(LinkObject, nullptr);
    }
}

// The fixture archive with a route of its pump and a machine the archive does not hold.
struct DownloadRig : Rig {
    fixture::TArchiveFixture fx;
    TAgregatDBLevel *pump = nullptr;
    QString point1, point2, routePath;
    DownloadRig() : Rig(false)
    {
        preobrtest::LoadStandardTable();
        ArchiveRoot = std::make_unique<TProgDBLevel>(QString::fromUtf8("Архив"), nullptr, fx.root);
        pump = Child<TAgregatDBLevel>(Child<TDBLevel>(ArchiveRoot.get(), kStation), kPump);
        if (pump) {
            // The point names are taken from the pump's own channels 1 and 4, so that the names in
            // the route match the archive's.
            point1 = pump->GetChannelText(1, 14);
            point2 = pump->GetChannelText(4, 14);
        }
        routePath = fx.root + "/_ST1/R2261226.001";
        Write(routePath, RouteFile(QString::fromUtf8("Обход"), {{kPump, {point1, point2}}, {QString::fromUtf8("Дымосос"), {"D1"}}}));
    }
    // Runs before fx and the Rig base are destroyed, so the tree is freed while the fixture it was
    // built on still exists.
    ~DownloadRig() { FreeArchiveRoot(); }
    QStringList Measurements() const { return QDir(pump->DiskPath()).entryList({"M*.*"}, QDir::Files, QDir::Name); }
};

linksim::Dur3Reading Reading(std::vector<std::int16_t> samples, std::uint8_t units = 2, std::uint8_t mode = 1)
{
    linksim::Dur3Reading r;
    r.samples = std::move(samples);
    r.units = units;
    r.mode = mode;
    return r;
}

TEST(Vik3Download, EachPointsFirstReadingLandsAsAMeasurementOfItsMachineUnit)
{
    DownloadRig rig;
    ASSERT_NE(rig.pump, nullptr);
    ASSERT_FALSE(rig.point1.isEmpty());
    // Point 1: its first reading (displacement) and a third one that is read past; point 2: a
    // second reading only, read past; the smoke exhauster is not in the archive.
    linksim::Dur3Reading first = Reading({100, -250, 50, 0}, 3);
    // Two milliseconds over four samples give a step of 0.0005 s, and the factor 0.5 turns -250
    // into -125, hence the peak of 125.
    first.durationMs = 2;
    first.factor = 0.5f;
    first.scale = 12.5f;
    // Each point names three reading slots by number, with 0 for an empty one. Reading 12 sits in
    // the third slot of point 1 and 13 in the second slot of point 2, so of the pump's readings
    // just 11 counts.
    linksim::ServeDur3Route(rig.device, Cp1251(QString::fromUtf8("Обход")), 2,
                            {{Cp1251(kPump), Cp1251(rig.point1), {11, 0, 12}},
                             {Cp1251(kPump), Cp1251(rig.point2), {0, 13, 0}},
                             {Cp1251(QString::fromUtf8("Дымосос")), "D1", {14, 0, 0}}},
                            {{11, first}, {12, Reading({7, 7})}, {13, Reading({9, 9, 9})}, {14, Reading({5})}});
    ASSERT_TRUE(rig.Start());
    const QStringList before = rig.Measurements();
    TRouteDBLevel route(Child<TDBLevel>(ArchiveRoot.get(), kStation), rig.routePath);
    int result = -1;
    int saved = -1;
    StartWhenShown<TFormVik3Download>(result, [&](TFormVik3Download &f) {
        // The hook does not show the window, so isVisible would be false for any button;
        // isVisibleTo tells whether it would appear with its window.
        EXPECT_FALSE(f.ButtonStop()->isVisibleTo(&f)) << "the download has no stop";
        // Saved is copied as the dialog finishes, because the test holds no form once
        // ExecVik3Download has returned.
        QObject::connect(&f, &QDialog::finished, [&f, &saved] { saved = f.Saved; });
    });
    ExecVik3Download(&route);
    EXPECT_EQ(result, int(QDialog::Accepted));
    EXPECT_TRUE(rig.messages.isEmpty()) << rig.messages.join("|").toStdString();
    EXPECT_EQ(saved, 1);
    EXPECT_EQ(rig.Status(), lpEthernet) << "the port kind is left alone";
    EXPECT_EQ(QDir(rig.dir.path()).entryList({"*.msm"}), QStringList()) << "the downloaded file is deleted";

    QStringList added = rig.Measurements();
    for (const QString &b : before)
        added.removeAll(b);
    ASSERT_EQ(added.size(), 1);
    TZamerFile file(rig.pump->DiskPath() + "/" + added[0]);
    const TZamerTitle title = file.GetTitle();
    EXPECT_EQ(title.Date, (TZamerDate{2026, 12, 26}));
    EXPECT_EQ(title.Time, (TZamerTime{10, 30, 15}));
    int signalled = 0;
    for (int ch = 1; ch <= file.ChannelCount(); ++ch) {
        std::vector<double> s(16);
        // The size goes in as bytes, 16 * 8 = 128, and the result comes back as a count of
        // samples, as the 4 further down shows. A channel without a signal gives nothing above 0.
        if (file.ReadSamples(ch, s.data(), std::int32_t(s.size() * sizeof(double))) > 0)
            ++signalled;
    }
    EXPECT_EQ(signalled, 1) << "only the first reading of point 1";
    TZamerChannelHeader h;
    file.GetChannelHeader(1, h);
    EXPECT_EQ(h.SignalType, 2);
    // The device's units code 3 becomes 1 in the archive.
    EXPECT_EQ(h.Units, 1) << "displacement";
    EXPECT_NEAR(h.DX, 0.002 / 4, 1e-12);
    // The last of four samples lies three steps after the first: 3 * 0.0005 = 0.0015 s.
    EXPECT_NEAR(h.XLast, 3 * 0.0005, 1e-12);
    EXPECT_NEAR(h.Peak, 125, 1e-9);
    // The header's scale (12.5) is no overall value: the layout import works the velocity RMS out
    // itself, over 10..300 Hz for a displacement record. Four samples 0.5 ms apart give spectrum
    // lines 500 Hz apart, none inside that band: the RMS is 0.
    EXPECT_EQ(h.Skz, 0.0);
    std::vector<double> samples(4);
    ASSERT_EQ(file.ReadSamples(1, samples.data(), std::int32_t(samples.size() * sizeof(double))), 4);
    EXPECT_EQ(samples, (std::vector<double>{50, -125, 25, 0}));
}

TEST(Vik3Download, ThePortPickedInTheWindowIsTheOneTheLinkOpens)
{
    // A serial collector on a pseudo-terminal behind COM2, while LINK.INI still names COM1.
    DownloadRig rig;
    ASSERT_NE(rig.pump, nullptr);
    linksim::ServeDur3Route(rig.device, "R", 1, {{Cp1251(kPump), Cp1251(rig.point1), {11, 0, 0}}}, {{11, Reading({3, -3, 3})}});
    linksim::PtyDevice pty(rig.device);
    ASSERT_TRUE(pty.Ok());
    {
        TIniFile ini(IniDir + "LINK.INI");
        ini.WriteInteger("Main", "Status", lpCom);
        ini.WriteInteger("Main", "ComPort", 1);
        ini.WriteInteger("Parameters", "RepeatCount", 1);
        // COM2 is the port that leads to the collector, so a run that opened the stored COM1 would
        // not reach it.
        ini.WriteString("Ports", "COM2", pty.SlavePath());
    }
    const QStringList before = rig.Measurements();
    TRouteDBLevel route(Child<TDBLevel>(ArchiveRoot.get(), kStation), rig.routePath);
    int result = -1;
    StartWhenShown<TFormVik3Download>(result, [](TFormVik3Download &f) {
        EXPECT_EQ(f.BoxPort->currentText(), "COM1");
        f.BoxPort->setCurrentText("COM2");
        f.BoxSpeed->setCurrentText("38400");
    });
    ExecVik3Download(&route);
    EXPECT_EQ(result, int(QDialog::Accepted));
    EXPECT_TRUE(rig.messages.isEmpty()) << rig.messages.join("|").toStdString();
    EXPECT_EQ(rig.Measurements().size(), before.size() + 1);
    const TIniFile ini(IniDir + "LINK.INI");
    EXPECT_EQ(ini.ReadInteger("Main", "ComPort", -1), 2);
    EXPECT_EQ(ini.ReadInteger("Main", "Status", -1), lpCom);
    // LINK.INI keeps the speed as a code, so the check goes through the link's own reader and
    // compares the text.
    TLinkParams p;
    ReadLinkIni(IniDir + "LINK.INI", p);
    EXPECT_EQ(LinkBaudText(p.BaudRate), "38400");
}

TEST(Vik3Download, DamagedDownloadsAndRefusalsAreReportedAndNothingIsSaved)
{
    const struct Case {
        const char *what;
        std::uint32_t kind;
        // Works on the served payloads: records[0] holds the 45-byte selection block, the 88-byte
        // header and the points from byte 133, records[1] the reading. Byte 43 is in the selection
        // checksum, and 133 + 60 is in the point's machine name. Setting byte 57, the high byte of
        // the sample count at 56, to 0x10 turns 2 samples into 0x1002, or 4098; the header
        // checksum covers the first 43 bytes and does not notice.
        std::function<void(linksim::Device &)> damage;
        QString message;
    } cases[] = {
        {"another device kind", 61, {}, QString::fromUtf8("Данная функция расчитана только на прибор Ziz-Adare")},
        {"a damaged route selection block", 60, [](linksim::Device &d) { d.records[0].payload[43] = char(d.records[0].payload[43] ^ 1); },
         LinkErrorText(lrRouteCRC)},
        {"a damaged point record", 60, [](linksim::Device &d) { d.records[0].payload[133 + 60] = char(d.records[0].payload[133 + 60] ^ 1); },
         LinkErrorText(lrDataRead)},
        {"a reading stating more samples than it holds", 60, [](linksim::Device &d) { d.records[1].payload[57] = 0x10; },
         LinkErrorText(lrDataRead)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DownloadRig rig;
        ASSERT_NE(rig.pump, nullptr);
        linksim::ServeDur3Route(rig.device, "R", 1, {{Cp1251(kPump), Cp1251(rig.point1), {11, 0, 0}}}, {{11, Reading({1, 2})}});
        rig.device.kind = c.kind;
        if (c.damage)
            c.damage(rig.device);
        ASSERT_TRUE(rig.Start());
        const QStringList before = rig.Measurements();
        TRouteDBLevel route(Child<TDBLevel>(ArchiveRoot.get(), kStation), rig.routePath);
        int result = -1;
        StartWhenShown<TFormVik3Download>(result);
        ExecVik3Download(&route);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(rig.messages, QStringList{c.message});
        EXPECT_EQ(rig.Measurements(), before);
        EXPECT_EQ(rig.Status(), lpEthernet);
    }
}

TEST(Vik3Download, ThePortSettingsRoundTripThroughLinkIni)
{
    using Keys = std::map<QString, int>;
    const struct Case {
        const char *what;
        // Status picks the port kind: 0 is COM, 1 LPT, 2 USB. Keys left out are absent from
        // LINK.INI, and the window then shows COM1 and auto.
        Keys stored;
        bool lptShown;
        QString port, speed;
        std::function<void(TFormVik3Download &)> user;
        // Lists just the keys of interest. The USB case has no user action and must keep Status 2
        // although the COM button is the checked one; in the out of range case the unused ComPort
        // must stay 7.
        Keys written;          // keys expected after the window closed
        // A BaudRate of 3 is shown as auto, yet the link runs at 19200; codes 0, 1 and 4 stand for
        // 115200, 57600 and 9600.
        QString linkSpeed;     // the speed the link then runs a COM port at ("" when not COM)
    } cases[] = {
        {"USB stays USB", {{"Status", 2}, {"ComPort", 2}, {"BaudRate", 4}}, false, "COM2", "9600", {},
         {{"Status", 2}, {"ComPort", 2}, {"BaudRate", 4}}, ""},
        {"9600 is kept as 4 and read back as 9600", {{"Status", 0}, {"BaudRate", 0}}, false, "COM1", "115200",
         [](TFormVik3Download &f) { f.BoxSpeed->setCurrentText("9600"); }, {{"Status", 0}, {"BaudRate", 4}}, "9600"},
        {"each speed is stored as the link reads it", {{"Status", 0}}, false, "COM1", "auto",
         [](TFormVik3Download &f) { f.BoxSpeed->setCurrentText("57600"); f.BoxPort->setCurrentIndex(3); },
         {{"Status", 0}, {"BaudRate", 1}, {"ComPort", 4}}, "57600"},
        {"auto leaves the stored speed", {{"Status", 0}, {"BaudRate", 3}}, false, "COM1", "auto", {}, {{"BaudRate", 3}}, "19200"},
        {"LPT", {{"Status", 1}, {"LptPort", 3}}, true, "LPT3", "", [](TFormVik3Download &f) { f.BoxPort->setCurrentIndex(1); },
         {{"Status", 1}, {"LptPort", 2}}, ""},
        {"out of range values read as the first choice", {{"Status", 0}, {"ComPort", 7}, {"LptPort", 0}, {"BaudRate", 9}}, false,
         "COM1", "auto", [](TFormVik3Download &f) { f.RadioLpt->click(); }, {{"Status", 1}, {"LptPort", 1}, {"ComPort", 7}}, ""},
        {"picking a kind writes it", {{"Status", 3}, {"LptPort", 2}}, false, "COM1", "auto",
         [](TFormVik3Download &f) {
             f.RadioLpt->click();
             EXPECT_EQ(f.BoxPort->currentText(), "LPT2");
             EXPECT_FALSE(f.BoxSpeed->isVisibleTo(&f));
             // Going back to COM must leave the LPT number at 2, and with no stored speed the link
             // runs at 115200.
             f.RadioCom->click();
         },
         {{"Status", 0}, {"LptPort", 2}}, "115200"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        {
            TIniFile ini(IniDir + "LINK.INI");
            for (const auto &[key, value] : c.stored)
                ini.WriteInteger("Main", key, value);
        }
        {
            TFormVik3Download form(nullptr);
            EXPECT_EQ(form.RadioLpt->isChecked(), c.lptShown);
            EXPECT_EQ(form.RadioCom->isChecked(), !c.lptShown);
            EXPECT_EQ(form.BoxPort->currentText(), c.port);
            EXPECT_EQ(form.BoxSpeed->isVisibleTo(&form), !c.lptShown);
            if (!c.lptShown)
                EXPECT_EQ(form.BoxSpeed->currentText(), c.speed);
            if (c.user)
                c.user(form);
            // Closing by reject must keep the settings as well.
            form.reject();
        }
        const TIniFile ini(IniDir + "LINK.INI");
        for (const auto &[key, value] : c.written)
            EXPECT_EQ(ini.ReadInteger("Main", key, -1), value) << key.toStdString();
        if (!c.linkSpeed.isEmpty()) {
            TLinkParams p;
            ReadLinkIni(IniDir + "LINK.INI", p);
            EXPECT_EQ(LinkBaudText(p.BaudRate), c.linkSpeed);
        }
        // Opened again, the window shows what it wrote.
        TFormVik3Download again(nullptr);
        // Holds for the two cases in which the user picked a speed. The auto case is left out
        // because its stored 3 still shows as auto.
        if (!c.lptShown && c.user && c.written.count("BaudRate"))
            EXPECT_EQ(LinkBaudText(LinkBaudCode(c.written.at("BaudRate"))), again.BoxSpeed->currentText());
    }
}

TEST(Vik3Exchange, TheRouteLevelReachesTheDur3Windows)
{
    Rig rig;
    InstallRouteWindows();
    const QString path = rig.dir.filePath("R2261226.001");
    Write(path, RouteFile("R", {{kPump, {"P1"}}}));
    TRouteDBLevel route(nullptr, path);
    QStringList shown;
    // Replaces the script set by Rig. The choice goes back to the caller through Fields, and value
    // 5 leads to the Dur-3 windows.
    SetDialogScript([](TDialogRequest &r) {
        if (r.Name == "SelectPriborRoute") {
            r.Fields["Value"] = 5;
            return int(mrOk);
        }
        return int(mrOk);
    });
    // Rejecting at once means no exchange runs, so no device is started.
    SetExecModalHook([&shown](QDialog &d) {
        shown << d.objectName() + ":" + d.windowTitle();
        return int(QDialog::Rejected);
    });
    // 84 opens the download window and 85 the upload window.
    for (int command : {84, 85}) {
        int c = command;
        route.ExecCommand(c);
    }
    EXPECT_EQ(shown, QStringList({QString::fromUtf8("FormVik3Download:Выгрузка замеров по маршруту"),
                                  QString::fromUtf8("FormVik3Upload:Загрузка маршрута в прибор")}));
}
}  // namespace
