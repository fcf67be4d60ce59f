#include "platform/IniFile.h"
#include "shell/AboutBox.h"
#include "widgets/HelpComp.h"
#include "core/Settings.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

class HelpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = HelpOpenUrl;
        HelpOpenUrl = [this](const QUrl &u) {
            opened_ << u.toLocalFile();
            return true;
        };
        qApp->setProperty("HelpFile", dir_.path() + "/keltor.hlp");
    }
    void TearDown() override
    {
        HelpOpenUrl = saved_;
        qApp->setProperty("HelpFile", QStringLiteral("keltor.chm"));
    }
    void CreateChm()
    {
        QFile f(dir_.path() + "/keltor.chm");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("chm");
    }
    QTemporaryDir dir_;
    QStringList opened_;
    std::function<bool(const QUrl &)> saved_;
};

}  // namespace

TEST_F(HelpTest, WithoutTheHelpFileRequestsFallThroughAndOpenNothing)
{
    THHComp help;
    bool callStandard = false;
    EXPECT_FALSE(help.HelpRequest(hcContext, 139, callStandard));
    EXPECT_TRUE(callStandard);
    EXPECT_EQ(help.HelpFile, dir_.path() + "/keltor.chm");
    ShowHelpContents();
    EXPECT_TRUE(opened_.isEmpty());
}

TEST_F(HelpTest, TheComponentOpensTheChmFileAndSwallowsRepeatsWithinTwoSeconds)
{
    CreateChm();
    THHComp help;
    bool callStandard = true;
    EXPECT_TRUE(help.HelpRequest(hcContext, 8, callStandard));
    EXPECT_FALSE(callStandard);
    EXPECT_EQ(opened_, QStringList({dir_.path() + "/keltor.chm"}));
    callStandard = true;
    EXPECT_TRUE(help.HelpRequest(hcContents, 0, callStandard));
    EXPECT_FALSE(callStandard);
    EXPECT_EQ(opened_.size(), 1);
}

TEST_F(HelpTest, ComponentsChainAndUnlinkInAnyOrder)
{
    auto *first = new THHComp;
    auto *second = new THHComp;
    EXPECT_EQ(InstalledHelp(), second);
    delete first;  // out of order
    EXPECT_EQ(InstalledHelp(), second);
    CreateChm();
    ShowHelpContext(1);
    EXPECT_EQ(opened_.size(), 1);
    delete second;
    EXPECT_EQ(InstalledHelp(), nullptr);
    // No component: the standard path opens the application's help file when it exists.
    qApp->setProperty("HelpFile", dir_.path() + "/keltor.chm");
    ShowHelpOnHelp();
    EXPECT_EQ(opened_.size(), 2);
}

TEST(AboutBoxTest, VersionFromTheBuildShowsMajorMinorAndBuild)
{
    struct Case {
        QString in, out;
    } cases[] = {{"3.10.2.417", "3.10.417"}, {"1.2.3", ""}, {"", ""}, {"a.b.c.d", ""}, {"4.0.0.0", "4.0.0"}};
    for (const Case &c : cases)
        EXPECT_EQ(TKeltorAboutBox::VersionFromFileVersion(c.in), c.out) << c.in.toStdString();
}

TEST(AboutBoxTest, NameAndVersionComeFromMainIniWithDefaults)
{
    QTemporaryDir dir;
    OpenMainIni(dir.path() + "/");
    {
        TKeltorAboutBox box;
        EXPECT_EQ(box.NameLabel->text(), "?");
        EXPECT_EQ(box.VersionLabel->text(), "3.10");
        EXPECT_EQ(box.windowTitle(), "О программе...");
        EXPECT_EQ(box.Label2->text(), "версия");
        EXPECT_EQ(box.LabelS5->text(), "Почта:");
        EXPECT_EQ(box.LabelMail->text(), "");
    }
    MainIni->WriteString("Main", "FullName", "Keltor workstation");
    MainIni->WriteString("Main", "Version", "4.2");
    {
        TKeltorAboutBox box;
        EXPECT_EQ(box.NameLabel->text(), "Keltor workstation");
        EXPECT_EQ(box.VersionLabel->text(), "4.2");
    }
    CloseMainIni();
}
