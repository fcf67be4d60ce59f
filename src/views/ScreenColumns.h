#pragma once
// The reduction of the visible samples of a signal to at most 2048 screen columns, each with
// the statistics of its samples, and the lookup of the column that holds a sample.
#include "views/ChildTypes.h"

#include <array>
#include <cstdint>
#include <memory>

class TDBLevel;

struct TScreenColumns {
    int Count = 0;
    // 1-based: entry u describes column u.
    std::array<std::int32_t, kMaxColumns + 1> First{};
    std::array<std::int32_t, kMaxColumns + 1> Last{};
    std::array<std::int32_t, kMaxColumns + 1> Rep{};
    std::array<TColumnStats, kMaxColumns + 1> Stats{};

    // Rebuilds the columns for samples firstVisible..lastVisible of a locked data level in a
    // plot of plotWidth pixels; answers whether a column holds more than one sample.
    bool Build(TDBLevel &data, int firstVisible, int lastVisible, int plotWidth, double amplFactor);
    // The column holding the sample, or -1. Evenly spaced kinds find it by position (samples
    // outside the visible columns have none); other kinds by the column's representative.
    int ColumnOfSample(std::int32_t type, int sample) const;
    // The representative of the sample's column, 1 when it has none.
    int ColumnRepOfSample(std::int32_t type, int sample) const;
};
