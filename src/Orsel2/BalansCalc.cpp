/*
 * Turns the vibration measured in balancing runs into correction masses and a forecast of what
 * remains after they are fitted. The steps hand data to each other through the model's Raschet
 * record, so their order matters: coefficients, then corrections, then residuals, as
 * CalculateRaschet runs them. The control run can rewrite some coefficients between the first two
 * steps. TResidualEngine takes a snapshot of runs and coefficients, so that ChangeRaschet can try
 * many sets of corrections without touching the record. Runs, planes, points, harmonics and
 * directions count from 1, while plain arrays are indexed one lower.
 */
#include "Orsel2/BalansCalc.h"

#include "Orsel2/BalansData.h"
#include "Orsel2/Iso1940.h"
#include "core/Helpers.h"
#include "core/Log.h"
#include "core/ResText.h"

#include <cmath>
#include <numbers>
#include <spdlog/logger.h>

using namespace balans;

namespace {

constexpr double kDeg = std::numbers::pi / 180;
constexpr double kSqrt2 = 1.4142135624;

// The clamp keeps the count usable both as a loop bound over the record's blocks and as a divisor:
// a stored 0 counts as 1.
int HarmonicCount(const TBalansRaschet &r) { return std::clamp<int>(r.HarmCount, 1, MaxHarmonics); }

// The selected point-direction pairs of the calculation: for d = 1..3, the used points in order.
struct TPairRef {
    // Ordinal is the place among the used points and Point the number UsedPointNumber gives for
    // it. Run, Koeff and Residual take Point, whereas PointDirSelected takes the ordinal, so the
    // two must not be swapped.
    int Ordinal, Point, Dir;
};
std::vector<TPairRef> SelectedPairs(const TBalansData &m, int maxOrdinal)
{
    std::vector<TPairRef> pairs;
    for (int d = 1; d <= Directions; ++d)
        for (int c = 1; c <= maxOrdinal; ++c)
            if (m.PointDirSelected(c, d))
                pairs.push_back({c, m.UsedPointNumber(c), d});
    return pairs;
}

// Plane ordinals 1..P selected for the calculation, in order.
std::vector<int> SelectedPlanes(const TBalansData &m, int maxOrdinal)
{
    std::vector<int> planes;
    for (int k = 1; k <= maxOrdinal; ++k)
        if (m.PlaneSelected(k))
            planes.push_back(k);
    return planes;
}

// The plane's label as every balancing text writes it: P or M with its number in two digits.
QString PlaneLabel(const TBalansData &m, int ordinal)
{
    // Odd positions are P and even ones M, two to a number: position 3 gives P02 and position 4
    // gives M02. Position 0 falls back to the bare ordinal.
    const int pos = m.PlanePosition(ordinal);
    if (pos == 0)
        return QString::number(ordinal);
    return (pos % 2 ? QStringLiteral("P") : QStringLiteral("M")) + QStringLiteral("%1").arg((pos + 1) / 2, 2, 10, QLatin1Char('0'));
}

// Solves A x = b (n x n, row-major) by elimination with partial pivoting. False when a pivot is
// negligible beside the largest diagonal element of A (the system is singular) or the answer is
// no finite number.
bool SolveComplex(std::vector<TComplex> a, std::vector<TComplex> b, std::vector<TComplex> &x, int n)
{
    // The matrix Corrections passes is K^H K, where no element is larger in size than the largest
    // diagonal one, so the diagonal alone gives the scale. A zero scale means that the chosen
    // planes have no effect on the chosen pairs.
    double scale = 0;
    for (int i = 0; i < n; ++i)
        scale = std::max(scale, std::abs(a[std::size_t(i * n + i)]));
    if (!(scale > 0))
        return false;
    // The vectors carry about 12 significant digits: a pivot below this is their rounding.
    const double tiny = scale * 1e-9;
    for (int k = 0; k < n; ++k) {
        int best = k;
        for (int i = k + 1; i < n; ++i)
            if (std::abs(a[std::size_t(i * n + k)]) > std::abs(a[std::size_t(best * n + k)]))
                best = i;
        // The test is written as a negated "greater than" so that a NaN pivot is refused as well.
        if (!(std::abs(a[std::size_t(best * n + k)]) > tiny))
            return false;
        if (best != k) {
            for (int j = 0; j < n; ++j)
                std::swap(a[std::size_t(k * n + j)], a[std::size_t(best * n + j)]);
            // The right-hand side has to follow its row, or the equations would be paired with the
            // wrong values.
            std::swap(b[std::size_t(k)], b[std::size_t(best)]);
        }
        const TComplex pivot = a[std::size_t(k * n + k)];
        for (int i = k + 1; i < n; ++i) {
            // The factor is a copy taken before the row changes, because the first step of the
            // loop below already overwrites the element it came from.
            const TComplex f = a[std::size_t(i * n + k)] / pivot;
            if (f == TComplex())
                continue;
            for (int j = k; j < n; ++j)
                a[std::size_t(i * n + j)] -= f * a[std::size_t(k * n + j)];
            b[std::size_t(i)] -= f * b[std::size_t(k)];
        }
    }
    x.assign(std::size_t(n), TComplex());
    // Runs from the last row up, since row i needs every x[j] with j > i. The pivots divided by
    // here have all passed the size test above.
    for (int i = n - 1; i >= 0; --i) {
        TComplex s = b[std::size_t(i)];
        for (int j = i + 1; j < n; ++j)
            s -= a[std::size_t(i * n + j)] * x[std::size_t(j)];
        x[std::size_t(i)] = s / a[std::size_t(i * n + i)];
        if (!std::isfinite(x[std::size_t(i)].real()) || !std::isfinite(x[std::size_t(i)].imag()))
            return false;
    }
    return true;
}

// The least-squares corrections against the vectors of run r into out (n planes, the rest zero).
TCalcStatus Corrections(TBalansData &m, int run, std::array<TPolarVector, MaxPlanes> &out)
{
    TBalansRaschet &r = m.Raschet;
    // Cleared before the first check, so that a refusal leaves no corrections of an earlier
    // calculation behind.
    out.fill(TPolarVector{});
    if (!r.HasBlocks())
        return TCalcStatus::Fail(LoadResText(8714));
    const std::vector<int> planes = SelectedPlanes(m, r.PlaneCount);
    const int n = int(planes.size());
    if (n == 0)
        return TCalcStatus::Fail(LoadResText(8714));
    const int H = HarmonicCount(r);
    // The normal equations of the fit with the conjugate transpose: (K^H K) X = -K^H V.
    std::vector<TComplex> a(static_cast<std::size_t>(n * n)), b(static_cast<std::size_t>(n)), row(static_cast<std::size_t>(n));
    // Each pair and harmonic is one equation of the fit, all with equal weight, added straight
    // into the n x n system. With one plane, one pair, K = 2 and V = 6, a becomes 4 and b becomes
    // -12, so X = -3 and the remainder 6 + 2 * (-3) is 0.
    for (const TPairRef &e : SelectedPairs(m, r.PointCount))
        for (int h = 1; h <= H; ++h) {
            for (int j = 0; j < n; ++j)
                row[std::size_t(j)] = ToComplex(r.Koeff(planes[std::size_t(j)], e.Point, h, e.Dir));
            const TComplex v = ToComplex(r.Run(run, h, e.Point, e.Dir));
            for (int i = 0; i < n; ++i) {
                const TComplex ci = std::conj(row[std::size_t(i)]);
                b[std::size_t(i)] -= ci * v;
                for (int j = 0; j < n; ++j)
                    a[std::size_t(i * n + j)] += ci * row[std::size_t(j)];
            }
        }
    std::vector<TComplex> x;
    if (!SolveComplex(a, b, x, n)) {
        QStringList labels;
        for (int k : planes)
            labels << PlaneLabel(m, k);
        ProgramLog().warn("balancing: the correction system of planes {} is singular (run {})", labels.join(',').toStdString(), run);
        return TCalcStatus::Fail(FormatResText(8712, {labels.join(QStringLiteral(", "))}));
    }
    // Results are stored by place among the selected planes, not by plane ordinal: with planes 1
    // and 3 selected, out[0] belongs to plane 1 and out[1] to plane 3. Whoever reads Corrections
    // must walk the selected planes in the same order.
    for (int j = 0; j < n; ++j)
        out[std::size_t(j)] = ToPolar(x[std::size_t(j)]);
    return {};
}

}  // namespace

TComplex ToComplex(const TPolarVector &v)
{
    // A zero amplitude gives an exact complex zero whatever the phase holds. The checks for a
    // missing mass rely on this when they compare with TComplex().
    const double a = v.Amp.ToDouble();
    if (a == 0)
        return {};
    return std::polar(a, v.Faza.ToDouble() * kDeg);
}

TPolarVector ToPolar(TComplex c)
{
    TPolarVector v;
    const double a = std::abs(c);
    // The negated comparison also turns a NaN size into the zero vector.
    if (!(a >= VectorEps.ToDouble()) || !std::isfinite(a))
        return v;
    // std::arg gives -180 to 180 degrees, and the phase is moved into 0 up to but not including
    // 360: -90 becomes 270. A tiny negative angle can round to exactly 360 after the addition,
    // which is why the last step tests for that again.
    double f = std::arg(c) / kDeg;
    if (f < 0)
        f += 360;
    MakeVector(v, a, f >= 360 ? f - 360 : f);
    return v;
}

bool KoeffFromRun(const TPolarVector &run, const TPolarVector &base, TPolarVector &k, const TPolarVector &mass)
{
    const TComplex mc = ToComplex(mass);
    if (mc == TComplex())
        return false;
    // The change of vibration per unit of mass: a run of 5 against a base of 3, all at phase 0,
    // with a mass of 2 gives 1.
    k = ToPolar((ToComplex(run) - ToComplex(base)) / mc);
    return true;
}

TCalcStatus CalcKoeff(TBalansData &m)
{
    TBalansRaschet &r = m.Raschet;
    if (!r.HasBlocks())
        return TCalcStatus::Fail(LoadResText(8714));
    // The limits protect the fixed-size table k below, whose index has room for no more than
    // MaxPlanes planes and MaxPoints points. All trial masses are then checked before any
    // coefficient is written, so a refusal leaves the stored coefficients as they were.
    const int P = std::min<int>(r.PlaneCount, MaxPlanes), N = std::min<int>(r.PointCount, MaxPoints), H = HarmonicCount(r);
    // A trial run without its trial mass says nothing of its plane.
    for (int p = 1; p <= P; ++p)
        if (ToComplex(r.Mass(p, p)) == TComplex()) {
            ProgramLog().warn("balancing: trial run {} has no trial mass in plane {}", p, PlaneLabel(m, p).toStdString());
            return TCalcStatus::Fail(FormatResText(8711, {RunName(p), PlaneLabel(m, p)}));
        }
    // The coefficients found so far, complex: K[q] of the earlier planes enter the later runs.
    std::vector<TComplex> k(std::size_t(MaxPlanes * MaxPoints * MaxHarmonics * Directions));
    auto K = [&](int p, int pt, int h, int d) -> TComplex & {
        return k[std::size_t((((p - 1) * MaxPoints + (pt - 1)) * MaxHarmonics + (h - 1)) * Directions + (d - 1))];
    };
    // Planes must go in rising order, because run p may still carry masses in earlier planes and
    // K(q) for q < p has to be known to take their effect out.
    for (int p = 1; p <= P; ++p) {
        const TComplex mass = ToComplex(r.Mass(p, p));
        for (int c = 1; c <= N; ++c) {
            const int pt = m.UsedPointNumber(c);
            if (pt == 0)
                continue;
            for (int d = 1; d <= Directions; ++d) {
                // This asks the header's direction flags, not PointDirSelected as the other steps
                // do.
                if (!m.Header.DirFlags[pt - 1][d - 1])
                    continue;
                for (int h = 1; h <= H; ++h) {
                    TComplex base = ToComplex(r.Run(0, h, pt, d));
                    // With a zero run of 4, an earlier plane carrying mass 2 at K = 1, a run of 9
                    // and a trial mass of 3, the base is 6 and the new coefficient (9 - 6) / 3 =
                    // 1.
                    for (int q = 1; q < p; ++q)
                        base += ToComplex(r.Mass(p, q)) * K(q, pt, h, d);
                    K(p, pt, h, d) = (ToComplex(r.Run(p, h, pt, d)) - base) / mass;
                    r.Koeff(p, pt, h, d) = ToPolar(K(p, pt, h, d));
                }
            }
        }
    }
    // The control step may replace coefficients of one plane, so it has to come before
    // CalcSensitivity, which averages the coefficients as they finally stand.
    if (r.ControlRunFlag == 1)
        CalcControlKoeff(m);
    CalcSensitivity(m);
    return {};
}

TCalcStatus CalcCorrection(TBalansData &m) { return Corrections(m, 0, m.Raschet.Corrections); }

TCalcStatus CalcFinalCorrection(TBalansData &m) { return Corrections(m, FinalRun, m.Raschet.FinalCorrections); }

void CalcResidual(TBalansData &m)
{
    TBalansRaschet &r = m.Raschet;
    // Results are reset before the check for blocks, so a record without blocks ends with zeros,
    // not with old figures.
    r.Efficiency1 = r.EfficiencyAll = 0;
    r.InitVibr = {};
    r.ResidVibr = {};
    if (!r.HasBlocks())
        return;
    r.Blocks->Residual = {};
    const int H = HarmonicCount(r);
    const std::vector<int> planes = SelectedPlanes(m, r.PlaneCount);
    std::vector<TComplex> x(planes.size());
    for (std::size_t j = 0; j < planes.size(); ++j)
        x[j] = ToComplex(r.Corrections[j]);
    // Per harmonic and point: the sum of the squared residual amplitudes of its directions.
    std::array<std::array<double, MaxPoints>, MaxHarmonics> squares{};
    std::array<std::array<double, 3>, MaxPoints> init{}, resid{};
    // s0 and s1 sum the first harmonic before and after correction, t0 and t1 all harmonics. The s
    // sums leave out the factor 1/2 of the squared RMS, which cancels in the ratio.
    double s0 = 0, s1 = 0, t0 = 0, t1 = 0;
    for (const TPairRef &e : SelectedPairs(m, r.PointCount)) {
        double ia = 0, ra = 0;
        for (int h = 1; h <= H; ++h) {
            const TComplex v0 = ToComplex(r.Run(0, h, e.Point, e.Dir));
            TComplex rv = v0;
            for (std::size_t j = 0; j < planes.size(); ++j)
                rv += ToComplex(r.Koeff(planes[j], e.Point, h, e.Dir)) * x[j];
            TPolarVector pv = ToPolar(rv);
            // The amplitude used below is read back after this threshold, so whatever counts as
            // zero here is also missing from the RMS and the efficiencies.
            ClearVectorBelow(pv, 0.01);
            r.Residual(h, e.Point, e.Dir) = pv;
            const double amp = pv.Amp.ToDouble();
            squares[std::size_t(h - 1)][std::size_t(e.Point - 1)] += amp * amp;
            // A sinusoid of amplitude A has the RMS A / sqrt 2, and the RMS values of the
            // harmonics add as squares.
            ra += (amp / kSqrt2) * (amp / kSqrt2);
            ia += (std::abs(v0) / kSqrt2) * (std::abs(v0) / kSqrt2);
            if (h == 1) {
                s0 += std::norm(v0);
                s1 += amp * amp;
            }
        }
        resid[e.Point - 1][e.Dir - 1] = std::sqrt(ra);
        init[e.Point - 1][e.Dir - 1] = std::sqrt(ia);
        t0 += ia;
        t1 += ra;
    }
    // Goes over every point number, so that points without a selected pair get explicit zeros.
    for (int pt = 1; pt <= MaxPoints; ++pt) {
        for (int h = 1; h <= H; ++h) {
            const double sum = squares[std::size_t(h - 1)][std::size_t(pt - 1)];
            if (sum != 0)
                MakeVector(r.Residual(h, pt, 4), h == 1 ? std::sqrt(sum) : sum, 0);
        }
        double all = 0;
        for (int d = 0; d < 3; ++d) {
            r.InitVibr[pt - 1][d] = TReal48(init[pt - 1][d]);
            r.ResidVibr[pt - 1][d] = TReal48(resid[pt - 1][d]);
            all += resid[pt - 1][d] * resid[pt - 1][d];
        }
        r.ResidVibr[pt - 1][3] = TReal48(std::sqrt(all));
    }
    // Squares of 100 before and 4 after give 1 - sqrt(0.04) = 0.8, that is 80 percent. The figure
    // is negative when the corrections would make the vibration worse, and 0 when there was none
    // to start with.
    r.EfficiencyAll = t0 != 0 ? (1 - std::sqrt(t1 / t0)) * 100 : 0;
    r.Efficiency1 = s0 != 0 ? (1 - std::sqrt(s1 / s0)) * 100 : 0;
}

// ---------------------------------------------------------------- the residual engine

TResidualEngine::TResidualEngine(const TBalansData &m)
{
    const TBalansRaschet &r = m.Raschet;
    if (!r.HasBlocks())
        return;
    harmonics_ = HarmonicCount(r);
    const std::vector<int> planes = SelectedPlanes(m, MaxPlanes);
    planes_ = int(planes.size());
    // The cast is there only to reach Run and Koeff; the constructor just reads through it.
    auto &rec = const_cast<TBalansRaschet &>(r);
    for (const TPairRef &e : SelectedPairs(m, MaxPoints)) {
        pairs_.push_back({e.Point, e.Dir});
        for (int h = 1; h <= harmonics_; ++h) {
            // The filling order is a contract with both Evaluate methods: pair, then harmonic,
            // then plane in k_. They step through the arrays with plain pointers and would mix up
            // values if this nesting changed. Later changes to runs or coefficients in the model
            // need a new engine.
            v0_.push_back(ToComplex(rec.Run(0, h, e.Point, e.Dir)));
            for (int k : planes)
                k_.push_back(ToComplex(rec.Koeff(k, e.Point, h, e.Dir)));
        }
    }
}

// Expects at least Planes() values in x, in the order of the selected planes. The result is
// cleared first, so the same rms can be reused from call to call.
void TResidualEngine::Evaluate(const TComplex *x, TRms &rms) const
{
    for (auto &row : rms)
        row.fill(0);
    const int n = planes_, H = harmonics_;
    const TComplex *v = v0_.data();
    const TComplex *k = k_.data();
    for (const TPair &e : pairs_) {
        double acc = 0;
        // v moves one value and k one row of n coefficients per harmonic, and neither is reset
        // between pairs.
        for (int h = 0; h < H; ++h, ++v, k += n) {
            TComplex s = *v;
            for (int j = 0; j < n; ++j)
                s += k[j] * x[j];
            acc += std::norm(s);
        }
        // Harmonic amplitudes 3 and 4 give sqrt(25 / 2), about 3.54. H is not 0 here: without
        // blocks there are no pairs, and otherwise HarmonicCount gives at least 1.
        rms[std::size_t(e.Point - 1)][std::size_t(e.Dir - 1)] = std::sqrt(acc / H);
    }
    for (auto &row : rms)
        row[3] = std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2]);
}

void TResidualEngine::Evaluate(const TComplex *x, TRms &rms, TBalansRaschet &store) const
{
    // The RMS is filled even when the store has no blocks to take the vectors. The walk below
    // starts over from the first pair.
    Evaluate(x, rms);
    if (!store.HasBlocks())
        return;
    const int n = planes_, H = harmonics_;
    const TComplex *v = v0_.data();
    const TComplex *k = k_.data();
    for (const TPair &e : pairs_)
        for (int h = 1; h <= H; ++h, ++v, k += n) {
            TComplex s = *v;
            for (int j = 0; j < n; ++j)
                s += k[j] * x[j];
            store.Residual(h, e.Point, e.Dir) = ToPolar(s);
        }
}

void CalcResidualRms(TBalansData &m)
{
    TBalansRaschet &r = m.Raschet;
    r.ResidVibr = {};
    if (!r.HasBlocks())
        return;
    r.Blocks->Residual = {};
    const TResidualEngine engine(m);
    // Holds at least one element, so data() points at real storage even with no plane selected.
    std::vector<TComplex> x(std::size_t(std::max(engine.Planes(), 1)));
    for (int j = 0; j < engine.Planes(); ++j)
        x[std::size_t(j)] = ToComplex(r.Corrections[std::size_t(j)]);
    TResidualEngine::TRms rms{};
    engine.Evaluate(x.data(), rms, r);
    for (int pt = 0; pt < MaxPoints; ++pt)
        for (int d = 0; d < 4; ++d)
            r.ResidVibr[std::size_t(pt)][std::size_t(d)] = TReal48(rms[std::size_t(pt)][std::size_t(d)]);
}

// ---------------------------------------------------------------- statistics

double FoldAngle(double x)
{
    // Takes a difference of two phases, between -360 and 360, into -180 to 180: 350 becomes 10 and
    // -350 becomes -10. The sign has no bearing in CalcReliability, which squares the result.
    if (x > 180)
        return 360 - x;
    if (x < -180)
        return -x - 360;
    return x;
}

void CalcControlKoeff(TBalansData &m)
{
    TBalansRaschet &r = m.Raschet;
    if (!r.HasBlocks())
        return;
    const int P = std::min<int>(r.PlaneCount, MaxPlanes), N = std::min<int>(r.PointCount, MaxPoints), H = HarmonicCount(r);
    for (int p = 1; p <= P; ++p) {
        const TComplex mass = ToComplex(r.Mass(ControlRun, p));
        // Without a mass in this plane the control run says nothing about it, and the division
        // below would be by zero.
        if (mass == TComplex())
            continue;
        for (int c = 1; c <= N; ++c)
            for (int d = 1; d <= Directions; ++d) {
                if (!m.PointDirSelected(c, d))
                    continue;
                const int pt = m.UsedPointNumber(c);
                for (int h = 1; h <= H; ++h) {
                    // Unlike in CalcKoeff, the effect of all other planes is taken out, using
                    // their trial-run coefficients. Those must therefore be complete beforehand,
                    // and they stay unchanged throughout this loop.
                    TComplex base = ToComplex(r.Run(0, h, pt, d));
                    for (int q = 1; q <= P; ++q)
                        if (q != p)
                            base += ToComplex(r.Mass(ControlRun, q)) * ToComplex(r.Koeff(q, pt, h, d));
                    r.ControlKoeff(p, pt, h, d) = ToPolar((ToComplex(r.Run(ControlRun, h, pt, d)) - base) / mass);
                }
            }
    }
    CalcReliability(m);
}

// Compares the two estimates first and overwrites coefficients afterwards. A second call without
// CalcKoeff in between would find the replaced plane in full agreement and could go on to replace
// another one.
void CalcReliability(TBalansData &m)
{
    TBalansRaschet &r = m.Raschet;
    r.Reliability = {};
    r.NonLinearity = {};
    if (!r.HasBlocks())
        return;
    const int P = std::min<int>(r.PlaneCount, MaxPlanes), N = std::min<int>(r.PointCount, MaxPoints);
    // The distance of the two estimates of each plane at each selected pair.
    std::array<std::array<std::array<double, Directions>, MaxPoints>, MaxPlanes> dist{};
    std::array<double, MaxPlanes> reliability{};
    for (int p = 1; p <= P; ++p) {
        double s = 0;
        int count = 0;
        for (int c = 1; c <= N; ++c)
            for (int d = 1; d <= Directions; ++d) {
                if (!m.PointDirSelected(c, d))
                    continue;
                const int pt = m.UsedPointNumber(c);
                const TPolarVector &k = r.Koeff(p, pt, 1, d);
                const TPolarVector &k2 = r.ControlKoeff(p, pt, 1, d);
                const double ak = k.Amp.ToDouble(), ak2 = k2.Amp.ToDouble();
                // Relative difference of size, 0 when both are zero. Sizes 3 and 1 give a = 0.5,
                // phases 90 degrees apart give b = 0.5, and the distance is about 0.71.
                const double a = ak + ak2 != 0 ? (ak - ak2) / (ak + ak2) : 0;
                const double b = FoldAngle(k.Faza.ToDouble() - k2.Faza.ToDouble()) / 180;
                dist[std::size_t(p - 1)][std::size_t(c - 1)][std::size_t(d - 1)] = std::sqrt(a * a + b * b);
                s += std::sqrt(a * a + b * b);
                ++count;
            }
        // The distance can reach sqrt 2, so the reliability can fall below zero, to about -41. A
        // plane with no selected pair counts as 100.
        reliability[std::size_t(p - 1)] = count > 0 ? (1 - s / count) * 100 : 100;
        r.Reliability[std::size_t(p - 1)] = TReal48(reliability[std::size_t(p - 1)]);
    }
    // The plane the control run confirms least takes its control-run estimate at the first
    // harmonic, where the control run gave one.
    int worst = 0;
    // The strict comparison keeps the first plane on a tie. Some plane is picked whenever P is
    // above 0, even if all agree well.
    for (int p = 1; p <= P; ++p)
        if (worst == 0 || reliability[std::size_t(p - 1)] < reliability[std::size_t(worst - 1)])
            worst = p;
    if (worst > 0 && ToComplex(r.Mass(ControlRun, worst)) != TComplex())
        for (int c = 1; c <= N; ++c)
            for (int d = 1; d <= Directions; ++d)
                if (m.PointDirSelected(c, d)) {
                    const int pt = m.UsedPointNumber(c);
                    r.Koeff(worst, pt, 1, d) = r.ControlKoeff(worst, pt, 1, d);
                }
    const std::vector<int> planes = SelectedPlanes(m, P);
    for (int d = 1; d <= Directions; ++d)
        for (int c = 1; c <= N; ++c) {
            if (!m.PointDirSelected(c, d) || planes.empty())
                continue;
            double s = 0;
            for (int p : planes)
                s += dist[std::size_t(p - 1)][std::size_t(c - 1)][std::size_t(d - 1)];
            // Averages the distances measured before the replacement above, over the selected
            // planes only. The row is the point's ordinal, not its number.
            r.NonLinearity[std::size_t(c - 1)][std::size_t(d - 1)] = TReal48(s / double(planes.size()) * 100);
        }
}

void CalcSensitivity(TBalansData &m)
{
    TBalansRaschet &r = m.Raschet;
    r.Sensitivity = {};
    r.Reserved538 = {};
    if (!r.HasBlocks())
        return;
    const int P = std::min<int>(r.PlaneCount, MaxPlanes), N = std::min<int>(r.PointCount, MaxPoints), H = HarmonicCount(r);
    for (int q = 1; q <= P; ++q) {
        // Planes left out keep the zero set above.
        if (!m.PlaneSelected(q))
            continue;
        double sum = 0;
        int nonzero = 0;
        for (int d = 1; d <= Directions; ++d) {
            double t = 0;
            int count = 0;
            for (int c = 1; c <= N; ++c) {
                if (!m.PointDirSelected(c, d))
                    continue;
                const int pt = m.UsedPointNumber(c);
                double e = 0;
                for (int h = 1; h <= H; ++h)
                    e += std::norm(ToComplex(r.Koeff(q, pt, h, d)));
                // One pair's size is the root of its squared coefficients summed over the
                // harmonics; t then becomes the mean over the points of this direction.
                t += std::sqrt(e);
                ++count;
            }
            if (count > 0)
                t /= count;
            // Directions with a zero mean do not pull the result down: means of 2, 4 and 0 give 3.
            if (t != 0) {
                sum += t;
                ++nonzero;
            }
        }
        r.Sensitivity[std::size_t(q - 1)] = TReal48(nonzero > 0 ? sum / nonzero : 0);
    }
}

// ---------------------------------------------------------------- the whole calculation

TCalcStatus CalculateRaschet(TBalansData &m)
{
    TBalansRaschet &r = m.Raschet;
    if (!r.HasBlocks())
        return TCalcStatus::Fail(LoadResText(8714));
    // For other kinds the coefficients already in the record are used as they stand.
    if (r.Kind == rkFull)
        if (TCalcStatus s = CalcKoeff(m); !s.Ok)
            return s;
    if (TCalcStatus s = CalcCorrection(m); !s.Ok)
        return s;
    // A refusal here returns with Corrections already written but before CalcResidual has run.
    if (r.FinalRunFlag == 1)
        if (TCalcStatus s = CalcFinalCorrection(m); !s.Ok)
            return s;
    CalcResidual(m);
    return {};
}

bool Calculate(TBalansData &m)
{
    const TCalcStatus s = CalculateRaschet(m);
    if (!s.Ok)
        ShowMsgDlg(s.Message, mtError, mbOK);
    return s.Ok;
}

// ---------------------------------------------------------------- weight adjustment

std::uint32_t VibrationColor(double value, double norm)
{
    if (value > norm)
        return 255;
    // Exactly the norm is still yellow. With a norm of 4.5 the green limit is about 2.85, so 2.8
    // is green, 3 yellow and 4.6 red.
    if (value <= norm / 1.58)
        return 65280;
    return 65535;
}

std::array<int, MaxPlanes> StrategyPoints(const TBalansData &m)
{
    std::array<int, MaxPlanes> out{};
    const TBalansRaschet &r = m.Raschet;
    // Counts the flags that are set, so out is filled by place among them and not by position.
    int j = 0;
    for (int pos = 1; pos <= PlaneFlagCount && j < MaxPlanes; ++pos) {
        if (!r.PlaneFlags[std::size_t(pos - 1)])
            continue;
        // Two neighbouring positions share a number: 1 and 2 give 1, 3 and 4 give 2. For number 2
        // with points 1 and 3 available, point 1 wins, as the strict comparison below keeps the
        // first found.
        const int plane = pos % 2 ? (pos + 1) / 2 : pos / 2;
        int best = 0;
        for (int k = 1; k <= MaxPoints; ++k) {
            const auto &f = r.DirFlags[std::size_t(k - 1)];
            if (!(f[0] || f[1] || f[2]))
                continue;
            if (best == 0 || std::abs(k - plane) < std::abs(best - plane))
                best = k;
        }
        out[std::size_t(j++)] = best;
    }
    return out;
}

TWeightMaps ChangeRaschet(TBalansData &m, const std::array<int, MaxPlanes> &strategyPoints, TResidualEngine::TRms *rmsOut)
{
    TWeightMaps maps;
    TBalansRaschet &r = m.Raschet;
    const double norm = VibrationNorms[std::size_t(std::clamp<int>(r.NormIndex, 0, int(VibrationNorms.size()) - 1))];
    const TResidualEngine engine(m);
    const int n = engine.Planes();
    std::vector<TComplex> x(std::size_t(std::max(n, 1)));
    for (int j = 0; j < n; ++j)
        x[std::size_t(j)] = ToComplex(r.Corrections[std::size_t(j)]);
    TResidualEngine::TRms rms{};
    r.ResidVibr = {};
    if (r.HasBlocks())
        r.Blocks->Residual = {};
    engine.Evaluate(x.data(), rms, r);
    for (int pt = 0; pt < MaxPoints; ++pt)
        for (int d = 0; d < 4; ++d)
            r.ResidVibr[std::size_t(pt)][std::size_t(d)] = TReal48(rms[std::size_t(pt)][std::size_t(d)]);
    if (rmsOut)
        *rmsOut = rms;
    // Kept apart from rms, so the trials do not disturb the figures already stored and returned.
    TResidualEngine::TRms trial{};
    for (int j = 0; j < n; ++j) {
        const int s = strategyPoints[std::size_t(j)];
        // Reads trial by reference, so it must be called after Evaluate. A plane without a
        // strategy point is coloured as zero vibration.
        auto colour = [&] { return VibrationColor(s > 0 ? trial[std::size_t(s - 1)][3] : 0, norm); };
        const double amp = r.Corrections[std::size_t(j)].Amp.ToDouble();
        const double faza = r.Corrections[std::size_t(j)].Faza.ToDouble();
        const TComplex kept = x[std::size_t(j)];
        const double step = amp * 2 * 0.0625;
        for (int i = 1; i <= 16; ++i) {
            // Takes the middle of each step across 0 to twice the present mass: for a mass of 8
            // the step is 1 and the trials are 0.5, 1.5 and so on up to 15.5.
            x[std::size_t(j)] = std::polar(i * step - step / 2, faza * kDeg);
            engine.Evaluate(x.data(), trial);
            maps.Mass[std::size_t(j)][std::size_t(i - 1)] = colour();
        }
        for (int i = 1; i <= 36; ++i) {
            // The mass stays as it is while the angle goes from 0 to 350 degrees.
            x[std::size_t(j)] = std::polar(amp, (i - 1) * 10 * kDeg);
            engine.Evaluate(x.data(), trial);
            maps.Angle[std::size_t(j)][std::size_t(i - 1)] = colour();
        }
        // Put back before the next plane is tried, otherwise its maps would be built on the last
        // trial angle of this one.
        x[std::size_t(j)] = kept;
    }
    return maps;
}
