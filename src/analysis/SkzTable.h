#pragma once
// The RMS table of a measurement: the RMS of every channel and, for time signals, amplitude
// and phase of the first harmonic in the units the user picks.
#include <QDialog>
#include <functional>
#include <vector>

class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableWidget;
class TDBLevel;
class TZamerDBLevel;

// Amplitude and phase of a first harmonic converted between displacement (1), velocity (2)
// and acceleration (4) at the rotation frequency f; pairs not listed stay unchanged.
void ConvertFirstHarmonic(int fromUnits, int toUnits, double f, double &amplitude, double &phase);

class TSKZDlg : public QDialog {
    Q_OBJECT
public:
    explicit TSKZDlg(QWidget *owner = nullptr);

    void SetZamer(TDBLevel *level);
    // The units radio buttons' handler.
    void RadioButtonSClick();
    // The printed report through a text writer.
    void WriteReport(const std::function<void(const QString &)> &writeText, const std::function<void(const QString &)> &writeLine) const;

    QTabWidget *PageControl = nullptr;
    QTableWidget *SKZStringGrid = nullptr, *StringGridAF = nullptr;
    QRadioButton *RadioButtonA = nullptr, *RadioButtonV = nullptr, *RadioButtonS = nullptr;
    QPushButton *OKBtn = nullptr, *HelpBtn = nullptr, *BitBtnPrint = nullptr;

    // One first harmonic per cell of the table (row, column from 1).
    struct THarm {
        double Amp = -1, Phase = 0, Freq = 0;
        int Units = 0;
    };
    THarm &Harm(int row, int col);
    int DisplayUnits = 0;
    TZamerDBLevel *Zamer = nullptr;

private:
    void FillCell(int row, int col, TDBLevel *napr);
    void EnsureSize(int rows, int cols);
    void FitTitleColumn();
    QString Cell(const QTableWidget *grid, int row, int col) const;
    void SetCell(QTableWidget *grid, int row, int col, const QString &text);

    std::vector<std::vector<THarm>> harm_;
    bool firstTime_ = true;
    bool named_ = false;  // rows are the channels of a naming table
};

void ShowSkzTable(TDBLevel *zamer);
