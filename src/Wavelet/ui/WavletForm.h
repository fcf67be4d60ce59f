#pragma once
// The wavelet tool's window ("Вейвлет анализ"): the signal plot with its zoom markers at the top,
// the modulus image and, when the phase is shown, the phase image below it, a read-out line, the
// toolbar and the button column at the right. It owns its copy of the signal, the settings of
// wavelet.ini and at most one transform. A computation runs on the engine's workers while the
// progress window pumps the events; meanwhile nothing that would replace the transform or the
// signal is enabled, and a close waits until the workers have stopped.
#include "Wavelet/WavletEngine.h"
#include "Wavelet/WavletInput.h"
#include "Wavelet/WavletSettings.h"
#include "Wavelet/WavletView.h"

#include <QPageLayout>
#include <QDialog>
#include <QImage>
#include <memory>
#include <vector>

class QAction;
class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;
class TPaintPanel;
class TSectionDlg;

// The signal under analysis.
struct TWavletSignal {
    std::vector<long double> Samples;  // sample 1 first
    long double MaxAbs = 0;
    int FirstShown = 0;  // 1-based, the shown and transformed stretch
    int LastShown = 0;
    long double Step = 0;
    int Count() const { return int(Samples.size()); }
};

// The progress window of one computation: elapsed and predicted time, the gauge and Cancel.
class TStatusRaschetDlg : public QDialog, public TWavletProgress {
public:
    explicit TStatusRaschetDlg(QWidget *owner);
    // Shows the window on top, not modal, painted at once.
    void ShowOnTop();
    void SetGauge(int minimum, int maximum, int position) override;
    void SetElapsed(const QString &text) override;
    void SetPredicted(const QString &text) override;
    void ProcessEvents() override;

    QLabel *TimeRasch, *TimeEnd;
    QProgressBar *Gauge;
    QPushButton *BtnCancel;

protected:
    void reject() override;  // Escape and the close button cancel as the button does
};

class TWavletMainForm : public QDialog {
public:
    explicit TWavletMainForm(QWidget *owner = nullptr);
    ~TWavletMainForm() override;

    // Takes the input's copy of the signal (at most 6000 samples), its folder, name and units.
    void TakeInput(const TWavletInput &input);

    // Commands.
    void BtnRaschClick();
    void BtnZoomInClick();
    void BtnZoomOutClick();
    void ToggleLayer(QToolButton *button);
    void BtnParamClick();
    void BtnSaveClick();
    void BtnLoadClick();
    void BtnPrintClick();
    // The printer's page set-up; its orientation is kept for the next prints.
    void BtnPrintSetupClick();
    QPageLayout::Orientation PrintOrientation = QPageLayout::Portrait;
    // The page the print command prints, for a graph placed at placement (fractions of the page).
    void BuildPrintReport(class TPageReport &report, const QRectF &placement, const QString &caption) const;
    // What the print page draws: the transform, the signal shown, the settings and the layers on.
    struct TWavletPageData PageData() const;
    // A transform loaded from a result file becomes the window's, with its stretch of the signal.
    void TakeLoadedWavlet(std::unique_ptr<TWavlet> w, const QString &path);
    void WriteSettings();
    // Places a marker as a mouse button at (x, y) of the signal plot does.
    void GrafMouseDown(Qt::MouseButton button, int x, int y);

    // The state and its drawing.
    int RunWavlet(int n);
    void SetTimeUnit(long double step);
    void CalcScales();
    void UpdateButtons();
    void SetLayout(bool showPhase);
    void DrawSignal();
    void DrawZoomMarkers();
    void DrawWavlet();
    void DrawLayers();
    void FreeWavlet();
    // The cursor: placed as a mouse button at (x, y) of an image places it; the sample and line
    // under it; everything that follows it (read-out, cross, scale markers, sections).
    void WavMouseAt(int x, int y);
    int CursorSample() const;
    int CursorLine() const;
    void UpdateCursor();
    void BtnSpectrTimeClick();
    void BtnSpectrChastClick();
    void BtnSpectrHideClick();
    int CursorX() const { return cursorX_; }
    int CursorY() const { return cursorY_; }
    TSectionDlg *SpectrTime() const { return spectrTime_; }
    TSectionDlg *SpectrChast() const { return spectrChast_; }

    const TWavletSignal &Signal() const { return signal_; }
    const QString &Dir() const { return dir_; }
    const QString &SourceName() const { return sourceName_; }
    TWavlet *Wavlet() const { return wavlet_.get(); }
    TWavletSettings &Settings() { return settings_; }
    bool Computing() const { return computing_; }
    const QImage &ModuleImage() const { return wavY_; }
    // The modulus image as rendered, before layers and cursor.
    const QImage &ModuleCells() const { return wavYCalc_; }
    const QImage &PhaseImage() const { return wavF_; }
    const QImage &SignalImage() const { return graf_; }
    long double SampleScale() const { return sampleScale_; }
    long double LineScale() const { return lineScale_; }
    long double TimeFactor() const { return timeFactor_; }
    const QString &TimeUnitText() const { return timeUnit_; }
    int RedX() const { return redX_; }
    int GreenX() const { return greenX_; }

    QToolButton *BtnHelp, *BtnSearch, *BtnNew, *BtnLoad, *BtnSave, *BtnPrint, *BtnPrintSetup, *BtnExit;
    QToolButton *BtnZoomIn, *BtnZoomOut, *BtnParam, *BtnRasch, *BtnWavelet, *BtnIsoLine, *BtnSkelet, *BtnHrebet, *BtnSpectrTime,
        *BtnSpectrChast, *BtnSpectrHide;
    QAction *ItemFileOpen, *ItemWavletLoad, *ItemWavletSave, *ItemFilePrint, *ItemFilePrintSetup, *ItemFileExit, *ItemParam, *ItemRasch,
        *ItemAboutHelp, *ItemHelpSearch, *ItemAbout;
    TPaintPanel *Graf, *WavY, *WavF;
    QWidget *PanelGraf, *PanelWav;
    QLabel *LabelTime;

    static constexpr int HelpContext = 604;

protected:
    void closeEvent(QCloseEvent *event) override;
    void reject() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BuildWidgets();
    void BuildMenu(class QVBoxLayout *top);
    QWidget *BuildToolBar();
    class QVBoxLayout *BuildPlots();
    QWidget *BuildLayerColumn();
    void BuildSections();
    void WireCommands();
    void DrawWavImage(QImage &image, const QString &title, long double maximum, const std::vector<std::vector<double>> *rows);
    void DrawWavAxes(QImage &image, const QString &title);
    void DrawColorScale(QImage &image, long double maximum);
    void DrawSkelet(QImage &image);
    void DrawIsolines(QImage &image);
    void DrawRidge(QImage &image);
    void SetSectionData();
    void RefreshSections();
    bool AnyLayerDown() const;

    QString sourceName_, dir_, units_, timeUnit_;
    TWavletSignal signal_;
    TWavletSettings settings_;
    std::unique_ptr<TWavlet> wavlet_;
    int redX_ = 71, greenX_ = 71;
    int cursorX_ = 71, cursorY_ = 0;
    TSectionDlg *spectrChast_ = nullptr, *spectrTime_ = nullptr;
    long double sampleScale_ = 0, lineScale_ = 0, periodStep_ = 0, timeFactor_ = 1;
    QImage graf_, grafClean_, wavY_, wavYCalc_, wavYBack_, wavF_, wavFCalc_, wavFBack_;
    bool computing_ = false, closePending_ = false, closeConfirmed_ = false;
};

// Creates, fills and shows the window modally on the input (the hook the signal command calls).
void ShowWavletToolWindow(QObject *owner, const TWavletInput &input);
// Fills the tool's hook and the signal command of the archive.
void InstallWavletWindows();
