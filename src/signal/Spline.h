#pragma once
// Interpolating cubic spline in slope form: CalcSpline finds the first derivatives D at the
// nodes, SplineValue evaluates the cubic Hermite piece between two nodes.
#include <array>

constexpr int kSplineMaxNodes = 34;
using TSplineArray = std::array<double, kSplineMaxNodes>;  // element 0 is node 1

enum TSplineBoundary {
    sbSlopes = 1,      // start and end values are the end slopes
    sbCurvatures = 2,  // start value: the second derivative at X(1); end value: the negated
                       // second derivative at X(n)
    sbPeriodic = 3     // Y(n) follows Y(n-1) and precedes Y(2); start and end values unused
};

// Returns false, D unchanged, outside the supported range: an unknown boundary kind, n not
// in 2..34 (3..34 periodic), abscissae not strictly increasing.
bool CalcSpline(int boundary, int n, const TSplineArray &X, double startValue, double endValue,
                const TSplineArray &Y, TSplineArray &D);

// The terms of the cubic piece that ends at node i (i = 2..n), as SplineValue forms them: its
// value at x is y0 + (x - x0) * (d0 + t * (q + t * e)) with t = (x - x0) / hh.
struct TSplinePiece {
    double x0, y0, d0, hh, q, e;
};
TSplinePiece SplinePieceEndingAt(const TSplineArray &X, const TSplineArray &Y, const TSplineArray &D, int i);

// The value at x; left of X(1) the first piece and right of X(n) the last piece extend.
double SplineValue(int n, const TSplineArray &X, const TSplineArray &Y, const TSplineArray &D, double x);

// out[k] = SplineValue(n, X, Y, D, first + k) for k = 0..count-1, to the last bit, the pieces
// walked in order instead of searched for each abscissa.
void SplineValuesAlong(int n, const TSplineArray &X, const TSplineArray &Y, const TSplineArray &D, int first, int count, double *out);

// Solves a[i]*x[i-1] + b[i]*x[i] + c[i]*x[i+1] = r[i], i = 0..m-1; cyclic: a[0] multiplies
// x[m-1] and c[m-1] multiplies x[0]; otherwise a[0] and c[m-1] are ignored. False when the
// system is singular for the elimination.
bool SplineTridiag(int m, const double *a, const double *b, const double *c, const double *r, double *x, bool cyclic);
