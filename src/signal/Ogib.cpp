#include "signal/Ogib.h"

#include "core/Log.h"
#include "platform/DialogSeam.h"
#include "signal/FFT.h"
#include "signal/Preobr.h"
#include "signal/WorkVector.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace {

int PowerOfTwoExponent(std::int32_t n) { return int(std::trunc(std::log2(double(n)) + 1e-5)); }

bool IsPowerOfTwo(std::int32_t n) { return n > 0 && (n & (n - 1)) == 0; }

// Rounding of the band computations: to nearest, halves to even.
long long Rnd(double v) { return (long long)std::nearbyint(v); }

// Chirp-z form of the transform for lengths that are not powers of two: the n-point transform
// becomes a circular convolution of length M >= 2n - 1, done with power-of-two transforms.
void ChirpDft(double *re, double *im, std::int32_t n, int sign)
{
    std::int32_t m = 1;
    while (m < 2 * n - 1)
        m <<= 1;
    // c(k) = e^(sign*i*pi*k^2/n); k^2 is reduced modulo 2n so the angle stays exact.
    std::vector<double> cr(n), ci(n);
    for (std::int32_t k = 0; k < n; ++k) {
        const long long q = ((long long)k * k) % (2LL * n);
        const double a = std::numbers::pi * double(q) / double(n);
        cr[k] = std::cos(a);
        ci[k] = sign * std::sin(a);
    }
    std::vector<double> ar(m, 0.0), ai(m, 0.0), br(m, 0.0), bi(m, 0.0);
    for (std::int32_t k = 0; k < n; ++k) {
        ar[k] = re[k] * cr[k] - im[k] * ci[k];
        ai[k] = re[k] * ci[k] + im[k] * cr[k];
    }
    br[0] = cr[0];
    bi[0] = -ci[0];
    for (std::int32_t k = 1; k < n; ++k) {
        br[k] = br[m - k] = cr[k];
        bi[k] = bi[m - k] = -ci[k];
    }
    BearingFft(ar.data(), ai.data(), m, 10);
    BearingFft(br.data(), bi.data(), m, 10);
    for (std::int32_t k = 0; k < m; ++k) {
        const double r = ar[k] * br[k] - ai[k] * bi[k];
        const double i = ar[k] * bi[k] + ai[k] * br[k];
        ar[k] = r;
        ai[k] = i;
    }
    BearingFft(ar.data(), ai.data(), m, -10);
    for (std::int32_t k = 0; k < n; ++k) {
        const double r = ar[k] / m, i = ai[k] / m;
        re[k] = r * cr[k] - i * ci[k];
        im[k] = r * ci[k] + i * cr[k];
    }
}

// The Hamming window of n points, kept for the thread's last n like the rotations.
std::shared_ptr<const std::vector<double>> HammingWindow(std::int32_t n)
{
    thread_local std::shared_ptr<const std::vector<double>> window;
    thread_local std::int32_t windowSize = 0;
    if (!window || windowSize != n) {
        auto w = std::make_shared<std::vector<double>>(size_t(n));
        for (std::int32_t i = 0; i < n; ++i)
            (*w)[size_t(i)] = 0.54 - 0.46 * std::cos(2 * std::numbers::pi * i / (n - 1));
        window = std::move(w);
        windowSize = n;
    }
    return window;
}

}  // namespace

TBearingFftProgress BearingFftProgress = nullptr;

void BearingFft(double *re, double *im, std::int32_t n, std::int32_t mode)
{
    if (!re || !im || n < 1)
        return;
    const std::int32_t size = std::int32_t(1) << PowerOfTwoExponent(n);
    TSplitFft how;
    how.Sign = mode < 0 ? -1 : 1;
    std::shared_ptr<const std::vector<double>> window;
    if (mode == 1) {
        how.Scale = 1.8519;
        if (n > 1) {
            // The window spans all n elements; those past the transformed length only take it.
            window = HammingWindow(n);
            how.Window = window->data();
            for (std::int32_t i = size; i < n; ++i)
                re[i] *= (*window)[size_t(i)];
        }
    }
    // Long transforms keep the window alive at the conversion engine's pace; the transform
    // reports its shares between its blocks of work.
    TPreobrPacer pacer;
    how.Context = &pacer;
    how.Progress = [](void *context, double share) {
        static_cast<TPreobrPacer *>(context)->Step();
        if (BearingFftProgress)
            BearingFftProgress(10 * share);
    };
    // A real signal (the usual case: samples with a zero imaginary part) goes through the
    // real-input transform at about half the cost.
    if (std::all_of(im, im + size, [](double v) { return v == 0; }))
        RealSplitFFT(re, im, size, how);
    else
        SplitFFT(re, im, size, how);
}

void EnvelopeDft(double *re, double *im, std::int32_t n, int sign)
{
    if (!re || !im || n < 1)
        return;
    if (IsPowerOfTwo(n))
        BearingFft(re, im, n, sign < 0 ? -10 : 10);
    else
        ChirpDft(re, im, n, sign < 0 ? -1 : 1);
}

bool BuildEnvelope(const double *x, double *envelope, std::int16_t offset, std::int16_t, std::int16_t bandHigh, std::int16_t bandLow,
                   std::int16_t, double dt, std::int32_t n)
{
    if (!x || !envelope || n < 1 || !(dt > 0) || !std::isfinite(dt))
        return false;
    x += offset;
    envelope += offset;
    const double df = 1.0 / dt / n;
    const long long usable = Rnd(n / 2.56);

    TWorkVector re(static_cast<size_t>(n)), im(size_t(n), 0.0);
    std::copy(x, x + n, re.begin());
    EnvelopeDft(re.data(), im.data(), n, 1);

    // Band edges are kept in full integers: at high sampling rates the top of the spectrum
    // is beyond the 16-bit range of the arguments.
    long long low = bandLow, high = bandHigh;
    if (low < 0 || high < 0) {
        if (DialogRegistered(QString::fromLatin1(kOgibDlgName))) {
            TDialogRequest request{QString::fromLatin1(kOgibDlgName), {}};
            if (RunDialog(request) != mrOk)
                return false;
            bool ok = false;
            high = request.Fields.value(QStringLiteral("eMaxFrec")).toString().trimmed().toLongLong(&ok);
            if (!ok)
                return false;
            if (request.Fields.value(QStringLiteral("chbAuto")).toBool())
                low = 0;
            else {
                low = request.Fields.value(QStringLiteral("cbMinFrec")).toString().trimmed().toLongLong(&ok);
                if (!ok)
                    return false;
            }
        } else {
            low = 0;
        }
    }
    if (low == 0) {
        low = 1800;
        high = Rnd((usable - 1) * df);
    }
    if (low > Rnd((usable - 2) * df))
        low = Rnd((usable - 2) * df);
    if (high > Rnd((usable - 1) * df))
        high = Rnd((usable - 1) * df);

    // One-sided band: positive lines inside the band doubled, everything else of the upper
    // half zeroed; the zero line and the half-rate line stay.
    const long long first = Rnd(low / df), last = Rnd(high / df);
    for (std::int32_t i = 1; i <= n / 2 - 1; ++i) {
        if (i >= first && i <= last) {
            re[i] *= 2;
            im[i] *= 2;
        } else {
            re[i] = im[i] = 0;
        }
    }
    for (std::int32_t i = n / 2 + 1; i < n; ++i)
        re[i] = im[i] = 0;

    EnvelopeDft(re.data(), im.data(), n, -1);

    double mean = 0;
    for (std::int32_t i = 0; i < n; ++i) {
        re[i] = std::sqrt((re[i] / n) * (re[i] / n) + (im[i] / n) * (im[i] / n));
        mean += re[i];
    }
    mean /= n;
    for (std::int32_t i = 0; i < n; ++i)
        envelope[i] = re[i] - mean;
    return true;
}

bool ComputeOgib(const double *samples, double *envelope, std::int16_t offset, std::int32_t &count, double dt, std::int16_t method,
                 std::int16_t bandLow, std::int16_t bandHigh, std::int16_t maxEnvFreq)
{
    try {
        return BuildEnvelope(samples, envelope, offset, maxEnvFreq, bandHigh, bandLow, method, dt, count);
    } catch (...) {
        LogCaught("ComputeOgib");
        return false;
    }
}
