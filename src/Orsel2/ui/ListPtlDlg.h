#pragma once
// The list of the balancing protocols of the open model's machine unit: one is made the model's
// open protocol; a protocol can be viewed or a new one made from here.
#include <QDialog>

class QTableWidget;
class QPushButton;
class TBalansData;

class TListPtlDlg : public QDialog {
public:
    TListPtlDlg(TBalansData &model, QWidget *parent = nullptr);
    // OK (1) when a protocol was chosen or made, Cancel (2) otherwise; the model's protocol is
    // the one chosen, else the one open before (or none).
    int Run();

    QTableWidget *PtlList;
    QPushButton *OkBtn, *CancelBtn, *HelpBtn, *ViewBtn, *NewBtn;

private:
    void Fill();
    void Choose();
    void Restore();

    TBalansData &model_;
    QString opened_;
    bool empty_ = false;
};
