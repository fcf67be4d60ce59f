#pragma once
// The vibration animation windows of a measurement: the longitudinal animation ("Продольная
// анимация": up to 14 channels side by side, a spline through their momentary values, its
// envelopes kept in colour) and the two-dimensional one ("Двухмерная анимация": two orbit
// windows with a trail of the last positions). Both run on a window timer; the slots, layout,
// curve, envelope and trail are the widget-free models of src/modules.
#include "modules/AnimModels.h"

#include <QDialog>
#include <QImage>
#include <QWidget>

class QCheckBox;
class QColorDialog;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QSlider;
class QSpinBox;
class QTabWidget;
class QTimer;
class TColorCheckList;
class TIntComboBox;
class TIntStringGrid;
class TScrollButton;
class TZamerDBLevel;

// A paint panel that only raises its paint event and erases nothing.
class TGraphPanel : public QWidget {
public:
    explicit TGraphPanel(QWidget *parent);
    std::function<void(QPainter &)> OnPaint;
    std::function<void()> OnResize;

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    QImage frame_;
};

// The label font of the animations: 12 pixels high, narrow (about 5 pixels a digit).
QFont AnimLabelFont();

// What the longitudinal frame paints besides the animation: the kept envelopes ticked, the
// scale and the unit text of the labels.
struct TLongFrame {
    std::vector<const TOgibClass *> Envelopes;
    double Scale = 1;
    QString Units;
};
// The part of a frame that changes only with the size, the layout and the preparation: the
// frame, the centre line, the grid and the slots' vertical lines.
void PaintLongBackground(QPainter &p, QSize size, int left, int top, const TLongAnimation &anim);
// Paints one frame of the longitudinal animation into a panel of that size (left and top of the
// panel's geometry as the layout takes them), over its background unless background is false
// (the caller drew it); the rectangles of the labels drawn.
QList<QRect> PaintLongFrame(QPainter &p, QSize size, int left, int top, const TLongAnimation &anim, const TLongFrame &frame, bool background = true);

// The signal page both animation windows share: the value mode, the quantity, the filter width
// and the harmonics offered from the measurement's spectra, over the windows' slot model.
struct TAnimSignalPage {
    QRadioButton *RadioButtonAllSign = nullptr, *RadioButtonFiltr = nullptr, *RadioButtonGarmSign = nullptr;
    QRadioButton *RadioButtonAcc = nullptr, *RadioButtonVel = nullptr, *RadioButtonDis = nullptr;
    QLineEdit *EditFiltrCount = nullptr;
    QCheckBox *CheckBoxGarmSinhr = nullptr, *CheckBoxGarmDrobn = nullptr, *CheckBoxGarmAll = nullptr;
    QListWidget *RxCheckListBoxSelGarm = nullptr;

    // Builds the page (extra: the window's own controls placed on it).
    QWidget *BuildSignalPage(QWidget *parent, QWidget *extra);
    // Shows the model's mode; the harmonic controls (and `harmonicOnly`) are enabled in the
    // harmonic mode alone.
    void ShowMode(const TAnimSlots &model, QWidget *harmonicOnly = nullptr);
    // Fills the harmonic list from the model as its check boxes ask; the animation clock stands
    // while the spectra are prepared and runs again afterwards when it ran.
    void FillHarmonics(TAnimSlots &model, QTimer *clock);
    // The harmonics ticked in the list become the model's.
    void TakeHarmonics(TAnimSlots &model);
};

class TDlgAnimateForm : public QDialog, public TAnimSignalPage {
public:
    TDlgAnimateForm(QWidget *owner, TZamerDBLevel *zamer);
    ~TDlgAnimateForm() override;

    void BitBtnStartClick();
    void BitBtnStopClick();
    void BitBtnClearClick();
    void TimerPaintTimer();
    void BitBtnAddOgibClick();
    void RxSliderSpeedChange();
    void SpinButtonYDownClick();
    void SpinButtonYUpClick();
    void BitBtnMashtabClick();
    void ScrollBarCurTimeScroll(int position);
    void RxDrawGridSignalClick();
    void ToggleRow();
    void PutChannel(int channel);
    void SelectMeasurement(TZamerDBLevel *zamer);
    void FillSignalGrid();
    void FillHarmonicList();
    void HarmonicsChecked();
    void ModeClicked(int mode);
    void QuantityClicked(int units);
    void FilterWidthEdited();
    // Prepares and lays the slots out at the panel's present size.
    bool Prepare();
    bool Running() const;

    TLongAnimation Anim;
    double Scale = 1;
    int PanelLeft = 1, PanelTop = 1;
    // The colour the envelope dialog gives (tests replace it); invalid: cancelled.
    std::function<QColor(QWidget *parent)> AskColor;

    TGraphPanel *PaintPanelShow;
    QPushButton *BitBtnStart, *BitBtnStop, *BitBtnClear, *OKBtn, *BitBtnMashtab, *BitBtnSelect, *BitBtnAddOgib;
    QPushButton *SpinButtonUp, *SpinButtonDown;
    QLabel *LabelTime;
    QSlider *RxSliderSpeed;
    QScrollBar *ScrollBarCurTime;
    QTabWidget *TabbedNotebookParam;
    QLabel *LabelCur[5];
    TIntStringGrid *RxDrawGridSignal;
    QMenu *PopupMenuSignal;
    QCheckBox *CheckBoxLoop;
    TColorCheckList *ColorCheckListOgib;
    QTimer *TimerPaint;

    static constexpr int HelpContext = 60;

protected:
    // The space key in the signal grid toggles the row's mark.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TGraphPanel *BuildPaintPanel();
    QWidget *BuildSignalsPage(QWidget *parent);
    QWidget *BuildParametersPage(QWidget *parent);
    class QVBoxLayout *BuildSidePanel();
    void WireControls();
    QImage background_;
    QString backgroundKey_;
    void ClearEnvelopes();
    void ShowTime();
    void UpdateModeControls();
    std::vector<TAnimChannel> offered_;
};

class TDlgAnimate2D : public QDialog, public TAnimSignalPage {
public:
    TDlgAnimate2D(QWidget *owner, TZamerDBLevel *zamer);
    ~TDlgAnimate2D() override;

    void BitBtnStartClick();
    void BitBtnStopClick();
    void BitBtnClearClick();
    void TimerPaintTimer();
    void RxSliderSpeedChange();
    void ScaleX(bool up);
    void ScaleY(bool up);
    void BitBtnMashtabClick();
    void SelectorChanged(int slot);
    void RxSpinEditOborotExit();
    void FillSelectors();
    void FillHarmonicList();
    void HarmonicsChecked();
    void ModeClicked(int mode);
    void QuantityClicked(int units);
    bool Prepare();
    bool Running() const;
    // Paints one frame into a panel of that size.
    void PaintFrame(QPainter &p, QSize size) const;

    TAnim2D Anim;
    double Kx = 0.5, Ky = 0.5;

    TGraphPanel *PaintPanelShow;
    QPushButton *BitBtnStart, *BitBtnStop, *BitBtnClear, *OKBtn, *BitBtnMashtab, *BitBtnSelect;
    TScrollButton *ScrollButton1;
    QLabel *LabelTime;
    QSlider *RxSliderSpeed;
    TIntComboBox *ComboBoxY1, *ComboBoxX1, *ComboBoxY2, *ComboBoxX2;
    QLabel *LabelCur[5];
    QRadioButton *RadioButtonViewOtd, *RadioButtonViewLink;
    QSpinBox *RxSpinEditOborot;
    QTimer *TimerPaint;

    static constexpr int HelpContext = 59;

private:
    QWidget *BuildSelectorsPage(QWidget *parent);
    QWidget *BuildParametersPage(QWidget *parent);
    class QVBoxLayout *BuildSidePanel(QWidget *parent);
    void WireControls();
    void ShowTime();
    void UpdateModeControls();
    TIntComboBox *Selector(int slot) const;
};

// The measurement commands.
void ShowAnimateForm(TDBLevel *zamer);
void ShowAnimate2D(TDBLevel *zamer);
// Fills the measurement's animation entries of the archive.
void InstallAnimationWindows();
