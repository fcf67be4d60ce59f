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

#ifndef KELTOR_BASELINE_BLOCK
#define KELTOR_BASELINE_BLOCK 64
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

// True when h is a power of two whose reciprocal is exact: a quotient by h and the product by its
// reciprocal are then the same real number, rounded alike, so the multiplication gives the
// quotient to the last bit.
bool ExactReciprocal(double h, double &reciprocal)
{
    int exponent = 0;
    const double mantissa = std::frexp(h, &exponent);
    if (!(mantissa == 0.5 || mantissa == -0.5) || exponent < -1000 || exponent > 1000)
        return false;
    reciprocal = 1 / h;
    return true;
}

// The coefficients of one spline interval, as SplineValue takes them.
using TPieceCoefficients = TSplinePiece;

// The value at sample u, as SplineValue computes it: y0 + (u - x0) * (d0 + tt * (q + tt * e)),
// tt = (u - x0) / hh (by the exact reciprocal where there is one).
template <bool Exact>
inline double PieceValue(const TPieceCoefficients &c, double rh, int u)
{
    const double xs = u;
    const double tt = Exact ? (xs - c.x0) * rh : (xs - c.x0) / c.hh;
    return c.y0 + (xs - c.x0) * (c.d0 + tt * (c.q + tt * c.e));
}

inline bool IsFinite(double v) { return std::fabs(v) <= std::numeric_limits<double>::max(); }

#if defined(__x86_64__) || defined(__i386__)
#define KELTOR_BASELINE_AVX 1
#define BASELINE_AVX __attribute__((target("avx")))

bool HasAvx()
{
    static const bool avx = __builtin_cpu_supports("avx");
    return avx;
}

// PieceValuesOf four samples at a time: the same operations, each rounded as the scalar ones.
template <bool Exact, bool Check>
BASELINE_AVX bool PieceValuesAvx(const TPieceCoefficients &c, double rh, int first, int last, double *z)
{
    const __m256d x0 = _mm256_set1_pd(c.x0), y0 = _mm256_set1_pd(c.y0), d0 = _mm256_set1_pd(c.d0);
    const __m256d hh = _mm256_set1_pd(c.hh), q = _mm256_set1_pd(c.q), e = _mm256_set1_pd(c.e), r = _mm256_set1_pd(rh);
    const __m256d absMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFLL));
    const __m256d maxValue = _mm256_set1_pd(std::numeric_limits<double>::max());
    const __m256d four = _mm256_set1_pd(4.0);
    __m256d x = _mm256_setr_pd(double(first), double(first) + 1, double(first) + 2, double(first) + 3);
    __m256d ok = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    int u = first;
    for (; u + 3 <= last; u += 4) {
        const __m256d dx = _mm256_sub_pd(x, x0);
        const __m256d tt = Exact ? _mm256_mul_pd(dx, r) : _mm256_div_pd(dx, hh);
        const __m256d inner = _mm256_add_pd(q, _mm256_mul_pd(tt, e));
        const __m256d v = _mm256_add_pd(y0, _mm256_mul_pd(dx, _mm256_add_pd(d0, _mm256_mul_pd(tt, inner))));
        _mm256_storeu_pd(z + (u - first), v);
        if (Check)
            ok = _mm256_and_pd(ok, _mm256_cmp_pd(_mm256_and_pd(v, absMask), maxValue, _CMP_LE_OQ));
        x = _mm256_add_pd(x, four);
    }
    bool finite = !Check || _mm256_movemask_pd(ok) == 15;
    for (; u <= last; ++u) {
        const double v = PieceValue<Exact>(c, rh, u);
        z[u - first] = v;
        finite = finite && (!Check || IsFinite(v));
    }
    return finite;
}
#endif

// z[0..last-first]: the values of one interval at the samples first..last (two at a time where
// SSE2 is there, four with AVX). False when a value is not finite; without Check always true.
template <bool Exact, bool Check>
bool PieceValuesOf(const TPieceCoefficients &c, double rh, int first, int last, double *z)
{
#if defined(KELTOR_BASELINE_AVX)
    if (HasAvx())
        return PieceValuesAvx<Exact, Check>(c, rh, first, last, z);
#endif
    int u = first;
    bool finite = true;
#if defined(__SSE2__)
    const __m128d vx0 = _mm_set1_pd(c.x0), vy0 = _mm_set1_pd(c.y0), vd0 = _mm_set1_pd(c.d0), vhh = _mm_set1_pd(c.hh);
    const __m128d vq = _mm_set1_pd(c.q), ve = _mm_set1_pd(c.e), vr = _mm_set1_pd(rh), two = _mm_set1_pd(2.0);
    const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFLL));
    const __m128d maxValue = _mm_set1_pd(std::numeric_limits<double>::max());
    __m128d x = _mm_setr_pd(double(u), double(u) + 1);
    __m128d ok = _mm_castsi128_pd(_mm_set1_epi64x(-1));
    for (; u + 1 <= last; u += 2) {
        const __m128d dx = _mm_sub_pd(x, vx0);
        const __m128d tt = Exact ? _mm_mul_pd(dx, vr) : _mm_div_pd(dx, vhh);
        const __m128d inner = _mm_add_pd(vq, _mm_mul_pd(tt, ve));
        const __m128d v = _mm_add_pd(vy0, _mm_mul_pd(dx, _mm_add_pd(vd0, _mm_mul_pd(tt, inner))));
        _mm_storeu_pd(z + (u - first), v);
        if (Check)
            ok = _mm_and_pd(ok, _mm_cmple_pd(_mm_and_pd(v, absMask), maxValue));
        x = _mm_add_pd(x, two);
    }
    finite = !Check || _mm_movemask_pd(ok) == 3;
#endif
    for (; u <= last; ++u) {
        const double v = PieceValue<Exact>(c, rh, u);
        z[u - first] = v;
        finite = finite && (!Check || IsFinite(v));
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

// The coefficients of the interval that ends at node k (k = 2..Nodes).
TPieceCoefficients PieceCoefficients(const TBaselineSpline &sp, int k) { return SplinePieceEndingAt(sp.X, sp.Y, sp.D, k); }

// The interval SplineValue takes for sample t (the first i >= 2 with X[i-1] > t, the last one
// when there is none), and the first sample past t that takes another.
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

// Walks the samples of one spline in increasing order, keeping the interval it is on.
class TSplineCursor {
public:
    TSplineCursor() = default;
    explicit TSplineCursor(const TBaselineSpline &sp) : sp_(&sp) {}

    // z[0..last-first]: the spline's values at the samples first..last (first past the last
    // call's), each on its interval. False when a value is not finite; without Check always true.
    template <bool Check = true>
    bool Values(int first, int last, double *z)
    {
        bool finite = true;
        for (int t = first; t <= last;) {
            if (t >= next_ || t < start_) {
                c_ = PieceCoefficients(*sp_, PieceOf(*sp_, t, next_));
                start_ = t;
                exact_ = ExactReciprocal(c_.hh, rh_);
            }
            const int end = next_ <= last ? next_ - 1 : last;
            const bool ok = exact_ ? PieceValuesOf<true, Check>(c_, rh_, t, end, z + (t - first)) : PieceValuesOf<false, Check>(c_, rh_, t, end, z + (t - first));
            finite = ok && finite;
            t = end + 1;
        }
        return finite;
    }

private:
    const TBaselineSpline *sp_ = nullptr;
    TPieceCoefficients c_{};
    double rh_ = 0;
    bool exact_ = false;
    int start_ = std::numeric_limits<int>::max(), next_ = std::numeric_limits<int>::min();
};

bool SplineValues(const TBaselineSpline &sp, int first, int last, double *z) { return TSplineCursor(sp).Values(first, last, z); }

// The sums of L segments side by side, segment `first` on: for each, the sum over its samples
// t = 2..size of z(t) + z(t-1)/2 in sample order, with z the round's spline at the segment's
// samples. The values are made a short block at a time and the sums, each a chain of additions,
// advance together: the chains of the segments overlap, and the values of the next block are
// made while the additions of the last one still run.
template <int L>
bool SegmentGroupSums(const TBaselineSpline &sp, int size, int first, double *sums)
{
    constexpr int kBlock = KELTOR_BASELINE_BLOCK;
    double values[L][kBlock];
    double sum[L] = {}, prev[L] = {};
    TSplineCursor cursor[L];
    for (int l = 0; l < L; ++l)
        cursor[l] = TSplineCursor(sp);
    auto startOf = [&](int l) { return (first + l - 1) * size + 1; };
    for (int j = 0; j < size; j += kBlock) {
        const int count = std::min(kBlock, size - j);
        for (int l = 0; l < L; ++l)
            cursor[l].template Values<false>(startOf(l) + j, startOf(l) + j + count - 1, values[l]);
        int k = 0;
        if (j == 0) {
            for (int l = 0; l < L; ++l)
                prev[l] = values[l][0];
            k = 1;
        }
        for (; k < count; ++k) {
            for (int l = 0; l < L; ++l) {
                const double cur = values[l][k];
                sum[l] += cur + prev[l] / 2;
                prev[l] = cur;
            }
        }
    }
    // Every value of a segment is in its sum, and a value that is not finite leaves the sum not
    // finite: only a sum that is not finite (an overflow, or such a value) needs its values looked at.
    bool finite = true;
    for (int l = 0; l < L; ++l) {
        sums[l] = sum[l];
        if (std::isfinite(sum[l]))
            continue;
        TSplineCursor again(sp);
        for (int j = 0; j < size && finite; j += kBlock) {
            const int count = std::min(kBlock, size - j);
            finite = again.Values(startOf(l) + j, startOf(l) + j + count - 1, values[0]);
        }
    }
    return finite;
}

// The segment sums of one round (sums[1..p]), segments four (or fewer) at a time. False when a
// value at any of the samples 1..n is not finite (the samples past the last segment are only
// looked at).
bool SegmentSums(const TBaselineSpline &sp, int n, int p, int size, std::vector<double> &sums)
{
    bool finite = true;
    for (int t = p * size + 1; t <= n; ++t) {
        int next = 0;
        const TPieceCoefficients k = PieceCoefficients(sp, PieceOf(sp, t, next));
        finite = IsFinite(PieceValue<false>(k, 0, t)) && finite;
    }
    for (int s = 1; s <= p; s += 4) {
        double *group = sums.data() + s;
        switch (std::min(4, p - s + 1)) {
        case 1: finite = SegmentGroupSums<1>(sp, size, s, group) && finite; break;
        case 2: finite = SegmentGroupSums<2>(sp, size, s, group) && finite; break;
        case 3: finite = SegmentGroupSums<3>(sp, size, s, group) && finite; break;
        default: finite = SegmentGroupSums<4>(sp, size, s, group) && finite; break;
        }
    }
    return finite;
}

// The sums of L segments' trapezoids of y side by side, segment `first` on: each over its
// samples t = 2..size of (y(t-1) + y(t)) / 2 in sample order.
template <int L>
void MeanGroupSums(const double *y, int size, int first, double *sums)
{
    const double *seg[L];
    double sum[L] = {};
    for (int l = 0; l < L; ++l)
        seg[l] = y + size_t(first + l - 1) * size_t(size);
    for (int u = 1; u < size; ++u)
        for (int l = 0; l < L; ++l)
            sum[l] += (seg[l][u - 1] + seg[l][u]) / 2;
    for (int l = 0; l < L; ++l)
        sums[l] = sum[l];
}

// The baseline of y[0..n-1] in `segments` segments into out[0..n-1] (zeros when none can be made):
// ten rounds of a spline through the segment means, each mean rescaled by the mean of the round's
// spline over its segment. A round's segment sums are taken as its values are computed, without
// storing them; only the baseline's own round is evaluated into `out` (the last round's sums would
// serve no further round). A round that fails leaves the baseline of the round before.
void BaselineOf(const double *y, int n, int segments, double *out)
{
    const int p = segments;
    // Until a round has produced a baseline, the baseline is zero: a level too short for its
    // segments (or a failure in the first round) keeps its samples unchanged.
    auto none = [&] { std::fill(out, out + std::max(n, 0), 0.0); };
    const int size = p > 0 ? n / p : 0;
    if (size == 0 || p + 2 > kSplineMaxNodes) {
        none();
        return;
    }
    std::vector<double> c(size_t(p) + 1), m(size_t(p) + 1), g(size_t(p) + 1);
    for (int s = 1; s <= p; s += 4) {
        double *group = m.data() + s;
        switch (std::min(4, p - s + 1)) {
        case 1: MeanGroupSums<1>(y, size, s, group); break;
        case 2: MeanGroupSums<2>(y, size, s, group); break;
        case 3: MeanGroupSums<3>(y, size, s, group); break;
        default: MeanGroupSums<4>(y, size, s, group); break;
        }
    }
    for (int s = 1; s <= p; ++s) {
        c[size_t(s)] = (s - 1) * size + size / 2;
        m[size_t(s)] = m[size_t(s)] / size;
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
    // The last round's values may fail where the sums of the one before did not.
    if (haveTried && SplineValues(tried, 1, n, out))
        return;
    if (haveDone && SplineValues(done, 1, n, out))
        return;
    none();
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
            // The peak as LargestMagnitude takes it, in the same pass.
            double peak = 0;
            for (int i = 0; i < n; ++i) {
                y[i] = y[i] - mean;
                peak = std::max(peak, std::fabs(y[i]));
            }
            level->Header.Peak = peak;
            level->UnlockBuffer();
            return;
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
        // The peak is taken as the samples are written, in the order LargestMagnitude takes it.
        TWorkVector base(size_t(std::max(n, 0)));
        BaselineOf(y, n, segments, base.data());
        double peak = 0;
        for (int t = 0; t < n; ++t) {
            y[t] = y[t] - base[size_t(t)];
            peak = std::max(peak, std::fabs(y[t]));
        }
        level->Header.Peak = peak;
        level->UnlockBuffer();
        return;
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
        const double dx = s.DX;
        double *in = PlainSamplesToChange(source);
        double *out = PlainSamplesToChange(target);
        if (in && out && n >= 1) {
            // The work levels of the engine in one pass after the mean: the source's mean removed
            // and its peak taken (as RemoveMean does), the integral written and its own mean
            // summed, each sum in sample order as the separate passes take it.
            source->LockBuffer();
            double total = 0;
            for (int i = 0; i < n; ++i)
                total += in[i];
            const double sourceMean = total / n;
            double before = in[0] - sourceMean;
            in[0] = before;
            double peak = std::max(0.0, std::fabs(before));
            double sum = 0, mean = 0;
            out[0] = 0;
            mean += out[0];
            for (int k = 1; k < n; ++k) {
                const double cur = in[k] - sourceMean;
                in[k] = cur;
                peak = std::max(peak, std::fabs(cur));
                sum += (cur + before) / 2 * dx * 1000;
                out[k] = sum;
                mean += sum;
                before = cur;
            }
            source->Header.Peak = peak;
            source->UnlockBuffer();
            mean /= n;
            for (int i = 0; i < n; ++i)
                out[i] = out[i] - mean;
        } else {
            RemoveMean(source);
            double sum = 0;
            if (n >= 1)
                target->SetY(1, 0);
            for (int k = 2; k <= n; ++k) {
                sum += (source->GetY(k) + source->GetY(k - 1)) / 2 * dx * 1000;
                target->SetY(k, sum);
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
