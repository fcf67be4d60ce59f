/*
 * Tests the dialog for editing one line of text, first as a bare object and then through
 * RunDialog(), which finds it by the name in a request. The request's fields fill the dialog, a
 * modal hook plays the user, and the Text field carries the result back only when the dialog is
 * accepted. RegisterShellDialogs() has to run before such a request. A last test covers the search
 * for the help file in IniDir.
 */
#include "shell/EditStringDlg.h"

#include "platform/DialogSeam.h"
#include "widgets/Help.h"
#include "widgets/MsgDlg.h"
#include "core/Settings.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString U(const char *utf8) { return QString::fromUtf8(utf8); }

TEST(EditStringDlg, BuiltWithItsNamesAndTexts)
{
    TEditStringDlg dlg;
    EXPECT_EQ(dlg.objectName(), U("EditStringDlg"));
    EXPECT_STREQ(dlg.metaObject()->className(), "TEditStringDlg");
    EXPECT_EQ(dlg.windowTitle(), U("Исправить"));
    EXPECT_EQ(dlg.HelpContext(), 23);
    // The children are looked up by object name, so this checks their names as well as their
    // presence.
    ASSERT_NE(dlg.findChild<QLabel *>(U("DescriptionLabel")), nullptr);
    ASSERT_NE(dlg.findChild<QLineEdit *>(U("EditString")), nullptr);
    EXPECT_EQ(dlg.findChild<QPushButton *>(U("OKBtn"))->text(), U("OK"));
    EXPECT_EQ(dlg.findChild<QPushButton *>(U("CancelBtn"))->text(), U("Отмена"));
    EXPECT_EQ(dlg.findChild<QPushButton *>(U("HelpBtn"))->text(), U("Помощь"));
    EXPECT_TRUE(dlg.OKBtn->isDefault());
}

TEST(EditStringDlg, HelpButtonAsksForTheDialogsContext)
{
    std::vector<int> asked;
    SetHelpHook([&](int c) { asked.push_back(c); });
    TEditStringDlg dlg;
    dlg.HelpBtn->click();
    dlg.SetHelpContext(140);
    dlg.HelpBtn->click();
    // Cleared while asked still exists, since the hook writes to it by reference.
    SetHelpHook({});
    // 23 is the dialog's own context and 140 the one set between the clicks: the context is read
    // at each click, not when the dialog is built.
    EXPECT_EQ(asked, (std::vector<int>{23, 140}));
    EXPECT_FALSE(dlg.isVisible());  // help closes nothing
}

class EditStringRequest : public ::testing::Test {
protected:
    void SetUp() override { RegisterShellDialogs(); }
    void TearDown() override { SetExecModalHook({}); }
    TDialogRequest Request()
    {
        TDialogRequest r;
        r.Name = U("EditString");
        r.Fields = {{U("Caption"), U("Имя точки")}, {U("Description"), U("Название")}, {U("Text"), U("Точка 1")},
                    {U("HelpContext"), 31}, {U("MaxLength"), 12}};
        return r;
    }
};

TEST_F(EditStringRequest, OkReturnsTheEditedText)
{
    SetExecModalHook([](QDialog &d) {
        // A cast to a reference throws std::bad_cast if another dialog arrives, so the wrong type
        // cannot go unnoticed.
        auto &dlg = dynamic_cast<TEditStringDlg &>(d);
        EXPECT_EQ(dlg.windowTitle(), U("Имя точки"));
        EXPECT_EQ(dlg.DescriptionLabel->text(), U("Название"));
        EXPECT_EQ(dlg.EditString->text(), U("Точка 1"));
        EXPECT_EQ(dlg.EditString->maxLength(), 12);
        EXPECT_EQ(dlg.HelpContext(), 31);
        // 11 characters, so the limit of 12 from the request does not cut the text.
        dlg.EditString->setText(U("Подшипник 2"));
        // Clicking the button, rather than returning a code, also tests its connection; result()
        // then holds what the click set.
        dlg.OKBtn->click();
        return dlg.result();
    });
    TDialogRequest r = Request();
    EXPECT_EQ(RunDialog(r), mrOk);
    EXPECT_EQ(r.Fields.value(U("Text")).toString(), U("Подшипник 2"));
}

TEST_F(EditStringRequest, CancelLeavesTheTextAlone)
{
    SetExecModalHook([](QDialog &d) {
        auto &dlg = dynamic_cast<TEditStringDlg &>(d);
        // The line is changed before the cancel, so the test would notice if the edited text were
        // copied back regardless of the result.
        dlg.EditString->setText(U("другое"));
        dlg.CancelBtn->click();
        return dlg.result();
    });
    TDialogRequest r = Request();
    EXPECT_EQ(RunDialog(r), mrCancel);
    EXPECT_EQ(r.Fields.value(U("Text")).toString(), U("Точка 1"));
}

TEST_F(EditStringRequest, DefaultsWhenFieldsAreAbsent)
{
    SetExecModalHook([](QDialog &d) {
        auto &dlg = dynamic_cast<TEditStringDlg &>(d);
        EXPECT_EQ(dlg.windowTitle(), U("Исправить"));
        EXPECT_EQ(dlg.HelpContext(), 23);
        // 32767 is QLineEdit's own default limit, so a request without MaxLength leaves it as it
        // is.
        EXPECT_EQ(dlg.EditString->maxLength(), 32767);
        return int(QDialog::Accepted);
    });
    TDialogRequest r;
    r.Name = U("EditString");
    r.Fields = {{U("Text"), U("x")}};
    EXPECT_EQ(RunDialog(r), mrOk);
    EXPECT_EQ(r.Fields.value(U("Text")).toString(), U("x"));
}

TEST(Help, HelpFileIsFoundWhateverItsCase)
{
    // IniDir is global, so its value is put back at the end for the tests that follow.
    const QString saved = IniDir;
    QTemporaryDir dir;
    IniDir = dir.path() + u'/';
    EXPECT_EQ(HelpFilePath(), QString());
    QFile f(dir.filePath(U("Keltor.CHM")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // The path comes back with the letter case the file has on disk.
    EXPECT_EQ(HelpFilePath(), dir.filePath(U("Keltor.CHM")));
    IniDir = saved;
}

}  // namespace
