#pragma once
// "Частота вращения подшипника": confirms or corrects the working speed of the bearing before a
// diagnosis, typed in Hz or in rpm.
#include <QDialog>

class QComboBox;
class QDoubleSpinBox;
class QPushButton;

class TInpOborDlg : public QDialog {
    Q_OBJECT
public:
    explicit TInpOborDlg(QWidget *parent = nullptr);

    void SetParam(double rpm);     // shown in Hz
    void GetParam(double &rpm) const;
    void OKBtnClick();

    QDoubleSpinBox *eObor = nullptr;
    QComboBox *cbEdIzm = nullptr;  // 0 Hz, 1 rpm
    QPushButton *OKBtn = nullptr, *CancelBtn = nullptr;

private:
    // The speed given and the Hz the field showed of it: an unchanged field gives the speed back
    // exactly, not its Hz rounded to the field's two decimals.
    double givenRpm_ = 0, shownHz_ = -1;
};
