/*
 * Works out what is drawn over the modulus image as plain lists of edges, segments and ridge
 * points, from grids of lines by samples. WavletIsolines rounds its grid to greys and asks
 * LevelsBetween which isolines separate two neighbouring cells; the skeleton and the ridge are
 * computed independently of it. The sample count is taken from the first line, so the other lines
 * must be at least as long.
 */
#include "Wavelet/WavletOverlays.h"

#include "Wavelet/WavletView.h"

#include <algorithm>
#include <cmath>

// Compares the isoline's level with the highest one, so a positive step cancels out and the share
// f / count decides. With count 10 the bounds are 3.5 and 6.83: isolines 1 to 3 get pen 0, 4 to 6
// pen 1, 7 to 10 pen 2.
int WavletIsolinePen(int f, int isoCount, int isoStep, int isoType)
{
    if (isoType == 1)
        return 0;
    if (isoType != 0)
        return -1;
    const double c = isoCount * 2.55 * isoStep;
    const double l = f * isoStep * 2.55;
    if (l < 0.35 * c)
        return 0;
    if (l < (41.0 / 60.0) * c)
        return 1;
    return 2;
}

namespace {

// Isolines f (1..count) whose level l_f = f x step x 2.55 lies in (lo, hi]: a range of f, found by
// division and then checked against the levels themselves, so it is exactly the f the comparison
// of every level would give.
void LevelsBetween(int lo, int hi, const std::vector<double> &level, int &first, int &last)
{
    const int count = int(level.size());
    first = 1;
    last = 0;
    if (count == 0 || !(level[std::size_t(count - 1)] > lo) || level[0] > hi)
        return;
    const double unit = level[0];
    // Division gives a first guess and the loops correct it. With levels 25.5, 51 and 76.5, lo 50
    // and hi 80, the guess 1 moves up to 2, the upper guess 4 is clamped to 3, and the range is
    // 2..3.
    int f0 = unit > 0 ? int(std::floor(lo / unit)) : 1;
    f0 = std::clamp(f0, 1, count);
    while (f0 > 1 && level[std::size_t(f0 - 2)] > lo)
        --f0;
    while (f0 <= count && !(level[std::size_t(f0 - 1)] > lo))
        ++f0;
    int f1 = unit > 0 ? int(std::floor(hi / unit)) + 1 : count;
    f1 = std::clamp(f1, 1, count);
    while (f1 < count && level[std::size_t(f1)] <= hi)
        ++f1;
    while (f1 >= 1 && level[std::size_t(f1 - 1)] > hi)
        --f1;
    first = f0;
    last = f1;
}

}  // namespace

TIsolines WavletIsolines(const std::vector<std::vector<double>> &rows, long double maximum, int isoCount, int isoStep, bool fromZero)
{
    TIsolines out;
    if (isoCount < 1 || !(maximum > 0) || rows.empty())
        return out;
    if (isoStep <= 0) {
        // Every level is 0 or below, where no grey lies.
        out.Levels.resize(std::size_t(isoCount));
        return out;
    }
    const int N = int(rows.size()), n = int(rows.front().size());
    out.Levels.resize(std::size_t(isoCount));
    std::vector<double> level(static_cast<std::size_t>(isoCount));
    for (int f = 1; f <= isoCount; ++f)
        level[std::size_t(f - 1)] = f * isoStep * 2.55;
    // The grey of every cell, once.
    const long double b = 255 / maximum;
    std::vector<std::int32_t> g(std::size_t(N) * std::size_t(n));
    for (int k = 0; k < N; ++k)
        for (int j = 0; j < n; ++j)
            {
            // On maximum 100 a value of 80 gives 204: grey 51 on the screen's scale, 204 with
            // fromZero.
            const int v = RoundEven(rows[std::size_t(k)][std::size_t(j)] * b);
            g[std::size_t(k) * std::size_t(n) + std::size_t(j)] = fromZero ? v : 255 - v;
        }
    auto at = [&](int k, int j) { return g[std::size_t(k - 1) * std::size_t(n) + std::size_t(j - 1)]; };
    std::vector<std::vector<TIsoEdge>> lower(static_cast<std::size_t>(isoCount)), right(static_cast<std::size_t>(isoCount));
    int f0 = 0, f1 = 0;
    for (int j = 1; j <= n; ++j)
        for (int k = 1; k <= N - 1; ++k) {
            const int E = at(k, j), K = at(k + 1, j);
            if (E == K)
                continue;
            LevelsBetween(std::min(E, K), std::max(E, K), level, f0, f1);
            // A steep change puts several isolines on one edge: between greys 20 and 80 the levels
            // 25.5, 51 and 76.5 all pass.
            for (int f = f0; f <= f1; ++f)
                lower[std::size_t(f - 1)].push_back({j, k, true});
        }
    for (int k = 1; k <= N; ++k)
        for (int j = 1; j <= n - 1; ++j) {
            const int E = at(k, j), J = at(k, j + 1);
            if (E == J)
                continue;
            LevelsBetween(std::min(E, J), std::max(E, J), level, f0, f1);
            for (int f = f0; f <= f1; ++f)
                right[std::size_t(f - 1)].push_back({j, k, false});
        }
    for (int f = 0; f < isoCount; ++f) {
        auto &l = out.Levels[std::size_t(f)];
        l = std::move(lower[std::size_t(f)]);
        l.insert(l.end(), right[std::size_t(f)].begin(), right[std::size_t(f)].end());
    }
    return out;
}

std::vector<TSkeletSegment> WavletSkeletSegments(const std::vector<std::vector<double>> &skelet, long double maximum)
{
    std::vector<TSkeletSegment> out;
    if (skelet.size() < 2)
        return out;
    const int N = int(skelet.size()), n = int(skelet.front().size());
    auto v = [&](int j, int k) { return skelet[std::size_t(k - 1)][std::size_t(j - 1)]; };
    const long double M = maximum;
    // Offsets of the two cells from the block's corner (j, k): four sides and two diagonals.
    // Neighbouring blocks share a side, so an inner side with both cells marked is listed twice,
    // once from each block.
    static const int pairs[6][4] = {{0, 0, 1, 0}, {0, 0, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 0}, {1, 1, 0, 1}, {1, 0, 0, 1}};
    for (int j = 1; j <= n - 1; ++j)
        for (int k = 1; k <= N - 1; ++k) {
            if (v(j, k) == 0 && v(j + 1, k) == 0 && v(j, k + 1) == 0 && v(j + 1, k + 1) == 0)
                continue;
            for (const auto &p : pairs) {
                const int j1 = j + p[0], k1 = k + p[1], j2 = j + p[2], k2 = k + p[3];
                const double A = v(j1, k1), B = v(j2, k2);
                if (A == 0 || B == 0)
                    continue;
                const long double mean = ((long double)A + B) / 2;
                // Width 1 with style 2 remains for a mean of at most a fifth of the maximum. On
                // maximum 100, cells of 90 and 80 have mean 85 and get width 3; a mean of exactly
                // 80 gets width 2.
                TSkeletSegment s{j1, k1, j2, k2, 1, 2};
                if (mean > 4 * M / 5)
                    s.Width = 3, s.Style = 0;
                else if (mean > 3 * M / 5)
                    s.Width = 2, s.Style = 0;
                else if (mean > 2 * M / 5)
                    s.Width = 1, s.Style = 0;
                else if (mean > M / 5)
                    s.Width = 1, s.Style = 1;
                out.push_back(s);
            }
        }
    return out;
}

TRidge WavletRidge(const std::vector<std::vector<double>> &rows)
{
    TRidge r;
    if (rows.empty())
        return r;
    const int N = int(rows.size()), n = int(rows.front().size());
    r.Line.assign(std::size_t(n), 1);
    r.Energy.assign(std::size_t(n), 0);
    double last = 1;
    for (int j = 0; j < n; ++j) {
        long double e = 0, w = 0;
        for (int k = 1; k <= N; ++k) {
            const long double m = rows[std::size_t(k - 1)][std::size_t(j)];
            const long double m4 = (m * m) * (m * m);
            e += m4;
            w += k * m4;
        }
        r.Energy[std::size_t(j)] = double(e);
        if (e > 0)
            last = double(w / e);
        r.Line[std::size_t(j)] = last;
        r.MaxEnergy = std::max(r.MaxEnergy, double(e));
    }
    return r;
}
