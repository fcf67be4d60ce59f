#pragma once
// The windows around a bearing diagnosis: the start question "Запуск диагностики" (TStartDiagDlg,
// which also opens the threshold editor), the progress window "Диагностика..." (TGaugeDlg, with
// the estimate of the time left), and the registration of the diagnosis's requests of the dialog
// seam and of the point command of the archive tree.
#include <QDialog>
#include <QElapsedTimer>
#include <QString>

class QLabel;
class QProgressBar;
class QPushButton;

class TStartDiagDlg : public QDialog {
    Q_OBJECT
public:
    // shaftFreq: the working shaft frequency, Hz, for the threshold editor.
    explicit TStartDiagDlg(double shaftFreq, QWidget *parent = nullptr);
    void bbEditPorogClick();

    QLabel *Label1 = nullptr, *Label2 = nullptr;
    QPushButton *OKBtn = nullptr, *CancelBtn = nullptr, *HelpBtn = nullptr, *bbEditPorog = nullptr;

private:
    double shaftFreq_;
};

// The remaining time as the progress window shows it: minutes and seconds each right-aligned in
// two characters and cut to two (" 3 мин. 45 сек.").
QString FormatTimeLeft(long long seconds);
// The estimate after elapsedMs at progress percent (1..100): round(elapsed / p * (100 - p) / 1000) s.
long long SecondsLeft(long long elapsedMs, int percent);

class TGaugeDlg : public QDialog {
    Q_OBJECT
public:
    explicit TGaugeDlg(QWidget *parent = nullptr);

    // Writes the remaining time into lTime; nothing while the progress is below 1.
    void UpdateTimeLeft();
    // The elapsed time the estimate uses (tests set it).
    void SetElapsedForTest(long long ms) { elapsedOverride_ = ms; }

    QLabel *Label1 = nullptr;
    QLabel *lTime = nullptr;
    QProgressBar *gReg = nullptr;
    QElapsedTimer StartTick;

    // The window closes only with the OK result: Esc and the system close are refused.
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    long long elapsedOverride_ = -1;
};

// Registers "StartDiagDlg", "SetPorogDlg", "InpOborDlg", "PodshChoose" and the state display
// "ShowDefsDlg", the progress window and the busy cursor of the diagnosis, and the point command
// that runs it.
void RegisterBearingDiagDialogs();

class TAgregatDBLevel;
// The bearing brand of a point as the machine's passport gives it: item 215 + point, without
// surrounding blanks, at most 15 characters; empty without one.
QString PassportBearing(TAgregatDBLevel *agregat, int point);
