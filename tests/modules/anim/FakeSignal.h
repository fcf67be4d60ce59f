#pragma once
// A derived signal of the animation tests: a time signal or a spectrum given by functions, with
// the index and value operations the slots use, counting the unlocks it gets.
#include "archive/DBLevel.h"

#include <cmath>
#include <functional>
#include <map>

struct TFakeSignal : TDBLevel {
    std::function<double(int)> Y;  // value of point i (1-based)
    std::map<int, double> Phases;  // spectrum phases by point index
    int Unlocks = 0;

    // A time signal of n points x0 = 0, step dx.
    static std::unique_ptr<TFakeSignal> Time(int n, double dx, std::function<double(int)> y, double peak)
    {
        auto s = std::make_unique<TFakeSignal>();
        s->Header.SignalType = 2;
        s->Header.PointCount = n;
        s->Header.DX = dx;
        s->Header.XLast = (n - 1) * dx;
        s->Header.Peak = peak;
        s->Y = std::move(y);
        return s;
    }
    // A spectrum of n lines from 0 by df: amplitudes by line index, others 0.
    static std::unique_ptr<TFakeSignal> Spectrum(int n, double df, std::map<int, double> lines, double peak)
    {
        auto s = std::make_unique<TFakeSignal>();
        s->Header.SignalType = 4;
        s->Header.PointCount = n;
        s->Header.DX = df;
        s->Header.XLast = (n - 1) * df;
        s->Header.Peak = peak;
        s->Y = [lines](int i) {
            auto it = lines.find(i);
            return it == lines.end() ? 0.0 : it->second;
        };
        return s;
    }

    TFakeSignal() : TDBLevel(nullptr) {}
    double GetX(int i) override { return (i - 1) * Header.DX; }
    double GetY(int i) override { return Y ? Y(i) : 0; }
    double GetPhase(int i) override
    {
        auto it = Phases.find(i);
        return it == Phases.end() ? 0 : it->second;
    }
    double GetPeak() override { return Header.Peak; }
    int IndexOfX(double tolerance, double x) override
    {
        const int n = Header.PointCount;
        int i = int(std::lround(x / Header.DX)) + 1;
        i = std::clamp(i, 1, n);
        if (tolerance != 0 && std::fabs(GetX(i) - x) > tolerance)
            return 0;
        return i;
    }
    void UnlockData() override { ++Unlocks; }
};
