/*
 * Supplies the icons of toolbar buttons and menu items, and the program's own icon. A control name
 * is first turned into a picture name, which then selects a drawing function from one table and
 * perhaps a desktop theme name from another; the theme's icon wins, and our drawing is its
 * fallback. Drawings are vector steps on a 24 x 24 grid, scaled to the wanted size. Icon engines
 * run them only when a pixmap is requested and keep the results by size. The theme should be set
 * up before command icons are made.
 */
#include "widgets/CommandIcons.h"
#include "widgets/IconInks.h"

#include <QDir>
#include <QFileInfo>
#include <QApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QPainterPath>
#include <QPixmap>
#include <QStandardPaths>
#include <algorithm>
#include <cmath>
#include <functional>

namespace {

using namespace icons;

// Draws the shaft, then a triangular head along the unit vector u and its normal n. From (5,12) to
// (19,12) the head has its tip at x 20.5 and its base at x 15, between y 9 and 15, so the tip
// passes the end point by 1.5. The pen stays in colour c and the brush ends empty, so a caller
// sets its own pen again afterwards.
void Arrow(QPainter &p, QPointF from, QPointF to, const QColor &c = kInk)
{
    p.setPen(QPen(c, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(from, to);
    const QPointF d = to - from;
    const double len = std::hypot(d.x(), d.y());
    // Without a length there is no direction to divide out, so only the shaft call is made.
    if (len <= 0)
        return;
    const QPointF u = d / len, n(-u.y(), u.x());
    p.setBrush(c);
    p.drawPolygon(QPolygonF{to + u * 1.5, to - u * 4 + n * 3, to - u * 4 - n * 3});
    p.setBrush(Qt::NoBrush);
}

// A filled frame with a solid strip 2.5 high along its top. The brush ends empty, which callers
// use to draw hollow shapes over it; the pen stays at ink 1.2.
void Window(QPainter &p, const QRectF &r)
{
    p.setPen(Ink(1.2));
    p.setBrush(kFill);
    p.drawRect(r);
    p.setBrush(kInk);
    p.drawRect(QRectF(r.left(), r.top(), r.width(), 2.5));
    p.setBrush(Qt::NoBrush);
}

// A small spectrum: peaks on a base line.
void Spectrum(QPainter &p, const QRectF &r, const std::vector<double> &heights, const QColor &c = kCurve)
{
    p.setPen(QPen(c, 1.8, Qt::SolidLine, Qt::FlatCap));
    // The bars divide the width into one part more than their number, which keeps them off both
    // edges: seven heights over a width of 22 give a step of 2.75.
    const double step = r.width() / (heights.size() + 1);
    for (size_t i = 0; i < heights.size(); ++i) {
        const double x = r.left() + step * (i + 1);
        // Heights are fractions of the rectangle's height, subtracted because y grows downwards;
        // 1.0 reaches the top edge.
        p.drawLine(QPointF(x, r.bottom()), QPointF(x, r.bottom() - heights[i] * r.height()));
    }
    // The base line comes last, so it covers the feet of the bars.
    p.setPen(Ink(1.2));
    p.drawLine(r.bottomLeft(), r.bottomRight());
}

// The sign reaches 3.5 units from c each way, and the accent pen stays set.
void PlusMinus(QPainter &p, QPointF c, bool plus)
{
    p.setPen(QPen(kAccent, 2.2, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(c - QPointF(3.5, 0), c + QPointF(3.5, 0));
    if (plus)
        p.drawLine(c - QPointF(0, 3.5), c + QPointF(0, 3.5));
}

void Magnifier(QPainter &p, bool plus)
{
    p.setPen(Ink(2));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(3, 3, 13, 13));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kInk, 3.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(14.5, 14.5), QPointF(21, 21));
    // The sign is centred on (9.5,9.5), the middle of the lens, which spans 3 to 16 both ways.
    PlusMinus(p, QPointF(9.5, 9.5), plus);
}

// A chain link pair, whole or broken.
void Chain(QPainter &p, bool broken)
{
    p.setPen(QPen(kInk, 2.2));
    p.drawRoundedRect(QRectF(2, 8, 11, 8), 4, 4);
    p.drawRoundedRect(QRectF(11, 8, 11, 8), 4, 4);
    if (broken) {
        // The links overlap between x 11 and 13. A white stroke 4 wide, covering x 10 to 14, parts
        // them there, and the slash must follow it to stay visible.
        p.setPen(QPen(Qt::white, 4));
        p.drawLine(QPointF(12, 6), QPointF(12, 18));
        p.setPen(QPen(kAccent, 1.8));
        p.drawLine(QPointF(10, 4), QPointF(14, 20));
    }
}

// A dashed upright line at x over nearly the whole grid height; it leaves its dashed accent pen
// set.
void Cursor(QPainter &p, double x)
{
    p.setPen(QPen(kAccent, 1.6, Qt::DashLine));
    p.drawLine(QPointF(x, 3), QPointF(x, 21));
}

// Our pictures on a 24 x 24 grid.
const QHash<QString, TDraw> &OwnPictures()
{
    // Built once, on the first call, and not changed afterwards, so references and iterators into
    // it stay valid. DrawOnGrid gives each function a fresh painter; within one picture, pen and
    // brush carry over from step to step, so the order of the calls matters.
    static const QHash<QString, TDraw> pictures = {
        {QStringLiteral("SpeedButtonExit"),
         [](QPainter &p) {
             p.setPen(Ink(1.4));
             p.setBrush(kFill);
             p.drawRect(QRectF(3, 3, 11, 18));
             p.setBrush(kInk);
             p.drawEllipse(QRectF(10, 11, 2, 2));
             // The arrow comes last, over the door, because it replaces both pen and brush.
             Arrow(p, QPointF(11, 12), QPointF(21, 12), kAccent);
         }},
        {QStringLiteral("SpeedButtonHelp"),
         [](QPainter &p) {
             p.setPen(Ink(1.6));
             p.setBrush(kFill);
             p.drawEllipse(QRectF(2.5, 2.5, 19, 19));
             // The text gets the same rectangle as the circle and is centred in it.
             Letters(p, QRectF(2.5, 2.5, 19, 19), QStringLiteral("?"), 15);
         }},
        {QStringLiteral("SpeedButtonSearch"),
         [](QPainter &p) {
             p.setPen(Ink(2));
             p.setBrush(Qt::white);
             p.drawEllipse(QRectF(3, 3, 13, 13));
             p.setPen(QPen(kInk, 3.2, Qt::SolidLine, Qt::RoundCap));
             p.drawLine(QPointF(14.5, 14.5), QPointF(21, 21));
             Letters(p, QRectF(3, 3, 13, 13), QStringLiteral("?"), 10);
         }},
        {QStringLiteral("SpeedButtonPrint"),
         [](QPainter &p) {
             p.setPen(Ink(1.3));
             p.setBrush(Qt::white);
             p.drawRect(QRectF(7, 2.5, 10, 7));
             p.setBrush(kFill);
             p.drawRoundedRect(QRectF(2.5, 9, 19, 8), 1.5, 1.5);
             p.setBrush(Qt::white);
             p.drawRect(QRectF(7, 14, 10, 7.5));
             p.setPen(QPen(kInk, 1));
             p.drawLine(QPointF(9, 17), QPointF(15, 17));
             p.drawLine(QPointF(9, 19), QPointF(15, 19));
             p.setPen(QPen(kCurve, 2));
             p.drawPoint(QPointF(18.5, 11.5));
         }},
        {QStringLiteral("PodshSpeedButton"),
         [](QPainter &p) {
             p.setPen(Ink(1.6));
             p.setBrush(kFill);
             p.drawEllipse(QRectF(2, 2, 20, 20));
             p.setBrush(Qt::white);
             p.drawEllipse(QRectF(8, 8, 8, 8));
             p.setBrush(kInk);
             // Eight balls, 45 degrees apart, on a circle of radius 7 about (12,12). With their
             // radius of 1.6 they cover radii 5.4 to 8.6 and so stay between the inner ring at 4
             // and the outer one at 10.
             for (int k = 0; k < 8; ++k) {
                 const double a = k * M_PI / 4;
                 p.drawEllipse(QPointF(12 + 7 * std::cos(a), 12 + 7 * std::sin(a)), 1.6, 1.6);
             }
         }},
        {QStringLiteral("SpeedButtonTile"),
         [](QPainter &p) {
             // Cells of 9 at a pitch of 10 leave a gap of 1 and fill the grid from 2.5 to 21.5.
             for (int r = 0; r < 2; ++r)
                 for (int c = 0; c < 2; ++c)
                     Window(p, QRectF(2.5 + 10 * c, 2.5 + 10 * r, 9, 9));
         }},
        {QStringLiteral("SpeedButtonCascade"),
         [](QPainter &p) {
             // Drawn from back to front: each window's fill hides part of the one before, which
             // makes the stack.
             for (int k = 0; k < 3; ++k)
                 Window(p, QRectF(2.5 + 4.5 * k, 2.5 + 4.5 * k, 11, 10));
         }},
        {QStringLiteral("SpeedButtonSetupTile"),
         [](QPainter &p) {
             for (int r = 0; r < 3; ++r)
                 for (int c = 0; c < 3; ++c)
                     Window(p, QRectF(2 + 7 * c, 2 + 7 * r, 6, 6));
             // This frame surrounds the left column, whose cells span x 2 to 8. It stays hollow
             // because Window left the brush empty.
             p.setPen(QPen(kAccent, 1.6));
             p.drawRect(QRectF(1, 1, 8, 22));
         }},
        {QStringLiteral("SpeedButtonCloseAll"),
         [](QPainter &p) {
             Window(p, QRectF(5.5, 2.5, 15, 13));
             Window(p, QRectF(2.5, 6.5, 15, 14));
             // The cross lies on the front window, so it has to follow both Window calls.
             p.setPen(QPen(kAccent, 2.4, Qt::SolidLine, Qt::RoundCap));
             p.drawLine(QPointF(6, 11), QPointF(14, 18));
             p.drawLine(QPointF(14, 11), QPointF(6, 18));
         }},
        {QStringLiteral("SpeedButtonShowTree"),
         [](QPainter &p) {
             // The connecting lines go first; the filled boxes then cover the line ends that run
             // into them.
             p.setPen(Ink(1.3));
             p.drawLine(QPointF(5, 6), QPointF(5, 19));
             p.drawLine(QPointF(5, 12), QPointF(11, 12));
             p.drawLine(QPointF(5, 19), QPointF(11, 19));
             p.drawLine(QPointF(13, 12), QPointF(13, 15.5));
             p.setBrush(kFill);
             p.drawRect(QRectF(2, 2, 7, 5));
             p.drawRect(QRectF(10, 9.5, 7, 5));
             p.drawRect(QRectF(10, 16.5, 7, 5));
             p.setBrush(kAccent);
             // Without a pen the accent square keeps its exact size of 3.
             p.setPen(Qt::NoPen);
             p.drawRect(QRectF(18.5, 10.5, 3, 3));
         }},
        {QStringLiteral("SpeedButtonShowControl"),
         [](QPainter &p) {
             Wave(p, QRectF(1.5, 3, 9, 8), 2);
             // A wave on the left, an arrow and a spectrum on the right, drawn in reading order.
             Arrow(p, QPointF(7, 13), QPointF(14, 13));
             Spectrum(p, QRectF(12, 8, 11, 13), {0.9, 0.4, 0.7, 0.2});
         }},
        {QStringLiteral("SpeedButtonGarmDialog"),
         [](QPainter &p) {
             Window(p, QRectF(2.5, 2.5, 19, 19));
             p.setPen(QPen(kCurve, 2.2, Qt::SolidLine, Qt::FlatCap));
             // Bar lengths measured up from y 19: the first, 12 long, ends at y 7, and the bars
             // stand at x 6, 10, 14 and 18.
             const double h[] = {12, 8, 5, 3};
             for (int k = 0; k < 4; ++k)
                 p.drawLine(QPointF(6 + 4 * k, 19), QPointF(6 + 4 * k, 19 - h[k]));
         }},
        {QStringLiteral("SpeedButtonLong"),
         [](QPainter &p) {
             p.setPen(Ink(1.2));
             p.drawEllipse(QRectF(2.5, 2.5, 19, 19));
             p.drawEllipse(QRectF(7.5, 7.5, 9, 9));
             p.drawLine(QPointF(12, 1.5), QPointF(12, 22.5));
             p.drawLine(QPointF(1.5, 12), QPointF(22.5, 12));
             // The pointer runs from the centre of the rings to (18.5,6), and the dot is centred
             // on that same end point; move them together.
             p.setPen(QPen(kAccent, 2, Qt::SolidLine, Qt::RoundCap));
             p.drawLine(QPointF(12, 12), QPointF(18.5, 6));
             p.setBrush(kAccent);
             p.drawEllipse(QPointF(18.5, 6), 1.8, 1.8);
         }},
        {QStringLiteral("SpeedButtonLinkAll"), [](QPainter &p) { Chain(p, false); }},
        {QStringLiteral("SpeedButtonUnLink"), [](QPainter &p) { Chain(p, true); }},
        {QStringLiteral("SpeedButtonSinhro"),
         [](QPainter &p) {
             Cursor(p, 7);
             Cursor(p, 17);
             // Opposite arrows between the cursors at x 7 and 17. Each tip passes its end point by
             // 1.5, so they reach 17.5 and 6.5 and touch the far cursor.
             Arrow(p, QPointF(8, 8), QPointF(16, 8));
             Arrow(p, QPointF(16, 16), QPointF(8, 16));
         }},
        {QStringLiteral("SpeedButtonSinhroWindows"),
         [](QPainter &p) {
             Window(p, QRectF(1.5, 4, 9.5, 14));
             Window(p, QRectF(13, 4, 9.5, 14));
             Cursor(p, 6);
             Cursor(p, 17.5);
             // The line below runs between the x positions of the cursors, 6 and 17.5. It needs
             // its own pen, as Cursor leaves a dashed one.
             p.setPen(QPen(kAccent, 1.4));
             p.drawLine(QPointF(6, 21), QPointF(17.5, 21));
         }},
        {QStringLiteral("SpeedButtonAlone"),
         [](QPainter &p) {
             Wave(p, QRectF(2, 5, 20, 14), 1.5);
             Cursor(p, 12);
         }},
        {QStringLiteral("SpeedButtonAvg"),
         [](QPainter &p) {
             Wave(p, QRectF(2, 4, 20, 16), 2.5, QColor(120, 160, 120));
             p.setPen(QPen(kAccent, 2.2));
             p.drawLine(QPointF(2, 12), QPointF(22, 12));
         }},
        {QStringLiteral("SpeedButtonUpDown"),
         [](QPainter &p) {
             // The wave's rectangle runs from y 7 to 17, so its peaks stay 3 units inside the
             // limit lines at 4 and 20.
             Wave(p, QRectF(2, 7, 20, 10), 2.5, QColor(120, 160, 120));
             p.setPen(QPen(kAccent, 1.8));
             p.drawLine(QPointF(2, 4), QPointF(22, 4));
             p.drawLine(QPointF(2, 20), QPointF(22, 20));
         }},
        {QStringLiteral("SpeedButtonFaza"),
         [](QPainter &p) {
             p.setPen(Ink(1.4));
             p.drawEllipse(QRectF(2.5, 2.5, 19, 19));
             p.drawLine(QPointF(12, 12), QPointF(21.5, 12));
             p.setPen(QPen(kAccent, 2, Qt::SolidLine, Qt::RoundCap));
             p.drawLine(QPointF(12, 12), QPointF(18, 5));
             p.setPen(QPen(kAccent, 1.2));
             // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock.
             // 50 * 16 spans 50 degrees, which meets the hand: it goes 6 right and 7 up, about 49
             // degrees.
             p.drawArc(QRectF(7, 7, 10, 10), 0, 50 * 16);
         }},
        {QStringLiteral("SpeedButtonHome"),
         [](QPainter &p) {
             p.setPen(QPen(kInk, 2.2));
             // The bar marks the limit; the arrow's tip ends at x 6.5, just short of it.
             p.drawLine(QPointF(5, 5), QPointF(5, 19));
             Arrow(p, QPointF(20, 12), QPointF(8, 12));
         }},
        {QStringLiteral("SpeedButtonPgUp"),
         [](QPainter &p) {
             // Two arrows in a row make the double step; the second shaft begins at 13, under the
             // head of the first.
             Arrow(p, QPointF(21, 12), QPointF(12, 12));
             Arrow(p, QPointF(13, 12), QPointF(4, 12));
         }},
        {QStringLiteral("SpeedButtonLeft"), [](QPainter &p) { Arrow(p, QPointF(19, 12), QPointF(5, 12)); }},
        {QStringLiteral("SpeedButtonRight"), [](QPainter &p) { Arrow(p, QPointF(5, 12), QPointF(19, 12)); }},
        {QStringLiteral("SpeedButtonPgDown"),
         [](QPainter &p) {
             Arrow(p, QPointF(3, 12), QPointF(12, 12));
             Arrow(p, QPointF(11, 12), QPointF(20, 12));
         }},
        {QStringLiteral("SpeedButtonEnd"),
         [](QPainter &p) {
             p.setPen(QPen(kInk, 2.2));
             p.drawLine(QPointF(19, 5), QPointF(19, 19));
             Arrow(p, QPointF(4, 12), QPointF(16, 12));
         }},
        {QStringLiteral("SpeedButtonScaleXMore"), [](QPainter &p) { Magnifier(p, true); }},
        {QStringLiteral("SpeedButtonScaleXLess"), [](QPainter &p) { Magnifier(p, false); }},
        {QStringLiteral("SpeedButtonScaleYMore"),
         [](QPainter &p) {
             // Both arrows start at y 12 and point away from each other, for stretching.
             Arrow(p, QPointF(8, 12), QPointF(8, 2.5));
             Arrow(p, QPointF(8, 12), QPointF(8, 21.5));
             PlusMinus(p, QPointF(17, 12), true);
         }},
        {QStringLiteral("SpeedButtonScaleYLess"),
         [](QPainter &p) {
             // The same arrows turned inwards: their tips stop at y 11.5 and 12.5, so they almost
             // meet.
             Arrow(p, QPointF(8, 2.5), QPointF(8, 10));
             Arrow(p, QPointF(8, 21.5), QPointF(8, 14));
             PlusMinus(p, QPointF(17, 12), false);
         }},
        {QStringLiteral("SpeedButtonGarmOn"),
         [](QPainter &p) {
             // Zero heights leave places empty, so every second place holds a bar.
             Spectrum(p, QRectF(1, 4, 22, 17), {0.95, 0, 0.55, 0, 0.35, 0, 0.2});
             p.setBrush(kAccent);
             p.setPen(Qt::NoPen);
             for (int k = 0; k < 4; ++k) {
                 // The same spacing as in Spectrum, where seven heights over 22 units give steps
                 // of 22/8. The markers land at x 3.75, 9.25, 14.75 and 20.25, right above bars 0,
                 // 2, 4 and 6. Changing the number of heights means changing the 8 here as well.
                 const double x = 1 + 22.0 / 8 * (1 + 2 * k);
                 p.drawPolygon(QPolygonF{QPointF(x - 2.5, 1.5), QPointF(x + 2.5, 1.5), QPointF(x, 5)});
             }
         }},
        {QStringLiteral("SpeedButtonPowerOn"),
         [](QPainter &p) {
             Spectrum(p, QRectF(1, 7, 22, 14), {0.3, 0.6, 1.0, 0.7, 0.4, 0.2, 0.1});
             p.setPen(QPen(kAccent, 1.6));
             // A span between two uprights at x 5 and 15, joined by the line at y 5.
             p.drawLine(QPointF(5, 5), QPointF(15, 5));
             p.drawLine(QPointF(5, 3), QPointF(5, 21));
             p.drawLine(QPointF(15, 3), QPointF(15, 21));
         }},
        {QStringLiteral("SpeedButtonFillPower"),
         [](QPainter &p) {
             // The tinted area is painted first, without an outline, so that the curve and the
             // base line lie on top of it.
             QPainterPath area;
             area.moveTo(5, 21);
             area.cubicTo(8, 4, 12, 4, 15, 21);
             area.closeSubpath();
             p.setPen(Qt::NoPen);
             p.setBrush(QColor(230, 120, 120));
             p.drawPath(area);
             // drawPath fills with the current brush, and the curve must stay a bare line.
             p.setBrush(Qt::NoBrush);
             p.setPen(QPen(kCurve, 1.6));
             QPainterPath curve;
             curve.moveTo(1, 20);
             curve.cubicTo(8, 2, 12, 2, 23, 20);
             p.drawPath(curve);
             p.setPen(Ink(1.2));
             p.drawLine(QPointF(1, 21), QPointF(23, 21));
         }},
        {QStringLiteral("SpeedButtonLogX"),
         [](QPainter &p) {
             p.setPen(Ink(1.4));
             p.drawLine(QPointF(2, 18), QPointF(22, 18));
             // Two decades over 20 units: value v stands at 2 + 10 * log10(v), so 1 is at x 2, 2
             // at about 5, 10 at 12 and 100 at 22. That uneven spacing is what shows the scale to
             // be logarithmic.
             for (double v : {1.0, 2.0, 3.0, 5.0, 10.0, 20.0, 30.0, 50.0, 100.0})
                 p.drawLine(QPointF(2 + 10 * std::log10(v), 14), QPointF(2 + 10 * std::log10(v), 18));
             p.setPen(QPen(kAccent, 2));
             // The decades 1, 10 and 100 again, as longer accent ticks over the small ones.
             for (double x : {2.0, 12.0, 22.0})
                 p.drawLine(QPointF(x, 10), QPointF(x, 18));
             Letters(p, QRectF(0, 0, 24, 10), QStringLiteral("lg"), 9);
         }},
        {QStringLiteral("SpeedButtonLogY"),
         [](QPainter &p) {
             p.setPen(Ink(1.4));
             p.drawLine(QPointF(6, 2), QPointF(6, 22));
             // The same two decades upwards: 1 is at y 22, 10 at y 12 and 100 at y 2, subtracted
             // because y grows downwards.
             for (double v : {1.0, 2.0, 3.0, 5.0, 10.0, 20.0, 30.0, 50.0, 100.0})
                 p.drawLine(QPointF(6, 22 - 10 * std::log10(v)), QPointF(10, 22 - 10 * std::log10(v)));
             p.setPen(QPen(kAccent, 2));
             for (double y : {2.0, 12.0, 22.0})
                 p.drawLine(QPointF(6, y), QPointF(14, y));
             Letters(p, QRectF(13, 6, 11, 12), QStringLiteral("lg"), 9);
         }},
        {QStringLiteral("SpeedButtonPlaySound"),
         [](QPainter &p) {
             p.setPen(Ink(1.2));
             p.setBrush(kCurve);
             p.drawPolygon(QPolygonF{QPointF(6, 4), QPointF(20, 12), QPointF(6, 20)});
         }},
        {QStringLiteral("SpeedButtonStopSound"),
         [](QPainter &p) {
             p.setPen(Ink(1.2));
             p.setBrush(kAccent);
             p.drawRect(QRectF(5.5, 5.5, 13, 13));
         }},
        {QStringLiteral("RxSpeedButtonExit"),
         [](QPainter &p) {
             Window(p, QRectF(2.5, 2.5, 19, 19));
             // Window leaves a thin ink pen, so the cross sets its own.
             p.setPen(QPen(kAccent, 2.4, Qt::SolidLine, Qt::RoundCap));
             p.drawLine(QPointF(7.5, 9), QPointF(16.5, 18));
             p.drawLine(QPointF(16.5, 9), QPointF(7.5, 18));
         }},
        {QStringLiteral("RxSpeedButtonBack"),
         [](QPainter &p) {
             p.setPen(QPen(kInk, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
             QPainterPath bend;
             bend.moveTo(20, 4);
             bend.lineTo(20, 14);
             bend.lineTo(9, 14);
             // The bend is drawn unfilled, as the brush is still empty; Arrow then continues its
             // lower end to the left.
             p.drawPath(bend);
             Arrow(p, QPointF(10, 14), QPointF(3, 14));
         }},
        {QStringLiteral("RxSpeedButtonNext"),
         [](QPainter &p) {
             for (int k = 0; k < 3; ++k) {
                 // Three text lines stepping right and down, with the last one, where the downward
                 // arrow leads, in the accent colour.
                 p.setPen(QPen(k == 2 ? kAccent : QColor(120, 120, 200), 1.8));
                 p.drawLine(QPointF(3 + 3 * k, 6 + 5 * k), QPointF(15 + 3 * k, 6 + 5 * k));
             }
             Arrow(p, QPointF(20, 3), QPointF(20, 20));
         }},
        {QStringLiteral("RxSpeedButtonPrev"),
         [](QPainter &p) {
             for (int k = 0; k < 3; ++k) {
                 // The mirror of the picture before: the first line is marked and the arrow points
                 // up.
                 p.setPen(QPen(k == 0 ? kAccent : QColor(120, 120, 200), 1.8));
                 p.drawLine(QPointF(3 + 3 * k, 6 + 5 * k), QPointF(15 + 3 * k, 6 + 5 * k));
             }
             Arrow(p, QPointF(20, 20), QPointF(20, 3));
         }},
        {QStringLiteral("RxSpeedButtonAxs"),
         [](QPainter &p) {
             // The upright rectangle and the slanted floor share the edge at y 12 from x 3 to 15,
             // which gives the look of depth; the arrow runs down the floor's left side.
             p.setPen(Ink(1.3));
             p.drawRect(QRectF(3, 3, 12, 9));
             p.drawLine(QPointF(3, 12), QPointF(9, 21));
             p.drawLine(QPointF(9, 21), QPointF(21, 21));
             p.drawLine(QPointF(21, 21), QPointF(15, 12));
             Arrow(p, QPointF(3, 12), QPointF(8.5, 20), kAccent);
         }},
        {QStringLiteral("SpeedButtonCenterMax"),
         [](QPainter &p) {
             QPainterPath curve;
             curve.moveTo(1, 20);
             curve.lineTo(6, 17);
             curve.lineTo(9, 18);
             curve.lineTo(13, 5);
             curve.lineTo(16, 16);
             curve.lineTo(23, 19);
             p.setPen(QPen(kCurve, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
             p.drawPath(curve);
             // The highest point of the curve is at (13,5). The cursor and the tip of the triangle
             // use the same x 13, so the three have to move together.
             Cursor(p, 13);
             p.setPen(Qt::NoPen);
             p.setBrush(kAccent);
             p.drawPolygon(QPolygonF{QPointF(9.5, 1), QPointF(16.5, 1), QPointF(13, 4.5)});
         }},
    };
    return pictures;
}

// The freedesktop names of the commands the icon themes know.
const QHash<QString, QString> &ThemeNames()
{
    // Keys are picture names, not menu item names, because the lookup goes through PictureName
    // first. A command left out here gets our own drawing without asking the theme.
    static const QHash<QString, QString> names = {
        {QStringLiteral("SpeedButtonExit"), QStringLiteral("application-exit")},
        {QStringLiteral("SpeedButtonHelp"), QStringLiteral("help-contents")},
        {QStringLiteral("SpeedButtonSearch"), QStringLiteral("system-search")},
        {QStringLiteral("SpeedButtonPrint"), QStringLiteral("document-print")},
        {QStringLiteral("SpeedButtonCloseAll"), QStringLiteral("window-close")},
        {QStringLiteral("RxSpeedButtonExit"), QStringLiteral("window-close")},
        {QStringLiteral("RxSpeedButtonNext"), QStringLiteral("go-down")},
        {QStringLiteral("RxSpeedButtonPrev"), QStringLiteral("go-up")},
        {QStringLiteral("SpeedButtonHome"), QStringLiteral("go-first")},
        {QStringLiteral("SpeedButtonPgUp"), QStringLiteral("media-seek-backward")},
        {QStringLiteral("SpeedButtonLeft"), QStringLiteral("go-previous")},
        {QStringLiteral("SpeedButtonRight"), QStringLiteral("go-next")},
        {QStringLiteral("SpeedButtonPgDown"), QStringLiteral("media-seek-forward")},
        {QStringLiteral("SpeedButtonEnd"), QStringLiteral("go-last")},
        {QStringLiteral("SpeedButtonScaleXMore"), QStringLiteral("zoom-in")},
        {QStringLiteral("SpeedButtonScaleXLess"), QStringLiteral("zoom-out")},
        {QStringLiteral("SpeedButtonPlaySound"), QStringLiteral("media-playback-start")},
        {QStringLiteral("SpeedButtonStopSound"), QStringLiteral("media-playback-stop")},
    };
    return names;
}

// Menu items that carry out a toolbar button's command show its picture.
QString PictureName(const QString &controlName)
{
    // Resolved in a single step, so each value must itself be a key of the picture table and not
    // another alias.
    static const QHash<QString, QString> sameAs = {
        {QStringLiteral("FileExitItem"), QStringLiteral("SpeedButtonExit")},
        {QStringLiteral("FileExitItem2"), QStringLiteral("SpeedButtonExit")},
        {QStringLiteral("FilePrintItem"), QStringLiteral("SpeedButtonPrint")},
        {QStringLiteral("FilePrintItem2"), QStringLiteral("SpeedButtonPrint")},
        {QStringLiteral("N4"), QStringLiteral("SpeedButtonHelp")},
        {QStringLiteral("HelpContentsItem"), QStringLiteral("SpeedButtonHelp")},
        {QStringLiteral("HelpSearchItem2"), QStringLiteral("SpeedButtonSearch")},
        {QStringLiteral("PodshMenuItem"), QStringLiteral("PodshSpeedButton")},
        {QStringLiteral("WindowTileItem"), QStringLiteral("SpeedButtonTile")},
        {QStringLiteral("WindowTileItem2"), QStringLiteral("SpeedButtonTile")},
        {QStringLiteral("WindowCascadeItem"), QStringLiteral("SpeedButtonCascade")},
        {QStringLiteral("WindowCascadeItem2"), QStringLiteral("SpeedButtonCascade")},
        {QStringLiteral("CloseAllItem2"), QStringLiteral("SpeedButtonCloseAll")},
        {QStringLiteral("ShowTreeItem2"), QStringLiteral("SpeedButtonShowTree")},
        {QStringLiteral("ShowPreobrItem2"), QStringLiteral("SpeedButtonShowControl")},
        {QStringLiteral("ShowControlItem"), QStringLiteral("SpeedButtonShowControl")},
        {QStringLiteral("SpeedButtonGarmDialog2"), QStringLiteral("SpeedButtonGarmDialog")},
    };
    // A name without an entry stands for itself: WindowTileItem2 becomes SpeedButtonTile, while
    // SpeedButtonTile comes back unchanged.
    return sameAs.value(controlName, controlName);
}

}  // namespace

namespace icons {

// The standard outline pen; its round caps and joins keep corners smooth when a picture is
// enlarged.
QPen Ink(double width) { return QPen(kInk, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

void Wave(QPainter &p, const QRectF &r, double cycles, const QColor &c, double width)
{
    QPainterPath path;
    // Forty segments whatever the number of cycles: two cycles get 20 each, and many more cycles
    // would show corners. The sine is subtracted so that the wave begins by rising, and its peaks
    // touch the rectangle's top and bottom.
    for (int i = 0; i <= 40; ++i) {
        const double x = r.left() + r.width() * i / 40.0;
        const double y = r.center().y() - r.height() / 2 * std::sin(i / 40.0 * cycles * 2 * M_PI);
        i == 0 ? path.moveTo(x, y) : path.lineTo(x, y);
    }
    p.setPen(QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // An inherited brush would fill the area between the wave and its chord. The brush stays empty
    // for the caller too.
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

void Letters(QPainter &p, const QRectF &r, const QString &text, int pixels, const QColor &c, bool italic)
{
    QFont f;
    // The size is in the painter's units, so the text scales with the picture: 15 on the 24 grid
    // becomes 30 pixels in a 48 pixel icon.
    f.setPixelSize(pixels);
    f.setBold(true);
    f.setItalic(italic);
    p.setFont(f);
    p.setPen(c);
    p.drawText(r, Qt::AlignCenter, text);
}

// The result is a null pixmap when size is not positive or draw is empty, since calling an empty
// function would throw.
QPixmap DrawOnGrid(const TDraw &draw, int size)
{
    if (size <= 0 || !draw)
        return QPixmap();
    QPixmap pm(size, size);
    // A new pixmap has undefined contents, so it has to be cleared before drawing.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // From here on one unit is a grid cell: at size 48 every coordinate and pen width doubles.
    p.scale(size / 24.0, size / 24.0);
    draw(p);
    return pm;
}

}  // namespace icons

// Accepts menu item names as well as button names. A name without a picture and a size of zero or
// less both give a null pixmap.
QPixmap OwnCommandPixmap(const QString &controlName, int size)
{
    const auto it = OwnPictures().constFind(PictureName(controlName));
    if (it == OwnPictures().constEnd() || size <= 0)
        return QPixmap();
    return DrawOnGrid(*it, size);
}

// The result is empty for commands with no theme name, which CommandIcon takes as the sign to use
// our drawing alone.
QString CommandThemeName(const QString &controlName) { return ThemeNames().value(PictureName(controlName)); }

namespace {

// Our own picture of a command, drawn at the size a button asks for when it first asks (the
// toolbars show one size; drawing all of them for every command made start-up wait).
class TOwnIconEngine : public QIconEngine {
public:
    // Keeps the control name as given; the alias is resolved when a pixmap is drawn.
    explicit TOwnIconEngine(const QString &name) : name_(name) {}
    // The copy takes the cached pixmaps along; Qt shares their data, so this costs little.
    QIconEngine *clone() const override { return new TOwnIconEngine(*this); }
    QString key() const override { return QStringLiteral("KeltorOwnIcon"); }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        // These are only the sizes reported to callers; pixmap draws any other size as well.
        return {QSize(16, 16), QSize(22, 22), QSize(24, 24), QSize(32, 32), QSize(48, 48)};
    }
    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        // Pictures are square, so the shorter side decides: 30 x 20 gives 20. The minimum of 1
        // keeps an empty size from reaching the drawing code, which would return a null pixmap.
        const int side = std::max(1, std::min(size.width(), size.height()));
        return QSize(side, side);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        const int side = actualSize(size, mode, state).width();
        // Side and mode share one key, with the mode in the low byte: 24 pixels in disabled mode,
        // value 1, gives 24 * 256 + 1 = 6145. The state is left out, as on and off look the same.
        const quint64 key = (quint64(side) << 8) | quint64(mode);
        if (const auto it = cache_.constFind(key); it != cache_.constEnd())
            return *it;
        QPixmap pm = OwnCommandPixmap(name_, side);
        // Disabled, active and selected looks are derived from the normal picture by the widget
        // style. The style needs a QApplication, so with a plainer application object, or none,
        // the normal picture is used for them.
        if (mode != QIcon::Normal && !pm.isNull() && qobject_cast<QApplication *>(QCoreApplication::instance())) {
            QStyleOption opt;
            opt.palette = QApplication::palette();
            const QPixmap generated = QApplication::style()->generatedIconPixmap(mode, pm, &opt);
            // A style may return nothing for a mode; the normal picture then stays.
            if (!generated.isNull())
                pm = generated;
        }
        cache_.insert(key, pm);
        return pm;
    }
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
    }

private:
    QString name_;
    QHash<quint64, QPixmap> cache_;
};

}  // namespace

// Prefers the theme's icon and passes our own as the fallback. A name known to neither table gives
// a null icon.
QIcon CommandIcon(const QString &controlName)
{
    QIcon own;
    // The check comes before the engine is made, so an unknown name yields a null icon and not one
    // that draws nothing. The QIcon takes ownership of the engine.
    if (OwnPictures().contains(PictureName(controlName)))
        own = QIcon(new TOwnIconEngine(controlName));
    const QString themed = CommandThemeName(controlName);
    if (themed.isEmpty())
        return own;
    return QIcon::fromTheme(themed, own);
}

namespace {

// The program's picture at one size: a shaft in a round frame, with a decaying vibration trace
// above it.
QPixmap DrawProgramPicture(int size)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // This picture has a grid of its own, 64 x 64, unlike the command pictures.
    p.scale(size / 64.0, size / 64.0);
    p.setPen(QPen(QColor(20, 60, 130), 4));
    p.setBrush(QColor(230, 238, 250));
    p.drawEllipse(QRectF(3, 3, 58, 58));
    // The shaft has no outline; the trace below sets a new pen for itself.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(110, 120, 135));
    p.drawRect(QRectF(10, 36, 44, 7));
    QPainterPath trace;
    for (int i = 0; i <= 60; ++i) {
        const double x = 10 + 44 * i / 60.0;
        // Five cycles about y 24, shrinking from an amplitude of 11 to about 2.9 at the right end,
        // as exp(-60/45) is about 0.26. Twelve points per cycle include the crests: point 3 has a
        // sine of 1 and lies near y 13.7.
        const double y = 24 - 11 * std::sin(i / 60.0 * 5 * 2 * M_PI) * std::exp(-i / 45.0);
        i == 0 ? trace.moveTo(x, y) : trace.lineTo(x, y);
    }
    // The shaft's brush is still set here and would fill the trace.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(200, 40, 30), 3.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(trace);
    p.end();
    return pm;
}

// The program icon drawn at the size asked for when first asked (the window system may never
// ask, and start-up does not wait for six drawings).
class TProgramIconEngine : public QIconEngine {
public:
    QIconEngine *clone() const override { return new TProgramIconEngine(*this); }
    QString key() const override { return QStringLiteral("KeltorProgramIcon"); }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        QList<QSize> sizes;
        for (int size : kSizes)
            sizes << QSize(size, size);
        return sizes;
    }
    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        // Square as in the command icons, and at least 1, so that the scale in DrawProgramPicture
        // is never zero.
        const int side = std::max(1, std::min(size.width(), size.height()));
        return QSize(side, side);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        const int side = actualSize(size, mode, state).width();
        // Only the side is the key, since mode and state do not change this picture.
        if (const auto it = cache_.constFind(side); it != cache_.constEnd())
            return *it;
        const QPixmap pm = DrawProgramPicture(side);
        cache_.insert(side, pm);
        return pm;
    }
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
    }

private:
    // The sizes announced to callers; others are drawn on request too.
    static constexpr int kSizes[] = {16, 24, 32, 48, 64, 128};
    QHash<int, QPixmap> cache_;
};

}  // namespace

QIcon ProgramIcon() { return QIcon(new TProgramIconEngine); }

// Settings are read once per call, and the first installed theme found is used. CommandIcon asks
// the theme when it is called, so a command that has already fallen back to our drawing keeps it;
// call this first.
void SetUpIconTheme()
{
    // A desktop session names its theme; without one (a bare X server) Qt knows only "hicolor",
    // which has no command icons. A common freedesktop theme fills the gaps where installed.
    const QStringList common = {QStringLiteral("Adwaita"), QStringLiteral("breeze"), QStringLiteral("Tango"), QStringLiteral("gnome")};
    // Themes form the outer loop, so their order counts for more than that of the directories:
    // Adwaita in the last search path still beats breeze in the first.
    for (const QString &theme : common)
        for (const QString &dir : QIcon::themeSearchPaths())
            if (QFileInfo::exists(dir + u'/' + theme + QStringLiteral("/index.theme"))) {
                // With no usable theme the found one becomes the main theme. Otherwise the
                // session's theme stays in charge, and the found one only supplies icons it lacks.
                if (QIcon::themeName().isEmpty() || QIcon::themeName() == QStringLiteral("hicolor"))
                    QIcon::setThemeName(theme);
                else
                    QIcon::setFallbackThemeName(theme);
                // Going on would let a later, less preferred theme replace this one. If none is
                // installed, the loops end with Qt's settings untouched.
                return;
            }
}
