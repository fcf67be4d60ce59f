// The signal view's clipboard commands (the samples as text, the picture), its system menu
// and the polar plot of the stretch between its cursors.
#include "views/Child.h"
#include "views/ViewHost.h"

#include "core/Helpers.h"
#include "core/Log.h"
#include "core/ResText.h"
#include "core/SignalTypes.h"
#include "views/PolarDlg.h"
#include "views/ViewDialogs.h"
#include "widgets/WidgetSeam.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMdiSubWindow>
#include <QMenu>
#include <QShowEvent>
#include <algorithm>
#include <cmath>

namespace {

// Puts the signal's samples on the clipboard as tab-separated text, or its drawing as an image.
// When the view is shown, showEvent adds three commands to the system menu of the MDI subwindow
// around it. A chosen entry goes to the host first if that subwindow is maximized, and otherwise
// to SystemCommand, which calls CopyValues or CopyPicture. ValuesText reads the samples under the
// data lock and builds the text line by line. ShowPolar passes the samples between the two cursor
// markers to a modal dialog.
constexpr int kTextCopyAll = 703;
constexpr int kTextCopyPicture = 704;
constexpr int kTextCopyBetween = 705;
// The program writes numbers as in the Russian locale.
constexpr QChar kDecimalSeparator = QLatin1Char(',');
constexpr int kMaxLineLength = 64;
constexpr qsizetype kMaxClipboardText = 16776192;

}  // namespace

QString TFormChildAxs::ValuesText(bool all)
{
    if (!DataLevel || Header.PointCount < 1)
        return QString();
    int a = 1, b = Header.PointCount;
    if (!all) {
        // Sample numbers start at 1. Cursors at 900 and 200 give the range 200 to 900 after the
        // swap; with the second cursor off, the range runs from the main cursor to the last
        // sample.
        a = Markers[mkMainCursor].Index;
        b = SecondCursorOn ? Markers[mkSecondCursor].Index : int(Header.PointCount);
        if (a > b)
            std::swap(a, b);
        a = std::clamp(a, 1, int(Header.PointCount));
        b = std::clamp(b, 1, int(Header.PointCount));
    }
    const bool spectrum = IsSpectrumKind(Header.SignalType);
    QString text;
    DataLevel->LockData();
    try {
        // The limit counts characters and is tested before each line, so the text can pass it by
        // one line at most.
        for (int i = a; i <= b && text.size() <= kMaxClipboardText; ++i) {
            try {
                QString line = FloatToShortText(10, DataLevel->GetX(i)) + QLatin1Char('\t') + FloatToShortText(10, DisplayValue(i));
                // Spectra get a third column, the phase turned from degrees into radians: 180
                // becomes 3.14159.
                if (spectrum)
                    line += QLatin1Char('\t') + FloatToShortText(10, DataLevel->GetPhase(i) * M_PI / 180);
                line.truncate(kMaxLineLength);
                line.replace(QLatin1Char('.'), kDecimalSeparator).replace(QLatin1Char(','), kDecimalSeparator);
                text += line + QLatin1String("\r\n");
            } catch (...) {
                LogCaught("TFormChildAxs::ValuesText");
                // A line that cannot be made is left out.
            }
        }
    } catch (...) {
        LogCaught("TFormChildAxs::ValuesText");
    }
    // Both handlers swallow the exception, so the unlock is reached after a failure too, and the
    // lines made so far are returned.
    DataLevel->UnlockData();
    return text;
}

void TFormChildAxs::CopyValues(bool all)
{
    const QString text = ValuesText(all);
    // A signal without points still replaces the clipboard's text with an empty one; only a view
    // without data leaves it alone.
    if (DataLevel)
        QApplication::clipboard()->setText(text);
}

void TFormChildAxs::CopyPicture()
{
    try {
        QApplication::clipboard()->setImage(RenderPicture());
    } catch (...) {
        LogCaught("TFormChildAxs::CopyPicture");
    }
}

void TFormChildAxs::SystemCommand(int command)
{
    switch (command) {
    case cmCopyAllValues: CopyValues(true); break;
    case cmCopyCursorValues: CopyValues(false); break;
    case cmCopyPicture: CopyPicture(); break;
    default: break;
    }
}

void TFormChildAxs::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The copy commands join the window's system menu once.
    auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget());
    if (!sub || !sub->systemMenu() || sub->property("keltorCopyMenu").toBool())
        return;
    // The mark sits on the subwindow because showEvent runs at every show; without it the entries
    // would be added again each time.
    sub->setProperty("keltorCopyMenu", true);
    QMenu *menu = sub->systemMenu();
    menu->addSeparator();
    const std::pair<int, int> items[] = {{kTextCopyAll, cmCopyAllValues}, {kTextCopyBetween, cmCopyCursorValues}, {kTextCopyPicture, cmCopyPicture}};
    for (auto [textNo, command] : items) {
        QAction *a = menu->addAction(LoadResText(textNo));
        a->setObjectName(QStringLiteral("SystemCommand%1").arg(command));
        const int c = command;
        connect(a, &QAction::triggered, this, [this, c] {
            auto *frame = qobject_cast<QMdiSubWindow *>(parentWidget());
            if (frame && frame->isMaximized() && Host().FrameMenuCommand(c))
                return;
            SystemCommand(c);
        });
    }
}

void TFormChildAxs::ShowPolar()
{
    if (!DataLevel)
        return;
    int first = Markers[mkMainCursor].Index, last = Markers[mkSecondCursor].Index;
    if (first > last)
        std::swap(first, last);
    // The block length is the number of samples in the first screen column: a column holding
    // samples 1 to 12 gives 12. It never falls below 1.
    const int perBlock = Columns.Count >= 1 ? std::max(1, Columns.Last[1] - Columns.First[1] + 1) : 1;
    TPolarDlg dlg(this);
    dlg.SetData(DataLevel, first, perBlock, last);
    if (dlg.Ready())
        ExecModal(dlg);
}
