/*
 * Checks number helpers: axis scaling, plane geometry, an allocated array of long doubles, and
 * conversions between numbers and text. Most tests walk a table of inputs and expected results and
 * add the input to the failure message, so a failing row can be found. The tests share no state.
 * Only within the array test does the order of calls matter, since each step relies on the block
 * left by the one before.
 */
#include "signal/NumUtils.h"
#include "signal/NumberText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace {

// The step is the range divided by n, rounded to one significant digit; the start is a multiple of
// the step that does not lie below the lower bound. For -10..20 with n = 3 the step is 30 / 3 = 10
// and the start stays at -10.
TEST(CalcAxisScale, OneSignificantDigitStep)
{
    struct Case {
        int n;
        long double a, b, start, step;
    };
    const Case cases[] = {
        {5, 0, 7, 0, 1},          // 1.4 -> 1
        {4, 3.3L, 9.1L, 4, 1},    // 1.45 -> 1; start 3 is below 3.3
        {4, 9.1L, 3.3L, 4, 1},    // bounds in either order
        {10, 0, 0.37L, 0, 0.04L}, // 0.037 -> 0.04
        {2, 0, 5, 0, 2},          // 2.5 -> 2 (halves to even)
        {2, 0, 7, 0, 4},          // 3.5 -> 4
        {3, -10, 20, -10, 10},
        {5, 100, 1100, 200, 200}, // 200 exactly; start 100 is not a multiple: rnd(0.5) = 0 -> 0 < 100 -> 200
        {4, 0, 38, 0, 10},        // 9.5 -> 10
        {1, 0, 1.4999999999999L, 0, 2},  // the text shows 1.50000000000: rounds to 2
    };
    for (const Case &c : cases) {
        // No row expects -1, so a result that was never written fails.
        long double start = -1, step = -1;
        CalcAxisScale(start, step, c.n, c.a, c.b);
        EXPECT_NEAR(double(step), double(c.step), 1e-12) << double(c.a) << ".." << double(c.b) << " / " << c.n;
        EXPECT_NEAR(double(start), double(c.start), 1e-9) << double(c.a) << ".." << double(c.b) << " / " << c.n;
    }
    // An empty range gives step 0 and the bound itself as start; both differ from the values set
    // here.
    long double start = 0, step = 1;
    CalcAxisScale(start, step, 5, 2.5L, 2.5L);
    EXPECT_EQ(double(step), 0);
    EXPECT_EQ(double(start), 2.5);
}

TEST(Geometry, DistanceAndHeron)
{
    EXPECT_NEAR(PointDistance(TReal48(1.0), TReal48(1.0), TReal48(4.0), TReal48(5.0)).ToDouble(), 5, 1e-12);
    // Legs 4 and 3 give area 6. Heron's formula ends in a square root, which magnifies rounding
    // residue near zero, hence the wider tolerance for collinear points.
    EXPECT_NEAR(TriangleArea(TReal48(0.0), TReal48(0.0), TReal48(4.0), TReal48(0.0), TReal48(0.0), TReal48(3.0)).ToDouble(), 6, 1e-9);
    // Collinear points: area 0, never a failure.
    EXPECT_NEAR(TriangleArea(TReal48(0.0), TReal48(0.0), TReal48(1.0), TReal48(1.0), TReal48(3.0), TReal48(3.0)).ToDouble(), 0, 1e-5);
}

TEST(ExtArray, AllocateFreeAndLimits)
{
    TExtArray arr;
    EXPECT_EQ(FreeExtArray(arr), -1);
    ASSERT_EQ(AllocExtArray(arr, 100), 0);
    ASSERT_NE(arr.Data, nullptr);
    EXPECT_EQ(arr.Count, 100);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(arr.Data[i], 0.0L);
    // Marks the last element, so that the zero read at the same index after reallocation proves
    // old contents are not carried over.
    arr.Data[99] = 1.5L;
    ASSERT_EQ(AllocExtArray(arr, 6553), 0);  // the largest count; the old block is released
    EXPECT_EQ(arr.Count, 6553);
    EXPECT_EQ(arr.Data[99], 0.0L);
    EXPECT_THROW(AllocExtArray(arr, 6554), std::out_of_range);
    EXPECT_EQ(arr.Count, 6553);  // a refused count leaves the array as it was
    EXPECT_EQ(FreeExtArray(arr), 0);
    EXPECT_EQ(arr.Data, nullptr);
    // Freeing cleared the pointer, so a second call reports -1, as for an array never allocated.
    EXPECT_EQ(FreeExtArray(arr), -1);
    EXPECT_EQ(MinInt(-3, 2), -3);
    EXPECT_EQ(MinInt(7, 2), 2);
}

TEST(NumberText, IntegerFields)
{
    struct Case {
        int value, width;
        const char *w, *z;
    };
    // Width is a minimum: longer numbers are kept whole. Zeros are put before the minus sign, so
    // -5 in width 4 becomes 00-5.
    const Case cases[] = {
        {7, 3, "  7", "007"}, {-5, 4, "  -5", "00-5"}, {12345, 3, "12345", "12345"}, {0, 1, "0", "0"}, {42, 0, "42", "42"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(IntToStrW(c.value, c.width), QString::fromLatin1(c.w));
        EXPECT_EQ(IntToStrZ(c.value, c.width), QString::fromLatin1(c.z));
    }
    // Only spaces are removed; the tab stays.
    EXPECT_EQ(DelBlanks(QStringLiteral(" 1 2\t3 ")), QStringLiteral("12\t3"));
}

TEST(NumberText, FitDecimalsAndWidth)
{
    struct Fit {
        double v;
        int w;
        const char *text;
    };
    // Decimals fill whatever width the integer part leaves and are cut, so 12345.678 in 7 ends in
    // .6, not .7. Stars appear only when the integer part itself does not fit.
    const Fit fits[] = {
        {12345.678, 4, "****"}, {12345.678, 5, "12345"}, {0.5, 3, "0.5"}, {12345.678, 7, "12345.6"},
        {123.5, 4, " 123"}, {1234.5, 4, "1234"}, // " 123": the point would be the last character
        {-2.25, 5, "-2.25"},    {0.125, 8, "0.125000"}, {3, 1, "3"},
    };
    for (const Fit &f : fits) {
        EXPECT_EQ(RealToStrFit(f.w, TReal48(f.v)), QString::fromLatin1(f.text)) << f.v << " w " << f.w;
        EXPECT_EQ(DoubleToStrFit(f.w, f.v), QString::fromLatin1(f.text)) << f.v << " w " << f.w;
    }
    struct Dec {
        double v;
        int w, d;
        const char *text;
    };
    // Here the width is only a limit: 12.9 in 5 gives two characters without padding, while 12.34
    // needs five and turns into stars in 4.
    const Dec decs[] = {
        {12.3456, 6, 2, "12.34"},  // cut, not rounded
        {12.3456, 4, 2, "****"}, {12.9, 5, 0, "12"}, {0.5, 3, 1, "0.5"}, {-1.75, 8, 1, "-1.7"},
    };
    for (const Dec &d : decs)
        EXPECT_EQ(RealToStrDec(d.w, d.d, TReal48(d.v)), QString::fromLatin1(d.text)) << d.v << " w " << d.w << " d " << d.d;

    // Unlike the functions above, these pad on the left, round (2.675 becomes 3) and let text
    // wider than the field through.
    EXPECT_EQ(RealToStrWD(TReal48(3.14159), 8, 2), QStringLiteral("    3.14"));
    EXPECT_EQ(DoubleToStrWD(-2.5, 3, 1), QStringLiteral("-2.5"));
    EXPECT_EQ(DoubleToStrWD(2.675, 6, 0), QStringLiteral("     3"));
}

TEST(NumberText, Parsing)
{
    struct IntCase {
        const char *text;
        int value;
    };
    // The whole text must be an integer: 1.5 gives 0, not 1. A dollar sign marks hexadecimal, so
    // $1F is 16 + 15 = 31.
    const IntCase ints[] = {{"42", 42}, {"-7", -7}, {" 15", 15}, {"1.5", 0}, {"abc", 0}, {"", 0}, {"$1F", 31}};
    for (const IntCase &c : ints)
        EXPECT_EQ(StrToIntDef0(QString::fromLatin1(c.text)), c.value) << c.text;
    struct RealCase {
        const char *text;
        double value;
    };
    // A comma counts as the decimal point and inner blanks are ignored. Failure also yields 0, so
    // a caller cannot tell it from a real zero.
    const RealCase reals[] = {{"1,5", 1.5}, {" 2 . 25 ", 2.25}, {"-3.0e2", -300}, {"x1", 0}, {"", 0}, {"1.2.3", 0}, {"inf", 0}, {"nan", 0}};
    for (const RealCase &c : reals)
        EXPECT_NEAR(StrToRealDef0(QString::fromLatin1(c.text)).ToDouble(), c.value, 1e-12) << c.text;
}

}  // namespace
