// The method editor's two rule lists: the move buttons, drag and drop, sorting, loading another
// method as the starting point, the point panel and the help button.
#include "Metodik/ui/MetodikDlg.h"

#include "platform/DialogSeam.h"
#include "platform/TextCodec.h"
#include "widgets/Help.h"
#include "widgets/WidgetSeam.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Drives the method editor through its own widgets on a throwaway RULES folder and compares what
// the lists show with the descriptors MethodRules() holds, as the two must stay in step row by
// row. TRules writes three rule files and answers message boxes, so it has to be built before the
// TMetodikDlg that is given its folder. Prepare then names the files the editor writes to, and
// Texts and Files turn the list rows and the descriptors into string lists that can be compared
// whole. Hooks set by a test stay in force until the TRules destructor clears them.
struct TRules {
    QTemporaryDir tmp;
    // Built from tmp, so tmp has to stay declared above it: members are initialised in the order
    // of their declaration.
    QString rules = tmp.path() + "/RULES";
    // The text of each box in the order shown, so the latest message is the last element.
    QStringList messages;
    TRules()
    {
        QDir().mkpath(rules);
        // Three rules of 1, 2 and 4 points; the general list shows them by name.
        Rule("C.RUL", ";Вентилятор\r\n;4 (Количество точек правила)\r\nПИШИТЕКСТ \"в\"\r\n");
        Rule("A.RUL", ";Лопатки\r\n;1 (Количество точек правила)\r\nПИШИ А(1Л2):СПУ(1В) + ДАВЛЕНИЕ\r\n");
        Rule("B.RUL", ";Муфта\r\n;2 (Количество точек правила)\r\nПИШИТЕКСТ \"м\"\r\n");
        // The script holds this and answers every box with mrOk, so no test waits for a user.
        SetDialogScript([this](TDialogRequest &r) {
            messages << r.Fields.value("Message").toString();
            return int(mrOk);
        });
    }
    ~TRules()
    {
        // The scripts and hooks are set through free functions and would outlive the fixture,
        // while their lambdas refer to it or to locals of a test. Clearing all three here also
        // covers the tests that set just one of them.
        SetDialogScript({});
        SetExecModalHook({});
        SetHelpHook({});
    }
    // Replaces a file of the same name, since WriteOnly truncates. The text is stored in ANSI, not
    // in UTF-8.
    void Rule(const QString &file, const QString &text) const
    {
        QFile f(rules + "/" + file);
        f.open(QIODevice::WriteOnly);
        f.write(StringToAnsi(text));
    }
    // An editor writing tmp/M.MTD.
    void Prepare(TMetodikDlg &dlg) const
    {
        dlg.Run.MtdFile = tmp.path() + "/M.MTD";
        dlg.Run.OutFile = tmp.path() + "/MTD.TMP";
        // The unnamed QFile is closed again at the end of the statement, which leaves an empty
        // MTD.TMP behind.
        QFile(dlg.Run.OutFile).open(QIODevice::WriteOnly);
    }
};

// Row texts from top to bottom, so one comparison checks the order, the count and the duplicates
// together.
QStringList Texts(const QListWidget *list)
{
    QStringList out;
    for (int r = 0; r < list->count(); ++r)
        out << list->item(r)->text();
    return out;
}

QStringList Files(const TMetodikDlg &dlg)
{
    QStringList out;
    for (const TRulesInfo &r : dlg.MethodRules())
        out << r.FileName;
    return out;
}

// The point is in viewport coordinates, which is what DropOn and a drop event sent to the viewport
// are given here. The row must exist, as item() returns null for a row out of range.
QPoint RowCentre(const QListWidget *list, int row)
{
    return list->visualItemRect(list->item(row)).center();
}

TEST(MetodikRuleLists, MoveButtonsAddAndRemoveRules)
{
    TRules t;
    TMetodikDlg dlg(nullptr, t.rules);
    t.Prepare(dlg);
    // File order A, B, C would give "Лопатки", "Муфта", "Вентилятор", so this result tells sorting
    // by name from sorting by file.
    ASSERT_EQ(Texts(dlg.ListBox1), QStringList({"Вентилятор", "Лопатки", "Муфта"}));
    dlg.ListBox1->setCurrentRow(1);

    dlg.ButtonAllRight->click();
    EXPECT_EQ(Texts(dlg.ListBox2), Texts(dlg.ListBox1));
    EXPECT_EQ(Files(dlg), QStringList({"C.RUL", "A.RUL", "B.RUL"}));  // each list entry its own descriptor
    EXPECT_EQ(dlg.ListBox1->currentRow(), 1);                         // the general selection restored
    // The entry added last ends up selected: three rules, so row 2.
    EXPECT_EQ(dlg.ListBox2->currentRow(), 2);
    // Both rows come from A.RUL: А(1Л2) gives "1Л2-" and ДАВЛЕНИЕ gives "ДАВЛЕНИЕ-". The other two
    // rules just write text and add none.
    EXPECT_EQ(Texts(dlg.ListGarm), QStringList({"1Л2-", "ДАВЛЕНИЕ-"}));
    EXPECT_TRUE(dlg.Modified);

    dlg.ButtonOneRight->click();  // the same rule again: a second entry, selected
    EXPECT_EQ(Texts(dlg.ListBox2), QStringList({"Вентилятор", "Лопатки", "Муфта", "Лопатки"}));
    EXPECT_EQ(dlg.ListBox2->currentRow(), 3);

    // "Лопатки" stands on rows 1 and 3 now. Removing row 1 leaves the selection on row 1, which
    // has become "Муфта", and the second "Лопатки" moves up to row 2.
    dlg.ListBox2->setCurrentRow(1);
    dlg.ButtonOneLeft->click();
    EXPECT_EQ(Texts(dlg.ListBox2), QStringList({"Вентилятор", "Муфта", "Лопатки"}));
    EXPECT_EQ(dlg.ListBox2->currentRow(), 1);
    EXPECT_EQ(Texts(dlg.ListGarm), QStringList({"1Л2-", "ДАВЛЕНИЕ-"}));  // the other entry still uses them
    dlg.ListBox2->setCurrentRow(2);
    dlg.ButtonOneLeft->click();  // the last one: the selection moves up
    EXPECT_EQ(dlg.ListBox2->currentRow(), 1);
    // With the second "Лопатки" gone no rule in the method names a harmonic, so the rows go too.
    EXPECT_TRUE(dlg.ListGarm->count() == 0);

    // "<<" empties the method but leaves the harmonic rows and the changed mark alone.
    dlg.ListBox1->setCurrentRow(1);
    dlg.ButtonOneRight->click();
    // Adding a rule marks the method as changed, so the mark is cleared here for the check below
    // to tell what "<<" itself does.
    dlg.Modified = false;
    dlg.ButtonAllLeft->click();
    EXPECT_EQ(dlg.ListBox2->count(), 0);
    EXPECT_TRUE(dlg.MethodRules().empty());
    EXPECT_EQ(Texts(dlg.ListGarm), QStringList({"1Л2-", "ДАВЛЕНИЕ-"}));
    EXPECT_FALSE(dlg.Modified);
    dlg.ButtonOneLeft->click();  // nothing left to remove
    EXPECT_EQ(dlg.ListBox2->count(), 0);

    // Nothing moves while a rule library call is under way.
    dlg.Run.Busy = true;
    // The method list is empty at this point, so a rule that got through would show as a count
    // above 0.
    for (QPushButton *b : {dlg.ButtonAllRight, dlg.ButtonOneRight})
        b->click();
    EXPECT_EQ(dlg.ListBox2->count(), 0);
    dlg.Run.Busy = false;
}

TEST(MetodikRuleLists, DropsMoveRulesBetweenAndWithinTheLists)
{
    TRules t;
    TMetodikDlg dlg(nullptr, t.rules);
    t.Prepare(dlg);
    // The drop points are worked out from the row and viewport rectangles, so the dialog gets a
    // fixed size and is shown first.
    dlg.resize(900, 620);
    dlg.show();

    // The steps run in order on one dialog, and each starts from the list the step before it left,
    // so none can be moved or taken out alone. A rule from the general list is appended wherever
    // it lands: "Муфта" dropped on row 0 ends on row 1. Within the method list the entry takes the
    // row it is dropped on: "Лопатки" goes from row 2 to 0, then from 0 to 1. Below the last row
    // such a drop is accepted but moves nothing.
    struct Step {
        const char *what;
        bool toGeneral;     // dropped on the general list, else on the method list
        bool fromGeneral;   // dragged from the general list, else from the method list
        int generalRow;     // selected in the general list before the drag
        int methodRow;      // selected in the method list before the drag
        int dropRow;        // the method row under the drop point (-1: below the last row)
        bool accepted;
        QStringList method;
        int selected;
    } steps[] = {
        {"general to method", false, true, 0, -1, -1, true, {"Вентилятор"}, 0},
        {"another one", false, true, 2, 0, 0, true, {"Вентилятор", "Муфта"}, 1},
        {"and a third", false, true, 1, 1, 0, true, {"Вентилятор", "Муфта", "Лопатки"}, 2},
        {"last row to the top", false, false, 1, 2, 0, true, {"Лопатки", "Вентилятор", "Муфта"}, 0},
        {"top row down to the middle", false, false, 1, 0, 1, true, {"Вентилятор", "Лопатки", "Муфта"}, 1},
        {"on its own row", false, false, 1, 1, 1, true, {"Вентилятор", "Лопатки", "Муфта"}, 1},
        {"below the last row", false, false, 1, 0, -1, true, {"Вентилятор", "Лопатки", "Муфта"}, 0},
        {"general on itself", true, true, 1, 0, 0, false, {"Вентилятор", "Лопатки", "Муфта"}, 0},
        {"method back to general", true, false, 1, 2, 0, true, {"Вентилятор", "Лопатки"}, 1},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        dlg.ListBox1->setCurrentRow(s.generalRow);
        dlg.ListBox2->setCurrentRow(s.methodRow);
        QListWidget *target = s.toGeneral ? dlg.ListBox1 : dlg.ListBox2;
        // Subtracting (-2, 2) goes two pixels right and two up, just inside the bottom left corner
        // and below the last row: (0, 199) would become (2, 197).
        QPoint at = target->viewport()->rect().bottomLeft() - QPoint(-2, 2);
        // For the general list dropRow is not used and the corner point stays, as a rule dragged
        // there is taken out of the method wherever it lands.
        if (!s.toGeneral && s.dropRow >= 0)
            at = RowCentre(dlg.ListBox2, s.dropRow);
        const std::vector<TRulesInfo> before = dlg.MethodRules();
        EXPECT_EQ(dlg.DropOn(target, s.fromGeneral ? dlg.ListBox1 : dlg.ListBox2, at), s.accepted);
        EXPECT_EQ(Texts(dlg.ListBox2), s.method);
        EXPECT_EQ(dlg.ListBox2->currentRow(), s.selected);
        // An ASSERT, because the loop below uses list rows as indexes into MethodRules().
        ASSERT_EQ(dlg.MethodRules().size(), std::size_t(dlg.ListBox2->count()));
        for (int r = 0; r < dlg.ListBox2->count(); ++r)  // descriptors move with their entries
            EXPECT_EQ(dlg.MethodRules()[std::size_t(r)].Name, dlg.ListBox2->item(r)->text());
    }
    EXPECT_EQ(Texts(dlg.ListBox1), QStringList({"Вентилятор", "Лопатки", "Муфта"}));  // drops never change it

    // A point map travels with its rule.
    dlg.ListBox2->setCurrentRow(1);
    // The steps have left "Вентилятор" and "Лопатки", so row 1 is "Лопатки". The spin box writes
    // its 7 into that rule's map, and after the drop the rule is on row 0 and still selected, so
    // both the map and the panel must show 7.
    dlg.EditPoint[0]->setValue(7);
    dlg.DropOn(dlg.ListBox2, dlg.ListBox2, RowCentre(dlg.ListBox2, 0));
    EXPECT_EQ(dlg.MethodRules()[0].PointMap[0], 7);
    EXPECT_EQ(dlg.EditPoint[0]->value(), 7);

    // A drop from outside the two lists (another program's text) is refused by both.
    for (QListWidget *list : {dlg.ListBox1, dlg.ListBox2}) {
        QMimeData mime;
        mime.setText("Чужое");
        // This drop goes through the widgets' own event handling, unlike the DropOn calls above.
        // The event keeps a pointer to mime, so mime must outlive it.
        QDropEvent drop(QPointF(RowCentre(list, 0)), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(list->viewport(), &drop);
        EXPECT_FALSE(drop.isAccepted());
    }
    EXPECT_EQ(Texts(dlg.ListBox2), QStringList({"Лопатки", "Вентилятор"}));
    EXPECT_EQ(Texts(dlg.ListBox1), QStringList({"Вентилятор", "Лопатки", "Муфта"}));
}

TEST(MetodikRuleLists, SortingOrdersTheMethodWhileTickedAndReadingKeepsTheFileOrder)
{
    TRules t;
    TMetodikDlg dlg(nullptr, t.rules);
    t.Prepare(dlg);
    // General rows 2, 0, 1 give the method "Муфта", "Вентилятор", "Лопатки", an order that sorting
    // has to change.
    for (int g : {2, 0, 1}) {
        dlg.ListBox1->setCurrentRow(g);
        dlg.AddSelectedRule();
    }
    dlg.ListBox2->setCurrentRow(0);  // "Муфта"
    // The 9 marks the descriptor of "Муфта", so it can be followed through the sorting, the save
    // and the load.
    dlg.EditPoint[1]->setValue(9);
    dlg.Modified = false;

    dlg.CheckSort->setChecked(true);
    EXPECT_EQ(Texts(dlg.ListBox2), QStringList({"Вентилятор", "Лопатки", "Муфта"}));
    EXPECT_EQ(Files(dlg), QStringList({"C.RUL", "A.RUL", "B.RUL"}));
    EXPECT_EQ(dlg.ListBox2->currentRow(), 2);  // the selection stays on its rule
    EXPECT_EQ(dlg.EditPoint[1]->value(), 9);
    EXPECT_TRUE(dlg.Modified);

    // New entries and moved ones keep their place in the order.
    dlg.ListBox1->setCurrentRow(1);
    dlg.AddSelectedRule();
    EXPECT_EQ(Texts(dlg.ListBox2), QStringList({"Вентилятор", "Лопатки", "Лопатки", "Муфта"}));
    // Between equal names the new entry stands behind the one already there, so it is row 2 and
    // not row 1.
    EXPECT_EQ(dlg.ListBox2->currentRow(), 2);
    dlg.ListBox2->setCurrentRow(3);
    // While sorting is ticked, a move to row 0 does not last: "Муфта" belongs at the end and is
    // still selected on row 3.
    dlg.MoveSelectedRuleTo(0);
    EXPECT_EQ(Texts(dlg.ListBox2), QStringList({"Вентилятор", "Лопатки", "Лопатки", "Муфта"}));
    EXPECT_EQ(dlg.ListBox2->currentRow(), 3);

    // Saving writes the sorted order; reading it back turns sorting off.
    for (int r = 0; r < dlg.ListGarm->count(); ++r)
        dlg.ListGarm->item(r)->setText(dlg.ListGarm->item(r)->text() + "10.00");
    dlg.EditName->setText("Вентиляторная");
    dlg.EditFile->setText("M");
    ASSERT_EQ(dlg.SaveMetodik(false), 1);
    // Without the tick the next move holds, so the dialog's order now differs from the one just
    // written to the file.
    dlg.CheckSort->setChecked(false);
    dlg.ListBox2->setCurrentRow(0);
    dlg.MoveSelectedRuleTo(3);
    EXPECT_EQ(Texts(dlg.ListBox2), QStringList({"Лопатки", "Лопатки", "Муфта", "Вентилятор"}));
    // Ticked again so that the load has a tick to take off.
    dlg.CheckSort->setChecked(true);
    ASSERT_TRUE(dlg.LoadMetodik(dlg.Run.MtdFile));
    EXPECT_FALSE(dlg.CheckSort->isChecked());
    EXPECT_FALSE(dlg.Modified);
    EXPECT_EQ(Texts(dlg.ListBox2), QStringList({"Вентилятор", "Лопатки", "Лопатки", "Муфта"}));
    EXPECT_EQ(dlg.MethodRules()[3].PointMap[1], 9);
}

TEST(MetodikRuleLists, LoadTakesAnotherMethodAsTheStartOfThisOne)
{
    TRules t;
    TMetodik other;
    other.Name = "Чужая методика";
    TRulesInfo r;
    // The rule's Name stays empty. The "Муфта" seen after the load therefore has to come from
    // B.RUL in the rules folder.
    r.FileName = "B.RUL";
    r.PointMap = {3, 5, 3, 4};
    other.Rules.push_back(r);
    other.Harmonics = {"ДАВЛЕНИЕ-50.00"};
    const QString otherFile = t.tmp.path() + "/OTHER.MTD";
    ASSERT_TRUE(WriteMetodikFile(otherFile, other));
    // The bytes are taken before the dialog exists, for the comparison at the end. The lambda
    // closes the file before the editor reads it.
    const QByteArray otherBytes = [&] {
        QFile f(otherFile);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();

    TMetodikDlg dlg(nullptr, t.rules);
    t.Prepare(dlg);
    dlg.EditFile->setText("M");
    dlg.EditName->setText("Своя");
    dlg.ListBox1->setCurrentRow(0);
    dlg.AddSelectedRule();
    dlg.Modified = false;

    // The user closes the dialog, then picks a file.
    QString pick;
    QString startedIn;
    // One hook serves both clicks because pick is captured by reference: empty means the user
    // cancels, a path means that file is chosen. A dialog of another kind is rejected.
    SetExecModalHook([&](QDialog &d) {
        auto *open = dynamic_cast<QFileDialog *>(&d);
        if (!open)
            return int(QDialog::Rejected);
        // Noted before the choice, so the cancelled click records the starting folder too.
        startedIn = open->directory().absolutePath();
        if (pick.isEmpty())
            return int(QDialog::Rejected);
        open->selectFile(pick);
        return int(QDialog::Accepted);
    });
    dlg.ButtonLoad->click();
    EXPECT_EQ(startedIn, QDir(t.tmp.path()).absolutePath());  // the directory of the editor's file
    EXPECT_EQ(Texts(dlg.ListBox2), QStringList({"Вентилятор"}));
    EXPECT_EQ(dlg.EditName->text(), "Своя");
    EXPECT_FALSE(dlg.Modified);

    pick = otherFile;
    dlg.ButtonLoad->click();
    // The loaded rules replace the ones there: "Вентилятор" is gone, not followed by "Муфта".
    EXPECT_EQ(Texts(dlg.ListBox2), QStringList({"Муфта"}));
    EXPECT_EQ(dlg.MethodRules()[0].PointMap[1], 5);
    EXPECT_EQ(Texts(dlg.ListGarm), QStringList({"ДАВЛЕНИЕ-50.00"}));
    EXPECT_EQ(dlg.EditFile->text(), "M");  // still this editor's file
    EXPECT_TRUE(dlg.EditName->text().isEmpty());
    EXPECT_TRUE(dlg.Modified);

    // Written under its own name into the editor's file; the loaded one stays as it was.
    EXPECT_EQ(dlg.SaveMetodik(true), 0);
    // value() gives an empty string when there is no message, so the check would fail without an
    // index out of range.
    EXPECT_EQ(t.messages.value(t.messages.size() - 1), "Укажите наименование методики.");
    dlg.EditName->setText("Новая на основе чужой");
    ASSERT_EQ(dlg.SaveMetodik(true), 1);
    // Read back from the disk, so the checks below see what was written and not what the form
    // still holds.
    const TMetodik saved = ReadMetodikFile(dlg.Run.MtdFile, t.rules);
    EXPECT_EQ(saved.Name, "Новая на основе чужой");
    ASSERT_EQ(saved.Rules.size(), 1u);
    EXPECT_EQ(saved.Rules[0].FileName, "B.RUL");
    EXPECT_EQ(saved.Harmonics, QStringList({"ДАВЛЕНИЕ-50.00"}));
    QFile f(otherFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), otherBytes);
}

TEST(MetodikRuleLists, ThePointPanelShowsTheSelectedRulesPointsAndBrand)
{
    TRules t;
    TMetodikDlg dlg(nullptr, t.rules);
    t.Prepare(dlg);
    for (QSpinBox *e : dlg.EditPoint)
        EXPECT_EQ(e->maximum(), 14);  // no passport read yet
    ASSERT_GE(dlg.ComboMarka->count(), 1);
    EXPECT_EQ(dlg.ComboMarka->itemText(0), "не определена");
    // Rows 0, 1 and 2 of the method become the rules with 4, 1 and 2 points.
    for (int g : {0, 1, 2}) {
        dlg.ListBox1->setCurrentRow(g);
        dlg.AddSelectedRule();
    }
    // The rows are visited as 0, 1, 2, 1, 0, so boxes have to appear again as well as vanish. The
    // brand goes with "Лопатки", the rule of one point.
    struct Case {
        int row;
        int shownPoints;
        bool brand;
    } cases[] = {{0, 4, false}, {1, 1, true}, {2, 2, false}, {1, 1, true}, {0, 4, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.row);
        dlg.ListBox2->setCurrentRow(c.row);
        for (int k = 0; k < 4; ++k) {
            // The dialog is not shown in this test, so isVisible() would be false for every box.
            // isHidden() tells whether the box itself was hidden.
            EXPECT_EQ(!dlg.EditPoint[k]->isHidden(), k < c.shownPoints) << k;
            EXPECT_EQ(!dlg.LabelPoint[k]->isHidden(), k < c.shownPoints) << k;
            // Holds for hidden boxes as well: a new rule's map is 1, 2, 3, 4 whatever its point
            // count.
            EXPECT_EQ(dlg.EditPoint[k]->value(), k + 1) << k;
        }
        EXPECT_EQ(!dlg.ComboMarka->isHidden(), c.brand);
        EXPECT_EQ(!dlg.LabelMarka->isHidden(), c.brand);
    }

    // A brand is matched without its blanks; an unknown one shows "не определена". Setting a
    // point keeps the brand the rule has.
    {
        dlg.ComboMarka->addItem("6205");  // a brand of the catalogue
        TMetodik m;
        m.Name = "Подшипники";
        TRulesInfo known, unknown;
        // The two rules differ in nothing but Marka, so a difference in the combo box comes from
        // the brand.
        known.Name = unknown.Name = "Лопатки";
        known.FileName = unknown.FileName = "A.RUL";
        known.PointCount = unknown.PointCount = 1;
        known.Marka = "  6205 ";
        unknown.Marka = "НЕТ-ТАКОЙ";
        m.Rules = {known, unknown};
        dlg.FromMetodik(m);
        dlg.ListBox2->setCurrentRow(0);
        EXPECT_EQ(dlg.ComboMarka->currentText(), "6205");
        dlg.ListBox2->setCurrentRow(1);
        // Index 0 is "не определена". It is a matter of display: the rule keeps "НЕТ-ТАКОЙ", as
        // the check after the point change shows.
        EXPECT_EQ(dlg.ComboMarka->currentIndex(), 0);
        dlg.EditPoint[0]->setValue(4);
        EXPECT_EQ(dlg.MethodRules()[1].Marka, "НЕТ-ТАКОЙ");
        EXPECT_EQ(dlg.MethodRules()[1].PointMap[0], 4);
    }
    dlg.ListBox2->setCurrentRow(0);
    dlg.ComboMarka->setCurrentIndex(0);
    // Qt sends activated when the user picks an entry, not when code sets the index, so the signal
    // is sent by hand.
    emit dlg.ComboMarka->activated(0);
    EXPECT_EQ(dlg.MethodRules()[0].Marka, "не определена");
}

TEST(MetodikRuleLists, FormButtonsAndHelp)
{
    TRules t;
    TMetodikDlg dlg(nullptr, t.rules);
    EXPECT_EQ(dlg.windowTitle(), "Методика диагностики агрегата");
    // An empty hint means that the button must have no tool tip.
    struct Caption {
        QPushButton *button;
        const char *text, *hint;
    } captions[] = {
        {dlg.ButtonAllRight, ">>", "Все вправо"},
        {dlg.ButtonOneRight, ">", "Один вправо"},
        {dlg.ButtonOneLeft, "<", "Один влево"},
        {dlg.ButtonAllLeft, "<<", "Все влево"},
        {dlg.ButtonNew, "Новое правило", ""},
        {dlg.ButtonEdit, "Корректировать правило", ""},
        {dlg.ButtonDel, "Удалить правило", ""},
        {dlg.ButtonRename, "Исправить наименование правила", ""},
        {dlg.ButtonRun, "Отладка", "Проверка правила"},
        {dlg.OKBtn, "Запись", "Записать методику"},
        {dlg.ButtonLoad, "Загрузить", ""},
        {dlg.ButtonTest, "Тест", "Проверка методики"},
        {dlg.CancelBtn, "Закрыть", ""},
    };
    for (const Caption &c : captions) {
        EXPECT_EQ(c.button->text(), c.text);
        EXPECT_EQ(c.button->toolTip(), c.hint) << c.text;
    }
    EXPECT_TRUE(dlg.OKBtn->isDefault());
    EXPECT_EQ(dlg.CheckSort->text(), "Сортировка");

    std::vector<int> asked;
    SetHelpHook([&](int context) { asked.push_back(context); });
    dlg.ButtonHelp->click();
    // The braces make a vector with the single element 46, so one click must ask for help exactly
    // once.
    EXPECT_EQ(asked, std::vector<int>{46});

    // Shown first, so that being invisible afterwards is the work of the button.
    dlg.show();
    dlg.CancelBtn->click();
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_FALSE(dlg.isVisible());
}

}  // namespace
