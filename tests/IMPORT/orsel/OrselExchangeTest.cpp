// The route exchanges of the maker's collectors against the simulated collector: the upload's
// header and point records as the device receives them over each port kind, the held route that
// is deleted first only when the user agrees, the refusals and failures the user is shown, and
// a download whose readings become a measurement of the archive's machine unit.
#include "IMPORT/link/Link.h"
#include "IMPORT/link/LinkLog.h"
#include "IMPORT/link/LinkRigs.h"
#include "IMPORT/link/LinkTexts.h"
#include "IMPORT/orsel/OrselFiles.h"
#include "IMPORT/routes/Orsel/OrselExchange.h"
#include "IMPORT/routes/RouteBytes.h"
#include "IMPORT/routes/RouteLevel.h"
#include "IMPORT/sim/SimDevice.h"
#include "archive/AgregatLevel.h"
#include "archive/ArchiveGlobals.h"
#include "archive/ArchiveRoot.h"
#include "archive/ProgLevels.h"
#include "archive/ZamerFile.h"
#include "core/Helpers.h"
#include "fixtures/ArchiveFixture.h"
#include "fixtures/LevelLookup.h"
#include "platform/DialogSeam.h"

#include <QDir>
#include <QTimer>
#include <deque>
#include <gtest/gtest.h>

using orselfiles::TPoint;
using recbytes::TRec;

namespace {
const QString kStation = QString::fromUtf8("Станция 1"), kPump = QString::fromUtf8("Насос 1"), kShop = QString::fromUtf8("Цех 1"),
              kFan = QString::fromUtf8("Вентилятор");

// Reads two bytes as a little-endian word. Each byte goes through uint8_t first, because a signed
// char of 0x80 or more would otherwise fill the upper bits: E8 03 gives 0x03E8, which is 1000.
// Both bytes must lie inside the array.
std::uint16_t Word(const QByteArray &b, int at) { return std::uint16_t(std::uint8_t(b[at]) | std::uint8_t(b[at + 1]) << 8); }
// Builds the fixed-width text field expected in a record: one Cp1251 byte per character, then
// zeros up to the width. The 7 characters of the pump's name leave 9 zeros in a 16-byte slot; a
// longer text is cut.
QByteArray Slot(const QString &text, int width)
{
    QByteArray b = routebytes::Cp1251(text);
    b.resize(width, '\0');
    return b;
}

// Gives each test an archive, a route file and a scripted user. Upload and Download drive the real
// exchange code, the rig's device records what reached it, and messages holds the dialog texts in
// the order they came up.
class OrselExchange : public ::testing::Test {
protected:
    fixture::TArchiveFixture fx;
    QString routePath;
    QStringList messages;
    std::deque<int> answers;  // the user's answers to the questions, in order (then Yes)
    QTemporaryDir work;
    void SetUp() override
    {
        // The archive tree has to exist before WriteRoute below, which takes the pump's point
        // names from it.
        ArchiveRoot = std::make_unique<TProgDBLevel>(QString::fromUtf8("Архив"), nullptr, fx.root);
        routePath = fx.root + "/_ST1/R2240101.001";
        SetLinkDefaultWorkDir(work.path());
        OpenLinkLog(work.filePath(QStringLiteral("link.log")));
        // Answers the dialogs without a window. Dialogs other than MsgDlg are confirmed and leave
        // no trace in messages, so the message lists compared in the tests hold message boxes
        // only.
        SetDialogScript([this](TDialogRequest &r) {
            if (r.Name != QStringLiteral("MsgDlg"))
                return int(mrOk);
            // The text is kept before the kind is looked at, so questions and plain notices share
            // one list in order. Only a confirmation uses up an entry of answers.
            messages << r.Fields.value(QStringLiteral("Message")).toString();
            if (r.Fields.value(QStringLiteral("Kind")).toInt() != mtConfirmation)
                return int(mrOk);
            const int a = answers.empty() ? int(mrYes) : answers.front();
            if (!answers.empty())
                answers.pop_front();
            return a;
        });
        WriteRoute();
    }
    void TearDown() override
    {
        // A test that stops at a failed ASSERT may leave a link open. LinkDone is repeated until
        // the global pointer is null, so the next test starts without one.
        while (LinkObject)
            LinkDone();
        // The flag is global and stands at 1 after a finished upload, so it is put back for the
        // next test.
        LinkStopped = 0;
        // The script captures this fixture and has to be removed before the fixture is destroyed.
        SetDialogScript({});
        SetLinkDefaultWorkDir({});
        FreeArchiveRoot();
    }
    TDBLevel *Station() { return Child<TDBLevel>(ArchiveRoot.get(), kStation); }
    TAgregatDBLevel *Pump() { return Child<TAgregatDBLevel>(Station(), kPump); }
    // Takes the name from the archive's channel table instead of a literal, so the route file and
    // the expected records agree with whatever the archive fixture holds.
    QString PumpPoint(int c) { return Pump()->GetChannelText(c, 14); }
    // The pump with its first two channels' points, the fan of the shop with one point.
    void WriteRoute(const QString &name = QString::fromUtf8("Обход"), bool withPoints = true)
    {
        using namespace routebytes;
        // In the items built here the first flag is true when children follow the entry and the
        // second when a later sibling does. The pump has both with points, its last point neither.
        // Changing the set of entries means changing these flags with it.
        QByteArray items = Item({true, false, kStation, 2, kStation, "", "", ""});
        items += Item({withPoints, true, kPump, 7, kStation, "", "", kPump});
        if (withPoints) {
            items += Item({false, true, PumpPoint(1), 10, kStation, "", "", kPump});
            items += Item({false, false, PumpPoint(2), 10, kStation, "", "", kPump});
        }
        items += Item({withPoints, false, kFan, 7, kStation, kShop, "", kFan});
        if (withPoints)
            items += Item({false, false, QStringLiteral("F1"), 10, kStation, kShop, "", kFan});
        Write(routePath, Header("MvR11\0", name) + items);
    }
    // Writes the repeat count into the link settings before the rig prepares them. Tests with a
    // silent device pass 1, so that the exchange gives up after fewer attempts.
    bool Attach(linktest::Rig &rig, int repeats = 3)
    {
        TIniFile ini(LinkDefaultIni());
        ini.WriteInteger(QStringLiteral("Parameters"), QStringLiteral("RepeatCount"), repeats);
        return rig.Prepare(ini, work.path());
    }
    // Opens the route anew at each call, so a file rewritten by the test is the one uploaded. The
    // empty view leaves the exchange without a Step callback.
    bool Upload()
    {
        TRouteDBLevel route(Station(), routePath);
        return OrselUpload(route, {});
    }
};

TEST_F(OrselExchange, UploadSendsTheHeaderAndEachPointOverEachPortKind)
{
    // The same expectations run over each rig that can write; a rig that cannot is passed over.
    // Messages are cleared per rig because the fixture is shared by the whole loop.
    for (const linktest::RigKind &k : linktest::AllRigs()) {
        auto rig = k.make();
        if (!rig->CanWrite())
            continue;
        SCOPED_TRACE(k.name);
        rig->device.kind = 11;
        messages.clear();
        ASSERT_TRUE(Attach(*rig));
        EXPECT_TRUE(Upload());
        EXPECT_EQ(messages, QStringList{QString::fromUtf8("Маршрут с именем \"Обход\" успешно закачан в прибор")});
        // Each write is a pair of record number and bytes. Number 0 is the header and 1 to 3 are
        // the points, which makes four.
        const auto writes = rig->device.seen().routeWrites;
        ASSERT_EQ(writes.size(), 4u);
        // Only the first 88 bytes are the header proper; the block received may be longer because
        // of padding.
        const QByteArray h = writes[0].second.left(88);
        EXPECT_EQ(writes[0].first, 0);
        EXPECT_EQ(h.left(22), Slot(QString::fromUtf8("Обход"), 22));
        // Counts the machines, pump and fan, while the next word counts the points: two on the
        // pump and one on the fan.
        EXPECT_EQ(Word(h, 22), 2);
        EXPECT_EQ(Word(h, 24), 3);
        EXPECT_EQ(h[26], 1);
        // Covers bytes 27 to 85, right up to the checksum word at 86, which is itself taken over
        // the 86 bytes before it.
        EXPECT_EQ(h.mid(27, 59), QByteArray(59, '\0'));
        EXPECT_EQ(Word(h, 86), linksim::Sum(reinterpret_cast<const std::uint8_t *>(h.constData()), 86));
        // The expected texts of points 1 to 3, hence the i - 1 below. The pump stands directly
        // under the station, so its third level is an empty slot, while the fan carries the shop's
        // name.
        const QString machines[] = {kPump, kPump, kFan}, points[] = {PumpPoint(1), PumpPoint(2), QStringLiteral("F1")},
                      level3[] = {QString(), QString(), kShop};
        for (int i = 1; i <= 3; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(writes[std::size_t(i)].first, i);
            const QByteArray p = writes[std::size_t(i)].second;
            EXPECT_EQ(Word(p, 0), i);
            EXPECT_EQ(p.mid(2, 16), Slot(kStation, 16));
            EXPECT_EQ(p.mid(18, 16), Slot(level3[i - 1], 16));
            EXPECT_EQ(p.mid(50, 16), Slot(machines[i - 1], 16));
            // The name is cut to 15 characters and then trimmed, which leaves at least one closing
            // zero in the 16-byte slot.
            EXPECT_EQ(p.mid(66, 16), Slot(points[i - 1].left(15).trimmed(), 16));
            EXPECT_EQ(Word(p, 82), 4);
            EXPECT_EQ(Word(p, 84), 2);
            EXPECT_EQ(Word(p, 86), 800);
            EXPECT_EQ(Word(p, 90), 1000);
            EXPECT_EQ(Word(p, 92), 1);
            EXPECT_EQ(p.mid(95), QByteArray(p.size() - 95, '\0'));  // zeros, then the padding of the last block
        }
        // The upload has to release its link itself; the cleanup in TearDown would otherwise hide
        // a link left open.
        EXPECT_EQ(LinkObject, nullptr);
        EXPECT_EQ(LinkStopped, 1);
    }
}

TEST_F(OrselExchange, HeldRouteIsDeletedOnlyWhenTheUserAgrees)
{
    const QString question = QString::fromUtf8("Маршрут с именем \"Обход\" уже существует в приборе.\nЖелаете его перезаписать?");
    for (const int answer : {int(mrNo), int(mrYes)}) {
        SCOPED_TRACE(answer);
        linktest::TcpRig rig;
        rig.device.kind = 71;
        // The wanted route is the second one held, under number 9. A delete that took the first
        // route, or the position in the list instead of the number, would fail the check below.
        rig.device.heldRoutes = {{4, QByteArray("X")}, {9, routebytes::Cp1251(QString::fromUtf8("Обход"))}};
        ASSERT_TRUE(Attach(rig));
        messages.clear();
        answers = {answer};
        // A refusal makes the upload return false with the question as its only message; consent
        // adds a second message after the question.
        EXPECT_EQ(Upload(), answer == mrYes);
        const auto seen = rig.device.seen();
        ASSERT_FALSE(messages.isEmpty());
        EXPECT_EQ(messages[0], question);
        if (answer == mrNo) {
            EXPECT_TRUE(seen.deleted.empty());
            EXPECT_TRUE(seen.routeWrites.empty());
            EXPECT_EQ(messages.size(), 1);
        } else {
            EXPECT_EQ(seen.deleted, std::vector<std::uint32_t>{9});
            // Device kind 71 gets no header record here: the first write is already point 1, so
            // three points make three writes, against four for kind 11.
            ASSERT_EQ(seen.routeWrites.size(), 3u);  // the points after the delete
            EXPECT_EQ(seen.routeWrites[0].first, 1);
            EXPECT_EQ(messages.size(), 2);
        }
    }
}

TEST_F(OrselExchange, RefusalsAndFailuresAreShownToTheUser)
{
    // One row per way to fail before any route record is stored. The fault, if there is one, is
    // set on the device before the link is attached, and a refused header is reported with the
    // same text as a silent device.
    struct Case {
        const char *what;
        std::uint32_t kind;
        std::function<void(linksim::Device &)> fault;
        QString message;
        std::size_t writes;
    } cases[] = {
        {"device kind 60", 60, {},
         QString::fromUtf8("Данная функция реализована только для приборов Orsel-8, Orsel2М, Orsel-С, Norda Scope-2 и Zuz-3.\n"
                           "Для того чтобы закачать маршрут выберите соответствующий прибор."),
         0},
        {"silent device", 11, [](linksim::Device &d) { d.faults.silentFromNow = true; }, LinkErrorText(lrDataRead), 0},
        {"header refused", 11, [](linksim::Device &d) { d.faults.writeBlockSize = 0; }, LinkErrorText(lrDataRead), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        linktest::TcpRig rig;
        rig.device.kind = c.kind;
        if (c.fault)
            c.fault(rig.device);
        ASSERT_TRUE(Attach(rig, 1));
        messages.clear();
        EXPECT_FALSE(Upload());
        EXPECT_EQ(messages, QStringList{c.message});
        EXPECT_EQ(rig.device.seen().routeWrites.size(), c.writes);
        EXPECT_EQ(LinkObject, nullptr);
    }
}

TEST_F(OrselExchange, PointThatTheDeviceDoesNotTakeEndsTheUploadWithItsNumber)
{
    linktest::TcpRig rig;
    rig.device.kind = 12;
    ASSERT_TRUE(Attach(rig, 1));
    // The header and the first point go through; the second point's data frame is never answered.
    int steps = 0;
    TOrselExchangeView view;
    // The second Step call comes when the header and point 1 are written and point 2 is still to
    // go, so the fault set there hits point 2.
    view.Step = [&] {
        if (++steps == 2)
            rig.device.SetFaults([&] {
                linksim::Faults f;
                // Far more unanswered frames than the single attempt allowed by Attach, so no
                // repeat can get through.
                f.silentDataFrames = 100;
                return f;
            }());
    };
    TRouteDBLevel route(Station(), routePath);
    EXPECT_FALSE(OrselUpload(route, view));
    // The number shown counts points from 1 and leaves the header out, although point 2 is the
    // third record of the upload.
    EXPECT_EQ(messages, QStringList{QString::fromUtf8("Ошибка при загрузке точки маршрута #2")});
    EXPECT_EQ(rig.device.seen().routeWrites.size(), 2u);
}

TEST_F(OrselExchange, StopBetweenTwoPointsKeepsThePointsWritten)
{
    linktest::TcpRig rig;
    rig.device.kind = 70;
    ASSERT_TRUE(Attach(rig));
    int steps = 0;
    TOrselExchangeView view;
    // The stop is raised from inside the callback, with no write under way. The upload must then
    // end with the stop text, and the two records already written remain the only ones.
    view.Step = [&] {
        if (++steps == 2)
            LinkStop();
    };
    TRouteDBLevel route(Station(), routePath);
    EXPECT_FALSE(OrselUpload(route, view));
    EXPECT_EQ(messages, QStringList{LinkErrorText(lrStopped)});
    EXPECT_EQ(rig.device.seen().routeWrites.size(), 2u);
}

// Stop pressed while a point is being written (the device is slow to take it): the user is
// told the upload was stopped, not that the point failed.
TEST_F(OrselExchange, StopDuringAPointWriteIsToldAsTheUsersStop)
{
    linktest::TcpRig rig;
    rig.device.kind = 12;
    ASSERT_TRUE(Attach(rig, 1));
    int steps = 0;
    TOrselExchangeView view;
    view.Step = [&] {
        if (++steps == 2) {
            rig.device.SetFaults([&] {
                linksim::Faults f;
                f.silentDataFrames = 100;
                return f;
            }());
            // The timer needs the event loop, so LinkStop runs only if the exchange handles events
            // while it waits for the answer. The wait must also outlast 200 ms: if the single
            // attempt ended sooner, the message would be that of a failed point 2, as in the test
            // with the same fault and no stop.
            QTimer::singleShot(200, [] { LinkStop(); });
        }
    };
    TRouteDBLevel route(Station(), routePath);
    EXPECT_FALSE(OrselUpload(route, view));
    EXPECT_EQ(messages, QStringList{LinkErrorText(lrStopped)});
    EXPECT_EQ(rig.device.seen().routeWrites.size(), 2u);
}

TEST_F(OrselExchange, EmptyAndGroupOnlyRoutes)
{
    linktest::TcpRig rig;
    rig.device.kind = 11;
    ASSERT_TRUE(Attach(rig));
    // Replaces the route from SetUp with a header and no items at all. This is refused before
    // anything is sent.
    routebytes::Write(routePath, routebytes::Header("MvR11\0", QStringLiteral("Empty")));
    EXPECT_FALSE(Upload());
    EXPECT_EQ(messages, QStringList{QString::fromUtf8("Невозможно загрузить в прибор пустой маршрут")});
    EXPECT_TRUE(rig.device.seen().routeWrites.empty());
    // Machines without points: the header says 0 points and the user hears of the route's fault.
    messages.clear();
    WriteRoute(QStringLiteral("Groups"), false);
    // Unlike the empty route, this one counts as uploaded: the header goes out with 2 machines and
    // 0 points, and the notice about the faulty route takes the place of the success message.
    EXPECT_TRUE(Upload());
    EXPECT_EQ(messages, QStringList{QString::fromUtf8("Обнаружена ошибка в маршруте с именем \"Groups\". Пожалуйста исправте ее "
                                                      "или пересоздайте маршрут заново.")});
    const auto writes = rig.device.seen().routeWrites;
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(Word(writes[0].second, 22), 2);
    EXPECT_EQ(Word(writes[0].second, 24), 0);
}

TEST_F(OrselExchange, DumpFilesSettingUsesUsbForThisExchangeOnly)
{
    linktest::UsbRig rig;
    rig.device.kind = 11;
    ASSERT_TRUE(Attach(rig));
    // Set after Attach, so that this value stands whatever the rig has put into the settings.
    TIniFile(LinkDefaultIni()).WriteInteger(QStringLiteral("Main"), QStringLiteral("Status"), lpFiles);
    // Cancel serves the first upload only. The queue is then empty, so the second upload gets the
    // default Yes and goes out over USB.
    answers = {int(mrCancel)};
    EXPECT_FALSE(Upload());
    EXPECT_TRUE(rig.device.seen().routeWrites.empty());
    messages.clear();
    EXPECT_TRUE(Upload());
    EXPECT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0], QString::fromUtf8("Выбрана загрузка из файлов. Выбрать USB-порт ?"));
    EXPECT_EQ(rig.device.seen().routeWrites.size(), 4u);
    // The choice of USB must not be saved. The default of -1 tells a lost setting apart from one
    // that was kept.
    EXPECT_EQ(TIniFile(LinkDefaultIni()).ReadInteger(QStringLiteral("Main"), QStringLiteral("Status"), -1), lpFiles);
}

// ---- download ----

class OrselDownloadTest : public OrselExchange {
protected:
    // The device holds the route with the pump's two points and the fan's, the readings of the
    // pump's first point and of the fan at their addresses.
    void Serve(linksim::Device &d, const TRec &reading, bool damagedSelection = false)
    {
        // Cut and trimmed just as the upload does it, so the name in the device's route is the one
        // the pump's first point would have been sent with.
        const QByteArray p1 = routebytes::Cp1251(PumpPoint(1).left(15).trimmed()), pump = routebytes::Cp1251(kPump),
                         fan = routebytes::Cp1251(kFan);
        // The addresses 21 and 22 tie points to the measurement records added below. The point
        // with address 0 and no reading stands for one that was not measured. The readings are
        // left out of the file because the link fetches them by address.
        TRec file = orselfiles::Classic({{pump.toStdString(), p1.toStdString(), TRec(), 2, 21},
                                         {pump.toStdString(), "other", TRec(), 2, 0},
                                         {fan.toStdString(), "F1", TRec(), 2, 22}});
        // Byte 20 lies within bytes 0 to 42, which the checksum at 43 covers. One flipped bit
        // makes the stored sum wrong while the route header and point records stay intact.
        if (damagedSelection)
            file.B[20] ^= 1;
        d.route = linksim::Record{};
        d.route.type = 5;
        d.route.number = 7;
        d.route.addressLow = 500;
        linksim::Record route;
        route.type = 5;
        route.addressLow = 500;
        route.payload = file.Bytes();
        // The list is started afresh with the route file, whose type 5 and address 500 match
        // d.route; the two measurements are then appended with the same reading.
        d.records = {route};
        for (std::uint16_t a : {21, 22}) {
            linksim::Record m;
            m.addressLow = a;
            m.payload = reading.Bytes();
            d.records.push_back(m);
        }
    }
    bool Download()
    {
        TRouteDBLevel route(Station(), routePath);
        return OrselDownload(route, {});
    }
};

TEST_F(OrselDownloadTest, ReadingsBecomeAMeasurementOfTheMachineUnit)
{
    linktest::TcpRig rig;
    rig.device.kind = 11;
    Serve(rig.device, records::Rev1());
    ASSERT_TRUE(Attach(rig));
    // The name of the new file is not known beforehand, so it is found as the difference between
    // two listings. Only the pump's directory is compared, so the fan's reading does not count
    // here.
    const QStringList before = QDir(Pump()->DiskPath()).entryList(QDir::Files);
    EXPECT_TRUE(Download());
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    // The name asked for is that of the archive's route, 5 bytes and a closing zero, not the
    // ROUTE1 written inside the served file.
    EXPECT_EQ(rig.device.seen().selectedRoute.mid(11, 6), routebytes::Cp1251(QString::fromUtf8("Обход")) + '\0');
    QStringList added = QDir(Pump()->DiskPath()).entryList(QDir::Files);
    for (const QString &f : before)
        added.removeAll(f);
    ASSERT_EQ(added.size(), 1) << added.join(',').toStdString();
    TZamerFile file(Pump()->DiskPath() + "/" + added[0]);
    EXPECT_EQ(file.GetTitle().Time, (TZamerTime{10, 20, 30}));
    TZamerChannelHeader h;
    file.GetChannelHeader(1, h);
    EXPECT_EQ(h.SignalType, 2);
    // 4.0 / 1000 is 0.004, and divided over the 4 samples it gives a step of 0.001.
    EXPECT_DOUBLE_EQ(h.DX, 4.0 / 1000 / 4);
    std::vector<double> samples(4);
    // The size passed is in bytes, 4 * 8 = 32, but the result counts samples. The values below may
    // differ by 0.01 per sample number, so the second is 50.7998 within 0.02.
    ASSERT_EQ(file.ReadSamples(1, samples.data(), std::int32_t(samples.size() * sizeof(double))), 4);
    // Samples 1..4 of an inch-based velocity channel with factor 1, in millimetres.
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(samples[std::size_t(i)], (i + 1) * 25.3999, 0.01 * (i + 1));
    // The downloaded file was read and removed.
    EXPECT_TRUE(QDir(work.path()).entryList({QStringLiteral("*.msm")}, QDir::Files).isEmpty());
}

TEST_F(OrselDownloadTest, FailuresOfTheLinkAndOfTheReaderAreShown)
{
    // Faults found by the link and by the file reader go through the same checks: one message, no
    // new file for the pump and no link left open.
    struct Case {
        const char *what;
        std::uint32_t kind;
        bool damagedSelection;
        std::function<void(linksim::Device &)> fault;
        QString message;
    } cases[] = {
        {"reader: selection block", 11, true, {}, LinkErrorText(lrRouteCRC)},
        {"device without route readers", 60, false, {},
         QString::fromUtf8("Данная функция реализована только для приборов Orsel-8, Orsel-2М,\nOrsel-С, Norda Scope-2, Tavro-1, "
                           "Tavro-4 и Zuz-3.\nДля того чтобы скачать маршрут выберите соответствующий прибор.")},
        {"route not found", 11, false, [](linksim::Device &d) { d.route.type = 2; }, LinkErrorText(lrSearchRoute)},
        {"silent device", 11, false, [](linksim::Device &d) { d.faults.silentFromNow = true; }, LinkErrorText(lrDataRead)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        linktest::TcpRig rig;
        rig.device.kind = c.kind;
        // Serve has to come before the fault, because it overwrites d.route and would undo the
        // changed type of the route that is not found.
        Serve(rig.device, records::Rev1(), c.damagedSelection);
        if (c.fault)
            c.fault(rig.device);
        ASSERT_TRUE(Attach(rig, 1));
        messages.clear();
        const QStringList before = QDir(Pump()->DiskPath()).entryList(QDir::Files);
        EXPECT_FALSE(Download());
        EXPECT_EQ(messages, QStringList{c.message});
        EXPECT_EQ(QDir(Pump()->DiskPath()).entryList(QDir::Files), before);
        EXPECT_EQ(LinkObject, nullptr);
    }
}
}  // namespace
