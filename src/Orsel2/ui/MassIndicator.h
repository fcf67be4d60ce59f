#pragma once
// The correction-mass indicator of a balancing plane: a bar of 16 cells for the mass from zero to
// twice the chosen mass, a ring of 36 dots for the angle in 10-degree steps and a marker on an
// inner circle at the chosen angle. The host colours cells and dots; the user picks the angle
// with the left mouse button (a click or a drag inside the pick circle).
#include <QWidget>
#include <array>
#include <cstdint>

class TGstMass : public QWidget {
    Q_OBJECT
public:
    // The picture's size and geometry in pixels.
    static constexpr int PictureWidth = 89, PictureHeight = 69;
    static constexpr int CenterX = 54, CenterY = 34, MarkerRadius = 24, RingRadius = 31, MarkerSize = 3, DotSize = 3;

    explicit TGstMass(QWidget *parent = nullptr);

    // Colours as 0x00BBGGRR (cell 1 the bottom one, dot 1 at the top, clockwise).
    void SetColors(const std::array<std::uint32_t, 16> &bar, const std::array<std::uint32_t, 36> &ring);
    const std::array<std::uint32_t, 16> &BarColors() const { return bar_; }
    const std::array<std::uint32_t, 36> &RingColors() const { return ring_; }
    // Whole degrees clockwise from 12 o'clock.
    int Angle() const { return angle_; }
    void SetAngle(int angle);
    // The angle a pick at picture pixel (x, y) gives: a point of the pick circle (0 < d < 32 from
    // the centre) gives its angle, any other point the current one.
    static int AngleAt(int x, int y, int current);

signals:
    // After a mouse pick has set the angle (also when it left the angle as it was).
    void Faza();

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;

private:
    void Pick(QPointF p);
    std::array<std::uint32_t, 16> bar_;
    std::array<std::uint32_t, 36> ring_;
    int angle_ = 0;
};

// A colour of the balancing windows (0x00BBGGRR) as a QColor.
QColor BalansColor(std::uint32_t bgr);
