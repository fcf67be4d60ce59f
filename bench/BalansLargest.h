#pragma once
// The largest balancing calculation of the benchmarks (14 planes, 14 points x 3 directions, 20
// harmonics, random vectors of a fixed seed) and the plain reference loop over complex arrays
// that computes the same residuals and colour maps as one weight-adjustment change.
#include "Orsel2/BalansCalc.h"
#include "Orsel2/BalansData.h"
#include "signal/PolarVector.h"

#include <array>
#include <cstdio>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace bench {


using C = std::complex<double>;
constexpr int kPlanes = 14, kPoints = 14, kDirs = 3, kHarm = 20;
constexpr int kPairs = kPoints * kDirs;

// The reference: the same 729 residual RMS figures from complex arrays, pair-major, read from
// the model's vectors on every run as the recalculation reads them, and the same colour maps at
// the strategy points (red above the norm, green up to norm / 1.58, yellow between).
struct TPlainResidual {
    std::vector<C> k, v0, x;
    std::vector<std::array<double, 4>> rms = std::vector<std::array<double, 4>>(kPoints);
    std::array<std::array<std::uint32_t, 16>, kPlanes> mass{};
    std::array<std::array<std::uint32_t, 36>, kPlanes> angle{};
    std::array<std::array<double, 16>, kPlanes> massRms{};
    std::array<std::array<double, 36>, kPlanes> angleRms{};
    std::array<double, 4> firstRms{};  // the residual of the corrections as they are, point 1
    double norm = 0;
    double sink = 0;

    static std::uint32_t Colour(double v, double norm) { return v > norm ? 0x0000FFu : v > norm / 1.58 ? 0x00FFFFu : 0x00FF00u; }

    void Load(TBalansData &m)
    {
        TBalansRaschet &r = m.Raschet;
        k.resize(std::size_t(kPairs * kHarm * kPlanes));
        v0.resize(std::size_t(kPairs * kHarm));
        for (int d = 1; d <= kDirs; ++d)
            for (int pt = 1; pt <= kPoints; ++pt)
                for (int hh = 1; hh <= kHarm; ++hh) {
                    const int e = (d - 1) * kPoints + (pt - 1);
                    v0[std::size_t(e * kHarm + hh - 1)] = std::polar(r.Run(0, hh, pt, d).Amp.ToDouble(), r.Run(0, hh, pt, d).Faza.ToDouble() * M_PI / 180);
                    for (int p = 1; p <= kPlanes; ++p) {
                        const TPolarVector &c = r.Koeff(p, pt, hh, d);
                        k[std::size_t((e * kHarm + hh - 1) * kPlanes + p - 1)] = std::polar(c.Amp.ToDouble(), c.Faza.ToDouble() * M_PI / 180);
                    }
                }
        x.resize(kPlanes);
        for (int j = 0; j < kPlanes; ++j)
            x[std::size_t(j)] = std::polar(r.Corrections[std::size_t(j)].Amp.ToDouble(), r.Corrections[std::size_t(j)].Faza.ToDouble() * M_PI / 180);
    }
    void Residual()
    {
        for (auto &r : rms)
            r = {0, 0, 0, 0};
        for (int e = 0; e < kPairs; ++e) {
            double acc = 0;
            for (int h = 0; h < kHarm; ++h) {
                C s = v0[std::size_t(e * kHarm + h)];
                const C *row = &k[std::size_t((e * kHarm + h) * kPlanes)];
                for (int j = 0; j < kPlanes; ++j)
                    s += row[j] * x[std::size_t(j)];
                acc += std::norm(s);
            }
            rms[std::size_t(e % kPoints)][std::size_t(e / kPoints)] = std::sqrt(acc / kHarm);
        }
        for (auto &r : rms)
            r[3] = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    }
    // sp: the strategy point of each plane (1-based), norm: the vibration norm of the calculation.
    void Run(TBalansData &m, const std::array<int, 14> &sp, double vibrationNorm)
    {
        norm = vibrationNorm;
        Load(m);
        Residual();
        firstRms = rms[0];
        const TBalansRaschet &r = m.Raschet;
        for (int j = 0; j < kPlanes; ++j) {
            const C kept = x[std::size_t(j)];
            const double amp = r.Corrections[std::size_t(j)].Amp.ToDouble(), faza = r.Corrections[std::size_t(j)].Faza.ToDouble() * M_PI / 180;
            const double step = amp / 8;
            const std::size_t at = std::size_t(sp[std::size_t(j)] - 1);
            for (int i = 1; i <= 16; ++i) {
                x[std::size_t(j)] = std::polar(i * step - step / 2, faza);
                Residual();
                mass[std::size_t(j)][std::size_t(i - 1)] = Colour(rms[at][3], norm);
                massRms[std::size_t(j)][std::size_t(i - 1)] = rms[at][3];
                sink += rms[at][3];
            }
            for (int i = 1; i <= 36; ++i) {
                x[std::size_t(j)] = std::polar(amp, (i - 1) * 10 * M_PI / 180);
                Residual();
                angle[std::size_t(j)][std::size_t(i - 1)] = Colour(rms[at][3], norm);
                angleRms[std::size_t(j)][std::size_t(i - 1)] = rms[at][3];
                sink += rms[at][3];
            }
            x[std::size_t(j)] = kept;
        }
    }
    // Ours' maps and residual against these; false (with the first difference printed) when apart.
    // A residual at a colour edge may fall either side of it in the last bits: such a cell is
    // accepted when the reference lies within 1e-9 of the edge.
    bool Agrees(const TWeightMaps &maps, const std::array<double, 4> &oursFirst) const
    {
        for (int d = 0; d < 4; ++d)
            if (std::fabs(oursFirst[std::size_t(d)] - firstRms[std::size_t(d)]) > 1e-9 * firstRms[std::size_t(d)]) {
                std::printf("residual of point 1, direction %d: ours %.12g, reference %.12g\n", d + 1, oursFirst[std::size_t(d)], firstRms[std::size_t(d)]);
                return false;
            }
        auto atEdge = [&](double v) { return std::fabs(v - norm) <= 1e-9 * norm || std::fabs(v - norm / 1.58) <= 1e-9 * norm; };
        for (int j = 0; j < kPlanes; ++j) {
            for (int i = 0; i < 16; ++i)
                if (maps.Mass[std::size_t(j)][std::size_t(i)] != mass[std::size_t(j)][std::size_t(i)] && !atEdge(massRms[std::size_t(j)][std::size_t(i)])) {
                    std::printf("plane %d, mass step %d: colours %06X and %06X\n", j + 1, i + 1, unsigned(maps.Mass[std::size_t(j)][std::size_t(i)]),
                                unsigned(mass[std::size_t(j)][std::size_t(i)]));
                    return false;
                }
            for (int i = 0; i < 36; ++i)
                if (maps.Angle[std::size_t(j)][std::size_t(i)] != angle[std::size_t(j)][std::size_t(i)] && !atEdge(angleRms[std::size_t(j)][std::size_t(i)])) {
                    std::printf("plane %d, angle step %d: colours %06X and %06X\n", j + 1, i + 1, unsigned(maps.Angle[std::size_t(j)][std::size_t(i)]),
                                unsigned(angle[std::size_t(j)][std::size_t(i)]));
                    return false;
                }
        }
        return true;
    }
};

// The model: its runs, coefficients and corrections from a fixed seed.
inline void FillLargest(TBalansData &m)
{
    std::mt19937 gen(1);
    std::uniform_real_distribution<double> amp(0.1, 5), faza(0, 360);
    TBalansProtokolHeader &h = m.Header;
    h.PointCount = kPoints;
    h.PlaneCount = kPlanes;
    h.Scheme = 6;
    for (int p = 0; p < kPoints; ++p) {
        h.PointUsed[std::size_t(p)] = 1;
        h.DirFlags[std::size_t(p)] = {1, 1, 1};
    }
    for (int j = 0; j < kPlanes; ++j)
        h.PlaneFlags[std::size_t(2 * j)] = 1;
    m.InitRaschet(m.Raschet);
    m.Raschet.HarmCount = kHarm;
    for (int d = 1; d <= kDirs; ++d)
        for (int pt = 1; pt <= kPoints; ++pt)
            for (int hh = 1; hh <= kHarm; ++hh) {
                MakeVector(m.Raschet.Run(0, hh, pt, d), amp(gen), faza(gen));
                for (int p = 1; p <= kPlanes; ++p)
                    MakeVector(m.Raschet.Koeff(p, pt, hh, d), amp(gen), faza(gen));
            }
    for (int j = 0; j < kPlanes; ++j)
        MakeVector(m.Raschet.Corrections[std::size_t(j)], amp(gen) * 3, faza(gen));
}

}  // namespace bench
