#pragma once
// What the view's dialogs and tool windows share: a panel that paints through a callback. They
// are shown modally through the program's one modal road, ExecModal (widgets/WidgetSeam.h).
#include <QWidget>
#include <functional>

// A panel whose paint event calls OnPaint with a painter on the panel.
class TViewPaintPanel : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    std::function<void(class QPainter &)> OnPaint;

protected:
    void paintEvent(QPaintEvent *event) override;
};
