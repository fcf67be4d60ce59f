// The rigid (114), gear (115) and torsion (116) coupling rules. All three look at a coupling
// through its two points p1 (first machine) and p2 (second machine) and the far bearings m = p1 - 1
// and o = p2 + 1 of the two machines: the unbalance signs of the four points at the shaft
// frequency, their vertical phases and the radial weights of the shaft-frequency line. That pair
// analysis is made once per pair and shared by the three rules.
#include "diagnosis/AgregatDiag.h"

#include "NewPsp/PspFile.h"

#include <array>

namespace {

// One coupling pair for shaft s; a far point 0 is none (no unbalance, no phases, no weight).
struct TCouplingPair {
    int P1 = 0, P2 = 0, M = 0, O = 0;
    bool UM = false, U1 = false, U2 = false, UO = false;  // unbalance signs at the shaft frequency
    bool Phases = false;                                 // all four vertical spectra carry phases
    // Vertical phases, "x at y": point x read at the shaft-frequency line found for point y.
    double MatM = 0, OatO = 0, P1atP1 = 0, P2atP1 = 0, OatM = 0, P1atM = 0, P2atO = 0;
    double Total = 0;  // radial shaft-frequency weight of the four points
    double Near = 0;   // the coupling points' part of it (0 when the total is 0)
    double Far = 0;    // the far points' part
};

double PhaseAtLineOf(const TAgregatDiag &diag, int x, int y, int s)
{
    return diag.GetSpec(x, 1, 3, diag.FreqToLine(y, 1, diag.ShaftFreq[s], s));
}

// W(x): the radial weight of the shaft-frequency line at x.
double RadialWeight(const TAgregatDiag &diag, int x, int s) { return diag.WeightAt(x, 1, 1, s) + diag.WeightAt(x, 2, 1, s); }

TCouplingPair AnalysePair(const TAgregatDiag &diag, const psp::TPspFile &psp, const TPointPair &pair, int s)
{
    TCouplingPair c;
    c.P1 = pair.First;
    c.P2 = pair.Second;
    const TOuterNeighbours far = diag.OuterNeighbours(psp, c.P1, c.P2);
    c.M = far.Left;
    c.O = far.Right;
    c.UM = diag.OneXDominant(c.M, s);
    c.U1 = diag.OneXDominant(c.P1, s);
    c.U2 = diag.OneXDominant(c.P2, s);
    c.UO = diag.OneXDominant(c.O, s);
    c.Phases = true;
    for (int p : {c.M, c.O, c.P1, c.P2})
        c.Phases = c.Phases && diag.DirFlags(p, 1) == 1;
    c.MatM = PhaseAtLineOf(diag, c.M, c.M, s);
    c.OatO = PhaseAtLineOf(diag, c.O, c.O, s);
    c.P1atP1 = PhaseAtLineOf(diag, c.P1, c.P1, s);
    c.P2atP1 = PhaseAtLineOf(diag, c.P2, c.P1, s);
    c.OatM = PhaseAtLineOf(diag, c.O, c.M, s);
    c.P1atM = PhaseAtLineOf(diag, c.P1, c.M, s);
    c.P2atO = PhaseAtLineOf(diag, c.P2, c.O, s);
    const double nearWeight = RadialWeight(diag, c.P1, s) + RadialWeight(diag, c.P2, s);
    const double farWeight = RadialWeight(diag, c.M, s) + RadialWeight(diag, c.O, s);
    c.Total = nearWeight + farWeight;
    if (c.Total != 0) {
        c.Near = nearWeight / c.Total;
        c.Far = farWeight / c.Total;
    }
    return c;
}

void SetPairFlags(TAgregatDiag &diag, const TCouplingPair &c, int code, int value)
{
    diag.Flags(c.P1, code) = std::uint8_t(value);
    diag.Flags(c.P2, code) = std::uint8_t(value);
}

// Both far bearings show unbalance: with phases, they swing together and a coupling point follows
// them; otherwise exactly one coupling point shows unbalance.
void FarPattern(TAgregatDiag &diag, const TCouplingPair &c, int code, int value)
{
    if (!c.UM || !c.UO)
        return;
    if (c.Phases && TAgregatDiag::PhaseClose(c.MatM, c.OatO)) {
        if ((c.U1 && TAgregatDiag::PhaseClose(c.P1atP1, c.MatM)) || (c.U2 && TAgregatDiag::PhaseClose(c.P2atP1, c.OatM)))
            SetPairFlags(diag, c, code, value);
    } else if (c.U1 != c.U2) {
        SetPairFlags(diag, c, code, value);
    }
}

// Both coupling points show unbalance: with phases, the two sides of the coupling agree and a far
// bearing follows its coupling point; otherwise exactly one far bearing shows unbalance.
void NearPattern(TAgregatDiag &diag, const TCouplingPair &c, int code, int value)
{
    if (!c.U1 || !c.U2)
        return;
    if (c.Phases && TAgregatDiag::PhaseClose(c.P1atM, c.P2atO)) {
        if ((c.UM && TAgregatDiag::PhaseClose(c.P1atP1, c.MatM)) || (c.UO && TAgregatDiag::PhaseClose(c.P2atP1, c.OatM)))
            SetPairFlags(diag, c, code, value);
    } else if (c.UM != c.UO) {
        SetPairFlags(diag, c, code, value);
    }
}

// A far point that has no share of the code yet: `share` radially, axialFactor x it axially. Its
// degree and flag stay as they are.
void FarShare(TAgregatDiag &diag, int p, int code, std::uint8_t share, double axialFactor)
{
    TDiagCell &cell = diag.Results(p, code);
    if (cell.Share != 0)
        return;
    cell.Share = share;
    cell.V = cell.P = share;
    cell.O = TAgregatDiag::ClampToByte(share * axialFactor);
}

// Radial bytes equal to the share, the axial byte axialFactor x it.
void RadialShares(TDiagCell &cell, double axialFactor)
{
    cell.V = cell.P = cell.Share;
    cell.O = TAgregatDiag::ClampToByte(cell.Share * axialFactor);
}

}  // namespace

void TAgregatDiag::Rule114(const TPspItem &item, psp::TPspFile &psp, int shaft)
{
    constexpr int code = 114;
    for (const TPointPair &pair : ItemPairs(item, shaft)) {
        const TCouplingPair c = AnalysePair(*this, psp, pair, shaft);
        if (c.M == 0 || c.O == 0)
            continue;
        TDiagCell &c1 = Results(c.P1, code);
        TDiagCell &c2 = Results(c.P2, code);
        // A fit defect shows on the far bearings, a knee on the coupling points.
        FarPattern(*this, c, code, 1);
        if (Flags(c.P1, code) != 0) {
            c1.Degree = c.Total == 0 ? 0 : ClampToByte(c.Far * 100);
            c2.Degree = c1.Degree;
        }
        if (Flags(c.P1, code) == 0 && Flags(c.P2, code) == 0) {
            NearPattern(*this, c, code, 7);
            if (Flags(c.P1, code) != 0) {
                c1.Degree = c.Total == 0 ? 0 : ClampToByte(c.Near * 100);
                c2.Degree = c1.Degree;
            }
        }
        const int f1 = Flags(c.P1, code), f2 = Flags(c.P2, code);
        if (f1 == 0 || f2 == 0)
            continue;
        c1.Share = c1.Degree;
        c2.Share = c2.Degree;
        const double farFactor = f1 == 1 && f2 == 1 ? 0.8 : f1 == 7 && f2 == 7 ? 0.3 : 0;
        if (farFactor != 0)
            for (int x : {c.M, c.O})
                FarShare(*this, x, code, ClampToByte(c1.Degree * farFactor), 0.3);
        RadialShares(c1, 0.3);
        RadialShares(c2, 0.3);
    }
}

void TAgregatDiag::Rule115(const TPspItem &item, psp::TPspFile &psp, int shaft)
{
    constexpr int code = 115;
    const double f = ShaftFreq[shaft];
    for (const TPointPair &pair : ItemPairs(item, shaft)) {
        const TCouplingPair c = AnalysePair(*this, psp, pair, shaft);
        if (c.M == 0 || c.O == 0)
            continue;
        TDiagCell &c1 = Results(c.P1, code);
        TDiagCell &c2 = Results(c.P2, code);
        auto bothFlagged = [&] { return Flags(c.P1, code) != 0 && Flags(c.P2, code) != 0; };
        auto noneFlagged = [&] { return Flags(c.P1, code) == 0 && Flags(c.P2, code) == 0; };

        // Knee.
        NearPattern(*this, c, code, 7);
        if (bothFlagged()) {
            c1.Degree = c.Total == 0 ? 0 : ClampToByte(c.Near * 100);
            c2.Degree = c1.Degree;
            c1.Share = ClampToByte(c1.Degree * 0.9);
            c2.Share = ClampToByte(c2.Degree * 0.9);
            RadialShares(c1, 0.4);
            RadialShares(c2, 0.4);
            for (int x : {c.M, c.O})
                FarShare(*this, x, code, ClampToByte(c1.Degree * 0.2), 0.4);
        }

        // Increased clearances: harmonic series on both coupling points and on neither far bearing.
        if (noneFlagged()) {
            auto series = [&](int p) {
                std::array<bool, 3> s{};
                HarmonicSeries(p, shaft, s[0], s[1], s[2]);
                return s;
            };
            auto any = [](const std::array<bool, 3> &s) { return s[0] || s[1] || s[2]; };
            const std::array<bool, 3> s1 = series(c.P1), s2 = series(c.P2), sO = series(c.O), sM = series(c.M);
            if (any(s1) && any(s2) && !any(sO) && !any(sM)) {
                SetPairFlags(*this, c, code, 10);
                for (const auto &[p, s] : {std::pair{c.P1, s1}, std::pair{c.P2, s2}}) {
                    int count = 0;
                    double sum = 0;
                    for (int d = 1; d <= 3; ++d) {
                        if (!s[std::size_t(d - 1)] || BandWeight(p, d) == 0)
                            continue;
                        double harmonics = 0;
                        for (int k = 2; k <= 12; ++k)
                            harmonics += WeightAt(p, d, k, shaft);
                        ++count;
                        sum += harmonics / BandWeight(p, d);
                    }
                    TDiagCell &cell = Results(p, code);
                    cell.Degree = count == 0 ? 0 : ClampToByte(sum / count * 100);
                    cell.Share = cell.Degree;
                    const std::uint8_t half = ClampToByte(cell.Share * 0.5);
                    cell.V = s[0] ? cell.Share : half;
                    cell.P = s[1] ? cell.Share : half;
                    cell.O = s[2] ? cell.Share : half;
                }
                continue;
            }
        }

        // Defect of the coupling elements: runs of high shaft harmonics as strong as the shaft
        // frequency on both coupling points.
        if (!noneFlagged())
            continue;
        const double highestLine = LineFreq(LineCount);
        std::array<std::array<bool, 3>, 2> found{};
        for (int side = 0; side < 2; ++side) {
            const int x = side == 0 ? c.P1 : c.P2;
            for (int d = 1; d <= 3; ++d) {
                int run = 0;
                bool hit = false;
                double top = 0;
                const double a1 = AmpAt(x, d, 1, shaft);
                for (int k = 8; k <= 25; ++k) {
                    if (k * f > 800 || k * f > highestLine || (run > 1 && hit))
                        break;
                    const double a = AmpAt(x, d, k, shaft);
                    if (a > 0) {
                        ++run;
                        if (a > 0.8 * a1 && a > top) {
                            hit = true;
                            top = a;
                        }
                    } else {
                        run = 0;
                        hit = false;
                    }
                }
                if (!(run > 1 && hit))
                    continue;
                found[std::size_t(side)][std::size_t(d - 1)] = true;
                Flags(x, code) = 3;
                TDiagCell &cell = Results(x, code);
                if (a1 == 0)
                    cell.Degree = 100;
                else if (d == 1)
                    cell.Degree = ClampToByte(top / a1 * 100);
                else
                    cell.Degree = ClampToByte(MaxDouble(top / a1 * 100, cell.Degree));
            }
        }
        if (bothFlagged()) {
            for (int side = 0; side < 2; ++side) {
                TDiagCell &cell = side == 0 ? c1 : c2;
                const std::array<bool, 3> &hit = found[std::size_t(side)];
                cell.Share = cell.Degree;
                const std::uint8_t low = ClampToByte(cell.Share * 0.2);
                cell.V = hit[0] ? cell.Share : low;
                cell.P = hit[1] ? cell.Share : low;
                cell.O = hit[2] ? cell.Share : low;
            }
        } else {
            SetPairFlags(*this, c, code, 0);
            c1.Degree = 0;
            c2.Degree = 0;
        }
    }
}

void TAgregatDiag::Rule116(const TPspItem &item, psp::TPspFile &psp, int shaft)
{
    constexpr int code = 116;
    for (const TPointPair &pair : ItemPairs(item, shaft)) {
        const TCouplingPair c = AnalysePair(*this, psp, pair, shaft);
        if (c.O == 0)
            continue;
        TDiagCell &c1 = Results(c.P1, code);
        TDiagCell &c2 = Results(c.P2, code);
        TDiagCell &co = Results(c.O, code);

        // A fit defect: strong axial vibration at the shaft frequency on p1 and on o.
        const double norm = PointNorm[c.P1];
        auto axialDominates = [&](int p) {
            const double axial = GetDirRms(p, 3);
            return axial >= 0.6 * norm && axial >= 1.5 * GetDirRms(p, 1) && axial >= 1.5 * GetDirRms(p, 2) &&
                   WeightShareAbove(p, 3, 1, 0.4, shaft);
        };
        if (axialDominates(c.P1) && axialDominates(c.O)) {
            SetPairFlags(*this, c, code, 1);
            const double radial1 = BandWeight(c.P1, 1) + BandWeight(c.P1, 2);
            const double radialO = BandWeight(c.O, 1) + BandWeight(c.O, 2);
            c1.Degree = radial1 == 0 || radialO == 0
                            ? 0
                            : ClampToByte((BandWeight(c.P1, 3) / radial1 + BandWeight(c.O, 3) / radialO) / 2 * 100);
            c1.Share = c1.Degree;
            c1.V = c1.P = ClampToByte(c1.Share * 0.3);
            c1.O = c1.Share;
            if (co.Share == 0) {
                co.Share = c1.Degree;
                co.V = co.P = ClampToByte(co.Share * 0.3);
                co.O = co.Share;
            }
        }
        if (Flags(c.P1, code) != 0 || Flags(c.P2, code) != 0)
            continue;

        // Pendulum.
        FarPattern(*this, c, code, 4);
        if (Flags(c.P1, code) == 0)
            continue;
        const double s = WeightAt(c.P1, 1, 1, shaft) + WeightAt(c.P1, 2, 1, shaft) + WeightAt(c.P2, 1, 1, shaft) +
                         WeightAt(c.P2, 2, 1, shaft) / 2;
        c1.Degree = s == 0 ? 0 : ClampToByte(RadialWeight(*this, c.O, shaft) / s * 100);
        c2.Degree = c1.Degree;
        c1.Share = c1.Degree;
        c2.Share = c2.Degree;
        RadialShares(c1, 0.4);
        RadialShares(c2, 0.4);
        FarShare(*this, c.O, code, ClampToByte(c2.Degree * 0.8), 0.4);
    }
}
