// Rules of a point and its machine: foundation mounting (131), unbalance (141), blade vibration
// (143), bent shaft (151), looseness (154), rubbing (155), seal rubbing (156), flow turbulence (165)
// and cavitation (166).
#include "diagnosis/AgregatDiag.h"
#include "diagnosis/RuleSupport.h"

#include "NewPsp/PspFile.h"

#include <algorithm>
#include <array>
#include <cmath>

using diagrules::AddDirection;
using diagrules::FlagHasDirection;

namespace {

// The overall share of a cell and the shares of its three directions.
void SetShares(TDiagCell &cell, double overall, double v, double p, double o)
{
    cell.Share = TAgregatDiag::ClampToByte(overall);
    cell.V = TAgregatDiag::ClampToByte(v);
    cell.P = TAgregatDiag::ClampToByte(p);
    cell.O = TAgregatDiag::ClampToByte(o);
}

}  // namespace

// ---------------------------------------------------------------- foundation mounting

void TAgregatDiag::Rule131(const TPspItem &item, psp::TPspFile &, int shaft)
{
    // Judges one point per pair, the First, by its direction 1 alone. The pattern sought is half
    // shaft speed plus the first three whole orders; a point that fails a test keeps its flag and
    // cell untouched.
    for (const TPointPair &pair : ItemPairs(item, shaft)) {
        const int a = pair.First;
        if (DirRms(a, 1) < 0.25 * PointNorm[a])
            continue;
        // k is the order of shaft speed, q the limit for its share of weight: 0.5, 1, 2 and 3 must
        // pass theirs, 1.5 and 2.5 must not.
        auto above = [&](double k, double q) { return WeightShareAbove(a, 1, k, q, shaft); };
        if (!above(0.5, 0.05) || !above(1, 0.2) || above(1.5, 0.1) || above(2.5, 0.1) || !above(2, 0.2) || !above(3, 0.2))
            continue;
        const double w05 = WeightAt(a, 1, 0.5, shaft), w1 = WeightAt(a, 1, 1, shaft), w2 = WeightAt(a, 1, 2, shaft),
                     w3 = WeightAt(a, 1, 3, shaft);
        const double band = BandWeight(a, 1);
        if (w05 + w1 + w2 + w3 < 0.7 * band)
            continue;
        // Misalignment seen at the point explains the pattern better.
        if (Flags(a, 111) == 1 || Flags(a, 111) == 2)
            continue;
        // The exclusion above reads the flag of code 111, so the rule that sets it has to run
        // before this one.
        Flags(a, 131) = 1;
        TDiagCell &cell = Results(a, 131);
        // The half order counts in the 70% test but not in the degree. With a band of 100 and
        // weights 10, 30, 25 and 25, the sum 90 passes 70, Degree is 80, Share and V 64, P 32.
        cell.Degree = ClampToByte((w1 + w2 + w3) / band * 100);
        cell.Share = ClampToByte(cell.Degree * 0.8);
        cell.V = ClampToByte(cell.Share * 1.0);
        cell.P = ClampToByte(cell.Share * 0.5);
        cell.O = ClampToByte(cell.Share * 0.15);
    }
}

// ---------------------------------------------------------------- unbalance and bent shaft

void TAgregatDiag::Rule141(const TPspItem &item, psp::TPspFile &, int shaft)
{
    // Each point is judged and scored by itself: flag 1 marks a point that passes, and 2 replaces
    // it on the whole range when no point failed.
    for (const TPointPair &range : ItemPairs(item, shaft)) {
        bool everyPoint = true;
        for (int j = range.First; j <= range.Second; ++j) {
            if (!OneXDominant(j, shaft)) {
                everyPoint = false;
                continue;
            }
            Flags(j, 141) = 1;
            // A direction with no band weight would divide by zero; it counts as 0 and so halves
            // what the other direction scores.
            auto share = [&](int d) { return BandWeight(j, d) != 0 ? WeightAt(j, d, 1, shaft) / BandWeight(j, d) : 0.0; };
            TDiagCell &cell = Results(j, 141);
            // Shares of 0.8 and 0.6 in directions 1 and 2 give Degree 70, an overall share of 77
            // and about 27 for O.
            cell.Degree = ClampToByte(100 * (share(1) + share(2)) / 2);
            const std::uint8_t overall = ClampToByte(1.1 * cell.Degree);
            SetShares(cell, overall, overall, overall, 0.35 * overall);
        }
        if (everyPoint)
            for (int j = range.First; j <= range.Second; ++j)
                Flags(j, 141) = 2;
    }
}

// Looks for two radial directions of similar weight, both led by the first order, beside an axial
// one that is nearly as heavy but not led by it. Flags 1 and 2 mean the same as in Rule141.
void TAgregatDiag::Rule151(const TPspItem &item, psp::TPspFile &, int shaft)
{
    for (const TPointPair &range : ItemPairs(item, shaft)) {
        bool everyPoint = true;
        for (int j = range.First; j <= range.Second; ++j) {
            const double B1 = BandWeight(j, 1), B2 = BandWeight(j, 2), B3 = BandWeight(j, 3);
            const double L1 = DirRms(j, 1), L2 = DirRms(j, 2), L3 = DirRms(j, 3);
            // B1 and B2 are tested above 0 first, so neither B1 / B2 nor the division by B2 + B1
            // below meets a zero. Weights 10 and 12 (0.83) pass the ratio limits, 10 and 16
            // (0.625) do not.
            const bool qualifies = B1 > 0 && B2 > 0 && B3 > 0.8 * MaxDouble(B2, B1) &&
                                   std::sqrt(L3 * L3 + L2 * L2 + L1 * L1) > 0.8 * PointNorm[j] && 0.7 <= B1 / B2 && B1 / B2 < 1.4 &&
                                   WeightShareAbove(j, 1, 1, 0.6, shaft) && WeightShareAbove(j, 2, 1, 0.6, shaft) &&
                                   !WeightShareAbove(j, 3, 1, 0.35, shaft);
            if (!qualifies) {
                everyPoint = false;
                continue;
            }
            Flags(j, 151) = 1;
            TDiagCell &cell = Results(j, 151);
            // The axial weight against the mean of the radial ones. As B3 exceeds 0.8 of the
            // larger radial weight, the result is above 80 before the clamp: B1 = 10, B2 = 12 and
            // B3 = 9.9 give 90.
            cell.Degree = ClampToByte(100 * 2 * B3 / (B2 + B1));
            const std::uint8_t overall = ClampToByte(1.2 * cell.Degree);
            SetShares(cell, overall, overall, overall, 0.3 * overall);
        }
        if (everyPoint)
            for (int j = range.First; j <= range.Second; ++j)
                Flags(j, 151) = 2;
    }
}

// ---------------------------------------------------------------- looseness and rubbing

namespace {

// 0.1 for each set of subharmonics (thirds, quarters, fifths) present whole in direction d.
double SubharmonicBonus(const TAgregatDiag &diag, int p, int d, int shaft)
{
    // The result is 0.3 at most. One missing fraction loses the whole 0.1 of its set: quarters
    // need 1/4, 2/4 and 3/4 of shaft speed.
    double bonus = 0;
    for (int parts = 3; parts <= 5; ++parts) {
        bool all = true;
        for (int i = 1; i < parts && all; ++i)
            all = diag.AmpAt(p, d, double(i) / parts, shaft) != 0;
        if (all)
            bonus += 0.1;
    }
    return bonus;
}

// The weights of direction d at the orders first..12 as a part of its band weight.
double HarmonicShare(const TAgregatDiag &diag, int p, int d, int first, int shaft)
{
    const double band = diag.BandWeight(p, d);
    if (band == 0)
        return 0;
    double sum = 0;
    for (int k = first; k <= 12; ++k)
        sum += diag.WeightAt(p, d, k, shaft);
    return sum / band;
}

// The shared scoring of the harmonic rules: the directions named by the flag take the overall
// share, the others `otherFactor` of it.
void ScoreDirections(TDiagCell &cell, int flag, const std::array<double, 3> &s, double otherFactor)
{
    // The flag names a set of directions: 1, 2 and 3 are V, P and O alone, 4 is V with P, 5 V with
    // O, 6 P with O, 7 all three. m is the mean over that set; any other flag leaves the cell as
    // it was.
    double m = 0;
    switch (flag) {
    case 1: m = s[0]; break;
    case 2: m = s[1]; break;
    case 3: m = s[2]; break;
    case 4: m = (s[0] + s[1]) / 2; break;
    case 5: m = (s[0] + s[2]) / 2; break;
    case 6: m = (s[1] + s[2]) / 2; break;
    case 7: m = (s[0] + (s[1] + s[2])) / 3; break;
    default: return;
    }
    // Flag 4 with scores 0.5 and 0.3 gives Degree 40 and 56 for Share, V and P; at an otherFactor
    // of 0.1, O gets 5.6 before the clamp.
    cell.Degree = TAgregatDiag::ClampToByte(100 * m);
    const std::uint8_t overall = TAgregatDiag::ClampToByte(1.4 * cell.Degree);
    cell.Share = overall;
    std::array<std::uint8_t *, 3> shares = {&cell.V, &cell.P, &cell.O};
    for (int d = 1; d <= 3; ++d)
        *shares[std::size_t(d - 1)] = FlagHasDirection(flag, d) ? overall : TAgregatDiag::ClampToByte(otherFactor * overall);
}

}  // namespace

void TAgregatDiag::Rule154(const TPspItem &item, psp::TPspFile &, int shaft)
{
    for (const TPointPair &range : ItemPairs(item, shaft))
        for (int j = range.First; j <= range.Second; ++j) {
            std::array<bool, 3> series{};
            HarmonicSeries(j, shaft, series[0], series[1], series[2]);
            // The scores start at 1 because the flag starts from its stored value: a direction it
            // already names, but without a series in this pass, enters the mean as a full 1.
            std::array<double, 3> s = {1, 1, 1};
            int flag = Flags(j, 154);
            for (int d = 1; d <= 3; ++d)
                if (series[std::size_t(d - 1)]) {
                    flag = AddDirection(flag, d);
                    s[std::size_t(d - 1)] = HarmonicShare(*this, j, d, 3, shaft) + SubharmonicBonus(*this, j, d, shaft);
                }
            Flags(j, 154) = std::uint8_t(flag);
            if (flag != 0)
                ScoreDirections(Results(j, 154), flag, s, 0.1);
        }
}

// A direction needs three signs together: at least 7 of the orders 1 to 12 with a share above
// 0.02, at least 2 half orders, and a multiple above the third that outweighs the first order. The
// stored flag is extended as in Rule154, but the score sums from order 2.
void TAgregatDiag::Rule155(const TPspItem &item, psp::TPspFile &, int shaft)
{
    for (const TPointPair &range : ItemPairs(item, shaft))
        for (int j = range.First; j <= range.Second; ++j) {
            std::array<int, 3> c{}, h{};
            std::array<bool, 3> marker{};
            for (int k = 1; k <= 12; ++k)
                for (int d = 1; d <= 3; ++d) {
                    const std::size_t i = std::size_t(d - 1);
                    if (WeightShareAbove(j, d, k, 0.02, shaft))
                        ++c[i];
                    // Half orders run from 1.5 to 12.5. A nonzero amplitude is enough here,
                    // without the 0.02 limit set for the whole orders.
                    if (AmpAt(j, d, k + 0.5, shaft) != 0)
                        ++h[i];
                    if (k > 3) {
                        const bool higher = WeightAt(j, d, 1, shaft) < WeightAt(j, d, k, shaft);
                        // Radially one higher multiple is enough; axially the last one decides.
                        marker[i] = d == 3 ? higher : marker[i] || higher;
                    }
                }
            std::array<double, 3> s = {1, 1, 1};
            int flag = Flags(j, 155);
            for (int d = 1; d <= 3; ++d) {
                const std::size_t i = std::size_t(d - 1);
                if (c[i] >= 7 && h[i] >= 2 && marker[i]) {
                    flag = AddDirection(flag, d);
                    s[i] = HarmonicShare(*this, j, d, 2, shaft) + SubharmonicBonus(*this, j, d, shaft);
                }
            }
            Flags(j, 155) = std::uint8_t(flag);
            if (flag != 0)
                ScoreDirections(Results(j, 155), flag, s, 0.6);
        }
}

// ---------------------------------------------------------------- seal rubbing

void TAgregatDiag::Rule156(const TPspItem &item, psp::TPspFile &, int shaft)
{
    // Finds in each direction the heaviest run of close lines above three times shaft frequency,
    // then flags the directions where that run is wide and dense. The pairs are taken without a
    // shaft, so each point is matched through PointShaft.
    const double F = ShaftFreq[shaft];
    for (const TPointPair &range : ItemPairs(item))
        for (int p = range.First; p <= range.Second; ++p) {
            if (PointShaft[p] != shaft)
                continue;
            struct TBand {
                double Start = 0, End = 0, Weight = 0;
                int Count = 0;
            };
            std::array<TBand, 3> best{};
            for (int d = 1; d <= 3; ++d) {
                TBand open, &top = best[std::size_t(d - 1)];
                bool isOpen = false;
                double lastFreq = 0;
                int gap = 0;
                const double significant = 0.25 * DirPeak(p, d);
                // Ends the band at the last line it took in and keeps it only if it is heavier
                // than the best so far; on equal weight the earlier one stays.
                auto close = [&] {
                    open.End = lastFreq;
                    isOpen = false;
                    gap = 0;
                    if (open.Weight > top.Weight)
                        top = open;
                };
                // One forward pass over the lines.
                for (int n = 1; n <= LineCount; ++n) {
                    // The scan needs frequencies that rise with n, since f - lastFreq serves as
                    // the distance from the last line of the open band.
                    const double a = GetSpec(p, d, 2, n), f = GetSpec(p, d, 1, n), w = GetSpec(p, d, 4, n);
                    if (a <= 0 || f <= 3 * F)
                        continue;
                    if (a > significant) {
                        if (!isOpen) {
                            open = {f, 0, w, 1};
                            isOpen = true;
                            lastFreq = f;
                            gap = 0;
                        } else if (f - lastFreq < 0.5 * F) {
                            open.Weight += w;
                            ++open.Count;
                            lastFreq = f;
                            gap = 0;
                        } else {
                            close();
                        }
                    } else if (isOpen) {
                        // One weak line is bridged, and its weight and count go into the band; a
                        // second in a row closes it. A strong line that joins sets gap back to 0.
                        if (++gap <= 1) {
                            open.Weight += w;
                            ++open.Count;
                            lastFreq = f;
                        } else {
                            close();
                        }
                    }
                }
            }
            int flag = 0, qualifying = 0, scoreSum = 0;
            for (int d = 1; d <= 3; ++d) {
                const TBand &b = best[std::size_t(d - 1)];
                const double width = b.End - b.Start;
                // The band must be wider than 2 * F and hold over 2.5 lines per F of width. With F
                // = 25, a band from 100 to 200 needs more than 10 lines. F != 0 is tested ahead of
                // the division by F.
                if (b.Weight > 0 && width > 2 * F && F != 0 && b.Count > 2.5 * width / F) {
                    flag = AddDirection(flag, d);
                    ++qualifying;
                    scoreSum += ClampToByte(b.Weight / TotalWeight(p, d) * 100);
                }
            }
            if (qualifying == 0)
                continue;
            // The flag was built up from 0 and replaces the stored one, while Rule154 and Rule155
            // add to theirs.
            Flags(p, 156) = std::uint8_t(flag);
            TDiagCell &cell = Results(p, 156);
            cell.Degree = ClampToByte(double(scoreSum) / qualifying);
            cell.Share = cell.Degree;
            std::array<std::uint8_t *, 3> shares = {&cell.V, &cell.P, &cell.O};
            // Shares are written for all three directions, including those that did not qualify,
            // from the best band of each.
            for (int d = 1; d <= 3; ++d) {
                const double total = TotalWeight(p, d);
                *shares[std::size_t(d - 1)] = total != 0 ? ClampToByte(best[std::size_t(d - 1)].Weight / total * 100) : 0;
            }
        }
}

// ---------------------------------------------------------------- flow turbulence and cavitation

namespace {

// The scoring of both flow rules over the radial directions found (sums S of their weights).
void ScoreFlow(TAgregatDiag &diag, int q, int code, const std::array<bool, 2> &found, const std::array<double, 2> &S)
{
    auto share = [&](int d) {
        const double total = diag.TotalWeight(q, d);
        return total != 0 ? S[std::size_t(d - 1)] / total : 0.0;
    };
    diag.Flags(q, code) = 1;
    TDiagCell &cell = diag.Results(q, code);
    // The caller must have found at least one direction, since found[0] alone picks between them
    // here. Sums of 0.6 and 0.5 of the total give Degree 55 and Share 66; direction 1 alone would
    // give 60 and 72.
    if (found[0] && found[1])
        cell.Degree = TAgregatDiag::ClampToByte(100 * (share(2) + share(1)) / 2);
    else
        cell.Degree = TAgregatDiag::ClampToByte(100 * share(found[0] ? 1 : 2));
    const std::uint8_t overall = TAgregatDiag::ClampToByte(1.2 * cell.Degree);
    SetShares(cell, overall, overall, overall, 0.3 * overall);
}

}  // namespace

// Flags points where much of the radial weight lies below the slowest shaft, provided the same
// direction shows a blade multiple. wheels is indexed by point number, and the rule ends if
// BladeWheels returns false.
void TAgregatDiag::Rule165(const TPspItem &item, psp::TPspFile &psp, int shaft)
{
    std::vector<diagrules::TBladeWheel> wheels;
    if (!diagrules::BladeWheels(psp, PointCount, wheels))
        return;
    const double F = ShaftFreq[shaft];
    // G becomes the lowest frequency of all shafts, so the sum below ends under the rotation of
    // each.
    double G = ShaftFreq[1];
    for (int s = 2; s <= ShaftCount; ++s)
        G = MinDouble(G, ShaftFreq[s]);
    for (const TPointPair &range : ItemPairs(item, shaft))
        for (int q = range.First; q <= range.Second; ++q) {
            // A point on no flow mechanism has no blade count to judge it by.
            const diagrules::TBladeWheel wheel = wheels[std::size_t(q)];
            if (wheel.Mechanism == 0)
                continue;
            const double m = wheel.Blades;
            std::array<int, 2> c{};
            // Stops at the first multiple absent in both directions. With 7 blades and F = 25 it
            // looks at 175, 350, 525, 700 and 875.
            for (int s = 1; s <= 5; ++s) {
                const double f = m * F * s;
                const double wV = GetSpec(q, 1, 4, FreqToLine(q, 1, f, shaft)), wP = GetSpec(q, 2, 4, FreqToLine(q, 2, f, shaft));
                c[0] += wV > 0;
                c[1] += wP > 0;
                if (wV == 0 && wP == 0)
                    break;
            }
            std::array<bool, 2> found{};
            std::array<double, 2> S{};
            for (int d = 1; d <= 2; ++d) {
                const std::size_t i = std::size_t(d - 1);
                if (c[i] == 0)
                    continue;
                int added = 0;
                // Ends at the first line within a step of G, so it relies on ascending
                // frequencies; n is checked before it is used as an index.
                for (int n = 1; n <= LineCount && GetSpec(q, d, 1, n) < G - FreqStep(q, d); ++n) {
                    S[i] += GetSpec(q, d, 4, n);
                    ++added;
                }
                found[i] = added >= 2 && S[i] > 0.4 * TotalWeight(q, d);
            }
            if (found[0] || found[1])
                ScoreFlow(*this, q, 165, found, S);
        }
}

// Takes the other end of the spectrum from Rule165, above twice the blade-pass frequency, and asks
// for no blade multiple.
void TAgregatDiag::Rule166(const TPspItem &item, psp::TPspFile &psp, int shaft)
{
    std::vector<diagrules::TBladeWheel> wheels;
    if (!diagrules::BladeWheels(psp, PointCount, wheels))
        return;
    const double F = ShaftFreq[shaft];
    for (const TPointPair &range : ItemPairs(item, shaft))
        for (int q = range.First; q <= range.Second; ++q) {
            const diagrules::TBladeWheel wheel = wheels[std::size_t(q)];
            if (wheel.Mechanism == 0)
                continue;
            std::array<bool, 2> found{};
            std::array<double, 2> S{};
            for (int d = 1; d <= 2; ++d) {
                const std::size_t i = std::size_t(d - 1);
                // With 7 blades and F = 25 the sum starts one step above 350, which leaves the
                // second blade multiple out.
                const double from = 2 * wheel.Blades * F + FreqStep(q, d);
                for (int n = 1; n <= LineCount; ++n)
                    if (GetSpec(q, d, 1, n) > from)
                        S[i] += GetSpec(q, d, 4, n);
                found[i] = S[i] > 0.2 * TotalWeight(q, d);
            }
            if (found[0] || found[1])
                ScoreFlow(*this, q, 166, found, S);
        }
}

// ---------------------------------------------------------------- blade vibration

void TAgregatDiag::Rule143(const TPspItem &item, psp::TPspFile &psp, int shaft)
{
    std::vector<diagrules::TBladeWheel> wheels;
    if (!diagrules::BladeWheels(psp, PointCount, wheels))
        return;
    // Directions 1 and 2 are tested in turn and write the same flag, so the value of direction 2
    // stands when both pass.
    const double F = ShaftFreq[shaft];
    for (const TPointPair &range : ItemPairs(item, shaft))
        for (int q = range.First; q <= range.Second; ++q) {
            const diagrules::TBladeWheel wheel = wheels[std::size_t(q)];
            if (wheel.Mechanism == 0)
                continue;
            const double Z = wheel.Blades;
            const double bladePass = Z * F;
            // The flag of a direction: 4 for the blade-pass line, 17 with sidebands at +-F on a
            // series of blade harmonics, 10 more for each further sideband order up to the 4th.
            auto flagOf = [&](int d, int harmonics) {
                // The result is 4, 17, 27, 37 or 47. Sidebands at F and 2 * F but none at 3 * F
                // give 27, because the loop ends at the first order absent.
                int flag = 4;
                if (harmonics > 1 && HasSidebands(q, d, bladePass, F, shaft)) {
                    flag = 17;
                    for (int m = 2; m <= 4 && HasSidebands(q, d, bladePass, m * F, shaft); ++m)
                        flag += 10;
                }
                return flag;
            };
            // Vertical: each blade harmonic is sought at the speed the previous one was found at.
            int n = 0;
            if (Z != 0) {
                // S follows the speed found. With 7 blades and F = 25, a line at 174.3 instead of
                // 175 sets S to 24.9, and k = 2 looks at 348.6, not 350; otherwise the miss would
                // grow with k.
                double S = F;
                for (int k = 1; k <= 5; ++k) {
                    const int line = FreqToLine(q, 1, Z * S * k, shaft);
                    if (GetSpec(q, 1, 4, line) <= 0)
                        break;
                    ++n;
                    S = LineFreq(line) / (Z * k);
                }
            }
            if (n > 0 && AmpAt(q, 1, Z, shaft) > 0.5 * DirRms(q, 1))
                Flags(q, 143) = std::uint8_t(flagOf(1, n));
            // Transverse: the series is counted on the vertical direction at the nominal
            // frequencies.
            n = 0;
            while (n < 5 && GetSpec(q, 1, 4, FreqToLine(q, 1, bladePass * (n + 1), shaft)) > 0)
                ++n;
            if (n > 0 && AmpAt(q, 2, Z, shaft) > 0.5 * DirRms(q, 2))
                Flags(q, 143) = std::uint8_t(flagOf(2, n));
            if (Flags(q, 143) == 0)
                continue;
            TDiagCell &cell = Results(q, 143);
            // An amplitude of 0.6 of the RMS scores 90. The next step keeps the larger of the two
            // directions.
            cell.Degree = DirRms(q, 1) > 0 ? ClampToByte(AmpAt(q, 1, Z, shaft) / DirRms(q, 1) * 1.5 * 100) : 0;
            if (DirRms(q, 2) > 0)
                cell.Degree = std::max(cell.Degree, ClampToByte(AmpAt(q, 2, Z, shaft) / DirRms(q, 2) * 1.5 * 100));
            const std::uint8_t overall = ClampToByte(cell.Degree * 1.5);
            SetShares(cell, overall, overall, overall, overall * 0.3);
        }
}
