// Integration and differentiation steps of the conversion engine, and the mean and baseline
// removal that integration of time signals needs.
#include "archive/DBLevel.h"
#include "core/Helpers.h"
#include "signal/Preobr.h"
#include "signal/PreobrSteps.h"
#include "signal/Spline.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <typeinfo>
#include <vector>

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

void RemoveMean(TDBLevel *level)
{
    if (!level)
        return;
    level->LockBuffer();
    const int n = level->Header.PointCount;
    if (n > 0) {
        double sum = 0;
        for (int i = 1; i <= n; ++i)
            sum += level->GetY(i);
        const double mean = sum / n;
        for (int i = 1; i <= n; ++i)
            level->SetY(i, level->GetY(i) - mean);
    }
    level->Header.Peak = LargestMagnitude(level);
    level->UnlockBuffer();
}

void CalcBaseline(TDBLevel *level, int segments)
{
    const int n = level->Header.PointCount;
    const int p = segments;
    std::vector<double> y(size_t(std::max(n, 0)) + 1, 0.0);
    for (int t = 1; t <= n; ++t)
        y[t] = level->GetY(t);
    // Until an iteration has produced a baseline, the baseline is zero: a level too short for
    // its segments (or a failure in the first round) keeps its samples unchanged.
    for (int t = 1; t <= n; ++t)
        level->SetY(t, 0);
    const int size = p > 0 ? n / p : 0;
    if (size == 0 || p + 2 > kSplineMaxNodes)
        return;

    std::vector<double> c(p + 1), m(p + 1), g(p + 1);
    for (int s = 1; s <= p; ++s) {
        c[s] = (s - 1) * size + size / 2;
        double sum = 0;
        for (int t = (s - 1) * size + 2; t <= s * size; ++t)
            sum += (y[t - 1] + y[t]) / 2;
        m[s] = sum / size;
        g[s] = m[s];
    }
    std::vector<double> z(size_t(n) + 1, 0.0);
    for (int round = 0; round < 10; ++round) {
        TSplineArray X{}, Y{}, D{};
        X[0] = -n;
        Y[0] = m[1];
        for (int s = 1; s <= p; ++s) {
            X[s] = c[s];
            Y[s] = m[s];
        }
        X[p + 1] = 2.0 * n;
        Y[p + 1] = m[p];
        if (!CalcSpline(sbCurvatures, p + 2, X, 0, 0, Y, D))
            return;
        bool finite = true;
        for (int t = 1; t <= n && finite; ++t) {
            z[t] = SplineValue(p + 2, X, Y, D, t);
            finite = std::isfinite(z[t]);
        }
        // A failing round ends the iteration; the last complete baseline stays.
        if (!finite)
            return;
        for (int t = 1; t <= n; ++t)
            level->SetY(t, z[t]);
        for (int s = 1; s <= p; ++s) {
            double sum = 0;
            for (int t = (s - 1) * size + 2; t <= s * size; ++t)
                sum += z[t] + z[t - 1] / 2;
            double b = sum / size;
            if (b == 0)
                b = 1;
            const double next = std::sqrt(2.0) * m[s] * g[s] / b;
            if (!std::isfinite(next))
                return;
            m[s] = next;
        }
    }
}

void RemoveBaseline(TDBLevel *level, int segments)
{
    if (!level)
        return;
    TDBLevel copy(nullptr);
    copy.Assign(level);
    copy.LockBuffer();
    level->LockBuffer();
    CalcBaseline(&copy, segments);
    const int n = level->Header.PointCount;
    for (int t = 1; t <= n; ++t)
        level->SetY(t, level->GetY(t) - copy.GetY(t));
    level->Header.Peak = LargestMagnitude(level);
    level->UnlockBuffer();
    copy.UnlockBuffer();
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
        if (n >= 1)
            target->SetY(1, 0);
        for (int k = 2; k <= n; ++k) {
            sum += (source->GetY(k) + source->GetY(k - 1)) / 2 * dx * 1000;
            target->SetY(k, sum);
        }
        target->Header.Peak = LargestMagnitude(target);
        RemoveMean(target);
        if (s.Units == euAcceleration) {
            RemoveBaseline(target, 2);
        } else {
            RemoveBaseline(target, 2);
            RemoveBaseline(target, 4);
            if (n > 2048)
                RemoveBaseline(target, 8);
        }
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
