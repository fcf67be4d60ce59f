// The method editor: its rule lists over RULES, the rule commands and saving the method.
#include "Metodik/ui/MetodikDialogs.h"
#include "Metodik/ui/MetodikDlg.h"

#include "platform/DialogSeam.h"
#include "platform/TextCodec.h"
#include "sample/SampleArchive.h"
#include "widgets/WidgetSeam.h"

#include <QApplication>
#include <QComboBox>
#include <QTimer>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QRadioButton>
#include <cmath>
#include <functional>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QListWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// tmp is declared before rules because rules is initialised from its path; members are built in
// declaration order. Tests declare this object before the dialog, so the folder and the hooks
// outlast it.
struct TEditor {
    QTemporaryDir tmp;
    QString rules = tmp.path() + "/RULES";
    QStringList messages;
    // The script reads this at the time of the question, so a test can switch to mrYes just before
    // a step that asks for confirmation.
    int answer = mrOk;
    int ruleWindowsClosed = 0;
    // The timer fires only while events are processed. A window closed by the time a call returns
    // therefore means that the call itself ran an event loop, which the timer then ended.
    QTimer closer;  // the user closing the rule library's editor window
    TEditor()
    {
        QDir().mkpath(rules);
        QObject::connect(&closer, &QTimer::timeout, [this] {
            // Closed windows may still exist as objects, so the visibility test keeps them from
            // being closed and counted again on the next tick.
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w->objectName() == "RuleWindow" && w->isVisible()) {
                    w->close();
                    ++ruleWindowsClosed;
                }
        });
        // Twenty milliseconds between looks keeps the wait for a rule window short.
        closer.start(20);
        SetDialogScript([this](TDialogRequest &r) {
            messages << r.Fields.value("Message").toString();
            return answer;
        });
    }
    // The script captures this, and the modal hook is set by the tests with references to their
    // own locals. Both must go before other tests run.
    ~TEditor()
    {
        SetDialogScript({});
        SetExecModalHook({});
    }
    // Writes the rule in the ANSI code page through StringToAnsi. WriteOnly truncates, so calling
    // it again for the same file replaces the rule, which is how a test imitates an edit.
    void Rule(const QString &file, const QString &text) const
    {
        QFile f(rules + "/" + file);
        f.open(QIODevice::WriteOnly);
        f.write(StringToAnsi(text));
    }
};

TEST(MetodikEditor, RulesAddedAndOrderedAreSavedAndReadBack)
{
    TEditor t;
    // The first comment line of a rule file gives the name shown in the lists, the second the
    // number of points; the rule text follows.
    t.Rule("B.RUL", ";Механизм\r\n;2 (Количество точек правила)\r\nПИШИТЕКСТ \"б\"\r\n");
    t.Rule("A.RUL", ";Подшипник\r\n;1 (Количество точек правила)\r\nПИШИТЕКСТ \"а\"\r\n");
    TMetodikDlg dlg(nullptr, t.rules);
    const QString file = t.tmp.path() + "/M.MTD";
    dlg.Run.MtdFile = file;
    dlg.Run.OutFile = t.tmp.path() + "/MTD.TMP";
    // Leaves an empty file behind: the temporary QFile closes it at the end of the statement.
    QFile(dlg.Run.OutFile).open(QIODevice::WriteOnly);
    ASSERT_EQ(dlg.ListBox1->count(), 2);
    // The order is that of the rule names, not of the files: B.RUL stands before A.RUL because
    // Механизм sorts before Подшипник.
    EXPECT_EQ(dlg.ListBox1->item(0)->text(), "Механизм");  // in name order

    // nothing to save yet: each check in turn
    EXPECT_EQ(dlg.SaveMetodik(true), 0);
    dlg.EditName->setText("Насосная");
    EXPECT_EQ(dlg.SaveMetodik(true), 0);
    dlg.EditFile->setText("M");
    EXPECT_EQ(dlg.SaveMetodik(true), 0);
    // Three failed saves give three messages, so each save stops at the first check that fails and
    // reports no more than that one.
    EXPECT_EQ(t.messages, QStringList({"Укажите наименование методики.", "Укажите наименование фаила методики.",
                                       "Список правил агрегата не должен быть пустым."}));
    EXPECT_FALSE(QFile::exists(file));

    // Row 1 is Подшипник from A.RUL, so the method first holds A and then B, the reverse of the
    // library list.
    dlg.ListBox1->setCurrentRow(1);
    dlg.AddSelectedRule();
    dlg.ListBox1->setCurrentRow(0);
    dlg.AddSelectedRule();
    // The point boxes edit the selected method rule, which after AddSelectedRule is the one just
    // added, here B.RUL.
    dlg.EditPoint[0]->setValue(2);
    dlg.EditPoint[1]->setValue(3);
    // The move must take the point map along with the rule, which the read-back below confirms.
    dlg.MoveSelectedRuleTo(0);  // the mechanism rule first
    ASSERT_EQ(dlg.MethodRules().size(), 2u);
    EXPECT_EQ(dlg.MethodRules()[0].FileName, "B.RUL");
    EXPECT_EQ(dlg.SaveMetodik(true), 1);
    EXPECT_FALSE(dlg.Run.Busy);

    const TMetodik back = ReadMetodikFile(file, t.rules);
    EXPECT_EQ(back.Name, "Насосная");
    ASSERT_EQ(back.Rules.size(), 2u);
    EXPECT_EQ(back.Rules[0].FileName, "B.RUL");
    // Points 1 and 2 were set to 2 and 3; the untouched places keep their own numbers 3 and 4.
    EXPECT_EQ(back.Rules[0].PointMap, (std::array<std::uint8_t, 4>{2, 3, 3, 4}));
    EXPECT_EQ(back.Rules[1].FileName, "A.RUL");

    // A second dialog shows that the file alone carries the method: the name without its
    // extension, the rule names found through the folder, and the envelope default 140.
    TMetodikDlg again(nullptr, t.rules);
    ASSERT_TRUE(again.LoadMetodik(file));
    EXPECT_EQ(again.EditFile->text(), "M");
    EXPECT_EQ(again.ListBox2->count(), 2);
    EXPECT_EQ(again.ListBox2->item(1)->text(), "Подшипник");
    EXPECT_EQ(again.ToMetodik().EnvFrom, "140");
}

TEST(MetodikEditor, NewAndRenamedRulesReachBothLists)
{
    TEditor t;
    t.Rule("A.RUL", ";Подшипник\r\n;1 (Количество точек правила)\r\nПИШИТЕКСТ \"а\"\r\n");
    TMetodikDlg dlg(nullptr, t.rules);
    dlg.Run.OutFile = t.tmp.path() + "/MTD.TMP";
    QFile(dlg.Run.OutFile).open(QIODevice::WriteOnly);
    // The hook captures these by reference and reads them when a dialog runs, so assigning new
    // values below steers the later dialogs.
    QString name = "Новое", fileName = "NEW";
    int level = 2;
    // The file name dialog is filled in and checked through Accept, whose non-empty text means a
    // refusal. Other modal dialogs are simply accepted.
    SetExecModalHook([&](QDialog &d) {
        if (auto *r = dynamic_cast<TRuleFileNameDlg *>(&d)) {
            r->SetValues(name, fileName, level);
            if (!r->Accept().isEmpty())
                return int(QDialog::Rejected);
        }
        return int(QDialog::Accepted);
    });
    dlg.NewRule();
    ASSERT_EQ(dlg.GeneralRules().size(), 2u);
    EXPECT_EQ(dlg.GeneralRules()[0].FileName, "NEW.RUL");  // "Новое" before "Подшипник"
    EXPECT_EQ(dlg.GeneralRules()[0].Kind, 2);
    // The new rule becomes the selected one at its sorted place, not at the end of the list.
    EXPECT_EQ(dlg.ListBox1->currentRow(), 0);
    EXPECT_TRUE(QFile::exists(t.rules + "/NEW.RUL"));
    EXPECT_EQ(t.ruleWindowsClosed, 1);  // the new rule opened in the rule library's editor
    // name and fileName are unchanged, so NEW.RUL already exists, Accept returns a message and the
    // hook rejects the dialog; the list keeps its two rules.
    dlg.NewRule();  // the same file again is refused
    EXPECT_EQ(dlg.GeneralRules().size(), 2u);

    // Row 1 is now Подшипник, since NEW.RUL took row 0. It goes into the method so that the rename
    // has both lists to update.
    dlg.ListBox1->setCurrentRow(1);
    dlg.AddSelectedRule();
    name = "Подшипник качения";
    fileName = "A";
    level = 1;
    dlg.ListBox1->setCurrentRow(1);
    dlg.RenameSelectedRule();
    // The longer name still sorts after Новое, so the rule stays in row 1 of the library.
    EXPECT_EQ(dlg.ListBox1->item(1)->text(), "Подшипник качения");
    EXPECT_EQ(dlg.ListBox2->item(0)->text(), "Подшипник качения");
    TRulesInfo header;
    ASSERT_TRUE(ReadRuleFileHeader(t.rules, "A.RUL", header));
    EXPECT_EQ(header.Name, "Подшипник качения");
    // The rename rewrites the header inside the file, and no intermediate file may remain in the
    // folder.
    EXPECT_FALSE(QFile::exists(t.rules + "/$tmptmp.bak"));

    // The deletion asks first; the fixture's usual answer is mrOk, so it is changed to mrYes here.
    t.answer = mrYes;
    dlg.ListBox1->setCurrentRow(1);
    dlg.DeleteSelectedRule();
    EXPECT_FALSE(QFile::exists(t.rules + "/A.RUL"));
    EXPECT_EQ(dlg.ListBox1->count(), 1);
    EXPECT_EQ(dlg.ListBox2->count(), 0);  // dropped from the method as well
}

TEST(MetodikEditor, EnvelopeBandsFollowTheFilterWidth)
{
    TEditor t;
    TMetodikDlg dlg(nullptr, t.rules);
    // A band is shown by its lower limit, padded to four characters, and the label gives the upper
    // one. It is about twice the lower for 1/2 (793 to 1588) and about 1.26 times for 1/3 (1123 to
    // 1414). The lower limit 800 matches no entry, so the selection becomes 198.
    struct Case {
        const char *filter, *from;
        int bands;
        const char *selected, *upper;
    } cases[] = {{"1/2", "793", 5, " 793", "1588"}, {"1/2", "800", 5, " 198", "397"}, {"1/3", "1123", 17, "1123", "1414"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.from);
        TMetodik m;
        m.EnvFilter = c.filter;
        m.EnvFrom = c.from;
        // One dialog serves all cases, so the list must be refilled on loading: it goes from 5
        // bands to 17 in the last case.
        dlg.FromMetodik(m);
        EXPECT_EQ(dlg.ComboBand->count(), c.bands);
        EXPECT_EQ(dlg.ComboBand->currentText(), c.selected);
        EXPECT_EQ(dlg.LabelBandTo->text(), c.upper);
    }
}

QStringList GarmRows(const TMetodikDlg &dlg)
{
    QStringList rows;
    for (int r = 0; r < dlg.ListGarm->count(); ++r)
        rows << dlg.ListGarm->item(r)->text();
    return rows;
}

// The three rules differ in the rows they call for: this one needs 1Л2 and ДАВЛЕНИЕ, the gear rule
// 1М1, and the shaft rule none, as 2Г1 is a rotation harmonic and X is assigned within the rule.
const char *kBladeRule = ";Лопатки\r\n;1 (Количество точек правила)\r\nПИШИ А(1Л2):СПУ(1В) + ДАВЛЕНИЕ\r\n";
const char *kGearRule = ";Зубцы\r\n;1 (Количество точек правила)\r\nПИШИ А(1М1):СПУ(1В)\r\n";
const char *kShaftRule = ";Оборотная\r\n;1 (Количество точек правила)\r\nX := 3 ПИШИ А(2Г1):СПУ(1В) + X\r\n";

// The point check names the rule whose points are missing by selecting it, its panel showing
// the missing point, wherever the selection was.
TEST(MetodikEditor, PointCheckSelectsTheRuleWithoutItsPoints)
{
    TEditor t;
    t.Rule("BLADE.RUL", kBladeRule);
    t.Rule("GEAR.RUL", kGearRule);
    t.Rule("SHAFT.RUL", kShaftRule);
    TMetodikDlg dlg(nullptr, t.rules);
    dlg.Run.OutFile = t.tmp.path() + "/MTD.TMP";
    QFile(dlg.Run.OutFile).open(QIODevice::WriteOnly);
    // The order of adding fixes the rows used below: 0 is Оборотная, 1 is Лопатки, 2 is Зубцы.
    for (const QString name : {"Оборотная", "Лопатки", "Зубцы"}) {
        dlg.ListBox1->setCurrentItem(dlg.ListBox1->findItems(name, Qt::MatchExactly).value(0));
        dlg.AddSelectedRule();
    }
    dlg.EditName->setText("Проверка");
    dlg.EditFile->setText("CHECK");
    // Going 1, 2, 0 puts the missing point in another rule on each pass, so the values set for the
    // previous pass must be overwritten too.
    for (const int unmapped : {1, 2, 0}) {
        // The box belongs to the selected rule, so the row is chosen before its point is set; 0
        // stands for a point without a counterpart.
        for (int r = 0; r < 3; ++r) {
            dlg.ListBox2->setCurrentRow(r);
            dlg.EditPoint[0]->setValue(r == unmapped ? 0 : 1);
        }
        // The selection is parked on a rule that has its points, row 2 or row 0, so the check has
        // to move it itself.
        dlg.ListBox2->setCurrentRow(unmapped == 0 ? 2 : 0);
        t.messages.clear();
        EXPECT_FALSE(dlg.ValidateMetodik(true));
        EXPECT_EQ(t.messages, QStringList{"Укажите соответствие точек правила и агрегата."});
        EXPECT_EQ(dlg.ListBox2->currentRow(), unmapped);
        // Reading 0 shows that the panel followed the selection; the parked rule would show 1.
        EXPECT_EQ(dlg.EditPoint[0]->value(), 0) << unmapped;
    }
}

TEST(MetodikEditor, HarmonicRowsFollowTheMethodRules)
{
    TEditor t;
    t.Rule("BLADE.RUL", kBladeRule);
    t.Rule("GEAR.RUL", kGearRule);
    t.Rule("SHAFT.RUL", kShaftRule);
    TMetodikDlg dlg(nullptr, t.rules);
    dlg.Run.OutFile = t.tmp.path() + "/MTD.TMP";
    QFile(dlg.Run.OutFile).open(QIODevice::WriteOnly);
    // Picks the rule by its name, so the test does not depend on the sorted position in the
    // library list.
    auto add = [&](const QString &name) {
        dlg.ListBox1->setCurrentItem(dlg.ListBox1->findItems(name, Qt::MatchExactly).value(0));
        dlg.AddSelectedRule();
    };
    add("Оборотная");  // the rotation frequency and an assigned variable: no row
    EXPECT_EQ(GarmRows(dlg), QStringList());
    add("Лопатки");
    add("Зубцы");
    add("Лопатки");  // the same rule again adds no second row
    // Rows come in the order of the rules and, within a rule, of its text; a quantity that already
    // has a row is not repeated.
    EXPECT_EQ(GarmRows(dlg), QStringList({"1Л2-", "ДАВЛЕНИЕ-", "1М1-"}));
    // A row that ends in the dash has no frequency yet, so the check fails and selects it.
    EXPECT_FALSE(dlg.CheckGarmRows());
    EXPECT_EQ(dlg.ListGarm->currentRow(), 0);  // the first row without frequency stays selected

    // The texts are set directly, as the frequency dialog would leave them, so that lost or reset
    // rows can be told from kept ones.
    dlg.ListGarm->item(0)->setText("1Л2-3.00Г2");
    dlg.ListGarm->item(1)->setText("ДАВЛЕНИЕ-100.00");
    dlg.ListGarm->item(2)->setText("1М1-12.00Г1");
    EXPECT_TRUE(dlg.CheckGarmRows());

    // one of the two blade rules goes: its rows stay, the other rule still uses them
    dlg.ListBox2->setCurrentRow(3);
    dlg.RemoveSelectedRule();
    EXPECT_EQ(GarmRows(dlg), QStringList({"1Л2-3.00Г2", "ДАВЛЕНИЕ-100.00", "1М1-12.00Г1"}));
    // the last blade rule goes: its rows go, the gear row keeps its frequency
    dlg.ListBox2->setCurrentRow(1);
    // The method now holds Оборотная, Лопатки and Зубцы, so row 1 is the last rule that needs 1Л2
    // and ДАВЛЕНИЕ.
    dlg.RemoveSelectedRule();
    EXPECT_EQ(GarmRows(dlg), QStringList({"1М1-12.00Г1"}));
    EXPECT_EQ(dlg.ListGarm->currentRow(), 0);

    // a rule edited in the rule window now uses another quantity: the rows are made anew
    t.Rule("GEAR.RUL", ";Зубцы\r\n;1 (Количество точек правила)\r\nПИШИ А(1М1):СПУ(1В) + А(1Ш3):СПУ(1В)\r\n");
    // The shaft rule's file changes as well, though the gear rule is the one opened: the rebuild
    // has to read all rules of the method again.
    t.Rule("SHAFT.RUL", ";Оборотная\r\n;1 (Количество точек правила)\r\nПИШИ ТЕМПЕРАТУРА\r\n");
    dlg.ListBox1->setCurrentItem(dlg.ListBox1->findItems("Зубцы", Qt::MatchExactly).value(0));
    // Cleared so that the flag found below can come from the edit alone.
    dlg.Modified = false;
    dlg.EditSelectedRule();
    EXPECT_GE(t.ruleWindowsClosed, 1);
    EXPECT_TRUE(dlg.Modified);
    // The row that is still needed stays first with its frequency. The new ones follow in rule
    // order, the shaft rule's ТЕМПЕРАТУРА before the gear rule's 1Ш3.
    EXPECT_EQ(GarmRows(dlg), QStringList({"1М1-12.00Г1", "ТЕМПЕРАТУРА-", "1Ш3-"}));

    // "<<" leaves the rows; deleting a rule file rebuilds them from what is left
    t.answer = mrYes;
    dlg.ListBox1->setCurrentItem(dlg.ListBox1->findItems("Оборотная", Qt::MatchExactly).value(0));
    dlg.DeleteSelectedRule();
    // Deleting the file takes the rule out of the method, so ТЕМПЕРАТУРА has no user left, while
    // 1М1 keeps its 12.00Г1.
    EXPECT_EQ(GarmRows(dlg), QStringList({"1М1-12.00Г1", "1Ш3-"}));
}

TEST(MetodikEditor, DoubleClickOnAHarmonicRowEditsItsFrequency)
{
    TEditor t;
    TMetodikDlg dlg(nullptr, t.rules);
    // The rows are put in without any rules, as the double click depends on the row text and the
    // shaft count alone.
    dlg.ListGarm->addItems({"1Л2-12.00Г1", "ДАВЛЕНИЕ-150.00", "1М1-"});
    dlg.SpinShafts->setValue(2);
    struct Seen {
        QString name;
        bool sync = false;
        double k1 = 0, k2 = 0;
        int shaft = 0, refusedShaft = 0;
    } seen;
    // The hook is installed once and calls whatever user holds at that time, so each step replaces
    // just the actions of the user.
    std::function<int(TInpGarmDlg &)> user;
    SetExecModalHook([&](QDialog &d) {
        auto &g = dynamic_cast<TInpGarmDlg &>(d);
        // The dialog's state is noted before anything is changed, so it shows what the row preset.
        seen = {g.LabelName->text(), g.RadioButton1->isChecked(), g.RxSpinEditK1->value(), g.RxSpinEditK2->value(), g.RxSpinEditVal->value(), 0};
        // The shaft box is limited to 2, so 3 becomes 2. This is why the accepted synchronous rows
        // below end in Г2.
        g.RxSpinEditVal->setValue(3);  // above the method's two shafts
        seen.refusedShaft = g.RxSpinEditVal->value();
        return user(g);
    });
    auto doubleClick = [&](int row) {
        dlg.Modified = false;
        // The signal is emitted directly, and its handler runs the dialog through the hook before
        // emit returns.
        emit dlg.ListGarm->itemDoubleClicked(dlg.ListGarm->item(row));
    };

    user = [](TInpGarmDlg &g) {
        g.RxSpinEditK1->setValue(2.5);
        return int(QDialog::Accepted);
    };
    doubleClick(0);
    EXPECT_EQ(seen.name, "1Л2");
    EXPECT_TRUE(seen.sync);
    EXPECT_DOUBLE_EQ(seen.k1, 12);
    EXPECT_EQ(seen.shaft, 1);
    EXPECT_EQ(seen.refusedShaft, 2);
    // 2.5 comes from the user step and Г2 from the limited shaft number, replacing 12.00Г1.
    EXPECT_EQ(dlg.ListGarm->item(0)->text(), "1Л2-2.50Г2");
    EXPECT_EQ(dlg.ListGarm->currentRow(), 0);
    EXPECT_TRUE(dlg.Modified);

    // The row arrives in the fixed frequency mode with 150; the handler switches the mode before
    // K1 is set, and the 150 must vanish from the new text.
    user = [](TInpGarmDlg &g) {
        g.RadioButton1Click();
        g.RxSpinEditK1->setValue(4);
        return int(QDialog::Accepted);
    };
    doubleClick(1);
    EXPECT_FALSE(seen.sync);
    EXPECT_DOUBLE_EQ(seen.k2, 150);
    EXPECT_EQ(dlg.ListGarm->item(1)->text(), "ДАВЛЕНИЕ-4.00Г2");

    user = [](TInpGarmDlg &g) {
        g.RadioButton2Click();
        g.RxSpinEditK2->setValue(50);
        return int(QDialog::Rejected);
    };
    doubleClick(2);
    EXPECT_EQ(dlg.ListGarm->item(2)->text(), "1М1-");  // cancelled: unchanged
    EXPECT_FALSE(dlg.Modified);
    // The same actions as in the cancelled step, now accepted, so the difference lies in the
    // result alone. The fixed frequency gives a row without Г.
    user = [](TInpGarmDlg &g) {
        g.RadioButton2Click();
        g.RxSpinEditK2->setValue(50);
        return int(QDialog::Accepted);
    };
    doubleClick(2);
    EXPECT_EQ(dlg.ListGarm->item(2)->text(), "1М1-50.00");

    // the saved method holds the rows as edited
    dlg.Run.MtdFile = t.tmp.path() + "/M.MTD";
    EXPECT_EQ(dlg.ToMetodik().Harmonics, QStringList({"1Л2-2.50Г2", "ДАВЛЕНИЕ-4.00Г2", "1М1-50.00"}));
}

TEST(MetodikEditor, MinimumsConvertBetweenTimeSignalAndSpectrum)
{
    TEditor t;
    TMetodikDlg dlg(nullptr, t.rules);
    // Samples = lines x 2.56, step = 1 / upper frequency, length = samples x step. For 200 lines
    // and 1000 Hz that is 512, 0.001 and 0.512. In the last case 1/3000 is rounded to 0.000333, so
    // the way back gives 1/0.000333 = 3003 Hz and 3003/150 = 20.02.
    struct Case {
        double fmax, lines, fstep;  // the spectrum's minimums before the switch
        int samples;
        double step, length;        // the time signal's after it
        double fmaxBack, linesBack, fstepBack;
    } cases[] = {
        {1000, 200, 5, 512, 0.001, 0.512, 1000, 200, 5},
        {2000, 400, 5, 1024, 0.0005, 0.512, 2000, 400, 5},
        {5000, 1600, 3.125, 4096, 0.0002, 0.8192, 5000, 1600, 3.125},
        {3000, 150, 20, 384, 0.000333, 0.127872, 3003, 150, 20.02},  // the steps round to their boxes
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fmax);
        dlg.RadioSpectr->setChecked(true);
        // The order matters because the boxes are linked: changing the step or the lines
        // recalculates the upper frequency. With 3.125 and then 1600 it is already 5000, so
        // setting it last disturbs nothing.
        dlg.SpinSpcStep->setValue(c.fstep);
        dlg.SpinSpcLines->setValue(c.lines);
        dlg.SpinSpcFMax->setValue(c.fmax);
        dlg.Modified = false;
        dlg.RadioSignal->click();
        EXPECT_TRUE(dlg.Modified);
        EXPECT_FALSE(dlg.GroupSign->isHidden());
        EXPECT_TRUE(dlg.GroupSpectr->isHidden());
        EXPECT_EQ(dlg.SpinSigSamples->value(), c.samples);
        EXPECT_NEAR(dlg.SpinSigStep->value(), c.step, 1e-12);
        // The length box holds four decimals, so 384 x 0.000333 = 0.127872 is expected as 0.1279.
        EXPECT_NEAR(dlg.SpinSigLength->value(), std::round(c.length * 1e4) / 1e4, 1e-12);
        // Going back converts from the rounded boxes, not from the remembered spectrum values,
        // hence the separate expectations for the return.
        dlg.RadioSpectr->click();
        EXPECT_TRUE(dlg.GroupSign->isHidden());
        EXPECT_FALSE(dlg.GroupSpectr->isHidden());
        EXPECT_NEAR(dlg.SpinSpcFMax->value(), c.fmaxBack, 1e-9);
        EXPECT_NEAR(dlg.SpinSpcLines->value(), c.linesBack, 1e-9);
        EXPECT_NEAR(dlg.SpinSpcStep->value(), c.fstepBack, 1e-9);
    }
}

TEST(MetodikEditor, AMinimumChangedSetsTheOneThatFollowsFromIt)
{
    TEditor t;
    TMetodikDlg dlg(nullptr, t.rules);
    TMetodik m = TMetodikDlg::FormDefaults();
    m.NeedTimeSignal = true;
    dlg.FromMetodik(m);
    // With the default step of 0.001 the length becomes 1024 x 0.001 = 1.024; halving the step
    // then halves it to 0.512.
    dlg.SpinSigSamples->setValue(1024);  // length = samples x step
    EXPECT_NEAR(dlg.SpinSigLength->value(), 1.024, 1e-12);
    dlg.SpinSigStep->setValue(0.0005);
    EXPECT_NEAR(dlg.SpinSigLength->value(), 0.512, 1e-12);
    dlg.SpinSigLength->setValue(0.2);  // samples = length / step, nearest
    EXPECT_EQ(dlg.SpinSigSamples->value(), 400);
    // The box rounds this to 0.2003, and 0.2003 / 0.0005 = 400.6 gives 401 samples. Those would
    // make 0.2005, but the length must not be recalculated from them, or typing would change under
    // the user's hands.
    dlg.SpinSigLength->setValue(0.20031);
    EXPECT_EQ(dlg.SpinSigSamples->value(), 401);
    EXPECT_NEAR(dlg.SpinSigLength->value(), 0.2003, 1e-12);  // what was typed stays

    dlg.SpinSpcFMax->setValue(2000);  // lines = upper frequency / step, nearest
    EXPECT_NEAR(dlg.SpinSpcLines->value(), 400, 1e-12);
    // 2003 / 5 = 400.6 gives 401 lines, and the upper frequency stays 2003 although 401 x 5 is
    // 2005.
    dlg.SpinSpcFMax->setValue(2003);
    EXPECT_NEAR(dlg.SpinSpcLines->value(), 401, 1e-12);
    EXPECT_NEAR(dlg.SpinSpcFMax->value(), 2003, 1e-12);
    dlg.SpinSpcLines->setValue(100);  // upper frequency = lines x step
    EXPECT_NEAR(dlg.SpinSpcFMax->value(), 500, 1e-12);
    dlg.SpinSpcStep->setValue(2.5);
    EXPECT_NEAR(dlg.SpinSpcFMax->value(), 250, 1e-12);

    // reading a method converts nothing: its values stand as written
    m.SigSamples = 2048;
    m.SigStep = 0.001;
    m.SigLength = 0.5;
    m.SpcFMax = 1000;
    m.SpcLines = 800;
    m.SpcStep = 5;
    dlg.FromMetodik(m);
    EXPECT_EQ(dlg.SpinSigSamples->value(), 2048);
    EXPECT_NEAR(dlg.SpinSigLength->value(), 0.5, 1e-12);
    EXPECT_NEAR(dlg.SpinSpcFMax->value(), 1000, 1e-12);
    EXPECT_NEAR(dlg.SpinSpcLines->value(), 800, 1e-12);
}

TEST(MetodikEditor, ANewFormHoldsItsDefaultsUnchangedAndEveryChangeCounts)
{
    TEditor t;
    TMetodikDlg dlg(nullptr, t.rules);
    // Filling the form with its defaults sets the same boxes as a user would, but must not count
    // as a change.
    EXPECT_FALSE(dlg.Modified);
    const TMetodik m = dlg.ToMetodik();
    EXPECT_EQ(m.FreqFrom, (std::array<int, 3>{1, 3, 5}));
    EXPECT_EQ(m.FreqTo, (std::array<int, 3>{2, 4, 6}));
    EXPECT_FALSE(m.NeedTimeSignal);
    EXPECT_FALSE(m.Synchronous || m.ReportHeader || m.MethodName || m.Envelope || m.Cepstrum);
    EXPECT_TRUE(dlg.GroupSign->isHidden());
    EXPECT_FALSE(dlg.GroupSpectr->isHidden());
    EXPECT_TRUE(dlg.GroupEnv->isHidden());
    // Each entry sets a value other than the default, since Qt signals a change only when the
    // value differs. The name goes into the trace, so a failure tells which control is not
    // connected.
    std::vector<std::pair<const char *, std::function<void()>>> changes = {
        {"shafts", [&] { dlg.SpinShafts->setValue(2); }},
        {"mode", [&] { dlg.ComboFreqMode->setCurrentIndex(2); }},
        {"from", [&] { dlg.SpinFrom[1]->setValue(7); }},
        {"level", [&] { dlg.SpinHarmLevel->setValue(7.5); }},
        {"sync range", [&] { dlg.SpinSync->setValue(0.7); }},
        {"synchronous", [&] { dlg.CheckSync->setChecked(true); }},
        {"envelope", [&] { dlg.CheckEnvelope->setChecked(true); }},
        {"cepstrum", [&] { dlg.CheckCepstrum->setChecked(true); }},
        {"header", [&] { dlg.CheckHeader->setChecked(true); }},
        {"lines", [&] { dlg.SpinSpcLines->setValue(300); }},
    };
    for (auto &[what, change] : changes) {
        SCOPED_TRACE(what);
        // The flag is reset before every entry; otherwise the first change would hide the missing
        // connection of a later one.
        dlg.Modified = false;
        change();
        EXPECT_TRUE(dlg.Modified);
    }
    // The changes add up on one dialog, so the envelope box is still ticked here.
    EXPECT_FALSE(dlg.GroupEnv->isHidden());  // the filter shows with the envelope
}

TEST(MetodikEditor, ThePassportGivesTheShaftCountAndPointRange)
{
    TEditor t;
    // The second case gives three speeds but no item 10, and the count stays 1: it is taken from
    // that item and not guessed from the speeds. The third has the count without speeds.
    struct Case {
        const char *what;
        std::vector<std::pair<int, QByteArray>> items;
        int shafts;
    } cases[] = {
        {"two shafts, three speeds", {{3, sample::Real48Items({1500, 3000, 0})}, {10, QByteArray(1, char(2))}}, 2},
        {"no shaft count", {{3, sample::Real48Items({1500, 3000, 750})}}, 1},
        {"three shafts", {{10, QByteArray(1, char(3))}}, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString psp = t.tmp.path() + "/P.PSP";
        QFile f(psp);
        // The same file is rewritten in every case; the one from the last case remains for the
        // part after the loop.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(sample::BinaryPassport("Насос", 5, c.items));
        f.close();
        TMetodikDlg dlg(nullptr, t.rules);
        dlg.ReadPassport(psp);
        EXPECT_EQ(dlg.SpinShafts->value(), c.shafts);
        EXPECT_EQ(dlg.Run.PointCount, 5);
        // The passport's five points also become the upper limit of the boxes that map rule
        // points.
        EXPECT_EQ(dlg.EditPoint[0]->maximum(), 5);
        EXPECT_FALSE(dlg.Modified);  // read, not changed by the user
    }

    // a method read before the passport: the passport's narrower point range changes nothing
    t.Rule("A.RUL", ";Подшипник\r\n;1 (Количество точек правила)\r\nПИШИТЕКСТ \"а\"\r\n");
    TMetodik m;
    m.Name = "Насосная";
    TRulesInfo r;
    r.FileName = "A.RUL";
    // Points 6 and 7 lie above the passport's limit of 5, so they reveal whether narrowing the
    // boxes writes limited values back.
    r.PointMap = {1, 2, 6, 7};
    m.Rules.push_back(r);
    const QString mtd = t.tmp.path() + "/M.MTD";
    ASSERT_TRUE(WriteMetodikFile(mtd, m));
    TMetodikDlg dlg(nullptr, t.rules);
    ASSERT_TRUE(dlg.LoadMetodik(mtd));
    dlg.ReadPassport(t.tmp.path() + "/P.PSP");  // the last case's: five points
    EXPECT_FALSE(dlg.Modified);
    // The boxes may limit what they show, but the rule's stored map must still be 1, 2, 6, 7, and
    // the method counts as unchanged.
    EXPECT_EQ(dlg.MethodRules()[0].PointMap, (std::array<std::uint8_t, 4>{1, 2, 6, 7}));
}

TEST(MetodikEditor, APercentageBandReachesTwentyAtMost)
{
    TEditor t;
    // Only mode 1 limits the band to 20: 35 becomes 20 while 20 and 7 stay. Modes 0 and 2 keep 35,
    // and mode 2 even 5000.
    struct Case {
        int mode, typed, kept;
    } cases[] = {{1, 35, 20}, {1, 20, 20}, {1, 7, 7}, {2, 35, 35}, {2, 5000, 5000}, {0, 35, 35}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.typed);
        TMetodikDlg dlg(nullptr, t.rules);
        // The mode is set before the value, so its limit is already in force when the number
        // arrives.
        dlg.ComboFreqMode->setCurrentIndex(c.mode);
        dlg.SpinTo[1]->setValue(c.typed);
        EXPECT_EQ(dlg.SpinTo[1]->value(), c.kept);
        EXPECT_EQ(dlg.SpinFrom[1]->value(), 3);  // the other boxes stay
    }
    // a band read with the percentage mode, and a frequency band switched to percentages
    TMetodik m = TMetodikDlg::FormDefaults();
    m.FreqMode = 1;
    // Just the 30 exceeds the limit and is read as 20; the 10 and the 5 stay.
    m.FreqFrom = {30, 10, 5};
    TMetodikDlg dlg(nullptr, t.rules);
    dlg.FromMetodik(m);
    EXPECT_EQ(dlg.ToMetodik().FreqFrom, (std::array<int, 3>{20, 10, 5}));
    m.FreqMode = 2;
    m.FreqFrom = {100, 10, 5};
    // The previous method left the limit at 20, so loading must apply the new mode before the
    // bands, or 100 would be cut to 20.
    dlg.FromMetodik(m);
    EXPECT_EQ(dlg.ToMetodik().FreqFrom[0], 100);
    // Switching the mode by hand lowers the limit, and the stored 100 is brought down to 20 with
    // it.
    dlg.ComboFreqMode->setCurrentIndex(1);
    EXPECT_EQ(dlg.ToMetodik().FreqFrom[0], 20);
}

}  // namespace
