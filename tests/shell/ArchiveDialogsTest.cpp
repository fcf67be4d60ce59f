/*
 * Drives the archive dialogs without a user: a lambda passed to SetExecModalHook() receives each
 * modal dialog, checks and edits its fields, and returns the code the dialog is to end with. The
 * calls on the archive tree then go on as after a real answer, and the tests check their return
 * codes and the INI files left on disk. The hook is shared by the whole process and captures
 * locals of a test, so it has to be cleared before they go out of scope. The last test covers the
 * list widgets that keep a second string behind each line.
 */
#include "archive/AgregatLevel.h"
#include "archive/ArchiveFiles.h"
#include "archive/ProgLevels.h"
#include "platform/DialogSeam.h"
#include "shell/ArchiveDialogs.h"
#include "widgets/MsgDlg.h"
#include "shell/StrLists.h"
#include "fixtures/ArchiveFixture.h"
#include "sample/SampleArchive.h"
#include "core/ProgramFunctions.h"
#include "core/Settings.h"

#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QTemporaryDir>
#include <QListWidget>
#include <QMessageBox>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

class ArchiveDialogs : public ::testing::Test {
protected:
    fixture::TArchiveFixture fx;
    // Declared after fx, so it is destroyed first, while the archive directory it was built on
    // still exists.
    std::unique_ptr<TProgDBLevel> root;
    QStringList messages;
    void SetUp() override
    {
        RegisterArchiveDialogs();
        RegisterShellMsgDlg();
        root = std::make_unique<TProgDBLevel>(QString::fromUtf8("Архив"), nullptr, fx.root);
    }
    // The hooks capture locals of the test body by reference; one left installed would be called
    // with dangling references by the next dialog.
    void TearDown() override { SetExecModalHook(nullptr); }
    // Returns the first child of the root that is a station, passing over children of other types,
    // or nullptr when there is none. The children are loaded here, so a test needs no preparation.
    TStantionDBLevel *Station()
    {
        root->EnsureChildren();
        for (int i = 0; i < root->Children->Count(); ++i)
            if (auto *s = dynamic_cast<TStantionDBLevel *>(root->Children->Objects(i)))
                return s;
        return nullptr;
    }
    // Message boxes are answered with their first button and recorded.
    bool AnswerMessage(QDialog &dlg, int &result)
    {
        // Any other dialog gives false and leaves result untouched, so a hook can try this first
        // and then go on to the dialog it expects.
        auto *box = qobject_cast<QMessageBox *>(&dlg);
        if (!box)
            return false;
        messages << box->text();
        // button() gives nullptr when the box has no Yes, and the list of buttons never contains
        // that, so the answer falls back to Ok. Where Yes exists it wins, whatever its position.
        result = box->buttons().contains(box->button(QMessageBox::Yes)) ? QMessageBox::Yes : QMessageBox::Ok;
        box->done(result);
        return true;
    }
};

// QLineEdit::setText() emits textChanged but not textEdited, which Qt keeps for input by the user.
// The signal is emitted by hand so that handlers waiting for typing run.
void Type(QLineEdit *edit, const QString &text)
{
    edit->setText(text);
    emit edit->textEdited(text);
}

}  // namespace

TEST_F(ArchiveDialogs, NewStationDirectoryFollowsTheTypedName)
{
    SetExecModalHook([&](QDialog &dlg) -> int {
        int r = 0;
        if (AnswerMessage(dlg, r))
            return r;
        auto *st = qobject_cast<TNewStantionDlg *>(&dlg);
        if (!st)
            return QDialog::Rejected;
        EXPECT_EQ(st->windowTitle(), QString::fromUtf8("Привязка станции"));
        EXPECT_EQ(st->DirEdit->text(), QString::fromUtf8("_Cтанция"));
        Type(st->NameEdit, QString::fromUtf8("Котельная 2"));
        EXPECT_EQ(st->DirEdit->text(), QString::fromUtf8("_Котельная 2"));
        return QDialog::Accepted;
    });
    // An accepted dialog gives 0; the sample test below gets 1 from NewAgregat() after a
    // rejection.
    EXPECT_EQ(root->NewStantion(2), 0);
    EXPECT_TRUE(QFile::exists(fx.root + QString::fromUtf8("/_Котельная 2/UNIT_D.INF")));
}

TEST_F(ArchiveDialogs, NewMachineUnitTakesItsNameAndDirectoryFromThePassport)
{
    TStantionDBLevel *st = Station();
    ASSERT_NE(st, nullptr);
    // Counts the openings of the dialog, which proves that the expectations inside the hook ran,
    // and ran once.
    int shown = 0;
    SetExecModalHook([&](QDialog &dlg) -> int {
        int r = 0;
        if (AnswerMessage(dlg, r))
            return r;
        auto *a = qobject_cast<TNewAgregatDlg *>(&dlg);
        if (!a)
            return QDialog::Rejected;
        ++shown;
        EXPECT_EQ(a->GroupListBox->count(), 2);
        EXPECT_EQ(a->GroupListBox->item(0)->text(), QString::fromUtf8("Насосы"));
        EXPECT_EQ(a->MarkListBox->count(), 1);
        EXPECT_EQ(a->NameEdit->text(), QString::fromUtf8("Насос ЦН-1-"));
        // The blank of the passport's name becomes an underscore here, while a typed name keeps
        // it: "Вентилятор 7" gives "_Вентилятор 7" further down.
        EXPECT_EQ(a->DirEdit->text(), QString::fromUtf8("_Насос_ЦН-1-"));
        EXPECT_EQ(a->ComboBoxNameFile->count(), 2);  // none, and the fan's table
        a->GroupListBox->setCurrentRow(1);            // the fan: its table is chosen with it
        EXPECT_EQ(a->NameEdit->text(), QString::fromUtf8("Вентилятор ВД-10-"));
        EXPECT_EQ(a->ComboBoxNameFile->currentIndex(), 1);
        Type(a->NameEdit, QString::fromUtf8("Вентилятор 7"));
        EXPECT_EQ(a->DirEdit->text(), QString::fromUtf8("_Вентилятор 7"));
        return 1;
    });
    EXPECT_EQ(st->NewAgregat(), 0);
    EXPECT_EQ(shown, 1);
    // The file is looked up under the typed directory, and both its entries must belong to the
    // second group, not to the one selected at the start.
    TIniFile ini(fx.root + QString::fromUtf8("/_ST1/_Вентилятор 7/UNIT_A.INF"));
    EXPECT_EQ(ini.ReadString("Diag", "Psp", ""), "VE_FAN.psp");
    EXPECT_EQ(ini.ReadString("Diag", "Names", ""), "VE_FAN.NAM");
}

// The sample archive's three programs share one group table: each group with a passport is
// listed once, and each passport shows its picture (not a black box).
TEST(NewMachineUnitOnSample, GroupsOnceAndPassportPictures)
{
    QTemporaryDir dir;
    ASSERT_TRUE(sample::WriteSampleArchive(dir.path()));
    OpenMainIni(dir.path() + "/INI/");
    ReadProgramList(*MainIni);
    // Hooks outlive a test, so those of earlier tests are dropped before the empty ones are set.
    ClearModuleHooks();
    for (int i : {1, 2, 4})
        RegisterModuleHook(i, [](int, void *) {});
    RegisterArchiveDialogs();
    {
        // The inner block destroys the tree before CloseMainIni() is called.
        TProgDBLevel root(QStringLiteral("sample"), nullptr, dir.path() + "/archive");
        root.EnsureChildren();
        TStantionDBLevel *st = nullptr;
        for (int i = 0; i < root.Children->Count() && !st; ++i)
            st = dynamic_cast<TStantionDBLevel *>(root.Children->Objects(i));
        ASSERT_NE(st, nullptr);
        QStringList groups;
        std::vector<std::pair<QString, double>> darkShare;  // passport name, share of black pixels
        // Visits each group and each mark in it, then rejects the dialog, so that no unit is
        // created. The picture is read right after the row changes, so it has to be updated within
        // that call.
        SetExecModalHook([&](QDialog &dlg) -> int {
            auto *a = qobject_cast<TNewAgregatDlg *>(&dlg);
            if (!a)
                return QDialog::Rejected;
            for (int g = 0; g < a->GroupListBox->count(); ++g) {
                groups << a->GroupListBox->item(g)->text();
                a->GroupListBox->setCurrentRow(g);
                for (int m = 0; m < a->MarkListBox->count(); ++m) {
                    a->MarkListBox->setCurrentRow(m);
                    const QImage image = a->PspImage->pixmap().toImage();
                    int dark = 0;
                    for (int y = 0; y < image.height(); ++y)
                        for (int x = 0; x < image.width(); ++x)
                            dark += image.pixel(x, y) == qRgb(0, 0, 0);
                    // A null image has no pixels: the divisor becomes 1, and the share is set to
                    // 1.0 so that a missing picture fails like a black one. A 200 by 100 picture
                    // passes with fewer than 4000 black pixels.
                    const int all = std::max(1, image.width() * image.height());
                    darkShare.push_back({a->MarkListBox->item(m)->text(), image.isNull() ? 1.0 : double(dark) / all});
                }
            }
            return QDialog::Rejected;
        });
        EXPECT_EQ(st->NewAgregat(), 1);
        // This test has no fixture to clear the hook, which refers to groups and darkShare.
        SetExecModalHook(nullptr);
        EXPECT_EQ(groups, (QStringList{QString::fromUtf8("Насосы"), QString::fromUtf8("Дымососы и вентиляторы")}));
        ASSERT_EQ(darkShare.size(), 3u);
        for (auto &[name, share] : darkShare)
            EXPECT_LT(share, 0.2) << name.toStdString();
    }
    ClearModuleHooks();
    CloseMainIni();
}

TEST_F(ArchiveDialogs, NamingTableEditorChecksEntriesAndWritesTheTable)
{
    TNameSetupDlg dlg(root.get());
    QStringList answers;  // full, short pairs typed into the entry dialog
    SetExecModalHook([&](QDialog &d) -> int {
        int r = 0;
        if (AnswerMessage(d, r))
            return r;
        auto *e = qobject_cast<TDlgEditNames *>(&d);
        // With no pair left the entry dialog is rejected, so an unexpected further opening ends
        // instead of taking from an empty list.
        if (!e || answers.size() < 2)
            return QDialog::Rejected;
        e->EditFull->setText(answers.takeFirst());
        e->EditShort->setText(answers.takeFirst());
        return QDialog::Accepted;
    });
    QTreeWidgetItem *top = dlg.NameTree->topLevelItem(0);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->text(0), QString::fromUtf8("Замер ..."));
    dlg.NameTree->setCurrentItem(top);
    answers = {QString::fromUtf8("Опора"), QString::fromUtf8("О")};
    ASSERT_TRUE(dlg.AddEntry());
    dlg.NameTree->setCurrentItem(top->child(0));
    // Same short name as the point: refused, then a good entry.
    answers = {QString::fromUtf8("вертикально"), QString::fromUtf8("О"), QString::fromUtf8("вертикально"), QString::fromUtf8("В")};
    // One call opens the entry dialog twice: the first pair is refused for its short name "О", the
    // second is accepted. That uses up all four answers and leaves one message.
    ASSERT_TRUE(dlg.AddEntry());
    EXPECT_EQ(messages, QStringList({QString::fromUtf8("Такое короткое наименование уже есть")}));

    messages.clear();
    dlg.EditNaim->setText(QString::fromUtf8("Опоры"));
    dlg.EditFileName->setText("ve_fan.nam");  // an existing table: refused
    EXPECT_FALSE(dlg.Save());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains("ve_fan.nam"));
    dlg.EditFileName->setText("opory");
    EXPECT_TRUE(dlg.Save());
    TIniFile ini(fx.root + "/PSP/opory.nam");
    EXPECT_EQ(ini.ReadInteger("Title", "Count", 0), 2);
    // The defaults passed to these reads differ from the expected values, so a missing key cannot
    // pass for a correct one.
    EXPECT_EQ(ini.ReadInteger("1", "Point", 0), 1);
    EXPECT_EQ(ini.ReadInteger("2", "Point", 1), 0);
    EXPECT_EQ(ini.ReadInteger("2", "Node", 0), 1);  // a depth-2 node is a channel bound to no point
    // The saved table is found through the same root without rebuilding it, and in another letter
    // case.
    EXPECT_NE(root->FindNameSet("OPORY.NAM"), nullptr);
}

TEST(StrLists, StringsBehindLines)
{
    TStrComboBox combo;
    combo.AddItem("a", "/x/a");
    combo.AddItem("b", "/x/b");
    combo.SelectString("/x/b");
    EXPECT_EQ(combo.currentIndex(), 1);
    EXPECT_EQ(combo.GetSelectedString(), "/x/b");
    // An unknown string clears the selection instead of keeping the former line, and the selected
    // string is then empty.
    combo.SelectString("/x/c");
    EXPECT_EQ(combo.currentIndex(), -1);
    EXPECT_EQ(combo.GetSelectedString(), "");
    TStrListBox list;
    list.AddItem("a", "s");
    EXPECT_EQ(list.GetItemString(-1), "");
    list.SetItemString(0, "t");
    EXPECT_EQ(list.GetItemString(0), "t");
}
