// The shaft speed dialog and the harmonic frequency dialog of the method editor.
#include "Metodik/ui/MetodikDialogs.h"

#include "Metodik/MetodikFile.h"
#include "platform/DialogSeam.h"
#include "widgets/Help.h"
#include "widgets/WidgetSeam.h"

#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QListWidget>
#include <QTemporaryDir>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QValidator>
#include <gtest/gtest.h>

namespace {

// The hook setters take free-standing callbacks that outlive a test body, and the tests' lambdas
// capture locals by reference. Clearing them in the destructor also covers a failed ASSERT, which
// returns early from the test.
struct THooks {
    ~THooks()
    {
        SetExecModalHook({});
        SetHelpHook({});
    }
};

// Typing into a spin box as a user does: select all, the keys, Enter.
void Type(QAbstractSpinBox *box, const QString &text)
{
    // With everything selected the first key replaces the old number; without this the digits
    // would be inserted into the text already there.
    box->selectAll();
    // sendEvent delivers synchronously and does not take ownership, so both events can live on the
    // stack.
    auto key = [box](int code, const QString &t) {
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, t), release(QEvent::KeyRelease, code, Qt::NoModifier, t);
        QApplication::sendEvent(box, &press);
        QApplication::sendEvent(box, &release);
    };
    // The key code is worked out from the character, '7' giving Key_0 + 7 = Key_7, while the
    // event's text carries the character itself, which is what a line edit inserts.
    for (const QChar ch : text)
        key(ch.isDigit() ? Qt::Key_0 + ch.digitValue() : ch == '.' ? Qt::Key_Period : ch == '-' ? Qt::Key_Minus : Qt::Key_unknown, QString(ch));
    // Return makes the spin box interpret and commit the text, so the value read afterwards is
    // final.
    key(Qt::Key_Return, QString());
}

TEST(ShaftSpeedDialog, HzAndRpmFollowEachOtherOnEveryShaft)
{
    TEditFirstDlg dlg;
    dlg.ShaftCount = 3;
    for (int s = 0; s < 3; ++s) {
        SCOPED_TRACE(s);
        // 24.5 Hz x 60 = 1470 rpm, and back 3000 rpm / 60 = 50 Hz. setValue works on locked boxes
        // too, so the link is tested without pressing the edit button.
        dlg.EditHz[s]->setValue(24.5);
        EXPECT_DOUBLE_EQ(dlg.EditRpm[s]->value(), 1470);
        dlg.EditRpm[s]->setValue(3000);
        EXPECT_DOUBLE_EQ(dlg.EditHz[s]->value(), 50);
    }
    // the shafts are independent of each other
    dlg.EditHz[1]->setValue(10);
    // Shafts 0 and 2 still hold the 3000 rpm that the loop left; a link wired to the wrong row
    // would show up here.
    EXPECT_DOUBLE_EQ(dlg.EditRpm[0]->value(), 3000);
    EXPECT_DOUBLE_EQ(dlg.EditRpm[2]->value(), 3000);
    // a value finer than the rpm field shows stays as set: the rpm field does not set it back
    dlg.EditHz[0]->setValue(24.755);
    // 24.755 x 60 = 1485.3. The rpm change must not write back into the Hz box, or the two
    // handlers would keep correcting one another.
    EXPECT_DOUBLE_EQ(dlg.EditHz[0]->value(), 24.755);
    EXPECT_NEAR(dlg.EditRpm[0]->value(), 1485.3, 1e-9);
}

TEST(ShaftSpeedDialog, EditUnlocksTheShownShaftsOnly)
{
    for (int count : {1, 2, 3}) {
        SCOPED_TRACE(count);
        TEditFirstDlg dlg;
        dlg.ShaftCount = count;
        for (int s = 0; s < 3; ++s)
            EXPECT_FALSE(dlg.EditHz[s]->isEnabled() || dlg.EditRpm[s]->isEnabled());  // read-only at first
        // After the click a row is enabled when its index is below ShaftCount: with a count of 2,
        // rows 0 and 1 open and row 2 stays locked.
        dlg.BitBtnEdit->click();
        for (int s = 0; s < 3; ++s) {
            EXPECT_EQ(dlg.EditHz[s]->isEnabled(), s < count) << s;
            EXPECT_EQ(dlg.EditRpm[s]->isEnabled(), s < count) << s;
        }
    }
}

TEST(ShaftSpeedDialog, TheCallerShowsTheRowsShortensTheWindowAndReadsBack)
{
    THooks hooks;
    // Each further shaft adds 50 pixels to the window, the frame and the button position alike, so
    // the buttons stay 14 pixels below the frame height and 41 above the window's bottom: 170 -
    // 156 and 211 - 170 for one shaft.
    struct Case {
        int count, height, frame, buttonsY;
    } cases[] = {{1, 211, 156, 170}, {2, 261, 206, 220}, {3, 311, 256, 270}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.count);
        // The dialog is reached through the hook while AskShaftFreqs runs, so what it showed is
        // copied out here and compared after the call.
        std::array<double, 3> seen{}, typed{};
        bool hidden[3] = {};
        int height = 0, frame = 0, buttonsY = 0;
        // The hook takes the place of the modal loop, and its return value becomes the dialog's
        // result. The reference cast throws if some other dialog arrives.
        SetExecModalHook([&](QDialog &d) {
            auto &dlg = dynamic_cast<TEditFirstDlg &>(d);
            height = dlg.height();
            frame = dlg.Bevel1->height();
            buttonsY = dlg.OKBtn->y();
            EXPECT_EQ(dlg.BitBtnEdit->y(), buttonsY);
            EXPECT_EQ(dlg.HelpBtn->y(), buttonsY);
            EXPECT_LE(dlg.EditRpm[c.count - 1]->geometry().bottom(), buttonsY);  // the last row above the buttons
            for (int s = 0; s < 3; ++s) {
                seen[s] = dlg.EditHz[s]->value();
                // isHidden reports an explicit hide, so it works even when the dialog itself has
                // not been put on the screen; isVisible would be false for all rows then.
                hidden[s] = dlg.EditHz[s]->isHidden() && dlg.EditRpm[s]->isHidden();
            }
            dlg.BitBtnEdit->click();
            for (int s = 0; s < c.count; ++s)
                dlg.EditRpm[s]->setValue(600 * (s + 1));  // 10, 20, 30 Hz
            // The Hz boxes are read after the rpm changes, so this also covers the link: 600, 1200
            // and 1800 rpm give 10, 20 and 30 Hz. A hidden row stays at 0.
            typed = {dlg.EditHz[0]->value(), dlg.EditHz[1]->value(), dlg.EditHz[2]->value()};
            return int(QDialog::Accepted);
        });
        std::array<double, 3> f{24.75, 12.5, 8};
        EXPECT_EQ(AskShaftFreqs(f, c.count), QDialog::Accepted);
        EXPECT_EQ(height, c.height);
        EXPECT_EQ(frame, c.frame);
        EXPECT_EQ(buttonsY, c.buttonsY);
        // A second copy of the input is needed because AskShaftFreqs overwrites f. With a count of
        // 1, f ends as 10, 12.5 and 8.
        const std::array<double, 3> proposed{24.75, 12.5, 8};
        for (int s = 0; s < 3; ++s) {
            EXPECT_EQ(hidden[s], s >= c.count) << s;
            EXPECT_DOUBLE_EQ(seen[s], s < c.count ? proposed[s] : 0) << s;
            // the shafts shown come back as corrected, the others as they were
            EXPECT_DOUBLE_EQ(f[s], s < c.count ? 10.0 * (s + 1) : proposed[s]) << s;
            EXPECT_DOUBLE_EQ(typed[s], s < c.count ? 10.0 * (s + 1) : 0) << s;
        }
    }
}

TEST(ShaftSpeedDialog, TheMachineDiagnosisRequestIsThisDialog)
{
    // The request the machine diagnosis sends: the measurement's name as the caption, the
    // proposed speeds in, the corrected ones out on OK; Cancel leaves the fields alone.
    RegisterShaftSpeedDialog();
    // Both answers make the same edit, so the returned fields can differ through the answer alone.
    for (bool ok : {true, false}) {
        QString title;
        // Starting at -1 tells a hook that never ran from a hidden row, which would give 0.
        int hz2Shown = -1;
        SetExecModalHook([&](QDialog &d) {
            auto &dlg = dynamic_cast<TEditFirstDlg &>(d);
            title = dlg.windowTitle();
            hz2Shown = !dlg.EditHz[1]->isHidden();
            dlg.BitBtnEdit->click();
            // 1440 rpm / 60 = 24 Hz, which must come back in Hz1 on OK, while on Cancel the field
            // keeps its 25.
            dlg.EditRpm[0]->setValue(1440);
            return int(ok ? QDialog::Accepted : QDialog::Rejected);
        });
        TDialogRequest r{QStringLiteral("EditFirstDlg"), {{"Caption", QString::fromUtf8("Замер 05.01.2024")}, {"ShaftCount", 2}, {"Hz1", 25.0}, {"Hz2", 50.0}, {"Hz3", 0.0}}};
        EXPECT_EQ(RunDialog(r), ok ? int(mrOk) : int(mrCancel));
        EXPECT_EQ(title, QString::fromUtf8("Замер 05.01.2024"));
        EXPECT_EQ(hz2Shown, 1);
        EXPECT_DOUBLE_EQ(r.Fields.value("Hz1").toDouble(), ok ? 24.0 : 25.0);
        EXPECT_DOUBLE_EQ(r.Fields.value("Hz2").toDouble(), 50.0);
    }
    // No THooks guards this test, so the hook is removed by hand; it refers to locals of the loop
    // that are gone by now.
    SetExecModalHook({});
}

TEST(ShaftSpeedDialog, ClosingWithoutOkLeavesTheFrequencies)
{
    THooks hooks;
    SetExecModalHook([](QDialog &d) {
        auto &dlg = dynamic_cast<TEditFirstDlg &>(d);
        dlg.BitBtnEdit->click();
        dlg.EditHz[0]->setValue(99);
        return int(QDialog::Rejected);  // the window's close box
    });
    std::array<double, 3> f{24.75, 0, 0};
    // The test asks for anything but Accepted, since the caller's decision to copy values back
    // depends on that alone.
    EXPECT_NE(AskShaftFreqs(f, 1), QDialog::Accepted);
    EXPECT_DOUBLE_EQ(f[0], 24.75);
}

TEST(ShaftSpeedDialog, TypedValuesAndHelp)
{
    THooks hooks;
    std::vector<int> help;
    // The help hook collects the context numbers, so the click on the help button further down can
    // be counted.
    SetHelpHook([&](int context) { help.push_back(context); });
    TEditFirstDlg dlg;
    dlg.ShaftCount = 1;
    dlg.show();
    // sendEvent reaches a disabled box as well, but QWidget drops key input while disabled, so the
    // Hz box keeps its 0.
    Type(dlg.EditRpm[0], "3000");  // locked: typing changes nothing
    EXPECT_DOUBLE_EQ(dlg.EditHz[0]->value(), 0);
    dlg.BitBtnEdit->click();
    Type(dlg.EditRpm[0], "3000");
    EXPECT_DOUBLE_EQ(dlg.EditHz[0]->value(), 50);
    Type(dlg.EditHz[0], "24.5");
    EXPECT_DOUBLE_EQ(dlg.EditRpm[0]->value(), 1470);
    // How the box treats the minus sign is left open. The test fixes the sign of the result and
    // that the rpm box still holds 60 times the Hz value.
    Type(dlg.EditHz[0], "-5");  // no negative speed
    EXPECT_GE(dlg.EditHz[0]->value(), 0);
    EXPECT_DOUBLE_EQ(dlg.EditRpm[0]->value(), dlg.EditHz[0]->value() * 60);
    dlg.HelpBtn->click();
    EXPECT_EQ(help.size(), 1u);
    EXPECT_EQ(dlg.windowTitle(), "Оборотная частота");
    EXPECT_EQ(dlg.BitBtnEdit->text(), "Исправить");
}

TEST(HarmonicDialog, TheRowPresetsTheModeAndValues)
{
    // A row reads name, dash, number, and optionally Г with a shaft number. The Г selects the
    // synchronous mode, so 12.00Г1 fills K1 = 12 and shaft 1, whereas 150.00 without it goes to
    // K2. The box of the other mode keeps 1.
    struct Case {
        const char *row;
        int maxShaft;
        bool sync;
        double k1;
        int shaft;
        double k2;
    } cases[] = {
        {"1Л2-12.00Г1", 3, true, 12, 1, 1},
        {"ДАВЛЕНИЕ-150.00", 3, false, 1, 1, 150},
        {"1М1-", 3, false, 1, 1, 1},       // no frequency yet: the constant's default
        {"X-абвГ2", 3, true, 1, 2, 1},     // a part that is no number keeps the default
        {"1Л3-2.00Г3", 2, true, 2, 2, 1},  // a shaft above the count steps down
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.row);
        TInpGarmDlg dlg;
        dlg.SetRow(QString::fromUtf8(c.row), c.maxShaft);
        // section takes the text before the first dash, which is the part of the row the dialog
        // shows as the name.
        EXPECT_EQ(dlg.LabelName->text(), QString::fromUtf8(c.row).section('-', 0, 0));
        EXPECT_EQ(dlg.RadioButton1->isChecked(), c.sync);
        EXPECT_EQ(dlg.RadioButton2->isChecked(), !c.sync);
        // Each group's visibility follows its radio button, so exactly one of the two is open
        // after SetRow.
        EXPECT_EQ(dlg.GroupBox1->isHidden(), !c.sync);
        EXPECT_EQ(dlg.GroupBox2->isHidden(), c.sync);
        EXPECT_DOUBLE_EQ(dlg.RxSpinEditK1->value(), c.k1);
        EXPECT_EQ(dlg.RxSpinEditVal->value(), c.shaft);
        EXPECT_DOUBLE_EQ(dlg.RxSpinEditK2->value(), c.k2);
    }
}

TEST(HarmonicDialog, ShaftNumberStaysWithinTheShaftCountAndTheRowIsBuilt)
{
    for (int maxShaft : {1, 2, 3}) {
        SCOPED_TRACE(maxShaft);
        TInpGarmDlg dlg;
        dlg.SetRow("1Л1-1.00Г1", maxShaft);
        dlg.show();
        // The shaft starts at 1 and 3 is typed. Ending at 2 with two shafts shows that too large a
        // number is brought down to the limit, not ignored.
        Type(dlg.RxSpinEditVal, "3");
        EXPECT_EQ(dlg.RxSpinEditVal->value(), maxShaft);
        Type(dlg.RxSpinEditK1, "2.5");
        // The row text is rebuilt with two decimals, so 2.5 becomes 2.50; with two shafts the row
        // is 1Л1-2.50Г2.
        EXPECT_EQ(dlg.RowText(), QString("1Л1-2.50Г%1").arg(maxShaft));
    }
    TInpGarmDlg dlg;
    dlg.SetRow("Y-", 3);
    dlg.RadioButton2->click();
    EXPECT_TRUE(dlg.GroupBox1->isHidden());
    // 49.996 has more decimals than a row holds and comes out as 50.00.
    dlg.RxSpinEditK2->setValue(49.996);
    EXPECT_EQ(dlg.RowText(), "Y-50.00");
    // Back in the synchronous mode the row is built from K1 and the shaft, both still at 1; the
    // 50.00 entered for the other mode does not leak in.
    dlg.RadioButton1->click();
    EXPECT_FALSE(dlg.GroupBox1->isHidden());
    EXPECT_TRUE(dlg.GroupBox2->isHidden());
    EXPECT_EQ(dlg.RowText(), "Y-1.00Г1");
}

// Stands in for the message windows: the script records the text and answers OK, so no test waits
// for a click. The script captures this, so the destructor must remove it before the object goes.
struct TMessages {
    QStringList shown;
    TMessages()
    {
        SetDialogScript([this](TDialogRequest &r) {
            shown << r.Fields.value("Message").toString();
            return int(mrOk);
        });
    }
    ~TMessages() { SetDialogScript({}); }
};

TEST(RuleFileNameDialog, ChecksInOrderAndCreatesOnlyANewFile)
{
    QTemporaryDir tmp;
    const QString rules = tmp.path() + "/RULES";
    QDir().mkpath(rules);
    QFile old(rules + "/OLD.RUL");
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(";Старое\r\n;1 (Количество точек правила)\r\n");
    old.close();
    // The cases share one folder and depend on their order: OLD.RUL exists from the start, and
    // NEW.RUL must stay absent until the last case creates it. That case also shows that blanks
    // around the file name are trimmed.
    struct Case {
        bool create;
        const char *file, *name;
        const char *message;  // empty: accepted
        bool focusOnFile;
        bool created;
    } cases[] = {
        {true, "   ", "", "Введите наименование файла правила!", true, false},  // the file before the name
        {true, "NEW", "  ", "Введите наименование правила!", false, false},
        {true, "OLD", "Ещё одно", "Файл правила OLD.RUL уже существует!", true, false},
        {false, "OLD", "Старое", "", false, false},  // renaming: an existing file is fine
        {true, " NEW ", "Новое", "", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        // A new recorder per case keeps the messages apart. Declared before the dialog, it is
        // destroyed after it.
        TMessages messages;
        TRuleFileNameDlg dlg(nullptr, c.create, rules);
        dlg.show();
        dlg.SetValues(QString::fromUtf8(c.name), QString::fromUtf8(c.file), 2);
        dlg.accept();
        const QString expected = QString::fromUtf8(c.message);
        EXPECT_EQ(messages.shown, expected.isEmpty() ? QStringList() : QStringList{expected});
        // A QDialog's result starts at 0, which is Rejected, so a refused accept leaves that value
        // in place.
        EXPECT_EQ(dlg.result(), expected.isEmpty() ? QDialog::Accepted : QDialog::Rejected);
        if (!expected.isEmpty())
            EXPECT_EQ(dlg.focusWidget(), c.focusOnFile ? static_cast<QWidget *>(dlg.EditFile) : dlg.EditName);
        EXPECT_EQ(QFile::exists(rules + "/NEW.RUL"), c.created);
    }
    TRulesInfo header;
    // The file made by the last case is read back: its name comes from SetValues, and Kind is the
    // level 2 passed there.
    ASSERT_TRUE(ReadRuleFileHeader(rules, "NEW.RUL", header));
    EXPECT_EQ(header.Name, "Новое");
    EXPECT_EQ(header.Kind, 2);  // "Механизм"
    TRuleFileNameDlg dlg(nullptr, true, rules);
    EXPECT_EQ(dlg.ComboLevel->itemText(2), "Агрегат (3 точки)");
    // The file name takes Cyrillic letters and refuses separators.
    const QValidator *v = dlg.EditFile->validator();
    // The pointer is checked with ASSERT because the loops below dereference it.
    ASSERT_NE(v, nullptr);
    for (const char *name : {"ВИБР_1", "Подш2", "A-B 3"}) {
        QString t = QString::fromUtf8(name);
        int pos = 0;
        EXPECT_EQ(v->validate(t, pos), QValidator::Acceptable) << name;
    }
    // Invalid, unlike Intermediate, makes a line edit refuse the keystroke. The dot is refused
    // too, as the dialog adds the .RUL extension itself.
    for (const char *name : {"A/B", "A\\B", "A.B"}) {
        QString t = QString::fromUtf8(name);
        int pos = 0;
        EXPECT_EQ(v->validate(t, pos), QValidator::Invalid) << name;
    }
}

TEST(MethodChoiceDialog, RowsOfFileAndNameAndNothingTicked)
{
    QTemporaryDir tmp;
    // ASSERT_TRUE leaves just this lambda on failure; the ASSERT on the row count below is what
    // stops the test.
    auto method = [&](const QString &file, const QString &name) {
        TMetodik m;
        m.Name = name;
        ASSERT_TRUE(WriteMetodikFile(tmp.path() + "/" + file, m));
    };
    method("20261227.MTD", "Насосная");
    method("B.MTD", "");
    method("LONGNAME1234.MTD", "Длинная");
    TSelMtdDlg dlg;
    dlg.LoadMethods(tmp.path());
    ASSERT_EQ(dlg.Count(), 3);
    EXPECT_EQ(dlg.RowText(0), "20261227.MTD Насосная");
    // The file name fills a column of 12 characters followed by a blank, so the five of B.MTD are
    // followed by 7 + 1 = 8 spaces even though the method has no name.
    EXPECT_EQ(dlg.RowText(1), "B.MTD        ");
    EXPECT_EQ(dlg.RowText(2), "LONGNAME1234 Длинная");  // the shown name is cut, the file stays whole
    EXPECT_EQ(dlg.RowFile(2), "LONGNAME1234.MTD");
    // Loading ticks all rows, so the boxes must be cleared below before the empty choice can be
    // tested.
    EXPECT_EQ(dlg.TickedCount(), 3);

    TMessages messages;
    for (int i = 0; i < 3; ++i)
        dlg.SetChecked(i, false);
    dlg.show();
    dlg.accept();
    EXPECT_EQ(messages.shown, QStringList{"Необходимо отметить одну или несколько методик."});
    // The refused accept leaves the dialog open, so the same window can be corrected and accepted
    // again.
    EXPECT_TRUE(dlg.isVisible());
    dlg.SetChecked(1, true);
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.TickedCount(), 1);
}

TEST(MeasurementChoiceDialog, SortedRowsKeepTheCallersIndexAndADoubleClickChooses)
{
    TSelZamDlg dlg;
    dlg.Add("Замер от 24.09.2024", 0);
    dlg.Add("Замер от 12.03.2024", 1);
    dlg.Add("Замер от 18.06.2024", 2);
    // Sorting goes by the text, here by the day: 12.03, 18.06, 24.09. The rows therefore carry the
    // callers' indexes 1, 2 and 0.
    EXPECT_EQ(dlg.ListBox1->item(0)->text(), "Замер от 12.03.2024");
    EXPECT_EQ(dlg.Chosen(), -1);
    dlg.show();
    // Emitting the signal does not move the selection as a real click would, so the current row is
    // set separately before Chosen is read.
    emit dlg.ListBox1->itemDoubleClicked(dlg.ListBox1->item(2));
    dlg.ListBox1->setCurrentRow(2);
    EXPECT_EQ(dlg.Chosen(), 0);  // the 24th, added first
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

}  // namespace
