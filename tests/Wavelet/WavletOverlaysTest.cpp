// The overlays of the modulus image on the cell grid: the isolines against the level-by-level
// loops over every edge, the pen of each isoline, the skeleton joins and their pens, the ridge.
#include "Wavelet/WavletOverlays.h"
#include "Wavelet/WavletView.h"

#include <cmath>
#include <gtest/gtest.h>
#include <random>

namespace {

// The isolines as the plain loops give them: every level, every edge.
TIsolines PlainIsolines(const std::vector<std::vector<double>> &rows, long double M, int count, int step)
{
    TIsolines out;
    out.Levels.resize(std::size_t(std::max(0, count)));
    const int N = int(rows.size()), n = int(rows[0].size());
    const long double b = 255 / M;
    auto g = [&](int k, int j) { return 255 - RoundEven(rows[std::size_t(k - 1)][std::size_t(j - 1)] * b); };
    for (int f = count; f >= 1; --f) {
        const double l = f * step * 2.55;
        auto &edges = out.Levels[std::size_t(f - 1)];
        for (int j = 1; j <= n; ++j)
            for (int k = 1; k <= N - 1; ++k) {
                const int E = g(k, j), K = g(k + 1, j);
                if ((K < l && l <= E) || (E < l && l <= K))
                    edges.push_back({j, k, true});
            }
        for (int k = 1; k <= N; ++k)
            for (int j = 1; j <= n - 1; ++j) {
                const int E = g(k, j), J = g(k, j + 1);
                if ((J < l && l <= E) || (E < l && l <= J))
                    edges.push_back({j, k, false});
            }
    }
    return out;
}

std::vector<std::vector<double>> Peaks(int N, int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<std::vector<double>> rows(static_cast<std::size_t>(N), std::vector<double>(static_cast<std::size_t>(n)));
    for (int k = 0; k < N; ++k)
        for (int j = 0; j < n; ++j)
            rows[std::size_t(k)][std::size_t(j)] = 10 * std::exp(-((k - N / 2.0) * (k - N / 2.0) / 20 + (j - n / 3.0) * (j - n / 3.0) / 200)) +
                                                   0.5 * u(rng);
    return rows;
}

double MaxOf(const std::vector<std::vector<double>> &rows)
{
    double m = 0;
    for (auto &r : rows)
        for (double v : r)
            m = std::max(m, v);
    return m;
}

}  // namespace

TEST(WavletOverlays, IsolinesAreThoseOfTheLevelByLevelLoops)
{
    const auto rows = Peaks(30, 120, 3);
    const double M = MaxOf(rows);
    for (auto [count, step] : {std::pair{3, 10}, std::pair{10, 10}, std::pair{100, 1}, std::pair{7, 13}, std::pair{1, 100}, std::pair{40, 2}}) {
        const TIsolines ours = WavletIsolines(rows, M, count, step);
        const TIsolines plain = PlainIsolines(rows, M, count, step);
        ASSERT_EQ(ours.Levels.size(), plain.Levels.size());
        for (std::size_t f = 0; f < ours.Levels.size(); ++f)
            EXPECT_EQ(ours.Levels[f], plain.Levels[f]) << count << " x " << step << " level " << f + 1;
    }
    EXPECT_TRUE(WavletIsolines(rows, M, 0, 10).Levels.empty());
    for (const auto &l : WavletIsolines(rows, M, 5, 0).Levels)
        EXPECT_TRUE(l.empty());
    // A single peak: closed staircase contours of cell edges around it.
    std::vector<std::vector<double>> peak(5, std::vector<double>(5, 0));
    peak[2][2] = 1;
    const TIsolines one = WavletIsolines(peak, 1, 1, 50);
    EXPECT_EQ(one.Levels[0], (std::vector<TIsoEdge>{{3, 2, true}, {3, 3, true}, {2, 3, false}, {3, 3, false}}));
}

TEST(WavletOverlays, IsolinePens)
{
    // Ten isolines: 1..3 the maximum's colour, 4..6 the average's, 7..10 the minimum's.
    for (int f = 1; f <= 10; ++f)
        EXPECT_EQ(WavletIsolinePen(f, 10, 10, 0), f <= 3 ? 0 : f <= 6 ? 1 : 2) << f;
    EXPECT_EQ(WavletIsolinePen(1, 3, 10, 0), 0);
    EXPECT_EQ(WavletIsolinePen(2, 3, 10, 0), 1);
    EXPECT_EQ(WavletIsolinePen(3, 3, 10, 0), 2);
    EXPECT_EQ(WavletIsolinePen(1, 1, 10, 0), 2);  // a single isoline is at c itself
    EXPECT_EQ(WavletIsolinePen(7, 10, 10, 1), 0);
    EXPECT_EQ(WavletIsolinePen(7, 10, 10, 5), -1);
}

TEST(WavletOverlays, SkeletonJoinsAndTheirPens)
{
    std::vector<std::vector<double>> s(3, std::vector<double>(4, 0));
    s[0][0] = 90, s[0][1] = 90;  // side by side at 90 %
    s[2][2] = 10, s[2][3] = 10;  // at 10 %
    s[1][3] = 50;                // diagonal neighbour of (3, 3) at (4, 2)
    const auto segs = WavletSkeletSegments(s, 100);
    // (j, k) = (1,1)-(2,1) solid 3; (3,3)-(4,3) dashed; (4,2)-(4,3) mean 30: dotted; (3,3)-(4,2) rising: dotted.
    EXPECT_EQ(segs, (std::vector<TSkeletSegment>{{1, 1, 2, 1, 3, 0}, {4, 3, 4, 2, 1, 1}, {4, 3, 3, 3, 1, 2}, {4, 2, 3, 3, 1, 1}}));
    // A single isolated mark draws nothing.
    std::vector<std::vector<double>> lone(3, std::vector<double>(3, 0));
    lone[1][1] = 80;
    EXPECT_TRUE(WavletSkeletSegments(lone, 100).empty());
}

TEST(WavletOverlays, RidgeOfEnergyOnOneLine)
{
    std::vector<std::vector<double>> rows(8, std::vector<double>(6, 0));
    for (int j = 0; j < 6; ++j)
        rows[4][std::size_t(j)] = j == 2 ? 0 : 2 + j;  // line 5; sample 3 without energy
    const TRidge r = WavletRidge(rows);
    for (int j = 0; j < 6; ++j)
        EXPECT_DOUBLE_EQ(r.Line[std::size_t(j)], 5) << j;
    EXPECT_DOUBLE_EQ(r.MaxEnergy, std::pow(7.0, 4));
    EXPECT_EQ(r.Energy[2], 0);
    // Two lines of equal energy: the ridge between them.
    rows[6] = rows[4];
    EXPECT_DOUBLE_EQ(WavletRidge(rows).Line[0], 6);
}
