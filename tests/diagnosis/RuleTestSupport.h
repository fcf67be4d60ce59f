#pragma once
// Rule items, grids and cells for the tests of single defect rules.
#include "DiagTestSupport.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

namespace ruletest {

using TCell = std::array<int, 5>;  // Degree, Share, V, P, O

inline TPspItem Item(std::initializer_list<int> values)
{
    TPspItem item;
    int i = 0;
    for (int v : values)
        item.Bytes[std::size_t(i++)] = std::uint8_t(v);
    item.Length = i;
    return item;
}

inline TCell CellOf(const TAgregatDiag &diag, int p, int code)
{
    const TDiagCell c = diag.Results(p, code);
    return {c.Degree, c.Share, c.V, c.P, c.O};
}

// The sorted union of the frequencies (exact values, duplicates dropped).
inline std::vector<double> Grid(std::initializer_list<std::vector<double>> parts)
{
    std::set<double> all;
    for (const auto &part : parts)
        all.insert(part.begin(), part.end());
    return {all.begin(), all.end()};
}

// from, from + step, ... up to `to` (inclusive, within rounding).
inline std::vector<double> Range(double from, double to, double step)
{
    std::vector<double> v;
    for (int i = 0; from + i * step <= to + 1e-9; ++i)
        v.push_back(std::round((from + i * step) * 1e6) / 1e6);
    return v;
}

// Every direction of every point has a band and total weight of `band` and a level of `rms`.
inline void Levels(TAgregatDiag &diag, double band, double rms)
{
    for (int p = 1; p <= diag.PointCount; ++p)
        for (int d = 1; d <= 3; ++d) {
            diag.BandWeight(p, d) = band;
            diag.TotalWeight(p, d) = band;
            diag.DirRms(p, d) = rms;
        }
}

}  // namespace ruletest
