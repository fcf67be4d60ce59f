// The signal view drawn onto a printed page: the same picture as on screen, without column
// reduction, at the view's place inside the main window's child area.
#include "views/Child.h"

#include "core/Helpers.h"
#include "core/ResText.h"
#include "core/Settings.h"
#include "views/ViewHost.h"

#include <QPaintDevice>
#include <QPainter>
#include <QPolygonF>
#include <algorithm>
#include <cmath>

namespace {

// Draws the view's current range again in page coordinates instead of enlarging the screen image.
// PrintGraph first finds the view's area on the page, then takes off room for titles, axis labels
// and cursor readouts; what is left becomes the plot. A copy of the screen scale with the plot's
// edges put in keeps the value ranges and gives the conversions for the page. Grid, curve and
// markers are drawn in that order, the last two clipped to the plot, and readouts and frame
// follow. The data lock and the painter's saved state are taken together and must be given back on
// both later exits.
constexpr int kDefaultPrintParam = 16383;
// The parts combine as bits, so 9 prints axes and curve without titles or markers. The default has
// all four set.
enum : int { pbAxes = 1, pbMarkers = 2, pbTitles = 4, pbCurve = 8 };
constexpr double kPowerProfile[9] = {0, 0.383, 0.707, 0.924, 1, 0.924, 0.707, 0.383, 0};
const QColor kNavy(0, 0, 128);
const QColor kSilver(192, 192, 192);

// Graph units are tenths of a millimetre of the device the page is painted on.
double UnitsToPixels(const QPainter &p, double units)
{
    // An inch holds 254 tenths of a millimetre, so 24 units at 600 dpi come to about 57 pixels.
    // Without a device, 96 dpi is assumed.
    const int dpi = p.device() ? p.device()->logicalDpiY() : 96;
    return units * dpi / 254.0;
}

}  // namespace

void TFormChildAxs::PrintGraph(QPainter &p, const QRectF &page, double sizeValue)
{
    if (!DataLevel)
        return;
    const int bits = MainIni ? MainIni->ReadInteger(QStringLiteral("View"), QStringLiteral("PrintParam"), kDefaultPrintParam) : kDefaultPrintParam;

    // The view's place in the child area, inset by 2 pixels at the left and top and 5 at the
    // right and bottom, as fractions of the child area.
    QRectF area = page;
    if (MdiAreaWidth > 0 && MdiAreaHeight > 0) {
        const QRect frame = Host().ChildFrameRect(this);
        // For a frame at 0 that is 505 wide in a child area of 1000, the left edge is 0.002 and
        // the right edge 0.5, so the graph takes 0.498 of the page width.
        const double l = (frame.left() + 2.0) / MdiAreaWidth, t = (frame.top() + 2.0) / MdiAreaHeight;
        const double r = (frame.left() + frame.width() - 5.0) / MdiAreaWidth, b = (frame.top() + frame.height() - 5.0) / MdiAreaHeight;
        area = QRectF(page.left() + page.width() * l, page.top() + page.height() * t, page.width() * (r - l), page.height() * (b - t));
    }
    // Nothing has been locked or saved yet, so this exit needs no clean-up, unlike the one further
    // down.
    if (area.width() < 8 || area.height() < 8)
        return;
    // The shares of the page the view covers; they decide below how many ticks and readouts it
    // gets.
    const double spanX = MdiAreaWidth > 0 ? area.width() / page.width() : 1;
    const double spanY = MdiAreaHeight > 0 ? area.height() / page.height() : 1;

    p.save();
    DataLevel->LockData();
    QFont font(LoadResText(9999));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(std::max(1, int(std::lround(UnitsToPixels(p, 24)))));
    p.setFont(font);
    const QFontMetricsF fm(font);
    const double h = fm.height();
    const double charW = fm.averageCharWidth();

    // Titles.
    double top = area.top();
    if (bits & pbTitles) {
        QStringList lines;
        auto join = [this](std::initializer_list<int> kinds) {
            QStringList parts;
            for (int k : kinds)
                parts << DataLevel->GetLevelText(k);
            return parts.join(QStringLiteral("  "));
        };
        // The number of title lines grows with sizeValue: one below 1.5, two from 1.5 and three
        // from 4.
        if (sizeValue >= 4)
            lines << join({2, 3, 4});
        if (sizeValue >= 1.5)
            lines << DataLevel->GetLevelText(7);
        QString last = join({0, 8});
        // If both texts do not fit on one line, only the first is kept.
        if (fm.horizontalAdvance(last) > area.width())
            last = DataLevel->GetLevelText(0);
        lines << last;
        p.setPen(kNavy);
        for (const QString &line : lines) {
            p.drawText(QRectF(area.left(), top, area.width(), h), Qt::AlignLeft | Qt::AlignTop, line);
            top += h;
        }
        // Leaves one empty line between the titles and the plot.
        top += h;
    }
    double bottom = area.bottom();
    // Tick labels and cursor readouts each take one line under the plot, so with both bits set it
    // ends two text heights higher.
    if (bits & pbAxes)
        bottom -= h;
    if (bits & pbMarkers)
        bottom -= h;
    // The left margin fits a seven-character number and one character more. Without axes it is
    // zero and the plot starts at the area's edge.
    const double labelRoom = (bits & pbAxes) ? fm.horizontalAdvance(QStringLiteral("-0.0000")) + charW : 0;
    const QRectF plot(area.left() + labelRoom, top, area.width() - labelRoom, bottom - top);
    // The room taken off above can leave too little for a plot, or even a negative height. The
    // lock and the painter state are already held here, so both are released before leaving.
    if (plot.width() < 8 || plot.height() < 8) {
        DataLevel->UnlockData();
        p.restore();
        return;
    }

    // The screen scale with the printed plot rectangle.
    TViewScale s = Scale;
    s.PlotLeft = int(std::lround(plot.left()));
    s.PlotTop = int(std::lround(plot.top()));
    s.PlotRight = int(std::lround(plot.right()));
    s.PlotBottom = int(std::lround(plot.bottom()));

    // With no bits set the page is left as it is: neither this background nor the frame is drawn.
    if (bits)
        p.fillRect(plot, Qt::white);

    if (bits & pbAxes) {
        // Tick counts come from the screen plot, not the page, so a high printer resolution does
        // not multiply the grid lines. A plot 400 pixels wide gives 8, or 4 if the view covers
        // less than 0.7 of the page width. Halving 1 gives 0, hence the lower bound.
        int nx = int(std::lround(Scale.PlotWidth() / 50.0)), ny = int(std::lround(Scale.PlotHeight() / 25.0));
        if (spanX < 0.7)
            nx /= 2;
        if (spanY < 0.7)
            ny /= 2;
        nx = std::max(nx, 1);
        ny = std::max(ny, 1);
        QPen grid(kSilver);
        grid.setStyle(Qt::DotLine);
        double first = 0, step = 0;
        CalcAxisStep(nx, s.ViewXMin, s.ViewXMax, first, step);
        // Tick labels keep four characters from the plot's edges, and never run into the range
        // ends written there (those can be eight characters wide).
        const QString leftEnd = FloatToShortText(8, s.ViewXMin), rightEnd = FloatToShortText(8, s.ViewXMax);
        double edge = plot.left() + std::max(4 * charW, fm.horizontalAdvance(leftEnd) + charW);
        const double limit = plot.right() - std::max(4 * charW, fm.horizontalAdvance(rightEnd) + charW);
        // Ticks counted from the first (not summed step by step): the tick at zero reads 0, not
        // the rounding left over from the steps before it.
        auto tick = [](double first, double step, int k) {
            const double t = first + k * step;
            // With a first tick of -0.3 and a step of 0.1, the fourth tick comes out near 5.6e-17.
            // That is far below a millionth of the step, so it becomes 0.
            return std::abs(t) < step * 1e-6 ? 0.0 : t;
        };
        int k = 0;
        for (double t = first; step > 0 && t < s.ViewXMax; t = tick(first, step, ++k)) {
            const int x = s.XToScreen(t);
            p.setPen(grid);
            p.drawLine(x, s.PlotTop, x, s.PlotBottom);
            const QString label = FloatToShortText(7, t);
            const double w = fm.horizontalAdvance(label);
            // The grid line is drawn for every tick, but a label only if its whole width lies
            // between the previous one and the right limit.
            if (x - w / 2 >= edge && x + w / 2 <= limit) {
                p.setPen(kNavy);
                p.drawText(QRectF(x - w / 2, plot.bottom(), w, h), Qt::AlignCenter, label);
                edge = x + w / 2 + 4 * charW;
            }
        }
        if (s.LogY)
            CalcAxisStep(ny, s.ToDecibel(s.ViewYMin), s.ToDecibel(s.ViewYMax), first, step);
        else
            CalcAxisStep(ny, s.ViewYMin, s.ViewYMax, first, step);
        // Starts one text height above the bottom, where the lower range end is written. As values
        // rise y falls, and each label moves the bound up by another text height.
        double previous = plot.bottom() - h;
        k = 0;
        for (double t = first; step > 0; t = tick(first, step, ++k)) {
            // The same conversion as on screen, in which 120 dB stands for 1; a tick at 140 dB
            // gives 10. The loop ends by the plain value, because ViewYMax is not in decibels.
            const double value = s.LogY ? std::pow(10.0, (t - 120) / 20) : t;
            if (!(value < s.ViewYMax))
                break;
            const int y = s.YToScreen(value);
            p.setPen(grid);
            p.drawLine(s.PlotLeft, y, s.PlotRight, y);
            if (y > plot.top() + h && y < previous) {
                p.setPen(kNavy);
                p.drawText(QRectF(area.left(), y - h / 2, labelRoom - charW / 2, h), Qt::AlignRight | Qt::AlignVCenter,
                           FloatToShortText(7, DisplayY(value)));
                previous = y - h;
            }
        }
        p.setPen(kNavy);
        p.drawText(QRectF(area.left(), plot.top(), labelRoom - charW / 2, h), Qt::AlignRight | Qt::AlignTop,
                   FloatToShortText(7, DisplayY(s.ViewYMax)));
        p.drawText(QRectF(area.left(), plot.bottom() - h, labelRoom - charW / 2, h), Qt::AlignRight | Qt::AlignBottom,
                   FloatToShortText(7, DisplayY(s.ViewYMin)));
        p.drawText(QRectF(plot.left(), plot.bottom(), plot.width(), h), Qt::AlignLeft | Qt::AlignTop, leftEnd);
        p.drawText(QRectF(plot.left(), plot.bottom(), plot.width(), h), Qt::AlignRight | Qt::AlignTop, rightEnd);
        const int y0 = s.YToScreen(0);
        // The zero line is drawn only strictly inside the plot, so it never doubles the frame.
        if (y0 > s.PlotTop && y0 < s.PlotBottom) {
            p.setPen(QPen(kSilver));
            p.drawLine(s.PlotLeft, y0, s.PlotRight, y0);
        }
    }

    // The curve is drawn one sample past the visible range on both sides, and this clip cuts off
    // what lies outside the plot.
    p.setClipRect(plot);
    if (bits & pbCurve) {
        // A pen of width 0 is one device pixel wide at any resolution.
        p.setPen(QPen(Qt::black, 0));
        p.setBrush(Qt::NoBrush);
        const int n = Header.PointCount;
        // One extra neighbour on each side lets the line run up to the plot's edges. Visible
        // samples 100 to 200 are drawn as 99 to 201, held within 1 and the point count.
        const int from = std::max(1, FirstVisible - 1), to = std::min(n, LastVisible + 1);
        if (Header.SignalType == stGarm) {
            for (int i = from; i <= to; ++i) {
                const double x = DataLevel->GetX(i), a = DisplayValue(i);
                if (ShowPower) {
                    // The amplitude divides the width in the next step, so a harmonic of zero
                    // height is passed over.
                    if (a == 0)
                        continue;
                    const double w = DataLevel->GetExtra(i) * 1.4142 / a;
                    QPolygonF shape;
                    for (int j = 0; j <= 8; ++j)
                        shape << QPointF(s.XToScreen(x - (0.5 - j / 8.0) * w), s.YToScreen(a * kPowerProfile[j]));
                    p.drawPolygon(shape);
                } else {
                    const int sx = s.XToScreen(x);
                    p.drawLine(sx, s.PlotBottom, sx, s.YToScreen(a));
                }
            }
        } else {
            QPolygonF line;
            // An empty range would make the count negative, so it is held at zero.
            line.reserve(std::max(0, to - from + 1));
            for (int i = from; i <= to; ++i)
                line << QPointF(s.XToScreen(DataLevel->GetX(i)), s.YToScreen(DisplayValue(i)));
            p.drawPolyline(line);
        }
    }

    if (bits & pbMarkers) {
        auto marker = [&](int i, const QColor &c, bool cross) {
            const TChildMarker &m = Markers[i];
            QPen pen(c, 0);
            pen.setStyle(Qt::DashLine);
            p.setPen(pen);
            // The marker's position is computed from its X value, because its stored screen
            // position belongs to the window and not to the page.
            const int x = s.XToScreen(m.X);
            p.drawLine(x, s.PlotTop, x, s.PlotBottom);
            if (cross) {
                const int y = s.YToScreen(m.Y);
                p.drawLine(s.PlotLeft, y, s.PlotRight, y);
            }
        };
        if (ShowGarm)
            for (int i = kMarkerCount - 1; i >= 2; --i)
                if (Markers[i].Shown)
                    marker(i, kSilver, false);
        if (SecondCursorOn && Markers[mkSecondCursor].Shown)
            marker(mkSecondCursor, QColor(128, 128, 128), false);
        if (Markers[mkMainCursor].Shown)
            marker(mkMainCursor, Qt::black, true);
    }
    // The readouts lie below the plot and would be cut away if the clip stayed on.
    p.setClipping(false);

    if (bits & pbMarkers) {
        const TChildMarker &main = Markers[mkMainCursor], &second = Markers[mkSecondCursor];
        const QString xu = DataLevel->GetXUnits();
        const QString yu = (s.LogY && IsDecibelUnits()) ? QStringLiteral("dB") : DataLevel->GetYUnits();
        auto value = [](double v) { return TrimBlanks(FloatToTextRight(7, v)); };
        QStringList parts;
        parts << QStringLiteral("X=") + value(main.X) + u' ' + xu << QStringLiteral("Y=") + value(DisplayY(main.Y)) + u' ' + yu;
        // The second cursor's readings need a window plot that ends beyond pixel 409, and the
        // differences also need more than 0.6 of the page width. A smaller view prints just the
        // main cursor's values.
        if (SecondCursorOn && second.Shown && Scale.PlotRight > 409) {
            parts << QStringLiteral("X2=") + value(second.X) + u' ' + xu << QStringLiteral("Y2=") + value(DisplayY(second.Y)) + u' ' + yu;
            if (spanX > 0.6) {
                parts << QStringLiteral("X-X2=") + value(main.X - second.X) + u' ' + xu;
                if (Header.SignalType == stSpectr) {
                    const QString band = BandText();
                    if (!band.isEmpty())
                        parts << band;
                } else if (IsTimeKind(Header.SignalType)) {
                    parts << QStringLiteral("Y-Y2=") + value(main.Y - second.Y) + u' ' + DataLevel->GetYUnits();
                }
            }
        }
        p.setPen(kNavy);
        // The readouts move down one line when the tick labels already occupy the first line under
        // the plot.
        const double y = plot.bottom() + ((bits & pbAxes) ? h : 0);
        p.drawText(QRectF(plot.left(), y, area.right() - plot.left(), h), Qt::AlignLeft | Qt::AlignTop, parts.join(QStringLiteral("    ")));
    }

    if (bits) {
        // The frame comes last so that neither grid nor curve covers it.
        p.setPen(QPen(Qt::black, 0));
        p.setBrush(Qt::NoBrush);
        p.drawRect(plot);
    }
    DataLevel->UnlockData();
    p.restore();
}
