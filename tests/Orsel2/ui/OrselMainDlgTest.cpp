// The balancing main window on the sample archive's smoke exhauster: its protocol opened from the
// tree, its three runs assigned, Calculate, the corrections on the results page, Save writing
// RASCHET.001 that reads back with the same corrections; and the protocol list cancelled.
#include "Orsel2/BalansCalc.h"
#include "Orsel2/BalansData.h"
#include "Orsel2/BalansFiles.h"
#include "Orsel2/BalansLevels.h"
#include "Orsel2/ui/BalansEntry.h"
#include "Orsel2/ui/ListPtlDlg.h"
#include "Orsel2/ui/OrselMainDlg.h"
#include "archive/AgregatLevel.h"
#include "archive/ArchiveEntries.h"
#include "archive/ProgLevels.h"
#include "core/ProgramFunctions.h"
#include "core/Settings.h"
#include "fixtures/LevelLookup.h"
#include "platform/DialogSeam.h"
#include "sample/SampleArchive.h"
#include "widgets/WidgetSeam.h"

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QString U(const char *s) { return QString::fromUtf8(s); }

class BalansMainWindow : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::unique_ptr<TProgDBLevel> root;
    QStringList messages;

    void SetUp() override
    {
        ASSERT_TRUE(sample::WriteSampleArchive(dir.path()));
        OpenMainIni(dir.path() + "/INI/");
        ReadProgramList(*MainIni);
        ClearModuleHooks();
        for (int i : {1, 2, 4})
            RegisterModuleHook(i, [](int, void *) {});
        InstallBalansWindows();
        SetDialogScript([this](TDialogRequest &r) {
            messages << r.Fields.value(QStringLiteral("Message")).toString();
            return int(mrYes);
        });
        root = std::make_unique<TProgDBLevel>(U("Архив"), nullptr, dir.path() + "/archive");
    }
    void TearDown() override
    {
        SetExecModalHook({});
        SetDialogScript({});
        ArchiveEntries.ProtokolLevel = {};
        ArchiveEntries.RaschetLevel = {};
        ArchiveEntries.NewBalansProtokol = {};
        ArchiveEntries.RunBalansExpert = {};
        BalansEntries = {};
        root.reset();
        CloseMainIni();
        ClearModuleHooks();
    }
    QString Folder() const { return dir.path() + "/archive/_TEC1/_KOTEL/_DS5/"; }
    TAgregatDBLevel *Unit()
    {
        auto *tec = Child<TStantionDBLevel>(root.get(), U("ТЭЦ-1"));
        auto *shop = tec ? Child<TStantionDBLevel>(tec, U("Котельный цех")) : nullptr;
        return shop ? Child<TAgregatDBLevel>(shop, U("Дымосос ДС-5")) : nullptr;
    }
};

}  // namespace

TEST_F(BalansMainWindow, ABalancingJobOnTheSampleUnitIsCalculatedAndSaved)
{
    TAgregatDBLevel *unit = Unit();
    ASSERT_TRUE(unit);
    unit->EnsureChildren();
    TProtokolDBLevel *protokol = nullptr;
    for (int i = 0; i < unit->Children->Count(); ++i)
        if (auto *p = dynamic_cast<TProtokolDBLevel *>(unit->Children->Objects(i)))
            protokol = p;
    ASSERT_TRUE(protokol);
    EXPECT_EQ(protokol->Name, U("Ротор дымососа ДС-5"));

    std::vector<std::pair<double, double>> shown;
    SetExecModalHook([&](QDialog &d) {
        auto &w = dynamic_cast<TOrselMainDlg &>(d);
        EXPECT_EQ(w.PuskList->rowCount(), 5) << "zero, two trial, control and final runs";
        EXPECT_EQ(w.ZamerList->count(), 3);
        w.ZamerList->setCurrentRow(0);
        w.PuskList->selectRow(0);
        for (int i = 0; i < 3; ++i)
            w.ZamerToPusk->click();
        EXPECT_EQ(w.ZamerList->count(), 0);
        EXPECT_EQ(w.PuskList->item(2, 2)->text(), QStringLiteral("P01-20.00/0.000; P02-20.00/90.00; "))
            << "each mass and angle in five characters";
        w.RaschetBtn->click();
        EXPECT_EQ(w.Pages->currentIndex(), 1) << messages.join('|').toStdString();
        for (int r = 0; r < w.MassGrid->rowCount(); ++r)
            shown.push_back({w.MassGrid->item(r, 1)->text().toDouble(), w.MassGrid->item(r, 2)->text().toDouble()});
        w.SaveBtn->click();
        return int(QDialog::Rejected);
    });
    EXPECT_TRUE(OpenBalansProtokol(protokol)) << "the calculation level was added";
    // The unbalance of 40 g at 120 and 25 g at 300 degrees is taken away by its opposite.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_NEAR(shown[0].first, 40, 0.8);
    EXPECT_NEAR(shown[0].second, 300, 1);
    EXPECT_NEAR(shown[1].first, 25, 0.5);
    EXPECT_NEAR(shown[1].second, 120, 1);
    ASSERT_TRUE(QFile::exists(Folder() + "RASCHET.001"));
    TBalansRaschet back;
    ASSERT_EQ(ReadRaschetFile(Folder() + "RASCHET.001", back), rrOk);
    EXPECT_NEAR(back.Corrections[0].Amp.ToDouble(), shown[0].first, 0.006);
    EXPECT_EQ(back.ProtokolFile.Text(), QStringLiteral("protokol.001"));
    EXPECT_EQ(back.RunName(2).Text().left(20), U("Замер от 08.10.2024 "));
    EXPECT_EQ(back.Rotors[0].Mass, 1200);
}

TEST_F(BalansMainWindow, CancellingTheProtocolListOpensNoMainWindow)
{
    bool mainShown = false;
    SetExecModalHook([&](QDialog &d) {
        if (dynamic_cast<TOrselMainDlg *>(&d))
            mainShown = true;
        if (auto *list = dynamic_cast<TListPtlDlg *>(&d))
            EXPECT_EQ(list->PtlList->rowCount(), 1);
        return int(QDialog::Rejected);
    });
    EXPECT_FALSE(RunBalansExpert(Unit()));
    EXPECT_FALSE(mainShown);
}
