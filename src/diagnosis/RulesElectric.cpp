// Rules of electrical machines: generator (161) and induction motor (162), from the vibration at
// twice the mains frequency (100 Hz) and at the rotation harmonics.
#include "diagnosis/AgregatDiag.h"
#include "diagnosis/RuleSupport.h"

#include "NewPsp/PspFile.h"

#include <algorithm>

namespace {

// What both rules read at a point.
struct TMainsLines {
    double wV100 = 0, wP100 = 0, aV100 = 0, aP100 = 0;
    double xP100 = 0;  // transverse weight at the line the vertical direction finds for 100 Hz
    double yV100 = 0;  // vertical weight at the line the transverse direction finds for 100 Hz
    double wV[4]{}, wP[4]{};  // weights at 1x..3x
    double BT1 = 0, BT2 = 0;

    TMainsLines(const TAgregatDiag &diag, int p, int shaft)
    {
        const int v = diag.FreqToLine(p, 1, 100, shaft), t = diag.FreqToLine(p, 2, 100, shaft);
        wV100 = diag.GetSpec(p, 1, 4, v);
        aV100 = diag.GetSpec(p, 1, 2, v);
        wP100 = diag.GetSpec(p, 2, 4, t);
        aP100 = diag.GetSpec(p, 2, 2, t);
        xP100 = diag.GetSpec(p, 2, 4, v);
        yV100 = diag.GetSpec(p, 1, 4, t);
        for (int k = 1; k <= 3; ++k) {
            wV[k] = diag.WeightAt(p, 1, k, shaft);
            wP[k] = diag.WeightAt(p, 2, k, shaft);
        }
        BT1 = diag.BandWeight(p, 1);
        BT2 = diag.BandWeight(p, 2);
    }
    // A part of the two radial band weights in %; 0 when both are 0 (on a slow shaft the 100 Hz
    // line can lie above the working band).
    double Percent(double weights) const { return BT1 + BT2 != 0 ? weights / (BT1 + BT2) * 100 : 0; }
    // The electrical block's verdict once its thresholds hold: 1 with the vertical direction
    // dominant, 5 with the transverse one, 0 when neither dominates.
    int Dominance() const
    {
        if (1.4 * xP100 <= wV100)
            return 1;
        if (0.7 * xP100 >= wV100)
            return 5;
        return 0;
    }
    bool CombinedLevels() const
    {
        return wV100 + wV[1] >= 0.6 * BT1 && wP100 + wP[1] >= 0.6 * BT2 && wV100 >= 0.15 * BT1 && wP100 >= 0.15 * BT2;
    }
};

void StoreFlag(TAgregatDiag &diag, int p, int code, int flag) { diag.Flags(p, code) = std::uint8_t(std::min(flag, 255)); }

}  // namespace

void TAgregatDiag::Rule161(const TPspItem &item, psp::TPspFile &, int shaft)
{
    for (const TPointPair &range : ItemPairs(item))
        for (int p = range.First; p <= range.Second; ++p) {
            if (PointShaft[p] != shaft)
                continue;
            const TMainsLines m(*this, p, shaft);
            TDiagCell &cell = Results(p, 161);
            const bool misaligned = Flags(p, 111) != 0;
            if (!misaligned && m.wV100 > 0.4 * m.BT1 && m.wP100 > 0.4 * m.BT2 && m.wV[3] < 0.1 * m.BT1 && m.wP[3] < 0.1 * m.BT2) {
                if (const int flag = m.Dominance(); flag != 0)
                    Flags(p, 161) = std::uint8_t(flag);
                if (Flags(p, 161) != 0)
                    cell.Degree = ClampToByte(m.Percent(m.wV100 + m.wP100));
            }
            if (!misaligned && m.CombinedLevels() && m.wV[1] >= 0.7 * m.wP[1] && m.wV[1] <= 1.4 * m.wP[1]) {
                StoreFlag(*this, p, 161, Flags(p, 161) + 2);
                cell.Degree = std::max(cell.Degree, ClampToByte(m.Percent(m.wV[1] + m.wP[1] + m.yV100 + m.wP100)));
            }
            if (Flags(p, 161) != 0) {
                cell.Share = ClampToByte(cell.Degree * 1.3);
                cell.V = cell.Share;
                cell.P = cell.Share;
                cell.O = ClampToByte(cell.Share * 0.3);
            }
        }
}

void TAgregatDiag::Rule162(const TPspItem &item, psp::TPspFile &, int shaft)
{
    const double F = ShaftFreq[shaft];
    for (const TPointPair &range : ItemPairs(item))
        for (int p = range.First; p <= range.Second; ++p) {
            if (PointShaft[p] != shaft)
                continue;
            const TMainsLines m(*this, p, shaft);
            TDiagCell &cell = Results(p, 162);
            const bool misaligned = Flags(p, 111) != 0;
            const double norm = PointNorm[p];
            if (!misaligned && m.wV100 >= 0.25 * m.BT1 && m.aV100 >= 0.5 * norm && m.wV[3] < 0.1 * m.BT1 && m.wP100 >= 0.25 * m.BT2 &&
                m.aP100 >= 0.5 * norm && m.wP[3] < 0.1 * m.BT2) {
                if (const int flag = m.Dominance(); flag != 0)
                    Flags(p, 162) = std::uint8_t(flag);
                if (Flags(p, 162) != 0)
                    cell.Degree = ClampToByte(m.Percent(m.wV100 + m.wP100));
            }

            // The slip from the measured 1x line, and the pole-pass frequency.
            const double R = 60 * LineFreq(FreqToLine(p, 1, F, shaft));
            const diagrules::TSlip slip = diagrules::InductionSlip(R);
            const double s = slip.S;
            const bool slipResolved = s != 0 && (s / 60 >= 2 * FreqStep(p, 1) || s / 60 >= 2 * FreqStep(p, 2));
            if (slipResolved) {
                const double pole = 2 * slip.E * s / 60;
                auto sidebands = [&](int d, double f, double e) { return HasSidebands(p, d, f, e, shaft); };
                if (!misaligned && m.CombinedLevels() && sidebands(1, 100, pole) && sidebands(2, 100, pole) && !sidebands(1, F, pole) &&
                    !sidebands(2, F, pole)) {
                    StoreFlag(*this, p, 162, Flags(p, 162) + 2);
                    cell.Degree = std::max(cell.Degree, ClampToByte(m.Percent(m.wV[1] + m.wP[1] + m.yV100 + m.wP100)));
                }

                // Rotor bars: pole-pass sidebands around the first three rotation harmonics.
                bool harmonics = true;
                for (int k = 1; k <= 3 && harmonics; ++k)
                    harmonics = m.wV[k] > 0 && GetSpec(p, 2, 4, FreqToLine(p, 1, k * F, shaft)) > 0;
                auto aroundHarmonics = [&](int d) {
                    for (int k = 1; k <= 3; ++k)
                        if (!sidebands(d, k * F, pole))
                            return false;
                    return true;
                };
                if (harmonics && (aroundHarmonics(1) || aroundHarmonics(2))) {
                    auto spacing = [&](int j) { return 2.0 * j * (j + 1) * s / 60; };
                    // The spacing grows with the order, so the sidebands soon leave the spectrum;
                    // the bound keeps the flag a byte.
                    int i = 1;
                    while (i < 24 && sidebands(1, F, spacing(i)) && sidebands(2, 2 * F, spacing(i)) && sidebands(2, 3 * F, spacing(i)))
                        ++i;
                    StoreFlag(*this, p, 162, Flags(p, 162) + 10 * i);
                    double A = 0;
                    for (int k = 1; k <= 3; ++k)
                        for (int j = 1; j <= i; ++j)
                            for (const double f : {k * F - spacing(j), k * F + spacing(j)})
                                A = std::max(A, GetSpec(p, 1, 2, FreqToLine(p, 1, f, shaft)));
                    const double a1 = AmpAt(p, 1, 1, shaft);
                    const std::uint8_t c = a1 != 0 ? ClampToByte(A / a1 * 100) : 0;
                    cell.Degree = std::max(cell.Degree, c);
                }
            }
            if (Flags(p, 162) != 0) {
                cell.Share = ClampToByte(cell.Degree * 0.8);
                cell.V = cell.Share;
                cell.P = cell.Share;
                cell.O = ClampToByte(cell.Share * 0.3);
            }
        }
}
