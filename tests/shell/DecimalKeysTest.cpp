#include "shell/KeltorApplication.h"

#include <QDoubleSpinBox>
#include <QLocale>
#include <QLineEdit>
#include <QKeyEvent>
#include <QApplication>

#include <gtest/gtest.h>

namespace {

// Types the text into the widget key by key, as the keyboard would.
void Type(QWidget *widget, const QString &text)
{
    for (const QChar ch : text) {
        const int key = ch == u'.' ? Qt::Key_Period : ch == u',' ? Qt::Key_Comma : ch == u'-' ? Qt::Key_Minus : Qt::Key_0 + ch.digitValue();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(ch));
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(widget, &press);
        QApplication::sendEvent(widget, &release);
    }
}

}  // namespace

// A fractional spin box of the program takes either separator key as its own decimal separator,
// in the program's Russian locale and in a box that keeps the C locale.
TEST(DecimalKeys, EitherSeparatorTypesTheBoxsOwn)
{
    ApplyProcessSettings();
    const struct {
        bool cLocale;
        const char *typed;
        double value;
    } cases[] = {
        {false, "2.5", 2.5}, {false, "2,5", 2.5}, {false, "-0.75", -0.75}, {true, "2,5", 2.5}, {true, "2.5", 2.5},
    };
    for (const auto &c : cases) {
        QDoubleSpinBox box;
        if (c.cLocale)
            box.setLocale(QLocale::c());
        box.setRange(-100, 100);
        box.setDecimals(2);
        box.show();
        box.setFocus();
        box.findChild<QLineEdit *>()->selectAll();
        Type(&box, QString::fromLatin1(c.typed));
        box.interpretText();
        EXPECT_DOUBLE_EQ(box.value(), c.value) << c.typed << (c.cLocale ? " in the C locale" : " in the Russian locale");
    }
}
