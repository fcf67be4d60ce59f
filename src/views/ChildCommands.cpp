// The commands of the signal view that the main window's buttons, its keys and the mouse run:
// placing and moving the cursors, the visible range, the display switches, cursor linking and
// common y ranges.
#include "views/Child.h"

#include "views/ViewHost.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

// Clips each end to the signal's own x range separately, so a request past one end gives a
// narrower range, not a shifted one: with data from 0 to 100, asking for -10..30 gives 0..30. The
// sample numbers of the visible ends are refreshed here, but the screen columns are not; a caller
// that goes on to use columns calls CalcScreenColumns first.
void TFormChildAxs::SetViewX(double xMin, double xMax)
{
    Scale.ViewXMin = std::max(xMin, Header.XFirst);
    Scale.ViewXMax = std::min(xMax, Header.XLast);
    if (!DataLevel)
        return;
    FirstVisible = DataLevel->IndexOfX(0, Scale.ViewXMin);
    LastVisible = DataLevel->IndexOfX(0, Scale.ViewXMax);
}

// Samples are numbered from 1, and a number outside the signal is pulled to the nearest end, which
// CursorHome and CursorEnd rely on. The two kinds differ when the sample is out of sight: the
// second cursor is switched off, while for the main cursor the visible ranges move to it.
void TFormChildAxs::SetCursor(TCursorKind kind, int sample)
{
    if (!DataLevel || Header.PointCount < 1)
        return;
    sample = std::clamp(sample, 1, int(Header.PointCount));
    if (kind == ckSecond) {
        // A second cursor outside the visible columns has no place: it is switched off.
        if (sample < FirstVisible || sample > LastVisible || ColumnOfSample(sample) < 1) {
            SecondCursorOn = false;
            Markers[mkSecondCursor].Shown = false;
        } else {
            SecondCursorOn = true;
            Markers[mkSecondCursor].Shown = true;
            // The cursor is kept as the representative sample of its screen column, not the exact
            // sample asked for.
            Markers[mkSecondCursor].Index = ColumnRepOfSample(sample);
        }
        UpdateMarkers();
        InvalidateView();
        return;
    }
    const double x = DataLevel->GetX(sample);
    if (x < Scale.ViewXMin || x > Scale.ViewXMax || ColumnOfSample(sample) < 1) {
        // Re-centre on the cursor with the width kept, then snap to the new columns.
        const double w = Scale.ViewXMax - Scale.ViewXMin;
        SetViewX(x - w / 2, x + w / 2);
        // Has to come before the index is set below, since ColumnRepOfSample must work on the
        // columns of the new range.
        CalcScreenColumns();
        InvalidateView();
    }
    Markers[mkMainCursor].Index = ColumnRepOfSample(sample);
    Markers[mkMainCursor].Shown = true;
    const double y = DisplayValue(Markers[mkMainCursor].Index);
    // A value outside the visible y range is centred with the height kept, then the window is
    // pushed back inside the data range. With data 0..10, view 0..4 and y = 9 the window becomes
    // 7..11 and then 6..10.
    if (y < Scale.ViewYMin || y > Scale.ViewYMax) {
        const double h = Scale.ViewYMax - Scale.ViewYMin;
        double lo = y - h / 2, hi = y + h / 2;
        if (hi > Scale.DataYMax) {
            hi = Scale.DataYMax;
            lo = hi - h;
        }
        // Tested after the upper end, so when the window is taller than the data its lower edge
        // rests on DataYMin and the surplus lies above.
        if (lo < Scale.DataYMin) {
            lo = Scale.DataYMin;
            hi = lo + h;
        }
        Scale.ViewYMin = lo;
        Scale.ViewYMax = hi;
    }
    UpdateMarkers();
    InvalidateView();
    // FollowCursor sets Following around its call. Without this test a view that follows a
    // broadcast would send one of its own, and linked views would go on answering each other.
    if (!Following)
        NotifyCursorMove();
}

void TFormChildAxs::SetCursorColumn(TCursorKind kind, int column)
{
    if (Columns.Count < 1)
        return;
    column = std::clamp(column, 1, Columns.Count);
    SetCursor(kind, Columns.Rep[column]);
}

// Harmonic signals are looked up through the level; the others are taken as evenly spaced and the
// number is computed. With XFirst 0 and DX 0.5, x = 1.3 gives 3.6, rounded to sample 4. A zero DX
// leaves sample 0, which SetCursor raises to 1.
void TFormChildAxs::SetCursorAtX(TCursorKind kind, double x)
{
    if (!DataLevel)
        return;
    int sample = 0;
    if (Header.SignalType == stGarm)
        sample = DataLevel->IndexOfX(0, x);
    else if (Header.DX != 0)
        sample = int(std::nearbyint((x - Header.XFirst) / Header.DX + 1));
    SetCursor(kind, sample);
}

// Steps by screen column, so one press may pass many samples when they are packed densely. At the
// last visible column nothing happens: the arrow steps do not scroll the range.
void TFormChildAxs::CursorRight()
{
    const int c = ColumnOfSample(Markers[mkMainCursor].Index);
    if (c > 0 && c < Columns.Count)
        SetCursorColumn(ckMain, c + 1);
}

void TFormChildAxs::CursorLeft()
{
    const int c = ColumnOfSample(Markers[mkMainCursor].Index);
    if (c >= 2 && c <= Columns.Count)
        SetCursorColumn(ckMain, c - 1);
}

void TFormChildAxs::CursorHome() { SetCursor(ckMain, -1); }

void TFormChildAxs::CursorEnd() { SetCursor(ckMain, Header.PointCount + 1); }

void TFormChildAxs::CursorPageLeft()
{
    // Half the visible sample count, and at least 1 so that the key still moves the cursor at a
    // strong zoom. With samples 101 to 300 visible the step is 99.
    const int step = std::max(1, (LastVisible - FirstVisible) / 2);
    SetCursor(ckMain, std::max(Markers[mkMainCursor].Index - step, 1));
}

void TFormChildAxs::CursorPageRight()
{
    const int step = std::max(1, (LastVisible - FirstVisible) / 2);
    SetCursor(ckMain, std::min(Markers[mkMainCursor].Index + step, int(Header.PointCount)));
}

// Searches only the four columns on either side of the cursor, so a further call can climb on
// towards a more distant peak. Height is the larger absolute value of a column's minimum and
// maximum, so a deep negative peak counts too. On a tie with the current column the cursor stays.
void TFormChildAxs::CursorToMax()
{
    const int c = ColumnOfSample(Markers[mkMainCursor].Index);
    if (c < 1 || c > Columns.Count)
        return;
    auto height = [this](int u) { return std::max(std::fabs(Columns.Stats[u].Min), std::fabs(Columns.Stats[u].Max)); };
    int best = c;
    for (int u = std::max(1, c - 4); u <= std::min(Columns.Count, c + 4); ++u)
        if (height(u) > height(best))
            best = u;
    SetCursorColumn(ckMain, best);
}

void TFormChildAxs::ShiftViewX(double dx)
{
    if (!DataLevel)
        return;
    // The shift is shortened here because SetViewX would otherwise clip one end and narrow the
    // range. With data from 0 and view 10..30, dx = -15 becomes -10 and the view 0..20.
    if (Scale.ViewXMin + dx < Header.XFirst)
        dx = Header.XFirst - Scale.ViewXMin;
    if (Scale.ViewXMax + dx > Header.XLast)
        dx = Header.XLast - Scale.ViewXMax;
    // Both positions are read before the first cursor is placed, because SetCursor updates the
    // markers.
    const double mainX = Markers[mkMainCursor].X, secondX = Markers[mkSecondCursor].X;
    SetViewX(Scale.ViewXMin + dx, Scale.ViewXMax + dx);
    SetCursorAtX(ckMain, mainX);
    if (SecondCursorOn)
        SetCursorAtX(ckSecond, secondX);
    CalcScreenColumns();
    UpdateMarkers();
    InvalidateView();
}

void TFormChildAxs::PlaceInGrid(TDBLevel *agregat, bool pointsHorizontal, int pointCount, int dirCount, int cellWidth, int cellHeight)
{
    // Inside an MDI area the subwindow carries the position and the minimised state, so it is
    // moved in place of this widget.
    QWidget *frame = parentWidget() && parentWidget()->inherits("QMdiSubWindow") ? parentWidget() : this;
    const int point = DataLevel ? DataLevel->GetPointNo() : 0;
    const int dir = DataLevel ? DataLevel->GetDirNo() : 0;
    // The view gets a cell only if its level belongs to the given unit and its point and
    // direction, both numbered from 1, fit the grid.
    if (Level && agregat && Level->GetAncestor(7) == agregat && point >= 1 && point <= pointCount && dir != 0 && dir <= dirCount) {
        frame->showNormal();
        const int col = pointsHorizontal ? point - 1 : dir - 1;
        const int row = pointsHorizontal ? dir - 1 : point - 1;
        // With points horizontal and cells of 200 by 100, point 2 in direction 3 goes to (200,
        // 200). The size is one pixel less than the cell, which leaves a gap between neighbours.
        frame->setGeometry(col * cellWidth, row * cellHeight, cellWidth - 1, cellHeight - 1);
    } else {
        frame->showMinimized();
    }
}

// ---------------------------------------------------------------- zoom

void TFormChildAxs::ReplaceCursors()
{
    // The main cursor goes first because placing it may move the visible range; the second is then
    // judged against the final range and switched off if it falls outside.
    const int second = Markers[mkSecondCursor].Index;
    SetCursor(ckMain, Markers[mkMainCursor].Index);
    if (SecondCursorOn)
        SetCursor(ckSecond, second);
}

void TFormChildAxs::ZoomInX()
{
    if (!DataLevel)
        return;
    // A quarter of the width on each side of the main cursor halves the visible range. Zooming
    // stops once that quarter is under ten sample steps: with DX 1, a width of 50 still goes to
    // 25, but 25 stays.
    const double q = (Scale.ViewXMax - Scale.ViewXMin) / 4;
    if (10 * Header.DX > q)
        return;
    const double b = Markers[mkMainCursor].X;
    SetViewX(b - q, b + q);
    CalcScreenColumns();
    ReplaceCursors();
}

void TFormChildAxs::ZoomOutX()
{
    if (!DataLevel)
        return;
    const double w = Scale.ViewXMax - Scale.ViewXMin;
    const double first = Header.XFirst, last = Header.XLast;
    if (!(last - first > w))
        return;
    const double b = Markers[mkMainCursor].X;
    // Near an end of the signal the range is anchored to that end and doubled. With data 0..100,
    // view 0..20 and the cursor at 10, the result is 0..40.
    if (b - w < first)
        SetViewX(first, std::min(first + 2 * w, last));
    else if (b + w > last)
        SetViewX(std::max(last - 2 * w, first), last);
    else
        SetViewX(Scale.ViewXMin - w, Scale.ViewXMax + w);
    CalcScreenColumns();
    ReplaceCursors();
}

void TFormChildAxs::ZoomInY()
{
    if (!DataLevel)
        return;
    // Half of the new height. The floor of one twentieth of the data span keeps the window from
    // shrinking below a tenth of that span, however often the command is repeated.
    const double step = std::max((Scale.DataYMax - Scale.DataYMin) / 20, (Scale.ViewYMax - Scale.ViewYMin) / 4);
    const double y = DisplayValue(Markers[mkMainCursor].Index);
    double lo = y - step, hi = y + step;
    // A window that would cross a data limit slides along it with its height kept.
    if (lo < Scale.DataYMin) {
        lo = Scale.DataYMin;
        hi = lo + 2 * step;
    } else if (hi > Scale.DataYMax) {
        hi = Scale.DataYMax;
        lo = hi - 2 * step;
    }
    Scale.ViewYMin = lo;
    Scale.ViewYMax = hi;
    ReplaceCursors();
}

void TFormChildAxs::ZoomOutY()
{
    if (!DataLevel)
        return;
    const double span = Scale.DataYMax - Scale.DataYMin;
    // Half of the new height, so the window doubles. It is capped at the data span, and the limits
    // below then cut the result to the data range. With data 0..100, view 40..60 and the cursor
    // value 90, 70..110 becomes 60..100.
    const double c = std::min(Scale.ViewYMax - Scale.ViewYMin, span);
    const double y = DisplayValue(Markers[mkMainCursor].Index);
    double lo = y - c, hi = y + c;
    if (lo < Scale.DataYMin) {
        hi += Scale.DataYMin - lo;
        lo = Scale.DataYMin;
    }
    if (hi > Scale.DataYMax) {
        hi = Scale.DataYMax;
        lo = 2 * c >= span ? Scale.DataYMin : Scale.DataYMax - 2 * c;
    }
    Scale.ViewYMin = lo;
    Scale.ViewYMax = hi;
    ReplaceCursors();
}

// ---------------------------------------------------------------- switches

void TFormChildAxs::SetShowGarm(bool on)
{
    ShowGarm = on;
    // Entries 0 and 1 are left out and keep their own Shown state.
    for (int i = 2; i < kMarkerCount; ++i)
        Markers[i].Shown = on;
    UpdateMarkers();
    InvalidateView();
}

void TFormChildAxs::SetLogX(bool on)
{
    // Time signals stay linear whatever is asked; SetLogY applies the same rule to y.
    Scale.LogX = on && !IsTimeKind(Header.SignalType);
    UpdateMarkers();
    InvalidateView();
}

void TFormChildAxs::SetLogY(bool on)
{
    Scale.LogY = on && !IsTimeKind(Header.SignalType);
    UpdateMarkers();
    InvalidateView();
}

void TFormChildAxs::SetShowPower(bool on)
{
    ShowPower = on;
    InvalidateView();
}

void TFormChildAxs::SetFillPower(bool on)
{
    FillPower = on;
    InvalidateView();
}

void TFormChildAxs::SetShowFaza(bool on)
{
    ShowFaza = on;
    InvalidateView();
}

void TFormChildAxs::SetShowAlone(bool on)
{
    Alone = on;
    InvalidateView();
}

void TFormChildAxs::SetShowAvg(bool on)
{
    Avg = on;
    InvalidateView();
}

void TFormChildAxs::SetShowMinMax(bool on)
{
    MinMax = on;
    InvalidateView();
}

// Codes 5 to 13 are switches and take down as their new state; the others ignore it. True means
// the code is known, even when the command itself had nothing to do, such as a zoom already at its
// limit.
bool TFormChildAxs::RunCommand(int code, bool down)
{
    switch (code) {
    case 1: ZoomInX(); return true;
    case 2: ZoomOutX(); return true;
    case 3: ZoomInY(); return true;
    case 4: ZoomOutY(); return true;
    case 5: SetShowAlone(down); return true;
    case 6: SetShowAvg(down); return true;
    case 7: SetShowMinMax(down); return true;
    case 8: SetShowGarm(down); return true;
    case 9: SetShowPower(down); return true;
    case 10: SetFillPower(down); return true;
    case 11: SetLogX(down); return true;
    case 12: SetLogY(down); return true;
    case 13: SetShowFaza(down); return true;
    case 21: CursorHome(); return true;
    case 22: CursorPageLeft(); return true;
    case 23: CursorLeft(); return true;
    case 24: CursorRight(); return true;
    case 25: CursorPageRight(); return true;
    case 26: CursorEnd(); return true;
    case 27: CursorToMax(); return true;
    case 30: ShowPolar(); return true;
    default: return false;
    }
}

// ---------------------------------------------------------------- linking and common ranges

void TFormChildAxs::StartCursorLink(TCursorLink &link)
{
    // A view without data turns the mode to 0 and writes that back into the link, so views that
    // join with it afterwards stay unlinked too. It must therefore run before JoinCursorLink,
    // which also reads MasterX.
    LinkMode = DataLevel ? std::uint8_t(link.Mode) : 0;
    link.Mode = LinkMode;
    link.Master = this;
    if (LinkMode != 0) {
        link.MasterType = Header.SignalType;
        link.MasterX = Markers[mkMainCursor].X;
    }
}

void TFormChildAxs::JoinCursorLink(const TCursorLink &link)
{
    LinkMode = link.Mode;
    // The distance between the two cursors at the moment of joining. FollowCursor adds it in mode
    // 2 only: joined at 12 with the master at 10, the view goes to 17 when 15 is broadcast, and to
    // 15 in the other linked mode.
    LinkOffset = LinkMode != 0 ? Markers[mkMainCursor].X - link.MasterX : 0;
}

// Sets the main cursor again at its own sample, which also brings it back into the visible ranges
// and, in a linked view, broadcasts its position.
void TFormChildAxs::RedrawCursor() { SetCursor(ckMain, Markers[mkMainCursor].Index); }

void TFormChildAxs::NotifyCursorMove()
{
    if (LinkMode == 0 || !DataLevel)
        return;
    Host().BroadcastCursor({this, Header.SignalType, Markers[mkMainCursor].X});
}

void TFormChildAxs::FollowCursor(const TCursorMove &move)
{
    // The sender drops its own broadcast, and views of another signal kind do not react, since
    // their x values would not be comparable.
    if (LinkMode == 0 || move.Sender == this || !DataLevel || KindDiffers(Header.SignalType, move.SenderType))
        return;
    Following = true;
    SetCursorAtX(ckMain, LinkMode == 2 ? move.X + LinkOffset : move.X);
    Following = false;
}

void TFormChildAxs::CollectYRange(TYRangeSync &sync)
{
    if (!DataLevel)
        return;
    // The first view with data fixes the kind and units; later ones widen the range only if they
    // match both, so the order of the calls decides which group is collected.
    if (!sync.Set) {
        sync = {true, Header.SignalType, Header.Units, Scale.DataYMin, Scale.DataYMax};
        return;
    }
    if (!KindDiffers(sync.Type, Header.SignalType) && sync.Units == Header.Units) {
        sync.YMin = std::min(sync.YMin, Scale.DataYMin);
        sync.YMax = std::max(sync.YMax, Scale.DataYMax);
    }
}

void TFormChildAxs::ApplyYRange(const TYRangeSync &sync)
{
    if (!DataLevel || !sync.Set)
        return;
    // The data limits are replaced along with the visible range, so later y zooming is bounded by
    // the common range, not by this signal's own.
    Scale.DataYMin = Scale.ViewYMin = sync.YMin;
    Scale.DataYMax = Scale.ViewYMax = sync.YMax;
    // A constant signal would give a window of zero height.
    if (Scale.ViewYMax == Scale.ViewYMin)
        Scale.ViewYMax = Scale.ViewYMin + 0.001;
    RedrawCursor();
}

void TFormChildAxs::CopyViewFrom(TFormChildAxs *master)
{
    if (!master || master == this || !master->DataLevel || !DataLevel)
        return;
    // The y limits are plain numbers and mean the same only for one kind and one unit.
    if (KindDiffers(master->Header.SignalType, Header.SignalType) || master->Header.Units != Header.Units)
        return;
    Scale.DataYMin = master->Scale.DataYMin;
    Scale.DataYMax = master->Scale.DataYMax;
    Scale.ViewYMin = master->Scale.ViewYMin;
    Scale.ViewYMax = master->Scale.ViewYMax;
    Scale.LogX = master->Scale.LogX;
    Scale.LogY = master->Scale.LogY;
    ShowGarm = master->ShowGarm;
    ShowPower = master->ShowPower;
    FillPower = master->FillPower;
    ShowFaza = master->ShowFaza;
    Alone = master->Alone;
    Avg = master->Avg;
    MinMax = master->MinMax;
    // The x range and the cursors are not taken from the master; this view's own cursor is placed
    // again under the copied y range.
    RedrawCursor();
}

// ---------------------------------------------------------------- keys and mouse

void TFormChildAxs::keyPressEvent(QKeyEvent *event)
{
    if (!Host().ViewKeyDown(event))
        QWidget::keyPressEvent(event);
}

void TFormChildAxs::wheelEvent(QWheelEvent *event)
{
    // The wheel zooms in x like the keypad's plus and minus.
    const int dy = event->angleDelta().y();
    // A purely horizontal scroll has no y part and is left to the parent widget.
    if (dy == 0) {
        event->ignore();
        return;
    }
    QKeyEvent key(QEvent::KeyPress, dy > 0 ? Qt::Key_Plus : Qt::Key_Minus, Qt::KeypadModifier);
    Host().ViewKeyDown(&key);
    event->accept();
}

void TFormChildAxs::MouseSetCursor(TCursorKind kind, int x, int y)
{
    // The borders themselves are excluded, so clicks on the frame or the axis labels place no
    // cursor.
    if (x > Scale.PlotLeft && x < Scale.PlotRight && y > Scale.PlotTop && y < Scale.PlotBottom)
        SetCursor(kind, ScreenToSample(x));
}

void TFormChildAxs::mousePressEvent(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        MouseSetCursor(ckMain, p.x(), p.y());
    } else if (event->button() == Qt::RightButton) {
        SecondCursorOn = true;
        Markers[mkSecondCursor].Shown = true;
        MouseSetCursor(ckSecond, p.x(), p.y());
    } else if (event->button() == Qt::MiddleButton) {
        MiddleDrag = true;
        MiddleX = p.x();
    }
}

void TFormChildAxs::mouseMoveEvent(QMouseEvent *event)
{
    if (!MiddleDrag)
        return;
    const int x = event->position().toPoint().x();
    // Old position minus new, in x units: dragging to the right gives a negative shift, so the
    // curve moves with the pointer.
    Host().MoveCursorLinked(this, ScreenToX(MiddleX) - ScreenToX(x));
    // Each move is measured from the previous one; keeping the starting point would count the
    // earlier distance again.
    MiddleX = x;
}

void TFormChildAxs::mouseReleaseEvent(QMouseEvent *) { MiddleDrag = false; }
