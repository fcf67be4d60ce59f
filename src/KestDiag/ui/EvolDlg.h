#pragma once
// The evolution window "Эволюция" of a machine: its open operation diagnoses the selected
// measurements (showing their progress and speeds in the measurement list, where speeds are
// corrected, measurements re-run and condition reports shown), then the window shows the point
// plot of one measurement and the trend plot of one point, with the control task, its sub-cause,
// the measurements, the abscissa and the series chosen by its controls; its buttons edit the cold
// misalignment, show the needed one and write the commissioning report.
#include "KestDiag/EvolData.h"
#include "widgets/SmallControls.h"

#include <QDialog>

#include <array>
#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class TOborListDlg;
struct TEvolPlotView;

// A plot panel that reports mouse presses.
class TEvolPanel : public TPaintPanel {
public:
    using TPaintPanel::TPaintPanel;
    std::function<void(int x, int y)> OnMouseDown;

protected:
    void mousePressEvent(QMouseEvent *event) override;
};

class TEvolDlg : public QDialog, public TEvolData {
public:
    explicit TEvolDlg(QWidget *parent = nullptr);
    ~TEvolDlg() override;

    void Open(TAgregatDBLevel *agregat) override;
    // Writes trend.txt in the folder of the machine's top organisational level; throws
    // EInOutError when the file cannot be written.
    virtual void WriteTrendReport();
    // The file WriteTrendReport writes (empty without a level-2 ancestor).
    QString TrendReportFile() const;
    QString ColdMisalFile() const;

    // ---------------------------------------------------------------- handlers
    void ComboBoxPrichChange(int index);
    void ComboBoxDopPrichChange(int index);
    void ComboBoxZam1Change(int index);
    void ComboBoxZam2Change(int index);
    void ComboBoxTehParamChange(int index);
    void CheckBoxClick();
    void PaintPanel1MouseDown(int x, int y);
    void BitBtnRClick();
    void BitBtnRascClick();
    void BitBtnRepClick();

    // What the plots are to draw now.
    TEvolPlotView PlotView() const;
    // Sets the texts of the value, point and axis labels from the series.
    void UpdatePointLabels();
    void UpdateTrendLabels();

    QWidget *Panel1;
    TEvolPanel *PaintPanel1, *PaintPanel2;
    QComboBox *ComboBoxPrich, *ComboBoxDopPrich, *ComboBoxZam1, *ComboBoxZam2, *ComboBoxTehParam;
    QCheckBox *CheckBoxV, *CheckBoxP, *CheckBoxO, *CheckBoxM, *CheckBoxUrov;
    QPushButton *BitBtnR, *BitBtnRasc, *BitBtnRep, *CancelBtn, *HelpBtn;
    QGroupBox *GroupBox1;
    QLabel *Label4, *Label5, *Label6, *LabelPodsh, *LabelZam;
    QLabel *Label1V, *Label1P, *Label1O, *Label1M, *Label2V, *Label2P, *Label2O, *Label2M;
    QLabel *Label1, *Label2, *Label3;
    std::array<QLabel *, kEvolPoints + 1> PointLabels{};
    int PointStep = 1;

private:
    void RunListLoop(TOborListDlg &list);
    void RepaintPlots();
    void FillDopPrich(int index);
};
