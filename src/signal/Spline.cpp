#include "signal/Spline.h"

#include <algorithm>
#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <vector>

namespace {

// Room for m values: on the stack up to the largest spline's count, on the heap beyond; a spline
// computed on every animation step then allocates nothing.
class TScratch {
public:
    explicit TScratch(int m, double fill = 0)
    {
        if (m > kSplineMaxNodes) {
            big_.assign(size_t(m), fill);
            data_ = big_.data();
        } else {
            small_.fill(fill);
        }
    }
    TScratch(const TScratch &) = delete;
    TScratch &operator=(const TScratch &) = delete;
    double &operator[](size_t i) { return data_[i]; }
    double *data() { return data_; }

private:
    std::array<double, kSplineMaxNodes> small_;
    std::vector<double> big_;
    double *data_ = small_.data();
};

// The Thomas algorithm.
bool Thomas(int m, const double *a, const double *b, const double *c, const double *r, double *x)
{
    TScratch cp(m), rp(m);
    double den = b[0];
    if (den == 0)
        return false;
    cp[0] = m > 1 ? c[0] / den : 0;
    rp[0] = r[0] / den;
    for (int i = 1; i < m; ++i) {
        den = b[i] - a[i] * cp[size_t(i - 1)];
        if (den == 0)
            return false;
        cp[size_t(i)] = i < m - 1 ? c[i] / den : 0;
        rp[size_t(i)] = (r[i] - a[i] * rp[size_t(i - 1)]) / den;
    }
    x[m - 1] = rp[size_t(m - 1)];
    for (int i = m - 2; i >= 0; --i)
        x[i] = rp[size_t(i)] - cp[size_t(i)] * x[i + 1];
    return true;
}

}  // namespace

bool SplineTridiag(int m, const double *a, const double *b, const double *c, const double *r, double *x, bool cyclic)
{
    if (m < 1)
        return false;
    if (!cyclic || m == 1) {
        if (cyclic) {  // one unknown: both corners fall on it
            const double d = a[0] + b[0] + c[0];
            if (d == 0)
                return false;
            x[0] = r[0] / d;
            return true;
        }
        return Thomas(m, a, b, c, r, x);
    }
    if (m == 2) {  // the corners fall on the off-diagonal elements
        const double b0 = b[0], c0 = c[0] + a[0], a1 = a[1] + c[1], b1 = b[1];
        const double det = b0 * b1 - c0 * a1;
        if (det == 0)
            return false;
        x[0] = (r[0] * b1 - c0 * r[1]) / det;
        x[1] = (b0 * r[1] - a1 * r[0]) / det;
        return true;
    }
    // The two corner coefficients by the Sherman-Morrison correction of a plain
    // tridiagonal system: A = T + u*v^T with u = (gamma, 0.., c[m-1]), v = (1, 0.., a[0]/gamma).
    const double gamma = -b[0];
    TScratch bb(m);
    std::copy(b, b + m, bb.data());
    bb[0] = b[0] - gamma;
    bb[size_t(m - 1)] = b[m - 1] - c[m - 1] * a[0] / gamma;
    TScratch y(m), z(m), u(m);
    if (!Thomas(m, a, bb.data(), c, r, y.data()))
        return false;
    u[0] = gamma;
    u[size_t(m - 1)] = c[m - 1];
    if (!Thomas(m, a, bb.data(), c, u.data(), z.data()))
        return false;
    const double vy = y[0] + a[0] * y[size_t(m - 1)] / gamma;
    const double vz = z[0] + a[0] * z[size_t(m - 1)] / gamma;
    if (1 + vz == 0)
        return false;
    const double f = vy / (1 + vz);
    for (int i = 0; i < m; ++i)
        x[i] = y[size_t(i)] - f * z[size_t(i)];
    return true;
}

bool CalcSpline(int boundary, int n, const TSplineArray &X, double startValue, double endValue,
                const TSplineArray &Y, TSplineArray &D)
{
    if (boundary < sbSlopes || boundary > sbPeriodic || n < 2 || n > kSplineMaxNodes)
        return false;
    if (boundary == sbPeriodic && n < 3)
        return false;
    for (int i = 1; i < n; ++i)
        if (!(X[size_t(i)] > X[size_t(i - 1)]))
            return false;

    // 1-based helpers over the 0-based arrays.
    auto x = [&](int i) { return X[size_t(i - 1)]; };
    auto y = [&](int i) { return Y[size_t(i - 1)]; };
    auto h = [&](int i) { return x(i + 1) - x(i); };
    auto delta = [&](int i) { return (y(i + 1) - y(i)) / h(i); };

    const int m = boundary == sbPeriodic ? n - 1 : n;  // unknowns D(1)..D(m)
    TScratch a(m), b(m, 2.0), c(m), r(m), d(m);
    const int lastInterior = boundary == sbPeriodic ? n - 2 : n - 1;
    for (int i = 2; i <= lastInterior; ++i) {
        const double mu = h(i - 1) / (h(i - 1) + h(i));
        const double lambda = 1 - mu;
        a[size_t(i - 1)] = lambda;
        c[size_t(i - 1)] = mu;
        r[size_t(i - 1)] = 3 * (lambda * delta(i - 1) + mu * delta(i));
    }
    switch (boundary) {
    case sbSlopes:
        r[0] = 2 * startValue;
        r[size_t(n - 1)] = 2 * endValue;
        break;
    case sbCurvatures:
        c[0] = 1;
        r[0] = 3 * delta(1) - h(1) * startValue / 2;
        a[size_t(n - 1)] = 1;
        r[size_t(n - 1)] = 3 * delta(n - 1) - h(n - 1) * endValue / 2;
        break;
    case sbPeriodic: {
        const double mu = h(n - 1) / (h(1) + h(n - 1));
        const double lambda = 1 - mu;
        a[0] = lambda;  // multiplies D(n-1), the cyclic corner
        c[0] = mu;
        r[0] = 3 * (mu * delta(1) + lambda * delta(n - 1));
        const double mu2 = h(n - 2) / (h(n - 1) + h(n - 2));
        const double lambda2 = 1 - mu2;
        a[size_t(m - 1)] = lambda2;
        c[size_t(m - 1)] = mu2;  // multiplies D(1), the cyclic corner
        r[size_t(m - 1)] = 3 * (mu2 * delta(n - 1) + lambda2 * delta(n - 2));
        break;
    }
    }
    if (!SplineTridiag(m, a.data(), b.data(), c.data(), r.data(), d.data(), boundary == sbPeriodic))
        return false;
    for (int i = 0; i < m; ++i)
        D[size_t(i)] = d[size_t(i)];
    if (boundary == sbPeriodic)
        D[size_t(n - 1)] = D[0];
    return true;
}

TSplinePiece SplinePieceEndingAt(const TSplineArray &X, const TSplineArray &Y, const TSplineArray &D, int i)
{
    TSplinePiece p{};
    p.x0 = X[size_t(i - 2)];
    p.y0 = Y[size_t(i - 2)];
    p.d0 = D[size_t(i - 2)];
    p.hh = X[size_t(i - 1)] - p.x0;
    const double s = (Y[size_t(i - 1)] - p.y0) / p.hh;
    p.e = p.d0 + D[size_t(i - 1)] - 2 * s;
    p.q = s - p.e - p.d0;
    return p;
}

namespace {

// The piece's value at x, as SplineValue computes it.
inline double PieceAt(const TSplinePiece &p, double x)
{
    const double t = (x - p.x0) / p.hh;
    return p.y0 + (x - p.x0) * (p.d0 + t * (p.q + t * p.e));
}

// out[0..count-1] at first, first + 1, ..: two at a time where SSE2 is there, each lane
// rounded as the scalar operations.
void PieceAlong(const TSplinePiece &p, int first, int count, double *out)
{
    int k = 0;
#if defined(__SSE2__)
    const __m128d x0 = _mm_set1_pd(p.x0), y0 = _mm_set1_pd(p.y0), d0 = _mm_set1_pd(p.d0);
    const __m128d hh = _mm_set1_pd(p.hh), q = _mm_set1_pd(p.q), e = _mm_set1_pd(p.e), two = _mm_set1_pd(2.0);
    __m128d x = _mm_setr_pd(double(first), double(first) + 1);
    for (; k + 2 <= count; k += 2) {
        const __m128d dx = _mm_sub_pd(x, x0);
        const __m128d t = _mm_div_pd(dx, hh);
        const __m128d v = _mm_add_pd(y0, _mm_mul_pd(dx, _mm_add_pd(d0, _mm_mul_pd(t, _mm_add_pd(q, _mm_mul_pd(t, e))))));
        _mm_storeu_pd(out + k, v);
        x = _mm_add_pd(x, two);
    }
#endif
    for (; k < count; ++k)
        out[k] = PieceAt(p, double(first + k));
}

}  // namespace

double SplineValue(int n, const TSplineArray &X, const TSplineArray &Y, const TSplineArray &D, double x)
{
    if (n < 2)
        return n == 1 ? Y[0] : 0.0;
    if (n > kSplineMaxNodes)
        n = kSplineMaxNodes;
    int i = 2;
    while (i <= n && !(X[size_t(i - 1)] > x))
        ++i;
    if (i > n)
        i = n;
    return PieceAt(SplinePieceEndingAt(X, Y, D, i), x);
}

void SplineValuesAlong(int n, const TSplineArray &X, const TSplineArray &Y, const TSplineArray &D, int first, int count, double *out)
{
    if (count <= 0)
        return;
    if (n < 2) {
        std::fill(out, out + count, n == 1 ? Y[0] : 0.0);
        return;
    }
    n = std::min(n, kSplineMaxNodes);
    // The piece SplineValue takes for x is the first i >= 2 with X(i) > x, else n: for rising x it
    // never goes back, so the search goes on from the last piece.
    int i = 2;
    for (int k = 0; k < count;) {
        while (i < n && !(X[size_t(i - 1)] > double(first + k)))
            ++i;
        // The piece holds the abscissae below X(i): up to its ceiling, the last piece to the end.
        int end = count;
        if (i < n) {
            const double next = std::ceil(X[size_t(i - 1)]);
            if (next < double(first) + count)
                end = int(next) - first;
        }
        PieceAlong(SplinePieceEndingAt(X, Y, D, i), first + k, end - k, out + k);
        k = end;
    }
}
