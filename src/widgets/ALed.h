/*
 * Declares an LED widget whose value and blink flag together decide whether it blinks, with a
 * timer that exists only meanwhile. Colours, border and style feed two cached images, and private
 * helpers rebuild these or manage the timer. Optional callbacks report events to the owner.
 */
#pragma once
// ThhALed: a small LED indicator, on or off, optionally blinking, in one of six shapes.
#include <QColor>
#include <QImage>
#include <QWidget>
#include <functional>

class QTimer;

enum class TLEDStyle { LEDSmall, LEDLarge, LEDSqSmall, LEDSqLarge, LEDVertical, LEDHorizontal };

class ThhALed : public QWidget {
    Q_OBJECT
public:
    explicit ThhALed(QWidget *parent = nullptr);
    ~ThhALed() override;

    QColor TrueColor() const { return trueColor_; }
    QColor FalseColor() const { return falseColor_; }
    QColor BorderColor() const { return borderColor_; }
    bool Blink() const { return blink_; }
    bool Bordered() const { return bordered_; }
    bool Value() const { return value_; }
    int Interval() const { return interval_; }
    TLEDStyle LEDStyle() const { return style_; }
    void SetTrueColor(const QColor &c);
    void SetFalseColor(const QColor &c);
    void SetBorderColor(const QColor &c);
    void SetBlink(bool b);
    void SetBordered(bool b);
    void SetValue(bool v);
    void SetInterval(int ms);
    void SetLEDStyle(TLEDStyle s);
    // True while the "on" image is shown.
    bool ShowingOn() const { return showingOn_; }
    bool Blinking() const { return timer_ != nullptr; }
    const QImage &OnImage() const { return on_; }
    const QImage &OffImage() const { return off_; }

    // An empty function is skipped; OnTimer comes after every blink step.
    std::function<void()> OnTimer, OnMouseEnter, OnMouseLeave, OnClick;

    static QSize StyleSize(TLEDStyle s);

protected:
    void paintEvent(QPaintEvent *) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;

private:
    void LoadBitmaps();
    void StartTimer();
    void StopTimer();
    void TimerTick();
    void SetColor(QColor &field, const QColor &c);

    QColor trueColor_ = QColor(0, 255, 0);
    QColor falseColor_ = QColor(0xC0, 0xC0, 0xC0);
    // Taken from the palette's button colour in the constructor.
    QColor borderColor_;
    // Blinking is enabled by default, so SetValue(true) alone starts it.
    bool blink_ = true, bordered_ = true, value_ = false;
    // Milliseconds between phase changes, so a full on and off cycle takes two seconds.
    int interval_ = 1000;
    TLEDStyle style_ = TLEDStyle::LEDSmall;
    QImage on_, off_;
    // Null except while blinking; Blinking relies on this.
    QTimer *timer_ = nullptr;
    bool showingOn_ = false;
};
