// Rules of the bearings and the shaft line: axial shift (157), bearing fit (171), clearance (172),
// axial vibration (177), journal ellipticity (181) and oil whirl (182).
#include "diagnosis/AgregatDiag.h"
#include "diagnosis/RuleSupport.h"

#include "NewPsp/PspFile.h"
#include "platform/TextCodec.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// The weights of direction d at the orders a..b.
double WeightSum(const TAgregatDiag &diag, int p, int d, int a, int b, int shaft)
{
    double sum = 0;
    for (int k = a; k <= b; ++k)
        sum += diag.WeightAt(p, d, k, shaft);
    return sum;
}

bool AnySeries(const TAgregatDiag &diag, int p, int shaft)
{
    bool v = false, t = false, a = false;
    diag.HarmonicSeries(p, shaft, v, t, a);
    return v || t || a;
}

}  // namespace

// ---------------------------------------------------------------- bearing fit, axial vibration and shift

void TAgregatDiag::Rule171(const TPspItem &item, psp::TPspFile &, int shaft)
{
    // Each point of the shaft's ranges is judged by itself and must pass all the tests below
    // before anything is written.
    for (const TPointPair &range : ItemPairs(item, shaft))
        for (int j = range.First; j <= range.Second; ++j) {
            const double B1 = BandWeight(j, 1), B2 = BandWeight(j, 2), B3 = BandWeight(j, 3);
            // Positive weights in all three directions also protect the later divisions by B2 and
            // by BandWeight. The axial weight must exceed 0.6 of the larger radial one.
            if (!(B1 > 0 && B2 > 0 && B3 > 0) || !(B3 > 0.6 * MaxDouble(B1, B2)))
                continue;
            const double R1 = DirRms(j, 1), R2 = DirRms(j, 2), R3 = DirRms(j, 3);
            // The three directions are combined as a vector: 2, 3 and 6 give 7, which passes for a
            // norm of 8 because the limit is 6.4.
            if (!(std::sqrt(R1 * R1 + R2 * R2 + R3 * R3) > 0.8 * PointNorm[j]))
                continue;
            // Nearly equal radial weights rule the defect out: 10 against 9 gives 1.11 and is
            // skipped, 10 against 8 gives 1.25 and goes on.
            if (const double ratio = B1 / B2; ratio >= 0.8 && ratio <= 1.2)
                continue;
            if (!WeightShareAbove(j, 1, 1, 0.6, shaft) || !WeightShareAbove(j, 2, 1, 0.6, shaft) || WeightShareAbove(j, 3, 1, 0.35, shaft))
                continue;
            Flags(j, 171) = 1;
            double S = 0;
            for (int d = 1; d <= 3; ++d)
                S += WeightSum(*this, j, d, 1, 3, shaft) / BandWeight(j, d);
            // The degree is the mean part that orders 1 to 3 hold in the three directions: 0.9,
            // 0.8 and 0.4 give 70. Share, V, P and O are raw weights; NormalizePoint rescales
            // them, so their factors matter in relation to the other defects of the point.
            TDiagCell &cell = Results(j, 171);
            cell.Degree = ClampToByte(S / 3 * 100);
            cell.Share = ClampToByte(cell.Degree * 1.2);
            cell.V = cell.Share;
            cell.P = cell.Share;
            cell.O = ClampToByte(cell.Share * 1.3);
        }
}

void TAgregatDiag::Rule177(const TPspItem &item, psp::TPspFile &, int shaft)
{
    for (const TPointPair &range : ItemPairs(item, shaft)) {
        // The first point of the range is the bearing judged.
        const int p = range.First;
        const double R1 = DirRms(p, 1), R2 = DirRms(p, 2), R3 = DirRms(p, 3);
        // The positive RMS values keep the divisor R1 + R2 of the degree above 0.
        if (!(R3 > 0 && R2 > 0 && R1 > 0) || !(R3 > 0.45 * PointNorm[p]))
            continue;
        const double B3 = BandWeight(p, 3);
        if (!(BandWeight(p, 2) <= 0.7 * B3 && BandWeight(p, 1) <= 0.7 * B3))
            continue;
        // The axial vibration must sit mainly in orders 1 to 3, otherwise a strong axial band
        // alone would be enough.
        if (!(WeightSum(*this, p, 3, 1, 3, shaft) > 0.7 * B3))
            continue;
        Flags(p, 177) = 1;
        TDiagCell &cell = Results(p, 177);
        // Axial 2 against radial 2 and 3 gives degree 40, share 60, and 15 for V and P.
        cell.Degree = ClampToByte(R3 / (R1 + R2) * 100);
        cell.Share = ClampToByte(cell.Degree * 1.5);
        cell.V = ClampToByte(cell.Share * 0.25);
        cell.P = ClampToByte(cell.Share * 0.25);
        cell.O = cell.Share;
    }
}

// Judges a range as a whole: a shaft shift has to show at all its points, so one point failing the
// axial test leaves the entire range without a finding.
void TAgregatDiag::Rule157(const TPspItem &item, psp::TPspFile &, int shaft)
{
    // The axial and radial sums run over every range of the call, also those not found whole.
    double SA = 0, SR = 0;
    for (const TPointPair &range : ItemPairs(item, shaft)) {
        int n = 0;
        for (int j = range.First; j <= range.Second; ++j) {
            const double B3 = BandWeight(j, 3);
            // The axial band must hold at least half of the direction's total weight, and the mean
            // radial band must stay below 0.9 of it.
            if (B3 >= 0.5 * TotalWeight(j, 3) && (BandWeight(j, 1) + BandWeight(j, 2)) / 2 < 0.9 * B3) {
                ++n;
                SA += DirRms(j, 3);
                SR += DirRms(j, 1) + DirRms(j, 2);
            }
        }
        // An empty range is refused first, because its count of 0 could otherwise match its
        // length.
        if (range.Second < range.First || n != range.Second - range.First + 1)
            continue;
        for (int l = range.First; l <= range.Second; ++l) {
            const double a1 = AmpAt(l, 3, 1, shaft);
            int harmonics = 0;
            for (int g = 2; g <= 11; ++g)
                if (AmpAt(l, 3, g, shaft) > 0.3 * a1)
                    ++harmonics;
            // Ten orders, 2 to 11, were compared with the first; five or more above 0.3 of it give
            // the variant 10. The variant is chosen point by point, while the degree is the same
            // along the range.
            Flags(l, 157) = harmonics >= 5 ? 10 : 1;
            TDiagCell &cell = Results(l, 157);
            // The axial sum is set against the mean of the two radial ones: SA 4 and SR 8 give 4 /
            // 4 * 0.6, so degree 60 and share 84.
            cell.Degree = SR != 0 ? ClampToByte(SA / (SR / 2) * 0.6 * 100) : 0;
            cell.Share = ClampToByte(cell.Degree * 1.4);
            cell.V = ClampToByte(cell.Share * 0.25);
            cell.P = ClampToByte(cell.Share * 0.25);
            cell.O = cell.Share;
        }
    }
}

// ---------------------------------------------------------------- sliding bearings and the oil film

void TAgregatDiag::Rule172(const TPspItem &item, psp::TPspFile &, int shaft)
{
    const bool pumpGroup = diagrules::PassportOfGroup(PspFileName, QStringLiteral("NS"));
    for (const TPointPair &range : ItemPairs(item, shaft))
        for (int j = range.First; j <= range.Second; ++j) {
            const double BT1 = BandWeight(j, 1), BT2 = BandWeight(j, 2);
            // Three tests share this cell. The second and third run only while the flag is still
            // 0, so the comb finding, flag 3, takes precedence over flag 1.
            TDiagCell &cell = Results(j, 172);
            // A comb of transverse harmonics.
            if (BT1 > 0 && BT2 > 1.8 * BT1) {
                const double a1 = AmpAt(j, 2, 1, shaft);
                int count = 0;
                for (int k = 1; k <= 12; ++k) {
                    const double ak = AmpAt(j, 2, k, shaft);
                    // The first order counts itself when present, so seven of the orders 2 to 12
                    // must also lie between 0.2 and 1.2 of it. With a1 at 0 nothing can count.
                    if (ak > 0 && ak < 1.2 * a1 && ak > 0.2 * a1)
                        ++count;
                }
                if (count >= 8) {
                    Flags(j, 172) = 3;
                    // The entry test asks for a ratio above 1.8, so the degree starts at about 50
                    // and reaches 100 at a ratio of 3.6.
                    cell.Degree = ClampToByte(BT2 / BT1 / 3.6 * 100);
                    cell.Share = cell.Degree;
                    cell.V = ClampToByte(cell.Share * 0.8);
                    cell.P = ClampToByte(cell.Share * 1.2);
                    cell.O = ClampToByte(cell.Share * 0.3);
                }
            }
            // A harmonic series at the point that its neighbours do not show.
            if (Flags(j, 172) == 0 && BT2 > 0 && (BT1 < 0.8 * BT2 || BT1 > 1.2 * BT2)) {
                bool flag = false;
                // An end point has one neighbour to compare with. On a machine with a single point
                // no branch applies and the flag stays false.
                if (j > 1 && j < PointCount)
                    flag = !AnySeries(*this, j - 1, shaft) && !AnySeries(*this, j + 1, shaft) && AnySeries(*this, j, shaft);
                else if (j > 1 && j == PointCount)
                    flag = !AnySeries(*this, j - 1, shaft) && AnySeries(*this, j, shaft);
                else if (j == 1 && j < PointCount)
                    flag = !AnySeries(*this, 2, shaft) && AnySeries(*this, 1, shaft);
                if (flag) {
                    Flags(j, 172) = 1;
                    const double SV = WeightSum(*this, j, 1, 1, 6, shaft), SP = WeightSum(*this, j, 2, 1, 6, shaft);
                    // The mean, over both radial directions, of the part of orders 1 to 6 that
                    // lies above the first: 0.3 and 0.5 give degree 40 and share 48.
                    cell.Degree = SV != 0 && SP != 0
                                      ? ClampToByte((WeightSum(*this, j, 1, 2, 6, shaft) / SV + WeightSum(*this, j, 2, 2, 6, shaft) / SP) / 2 * 100)
                                      : 0;
                    cell.Share = ClampToByte(cell.Degree * 1.2);
                    cell.V = ClampToByte(cell.Share * 0.8);
                    cell.P = ClampToByte(cell.Share * 1.2);
                    cell.O = ClampToByte(cell.Share * 0.3);
                }
            }
            // Blade vibration of a pump above its norm loosens its bearings; a point without a norm
            // gives no measure of it.
            const double N = PointNorm[j];
            if (Flags(j, 172) == 0 && pumpGroup && N > 0 && Flags(j, 143) != 0 &&
                (DirRms(j, 1) > 1.5 * N || DirRms(j, 2) > 1.5 * N || DirRms(j, 3) > 1.5 * N)) {
                Flags(j, 172) = 1;
                // These are still the raw values of Rule143, as normalization comes later. With L
                // at twice the norm, a blade degree of 30 becomes 60; each direction is scaled by
                // its own RMS.
                const TDiagCell blade = Results(j, 143);
                const double L = MaxDouble(MaxDouble(DirRms(j, 1), DirRms(j, 2)), DirRms(j, 3));
                cell.Degree = ClampToByte(L / N * blade.Degree);
                cell.Share = cell.Degree;
                cell.V = ClampToByte(DirRms(j, 1) / N * blade.V);
                cell.P = ClampToByte(DirRms(j, 2) / N * blade.P);
                cell.O = ClampToByte(DirRms(j, 3) / N * blade.O);
            }
        }
}

void TAgregatDiag::Rule181(const TPspItem &item, psp::TPspFile &psp, int shaft)
{
    // Points of the mechanisms whose name begins with "Г" (the generators) are not judged.
    auto inGenerator = [&](int r) {
        // The mechanism items end at the first absent one. The test on group[2] comes before
        // group[3] is read as the first letter of the name, which is decoded from the OEM code
        // page so that it can be compared with Cyrillic text.
        for (int id = 30; id <= 44; ++id) {
            const TPspItem group = ReadPspItem(psp, id);
            if (!group.Present())
                return false;
            if (group[0] <= r && r <= group[1] && group[2] > 0) {
                const QString first = OemToString(QByteArray(1, char(group[3])));
                if (first == QStringLiteral("Г") || first == QStringLiteral("г"))
                    return true;
            }
        }
        return false;
    };
    for (const TPointPair &range : ItemPairs(item, shaft))
        for (int r = range.First; r <= range.Second; ++r) {
            if (inGenerator(r))
                continue;
            const int q = FindPairedPoint(psp, r);
            // A point without a partner is accepted only at either end of the machine.
            if (q == 0 && r != 1 && r != PointCount)
                continue;
            // One order out of 2 to 4 is enough. It must be strong vertically, weak transversely,
            // and not equally strong at the paired point, which would speak for a source common to
            // both.
            for (int k = 2; k <= 4; ++k)
                if (WeightShareAbove(r, 1, k, 0.4, shaft) && !WeightShareAbove(r, 2, k, 0.1, shaft) &&
                    (q == 0 || !WeightShareAbove(q, 1, k, 0.4, shaft))) {
                    Flags(r, 181) = 1;
                    break;
                }
            if (Flags(r, 181) == 0)
                continue;
            const double SV = WeightSum(*this, r, 1, 1, 6, shaft);
            TDiagCell &cell = Results(r, 181);
            // The part of the vertical orders 1 to 6 lying above the first: 40 out of 100 gives
            // degree 40 and share 44.
            cell.Degree = SV != 0 ? ClampToByte(WeightSum(*this, r, 1, 2, 6, shaft) / SV * 100) : 0;
            cell.Share = ClampToByte(cell.Degree * 1.1);
            cell.V = ClampToByte(cell.Share * 1.1);
            cell.P = ClampToByte(cell.Share * 0.7);
            cell.O = ClampToByte(cell.Share * 0.2);
        }
}

void TAgregatDiag::Rule182(const TPspItem &item, psp::TPspFile &, int shaft)
{
    for (const TPointPair &range : ItemPairs(item, shaft))
        for (int j = range.First; j <= range.Second; ++j) {
            // The strongest vertical line between 0.41 and 0.485 orders.
            int W = 0;
            double aW = 0;
            for (int n = 1; n <= LineCount; ++n) {
                const double o = LineOrder(shaft, n);
                // Leaving the loop here relies on the line orders rising with n. For a shaft at 50
                // Hz the window is 20.5 to 24.25 Hz.
                if (o > 0.485)
                    break;
                // Starting from aW 0, the strict comparison passes over empty lines, so W stays 0
                // when the window holds no vibration; of equal lines the lowest is kept.
                if (o >= 0.41 && GetSpec(j, 1, 2, n) > aW) {
                    W = n;
                    aW = GetSpec(j, 1, 2, n);
                }
            }
            if (W == 0 || !(DirRms(j, 1) > 0.3 * PointNorm[j]))
                continue;
            const double a1 = AmpAt(j, 1, 1, shaft);
            // Either the first order or the line found must reach the direction's peak, and the
            // line must be at least a quarter of the first order. A first order of 0 is refused,
            // as it is the divisor below.
            if (a1 == 0 || !(a1 >= DirPeak(j, 1) || aW >= DirPeak(j, 1)) || !(aW >= 0.25 * a1))
                continue;
            Flags(j, 182) = 1;
            TDiagCell &cell = Results(j, 182);
            // A line as high as the first order gives 50; the weakest one admitted, a quarter of
            // it, gives about 12.
            cell.Degree = ClampToByte(aW / 2 / a1 * 100);
            cell.Share = cell.Degree;
            cell.V = cell.Share;
            cell.P = ClampToByte(cell.Share * 0.4);
            cell.O = ClampToByte(cell.Share * 0.2);
        }
}
