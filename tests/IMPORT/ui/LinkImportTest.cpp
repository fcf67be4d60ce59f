// The link import of a machine unit: the record types written to LINK.INI, the link window run
// with the converters, and the read blocks handed to the layout step or offered to be kept.
#include "IMPORT/convert/Dispatch.h"
#include "IMPORT/link/LinkParams.h"
#include "IMPORT/link/LinkTexts.h"
#include "IMPORT/sim/SimImages.h"
#include "IMPORT/sim/SimTransports.h"
#include "IMPORT/ui/ImportMainDlg.h"
#include "IMPORT/ui/LinkImport.h"
#include "core/Settings.h"
#include "platform/DialogSeam.h"
#include "platform/IniFile.h"
#include "widgets/WidgetSeam.h"

#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {
TEST(LinkImport, AcceptedRecordTypesPerDeviceKind)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("LINK.INI"));
    WriteAcceptedRecordTypes(ini, false);
    EXPECT_FALSE(QFile::exists(ini));  // a missing LINK.INI is not made
    QFile(ini).open(QIODevice::WriteOnly);
    struct Case {
        const char *section;
        const char *types;
    };
    const Case cases[] = {
        {"T4100", "$0E"}, {"Qerlin2", "$0E"}, {"Ziz-Adare", "$00"}, {"Orsel 8", "$09$00$0C"}, {"Orsel-2М", "$00$0C"},  // kinds 12 then 11 share a section
       
        {"Zuz-3", "$00$0C"}, {"Orsel С", "$00$0C"}, {"Tavro-1", "$09$00"}, {"Grelm-3D", "$09$00"}, {"Nivra-SK", "$00"},
        {"Nivra-SK (v2.0)", "$00$0C"}, {"Lomex-Вибро", "$00"},
    };
    WriteAcceptedRecordTypes(ini, false);
    const TIniFile f(ini);
    for (const Case &c : cases)
        EXPECT_EQ(f.ReadString(QString::fromUtf8(c.section), QStringLiteral("Types"), {}), QString::fromLatin1(c.types)) << c.section;
    WriteAcceptedRecordTypes(ini, true);
    EXPECT_EQ(TIniFile(ini).ReadString(QStringLiteral("Nivra-SK"), QStringLiteral("Types"), {}), QStringLiteral("$07"));
}

// The simulated Tavro-1 on loopback TCP behind the program's LINK.INI; the link window is
// driven through the modal road and the messages answered by the script.
class LinkImportRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetLinkTexts();
        savedIniDir = IniDir;
        IniDir = dir.path() + u'/';
        // Downloaded files go to this run's own folder, not the build's TEMP shared with the other tests.
        SetLinkDefaultWorkDir(dir.filePath(QStringLiteral("TEMP")));
        device.kind = 200;
        device.linkVersion = 201;
        linksim::Record r;
        r.number = 1;
        r.addressLow = 201;
        linksim::ImageChannel c;
        c.samples = linksim::SineSamples(128, 2, 500);
        r.payload = linksim::Tavro1Record(1, {c}, 0.001f, 5, 3, 2009, 14, 2, 9);
        device.records = {r};
        tcp = std::make_unique<linksim::TcpDevice>(device);
        TIniFile f(IniDir + QStringLiteral("LINK.INI"));
        f.WriteInteger(QStringLiteral("Main"), QStringLiteral("Status"), lpEthernet);
        f.WriteString(QStringLiteral("Main"), QStringLiteral("IP"), QStringLiteral("127.0.0.1"));
        f.WriteInteger(QStringLiteral("Main"), QStringLiteral("EthernetPort"), tcp->Port());
        SetDialogScript([this](TDialogRequest &q) {
            if (q.Name != QLatin1String("MsgDlg"))
                return -1;
            messages << q.Fields.value(QStringLiteral("Message")).toString();
            return saveAnswer;
        });
    }
    void TearDown() override
    {
        SetLinkImportHooks({});
        SetExecModalHook({});
        SetDialogScript({});
        SetLinkDefaultWorkDir({});
        IniDir = savedIniDir;
    }
    // The window reads the list, downloads the record, and is left by Save or by Exit.
    void DriveWindow(bool save)
    {
        SetExecModalHook([save](QDialog &d) {
            auto *w = dynamic_cast<TImportMainDlg *>(&d);
            if (!w)
                return int(QDialog::Accepted);  // the count dialog: the selected record
            w->BtnTestClick();
            w->TreeView->setCurrentItem(w->LinkTree->Root->child(0));
            w->BtnLoadClick();
            if (save)
                w->BtnSave->click();
            else
                w->done(QDialog::Rejected);
            return w->result();
        });
    }
    QTemporaryDir dir;
    QString savedIniDir;
    linksim::Device device;
    std::unique_ptr<linksim::TcpDevice> tcp;
    QStringList messages;
    int saveAnswer = mrYes;
};

TEST_F(LinkImportRun, SavedBlocksGoToTheLayoutStep)
{
    std::vector<QString> titles;
    SetLinkImportHooks({{}, [&](TAgregatDBLevel *, TImportZamerList &blocks) {
                            for (const TImportZamerPtr &b : blocks)
                                titles.push_back(b->Title);
                        }});
    DriveWindow(true);
    NewImportOrsel2M(nullptr);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
    ASSERT_EQ(titles.size(), 1u);
    EXPECT_TRUE(titles[0].startsWith(QStringLiteral("Замер 1"))) << titles[0].toStdString();
    EXPECT_EQ(TIniFile(IniDir + QStringLiteral("LINK.INI")).ReadString(QStringLiteral("Tavro-1"), QStringLiteral("Types"), {}),
              QStringLiteral("$09$00"));
}

TEST_F(LinkImportRun, LeavingWithoutSaveAsksWhetherToKeepTheBlocks)
{
    for (const int answer : {int(mrNo), int(mrYes)}) {
        messages.clear();
        saveAnswer = answer;
        int placed = 0;
        SetLinkImportHooks({{}, [&](TAgregatDBLevel *, TImportZamerList &blocks) { placed += int(blocks.size()); }});
        DriveWindow(false);
        NewImportOrsel2M(nullptr);
        // The window's close question, then the keep question.
        ASSERT_EQ(messages.size(), 2) << answer << " " << messages.join(u'|').toStdString();
        EXPECT_EQ(messages[1], LinkText(QStringLiteral("LinkProtokol"), QStringLiteral("ErrorZamerNoSave")));
        EXPECT_EQ(placed, answer == mrYes ? 1 : 0);
    }
}
TEST_F(LinkImportRun, AWindowThatCannotOpenIsExplainedToTheUser)
{
    // Without LINK.INI the link window cannot start: the user reads why, nothing is placed.
    QFile::remove(IniDir + QStringLiteral("LINK.INI"));
    int placed = 0;
    SetLinkImportHooks({{}, [&](TAgregatDBLevel *, TImportZamerList &blocks) { placed += int(blocks.size()); }});
    bool shown = false;
    SetExecModalHook([&shown](QDialog &) {
        shown = true;
        return int(QDialog::Rejected);
    });
    NewImportOrsel2M(nullptr);
    EXPECT_FALSE(shown);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0], LinkErrorText(lrPathIniFile));
    EXPECT_EQ(placed, 0);
}
}  // namespace
