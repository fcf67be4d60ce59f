#include "views/ViewDialogs.h"

#include <QDialog>
#include <QPainter>

namespace {
std::function<int(QDialog &)> &Runner()
{
    static std::function<int(QDialog &)> runner;
    return runner;
}
}  // namespace

int ExecViewDialog(QDialog &dialog) { return Runner() ? Runner()(dialog) : dialog.exec(); }

void SetViewDialogRunner(std::function<int(QDialog &)> runner) { Runner() = std::move(runner); }

void TViewPaintPanel::paintEvent(QPaintEvent *)
{
    if (!OnPaint)
        return;
    QPainter p(this);
    OnPaint(p);
}
