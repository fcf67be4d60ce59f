#pragma once
// The balancing protocol dialog: creates a protocol of the machine unit of the open balancing
// model, or shows an existing one and lets its name, note, date and time be corrected. It edits
// the model's protocol header and saves it through the model.
#include "Orsel2/ui/SchemePicture.h"

#include <QDialog>

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QRadioButton;
class TBalansData;

class TNewPtlDlg : public QDialog {
public:
    TNewPtlDlg(TBalansData &model, QWidget *parent = nullptr);

    // View mode: the model's header shown, the edits locked until "Исправить".
    void SetViewMode();
    bool ViewMode() const { return viewMode_; }

    // What the overlay shows now.
    TSchemeState State() const;

    QLineEdit *EditNaim, *EditPrim, *EditDate, *EditTime;
    QComboBox *ComboBox;
    QListWidget *PointList, *PloskPList, *PloskMList, *VBox, *PBox, *OBox;
    QGroupBox *GroupVid;
    QRadioButton *OwnBearings, *BalancingMachine;
    QPushButton *SaveBtn, *CancelBtn, *HelpBtn;
    QLabel *SchemeLabel, *PtlImage;
    QWidget *PointPloskPanel;

private:
    void SchemeChange(int index);
    void ResizeLists(int n);
    void Redraw();
    void PointChanged(QListWidgetItem *item);
    void DirectionChanged(QListWidget *box, QListWidgetItem *item);
    void SaveBtnClick();
    void StoreHeader();
    void AddMenus();
    void SetEditsEnabled(bool on);

    TBalansData &model_;
    bool viewMode_ = false;
    bool filling_ = false;
};
