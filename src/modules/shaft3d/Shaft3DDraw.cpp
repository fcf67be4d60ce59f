// The projection of the shaft model onto the screen and the lines of one full drawing.
#include "modules/shaft3d/Shaft3DModel.h"

#include <cmath>

namespace shaft3d {

// Turns the point by yaw about the vertical axis, then by pitch, and drops the depth. At yaw -90
// and pitch 0 a point at z = 100 lands 100 to the right of cx, so the shaft lies across the
// picture; at yaw 0 it lies along the line of sight. Screen y grows downwards, hence cy - y2.
QPoint Project(const TPoint3D &p, int yaw, int pitch, int cx, int cy)
{
    constexpr double rad = 0.017453292519943295;
    const double cy_ = std::cos(yaw * rad), sy = std::sin(yaw * rad);
    const double cp = std::cos(pitch * rad), sp = std::sin(pitch * rad);
    const int x1 = Nint(p.x * cy_ - p.z * sy);
    const int z1 = Nint(p.z * cy_ + p.x * sy);
    const int y2 = Nint(p.y * cp + z1 * sp);
    return {cx + x1, cy - y2};
}

TShaftPicture DrawShaft(const TShaft3DModel &m)
{
    TShaftPicture pic;
    auto P = [&](const TPoint3D &p) { return Project(p, m.Yaw, m.Pitch, m.Cx, m.Cy); };
    auto line = [&](const TPoint3D &a, const TPoint3D &b, TShaftColour c, bool dotted) { pic.Lines.push_back({P(a), P(b), c, dotted}); };
    auto closed = [&](const TOctagon &o, TShaftColour c, bool dotted) {
        for (std::size_t j = 0; j + 1 < 8; ++j)
            line(o[j], o[j + 1], c, dotted);
        // The loop joins neighbouring corners; this edge leads from the last corner back to the
        // first.
        line(o[7], o[0], c, dotted);
    };
    const int n = m.PodshCount;
    // The bearing crosses and the axis.
    for (int k = 1; k <= n; ++k) {
        const auto &c = m.PodshCross[std::size_t(k)];
        line(c[0], c[1], TShaftColour::Blue, false);
        line(c[2], c[3], TShaftColour::Blue, false);
    }
    line(m.Axis[0], m.Axis[1], TShaftColour::Blue, false);
    // Element 2 of a cross is the upper end of its vertical stroke; the label sits 20 pixels above
    // it at the first bearing.
    pic.LabelAt = P(m.PodshCross[1][2]) - QPoint(0, 20);
    // The section frame: square, then cross.
    const TOctagon &f = m.SecFrame;
    // Corners 0..3 form the square; 4..7 are the end points of two separate strokes.
    line(f[0], f[1], TShaftColour::Green, true);
    line(f[1], f[2], TShaftColour::Green, true);
    line(f[2], f[3], TShaftColour::Green, true);
    line(f[3], f[0], TShaftColour::Green, true);
    line(f[4], f[5], TShaftColour::Black, true);
    line(f[6], f[7], TShaftColour::Black, true);
    // The bearings and the shaft.
    for (int k = 1; k <= n; ++k)
        closed(m.Current.PodshOct[std::size_t(k)], TShaftColour::Red, false);
    // With the coupling on, two rotor halves of 12 points a line replace the tube of 25 points a
    // line. CalcFrame uses the same condition to decide which of the two it updates, so both
    // places must agree.
    if (m.MuftaOn && n == 4) {
        for (const auto *rotor : {&m.Current.Rotor1, &m.Current.Rotor2}) {
            const TShaftColour c = rotor == &m.Current.Rotor1 ? TShaftColour::Red : TShaftColour::Green;
            for (std::size_t t = 1; t <= 4; ++t)
                for (std::size_t j = 0; j + 1 < 12; ++j)
                    line((*rotor)[t][j], (*rotor)[t][j + 1], c, false);
        }
        closed(m.Current.MuftaFace[1], TShaftColour::Red, false);
        closed(m.Current.MuftaFace[2], TShaftColour::Green, false);
    } else {
        for (std::size_t t = 1; t <= 4; ++t)
            for (std::size_t j = 0; j + 1 < 25; ++j)
                line(m.Current.Tube[t][j], m.Current.Tube[t][j + 1], TShaftColour::Red, false);
    }
    // The cursor section.
    closed(m.Current.SecOct, TShaftColour::Black, true);
    return pic;
}

}  // namespace shaft3d
