// The Kmx-24 window reached through the machine unit's command 86 and the source list, against the
// simulated recorder on loopback TCP and on a pseudo-terminal: the list with its ticks, the
// download into measurements, the settings it keeps and what it tells about a wrong address.
#include "IMPORT/kmx24/Kmx24Link.h"
#include "IMPORT/link/LinkParams.h"
#include "IMPORT/rasklad/ImportSources.h"
#include "IMPORT/sim/kmx24/SimKmx24.h"
#include "IMPORT/ui/Kmx24LinkForm.h"
#include "IMPORT/ui/SelectPriborDlg.h"
#include "archive/AgregatLevel.h"
#include "archive/ArchiveEntries.h"
#include "archive/ArchiveRoot.h"
#include "archive/ProgLevels.h"
#include "archive/ZamerFile.h"
#include "archive/ZamerLevels.h"
#include "core/Settings.h"
#include "fixtures/ArchiveFixture.h"
#include "fixtures/LevelLookup.h"
#include "platform/DialogSeam.h"
#include "platform/IniFile.h"
#include "widgets/SmallControls.h"
#include "widgets/WidgetSeam.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <gtest/gtest.h>

namespace {

// A simulated recorder holding three records is read through the Kmx-24 window, and the tests
// compare the list, its ticks, the messages and the archive before and after. RunWindow opens the
// window by way of the machine unit's command and the source list, then hands it to the test's own
// steps. The port, address and device settings are written before the window uses them. Record
// times are whole seconds counted from kTime, which is 9192 days and 8 hours, or 794217600.
constexpr std::uint32_t kTime = 9192u * 86400u + 8 * 3600;

// Builds one record with a single channel whose 100 samples form a ramp in steps of 50, from -2500
// at i = 0 to 2450 at i = 99, which stays inside 16 bits.
kmxsim::StoredRecord Stored(std::uint32_t time)
{
    kmxsim::StoredRecord r;
    r.kind = 5;
    r.time = time;
    r.value = 1000;
    kmxsim::StoredChannel c;
    c.number = 2;
    c.samples.assign(100, 0);
    for (int i = 0; i < 100; ++i)
        c.samples[std::size_t(i)] = std::int16_t(i * 50 - 2500);
    r.channels.push_back(c);
    return r;
}

// Gives each test an archive, a recorder and a list of the messages shown. pump points into the
// tree owned by ArchiveRoot, so it must not be used once FreeArchiveRoot has run.
class Kmx24LinkFormTest : public ::testing::Test {
protected:
    fixture::TArchiveFixture fx;
    TAgregatDBLevel *pump = nullptr;
    QStringList messages;
    kmxsim::Recorder recorder;

    void SetUp() override
    {
        ArchiveRoot = std::make_unique<TProgDBLevel>(QString::fromUtf8("Архив"), nullptr, fx.root);
        pump = Child<TAgregatDBLevel>(Child<TDBLevel>(ArchiveRoot.get(), QString::fromUtf8("Станция 1")), QString::fromUtf8("Насос 1"));
        ASSERT_NE(pump, nullptr);
        // Each dialog request is answered at once with OK and its text kept, so a test can check
        // both what was said and that nothing was.
        SetDialogScript([this](TDialogRequest &r) {
            messages << r.Fields.value("Message").toString();
            return int(mrOk);
        });
        // The times lie ten seconds apart, so each record can be looked up in the archive by its
        // own moment.
        recorder.stored = {Stored(kTime), Stored(kTime + 10), Stored(kTime + 20)};
        InstallImportWindows();
    }
    void TearDown() override
    {
        // The script captures this fixture and the hook captures locals of RunWindow, so neither
        // may stay installed for the next test. The import entries are global as well and go back
        // to empty.
        SetExecModalHook({});
        SetDialogScript({});
        ImportSourceEntries = TImportSourceEntries();
        ArchiveEntries.ImportSignals = nullptr;
        FreeArchiveRoot();
    }
    // Counts the measurement levels only, since the cast gives null for children of another type.
    // EnsureChildren comes first so that the list is filled.
    int Measurements()
    {
        pump->EnsureChildren();
        int n = 0;
        for (int i = 0; i < pump->Children->Count(); ++i)
            n += dynamic_cast<TZamerDBLevel *>(pump->Children->Objects(i)) ? 1 : 0;
        return n;
    }
    // Command 86, source 18, then `work` inside the Kmx-24 window.
    void RunWindow(const std::function<void(TKmx24LinkForm &)> &work)
    {
        // Without this flag a window that never opened would pass unnoticed, because the checks
        // inside work would not run.
        bool reached = false;
        SetExecModalHook([&](QDialog &d) {
            if (auto *src = dynamic_cast<TSelectPriborDlg *>(&d)) {
                // The source is found by its value and not by its row, so the order of the list
                // does not matter.
                for (int i = 0; i < src->SourceListBox->count(); ++i)
                    if (src->SourceListBox->ValueAt(i) == isKmx24)
                        src->SourceListBox->setCurrentRow(i);
                src->OKBtn->click();
                return src->result();
            }
            if (auto *form = dynamic_cast<TKmx24LinkForm *>(&d)) {
                reached = true;
                EXPECT_EQ(form->windowTitle(), "Link to Kmx-24");
                // The timing is replaced before work runs, since the exchanges start from the
                // button clicks made there.
                form->Link().Timing = {3, 10, 3, 9};
                work(*form);
                form->BtnCancel->click();
                return form->result();
            }
            return int(QDialog::Rejected);
        });
        int command = 86;
        pump->ExecCommand(command);
        EXPECT_TRUE(reached);
    }
    // Returns the check states in row order, so that a whole list can be compared in one step.
    static std::vector<bool> Ticks(TKmx24LinkForm &f)
    {
        std::vector<bool> out;
        for (int i = 0; i < f.Tree->count(); ++i)
            out.push_back(f.Tree->item(i)->checkState() == Qt::Checked);
        return out;
    }
};

}  // namespace

TEST_F(Kmx24LinkFormTest, ListsTicksTheNewRecordsAndWritesThemOverTcp)
{
    kmxsim::TcpServer server(recorder);
    ASSERT_GT(server.Port(), 0);
    ASSERT_TRUE(MainIni->WriteInteger("Kmx24", "TcpPort", server.Port()));
    // The first record is already in the archive, to the second.
    const TDateTime archived = KmxSecondsToDateTime(kTime);
    fixture::WriteMeasurement(MakeZamerFileName(pump->DiskPath(), QLatin1Char('M'), archived), pump->GetChannelCount(), 0, {1}, archived);
    // Drops the children already loaded, so the count on the next line takes in the file just
    // written and before + 2 stands for the download alone.
    pump->FreeChildren();
    const int before = Measurements();
    RunWindow([&](TKmx24LinkForm &f) {
        // COM1 to COM4 and then TCP/IP, which puts TCP/IP at index 4.
        EXPECT_EQ(f.ComboBoxPort->count(), 5);
        EXPECT_FALSE(f.EditIP->isEnabled());  // COM1 first
        EXPECT_FALSE(f.BtnLoadData->isEnabled());
        f.ComboBoxPort->setCurrentIndex(4);
        EXPECT_EQ(f.ComboBoxPort->currentText(), "TCP/IP");
        EXPECT_TRUE(f.EditIP->isEnabled());
        EXPECT_EQ(f.EditIP->text(), "127.0.0.1");
        f.BtnLoadSpisok->click();
        // A failed ASSERT leaves only this lambda; RunWindow still cancels the window and the test
        // goes on.
        ASSERT_EQ(f.Tree->count(), 3);
        // The record at kTime is already archived and comes unticked; those at kTime + 10 and
        // kTime + 20 are new and come ticked.
        EXPECT_EQ(Ticks(f), (std::vector<bool>{false, true, true}));
        EXPECT_TRUE(f.BtnLoadData->isEnabled());
        EXPECT_FALSE(f.BitBtnStop->isEnabled());
        f.BtnLoadData->click();
        EXPECT_EQ(Ticks(f), (std::vector<bool>{false, false, false}));
    });
    EXPECT_TRUE(messages.isEmpty()) << messages.join("; ").toStdString();
    EXPECT_EQ(Measurements(), before + 2);
    EXPECT_TRUE(KmxArchiveHasMoment(pump, KmxSecondsToDateTime(kTime + 20)));
    // The port is kept in the main settings as a list index, while the address goes to the
    // description file of the machine unit.
    EXPECT_EQ(MainIni->ReadInteger("Kmx24", "ComPort", -1), 4);
    EXPECT_EQ(TIniFile(pump->DescriptionFile()).ReadString("Kmx24", "IP", ""), "127.0.0.1");
}

TEST_F(Kmx24LinkFormTest, ListsAndWritesOverASerialLine)
{
    kmxsim::PtyServer line(recorder);
    ASSERT_TRUE(line.Ok());
    TIniFile link(IniDir + "LINK.INI");
    ASSERT_TRUE(link.WriteString("Ports", "COM3", line.SlavePath()));
    // The stored port is an index from zero, so 2 selects COM3, the name given to the
    // pseudo-terminal in LINK.INI.
    ASSERT_TRUE(MainIni->WriteInteger("Kmx24", "ComPort", 2));
    const int before = Measurements();
    RunWindow([&](TKmx24LinkForm &f) {
        EXPECT_EQ(f.ComboBoxPort->currentText(), "COM3");
        EXPECT_FALSE(f.EditIP->isEnabled());
        f.BtnLoadSpisok->click();
        ASSERT_EQ(f.Tree->count(), 3);
        // All three records are new here, so clearing the middle tick leaves two to write, and the
        // moment kTime + 10 must stay absent.
        f.Tree->item(1)->setCheckState(Qt::Unchecked);
        f.BtnLoadData->click();
        EXPECT_EQ(Ticks(f), (std::vector<bool>{false, false, false}));
    });
    EXPECT_TRUE(messages.isEmpty()) << messages.join("; ").toStdString();
    EXPECT_EQ(Measurements(), before + 2);
    EXPECT_FALSE(KmxArchiveHasMoment(pump, KmxSecondsToDateTime(kTime + 10)));
}

// What the window says for an address it cannot use, a recorder that is not there, a serial
// port without a device, and a recorder that refuses everything.
TEST_F(Kmx24LinkFormTest, WrongAddressesAndRefusalsAreTold)
{
    kmxsim::TcpServer server(recorder);
    {
        // This server lives only to the end of the block, which leaves a port number nobody
        // listens on. The first server is already running and so holds a different port.
        kmxsim::TcpServer gone(recorder);
        ASSERT_TRUE(MainIni->WriteInteger("Kmx24", "TcpPort", gone.Port()));
    }
    TIniFile link(IniDir + "LINK.INI");
    ASSERT_TRUE(link.WriteString("Ports", "COM1", fx.dir.path() + "/no-such-tty"));
    // The shared link settings are read again so that COM1 names the missing device.
    ReadLinkIni(QString(), LinkParams);
    RunWindow([&](TKmx24LinkForm &f) {
        struct Case {
            int port;
            const char *host;
            const char *message;
        };
        // The first two addresses fail as text, one for a letter and one for a fifth part. The
        // third is well formed but meets the closed port, and the last uses COM1, where the host
        // plays no part.
        for (const Case &c : {Case{4, "192.168.a.1", "Invalid IP address !"}, Case{4, "1.2.3.4.5", "Invalid IP address !"},
                              Case{4, "127.0.0.1", "Error TCP/IP port initialization!"},
                              Case{0, "127.0.0.1", "Error comm port initialization!"}}) {
            SCOPED_TRACE(c.host);
            messages.clear();
            f.ComboBoxPort->setCurrentIndex(c.port);
            f.EditIP->setText(c.host);
            f.BtnLoadSpisok->click();
            EXPECT_EQ(messages, QStringList{c.message});
            // The list button must be live again after each failure, or the click of the next case
            // would do nothing.
            EXPECT_TRUE(f.BtnLoadSpisok->isEnabled());
            EXPECT_FALSE(f.BitBtnStop->isEnabled());
            EXPECT_EQ(f.Tree->count(), 0);
        }
        messages.clear();
        // The port changes while the window is open, so the window has to read it when the list is
        // requested and not only when it opens.
        ASSERT_TRUE(MainIni->WriteInteger("Kmx24", "TcpPort", server.Port()));
        {
            // The server reads the faults while it answers, so they are changed under the
            // recorder's mutex.
            std::lock_guard<std::mutex> lock(recorder.mutex);
            recorder.faults.refuseAll = true;
        }
        f.ComboBoxPort->setCurrentIndex(4);
        f.BtnLoadSpisok->click();
        EXPECT_EQ(f.Tree->count(), 0);
        EXPECT_FALSE(f.BtnLoadData->isEnabled());
        // A refusal is told in the status bar and not in a message, which is why the message list
        // must still be empty after the window closes.
        EXPECT_FALSE(f.StatusBar->currentMessage().isEmpty());
    });
    EXPECT_TRUE(messages.isEmpty()) << messages.join("; ").toStdString();
}
