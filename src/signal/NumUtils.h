#pragma once
// Axis scale, plane geometry, a dynamic array of extended reals and a few small helpers.
#include "platform/Real48.h"

#include <cstdint>

// Start and step of an axis of n intervals over [a, b]: the step has one significant digit,
// the start is the first multiple of the step that is not below the lower bound.
void CalcAxisScale(long double &start, long double &step, int n, long double a, long double b);

TReal48 PointDistance(TReal48 x1, TReal48 y1, TReal48 x2, TReal48 y2);
// Heron's formula over the three side lengths.
TReal48 TriangleArea(TReal48 x1, TReal48 y1, TReal48 x2, TReal48 y2, TReal48 x3, TReal48 y3);

// Extended reals (the platform's long double, 80-bit) and their 16-bit count.
struct TExtArray {
    long double *Data = nullptr;
    std::uint16_t Count = 0;
};
constexpr int kExtendedSize = 10;  // bytes of one element in the 16-bit size limit
constexpr int kMaxExtArrayCount = 0xFFFF / kExtendedSize;  // 6553

// Frees what the array held, then allocates count zeroed elements: 0, or -1 when the
// allocation fails. A count above kMaxExtArrayCount throws std::out_of_range (range error).
int AllocExtArray(TExtArray &arr, unsigned count);
// -1 when nothing is allocated or the count is 0; otherwise frees the elements, 0.
int FreeExtArray(TExtArray &arr);

int MinInt(int a, int b);
