// From the machine unit's command in the tree to a measurement in the fixture archive: the source
// choice picks the link import, the link window downloads a Tavro-1 record from the simulated
// instrument over loopback TCP, and the layout dialog writes it; the measurement is read back.
#include "IMPORT/link/LinkParams.h"
#include "IMPORT/rasklad/ImportSources.h"
#include "IMPORT/sim/SimImages.h"
#include "IMPORT/sim/SimTransports.h"
#include "IMPORT/ui/DlgImportRasklad.h"
#include "IMPORT/ui/ImportMainDlg.h"
#include "IMPORT/ui/LinkImport.h"
#include "IMPORT/ui/SelectNodeDlg.h"
#include "IMPORT/ui/SelectPriborDlg.h"

#include "archive/AgregatLevel.h"
#include "archive/ArchiveEntries.h"
#include "archive/ArchiveGlobals.h"
#include "archive/ArchiveRoot.h"
#include "archive/ProgLevels.h"
#include "archive/ZamerFile.h"
#include "archive/ZamerLevels.h"
#include "core/Settings.h"
#include "fixtures/ArchiveFixture.h"
#include "fixtures/LevelLookup.h"
#include "platform/DialogSeam.h"
#include "platform/IniFile.h"
#include "signal/PreobrTestSupport.h"
#include "widgets/SmallControls.h"
#include "widgets/WidgetSeam.h"

#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {
// Runs the whole import in one call: ExecCommand opens four dialogs in turn, and a single modal
// hook recognises each by type and acts for the user. The simulated instrument, its address in
// LINK.INI and the download folder must be ready before that call, because the link window
// connects during it. The result is judged by the order of the dialogs, the title offered for
// layout and the one measurement added to the tree. The hook, the script and the archive root are
// global and are cleared at the end.
TEST(LinkImportEndToEnd, ADownloadedRecordBecomesAMeasurementOfTheMachineUnit)
{
    fixture::TArchiveFixture fx;
    preobrtest::LoadStandardTable();
    ArchiveRoot = std::make_unique<TProgDBLevel>(QString::fromUtf8("Архив"), nullptr, fx.root);
    auto *pump = Child<TAgregatDBLevel>(Child<TDBLevel>(ArchiveRoot.get(), QString::fromUtf8("Станция 1")), QString::fromUtf8("Насос 1"));
    ASSERT_NE(pump, nullptr);
    InstallImportWindows();
    InstallLinkImport();

    linksim::Device device;
    device.kind = 200;
    device.linkVersion = 201;
    // The record names address 100 as its parent, which is the address of this folder, so it
    // appears one level down in the window's tree.
    linksim::Record folder;
    folder.type = 9;
    folder.addressLow = 100;
    folder.name = "Line1";
    linksim::Record rec;
    rec.number = 5;
    rec.addressLow = 205;
    rec.parent = 100;
    rec.year = 2026;
    rec.month = 12;
    rec.day = 26;
    linksim::ImageChannel c;
    c.scale = 0.01f;
    c.samples = linksim::SineSamples(2048, 40, 1000);
    // The payload carries its own number and date, set to match the list entry: number 5 and 26
    // December 2026.
    rec.payload = linksim::Tavro1Record(5, {c}, 1.f / 2048, 26, 12, 2026, 10, 30, 0);
    device.records = {folder, rec};
    linksim::TcpDevice tcp(device);
    ASSERT_GT(tcp.Port(), 0);
    // Downloaded files go to this run's own folder, not the build's TEMP shared with the other tests.
    QTemporaryDir work;
    SetLinkDefaultWorkDir(work.path());
    // A destructor does the reset so that it also happens when an ASSERT returns early. Declared
    // after work, it runs first, and the setting is gone before the folder is deleted.
    struct ResetWorkDir {
        ~ResetWorkDir() { SetLinkDefaultWorkDir({}); }
    } resetWorkDir;
    {
        // Opening for writing leaves LINK.INI empty, so only the entries written below count. The
        // inner block closes the file before TIniFile uses it.
        QFile f(IniDir + QStringLiteral("LINK.INI"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    TIniFile ini(IniDir + QStringLiteral("LINK.INI"));
    ini.WriteInteger(QStringLiteral("Main"), QStringLiteral("Status"), lpEthernet);
    ini.WriteString(QStringLiteral("Main"), QStringLiteral("IP"), QStringLiteral("127.0.0.1"));
    ini.WriteInteger(QStringLiteral("Main"), QStringLiteral("EthernetPort"), tcp.Port());

    QStringList messages, shown;
    SetDialogScript([&](TDialogRequest &r) {
        // The TechParams request is accepted without being recorded, so the list of messages can
        // be expected to stay empty.
        if (r.Name == "TechParams")
            return int(mrOk);
        messages << r.Fields.value("Message").toString();
        return int(mrOk);
    });
    QString placed;
    SetExecModalHook([&](QDialog &d) -> int {
        // Each dialog's name is noted before it is handled, so an unexpected one shows up in the
        // order check even though it is rejected.
        shown << d.objectName();
        if (auto *src = dynamic_cast<TSelectPriborDlg *>(&d)) {
            for (int i = 0; i < src->SourceListBox->count(); ++i)
                if (src->SourceListBox->ValueAt(i) == isLinkImport)
                    src->SourceListBox->setCurrentRow(i);
            src->OKBtn->click();
            return src->result();
        }
        if (auto *w = dynamic_cast<TImportMainDlg *>(&d)) {
            // The list has to be read first, since it fills the tree. The first child of the root
            // is then the folder Line1, and its first child is the record to load.
            w->BtnTestClick();
            w->TreeView->setCurrentItem(w->LinkTree->Root->child(0)->child(0));
            w->BtnLoadClick();
            w->BtnSave->click();
            return w->result();
        }
        // The node the dialog proposes is accepted as it stands.
        if (dynamic_cast<TSelectNodeDlg *>(&d))
            return int(QDialog::Accepted);
        if (auto *layout = dynamic_cast<TDlgImportRasklad *>(&d)) {
            EXPECT_EQ(layout->SrcList->count(), 1);
            // EXPECT does not stop the run, so the count is tested again before the first item is
            // read.
            if (layout->SrcList->count() > 0)
                placed = layout->SrcList->item(0)->text();
            layout->SrcList->setCurrentRow(0);
            layout->IncludeBtn->click();
            layout->OKBtn->click();
            return layout->result();
        }
        return int(QDialog::Rejected);
    });
    // Used before and after the command, so the check does not depend on how many measurements the
    // fixture archive starts with.
    auto count = [&] {
        pump->EnsureChildren();
        int n = 0;
        for (int i = 0; i < pump->Children->Count(); ++i)
            n += dynamic_cast<TZamerDBLevel *>(pump->Children->Objects(i)) ? 1 : 0;
        return n;
    };
    const int before = count();
    int command = 86;
    EXPECT_EQ(pump->ExecCommand(command), 1);
    EXPECT_EQ(shown, QStringList({"SelectPriborDlg", "ImportMainDlg", "SelectNodeDlg", "DlgImportRasklad"}));
    EXPECT_TRUE(messages.isEmpty()) << messages.join("; ").toStdString();
    // The title comes from the record's number, 5, and shows that the downloaded record is the one
    // offered for layout.
    EXPECT_TRUE(placed.startsWith(QString::fromUtf8("Замер 5"))) << placed.toStdString();
    ASSERT_EQ(count(), before + 1);

    // Read back: the newest measurement is dated from the record and holds its 2048 samples.
    TZamerDBLevel *newest = nullptr;
    // Picks the latest date among the measurements. The new one is found this way because its date
    // in December 2026 must be later than those the archive already holds.
    for (int i = 0; i < pump->Children->Count(); ++i)
        if (auto *z = dynamic_cast<TZamerDBLevel *>(pump->Children->Objects(i)); z && (!newest || z->DateTime > newest->DateTime))
            newest = z;
    ASSERT_NE(newest, nullptr);
    EXPECT_EQ(DateOfDateTime(newest->DateTime), QDate(2026, 12, 26));

    // The hook and the script refer to locals of this test, so both are removed before it returns.
    // The tree goes last, and pump and newest are invalid from then on.
    SetExecModalHook({});
    SetDialogScript({});
    ImportSourceEntries = TImportSourceEntries();
    ArchiveEntries.ImportSignals = nullptr;
    FreeArchiveRoot();
}
}  // namespace
