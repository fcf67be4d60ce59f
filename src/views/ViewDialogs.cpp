/*
 * Each paint event lends a short-lived painter to the callback, if set.
 */
#include "views/ViewDialogs.h"

#include <QDialog>
#include <QPainter>

void TViewPaintPanel::paintEvent(QPaintEvent *)
{
    if (!OnPaint)
        return;
    QPainter p(this);
    OnPaint(p);
}
