/*
 * Draws an LED from two prepared images, one lit and one dark, and blinks by switching between
 * them on a timer. The setters change a field, then rebuild the images or start and stop the timer
 * as needed, and ask for a repaint. Painting only picks the image by showingOn_, so a change of
 * phase goes through that flag. Mouse and timer events are passed on through callbacks that may be
 * empty.
 */
#include "widgets/ALed.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QTimer>

namespace {

const QColor kSilver(0xC0, 0xC0, 0xC0);

// The LED picture of a style: a body of the given colour on a surround, bordered pictures
// with a dark rim round the body.
QImage LedImage(TLEDStyle style, bool bordered, const QColor &body, const QColor &surround)
{
    const QSize size = ThhALed::StyleSize(style);
    QImage img(size, QImage::Format_RGB32);
    img.fill(bordered ? kSilver : surround);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, false);
    // The outline adds a pixel right and below, so a square body in a 16 x 16 picture covers
    // pixels 2 to 13, with two left on every side.
    const QRect r = QRect(QPoint(0, 0), size).adjusted(2, 2, -3, -3);
    p.setPen(bordered ? QColor(0x40, 0x40, 0x40) : body);
    p.setBrush(body);
    const bool round = style == TLEDStyle::LEDSmall || style == TLEDStyle::LEDLarge;
    if (round)
        p.drawEllipse(r);
    else
        p.drawRect(r);
    return img;
}

}  // namespace

ThhALed::ThhALed(QWidget *parent) : QWidget(parent)
{
    borderColor_ = QApplication::palette().color(QPalette::Button);
    LoadBitmaps();
}

ThhALed::~ThhALed() { StopTimer(); }

QSize ThhALed::StyleSize(TLEDStyle s)
{
    switch (s) {
    case TLEDStyle::LEDLarge:
    case TLEDStyle::LEDSqLarge: return {22, 22};
    case TLEDStyle::LEDVertical: return {16, 22};
    case TLEDStyle::LEDHorizontal: return {22, 16};
    default: return {16, 16};
    }
}

void ThhALed::LoadBitmaps()
{
    // The widget takes the style's size again on every rebuild, also after a mere colour change.
    resize(StyleSize(style_));
    on_ = LedImage(style_, bordered_, trueColor_, borderColor_);
    off_ = LedImage(style_, bordered_, falseColor_, borderColor_);
}

void ThhALed::StartTimer()
{
    if (timer_)
        return;
    timer_ = new QTimer(this);
    timer_->setInterval(interval_);
    connect(timer_, &QTimer::timeout, this, &ThhALed::TimerTick);
    timer_->start();
}

void ThhALed::StopTimer()
{
    delete timer_;
    timer_ = nullptr;
}

void ThhALed::TimerTick()
{
    // The flip comes first, so the callback sees the new phase in ShowingOn.
    showingOn_ = !showingOn_;
    update();
    if (OnTimer)
        OnTimer();
}

void ThhALed::SetValue(bool v)
{
    value_ = v;
    if (v) {
        // Switching on shows the lit phase at once, even in the middle of a blink.
        showingOn_ = true;
        if (blink_)
            StartTimer();
    } else {
        StopTimer();
        showingOn_ = false;
    }
    update();
}

void ThhALed::SetBlink(bool b)
{
    blink_ = b;
    showingOn_ = value_;
    if (b && value_)
        StartTimer();
    else
        StopTimer();
    update();
}

// field is one of this object's own colours. Stopping and restarting the timer gives a blinking
// LED a full interval after the change, while the phase shown stays.
void ThhALed::SetColor(QColor &field, const QColor &c)
{
    if (field == c)
        return;
    const bool wasBlinking = Blinking();
    StopTimer();
    field = c;
    LoadBitmaps();
    if (wasBlinking)
        StartTimer();
    update();
}

void ThhALed::SetTrueColor(const QColor &c) { SetColor(trueColor_, c); }
void ThhALed::SetFalseColor(const QColor &c) { SetColor(falseColor_, c); }
void ThhALed::SetBorderColor(const QColor &c) { SetColor(borderColor_, c); }

void ThhALed::SetBordered(bool b)
{
    if (bordered_ == b)
        return;
    bordered_ = b;
    LoadBitmaps();
    update();
}

void ThhALed::SetLEDStyle(TLEDStyle s)
{
    if (style_ == s)
        return;
    style_ = s;
    LoadBitmaps();
    update();
}

void ThhALed::SetInterval(int ms)
{
    interval_ = ms;
    if (timer_)
        timer_->setInterval(ms);
}

void ThhALed::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.drawImage(rect(), showingOn_ ? on_ : off_);
}

void ThhALed::enterEvent(QEnterEvent *e)
{
    QWidget::enterEvent(e);
    if (OnMouseEnter)
        OnMouseEnter();
}

void ThhALed::leaveEvent(QEvent *e)
{
    QWidget::leaveEvent(e);
    if (OnMouseLeave)
        OnMouseLeave();
}

void ThhALed::mouseReleaseEvent(QMouseEvent *e)
{
    QWidget::mouseReleaseEvent(e);
    // A click needs the left button released inside the widget; dragging out cancels it.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && OnClick)
        OnClick();
}
