// The main window's commands: the buttons and keys that drive the signal views, the enabling
// of the buttons by the active view, linking and synchronising the views, tiling, close-all,
// and the operations the tool windows call.
#include "shell/MainForm.h"

#include "archive/ArchiveRoot.h"
#include "core/Log.h"
#include "reports/GraphPrint.h"

#include "archive/DBLevel.h"
#include "shell/AboutBox.h"
#include "widgets/FormPlacement.h"
#include "widgets/HelpComp.h"
#include "widgets/MsgDlg.h"
#include "core/Helpers.h"
#include "core/Settings.h"
#include "views/Child.h"
#include "views/ControlForm.h"
#include "views/SetupDialogs.h"
#include "views/ShowGarmForm.h"
#include "views/SoundPlayer.h"
#include "views/ViewDialogs.h"
#include "widgets/WidgetSeam.h"
#include "core/IniSave.h"

#include <algorithm>
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPointer>
#include <QStatusBar>
#include <QToolBar>

// Carries out what the main window's controls and keys ask for. ConnectControls fills the empty
// entries of MainWindowTools, binds the named controls to their handlers and installs the event
// filters. Clicks and previewed keys meet in the same view commands, which go to the active view
// or, for some codes while WindowsSynchronized is set, to all signal views. Operations on many
// windows run between BeginScreenUpdate and EndScreenUpdate, often with SuspendColumns and
// ResumeColumns inside. These calls nest by counting, so each begin needs its end, and the button
// setters do nothing while a screen update is open.
TMainWindowTools MainWindowTools;

namespace {

// Starting size of a view's frame in OpenChildWindow, before any tiling.
constexpr int kDefaultViewWidth = 620;
constexpr int kDefaultViewHeight = 340;

// Gives null both for a null window and for one that holds something other than a signal view.
// This test is what tells the tree window from the views.
TFormChildAxs *ViewOf(QMdiSubWindow *sub) { return sub ? qobject_cast<TFormChildAxs *>(sub->widget()) : nullptr; }

// Calling an empty std::function throws, so a tool nobody has filled in is passed over and its
// button does nothing.
void Run(const std::function<void(QWidget *)> &tool, QWidget *owner)
{
    if (tool)
        tool(owner);
}

// The view's companion windows and commands behind the main window's buttons; an entry
// another part has already filled is kept.
void InstallViewTools(TMainFormAxs *main)
{
    auto &t = MainWindowTools;
    if (!t.ShowControlForm)
        t.ShowControlForm = [](QWidget *owner) {
            TControlForm *f = TControlForm::ShowWindow(owner);
            // With another kind of owner, or no active view, the window still opens but is given
            // no signal.
            if (auto *m = qobject_cast<TMainFormAxs *>(owner); m && m->ActiveView()) {
                TFormChildAxs *v = m->ActiveView();
                f->SetSignal(v->DataLevel != nullptr, v->DataLevel);
                if (v->DataLevel)
                    f->ShowRequest(v->Request, false);
            }
        };
    if (!t.ShowGarmForm)
        t.ShowGarmForm = [](QWidget *owner) {
            // Has to be read before ShowWindow. A window that was already open keeps its present
            // place; a new one gets the saved placement and the hook that saves it.
            const bool opening = ShowGarmForm == nullptr;
            TShowGarmForm *f = TShowGarmForm::ShowWindow(owner);
            if (!opening)
                return;
            // The harmonics window comes back where the user left it last time.
            RestoreFormPlacement(f, QStringLiteral("ShowGarmForm"));
            // The key has to match the one used for restoring, or the saved place is never found
            // again.
            f->SavePlacement = [](const QWidget *w) { SaveFormPlacement(w, QStringLiteral("ShowGarmForm")); };
        };
    if (!t.SpectrViewDialog)
        t.SpectrViewDialog = [](QWidget *owner) {
            TFormSpectrMode dlg(owner);
            return ExecModal(dlg) == QDialog::Accepted;
        };
    if (!t.SoundSetupDialog)
        t.SoundSetupDialog = [](QWidget *owner) {
            TFormSetupSound dlg(owner);
            ExecModal(dlg);
        };
    if (!t.SetupTileDialog)
        t.SetupTileDialog = [](QWidget *owner, TTileParams &params) {
            TSetupTileDlg dlg(owner);
            auto *m = qobject_cast<TMainFormAxs *>(owner);
            // The dialog gets the active view's source level, or null when no view is active.
            dlg.SetParams(params, m && m->ActiveView() ? m->ActiveView()->Level : nullptr);
            if (ExecModal(dlg) != QDialog::Accepted)
                return false;
            // Reached only after acceptance, so a cancelled dialog never copies its values back to
            // the caller.
            dlg.GetParams(params);
            return true;
        };
    if (!t.ShowPolar)
        t.ShowPolar = [](TFormChildAxs *v) { v->ShowPolar(); };
    if (!t.ViewSystemCommand)
        t.ViewSystemCommand = [](TFormChildAxs *v, int command) { v->SystemCommand(command); };
    // The sound settings are read at each press, so playback starts with the values in force at
    // that moment.
    if (!t.PlaySound)
        t.PlaySound = [](TFormChildAxs *v) { v->PlaySound(MainSettings.SoundScale, MainSettings.SoundLoop != 0, MainSettings.SoundVolume); };
    if (!t.StopSound)
        t.StopSound = [](TFormChildAxs *v) { v->StopSound(); };
    // Unlike the tools above, these entries are overwritten without a check. They hold a plain
    // pointer to the main window, which therefore has to outlive any call through them.
    ControlFormHost.ApplyToActiveChild = [main](const TPreobrParams &r) { main->ApplyToActiveChild(r); };
    ControlFormHost.ApplyToAllChildren = [main](const TPreobrParams &r) { main->ApplyToAllChildren(r); };
    ControlFormHost.OpenChildWithRequest = [main](TPreobrParams &r) { return main->OpenChildWithRequest(r); };
    ControlFormHost.GetActiveChildRequest = [main](TPreobrParams &r) { return main->GetActiveChildRequest(r); };
    ControlFormHost.GetActiveTimeRange = [main](double &t0, double &t1) { main->GetActiveTimeRange(t0, t1); };
    // The level the active view shows (its source), not the derived level it draws: the band
    // power dialog computes from it.
    ControlFormHost.ActiveLevel = [main]() -> TDBLevel * {
        TFormChildAxs *v = main->ActiveView();
        return v ? v->Level : nullptr;
    };
}

}  // namespace

// Needs the controls made by CreateControls, because the lookups by name are used without a null
// check. Commands offered in several places share a handler. Buttons that carry a code go to
// SpeedButtonsClick, which may reach all views, or to OneSpeedButtonClick, which reaches only the
// active one.
void TMainFormAxs::ConnectControls()
{
    InstallViewTools(this);
    // Bound to triggered, which Qt emits for a user's click but not for setChecked. Code that
    // changes a button's state therefore has to call the handler itself if it wants the effect.
    auto on = [this](const char *name, auto handler) { connect(Control(QString::fromLatin1(name)), &QAction::triggered, this, handler); };
    for (const char *name : {"SpeedButtonExit", "FileExitItem", "FileExitItem2"})
        on(name, [this] { close(); });
    for (const char *name : {"SpeedButtonHelp", "N4", "HelpContentsItem"})
        on(name, [] { ShowHelpContents(); });
    for (const char *name : {"SpeedButtonSearch", "HelpSearchItem2"})
        on(name, [] { ShowHelpSearch(); });
    on("HelpHowtoUseHelpItem", [] { ShowHelpOnHelp(); });
    on("AboutItem", [this] {
        TKeltorAboutBox box(this);
        ExecModal(box);
    });
    for (const char *name : {"SpeedButtonPrint", "FilePrintItem", "FilePrintItem2"})
        on(name, [this] { PrintLoop(); });
    for (const char *name : {"PodshSpeedButton", "PodshMenuItem"})
        on(name, [this] {
            // Exceptions must not pass through Qt's event loop, so they are caught and logged
            // inside the handler.
            try {
                Run(MainWindowTools.BearingCatalogue, this);
            } catch (...) {
                LogCaught("TMainFormAxs::ConnectControls");
            }
        });
    on("SpectrViewItem", [this] {
        // A cancelled dialog ends here, before any view's range is touched.
        if (!MainWindowTools.SpectrViewDialog || !MainWindowTools.SpectrViewDialog(this))
            return;
        // Pressing and releasing the synchronise button brings the views to common ranges first.
        QAction *sync = Control(QStringLiteral("SpeedButtonSinhroWindows"));
        // setChecked does not emit triggered, hence the direct calls to SinhroWindowsClick. The
        // first call brings the views to common ranges; the second only clears
        // WindowsSynchronized, so synchronising is off afterwards even if it was on before.
        sync->setChecked(true);
        SinhroWindowsClick();
        sync->setChecked(false);
        SinhroWindowsClick();
        for (TFormChildAxs *v : SignalViews())
            v->UpdateView();
    });
    on("NReport", [this] {
        Run(MainWindowTools.ReportSetupDialog, this);
        try {
            RestoreProgramDir();
        } catch (...) {
            LogCaught("TMainFormAxs::ConnectControls");
        }
    });
    on("ConfigSoundMenu", [this] { Run(MainWindowTools.SoundSetupDialog, this); });
    on("NewMeasFirstMenu", [this] {
        // Qt has already flipped the check mark, so this is the new choice. It applies in memory
        // even when there is no settings file to write it to.
        MainSettings.NewMeasurementsFirst = Control(QStringLiteral("NewMeasFirstMenu"))->isChecked();
        if (MainIni)
            ReportIniSave(*MainIni, MainIni->WriteInteger(QStringLiteral("View"), QStringLiteral("NewMeasurementsFirst"), MainSettings.NewMeasurementsFirst ? 1 : 0));
    });
    for (const char *name : {"SpeedButtonTile", "WindowTileItem", "WindowTileItem2"})
        on(name, [this] { TileWindows(false); });
    for (const char *name : {"SpeedButtonCascade", "WindowCascadeItem", "WindowCascadeItem2"})
        on(name, [this] { TileWindows(true); });
    on("SpeedButtonSetupTile", [this] { SetupTile(); });
    for (const char *name : {"SpeedButtonCloseAll", "CloseAllItem2"})
        on(name, [this] { PostCloseAll(); });
    for (const char *name : {"SpeedButtonShowTree", "ShowTreeItem2"})
        on(name, [this] { ShowTree(); });
    for (const char *name : {"SpeedButtonShowControl", "ShowControlItem", "ShowPreobrItem2"})
        on(name, [this] { Run(MainWindowTools.ShowControlForm, this); });
    for (const char *name : {"SpeedButtonGarmDialog", "SpeedButtonGarmDialog2"})
        on(name, [this] { Run(MainWindowTools.ShowGarmForm, this); });
    on("SpeedButtonLinkAll", [this] { SetCursorLink(1); });
    on("SpeedButtonSinhro", [this] { SetCursorLink(2); });
    on("SpeedButtonUnLink", [this] { SetCursorLink(0); });
    on("SpeedButtonSinhroWindows", [this] { SinhroWindowsClick(); });
    on("SpeedButtonPlaySound", [this] {
        // With the tree window active there is no active view, and the button does nothing.
        if (TFormChildAxs *v = ActiveView(); v && MainWindowTools.PlaySound)
            MainWindowTools.PlaySound(v);
    });
    on("SpeedButtonStopSound", [this] {
        if (TFormChildAxs *v = ActiveView(); v && MainWindowTools.StopSound)
            MainWindowTools.StopSound(v);
    });
    // While the views are synchronised, these commands go to all of them.
    for (const char *name : {"SpeedButtonScaleXMore", "SpeedButtonScaleXLess", "SpeedButtonScaleYMore", "SpeedButtonScaleYLess",
                             "SpeedButtonAlone", "SpeedButtonAvg", "SpeedButtonUpDown", "SpeedButtonGarmOn", "SpeedButtonPowerOn",
                             "SpeedButtonFillPower", "SpeedButtonLogX", "SpeedButtonLogY", "SpeedButtonFaza"}) {
        QAction *a = Control(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, [this, a] { SpeedButtonsClick(a); });
    }
    // These act on the active view alone, even while the views are synchronised.
    for (const char *name : {"SpeedButtonHome", "SpeedButtonPgUp", "SpeedButtonLeft", "SpeedButtonRight", "SpeedButtonPgDown",
                             "SpeedButtonEnd", "SpeedButtonCenterMax", "SpeedButtonLong"}) {
        QAction *a = Control(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, [this, a] { OneSpeedButtonClick(a); });
    }
    connect(mdiArea_, &QMdiArea::subWindowActivated, this, &TMainFormAxs::SubWindowActivated);
    mdiArea_->installEventFilter(this);
    // The application-wide filter sees the events of all objects, other windows included, and
    // eventFilter narrows them down. The area is watched by both filters, so its resize may be
    // handled twice, which merely stores the same size again.
    qApp->installEventFilter(this);
}

// ---------------------------------------------------------------- views

TFormChildAxs *TMainFormAxs::ActiveView() const { return ViewOf(mdiArea_->activeSubWindow()); }

// Builds a new list at each call, so windows may open while a caller walks it. The pointers do not
// own the views and go stale once a view is deleted.
QList<TFormChildAxs *> TMainFormAxs::SignalViews() const
{
    QList<TFormChildAxs *> views;
    for (QMdiSubWindow *sub : mdiArea_->subWindowList())
        if (TFormChildAxs *v = ViewOf(sub))
            views << v;
    return views;
}

// Takes the first window that holds a widget other than a signal view. Another kind of window
// placed in the area could be mistaken for the tree. Null when there is none.
QMdiSubWindow *TMainFormAxs::TreeWindow() const
{
    for (QMdiSubWindow *sub : mdiArea_->subWindowList())
        if (sub->widget() && !ViewOf(sub))
            return sub;
    return nullptr;
}

// Returns the new view even if it could not take the level, so a caller that cares has to check
// for itself. With show false the frame is left for the caller to show, once the view has been
// loaded.
TFormChildAxs *TMainFormAxs::OpenChildWindow(TDBLevel *level, bool show)
{
    // Taken before the new window is added, since that may change which window is active.
    TFormChildAxs *before = ActiveView();
    auto *view = new TFormChildAxs(this);
    QMdiSubWindow *sub = mdiArea_->addSubWindow(view);
    // Closing the frame deletes it together with the view inside it.
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->setMinimumSize(TFormChildAxs::kMinWidth, TFormChildAxs::kMinHeight);
    sub->resize(kDefaultViewWidth, kDefaultViewHeight);
    const bool ok = view->SetDBLevel(level);
    // While synchronised, a new view starts with the settings of the view that was active before
    // it.
    if (ok && WindowsSynchronized && before)
        view->CopyViewFrom(before);
    if (show && !sub->isVisible())
        sub->show();
    return view;
}

void TMainFormAxs::SubWindowActivated(QMdiSubWindow *window)
{
    // Qt reports null when no window is active any more; the remembered windows are kept then.
    if (!window)
        return;
    // Remembers a window of either kind, the tree included, whereas previousActive_ remembers
    // signal views only.
    lastActiveSub_ = window;
    TFormChildAxs *view = ViewOf(window);
    // The previous view may have been closed meanwhile. Its pointer is only compared with the list
    // of living views before it is used.
    if (previousActive_ && previousActive_ != view && SignalViews().contains(previousActive_))
        previousActive_->FormDeactivate();
    if (view) {
        previousActive_ = view;
        view->FormActivate();
    }
}

void TMainFormAxs::ApplyToActiveChild(const TPreobrParams &request)
{
    if (TFormChildAxs *v = ActiveView())
        v->LoadPreobr(request);
}

bool TMainFormAxs::GetActiveChildRequest(TPreobrParams &request) const
{
    TFormChildAxs *v = ActiveView();
    if (!v)
        return false;
    // The request is filled only on this path; when the result is false it is left as it was.
    v->GetPreobrParams(request);
    return true;
}

void TMainFormAxs::ApplyToAllChildren(const TPreobrParams &request)
{
    BeginScreenUpdate();
    SuspendColumns();
    for (TFormChildAxs *v : SignalViews()) {
        TPreobrParams copy = request;
        // A view that fails is logged and the rest still get the request. It also ensures that the
        // two closing calls below are reached.
        try {
            v->LoadPreobr(copy);
        } catch (...) {
            LogCaught("TMainFormAxs::ApplyToAllChildren");
        }
    }
    ResumeColumns();
    EndScreenUpdate();
}

// Opens a second view on the data level of the active one and keeps it only if the request can be
// loaded. On success the request is overwritten with the parameters the new view reports; on
// failure the new window is removed. Without an active view that has data it returns false before
// opening anything.
bool TMainFormAxs::OpenChildWithRequest(TPreobrParams &request)
{
    TFormChildAxs *active = ActiveView();
    if (!active || !active->DataLevel)
        return false;
    BeginScreenUpdate();
    // Kept hidden until the request has loaded, so a failed attempt never appears on the screen.
    TFormChildAxs *view = OpenChildWindow(active->DataLevel, false);
    const bool ok = view->LoadPreobr(request);
    if (ok) {
        view->GetPreobrParams(request);
        if (auto *sub = qobject_cast<QMdiSubWindow *>(view->parentWidget()); sub && !sub->isVisible())
            sub->show();
    } else {
        // The view's parent is its frame, and deleting the frame deletes the view with it.
        // Deleting the view alone would leave an empty window behind.
        QWidget *frame = view->parentWidget() ? view->parentWidget() : view;
        delete frame;
    }
    EndScreenUpdate();
    return ok;
}

void TMainFormAxs::GetActiveTimeRange(double &t0, double &t1) const
{
    // Without an active view the caller gets the range 0 to 0.
    t0 = t1 = 0;
    if (TFormChildAxs *v = ActiveView())
        v->GetTimeInterval(t0, t1);
}

// The value returned is the one GetSampleStep stores, or 0 without an active view.
double TMainFormAxs::GetActiveTimeEnd() const
{
    double dx = 0;
    if (TFormChildAxs *v = ActiveView())
        v->GetSampleStep(dx);
    return dx;
}

// ---------------------------------------------------------------- screen and column updates

void TMainFormAxs::BeginScreenUpdate()
{
    // Only the outermost call freezes drawing and sets the wait cursor. Qt stacks override
    // cursors, so setting it once has to be matched by restoring it once.
    if (++screenUpdate_ == 1) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        setUpdatesEnabled(false);
    }
}

void TMainFormAxs::EndScreenUpdate()
{
    // A call without a matching begin is ignored, so the count never goes below zero.
    if (screenUpdate_ <= 0)
        return;
    if (--screenUpdate_ == 0) {
        setUpdatesEnabled(true);
        QApplication::restoreOverrideCursor();
    }
    // Button updates were refused while the count was above zero, so the active view is activated
    // again now, or the buttons are set for no view at all. After an inner end the count is still
    // positive and UpdateCommandStates returns at once.
    if (TFormChildAxs *v = ActiveView())
        v->FormActivate();
    else
        UpdateCommandStates(false, false, nullptr);
    if (screenUpdate_ == 0) {
        // Paints skipped while drawing was frozen are made up now.
        for (TFormChildAxs *v : SignalViews()) {
            v->RepaintPending = false;
            v->InvalidateView();
        }
        update();
    }
}

// Only raises the count; each call has to be matched by ResumeColumns.
void TMainFormAxs::SuspendColumns() { ++columnUpdate_; }

void TMainFormAxs::ResumeColumns()
{
    if (columnUpdate_ <= 0)
        return;
    --columnUpdate_;
    // Runs after an inner call too, not just the last one. The columns are recalculated before the
    // markers are updated and a repaint is asked for. Callers do this before EndScreenUpdate,
    // while drawing is still frozen.
    for (TFormChildAxs *v : SignalViews()) {
        v->CalcScreenColumns();
        v->UpdateMarkers();
        v->InvalidateView();
    }
}

// ---------------------------------------------------------------- command states

void TMainFormAxs::UpdateCommandStates(bool hasViews, bool valueModesAllowed, TDBLevel *dataLevel)
{
    // Inside a bulk operation the buttons would flicker through passing states, so nothing is set
    // until EndScreenUpdate asks again.
    if (screenUpdate_ > 0)
        return;
    std::int32_t s = 0;
    if (dataLevel) {
        TSignalHeader h;
        dataLevel->GetHeader(h);
        s = h.SignalType;
    }
    // A name without a control is skipped silently, so a misspelt name in the lists below shows
    // only as a button that never changes its state.
    auto enable = [this](std::initializer_list<const char *> names, bool on) {
        for (const char *n : names)
            if (QAction *a = Control(QString::fromLatin1(n)))
                a->setEnabled(on);
    };
    // A view may exist without data: the first list then stays enabled, while scaling, linking and
    // moving are disabled.
    const bool data = dataLevel != nullptr;
    enable({"FilePrintItem", "FilePrintItem2", "SpeedButtonTile", "SpeedButtonCascade", "WindowTileItem", "WindowTileItem2",
            "WindowCascadeItem", "WindowCascadeItem2", "SpeedButtonSetupTile", "SpeedButtonShowControl", "ShowControlItem",
            "ShowPreobrItem2"},
           hasViews);
    enable({"SpeedButtonScaleXMore", "SpeedButtonScaleXLess", "SpeedButtonScaleYMore", "SpeedButtonScaleYLess", "SpeedButtonLinkAll",
            "SpeedButtonSinhro", "SpeedButtonUnLink", "SpeedButtonSinhroWindows", "SpeedButtonPrint", "SpeedButtonHome", "SpeedButtonPgUp",
            "SpeedButtonLeft", "SpeedButtonRight", "SpeedButtonPgDown", "SpeedButtonEnd", "SpeedButtonCenterMax", "SpeedButtonLong"},
           data);
    enable({"SpeedButtonGarmOn", "SpeedButtonGarmDialog", "SpeedButtonGarmDialog2", "SpeedButtonFaza"}, IsSpectrumKind(s));
    enable({"SpeedButtonPowerOn", "SpeedButtonFillPower"}, s == stGarm);
    // The lists widen step by step: stGarm enables the power buttons, stKepstr both logarithmic
    // axes, and stOgib adds the logarithmic Y axis.
    enable({"SpeedButtonLogX"}, IsSpectrumKind(s) || s == stKepstr);
    enable({"SpeedButtonLogY"}, IsSpectrumKind(s) || s == stKepstr || s == stOgib);
    enable({"SpeedButtonPlaySound", "SpeedButtonStopSound"}, IsTimeKind(s));
    enable({"SpeedButtonAlone", "SpeedButtonAvg", "SpeedButtonUpDown"}, valueModesAllowed && data);
    // Without data the status text would still describe the previous signal.
    if (!data)
        stantionPanel_->clear();
}

// Makes the buttons show the state passed in. minMax belongs to SpeedButtonUpDown, although the
// names differ.
void TMainFormAxs::SetDisplayButtons(bool logX, bool logY, bool faza, bool minMax, bool avg, bool alone, bool fillPower, bool power, bool garm)
{
    if (screenUpdate_ > 0)
        return;
    const std::pair<const char *, bool> states[] = {{"SpeedButtonLogX", logX},        {"SpeedButtonLogY", logY},     {"SpeedButtonFaza", faza},
                                                    {"SpeedButtonUpDown", minMax},    {"SpeedButtonAvg", avg},       {"SpeedButtonAlone", alone},
                                                    {"SpeedButtonFillPower", fillPower}, {"SpeedButtonPowerOn", power}, {"SpeedButtonGarmOn", garm}};
    // setChecked does not emit triggered, so showing a state does not send the command back to the
    // view.
    for (auto [name, on] : states)
        Control(QString::fromLatin1(name))->setChecked(on);
}

// Sets the three value mode buttons only, but both their check marks and whether they are enabled.
// UpdateCommandStates enables the same three, so the later call decides.
void TMainFormAxs::SetValueModeButtons(bool enabled, bool alone, bool minMax, bool avg)
{
    if (screenUpdate_ > 0)
        return;
    const std::pair<const char *, bool> states[] = {{"SpeedButtonAlone", alone}, {"SpeedButtonUpDown", minMax}, {"SpeedButtonAvg", avg}};
    for (auto [name, on] : states) {
        QAction *a = Control(QString::fromLatin1(name));
        a->setEnabled(enabled);
        a->setChecked(on);
    }
}

void TMainFormAxs::SetStatusText(const QString &text) { stantionPanel_->setText(text); }

// ---------------------------------------------------------------- buttons and keys

void TMainFormAxs::RunViewCode(int code, bool down, bool everyView)
{
    // Without an active view the one-item list holds a null pointer, which the loop skips.
    const QList<TFormChildAxs *> targets = everyView ? SignalViews() : QList<TFormChildAxs *>{ActiveView()};
    for (TFormChildAxs *v : targets)
        if (v)
            v->RunCommand(code, down);
}

void TMainFormAxs::SpeedButtonsClick(QAction *button)
{
    const int code = button->data().toInt();
    // Qt has already switched the button off when this runs. If only SpeedButtonAvg was on,
    // clicking it finds no other mode on, so it is switched back on and code 6 is sent with true.
    // If SpeedButtonAlone is on as well, SpeedButtonAvg stays off and code 6 is sent with false.
    if (code >= 5 && code <= 7 && !button->isChecked()) {
        // One value mode always stays on.
        bool otherDown = false;
        for (const char *n : {"SpeedButtonAlone", "SpeedButtonAvg", "SpeedButtonUpDown"}) {
            QAction *a = Control(QString::fromLatin1(n));
            otherDown |= a != button && a->isChecked();
        }
        if (!otherDown)
            button->setChecked(true);
    }
    // The state is read again after the correction above. Plain buttons cannot be checked and send
    // false, just as their keys do.
    RunViewCode(code, button->isChecked(), WindowsSynchronized);
}

void TMainFormAxs::OneSpeedButtonClick(QAction *button)
{
    const int code = button->data().toInt();
    TFormChildAxs *v = ActiveView();
    if (!v)
        return;
    // 30 opens the polar window through its tool and is never passed to RunCommand.
    if (code == 30) {
        if (MainWindowTools.ShowPolar)
            MainWindowTools.ShowPolar(v);
        return;
    }
    v->RunCommand(code, button->isChecked());
}

// A true result means the key is used up and does not reach the widget with the focus. That also
// holds when the matching button is disabled: the key then does nothing at all.
bool TMainFormAxs::ViewKeyDown(QKeyEvent *event)
{
    const int key = event->key();
    // Tells the keys of the numeric keypad from those with the same signs on the main keyboard.
    const bool keypad = event->modifiers() & Qt::KeypadModifier;
    auto enabled = [this](const char *name) { return Control(QString::fromLatin1(name))->isEnabled(); };
    // F3 to F6 act as their buttons, and only while those are enabled.
    switch (key) {
    case Qt::Key_F3:
        if (enabled("SpeedButtonCloseAll"))
            PostCloseAll();
        return true;
    case Qt::Key_F4:
        if (enabled("SpeedButtonShowTree"))
            ShowTree();
        return true;
    case Qt::Key_F5:
        if (enabled("SpeedButtonShowControl"))
            Run(MainWindowTools.ShowControlForm, this);
        return true;
    case Qt::Key_F6:
        if (enabled("SpeedButtonGarmDialog"))
            Run(MainWindowTools.ShowGarmForm, this);
        return true;
    default: break;
    }
    // The remaining keys act on signal views only, so the tree window keeps its own keys.
    TFormChildAxs *active = ActiveView();
    if (!active)
        return false;
    // The button's name serves only to check whether the command is enabled. The code is sent
    // directly, so it has to agree with the button's code in CreateControls.
    struct TNavKey {
        int Key;
        const char *Button;
        int Code;
    };
    static const TNavKey nav[] = {{Qt::Key_PageUp, "SpeedButtonPgUp", 22}, {Qt::Key_PageDown, "SpeedButtonPgDown", 25},
                                  {Qt::Key_End, "SpeedButtonEnd", 26},     {Qt::Key_Home, "SpeedButtonHome", 21},
                                  {Qt::Key_Left, "SpeedButtonLeft", 23},   {Qt::Key_Right, "SpeedButtonRight", 24}};
    for (const TNavKey &k : nav)
        if (key == k.Key) {
            if (enabled(k.Button))
                active->RunCommand(k.Code, false);
            return true;
        }
    // The asterisk of the main keyboard is not taken and falls through to the end.
    if (key == Qt::Key_Asterisk && keypad) {
        if (enabled("SpeedButtonCenterMax"))
            active->RunCommand(27, false);
        return true;
    }
    static const TNavKey scale[] = {{Qt::Key_Up, "SpeedButtonScaleYMore", 3},
                                    {Qt::Key_Down, "SpeedButtonScaleYLess", 4},
                                    {Qt::Key_Plus, "SpeedButtonScaleXMore", 1},
                                    {Qt::Key_Minus, "SpeedButtonScaleXLess", 2}};
    // Codes 3 and 4, the Up and Down keys, pass with k.Code > 2 on their own; codes 1 and 2, plus
    // and minus, need the keypad. A plus from the main keyboard matches no row, and the method
    // ends with false. Like the buttons, these go to all views when synchronised.
    for (const TNavKey &k : scale)
        if (key == k.Key && (k.Code > 2 || keypad)) {
            if (enabled(k.Button))
                RunViewCode(k.Code, false, WindowsSynchronized);
            return true;
        }
    if (key == Qt::Key_Insert) {
        QAction *garm = Control(QStringLiteral("SpeedButtonGarmOn"));
        if (garm->isEnabled()) {
            // setChecked does not run the click handler, so the button is flipped and code 8 is
            // sent by hand, as a click would do.
            garm->setChecked(!garm->isChecked());
            RunViewCode(8, garm->isChecked(), WindowsSynchronized);
        }
        return true;
    }
    return false;
}

// True means the command is one of the two handled here, even if there was no active view or no
// tool to carry it out.
bool TMainFormAxs::FrameMenuCommand(int command)
{
    if (command != TFormChildAxs::cmCopyAllValues && command != TFormChildAxs::cmCopyPicture)
        return false;
    if (TFormChildAxs *v = ActiveView(); v && MainWindowTools.ViewSystemCommand)
        MainWindowTools.ViewSystemCommand(v, command);
    return true;
}

bool TMainFormAxs::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == mdiArea_ && event->type() == QEvent::Resize) {
        // Returns false so that the area goes on to handle its own resize.
        UpdateMdiAreaSize();
        return false;
    }
    if (event->type() == QEvent::KeyPress) {
        // Objects that are not widgets drop out at the cast. Comparing the window leaves keys
        // typed in dialogs and separate tool windows alone, and during a modal dialog no key is
        // taken.
        auto *w = qobject_cast<QWidget *>(watched);
        // Key preview: every key typed in this window, whatever has the focus.
        if (w && w->window() == this && w->isWidgetType() && QApplication::activeModalWidget() == nullptr)
            if (ViewKeyDown(static_cast<QKeyEvent *>(event)))
                return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

// Keeps the area's size in two fields, which PrintLoop passes on to the printing. It is refreshed
// both when the main window resizes and when the area itself does.
void TMainFormAxs::UpdateMdiAreaSize()
{
    MdiAreaWidth = mdiArea_->width();
    MdiAreaHeight = mdiArea_->height();
}

void TMainFormAxs::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    UpdateMdiAreaSize();
}

QRect TMainFormAxs::ChildFrameRect(const TFormChildAxs *view) const
{
    // Inside the area the frame's geometry is wanted, not that of the view within it; a view
    // without a frame is left to the base class.
    if (auto *sub = qobject_cast<const QMdiSubWindow *>(view->parentWidget()))
        return sub->geometry();
    return TViewHost::ChildFrameRect(view);
}

// ---------------------------------------------------------------- linking and synchronising

void TMainFormAxs::SetCursorLink(int mode)
{
    TFormChildAxs *active = ActiveView();
    // Without an active view nothing changes, CursorLinkMode included.
    if (!active)
        return;
    CursorLinkMode = mode;
    TCursorLink link;
    link.Mode = std::uint8_t(mode);
    // The active view starts the link first, and then all the signal views join it, the active one
    // among them.
    active->StartCursorLink(link);
    for (TFormChildAxs *v : SignalViews())
        v->JoinCursorLink(link);
    active->RedrawCursor();
}

// Sends the move to all signal views, the originating one included, without looking at the link
// mode here.
void TMainFormAxs::BroadcastCursor(const TCursorMove &move)
{
    for (TFormChildAxs *v : SignalViews())
        v->FollowCursor(move);
}

// Shifts the views by dx along X. While synchronised all of them move and the view argument is not
// used; otherwise only that view moves, and null is allowed.
void TMainFormAxs::MoveCursorLinked(TFormChildAxs *view, double dx)
{
    if (WindowsSynchronized) {
        for (TFormChildAxs *v : SignalViews())
            v->ShiftViewX(dx);
    } else if (view) {
        view->ShiftViewX(dx);
    }
}

// Takes the new state from the button, so the button has to be set before a direct call. Switching
// off only clears the flag, and the views keep their ranges. Switching on gathers the Y ranges of
// all signal views, the active one first, and spreads the result from the active view.
void TMainFormAxs::SinhroWindowsClick()
{
    WindowsSynchronized = Control(QStringLiteral("SpeedButtonSinhroWindows"))->isChecked();
    TFormChildAxs *active = ActiveView();
    if (!WindowsSynchronized || !active)
        return;
    TYRangeSync sync;
    active->CollectYRange(sync);
    const QList<TFormChildAxs *> views = SignalViews();
    for (TFormChildAxs *v : views)
        if (v != active)
            v->CollectYRange(sync);
    // Has to come before the copying: the other views take the common range from the active view,
    // not from sync.
    active->ApplyYRange(sync);
    for (TFormChildAxs *v : views)
        if (v != active)
            v->CopyViewFrom(active);
}

// ---------------------------------------------------------------- window arrangement

void TMainFormAxs::TileWindows(bool cascade)
{
    BeginScreenUpdate();
    SuspendColumns();
    QMdiSubWindow *tree = TreeWindow();
    // Saved because hiding, showing and tiling may change it; it is put back below once the tree
    // is shown again.
    const Qt::WindowStates treeState = tree ? tree->windowState() : Qt::WindowNoState;
    // The area arranges the tree with the tiles once it is shown again (on its next layout): the
    // place it had before the first tiling is given back when the views are closed.
    if (tree && !(treeState & (Qt::WindowMinimized | Qt::WindowMaximized)) && treePlaceBeforeTiling_.isNull())
        treePlaceBeforeTiling_ = tree->geometry();
    // Taken now, because hiding and showing windows can activate others, and SubWindowActivated
    // would then overwrite lastActiveSub_. The pointer turns null if the window is deleted
    // meanwhile.
    QPointer<QMdiSubWindow> last = lastActiveSub_;
    // The tree window takes no part in the tiling: hidden meanwhile, its minimum size (that of its
    // button row) does not set the tiles' size, which would widen the main window past the screen.
    if (tree)
        tree->hide();
    if (cascade)
        mdiArea_->cascadeSubWindows();
    else
        mdiArea_->tileSubWindows();
    if (tree) {
        tree->show();
        tree->setWindowState(treeState);
    }
    // Activating a view lifts the window that was active before it (the tree, when its view
    // command tiled) just below it: the tree goes behind the views only after that.
    if (last && ViewOf(last))
        mdiArea_->setActiveSubWindow(last);
    if (tree)
        tree->lower();
    if (last && ViewOf(last))
        last->raise();
    ResumeColumns();
    EndScreenUpdate();
}

// Lays out the views of one machine unit in a grid of points against directions. It needs an
// active view with data; the cell size is worked out from the main window, and each view places
// itself through PlaceInGrid.
void TMainFormAxs::SetupTile()
{
    TFormChildAxs *active = ActiveView();
    if (!active || !active->DataLevel)
        return;
    TDBLevel *agregat = active->DataLevel->GetAncestor(7);
    if (!agregat || !MainWindowTools.SetupTileDialog)
        return;
    // A copy is edited, so cancelling leaves the stored parameters unchanged.
    TTileParams params = TileParams;
    // The dialog offers the points and directions of the machine unit's open views.
    int points = 0, dirs = 0;
    for (TFormChildAxs *view : SignalViews())
        if (view->DataLevel && view->Level && view->Level->GetAncestor(7) == agregat) {
            points = std::max(points, view->DataLevel->GetPointNo());
            dirs = std::max(dirs, view->DataLevel->GetDirNo());
        }
    // With open views at points 3 and 5 the dialog starts from 5, and a highest point of 17 is cut
    // to 14. If no view gives a positive number, the last used count stays.
    if (points > 0)
        params.PointCount = std::clamp(points, 1, 14);
    if (dirs > 0)
        params.DirCount = std::clamp(dirs, 1, 3);
    if (!MainWindowTools.SetupTileDialog(this, params))
        return;
    TileParams = params;
    // With 5 points and 3 directions, h is 5 and v is 3 when the points run horizontally;
    // otherwise h is 3 and v is 5.
    const int h = TileParams.PointsHorizontal ? TileParams.PointCount : TileParams.DirCount;
    const int v = TileParams.PointsHorizontal ? TileParams.DirCount : TileParams.PointCount;
    // Both are divisors below, so a zero count must not get through.
    if (h < 1 || v < 1)
        return;
    const int clientHeight = height() - menuBar()->height();
    // Whole-number division: a width of 1004 with 5 columns gives (1004 - 4) / 5 = 200, and a
    // client height of 690 with 3 rows gives (690 - 90) / 3 = 200.
    const int cellWidth = (width() - 4) / h, cellHeight = (clientHeight - 90) / v;
    BeginScreenUpdate();
    SuspendColumns();
    // The active view is left out here and placed after the others, so it is not placed twice.
    for (TFormChildAxs *view : SignalViews())
        if (view != active)
            view->PlaceInGrid(agregat, TileParams.PointsHorizontal, TileParams.PointCount, TileParams.DirCount, cellWidth, cellHeight);
    active->PlaceInGrid(agregat, TileParams.PointsHorizontal, TileParams.PointCount, TileParams.DirCount, cellWidth, cellHeight);
    ResumeColumns();
    EndScreenUpdate();
}

// showNormal also brings the tree back from a minimised or maximised state. Without a tree window
// nothing happens.
void TMainFormAxs::ShowTree()
{
    if (QMdiSubWindow *tree = TreeWindow()) {
        tree->showNormal();
        mdiArea_->setActiveSubWindow(tree);
    }
}

// Posted instead of called, so that the click or key handler returns before its windows are closed
// and events are pumped. Qt takes ownership of the event and deletes it.
void TMainFormAxs::PostCloseAll() { QCoreApplication::postEvent(this, new QEvent(QEvent::Type(QEvent::User + kCloseAllMessage))); }

void TMainFormAxs::customEvent(QEvent *event)
{
    if (event->type() == QEvent::Type(QEvent::User + kCloseAllMessage))
        HandleCloseAll();
}

// Closes the signal views and returns the tree, the cursor link and the synchronising to their
// starting state. It runs from the posted event, not straight from a button.
void TMainFormAxs::HandleCloseAll()
{
    BeginScreenUpdate();
    try {
        // Windows already asked to close. One that stays open is not asked again, so it cannot
        // keep the loop running.
        QList<QPointer<QMdiSubWindow>> closed;
        // Pumping events may bring up new views, hence the repeated passes. With three open views
        // the first pass closes them, the second finds nothing new and ends the loop; 100 is only
        // an upper bound.
        for (int pass = 0; pass < 100; ++pass) {
            bool found = false;
            for (QMdiSubWindow *sub : mdiArea_->subWindowList()) {
                if (!ViewOf(sub) || closed.contains(QPointer<QMdiSubWindow>(sub)))
                    continue;
                found = true;
                closed << QPointer<QMdiSubWindow>(sub);
                sub->close();
                PumpEvents();
            }
            // Closing only schedules the deletion of a window; this carries it out now, before the
            // next pass lists the windows again.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            if (!found)
                break;
        }
        if (QMdiSubWindow *tree = TreeWindow()) {
            tree->showNormal();
            if (!treePlaceBeforeTiling_.isNull())
                tree->setGeometry(treePlaceBeforeTiling_);
        }
        // Cleared so that the next tiling records the tree's place afresh.
        treePlaceBeforeTiling_ = QRect();
        SetCursorLink(0);
        // SetCursorLink returns early when no view is active, which is the usual case once they
        // are closed, so the mode is also cleared directly.
        CursorLinkMode = 0;
        QAction *sync = Control(QStringLiteral("SpeedButtonSinhroWindows"));
        sync->setChecked(true);
        sync->setChecked(false);
        // setChecked does not run SinhroWindowsClick, so the flag has to be cleared here to agree
        // with the button.
        WindowsSynchronized = false;
    } catch (...) {
        LogCaught("TMainFormAxs::HandleCloseAll");
    }
    // Stands after the try block, so drawing and the cursor are restored even when closing has
    // failed.
    EndScreenUpdate();
}

void TMainFormAxs::PrintLoop()
{
    // Passed to the printing as a function, so the list is made up from the windows open when it
    // is asked for. For all views the minimised ones are left out; otherwise it holds the active
    // view, or nothing if there is none.
    auto views = [this](bool all) {
        QList<TPrintableGraph *> out;
        if (all) {
            for (TFormChildAxs *v : SignalViews())
                if (!v->parentWidget() || !v->parentWidget()->isMinimized())
                    out << v;
        } else if (TFormChildAxs *v = ActiveView()) {
            out << v;
        }
        return out;
    };
    try {
        // Without an open archive the heading text is empty.
        RunGraphPrinting(views, QSize(MdiAreaWidth, MdiAreaHeight), ArchiveRoot ? ArchiveRoot->GetLevelText(0) : QString(), this);
    } catch (...) {
        LogCaught("TMainFormAxs::PrintLoop");
    }
}
