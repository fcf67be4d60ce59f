/*
 * Tests the cubic spline: CalcSpline fills D from the nodes and the end conditions, then
 * SplineValue evaluates at one abscissa and SplineValuesAlong at a run of whole numbers. The
 * expected values come from functions a spline reproduces exactly, from properties such as zero
 * end curvature or a smooth period end, and from comparing the two evaluators. The tridiagonal
 * solver is also checked by itself, in plain and cyclic form.
 */
#include "signal/Spline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

// The arrays have a fixed size and start at zero; just the first n entries belong to the spline.
struct Nodes {
    int n = 0;
    TSplineArray X{}, Y{}, D{};
};

// D stays zero here, so CalcSpline has to succeed before the result can be evaluated.
Nodes Sample(const std::vector<double> &xs, const std::function<double(double)> &f)
{
    Nodes s;
    s.n = int(xs.size());
    for (int i = 0; i < s.n; ++i) {
        s.X[size_t(i)] = xs[size_t(i)];
        s.Y[size_t(i)] = f(xs[size_t(i)]);
    }
    return s;
}

// With its true end slopes or end curvatures a cubic is its own spline, whatever the node spacing.
// Zero curvature at the ends suits a straight line, so the cubic is not tried with it.
TEST(CubicSpline, ReproducesPolynomialsTheBoundaryAllows)
{
    const auto line = [](double x) { return 2.5 * x - 4; };
    const auto cubic = [](double x) { return 0.5 * x * x * x - 2 * x * x + x + 3; };
    // The exact first and second derivatives supply the end values. At 4.2 the second derivative
    // is 3 * 4.2 - 4 = 8.6, so -8.6 is passed.
    const auto dcubic = [](double x) { return 1.5 * x * x - 4 * x + 1; };
    const auto d2cubic = [](double x) { return 3 * x - 4; };
    struct Case {
        const char *name;
        std::vector<double> xs;
        std::function<double(double)> f;
        int boundary;
        double start, end;
    };
    const std::vector<double> uneven = {-1, 0.5, 1, 2.5, 4, 4.2};
    const Case cases[] = {
        {"line, natural ends", {0, 1, 3, 4, 7}, line, sbCurvatures, 0, 0},
        {"line, two nodes", {0, 2}, line, sbCurvatures, 0, 0},
        {"line, given slopes", uneven, line, sbSlopes, 2.5, 2.5},
        {"cubic, four nodes, given slopes", {0, 1, 2, 4}, cubic, sbSlopes, dcubic(0), dcubic(4)},
        {"cubic, uneven nodes, given slopes", uneven, cubic, sbSlopes, dcubic(-1), dcubic(4.2)},
        // The end value of type 2 is the negated second derivative at the last node.
        {"cubic, given curvatures", uneven, cubic, sbCurvatures, d2cubic(-1), -d2cubic(4.2)},
    };
    for (const Case &c : cases) {
        Nodes s = Sample(c.xs, c.f);
        ASSERT_TRUE(CalcSpline(c.boundary, s.n, s.X, c.start, c.end, s.Y, s.D)) << c.name;
        // The scan runs one unit past both ends to cover extrapolation as well.
        const double lo = c.xs.front() - 1, hi = c.xs.back() + 1;
        // Tells the functions apart by their rise from 0 to 1: 2.5 for the line, -0.5 for the
        // cubic. These values are exact in binary, so comparing with == works.
        const bool isLine = c.f(1) - c.f(0) == 2.5;
        for (double x = lo; x <= hi; x += 0.05) {
            const bool inside = x >= c.xs.front() && x <= c.xs.back();
            if (!inside && !isLine)
                continue;  // a cubic is reproduced between the nodes; a line also beyond them
            ASSERT_NEAR(SplineValue(s.n, s.X, s.Y, s.D, x), c.f(x), 1e-9) << c.name << " at " << x;
        }
        for (int i = 0; i < s.n; ++i)
            EXPECT_NEAR(SplineValue(s.n, s.X, s.Y, s.D, s.X[size_t(i)]), s.Y[size_t(i)], 1e-12) << c.name;
    }
}

TEST(CubicSpline, NaturalEndsHaveNoCurvature)
{
    // With zero end values the second derivative vanishes at both ends.
    Nodes s = Sample({0, 1, 2, 3, 5}, [](double x) { return std::sin(x); });
    ASSERT_TRUE(CalcSpline(sbCurvatures, s.n, s.X, 0, 0, s.Y, s.D));
    const double h = 1e-4;
    // The central difference needs a point on both sides, so it is centred one h inside the end
    // and its outer point falls on the end itself. The curvature there is already slightly off
    // zero, which the tolerance of 1e-3 allows for.
    for (double x0 : {0.0, 5.0}) {
        const double x = x0 == 0 ? h : 5 - h;
        const double d2 = (SplineValue(s.n, s.X, s.Y, s.D, x - h) - 2 * SplineValue(s.n, s.X, s.Y, s.D, x) +
                           SplineValue(s.n, s.X, s.Y, s.D, x + h)) / (h * h);
        EXPECT_NEAR(d2, 0, 1e-3) << x0;
    }
}

TEST(CubicSpline, PeriodicSineOverOnePeriod)
{
    for (int n : {3, 4, 9, 34}) {
        std::vector<double> xs;
        for (int i = 0; i < n; ++i)
            xs.push_back(2 * M_PI * i / (n - 1));
        Nodes s = Sample(xs, [](double x) { return std::sin(x); });
        // The computed sine of 2 pi is not exactly 0. Copying the first value makes both ends of
        // the period equal to the last bit.
        s.Y[size_t(n - 1)] = s.Y[0];
        // The end values 123 and -456 are deliberately absurd: a periodic spline must ignore them.
        ASSERT_TRUE(CalcSpline(sbPeriodic, s.n, s.X, 123, -456, s.Y, s.D)) << n;
        EXPECT_EQ(s.D[size_t(n - 1)], s.D[0]) << n;
        // The slopes of a periodic spline are continuous across the period end: the first
        // and last pieces meet with equal slope and equal curvature.
        const double h = 1e-5, end = xs.back();
        // One-sided differences, backward at the end of the period and forward at its start, keep
        // both measurements inside the nodes.
        const double left = (SplineValue(s.n, s.X, s.Y, s.D, end) - SplineValue(s.n, s.X, s.Y, s.D, end - h)) / h;
        const double right = (SplineValue(s.n, s.X, s.Y, s.D, h) - SplineValue(s.n, s.X, s.Y, s.D, 0)) / h;
        EXPECT_NEAR(left, right, 1e-3) << n;
        // Three nodes fall on 0, pi and 2 pi, where the sine is zero, so that spline is
        // practically flat. The comparison with the sine starts at nine nodes and gets stricter
        // with 34.
        if (n >= 9) {
            for (double x = 0; x <= end; x += 0.01)
                ASSERT_NEAR(SplineValue(s.n, s.X, s.Y, s.D, x), std::sin(x), n == 9 ? 5e-3 : 1e-5) << n << " at " << x;
            // The slope of the sine at 0 is 1, and D at the first node has to approach it.
            EXPECT_NEAR(s.D[0], 1, n == 9 ? 2e-2 : 1e-4);
        }
    }
}

TEST(CubicSpline, ValuesAlongIntegerAbscissaeAreThoseOfEachAbscissa)
{
    // The walk along the pieces must land every abscissa on the piece the search takes (an
    // abscissa on a node belongs to the piece to its right) and compute it to the last bit.
    struct Case {
        const char *name;
        std::vector<double> xs;
        int first, count;
    };
    // The spacing varies between 3.25 and 2.5, so whole abscissae fall at different places within
    // the pieces.
    std::vector<double> many;
    for (int i = 0; i < kSplineMaxNodes; ++i)
        many.push_back(3.0 * i + (i % 3) * 0.25);
    // The run of the first case goes from -3 to 13 around nodes 2 and 9. In the third case no
    // whole number lies between 0.1 and 0.4, so the walk has to pass over a piece without
    // producing a value.
    const Case cases[] = {
        {"two nodes, beyond both ends", {2, 9}, -3, 17},
        {"integer nodes on the columns", {0, 1, 4, 5, 11, 12, 20}, 0, 21},
        {"fractional nodes, nodes closer than a column", {-1.5, -0.2, 0.1, 0.4, 2.5, 7.75}, -4, 16},
        {"a run inside one piece", {0, 10, 20}, 12, 5},
        {"the most nodes", many, -2, 110},
        {"one abscissa", {0, 1, 4}, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Nodes s = Sample(c.xs, [](double x) { return std::sin(0.7 * x) + 0.1 * x; });
        ASSERT_TRUE(CalcSpline(sbCurvatures, s.n, s.X, 0.3, -0.2, s.Y, s.D));
        // The extra element at the end holds -7 and reveals a write beyond count.
        std::vector<double> out(size_t(c.count) + 1, -7.0);
        SplineValuesAlong(s.n, s.X, s.Y, s.D, c.first, c.count, out.data());
        for (int k = 0; k < c.count; ++k)
            ASSERT_EQ(out[size_t(k)], SplineValue(s.n, s.X, s.Y, s.D, double(c.first + k))) << "at " << c.first + k;
        EXPECT_EQ(out[size_t(c.count)], -7.0) << "written past the run";
    }
    // Fewer than two nodes: the one value, or 0; an empty run writes nothing.
    Nodes one = Sample({3}, [](double) { return 2.5; });
    // With one node its value 2.5 holds at any abscissa; with none the result is 0. The third
    // element stays -1 because the run has two values.
    double out[3] = {-1, -1, -1};
    SplineValuesAlong(1, one.X, one.Y, one.D, 0, 2, out);
    EXPECT_EQ(out[0], 2.5);
    EXPECT_EQ(out[1], 2.5);
    SplineValuesAlong(0, one.X, one.Y, one.D, 0, 2, out);
    EXPECT_EQ(out[1], 0.0);
    EXPECT_EQ(out[2], -1.0);
    // The output pointer is aimed at the untouched element, so a single stray write would show.
    SplineValuesAlong(3, one.X, one.Y, one.D, 0, 0, out + 2);
    EXPECT_EQ(out[2], -1.0);
}

TEST(CubicSpline, RejectsUnsupportedInput)
{
    Nodes s = Sample({0, 1, 2}, [](double x) { return x; });
    // A refused call must leave D as it was, so a spline computed earlier survives a bad request.
    const TSplineArray before = s.D;
    struct Case {
        const char *name;
        int boundary, n;
        TSplineArray X;
    };
    // The abscissae become 0, 1, 1. Equal neighbours would give a piece of zero width, and the
    // nodes must strictly increase.
    TSplineArray notIncreasing = s.X;
    notIncreasing[2] = 1;
    const Case cases[] = {
        {"one node", sbSlopes, 1, s.X},       {"too many nodes", sbSlopes, 35, s.X},
        {"unknown kind", 4, 3, s.X},          {"periodic needs three", sbPeriodic, 2, s.X},
        {"equal abscissae", sbCurvatures, 3, notIncreasing},
    };
    for (const Case &c : cases) {
        EXPECT_FALSE(CalcSpline(c.boundary, c.n, c.X, 0, 0, s.Y, s.D)) << c.name;
        EXPECT_EQ(s.D, before) << c.name;
    }
}

// The arrays a, b and c hold the elements below, on and above the diagonal, indexed by row. In the
// plain form a[0] and the last c lie outside the matrix and are 0.
TEST(CubicSpline, TridiagonalSolverBothForms)
{
    // Plain: 2x0 + x1 = 4; x0 + 2x1 + x2 = 8; x1 + 2x2 = 8 -> (1, 2, 3)
    const double a[] = {0, 1, 1}, b[] = {2, 2, 2}, c[] = {1, 1, 0}, r[] = {4, 8, 8};
    double x[3];
    ASSERT_TRUE(SplineTridiag(3, a, b, c, r, x, false));
    EXPECT_NEAR(x[0], 1, 1e-12);
    EXPECT_NEAR(x[1], 2, 1e-12);
    EXPECT_NEAR(x[2], 3, 1e-12);
    // Cyclic with corners 0.5: rows (4 1 .5 / 1 4 1 / .5 1 4) * (1 2 3) = (7.5 12 14.5)
    const double ca[] = {0.5, 1, 1}, cb[] = {4, 4, 4}, cc[] = {1, 1, 0.5}, cr[] = {7.5, 12, 14.5};
    ASSERT_TRUE(SplineTridiag(3, ca, cb, cc, cr, x, true));
    EXPECT_NEAR(x[0], 1, 1e-12);
    EXPECT_NEAR(x[1], 2, 1e-12);
    EXPECT_NEAR(x[2], 3, 1e-12);
    // The first row is all zeros with right side 1, so no solution exists and the zero pivot must
    // be reported.
    const double za[] = {0, 0}, zb[] = {0, 1}, zc[] = {0, 0}, zr[] = {1, 1};
    EXPECT_FALSE(SplineTridiag(2, za, zb, zc, zr, x, false));
}

}  // namespace
