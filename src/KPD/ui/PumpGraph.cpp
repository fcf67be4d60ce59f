/*
 * Turns an image size and the largest flow and y value into a plot rectangle and two scales, then
 * paints in layers: frame, axis words, grid with tick values, and last the curves and points
 * clipped to the plot. Nothing is kept here between calls, so code that maps a cursor pixel back
 * to flow has to use the same size, left margin and PumpScaleX as the drawing. The readout's text
 * and rectangle are computed separately; the drawing only reserves room for them.
 */
#include "KPD/ui/PumpGraph.h"

#include "core/Helpers.h"
#include "reports/PageReport.h"

#include <QFontMetrics>
#include <QPainter>
#include <cmath>

QFont PumpGraphFont()
{
    QFont f(PageFontFamily(QStringLiteral("Segoe UI")));
    f.setPixelSize(11);
    return f;
}

// A QRect made from two points includes both corners, hence the extra -1. A 720 by 300 image gives
// x 65 to 704 and y 20 to 269, which is 640 by 250 pixels.
QRect PumpPlotArea(QSize size) { return QRect(QPoint(kPumpLeft, kPumpTop), QPoint(size.width() - kPumpRight - 1, size.height() - kPumpBottom - 1)); }

// A maximum of zero or less gives scale 0, which DrawPumpGraph takes as nothing to plot. With
// width 720 and maxQ 100 the scale is 640 / 100 = 6.4 pixels per unit.
double PumpScaleX(QSize size, double maxQ) { return maxQ > 0 ? (size.width() - kPumpLeft - kPumpRight) / maxQ : 0; }
double PumpScaleY(QSize size, double maxY) { return maxY > 0 ? (size.height() - kPumpTop - kPumpBottom) / maxY : 0; }

namespace {

// In the default rounding mode halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4.
int RoundEven(double v) { return int(std::nearbyint(v)); }

}  // namespace

QList<QRect> DrawPumpGraph(QPainter &p, QSize size, const TPumpGraphData &graph)
{
    QList<QRect> texts;
    const QFont font = PumpGraphFont();
    p.setFont(font);
    const QFontMetrics fm(font);
    TLabelPlacer placer(QRectF(0, 0, size.width(), size.height()));
    auto label = [&](const QRect &r, const QString &text, const QColor &color) {
        // A text whose rectangle is refused is neither drawn nor returned, so the order of the
        // label calls decides which texts survive.
        if (!placer.Take(r))
            return false;
        p.setPen(color);
        p.drawText(r, Qt::AlignCenter, text);
        texts << r;
        return true;
    };

    // Frame: silver image, white plot area with a black border.
    const QRect plot = PumpPlotArea(size);
    p.fillRect(QRect(QPoint(0, 0), size), QColor(192, 192, 192));
    p.setPen(Qt::black);
    p.setBrush(Qt::white);
    p.drawRect(plot);
    p.setBrush(Qt::NoBrush);

    // The readout's line at the bottom is kept free (room for the widest readout), then the axis
    // words take their places; the tick values give way around both.
    const int lineH = fm.height();
    placer.Reserve(PumpReadoutRect(size, PumpReadoutText(graph.Kind, TParabola{0, 0, 9999.99}, 9999.99)));
    auto word = [&](int cx, int top, const QString &text) {
        const int w = fm.horizontalAdvance(text) + 2;
        label(QRect(cx - w / 2, top, w, lineH), text, Qt::black);
    };
    // The y axis's words above the plot area, from the left edge of the image: in the left
    // margin they would take the place of the top tick values.
    {
        const QString text = graph.Kind == TPumpGraphKind::Head ? QString::fromUtf8("P, м вод.ст.") : QString::fromUtf8("КПД");
        const int w = fm.horizontalAdvance(text) + 2;
        label(QRect(4, std::max(0, (kPumpTop - lineH) / 2), w, lineH), text, Qt::black);
    }
    const int qx = size.width() - kPumpRight - 25;
    word(qx, plot.bottom() + 3, QStringLiteral("Q"));
    word(qx, plot.bottom() + 3 + lineH, QString::fromUtf8("м3/час"));

    const double sx = PumpScaleX(size, graph.MaxQ), sy = PumpScaleY(size, graph.MaxY);
    // Both scales must be positive because the curve loop divides by sx; otherwise only the frame
    // and the axis words appear.
    if (sx > 0 && sy > 0) {
        // Grid: about one division per 50 pixels, dotted grey lines (white ones would vanish in
        // the white plot area).
        auto grid = [&](bool vertical) {
            const int pixels = vertical ? plot.width() : plot.height();
            const double maximum = vertical ? graph.MaxQ : graph.MaxY;
            const int divisions = std::max(1, pixels / 50);
            double first = 0, step = 0;
            CalcAxisStep(divisions, 0, maximum, first, step);
            // With a zero step v would not advance and the loop below would not end.
            if (step <= 0)
                return;
            // A maximum of 0.8 over 5 divisions is 0.16 each and needs two decimals; 60 over 5 is
            // 12 and shows whole numbers.
            const int decimals = maximum / divisions < 1 ? 2 : 0;
            for (double v = first; v <= maximum + step * 1e-9; v += step) {
                p.setPen(QPen(QColor(150, 150, 150), 1, Qt::DotLine));
                const QString text = QString::number(v, 'f', decimals);
                const int w = fm.horizontalAdvance(text) + 2;
                if (vertical) {
                    const int x = plot.left() + RoundEven(v * sx);
                    if (x >= plot.right())
                        break;
                    p.drawLine(x, plot.top(), x, plot.bottom());
                    // Tick values stop 50 pixels short of the right edge, where the flow axis
                    // words stand; the grid lines go on.
                    if (x <= plot.right() - 50)
                        label(QRect(x - w / 2, plot.bottom() + 3, w, lineH), text, Qt::black);
                } else {
                    const int y = plot.bottom() - RoundEven(v * sy);
                    if (y <= plot.top())
                        break;
                    p.drawLine(plot.left(), y, plot.right(), y);
                    if (y - lineH / 2 >= kPumpTop)
                        label(QRect(plot.left() - 5 - w, y - lineH / 2, w, lineH), text, Qt::black);
                }
            }
        };
        grid(true);
        grid(false);

        // The curves and points, clipped to the plot area.
        p.save();
        // The outline from drawRect runs along the left and top edges of plot but one pixel beyond
        // right() and bottom(), so moving only left and top keeps the curves off the border.
        p.setClipRect(plot.adjusted(1, 1, 0, 0));
        for (const TPumpGraphTest &t : graph.Tests) {
            p.setPen(QPen(t.Color, 1));
            QPolygon line;
            for (int x = plot.left(); x <= plot.right(); ++x) {
                const double q = (x - plot.left()) / sx;
                const double y = t.Curve(q) * sy;
                // Tested before the conversion to int, which such values could overflow. The
                // polyline joins the remaining points straight across the gap.
                if (!std::isfinite(y) || std::fabs(y) > 1e6)
                    continue;
                line << QPoint(x, plot.bottom() - RoundEven(y));
            }
            p.drawPolyline(line);
            p.setBrush(t.Color);
            for (const TKpdPoint &pt : t.Points) {
                const double q = pt.Value(kpdQ);
                const double v = graph.Kind == TPumpGraphKind::Head ? KpdHead(pt) : pt.Value(kpdEta);
                if (TKpdPoint::Missing(q) || TKpdPoint::Missing(v))
                    continue;
                const int x = plot.left() + RoundEven(q * sx), y = plot.bottom() - RoundEven(v * sy);
                p.drawRect(QRect(QPoint(x - 2, y - 2), QPoint(x + 2, y + 2)));
            }
            p.setBrush(Qt::NoBrush);
        }
        p.restore();
    }
    return texts;
}

namespace {

// Two decimals; a value that rounds to zero shows without a sign ("-0.00" reads as a fault).
QString Fixed2(double v)
{
    QString text = QString::number(v, 'f', 2);
    // The test has to follow the rounding: -0.004 becomes "-0.00" only as text.
    if (text == QStringLiteral("-0.00"))
        text.remove(0, 1);
    return text;
}

}  // namespace

QString PumpReadoutText(TPumpGraphKind kind, const TParabola &curve, double q)
{
    const QString qText = QStringLiteral("Q=") + Fixed2(q) + QString::fromUtf8(" м3/час.") + Spaces(5);
    if (kind == TPumpGraphKind::Head)
        return QStringLiteral("P=") + Fixed2(curve(q)) + QString::fromUtf8(" м вод.ст.,") + Spaces(4) + qText;
    return QString::fromUtf8("КПД=") + Fixed2(curve(q)) + u',' + Spaces(4) + qText;
}

QRect PumpReadoutRect(QSize size, const QString &text)
{
    const QFontMetrics fm(PumpGraphFont());
    // The width is measured in PumpGraphFont, so the text fits only when drawn in that font.
    return QRect(10, size.height() - fm.height(), fm.horizontalAdvance(text) + 2, fm.height());
}
