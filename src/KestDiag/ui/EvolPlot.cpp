/*
 * Draws the two evolution plots into the caller's painter. Both drawing functions save the
 * painter's state, draw the frame and the optional level lines, then walk the series switched on
 * in the view. Every value becomes a pixel through EvolPlotHeight, so level lines and data share
 * one vertical scale. The point plot spaces its points evenly by PointStep, while the trend plot
 * takes x from EvolTrendX. Points, measurements and series are counted from 1.
 */
#include "KestDiag/ui/EvolPlot.h"

#include "KestDiag/EvolData.h"
#include "diagnosis/ui/DiagPlot.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace {

void LevelLines(QPainter &painter, int w, int h, double max)
{
    const double scale = std::max(max, 1.0);
    painter.setPen(QPen(QColor(128, 0, 0), 0));
    // With max 2 and h 275 the level 1 lies 1 / 2 x 200 = 100 above the bottom line, at y = 155,
    // and the level 1 / 1.58 lies 63 above it, at y = 192.
    const int y1 = h - 20 - EvolPlotHeight(1, scale, h);
    painter.drawLine(20, y1, w - 65, y1);
    painter.setPen(QPen(QColor(0, 255, 0), 0));
    const int y2 = h - 20 - EvolPlotHeight(1 / 1.58, scale, h);
    painter.drawLine(20, y2, w - 65, y2);
}

void SelectionLine(QPainter &painter, int x, int h)
{
    painter.setPen(QPen(QColor(255, 0, 0), 0));
    painter.drawLine(x, h - 20, x, 55);
}

}  // namespace

QColor EvolSeriesColor(int series)
{
    switch (series) {
    case 1: return QColor(0, 0, 255);
    case 2: return QColor(0, 128, 0);
    case 3: return QColor(128, 128, 0);
    default: return QColor(255, 0, 0);
    }
}

// Dividing only above 1 keeps a maximum of 0 from becoming a divisor. A value equal to a maximum
// above 1 gets the full h - 75 and so ends at y = 55.
int EvolPlotHeight(double v, double max, int h)
{
    const double span = h - 75;
    return int(std::nearbyint(max > 1 ? v / max * span : v * span));
}

// Chosen so that the last point lands near w - 65: w 485 with 5 points gives 400 / 4 = 100, and x
// runs from 20 to 420. Fewer than two points have no gap to divide by.
int EvolPointStep(int w, int pointCount)
{
    if (pointCount < 2)
        return std::max(1, w - 85);
    return std::max(1, int(std::nearbyint(double(w - 20 - 65) / (pointCount - 1))));
}

void DrawPointPlot(QPainter &painter, int w, int h, const TEvolData &data, const TEvolPlotView &view)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    DrawPlotFrame(painter, w, h);
    if (view.Levels)
        LevelLines(painter, w, h, data.PointMax);
    const int points = std::min(data.PointCount, kEvolPoints);
    const bool bars = view.TaskItem == 5 || view.TaskItem == 6;
    auto y = [&](int s, int p) { return h - 20 - EvolPlotHeight(data.Point(s, p), data.PointMax, h); };
    for (int s = 1; s <= 4; ++s) {
        if (!view.Series[std::size_t(s)])
            continue;
        const QColor color = EvolSeriesColor(s);
        for (int p = 1; p <= points; ++p) {
            const int x = EvolPointX(p, view.PointStep);
            if (bars) {
                if (s > 2 || EvolPlotHeight(data.Point(s, p), data.PointMax, h) == 0)
                    continue;
                // The two bars of a point stand side by side, each 10 pixels wide: for x = 20 they
                // cover 12 to 21 and 24 to 33.
                const int left = s == 1 ? x - 8 : x + 4;
                painter.fillRect(QRect(QPoint(left, y(s, p)), QPoint(left + 9, h - 21)), color);
                continue;
            }
            // Set again for each point, because SelectionLine leaves its red pen in the painter.
            painter.setPen(QPen(color, 0));
            if (p >= 2)
                painter.drawLine(EvolPointX(p - 1, view.PointStep), y(s, p - 1), x, y(s, p));
            DrawCrossMark(painter, x, y(s, p), color);
            if (p == data.SelPoint)
                SelectionLine(painter, x, h);
        }
    }
    painter.restore();
}

int EvolTrendX(const TEvolData &data, const TEvolPlotView &view, int w, int j)
{
    const int n = data.ZamerCount;
    if (view.TehParamItem >= 1) {
        if (data.TrendXMin == data.TrendXMax)
            return 20;
        const double t = data.Param(69 + view.TehParamItem, j);
        // On a width of 485, a parameter of 15 between 10 and 30 gives 5 x 400 / 20 + 20 = 120.
        return int(std::nearbyint((t - data.TrendXMin) * (w - 85) / (data.TrendXMax - data.TrendXMin))) + 20;
    }
    const TEvolZamerRec *first = data.Rec(1), *last = data.Rec(n), *rec = data.Rec(j);
    if (n < 2 || !first || !last || !rec)
        return 20;
    const double span = last->DateTime - first->DateTime;
    if (span == 0)
        return 20;
    return int(std::nearbyint((rec->DateTime - first->DateTime) / span * (w - 85))) + 20;
}

void DrawTrendPlot(QPainter &painter, int w, int h, const TEvolData &data, const TEvolPlotView &view)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    DrawPlotFrame(painter, w, h);
    if (view.Levels)
        LevelLines(painter, w, h, data.TrendMax);
    const int n = data.ZamerCount;
    auto y = [&](int s, int j) { return h - 20 - EvolPlotHeight(data.Trend(s, j), data.TrendMax, h); };
    // The order in which the crosses are joined: by the parameter (equal values keep their list
    // order), or by the list (time).
    std::vector<int> order(std::size_t(std::max(n, 0)));
    std::iota(order.begin(), order.end(), 1);
    bool join = false;
    if (view.TehParamItem >= 1) {
        // With equal bounds EvolTrendX puts every cross at x = 20, so there is nothing to join.
        join = data.TrendXMin != data.TrendXMax;
        const int item = 69 + view.TehParamItem;
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return data.Param(item, a) < data.Param(item, b); });
    } else {
        const TEvolZamerRec *first = data.Rec(1), *last = data.Rec(n);
        join = n >= 2 && first && last && last->DateTime != first->DateTime;
    }
    for (int s = 1; s <= 4; ++s) {
        if (!view.Series[std::size_t(s)])
            continue;
        const QColor color = EvolSeriesColor(s);
        for (int j = 1; j <= n; ++j) {
            const int x = EvolTrendX(data, view, w, j);
            DrawCrossMark(painter, x, y(s, j), color);
            if (j == data.SelZamer2)
                SelectionLine(painter, x, h);
        }
        if (!join)
            continue;
        // SelectionLine may have changed the pen while the crosses were drawn.
        painter.setPen(QPen(color, 0));
        for (std::size_t i = 1; i < order.size(); ++i)
            painter.drawLine(EvolTrendX(data, view, w, order[i - 1]), y(s, order[i - 1]), EvolTrendX(data, view, w, order[i]), y(s, order[i]));
    }
    painter.restore();
}
