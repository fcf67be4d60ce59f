#pragma once
// The largest balancing calculation of the benchmarks (14 planes, 14 points x 3 directions, 20
// harmonics, random vectors of a fixed seed) and the plain reference loop over complex arrays
// that computes the same residuals as one weight-adjustment change.
#include "Orsel2/BalansCalc.h"
#include "Orsel2/BalansData.h"
#include "signal/PolarVector.h"

#include <array>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace bench {


using C = std::complex<double>;
constexpr int kPlanes = 14, kPoints = 14, kDirs = 3, kHarm = 20;
constexpr int kPairs = kPoints * kDirs;

// The reference: the same 729 residual RMS figures from complex arrays, pair-major.
struct TPlainResidual {
    std::vector<C> k, v0, x;
    std::vector<std::array<double, 4>> rms = std::vector<std::array<double, 4>>(kPoints);
    double sink = 0;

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
    void Run()
    {
        Residual();
        for (int j = 0; j < kPlanes; ++j) {
            const C kept = x[std::size_t(j)];
            const double amp = std::abs(kept), faza = std::arg(kept), step = amp / 8;
            for (int i = 1; i <= 16; ++i) {
                x[std::size_t(j)] = std::polar(i * step - step / 2, faza);
                Residual();
                sink += rms[std::size_t(j)][3];
            }
            for (int i = 1; i <= 36; ++i) {
                x[std::size_t(j)] = std::polar(amp, (i - 1) * 10 * M_PI / 180);
                Residual();
                sink += rms[std::size_t(j)][3];
            }
            x[std::size_t(j)] = kept;
        }
    }
};


// The model and the reference filled alike; the corrections in both.
inline void FillLargest(TBalansData &m, TPlainResidual &plain)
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
        plain.k.resize(std::size_t(kPairs * kHarm * kPlanes));
    plain.v0.resize(std::size_t(kPairs * kHarm));
    for (int d = 1; d <= kDirs; ++d)
        for (int pt = 1; pt <= kPoints; ++pt)
            for (int hh = 1; hh <= kHarm; ++hh) {
                const int e = (d - 1) * kPoints + (pt - 1);
                MakeVector(m.Raschet.Run(0, hh, pt, d), amp(gen), faza(gen));
                plain.v0[std::size_t(e * kHarm + hh - 1)] = ToComplex(m.Raschet.Run(0, hh, pt, d));
                for (int p = 1; p <= kPlanes; ++p) {
                    MakeVector(m.Raschet.Koeff(p, pt, hh, d), amp(gen), faza(gen));
                    plain.k[std::size_t((e * kHarm + hh - 1) * kPlanes + p - 1)] = ToComplex(m.Raschet.Koeff(p, pt, hh, d));
                }
            }
    for (int j = 0; j < kPlanes; ++j) {
        MakeVector(m.Raschet.Corrections[std::size_t(j)], amp(gen) * 3, faza(gen));
        plain.x.push_back(ToComplex(m.Raschet.Corrections[std::size_t(j)]));
    }
}

}  // namespace bench
