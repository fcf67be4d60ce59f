#pragma once
// The graph-analytic weight adjustment: the computed corrections changed by hand (a mass and an
// angle per calculation plane, or the angle picked on the plane's indicator) with the predicted
// residual vibration of every control point redrawn at once, and for every plane the colour maps
// of what changing only its mass (16 steps) or only its angle (36 steps) would leave at its
// strategy point, judged against the vibration norm. The dialog works on the model's calculation:
// OK and Close keep the corrections as adjusted, Cancel restores those of the opening.
#include "Orsel2/BalansRecords.h"

#include <QDialog>
#include <array>
#include <vector>

class QAction;
class QMenu;
class QPushButton;
class QRadioButton;
class QScrollArea;
class TBalansData;
class TGistMass;
class TGistVibr;

class TGraphAnalDlg : public QDialog {
    Q_OBJECT
public:
    TGraphAnalDlg(TBalansData &model, QWidget *parent = nullptr);

    // Takes every plane panel's mass and angle as the corrections, recomputes the residual and
    // shows it, then (unless the automatic hint is off) the colour maps.
    void ChangeRaschet();
    void UndoBtnClick();
    void NormBtnClick();
    void CancelBtnClick();
    void AutoHelpItemClick();
    void CloseItemClick();

    const std::vector<TGistMass *> &MassPanels() const { return massPanels_; }
    const std::vector<TGistVibr *> &VibrPanels() const { return vibrPanels_; }
    const std::array<int, balans::MaxPlanes> &StrategyPoints() const { return strategy_; }
    bool AutoHintOff() const { return autoHintOff_; }
    QPushButton *OkButton() const { return okBtn_; }
    QPushButton *CancelButton() const { return cancelBtn_; }
    QPushButton *UndoButton() const { return undoBtn_; }
    QPushButton *NormButton() const { return normBtn_; }
    QAction *AutoHelpItem() const { return autoHelpItem_; }
    QAction *CloseItem() const { return closeItem_; }

protected:
    void contextMenuEvent(QContextMenuEvent *e) override;

private:
    void CreateIndicators();
    void ApplyNorm();
    void LoadCorrections(const std::array<TPolarVector, balans::MaxPlanes> &c);

    TBalansData &m_;
    std::array<TPolarVector, balans::MaxPlanes> saved_{};
    std::array<int, balans::MaxPlanes> strategy_{};
    std::vector<TGistMass *> massPanels_;
    std::vector<TGistVibr *> vibrPanels_;
    std::vector<int> vibrPoints_;  // the point number of every bar panel
    bool autoHintOff_ = false;
    QScrollArea *scrollMass_ = nullptr, *scrollVibr_ = nullptr;
    QPushButton *okBtn_ = nullptr, *cancelBtn_ = nullptr, *undoBtn_ = nullptr, *normBtn_ = nullptr;
    QMenu *menu_ = nullptr;
    QAction *autoHelpItem_ = nullptr, *closeItem_ = nullptr;
};

// The vibration norm picked as an index 0..12 of the norm list.
class TNormInputDlg : public QDialog {
    Q_OBJECT
public:
    explicit TNormInputDlg(QWidget *parent = nullptr);
    int ItemIndex() const;
    void SetItemIndex(int index);
    QRadioButton *Item(int index) const { return items_[std::size_t(index)]; }

private:
    std::array<QRadioButton *, 13> items_{};
};

// The weight adjustment on the open balancing context's calculation; afterwards the residual
// vibration and the efficiency are recomputed with the corrections as the dialog left them.
// The dialog's modal result (0 without a model).
int ShowGraphAnal(QWidget *owner);
