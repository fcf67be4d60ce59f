// Coupling rules judged from the two sides of a coupling (A before it, B after it) and the outer
// bearings L = A - 1 and R = B + 1 of the two machines: misalignment (111), lens (113), spring
// (117) and pin (118) couplings. The rigid, gear and torsion coupling rules (114..116) share
// their own pair analysis in CouplingPairRules.cpp.
#include "diagnosis/AgregatDiag.h"

#include "NewPsp/PspFile.h"

#include <algorithm>
#include <array>

namespace {

// The V/P ratio sign of a point: +1 when its vertical band weight exceeds the transverse one,
// -1 below 0.7 of it, 0 between, for a point without a band weight in either and for no point.
int RatioSign(const TAgregatDiag &diag, int p)
{
    if (p == 0)
        return 0;
    const double v = diag.BandWeight(p, 1), t = diag.BandWeight(p, 2);
    const double r = v == 0 || t == 0 ? 0.8 : v / t;
    return r > 1 ? 1 : r < 0.7 ? -1 : 0;
}

// A coupling pair with both outer bearings, the dominance of the shaft frequency at each point and
// whether the four vertical spectra carry phases.
struct TOuterQuad {
    int L = 0, A = 0, B = 0, R = 0;
    bool dL = false, dA = false, dB = false, dR = false;
    bool Phases = false;
};

TOuterQuad MakeQuad(const TAgregatDiag &diag, int L, int A, int B, int R, int s)
{
    TOuterQuad q{L, A, B, R};
    q.dL = diag.OneXDominant(L, s);
    q.dA = diag.OneXDominant(A, s);
    q.dB = diag.OneXDominant(B, s);
    q.dR = diag.OneXDominant(R, s);
    q.Phases = diag.DirFlags(L, 1) == 1 && diag.DirFlags(R, 1) == 1 && diag.DirFlags(A, 1) == 1 && diag.DirFlags(B, 1) == 1;
    return q;
}

// The vertical phase of point x read at the shaft-frequency line found for point y.
double PhaseAtLineOf(const TAgregatDiag &diag, int x, int y, int s)
{
    return diag.GetSpec(x, 1, 3, diag.FreqToLine(y, 1, diag.ShaftFreq[s], s));
}

// The weight of point x in direction d read at the shaft-frequency line found for point y.
double WeightAtLineOf(const TAgregatDiag &diag, int x, int y, int d, int s)
{
    return diag.GetSpec(x, d, 4, diag.FreqToLine(y, d, diag.ShaftFreq[s], s));
}

// The shaft-frequency weights of the points in the vertical and transverse directions.
double RadialOneXWeight(const TAgregatDiag &diag, std::initializer_list<int> points, int s)
{
    double sum = 0;
    for (int p : points)
        sum += diag.WeightAt(p, 1, 1, s) + diag.WeightAt(p, 2, 1, s);
    return sum;
}

// The knee pattern of a pair whose two coupling points are dominated by the shaft frequency: the
// phases across the coupling agree and one outer bearing follows its coupling point; without
// phases, or when the phases across the coupling differ, exactly one outer bearing is dominated.
bool KneePattern(const TAgregatDiag &diag, const TOuterQuad &q, int s)
{
    if (q.Phases && TAgregatDiag::PhaseClose(PhaseAtLineOf(diag, q.B, q.R, s), PhaseAtLineOf(diag, q.A, q.L, s)))
        return (q.dL && TAgregatDiag::PhaseClose(PhaseAtLineOf(diag, q.L, q.L, s), PhaseAtLineOf(diag, q.A, q.A, s))) ||
               (q.dR && TAgregatDiag::PhaseClose(PhaseAtLineOf(diag, q.R, q.L, s), PhaseAtLineOf(diag, q.B, q.A, s)));
    return q.dL != q.dR;
}

// The pendulum pattern of a pair whose outer bearings are dominated by the shaft frequency: the
// outer bearings swing together and one coupling point follows; without phases, or when the outer
// bearings differ, exactly one coupling point is dominated.
bool PendulumPattern(const TAgregatDiag &diag, const TOuterQuad &q, int s)
{
    if (q.dL && q.dR && q.Phases &&
        TAgregatDiag::PhaseClose(PhaseAtLineOf(diag, q.R, q.R, s), PhaseAtLineOf(diag, q.L, q.L, s)))
        return (q.dA && TAgregatDiag::PhaseClose(PhaseAtLineOf(diag, q.L, q.L, s), PhaseAtLineOf(diag, q.A, q.A, s))) ||
               (q.dB && TAgregatDiag::PhaseClose(PhaseAtLineOf(diag, q.R, q.L, s), PhaseAtLineOf(diag, q.B, q.B, s)));
    return q.dA != q.dB;
}

// An outer bearing that carries no share of the code yet takes factor x the score, radially,
// and axialFactor x that share axially.
void OuterShare(TAgregatDiag &diag, int p, int code, double factor, double axialFactor, int score)
{
    TDiagCell &c = diag.Results(p, code);
    if (c.Share != 0)
        return;
    c.Share = TAgregatDiag::ClampToByte(factor * score);
    c.V = c.P = c.Share;
    c.O = TAgregatDiag::ClampToByte(axialFactor * c.Share);
}

}  // namespace

void TAgregatDiag::Rule111(const TPspItem &item, psp::TPspFile &psp, int shaft)
{
    constexpr int code = 111;
    for (const TPointPair &pair : ItemPairs(item, shaft)) {
        const int A = pair.First, B = pair.Second;
        // Too little radial vibration against the norms to judge.
        const double radial = std::max({BandWeight(A, 2), BandWeight(A, 1), BandWeight(B, 1), BandWeight(B, 2)});
        if (0.2 * MaxDouble(PointNorm[B], PointNorm[A]) > radial)
            continue;
        const TOuterNeighbours outer = OuterNeighbours(psp, A, B);
        const int L = outer.Left, R = outer.Right;
        const int sAB = RatioSign(*this, A) + RatioSign(*this, B);
        const int sLR = RatioSign(*this, L) + RatioSign(*this, R);
        int pattern = 0;  // 1 vertical, 5 transverse
        if (L != 0 || R != 0) {
            if (sAB == 2 && sLR >= 1)
                pattern = 1;
            else if (sAB == -2 && sLR <= -1)
                pattern = 5;
        } else if (sAB == 2) {
            pattern = 1;
        } else if (sAB == -2) {
            pattern = 5;
        }
        if (pattern != 0)
            Flags(A, code) = Flags(B, code) = std::uint8_t(pattern);
        if (Flags(A, code) == 0 || Flags(B, code) == 0)
            continue;

        // A strong axial part against the radial ones over the pair and its outer bearings makes
        // the misalignment angular (1 -> 2, 5 -> 6; a flag already raised stays).
        std::vector<int> group;
        for (int p : {L, A, B, R})
            if (p != 0)
                group.push_back(p);
        double mV = 0, mP = 0, mO = 0;
        for (int p : group) {
            mV += BandWeight(p, 1);
            mP += BandWeight(p, 2);
            mO += BandWeight(p, 3);
        }
        mV /= double(group.size());
        mP /= double(group.size());
        mO /= double(group.size());
        if (!(0.7 * (mV + mP) / 2 > mO))
            for (int p : {A, B})
                if (const int f = Flags(p, code); f == 1 || f == 5)
                    Flags(p, code) = std::uint8_t(f + 1);
        const int flag = Flags(A, code);

        bool strong = flag == 2;
        if (flag == 6) {
            strong = true;
            for (int p : {A, B})
                for (int d = 1; d <= 3; ++d)
                    for (int k = 1; k <= 3; ++k)
                        strong = strong && WeightShareAbove(p, d, k, 0.15, shaft);
        }

        // The second and third harmonics' part of the first three.
        double all = 0, high = 0;
        for (int p : {A, B})
            for (int d = 1; d <= 3; ++d)
                for (int k = 1; k <= 3; ++k) {
                    const double w = WeightAt(p, d, k, shaft);
                    all += w;
                    if (k >= 2)
                        high += w;
                }
        TDiagCell &a = Results(A, code);
        TDiagCell &b = Results(B, code);
        a.Degree = all == 0 ? 0 : ClampToByte(100 * high / all);
        if (!strong)
            a.Degree = ClampToByte(0.6 * a.Degree);
        b.Degree = a.Degree;
        a.Share = ClampToByte(1.4 * a.Degree);
        b.Share = ClampToByte(1.4 * b.Degree);
        if (L != 0 && Results(L, code).Share == 0)
            Results(L, code).Share = ClampToByte(0.5 * a.Degree);
        if (R != 0 && Results(R, code).Share == 0)
            Results(R, code).Share = ClampToByte(0.5 * b.Degree);

        const bool vertical = flag == 1 || flag == 2;
        const bool transverse = flag == 5 || flag == 6;
        for (TDiagCell *c : {&a, &b}) {
            if (vertical) {
                c->V = ClampToByte(1.5 * c->Degree);
                c->P = ClampToByte(0.4 * c->Degree);
                c->O = ClampToByte(0.9 * c->Degree);
            } else if (transverse) {
                c->V = ClampToByte(0.4 * c->Degree);
                c->P = ClampToByte(1.5 * c->Degree);
                c->O = ClampToByte(0.9 * c->Degree);
            }
        }
        // An outer bearing without directions of its own takes 0.3 of its coupling point's.
        auto outerDirections = [&](int p, int from) {
            if (p == 0 || Results(p, code).V != 0)
                return;
            const TDiagCell src = Results(from, code);
            TDiagCell &c = Results(p, code);
            c.V = ClampToByte(0.3 * src.V);
            c.P = ClampToByte(0.3 * src.P);
            c.O = ClampToByte(0.3 * src.O);
        };
        outerDirections(L, A);
        outerDirections(R, B);
    }
}

void TAgregatDiag::Rule113(const TPspItem &item, psp::TPspFile &psp, int shaft)
{
    constexpr int code = 113;
    for (const TPointPair &pair : ItemPairs(item, shaft)) {
        const int A = pair.First, B = pair.Second;
        const TOuterNeighbours outer = OuterNeighbours(psp, A, B);
        if (outer.Left == 0 || outer.Right == 0)
            continue;
        const int L = outer.Left, R = outer.Right;
        const TOuterQuad q = MakeQuad(*this, L, A, B, R, shaft);
        auto setFlags = [&](int value) { Flags(A, code) = Flags(B, code) = std::uint8_t(value); };
        const double all = RadialOneXWeight(*this, {A, B, L, R}, shaft);
        TDiagCell &a = Results(A, code);
        TDiagCell &b = Results(B, code);

        // Pendulum.
        if (PendulumPattern(*this, q, shaft))
            setFlags(4);
        if (Flags(A, code) != 0) {
            // The coupling points' weights read at the outer bearings' shaft-frequency lines.
            double atOuter = 0;
            for (int d = 1; d <= 2; ++d)
                atOuter += WeightAtLineOf(*this, A, L, d, shaft) + WeightAtLineOf(*this, B, R, d, shaft);
            a.Degree = all == 0 ? 0 : ClampToByte(100 * atOuter / all);
            b.Degree = a.Degree;
            OuterShare(*this, L, code, 0.8, 0.4, a.Degree);
            OuterShare(*this, R, code, 0.8, 0.4, b.Degree);
        }

        // Knee, for a pair the pendulum left unflagged.
        if (Flags(A, code) == 0 && Flags(B, code) == 0 && q.dA && q.dB) {
            if (KneePattern(*this, q, shaft))
                setFlags(7);
            if (Flags(A, code) != 0) {
                a.Degree = all == 0 ? 0 : ClampToByte(100 * RadialOneXWeight(*this, {A, B}, shaft) / all);
                b.Degree = a.Degree;
                OuterShare(*this, L, code, 0.3, 0.3, a.Degree);
                OuterShare(*this, R, code, 0.3, 0.3, b.Degree);
            }
        }

        if (a.Degree != 0 && b.Degree != 0)
            for (TDiagCell *c : {&a, &b}) {
                c->Share = c->Degree;
                c->V = c->P = c->Share;
                c->O = ClampToByte(0.3 * c->Share);
            }
    }
}

void TAgregatDiag::Rule117(const TPspItem &item, psp::TPspFile &psp, int shaft)
{
    constexpr int code = 117;
    auto pairShares = [](TDiagCell &c) {
        c.Share = c.Degree;
        c.V = ClampToByte(0.7 * c.Share);
        c.P = c.Share;
        c.O = ClampToByte(0.4 * c.Share);
    };
    for (const TPointPair &pair : ItemPairs(item, shaft)) {
        const int A = pair.First, B = pair.Second;
        const TOuterNeighbours outer = OuterNeighbours(psp, A, B);
        if (outer.Left == 0 || outer.Right == 0)
            continue;
        const int L = outer.Left, R = outer.Right;
        const TOuterQuad q = MakeQuad(*this, L, A, B, R, shaft);
        TDiagCell &a = Results(A, code);
        TDiagCell &b = Results(B, code);

        // Knee.
        if (q.dA && q.dB && KneePattern(*this, q, shaft))
            Flags(A, code) = Flags(B, code) = 7;
        if (Flags(A, code) != 0 && Flags(B, code) != 0) {
            const double all = RadialOneXWeight(*this, {A, B, L, R}, shaft);
            a.Degree = all == 0 ? 0 : ClampToByte(100 * RadialOneXWeight(*this, {A, B}, shaft) / all);
            b.Degree = a.Degree;
            pairShares(a);
            pairShares(b);
        }
        if (Flags(A, code) != 0 || Flags(B, code) != 0)
            continue;

        // Worn elements: a comb of high harmonics peaking at the same multiple on both sides. Of
        // the multiples that qualify the last one wins; a later one must reach the best amplitude.
        auto peaksAt = [&](int d, int k, double best) {
            if (!(AmpAt(A, d, k, shaft) >= best || AmpAt(B, d, k, shaft) >= best))
                return false;
            for (int p : {A, B}) {
                for (int j = k - 1; j <= k + 1; ++j)
                    if (!WeightShareAbove(p, d, j, 0.05, shaft))
                        return false;
                if (!AmpGreater(p, d, p, d, k, k - 1, shaft) || !AmpGreater(p, d, p, d, k, k + 1, shaft))
                    return false;
            }
            return true;
        };
        double bestV = 0, bestP = 0;
        int kV = 0, kP = 0;
        for (int k = 8; k <= 25; ++k) {
            if (peaksAt(1, k, bestV)) {
                bestV = MaxDouble(AmpAt(A, 1, k, shaft), AmpAt(B, 1, k, shaft));
                kV = k;
            }
            if (peaksAt(2, k, bestP)) {
                bestP = MaxDouble(AmpAt(A, 2, k, shaft), AmpAt(B, 2, k, shaft));
                kP = k;
            }
        }
        if (kV == 0 && kP == 0)
            continue;
        Flags(A, code) = std::uint8_t(Flags(A, code) + 20);
        Flags(B, code) = std::uint8_t(Flags(B, code) + 20);
        double band = 0;
        if (kV != 0)
            band += BandWeight(A, 1) + BandWeight(B, 1);
        if (kP != 0)
            band += BandWeight(A, 2) + BandWeight(B, 2);
        if (band == 0) {
            a.Degree = 0;
        } else {
            // A direction without a comb is read at orders -1..1: no line below 0 Hz, the lines
            // near 0 Hz and the shaft frequency.
            double comb = 0;
            for (int p : {A, B})
                for (int j = -1; j <= 1; ++j)
                    comb += WeightAt(p, 1, kV + j, shaft) + WeightAt(p, 2, kP + j, shaft);
            a.Degree = ClampToByte(a.Degree + ClampToByte(100 * comb / band));
        }
        b.Degree = a.Degree;
        pairShares(a);
        pairShares(b);
    }
}

void TAgregatDiag::Rule118(const TPspItem &item, psp::TPspFile &psp, int shaft)
{
    constexpr int code = 118;
    // The number of elements (pins) of each coupling: its element passing order.
    const TPspItem pins = ReadPspItem(psp, 66);
    for (const TPointPair &pair : ItemPairs(item, shaft)) {
        const int A = pair.First, B = pair.Second;
        const TOuterNeighbours outer = OuterNeighbours(psp, A, B);
        if (outer.Left == 0 || outer.Right == 0)
            continue;
        const int L = outer.Left, R = outer.Right;

        // Worn elements: harmonic series on both sides of the coupling but on neither outer bearing.
        auto series = [&](int p) {
            std::array<bool, 3> s{};
            HarmonicSeries(p, shaft, s[0], s[1], s[2]);
            return s;
        };
        auto any = [](const std::array<bool, 3> &s) { return s[0] || s[1] || s[2]; };
        const std::array<bool, 3> sA = series(A), sB = series(B), sR = series(R), sL = series(L);
        if (any(sA) && any(sB) && !any(sR) && !any(sL)) {
            Flags(A, code) = Flags(B, code) = 20;
            int count = 0;
            double sum = 0;
            for (int d = 1; d <= 3; ++d) {
                if (!sA[std::size_t(d - 1)])
                    continue;
                ++count;
                if (BandWeight(A, d) != 0) {
                    double harmonics = 0;
                    for (int k = 2; k <= 12; ++k)
                        harmonics += WeightAt(A, d, k, shaft);
                    sum += harmonics / BandWeight(A, d);
                }
            }
            // The score of A's series stands for both sides, as in the other coupling rules.
            const std::uint8_t score = count == 0 ? 0 : ClampToByte(100 * sum / count);
            for (int p : {A, B}) {
                TDiagCell &c = Results(p, code);
                c.Degree = score;
                c.Share = c.Degree;
                c.V = ClampToByte(0.9 * c.Share);
                c.P = c.Share;
                c.O = ClampToByte(0.4 * c.Share);
            }
        }

        // Pins: a strong line at the element passing order. The coupling's byte is found by the
        // first point (2 and 3: byte 0, 4 and 5: byte 1, ...); a first point of 1 has none, and a
        // coupling without a pin count has no such order.
        if (!pins.Present())
            continue;
        const int index = A / 2 - 1;
        if (index < 0 || index >= pins.Length)
            continue;
        const int n = pins[index];
        if (n == 0)
            continue;
        for (int p : {A, B}) {
            std::array<bool, 3> strong{};
            for (int d = 1; d <= 3; ++d)
                strong[std::size_t(d - 1)] = WeightShareAbove(p, d, n, 0.2, shaft);
            if (!strong[0] && !strong[1] && !strong[2])
                continue;
            Flags(p, code) = 9;
            int count = 0;
            double sum = 0;
            for (int d = 1; d <= 3; ++d)
                if (strong[std::size_t(d - 1)]) {
                    sum += WeightAt(p, d, n, shaft);
                    ++count;
                }
            TDiagCell &c = Results(p, code);
            c.Degree = ClampToByte(100 * sum / count);
            c.Share = c.Degree;
            c.V = strong[0] ? c.Share : ClampToByte(0.4 * c.Share);
            c.P = strong[1] ? c.Share : ClampToByte(0.4 * c.Share);
            c.O = strong[2] ? c.Share : ClampToByte(0.4 * c.Share);
        }
    }
}
