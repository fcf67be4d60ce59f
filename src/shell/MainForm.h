#pragma once
// TMainFormAxs: the program's MDI frame. Its creation is the program's start-up (settings,
// program list, archive root) and its closing the shutdown. It carries the menus and toolbars
// that drive the active signal view, enables them by that view, and keeps the views in step
// with each other (cursor linking, common scales, tiling).
#include "views/ChildTypes.h"
#include "views/ViewHost.h"
#include "shell/SelAnythingForm.h"

#include <QHash>
#include <QMainWindow>
#include <QStringList>
#include <functional>

class QAction;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QToolBar;
class TDBLevel;
class TFormChildAxs;
struct TPreobrParams;

// Windows and dialogs of other parts that the main window opens; each does nothing until its
// part installs it.
struct TMainWindowTools {
    std::function<void(QWidget *owner)> ShowControlForm;   // transformations window
    std::function<void(QWidget *owner)> ShowGarmForm;      // harmonics window
    std::function<bool(QWidget *owner)> SpectrViewDialog;  // true on OK
    std::function<void(QWidget *owner)> ReportSetupDialog;
    std::function<void(QWidget *owner)> SoundSetupDialog;
    std::function<void(QWidget *owner)> BearingCatalogue;
    // The tile layout dialog: edits the parameters, true on OK.
    std::function<bool(QWidget *owner, TTileParams &params)> SetupTileDialog;
    // The polar plot, clipboard and sound commands of a view.
    std::function<void(TFormChildAxs *view)> ShowPolar;
    std::function<void(TFormChildAxs *view, int command)> ViewSystemCommand;
    std::function<void(TFormChildAxs *view)> PlaySound;
    std::function<void(TFormChildAxs *view)> StopSound;
};
extern TMainWindowTools MainWindowTools;

class TMainFormAxs : public QMainWindow, public TViewHost, public TSignalViewOpener {
    Q_OBJECT
public:
    // What the tree's view command asks of this window.
    void OpenSignalView(TDBLevel *level) override;
    void TileSignalViews() override;
    void SignalViewsScreenUpdate(bool begin) override;
    // iniDir: the settings folder (the executable's folder + "INI/"); args: the command line
    // without the program name.
    TMainFormAxs(const QString &iniDir, const QStringList &args, QWidget *parent = nullptr);
    ~TMainFormAxs() override;

    QMdiArea *MdiArea() const { return mdiArea_; }
    QLabel *StantionPanel() const { return stantionPanel_; }
    // Restores a minimised window, raises it and gives it the focus (a second start asks for it).
    void RaiseFromOutside();

    // A button or menu item by its name ("SpeedButtonTile", "FilePrintItem2", ...).
    QAction *Control(const QString &name) const { return controls_.value(name); }
    QToolBar *ViewToolBar() const { return viewBar_; }
    QToolBar *NavigationToolBar() const { return navBar_; }

    // ---- views ----
    TFormChildAxs *OpenChildWindow(TDBLevel *level, bool show);
    // The active MDI child when it is a signal view.
    TFormChildAxs *ActiveView() const;
    // Every signal view, in the child area's order.
    QList<TFormChildAxs *> SignalViews() const;
    void ApplyToActiveChild(const TPreobrParams &request);
    bool GetActiveChildRequest(TPreobrParams &request) const;
    void ApplyToAllChildren(const TPreobrParams &request);
    bool OpenChildWithRequest(TPreobrParams &request);
    void GetActiveTimeRange(double &t0, double &t1) const;
    double GetActiveTimeEnd() const;

    void BeginScreenUpdate();
    void EndScreenUpdate();
    void SuspendColumns();
    void ResumeColumns();
    int ScreenUpdateCount() const { return screenUpdate_; }

    // ---- commands ----
    void TileWindows(bool cascade);
    void SetupTile();
    // Posts the close-all request; HandleCloseAll carries it out.
    void PostCloseAll();
    void HandleCloseAll();
    void ShowTree();
    void SinhroWindowsClick();
    void SpeedButtonsClick(QAction *button);
    void OneSpeedButtonClick(QAction *button);
    void PrintLoop();

    // ---- the view host ----
    void UpdateCommandStates(bool hasViews, bool valueModesAllowed, TDBLevel *dataLevel) override;
    void SetDisplayButtons(bool logX, bool logY, bool faza, bool minMax, bool avg, bool alone, bool fillPower, bool power, bool garm) override;
    void SetValueModeButtons(bool enabled, bool alone, bool minMax, bool avg) override;
    void SetCursorLink(int mode) override;
    void BroadcastCursor(const TCursorMove &move) override;
    void MoveCursorLinked(TFormChildAxs *view, double dx) override;
    void SetStatusText(const QString &text) override;
    bool ScreenUpdateSuspended() const override { return screenUpdate_ > 0; }
    bool ColumnsSuspended() const override { return columnUpdate_ > 0; }
    bool ViewKeyDown(QKeyEvent *event) override;
    // Commands 1139 and 1141 of a maximised view's merged system menu go to the active view.
    bool FrameMenuCommand(int command) override;
    QRect ChildFrameRect(const TFormChildAxs *view) const override;

    // Window state.
    bool WindowsSynchronized = false;
    int CursorLinkMode = 0;
    TTileParams TileParams;

    // The close-all message.
    static constexpr int kCloseAllMessage = 0x0400 + 120;

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void customEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QRect treePlaceBeforeTiling_;  // the tree window's place before views were tiled over it
    void FormCreate(const QString &iniDir, const QStringList &args);
    void LoadProgramList();
    bool FormCloseQuery();
    void FormClose();
    // Menus, toolbars and their texts (MainFormActions.cpp).
    void CreateControls();
    QAction *AddControl(const QString &name, const QString &text, const QString &hint, const QString &glyph = QString());
    void ConnectControls();
    void SubWindowActivated(QMdiSubWindow *window);
    void UpdateMdiAreaSize();
    QMdiSubWindow *TreeWindow() const;
    // Runs a display or navigation code on the views it is for.
    void RunViewCode(int code, bool down, bool everyView);

    QMdiArea *mdiArea_ = nullptr;
    QLabel *stantionPanel_ = nullptr;
    QToolBar *topBar_ = nullptr;
    QToolBar *viewBar_ = nullptr;
    QToolBar *navBar_ = nullptr;
    QMenu *popup_ = nullptr;
    QHash<QString, QAction *> controls_;
    int screenUpdate_ = 0;
    int columnUpdate_ = 0;
    TFormChildAxs *previousActive_ = nullptr;
    QMdiSubWindow *lastActiveSub_ = nullptr;
};

// Frees the program list and the archive root (the whole level tree).
void FreeProgramList();
