#pragma once
// The list of the saved balancing calculations of the open model's machine unit: one is chosen
// to be opened, or deleted with its file. The files are read into records of the list's own;
// the model's calculation and rotor data are never touched.
#include <QDialog>

class QTableWidget;
class QPushButton;
class TBalansData;

class TListRstDlg : public QDialog {
public:
    TListRstDlg(TBalansData &model, QWidget *parent = nullptr);
    // OK (1) with the chosen row selected, Cancel (2) otherwise; with no calculation files the
    // user is told and the list is not shown.
    int Run();
    // The calculation file name (column 5) of the selected row; empty when none is selected.
    QString ChosenFile() const;

    QTableWidget *RstList;
    QPushButton *HelpBtn, *OpenBtn, *CancelBtn, *DeleteBtn;

private:
    void Fill();
    void Delete();

    TBalansData &model_;
    bool empty_ = false;
};
