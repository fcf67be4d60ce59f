// The cold-misalignment entry dialog with the real message box: after a refused "OK" the user is
// back on the cell the message names, ready to type over it.
#include "KestDiag/ui/EvolDialogs.h"
#include "widgets/MsgDlg.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Answers the next message box with its OK button once it is up; its text is kept. The watch
// ends with `owner`.
void AnswerTheMessage(QObject *owner, QString &text)
{
    auto *timer = new QTimer(owner);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, &text] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        text = box->text();
        timer->deleteLater();
        for (QAbstractButton *b : box->buttons())
            if (b->text() == QStringLiteral("OK"))
                b->click();
    });
    timer->start();
}

// Runs the event loop until `done` holds or a few seconds have passed.
template <class F>
bool WaitFor(F done, int ms = 5000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

bool FocusInGrid(const QTableWidget *grid)
{
    const QWidget *f = QApplication::focusWidget();
    return f && (f == grid || grid->isAncestorOf(f));
}

}  // namespace

TEST(ColdMisalDlg, ARefusedCellTakesTheFocusAndIsSelected)
{
    RegisterShellMsgDlg();
    struct TCase {
        const char *text;
        int row, column;
    } cases[] = {
        {"abc", 0, 2},
        {"1e300", 1, 1},
        {"100.5", 1, 2},   // beyond the limit
        {"-101.0", 0, 1},  // beyond it the other way
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.text);
        QString message;
        TRascDlg dlg;
        const double v[] = {0, 0.1, 0.2}, p[] = {0, 0.3, 0.4};
        dlg.Fill(2, v, p);
        dlg.show();
        dlg.activateWindow();
        ASSERT_TRUE(WaitFor([&] { return dlg.isActiveWindow(); }));
        dlg.StringGrid1->item(c.row, c.column)->setText(QString::fromUtf8(c.text));
        // Another refused cell further on: the first one named gets the focus.
        dlg.StringGrid1->item(1, 2)->setText(c.row == 1 && c.column == 2 ? QStringLiteral("100.5") : QStringLiteral("xyz"));
        dlg.OKBtn->setFocus();
        AnswerTheMessage(&dlg, message);
        dlg.OKBtn->click();
        ASSERT_TRUE(dlg.isVisible());
        EXPECT_TRUE(message.contains(QString::fromUtf8("\"") + QString::fromUtf8(c.text) + u'"')) << message.toStdString();
        EXPECT_TRUE(WaitFor([&] { return dlg.isActiveWindow() && FocusInGrid(dlg.StringGrid1); }))
            << "focus on " << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
        // A late activation of the dialog does not take the focus back to the button.
        WaitFor([] { return false; }, 100);
        EXPECT_TRUE(FocusInGrid(dlg.StringGrid1));
        EXPECT_FALSE(dlg.OKBtn->hasFocus());
        EXPECT_EQ(dlg.StringGrid1->currentRow(), c.row);
        EXPECT_EQ(dlg.StringGrid1->currentColumn(), c.column);
        const QList<QTableWidgetItem *> selected = dlg.StringGrid1->selectedItems();
        ASSERT_EQ(selected.size(), 1);
        EXPECT_EQ(selected.front(), dlg.StringGrid1->item(c.row, c.column));
    }
}
