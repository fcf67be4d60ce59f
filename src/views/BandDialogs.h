#pragma once
// Parameter dialogs of derived-signal requests: TInputFreqDlg (the part spectrum of a time
// interval) and TPowerBandDlg (band powers, with a preview of the band values of the active
// signal).
#include "archive/SignalHeader.h"

#include <QDialog>
#include <QString>
#include <array>
#include <vector>

class QComboBox;
class QDoubleSpinBox;
class QPushButton;
class QRadioButton;
class QTableWidget;
class TDBLevel;

class TInputFreqDlg : public QDialog {
    Q_OBJECT
public:
    // The form's help context (0: the help file opens at its start).
    static constexpr int kHelpContext = 0;
    // The message of values that make no spectrum.
    static constexpr int kTextBadValues = 1409;
    explicit TInputFreqDlg(QWidget *parent = nullptr);
    // OK: accepts unless the interval is empty, the lower frequency above the upper or the step
    // not positive; then tells the user and stays open.
    void OKBtnClick();
    QDoubleSpinBox *BeginTimeEdit = nullptr;
    QDoubleSpinBox *EndTimeEdit = nullptr;
    QDoubleSpinBox *BeginFreqEdit = nullptr;
    QDoubleSpinBox *EndFreqEdit = nullptr;
    QDoubleSpinBox *StepFreqEdit = nullptr;
    QPushButton *OKBtn = nullptr;
    QPushButton *CancelBitBtn = nullptr;
    QPushButton *HelpBtn = nullptr;
};

// Band ratio of a band width index: octave, half octave, third octave; 0 for any other.
double BandRatioOf(int index);
// The 15 standard bands of a ratio: row k from 22 r^(k-1) to 22 r^k Hz.
std::vector<std::array<double, 2>> StandardBands(double ratio);
// Checks bands of standard mode. Answers 0 when they pass; otherwise the text number of the
// error (1214 bad frequencies, 1215 overlap) with the message text in message.
int CheckBands(const std::vector<std::array<double, 2>> &bands, QString &message);

class TPowerBandDlg : public QDialog {
    Q_OBJECT
public:
    // The form's help context (0: the help file opens at its start).
    static constexpr int kHelpContext = 0;
    explicit TPowerBandDlg(QWidget *parent = nullptr);

    void Init(const TPreobrParams &request, TDBLevel *source, double minFreq, double maxFreq);
    const TPreobrParams &Request() const { return request_; }

    void RadioButtonClick();
    void ChastStepDefaultChange();
    void BtnClearClick();
    // Answers false when a band check failed (its message was shown).
    bool BtnRaschetClick();
    void BtnShowClick();

    QRadioButton *RadioDefault = nullptr;
    QRadioButton *RadioBand = nullptr;
    QComboBox *ChastStepDefault = nullptr;
    QTableWidget *GridChast = nullptr;
    QPushButton *BtnRaschet = nullptr;
    QPushButton *BtnClear = nullptr;
    QPushButton *BtnShow = nullptr;
    QPushButton *CancelBtn = nullptr;
    QPushButton *HelpBtn = nullptr;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QString Cell(int row, int col) const;
    void SetCell(int row, int col, const QString &text);
    void StoreUserTexts();
    void WriteStandardBands();
    void ShowResults(TDBLevel &result, const std::vector<std::array<double, 2>> &bands);

    TPreobrParams request_;
    TDBLevel *source_ = nullptr;
    std::array<std::array<QString, 2>, 15> userTexts_;
    bool ready_ = true;
};
