/*
 * Shows the archive's levels as a tree and offers the commands of the selected level through group
 * buttons, their menus and a tree popup. A selection change hides every command, lets the level's
 * BuildMenu show its own again through the menu manager, and then sets up the buttons from what
 * became visible. A chosen command goes through DoClick to the level, to its parent for deleting,
 * or to the view opener. Changed levels and expanded or collapsed nodes set dirty_, and Rebuild
 * then makes all nodes anew and finds the old selection by its path of names. The flags building_,
 * expandHandlers_ and rebuildPending_ keep tree signals and queued rebuilds from running into each
 * other.
 */
#include "shell/SelAnythingForm.h"

#include "archive/ArchiveGlobals.h"
#include "core/Helpers.h"

#include "archive/ArchiveEntries.h"
#include "archive/ArchiveRoot.h"
#include "archive/DBLevel.h"
#include "archive/PathLevels.h"
#include "core/Log.h"
#include "platform/DialogSeam.h"
#include "platform/PathNoCase.h"
#include "platform/TextCodec.h"
#include "shell/AboutBox.h"
#include "widgets/FormPlacement.h"
#include "shell/MainForm.h"
#include "shell/MenuManager.h"
#include "widgets/TreeIcons.h"
#include "shell/ViewProgDlg.h"
#include "core/ResText.h"
#include "core/Settings.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QTreeWidget>
#include <QVBoxLayout>

// Hook that supplies the hint of a measurement level; HintText checks that it is installed before
// calling it.
std::function<QString(TDBLevel *)> ZamerHintText;


namespace {

// SetImageIndex also stores data under Qt::UserRole + 2 and + 3, so a new role has to start at +
// 4.
constexpr int kLevelRole = Qt::UserRole;
constexpr int kNumberRole = Qt::UserRole + 1;

// The measurement numbering of the tree building: the machine unit whose measurements are
// being numbered and the running number.
TDBLevel *NumberingUnit = nullptr;
// Holds the last number given, so AddNode increments it before use and the first measurement gets
// 1.
int NumberingCount = 0;

// One command group: the button's object name, the resource number of its caption and the command
// numbers in its menu.
struct TGroupDef {
    const char *Name;
    int TextNo;
    QList<int> Commands;
};

// Both ends are included: Range(1, 14) gives 14 numbers. A last below first gives an empty list.
QList<int> Range(int first, int last)
{
    QList<int> r;
    for (int i = first; i <= last; ++i)
        r << i;
    return r;
}

// The rows are indexed by TGroup, as are groups_ and kPopupOrder, so their order has to follow
// that enum. Within a row the commands ascend, and the first visible one becomes the action of the
// group's button.
const std::array<TGroupDef, TSelAnythingForm::kGroupCount> &GroupDefs()
{
    static const std::array<TGroupDef, TSelAnythingForm::kGroupCount> defs = {{
        {"SpeedButtonEdit", 205, Range(1, 14)},
        {"SpeedButtonNew", 206, Range(21, 33)},
        {"SpeedButtonDelete", 207, Range(41, 54)},
        {"SpeedButtonView", 208, QList<int>{61, 62, 63, 64, 65} + Range(68, 77)},
        {"SpeedButtonReadDAC", 209, Range(81, 89)},
        {"SpeedButtonDiag", 210, Range(101, 111)},
    }};
    return defs;
}

// Groups in the order of the tree popup.
constexpr TSelAnythingForm::TGroup kPopupOrder[] = {TSelAnythingForm::grView, TSelAnythingForm::grRead, TSelAnythingForm::grDiag,
                                                     TSelAnythingForm::grEdit, TSelAnythingForm::grNew, TSelAnythingForm::grDelete};

// A number of 0 means unnumbered. Number 3 appends two spaces and "№3" to the display name.
QString NodeText(TDBLevel *level, int number)
{
    QString text = QStringLiteral("  ") + level->GetDisplayName();
    if (number > 0)
        text += QStringLiteral("  №") + QString::number(number);
    return text;
}

// Marked levels among the loaded ones.
int CountMarked(TDBLevel *level)
{
    if (!level)
        return 0;
    // The level itself counts as well as its descendants. Children is read directly, so counting
    // goes no deeper than what that list already holds.
    int n = level->Marked ? 1 : 0;
    if (level->Children)
        for (int i = 0; i < level->Children->Count(); ++i)
            n += CountMarked(level->Children->Objects(i));
    return n;
}

// Depth-first, children from the last to the first and then the level itself: the viewable
// levels in scope. A level is in scope when inScope is set or it is marked; outside the scope
// only loaded children are searched.
void CollectViewable(TDBLevel *level, bool inScope, bool useMarks, QList<TDBLevel *> &out)
{
    if (!level)
        return;
    // Scope is inherited: once a marked level is met, all its descendants are collected whether
    // marked or not.
    inScope = inScope || (useMarks && level->Marked);
    if (inScope) {
        // Last and MoveBy(-1) walk the level's own cursor backwards until it yields null. For a
        // level with children A and B, all viewable, the output is B, A, level.
        for (TDBLevel *c = level->Last(); c; c = level->MoveBy(-1))
            CollectViewable(c, true, useMarks, out);
        if (level->CanView())
            out << level;
    } else if (level->Children) {
        for (int i = level->Children->Count() - 1; i >= 0; --i)
            CollectViewable(level->Children->Objects(i), false, useMarks, out);
    }
}

QString ReadLongNotes(TPathDBLevel *level)
{
    const QStringList found = ListNoCase(level->DiskPath(), {QStringLiteral("lnotes.txt")}, true, false);
    if (found.isEmpty())
        return QString();
    QFile f(found.first());
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    QString text = AnsiToString(f.readAll());
    // Line ends are unified first, so the split leaves no carriage returns. The empty piece after
    // a final line end is dropped: "a\r\nb\r\n" becomes "a\nb". An empty file gives an empty text
    // and thus no hint.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList lines = text.split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines.join(u'\n');
}

}  // namespace

// ---------------------------------------------------------------- creation

TSelAnythingForm::TSelAnythingForm(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SelAnythingForm"));
    setProperty("HelpContext", 8);
    CreateControls();
    menuManager_ = std::make_unique<TMenuManager>(this);
    MenuManager = menuManager_.get();
    // This hook and the next capture this, so the destructor has to reset them before the form
    // goes.
    TreeWindowNotify = [this](TDBLevel *level, int event) { LevelChanged(level, event); };
    // The levels' images are the tree's images: a level's image handle is its tree image index + 1.
    LevelImageLoader = [this](const QString &imageName) { return ImageIndexFor(imageName.left(20)) + 1; };
    RegisterViewProgDialog();
    // Starting dirty makes the first showEvent schedule the first build; the constructor itself
    // creates no nodes.
    dirty_ = true;
    HideAllCommands();
}

// Global pointers and hooks are released before the tree is emptied. MenuManager is cleared only
// if it still points to this form's manager, so one installed by another owner stays.
TSelAnythingForm::~TSelAnythingForm()
{
    HideAllCommands();
    if (MenuManager == menuManager_.get())
        MenuManager = nullptr;
    TreeWindowNotify = nullptr;
    LevelImageLoader = nullptr;
    // Clearing the tree can change the current item; with building_ set, that signal no longer
    // reaches OutlineAnythingChange.
    building_ = true;
    nodes_.clear();
    tree_->clear();
    imageCache_.clear();
    imageList_.clear();
}

// Builds all widgets once. Every group command gets two actions, one in the group's menu and one
// in the tree popup, and commandItems_ lists both under the command number so that they are shown
// and hidden together.
void TSelAnythingForm::CreateControls()
{
    setWindowTitle(LoadResText(204));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("PanelTop"));
    auto *panelLayout = new QHBoxLayout(panel);
    panelLayout->setContentsMargins(2, 2, 2, 2);
    popup_ = new QMenu(this);
    popup_->setObjectName(QStringLiteral("PopupMenuTree"));
    popup_->setProperty("tag", kMenuTagBase + kGroupCount);

    // A menu item carries the bare command number as its tag, while a button's tag has
    // kButtonTagBase added. Items start hidden and appear only when a level's BuildMenu asks for
    // them.
    auto makeItem = [this](QMenu *menu, int command) {
        auto *a = new QAction(menu);
        a->setProperty("tag", command);
        a->setVisible(false);
        menu->addAction(a);
        commandItems_[command] << a;
        connect(a, &QAction::triggered, this, [this, a] { AnySpeedMenuClick(a); });
    };

    for (int g = 0; g < kGroupCount; ++g) {
        const TGroupDef &def = GroupDefs()[g];
        TGroupItems &items = groups_[g];
        items.Button = new QToolButton(panel);
        items.Button->setObjectName(QString::fromLatin1(def.Name));
        items.Button->setText(LoadResText(def.TextNo));
        items.Button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        items.Button->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
        items.Button->setEnabled(false);
        items.Button->setProperty("tag", 0);
        panelLayout->addWidget(items.Button);
        items.Menu = new QMenu(this);
        // The menu's name comes from the button's: SpeedButtonEdit gives PopupMenuEdit.
        items.Menu->setObjectName(QString::fromLatin1(def.Name).replace(QStringLiteral("SpeedButton"), QStringLiteral("PopupMenu")));
        items.Menu->setProperty("tag", kMenuTagBase + g);
        for (int c : def.Commands)
            makeItem(items.Menu, c);
        QToolButton *b = items.Button;
        connect(b, &QToolButton::clicked, this, [this, b] { AnySpeedButtonClick(b); });
    }
    panelLayout->addStretch(1);

    for (TGroup g : kPopupOrder) {
        for (int c : GroupDefs()[g].Commands)
            makeItem(popup_, c);
        // The separator closes its group in the popup and is shown only while the group has a
        // visible command, so empty groups leave no stray lines.
        groups_[g].Separator = popup_->addSeparator();
        groups_[g].Separator->setVisible(false);
    }
    popupMark_ = popup_->addAction(QStringLiteral("Пометить"));
    popupMark_->setObjectName(QStringLiteral("PopupMark"));
    popupMark_->setEnabled(false);
    connect(popupMark_, &QAction::triggered, this, [this] { PopupMarkClick(); });
    popupClearMark_ = popup_->addAction(LoadResText(211));
    popupClearMark_->setObjectName(QStringLiteral("PopupClearMark"));
    connect(popupClearMark_, &QAction::triggered, this, [this] { PopupClearMarkClick(); });

    tree_ = new QTreeWidget(this);
    tree_->setObjectName(QStringLiteral("OutlineAnything"));
    tree_->setHeaderHidden(true);
    tree_->setColumnCount(1);
    tree_->setRootIsDecorated(false);
    tree_->setIndentation(27);
    tree_->setIconSize(QSize(kTreeIconSize, kTreeIconSize));
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    // Key presses arrive at the tree and tooltip events at its viewport, so eventFilter has to
    // watch both objects.
    tree_->installEventFilter(this);
    tree_->viewport()->installEventFilter(this);
    connect(tree_, &QTreeWidget::currentItemChanged, this, [this] {
        if (!building_)
            OutlineAnythingChange();
    });
    connect(tree_, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem *n) { OutlineAnythingExpanding(n); });
    connect(tree_, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem *n) { OutlineAnythingCollapsing(n); });
    // The built-in toggle is off because OutlineAnythingDblClick decides between running the
    // default command and toggling the node.
    tree_->setExpandsOnDoubleClick(false);
    connect(tree_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *n) { OutlineAnythingDblClick(n); });
    connect(tree_, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        // The node under the pointer becomes current first, so the popup shows that level's
        // commands. On empty space the selection stays as it was.
        if (QTreeWidgetItem *n = tree_->itemAt(pos))
            tree_->setCurrentItem(n);
        popup_->popup(tree_->viewport()->mapToGlobal(pos));
    });

    layout->addWidget(panel);
    layout->addWidget(tree_, 1);
}

QList<QAction *> TSelAnythingForm::CommandItems(int command) const { return commandItems_.value(command); }

// Returns the first group that lists the command, or -1 for a number in none of them, such as 66
// or 218.
int TSelAnythingForm::GroupOfCommand(int command)
{
    for (int g = 0; g < kGroupCount; ++g)
        if (GroupDefs()[g].Commands.contains(command))
            return g;
    return -1;
}

// ---------------------------------------------------------------- nodes

TDBLevel *TSelAnythingForm::LevelOf(QTreeWidgetItem *node) const
{
    // The pointer is stored as an integer. Null comes back for a null node and for a node whose
    // level was destroyed, so callers test the result before using it.
    return node ? reinterpret_cast<TDBLevel *>(node->data(0, kLevelRole).value<quintptr>()) : nullptr;
}

QTreeWidgetItem *TSelAnythingForm::NodeOf(TDBLevel *level) const { return nodes_.value(level); }

TDBLevel *TSelAnythingForm::SelectedLevel() const { return LevelOf(tree_->currentItem()); }

bool TSelAnythingForm::SelectLevel(TDBLevel *level)
{
    QTreeWidgetItem *n = NodeOf(level);
    if (!n)
        return false;
    tree_->setCurrentItem(n);
    // Called directly because setCurrentItem emits no change signal when the node is already
    // current; the menus are refreshed either way.
    OutlineAnythingChange();
    return true;
}

// Receives the level notices through TreeWindowNotify. It only records that the tree is out of
// date; the rebuild comes later from showEvent, FormActivate or a command that checks dirty_.
void TSelAnythingForm::LevelChanged(TDBLevel *level, int event)
{
    dirty_ = true;
    // A destroyed level leaves its node without a level until the next rebuild.
    if (event == evDestroyed) {
        // The entry leaves nodes_ and the node's pointer becomes 0, so neither lookup direction
        // can return the dead level.
        if (QTreeWidgetItem *n = nodes_.take(level))
            n->setData(0, kLevelRole, QVariant::fromValue<quintptr>(0));
        // A new level could be allocated at the same address and would then continue the old
        // unit's numbering.
        if (NumberingUnit == level)
            NumberingUnit = nullptr;
    }
}

// Creates the node of one level and enters it in nodes_. Null comes back for a null level, for one
// without capShown and after an exception; ExpandNode then skips that level's whole branch.
QTreeWidgetItem *TSelAnythingForm::AddNode(TDBLevel *level, QTreeWidgetItem *parent)
{
    if (!level)
        return nullptr;
    try {
        if (!(level->GetCaps() & capShown))
            return nullptr;
        int number = 0;
        if (IsZamerLevel(level)) {
            // A new parent restarts the count, so three measurements of one unit get 1, 2 and 3
            // and the next unit begins at 1 again. Hidden levels have already returned above and
            // use up no number.
            if (level->Parent != NumberingUnit) {
                NumberingUnit = level->Parent;
                NumberingCount = 0;
            }
            number = ++NumberingCount;
        } else if (IsAgregatLevel(level)) {
            // NumberingUnit outlives a rebuild and may still point to this same unit; zeroing the
            // count here keeps its measurements from continuing the earlier numbers.
            NumberingCount = 0;
        }
        auto *node = new QTreeWidgetItem;
        node->setText(0, NodeText(level, number));
        node->setData(0, kLevelRole, QVariant::fromValue(reinterpret_cast<quintptr>(level)));
        node->setData(0, kNumberRole, number);
        if (!parent)
            tree_->addTopLevelItem(node);
        else if (number > 0 && MainSettings.NewMeasurementsFirst)
            parent->insertChild(0, node);
        else
            parent->addChild(node);
        nodes_.insert(level, node);
        // This has to precede SetImageIndex, which reads HasChildren to decide whether the node
        // gets an expand sign.
        level->UpdateHasChildren();
        SetImageIndex(node);
        return node;
    } catch (...) {
        LogCaught("TSelAnythingForm::AddNode");
        return nullptr;
    }
}

// Fills in the children of a level whose InitiallyExpanded is set and recurses into each node
// made. Collapsed levels get no child nodes, so opening one needs a rebuild.
void TSelAnythingForm::ExpandNode(TDBLevel *level, QTreeWidgetItem *node)
{
    if (!level || !node)
        return;
    try {
        if (!level->InitiallyExpanded)
            return;
        // The walk uses this level's cursor while the recursion moves the cursor of the child, so
        // the position here is kept.
        for (level->First(); !level->Eof(); level->MoveBy(1)) {
            TDBLevel *c = level->Current();
            if (QTreeWidgetItem *n = AddNode(c, node))
                ExpandNode(c, n);
        }
        node->setExpanded(true);
    } catch (...) {
        LogCaught("TSelAnythingForm::ExpandNode");
    }
}

// Returns the index in imageList_ for an image name, loading the icon when the name is not cached.
// Callers cut names to 20 characters, so lookup and stored name agree.
int TSelAnythingForm::ImageIndexFor(const QString &imageName)
{
    for (const TImageEntry &e : imageCache_)
        if (e.Name == imageName)
            return e.Index;
    const int index = int(imageList_.size());
    imageList_ << QIcon(TreeIconByName(imageName));
    // A full cache gives up its last entry. Indices already stored in nodes stay valid, because
    // icons are appended to imageList_ and the old one is not removed here.
    if (imageCache_.size() >= kImageCacheSize)
        imageCache_[kImageCacheSize - 1] = {imageName, index};
    else
        imageCache_ << TImageEntry{imageName, index};
    return index;
}

void TSelAnythingForm::SetImageIndex(QTreeWidgetItem *node)
{
    TDBLevel *level = LevelOf(node);
    if (!level)
        return;
    const QString name = level->GetImageName().left(20);
    const int index = ImageIndexFor(name);
    // The stored value is index + 1, so a new node, whose missing data reads as 0, differs even
    // from image 0. An unchanged image is not set again.
    if (node->data(0, Qt::UserRole + 2).toInt() != index + 1 || node->icon(0).isNull()) {
        node->setData(0, Qt::UserRole + 2, index + 1);
        node->setIcon(0, imageList_[index]);
        node->setData(0, Qt::UserRole + 3, name);
    }
    // ShowIndicator gives a collapsed level its expand sign although it has no child nodes yet;
    // without it the user could not open the level.
    node->setChildIndicatorPolicy(level->HasChildren ? QTreeWidgetItem::ShowIndicator : QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

// ---------------------------------------------------------------- rebuild

void TSelAnythingForm::Rebuild()
{
    // Cleared first, so a timer still waiting from ScheduleRebuild finds nothing to do when this
    // call came directly from a command.
    rebuildPending_ = false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    for (TGroup g : {grEdit, grNew, grDelete, grView, grRead})
        groups_[g].Button->setEnabled(false);
    // While building_ is set, changes of the current item are ignored. Otherwise emptying the tree
    // would overwrite selectionPath_, which RestoreSelection needs below.
    building_ = true;
    expandHandlers_ = false;

    tree_->setUpdatesEnabled(false);
    const bool hadNodes = !nodes_.isEmpty() || tree_->topLevelItemCount() > 0;
    // The map goes before the nodes it points to, so a destroy notice handled during PumpEvents
    // finds no entry and touches no deleted node.
    nodes_.clear();
    tree_->clear();
    // One pass over the events already queued (notices of levels that went with the old nodes),
    // so they are handled before new nodes are made; nothing here needs to wait for time to pass.
    // The first build has no old nodes: it runs before the window's first paint, which then
    // shows the built tree (a pass here would paint the window once more, empty and disabled).
    if (hadNodes)
        PumpEvents();

    if (ArchiveRoot) {
        if (QTreeWidgetItem *root = AddNode(ArchiveRoot.get(), nullptr))
            ExpandNode(ArchiveRoot.get(), root);
    }

    // Reset before RestoreSelection, so that setting the current node there builds the menus again
    // through the change signal.
    building_ = false;
    RestoreSelection();
    tree_->setUpdatesEnabled(true);
    expandHandlers_ = true;
    for (TGroup g : {grEdit, grNew, grDelete, grView, grRead})
        groups_[g].Button->setEnabled(true);
    QApplication::restoreOverrideCursor();

    CloseStartupSplash();
    ClickedCurrent();
    // Last, because notices raised during the build set dirty_ again and would otherwise cause a
    // needless further rebuild.
    dirty_ = false;
}

// Stores the display names from the root down to the selected level. Nodes and levels may be
// replaced by a rebuild, names survive it. A path longer than kSelectionPathDepth loses its upper
// end, and no selection gives an empty path.
void TSelAnythingForm::RememberSelection()
{
    selectionPath_.clear();
    for (TDBLevel *l = SelectedLevel(); l && selectionPath_.size() < kSelectionPathDepth; l = l->Parent)
        selectionPath_.prepend(l->GetDisplayName().left(60));
}

// Follows the remembered names down from the root and selects the deepest node found. If a level
// was deleted or its parent collapsed, the selection lands on the nearest remaining ancestor; an
// empty path selects the root.
void TSelAnythingForm::RestoreSelection()
{
    QTreeWidgetItem *node = tree_->topLevelItem(0);
    if (!node)
        return;
    // The first remembered name is the root's own when the whole path fitted.
    int first = 1;
    // A full path may have lost the root's name. With one level more than kSelectionPathDepth only
    // the root is cut off, so entry 0 names a child of the root and the search has to start there.
    if (TDBLevel *root = LevelOf(node); selectionPath_.size() >= kSelectionPathDepth && root &&
                                        selectionPath_.value(0) != root->GetDisplayName().left(60))
        first = 0;
    for (int i = first; i < selectionPath_.size(); ++i) {
        QTreeWidgetItem *next = nullptr;
        for (int k = 0; k < node->childCount() && !next; ++k) {
            TDBLevel *l = LevelOf(node->child(k));
            // Both sides are cut to 60 characters as in RememberSelection. Among siblings with
            // equal names the first one wins.
            if (l && l->GetDisplayName().left(60) == selectionPath_[i])
                next = node->child(k);
        }
        if (!next)
            break;
        node = next;
    }
    tree_->setCurrentItem(node);
    // Scroll so that the row ten above the selection is the top row.
    QTreeWidgetItem *top = node;
    for (int i = 0; i < 10; ++i) {
        QTreeWidgetItem *above = tree_->itemAbove(top);
        if (!above)
            break;
        top = above;
    }
    tree_->scrollToItem(top, QAbstractItemView::PositionAtTop);
}

// ---------------------------------------------------------------- selection

void TSelAnythingForm::HideAllCommands()
{
    for (const QList<QAction *> &items : std::as_const(commandItems_))
        for (QAction *a : items)
            a->setVisible(false);
}

// Brings menus, buttons and mark item in line with the current node. Old commands have to be
// hidden before BuildMenu runs, since BuildMenu only adds. A null level simply leaves every group
// empty.
void TSelAnythingForm::OutlineAnythingChange()
{
    if (building_)
        return;
    HideAllCommands();
    defaultCommand_ = 0;
    QTreeWidgetItem *node = tree_->currentItem();
    TDBLevel *level = LevelOf(node);
    if (level) {
        try {
            // Set again before each use because MenuManager is global and BuildMenu reports its
            // commands through it.
            MenuManager = menuManager_.get();
            level->BuildMenu();
        } catch (...) {
            LogCaught("TSelAnythingForm::OutlineAnythingChange");
        }
    }
    for (int g = 0; g < kGroupCount; ++g) {
        TGroupItems &items = groups_[g];
        QAction *firstVisible = nullptr;
        // The group's menu serves as the record of what BuildMenu showed. If commands 1 and 3 are
        // visible, the Edit button takes the text of 1 and the tag 1 + kButtonTagBase, and its
        // arrow opens both.
        int visible = 0;
        for (QAction *a : items.Menu->actions())
            if (a->isVisible()) {
                if (!firstVisible)
                    firstVisible = a;
                ++visible;
            }
        if (visible > 0) {
            items.Button->setEnabled(true);
            items.Button->setToolTip(firstVisible->text());
            items.Button->setProperty("tag", firstVisible->property("tag").toInt() + kButtonTagBase);
            items.Separator->setVisible(true);
            if (visible > 1) {
                items.Button->setMenu(items.Menu);
                items.Button->setPopupMode(QToolButton::MenuButtonPopup);
            } else {
                items.Button->setMenu(nullptr);
                items.Button->setPopupMode(QToolButton::DelayedPopup);
            }
        } else {
            items.Button->setEnabled(false);
            items.Button->setMenu(nullptr);
            items.Separator->setVisible(false);
        }
    }
    // Taken at every change, so the path is ready whenever a rebuild starts.
    RememberSelection();
    const bool markable = level && (level->GetCaps() & capMarkable);
    popupMark_->setEnabled(markable);
    popupMark_->setText(level && level->Marked ? LoadResText(201) : LoadResText(202));
    if (node)
        SetImageIndex(node);
}

// ---------------------------------------------------------------- commands

void TSelAnythingForm::AnySpeedButtonClick(QToolButton *button)
{
    const int tag = button->property("tag").toInt();
    // A button that has not yet been given a command has tag 0 and does nothing.
    if (tag > kButtonTagBase)
        DoClick(tag - kButtonTagBase);
}

void TSelAnythingForm::AnySpeedMenuClick(QAction *item) { DoClick(item->property("tag").toInt()); }

// Commands 41 to 51, 54 and 218 go through the parent's delete question, and 61 opens views.
// Everything else goes to the level, including 52 and 53, which share the Delete menu.
void TSelAnythingForm::DoClick(int command)
{
    if ((command >= 41 && command <= 51) || command == 54 || command == 218)
        SpeedButtonDeleteClick();
    else if (command == 61)
        SpeedButtonViewClick();
    else
        SpeedButtonClicked(command);
}

void TSelAnythingForm::SpeedButtonClicked(int command)
{
    QTreeWidgetItem *node = tree_->currentItem();
    TDBLevel *level = LevelOf(node);
    if (!level)
        return;
    int cmd = command;
    const std::uint8_t result = level->ExecCommand(cmd);
    // Result 1 rebuilds the whole tree and 2 refreshes this node. The command may have removed the
    // level or its node, so NodeOf compares the pointers before node is used again.
    if (result == 1) {
        Rebuild();
    } else if (result == 2 && NodeOf(level) == node) {
        // A refreshed node shows the level's name alone; the measurement number comes back
        // with the next rebuild.
        node->setText(0, NodeText(level, 0));
        SetImageIndex(node);
    }
}

void TSelAnythingForm::SpeedButtonDeleteClick()
{
    TDBLevel *level = SelectedLevel();
    if (!level || !(level->GetCaps() & capDeletable) || !level->Parent)
        return;
    // The parent performs the deletion, so the root cannot be deleted here. The level may be gone
    // after this call and must not be used again; a notice that arrived meanwhile has set dirty_.
    level->Parent->AskDeleteChild(level);
    if (dirty_)
        Rebuild();
}

void TSelAnythingForm::SpeedButtonViewClick()
{
    // Marks anywhere in the loaded tree take precedence over the selection, which is used only
    // when nothing is marked.
    const bool useMarks = CountMarked(ArchiveRoot.get()) > 0;
    QList<TDBLevel *> scope;
    if (useMarks) {
        CollectViewable(ArchiveRoot.get(), false, true, scope);
    } else {
        TDBLevel *level = SelectedLevel();
        if (!level)
            return;
        CollectViewable(level, true, false, scope);
    }
    // Any answer but yes leaves before the marks are cleared, so the user keeps them and can
    // change the choice.
    if (scope.size() > kViewAskLimit && ShowMsgDlg(LoadResText(203), mtConfirmation, mbYes | mbNo | mbHelp) != mrYes)
        return;
    if (!scope.isEmpty()) {
        if (!viewOpener_) {
            LogMissingHook("TSelAnythingForm view opener");
        } else {
            // One screen update around all of them: the views appear together, tiled once.
            viewOpener_->SignalViewsScreenUpdate(true);
            for (TDBLevel *l : scope)
                viewOpener_->OpenSignalView(l);
            viewOpener_->TileSignalViews();
            viewOpener_->SignalViewsScreenUpdate(false);
        }
    }
    if (useMarks) {
        ClearAllMarks(ArchiveRoot.get());
        Rebuild();
    }
}

// ---------------------------------------------------------------- marks

void TSelAnythingForm::PopupMarkClick()
{
    QTreeWidgetItem *node = tree_->currentItem();
    TDBLevel *level = LevelOf(node);
    if (!level || !(level->GetCaps() & capMarkable))
        return;
    level->Marked = !level->Marked;
    SetImageIndex(node);
    // Needed because the selection did not change: it switches the popup's mark text to match the
    // new state.
    OutlineAnythingChange();
}

void TSelAnythingForm::ClearAllMarks(TDBLevel *level)
{
    if (!level)
        return;
    level->Marked = false;
    if (level->Children)
        for (int i = 0; i < level->Children->Count(); ++i)
            ClearAllMarks(level->Children->Objects(i));
}

void TSelAnythingForm::PopupClearMarkClick()
{
    ClearAllMarks(ArchiveRoot.get());
    Rebuild();
    OutlineAnythingChange();
    tree_->viewport()->update();
}

// ---------------------------------------------------------------- expanding

void TSelAnythingForm::OutlineAnythingExpanding(QTreeWidgetItem *node)
{
    if (!expandHandlers_ || building_)
        return;
    TDBLevel *level = LevelOf(node);
    if (!level)
        return;
    // The level keeps the open state, and the rebuild creates its children from it. The node
    // becomes current so that RestoreSelection returns to it.
    level->InitiallyExpanded = true;
    tree_->setCurrentItem(node);
    dirty_ = true;
    ScheduleRebuild();
}

void TSelAnythingForm::OutlineAnythingCollapsing(QTreeWidgetItem *node)
{
    if (!expandHandlers_ || building_)
        return;
    if (!node->parent()) {
        // The root stays expanded.
        expandHandlers_ = false;
        node->setExpanded(true);
        expandHandlers_ = true;
        return;
    }
    TDBLevel *level = LevelOf(node);
    if (!level)
        return;
    level->InitiallyExpanded = false;
    dirty_ = true;
    ScheduleRebuild();
}

void TSelAnythingForm::OutlineAnythingDblClick(QTreeWidgetItem *node)
{
    if (!node || building_)
        return;
    // Selecting first runs OutlineAnythingChange, which sets defaultCommand_ for the clicked node;
    // reading it earlier would give the previous node's command.
    if (node != tree_->currentItem())
        tree_->setCurrentItem(node);
    const int command = defaultCommand_;
    // The default command counts only while one of its items is shown.
    bool shown = false;
    for (QAction *a : CommandItems(command))
        shown |= a->isVisible();
    if (command > 0 && shown) {
        DoClick(command);
        return;
    }
    node->setExpanded(!node->isExpanded());
}

// ---------------------------------------------------------------- hints, keys, events

QString TSelAnythingForm::HintText(TDBLevel *level) const
{
    if (!level)
        return QString();
    try {
        if (IsZamerLevel(level))
            return HookInstalled(ZamerHintText, "ZamerHintText") ? ZamerHintText(level) : QString();
        if (IsAgregatLevel(level) || level->GetTag() == u"STAN")
            if (auto *p = dynamic_cast<TPathDBLevel *>(level))
                return ReadLongNotes(p);
    } catch (...) {
        LogCaught("TSelAnythingForm::HintText");
    }
    return QString();
}

// Returns true when the key was used, which keeps it from the tree widget.
bool TSelAnythingForm::TreeKey(int key, Qt::KeyboardModifiers modifiers)
{
    const bool keypad = modifiers & Qt::KeypadModifier;
    if (key == Qt::Key_Insert) {
        PopupMarkClick();
        return true;
    }
    if (key == Qt::Key_Delete) {
        // The key counts as used even when the button is disabled, so the tree does not act on it.
        if (groups_[grDelete].Button->isEnabled())
            SpeedButtonDeleteClick();
        return true;
    }
    if (key == Qt::Key_Minus && keypad) {
        PopupClearMarkClick();
        return true;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // Alt+Enter acts like a click on the Edit button and runs its first visible command; plain
        // Enter sends command 0 to the level.
        if (modifiers & Qt::AltModifier) {
            if (groups_[grEdit].Button->isEnabled())
                AnySpeedButtonClick(groups_[grEdit].Button);
        } else {
            SpeedButtonClicked(0);
        }
        return true;
    }
    return false;
}

bool TSelAnythingForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == tree_ && event->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(event);
        if (TreeKey(k->key(), k->modifiers()))
            return true;
    } else if (watched == tree_->viewport() && event->type() == QEvent::ToolTip) {
        auto *h = static_cast<QHelpEvent *>(event);
        // The event was sent to the viewport, so its position is already in the coordinates that
        // itemAt expects.
        const QString text = HintText(LevelOf(tree_->itemAt(h->pos())));
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(h->globalPos(), text, tree_->viewport());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TSelAnythingForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Not inside the show itself: the rebuild pumps messages while the window's children are
    // still being shown.
    if (dirty_)
        ScheduleRebuild();
}

void TSelAnythingForm::FormActivate()
{
    // With the tree active no view is: the view commands go off and the status panel clears.
    if (auto *main = qobject_cast<TMainFormAxs *>(window()))
        main->UpdateCommandStates(false, false, nullptr);
    if (dirty_)
        ScheduleRebuild();
}

// Merges several requests into one rebuild after control returns to the event loop. The delay
// matters to the expand and collapse handlers: an immediate Rebuild would delete the node whose
// signal is still being delivered.
void TSelAnythingForm::ScheduleRebuild()
{
    if (rebuildPending_)
        return;
    rebuildPending_ = true;
    QTimer::singleShot(0, this, [this] {
        if (rebuildPending_)
            Rebuild();
    });
}

// ---------------------------------------------------------------- the MDI child

namespace {

// The MDI child holding the archive window: closing minimises, the placement is kept.
class TSelAnythingWindow : public QMdiSubWindow {
public:
    explicit TSelAnythingWindow(QWidget *parent) : QMdiSubWindow(parent) { setObjectName(QStringLiteral("SelAnythingWindow")); }
    // Runs before the base class destructor, so the geometry can still be read. The key is the one
    // CreateSelAnythingForm restores from.
    ~TSelAnythingWindow() override { SaveFormPlacement(this, QStringLiteral("SelAnythingForm")); }

protected:
    void closeEvent(QCloseEvent *event) override
    {
        // At shutdown the close has to be accepted, otherwise this window would hold up the
        // program's exit.
        if (ShuttingDown) {
            event->accept();
            return;
        }
        event->ignore();
        showMinimized();
    }
};

}  // namespace

// Builds the form inside its MDI child and shows it. After addSubWindow the MDI area owns the
// window, and the window owns the form.
TSelAnythingForm *CreateSelAnythingForm(TMainFormAxs *mainForm)
{
    auto *window = new TSelAnythingWindow(nullptr);
    auto *form = new TSelAnythingForm(window);
    form->SetViewOpener(mainForm);
    window->setWidget(form);
    window->setWindowTitle(form->windowTitle());
    // An accepted close leaves the objects alive, so the returned form pointer does not go stale
    // through closing.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    mainForm->MdiArea()->addSubWindow(window);
    if (!RestoreFormPlacement(window, QStringLiteral("SelAnythingForm")))
        window->resize(680, 560);
    // The form is the connection's context, so the connection ends with it and the lambda cannot
    // run on a destroyed form.
    QObject::connect(mainForm->MdiArea(), &QMdiArea::subWindowActivated, form, [form, window](QMdiSubWindow *w) {
        if (w == window)
            form->FormActivate();
    });
    window->show();
    return form;
}
