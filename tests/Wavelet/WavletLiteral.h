/*
 * Computes the sine sums ws and cosine sums wc of a signal x at one frequency f, under a Gaussian
 * window centred on each sample in turn. The window is tabulated by lag first; then one pass per
 * output sample gathers its moments and a second applies a kernel freed of its constant and linear
 * parts. Both outputs need room for x.size() values, and a false result can leave them partly
 * filled.
 */
#pragma once
// The sums of one wavelet line written as the plain loop over every sample for every output
// sample (kernel tables over all lags, two passes), for the tests and the benchmark to hold the
// engine's windowed loops against.
#include <cmath>
#include <cstdlib>
#include <vector>

namespace wavelet_literal {

inline bool Line(double f, const std::vector<double> &x, double *ws, double *wc)
{
    const int n = int(x.size());
    const double twoPi = 6.283185307179586476925286766559;
    std::vector<double> G(std::size_t(n) + 1, 0), C(std::size_t(n) + 1, 0), S(std::size_t(n) + 1, 0);
    for (int L = 1; L <= n; ++L) {
        const double t = double(L) * f;
        // Lags with t * t above 30 stay zero: at f = 0.1 lag 54 (29.16) counts, lag 55 (30.25)
        // does not.
        if (t * t <= 30) {
            G[std::size_t(L)] = std::exp(-(t * t) / 2);
            C[std::size_t(L)] = std::cos(twoPi * t) * G[std::size_t(L)];
            S[std::size_t(L)] = std::sin(twoPi * t) * G[std::size_t(L)];
        }
    }
    auto kernel = [&](int d, double &g, double &c, double &s) {
        if (d == 0) {
            g = 1, c = 1, s = 0;
            return;
        }
        const std::size_t a = std::size_t(std::abs(d));
        g = G[a], c = C[a], s = d < 0 ? -S[a] : S[a];
    };
    for (int j = 0; j < n; ++j) {
        double sg = 0, sdg = 0, sd2g = 0, ss = 0, sds = 0, sc = 0, sdc = 0;
        for (int i = 0; i < n; ++i) {
            const int d = i - j;
            double g, c, s;
            kernel(d, g, c, s);
            const double dd = double(d);
            sg += g;
            sdg += dd * g;
            sd2g += dd * dd * g;
            ss += s;
            sds += dd * s;
            sc += c;
            sdc += dd * c;
        }
        const double stg = f * sdg, st2g = f * f * sd2g, sts = f * sds, stc = f * sdc;
        // Determinant of the two equations solved below. It is 0 when only lag 0 has weight, as
        // with n = 1 or f = 6.
        const double D = sg * st2g - stg * stg;
        if (D == 0 || !std::isfinite(D))
            return false;
        // Chosen so that the corrected kernel and its product with t both sum to zero, which
        // cancels a constant or a straight line in x even where the signal's ends cut the window.
        const double as = (ss * st2g - sts * stg) / D, bs = (sts * sg - ss * stg) / D;
        const double ac = (sc * st2g - stc * stg) / D, bc = (stc * sg - sc * stg) / D;
        if (!std::isfinite(as) || !std::isfinite(bs) || !std::isfinite(ac) || !std::isfinite(bc))
            return false;
        double w1 = 0, w2 = 0;
        for (int i = 0; i < n; ++i) {
            const int d = i - j;
            double g, c, s;
            kernel(d, g, c, s);
            const double t = double(d) * f;
            w1 += (s - (as + bs * t) * g) * x[std::size_t(i)];
            w2 += (c - (ac + bc * t) * g) * x[std::size_t(i)];
        }
        ws[j] = w1;
        wc[j] = w2;
    }
    return true;
}

}  // namespace wavelet_literal
