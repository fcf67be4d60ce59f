#pragma once
// The 3-D shaft view without widgets: up to four bearings of a measurement, each displaced by
// its vertical (direction 1) and horizontal (direction 2) signal, the shaft line between them a
// natural cubic spline, with an optional coupling between bearings 2 and 3 and a cursor section.
//
// Coordinates are view pixels: x to the right (horizontal displacement), y upwards (vertical
// displacement), z along the shaft from bearing 1 at -W/2 to the last bearing at +W/2, where W is
// the picture's width less 70. Lengths along the shaft in millimetres count from bearing 1.
// Arrays indexed by bearing, point or sample are 1-based (element 0 unused).
#include <QPoint>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <vector>

class TZamerDBLevel;

namespace shaft3d {

constexpr int kMaxPoints = 20;     // measuring points a measurement may have
constexpr int kMaxSamples = 5000;  // samples a signal may have
constexpr int kMaxBearings = 4;

// Halves to the even neighbour.
int Nint(double x);
// x in fixed point with d decimals, padded on the left to at least w characters.
QString Fmt(double x, int w, int d);

struct TPoint3D {
    std::int16_t x = 0, y = 0, z = 0;
    bool operator==(const TPoint3D &) const = default;
};

using TOctagon = std::array<TPoint3D, 8>;
using TTubeLine = std::array<TPoint3D, 25>;
using TRotorLine = std::array<TPoint3D, 12>;

// The shapes that move with the signals, kept as base (undisplaced), current and previous.
struct TMovingShapes {
    std::array<TOctagon, 5> PodshOct{};                     // [1..4]
    std::array<TTubeLine, 5> Tube{};                        // [1..4]
    std::array<TRotorLine, 5> Rotor1{}, Rotor2{};           // [1..4]
    std::array<TOctagon, 3> MuftaFace{};                    // [1..2]
    TOctagon SecOct{};
};

// The load messages.
QString MsgTooFewPoints();      // "Недостаточно точек для визуализации"
QString MsgTooFewQualified();   // "Недостаточно точек с нужными параметрами"
QString MsgUnsuitable();        // "Замер не подходит для просмотра"
QString MsgBadBinding();        // "Недостаточно точек или выбран недостаточный сигнал"

// The natural cubic spline through up to four nodes; nodes that do not increase are left out
// (coinciding bearing positions of a very narrow picture), one node left gives a constant.
class TShaftSpline {
public:
    TShaftSpline() = default;
    TShaftSpline(const std::vector<double> &x, const std::vector<double> &y);
    double operator()(double x) const;

private:
    int n_ = 0;
    std::array<double, 34> x_{}, y_{}, d_{};
};

class TShaft3DModel {
public:
    TShaft3DModel();

    // ---------------------------------------------------------------- loading
    // Prepares the view for a measurement on a picture of the given size: points, bearings,
    // signals in displacement, defaults. Tells the user why a measurement cannot be shown
    // (error dialog) and returns false then.
    bool LoadZamer(TZamerDBLevel *zamer, int boxWidth, int boxHeight);
    // Applies bearing points (0 = none; the zeros at the end), lays the shaft out, loads the
    // signals. False, state unchanged, when a signal cannot be loaded (nothing told).
    bool SetPodsh(int p1, int p2, int p3, int p4);
    // Loads the signals of every bearing in use in the given quantity (1 displacement,
    // 2 velocity, 4 acceleration); on failure the loaded signals and units stay and the reason is
    // in the log. Unsmoothed signals come back.
    bool ReloadSignals(int units);
    // Lays the shaft out again after new distances or a new picture size; the cursor goes to the
    // middle and the coupling off.
    void PlaceShaft();
    // A new picture size: the layout follows, the cursor and the coupling keep their places in mm.
    void Resize(int boxWidth, int boxHeight);
    // The moving average over n samples (2..100) of every loaded signal, on the signals as they are.
    void SmoothSignals(int n);
    // True when the coupling may be switched on: four bearings and the cursor strictly inside
    // the span between bearings 2 and 3.
    bool MuftaAllowed() const;

    // The binding lists: item 0 "нет", item p "Точка p", "!Точка p" for a point lacking a direction.
    QStringList BindingItems() const;
    // Checks a binding from the lists (item indices, 0 = none): trims to the points that can
    // be had, rejects a point without both directions and more than two empty entries; on
    // success returns the bearing points with the zeros moved to the end.
    bool CheckBinding(std::array<int, 5> sel, std::array<int, 5> &applied) const;
    // Distances check: each non-zero and above the sum of the other two over 500.
    static bool DistancesValid(double d1, double d2, double d3);
    // Applies distances (already checked): layout again, coupling off.
    void SetDistances(double d1, double d2, double d3);

    // ---------------------------------------------------------------- the frame
    // The displaced shapes for sample index (saves the current ones as previous).
    void CalcFrame(int index);
    // The coupling ends for a sample.
    void CalcMuftaEnds(int index);
    // The pixels per unit of the coupling box over the whole record.
    void CalcMuftaScale();
    // The cursor section's displacement (x horizontal, y vertical) in the quantity's unit.
    QPointF SectionValue() const;
    // Physical values of bearing k at a sample.
    double Yv(int k, int i) const;
    double Xh(int k, int i) const;
    // The z of bearing k and the screen position of a length along the shaft.
    int PodshZ(int k) const;
    double Zs(double mm) const;

    // ---------------------------------------------------------------- controls
    void RotateRight();
    void RotateLeft();
    void RotateUp();
    void RotateDown();
    void GainPlus();
    void GainMinus();
    bool MinusEnabled() const { return minusEnabled_; }
    // Cursor moves: slow (one step) and fast (50 steps) left and right. True when the section's
    // z changed (the picture needs the cursor part redrawn).
    bool CursorLeft(bool fast);
    bool CursorRight(bool fast);
    // Couplings: on at the cursor (the cursor moves one step left of it), off.
    void MuftaOnAtCursor();
    void MuftaOff();
    void SetGap(double gap);
    // The shaft frequency (1..999 Hz) and the angle for the current sample.
    void SetFreq(double hz);
    void UpdateAngle();
    // One-sample steps; false when the end was reached.
    bool StepBack();
    bool StepForward();

    // ---------------------------------------------------------------- state
    TZamerDBLevel *Zamer = nullptr;
    int PointCount = 0;
    std::array<std::uint8_t, kMaxPoints + 1> PointOk{};
    int OkCount = 0;
    std::array<std::uint8_t, 6> PodshPoint{};
    std::array<std::uint8_t, 6> SelPoint{};
    int PodshCount = 0;
    std::array<std::vector<std::int16_t>, 5> SigY, SigX;  // [1..4], sample i at [i - 1]
    std::array<double, 5> ScaleY{}, ScaleX{};
    int SampleCount = 0;
    double Dt = 0;
    int Units = 1;
    std::array<double, 4> Dist{0, 1000.0, 1000.0, 1000.0};
    double Total = 0;
    double W = 0;
    std::array<double, 4> Span{};
    int Cx = 0, Cy = 0;
    int BoxWidth = 0, BoxHeight = 0;
    double Cursor = 0;
    double CursorStep = 1.0;
    bool MuftaOn = false;
    double MuftaPos = 0;
    double Gap = 0.01;
    double MuftaEndY1 = 0, MuftaEndY2 = 0, MuftaEndX1 = 0, MuftaEndX2 = 0;
    double MuftaScale = 0;
    double Gain = 0.05;
    int Yaw = -40, Pitch = 10;
    int Index = 1;
    double Freq = 20.0;
    double DegPerSample = 0;
    double Angle = 0;

    // Shapes: the bearing crosses [1..4] (segments 1-2 and 3-4), the axis, the section frame
    // (square 1-2-3-4, cross 5-6 and 7-8); the moving shapes as base, current and previous.
    std::array<std::array<TPoint3D, 4>, 5> PodshCross{};
    std::array<TPoint3D, 2> Axis{};
    TOctagon SecFrame{};
    TMovingShapes Base, Current, Previous;

private:
    struct TLoaded {
        std::vector<std::int16_t> Y, X;
        double ScaleY = 0, ScaleX = 0;
    };
    bool LoadPodshSignals(int k, int units, TLoaded &out, int &count, double &dt) const;
    bool LoadAll(int units);
    void Layout(bool keepPlaces);
    void BuildMuftaShapes();
    TShaftSpline SplineAt(bool vertical, int part, int index) const;
    double EndValue(bool vertical, int half) const;
    int CursorZ() const;

    bool minusEnabled_ = false;
};

// The orthographic projection of a view point turned by yaw about the vertical axis and by
// pitch about the horizontal one (degrees), onto the screen centred on (cx, cy).
QPoint Project(const TPoint3D &p, int yaw, int pitch, int cx, int cy);

// What a full drawing of the current shapes paints, as lines for a painter.
enum class TShaftColour { Blue, Green, Black, Red };
struct TShaftLine {
    QPoint A, B;
    TShaftColour Colour = TShaftColour::Red;
    bool Dotted = false;
};
struct TShaftPicture {
    std::vector<TShaftLine> Lines;
    QPoint LabelAt;  // where the "1" of bearing 1 is written (top left of the text)
};
TShaftPicture DrawShaft(const TShaft3DModel &m);

}  // namespace shaft3d
