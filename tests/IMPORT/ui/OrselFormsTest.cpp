// The exchange windows of the maker's collectors: the interface line as LINK.INI names the port,
// its refresh after "Изменить", the route level's collector type 6 reaching them, and Start
// against the simulated collector: a route taken closes the window, a failing device is shown
// and leaves the window ready for another Start.
#include "IMPORT/link/Link.h"
#include "IMPORT/link/LinkLog.h"
#include "IMPORT/link/LinkParams.h"
#include "IMPORT/link/LinkTexts.h"
#include "IMPORT/routes/RouteBytes.h"
#include "IMPORT/routes/RouteLevel.h"
#include "IMPORT/sim/SimTransports.h"
#include "IMPORT/ui/OrselForms.h"
#include "IMPORT/ui/RouteDialog.h"

#include "archive/ArchiveRoot.h"
#include "archive/ProgLevels.h"
#include "core/Settings.h"
#include "fixtures/ArchiveFixture.h"
#include "fixtures/LevelLookup.h"
#include "platform/DialogSeam.h"
#include "platform/IniFile.h"
#include "widgets/WidgetSeam.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
const QString kStation = QString::fromUtf8("Станция 1"), kPump = QString::fromUtf8("Насос 1");

// One window test's surroundings: a small archive with a three-item route file, a work folder for
// the link's log and settings, and a script that answers dialogs. ArchiveRoot, LinkObject,
// LinkStopped and the default work folder are globals, so the destructor has to put them back for
// the next test.
struct OrselWindow {
    fixture::TArchiveFixture fx;
    QTemporaryDir work;
    QString routePath;
    QStringList messages;
    OrselWindow()
    {
        ArchiveRoot = std::make_unique<TProgDBLevel>(QString::fromUtf8("Архив"), nullptr, fx.root);
        routePath = fx.root + "/_ST1/R2240101.001";
        OpenLinkLog(work.filePath(QStringLiteral("link.log")));
        SetLinkDefaultWorkDir(work.path());
        using namespace routebytes;
        // The items nest through the names they carry: the station of kind 2, a machine of kind 7
        // naming that station, and a point of kind 10 naming both. The header's name is the one
        // the success message quotes later.
        Write(routePath, Header("MvR11\0", QString::fromUtf8("Обход")) + Item({true, false, kStation, 2, kStation, "", "", ""}) +
                             Item({true, false, kPump, 7, kStation, "", "", kPump}) +
                             Item({false, false, QStringLiteral("P1"), 10, kStation, "", "", kPump}));
        // The script holds this pointer, so it may only run while the window fixture is alive.
        // Message texts are collected in order and every dialog is answered with OK.
        SetDialogScript([this](TDialogRequest &r) {
            if (r.Name == QStringLiteral("MsgDlg"))
                messages << r.Fields.value(QStringLiteral("Message")).toString();
            return int(mrOk);
        });
    }
    ~OrselWindow()
    {
        // Repeated until the global is null, because a link left open would still be there when
        // the next test starts.
        while (LinkObject)
            LinkDone();
        LinkStopped = 0;
        // The folder is removed together with the work member right after this body, so the global
        // must not go on naming it.
        SetLinkDefaultWorkDir({});
        FreeArchiveRoot();
    }
    TDBLevel *Station() { return Child<TDBLevel>(ArchiveRoot.get(), kStation); }
    // A new object on the same path at every call, so a value written here goes through the file
    // and not through a shared object.
    TIniFile Ini() { return TIniFile(LinkDefaultIni()); }
};
}  // namespace

TEST(OrselForms, InterfaceLineNamesThePortOfTheLinkSettings)
{
    OrselWindow w;
    struct Case {
        int status;
        QString expected;
    } cases[] = {{lpUsb, QStringLiteral("Порт: USB")},
                 {lpEthernet, QStringLiteral("Порт: Ethernet")},
                 {lpCom, QStringLiteral("Порт: COM3, 9600")},
                 {lpLpt, QStringLiteral("Порт: LPT2")},
                 {lpFiles, QStringLiteral("Порт:  (/tmp/dumps/)")}};
    // The keys of all ports are set once and only Status changes in the loop. This shows that each
    // line takes its parts from its own port's keys and ignores the others.
    w.Ini().WriteInteger(QStringLiteral("Main"), QStringLiteral("ComPort"), 3);
    // The setting is a code and not a rate: 4 is shown as 9600.
    w.Ini().WriteInteger(QStringLiteral("Main"), QStringLiteral("BaudRate"), 4);
    w.Ini().WriteInteger(QStringLiteral("Main"), QStringLiteral("LptPort"), 2);
    // Stored without a closing slash; the expected line has one added.
    w.Ini().WriteString(QStringLiteral("Main"), QStringLiteral("FlashDir"), QStringLiteral("/tmp/dumps"));
    TRouteDBLevel route(w.Station(), w.routePath);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        w.Ini().WriteInteger(QStringLiteral("Main"), QStringLiteral("Status"), c.status);
        // Built after Status is written, since the line is checked straight after construction
        // without any refresh.
        TFormOrsel2MUpload form(&route);
        EXPECT_EQ(form.Edit1->text(), c.expected);
        EXPECT_EQ(form.GroupBox2->title(), QStringLiteral(" Статус "));
    }
    // "Изменить" shows the settings the port dialog left behind.
    w.Ini().WriteInteger(QStringLiteral("Main"), QStringLiteral("Status"), lpUsb);
    TFormOrsel2MDownload form(&route);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Выгрузка замеров по маршруту"));
    // Takes over from the fixture's script. The port dialog is answered with Cancel although the
    // setting has changed, so the line must follow the file and not the dialog's answer.
    SetDialogScript([&w](TDialogRequest &r) {
        if (r.Name == QStringLiteral("InterfaceSetup"))
            w.Ini().WriteInteger(QStringLiteral("Main"), QStringLiteral("Status"), lpEthernet);
        return int(mrCancel);
    });
    // click() runs its handler before it returns, so the new text can be checked on the next line.
    form.BtnChange->click();
    EXPECT_EQ(form.Edit1->text(), QStringLiteral("Порт: Ethernet"));
}

TEST(OrselForms, StartUploadsToTheCollectorOrShowsWhyNot)
{
    OrselWindow w;
    // One fixture serves both rounds: first a collector that answers, then one that stays silent
    // from the start.
    for (const bool silent : {false, true}) {
        SCOPED_TRACE(silent);
        linksim::Device device;
        device.kind = 120;
        device.faults.silentFromNow = silent;
        // Declared after the device, so it is destroyed first. What the collector received is read
        // back through the device.
        linksim::TcpDevice tcp(device);
        // The port is known only once the simulator is up, so the settings are written after this
        // check.
        ASSERT_GT(tcp.Port(), 0);
        w.Ini().WriteInteger(QStringLiteral("Main"), QStringLiteral("Status"), lpEthernet);
        w.Ini().WriteString(QStringLiteral("Main"), QStringLiteral("IP"), QStringLiteral("127.0.0.1"));
        w.Ini().WriteInteger(QStringLiteral("Main"), QStringLiteral("EthernetPort"), tcp.Port());
        w.Ini().WriteInteger(QStringLiteral("Parameters"), QStringLiteral("RepeatCount"), 1);
        // Drops the text of the first round, as the checks below compare the whole list.
        w.messages.clear();
        TRouteDBLevel route(w.Station(), w.routePath);
        TFormOrsel2MUpload form(&route);
        // The whole exchange runs inside this click; when it returns the window is either closed
        // or ready again.
        form.ButtonStart()->click();
        if (!silent) {
            EXPECT_EQ(form.result(), int(QDialog::Accepted));
            EXPECT_EQ(w.messages, QStringList{QString::fromUtf8("Маршрут с именем \"Обход\" успешно закачан в прибор")});
            // Checks the device's side as well: the message alone would not show that the route
            // arrived.
            EXPECT_EQ(device.seen().routeWrites.size(), 2u);
        } else {
            EXPECT_NE(form.result(), int(QDialog::Accepted));
            // The full list is compared, so a second message for the same failure would fail the
            // test.
            EXPECT_EQ(w.messages, QStringList{LinkErrorText(lrDataRead)});
            EXPECT_TRUE(form.ButtonStart()->isEnabled());
            EXPECT_TRUE(form.BitBtnCancel()->isEnabled());
            EXPECT_FALSE(form.ButtonStop()->isEnabled());
            EXPECT_EQ(form.GroupBox2->title(), QStringLiteral(" Статус "));
            // The bar is back at 0 of a range, not shown as busy.
            EXPECT_LT(form.ProgressBarImport()->minimum(), form.ProgressBarImport()->maximum());
            EXPECT_EQ(form.ProgressBarImport()->value(), form.ProgressBarImport()->minimum());
        }
    }
}

TEST(OrselForms, CollectorTypeSixOpensTheWindowsAfterTheNameCheck)
{
    OrselWindow w;
    InstallRouteWindows();
    QStringList shown;
    // Stands in for the modal loop: the windows are built but not run, and no exchange is started.
    // Each is noted as object name, a bar and title.
    SetExecModalHook([&shown](QDialog &d) {
        shown << d.objectName() + u'|' + d.windowTitle();
        return int(QDialog::Rejected);
    });
    TRouteDBLevel route(w.Station(), w.routePath);
    // Checked first because the entries are called directly below.
    ASSERT_TRUE(RouteExchanges[6].Upload && RouteExchanges[6].Download);
    RouteExchanges[6].Upload(&route);
    RouteExchanges[6].Download(&route);
    // The hook refers to the local list, so it must be gone before the test returns.
    SetExecModalHook({});
    // Comparing the whole list also shows that no other modal window came up on the way.
    EXPECT_EQ(shown, QStringList({QString::fromUtf8("FormOrsel2MUpload|Загрузка маршрута в прибор"),
                                  QString::fromUtf8("FormOrsel2MDownload|Выгрузка замеров по маршруту")}));
}
