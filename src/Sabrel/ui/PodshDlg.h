#pragma once
// The bearing catalogue windows: the list "Основная база подшипников" (TPodshDlg: sorted by any
// column, type-ahead on the brand, New / Change / Delete, OK makes the bearing current) and the
// form of one bearing (TNewPodshDlg: its geometry, from which the defect frequencies are computed,
// or the frequencies themselves).
#include "Sabrel/BearingCatalogue.h"

#include <QDialog>

class QButtonGroup;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QToolButton;

class TPodshDlg : public QDialog {
    Q_OBJECT
public:
    explicit TPodshDlg(QWidget *parent = nullptr);

    // The catalogue rows shown; ShowRows puts them into the grid.
    TPodshRows Rows;
    void ShowRows();
    // Reloads the rows from the catalogue ("Нет данных по подшипникам!" when it cannot be read).
    void ReloadPodshList();
    int SortMode() const;
    void SortBy(int mode);
    void SelectRow(int row);
    int SelectedRow() const;

    void OKBtnClick();
    void bbNewClick();
    void bbChangeClick();
    void bbDeleteClick();
    // One typed character of the type-ahead.
    void lbPodshKeyPress(QChar c);
    void lbPodshClick();
    void ClearTypeAhead();

    QTableWidget *lbPodsh = nullptr;
    QToolButton *SortButtons[11] = {};
    QPushButton *bbNew = nullptr, *bbChange = nullptr, *bbDelete = nullptr;
    QPushButton *OKBtn = nullptr, *CancelBtn = nullptr, *HelpBtn = nullptr;
    QLabel *Panel2 = nullptr, *Panel3 = nullptr;
    QMenu *pmListPodsh = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QButtonGroup *sortGroup_ = nullptr;
    QString typed_;
    int typedRow_ = -1;
    bool restore_ = false;
};

class TNewPodshDlg : public QDialog {
    Q_OBJECT
public:
    // list: the catalogue list whose rows the bearing is checked against and reloaded into.
    explicit TNewPodshDlg(TPodshDlg *list);

    void SetNewMode();
    void sbGeomClick();
    void sbFrecClick();
    // The bearing of the form checked and completed into CurPodsh; its message when it fails.
    bool AcceptPodshValues();
    void OKBtnClick();
    TPodshInput Input() const;
    void SetRecord(const TPodshRec &r);
    bool IsNew() const;

    QLineEdit *eMarka = nullptr;
    QSpinBox *meDIRing = nullptr, *meDORing = nullptr, *meNRoll = nullptr;
    QDoubleSpinBox *meDRoll = nullptr, *meBetta = nullptr;
    QDoubleSpinBox *meBPFO = nullptr, *meBPFI = nullptr, *meBSF = nullptr, *meFTF = nullptr, *meKsk = nullptr;
    QLabel *Label14 = nullptr;
    QToolButton *sbGeom = nullptr, *sbFrec = nullptr;
    QPushButton *OKBtn = nullptr, *CancelBtn = nullptr, *HelpBtn = nullptr;

private:
    void SetGeometryEnabled(bool geometry);
    bool Store(bool updating);
    TPodshDlg *list_;
};

// Lets the user pick a brand from the catalogue; true on OK, marka then holds the brand (at most
// 15 characters). With an empty catalogue nothing opens and marka is unchanged.
bool SelectPodshMarka(QString &marka, QWidget *owner = nullptr);
