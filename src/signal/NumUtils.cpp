/*
 * Small numeric helpers, independent of each other except that TriangleArea builds on
 * PointDistance and AllocExtArray on FreeExtArray. Geometry is calculated in double and rounded to
 * TReal48 on return, side lengths included. A TExtArray owns its elements through a raw pointer,
 * so it must be initialised before its first allocation and freed explicitly.
 */
#include "signal/NumUtils.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <new>
#include <stdexcept>

namespace {

// Nearest integer, halves to even (the processor's default rounding).
long double RoundEven(long double v)
{
    return std::nearbyint(v);
}

}  // namespace

void CalcAxisScale(long double &start, long double &step, int n, long double a, long double b)
{
    if (a > b)
        std::swap(a, b);
    start = a;
    step = 0;
    if (a == b || n <= 0)
        return;
    long double raw = (b - a) / n;
    // The step in scientific notation of 20 characters (11 decimals): its mantissa rounded to a
    // whole digit, times the power of ten of its exponent.
    char text[64];
    std::snprintf(text, sizeof text, "%.11LE", raw);
    char *e = std::strchr(text, 'E');
    // An infinite or NaN step prints without an exponent; step stays 0 and start the lower bound.
    if (!e)
        return;
    *e = '\0';
    const long double mantissa = std::strtold(text, nullptr);
    const int exponent = std::atoi(e + 1);
    // A mantissa of 9.6 becomes 10, which still reads correctly as "10e0".
    std::snprintf(text, sizeof text, "%de%d", int(RoundEven(mantissa)), exponent);
    step = std::strtold(text, nullptr);
    if (step == 0)
        return;
    // The nearest multiple may lie below a. For 0.3 to 9.7 in 5 intervals the step is 2 (from
    // 1.88), the nearest multiple 0, and the start moves up to 2.
    start = TReal48(double(RoundEven(a / step) * step)).ToDouble();
    if (start < a)
        start = start + step;
}

TReal48 PointDistance(TReal48 x1, TReal48 y1, TReal48 x2, TReal48 y2)
{
    const double dx = x2.ToDouble() - x1.ToDouble();
    const double dy = y2.ToDouble() - y1.ToDouble();
    return TReal48(std::sqrt(dx * dx + dy * dy));
}

TReal48 TriangleArea(TReal48 x1, TReal48 y1, TReal48 x2, TReal48 y2, TReal48 x3, TReal48 y3)
{
    const double a = PointDistance(x1, y1, x2, y2).ToDouble();
    const double b = PointDistance(x2, y2, x3, y3).ToDouble();
    const double c = PointDistance(x3, y3, x1, y1).ToDouble();
    const double s = (a + b + c) / 2;
    // Sides 3, 4, 5: s = 6, the product 36, the area 6.
    const double p = s * (s - a) * (s - b) * (s - c);
    // Rounding may leave a collinear triangle a tiny negative product: its area is 0.
    return TReal48(p > 0 ? std::sqrt(p) : 0.0);
}

int AllocExtArray(TExtArray &arr, unsigned count)
{
    // Checked before anything is freed, so a throw leaves the old array intact; a failed
    // allocation below leaves it empty.
    if (count > unsigned(kMaxExtArrayCount))
        throw std::out_of_range("AllocExtArray: byte size out of 16-bit range");
    FreeExtArray(arr);
    if (count == 0) {
        arr.Data = nullptr;
        arr.Count = 0;
        return 0;
    }
    long double *p = new (std::nothrow) long double[count]();
    if (!p)
        return -1;
    arr.Data = p;
    arr.Count = std::uint16_t(count);
    return 0;
}

int FreeExtArray(TExtArray &arr)
{
    if (!arr.Data || arr.Count == 0)
        return -1;
    delete[] arr.Data;
    // Cleared so that a second call returns -1 instead of deleting twice.
    arr.Data = nullptr;
    arr.Count = 0;
    return 0;
}

int MinInt(int a, int b)
{
    return a < b ? a : b;
}
