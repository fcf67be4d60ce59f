/*
 * Tests the help requests, the about box and Qt's Russian texts. For the help tests the fixture
 * replaces HelpOpenUrl with a recorder, so a request adds a path to opened_ instead of starting a
 * viewer, and it points the application's HelpFile property at a temporary directory where a test
 * may create the file. The about box takes its version from the application version or else from
 * the main INI file, both global, so its test sets and clears them in a fixed order.
 */
#include "platform/IniFile.h"
#include "shell/AboutBox.h"
#include "widgets/HelpComp.h"
#include "platform/DialogSeam.h"
#include "core/Settings.h"
#include "shell/KeltorApplication.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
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
        // The property names a .hlp file on purpose: the component is expected to look for
        // keltor.chm beside it.
        qApp->setProperty("HelpFile", dir_.path() + "/keltor.hlp");
    }
    void TearDown() override
    {
        // The recorder captures this, so it must be replaced before the fixture is destroyed.
        HelpOpenUrl = saved_;
        qApp->setProperty("HelpFile", QStringLiteral("keltor.chm"));
    }
    // The recorder never reads the file, so any content will do. QFile closes it on leaving the
    // function.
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
    // Starts with the opposite of the expected value, so the check proves that HelpRequest() wrote
    // to it. The test with the file present does the same with true.
    bool callStandard = false;
    EXPECT_FALSE(help.HelpRequest(hcContext, 139, callStandard));
    EXPECT_TRUE(callStandard);
    EXPECT_EQ(help.HelpFile, dir_.path() + "/keltor.chm");
    ShowHelpContents();
    EXPECT_TRUE(opened_.isEmpty());
}

// Without the help file the first help request of the run says that the help is not installed;
// later ones stay quiet.
TEST_F(HelpTest, AMissingHelpFileIsToldOnce)
{
    // The notice is given once per process, and an earlier test may have used it up. The reset at
    // the end keeps this test from silencing it for later ones.
    ResetHelpMissingNotice();
    QStringList messages;
    SetDialogScript([&](TDialogRequest &r) {
        messages << r.Fields.value("Message").toString();
        return int(mrOk);
    });
    ShowHelpContents();
    ShowHelpContents();
    SetDialogScript(nullptr);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(QDir::toNativeSeparators(dir_.path()))) << messages[0].toStdString();
    EXPECT_TRUE(messages[0].contains(QString::fromUtf8("не установлен"))) << messages[0].toStdString();
    EXPECT_TRUE(opened_.isEmpty());
    ResetHelpMissingNotice();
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
    // The repeat counts as handled although nothing new is opened, and it is swallowed even though
    // its command and data differ from the first request.
    EXPECT_TRUE(help.HelpRequest(hcContents, 0, callStandard));
    EXPECT_FALSE(callStandard);
    EXPECT_EQ(opened_.size(), 1);
}

TEST_F(HelpTest, ComponentsChainAndUnlinkInAnyOrder)
{
    // Allocated on the heap so that the older component can be deleted before the newer one, which
    // stays installed and still serves requests.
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
    // This follows the previous request at once and still opens the file, so the swallowing of
    // repeats does not apply without a component.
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
    // A main window made by an earlier case of this process set the build's version.
    QCoreApplication::setApplicationVersion(QString());
    QTemporaryDir dir;
    // The directory is empty, so the first box shows the defaults.
    OpenMainIni(dir.path() + "/");
    {
        TKeltorAboutBox box;
        EXPECT_EQ(box.NameLabel->text(), BuildProgramName());
        EXPECT_EQ(box.NameLabel->text(), "Keltor");
        EXPECT_EQ(box.VersionLabel->text(), "3.10");
        EXPECT_EQ(box.windowTitle(), "О программе...");
        EXPECT_EQ(box.Label2->text(), "версия");
        EXPECT_EQ(box.LabelS5->text(), "Почта:");
        EXPECT_EQ(box.LabelMail->text(), "");
        // No contact data in this deployment: the lines and the link captions are hidden.
        for (QLabel *l : {box.LabelName, box.LabelPhone, box.LabelFax, box.LabelS5, box.LabelMail, box.LabelS7, box.LabelWeb})
            EXPECT_TRUE(l->isHidden()) << l->objectName().toStdString();
        // isHidden() tells whether the label itself was hidden. isVisible() would be false for
        // every label here, because the box is never shown.
        EXPECT_FALSE(box.NameLabel->isHidden());
    }
    // The version the build gives, as the program sets it at start-up, wins over the settings.
    QCoreApplication::setApplicationVersion(BuildFileVersion());
    {
        TKeltorAboutBox box;
        // Three dots make the four parts that VersionFromFileVersion() needs.
        EXPECT_EQ(BuildFileVersion().count('.'), 3);
        EXPECT_EQ(box.VersionLabel->text(), TKeltorAboutBox::VersionFromFileVersion(BuildFileVersion()));
        // Without this, two empty texts would satisfy the comparison above.
        EXPECT_FALSE(box.VersionLabel->text().isEmpty());
    }
    // The application version has to be cleared again, or it would win over the "4.2" written to
    // the settings below.
    QCoreApplication::setApplicationVersion(QString());
    MainIni->WriteString("Main", "FullName", "Keltor workstation");
    MainIni->WriteString("Main", "Version", "4.2");
    {
        TKeltorAboutBox box;
        EXPECT_EQ(box.NameLabel->text(), "Keltor workstation");
        EXPECT_EQ(box.VersionLabel->text(), "4.2");
    }
    CloseMainIni();
}

// Qt's own texts come in Russian once its translations are installed.
TEST(QtTranslations, StandardButtonsReadRussian)
{
    // The translations must be installed before the widgets are made, as these take their texts
    // when they are created.
    ASSERT_TRUE(InstallQtTranslations());
    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text(), QString::fromUtf8("Отмена"));
    QMdiArea area;
    QMdiSubWindow *sub = area.addSubWindow(new QWidget);
    QStringList menu;
    // Separators have no text to compare, and the "&" that marks a shortcut letter is removed so
    // that the entries match as plain words.
    for (QAction *a : sub->systemMenu()->actions())
        if (!a->isSeparator())
            menu << a->text().remove('&');
    EXPECT_TRUE(menu.contains(QString::fromUtf8("Закрыть"))) << menu.join('|').toStdString();
    EXPECT_FALSE(menu.contains("Close")) << menu.join('|').toStdString();
}
