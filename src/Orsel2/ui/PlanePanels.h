#pragma once
// The panels of the graph-analytic weight adjustment: TGistMass, one per correction plane, with the
// plane's mass and angle in two spin boxes and the mass indicator; TGistVibr, one per control
// point, with the point's residual vibration (vertical, transverse, axial, modulus; mm/s) in
// figures and a small bar chart. Both are 105 x 160 group boxes the dialog places and feeds.
#include <QGroupBox>
#include <array>
#include <cstdint>

class QDoubleSpinBox;
class QLabel;
class QSpinBox;
class TGstMass;

class TGistMass : public QGroupBox {
    Q_OBJECT
public:
    static constexpr int PanelWidth = 105, PanelHeight = 160;
    explicit TGistMass(QWidget *parent = nullptr);

    // While detached the edits and the indicator raise no Raschet, so the host can write them.
    void AttachEvents() { attached_ = true; }
    void DetachEvents() { attached_ = false; }
    // The angle edit brought into 0..359 (-1 is 359, 360 is 0, others their absolute value
    // modulo 360); when it differs from the indicator, the indicator takes it and Raschet follows.
    void AngleEditChange();

    double Mass() const;
    int Angle() const;
    void SetMass(double mass);
    void SetAngle(int angle);
    void SetStrategyPoint(int point);
    QString StrategyText() const;
    // "Плоскость " + letter + two-digit number.
    void SetPlaneCaption(QChar letter, int number);

    TGstMass *Indicator() const { return indicator_; }
    QDoubleSpinBox *MassEdit() const { return massEdit_; }
    QSpinBox *AngleEdit() const { return angleEdit_; }

signals:
    // The user changed the mass or the angle.
    void Raschet();

private:
    void IndicatorFaza();
    void MassEditChange();
    QDoubleSpinBox *massEdit_ = nullptr;
    QSpinBox *angleEdit_ = nullptr;
    TGstMass *indicator_ = nullptr;
    QLabel *strategy_ = nullptr;
    bool attached_ = false;
};

// The colour of a bar (0x00BBGGRR): red above scale / 3, yellow above scale / 4.74, else green.
std::uint32_t BarColor(double value, double scale);

class TGistVibr : public QGroupBox {
    Q_OBJECT
public:
    static constexpr int PanelWidth = 105, PanelHeight = 160;
    explicit TGistVibr(QWidget *parent = nullptr);

    void SetValues(const std::array<double, 4> &values);
    const std::array<double, 4> &Values() const { return values_; }
    QString ValueText(int i) const;
    // The bars' full scale, mm/s.
    void SetScale(double scale);
    double Scale() const { return scale_; }
    // " Точка T" + two-digit point + " ".
    void SetPointCaption(int point);
    // The bar column i (0..3) as drawn: its filled rectangle (empty for 0) and colour.
    QRect BarRect(int i) const;

    int ChartTop() const { return PanelHeight - 65; }
    int ChartBottom() const { return PanelHeight - 5; }

protected:
    void paintEvent(QPaintEvent *e) override;

private:
    double scale_ = 21.3;
    std::array<double, 4> values_{};
    std::array<QLabel *, 4> valueLabels_{};
};
