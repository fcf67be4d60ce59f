// The shaft model of the 3-D view: the layout along the shaft, the smoothing, the displaced
// shapes of one sample (the spline shaft line and the coupling) and the state changes of the
// view's controls.
#include "modules/shaft3d/Shaft3DModel.h"

#include "signal/Spline.h"

#include <algorithm>
#include <cmath>

namespace shaft3d {

// Halves go to the even neighbour in the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
// Values beyond int stop at its limits. The negated comparisons send NaN to the minimum, where a
// plain cast would be undefined.
int Nint(double x)
{
    const double r = std::nearbyint(x);
    if (!(r > -2147483648.0))
        return std::numeric_limits<int>::min();
    if (!(r < 2147483647.0))
        return std::numeric_limits<int>::max();
    return int(r);
}

// Adding 0.0 turns a negative zero into a plain one, so no "-0" appears. Text longer than w is not
// cut.
QString Fmt(double x, int w, int d) { return QString::number(x + 0.0, 'f', d).rightJustified(w, u' '); }

namespace {

// A view coordinate: far displacements stay at the edge of the 16-bit range.
std::int16_t Sat(double v)
{
    // As in Nint, the negated test sends NaN to the lower limit.
    if (!(v > -32768.0))
        return -32768;
    if (!(v < 32767.0))
        return 32767;
    return std::int16_t(Nint(v));
}

// The limit of 70000 is wider than the whole 16-bit range, so it does not change the result:
// -32768 moved by 70000 is 37232 and still stops at 32767.
std::int16_t Moved(std::int16_t base, double delta) { return Sat(double(base) + std::clamp(delta, -70000.0, 70000.0)); }

// Corners of a circle of radius 16 in drawing order; 11 is 16 * cos 45 degrees without its
// fraction. DrawShaft joins them by index, so the order matters.
constexpr std::array<std::array<int, 2>, 8> kOctagon{{{0, 16}, {11, 11}, {16, 0}, {11, -11}, {0, -16}, {-11, -11}, {-16, 0}, {-11, 11}}};
// Pairs of end points: 0 and 1 make the horizontal stroke, 2 and 3 the vertical one.
constexpr std::array<std::array<int, 2>, 4> kCross{{{32, 0}, {-32, 0}, {0, 32}, {0, -32}}};
// Where the four lengthwise lines of the shaft run in its cross-section: top, side, centre and
// bottom.
constexpr std::array<std::array<int, 2>, 4> kLines{{{0, 16}, {16, 0}, {0, 0}, {0, -16}}};
// Four corners of the square, then two pairs of end points for the cross inside it.
constexpr std::array<std::array<int, 2>, 8> kFrame{{{160, 160}, {160, -160}, {-160, -160}, {-160, 160}, {0, 160}, {0, -160}, {-160, 0}, {160, 0}}};

TOctagon Octagon(std::int16_t z)
{
    TOctagon o;
    for (std::size_t j = 0; j < 8; ++j)
        o[j] = {std::int16_t(kOctagon[j][0]), std::int16_t(kOctagon[j][1]), z};
    return o;
}

}  // namespace

// The spline needs strictly ascending nodes, so one that does not lie beyond the last kept is
// skipped: x of 0, 0, 50 keeps the first 0 and 50. This happens when bearings fall on one view
// coordinate. Both ends get curvature 0. If the spline cannot be calculated, the curve becomes the
// constant first value.
TShaftSpline::TShaftSpline(const std::vector<double> &x, const std::vector<double> &y)
{
    TSplineArray X{}, Y{};
    for (std::size_t i = 0; i < x.size() && i < y.size() && n_ < kSplineMaxNodes; ++i) {
        if (n_ > 0 && !(x[i] > X[std::size_t(n_ - 1)]))
            continue;
        X[std::size_t(n_)] = x[i];
        Y[std::size_t(n_)] = y[i];
        ++n_;
    }
    x_ = X;
    y_ = Y;
    if (n_ >= 2 && !CalcSpline(sbCurvatures, n_, X, 0, 0, Y, d_))
        n_ = 1;
}

double TShaftSpline::operator()(double x) const
{
    if (n_ == 0)
        return 0;
    if (n_ == 1)
        return y_[0];
    return SplineValue(n_, x_, y_, d_, x);
}

TShaft3DModel::TShaft3DModel() = default;

// The vertical value of bearing k at sample i, counted from 1, turned from counts back into signal
// units: 7500 counts at a scale of 0.0002 give 1.5. A sample outside the record gives 0.
double TShaft3DModel::Yv(int k, int i) const
{
    const auto &s = SigY[std::size_t(k)];
    return i >= 1 && i <= int(s.size()) ? s[std::size_t(i - 1)] * ScaleY[std::size_t(k)] : 0.0;
}

double TShaft3DModel::Xh(int k, int i) const
{
    const auto &s = SigX[std::size_t(k)];
    return i >= 1 && i <= int(s.size()) ? s[std::size_t(i - 1)] * ScaleX[std::size_t(k)] : 0.0;
}

// Adds the rounded spans to the left end of the shaft. With W = 1000 and spans 333, 333 and 334
// the bearings stand at -500, -167, 166 and 500.
int TShaft3DModel::PodshZ(int k) const
{
    int z = Nint(-W / 2);
    for (int j = 1; j < k && j <= 3; ++j)
        z += Nint(Span[std::size_t(j)]);
    return z;
}

// Maps a place along the shaft, in the units of Dist, to the view, where 0 is the middle: with
// Total = 3000, 1500 gives 0. A zero Total gives the left end instead of a division by zero.
double TShaft3DModel::Zs(double mm) const { return Total > 0 ? W / Total * mm - W / 2 : -W / 2; }

int TShaft3DModel::CursorZ() const { return Nint(Zs(Cursor)); }

// ---------------------------------------------------------------- layout

void TShaft3DModel::Layout(bool keepPlaces)
{
    // 70 pixels of the box width stay free beside the shaft. In the cases below the last span
    // takes what rounding left over, so the spans add up to W and the last bearing stands at the
    // end of the shaft.
    const double width = BoxWidth - 70;
    Span = {};
    switch (PodshCount) {
    case 3:
        Total = Dist[1] + Dist[2];
        Span[1] = Nint(Dist[1] * width / Total);
        W = width;
        Span[2] = W - Span[1];
        break;
    case 4:
        Total = Dist[1] + Dist[2] + Dist[3];
        Span[1] = Nint(Dist[1] * width / Total);
        Span[2] = Nint(width / Total * Dist[2]);
        W = width;
        Span[3] = W - (Span[1] + Span[2]);
        break;
    default:
        Total = Dist[1];
        W = width;
        Span[1] = W;
        break;
    }
    Cx = Nint(BoxWidth / 2.0);
    Cy = Nint(BoxHeight / 2.0);
    // The cursor is kept in shaft units, not pixels, so on a resize it stays at the same place of
    // the shaft.
    if (!keepPlaces)
        Cursor = Total / 2;

    for (int k = 1; k <= kMaxBearings; ++k) {
        const std::int16_t z = k <= PodshCount ? Sat(PodshZ(k)) : 0;
        Base.PodshOct[std::size_t(k)] = Octagon(z);
        for (std::size_t j = 0; j < 4; ++j)
            PodshCross[std::size_t(k)][j] = {std::int16_t(kCross[j][0]), std::int16_t(kCross[j][1]), z};
    }
    Axis[0] = {0, 0, Sat(Nint(-W / 2))};
    Axis[1] = {0, 0, Sat(Nint(W) + Nint(-W / 2))};
    // Spreads 25 points evenly from -W/2 to W/2: for W = 960 they stand at -480, -440 .. 480.
    for (std::size_t t = 1; t <= 4; ++t)
        for (int j = 1; j <= 25; ++j)
            Base.Tube[t][std::size_t(j - 1)] = {std::int16_t(kLines[t - 1][0]), std::int16_t(kLines[t - 1][1]),
                                                Sat(Nint(W / 2 - (25 - j) * W / 24))};
    // A fresh layout puts the cursor in the middle of the shaft, which is z = 0 in the view.
    const std::int16_t zc = keepPlaces ? Sat(CursorZ()) : 0;
    for (std::size_t j = 0; j < 8; ++j)
        SecFrame[j] = {std::int16_t(kFrame[j][0]), std::int16_t(kFrame[j][1]), zc};
    Base.SecOct = Octagon(zc);
    Current.SecOct = Base.SecOct;
}

// For new distances: the cursor returns to the middle and the coupling goes, since its place
// referred to the old ones. MuftaOn has to be cleared before CalcFrame, which would otherwise
// leave the tube undisplaced.
void TShaft3DModel::PlaceShaft()
{
    Layout(false);
    MuftaOn = false;
    if (Total > 10000)
        CursorStep = 2.0;
    else if (Total < 1000)
        CursorStep = 0.1;
    else if (Total < 100)
        CursorStep = 0.01;
    else if (Total < 1)
        CursorStep = 0.0001;
    Current.PodshOct = Base.PodshOct;
    Current.Tube = Base.Tube;
    CalcFrame(Index);
}

void TShaft3DModel::Resize(int boxWidth, int boxHeight)
{
    if (boxWidth == BoxWidth && boxHeight == BoxHeight)
        return;
    BoxWidth = boxWidth;
    BoxHeight = boxHeight;
    // The size is remembered even without bearings, but there is nothing to lay out yet.
    if (PodshCount < 2)
        return;
    Layout(true);
    Current.PodshOct = Base.PodshOct;
    Current.Tube = Base.Tube;
    // The rotor shapes depend on W. MuftaPos is kept in shaft units, so they can be rebuilt at the
    // same place.
    if (MuftaOn)
        BuildMuftaShapes();
    CalcFrame(Index);
}

// Each distance must exceed 1/500 of the sum of the other two, or its bearings would almost
// coincide in the picture: beside 1000 and 1000, 4 is refused and 5 accepted.
bool TShaft3DModel::DistancesValid(double d1, double d2, double d3)
{
    if (d1 == 0 || d2 == 0 || d3 == 0)
        return false;
    return d1 > (d2 + d3) / 500 && d2 > (d1 + d3) / 500 && d3 > (d1 + d2) / 500;
}

// Nothing is checked here. Layout divides by the sum of the distances, so they should have passed
// DistancesValid.
void TShaft3DModel::SetDistances(double d1, double d2, double d3)
{
    Dist = {0, d1, d2, d3};
    PlaceShaft();
}

// The coupling must stand strictly between bearings 2 and 3, as each half of the shaft needs two
// bearings of its own.
bool TShaft3DModel::MuftaAllowed() const { return PodshCount == 4 && Dist[1] < Cursor && Cursor < Dist[1] + Dist[2]; }

// ---------------------------------------------------------------- smoothing

void TShaft3DModel::SmoothSignals(int n)
{
    // A moving mean over n samples, written back into the signals, so repeated calls smooth
    // further and the raw samples return on a reload alone. For n = 3 sample i averages i-1..i+1,
    // for n = 4 i-2..i+1. The first and last h samples keep their values, and a record of 2h
    // samples or fewer is left as it is.
    n = std::clamp(n, 2, 100);
    const int h = (n + 1) / 2;
    for (int k = 1; k <= PodshCount; ++k)
        for (auto *sig : {&SigY[std::size_t(k)], &SigX[std::size_t(k)]}) {
            std::vector<std::int16_t> &s = *sig;
            const int count = std::min(SampleCount, int(s.size()));
            if (count <= 2 * h)
                continue;
            // The means go to a separate buffer first, so that later windows still read unsmoothed
            // samples. It is indexed from 1 like the samples.
            std::vector<std::int16_t> t(std::size_t(count + 1), 0);
            for (int i = h + 1; i <= count - h; ++i) {
                double sum = 0;
                for (int j = i + h - n; j <= i + h - 1; ++j)
                    sum += s[std::size_t(j - 1)];
                t[std::size_t(i)] = std::int16_t(Nint(sum / n));
            }
            for (int i = h + 1; i <= count - h; ++i)
                s[std::size_t(i - 1)] = t[std::size_t(i)];
        }
}

// ---------------------------------------------------------------- the frame

TShaftSpline TShaft3DModel::SplineAt(bool vertical, int part, int index) const
{
    // part 0: the whole shaft through the bearings; 1, 2: the shaft halves of the coupling.
    auto value = [&](int k) { return vertical ? Yv(k, index) : Xh(k, index); };
    // Parts 1 and 2 use the coupling ends stored in the model, so CalcMuftaEnds must have run for
    // the same index.
    const double zc = Zs(MuftaPos);
    if (part == 1)
        return TShaftSpline({double(PodshZ(1)), double(PodshZ(2)), zc}, {value(1), value(2), EndValue(vertical, 1)});
    if (part == 2)
        return TShaftSpline({zc, double(PodshZ(3)), double(PodshZ(4))}, {EndValue(vertical, 2), value(3), value(4)});
    std::vector<double> x, y;
    for (int k = 1; k <= PodshCount; ++k) {
        x.push_back(PodshZ(k));
        y.push_back(value(k));
    }
    return TShaftSpline(x, y);
}

double TShaft3DModel::EndValue(bool vertical, int half) const
{
    if (vertical)
        return half == 1 ? MuftaEndY1 : MuftaEndY2;
    return half == 1 ? MuftaEndX1 : MuftaEndX2;
}

// Displaces the shapes for one sample. The shifts are added to Base, not to the last frame, so
// they do not pile up from sample to sample. An index outside the record leaves the frame
// unchanged.
void TShaft3DModel::CalcFrame(int index)
{
    if (!(PointCount > 1 && OkCount > 1) || index < 1 || index > kMaxSamples || index > SampleCount)
        return;
    Previous = Current;
    for (int k = 1; k <= PodshCount; ++k) {
        // Signal units times Gain give view units: 200 at a gain of 0.05 moves the bearing by 10.
        const double dx = Nint(Xh(k, index) * Gain), dy = Nint(Yv(k, index) * Gain);
        for (std::size_t j = 0; j < 8; ++j) {
            const TPoint3D &b = Base.PodshOct[std::size_t(k)][j];
            Current.PodshOct[std::size_t(k)][j] = {Moved(b.x, dx), Moved(b.y, dy), b.z};
        }
    }
    const bool coupled = MuftaOn && PodshCount == 4;
    const TShaftSpline sv = SplineAt(true, 0, index);
    const TShaftSpline sh = SplineAt(false, 0, index);
    if (!coupled)
        for (std::size_t t = 1; t <= 4; ++t)
            for (std::size_t j = 0; j < 25; ++j) {
                const TPoint3D &b = Base.Tube[t][j];
                Current.Tube[t][j] = {Moved(b.x, Nint(sh(b.z) * Gain)), Moved(b.y, Nint(sv(b.z) * Gain)), b.z};
            }
    // Has to come before the splines of the two halves, which end in the values it stores. Without
    // a coupling it does nothing.
    CalcMuftaEnds(index);
    TShaftSpline secV = sv, secH = sh;
    if (coupled) {
        const TShaftSpline r1v = SplineAt(true, 1, index), r1h = SplineAt(false, 1, index);
        const TShaftSpline r2v = SplineAt(true, 2, index), r2h = SplineAt(false, 2, index);
        auto bend = [&](std::array<TRotorLine, 5> &cur, const std::array<TRotorLine, 5> &base, const TShaftSpline &v, const TShaftSpline &h) {
            for (std::size_t t = 1; t <= 4; ++t)
                for (std::size_t m = 0; m < 12; ++m) {
                    const TPoint3D &b = base[t][m];
                    const double z = base[1][m].z;
                    cur[t][m] = {Moved(b.x, Nint(h(z) * Gain)), Moved(b.y, Nint(v(z) * Gain)), b.z};
                }
        };
        bend(Current.Rotor1, Base.Rotor1, r1v, r1h);
        bend(Current.Rotor2, Base.Rotor2, r2v, r2h);
        // Both faces share one z but follow their own half, so the offset between the halves shows
        // as two shifted octagons.
        for (std::size_t f = 1; f <= 2; ++f) {
            const TShaftSpline &v = f == 1 ? r1v : r2v, &h = f == 1 ? r1h : r2h;
            for (std::size_t j = 0; j < 8; ++j) {
                const TPoint3D &b = Base.MuftaFace[f][j];
                Current.MuftaFace[f][j] = {Moved(b.x, Nint(h(b.z) * Gain)), Moved(b.y, Nint(v(b.z) * Gain)), b.z};
            }
        }
        // A cursor exactly at the coupling belongs to the second half, as in SectionValue.
        secV = Cursor >= MuftaPos ? r2v : r1v;
        secH = Cursor >= MuftaPos ? r2h : r1h;
    }
    const int zcur = CursorZ();
    const double dy = Nint(secV(zcur) * Gain), dx = Nint(secH(zcur) * Gain);
    for (std::size_t j = 0; j < 8; ++j) {
        const TPoint3D &b = Base.SecOct[j];
        Current.SecOct[j] = {Moved(b.x, dx), Moved(b.y, dy), b.z};
    }
}

// Extends the straight line through the two bearings of each half to the coupling, then pulls the
// ends together if they lie further apart than Gap allows. With bearings at -300 and -100 holding
// 10 and 20, a coupling at 0 gives the first half an end of 25.
void TShaft3DModel::CalcMuftaEnds(int index)
{
    if (!MuftaOn || Gap == 0 || index < 1 || PodshCount != 4)
        return;
    const double z1 = PodshZ(1), z2 = PodshZ(2), z3 = PodshZ(3), z4 = PodshZ(4), zc = Zs(MuftaPos);
    // The limit per axis: when both axes reach it, the offset of the ends is Gap * 1000. A Gap of
    // 0.1 allows about 70.7 on each.
    const double allowed = Gap * 1000 / 1.4142135623730951;
    for (bool vertical : {true, false}) {
        auto v = [&](int k) { return vertical ? Yv(k, index) : Xh(k, index); };
        // Bearings at one place (a picture too narrow for a short span) leave the line flat.
        const double e1 = z1 != z2 ? (zc - z1) / (z1 - z2) * (v(1) - v(2)) + v(1) : v(1);
        const double e2 = z3 != z4 ? (zc - z3) / (z3 - z4) * (v(3) - v(4)) + v(3) : v(3);
        const double d = std::fabs(e1 - e2);
        double end1 = e1, end2 = e2;
        if (allowed < d) {
            const double excess = d - allowed;
            // Shares the excess by the place of the coupling between bearings 2 and 3, so the half
            // with the shorter overhang gives way less. Ends of 100 and 0 with 70 allowed have an
            // excess of 30; a third of the way from bearing 2 they become 90 and 20.
            const double s = z3 != z2 ? excess * std::fabs(zc - z2) / std::fabs(z3 - z2) : excess / 2;
            const double r = excess - s;
            if (e1 > e2) {
                end1 = e1 - s;
                end2 = e2 + r;
            } else {
                end1 = e1 + s;
                end2 = e2 - r;
            }
        }
        (vertical ? MuftaEndY1 : MuftaEndX1) = end1;
        (vertical ? MuftaEndY2 : MuftaEndX2) = end2;
    }
}

// Runs through the whole record and leaves the coupling ends of the last sample behind, so a
// caller must follow it with CalcFrame to get those of the current one.
void TShaft3DModel::CalcMuftaScale()
{
    double mY = 0, mX = 0;
    for (int c = 1; c <= SampleCount; ++c) {
        CalcMuftaEnds(c);
        mY = std::max({mY, std::fabs(MuftaEndY1), std::fabs(MuftaEndY2)});
        mX = std::max({mX, std::fabs(MuftaEndX1), std::fabs(MuftaEndX2)});
    }
    // The largest deflection in either direction is mapped to 45: a maximum of 90 gives a scale of
    // 0.5.
    const double m = std::max(mY, mX);
    // A record whose coupling ends never leave the centre keeps both circles there.
    MuftaScale = m > 0 ? 45 / m : 0;
}

// The displacement at the cursor in signal units, horizontal as x and vertical as y, without Gain.
// The nodes are the true distances along the shaft, not the rounded view coordinates of CalcFrame.
// With the coupling on, it relies on the ends CalcFrame stored for the current Index.
QPointF TShaft3DModel::SectionValue() const
{
    const double d1 = Dist[1], d2 = Dist[2], d3 = Dist[3];
    auto value = [&](bool vertical, int k) { return vertical ? Yv(k, Index) : Xh(k, Index); };
    auto at = [&](bool vertical) {
        if (MuftaOn && PodshCount == 4) {
            if (Cursor >= MuftaPos)
                return TShaftSpline({MuftaPos, d1 + d2, d1 + d2 + d3}, {EndValue(vertical, 2), value(vertical, 3), value(vertical, 4)})(Cursor);
            return TShaftSpline({0, d1, MuftaPos}, {value(vertical, 1), value(vertical, 2), EndValue(vertical, 1)})(Cursor);
        }
        std::vector<double> x{0, d1}, y{value(vertical, 1), value(vertical, 2)};
        if (PodshCount >= 3) {
            x.push_back(d1 + d2);
            y.push_back(value(vertical, 3));
        }
        if (PodshCount >= 4) {
            x.push_back(d1 + d2 + d3);
            y.push_back(value(vertical, 4));
        }
        return TShaftSpline(x, y)(Cursor);
    };
    return {at(false), at(true)};
}

// ---------------------------------------------------------------- controls

void TShaft3DModel::RotateRight() { Yaw = Yaw < 0 ? Yaw + 3 : 0; }
// At -90 the shaft lies straight across the picture, and further turns to the left stay there.
void TShaft3DModel::RotateLeft() { Yaw = Yaw < -89 ? -90 : Yaw - 3; }
void TShaft3DModel::RotateUp() { Pitch = Pitch > 89 ? 90 : Pitch + 3; }
void TShaft3DModel::RotateDown() { Pitch = Pitch < -89 ? -90 : Pitch - 3; }

namespace {
// Steps of 0.05 added up stay on their decimals.
double Tidy(double g) { return std::round(g * 1e9) / 1e9; }
}  // namespace

void TShaft3DModel::GainPlus()
{
    // Steps of 0.05 up to 1.05, then steps of 1. GainMinus switches at 2 instead of 1, so it
    // retraces the same values: 1, 1.05, 2.05 and back. Without Tidy the added steps could land
    // just above 1 and take the large step too early.
    Gain = Tidy(Gain > 1 ? Gain + 1 : Gain + 0.05);
    if (Gain > 0.05)
        minusEnabled_ = true;
    CalcFrame(Index);
}

void TShaft3DModel::GainMinus()
{
    // There is no lower stop here: at 0.05 minusEnabled_ turns false, and another call would bring
    // the gain to 0.
    Gain = Tidy(Gain > 2 ? Gain - 1 : Gain - 0.05);
    if (Gain < 0.1)
        minusEnabled_ = false;
    CalcFrame(Index);
}

// A step that would reach or pass the left end is not made. The result tells whether the cursor
// moved in the view: at 0.31 view units a step many slow steps change nothing and return false. A
// fast move returns true in any case.
bool TShaft3DModel::CursorLeft(bool fast)
{
    const int before = CursorZ();
    const double step = fast ? 50 * CursorStep : CursorStep;
    if (step < Cursor) {
        Cursor -= step;
        // The cursor does not rest on the coupling itself but goes one small step further.
        if (Cursor == MuftaPos)
            Cursor -= CursorStep;
    }
    // The frame and the base octagon must carry the new z before CalcFrame, which takes the z of
    // the section from Base.
    const std::int16_t z = Sat(CursorZ());
    for (auto &p : SecFrame)
        p.z = z;
    for (auto &p : Base.SecOct)
        p.z = z;
    CalcFrame(Index);
    return fast || z != before;
}

bool TShaft3DModel::CursorRight(bool fast)
{
    const int before = CursorZ();
    const double step = fast ? 50 * CursorStep : CursorStep;
    // The mirror of CursorLeft: the cursor stays short of the right end.
    if (Total - step > Cursor) {
        Cursor += step;
        if (Cursor == MuftaPos)
            Cursor += CursorStep;
    }
    const std::int16_t z = Sat(CursorZ());
    for (auto &p : SecFrame)
        p.z = z;
    for (auto &p : Base.SecOct)
        p.z = z;
    CalcFrame(Index);
    return fast || z != before;
}

// Lays 12 points along each half. Their rounded spacing of length / 11.5 falls a little short of
// the end, so the last point is set to it directly: a half of 460 has steps of 40, its 11th point
// at 400 and its last at 460.
void TShaft3DModel::BuildMuftaShapes()
{
    const double l1 = W / Total * MuftaPos;
    const int s1 = Nint(l1 / 11.5);
    const double l2 = W - l1;
    const int s2 = Nint(l2 / 11.5);
    for (std::size_t t = 1; t <= 4; ++t) {
        const std::int16_t x = std::int16_t(kLines[t - 1][0]), y = std::int16_t(kLines[t - 1][1]);
        for (int m = 1; m <= 12; ++m) {
            Base.Rotor1[t][std::size_t(m - 1)] = {x, y, Sat(Nint((m - 1) * s1 - W / 2))};
            Base.Rotor2[t][std::size_t(m - 1)] = {x, y, Sat(Nint((m - 1) * s2 + l1 - W / 2))};
        }
        Base.Rotor1[t][11].z = Sat(Nint(W / Total * MuftaPos - W / 2));
        Base.Rotor2[t][11].z = Sat(PodshZ(4));
    }
    // The faces touch at rest; CalcFrame moves them apart.
    const std::int16_t zf = Sat(Nint(Zs(MuftaPos)));
    Base.MuftaFace[1] = Octagon(zf);
    Base.MuftaFace[2] = Octagon(zf);
    Current.Rotor1 = Base.Rotor1;
    Current.Rotor2 = Base.Rotor2;
    Current.MuftaFace = Base.MuftaFace;
}

void TShaft3DModel::MuftaOnAtCursor()
{
    if (!MuftaAllowed())
        return;
    MuftaPos = Cursor;
    MuftaOn = true;
    // One step back puts the cursor on the first half, off the coupling.
    Cursor -= CursorStep;
    const std::int16_t z = Sat(CursorZ());
    for (auto &p : SecFrame)
        p.z = z;
    for (auto &p : Base.SecOct)
        p.z = z;
    BuildMuftaShapes();
    // Needs MuftaOn and MuftaPos set above. It changes the coupling ends, which CalcFrame then
    // recalculates for the current sample.
    CalcMuftaScale();
    CalcFrame(Index);
}

void TShaft3DModel::MuftaOff()
{
    // Cleared before CalcFrame, which updates the tube again only when no coupling is on.
    MuftaOn = false;
    Current.Tube = Base.Tube;
    CalcFrame(Index);
}

void TShaft3DModel::SetGap(double gap)
{
    // Kept even with the coupling off, for the next time it is switched on.
    Gap = gap;
    if (!MuftaOn)
        return;
    CalcMuftaScale();
    CalcFrame(Index);
}

void TShaft3DModel::SetFreq(double hz)
{
    Freq = hz;
    DegPerSample = 360.0 * Freq * Dt;
    UpdateAngle();
}

void TShaft3DModel::UpdateAngle()
{
    // The first sample stands at angle 0 and later ones turn backwards. Whole turns are added in
    // one go: 3.6 degrees a sample at Index 251 gives -900, two turns are added and -180 remains.
    // Exactly -360 is left as it is.
    Angle = -DegPerSample * (Index - 1);
    if (Angle < -360)
        Angle += 360 * std::ceil((-360 - Angle) / 360);
    // The multiple may land a rounding step short.
    while (Angle < -360)
        Angle += 360;
}

// False at the first sample, with the frame untouched. Angle is not updated here; UpdateAngle does
// that from Index.
bool TShaft3DModel::StepBack()
{
    if (Index <= 1)
        return false;
    --Index;
    CalcFrame(Index);
    return true;
}

bool TShaft3DModel::StepForward()
{
    // The step ends at SampleCount - 1, and false tells the caller that the frame did not move.
    if (Index >= SampleCount - 1)
        return false;
    ++Index;
    CalcFrame(Index);
    return true;
}

}  // namespace shaft3d
