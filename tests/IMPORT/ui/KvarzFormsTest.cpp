// The Kvarz readings download through its window, against the simulated collector: Start brings
// each reading into its machine unit as a measurement and closes the window; a collector without
// the route is told and the window stays open with its list and label cleared.
#include "IMPORT/link/Link.h"
#include "IMPORT/link/LinkParams.h"
#include "IMPORT/routes/Kvarz/KvarzLink.h"
#include "IMPORT/routes/Kvarz/KvarzRecords.h"
#include "IMPORT/routes/RouteBytes.h"
#include "IMPORT/routes/RouteLevel.h"
#include "IMPORT/sim/kvarz/SimKvarz.h"
#include "IMPORT/ui/KvarzForms.h"
#include "archive/AgregatLevel.h"
#include "archive/ArchiveRoot.h"
#include "archive/ProgLevels.h"
#include "core/Settings.h"
#include "fixtures/ArchiveFixture.h"
#include "fixtures/LevelLookup.h"
#include "platform/DialogSeam.h"
#include "platform/IniFile.h"
#include "signal/PreobrTestSupport.h"
#include "widgets/WidgetSeam.h"

#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace routebytes;

namespace {

const QString kStation = QString::fromUtf8("Станция 1");
const QString kPump = QString::fromUtf8("Насос 1");

kvsim::TSimMeasurement Measurement(int values)
{
    kvsim::TSimMeasurement m;
    m.CountField = values;
    for (int i = 0; i < values; ++i)
        m.Values.push_back(std::int16_t(100 + 3 * i));
    m.BlockValues = 64;
    m.Time = kvarz::PackTime(2024, 3, 5, 14, 7, 9);
    return m;
}

// The fixture archive with a route of the pump's two first points; the simulated collector on
// the pseudo-terminal that LINK.INI names COM2, the port the window offers first here.
struct KvarzWindowRig {
    fixture::TArchiveFixture fx;
    kvsim::SimKvarz sim;
    TAgregatDBLevel *pump = nullptr;
    QString routePath;
    QStringList shown;
    KvarzWindowRig()
    {
        preobrtest::LoadStandardTable();
        MainIni->WriteInteger("Import", "COMPort", 2);
        TIniFile(IniDir + "LINK.INI").WriteString("Ports", "COM2", sim.SlavePath());
        ArchiveRoot = std::make_unique<TProgDBLevel>(QString::fromUtf8("Архив"), nullptr, fx.root);
        pump = Child<TAgregatDBLevel>(Child<TDBLevel>(ArchiveRoot.get(), kStation), kPump);
        routePath = fx.root + "/_ST1/R2240101.001";
        if (pump) {
            QByteArray items = Item({true, false, kStation, 2, kStation, "", "", ""});
            items += Item({true, false, kPump, 7, kStation, "", "", kPump});
            items += Item({false, true, pump->GetChannelText(1, 14), 10, kStation, "", "", kPump, 1});
            items += Item({false, false, pump->GetChannelText(4, 14), 10, kStation, "", "", kPump, 2});
            Write(routePath, Header("MvR11\0", QString::fromUtf8("Обход")) + items);
        }
        SetDialogScript([this](TDialogRequest &r) {
            if (r.Name != "TechParams")
                shown << r.Fields.value("Message").toString();
            return int(mrOk);
        });
        LinkStopped = 0;
    }
    ~KvarzWindowRig()
    {
        sim.Stop();
        SetExecModalHook(nullptr);
        SetDialogScript(nullptr);
        FreeArchiveRoot();
        LinkStopped = 0;
    }
    QStringList Measurements() const { return QDir(pump->DiskPath()).entryList({"M*.*"}, QDir::Files, QDir::Name); }
    std::uint16_t K1() const { return kvarz::RouteKey(QString::fromUtf8("Обход")); }
    std::uint16_t K2() const { return kvarz::ParentKey(K1(), kStation); }
};

struct Seen {
    int result = -1;
    QString label;
    int listed = -1;
    bool startEnabled = false;
};

// Presses Start inside the window's modal run and looks at the window once the run has ended.
void StartWhenShown(Seen &seen)
{
    SetExecModalHook([&seen](QDialog &d) {
        auto &form = dynamic_cast<TFormKvarzRouteDownload &>(d);
        form.ButtonStart()->click();
        seen.result = form.result();
        seen.label = form.LabelRouteInfo->text();
        seen.listed = form.ListBoxRoute->count();
        seen.startEnabled = form.ButtonStart()->isEnabled();
        return seen.result;
    });
}

}  // namespace

TEST(KvarzDownloadWindow, EachReadingBecomesAMeasurementOfItsMachineUnit)
{
    KvarzWindowRig rig;
    ASSERT_TRUE(rig.sim.Ok());
    ASSERT_NE(rig.pump, nullptr);
    rig.sim.RouteOffers = {rig.K1()};
    rig.sim.ParentOffers = {rig.K2()};
    rig.sim.Machines = {{kvarz::MachineKey(rig.K2(), 1), {{{Measurement(64)}}, {{Measurement(32)}}}}};
    rig.sim.StartDownload();
    const QStringList before = rig.Measurements();
    TRouteDBLevel route(Child<TDBLevel>(ArchiveRoot.get(), kStation), rig.routePath);
    Seen seen;
    StartWhenShown(seen);
    ExecKvarzRouteDownload(&route);
    rig.sim.Stop();
    EXPECT_EQ(seen.result, int(QDialog::Accepted));
    EXPECT_TRUE(rig.shown.isEmpty()) << rig.shown.join('|').toStdString();
    EXPECT_TRUE(rig.sim.Finished());
    // The window's list and label are cleared when the exchange ends.
    EXPECT_TRUE(seen.label.isEmpty());
    EXPECT_EQ(seen.listed, 0);
    QStringList added = rig.Measurements();
    for (const QString &b : before)
        added.removeAll(b);
    EXPECT_EQ(added.size(), 1) << added.join(',').toStdString();
    EXPECT_EQ(MainIni->ReadInteger("Import", "COMPort", 0), 2);
}

TEST(KvarzDownloadWindow, ACollectorWithoutTheRouteIsToldAndTheWindowStaysOpen)
{
    KvarzWindowRig rig;
    ASSERT_TRUE(rig.sim.Ok());
    ASSERT_NE(rig.pump, nullptr);
    rig.sim.RouteOffers = {};  // the device has no route
    rig.sim.StartDownload();
    const QStringList before = rig.Measurements();
    TRouteDBLevel route(Child<TDBLevel>(ArchiveRoot.get(), kStation), rig.routePath);
    Seen seen;
    StartWhenShown(seen);
    ExecKvarzRouteDownload(&route);
    rig.sim.Stop();
    EXPECT_NE(seen.result, int(QDialog::Accepted));
    EXPECT_TRUE(seen.startEnabled);
    EXPECT_FALSE(rig.shown.isEmpty()) << "the user is told";
    EXPECT_EQ(rig.Measurements(), before);
}
