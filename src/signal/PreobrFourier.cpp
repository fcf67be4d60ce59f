// Spectrum steps of the conversion engine: the FFT spectrum (also cepstrum and envelope
// spectrum), the part spectrum of a time interval, the envelope, and band powers.
#include "signal/Ogib.h"
#include "archive/DBLevel.h"
#include "core/Helpers.h"
#include "signal/FFT.h"
#include "signal/Preobr.h"
#include "signal/PreobrSteps.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace {

constexpr double kPi = std::numbers::pi;
constexpr int kMaxFftPoints = 67108864;
constexpr int kMaxOgibPoints = 262644;

int Rnd(double v) { return int(std::nearbyint(v)); }

std::int16_t Rnd16(double v)
{
    if (!(v == v))
        return 0;
    const double r = std::nearbyint(v);
    return std::int16_t(std::clamp(r, double(std::numeric_limits<std::int16_t>::min()), double(std::numeric_limits<std::int16_t>::max())));
}

// Window coefficients of the last length and kind: spectra of one length are asked for again
// and again, and the cosines would otherwise cost as much as the transform.
const std::vector<double> &WindowOf(int kind, int f)
{
    static std::vector<double> window;
    static int lastKind = -1, lastLength = -1;
    if (kind != lastKind || f != lastLength) {
        window.assign(size_t(f), 1.0);
        for (int j = 0; j < f; ++j) {
            if (kind == 1)
                window[j] = 0.54 - 0.46 * std::cos(2 * kPi * j / (f - 1));
            else if (kind == 2)
                window[j] = 0.5 * (1 - std::cos(2 * kPi * j / (f - 1)));
        }
        lastKind = kind;
        lastLength = f;
    }
    return window;
}

// The transform of F real samples x(0..F-1) through ComplexFFT of F/2 points: the even samples
// as real and the odd ones as imaginary parts, untangled afterwards. Gives X(0..lines-1) of the
// positive kernel, lines <= F/2. The samples are taken as they are packed, so they are never
// stored whole beforehand. The work block is kept between calls: spectra of one length follow
// each other, and a fresh megabyte per call costs more than the transform.
template <class Sample>
const TComplex *RealSpectrum(Sample &&x, int f, int lines)
{
    static thread_local std::vector<TComplex> z, out, turn;
    static thread_local int turnLength = 0;
    const int h = f / 2;
    if (turnLength != f || int(turn.size()) < lines) {
        turn.resize(size_t(std::max(lines, h)));
        for (int k = 0; k < int(turn.size()); ++k) {
            const double angle = kFftTwoPi * k / f;
            turn[k] = {std::cos(angle), std::sin(angle)};
        }
        turnLength = f;
    }
    z.resize(size_t(h));
    out.resize(size_t(std::max(lines, 1)));
    for (int m = 0; m < h; ++m)
        z[m] = {x(2 * m), x(2 * m + 1)};
    ComplexFFT(z.data(), h);
    // lines <= F/2, so k < h: the partner of line k is h - k, and line 0 is its own.
    for (int k = 0; k < lines; ++k) {
        const TComplex a = z[k], b = z[k == 0 ? 0 : h - k];
        // E = (a + conj b) / 2, O = (a - conj b) / (2i), X = E + e^(+2 pi i k / f) O.
        const double er = (a.Re + b.Re) / 2, ei = (a.Im - b.Im) / 2;
        const double or_ = (a.Im + b.Im) / 2, oi = -(a.Re - b.Re) / 2;
        const double c = turn[k].Re, s = turn[k].Im;
        out[k] = {er + c * or_ - s * oi, ei + c * oi + s * or_};
    }
    return out.data();
}

// 360 - VectorAngle(im, re): the lag of the sine whose line this is, in (0, 360].
double LinePhase(double re, double im)
{
    double a = std::atan2(re, im) * (180 / kPi);
    if (a < 0)
        a += 360;
    return 360 - a;
}

}  // namespace

void CalcFftSpectrum(TDBLevel *source, TDBLevel *target)
{
    const TSignalHeader s = source->Header;
    std::int32_t targetType = 0;
    switch (s.SignalType) {
    case stSignal: targetType = stSpectr; break;
    case stSpectr: targetType = stKepstr; break;
    case stOgib: targetType = stOgibSpectr; break;
    default: return;
    }
    int n = s.PointCount;
    if (n % 2 != 0)
        --n;
    n = std::min(n, kMaxFftPoints);
    // Fewer than two samples have no spectrum, and a zero interval no frequency axis.
    if (n < 2 || !(s.DX > 0))
        return;
    const int p = int(std::trunc(std::log2(double(n)) + 0.00001));
    const int f = 1 << p;

    const TComplex *spectrum = nullptr;
    std::vector<float> re, im;
    int lines = 0;
    int kind = SpectrumWindowKind;
    // The window serves this spectrum only: the Hamming window is back however the step ends.
    const TSpectrumWindowScope windowBack(SpectrumWindowKind);
    if (targetType != stKepstr) {
        if (SpectrumWindowKind != 0 && (s.Units == euVoltage || s.Units == euCurrent || s.Units == euPower))
            kind = SpectrumWindowKind = 2;
        const int windowKind = (kind == 1 || kind == 2) ? kind : 0;
        const double *w = WindowOf(windowKind, f).data();
        lines = Rnd(f / 2.56);
        // The windowed samples, in order.
        if (const double *y = PlainSamples(source))
            spectrum = RealSpectrum([&](int j) { return w[j] * y[j]; }, f, lines);
        else
            spectrum = RealSpectrum([&](int j) { return w[j] * source->GetY(j + 1); }, f, lines);
    } else {
        re.resize(size_t(f));
        im.resize(size_t(f));
        const double scale = (2 / (f * 2.56)) * 1.875;
        for (int j = 0; j < f; ++j) {
            const double a = source->GetY(j + 1);
            const double level = 0.001 * s.Peak + a / scale;
            // A line and a peak both zero have no level in decibels: such a line counts as 0.
            const double l = level > 0 ? 20 * std::log10(level) : 0;
            const double phi = source->GetPhase(j + 1) * kPi / 180;
            re[j] = float(l * std::cos(phi));
            im[j] = float(l * std::sin(phi));
        }
        FloatFFT(re.data(), im.data(), f, 1);
        lines = f;
    }

    TSignalHeader &h = target->Header;
    h.SignalType = targetType;
    h.Units = s.Units;
    h.Flags = targetType == stOgibSpectr ? std::uint8_t(s.Flags & ~1) : std::uint8_t(s.Flags | 1);
    if (targetType == stOgibSpectr) {
        // The envelope spectrum ends at 1000 Hz.
        const int m = Rnd(1000 * s.DX * f) + 1;
        if (m < lines)
            lines = m;
    }
    AllocPoints(target, lines);

    // Pairs written in place have their largest amplitude noted as they are written.
    double largest = 0;
    bool noted = false;
    if (targetType == stKepstr) {
        for (int l = 0; l < lines; ++l)
            target->SetY(l + 1, re[l] / lines / (0.54 - 0.46 * std::cos(2 * kPi * l / (lines - 1))));
    } else {
        const double factor = kind == 1 ? 1.8 : kind == 2 ? 2.0 : 1.0;
        double *pairs = PlainPairs(target);
        noted = pairs != nullptr;
        for (int i = 1; i <= lines; ++i) {
            const TComplex &x = spectrum[i - 1];
            double amplitude = 0, phase = 0;
            const bool dropped = (targetType == stSpectr && i == 1) || (targetType == stOgibSpectr && i <= 4);
            if (!dropped) {
                amplitude = std::sqrt(x.Re * x.Re + x.Im * x.Im) * 2 / f * factor;
                phase = LinePhase(x.Re, x.Im);
            }
            if (pairs) {
                pairs[2 * i - 2] = amplitude;
                pairs[2 * i - 1] = phase;
                largest = std::max(largest, std::fabs(amplitude));
            } else {
                target->SetY(i, amplitude);
                target->SetPhase(i, phase);
            }
        }
    }

    h.XFirst = 0;
    h.DX = 1 / (s.DX * f);
    h.XLast = (lines - 1) * h.DX;
    h.Peak = noted ? largest : LargestMagnitude(target);
}

void CalcBandSpectrum(TDBLevel *source, TDBLevel *target, const TPreobrParams &request)
{
    const TSignalHeader s = source->Header;
    if (s.SignalType != stSignal)
        return;
    const double t0 = std::max(request.BeginTime, s.XFirst);
    const double t1 = std::min(request.EndTime, s.XLast);
    int a = source->IndexOfX(0, t0);
    int b = source->IndexOfX(0, t1);
    if (!(a < b))
        return;
    if (b - a + 1 > kMaxFftPoints)
        b = a + kMaxFftPoints - 1;
    a = std::max(a, 1);
    b = std::min(b, s.PointCount);
    if (b < a)
        return;
    const int d = b - a + 1;

    const double df = request.StepFreq;
    if (!(df > 0))
        return;
    const double count = std::nearbyint((request.EndFreq - request.BeginFreq) / df + 1);
    if (!(count >= 1 && count <= kMaxFftPoints))
        return;
    const int lines = int(count);
    const double f0 = df * std::nearbyint(request.BeginFreq / df);
    const double f1 = f0 + (lines - 1) * df;

    TSignalHeader &h = target->Header;
    h.SignalType = stPartSpectr;
    h.Units = s.Units;
    h.Flags = std::uint8_t(s.Flags | 1);
    AllocPoints(target, lines);
    h.XFirst = f0;
    h.XLast = f1;
    h.DX = df;
    h.Peak = 0;

    std::vector<double> y(static_cast<size_t>(d));
    for (int j = 0; j < d; ++j)
        y[j] = source->GetY(a + j);
    TPreobrPacer pacer;
    for (int k = 1; k <= lines; ++k) {
        const double freq = f0 + (k - 1) * df;
        const double omega = 2 * kPi * freq * s.DX;
        double sn = 0, cs = 0;
        for (int j = 0; j < d; ++j) {
            sn += y[j] * std::sin(j * omega);
            cs += y[j] * std::cos(j * omega);
            pacer.Tick();
        }
        const double amplitude = std::sqrt(sn * sn + cs * cs) * 2 / d;
        target->SetY(k, amplitude);
        target->SetPhase(k, 360 - VectorAngle(sn, cs));
        h.Peak = std::max(h.Peak, amplitude);
        // The first line above half the sampling rate is the last one computed.
        if (!(omega <= kPi))
            break;
    }
}

bool CalcOgibSpectrum(TDBLevel *source, TDBLevel *target, const TPreobrParams &request)
{
    const TSignalHeader s = source->Header;
    if (s.SignalType != stSignal)
        return true;
    std::int32_t n = std::min(s.PointCount, kMaxOgibPoints);
    if (n < 1)
        return false;
    std::vector<double> samples(size_t(n), 0.0), envelope(size_t(n), 0.0);
    for (int i = 0; i < n; ++i)
        samples[i] = source->GetY(i + 1);
    const bool made = ComputeOgib(samples.data(), envelope.data(), 0, n, s.DX, std::int16_t(request.Sposob), Rnd16(request.MinFreq),
                                  Rnd16(request.MaxFreq), Rnd16(request.MaxOgibFreq));
    if (!made)
        return false;

    TSignalHeader &h = target->Header;
    h.SignalType = stOgib;
    h.Flags = s.Flags;
    h.Units = s.Units;
    AllocPoints(target, n);
    for (int i = 1; i <= n; ++i)
        target->SetY(i, envelope[i - 1]);
    h.Peak = LargestMagnitude(target);
    h.DX = s.DX;
    h.XFirst = s.XFirst;
    h.XLast = s.XFirst + (n - 1) * s.DX;
    return true;
}

void CalcBandPower(TDBLevel *source, TDBLevel *target, const TPreobrParams &request)
{
    const TSignalHeader s = source->Header;
    if (s.SignalType != stSpectr)
        return;
    const int n = s.PointCount;
    TSignalHeader &h = target->Header;
    h.Flags = 0;
    h.SignalType = stPowBand;
    h.Units = s.Units;
    AllocPoints(target, n);
    const double top = (n - 1) * s.DX;

    auto fill = [&](double lo, double hi) {
        if (n < 1)
            return;
        int c = source->IndexOfX(0, lo);
        if (source->GetX(c) < lo)
            ++c;
        c = std::max(c, 1);
        const int e = std::min(source->IndexOfX(0, hi), n);
        if (e < c)
            return;
        double sum = 0;
        for (int i = c; i <= e; ++i)
            sum += source->GetY(i) * source->GetY(i);
        const double value = std::sqrt(sum);
        for (int i = c; i <= e; ++i)
            target->SetY(i, value);
    };

    if (request.PowType == 0) {
        const double ratio = request.BandRatio;
        double lo = 22, hi = 22 * ratio;
        for (;;) {
            fill(lo, hi);
            lo = hi;
            hi = lo * ratio;
            if (hi == lo)
                break;
            if (hi > top)
                hi = top;
            if (!(std::fabs(lo - top) >= 0.00001))
                break;
        }
    } else if (request.PowType == 1) {
        const int bands = std::min<int>(request.CountFreq, int(request.Bands.size()));
        for (int k = 0; k < bands; ++k) {
            double lo = request.Bands[k][0], hi = request.Bands[k][1];
            if (lo > top)
                continue;
            lo = std::max(lo, 0.0);
            hi = std::min(hi, top);
            fill(lo, hi);
        }
    }

    h.XFirst = 0;
    h.DX = s.DX;
    h.XLast = (n - 1) * h.DX;
    h.Peak = LargestMagnitude(target);
}
