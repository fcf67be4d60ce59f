#pragma once
// Signal levels the benchmarks feed to the conversion engine.
#include "archive/DBLevel.h"

#include <cmath>
#include <memory>
#include <numbers>

// An acceleration time signal of `samples` points at 25600 Hz: a unit sine of f1 Hz plus 0.3 of f2 Hz.
inline std::unique_ptr<TDBLevel> AccelerationLevel(int samples, double f1, double f2)
{
    const double dx = 1.0 / 25600;
    auto level = std::make_unique<TDBLevel>(nullptr);
    level->Header.SignalType = stSignal;
    level->Header.Units = euAcceleration;
    level->Header.DX = dx;
    level->Header.XLast = (samples - 1) * dx;
    level->AllocData(samples);
    level->LockBuffer();
    for (int i = 1; i <= samples; ++i) {
        const double t = (i - 1) * dx;
        level->SetY(i, std::sin(2 * std::numbers::pi * f1 * t) + 0.3 * std::sin(2 * std::numbers::pi * f2 * t));
    }
    level->UnlockBuffer();
    return level;
}
