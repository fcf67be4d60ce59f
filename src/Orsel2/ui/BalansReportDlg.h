#pragma once
// The balancing reports in the windows: the report-kind dialog, the rotor parameters dialog, the
// printed page of a report (preview, printer, or a PDF file when there is none) and the flows
// that the main window and the calculation level start.
#include "Orsel2/BalansRecords.h"
#include "Orsel2/BalansReport.h"

#include <QDialog>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QCheckBox;
class QSlider;
class QSpinBox;
class QRadioButton;
class QGroupBox;
class TPageReport;
class TZamerDBLevel;

// "Отчет по балансировке": which report of a calculation with a final run. Ends with mrAbort
// (standard), mrOk (extended) or mrRetry (card); the rotor parameters are checked for the last two.
class TOtchetDlg : public QDialog {
public:
    explicit TOtchetDlg(QWidget *parent = nullptr);
    QButtonGroup *BoxOtchet;
    QPushButton *OKBtn, *CancelBtn, *HelpBtn, *BtnOption;

private:
    void OkClicked();
};

// "Сведения о балансировочных плоскостях": mass, speed, grade, split and plane radii per rotor of
// the model, with the permissible residual unbalance. The model changes only on a checked OK.
class TParamOtchetDlg : public QDialog {
public:
    explicit TParamOtchetDlg(QWidget *parent = nullptr);
    // Rotors 1 .. scheme + 1 from the model.
    void LoadRotors(int scheme);
    void done(int result) override;

    QGroupBox *RotorGroup;
    QButtonGroup *BoxRotor;
    std::array<QRadioButton *, balans::MaxRotors> RotorItems{};
    QSpinBox *EditMassAgr, *EditOborAgr;
    QSlider *Slider;
    QLabel *Label5050;
    QLineEdit *Edit1, *Edit2, *EditBalans, *EditBalans1, *EditBalans2;
    QButtonGroup *BoxISO;
    std::array<QSpinBox *, 4> EditRadius{};
    std::array<QLabel *, 4> LabelRadius{};
    QCheckBox *CheckRadius;
    QPushButton *BtnOk, *BtnCancel, *BtnHelp, *BtnClear;

    const TRotorBlock &Working() const { return work_; }
    int CurrentRotor() const { return current_; }

private:
    void ShowRotor();
    void StoreRotor();
    void MassChanged();
    void BalansChanged();
    int CheckRotors() const;

    TRotorBlock work_{};
    int current_ = 0;
    int scheme_ = 0;
    bool loading_ = false;
};

// The rotor-parameter faults of rotors 1 .. scheme + 1 as the dialog counts them on OK.
int CountRotorFaults(const TRotorBlock &rotors, int scheme);

// The page of a report on the page-report layer: A4 portrait, the program's header band, the
// labels and the scheme picture where the page puts them.
void BuildReportPages(TPageReport &report, const TBalansReportPage &page);

// The flows of the open balancing context (BalansData).
int ShowOtchetDlg(QWidget *owner);
int EditPlaneParams(QWidget *owner, int scheme);
void PrintReport(QWidget *owner, const TBalansRaschet &r);   // standard
void PrintReport2(QWidget *owner, const TBalansRaschet &r);  // extended
void PrintReport3(QWidget *owner, const TBalansRaschet &r);  // rotor card
void PrintReport4(QWidget *owner, TZamerDBLevel *zamer);     // measurement
// The main window's "Небаланс": refused without rotor parameters or without a measurement.
void ShowResidualUnbalance(QWidget *owner, TZamerDBLevel *zamer);
// Installs the report windows as the controller's report hooks: the choice of the report-kind
// dialog (1 extended, 3 standard, 4 rotor card) and the report of each kind.
void InstallBalansReports();
