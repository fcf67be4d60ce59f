// The source selection of a machine unit's signal import and the layout import dialog, on the
// fixture archive: the list per program mask, the remembered choice, sources not in this build,
// the dialog's buttons, and a written measurement opened as a signal.
#include "IMPORT/rasklad/ImportSources.h"
#include "IMPORT/rasklad/KestrelMsmBytes.h"
#include "IMPORT/ui/DlgImportRasklad.h"
#include "IMPORT/rasklad/SheetFixtures.h"
#include "IMPORT/ui/HandImpDlg.h"
#include "IMPORT/ui/ImportXLSDlg.h"
#include <QLineEdit>
#include <QRadioButton>
#include "IMPORT/ui/KestImportDlg.h"
#include <QComboBox>
#include "IMPORT/ui/SelectPriborDlg.h"

#include "archive/AgregatLevel.h"
#include "archive/ArchiveEntries.h"
#include "archive/ArchiveGlobals.h"
#include "archive/ArchiveRoot.h"
#include "archive/ProgLevels.h"
#include "archive/ZamerLevels.h"
#include "core/ResText.h"
#include "core/Settings.h"
#include "fixtures/ArchiveFixture.h"
#include "fixtures/LevelLookup.h"
#include "platform/DialogSeam.h"
#include "platform/IniFile.h"
#include "signal/PreobrTestSupport.h"
#include "views/Child.h"
#include "widgets/SmallControls.h"
#include "widgets/WidgetSeam.h"

#include <QCheckBox>
#include <QFileSystemModel>
#include <QTreeView>
#include <QLabel>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// SetUp finds the machine unit by these display names. They must match the fixture archive,
// otherwise pump stays null and SetUp ends the test.
const QString kStation = QString::fromUtf8("Станция 1");
const QString kPump = QString::fromUtf8("Насос 1");

// Makes a read block as a device import would deliver it: one second of a 40 Hz sine with
// amplitude 1, in 2048 samples. LastX is the position of the last sample, 2047/2048, not the full
// second. A nonzero tacho marks the block for the tacho grid, and hour sets blocks of the same day
// apart.
TImportZamerPtr Block(const QString &title, int hour = 10, std::uint8_t tacho = 0)
{
    TImportZamerPtr b = NewImportZamer();
    b->SetTitle(title);
    b->SignalType = 2;
    b->Units = 2;
    b->SampleCount = 2048;
    AllocImportZamerSamples(*b);
    b->StepX = 1.0 / 2048;
    for (int i = 0; i < b->SampleCount; ++i)
        b->Samples[std::size_t(i)] = std::sin(2 * M_PI * 40 * i * b->StepX);
    b->Peak = 1;
    b->LastX = (b->SampleCount - 1) * b->StepX;
    b->Year = 24;  // two digits, as some devices give it
    b->Month = 6;
    b->Day = 1;
    b->Hour = std::uint16_t(hour);
    b->Tacho = tacho;
    return b;
}

// Opens the fixture archive as the global ArchiveRoot and collects the texts of the message
// dialogs. The entries, hooks and scripts the tests install are global too, so TearDown has to
// undo them for the next test.
class ImportDialogsTest : public ::testing::Test {
protected:
    fixture::TArchiveFixture fx;
    // Points into the tree under ArchiveRoot, so it is valid until TearDown frees that tree.
    TAgregatDBLevel *pump = nullptr;
    QStringList messages;

    void SetUp() override
    {
        preobrtest::LoadStandardTable();
        ArchiveRoot = std::make_unique<TProgDBLevel>(QString::fromUtf8("Архив"), nullptr, fx.root);
        pump = Child<TAgregatDBLevel>(Child<TDBLevel>(ArchiveRoot.get(), kStation), kPump);
        ASSERT_NE(pump, nullptr);
        // The technical parameters dialog is confirmed without a record, so messages holds just
        // the texts of the other dialogs and tests can compare the list exactly.
        SetDialogScript([this](TDialogRequest &r) {
            if (r.Name == "TechParams")
                return int(mrOk);
            messages << r.Fields.value("Message").toString();
            return int(mrOk);
        });
    }
    void TearDown() override
    {
        // Hooks set by the tests capture their local variables by reference. They must be gone
        // before anything could call them after the test body has ended.
        SetExecModalHook({});
        SetDialogScript({});
        // An entry left installed would make its source available in the next test, where the
        // notice for a missing import is expected.
        ImportSourceEntries = TImportSourceEntries();
        ArchiveEntries.ImportSignals = nullptr;
        FreeArchiveRoot();
    }
    // Counts the unit's direct children that are measurements. Tests take the count before and
    // after an import and compare the difference, so they do not depend on what the fixture
    // archive already holds.
    int Measurements()
    {
        pump->EnsureChildren();
        int n = 0;
        for (int i = 0; i < pump->Children->Count(); ++i)
            n += dynamic_cast<TZamerDBLevel *>(pump->Children->Objects(i)) ? 1 : 0;
        return n;
    }
    // Picks the measurement with the latest DateTime, not the one written last. An imported
    // measurement is found this way as long as its date is later than those already there. Returns
    // null when the unit has none.
    TZamerDBLevel *Newest()
    {
        TZamerDBLevel *newest = nullptr;
        pump->EnsureChildren();
        for (int i = 0; i < pump->Children->Count(); ++i)
            if (auto *z = dynamic_cast<TZamerDBLevel *>(pump->Children->Objects(i)); z && (!newest || z->DateTime > newest->DateTime))
                newest = z;
        return newest;
    }
    // Returns the source numbers in row order: the index is the row, the value the source. The two
    // differ, so tests look up a source here to get the row to select.
    static std::vector<int> Listed(TSelectPriborDlg &dlg)
    {
        std::vector<int> out;
        for (int i = 0; i < dlg.SourceListBox->count(); ++i)
            out.push_back(dlg.SourceListBox->ValueAt(i));
        return out;
    }
};

}  // namespace

TEST(ImportSources, TheListFollowsTheProgramsOfTheMachineUnit)
{
    // Program p is bit p of the mask, so program 8 is 1 << 8 = 256 and bit 0 stands for program 0.
    auto bit = [](int p) { return std::uint32_t(1) << p; };
    struct Case {
        const char *what;
        std::uint32_t progSet;
        std::vector<int> sources;
    };
    // One source can belong to several programs: 14, 15 and 16 appear for program 1 and for
    // program 6. For programs 8 and 9 together the result is in ascending source order, 9, 10, 11,
    // 13, and not in program order.
    const Case cases[] = {
        {"program 8 only", bit(8), {13}},
        {"program 12", bit(12), {17, 19}},
        {"program 9 only", bit(9), {9, 10, 11}},
        {"program 1 only", bit(1), {1, 2, 3, 4, 5, 6, 7, 8, 12, 14, 15, 16, 18, 20, 21}},
        {"program 6 only", bit(6), {14, 15, 16}},
        {"programs 3, 7, 10, 11", bit(3) | bit(7) | bit(10) | bit(11), {}},
        {"programs 8 and 9", bit(8) | bit(9), {9, 10, 11, 13}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ImportSourcesFor(c.progSet), c.sources) << c.what;
    // The names have to be filled before they are read. They are indexed by source number, so the
    // loop below starts at 1.
    FillImportSourceNames();
    EXPECT_EQ(ImportSourceNames[18], "Kmx-24");
    EXPECT_EQ(ImportSourceNames[20], "Halden (Wyr)");
    EXPECT_EQ(ImportSourceNames[1], QString::fromUtf8("AU-014 (Диамех)"));
    for (int i = 1; i <= kImportSourceCount; ++i)
        EXPECT_FALSE(ImportSourceNames[std::size_t(i)].isEmpty()) << i;
}

TEST_F(ImportDialogsTest, TheSourceDialogRemembersItsPositionAndRefusesSourcesNotBuilt)
{
    struct Case {
        int stored;
        int selectedRow;
    };
    // The list has 15 rows, so row 2 is restored as stored, while 30 and -1 lie outside it and
    // fall back to row 0.
    for (const Case &c : {Case{2, 2}, Case{30, 0}, Case{-1, 0}}) {
        // The setting holds the row of the list, not the source number.
        MainIni->WriteInteger("Import", "Source", c.stored);
        TSelectPriborDlg dlg;
        dlg.SetAgregat(pump);
        EXPECT_EQ(Listed(dlg), ImportSourcesFor(pump->ProgSet));
        EXPECT_EQ(dlg.SourceListBox->currentRow(), c.selectedRow) << c.stored;
    }
    EXPECT_EQ(ImportSourcesFor(pump->ProgSet).size(), 15u);

    // Source 1 (row 0) and every source whose import is not installed: the notice, dialog open.
    TSelectPriborDlg dlg;
    dlg.SetAgregat(pump);
    for (int row = 0; row < dlg.SourceListBox->count(); ++row) {
        // Cleared per row, so the check for one message proves that this very row gave the notice.
        messages.clear();
        dlg.SourceListBox->setCurrentRow(row);
        dlg.OKBtnClick();
        SCOPED_TRACE(dlg.SourceListBox->ValueAt(row));
        ASSERT_EQ(messages.size(), 1);
        EXPECT_EQ(messages[0], QString::fromUtf8("Данный протокол не включен в эту версию программы"));
        EXPECT_EQ(dlg.result(), 0);
        // The row is stored even though the source was refused. The default of -5 can never be a
        // row, so a setting that was not written would show up.
        EXPECT_EQ(MainIni->ReadInteger("Import", "Source", -5), row);
    }
}

TEST_F(ImportDialogsTest, EachCarriedSourceStartsItsImport)
{
    QStringList started;
    // The entries record their calls in started instead of opening a window, which lets the test
    // check which import ran and in what order.
    ImportSourceEntries.LinkImport = [&](TAgregatDBLevel *a) { started << "link " + a->GetDisplayName(); };
    ImportSourceEntries.Kestrel = [&](QObject *, TAgregatDBLevel *) {
        started << "kestrel";
        return int(mrOk);
    };
    // The lambda below reads this by reference, so changing it between two runs changes the answer
    // of the entry already installed.
    int harmonicsAnswer = mrCancel;
    ImportSourceEntries.HandHarmonics = [&](QObject *, TAgregatDBLevel *) {
        started << "harmonics";
        return harmonicsAnswer;
    };
    ImportSourceEntries.Kmx24 = [&](QObject *, TAgregatDBLevel *) {
        started << "kmx";
        // The exception must not leave OKBtnClick: the run for source 18 still ends with Accepted,
        // and messages stays empty.
        throw std::runtime_error("connection refused");  // ends the window quietly
    };
    // Opens a new source dialog for each run, selects the row that shows the source and presses
    // OK. The returned result tells whether the dialog closed with Accepted or stayed open.
    auto run = [&](int source) {
        TSelectPriborDlg dlg;
        dlg.SetAgregat(pump);
        const std::vector<int> listed = Listed(dlg);
        const auto at = std::find(listed.begin(), listed.end(), source);
        EXPECT_NE(at, listed.end());
        dlg.SourceListBox->setCurrentRow(int(at - listed.begin()));
        dlg.OKBtnClick();
        return dlg.result();
    };
    // Sources 14 and 15 share the LinkImport entry, so "link" is expected twice in started.
    EXPECT_EQ(run(14), QDialog::Accepted);
    EXPECT_EQ(run(15), QDialog::Accepted);
    EXPECT_EQ(run(7), QDialog::Accepted);
    EXPECT_EQ(run(12), 0);  // the harmonics dialog cancelled: the source dialog stays open
    harmonicsAnswer = mrOk;
    EXPECT_EQ(run(12), QDialog::Accepted);
    EXPECT_EQ(run(18), QDialog::Accepted);
    // "harmonics" appears twice because the cancelled run also reached its entry. The order is
    // that of the runs: 14, 15, 7, 12, 12, 18.
    EXPECT_EQ(started, QStringList({"link " + kPump, "link " + kPump, "kestrel", "harmonics", "harmonics", "kmx"}));
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(ImportDialogsTest, CommandEightySixLeadsThroughTheLayoutDialogToANewSignal)
{
    // Called before OrselSerial is assigned, so the lambda below replaces whatever this installs
    // for that source.
    InstallImportWindows();
    // The source fills the read blocks; the layout dialog, shown for them, gets ">>" and "Запись".
    ImportSourceEntries.OrselSerial = [](QObject *, TImportRasklad &layout) {
        // Both blocks carry the same date and differ in the hour, 9 and 11.
        layout.AddBlock("first", Block("first", 9));
        layout.AddBlock("second", Block("second", 11));
        return true;
    };
    QStringList shown;
    QString caption;
    QStringList gridTitles;
    // Stands in for the modal loop: it operates each dialog through its widgets and hands back the
    // dialog's own result, so the buttons' real handlers run. A dialog it does not know is
    // rejected, which keeps an unexpected window from blocking the test.
    SetExecModalHook([&](QDialog &d) {
        shown << d.objectName();
        if (auto *src = dynamic_cast<TSelectPriborDlg *>(&d)) {
            const std::vector<int> listed = Listed(*src);
            // Source 8 is the one that leads to the OrselSerial entry. Its row is looked up
            // because the list depends on the unit's programs.
            src->SourceListBox->setCurrentRow(int(std::find(listed.begin(), listed.end(), 8) - listed.begin()));
            src->OKBtn->click();
            return src->result();
        }
        if (auto *layout = dynamic_cast<TDlgImportRasklad *>(&d)) {
            caption = layout->windowTitle();
            // Neither block has Tacho set. In the next test a block with Tacho 1 makes the box
            // start ticked.
            EXPECT_FALSE(layout->CheckBoxStamper->isChecked());  // the tacho grid starts hidden
            EXPECT_EQ(layout->SrcList->count(), 2);
            EXPECT_EQ(layout->SrcList->item(0)->text(), "first");
            EXPECT_FALSE(layout->ExcludeBtn->isEnabled());
            layout->SrcList->setCurrentRow(0);
            layout->IncAllBtn->click();
            // Column 1 holds the title of the placed block. ">>" fills the rows from the top in
            // list order, so "first" is on row 0 and "second" on row 1.
            for (int r = 0; r < 2; ++r)
                gridTitles << layout->DstList->item(r, 1)->text();
            EXPECT_TRUE(layout->ExAllBtn->isEnabled());
            layout->OKBtn->click();
            return layout->result();
        }
        return int(QDialog::Rejected);
    });
    const int before = Measurements();
    int command = 86;
    EXPECT_EQ(pump->ExecCommand(command), 1);
    // The order proves that the layout dialog came after the source dialog and that no third
    // window went through the hook.
    EXPECT_EQ(shown, QStringList({"SelectPriborDlg", "DlgImportRasklad"}));
    EXPECT_EQ(caption, QString::fromUtf8("Формирование замера [Насос 1]"));
    EXPECT_EQ(gridTitles, QStringList({"first", "second"}));
    EXPECT_TRUE(messages.isEmpty()) << messages.join("; ").toStdString();
    ASSERT_EQ(Measurements(), before + 1);

    // The new measurement is dated from its first block (year 24 is 2024) and opens as a signal.
    TZamerDBLevel *zamer = Newest();
    ASSERT_NE(zamer, nullptr);
    EXPECT_EQ(DateOfDateTime(zamer->DateTime), QDate(2024, 6, 1));
    // Channel 2 is grid row 1, where "second" was placed.
    TDBLevel *napr = zamer->FindNaprByChannel(2);
    ASSERT_NE(napr, nullptr);
    auto *view = new TFormChildAxs(nullptr);
    view->resize(500, 300);
    view->show();
    EXPECT_TRUE(view->SetDBLevel(napr));
    // The view reaches the end of the signal: the 2048 samples that Block wrote.
    EXPECT_EQ(view->LastVisible, 2048);
    // Deleted here because napr belongs to the archive tree, which TearDown frees.
    delete view;
}

TEST_F(ImportDialogsTest, TheLayoutDialogsButtonsMoveBlocksAndASecondUnitTakesThemBack)
{
    TDlgImportRasklad dlg;
    dlg.AddBlock("a", Block("a", 8));
    dlg.AddBlock("b", Block("b", 9));
    // The third argument sets Tacho, so this block belongs in the tacho grid and not on a channel.
    dlg.AddBlock("t", Block("t", 10, 1));
    dlg.SetAgregat(pump);
    ASSERT_TRUE(dlg.CheckBoxStamper->isVisible() || !dlg.isVisible());
    // The box starts ticked because "t" is among the blocks.
    EXPECT_TRUE(dlg.CheckBoxStamper->isChecked());
    EXPECT_EQ(dlg.DstList->rowCount(), pump->GetChannelCount());
    EXPECT_EQ(dlg.StList->item(0, 0)->text(), QString::fromUtf8("Отметчик"));
    dlg.SrcList->setCurrentRow(0);
    dlg.IncludeBtn->click();  // "a" on row 0, "b" selected next
    EXPECT_EQ(dlg.DstList->item(0, 1)->text(), "a");
    EXPECT_EQ(dlg.SrcList->currentRow(), 0);
    EXPECT_EQ(dlg.SrcList->item(0)->text(), "b");
    // With "a" placed, the list is "b", "t", so "t" is now on row 1.
    dlg.SrcList->setCurrentRow(1);
    dlg.IncludeBtn->click();  // the tacho block goes to the tacho grid
    EXPECT_EQ(dlg.StList->item(0, 1)->text(), "t");
    // The count spans both grids: "a" on a channel and "t" in the tacho grid make 2.
    EXPECT_EQ(dlg.AssignedCount(), 2);
    // Excluding needs a current cell with a placed block, which is what enables the button.
    dlg.DstList->setCurrentCell(0, 1);
    EXPECT_TRUE(dlg.ExcludeBtn->isEnabled());
    dlg.ExcludeBtn->click();
    EXPECT_EQ(dlg.DstList->item(0, 1)->text(), "");
    // "a" has come back beside "b". "t" is still in the tacho grid.
    EXPECT_EQ(dlg.SrcList->count(), 2);
    // Unticking "Отметчик" returns every block and hides the tacho grid.
    dlg.CheckBoxStamper->click();
    EXPECT_FALSE(dlg.Layout.StamperOn);
    EXPECT_EQ(dlg.AssignedCount(), 0);
    EXPECT_EQ(dlg.SrcList->count(), 3);
    // With the tacho grid hidden a tacho block stays in the list (">" and ">>" alike).
    dlg.SrcList->setCurrentRow(2);
    // The returned blocks leave "t" on the last row, so row 2 is the tacho block that the next
    // click must not move.
    ASSERT_EQ(dlg.SrcList->item(2)->text(), "t");
    dlg.IncludeBtn->click();
    EXPECT_EQ(dlg.SrcList->count(), 3);
    EXPECT_EQ(dlg.AssignedCount(), 0);
    dlg.SrcList->setCurrentRow(0);
    dlg.IncAllBtn->click();
    // "a" and "b" go to channels, and "t" stays behind as the single entry.
    EXPECT_EQ(dlg.AssignedCount(), 2);
    ASSERT_EQ(dlg.SrcList->count(), 1);
    EXPECT_EQ(dlg.SrcList->item(0)->text(), "t");
    // Empties the channel grid, so the part with the second unit starts with three blocks in the
    // list.
    dlg.ExAllBtn->click();
    // "Выбрать агрегат": the fan; placed blocks come back first.
    TDBLevel *fan = Child<TDBLevel>(Child<TDBLevel>(Child<TDBLevel>(ArchiveRoot.get(), kStation), QString::fromUtf8("Цех 1")),
                                    QString::fromUtf8("Вентилятор"));
    ASSERT_NE(fan, nullptr);
    dlg.SrcList->setCurrentRow(0);
    dlg.IncAllBtn->click();
    // Something must be placed before the unit changes, or the return of the blocks would prove
    // nothing.
    EXPECT_GT(dlg.AssignedCount(), 0);
    // Replaces the choice by hand. It receives the unit the dialog has now and returns the one to
    // change to.
    dlg.PickAgregat = [&](TDBLevel *current) {
        EXPECT_EQ(current, pump);
        return fan;
    };
    dlg.BitBtnSelAgr->click();
    EXPECT_EQ(dlg.AssignedCount(), 0);
    EXPECT_EQ(dlg.SrcList->count(), 3);
    EXPECT_EQ(dlg.Layout.Agregat, fan);
    // The grid has one row per channel that has a name. Channels whose text is empty get no row,
    // so rowCount can be smaller than GetChannelCount.
    int named = 0;
    for (int ch = 1; ch <= fan->GetChannelCount(); ++ch)
        named += fan->GetChannelText(ch, 14).isEmpty() ? 0 : 1;
    EXPECT_EQ(dlg.DstList->rowCount(), named);
    EXPECT_GT(named, 0);
    EXPECT_TRUE(dlg.windowTitle().endsWith(QString::fromUtf8("[Вентилятор]")));
    // "Запись" with nothing placed: the notice, the dialog stays.
    dlg.OKBtn->click();
    // Comparing the whole list also shows that none of the steps before raised a message.
    EXPECT_EQ(messages, QStringList({QString::fromUtf8("Вы не выбрали ни одного блока !")}));
    EXPECT_EQ(dlg.result(), 0);
}

TEST_F(ImportDialogsTest, TheKestrelDialogListsAFoldersMeasurementsAndImportsTheChosenOne)
{
    using namespace kestbytes;
    QTemporaryDir disk;
    std::vector<TMsmChannel> ch(2);
    ch[0] = {1, 2, 0, 1, 10, 1.0 / 2560, 0.01, Ramp(512), {}, true};
    ch[1] = {1, 2, 0, 1, 10, 1.0 / 2560, 0.01, Ramp(512), {}, true};
    // The first three arguments are day, month and two-digit year: 7, 3, 24 is 7 March 2024, the
    // date checked after the import.
    fixture::WriteBytes(disk.path() + "/b.msm", Msm(7, 3, 24, 2, ch));
    fixture::WriteBytes(disk.path() + "/a.MSM", Msm(6, 3, 24, 2, ch));  // any letter case
    fixture::WriteBytes(disk.path() + "/c.msm", QByteArray(20, '\0'));   // unreadable: not listed
    // The content is a valid measurement. The extension alone keeps it out of the list.
    fixture::WriteBytes(disk.path() + "/d.txt", Msm(8, 3, 24, 2, ch));

    TKestImportDlg dlg;
    dlg.SetAgregat(pump);
    // An empty folder leaves no measurement to select, so the start button gives the notice
    // instead of importing.
    QTemporaryDir empty;
    dlg.SetFolder(empty.path());
    dlg.GoBitBtn->click();
    EXPECT_EQ(messages, QStringList({QString::fromUtf8("Выберите замер !")}));
    messages.clear();

    dlg.SetFolder(disk.path());
    // Two of the four files remain: a.MSM and b.msm.
    ASSERT_EQ(dlg.SelZamerStrListBox->count(), 2);
    EXPECT_EQ(dlg.SelZamerStrListBox->item(0)->text(), QString::fromUtf8("Замер от 06.03.2024 в 10:15:30"));
    EXPECT_EQ(dlg.SelZamerStrListBox->currentRow(), 0);
    const int before = Measurements();
    // Row 1 is b.msm, dated 7 March. Row 0 is selected at first, so the date found later proves
    // that the chosen row was imported.
    dlg.SelZamerStrListBox->setCurrentRow(1);
    dlg.GoBitBtn->click();
    EXPECT_EQ(dlg.LastActionLabel->text(), QString::fromUtf8("Замер записан"));
    EXPECT_EQ(dlg.ProgressGauge->value(), 100);
    EXPECT_EQ(Measurements(), before + 1);
    EXPECT_EQ(DateOfDateTime(Newest()->DateTime), QDate(2024, 3, 7));
    // Again: refused as a measurement the unit already has; the dialog stays for further files.
    dlg.GoBitBtn->click();
    EXPECT_EQ(dlg.LastActionLabel->text(), QString::fromUtf8("Замер не записан"));
    EXPECT_EQ(messages, QStringList({QString::fromUtf8("Такой замер уже есть !")}));
    // The refused second import must leave the archive as the first one left it.
    EXPECT_EQ(Measurements(), before + 1);
    EXPECT_EQ(dlg.result(), 0);
}

// Moving to another folder in the tree by the keys (the current item changes, no click) lists that
// folder's measurements, and the import takes its file.
TEST_F(ImportDialogsTest, TheKestrelDialogFollowsTheFolderChosenByTheKeys)
{
    using namespace kestbytes;
    QTemporaryDir disk;
    std::vector<TMsmChannel> ch(2);
    ch[0] = {1, 2, 0, 1, 10, 1.0 / 2560, 0.01, Ramp(512), {}, true};
    ch[1] = ch[0];
    // The two folders hold files of different dates, 6 March and 9 April, so the text in the list
    // tells which folder is shown.
    ASSERT_TRUE(QDir(disk.path()).mkpath("one") && QDir(disk.path()).mkpath("two"));
    fixture::WriteBytes(disk.path() + "/one/a.msm", Msm(6, 3, 24, 2, ch));
    fixture::WriteBytes(disk.path() + "/two/b.msm", Msm(9, 4, 24, 2, ch));

    TKestImportDlg dlg;
    dlg.SetAgregat(pump);
    dlg.SetFolder(disk.path() + "/one");
    ASSERT_EQ(dlg.SelZamerStrListBox->count(), 1);
    // The tree needs a file system model here, because the test gets the index of a folder from
    // its path.
    auto *model = qobject_cast<QFileSystemModel *>(dlg.SelDirListBox->model());
    ASSERT_NE(model, nullptr);
    const QModelIndex two = model->index(disk.path() + "/two");
    ASSERT_TRUE(two.isValid());
    // Changes the current item as the arrow keys do, without a click signal. A dialog that
    // listened to clicks alone would keep showing the files of "one".
    dlg.SelDirListBox->setCurrentIndex(two);
    ASSERT_EQ(dlg.SelZamerStrListBox->count(), 1);
    EXPECT_EQ(dlg.SelZamerStrListBox->item(0)->text(), QString::fromUtf8("Замер от 09.04.2024 в 10:15:30"));
    dlg.GoBitBtn->click();
    EXPECT_EQ(dlg.LastActionLabel->text(), QString::fromUtf8("Замер записан"));
    EXPECT_EQ(DateOfDateTime(Newest()->DateTime), QDate(2024, 4, 9));
}

TEST_F(ImportDialogsTest, TheHarmonicsTableIsEditedCheckedAndWritten)
{
    THandImpDlg dlg;
    dlg.SetAgregat(pump);
    const int n = pump->GetChannelCount();
    // Column 0 is the frequency and column c is channel c, so (0, 2) below is the amplitude of
    // channel 2 on the first line.
    ASSERT_EQ(dlg.LineGrid->columnCount(), n + 1);
    EXPECT_EQ(dlg.LineGrid->horizontalHeaderItem(0)->text(), QString::fromUtf8("F,Гц"));
    EXPECT_EQ(dlg.LineGrid->horizontalHeaderItem(1)->text(), pump->GetChannelText(1, 14));
    EXPECT_EQ(dlg.LineGrid->rowCount(), 1);  // program 5 is not enabled: one line
    EXPECT_EQ(dlg.ComboBox1->currentData().toInt(), 2);
    // Lines: at the end, above the current one, delete the current and the last; never below one.
    dlg.ButtonAddClick();
    dlg.ButtonAddClick();
    EXPECT_EQ(dlg.LineGrid->rowCount(), 3);
    dlg.LineGrid->setItem(0, 0, new QTableWidgetItem("100"));
    dlg.LineGrid->setCurrentCell(0, 0);
    // The new line goes in above row 0, so "100" moves down to row 1.
    dlg.ButtonAddUpClick();
    EXPECT_EQ(dlg.LineGrid->rowCount(), 4);
    EXPECT_EQ(dlg.LineGrid->item(1, 0)->text(), "100");
    dlg.LineGrid->setCurrentCell(0, 0);
    // Removes the blank line above "100", leaving three. The three calls after it would go to
    // zero, but the last one finds a single line and keeps it.
    dlg.ButtonDelCurClick();
    dlg.ButtonDelClick();
    dlg.ButtonDelClick();
    dlg.ButtonDelClick();
    EXPECT_EQ(dlg.LineGrid->rowCount(), 1);
    EXPECT_EQ(dlg.LineGrid->item(0, 0)->text(), "100");

    // The line has a frequency but no amplitude, which does not count as input.
    dlg.OKBtn->click();
    EXPECT_EQ(messages, QStringList({QString::fromUtf8("Нет введенных параметров!")}));
    messages.clear();
    dlg.LineGrid->setItem(0, 2, new QTableWidgetItem("1.2.3"));
    dlg.OKBtn->click();
    EXPECT_EQ(messages, QStringList({QString::fromUtf8("Ошибка при вводе числа!")}));
    // The cursor is put on the faulty cell, so the user sees which entry to correct.
    EXPECT_EQ(dlg.LineGrid->currentRow(), 0);
    EXPECT_EQ(dlg.LineGrid->currentColumn(), 2);
    messages.clear();
    // A comma is accepted as the decimal separator.
    dlg.LineGrid->item(0, 2)->setText("4,5");
    // The RMS row follows the lines (peak amplitudes) until the user types a value of his own.
    ASSERT_NE(dlg.RmsGrid->item(0, 2), nullptr);
    // An amplitude of 4.5 divided by the square root of 2 is 3.18198, shown with three decimals as
    // 3,182. In the same way 3 gives 2,121 for channel 1.
    EXPECT_EQ(dlg.RmsGrid->item(0, 2)->text(), QString::fromUtf8("3,182"));
    dlg.LineGrid->setItem(0, 1, new QTableWidgetItem("3"));
    EXPECT_EQ(dlg.RmsGrid->item(0, 1)->text(), QString::fromUtf8("2,121"));
    // From here on the value counts as typed by the user. The amplitude 6 would give 4,243, but
    // the row keeps 2.
    dlg.RmsGrid->item(0, 1)->setText("2");
    dlg.LineGrid->item(0, 1)->setText("6");
    EXPECT_EQ(dlg.RmsGrid->item(0, 1)->text(), "2");
    const int before = Measurements();
    // The script of the fixture confirms the parameters, so it is replaced to test the cancelled
    // case. Messages are no longer collected from here on.
    SetDialogScript([&](TDialogRequest &r) { return r.Name == "TechParams" ? int(mrCancel) : int(mrOk); });
    dlg.OKBtn->click();
    EXPECT_EQ(dlg.result(), 0);  // parameters cancelled: nothing written, the table stays open
    EXPECT_EQ(Measurements(), before);
    SetDialogScript([&](TDialogRequest &r) { return r.Name == "TechParams" ? int(mrOk) : int(mrOk); });
    dlg.OKBtn->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    ASSERT_EQ(Measurements(), before + 1);
    TDBLevel *napr = Newest()->FindNaprByChannel(2);
    ASSERT_NE(napr, nullptr);
    // The header type tells a harmonics table from a sampled signal, for which Block uses type 2.
    TSignalHeader h;
    napr->GetHeader(h);
    EXPECT_EQ(h.SignalType, 64);
}

TEST_F(ImportDialogsTest, TheSpreadsheetChoiceKeepsItsRangesAndRefusesBadOnes)
{
    TImportXLSDlg dlg;
    dlg.SetAgregat(pump);
    const int n = pump->GetChannelCount();
    // The test works on the last three rows, down to n - 3, so it needs at least three channels.
    ASSERT_GE(n, 3);
    ASSERT_EQ(dlg.ChannelLines(), n);
    // A line is the channel name, a tab and the file. With no file chosen yet the text ends at the
    // tab.
    EXPECT_EQ(dlg.SrcList->item(0)->text(), pump->GetChannelText(1, 14) + "\t");
    EXPECT_EQ(dlg.EditFreq->text(), "A1:A30");
    EXPECT_EQ(dlg.EditVal->text(), "B1:B30");
    EXPECT_TRUE(dlg.OfficeExcel->isChecked());
    EXPECT_FALSE(dlg.UpBtn->isEnabled());
    // Files fill the lines from the selected one down, as far as the list goes.
    dlg.SrcList->setCurrentRow(n - 2);
    // Two lines are left from row n - 2 on, so the third file has no place and is dropped.
    dlg.LoadFiles({"/a.csv", "/b.ods", "/c.xlsx"});
    EXPECT_EQ(dlg.GetChannelFile(n - 2), "/a.csv");
    EXPECT_EQ(dlg.GetChannelFile(n - 1), "/b.ods");
    EXPECT_EQ(dlg.GetChannelFile(0), "");
    // Row n is one past the end. Reading it gives an empty text instead of failing.
    EXPECT_EQ(dlg.GetChannelFile(n), "");
    dlg.SetChannelFile(n, "/outside.csv");  // nothing happens outside the list
    EXPECT_EQ(dlg.ChannelLines(), n);
    // Up and down exchange the files, the channel names stay.
    dlg.UpBtnClick();
    // The selection moves up with the file, so repeated presses carry the same file further.
    EXPECT_EQ(dlg.SrcList->currentRow(), n - 3);
    EXPECT_EQ(dlg.GetChannelFile(n - 3), "/a.csv");
    // Rows count from 0 and channels from 1, so row n - 2 must still show the name of channel n -
    // 1.
    EXPECT_TRUE(dlg.SrcList->item(n - 2)->text().startsWith(pump->GetChannelText(n - 1, 14) + "\t"));
    dlg.SrcList->setCurrentRow(n - 1);
    EXPECT_FALSE(dlg.DownBtn->isEnabled());
    // Called directly, since the button is disabled on the last row. The handler itself must also
    // leave the list as it is.
    dlg.DownBtnClick();
    EXPECT_EQ(dlg.GetChannelFile(n - 1), "/b.ods");

    // Bad ranges are refused with a message and the dialog stays; the values must match the
    // frequencies' shape.
    for (const char *bad : {"B1:B", "B1:B20", "1B:2B", ""}) {
        messages.clear();
        // The frequencies are still A1:A30, 30 cells. "B1:B" lacks the end row, "B1:B20" has 20
        // cells, "1B:2B" has row and column swapped, and the last one is empty.
        dlg.EditVal->setText(bad);
        dlg.OKBtnClick();
        EXPECT_EQ(dlg.result(), 0) << bad;
        EXPECT_EQ(messages, QStringList{QString::fromUtf8("Неверный диапазон ячеек: ") + bad}) << bad;
    }
    // Rows 11 to 40 are 30 cells in both columns, so the shapes match although the columns differ.
    // Dollar signs and small letters are accepted, and the text is stored as typed.
    dlg.EditVal->setText("C11:C40");
    dlg.EditFreq->setText("$a$11:A40");
    dlg.OfficeCalc->setChecked(true);
    dlg.OKBtnClick();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(MainIni->ReadString("ImportXLS", "Freq", ""), "$a$11:A40");
    EXPECT_EQ(MainIni->ReadString("ImportXLS", "Val", ""), "C11:C40");
    EXPECT_EQ(MainIni->ReadInteger("ImportXLS", "Office", 0), 1);
    // A new dialog must take the ranges and the program choice from the settings, not from its
    // defaults.
    TImportXLSDlg again;
    again.SetAgregat(pump);
    EXPECT_EQ(again.EditVal->text(), "C11:C40");
    EXPECT_TRUE(again.OfficeCalc->isChecked());
}

TEST_F(ImportDialogsTest, TheHarmonicsTableIsFilledFromSpreadsheetFiles)
{
    QTemporaryDir dir;
    const QString csv = dir.path() + "/ch1.csv", xlsx = dir.path() + "/ch2.xlsx", junk = dir.path() + "/ch3.ods";
    ASSERT_TRUE(sheetfx::WriteBytes(csv, "50;10\n100;20\n150;0,5\n"));  // 0,5 is below 5 % of 20
    // A single row where the range asks for three: the missing cells are no error. Its 50.000001
    // must land on the same line as the 50 of the first file.
    ASSERT_TRUE(sheetfx::WriteXlsx(xlsx, "<row r=\"1\"><c r=\"A1\"><v>50.000001</v></c><c r=\"B1\"><v>4</v></c></row>", ""));
    ASSERT_TRUE(sheetfx::WriteBytes(junk, "no zip"));
    THandImpDlg dlg;
    dlg.SetAgregat(pump);
    // A line typed before the import. Its 7 for channel 2 must survive when the first file brings
    // 20 for channel 1 at the same 100 Hz.
    dlg.LineGrid->setItem(0, 0, new QTableWidgetItem("100"));
    dlg.LineGrid->setItem(0, 2, new QTableWidgetItem("7"));
    SetExecModalHook([&](QDialog &d) {
        auto *x = dynamic_cast<TImportXLSDlg *>(&d);
        if (!x)
            return int(QDialog::Rejected);
        // From row 0 down the files go to channels 1, 2 and 3, so the unreadable one belongs to
        // channel 3.
        x->SrcList->setCurrentRow(0);
        x->LoadFiles({csv, xlsx, junk});
        x->EditFreq->setText("A1:A3");
        x->EditVal->setText("B1:B3");
        x->OKBtnClick();
        return x->result();
    });
    dlg.ImportClick();
    // The unreadable file is reported and adds nothing; the others merge by frequency, sorted.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(QString::fromUtf8("Ошибка чтения таблицы из файла ") + junk)) << messages[0].toStdString();
    // The lines are 50 and 100. The 150 adds none because its amplitude 0.5 is under the limit of
    // 1, which is 5 % of 20.
    ASSERT_EQ(dlg.LineGrid->rowCount(), 2);
    // A cell without an item reads as an empty text, so a missing value fails the comparison
    // instead of crashing the test.
    const auto cell = [&](int r, int c) { return dlg.LineGrid->item(r, c) ? dlg.LineGrid->item(r, c)->text() : QString(); };
    EXPECT_EQ(cell(0, 0), "50");
    EXPECT_EQ(cell(0, 1), "10");
    EXPECT_EQ(cell(0, 2), "4");
    EXPECT_EQ(cell(1, 0), "100");
    EXPECT_EQ(cell(1, 1), "20");
    EXPECT_EQ(cell(1, 2), "7");
    // Channel 3 got nothing from its file, and the merged line shows 0 there.
    EXPECT_EQ(cell(1, 3), "0");

    // Cancelled there: the table stays as it is.
    SetExecModalHook([](QDialog &) { return int(QDialog::Rejected); });
    dlg.ImportClick();
    EXPECT_EQ(dlg.LineGrid->rowCount(), 2);
    // The table then writes as typed.
    SetExecModalHook({});
    // The script of the fixture confirms the parameters dialog, so the merged table is written and
    // the dialog closes.
    dlg.OKBtn->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}
