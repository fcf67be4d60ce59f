// The shaft speed dialog and the harmonic frequency dialog of the method editor.
#include "Metodik/ui/MetodikDialogs.h"

#include "widgets/Help.h"
#include "widgets/WidgetSeam.h"

#include <QDoubleSpinBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <gtest/gtest.h>

namespace {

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
    box->selectAll();
    auto key = [box](int code, const QString &t) {
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, t), release(QEvent::KeyRelease, code, Qt::NoModifier, t);
        QApplication::sendEvent(box, &press);
        QApplication::sendEvent(box, &release);
    };
    for (const QChar ch : text)
        key(ch.isDigit() ? Qt::Key_0 + ch.digitValue() : ch == '.' ? Qt::Key_Period : ch == '-' ? Qt::Key_Minus : Qt::Key_unknown, QString(ch));
    key(Qt::Key_Return, QString());
}

TEST(ShaftSpeedDialog, HzAndRpmFollowEachOtherOnEveryShaft)
{
    TEditFirstDlg dlg;
    dlg.ShaftCount = 3;
    for (int s = 0; s < 3; ++s) {
        SCOPED_TRACE(s);
        dlg.EditHz[s]->setValue(24.5);
        EXPECT_DOUBLE_EQ(dlg.EditRpm[s]->value(), 1470);
        dlg.EditRpm[s]->setValue(3000);
        EXPECT_DOUBLE_EQ(dlg.EditHz[s]->value(), 50);
    }
    // the shafts are independent of each other
    dlg.EditHz[1]->setValue(10);
    EXPECT_DOUBLE_EQ(dlg.EditRpm[0]->value(), 3000);
    EXPECT_DOUBLE_EQ(dlg.EditRpm[2]->value(), 3000);
    // a value finer than the rpm field shows stays as set: the rpm field does not set it back
    dlg.EditHz[0]->setValue(24.755);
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
    struct Case {
        int count, height, frame, buttonsY;
    } cases[] = {{1, 211, 156, 170}, {2, 261, 206, 220}, {3, 311, 256, 270}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.count);
        std::array<double, 3> seen{}, typed{};
        bool hidden[3] = {};
        int height = 0, frame = 0, buttonsY = 0;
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
                hidden[s] = dlg.EditHz[s]->isHidden() && dlg.EditRpm[s]->isHidden();
            }
            dlg.BitBtnEdit->click();
            for (int s = 0; s < c.count; ++s)
                dlg.EditRpm[s]->setValue(600 * (s + 1));  // 10, 20, 30 Hz
            typed = {dlg.EditHz[0]->value(), dlg.EditHz[1]->value(), dlg.EditHz[2]->value()};
            return int(QDialog::Accepted);
        });
        std::array<double, 3> f{24.75, 12.5, 8};
        EXPECT_EQ(AskShaftFreqs(f, c.count), QDialog::Accepted);
        EXPECT_EQ(height, c.height);
        EXPECT_EQ(frame, c.frame);
        EXPECT_EQ(buttonsY, c.buttonsY);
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
    EXPECT_NE(AskShaftFreqs(f, 1), QDialog::Accepted);
    EXPECT_DOUBLE_EQ(f[0], 24.75);
}

TEST(ShaftSpeedDialog, TypedValuesAndHelp)
{
    THooks hooks;
    std::vector<int> help;
    SetHelpHook([&](int context) { help.push_back(context); });
    TEditFirstDlg dlg;
    dlg.ShaftCount = 1;
    dlg.show();
    Type(dlg.EditRpm[0], "3000");  // locked: typing changes nothing
    EXPECT_DOUBLE_EQ(dlg.EditHz[0]->value(), 0);
    dlg.BitBtnEdit->click();
    Type(dlg.EditRpm[0], "3000");
    EXPECT_DOUBLE_EQ(dlg.EditHz[0]->value(), 50);
    Type(dlg.EditHz[0], "24.5");
    EXPECT_DOUBLE_EQ(dlg.EditRpm[0]->value(), 1470);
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
        EXPECT_EQ(dlg.LabelName->text(), QString::fromUtf8(c.row).section('-', 0, 0));
        EXPECT_EQ(dlg.RadioButton1->isChecked(), c.sync);
        EXPECT_EQ(dlg.RadioButton2->isChecked(), !c.sync);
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
        Type(dlg.RxSpinEditVal, "3");
        EXPECT_EQ(dlg.RxSpinEditVal->value(), maxShaft);
        Type(dlg.RxSpinEditK1, "2.5");
        EXPECT_EQ(dlg.RowText(), QString("1Л1-2.50Г%1").arg(maxShaft));
    }
    TInpGarmDlg dlg;
    dlg.SetRow("Y-", 3);
    dlg.RadioButton2->click();
    EXPECT_TRUE(dlg.GroupBox1->isHidden());
    dlg.RxSpinEditK2->setValue(49.996);
    EXPECT_EQ(dlg.RowText(), "Y-50.00");
    dlg.RadioButton1->click();
    EXPECT_FALSE(dlg.GroupBox1->isHidden());
    EXPECT_TRUE(dlg.GroupBox2->isHidden());
    EXPECT_EQ(dlg.RowText(), "Y-1.00Г1");
}

}  // namespace
