#pragma once
// TSelAnythingForm: the archive window. A tree of the archive levels, six command buttons with
// their menus and a popup menu; commands go back to the selected level, except deleting and
// viewing, which the window does itself.
#include <QHash>
#include <QIcon>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>

class QAction;
class QMdiSubWindow;
class QMenu;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TDBLevel;
class TMainFormAxs;
class TMenuManager;

// What the tree window asks of the window that shows the signal views: the main window, or a
// test's own.
class TSignalViewOpener {
public:
    virtual ~TSignalViewOpener() = default;
    // Opens a view of a level without bringing it forward.
    virtual void OpenSignalView(TDBLevel *level) = 0;
    // Shows and arranges the views opened since the last arrangement.
    virtual void TileSignalViews() = 0;
    // Begins (true) or ends (false) a screen update around opening many views.
    virtual void SignalViewsScreenUpdate(bool begin) = 0;
};
// The hint of a measurement node: info text and long note of its file (installed by the
// measurement level); no hint without it.
extern std::function<QString(TDBLevel *measurement)> ZamerHintText;


class TSelAnythingForm : public QWidget {
    Q_OBJECT
public:
    enum TGroup { grEdit, grNew, grDelete, grView, grRead, grDiag, kGroupCount };
    // Tags of the buttons are the first visible command + this; menus carry tags from one million.
    static constexpr int kButtonTagBase = 2000000;
    static constexpr int kMenuTagBase = 1000000;
    static constexpr int kViewAskLimit = 20;
    static constexpr int kImageCacheSize = 200;
    static constexpr int kSelectionPathDepth = 12;

    explicit TSelAnythingForm(QWidget *parent = nullptr);
    // The window that opens the signal views of the view command (not owned).
    void SetViewOpener(TSignalViewOpener *opener) { viewOpener_ = opener; }
    ~TSelAnythingForm() override;

    // The menu items (popup and button menu) of a command number.
    QList<QAction *> CommandItems(int command) const;
    // The group whose button and menu hold a command number; -1 for none.
    static int GroupOfCommand(int command);

    QTreeWidget *OutlineAnything() const { return tree_; }
    QToolButton *Button(TGroup group) const { return groups_[group].Button; }
    QMenu *ButtonMenu(TGroup group) const { return groups_[group].Menu; }
    QAction *PopupSeparator(TGroup group) const { return groups_[group].Separator; }
    QMenu *PopupMenu() const { return popup_; }
    QAction *PopupMark() const { return popupMark_; }
    QAction *PopupClearMark() const { return popupClearMark_; }
    bool Dirty() const { return dirty_; }
    bool Building() const { return building_; }
    const QStringList &SelectionPath() const { return selectionPath_; }

    TDBLevel *LevelOf(QTreeWidgetItem *node) const;
    QTreeWidgetItem *NodeOf(TDBLevel *level) const;
    TDBLevel *SelectedLevel() const;
    // Selects the node of the level (when it has one) and runs the selection processing.
    bool SelectLevel(TDBLevel *level);
    // The hint of a node's level.
    QString HintText(TDBLevel *level) const;

    // Handlers.
    void Rebuild();
    void OutlineAnythingChange();
    void ClickedCurrent() { OutlineAnythingChange(); }
    void AnySpeedButtonClick(QToolButton *button);
    void AnySpeedMenuClick(QAction *item);
    void DoClick(int command);
    void SpeedButtonClicked(int command);
    void SpeedButtonDeleteClick();
    void SpeedButtonViewClick();
    void PopupMarkClick();
    void PopupClearMarkClick();
    void SetImageIndex(QTreeWidgetItem *node);
    void OutlineAnythingExpanding(QTreeWidgetItem *node);
    void OutlineAnythingCollapsing(QTreeWidgetItem *node);
    // A double-click runs the selected level's default command; a level without one expands or
    // collapses its node.
    void OutlineAnythingDblClick(QTreeWidgetItem *node);
    // The default command the selected level named while building its menu; 0 for none.
    int DefaultCommand() const { return defaultCommand_; }
    void NoteDefaultCommand(int command) { defaultCommand_ = command; }
    // Activation of the window: rebuilds when the tree is out of date.
    void FormActivate();
    // Rebuilds once the current event is handled: expanding, showing and activation come from
    // inside Qt's own handling of the nodes and windows that a rebuild replaces, and a rebuild
    // pumps messages.
    void ScheduleRebuild();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    TSignalViewOpener *viewOpener_ = nullptr;
    struct TGroupItems {
        QToolButton *Button = nullptr;
        QMenu *Menu = nullptr;
        QAction *Separator = nullptr;  // the group's separator in the popup
    };
    void CreateControls();
    QTreeWidgetItem *AddNode(TDBLevel *level, QTreeWidgetItem *parent);
    void ExpandNode(TDBLevel *level, QTreeWidgetItem *node);
    void HideAllCommands();
    void RememberSelection();
    void RestoreSelection();
    void ClearAllMarks(TDBLevel *level);
    int ImageIndexFor(const QString &imageName);
    void LevelChanged(TDBLevel *level, int event);
    bool TreeKey(int key, Qt::KeyboardModifiers modifiers);

    QTreeWidget *tree_ = nullptr;
    std::array<TGroupItems, kGroupCount> groups_;
    QMenu *popup_ = nullptr;
    QAction *popupMark_ = nullptr;
    QAction *popupClearMark_ = nullptr;
    QHash<int, QList<QAction *>> commandItems_;
    QHash<TDBLevel *, QTreeWidgetItem *> nodes_;
    std::unique_ptr<TMenuManager> menuManager_;
    bool dirty_ = true;
    bool building_ = false;
    bool expandHandlers_ = true;
    bool rebuildPending_ = false;
    int defaultCommand_ = 0;
    QStringList selectionPath_;
    struct TImageEntry {
        QString Name;
        int Index;
    };
    QList<TImageEntry> imageCache_;
    QList<QIcon> imageList_;
};

// Creates the archive window as a child of the main window's MDI area, placed as stored in
// "MvMain.ini"; closing it only minimises it.
TSelAnythingForm *CreateSelAnythingForm(TMainFormAxs *mainForm);
