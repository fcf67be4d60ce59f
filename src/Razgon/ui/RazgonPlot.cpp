/*
 * Turns the stored points of one channel into pixel positions, axis labels and texts, without
 * painting anything itself. Layout is the main path: it finds the scales over the valid points,
 * places the ticks, maps each enabled curve to pixels and finally looks up the marker on the last
 * curve. XOfSpeed and IndexAt convert between speed and x with the same 2-pixel margins, so a
 * point found under x agrees with the drawn curves. The view state is held by reference, and its
 * record must be set before these calls.
 */
#include "Razgon/ui/RazgonPlot.h"

#include "core/Helpers.h"
#include "core/ShortNumbers.h"
#include "core/SignalTypes.h"

#include <algorithm>
#include <cmath>

namespace {
const QColor kOrange(255, 128, 0);
constexpr int kTimeSignal = 2;

// The curves in drawing order, so that 1x lies on top; the 2x, 3x and RMS curves only for
// version 11.
struct TCurveKind {
    TRazgonTable Table;
    bool Phase;
    QColor Color;
    int Width;
    bool Version11Only;
    bool TRazgonViewState::*Shown;
};
// Layout appends curves in this order and puts the marker on the last one, so reordering the rows
// moves the marker as well as the overlap.
const TCurveKind kCurves[] = {
    {rtSkz, false, QColor(255, 0, 0), 3, true, &TRazgonViewState::ShowSkz},
    {rtPhase3, true, kOrange, 1, true, &TRazgonViewState::ShowF3},
    {rtAmpl3, false, Qt::black, 1, true, &TRazgonViewState::ShowA3},
    {rtPhase2, true, kOrange, 2, true, &TRazgonViewState::ShowF2},
    {rtAmpl2, false, Qt::black, 2, true, &TRazgonViewState::ShowA2},
    {rtPhase1, true, kOrange, 3, false, &TRazgonViewState::ShowF1},
    {rtAmpl1, false, Qt::black, 3, false, &TRazgonViewState::ShowA1},
};

// Ticks from lo to hi, at most a few hundred whatever the values are.
template <typename F>
void Ticks(int divisions, double lo, double hi, bool includeHi, F &&each)
{
    if (!std::isfinite(lo) || !std::isfinite(hi))
        return;
    double first = 0, step = 0;
    // Layout asks for 0 divisions in a small window: a width of 40 gives 36 / 120 = 0.3, rounded
    // to 0, so at least 1 is passed on.
    CalcAxisStep(std::max(divisions, 1), lo, hi, first, step);
    if (!(step > 0))
        return;
    // On a coast-down lo is the higher speed, so the larger end is the limit in either direction.
    const double top = std::max(lo, hi);
    for (int k = 0; k < 500; ++k) {
        const double t = first + k * step;
        if (includeHi ? t > top : t >= top)
            break;
        each(t);
    }
}
}  // namespace

int RoundEven(double v)
{
    if (!std::isfinite(v))
        return 0;
    // Clamping comes before the cast because converting a double beyond the int range is
    // undefined. With the default rounding mode 2.5 gives 2 and 3.5 gives 4.
    return int(std::nearbyint(std::clamp(v, -1e9, 1e9)));
}

double TRazgonPlotModel::DisplayPhase(double stored) const { return view_.Unwrap ? stored : NormalizeAngle(stored); }

bool TRazgonPlotModel::Valid(int i) const { return Value(rtAmpl1, i) >= 0; }

int TRazgonPlotModel::XOfSpeed(double speed, int width) const
{
    const std::vector<double> &s = view_.Record->Speed;
    const double first = s.front(), last = s.back();
    if (last == first)
        return 2;
    // Speeds from 600 to 3000 in a width of 604 put 1800 at 600 * 0.5 + 2 = 302. On a coast-down
    // both differences are negative, so the first point still lands at x = 2 and the last at width
    // - 2.
    return RoundEven((width - 4) * (speed - first) / (last - first) + 2);
}

int TRazgonPlotModel::XOf(int i, int width) const { return XOfSpeed(view_.Record->Speed[std::size_t(i - 1)], width); }

int TRazgonPlotModel::IndexAt(int x, int width) const
{
    const std::vector<double> &s = view_.Record->Speed;
    const int n = view_.Record->Points;
    // A width of 4 or less would make the divisor below zero or negative, so the first point is
    // answered; 0 means there are no points.
    if (n <= 1 || width <= 4)
        return n >= 1 ? 1 : 0;
    const double g = s.front() + double(x - 2) / (width - 4) * (s.back() - s.front());
    int best = 1;
    double distance = std::fabs(s[0] - g);
    for (int i = 2; i <= n; ++i) {
        const double d = std::fabs(s[std::size_t(i - 1)] - g);
        if (!(d < distance))
            break;
        best = i;
        distance = d;
    }
    return best;
}

QString TRazgonPlotModel::AmplUnit() const { return GetEdIzmText(channel_.Units[2]); }

QString TRazgonPlotModel::AmplText(double v) const { return FloatToShortText(5, v) + QLatin1Char(' ') + AmplUnit(); }

TRazgonPlotLayout TRazgonPlotModel::Layout(int width, int height, int marked) const
{
    TRazgonPlotLayout out;
    const TRazgonVibegRecord &r = *view_.Record;
    const int n = r.Points;
    if (n <= 0)
        return out;
    const bool v11 = !r.Version10;

    // Scales over the valid points.
    out.Factor = GetAmplFactor(kTimeSignal, channel_.Units[1]);
    double amax = -1000000, pmax = -1000000, pmin = 1000000;
    for (int i = 1; i <= n; ++i) {
        if (!Valid(i))
            continue;
        // Tables of hidden curves count too, so switching a curve on or off leaves the scale
        // unchanged.
        for (TRazgonTable t : {rtAmpl1, rtAmpl2, rtAmpl3, rtSkz})
            amax = std::max(amax, Value(t, i));
        for (TRazgonTable t : {rtPhase1, rtPhase2, rtPhase3}) {
            pmax = std::max(pmax, Value(t, i));
            pmin = std::min(pmin, Value(t, i));
        }
    }
    out.AmplMax = amax * out.Factor;
    if (out.AmplMax == 0)
        out.AmplMax = 1;
    out.AmplMin = 0;
    if (view_.Unwrap) {
        // Without a valid point the starting values of pmin and pmax lose against 0 and 360, so
        // the axis still gets a full turn. Stored phases from -90 to 400 widen it to exactly that
        // range.
        out.PhaseMin = std::min(pmin, 0.0);
        out.PhaseMax = std::max(pmax, 360.0);
    } else {
        out.PhaseMin = 0;
        out.PhaseMax = 360;
    }

    const int bottom = height - 20;
    const double span = height - 24;
    // A fraction of 0 lies 20 pixels above the lower edge and 1 lies 4 below the upper one: a
    // height of 224 gives 204 and 4.
    auto yOf = [&](double v) { return RoundEven(bottom - span * v); };

    // Speed axis.
    Ticks(std::min(10, RoundEven((width - 4) / 120.0)), r.Speed.front(), r.Speed.back(), false, [&](double t) {
        out.SpeedTicks.append({XOfSpeed(t, width), FloatToShortText(5, t) + QString::fromUtf8(" об/мин")});
    });
    // Phase axis, when a phase curve is asked for.
    out.PhaseAxis = view_.ShowF1 || view_.ShowF2 || view_.ShowF3;
    const int divisions = std::min(10, RoundEven((height - 22) / 40.0));
    if (out.PhaseAxis && out.PhaseMax > out.PhaseMin)
        Ticks(divisions, out.PhaseMin, out.PhaseMax, true, [&](double t) {
            out.PhaseTicks.append({yOf((t - out.PhaseMin) / (out.PhaseMax - out.PhaseMin)), QString::number(RoundEven(t)) + QString::fromUtf8("°")});
        });
    if (out.AmplMax > out.AmplMin)
        Ticks(divisions, out.AmplMin, out.AmplMax, true, [&](double t) {
            out.AmplTicks.append({yOf((t - out.AmplMin) / (out.AmplMax - out.AmplMin)), FloatToShortText(5, t) + QLatin1Char(' ') + AmplUnit()});
        });

    // Curves.
    for (const TCurveKind &k : kCurves) {
        if (!(view_.*k.Shown) || (k.Version11Only && !v11))
            continue;
        TRazgonCurve c{k.Table, k.Phase, k.Color, k.Width, {}, {}};
        for (int i = 1; i <= n; ++i) {
            if (!Valid(i))
                continue;
            double v;
            if (!k.Phase)
                v = (out.Factor * Value(k.Table, i) - out.AmplMin) / (out.AmplMax - out.AmplMin);
            else if (view_.Unwrap)
                v = out.PhaseMax > out.PhaseMin ? (DisplayPhase(Value(k.Table, i)) - out.PhaseMin) / (out.PhaseMax - out.PhaseMin) : 1;
            else
                v = DisplayPhase(Value(k.Table, i)) / 360;
            c.Points.append(QPoint(XOf(i, width), yOf(v)));
            // Skipped points make positions in Points differ from point numbers, so each number is
            // kept for the marker lookup: with points 1 to 3 invalid, point 5 is at position 1.
            c.Indices.append(i);
        }
        out.Curves.append(c);
    }

    // The marker: where the last curve drawn has the marked point.
    if (marked >= 1 && marked <= n) {
        out.Marker = true;
        out.MarkerAt = QPoint(XOf(marked, width), bottom);
        if (!out.Curves.isEmpty()) {
            const TRazgonCurve &last = out.Curves.last();
            // An invalid point is in no curve, so the lookup gives -1 and the marker stays at the
            // bottom of the plot at that point's x.
            const int at = last.Indices.indexOf(marked);
            if (at >= 0) {
                out.MarkerAt = last.Points[at];
                out.MarkerOnCurve = true;
            }
        }
    }
    return out;
}

QString TRazgonPlotModel::HintText(int i) const
{
    const TRazgonVibegRecord &r = *view_.Record;
    if (i < 1 || i > r.Points)
        return QString();
    QStringList lines{FloatToShortText(5, r.Speed[std::size_t(i - 1)]) + QString::fromUtf8(" об/мин")};
    auto harmonic = [&](const char *label, TRazgonTable a, TRazgonTable p) {
        lines << QString::fromUtf8(label) + AmplText(Value(a, i)) + QStringLiteral("  ") + QString::number(RoundEven(DisplayPhase(Value(p, i)))) +
                     QString::fromUtf8(" град");
    };
    harmonic(" 1-я: ", rtAmpl1, rtPhase1);
    if (!r.Version10) {
        harmonic(" 2-я: ", rtAmpl2, rtPhase2);
        harmonic(" 3-я: ", rtAmpl3, rtPhase3);
        lines << QString::fromUtf8(" СКЗ: ") + AmplText(Value(rtSkz, i));
    }
    return lines.join(QLatin1Char('\n'));
}

QString TRazgonPlotModel::CopyText() const
{
    const TRazgonVibegRecord &r = *view_.Record;
    const QString unit = AmplUnit();
    const QString tab(QLatin1Char('\t'));
    QString out = QString::fromUtf8("Об/мин") + tab + QString::fromUtf8("Ампл1, ") + unit + tab + QString::fromUtf8("Фаза1, град") + tab;
    if (!r.Version10)
        out += QString::fromUtf8("Ампл2, ") + unit + tab + QString::fromUtf8("Фаза2, град") + tab + QString::fromUtf8("Ампл3, ") + unit + tab +
               QString::fromUtf8("Фаза3, град") + tab + QString::fromUtf8("СКЗ, мм/сек") + tab;
    out += QStringLiteral("\r\n");
    auto num = [](double v) { return FloatToShortText(5, v); };
    for (int i = 1; i <= r.Points; ++i) {
        if (!Valid(i))
            continue;
        // The cells follow the header's order, and the extra columns depend on the same version
        // test in both places, so a change to one must be made in the other.
        out += num(r.Speed[std::size_t(i - 1)]) + tab + num(Value(rtAmpl1, i)) + tab + num(DisplayPhase(Value(rtPhase1, i))) + tab;
        if (!r.Version10)
            out += num(Value(rtAmpl2, i)) + tab + num(DisplayPhase(Value(rtPhase2, i))) + tab + num(Value(rtAmpl3, i)) + tab +
                   num(DisplayPhase(Value(rtPhase3, i))) + tab + num(Value(rtSkz, i)) + tab;
        out += QStringLiteral("\r\n");
    }
    return out;
}
