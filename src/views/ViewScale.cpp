/*
 * Converts between signal values and plot pixels in two stages: a value first becomes a fraction
 * of the visible range, then the fraction is scaled to the plot rectangle and rounded. On
 * logarithmic axes the value and both range ends go through the same conversion, so they stay
 * comparable. The methods only read the view's fields, so these must be set before a call.
 */
#include "views/ViewScale.h"

#include <algorithm>
#include <cmath>

namespace {

// The natural logarithm of ten as the view has always used it; labels and pixels depend on it.
constexpr double kLn10 = 2.302585;
constexpr double kFractionLimit = 65536;

double ClampFraction(double f)
{
    // A y range of zero with y on it gives 0/0; the NaN must become 0 here, since converting it to
    // int is undefined.
    if (std::isnan(f))
        return 0;
    return std::clamp(f, -kFractionLimit, kFractionLimit);
}

double Log10(double v) { return std::log(v) / kLn10; }

}  // namespace

double TViewScale::ToLogX(double x) const
{
    const double floor = FirstX + DX;
    return Log10(std::max(x, floor));
}

double TViewScale::FromLogX(double v) { return std::exp(v * kLn10); }

double TViewScale::ToDecibel(double v) const
{
    // With a data maximum of 1, the maximum sits at 120 and everything from 0.00001 down at 20.
    if (DataYMax > 0 && v <= DataYMax / 100000)
        return 20 * Log10(DataYMax) + 120 - 100;
    if (v <= 0)
        return 20 * Log10(1e-300) + 120;
    return 20 * Log10(v) + 120;
}

double TViewScale::XFraction(double x) const
{
    if (LogX) {
        const double a = ToLogX(ViewXMin);
        return ClampFraction((ToLogX(x) - a) / RangeOrOne(a, ToLogX(ViewXMax)));
    }
    return ClampFraction((x - ViewXMin) / RangeOrOne(ViewXMin, ViewXMax));
}

double TViewScale::YFraction(double y) const
{
    if (LogY) {
        const double top = ToDecibel(ViewYMax), bottom = ToDecibel(ViewYMin);
        return ClampFraction((top - ToDecibel(y)) / (top - bottom));
    }
    return ClampFraction((ViewYMax - y) / (ViewYMax - ViewYMin));
}

int TViewScale::XToScreen(double x) const { return PlotLeft + int(std::nearbyint(XFraction(x) * (PlotWidth() - 1))); }

int TViewScale::YToScreen(double y) const { return PlotTop + int(std::nearbyint(YFraction(y) * PlotHeight())); }

double TViewScale::ScreenToX(int pixel) const
{
    const double t = double(pixel - PlotLeft) / (PlotWidth() - 1);
    if (LogX) {
        const double a = ToLogX(ViewXMin);
        return FromLogX(a + t * RangeOrOne(a, ToLogX(ViewXMax)));
    }
    return ViewXMin + t * RangeOrOne(ViewXMin, ViewXMax);
}
