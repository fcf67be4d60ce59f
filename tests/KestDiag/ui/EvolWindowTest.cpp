/*
 * Runs the evolution dialogs and the command behind them with no user present. Each modal dialog
 * goes to a hook set by the case, which recognises it by its type, fills or checks its widgets and
 * returns the result a user would have given. The first cases build a dialog and press its buttons
 * directly. The command cases enter through ShowEvolution or TEvolDlg::Open on a TEvolMachine,
 * whose collected messages show what the user was told. A hook must be set before the call that
 * opens the dialog, and it keeps references to locals of its case.
 */
#include "KestDiag/EvolTestSupport.h"

#include "KestDiag/ui/EvolCommands.h"
#include "KestDiag/ui/EvolDialogs.h"
#include "KestDiag/ui/EvolDlg.h"
#include "Metodik/ui/MetodikDialogs.h"
#include "archive/ArchiveEntries.h"
#include "core/ResText.h"
#include "platform/DialogSeam.h"
#include "widgets/WidgetSeam.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPrintPreviewDialog>
#include <QProgressBar>
#include <QPrinter>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using evoltest::TEvolMachine;

namespace {

// Prints go to a PDF file in a folder of the case.
struct TPdfPrinter {
    QTemporaryDir out;
    // The source holds this object's address, so the object has to stay in place and outlive the
    // prints. The destructor takes the source away before the folder goes.
    TPdfPrinter()
    {
        SetPrinterSource([this](QPrinter &p) {
            p.setOutputFormat(QPrinter::PdfFormat);
            p.setOutputFileName(out.filePath("print.pdf"));
            return true;
        });
    }
    ~TPdfPrinter() { SetPrinterSource({}); }
};

// Builds a list line by columns: the two blanks take 0 and 1, the title takes 31 characters from
// column 2, and the speeds start at column 33 with 8 characters each. The checks on mid() and
// size() below count on this layout.
QString Line(const QString &speeds) { return QStringLiteral("  ") + EvolZamerTitle(QStringLiteral("  1"), EncodeDate(2024, 1, 5)) + speeds; }

}  // namespace

// Goes through one, two and three shafts, since both the dialog's height and the length of the
// line depend on the count. The height grows by 50 a shaft: 211, 261, 311.
TEST(EvolListDlg, CorrectionShrinksTheSpeedDialogAndRewritesTheLine)
{
    struct TCase {
        int shafts;
        int height;
        bool third;
    };
    for (const TCase t : {TCase{1, 211, false}, TCase{2, 261, false}, TCase{3, 311, true}}) {
        TOborListDlg dlg;
        dlg.ShaftCount = t.shafts;
        const QString speeds = t.shafts == 1 ? QStringLiteral("  1500.0") : t.shafts == 2 ? QStringLiteral("  1500.0  3000.0") : QStringLiteral("  1500.0  3000.0   750.0");
        dlg.ListBox1->addItem(Line(speeds));
        dlg.ListBox1->setCurrentRow(0);
        int asked = 0;
        // The hook answers every correction of the pass, so the expected start value depends on
        // the count: 1500 from the original line at first, then the 2985 entered the time before.
        SetExecModalHook([&](QDialog &d) {
            auto *speed = dynamic_cast<TEditFirstDlg *>(&d);
            if (!speed)
                return int(QDialog::Rejected);
            ++asked;
            EXPECT_EQ(speed->height(), t.height) << t.shafts;
            // The title is the line without its two leading columns and without the speeds, so a
            // mark in column 0 never gets into the caption.
            EXPECT_EQ(speed->windowTitle(), Line(QString()).mid(2, 31));
            EXPECT_EQ(speed->EditRpm[0]->value(), asked == 1 ? 1500 : 2985);
            EXPECT_EQ(speed->EditRpm[2]->isVisibleTo(speed), t.third);
            speed->EditRpm[0]->setValue(2985);
            return int(QDialog::Accepted);
        });
        dlg.BitBtnEditClick();
        EXPECT_EQ(asked, 1);
        const QString line = dlg.ListBox1->item(0)->text();
        EXPECT_EQ(line.left(1), QStringLiteral("`"));
        // The first speed fills columns 33 to 40 as "  2985.0". Reading 7 characters from 34
        // leaves out its first blank.
        EXPECT_EQ(line.mid(34, 7), QStringLiteral(" 2985.0"));
        // The mark replaces a blank and adds no character, so the length stays 41, 49 or 57 for
        // one, two or three shafts.
        EXPECT_EQ(line.size(), 33 + 8 * t.shafts) << t.shafts;
        // A second correction keeps one mark; a cancelled one leaves the line.
        dlg.BitBtnEditClick();
        EXPECT_EQ(dlg.ListBox1->item(0)->text(), line);
        SetExecModalHook([](QDialog &) { return int(QDialog::Rejected); });
        dlg.BitBtnEditClick();
        EXPECT_EQ(dlg.ListBox1->item(0)->text(), line);
    }
}

// The results steer the command that runs the list: in the cases below mrYes leads to the
// condition report, mrRetry diagnoses again and mrOk goes on to the window. The dialog is shown
// again before each click because the click before has closed it.
TEST(EvolListDlg, ButtonsGiveTheirResults)
{
    TOborListDlg dlg;
    dlg.show();
    dlg.BitBtnDiag->click();
    EXPECT_EQ(dlg.result(), int(mrRetry));
    dlg.show();
    dlg.BitBtnREport->click();
    EXPECT_EQ(dlg.result(), int(mrYes));
    dlg.show();
    dlg.OKBtn->click();
    EXPECT_EQ(dlg.result(), int(mrOk));
}

// The arrays are counted from 1 and element 0 is a filler, so grid row 0 shows v[1] and p[1].
// Column 0 holds the fixed name, column 1 the v value and column 2 the p value.
TEST(EvolRascDlg, GridRowsAndStrictNumbers)
{
    TRascDlg dlg;
    const double v[] = {0, 0.1, 2, 3}, p[] = {0, -0.25, 5, 6};
    dlg.Fill(3, v, p);
    ASSERT_EQ(dlg.StringGrid1->rowCount(), 3);
    EXPECT_EQ(dlg.StringGrid1->item(0, 0)->text(), QString::fromUtf8("Муфта  1"));
    EXPECT_EQ(dlg.StringGrid1->item(2, 0)->text(), QString::fromUtf8("Муфта  3"));
    EXPECT_EQ(dlg.StringGrid1->item(0, 1)->text(), QStringLiteral("   0.100"));
    EXPECT_EQ(dlg.StringGrid1->item(0, 2)->text(), QStringLiteral("  -0.250"));
    EXPECT_FALSE(dlg.StringGrid1->item(0, 0)->flags() & Qt::ItemIsEditable);
    EXPECT_TRUE(dlg.StringGrid1->item(1, 1)->flags() & Qt::ItemIsEditable);
    // Of the six texts three are numbers: "1.25", " 1.25" with a leading blank, and "-2e-1". The
    // decimal comma, the trailing blank and the empty cell are refused.
    dlg.StringGrid1->item(0, 1)->setText(QStringLiteral("1,25"));
    dlg.StringGrid1->item(0, 2)->setText(QStringLiteral("1.25"));
    dlg.StringGrid1->item(1, 1)->setText(QStringLiteral(" 1.25"));
    dlg.StringGrid1->item(1, 2)->setText(QStringLiteral("1.25 "));
    dlg.StringGrid1->item(2, 1)->setText(QString());
    dlg.StringGrid1->item(2, 2)->setText(QStringLiteral("-2e-1"));
    // The arrays start with the old values, so a refused cell shows as an unchanged element: rv[1]
    // keeps 0.1, rp[2] keeps 5 and rv[3] keeps 3.
    double rv[] = {0, 0.1, 2, 3}, rp[] = {0, -0.25, 5, 6};
    dlg.ReadBack(3, rv, rp);
    EXPECT_EQ(rv[1], 0.1);
    EXPECT_EQ(rp[1], 1.25);
    EXPECT_EQ(rv[2], 1.25);
    EXPECT_EQ(rp[2], 5);
    EXPECT_EQ(rv[3], 3);
    EXPECT_EQ(rp[3], -0.2);
}

// "OK" with a cell that is no number or no offset a stand can have names the cells to the user
// and stays open on the first; the values of such cells are not taken.
TEST(EvolRascDlg, CellsNotTakenAreNamedAndOkStaysOpen)
{
    // The script answers the message box with OK and keeps its text, so the case can count the
    // boxes and read the cells they name.
    QStringList messages;
    SetDialogScript([&messages](TDialogRequest &r) {
        messages << r.Fields.value(QStringLiteral("Message")).toString();
        return int(mrOk);
    });
    TRascDlg dlg;
    const double v[] = {0, 0.1, 0.2}, p[] = {0, 0.3, 0.4};
    dlg.Fill(2, v, p);
    dlg.show();
    dlg.StringGrid1->item(0, 2)->setText(QStringLiteral("abc"));
    // This parses as a number but lies outside the range for an offset, so it takes the other way
    // to a refusal than "abc" does.
    dlg.StringGrid1->item(1, 1)->setText(QStringLiteral("1e300"));
    dlg.OKBtn->click();
    EXPECT_TRUE(dlg.isVisible()) << "the dialog stays for the correction";
    // Both cells are named in a single message, not in one box per cell.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(QString::fromUtf8("Муфта 1, поперечная: \"abc\""))) << messages[0].toStdString();
    EXPECT_TRUE(messages[0].contains(QString::fromUtf8("Муфта 2, вертикальная: \"1e300\""))) << messages[0].toStdString();
    // Row 0 comes before row 1, so the "abc" cell becomes the current one although the other
    // refused cell stands in an earlier column.
    EXPECT_EQ(dlg.StringGrid1->currentRow(), 0);
    EXPECT_EQ(dlg.StringGrid1->currentColumn(), 2);
    double rv[] = {0, 0.1, 0.2}, rp[] = {0, 0.3, 0.4};
    dlg.ReadBack(2, rv, rp);
    EXPECT_EQ(rp[1], 0.3);
    EXPECT_EQ(rv[2], 0.2) << "1e300 is not taken";
    // Corrected, OK closes.
    dlg.StringGrid1->item(0, 2)->setText(QStringLiteral("-0.35"));
    dlg.StringGrid1->item(1, 1)->setText(QStringLiteral("2.5"));
    messages.clear();
    dlg.OKBtn->click();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), int(mrOk));
    EXPECT_TRUE(messages.isEmpty());
    // The script refers to the local message list and must not outlive it.
    SetDialogScript({});
}

// Escape in an open cell editor normally ends just the editing. Here it has to close the whole
// dialog with mrCancel.
TEST(EvolRascDlg, EscapeInTheGridCancels)
{
    TRascDlg dlg;
    const double v[] = {0, 1}, p[] = {0, 2};
    dlg.Fill(1, v, p);
    dlg.show();
    dlg.StringGrid1->setFocus();
    dlg.StringGrid1->editItem(dlg.StringGrid1->item(0, 1));
    // The open editor should have the focus. Where the platform gives the focus to no widget, the
    // key goes to the grid instead.
    QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : dlg.StringGrid1;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), int(mrCancel));
}

TEST(EvolCommand, NothingMarkedIsTold)
{
    TEvolMachine m(2);
    ASSERT_TRUE(m.machine);
    // Fills ArchiveEntries.ShowEvolution, the entry through which the command is called here. It
    // is emptied at the end so that later cases do not find it installed.
    InstallEvolutionWindows();
    ASSERT_TRUE(ArchiveEntries.ShowEvolution);
    int shown = 0;
    SetExecModalHook([&](QDialog &) { return ++shown, int(QDialog::Rejected); });
    ArchiveEntries.ShowEvolution(m.machine);
    EXPECT_EQ(m.messages, QStringList{LoadResText(9451)});
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(m.speedQuestions, 0);
    ArchiveEntries.ShowEvolution = {};
}

// The mark on the machine itself stands for all its measurements, so the command gets past the
// "nothing marked" message and stops at the passport with its own message, before any dialog.
TEST(EvolCommand, AOnePointPassportOpensButIsNotShown)
{
    TEvolMachine m(2, 1);
    ASSERT_TRUE(m.machine);
    m.machine->Marked = true;  // a marked machine with no marked measurement
    int shown = 0;
    SetExecModalHook([&](QDialog &) { return ++shown, int(QDialog::Rejected); });
    ShowEvolution(m.machine);
    EXPECT_EQ(m.messages, QStringList{LoadResText(12027)});
    EXPECT_EQ(shown, 0);
}

// Follows the whole path: the list closes with mrYes, the report goes to the preview, the list
// opens again and closes with mrOk, and then the window shows. That makes two lists, one preview
// and one window.
TEST(EvolCommand, TheRunReportsAndShowsTheWindow)
{
    TEvolMachine m(5);
    TPdfPrinter printer;
    ASSERT_TRUE(m.machine);
    m.Zamer(2)->Marked = true;
    m.Zamer(5)->Marked = true;
    int lists = 0, previews = 0, windows = 0;
    SetExecModalHook([&](QDialog &d) {
        if (auto *list = dynamic_cast<TOborListDlg *>(&d)) {
            EXPECT_EQ(list->ListBox1->count(), 2);
            // Checked at both openings: the row chosen for the report is not kept, and the list
            // starts at its first line again.
            EXPECT_EQ(list->ListBox1->currentRow(), 0);
            EXPECT_EQ(list->Gauge1->value(), 100);
            EXPECT_EQ(list->ShaftCount, 3);
            if (++lists == 1) {
                list->ListBox1->setCurrentRow(1);
                return int(mrYes);  // the condition report of the 5th measurement
            }
            return int(mrOk);
        }
        if (dynamic_cast<QPrintPreviewDialog *>(&d))
            return ++previews, int(QDialog::Accepted);
        if (auto *w = dynamic_cast<TEvolDlg *>(&d)) {
            ++windows;
            EXPECT_EQ(w->ZamerCount, 2);
            EXPECT_EQ(w->ComboBoxZam1->count(), 2);
            // Positions in the boxes count the marked measurements, not all of them: measurement 5
            // is the second one marked and so stands at index 1.
            EXPECT_EQ(w->ComboBoxZam2->itemText(1).left(8), QString::fromUtf8("Замер  5"));
            EXPECT_EQ(w->ComboBoxTehParam->count(), 5);
            EXPECT_EQ(w->ComboBoxTehParam->itemText(0), QString::fromUtf8("по времени"));
            EXPECT_EQ(w->SelPoint, 1);
            EXPECT_EQ(w->Prich, 1);
            EXPECT_EQ(w->LabelZam->text(), QString::fromUtf8("Замер  2"));
            EXPECT_EQ(w->Label1->text(), QStringLiteral("02.01.24"));
            EXPECT_EQ(w->Label2->text(), QStringLiteral("05.01.24"));
            // Point labels are counted from 1. The machine has three points, so slot 4 holds no
            // label.
            for (int p = 1; p <= 3; ++p)
                EXPECT_EQ(w->PointLabels[std::size_t(p)]->text(), QString::number(p));
            EXPECT_EQ(w->PointLabels[4], nullptr);
            return int(QDialog::Rejected);
        }
        ADD_FAILURE() << "unexpected dialog";
        return int(QDialog::Rejected);
    });
    ShowEvolution(m.machine);
    EXPECT_EQ(lists, 2);
    EXPECT_EQ(previews, 1);
    EXPECT_EQ(windows, 1);
    EXPECT_TRUE(QFile::exists(m.unit + "/diagnos.txt"));
    EXPECT_TRUE(m.messages.isEmpty()) << m.messages.join("; ").toStdString();
}

// With nothing marked the window opens with no records. The selectors, the mouse press and the
// painting would normally look up a record, and each must cope with there being none.
TEST(EvolCommand, AWindowWithoutRecordsIndexesNothing)
{
    TEvolMachine m(2);
    ASSERT_TRUE(m.machine);
    TEvolDlg w;
    w.Open(m.machine);  // nothing selected
    EXPECT_EQ(w.ZamerCount, 0);
    EXPECT_EQ(w.ComboBoxZam1->count(), 0);
    w.ComboBoxPrich->setCurrentIndex(6);
    w.ComboBoxTehParam->setCurrentIndex(1);
    w.PaintPanel1MouseDown(60, 100);
    // grab() makes the window paint itself at once, so the drawing code runs without the window
    // being shown.
    const QImage shot = w.grab().toImage();
    EXPECT_FALSE(shot.isNull());
    EXPECT_TRUE(w.Label1->text().isEmpty());
    EXPECT_TRUE(w.Label3->text().isEmpty());
}

// The hook is entered again from within itself: the list branch calls BitBtnEditClick, which opens
// the speed dialog and so calls the hook for it.
TEST(EvolCommand, ACorrectedLineIsDiagnosedAgainBeforeTheWindowShows)
{
    TEvolMachine m(2);
    ASSERT_TRUE(m.machine);
    m.machine->Marked = true;
    int lists = 0;
    QString rerunLine;
    SetExecModalHook([&](QDialog &d) {
        if (auto *speed = dynamic_cast<TEditFirstDlg *>(&d)) {
            speed->EditRpm[0]->setValue(3000);
            speed->EditRpm[1]->setValue(1500);
            speed->EditRpm[2]->setValue(600);
            return int(QDialog::Accepted);
        }
        if (auto *list = dynamic_cast<TOborListDlg *>(&d)) {
            if (++lists == 1) {
                list->ListBox1->setCurrentRow(1);
                list->BitBtnEditClick();
                EXPECT_TRUE(list->ListBox1->item(1)->text().startsWith(u'`'));
                return int(mrRetry);
            }
            // After mrRetry the list comes back with the corrected speeds but with a blank in
            // column 0, since the new diagnosis has used up the mark.
            rerunLine = list->ListBox1->item(1)->text();
            EXPECT_EQ(list->ListBox1->currentRow(), 0);
            return int(mrOk);
        }
        return int(QDialog::Rejected);
    });
    TEvolDlg w;
    w.Open(m.machine);
    EXPECT_EQ(lists, 2);
    EXPECT_EQ(rerunLine.left(1), QStringLiteral(" "));
    // Three speeds of 8 characters less the first blank give 23.
    EXPECT_EQ(rerunLine.mid(34, 23), QStringLiteral(" 3000.0  1500.0   600.0"));
    ASSERT_TRUE(w.Rec(2) && w.Rec(2)->Matrix);
    // The matrix holds the speed in tenths: 3000.0 becomes 30000 and 600.0 becomes 6000. Record 1
    // was not corrected and must not take over the new speed.
    EXPECT_EQ(w.Rec(2)->Matrix->Row(1, 108).V, 30000);
    EXPECT_EQ(w.Rec(2)->Matrix->Row(3, 108).V, 6000);
    EXPECT_NE(w.Rec(1)->Matrix->Row(1, 108).V, 30000);
}
