/*
 * Shows the level tree in a modal dialog and returns the level the user picked. SelectLevel puts
 * the filters into globals, Fill builds the tree through the recursive Visit, and the OK button
 * follows the selection using the same globals. They must therefore be set before the form is
 * filled and stay unchanged while it is open. Tree items carry plain pointers to levels the dialog
 * does not own, so the levels have to outlive it.
 */
#include "analysis/SelectLevel.h"

#include "archive/ArchiveRoot.h"
#include "archive/DBLevel.h"
#include "core/Log.h"
#include "widgets/FormPlacement.h"
#include "widgets/HelpComp.h"
#include "archive/PathLevels.h"
#include "widgets/TreeIcons.h"
#include "core/ResText.h"
#include "widgets/WidgetSeam.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

std::uint16_t PickKindFilter = DefaultKindFilter;
std::uint8_t PickMaxLevel = 0;
std::uint32_t PickProgMask = 0;

namespace {
constexpr int kLevelRole = Qt::UserRole;
const QString kPlacementSection = QStringLiteral("SelectForm");
}  // namespace

TSelectForm::TSelectForm(QWidget *owner) : QDialog(owner, Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("SelectForm"));
    setWindowTitle(LoadResText(6401));
    OutlineAnything = new QTreeWidget(this);
    OutlineAnything->setObjectName(QStringLiteral("OutlineAnything"));
    OutlineAnything->setHeaderHidden(true);
    OutlineAnything->setRootIsDecorated(true);
    OutlineAnything->setIndentation(26);
    OutlineAnything->setIconSize(QSize(kTreeIconSize, kTreeIconSize));
    OutlineAnything->setEditTriggers(QAbstractItemView::NoEditTriggers);
    BitBtn1 = new QPushButton(LoadResText(90), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    // Stays off until SelectionChanged finds a level that may be picked.
    BitBtn1->setEnabled(false);
    BitBtn1->setDefault(true);
    BitBtn2 = new QPushButton(LoadResText(91), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn3 = new QPushButton(LoadResText(92), this);
    BitBtn3->setObjectName(QStringLiteral("BitBtn3"));

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    buttons->addWidget(BitBtn3);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(OutlineAnything, 1);
    layout->addLayout(buttons);

    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    // The help number is read at the click, so it can be set after construction; without one it is
    // 0.
    connect(BitBtn3, &QPushButton::clicked, this, [this] { ShowHelpContext(property("HelpContext").toInt()); });
    connect(OutlineAnything, &QTreeWidget::currentItemChanged, this, [this] { SelectionChanged(); });
    // The fixed size serves only when no saved placement could be restored.
    if (!RestoreFormPlacement(this, kPlacementSection))
        resize(400, 480);
}

TSelectForm::~TSelectForm()
{
    SaveFormPlacement(this, kPlacementSection);
    imageCache_.clear();
    imageList_.clear();
}

TDBLevel *TSelectForm::LevelOf(QTreeWidgetItem *node) const
{
    // The pointer was stored as an integer in Visit and is turned back here; no item gives null.
    return node ? reinterpret_cast<TDBLevel *>(node->data(0, kLevelRole).value<quintptr>()) : nullptr;
}

TDBLevel *TSelectForm::SelectedLevel() const { return LevelOf(OutlineAnything->currentItem()); }

QTreeWidgetItem *TSelectForm::NodeOf(TDBLevel *level) const
{
    for (QTreeWidgetItemIterator it(OutlineAnything); *it; ++it)
        if (LevelOf(*it) == level)
            return *it;
    return nullptr;
}

// Only levels at exactly the wanted depth can be accepted. Those above it are shown merely as the
// way there.
void TSelectForm::SelectionChanged()
{
    TDBLevel *level = SelectedLevel();
    BitBtn1->setEnabled(level && level->Level == PickMaxLevel);
}

// Finds a level's icon by the first 20 characters of its image name and loads it only if the cache
// does not know that name.
void TSelectForm::SetImage(QTreeWidgetItem *node, TDBLevel *level)
{
    const QString name = level->GetImageName().left(20);
    int index = -1;
    for (const TImageEntry &e : imageCache_)
        if (e.Name == name)
            index = e.Index;
    if (index < 0) {
        index = int(imageList_.size());
        imageList_ << QIcon(TreeIconByName(name));
        // A full cache gives up its last entry. The icon itself stays in imageList_, so indexes
        // handed out earlier remain valid.
        if (imageCache_.size() >= kImageCacheSize)
            imageCache_[kImageCacheSize - 1] = {name, index};
        else
            imageCache_ << TImageEntry{name, index};
    }
    node->setIcon(0, imageList_[index]);
}

// Adds a level and, by recursion, what lies below it. A level that fails a test is left out with
// its whole subtree.
void TSelectForm::Visit(TDBLevel *level, QTreeWidgetItem *parent)
{
    if (!level)
        return;
    const int number = level->GetLevel();
    if (number > PickMaxLevel)
        return;
    // The kind filter counts only at the deepest depth, as the levels above are needed to reach
    // it. Kind 3 tests bit 0x0008, and kinds above 15 have no bit in the 16-bit mask.
    if (number == PickMaxLevel) {
        const int kind = level->GetKind();
        if (kind > 15 || !(PickKindFilter & (1u << kind)))
            return;
    }
    if (!(level->ProgSet & PickProgMask) || !(level->GetCaps() & capShown))
        return;
    QTreeWidgetItem *node = nullptr;
    try {
        QString text = QStringLiteral("  ") + level->GetDisplayName();
        if (IsAgregatLevel(level)) {
            // Numbering starts again at each machine unit. Measurements filtered out above
            // returned earlier and take no number.
            measurementCounter_ = 0;
        } else if (IsZamerLevel(level)) {
            ++measurementCounter_;
            text += QStringLiteral("  №") + QString::number(measurementCounter_);
        }
        node = new QTreeWidgetItem;
        node->setText(0, text);
        node->setData(0, kLevelRole, QVariant::fromValue(reinterpret_cast<quintptr>(level)));
        // The node joins the tree before its children are visited, so the tree owns it even if the
        // walk throws, and setExpanded below has a view to act on.
        if (parent)
            parent->addChild(node);
        else
            OutlineAnything->addTopLevelItem(node);
        if (level == toSelect_ && !toSelectNode_)
            toSelectNode_ = node;
        // Children are walked under the default filter, and the level's own one is put back on
        // both the normal and the throwing path, since the level lives on after the dialog.
        const std::uint16_t saved = level->SetFilter(DefaultKindFilter);
        try {
            for (level->First(); !level->Eof(); level->MoveBy(1))
                Visit(level->Current(), node);
        } catch (...) {
            level->SetFilter(saved);
            throw;
        }
        level->SetFilter(saved);
        if (level->InitiallyExpanded)
            node->setExpanded(true);
        SetImage(node, level);
    } catch (...) {
        // The error stops here, so one unreadable level does not keep its siblings out of the
        // tree.
        LogCaught("TSelectForm::Visit");
    }
}

void TSelectForm::Fill(TDBLevel *root, TDBLevel *current)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    OutlineAnything->setUpdatesEnabled(false);
    OutlineAnything->clear();
    // Visit reads these three members, so they are reset before it starts.
    toSelect_ = current;
    toSelectNode_ = nullptr;
    measurementCounter_ = 0;
    Visit(root, nullptr);
    OutlineAnything->setUpdatesEnabled(true);
    QApplication::restoreOverrideCursor();
    if (toSelectNode_)
        OutlineAnything->setCurrentItem(toSelectNode_);
    // Needed when no node was selected, because then no change signal may have set the button.
    SelectionChanged();
}

bool SelectLevel(QWidget *owner, TDBLevel *root, TDBLevel *current, TDBLevel *&picked, std::uint16_t kindFilter, std::uint8_t maxLevel)
{
    picked = nullptr;
    PickKindFilter = kindFilter;
    PickMaxLevel = maxLevel;
    // The program mask comes from the current level, else from the root, else from the archive;
    // with none of them it is 0 and no level passes.
    if (current)
        PickProgMask = current->ProgSet;
    else if (root)
        PickProgMask = root->ProgSet;
    else
        PickProgMask = ArchiveRoot ? ArchiveRoot->ProgSet : 0;
    TSelectForm form(owner);
    form.Fill(root, current);
    // The pick is read while the form still exists; on cancel picked stays null and the result is
    // false.
    if (ExecModal(form) == QDialog::Accepted)
        picked = form.SelectedLevel();
    return picked != nullptr;
}

bool SelectArchiveLevel(QWidget *owner, TDBLevel *current, std::uint8_t maxLevel, TDBLevel *&picked, std::uint16_t kindFilter)
{
    // Without an open archive the root is null, and the tree stays empty.
    return SelectLevel(owner, ArchiveRoot.get(), current, picked, kindFilter, maxLevel);
}
