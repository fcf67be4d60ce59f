/*
 * Judges the filled peak tables of one signal against patterns typical of each bearing defect. A
 * rule looks at the envelope peaks, the direction peaks or both, compares them with the thresholds
 * in Levels, and writes a degree only when its pattern fits. Later rules read slots written by
 * earlier ones, so the call order is part of the result. Two rules also sum bands of the raw
 * direction spectrum, which must still be attached to the pass. FoldDefectDegrees afterwards cuts
 * direction degrees to 1 and merges both kinds.
 */
#include "Sabrel/DefectRules.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace {

// Named views of the tables, as the rules speak of them.
struct TRuleView {
    // A reference, so Dir and Extra write straight into the caller's tables.
    TDefectPass &p;
    double H(int s) const { return p.Bigs.RefAmp[1][std::size_t(s)]; }  // envelope shaft harmonics
    double O(int s) const { return p.Bigs.RefAmp[2][std::size_t(s)]; }  // outer race
    double I(int s) const { return p.Bigs.RefAmp[3][std::size_t(s)]; }  // inner race
    double R(int s) const { return p.Bigs.RefAmp[4][std::size_t(s)]; }  // twice the rolling element
    double a(int d, int s) const { return p.Bigs.HarmAmp[std::size_t(d)][1][std::size_t(s)]; }
    // The search sets this to 4% of the largest envelope peak of series 1 to 5; series 6 does not
    // raise it.
    double T() const { return p.Bigs.Levels[7]; }
    // Three times the mean line of the direction spectrum, and 0 for a direction that is switched
    // off.
    double N(int d) const { return p.Bigs.Levels[std::size_t(d)]; }
    double A(int d) const { return p.Bigs.Levels[std::size_t(3 + d)]; }
    double L(int i) const { return p.Bigs.Levels[std::size_t(i)]; }
    bool On(int d) const { return p.DirFlags[std::size_t(d)] != 0; }
    double &Dir(int d, int slot) { return p.Bigs.DirDefect[std::size_t(d)][std::size_t(slot)]; }
    double &Extra(int slot) { return p.Bigs.DefExtra[std::size_t(slot)]; }
};

// The even slots from..to (whole orders).
template <class F>
void EvenSlots(int from, int to, F f)
{
    for (int s = from; s <= to; s += 2)
        f(s);
}

double Largest(std::initializer_list<double> v) { return *std::max_element(v.begin(), v.end()); }

// The three directions' degree of a slot all become the largest of them.
void SpreadLargest(TRuleView &v, int slot)
{
    // Switched-off directions receive the value too; the fold skips them by their flag.
    const double m = std::max({v.Dir(1, slot), v.Dir(2, slot), v.Dir(3, slot)});
    for (int d = 1; d <= kSabrelDirs; ++d)
        v.Dir(d, slot) = m;
}

// The direction part that slots 9 and 11 share: band energies of the shaft harmonic bands.
void BandEnergyPart(TDefectPass &pass, int slot)
{
    TRuleView v{pass};
    const double fr = pass.ShaftFreq;
    const int n1 = int(pass.DirSpectrum.size());
    for (int d = 1; d <= kSabrelDirs; ++d) {
        if (!v.On(d))
            continue;
        // The range ends on the last line, where BandSum does not walk down, so this is everything
        // behind the peak near the second order. It must exceed 40% of the whole area.
        const double s1 = BandSum(pass, 2 * fr, (n1 - 1) * pass.Df1);
        if (!(s1 > 0.4 * v.A(d)))
            continue;
        int counted = 0;
        double e = 0;
        for (int h = 2; h <= 9; ++h) {
            const double sh = BandSum(pass, h * fr, (h + 1) * fr);
            if (sh > v.A(d) / 10) {
                ++counted;
                e = MaxReal(e, sh);
            }
        }
        // Two of the eight one-order bands must each hold over a tenth of the area. With area 10
        // and a largest band of 3 the degree is 0.6.
        if (counted >= 2 && v.A(d) > 0)
            v.Dir(d, slot) = 2 * e / v.A(d);
    }
}

}  // namespace

double MaxReal(double a, double b) { return a > b ? a : b; }

void TTop7::Insert(double v)
{
    // After seven values the first six entries are frozen and only the last can grow: 1 to 7
    // followed by 9 and 8 ends as 1 to 6 and 9, with the 8 dropped. A count of 7 therefore means
    // seven or more.
    if (n_ < 7)
        v_[std::size_t(n_++)] = v;
    else if (v > v_[6])
        // Once full, a new value only ever displaces the seventh entry, which after sorting is
        // the largest: the list keeps the six smallest values it met first. This is the rule as
        // the diagnosis was tuned with, so it stays.
        v_[6] = v;
    // Neighbour-swap passes until none is needed.
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (int i = 0; i + 1 < n_; ++i)
            if (v_[std::size_t(i)] > v_[std::size_t(i + 1)]) {
                std::swap(v_[std::size_t(i)], v_[std::size_t(i + 1)]);
                swapped = true;
            }
    }
}

double TTop7::Sum() const
{
    double s = 0;
    for (int i = 0; i < n_; ++i)
        s += v_[std::size_t(i)];
    return s;
}

void InsertTop7(TTop7 &list, double v) { list.Insert(v); }

double BandSum(const TDefectPass &pass, double fromFreq, double toFreq)
{
    const std::span<const double> x = pass.DirSpectrum;
    const long n1 = long(x.size());
    const double df = pass.Df1;
    // Also catches a NaN line spacing, which would pass a plain df <= 0 test.
    if (n1 < 2 || !(df > 0) || !std::isfinite(fromFreq) || !std::isfinite(toFreq))
        return 0;
    // Line numbers far outside the spectrum are pinned just outside it, so no cast overflows.
    auto line = [&](double f) {
        const double r = std::nearbyint(f / df) + 1;
        return long(std::clamp(r, -1.0, double(n1)));
    };
    auto X = [&](long i) { return x[std::size_t(i)]; };

    // Up from the start: over a rise (or flat), then down its fall to the valley behind it.
    long s = std::max(line(fromFreq), 1L);
    // A start on a falling flank skips this climb, so the peak it belongs to is left out as well.
    while (s + 1 <= n1 - 1 && !(X(s) > X(s + 1)))
        ++s;
    while (s + 1 <= n1 - 1 && X(s) > X(s + 1))
        ++s;

    // Down from the end: the same test on each line and the one above it; it stops on the line
    // just below the first peak it meets.
    long e = std::min(line(toFreq), n1 - 1);
    // An end on the last line has no upper neighbour to compare with and stays there.
    if (e >= 0) {
        while (e > 0 && e + 1 <= n1 - 1 && !(X(e) > X(e + 1)))
            --e;
        while (e > 0 && e + 1 <= n1 - 1 && X(e) > X(e + 1))
            --e;
    }
    double sum = 0;
    for (long i = std::max(s, 1L); i <= std::min(e, n1 - 1); ++i)
        sum += X(i);
    return s > e ? 0 : sum * df;
}

void CheckRingSkew(TDefectPass &pass)
{
    TRuleView v{pass};
    bool odd = true, even = true;
    for (int s = 3; s <= 21; s += 2)
        odd = odd && v.O(s) < v.T();
    // Slot 6 is left out because it is the second order itself, which must be more than twice each
    // of the others.
    for (int s : {4, 8, 10, 12, 14, 16, 18, 20, 22})
        even = even && 0.5 * v.O(6) > v.O(s);
    if (v.O(6) > v.T() && odd && even)
        v.Extra(1) = v.O(6);

    auto outer2 = [&](int d) { return pass.Bigs.HarmAmp[std::size_t(d)][2][6]; };
    // Rows of switched-off directions are zero, as is their noise level, so they cannot satisfy
    // this test.
    bool any = false;
    for (int d = 1; d <= kSabrelDirs; ++d)
        any = any || outer2(d) > v.N(d);
    if (!any)
        return;
    for (int d = 1; d <= kSabrelDirs; ++d) {
        if (!v.On(d))
            continue;
        // The noise level is not negative, so a first shaft order above it is also a nonzero
        // divisor. If that order is lost in noise, the degree is simply 1.
        if (v.a(d, 4) > v.N(d))
            v.Dir(d, 1) = outer2(d) / v.a(d, 4);
        else if (outer2(d) > v.N(d))
            v.Dir(d, 1) = 1;
    }
}

void CheckRadialPreload(TDefectPass &pass)
{
    TRuleView v{pass};
    const double t = v.T();
    // The even orders 2, 4 and 6 must stand above their odd neighbours and fall from one to the
    // next.
    if (v.H(4) > t && v.H(8) > t && v.H(6) > v.H(4) && v.H(6) > v.H(8) && v.H(10) < v.H(6) && v.H(12) > t && v.H(10) > v.H(8) &&
        v.H(10) > v.H(12) && v.H(14) < v.H(10) && v.H(14) > v.H(12) && v.H(14) > v.H(16))
        v.Extra(2) = v.H(6);

    // Radial preload shows across the shaft, so only directions 1 and 2 are judged; while the axial
    // signal alone is searched the slot gets no direction degree.
    if (!(v.a(1, 6) > v.N(1) || v.a(2, 6) > v.N(2)))
        return;
    for (int d = 1; d <= 2; ++d) {
        if (!v.On(d))
            continue;
        if (v.a(d, 4) > v.N(d))
            v.Dir(d, 2) = v.a(d, 6) / v.a(d, 4);
        else if (v.a(d, 6) > v.N(d))
            v.Dir(d, 2) = 1;
    }
    // The larger radial degree also goes to direction 3, although that direction is not judged.
    const double m = v.Dir(1, 2) > v.Dir(2, 2) ? v.Dir(1, 2) : v.Dir(2, 2);
    for (int d = 1; d <= kSabrelDirs; ++d)
        v.Dir(d, 2) = m;
}

void CheckRingSlip(TDefectPass &pass)
{
    TRuleView v{pass};
    if (!(0.4 * v.H(4) > v.T()))
        return;
    TTop7 list;
    EvenSlots(6, 22, [&](int s) {
        if (v.H(s) > 0.4 * v.H(4))
            InsertTop7(list, v.H(s));
    });
    // At least seven of the nine orders 2 to 10 passed. list[1] is the smallest of the first
    // seven, so the first order is replaced only when all seven exceed it.
    if (list.Count() == 7)
        v.Extra(3) = v.H(4) > list[1] ? v.H(4) : list[1];

    for (int d = 1; d <= kSabrelDirs; ++d) {
        const double a4 = v.a(d, 4);
        // The first order must reach twenty times the noise level.
        if (!v.On(d) || 0.05 * a4 < v.N(d))
            continue;
        // The list still holds the envelope values or those of the previous direction. The degree
        // below is the mean of the first order and the seven entries relative to the first: 10
        // with seven fives gives 45 / 10 / 8 = 0.5625.
        list.Clear();
        EvenSlots(6, 22, [&](int s) {
            if (v.a(d, s) > 0.4 * a4)
                InsertTop7(list, v.a(d, s));
        });
        // a4 > 0 keeps the division sound on a spectrum without noise (N(d) = 0).
        if (list.Count() == 7 && v.a(d, 3) > 0.05 * a4 && v.a(d, 5) > 0.05 * a4 && a4 > 0)
            v.Dir(d, 3) = (a4 + list.Sum()) / a4 / 8;
    }
    SpreadLargest(v, 3);
}

void CheckHousingLoose(TDefectPass &pass)
{
    TRuleView v{pass};
    for (int d = 1; d <= kSabrelDirs; ++d) {
        if (!v.On(d))
            continue;
        const double n = v.N(d), a4 = v.a(d, 4);
        if (!(a4 > n && v.a(d, 6) > n && v.a(d, 8) > n && v.a(d, 3) > n) || !(a4 > 0))
            continue;
        // Orders 4 to 10 must each stay under a tenth of the first, so only the first three carry
        // the pattern.
        bool low = true;
        EvenSlots(10, 22, [&](int s) { low = low && 0.1 * a4 > v.a(d, s); });
        if (low)
            v.Dir(d, 4) = (v.a(d, 6) + v.a(d, 8)) / a4;
    }
}

void CheckRubbing(TDefectPass &pass)
{
    TRuleView v{pass};
    for (int d = 1; d <= kSabrelDirs; ++d) {
        if (!v.On(d))
            continue;
        // Starts at the third order; the largest band of orders 3 to 10 decides. It must exceed a
        // fifth of the area, so a degree written here is above 0.4.
        double e = pass.Bigs.HarmBand[std::size_t(d)][1][8];
        EvenSlots(10, 22, [&](int s) { e = MaxReal(e, pass.Bigs.HarmBand[std::size_t(d)][1][std::size_t(s)]); });
        const double n = v.N(d);
        if (v.A(d) > 0 && v.a(d, 3) > n && v.a(d, 5) > n && v.a(d, 7) > n && v.a(d, 9) > n && e > 0.2 * v.A(d))
            v.Dir(d, 5) = 2 * e / v.A(d);
    }
}

void CheckClearance(TDefectPass &pass)
{
    TRuleView v{pass};
    for (int d = 1; d <= kSabrelDirs; ++d) {
        const double a4 = v.a(d, 4), n = v.N(d);
        if (!v.On(d) || !(a4 > n))
            continue;
        double e = a4, sum = a4;
        // The first order counts itself, so five more orders above 30% of it are needed, at least
        // one of them higher than it. A first order of 10 and five of 12 give 70 / 10 / 6, about
        // 1.17, which the fold cuts to 1.
        int count = 1;
        EvenSlots(6, 22, [&](int s) {
            if (v.a(d, s) > 0.3 * a4) {
                e = MaxReal(e, v.a(d, s));
                sum += v.a(d, s);
                ++count;
            }
        });
        if (count >= 6 && e > a4 && a4 > n && v.a(d, 3) < n && v.a(d, 5) < n && a4 > 0)
            v.Dir(d, 7) = sum / a4 / count;
    }
}

void CheckOuterWear(TDefectPass &pass)
{
    TRuleView v{pass};
    const double t = v.T();
    // Unlike most loops here this one steps by one, so half orders are checked along with whole
    // ones.
    bool high = true;
    for (int s = 11; s <= 22; ++s)
        high = high && v.O(s) < t;
    // Slot 10 (fourth order) is not examined.
    if (v.O(4) > t && v.O(3) < t && v.O(5) < t && v.O(7) < t && v.O(9) < t && 0.8 * v.O(4) > v.O(6) && 0.8 * v.O(6) > v.O(8) && high)
        v.Extra(8) = v.O(4);
}

void CheckInnerWear(TDefectPass &pass)
{
    TRuleView v{pass};
    const double t = v.T();
    // Inner-race or roller pits bar only the envelope part; the direction part below still runs.
    if (v.Extra(13) == 0 && v.Extra(14) == 0) {
        if (v.H(4) > t && v.H(6) > t && v.H(8) > t && v.H(10) > t && v.H(12) > t && (v.H(6) < v.H(4) || v.H(8) < v.H(4)) &&
            (v.H(8) < v.H(6) || v.H(10) < v.H(6)) && (v.H(10) < v.H(8) || v.H(12) < v.H(8)))
            v.Extra(10) = Largest({v.H(4), v.H(6), v.H(8), v.H(10), v.H(12)});
    }

    for (int d = 1; d <= kSabrelDirs; ++d) {
        const double n = v.N(d);
        if (!v.On(d) || !(v.a(d, 4) > n && v.a(d, 6) > n && v.a(d, 8) > n))
            continue;
        // P[1..n], with one zero entry beyond the last one.
        std::array<double, 12> p{};
        int count = 0;
        for (int s : {4, 6, 8})
            p[std::size_t(++count)] = v.a(d, s);
        EvenSlots(10, 22, [&](int s) {
            if (v.a(d, s) > n)
                p[std::size_t(++count)] = v.a(d, s);
        });
        const double largest = *std::max_element(p.begin() + 1, p.begin() + 1 + count);
        // The first order must be the largest, which also rules out a rise at the second entry, so
        // the loop below can start at the third.
        if (count < 6 || !(std::fabs(largest - p[1]) < 1e-7))
            continue;
        bool pass_ = true;
        // One step up of at most 20% of the first order is tolerated if the next entry does not
        // rise again: 10, 6, 7.5, 7 passes. The zero behind the last entry lets p[k + 1] be read
        // there.
        for (int k = 3; k <= count && pass_; ++k)
            if (p[std::size_t(k)] > p[std::size_t(k - 1)])
                pass_ = p[std::size_t(k)] - p[std::size_t(k - 1)] <= 0.2 * p[1] && !(p[std::size_t(k + 1)] > p[std::size_t(k)]);
        if (pass_)
            v.Dir(d, 10) = (v.a(d, 6) + v.a(d, 8)) / v.a(d, 4);
    }
}

void CheckOuterPits(TDefectPass &pass)
{
    TRuleView v{pass};
    const double t = v.T();
    if (v.O(4) > t && v.O(6) > t && v.O(8) > t && v.O(10) > t && v.O(12) > t)
        v.Extra(12) = Largest({v.O(4), v.O(6), v.O(8)});
}

void CheckInnerPits(TDefectPass &pass)
{
    TRuleView v{pass};
    const double t = v.T();
    if (v.I(4) > t && v.I(6) > t && v.I(8) > t) {
        // Ten of fifteen shaft orders must be above the threshold: orders 1 to 10 from the table
        // and 11 to 15 from Levels.
        int count = 0;
        EvenSlots(4, 22, [&](int s) { count += v.H(s) > t; });
        for (int i = 11; i <= 15; ++i)
            count += v.L(i) > t;
        if (count >= 10)
            v.Extra(13) = Largest({v.I(4), v.I(6), v.I(8)});
    }
    // Second chance when the shaft orders were too few: one of the higher inner-race orders may be
    // missing, but both sidebands, one shaft frequency either side of the first order, must be
    // present.
    if (v.Extra(13) == 0 && v.I(4) > t && (v.I(6) > t || v.I(8) > t) && v.L(9) > t && v.L(10) > t)
        v.Extra(13) = Largest({v.I(4), v.I(6), v.I(8)});
}

void CheckRollerPits(TDefectPass &pass)
{
    TRuleView v{pass};
    const double t = v.T();
    if (v.R(4) > t && v.R(6) > t && v.R(8) > t && (v.R(8) < v.R(4) || v.R(8) < v.R(6)))
        v.Extra(14) = Largest({v.R(4), v.R(6), v.R(8)});
}

void CheckOuterRolling(TDefectPass &pass)
{
    TRuleView v{pass};
    if (v.Extra(13) != 0 || v.Extra(14) != 0)
        return;
    const double t = v.T();
    bool high = true;
    // Orders 5 to 10 must vanish below the threshold, while orders 2, 3 and 4 stay under 70%, 40%
    // and 10% of the first.
    EvenSlots(12, 22, [&](int s) { high = high && v.H(s) < t; });
    if (v.H(4) > t && v.H(6) > t && v.H(8) > t && high && 0.7 * v.H(4) > v.H(6) && 0.4 * v.H(4) > v.H(8) && 0.1 * v.H(4) > v.H(10))
        v.Extra(15) = v.H(4);
}

void CheckRollerWear(TDefectPass &pass)
{
    TRuleView v{pass};
    const TSeriesTable &ref = pass.Bigs.RefAmp;
    // Reads the results of outer rolling, preload, inner wear and slip, so this rule gives a
    // different answer if it runs before them. The band part at the end does not depend on this
    // test.
    bool clean = v.Extra(15) == 0 && v.Extra(2) == 0 && v.Extra(10) == 0 && v.Extra(3) == 0;
    for (int d = 1; d <= kSabrelDirs; ++d)
        clean = clean && v.Dir(d, 10) == 0 && v.Dir(d, 2) == 0 && v.Dir(d, 3) == 0;
    if ((ref[6][4] > v.T() || ref[5][4] > v.T()) && clean)
        v.Extra(9) = MaxReal(ref[5][4], ref[6][4]);
    BandEnergyPart(pass, 9);
}

void CheckFrictionGroup(TDefectPass &pass)
{
    TRuleView v{pass};
    const double t = v.T();
    // These are the outer-race frequency plus the shaft, inner-race, cage and doubled
    // rolling-element frequencies; one above the threshold is enough.
    if (v.L(16) > t || v.L(17) > t || v.L(18) > t || v.L(19) > t)
        v.Extra(11) = Largest({v.L(16), v.L(17), v.L(18), v.L(19)});
    BandEnergyPart(pass, 11);
}

void RunDefectRules(TDefectPass &pass)
{
    // The rules do not reset their slots when a pattern fails. The tables must come in cleared, as
    // the search does, or an old degree would pass for a new finding.
    CheckRingSkew(pass);
    CheckRadialPreload(pass);
    CheckRingSlip(pass);
    CheckHousingLoose(pass);
    CheckRubbing(pass);
    CheckClearance(pass);
    CheckOuterWear(pass);
    CheckInnerPits(pass);
    CheckRollerPits(pass);
    CheckInnerWear(pass);
    CheckOuterPits(pass);
    CheckOuterRolling(pass);
}
