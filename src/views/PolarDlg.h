#pragma once
// TPolarDlg: a stretch of a signal in polar coordinates. The samples between two x values are
// averaged in blocks, the blocks spread over a chosen angle from a chosen start phase, each
// block's mean the radius; the dialog reports the mean of the stretch and the centre of the
// area the curve encloses.
#include <QDialog>
#include <vector>

class QDoubleSpinBox;
class QLineEdit;
class QPainter;
class QPushButton;
class QSpinBox;
class QToolButton;
class TDBLevel;
class TViewPaintPanel;

// The block means of samples first..last (blocks of perBlock samples, the last one cut at the
// signal's end) spread over angle degrees from phase degrees: each block's vector, the mean
// of the means and the centre of the enclosed area.
struct TPolarCurve {
    struct TBlock {
        double Mean = 0;
        double Angle = 0;  // radians, 0 up, growing clockwise
        double X = 0, Y = 0;  // sin(angle) * mean, cos(angle) * mean
    };
    std::vector<TBlock> Blocks;
    double Mean = 0;
    double CentreX = 0, CentreY = 0;
    bool Valid = false;  // at least one block
};
TPolarCurve ComputePolarCurve(TDBLevel &level, int first, int last, int perBlock, double angle, double phase);

class TPolarDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kHelpContext = 22;
    explicit TPolarDlg(QWidget *parent = nullptr);

    void SetData(TDBLevel *level, int first, int perBlock, int last);
    // True when the last computation was accepted (the caller shows the dialog only then).
    bool Ready() const { return ready_; }
    double ScaleValue() const { return scale_; }

    void BitBtnCalkClick();
    void SpinButtonMasshtabUpClick();
    void SpinButtonMasshtabDownClick();
    void Button1x1Click();
    void PaintPanelPolarPaint(QPainter &p);

    QDoubleSpinBox *EditBegin = nullptr;
    QDoubleSpinBox *EditEnd = nullptr;
    QSpinBox *RxSpinEditOborot = nullptr;
    QSpinBox *RxSpinEditFaza = nullptr;
    QSpinBox *RxSpinEditUsredn = nullptr;
    QPushButton *BitBtnCalk = nullptr;
    QToolButton *SpinButtonMasshtabUp = nullptr;
    QToolButton *SpinButtonMasshtabDown = nullptr;
    QPushButton *Button1x1 = nullptr;
    TViewPaintPanel *PaintPanelPolar = nullptr;
    QLineEdit *EditSredn = nullptr;
    QLineEdit *EditCentr = nullptr;
    QLineEdit *EditCentrGrad = nullptr;
    QPushButton *OKBtn = nullptr;
    QPushButton *HelpBtn = nullptr;

private:
    TDBLevel *level_ = nullptr;
    int first_ = 0, last_ = 0, perBlock_ = 1;
    double angle_ = 360, phase_ = 0, scale_ = 1.0;
    bool ready_ = false;
};
