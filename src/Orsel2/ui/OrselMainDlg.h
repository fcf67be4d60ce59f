#pragma once
// The balancing main window of one balancing context: the open protocol, the machine unit's
// measurements assigned to the runs of the calculation, Calculate, and the results page with
// the correction masses, the predicted residual vibration and the coefficients, saved as a
// calculation file. It holds no data of its own: everything lives in the model.
#include "Orsel2/BalansRecords.h"
#include "Orsel2/ui/GetKoeffDlg.h"

#include <QDialog>
#include <memory>

class QButtonGroup;
class QGroupBox;
class QHBoxLayout;
class QMenuBar;
class QAction;
class QLabel;
class QMenu;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QTableWidget;
class QVBoxLayout;
class TBalansData;

class TOrselMainDlg : public QDialog {
public:
    TOrselMainDlg(TBalansData &model, QWidget *parent = nullptr);

    // Page 1.
    QListWidget *ZamerList;
    QTableWidget *PuskList;
    QPushButton *ZamerToPusk, *PuskToZamer, *AllPuskToZamer, *RaschetBtn;
    QButtonGroup *Strategy, *Kind;
    // The run grid's popup: strategy and kind ticked as the selectors show them.
    QMenu *SetParametersMenu;
    QAction *BalansItem, *DampingItem, *FullItem, *ByKoeffItem;
    // Page 2.
    QTableWidget *MassGrid, *KoeffGrid, *LineGrid, *SensGrid, *DostGrid;
    // The predicted residual vibration: the point labels, then the overall value with the vertical
    // first harmonic, the transverse and the axial first harmonic.
    QTableWidget *PointGrid, *VibrVGrid, *VibrPGrid, *VibrOGrid;
    // The coefficients' column captions over KoeffGrid.
    QTableWidget *HeaderKoeffGrid;
    TKoeffGrids KoeffGrids;
    QLineEdit *EditEffect1, *EditEffect2;
    QLabel *LabelEffect2;
    QPushButton *BackBtn, *SaveBtn;
    QPushButton *GraphBtn = nullptr;
    // The protocol panel.
    QGroupBox *ProtokolPanel;
    QLineEdit *EditNaim, *EditPrim, *EditDate, *EditTime;
    QLabel *SchemeImage;
    QStackedWidget *Pages;
    QPushButton *BtnProtokol, *BtnNewProtokol, *BtnReport;
    // The tool bar's mass splitting, enabled while the results page shows.
    QPushButton *BtnSetMass = nullptr;
    // "Небаланс": shown for a protocol of one rotor on a balancing machine.
    QPushButton *BtnBalans = nullptr;
    // The coefficients by hand; enabled with the kind "По коэффициентам".
    QPushButton *KoeffBtn = nullptr;

    // The run of a row (0 zero, 1..P trial, P+1 control, P+2 final).
    int RunOfRow(int row) const;
    void Calculate();
    // Shows a saved calculation (a copy) on the results page, with the protocol it was made with
    // when that is still there and fits it, else with the planes and points stored in it.
    void ViewRaschet(const TBalansRaschet &r);
    // The saved calculation chosen from the calculation list, shown as ViewRaschet does.
    void OpenRaschetFromList();
    // The calculation the results page shows: a saved one being viewed, else the model's.
    const TBalansRaschet &ShownRaschet() const;

private:
    void RefreshProtokol();
    QMenuBar *BuildMenuBar();
    QHBoxLayout *BuildToolRow();
    void BuildProtokolPanel();
    QWidget *BuildRunsPage();
    void BuildParametersMenu();
    QWidget *BuildResultsPage();
    void BuildPages();
    void ApplyStrategy();
    void ShowHeader(const TBalansProtokolHeader &h);
    void EnableButtons();
    void FitZamerList();
    void MoveToRun();
    void ReturnRun(int row);
    void ReturnAll();
    QString WeightsText(int run) const;
    void FillResults(TBalansRaschet &r, const TBalansProtokolHeader &h);
    void Save();
    void ChooseProtokol(bool makeNew);
    // The hand-adjustment buttons: the weights and the subset on the runs page, the graph-analytic
    // adjustment on the results page.
    void AddAdjustButtons(QWidget *page, QVBoxLayout *column, bool results);
    void AddKoeffButton(QWidget *page, QVBoxLayout *column);
    void BuildResidualGrids(QGroupBox *box);
    void FillResidual(TBalansRaschet &r, const TBalansProtokolHeader &h);

    TBalansData &model_;
    std::unique_ptr<TBalansRaschet> viewed_;
    TBalansProtokolHeader viewedHeader_;
};
