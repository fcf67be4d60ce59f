/*
 * Defines the state the views share and the default host.
 */
#include "views/ViewHost.h"

#include "views/Child.h"

#include <QMdiSubWindow>

int MdiAreaWidth = 0;
int MdiAreaHeight = 0;
TFormChildAxs *LastActiveView = nullptr;
std::function<bool(const QString &, std::array<double, 4> &)> FindBearingFactors;

QRect TViewHost::ChildFrameRect(const TFormChildAxs *view) const
{
    // Inside an MDI area the frame belongs to the wrapping sub-window; the view's own geometry is
    // relative to that.
    const QWidget *w = view;
    if (auto *sub = qobject_cast<const QMdiSubWindow *>(view->parentWidget()))
        w = sub;
    return w->geometry();
}

TViewHost &NullViewHost()
{
    static TViewHost host;
    return host;
}
