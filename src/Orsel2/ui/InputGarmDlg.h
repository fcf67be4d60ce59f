#pragma once
// "Просмотр и ручной ввод параметров гармоник": the harmonics (orders of the rotation frequency)
// of the balancing directions of a measurement, in the units chosen, or harmonics typed in by
// hand for the protocol's point-direction pairs and saved as a new measurement of the machine
// unit, so that readings taken without a recorder can serve as a balancing run.
#include "Orsel2/BalansGarm.h"

#include <QDialog>
#include <memory>
#include <vector>

class QButtonGroup;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTableWidget;
class TBalansData;
class TOrselMainDlg;

class TInputGarmDlg : public QDialog {
public:
    enum TMode { gmView = 0, gmEntry = 1 };
    // The buttons of SetChannels' mask.
    enum TButton { gbInput = 1, gbCancel = 2, gbPrint = 4, gbHelp = 8 };

    // A channel: a direction level of the measurement viewed, or (entry) a point and direction.
    struct TChannel {
        TDBLevel *Source = nullptr;  // not owned
        int Point = 0, Dir = 0;
        QString Caption;
    };

    explicit TInputGarmDlg(TBalansData &model, QWidget *parent = nullptr);
    ~TInputGarmDlg() override;

    // Up to 42 channels in a mode, the buttons shown (a mask of TButton), the rotation frequency
    // (Hz) and the initial phase of the tacho mark (degrees).
    void SetChannels(std::vector<TChannel> channels, int mode, int buttons, double f, double beginFaza);

    QSpinBox *EditBeginFaza, *EditAngle;
    QDoubleSpinBox *EditOborChast;
    QLabel *LabelObor;
    QButtonGroup *GroupShow, *BoxEdIzm;
    // Row 0 the frequencies, then an amplitude row and a phase row per channel; column 0 the
    // channel, column 1 the row's kind, columns 2.. harmonics 1..10.
    QTableWidget *GridGarm;
    QPushButton *BtnInput, *BtnCancel, *BtnPrint, *BtnHelp;

    int Mode() const { return mode_; }
    int EditState() const { return editState_; }
    int ShownGarm() const { return shown_; }
    std::int32_t Units() const { return units_; }
    double RotFreq() const { return f_; }
    const std::vector<TGarmLine> &Lines() const { return lines_; }
    const TGarmArray &Freqs() const { return freq_; }
    // The measurement saved last; none before.
    TZamerDBLevel *Result() const { return result_; }

    static constexpr int FirstGarmColumn = 2;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void ConvertChannels();
    void CalcChannelGarm();
    void SetShownGarm();
    void FillGarmGrid();
    void FillFreqRow();
    void SetGarmFreqs();
    // The typed cells of the shown harmonics into the table; false (the table untouched) at the
    // first cell that holds no number, which is made current.
    bool ReadGarmGrid();
    void UpdateInputButton();
    void UpdateLabelObor();
    void PlaceButtons();
    void BtnInputClick();
    void GroupShowClick();
    void BoxEdIzmChange();
    void EditOborChastChange();
    TZamerDBLevel *SaveAsZamer();

    TBalansData &model_;
    std::vector<TChannel> channels_;
    std::vector<std::unique_ptr<TDBLevel>> copies_;
    std::vector<TGarmLine> lines_;
    TGarmArray freq_{};
    int mode_ = gmView, buttons_ = 0, editState_ = 0, shown_ = 1;
    std::int32_t units_ = 4;
    double f_ = 0, beginFaza_ = 0, angle_ = 0;
    TZamerDBLevel *result_ = nullptr;
};

// The harmonics of the run in the selected row of the main window's run grid: the measurement
// in the row viewed, or, for a row without one and after the user agreed, harmonics typed in and
// saved as a new measurement that the row then takes (its masses zeroed). True when the
// measurement list was built again.
bool ShowRunGarm(TOrselMainDlg &window, TBalansData &model);
