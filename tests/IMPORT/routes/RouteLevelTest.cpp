/*
 * Checks route files end to end: each test writes bytes at known offsets with the routebytes
 * helpers, builds a route over that file, and compares what it reports, or what it leaves on disk,
 * with a table of cases. Constructing a route reads and checks the head, while the items come in
 * only with LoadItems, so tests of items, walks and saving call that first. RouteFileTest needs
 * just a temporary directory; RouteArchiveTest also builds the archive tree, for lookup, deletion
 * and name clashes. Dialogs, the editor, the menu and the collector exchanges are replaced through
 * global hooks, which the tests set and in part clear again.
 */
#include "IMPORT/routes/RouteLevel.h"
#include "IMPORT/routes/RouteBytes.h"

#include "archive/AgregatLevel.h"
#include "archive/ArchiveEntries.h"
#include "archive/ArchiveGlobals.h"
#include "archive/ArchiveRoot.h"
#include "archive/ProgLevels.h"
#include "core/ResText.h"
#include "fixtures/ArchiveFixture.h"
#include "fixtures/FailedWrites.h"
#include "fixtures/LevelLookup.h"
#include "core/Log.h"
#include "platform/DialogSeam.h"

#include <spdlog/sinks/ostream_sink.h>
#include <sstream>

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace routebytes;

namespace {

const QString kStation = QString::fromUtf8("Станция 1");
const QString kShop = QString::fromUtf8("Цех 1");
const QString kFan = QString::fromUtf8("Вентилятор");
const QString kPump = QString::fromUtf8("Насос 1");

// A route of two machines: the fan inside the shop with two points, the pump with one.
// Kinds are given today's numbers; legacy files take machine - 2 and point - 2.
QByteArray RouteItems(int machineKind, int pointKind, char fill = '\0')
{
    // The items lie in depth-first order and the two flags (children, next) give the tree. Item 1
    // is the station, 2 the shop, 3 the fan with points 4 and 5, 6 the pump with point 7. The shop
    // has next set, and its sibling, the pump, follows only after the whole subtree of the shop.
    // The tests below rely on these one-based numbers, so adding or moving an item changes their
    // expected indices.
    QByteArray b;
    b += Item({true, false, kStation, 2, kStation, "", "", ""}, fill);
    b += Item({true, true, kShop, 3, kStation, kShop, "", ""}, fill);
    b += Item({true, false, kFan, machineKind, kStation, kShop, "", kFan}, fill);
    b += Item({false, true, QString::fromUtf8("В"), pointKind, kStation, kShop, "", kFan, 2}, fill);
    b += Item({false, false, QString::fromUtf8("Г"), pointKind, kStation, kShop, "", kFan, 3}, fill);
    b += Item({true, false, kPump, machineKind, kStation, "", "", kPump}, fill);
    b += Item({false, false, QString::fromUtf8("Т1"), pointKind, kStation, "", "", kPump, 1}, fill);
    return b;
}

class RouteFileTest : public ::testing::Test {
protected:
    // A new directory for each test, removed with the fixture, so the one default file name can be
    // reused without tests meeting each other's files.
    QTemporaryDir dir;
    QString Path(const QString &name = "R2240101.001") const { return dir.path() + "/" + name; }
};

// Records what BuildMenu asks for, in order. A defaultCommand of -1 means that none was set.
class FakeMenu : public TMenuTarget {
public:
    QList<int> commands;
    int defaultCommand = -1;
    void ShowCommand(int command, const QString &) override { commands << command; }
    void SetDefaultCommand(int command) override { defaultCommand = command; }
};

}  // namespace

// The same route in both formats must give the same results. The legacy file stores machines as 5
// and points as 8, the current one 7 and 10, so equal walks show that the kinds were raised on
// loading.
TEST_F(RouteFileTest, CurrentAndLegacyFilesLoadToTheSameWalks)
{
    for (const bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "MvR10" : "MvR11");
        Write(Path(), Header(legacy ? "MvR10\0" : "MvR11\0", QString::fromUtf8("Обход 1")) + (legacy ? RouteItems(5, 8) : RouteItems(7, 10)));
        TRouteDBLevel route(nullptr, Path());
        EXPECT_EQ(route.GetDisplayName(), QString::fromUtf8("Обход 1"));
        EXPECT_EQ(route.GetLevel(), 8);
        EXPECT_EQ(route.GetKind(), 6);
        EXPECT_EQ(route.GetTag(), "ROUTE");
        // The name above came from the head alone: the constructor leaves the items unread until
        // LoadItems.
        EXPECT_FALSE(route.ItemsLoaded());
        ASSERT_TRUE(route.LoadItems());
        ASSERT_EQ(route.ItemCount(), 7);
        EXPECT_EQ(route.MachineCount(), 2);

        // Each row holds a machine's ordinal, its item index and the item indices of its points.
        // The third row asks for a machine beyond the two present, and index 0 is the answer for
        // none.
        struct Walk { int machine; int index; std::vector<int> points; };
        const Walk walks[] = {{1, 3, {4, 5}}, {2, 6, {7}}, {3, 0, {}}};
        for (const Walk &w : walks) {
            SCOPED_TRACE(w.machine);
            const int m = route.MachineIndex(w.machine);
            ASSERT_EQ(m, w.index);
            if (m == 0)
                continue;
            ASSERT_EQ(route.PointCount(m), int(w.points.size()));
            for (int k = 1; k <= route.PointCount(m); ++k)
                EXPECT_EQ(route.PointIndex(m, k), w.points[size_t(k - 1)]);
            // One past the end is not always 0. The fan at item 3 has two points, and asking for a
            // third gives item 7, the pump's point; after the pump nothing follows and the result
            // is 0. Callers therefore have to stop at PointCount.
            EXPECT_EQ(route.PointIndex(m, route.PointCount(m) + 1), m == 3 ? 7 : 0);
        }
        EXPECT_EQ(route.PointCount(1), 0);  // a group item has no points of its own
        EXPECT_EQ(route.GetItem(4)->Name(), QString::fromUtf8("В"));
        EXPECT_EQ(route.GetItem(4)->Int(TRouteItem::oChannel), 2);
        EXPECT_EQ(route.GetItem(3)->MachineName(), kFan);
        EXPECT_EQ(route.GetItem(3)->Level3Name(), kShop);
        // Item puts 1000 at byte 393 and 0 in the double just before it at 385, so a field read
        // from the neighbouring offset would show here.
        EXPECT_DOUBLE_EQ(route.GetItem(7)->Double(TRouteItem::oFN), 1000);
        // Items are numbered from 1 to ItemCount; 0 and 8 lie just outside the seven items and
        // give null.
        EXPECT_EQ(route.GetItem(0), nullptr);
        EXPECT_EQ(route.GetItem(8), nullptr);
    }
}

TEST_F(RouteFileTest, LegacyShiftRaisesOnlyKindsAboveFour)
{
    // Each pair is the stored kind and the kind expected from a legacy file. Up to 4 nothing
    // changes, above it 2 is added, so 5 becomes 7 and 8 becomes 10. A current file with the same
    // bytes must give back the first number untouched.
    const std::pair<int, int> kinds[] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 7}, {6, 8}, {8, 10}};
    QByteArray items;
    for (const auto &k : kinds)
        items += Item({false, true, "x", k.first, "", "", "", ""});
    for (const bool legacy : {false, true}) {
        Write(Path(), Header(legacy ? "MvR10\0" : "MvR11\0", "r") + items);
        TRouteDBLevel route(nullptr, Path());
        ASSERT_TRUE(route.LoadItems());
        ASSERT_EQ(route.ItemCount(), int(std::size(kinds)));
        for (int i = 0; i < route.ItemCount(); ++i)
            EXPECT_EQ(route.GetItem(i + 1)->Kind(), legacy ? kinds[i].second : kinds[i].first) << i;
    }
}

TEST_F(RouteFileTest, SaveWritesTheDefinedBytesBackAndZerosTheRest)
{
    // The one expected result for all the cases: a head of 67 bytes and seven items of 406, 2909
    // bytes in all, with zeros behind the strings. The legacy case reaches it only if saving
    // writes the current signature together with the raised kinds, since a legacy signature over
    // raised kinds would have them raised again at the next load.
    const QByteArray clean = Header("MvR11\0", QString::fromUtf8("Обход")) + RouteItems(7, 10);
    struct Case { const char *what; QByteArray file; };
    const Case cases[] = {
        {"clean current file", clean},
        {"junk behind the strings", Header("MvR11\0", QString::fromUtf8("Обход"), 'Z') + RouteItems(7, 10, 'Z')},
        {"legacy file", Header("MvR10\0", QString::fromUtf8("Обход"), 'Q') + RouteItems(5, 8)},
        {"bytes behind the last item", clean + QByteArray(300, 'T')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Write(Path(), c.file);
        TRouteDBLevel route(nullptr, Path());
        ASSERT_TRUE(route.LoadItems());
        ASSERT_TRUE(route.SaveItems());
        EXPECT_EQ(Read(Path()), clean);
    }
}

// A route written back that cannot be written (the disk full at once or part way, stopped before
// its rename) keeps the route file byte for byte, no work file, and gives the reason; a program
// killed at any step leaves the old route or the new one, each loading whole.
TEST_F(RouteFileTest, AFailedOrInterruptedSaveKeepsTheRouteWhole)
{
    // The old file is a legacy one on purpose. A finished save turns it into the current format,
    // so old and fresh differ in their bytes and the reads below can tell which of the two is on
    // disk.
    const QByteArray old = Header("MvR10\0", QString::fromUtf8("Обход"), 'Q') + RouteItems(5, 8);
    const QByteArray fresh = Header("MvR11\0", QString::fromUtf8("Обход"), '\0') + RouteItems(7, 10);
    for (const failed_writes::TFailure failure : failed_writes::kFailures) {
        SCOPED_TRACE(failed_writes::FailureName(failure));
        Write(Path(), old);
        TRouteDBLevel route(nullptr, Path());
        ASSERT_TRUE(route.LoadItems());
        // The second argument is half the file, 1454 of 2909 bytes, for a write that stops part
        // way. The lambda yields true only if the save fails and gives the expected reason, and
        // that outcome comes back as 0.
        const int rc = failed_writes::InFailingChild(failure, rlim_t(old.size() / 2), [&] {
            QString reason;
            return !route.SaveItems(&reason) && reason == failed_writes::FailureReason(failure);
        });
        EXPECT_EQ(rc, 0) << "the save did not fail with its reason";
        EXPECT_EQ(Read(Path()), old);
        EXPECT_EQ(failed_writes::Entries(dir.path()), QStringList{"R2240101.001"});
    }
    for (const TWriteStep step : failed_writes::kSteps) {
        SCOPED_TRACE(int(step));
        Write(Path(), old);
        TRouteDBLevel route(nullptr, Path());
        ASSERT_TRUE(route.LoadItems());
        ASSERT_TRUE(failed_writes::CrashedAtStep(step, 0, [&] { route.SaveItems(); }));
        // The rename is the point of change: stopped at any step before it the path still holds
        // the old bytes, and once it is done the path holds the complete new ones.
        EXPECT_EQ(Read(Path()), step == TWriteStep::Renamed ? fresh : old);
        TRouteDBLevel again(nullptr, Path());
        ASSERT_TRUE(again.LoadItems());
        EXPECT_EQ(again.ItemCount(), 7);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"R2240101.001"});
    }
}

// Saving needs both items loaded before and a file still in place. A route with only a head loads
// with no items and so passes the first condition; when its file is then removed, the save must
// fail and not create the file anew.
TEST_F(RouteFileTest, SaveWithoutLoadedItemsOrFileFails)
{
    Write(Path(), Header("MvR11\0", "r"));
    TRouteDBLevel route(nullptr, Path());
    EXPECT_FALSE(route.SaveItems());
    ASSERT_TRUE(route.LoadItems());
    QFile::remove(Path());
    EXPECT_FALSE(route.SaveItems());
    EXPECT_FALSE(QFile::exists(Path()));
}

TEST_F(RouteFileTest, HeadsAreCheckedExactly)
{
    // A null error marks a head that must be accepted. The signature is six bytes including its
    // NUL, so "MvR11X" fails on the last one, and a head of 66 bytes fails for lacking one of its
    // 67.
    struct Case { const char *what; QByteArray bytes; const char *error; };
    const Case cases[] = {
        {"current", Header("MvR11\0", "a"), nullptr},
        {"legacy", Header("MvR10\0", "a"), nullptr},
        {"no NUL after the signature", Header("MvR11X", "a"), "Ops ! Invalid route signature !"},
        {"other version", Header("MvR12\0", "a"), "Ops ! Invalid route signature !"},
        {"lower case", Header("mvr11\0", "a"), "Ops ! Invalid route signature !"},
        {"one byte short", Header("MvR11\0", "a").left(66), "Ops ! Invalid route signature !"},
        {"empty", QByteArray(), "Ops ! Invalid route signature !"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Write(Path(), c.bytes);
        try {
            TRouteDBLevel route(nullptr, Path());
            // Reached only when the constructor did not throw, so a row that expects an error
            // fails here.
            EXPECT_EQ(c.error, nullptr);
            EXPECT_EQ(route.GetDisplayName(), "a");
        } catch (const EFailOpenFile &e) {
            ASSERT_NE(c.error, nullptr);
            EXPECT_EQ(e.Message, QString::fromLatin1(c.error));
        }
    }
    try {
        TRouteDBLevel route(nullptr, Path("R_missing.001"));
        ADD_FAILURE() << "a missing file made a route";
    } catch (const EFailOpenFile &e) {
        // A missing file throws the same exception type as a bad head; only the message tells them
        // apart.
        EXPECT_EQ(e.Message, "Ops !");
    }
}

// Loading keeps the whole items and drops a shorter tail: 405 bytes after two items are one short
// of a third. The second item has both children and next set although nothing follows it, and the
// file must load all the same. No machine is among the first two items, hence the zero counts.
TEST_F(RouteFileTest, ShortTailsAndOversizedFiles)
{
    const QByteArray head = Header("MvR11\0", "r");
    const QByteArray two = RouteItems(7, 10).left(2 * 406);
    struct Case { const char *what; QByteArray bytes; int items; };
    const Case cases[] = {
        {"head only", head, 0},
        {"two items", head + two, 2},
        {"two items and a partial one", head + two + QByteArray(405, '\1'), 2},
        {"a long name byte", Header("MvR11\0", "r").replace(6, 1, "\xFF", 1) + two, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Write(Path(), c.bytes);
        TRouteDBLevel route(nullptr, Path());
        ASSERT_TRUE(route.LoadItems());
        EXPECT_EQ(route.ItemCount(), c.items);
        EXPECT_EQ(route.MachineCount(), 0);
        EXPECT_EQ(route.MachineIndex(1), 0);
        // In the last case the length byte at offset 6 is 255, while the field has room for 60
        // characters. The length must be cut to the field, or the name would run on into the bytes
        // of the items.
        EXPECT_LE(route.GetDisplayName().size(), 60);
    }
    // A file far larger than any route is refused without being read.
    Write(Path(), head);
    {
        QFile f(Path());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // The head stays valid, so the constructor below still succeeds and the refusal has to
        // come from LoadItems, one byte above the limit.
        ASSERT_TRUE(f.resize(kMaxRouteFileSize + 1));
    }
    TRouteDBLevel big(nullptr, Path());
    EXPECT_FALSE(big.LoadItems());
    EXPECT_FALSE(big.ItemsLoaded());
}

TEST_F(RouteFileTest, ReadOnlyRouteShowsNoCommandsAndCannotBeDeleted)
{
    FakeMenu menu;
    MenuManager = &menu;
    for (const bool readOnly : {false, true}) {
        SCOPED_TRACE(readOnly);
        menu.commands.clear();
        menu.defaultCommand = -1;
        Write(Path(), Header("MvR11\0", "r"));
        QFile::setPermissions(Path(), readOnly ? QFileDevice::ReadOwner : QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        TRouteDBLevel route(nullptr, Path());
        // The two values differ in the bits 0x0C, and the next check shows that capDeletable is
        // among them: it is set just for the writable file.
        EXPECT_EQ(route.GetCaps(), readOnly ? 0x41 : 0x4D);
        EXPECT_EQ(bool(route.GetCaps() & capDeletable), !readOnly);
        route.BuildMenu();
        const bool hasRouteCommands = menu.commands.contains(47) || menu.commands.contains(8) || menu.commands.contains(84) || menu.commands.contains(85);
        EXPECT_EQ(hasRouteCommands, !readOnly);
        if (!readOnly) {
            // The route's own commands come last and in this order, behind whatever else BuildMenu
            // adds, so only the last four entries are compared.
            EXPECT_EQ(menu.commands.mid(menu.commands.size() - 4), (QList<int>{47, 8, 84, 85}));
            EXPECT_EQ(menu.defaultCommand, 84);
        }
        // Write reopens the same path on the next turn, which a file left without write permission
        // would refuse.
        QFile::setPermissions(Path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    // The global pointer refers to a local object, so it must be cleared before the test returns.
    MenuManager = nullptr;
    EXPECT_EQ(TRouteDBLevel(nullptr, Path()).GetText(3), LoadResText(20005));
}

TEST_F(RouteFileTest, DownloadAndUploadGoToTheChosenCollector)
{
    Write(Path(), Header("MvR11\0", "r"));
    TRouteDBLevel route(nullptr, Path());
    QStringList calls;
    // Collector types run from 1 to 7. Each hook notes its direction, its type and the value of
    // Microlog40Flag at the moment of the call, so the flag has to be set before the exchange
    // runs.
    for (int t = 1; t <= 7; ++t) {
        RouteExchanges[size_t(t)].Download = [&calls, t](TRouteDBLevel *) { calls << QString("down%1 %2").arg(t).arg(Microlog40Flag); };
        RouteExchanges[size_t(t)].Upload = [&calls, t](TRouteDBLevel *) { calls << QString("up%1 %2").arg(t).arg(Microlog40Flag); };
    }
    struct Case { int command; int choice; int result; const char *call; };
    // Command 0 acts as a download just like 84. A download returns 1 and an upload 0; a cancelled
    // choice also returns 0 and calls nothing. The order of the rows matters for the flag: choice
    // 2 needs it as 1, and the following choice 7 must bring it back to 0. Rows without a digit
    // after the type leave the flag unchecked, as the comparison takes only the start of the text.
    const Case cases[] = {
        {84, 3, 1, "down3"}, {0, 6, 1, "down6"}, {85, 1, 0, "up1"},
        {84, 2, 1, "down2 1"}, {85, 7, 0, "up7 0"}, {85, 2, 0, "up2 1"},
        {84, 0, 0, nullptr},  // cancelled
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command * 10 + c.choice);
        calls.clear();
        SetDialogScript([&c](TDialogRequest &r) {
            if (r.Name != "SelectPriborRoute")
                return -1;
            r.Fields["Value"] = c.choice;
            return c.choice ? int(mrOk) : int(mrCancel);
        });
        int command = c.command;
        EXPECT_EQ(route.ExecCommand(command), c.result);
        if (!c.call) {
            EXPECT_TRUE(calls.isEmpty());
        } else {
            ASSERT_EQ(calls.size(), 1);
            EXPECT_TRUE(calls[0].startsWith(c.call)) << calls[0].toStdString();
        }
    }
    // The hooks are global and hold a reference to the local list of calls, so they must go before
    // the test ends. Emptying them also sets up the next step, which needs a type without an
    // exchange.
    for (auto &e : RouteExchanges)
        e = TRouteExchange();
    // No exchange for the type: nothing runs, the user is told, the download still asks for a new tree.
    QStringList messages;
    SetDialogScript([&messages](TDialogRequest &r) {
        if (r.Name == "MsgDlg")
            messages << r.Fields.value("Message").toString();
        r.Fields["Value"] = 4;
        return int(mrOk);
    });
    int command = 84;
    EXPECT_EQ(route.ExecCommand(command), 1);
    EXPECT_EQ(messages, QStringList({LoadResText(20026)}));
}

// FindArchiveLevel over the small archive: station "Станция 1" holds the pump and the shop "Цех 1"
// with the fan.
class RouteArchiveTest : public ::testing::Test {
protected:
    fixture::TArchiveFixture fx;
    QString routePath;
    void SetUp() override
    {
        // ArchiveRoot is global, so it is built anew for each test and freed in TearDown. That
        // runs before the members are destroyed, so the tree goes while the fixture is still
        // there.
        ArchiveRoot = std::make_unique<TProgDBLevel>(QString::fromUtf8("Архив"), nullptr, fx.root);
        routePath = fx.root + "/_ST1/R2240101.001";
    }
    void TearDown() override { FreeArchiveRoot(); }
    TDBLevel *Station() { return Child<TDBLevel>(ArchiveRoot.get(), kStation); }
};

// The walk goes from the station to the level-3 name and then to the machine. A level-3 name that
// is not found is passed over: with an unknown shop the pump is still found directly under the
// station. A machine that is not found leaves the result at the last level reached. Without a
// matching station there is no result, whatever the deeper names are.
TEST_F(RouteArchiveTest, FindArchiveLevelMatchesNamesDownTheTree)
{
    TDBLevel *station = Station();
    ASSERT_NE(station, nullptr);
    TDBLevel *shop = Child<TDBLevel>(station, kShop);
    TDBLevel *pump = Child<TDBLevel>(station, kPump);
    TDBLevel *fan = Child<TDBLevel>(shop, kFan);
    ASSERT_TRUE(shop && pump && fan);

    struct Case { const char *what; TItemFields item; TDBLevel *expected; };
    const Case cases[] = {
        {"fan through the shop", {false, true, "f", 7, kStation, kShop, "", kFan}, fan},
        {"point of the fan", {false, true, "p", 10, kStation, kShop, "", kFan, 1}, fan},
        {"pump with no level-3 name", {false, true, "p", 7, kStation, "", "", kPump}, pump},
        {"unknown shop leaves the station", {false, true, "p", 7, kStation, QString::fromUtf8("Цех 9"), "", kPump}, pump},
        {"unknown machine stops at the shop", {false, true, "m", 7, kStation, kShop, "", QString::fromUtf8("Нет")}, shop},
        {"group item of the shop", {false, true, "g", 3, kStation, kShop, "", ""}, shop},
        {"level-3 name ignored below kind 3", {false, true, "g", 2, kStation, kShop, "", kFan}, station},
        {"unknown station", {false, true, "s", 7, QString::fromUtf8("Станция 9"), kShop, "", kFan}, nullptr},
        {"names compare with case", {false, true, "s", 7, QString::fromUtf8("станция 1"), "", "", kPump}, nullptr},
        {"a path in place of a name", {false, true, "s", 7, "../_ST1", "", "", "_PUMP1"}, nullptr},
        {"kind below 2", {false, true, "k", 1, kStation, "", "", kPump}, nullptr},
    };
    QByteArray items;
    for (const Case &c : cases)
        items += Item(c.item);
    Write(routePath, Header("MvR11\0", "r") + items);
    TRouteDBLevel route(station, routePath);
    ASSERT_TRUE(route.LoadItems());
    // The lookup must leave the station's filter as it was, as the tree goes on using the same
    // object; it is compared after all the searches, those without a result included.
    const std::uint16_t filter = station->KindFilter;
    // The cases were written to the file in table order, so case i is item i + 1.
    for (int i = 0; i < int(std::size(cases)); ++i)
        EXPECT_EQ(route.FindArchiveLevel(i + 1), cases[i].expected) << cases[i].what;
    EXPECT_EQ(route.FindArchiveLevel(0), nullptr);
    EXPECT_EQ(route.FindArchiveLevel(int(std::size(cases)) + 1), nullptr);
    EXPECT_EQ(station->KindFilter, filter);
}

TEST_F(RouteArchiveTest, RouteFilesShowInTheTreeOnceInstalled)
{
    Write(routePath, Header("MvR11\0", QString::fromUtf8("Обход")));
    Write(fx.root + "/_ST1/R2240101.002", Header("MvR12\0", QString::fromUtf8("Плохой")));
    Write(fx.root + "/_ST1/_PUMP1/R2240101.001", Header("MvR10\0", QString::fromUtf8("У насоса")));
    // Installed before the first lookup in the tree, with the files already written, so the levels
    // find both when they gather their children.
    InstallRouteLevel();
    TDBLevel *station = Station();
    ASSERT_NE(station, nullptr);
    EXPECT_NE(Child<TRouteDBLevel>(station, QString::fromUtf8("Обход")), nullptr);
    EXPECT_EQ(Child<TDBLevel>(station, QString::fromUtf8("Плохой")), nullptr);
    EXPECT_NE(Child<TRouteDBLevel>(Child<TDBLevel>(station, kPump), QString::fromUtf8("У насоса")), nullptr);
    // Deleting from the tree asks with the route's own question and removes the file.
    QStringList asked;
    SetDialogScript([&asked](TDialogRequest &r) {
        asked << r.Fields.value("Message").toString();
        return int(mrYes);
    });
    // The yes from the script lets the deletion through. The checks then look at both sides, the
    // child gone from the tree and the file gone from the disk.
    station->AskDeleteChild(Child<TRouteDBLevel>(station, QString::fromUtf8("Обход")));
    EXPECT_EQ(asked, QStringList{LoadResText(20005)});
    EXPECT_EQ(Child<TDBLevel>(station, QString::fromUtf8("Обход")), nullptr);
    EXPECT_FALSE(QFile::exists(routePath));
    // ArchiveEntries outlives the test, so the entries are cleared to keep routes out of the trees
    // of later tests.
    ArchiveEntries.RouteLevel = nullptr;
    ArchiveEntries.NewRouteDBLevel = nullptr;
}

// A machine unit's balancing calculations and run-up records begin with "R" too: they are not
// tried as routes (no "Invalid route signature" in the log), its route still shows.
TEST_F(RouteArchiveTest, FilesOfOtherKindsAreNotTriedAsRoutes)
{
    const QString unit = fx.root + "/_ST1/_PUMP1/";
    Write(unit + "RASCHET.001", QByteArray(300, '\x01'));
    Write(unit + "raschet.002", QByteArray(300, '\x02'));
    Write(unit + "RUN1.VIB", QByteArray(100, '\x03'));
    Write(unit + "R2240101.001", Header("MvR11\0", QString::fromUtf8("У насоса")));
    InstallRouteLevel();
    std::ostringstream logged;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(logged);
    // The sink has to be in place before the tree is first searched, since that search is what
    // would try the files and log the failures.
    AddProgramLogSink(sink);
    TDBLevel *station = Station();
    ASSERT_NE(station, nullptr);
    TDBLevel *pump = Child<TDBLevel>(station, kPump);
    ASSERT_NE(pump, nullptr);
    EXPECT_NE(Child<TRouteDBLevel>(pump, QString::fromUtf8("У насоса")), nullptr);
    // The sink writes into the local stream by reference, so it is taken off the logger before the
    // stream goes out of scope.
    RemoveProgramLogSink(sink);
    ArchiveEntries.RouteLevel = nullptr;
    ArchiveEntries.NewRouteDBLevel = nullptr;
    EXPECT_EQ(logged.str().find("route signature"), std::string::npos) << logged.str();
}

namespace {

// The editor as a script: answers of ShowModal in turn, the names typed, and a file it writes.
class ScriptEditor : public TRouteEditor {
public:
    // Held by the test and only referred to by the editor, so the count of showings can still be
    // read after the editor is gone. Assigning a new script also sets shown back to 0.
    struct Script {
        QList<int> results;
        QStringList names;
        bool saves = true;
        int shown = 0;
        QString station;
        QString path;
    };
    ScriptEditor(Script &s, const QString &path) : s_(s), path_(path) {}
    // Once the answers run out the editor cancels, so a caller that shows it again more often than
    // planned ends instead of looping.
    int ShowModal() override { return s_.results.value(s_.shown++, mrCancel); }
    // ShowModal has already moved the count on, so the name belonging to the latest showing is at
    // shown - 1.
    QString RouteName() override { return s_.names.value(s_.shown - 1); }
    bool SaveRoute() override
    {
        if (!s_.saves)
            return false;
        // A new route comes with an empty path and takes the script's one; an edited route keeps
        // its own and is written over in place.
        if (path_.isEmpty())
            path_ = s_.path;
        Write(path_, Header("MvR11\0", RouteName()));
        return true;
    }
    QString RoutePath() override { return path_; }

private:
    Script &s_;
    QString path_;
};

}  // namespace

TEST_F(RouteArchiveTest, NewRouteAndEditNameRefuseClashingNames)
{
    Write(routePath, Header("MvR11\0", QString::fromUtf8("Первый")));
    InstallRouteLevel();
    TDBLevel *station = Station();
    ASSERT_NE(station, nullptr);
    auto *first = Child<TRouteDBLevel>(station, QString::fromUtf8("Первый"));
    ASSERT_NE(first, nullptr);
    ScriptEditor::Script script;
    RouteEditorFactory = [&script](TDBLevel *, const QString &path) { return std::make_unique<ScriptEditor>(script, path); };
    QStringList messages;
    SetDialogScript([&messages](TDialogRequest &r) {
        messages << r.Fields.value("Message").toString();
        return int(mrOk);
    });

    // New: a clashing name (any letter case) is refused and the editor shown again.
    script = {{mrOk, mrOk}, {QString::fromUtf8("ПЕРВЫЙ"), QString::fromUtf8("Второй")}, true, 0, {}, fx.root + "/_ST1/R2240101.009"};
    // The first name differs from the existing one only in letter case, so it is refused with
    // message 20004; the second is free and is saved. That makes two showings and one message.
    EXPECT_TRUE(NewRouteDBLevel(station));
    EXPECT_EQ(script.shown, 2);
    EXPECT_EQ(messages, QStringList{LoadResText(20004)});
    EXPECT_NE(Child<TRouteDBLevel>(station, QString::fromUtf8("Второй")), nullptr);

    // New, cancelled or not saved: nothing added.
    script = {{mrCancel}, {}, true, 0, {}, fx.root + "/_ST1/R2240101.010"};
    EXPECT_FALSE(NewRouteDBLevel(station));
    script = {{mrOk}, {QString::fromUtf8("Третий")}, false, 0, {}, fx.root + "/_ST1/R2240101.010"};
    NewRouteDBLevel(station);
    EXPECT_EQ(Child<TRouteDBLevel>(station, QString::fromUtf8("Третий")), nullptr);

    // Edit: the name of another route clashes, its own does not.
    messages.clear();
    // The clash is with the route added in the first step, so this part depends on that one having
    // succeeded.
    script = {{mrOk, mrOk}, {QString::fromUtf8("Второй"), QString::fromUtf8("Первый новый")}, true, 0, {}, {}};
    int command = 8;
    EXPECT_EQ(first->ExecCommand(command), 1);
    EXPECT_EQ(messages, QStringList{LoadResText(20004)});
    EXPECT_EQ(first->GetDisplayName(), QString::fromUtf8("Первый новый"));
    // A second object reads the head again from disk, to show that the new name is in the file and
    // not just in the tree.
    EXPECT_EQ(TRouteDBLevel(nullptr, routePath).GetDisplayName(), QString::fromUtf8("Первый новый"));
    // Edit, not written: the old name stays.
    script = {{mrOk}, {QString::fromUtf8("Иной")}, false, 0, {}, {}};
    // The result is true although nothing was written, so it does not tell whether the name has
    // changed.
    EXPECT_TRUE(first->EditName());
    EXPECT_EQ(first->GetDisplayName(), QString::fromUtf8("Первый новый"));
    // The factory refers to the local script and must not outlive it.
    RouteEditorFactory = nullptr;
    ArchiveEntries.RouteLevel = nullptr;
    ArchiveEntries.NewRouteDBLevel = nullptr;
}

TEST_F(RouteFileTest, MachineNameCheckAsksUntilNamesDiffer)
{
    // The name is exactly 10 characters long, the same as the limit passed below, so " 1" and " 2"
    // fall outside the part compared and the names count as equal.
    const QString name = QString::fromUtf8("Вентилятор");
    auto machines = [&](const QStringList &names) {
        QByteArray b;
        for (int i = 0; i < names.size(); ++i) {
            b += Item({true, i + 1 < names.size(), names[i], 7, "", "", "", names[i]});
        }
        return Header("MvR11\0", "r") + b;
    };
    struct Case {
        const char *what;
        QStringList names;
        QList<int> answers;
        QStringList typed;
        bool result;
        QStringList after;
        int asked;
    };
    // In the first case the pair of items 1 and 2 is asked about first, and the second name
    // becomes the typed one without its outer spaces. Item 3 still equals item 1, once its leading
    // space is trimmed, and brings the second question. In the last case cancelling gives false,
    // yet the correction "B" made before it is kept in the file.
    const Case cases[] = {
        {"three alike, two corrections", {name + " 1", name + " 2", " " + name + " 3"}, {mrOk, mrOk}, {" Насос ", "Дымосос"}, true,
         {name + " 1", QString::fromUtf8("Насос"), QString::fromUtf8("Дымосос")}, 2},
        {"all differ", {"A", "B", "C"}, {}, {}, true, {"A", "B", "C"}, 0},
        {"cancel", {name + "1", name + "2"}, {mrCancel}, {}, false, {name + "1", name + "2"}, 1},
        {"other close passes the pair over", {name + "1", name + "2"}, {mrNone}, {}, true, {name + "1", name + "2"}, 1},
        {"corrected, then cancelled: written", {"AAAAAAAAAAx", "AAAAAAAAAAy", "AAAAAAAAAAz"}, {mrOk, mrCancel}, {"B"}, false,
         {"AAAAAAAAAAx", "B", "AAAAAAAAAAz"}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Write(Path(), machines(c.names));
        TRouteDBLevel route(nullptr, Path());
        int asked = 0;
        SetDialogScript([&](TDialogRequest &r) {
            EXPECT_EQ(r.Name, "CorrectRouteItem");
            EXPECT_EQ(r.Fields["Caption"].toString(), QString::fromUtf8("Исправить имя агрегата"));
            EXPECT_EQ(r.Fields["MaxLength"].toInt(), 10);
            EXPECT_EQ(r.Fields["Name1"].toString(), r.Fields["Name1"].toString().trimmed());
            // Answers past the end of the list cancel, so an unexpected further question ends the
            // check and shows up in the count.
            const int answer = c.answers.value(asked, mrCancel);
            r.Fields["Name2"] = c.typed.value(asked);
            ++asked;
            return answer;
        });
        EXPECT_EQ(CheckRouteMachineNames(&route, 10, QString::fromUtf8("Исправить имя агрегата")), c.result);
        EXPECT_EQ(asked, c.asked);
        TRouteDBLevel reread(nullptr, Path());
        ASSERT_TRUE(reread.LoadItems());
        QStringList after;
        for (int i = 1; i <= reread.ItemCount(); ++i)
            after << reread.GetItem(i)->Name();
        // A correction rewrites the file, so the names are compared; without one the file must
        // match byte for byte.
        if (c.answers.contains(mrOk))
            EXPECT_EQ(after, c.after);
        else
            EXPECT_EQ(Read(Path()), machines(c.names));  // an unchanged route is not rewritten
    }
    // A route whose file went away cannot be checked.
    TRouteDBLevel gone(nullptr, Path());
    // The constructor throws for a missing file, so the file is removed only once the object
    // exists.
    QFile::remove(Path());
    EXPECT_FALSE(CheckRouteMachineNames(&gone, 10, "x"));
    EXPECT_FALSE(CheckRouteMachineNames(nullptr, 10, "x"));
}
