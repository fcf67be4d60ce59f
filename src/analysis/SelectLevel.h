#pragma once
// The level picker: a modal tree of the archive from which the caller takes one level of a
// given depth.
#include <QDialog>
#include <QIcon>
#include <QList>
#include <cstdint>

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TDBLevel;

// The picker's state during one call (one picker is open at a time).
extern std::uint16_t PickKindFilter;
extern std::uint8_t PickMaxLevel;
extern std::uint32_t PickProgMask;

class TSelectForm : public QDialog {
    Q_OBJECT
public:
    static constexpr int kImageCacheSize = 200;

    explicit TSelectForm(QWidget *owner = nullptr);
    ~TSelectForm() override;

    // Fills the tree from the root by the picker state; selects the node of current when shown.
    void Fill(TDBLevel *root, TDBLevel *current);
    TDBLevel *LevelOf(QTreeWidgetItem *node) const;
    TDBLevel *SelectedLevel() const;
    // The node of a level; none when it is not shown.
    QTreeWidgetItem *NodeOf(TDBLevel *level) const;

    QTreeWidget *OutlineAnything = nullptr;
    QPushButton *BitBtn1 = nullptr;  // OK
    QPushButton *BitBtn2 = nullptr;  // Cancel
    QPushButton *BitBtn3 = nullptr;  // Help

private:
    void Visit(TDBLevel *level, QTreeWidgetItem *parent);
    void SetImage(QTreeWidgetItem *node, TDBLevel *level);
    void SelectionChanged();

    struct TImageEntry {
        QString Name;
        int Index;
    };
    QList<TImageEntry> imageCache_;
    QList<QIcon> imageList_;
    TDBLevel *toSelect_ = nullptr;
    QTreeWidgetItem *toSelectNode_ = nullptr;
    int measurementCounter_ = 0;
};

// Shows the picker of the levels under root; true and the picked level when the user confirmed
// with a level of depth maxLevel selected, else false and none.
bool SelectLevel(QWidget *owner, TDBLevel *root, TDBLevel *current, TDBLevel *&picked, std::uint16_t kindFilter, std::uint8_t maxLevel);
// SelectLevel with the archive root as the root.
bool SelectArchiveLevel(QWidget *owner, TDBLevel *current, std::uint8_t maxLevel, TDBLevel *&picked, std::uint16_t kindFilter);
