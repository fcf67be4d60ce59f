#pragma once
// What is drawn over the modulus image, worked out on the cell grid without drawing: the
// isolines along cell edges, the skeleton segments between cell centres, the ridge of every
// sample. Cells are (j, k): sample j across (1..n), line k down (1..N, line 1 the highest
// frequency); an edge point (j, k) lies at x = 70 + round(j xs), y = 15 + round(k ys).
#include "Wavelet/WavletSettings.h"

#include <cstdint>
#include <vector>

// The pen of isoline f of count: 0 the maximum's colour, 1 the average's, 2 the minimum's, -1
// the pen stays as it is (an unknown isoline type).
int WavletIsolinePen(int f, int isoCount, int isoStep, int isoType);

// One isoline edge: the lower edge of cell (j, k), from (j, k) to (j - 1, k), or its right
// edge, from (j, k) to (j, k - 1).
struct TIsoEdge {
    std::int32_t J, K;
    bool Lower;
    bool operator==(const TIsoEdge &) const = default;
};
// The edges of isoline f at Levels[f - 1], in the order they are drawn: the lower edges sample
// by sample, then the right edges line by line.
struct TIsolines {
    std::vector<std::vector<TIsoEdge>> Levels;
};
// The isolines of rows (N lines of n values) on maximum M: isoline f lies at f x step per cent
// below the maximum on the grey scale 255 - round(v x 255 / M) (the screen's), or with fromZero
// at f x step per cent above zero on round(v x 255 / M) (the printed page's). Nothing when
// count < 1 or M <= 0.
TIsolines WavletIsolines(const std::vector<std::vector<double>> &rows, long double maximum, int isoCount, int isoStep, bool fromZero = false);

// One skeleton segment between two cell centres, with its pen: width 3, 2 or 1 solid, or
// width 1 dotted (style 1) or dashed (style 2).
struct TSkeletSegment {
    std::int32_t J1, K1, J2, K2;
    std::int8_t Width, Style;  // style 0 solid
    bool operator==(const TSkeletSegment &) const = default;
};
// The joins of marked skeleton cells of every 2 x 2 block, in drawing order.
std::vector<TSkeletSegment> WavletSkeletSegments(const std::vector<std::vector<double>> &skelet, long double maximum);

// The energy-weighted mean line r(j) = sum k m^4 / sum m^4 of every sample and its energy E(j).
// A sample without energy keeps the ridge of the sample before it (line 1 at the start).
struct TRidge {
    std::vector<double> Line, Energy;
    double MaxEnergy = 0;
};
TRidge WavletRidge(const std::vector<std::vector<double>> &rows);
