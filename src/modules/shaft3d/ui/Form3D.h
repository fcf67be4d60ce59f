#pragma once
// The 3-D shaft view window ("3DViev"): the shaft of a measurement drawn as a wire frame that
// can be turned, magnified and played sample by sample, with the cursor section and its
// read-out, an optional coupling between bearings 2 and 3, the bearing distances and the choice
// of the bearing points. The model lives in TShaft3DModel; the window shows it.
#include "modules/shaft3d/Shaft3DModel.h"

#include <QDialog>
#include <QPixmap>
#include <QWidget>
#include <array>

class QButtonGroup;
class QComboBox;
class QDoubleSpinBox;
class QFrame;
class QLabel;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QSlider;
class QSpinBox;
class QTabWidget;
class QTimer;
class QToolButton;
class TDBLevel;
class TForm3D;

namespace shaft3d {

// The picture of the shaft, drawn into a pixmap whenever the model changes and copied to the
// screen by the paint event.
class TShaftBox : public QWidget {
public:
    explicit TShaftBox(TForm3D *form, QWidget *parent = nullptr);
    // Draws the model's current shapes and the bearing values afresh.
    void Redraw();
    const QPixmap &Picture() const { return picture_; }
    // Where the last drawing put its texts (the bearing value boxes and the label "1").
    const QVector<QRect> &DrawnTexts() const { return texts_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    TForm3D *form_;
    QPixmap picture_;
    QVector<QRect> texts_;
};

// The coupling box: the two shaft-half ends at the coupling, red (half 1) and green (half 2).
class TMuftaBox : public QWidget {
public:
    explicit TMuftaBox(TForm3D *form, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TForm3D *form_;
};

// The rotation-angle indicator.
class TAngleBox : public QWidget {
public:
    explicit TAngleBox(TForm3D *form, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TForm3D *form_;
};

}  // namespace shaft3d

class TForm3D : public QDialog {
public:
    explicit TForm3D(QWidget *owner = nullptr);
    ~TForm3D() override;

    // Prepares the window for a measurement; false (the reason told) when it cannot be shown.
    bool LoadZamer(TZamerDBLevel *zamer);

    shaft3d::TShaft3DModel &Model() { return model_; }
    bool Running() const;

    // The controls, named as the users' manual names them.
    shaft3d::TShaftBox *BoxShou = nullptr;
    shaft3d::TMuftaBox *Boxmufta = nullptr;
    shaft3d::TAngleBox *BoxCircle = nullptr;
    QLabel *Labelrazmer3 = nullptr, *Labelrazmer = nullptr, *Labelrazmer2 = nullptr;
    QSpinBox *RxSpinEditChastota = nullptr;
    QLabel *oborot = nullptr, *labugol = nullptr;
    QDoubleSpinBox *delta = nullptr;
    QPushButton *muftaready = nullptr, *muftaenabled = nullptr;
    QLabel *muftrasst = nullptr, *mx1 = nullptr, *my1 = nullptr, *mx2 = nullptr, *my2 = nullptr;
    QToolButton *motl = nullptr, *motlm = nullptr, *motrm = nullptr, *motr = nullptr;
    QLabel *otst = nullptr, *BoxSechenieX = nullptr, *BoxSechenieY = nullptr;
    QPushButton *BitBtnStart = nullptr, *bitbtnstop = nullptr, *okBtn = nullptr, *helpBtn = nullptr;
    QToolButton *SpeedButtonLeft = nullptr, *SpeedButtonRight = nullptr, *speedbuttonUp = nullptr, *SpeedButtonDown = nullptr;
    QLabel *LabelTime = nullptr;
    QToolButton *SpeedButtonrew = nullptr, *SpeedButtonff = nullptr;
    QSlider *RxSlider_time = nullptr;
    QToolButton *plus = nullptr, *minus = nullptr;
    QScrollBar *ScrollBar_Speed = nullptr;
    QTabWidget *TabbedNotebookParam = nullptr;
    QLabel *LabelCurStan = nullptr, *LabelCurCeh = nullptr, *LabelCurPodr = nullptr, *LabelCurAgr = nullptr, *LabelCurZam = nullptr;
    QLabel *LabelCeh = nullptr, *LabelPodr = nullptr;
    QRadioButton *RadioButtonAcc = nullptr, *RadioButtonVel = nullptr, *RadioButtonDis = nullptr;
    QRadioButton *RadioButtonAllSign = nullptr, *RadioButtonFiltr = nullptr;
    QSpinBox *JvSpin = nullptr;
    QToolButton *SpeedButtonActiv = nullptr, *bitbtnprivazat = nullptr;
    QFrame *Panel2 = nullptr;
    QDoubleSpinBox *floatx1 = nullptr, *floatx2 = nullptr, *floatx3 = nullptr;
    QPushButton *BitBtnPrimenit = nullptr, *BitBtnOtmena = nullptr;
    QFrame *PanelPrivazki = nullptr;
    std::array<QComboBox *, 5> ComboBox{};  // [1..4]
    QPushButton *BitBtnPrimenPriv = nullptr, *BitBtnOtmenaPriv = nullptr;
    QTimer *Timer1 = nullptr;

    // The handlers of the controls.
    void SpeedButtonRightClick();
    void SpeedButtonLeftClick();
    void speedbuttonUpClick();
    void SpeedButtonDownClick();
    void plusClick();
    void minusClick();
    void motlmClick();
    void motrmClick();
    void motlClick();
    void motrClick();
    void muftareadyClick();
    void muftaenabledClick();
    void deltaChange();
    void SpeedButtonActivClick();
    void BitBtnPrimenitClick();
    void BitBtnOtmenaClick();
    void BitBtnPrivazatClick();
    void BitBtnPrimenPrivClick();
    void BitBtnOtmenaPrivClick();
    void QuantityClick(int units);
    void RadioButtonFiltrClick();
    void RadioButtonAllSignClick();
    void RxSpinEditChastotaChange();
    void BitBtnStartClick();
    void BitBtnStopClick();
    void Timer1Timer();
    void scrollbar_SpeedChange();
    void RXslider_TimeChange();
    void SpeedButtonRewClick();
    void SpeedButtonffClick();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void BuildControls();
    class QGroupBox *BuildRotationBox();
    class QGroupBox *BuildCouplingBox();
    class QGroupBox *BuildCursorBox();
    class QHBoxLayout *BuildRunControls();
    class QTabWidget *BuildParameterTabs();
    void BuildDistancePanel();
    void BuildBindingPanel();
    void WireControls();
    void PlacePanels();
    // The picture, the section read-out, the coupling box, the angle and the time after a change.
    void ShowAll();
    void ShowSechenie();
    void ShowMufta();
    void ShowAngle();
    void ShowTime();
    void UpdateMuftaButton();
    void ClearMuftaLabels();
    void SetUnitLabels(int units);
    // The animation's controls: running or stopped.
    void SetRunning(bool running);
    // Controls that a panel (distances or binding) disables while it is open.
    void SetPanelOpen(bool open);
    void SetSlider(int value);

    shaft3d::TShaft3DModel model_;
    bool stopRequest_ = false;
    int unitsShown_ = 1;
    std::array<int, 5> savedItems_{};
};

// Shows the view of a measurement level modally (its owner's window as the parent).
void ShowForm3D(TDBLevel *level);
// Makes measurement command 74 show the view.
void InstallShaft3DWindow();
