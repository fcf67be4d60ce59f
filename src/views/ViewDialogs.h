#pragma once
// What the view's dialogs and tool windows share: the one road by which they are shown
// modally (tests replace it, so no test waits on a window), and a panel that paints through
// a callback.
#include <QWidget>
#include <functional>

class QDialog;

// Shows the dialog modally and answers its result (QDialog::Accepted or Rejected).
int ExecViewDialog(QDialog &dialog);
// Replaces the modal run (tests answer without showing); an empty function restores exec().
void SetViewDialogRunner(std::function<int(QDialog &)> runner);

// A panel whose paint event calls OnPaint with a painter on the panel.
class TViewPaintPanel : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    std::function<void(class QPainter &)> OnPaint;

protected:
    void paintEvent(QPaintEvent *event) override;
};
