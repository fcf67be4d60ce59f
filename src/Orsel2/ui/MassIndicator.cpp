/*
 * Draws a 16-cell bar, a ring of 36 dots and a marker at the chosen angle, and turns mouse clicks
 * and drags into that angle. SetColors and SetAngle only store values and request a repaint;
 * paintEvent draws everything from the stored state. The Faza signal is sent for mouse input
 * alone, so setting the angle from code does not echo back.
 */
#include "Orsel2/ui/MassIndicator.h"

#include <QMouseEvent>
#include <QPainter>
#include <cmath>

namespace {
constexpr std::uint32_t kGreen = 0x00FF00;
// Halves go to the even neighbour in the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
int RoundEven(double v) { return int(std::nearbyint(v)); }
int Deg(double v) { return RoundEven(std::atan(v) * 180 / M_PI); }
}  // namespace

// The lowest byte is red and the third one blue, so 0x0000FF is pure red.
QColor BalansColor(std::uint32_t bgr) { return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF)); }

TGstMass::TGstMass(QWidget *parent) : QWidget(parent)
{
    bar_.fill(kGreen);
    ring_.fill(kGreen);
    setFixedSize(PictureWidth, PictureHeight);
    setCursor(Qt::CrossCursor);
}

void TGstMass::SetColors(const std::array<std::uint32_t, 16> &bar, const std::array<std::uint32_t, 36> &ring)
{
    bar_ = bar;
    ring_ = ring;
    update();
}

void TGstMass::SetAngle(int angle)
{
    if (angle == angle_)
        return;
    angle_ = angle;
    update();
}

// Angles run clockwise from the top. atan covers only -90 to 90 degrees, so each quadrant adds its
// own offset: dx = 10, dy = -10 gives 45, and dx = -10, dy = 10 gives 225. Each branch divides by
// a coordinate that its condition keeps from being zero.
int TGstMass::AngleAt(int x, int y, int current)
{
    const int d = RoundEven(std::sqrt(double((CenterX - x) * (CenterX - x) + (CenterY - y) * (CenterY - y))));
    // The centre has no direction, and points from MarkerRadius + 8 outwards are ignored; both
    // keep the current angle.
    if (d <= 0 || d >= MarkerRadius + 8)
        return current;
    const double dx = x - CenterX, dy = y - CenterY;
    if (dy < 0 && dx >= 0)
        return -Deg(dx / dy);
    if (dy >= 0 && dx > 0)
        return Deg(dy / dx) + 90;
    if (dy > 0 && dx <= 0)
        return -Deg(dx / dy) + 180;
    return Deg(dy / dx) + 270;
}

void TGstMass::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const int h = height();
    // The field: grey, a white disc round the centre with a centre dot, the bar's scale marks
    // (twice the mass at the top, zero at the bottom, the chosen mass at mid-height).
    p.fillRect(rect(), QColor(192, 192, 192));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPoint(CenterX, CenterY), RingRadius - DotSize - 1, RingRadius - DotSize - 1);
    p.setBrush(Qt::black);
    p.drawRect(CenterX - 1, CenterY - 1, 2, 2);
    p.setPen(Qt::black);
    p.drawLine(4, 2, 10, 2);
    p.drawLine(4, h - 3, 10, h - 3);
    const int mid = (h - 5) / 2 + 2;
    p.drawPolygon(QPolygon({QPoint(4, mid - 3), QPoint(10, mid), QPoint(4, mid + 3)}));
    // The bar, cell 1 at the bottom.
    const int cell = (h - 5) / 16;
    // The cell height is a whole number, so any remainder stays blank at the top. With h = 165 a
    // cell is 10 high, and cell 1 spans y 152 to 162.
    for (int i = 1; i <= 16; ++i) {
        const QColor c = BalansColor(bar_[std::size_t(i - 1)]);
        p.setPen(c);
        p.setBrush(c);
        p.drawRect(QRect(QPoint(12, h - 3 - i * cell), QPoint(17, h - 3 - (i - 1) * cell)));
    }
    // The ring, dot i at (i - 1) x 10 degrees clockwise from the top.
    p.setPen(Qt::black);
    for (int i = 1; i <= 36; ++i) {
        // The mathematical angle runs anticlockwise, hence 37 - i: dot 1 gets 450 degrees, the
        // top, and dot 10 gets 360, the right.
        const double t = ((37 - i) * 10 + 90) * M_PI / 180;
        const int x = CenterX + RoundEven(RingRadius * std::cos(t));
        const int y = CenterY - RoundEven(RingRadius * std::sin(t));
        p.setBrush(BalansColor(ring_[std::size_t(i - 1)]));
        p.drawEllipse(QRect(QPoint(x - DotSize, y - DotSize), QPoint(x + DotSize, y + DotSize)));
    }
    // The marker at the chosen angle.
    const double a = (angle_ + 90) * M_PI / 180;
    // Subtracting the cosine mirrors the direction to clockwise: angle 90 gives cos 180 = -1,
    // which puts the marker on the right.
    const int mx = CenterX - RoundEven(MarkerRadius * std::cos(a));
    const int my = CenterY - RoundEven(MarkerRadius * std::sin(a));
    p.setBrush(Qt::white);
    p.drawEllipse(QRect(QPoint(mx - MarkerSize, my - MarkerSize), QPoint(mx + MarkerSize, my + MarkerSize)));
}

void TGstMass::Pick(QPointF pos)
{
    const int a = AngleAt(int(pos.x()), int(pos.y()), angle_);
    SetAngle(a);
    // Sent even when the angle did not change, and after SetAngle, so a receiver finds the new
    // angle in place.
    emit Faza();
}

void TGstMass::mousePressEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton)
        Pick(e->position());
    QWidget::mousePressEvent(e);
}

void TGstMass::mouseMoveEvent(QMouseEvent *e)
{
    // For a move event button() is always NoButton, so the held buttons are tested instead.
    if (e->buttons() & Qt::LeftButton)
        Pick(e->position());
    QWidget::mouseMoveEvent(e);
}
