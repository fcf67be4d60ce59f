/*
 * Draws cross marks and the plot background with axes, all through LineTo, which leaves out a
 * stroke's end pixel. Both public routines save and restore the painter, so the caller's pen and
 * render hints survive.
 */
#include "diagnosis/ui/DiagPlot.h"

#include "widgets/SmallControls.h"

#include <QPainter>

namespace {

// A one-pixel line from a to b without the pixel of b.
void LineTo(QPainter &painter, QPoint a, QPoint b)
{
    const QPoint d = b - a;
    const int steps = std::max(std::abs(d.x()), std::abs(d.y()));
    if (steps == 0)
        return;
    // The end is pulled back one step along the longer axis: from (0, 0) to (8, 8) there are 8
    // steps and the last pixel is (7, 7).
    const QPoint last(a.x() + d.x() * (steps - 1) / steps, a.y() + d.y() * (steps - 1) / steps);
    painter.drawLine(a, last);
}

}  // namespace

void DrawCrossMark(QPainter &painter, int x, int y, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(color, 0));
    LineTo(painter, {x - 4, y - 4}, {x + 4, y + 4});
    LineTo(painter, {x + 4, y - 4}, {x - 4, y + 4});
    painter.restore();
}

void DrawPlotFrame(QPainter &painter, int width, int height)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QPoint top(19, 55), corner(19, height - 19), right(width - 65, height - 19);
    // QRect includes both corners, hence the minus 1: at 300 by 200 the white ends at (234, 180).
    painter.fillRect(QRect(top, QPoint(right.x() - 1, right.y() - 1)), Qt::white);
    painter.setPen(QPen(Qt::black, 0));
    LineTo(painter, top, corner);
    LineTo(painter, corner, right);
    painter.restore();
}

void DrawPlotFrame(const TPaintPanel &panel, QPainter &painter) { DrawPlotFrame(painter, panel.width(), panel.height()); }
