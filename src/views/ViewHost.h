#pragma once
// What a signal view asks of the window that holds it (the main window), and the program-wide
// state the views share. The main window implements the host; a view without one (tests)
// uses a host that does nothing.
#include "views/ChildTypes.h"

#include <QRect>
#include <QString>
#include <array>
#include <functional>

class QKeyEvent;
class TDBLevel;

class TViewHost {
public:
    virtual ~TViewHost() = default;
    virtual void UpdateCommandStates(bool hasWindow, bool valueModesAllowed, TDBLevel *dataLevel) {}
    virtual void SetDisplayButtons(bool logX, bool logY, bool faza, bool minMax, bool avg, bool alone, bool fillPower, bool power, bool garm) {}
    virtual void SetValueModeButtons(bool enabled, bool alone, bool minMax, bool avg) {}
    virtual void SetCursorLink(int mode) {}
    virtual void BroadcastCursor(const TCursorMove &move) {}
    virtual void MoveCursorLinked(TFormChildAxs *view, double dx) {}
    // The status panel text.
    virtual void SetStatusText(const QString &text) {}
    // True while the main window has suspended drawing (its screen-update counter is above 0).
    virtual bool ScreenUpdateSuspended() const { return false; }
    // True while the views skip rebuilding their screen columns.
    virtual bool ColumnsSuspended() const { return false; }
    // Keys typed in a view go to the main window's key handler; true when it used the key.
    virtual bool ViewKeyDown(QKeyEvent *event) { return false; }
    // A command of a maximised view's system menu, which then sits in the main window's menu
    // bar; true when the main window carried it out.
    virtual bool FrameMenuCommand(int command) { return false; }
    // Geometry of the view's window inside the child area (its frame, in child-area pixels).
    virtual QRect ChildFrameRect(const TFormChildAxs *view) const;
};

// The host of views that have none.
TViewHost &NullViewHost();

// Width and height of the main window's child area, updated on every resize; views and the
// print layout place themselves relative to it.
extern int MdiAreaWidth;
extern int MdiAreaHeight;
// The view activated last; none when it closed.
extern TFormChildAxs *LastActiveView;

// The bearing catalogue: the four defect-frequency factors (BPFO, BPFI, BSF, FTF) of a bearing
// brand; false when the brand is unknown. Installed by the bearing diagnostics; without it the
// views show no defect markers.
extern std::function<bool(const QString &brand, std::array<double, 4> &factors)> FindBearingFactors;
