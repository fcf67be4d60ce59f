#pragma once
// The mapping between signal values and plot pixels of a signal view: linear and logarithmic
// x, linear and decibel y.
#include <cstdint>

struct TViewScale {
    // Plot rectangle in client pixels; width and height are right - left and bottom - top.
    int PlotLeft = 46, PlotTop = 8, PlotRight = 0, PlotBottom = 0;
    double ViewXMin = 0, ViewXMax = 0;
    double ViewYMin = 0, ViewYMax = 0;
    double DataYMin = 0, DataYMax = 0;
    // First x and step of the data (the floor of a logarithmic x axis).
    double FirstX = 0, DX = 0;
    bool LogX = false, LogY = false;

    int PlotWidth() const { return PlotRight - PlotLeft; }
    int PlotHeight() const { return PlotBottom - PlotTop; }

    static double RangeOrOne(double a, double b) { return b == a ? 1.0 : b - a; }
    // log10 of x, values below the first non-zero line counting as that line.
    double ToLogX(double x) const;
    static double FromLogX(double v);
    // 20 log10(v) + 120; values not above a hundred-thousandth of the data maximum sit 100 dB
    // below the maximum.
    double ToDecibel(double v) const;
    double XFraction(double x) const;
    double YFraction(double y) const;
    int XToScreen(double x) const;
    int YToScreen(double y) const;
    double ScreenToX(int pixel) const;
};
