// The gear transmission rule (146 first gearbox, 147 second): the tooth-mesh peak of every
// direction of the gearbox's points, its sidebands at the speed of a gearbox shaft, its level
// against the point's norm and its harmonics.
#include "diagnosis/AgregatDiag.h"

#include "NewPsp/PspFile.h"

#include <algorithm>
#include <array>

void TAgregatDiag::Rule146(const TPspItem &item, psp::TPspFile &psp, int shaft, int code)
{
    const TPspItem teeth = ReadPspItem(psp, code == 146 ? 48 : 49);
    if (teeth.Length != 4 && teeth.Length != 8)
        return;
    // The gearbox's points in list order; a 0 ends the list, a point the object lacks is passed over.
    std::vector<int> points;
    for (int i = 0; i < item.Length && item[i] != 0; ++i)
        if (item[i] <= PointCount)
            points.push_back(item[i]);
    if (points.empty())
        return;
    auto speedOf = [&](int p) { return ShaftFreq[PointShaft[p]]; };

    // The speeds of the gear shafts as the list meets them, and the mesh frequencies.
    std::array<double, 3> G{};
    int gears = 0;
    for (const int p : points)
        if (gears < 3 && (gears == 0 || speedOf(p) != G[std::size_t(gears - 1)]))
            G[std::size_t(gears++)] = speedOf(p);
    double Gmin = G[0];
    for (int g = 1; g < gears; ++g)
        Gmin = MinDouble(Gmin, G[std::size_t(g)]);
    const double firstSpeed = speedOf(points.front()), lastSpeed = speedOf(points.back());
    const double M1 = teeth[0] * firstSpeed;
    const double M2 = teeth.Length == 8 && firstSpeed != lastSpeed ? teeth[teeth.Length - 1] * lastSpeed : 0;
    const double Mlow = M2 != 0 ? MinDouble(M1, M2) : M1;

    // Evidence per point, gear shaft and direction: sidebands (T), mesh level (E) and mesh
    // harmonics (W), each as a part of the peak or of the norm.
    struct TEvidence {
        std::array<std::array<double, 3>, 3> T{}, E{}, W{};
    };
    std::vector<TEvidence> evidence(std::size_t(PointCount + 1));
    auto amp = [&](int p, int d, double f) { return GetSpec(p, d, 2, FreqToLine(p, d, f, shaft)); };
    const double topFreq = LineFreq(LineCount);
    for (const int p : points) {
        if (!(topFreq >= Mlow))
            continue;
        const double N = PointNorm[p];
        TEvidence &ev = evidence[std::size_t(p)];
        for (const double M : {M1, M2}) {
            if (M == 0)
                continue;
            for (int g = 0; g < 3; ++g) {
                const double Gg = G[std::size_t(g)];
                if (Gg == 0)
                    continue;
                for (int d = 1; d <= 3; ++d) {
                    const std::size_t di = std::size_t(d - 1);
                    const int h = StrongestLine(p, d, M, Gmin);
                    if (h == 0)
                        continue;
                    const double fc = LineFreq(h), Ah = GetSpec(p, d, 2, h);
                    // The leading sideband orders above a fifth of the peak; S the largest of the
                    // orders after them. The walk leaves the spectrum after finitely many orders;
                    // the bound holds it to the table's size whatever the speeds.
                    int k = 0;
                    double S = 0;
                    while (k < kDiagMaxLines && (amp(p, d, fc - (k + 1) * Gg) > 0.2 * Ah || amp(p, d, fc + (k + 1) * Gg) > 0.2 * Ah)) {
                        ++k;
                        S = MaxDouble(S, MaxDouble(amp(p, d, fc - (k + 1) * Gg), amp(p, d, fc + (k + 1) * Gg)));
                    }
                    const double A1g = amp(p, d, Gg);
                    if (Ah > 0.8 * A1g && Ah > 1.5 * N && k > 0) {
                        ev.T[std::size_t(g)][di] = MaxDouble(ev.T[std::size_t(g)][di], S / Ah);
                        continue;
                    }
                    if (!(Ah > 0.8 * A1g) || N <= 0)  // without a norm the level evidence has no measure
                        continue;
                    const double A2 = GetSpec(p, d, 2, StrongestLine(p, d, 2 * M, 2 * Gmin));
                    const double A3 = GetSpec(p, d, 2, StrongestLine(p, d, 3 * M, 3 * Gmin));
                    if (A2 > N || A3 > N)
                        ev.W[std::size_t(g)][di] = MaxDouble(ev.W[std::size_t(g)][di], ((A2 - N) / N + (A3 - N) / N) / 2);
                    else if (Ah > N)
                        ev.E[std::size_t(g)][di] = MaxDouble(ev.E[std::size_t(g)][di], (Ah - N) / N);
                }
            }
        }
    }

    // The verdict of every point: the first gear shaft with evidence decides its kind.
    using TMeasures = std::array<double, 3>;
    auto any = [](const TMeasures &x) { return x[0] != 0 || x[1] != 0 || x[2] != 0; };
    for (const int p : points) {
        const TEvidence &ev = evidence[std::size_t(p)];
        TDiagCell &cell = Results(p, code);
        TMeasures R{};
        bool decided = false;
        for (int g = 0; g < 3 && !decided; ++g) {
            const double Gg = G[std::size_t(g)];
            if (Gg == 0)
                continue;
            const TMeasures &T = ev.T[std::size_t(g)], &E = ev.E[std::size_t(g)], &W = ev.W[std::size_t(g)];
            int kind = 0;
            const TMeasures *X = nullptr;
            if (Gg == speedOf(p)) {
                if (any(T))
                    kind = 1, X = &T;
                else if (any(W))
                    kind = 3, X = &W;
            }
            if (kind == 0 && any(E))
                kind = 2, X = &E;
            if (kind != 0) {
                decided = true;
                Flags(p, code) = std::uint8_t(kind);
                cell.Degree = ClampToByte(MaxDouble(MaxDouble((*X)[0], (*X)[1]), (*X)[2]) * 100);
                cell.Share = cell.Degree;
                std::array<std::uint8_t *, 3> shares = {&cell.V, &cell.P, &cell.O};
                for (int d = 0; d < 3; ++d)
                    *shares[std::size_t(d)] = (*X)[std::size_t(d)] != 0 ? cell.Share : ClampToByte(cell.Share * 0.5);
                break;
            }
            for (int d = 0; d < 3; ++d)
                R[std::size_t(d)] = std::max({R[std::size_t(d)], T[std::size_t(d)], E[std::size_t(d)], W[std::size_t(d)]});
        }
        if (!decided && Flags(p, code) == 0) {
            cell.Degree = ClampToByte(MaxDouble(MaxDouble(R[0], R[1]), R[2]) * 100);
            cell.Share = cell.Degree;
            cell.V = ClampToByte(R[0] * 100);
            cell.P = ClampToByte(R[1] * 100);
            cell.O = ClampToByte(R[2] * 100);
        }
    }
}
