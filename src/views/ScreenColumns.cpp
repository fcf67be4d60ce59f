/*
 * Splits the visible samples into consecutive column ranges, then finds samples in them again.
 * Build must run first, as both lookups read the arrays it fills.
 */
#include "views/ScreenColumns.h"

#include "archive/DBLevel.h"

#include <algorithm>
#include <cmath>

bool TScreenColumns::Build(TDBLevel &data, int firstVisible, int lastVisible, int plotWidth, double amplFactor)
{
    Count = 0;
    const int n = lastVisible - firstVisible + 1;
    int p = std::min(3 * plotWidth, 3 * n);
    if (p < 2)
        return false;
    // No more than three columns per pixel, per sample or kMaxColumns in total. With 1000 samples
    // and 200 pixels, p is 600 and h about 1.67, so column 1 takes two samples and column 2 one.
    // With 100 samples h would fall below 1, so each sample gets its own column.
    p = std::min(p, kMaxColumns);
    double h = double(n) / p;
    const bool decimated = h > 1;
    if (h < 1) {
        h = 1;
        p = n;
    }
    Count = p;
    int prevLast = firstVisible - 1;
    for (int u = 1; u <= p; ++u) {
        First[u] = prevLast + 1;
        Last[u] = int(std::nearbyint(u * h)) + firstVisible - 1;
        prevLast = Last[u];
        double peak = 0, mean = 0, mn = 0, mx = 0;
        int rep = 0;
        Stats[u] = TColumnStats();
        Rep[u] = 0;
        if (data.GetRangeStats(First[u], Last[u], peak, mean, mn, mx, rep) >= 0) {
            Rep[u] = rep;
            Stats[u] = {peak * amplFactor, mean * amplFactor, mn * amplFactor, mx * amplFactor};
        }
    }
    return decimated;
}

int TScreenColumns::ColumnOfSample(std::int32_t type, int sample) const
{
    if (Count <= 0)
        return -1;
    if (Count == 1)
        return 1;
    if (!IsUniformKind(type)) {
        for (int u = 1; u <= Count; ++u)
            if (Rep[u] == sample)
                return u;
        return -1;
    }
    if (sample < First[1] || sample > Last[Count])
        return -1;
    // The average step only gives a first guess, since rounding makes column widths uneven; the
    // two loops below walk to the exact column.
    const double step = double(First[Count] - First[1]) / (Count - 1);
    int c = step > 0 ? int(std::trunc((sample - First[1]) / step)) + 1 : 1;
    c = std::clamp(c, 1, Count);
    while (c > 1 && sample < First[c])
        --c;
    while (c < Count && Last[c] < sample)
        ++c;
    return c;
}

int TScreenColumns::ColumnRepOfSample(std::int32_t type, int sample) const
{
    const int c = ColumnOfSample(type, sample);
    if (c < 1)
        return 1;
    return std::max(1, Rep[c]);
}
