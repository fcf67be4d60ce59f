/*
 * Keeps at most one harmonics window open, reached through the global ShowGarmForm. ShowWindow
 * creates or raises it and asks the active view for its markers; the view answers through
 * UpdateHarmonicsWindow, which sets ShowFlag and then has ShowMarkers fill the rows. Closing
 * clears the global, so later updates from views do nothing.
 */
#include "views/ShowGarmForm.h"

#include "core/Helpers.h"
#include "core/ResText.h"
#include "core/SignalTypes.h"
#include "widgets/ALed.h"
#include "views/Child.h"
#include "views/ViewHost.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPalette>
#include <QTableWidget>
#include <cmath>

TShowGarmForm *ShowGarmForm = nullptr;

namespace {
// One heading row plus a row for each of the 24 markers; it has to grow with kMarkerCount.
constexpr int kRows = 25;
QColor MarkerColor(std::int32_t c) { return QColor(int(ColorRed(c)), int(ColorGreen(c)), int(ColorBlue(c))); }
}  // namespace

TShowGarmForm::TShowGarmForm(QWidget *parent) : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowCloseButtonHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("ShowGarmForm"));
    // Closing also deletes the window, so a pointer kept elsewhere does not outlive it.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(LoadResText(1501));
    SGGarm = new QTableWidget(kRows, 4, this);
    SGGarm->setObjectName(QStringLiteral("SGGarm"));
    SGGarm->horizontalHeader()->hide();
    SGGarm->verticalHeader()->hide();
    SGGarm->setSelectionBehavior(QAbstractItemView::SelectRows);
    SGGarm->setEditTriggers(QAbstractItemView::NoEditTriggers);
    SGGarm->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    SGGarm->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    const int widths[] = {97, 120, 120, 89};
    for (int c = 0; c < 4; ++c)
        SGGarm->setColumnWidth(c, widths[c]);
    const int rowHeight = SGGarm->verticalHeader()->defaultSectionSize();
    for (int r = 0; r < kRows; ++r)
        SGGarm->setRowHeight(r, rowHeight);
    // With both scroll bars off, the table must be large enough for every row and column: the
    // widths add up to 426, plus 4 for the frame.
    SGGarm->setFixedSize(97 + 120 + 120 + 89 + 4, kRows * rowHeight + 4);
    auto *layout = new QHBoxLayout(this);
    // The wide left margin leaves a strip for the LEDs, which are placed by hand outside the
    // layout.
    layout->setContentsMargins(34, 2, 2, 2);
    layout->addWidget(SGGarm);
    for (int i = 0; i < kMarkerCount; ++i) {
        auto *led = new ThhALed(this);
        led->setObjectName(QStringLiteral("Led%1").arg(i));
        led->SetLEDStyle(TLEDStyle::LEDSqLarge);
        led->SetBlink(false);
        led->SetBordered(false);
        led->SetTrueColor(Qt::red);
        led->SetValue(true);
        // LED i belongs to table row i + 1, because row 0 is the heading.
        led->move(6, (rowHeight + 1) * (i + 1) + 3);
        Leds[i] = led;
    }
}

TShowGarmForm::~TShowGarmForm()
{
    if (SavePlacement)
        SavePlacement(this);
    // A new window may have opened between the close and the deletion; the comparison keeps its
    // pointer from being cleared here.
    if (ShowGarmForm == this)
        ShowGarmForm = nullptr;
}

void TShowGarmForm::closeEvent(QCloseEvent *event)
{
    // Qt deletes the window later, from the event loop. Clearing the pointer now makes ShowWindow
    // build a new one instead of raising one about to go.
    if (ShowGarmForm == this)
        ShowGarmForm = nullptr;
    event->accept();
}

void TShowGarmForm::ShowMarkers(const std::array<TChildMarker, kMarkerCount> &markers)
{
    SGGarm->setRowCount(kRows);
    auto set = [this](int r, int c, const QString &t) {
        // Cells start without an item. The first write creates one, which the table then owns, and
        // later calls reuse it.
        auto *item = SGGarm->item(r, c);
        if (!item)
            SGGarm->setItem(r, c, item = new QTableWidgetItem);
        item->setText(t);
    };
    set(0, 1, QStringLiteral("X"));
    set(0, 2, QStringLiteral("Y"));
    set(0, 3, LoadResText(1503));
    const QColor face = QApplication::palette().color(QPalette::Button);
    for (int i = 0; i < kMarkerCount; ++i) {
        const int row = i + 1;
        // Each row is emptied and its LED takes the button colour first, so a marker that is
        // skipped below leaves nothing from the previous call.
        for (int c = 0; c < 4; ++c)
            set(row, c, QString());
        Leds[i]->SetTrueColor(face);
        const TChildMarker &m = markers[i];
        // The main cursor is listed even when not marked as shown, but a false ShowFlag blanks
        // every row.
        if (!ShowFlag || !(i == mkMainCursor || m.Shown))
            continue;
        Leds[i]->SetTrueColor(MarkerColor(m.Color));
        set(row, 0, m.Name);
        set(row, 1, FloatToTextRight(7, m.X));
        // From index 2 on, a Y of at most 0.00001 leaves both Y and phase empty; X is already
        // written.
        if (i > 1 && m.Y <= 0.00001)
            continue;
        set(row, 2, FloatToTextRight(7, m.Y));
        // A phase of exactly 0 stays empty, while 89.6 is shown as 90.
        if (m.Phase != 0)
            set(row, 3, PadLeft(QString::number(std::lround(m.Phase)), 5));
    }
    SGGarm->setCurrentCell(2, 0);
}

TShowGarmForm *TShowGarmForm::ShowWindow(QWidget *owner)
{
    if (!ShowGarmForm)
        ShowGarmForm = new TShowGarmForm(owner);
    ShowGarmForm->show();
    ShowGarmForm->raise();
    if (LastActiveView)
        LastActiveView->UpdateHarmonicsWindow(true);
    else
        ShowGarmForm->ShowMarkers(TFormChildAxs::InitialMarkers());
    return ShowGarmForm;
}

void TFormChildAxs::UpdateHarmonicsWindow(bool active)
{
    if (!ShowGarmForm)
        return;
    // Values appear only for an active view with data of a spectrum kind. The flag must be set
    // first because ShowMarkers reads it.
    ShowGarmForm->ShowFlag = active && DataLevel && IsSpectrumKind(Header.SignalType);
    ShowGarmForm->ShowMarkers(Markers);
}
