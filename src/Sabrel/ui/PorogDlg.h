#pragma once
// The alarm threshold windows: the proposal from the bearing's outer diameter, the speed and the
// sensor distance (TSetPorogDlg) and the editor of the fourteen defect thresholds (TEditPorogDlg).
// Both work on PorogActive.
#include <QDialog>
#include <array>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSlider;

class TSetPorogDlg : public QDialog {
    Q_OBJECT
public:
    // shaftFreq: the working shaft frequency, Hz (the speed slider shows it in rpm).
    explicit TSetPorogDlg(double shaftFreq, QWidget *parent = nullptr);

    void ShowInputs();
    void CalcPorog();
    void OKBtnClick();
    void bbEditPorogClick();

    QSlider *RxSlDo = nullptr, *RxSlNob = nullptr, *RxSlUdal = nullptr;
    QLabel *lDo = nullptr, *lNob = nullptr, *lUdal = nullptr;
    QComboBox *cbNormSKZ = nullptr;
    QPushButton *OKBtn = nullptr, *bbEditPorog = nullptr, *CancelBtn = nullptr, *HelpBtn = nullptr;

private:
    void ShowValues();
    double shaftFreq_;
};

class TEditPorogDlg : public QDialog {
    Q_OBJECT
public:
    explicit TEditPorogDlg(double shaftFreq, QWidget *parent = nullptr);

    void SetValues();
    void OKBtnClick();
    void bbSetPorogClick();

    // Indexes 1..5 and 7..15 of PorogActive; [0] and [6] stay null.
    std::array<QDoubleSpinBox *, 16> Edits{};
    QPushButton *OKBtn = nullptr, *CancelBtn = nullptr, *HelpBtn = nullptr, *bbSetPorog = nullptr;

private:
    double shaftFreq_;
};
