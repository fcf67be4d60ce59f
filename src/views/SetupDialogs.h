#pragma once
// TSetupTileDlg (how the main window tiles the views by measuring point and direction) and
// TFormSetupSound (sound playback settings of [Sound]).
#include "views/ChildTypes.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QPainter;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class TDBLevel;
class TViewPaintPanel;

class TSetupTileDlg : public QDialog {
    Q_OBJECT
public:
    // The form's help context (0: the help file opens at its start).
    static constexpr int kHelpContext = 0;
    explicit TSetupTileDlg(QWidget *parent = nullptr);
    void SetParams(const TTileParams &params, TDBLevel *level);
    void GetParams(TTileParams &params) const { params = params_; }
    // Columns and rows of the preview grid.
    QSize PreviewCells() const;
    void PaintPanel1Paint(QPainter &p);

    QRadioButton *RadioButtonVert = nullptr;
    QRadioButton *RadioButtonGor = nullptr;
    QSpinBox *RxSpinEditPoint = nullptr;
    QSpinBox *RxSpinEditNapr = nullptr;
    TViewPaintPanel *PaintPanel1 = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QPushButton *OKBtn = nullptr;
    QPushButton *CancelBtn = nullptr;
    QPushButton *HelpBtn = nullptr;

private:
    TTileParams params_;
};

class TFormSetupSound : public QDialog {
    Q_OBJECT
public:
    explicit TFormSetupSound(QWidget *parent = nullptr);
    // Stores the sliders and the box in the settings and in MAIN.INI [Sound].
    void BitBtn1Click();
    QSlider *RxSliderVolume = nullptr;
    QSlider *RxSliderSpeed = nullptr;
    QCheckBox *CheckBoxLoop = nullptr;
    QPushButton *BitBtn1 = nullptr;
    QPushButton *BitBtn2 = nullptr;
};
