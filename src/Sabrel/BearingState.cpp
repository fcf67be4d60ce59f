/*
 * Turns the numbers of a finished bearing diagnosis into what is displayed and printed. ShowGauge
 * scales defects against their thresholds, combines them into element gauges by root sum of
 * squares, and combines five element gauges into the state value. That value goes into
 * ResidualResource as s0, the resource goes through StateScore, and StateColor and StateText grade
 * the score. The functions share no state, so the caller must keep this order itself.
 */
#include "Sabrel/BearingState.h"

#include "core/ResText.h"

#include <algorithm>
#include <cmath>

namespace {

// Whole numbers as the display rounds them: halves to the even neighbour, kept inside int.
int RoundInt(double x)
{
    // nearbyint and clamp would pass NaN on to the int cast, so infinities are pinned here and NaN
    // becomes 0.
    if (!std::isfinite(x))
        return x > 0 ? 1000000000 : (x < 0 ? -1000000000 : 0);
    return int(std::clamp(std::nearbyint(x), -1e9, 1e9));
}

// The share of a weight that a value between its yellow and red levels carries: none below
// yellow, all of it above red, linear between (equal levels make a step at the level).
double Share(double weight, double value, double yellow, double red)
{
    if (value < yellow)
        return 0;
    if (value > red)
        return weight;
    // With equal levels only a value exactly on the level gets this far; it carries nothing, and
    // the division by zero below is avoided.
    if (red <= yellow)
        return value > yellow ? weight : 0;
    return weight * (value - yellow) / (red - yellow);
}

}  // namespace

double RelativeDefect(const std::array<double, 16> &defect, const TPorog &porog, int k)
{
    // The threshold is the divisor, so a slot without a positive one counts as 0. A defect of 0.4
    // with threshold 8 gives 0.5.
    if (k < 1 || k > 15 || porog[std::size_t(k)] <= 0)
        return 0;
    return defect[std::size_t(k)] / porog[std::size_t(k)] * 10;
}

TGaugeValue ShowGauge(int code, const std::array<double, 16> &defect, const TPorog &porog, const std::array<int, 5> &elements)
{
    // r_k: the defect over its threshold (in the thresholds' tenths).
    auto r = [&](int k) { return RelativeDefect(defect, porog, k) / 10; };
    auto sq = [](double v) { return v * v; };
    TGaugeValue g;
    // An unknown code keeps this 0 and shows as an empty Lime bar.
    int c = 0;
    if (code >= 1 && code <= 15)
        c = RoundInt(r(code) * 1000);
    else if (code == kGaugeOuterRing)
        c = RoundInt(1000 * std::sqrt(sq(r(8)) + sq(r(11) / 4) + sq(r(12)) + sq(r(7) / 3) + sq(r(15))));
    else if (code == kGaugeInnerRing)
        c = RoundInt(1000 * std::sqrt(sq(r(10)) + sq(r(11) / 4) + sq(r(13)) + sq(r(7) / 3)));
    else if (code == kGaugeRolling)
        c = RoundInt(1000 * std::sqrt(sq(r(9)) / 2 + sq(r(11) / 4) + sq(r(14)) + sq(r(7) / 3)));
    else if (code == kGaugeCage)
        c = RoundInt(1000 * std::sqrt(sq(r(9)) / 2 + sq(r(11) / 4)));
    else if (code == kGaugeMounting)
        c = RoundInt(1000 * std::sqrt(sq(r(1)) + sq(r(2)) + sq(r(3)) + sq(r(4)) + sq(r(5))));
    else if (code == kGaugeState) {
        double s = 0;
        for (int p : elements)
            s += double(p) * p;
        // Element values 30 and 40 with three zeros give 100 - 50 = 50.
        c = 100 - RoundInt(std::sqrt(s));
    }

    if (c >= 100) {
        if (code == kGaugeState) {
            c = 100;
            g.Max = 100;
        } else {
            // For a defect, 100 means a tenth of the threshold number: 0.8 against threshold 8 is
            // already Red.
            g.Color = TGaugeColor::Red;
            g.Max = c;  // a full bar
        }
    } else {
        c = std::max(c, 0);
        if (code == kGaugeState)
            g.Color = c < 40 ? TGaugeColor::Red : (c < 63 ? TGaugeColor::Yellow : TGaugeColor::Lime);
        else if (c > 63)
            g.Color = TGaugeColor::Yellow;
        g.Max = 100;
    }
    g.Value = c;
    return g;
}

double ResidualResource(int s0, int kurtosis, const std::array<int, 4> &levels, const TDiagSettings &d)
{
    // The loss is zero from s0 = 63 up and the full weight from 39 down; 51 costs half. The inner
    // max keeps the clamp bounds ordered if the weight is negative.
    const double xOgb = std::clamp(d.VesOgb * (63 - s0) / 24.0, 0.0, std::max(d.VesOgb, 0.0));
    const double xExc = Share(d.VesExc, kurtosis, d.YelExcess, d.RedExcess);
    const std::array<std::pair<int, int>, 4> pairs = {
        std::pair<int, int>{d.YelDbSKZ, d.RedDbSKZ}, {d.YelPolos1, d.RedPolos1}, {d.YelPolos2, d.RedPolos2}, {d.YelPolos3, d.RedPolos3}};
    double x = 0;
    for (std::size_t j = 0; j < 4; ++j)
        x += Share(d.VesDb[j], levels[j], pairs[j].first, pairs[j].second);
    // Losses adding up to 0.6 leave (2 - 0.6) / 2 = 0.7.
    return std::max((2 - x - xExc - xOgb) / 2, 0.0);
}

int StateScore(double r, int yelZone)
{
    // With yelZone 20, a is 0.63 and b is 0.77, so r = 0.7 scores 12 + 39 = 51. When yelZone is 0
    // both limits coincide and the middle branch, which divides by b - a, is not reached.
    const double z = yelZone / 200.0;
    const double a = 0.7 * (1 - z), b = 0.7 * (1 + z);
    int s;
    if (r <= a)
        s = a > 0 ? RoundInt(r * 39 / a) : 0;
    else if (r <= b)
        s = RoundInt((r - a) * 24 / (b - a)) + 39;
    else
        s = b < 1 ? RoundInt((r - b) * 37 / (1 - b)) + 63 : 100;
    return std::clamp(s, 0, 100);
}

TGaugeColor StateColor(int s)
{
    if (s <= 39)
        return TGaugeColor::Red;
    if (s <= 63)
        return TGaugeColor::Yellow;
    return TGaugeColor::Lime;
}

int BandLevel(const TBearingDiagResult &r, int j) { return j >= 0 && j < 4 ? r.Band[std::size_t(j)] & 0xFF : 0; }

int MergedKurtosis(const std::array<TBearingDiagResult, 2> &results) { return std::max(results[0].Kurtosis, results[1].Kurtosis); }

QString StateText(int diagState)
{
    if (diagState < 40)
        return LoadResText(6833);
    if (diagState <= 63)
        return LoadResText(6832);
    return LoadResText(6831);
}

QString HundredthsText(int value)
{
    // The sign is written separately because -5 / 100 is 0 and would lose it; -5 gives "-0.05".
    const int v = std::abs(value);
    return QStringLiteral("%1%2.%3").arg(value < 0 ? QStringLiteral("-") : QString()).arg(v / 100).arg(v % 100, 2, 10, QChar(u'0'));
}

QString Fixed2(double value, int width) { return QString::number(value, 'f', 2).rightJustified(width, u' '); }
