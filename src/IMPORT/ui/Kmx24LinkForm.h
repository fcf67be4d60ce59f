#pragma once
// "Link to Kmx-24": the records a Kmx-24 recorder holds, listed over TCP or a serial port, those not
// yet in the machine unit's archive ticked; "Load & Save data" reads the ticked ones and writes each
// as a measurement of the machine unit. A link is open only for the time of one button's action;
// "Stop" and "Close" end it between two transactions.
#include "IMPORT/kmx24/Kmx24Link.h"

#include <QDialog>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QStatusBar;
class TAgregatDBLevel;

class TKmx24LinkForm : public QDialog {
    Q_OBJECT
public:
    explicit TKmx24LinkForm(QWidget *owner = nullptr);
    ~TKmx24LinkForm() override;

    void SetAgregat(TAgregatDBLevel *agregat);
    void BtnLoadSpisokClick();
    void BtnLoadDataClick();
    void BitBtnStopClick();
    void BtnCancelClick();
    void ComboBoxPortChange();
    bool Busy() const { return busy_; }
    const std::vector<TKmxListEntry> &Records() const { return list_; }
    TKmxLink &Link() { return link_; }

    QComboBox *ComboBoxPort;
    QLineEdit *EditIP;
    QLabel *Label1;
    QSpinBox *RxSpinEditAddr;
    QPushButton *BtnLoadSpisok, *BtnLoadData, *BitBtnStop, *BtnCancel;
    QListWidget *Tree;  // one checkable line per record, in list order
    QProgressBar *ProgressBarWork;
    QStatusBar *StatusBar;

protected:
    void reject() override;

private:
    bool OpenLink();
    void CloseLink();
    bool TcpSelected() const;
    void FillTree();
    void EndAction();

    TAgregatDBLevel *agregat_ = nullptr;
    TKmxLink link_;
    std::vector<TKmxListEntry> list_;
    bool busy_ = false;
    bool closeAsked_ = false;
    bool connectStop_ = false;  // ends the wait for a TCP connection
};

// Source 18 of the signal import: the window for the machine unit, shown modally; false when it
// could not be shown.
bool RunKmx24Link(TAgregatDBLevel *agregat);
