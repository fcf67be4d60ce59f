// Integration and differentiation steps of the conversion engine, and the mean and baseline
// removal that integration of time signals needs.
#include "archive/DBLevel.h"
#include "core/Helpers.h"
#include "signal/Preobr.h"
#include "signal/PreobrSteps.h"
#include "signal/Spline.h"
#include "signal/WorkVector.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <typeinfo>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

// Header of an integrated or differentiated signal: the source's, with the new units, the
// phase offset turned by 90 degrees and the RMS value kept only when it is known.
void UnitsStepHeader(const TSignalHeader &s, TDBLevel *target, std::int32_t units, double phaseTurn)
{
    TSignalHeader &h = target->Header;
    h.SignalType = s.SignalType;
    h.Units = units;
    h.Flags = s.Flags;
    h.DateTime = s.DateTime;
    h.XFirst = s.XFirst;
    h.XLast = s.XLast;
    h.DX = s.DX;
    h.PhaseOffsetB = s.PhaseOffsetB;
    h.Aux2 = s.Aux2;
    h.PhaseOffsetA = s.PhaseOffsetA + phaseTurn;
    h.Skz = s.Skz > 0 ? s.Skz : 0;
    h.Aux3 = {};
    AllocPoints(target, s.PointCount);
}

}  // namespace

void AllocPoints(TDBLevel *level, int n)
{
    level->Header.PointCount = std::max(n, 0);
    level->AllocData(n);
}

namespace {

bool IsPlain(TDBLevel *level) { return level && typeid(*level) == typeid(TDBLevel) && level->Data; }

bool HoldsPoints(TDBLevel *level, int valuesPerPoint)
{
    return std::int64_t(level->Header.PointCount) * valuesPerPoint * 8 <= level->DataSize;
}

}  // namespace

const double *PlainSamples(TDBLevel *level)
{
    if (!IsPlain(level))
        return nullptr;
    const std::int32_t t = level->Header.SignalType;
    if (t == stGarm || (IsPairSpectrumKind(t) && level->Header.IsPairs()) || !HoldsPoints(level, 1))
        return nullptr;
    return level->Data;
}

double *PlainPairs(TDBLevel *level)
{
    if (!IsPlain(level) || !IsPairSpectrumKind(level->Header.SignalType) || !level->Header.IsPairs() || !HoldsPoints(level, 2))
        return nullptr;
    return level->Data;
}

double LargestMagnitude(TDBLevel *level)
{
    double peak = 0;
    const int n = level->Header.PointCount;
    if (const double *y = PlainSamples(level)) {
        for (int i = 0; i < n; ++i)
            peak = std::max(peak, std::fabs(y[i]));
        return peak;
    }
    if (const double *p = PlainPairs(level)) {
        for (int i = 0; i < n; ++i)
            peak = std::max(peak, std::fabs(p[2 * i]));
        return peak;
    }
    for (int i = 1; i <= n; ++i)
        peak = std::max(peak, std::fabs(level->GetY(i)));
    return peak;
}

double StoredPhase(TDBLevel *level, int i)
{
    // The accessor adds the second phase offset of pair spectra; a target that keeps the same
    // offset must get the phase without it, or the offset would count twice.
    const TSignalHeader &h = level->Header;
    if (IsPairSpectrumKind(h.SignalType) && h.IsPairs())
        return NormalizeAngle(level->GetPhase(i) - h.PhaseOffsetB);
    return level->GetPhase(i);
}

namespace {

double *PlainSamplesToChange(TDBLevel *level) { return const_cast<double *>(PlainSamples(level)); }

// z[u] for u = first..last on one spline interval, as SplineValue computes each value (two at a
// time where SSE2 is there: the same operations, each rounded as the scalar ones). False when a
// value is not finite.
bool SplinePiece(double *z, int first, int last, double x0, double y0, double d0, double hh, double q, double e)
{
    int u = first;
    bool finite = true;
#if defined(__SSE2__)
    const __m128d vx0 = _mm_set1_pd(x0), vy0 = _mm_set1_pd(y0), vd0 = _mm_set1_pd(d0), vhh = _mm_set1_pd(hh);
    const __m128d vq = _mm_set1_pd(q), ve = _mm_set1_pd(e), two = _mm_set1_pd(2.0);
    const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFLL));
    const __m128d maxValue = _mm_set1_pd(std::numeric_limits<double>::max());
    __m128d x = _mm_setr_pd(double(u), double(u + 1));
    __m128d ok = _mm_castsi128_pd(_mm_set1_epi64x(-1));
    for (; u + 1 <= last; u += 2) {
        const __m128d dx = _mm_sub_pd(x, vx0);
        const __m128d tt = _mm_div_pd(dx, vhh);
        const __m128d inner = _mm_add_pd(vq, _mm_mul_pd(tt, ve));
        const __m128d v = _mm_add_pd(vy0, _mm_mul_pd(dx, _mm_add_pd(vd0, _mm_mul_pd(tt, inner))));
        _mm_storeu_pd(z + u, v);
        ok = _mm_and_pd(ok, _mm_cmple_pd(_mm_and_pd(v, absMask), maxValue));
        x = _mm_add_pd(x, two);
    }
    finite = _mm_movemask_pd(ok) == 3;
#endif
    for (; u <= last; ++u) {
        const double xs = u;
        const double tt = (xs - x0) / hh;
        const double v = y0 + (xs - x0) * (d0 + tt * (q + tt * e));
        z[u] = v;
        finite = finite && std::fabs(v) <= std::numeric_limits<double>::max();
    }
    return finite;
}

// One round's spline through the segment means: nodes X, values Y, slopes D.
struct TBaselineSpline {
    TSplineArray X{}, Y{}, D{};
    int Nodes = 0;
};

// Makes the round's spline; false when it cannot be made.
bool BaselineSpline(const std::vector<double> &c, const std::vector<double> &m, int p, int n, TBaselineSpline &sp)
{
    sp = TBaselineSpline();
    sp.Nodes = p + 2;
    sp.X[0] = -n;
    sp.Y[0] = m[1];
    for (int s = 1; s <= p; ++s) {
        sp.X[size_t(s)] = c[size_t(s)];
        sp.Y[size_t(s)] = m[size_t(s)];
    }
    sp.X[size_t(p + 1)] = 2.0 * n;
    sp.Y[size_t(p + 1)] = m[size_t(p)];
    return CalcSpline(sbCurvatures, sp.Nodes, sp.X, 0, 0, sp.Y, sp.D);
}

// The coefficients of the interval that ends at node k (k = 2..Nodes), as SplineValue takes them.
struct TPieceCoefficients {
    double x0, y0, d0, hh, q, e;
};

TPieceCoefficients PieceCoefficients(const TBaselineSpline &sp, int k)
{
    TPieceCoefficients c{};
    c.x0 = sp.X[size_t(k - 2)];
    c.y0 = sp.Y[size_t(k - 2)];
    c.d0 = sp.D[size_t(k - 2)];
    c.hh = sp.X[size_t(k - 1)] - c.x0;
    const double s = (sp.Y[size_t(k - 1)] - c.y0) / c.hh;
    c.e = c.d0 + sp.D[size_t(k - 1)] - 2 * s;
    c.q = (s - c.e - c.d0);
    return c;
}

// z[t] for t = 1..n into z[1..n]: each sample on the interval SplineValue takes for it (the first
// i >= 2 with X[i-1] > t, the last one when there is none), every value with its operations.
// False when a value is not finite.
bool EvaluateBaseline(const TBaselineSpline &sp, int n, double *z)
{
    const int nodes = sp.Nodes;
    const TSplineArray &X = sp.X;
    int i = 2;
    for (int t = 1; t <= n;) {
        while (i <= nodes && !(X[size_t(i - 1)] > double(t)))
            ++i;
        const int k = std::min(i, nodes);
        int last = n;
        if (i <= nodes) {
            // The last sample below the next node: a guess from the node, made exact.
            const double next = X[size_t(i - 1)];
            last = next > double(n) ? n : std::max(t, int(std::ceil(next)) - 1);
            while (last > t && !(next > double(last)))
                --last;
            while (last < n && next > double(last + 1))
                ++last;
        }
        const TPieceCoefficients c = PieceCoefficients(sp, k);
        if (!SplinePiece(z, t, last, c.x0, c.y0, c.d0, c.hh, c.q, c.e))
            return false;
        t = last + 1;
    }
    return true;
}

// The interval SplineValue takes for sample t, and the first sample past t that takes another.
int PieceOf(const TBaselineSpline &sp, int t, int &nextStart)
{
    int i = 2;
    while (i <= sp.Nodes && !(sp.X[size_t(i - 1)] > double(t)))
        ++i;
    nextStart = std::numeric_limits<int>::max();
    if (i <= sp.Nodes) {
        // The first sample at or past the next node (the nodes lie within -n..2n).
        const double next = sp.X[size_t(i - 1)];
        int u = std::max(t + 1, int(std::ceil(next)));
        while (u > t + 1 && double(u - 1) >= next)
            --u;
        while (!(double(u) >= next))
            ++u;
        nextStart = u;
    }
    return std::min(i, sp.Nodes);
}

// The segment sums of one round, each the sum over its samples t = lo+1..hi of z(t) + z(t-1)/2 in
// sample order, with z the round's spline as SplinePiece computes it: the same values added in the
// same order as a sum over the stored values, without storing them. Two segments go side by side,
// one in each lane (an odd last one alone). False when a value at any of the samples 1..n is not
// finite (the samples past the last segment are only looked at).
#if defined(__x86_64__) || defined(__i386__)
#define KELTOR_BASELINE_AVX 1
#define BASELINE_AVX __attribute__((target("avx")))

// The spline's value at x in four lanes with the coefficients of each lane, as SplinePiece
// computes it: the same operations, each rounded as the scalar ones.
BASELINE_AVX inline __m256d SplineValue4(__m256d x, __m256d x0, __m256d y0, __m256d d0, __m256d hh, __m256d q, __m256d e)
{
    const __m256d dx = _mm256_sub_pd(x, x0);
    const __m256d tt = _mm256_div_pd(dx, hh);
    const __m256d inner = _mm256_add_pd(q, _mm256_mul_pd(tt, e));
    return _mm256_add_pd(y0, _mm256_mul_pd(dx, _mm256_add_pd(d0, _mm256_mul_pd(tt, inner))));
}

BASELINE_AVX inline __m256d Pair4(double a, double b) { return _mm256_setr_pd(a, b, a, b); }

// The sums of two segments side by side (SegmentSums), two samples of each at a time where both
// samples of both lanes lie on their current intervals: lanes (first, second) for sample t and
// (first, second) for sample t + 1, each lane's terms added to its sum in sample order.
BASELINE_AVX bool SegmentPairSumsAvx(const TBaselineSpline &sp, int size, int firstStart, int secondStart, double &firstSum, double &secondSum)
{
    int t[2] = {firstStart, secondStart};
    int next[2] = {0, 0};
    TPieceCoefficients c[2] = {PieceCoefficients(sp, PieceOf(sp, t[0], next[0])), PieceCoefficients(sp, PieceOf(sp, t[1], next[1]))};
    const __m256d absMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFLL));
    const __m256d maxValue = _mm256_set1_pd(std::numeric_limits<double>::max());
    const __m256d half = _mm256_set1_pd(0.5), two = _mm256_set1_pd(2.0);
    __m256d x0 = _mm256_setzero_pd(), y0 = x0, d0 = x0, hh = x0, q = x0, e = x0;
#define BASELINE_LOAD_COEFFICIENTS()                                                                                   \
    do {                                                                                                               \
        x0 = Pair4(c[0].x0, c[1].x0);                                                                                  \
        y0 = Pair4(c[0].y0, c[1].y0);                                                                                  \
        d0 = Pair4(c[0].d0, c[1].d0);                                                                                  \
        hh = Pair4(c[0].hh, c[1].hh);                                                                                  \
        q = Pair4(c[0].q, c[1].q);                                                                                     \
        e = Pair4(c[0].e, c[1].e);                                                                                     \
    } while (0)
    BASELINE_LOAD_COEFFICIENTS();
    __m256d ok = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    // x holds (t0, t1, t0 + 1, t1 + 1); the low half is the samples of a single step.
    __m256d x = _mm256_setr_pd(double(t[0]), double(t[1]), double(t[0] + 1), double(t[1] + 1));
    __m256d v = SplineValue4(x, x0, y0, d0, hh, q, e);
    ok = _mm256_and_pd(ok, _mm256_cmp_pd(_mm256_and_pd(v, absMask), maxValue, _CMP_LE_OQ));
    // Only the first sample's lanes of v count here; they are the previous values of the next step.
    __m128d prev = _mm256_castpd256_pd128(v);
    __m128d sum = _mm_setzero_pd();
    x = _mm256_add_pd(x, _mm256_set1_pd(1.0));  // (t0 + 1, t1 + 1, t0 + 2, t1 + 2)
    for (int j = 2; j <= size;) {
        if (j + 1 <= size && t[0] + 2 < next[0] && t[1] + 2 < next[1]) {
            v = SplineValue4(x, x0, y0, d0, hh, q, e);
            ok = _mm256_and_pd(ok, _mm256_cmp_pd(_mm256_and_pd(v, absMask), maxValue, _CMP_LE_OQ));
            const __m256d before = _mm256_insertf128_pd(_mm256_castpd128_pd256(prev), _mm256_castpd256_pd128(v), 1);
            const __m256d term = _mm256_add_pd(v, _mm256_mul_pd(before, half));
            sum = _mm_add_pd(sum, _mm256_castpd256_pd128(term));
            sum = _mm_add_pd(sum, _mm256_extractf128_pd(term, 1));
            prev = _mm256_extractf128_pd(v, 1);
            t[0] += 2;
            t[1] += 2;
            j += 2;
            x = _mm256_add_pd(x, two);
            continue;
        }
        // One sample of each lane, changing a lane's interval where it starts.
        ++t[0];
        ++t[1];
        if (t[0] == next[0] || t[1] == next[1]) {
            for (int lane = 0; lane < 2; ++lane)
                if (t[lane] == next[lane])
                    c[lane] = PieceCoefficients(sp, PieceOf(sp, t[lane], next[lane]));
            BASELINE_LOAD_COEFFICIENTS();
        }
        v = SplineValue4(x, x0, y0, d0, hh, q, e);
        // The upper lanes (the sample after) are not used: their values are left out of the check.
        const __m256d used = _mm256_castpd128_pd256(_mm256_castpd256_pd128(_mm256_cmp_pd(_mm256_and_pd(v, absMask), maxValue, _CMP_LE_OQ)));
        const __m256d upper = _mm256_insertf128_pd(used, _mm_castsi128_pd(_mm_set1_epi64x(-1)), 1);
        ok = _mm256_and_pd(ok, upper);
        const __m128d cur = _mm256_castpd256_pd128(v);
        sum = _mm_add_pd(sum, _mm_add_pd(cur, _mm_mul_pd(prev, _mm_set1_pd(0.5))));
        prev = cur;
        ++j;
        x = _mm256_add_pd(x, _mm256_set1_pd(1.0));
    }
#undef BASELINE_LOAD_COEFFICIENTS
    double lanes[2];
    _mm_storeu_pd(lanes, sum);
    firstSum = lanes[0];
    secondSum = lanes[1];
    return _mm256_movemask_pd(ok) == 15;
}

bool HasAvx()
{
    static const bool avx = __builtin_cpu_supports("avx");
    return avx;
}
#endif

bool SegmentSums(const TBaselineSpline &sp, int n, int p, int size, std::vector<double> &sums)
{
    bool finite = true;
    for (int t = p * size + 1; t <= n; ++t) {
        int next = 0;
        const TPieceCoefficients k = PieceCoefficients(sp, PieceOf(sp, t, next));
        const double xs = t;
        const double tt = (xs - k.x0) / k.hh;
        const double v = k.y0 + (xs - k.x0) * (k.d0 + tt * (k.q + tt * k.e));
        finite = finite && std::fabs(v) <= std::numeric_limits<double>::max();
    }
    for (int s = 1; s <= p; s += 2) {
        const int other = s < p ? s + 1 : s;
#if defined(KELTOR_BASELINE_AVX)
        if (HasAvx()) {
            double first = 0, second = 0;
            finite = SegmentPairSumsAvx(sp, size, (s - 1) * size + 1, (other - 1) * size + 1, first, second) && finite;
            sums[size_t(s)] = first;
            if (other != s)
                sums[size_t(other)] = second;
            continue;
        }
#endif
        int t[2] = {(s - 1) * size + 1, (other - 1) * size + 1};
        int next[2] = {0, 0};
        TPieceCoefficients c[2] = {PieceCoefficients(sp, PieceOf(sp, t[0], next[0])), PieceCoefficients(sp, PieceOf(sp, t[1], next[1]))};
#if defined(__SSE2__)
        const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFLL));
        const __m128d maxValue = _mm_set1_pd(std::numeric_limits<double>::max());
        const __m128d one = _mm_set1_pd(1.0), half = _mm_set1_pd(0.5);
        __m128d vx0 = _mm_setr_pd(c[0].x0, c[1].x0), vy0 = _mm_setr_pd(c[0].y0, c[1].y0), vd0 = _mm_setr_pd(c[0].d0, c[1].d0);
        __m128d vhh = _mm_setr_pd(c[0].hh, c[1].hh), vq = _mm_setr_pd(c[0].q, c[1].q), ve = _mm_setr_pd(c[0].e, c[1].e);
        __m128d x = _mm_setr_pd(double(t[0]), double(t[1]));
        __m128d ok = _mm_castsi128_pd(_mm_set1_epi64x(-1));
        auto value = [&](__m128d xs) {
            const __m128d dx = _mm_sub_pd(xs, vx0);
            const __m128d tt = _mm_div_pd(dx, vhh);
            const __m128d inner = _mm_add_pd(vq, _mm_mul_pd(tt, ve));
            const __m128d v = _mm_add_pd(vy0, _mm_mul_pd(dx, _mm_add_pd(vd0, _mm_mul_pd(tt, inner))));
            ok = _mm_and_pd(ok, _mm_cmple_pd(_mm_and_pd(v, absMask), maxValue));
            return v;
        };
        __m128d prev = value(x);
        __m128d sum = _mm_setzero_pd();
        for (int j = 2; j <= size; ++j) {
            ++t[0];
            ++t[1];
            x = _mm_add_pd(x, one);
            if (t[0] == next[0] || t[1] == next[1]) {
                for (int lane = 0; lane < 2; ++lane)
                    if (t[lane] == next[lane])
                        c[lane] = PieceCoefficients(sp, PieceOf(sp, t[lane], next[lane]));
                vx0 = _mm_setr_pd(c[0].x0, c[1].x0);
                vy0 = _mm_setr_pd(c[0].y0, c[1].y0);
                vd0 = _mm_setr_pd(c[0].d0, c[1].d0);
                vhh = _mm_setr_pd(c[0].hh, c[1].hh);
                vq = _mm_setr_pd(c[0].q, c[1].q);
                ve = _mm_setr_pd(c[0].e, c[1].e);
            }
            const __m128d cur = value(x);
            sum = _mm_add_pd(sum, _mm_add_pd(cur, _mm_mul_pd(prev, half)));
            prev = cur;
        }
        finite = finite && _mm_movemask_pd(ok) == 3;
        double lanes[2];
        _mm_storeu_pd(lanes, sum);
        sums[size_t(s)] = lanes[0];
        if (other != s)
            sums[size_t(other)] = lanes[1];
#else
        double prev[2], sum[2] = {0, 0};
        auto value = [&](int lane) {
            const TPieceCoefficients &k = c[lane];
            const double xs = t[lane];
            const double tt = (xs - k.x0) / k.hh;
            const double v = k.y0 + (xs - k.x0) * (k.d0 + tt * (k.q + tt * k.e));
            finite = finite && std::fabs(v) <= std::numeric_limits<double>::max();
            return v;
        };
        prev[0] = value(0);
        prev[1] = value(1);
        for (int j = 2; j <= size; ++j) {
            for (int lane = 0; lane < 2; ++lane) {
                ++t[lane];
                if (t[lane] == next[lane])
                    c[lane] = PieceCoefficients(sp, PieceOf(sp, t[lane], next[lane]));
                const double cur = value(lane);
                sum[lane] += cur + prev[lane] / 2;
                prev[lane] = cur;
            }
        }
        sums[size_t(s)] = sum[0];
        if (other != s)
            sums[size_t(other)] = sum[1];
#endif
    }
    return finite;
}

// The baseline of y[0..n-1] in `segments` segments into out[0..n-1] (zeros when none can be made):
// ten rounds of a spline through the segment means, each mean rescaled by the mean of the round's
// spline over its segment. A round's segment sums are taken as its values are computed, without
// storing them; only the baseline's own round is evaluated into `out` (the last round's sums would
// serve no further round). A round that fails leaves the baseline of the round before.
void BaselineOf(const double *y, int n, int segments, double *out)
{
    const int p = segments;
    std::fill(out, out + std::max(n, 0), 0.0);
    // Until a round has produced a baseline, the baseline is zero: a level too short for its
    // segments (or a failure in the first round) keeps its samples unchanged.
    const int size = p > 0 ? n / p : 0;
    if (size == 0 || p + 2 > kSplineMaxNodes)
        return;
    std::vector<double> c(size_t(p) + 1), m(size_t(p) + 1), g(size_t(p) + 1);
    for (int s = 1; s <= p; ++s) {
        c[size_t(s)] = (s - 1) * size + size / 2;
        double sum = 0;
        for (int t = (s - 1) * size + 2; t <= s * size; ++t)
            sum += (y[t - 2] + y[t - 1]) / 2;
        m[size_t(s)] = sum / size;
        g[size_t(s)] = m[size_t(s)];
    }
    TBaselineSpline done, tried;  // the last round with a baseline; the last round's spline, unevaluated
    bool haveDone = false, haveTried = false;
    std::vector<double> sums(size_t(p) + 1, 0.0);
    for (int round = 0; round < 10; ++round) {
        TBaselineSpline sp;
        if (!BaselineSpline(c, m, p, n, sp))
            break;
        if (round == 9) {
            tried = sp;
            haveTried = true;
            break;
        }
        if (!SegmentSums(sp, n, p, size, sums))
            break;
        done = sp;
        haveDone = true;
        bool finite = true;
        for (int s = 1; s <= p && finite; ++s) {
            double b = sums[size_t(s)] / size;
            if (b == 0)
                b = 1;
            const double next = std::sqrt(2.0) * m[size_t(s)] * g[size_t(s)] / b;
            finite = std::isfinite(next);
            m[size_t(s)] = finite ? next : m[size_t(s)];
        }
        if (!finite)
            break;
    }
    if (!haveDone && !haveTried)
        return;
    TWorkVector z(size_t(n) + 1);
    // The last round's values may fail where the sums of the one before did not.
    if (haveTried && EvaluateBaseline(tried, n, z.data())) {
        std::copy(z.begin() + 1, z.end(), out);
        return;
    }
    if (haveDone && EvaluateBaseline(done, n, z.data()))
        std::copy(z.begin() + 1, z.end(), out);
}

}  // namespace

void RemoveMean(TDBLevel *level)
{
    if (!level)
        return;
    level->LockBuffer();
    const int n = level->Header.PointCount;
    if (n > 0) {
        if (double *y = PlainSamplesToChange(level)) {
            double sum = 0;
            for (int i = 0; i < n; ++i)
                sum += y[i];
            const double mean = sum / n;
            for (int i = 0; i < n; ++i)
                y[i] = y[i] - mean;
        } else {
            double sum = 0;
            for (int i = 1; i <= n; ++i)
                sum += level->GetY(i);
            const double mean = sum / n;
            for (int i = 1; i <= n; ++i)
                level->SetY(i, level->GetY(i) - mean);
        }
    }
    level->Header.Peak = LargestMagnitude(level);
    level->UnlockBuffer();
}

void CalcBaseline(TDBLevel *level, int segments)
{
    const int n = level->Header.PointCount;
    TWorkVector y(size_t(std::max(n, 0))), base(size_t(std::max(n, 0)));
    for (int t = 1; t <= n; ++t)
        y[size_t(t - 1)] = level->GetY(t);
    BaselineOf(y.data(), n, segments, base.data());
    for (int t = 1; t <= n; ++t)
        level->SetY(t, base[size_t(t - 1)]);
}

void RemoveBaseline(TDBLevel *level, int segments)
{
    if (!level)
        return;
    level->LockBuffer();
    const int n = level->Header.PointCount;
    if (double *y = PlainSamplesToChange(level)) {
        // The work levels of the engine: straight on their block.
        TWorkVector base(size_t(std::max(n, 0)));
        BaselineOf(y, n, segments, base.data());
        for (int t = 0; t < n; ++t)
            y[t] = y[t] - base[size_t(t)];
    } else {
        TDBLevel copy(nullptr);
        copy.Assign(level);
        copy.LockBuffer();
        CalcBaseline(&copy, segments);
        for (int t = 1; t <= n; ++t)
            level->SetY(t, level->GetY(t) - copy.GetY(t));
        copy.UnlockBuffer();
    }
    level->Header.Peak = LargestMagnitude(level);
    level->UnlockBuffer();
}

void IntegrateSignal(TDBLevel *source, TDBLevel *target)
{
    const TSignalHeader s = source->Header;
    if (s.SignalType == stKepstr || (s.Units != euVelocity && s.Units != euAcceleration))
        return;
    const int n = s.PointCount;
    UnitsStepHeader(s, target, s.Units == euAcceleration ? euVelocity : euDisplacement, 90);

    if (s.SignalType == stSignal) {
        RemoveMean(source);
        const double dx = s.DX;
        double sum = 0;
        const double *in = PlainSamples(source);
        double *out = PlainSamplesToChange(target);
        if (in && out && n >= 1) {
            out[0] = 0;
            for (int k = 1; k < n; ++k) {
                sum += (in[k] + in[k - 1]) / 2 * dx * 1000;
                out[k] = sum;
            }
        } else {
            if (n >= 1)
                target->SetY(1, 0);
            for (int k = 2; k <= n; ++k) {
                sum += (source->GetY(k) + source->GetY(k - 1)) / 2 * dx * 1000;
                target->SetY(k, sum);
            }
        }
        // The mean goes as RemoveMean takes it; the peak is set by the baseline removal below.
        if (double *y = PlainSamplesToChange(target); y && n > 0) {
            double mean = 0;
            for (int i = 0; i < n; ++i)
                mean += y[i];
            mean /= n;
            for (int i = 0; i < n; ++i)
                y[i] = y[i] - mean;
        } else {
            RemoveMean(target);
        }
        if (s.Units == euAcceleration) {
            RemoveBaseline(target, 2);
        } else {
            RemoveBaseline(target, 2);
            RemoveBaseline(target, 4);
            if (n > 2048)
                RemoveBaseline(target, 8);
        }
        // The last baseline removal has set the peak of the samples as they stay.
        return;
    } else {
        const bool garm = s.SignalType == stGarm;
        if (garm)
            target->Header.Aux1 = 0;
        const int suppressed = std::min(20, int(std::nearbyint(n * (s.Units == euAcceleration ? 0.001 : 0.015))));
        const double *in = PlainPairs(source);
        double *out = PlainPairs(target);
        if (in && out) {
            // Pair spectra of the work levels: the same computation on their blocks.
            for (int i = 1; i <= n; ++i) {
                const double x = s.XFirst + (i - 1) * s.DX;
                out[2 * i - 2] = (x == 0 || i <= suppressed) ? 0 : in[2 * i - 2] * 1000 / (kTwoPi * x);
                out[2 * i - 1] = NormalizeAngle(NormalizeAngle(in[2 * i - 1]) + 90);
            }
            target->Header.Peak = LargestMagnitude(target);
            return;
        }
        for (int i = 1; i <= n; ++i) {
            const double x = source->GetX(i);
            const double y = (x == 0 || i <= suppressed) ? 0 : source->GetY(i) * 1000 / (kTwoPi * x);
            target->SetY(i, y);
            target->SetX(i, x);
            target->SetPhase(i, NormalizeAngle(StoredPhase(source, i) + 90));
            if (garm)
                target->SetExtra(i, 0);
        }
    }
    target->Header.Peak = LargestMagnitude(target);
}

void DifferentiateSignal(TDBLevel *source, TDBLevel *target)
{
    const TSignalHeader s = source->Header;
    if (s.SignalType == stKepstr || (s.Units != euDisplacement && s.Units != euVelocity))
        return;
    const int n = s.PointCount;
    UnitsStepHeader(s, target, s.Units == euDisplacement ? euVelocity : euAcceleration, -90);

    if (s.SignalType == stSignal) {
        // Five-point central differences need five samples; a shorter signal becomes zeros.
        if (n >= 5) {
            const double dx = s.DX;
            std::vector<double> y(size_t(n) + 1), d(size_t(n) + 1, 0.0);
            for (int i = 1; i <= n; ++i)
                y[i] = source->GetY(i);
            for (int e = 3; e <= n - 2; ++e)
                d[e] = ((y[e + 1] - y[e - 1]) * 8 - y[e + 2] + y[e - 2]) / 12 / dx / 1000;
            d[2] = d[3] + ((d[3] - d[4]) + (d[4] - d[5])) / 2;
            d[1] = d[2];
            d[n - 1] = d[n - 2] + ((d[n - 2] - d[n - 3]) + (d[n - 3] - d[n - 4])) / 2;
            d[n] = d[n - 1];
            double mean = 0;
            for (int i = 1; i <= n; ++i)
                mean += d[i];
            mean /= n;
            for (int i = 1; i <= n; ++i)
                target->SetY(i, d[i] - mean);
        }
    } else {
        const bool garm = s.SignalType == stGarm;
        for (int i = 1; i <= n; ++i) {
            const double x = source->GetX(i);
            target->SetY(i, source->GetY(i) / 1000 * kTwoPi * x);
            target->SetPhase(i, NormalizeAngle(StoredPhase(source, i) - 90));
            if (garm)
                target->SetExtra(i, 0);
            target->SetX(i, x);
        }
        if (garm)
            target->Header.Aux1 = 0;
    }
    target->Header.Peak = LargestMagnitude(target);
}
