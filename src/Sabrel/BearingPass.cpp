/*
 * Turns the radial and axial samples of a point into levels, spectra and defect degrees.
 * RunBearingDiagPass asks for the envelope parameters, then for each signal reuses one buffer as
 * samples, acceleration spectrum and velocity spectrum, and reloads it for the envelope and the
 * defect search. EnvelopeExcessSpectrum chains EnvelopeSpectrum and SpectrumToExcess, which takes
 * its reference from FindNoiseLevel. Settings come from the global DiagVars, which must exist
 * before a pass, while WeakSignal and DirFlags carry the state of the current signal. The search
 * is reached through SearchBearingDefectsEntry, which has to be set before the pass starts.
 */
#include "Sabrel/BearingPass.h"
#include "Sabrel/DefectSearch.h"

#include "Sabrel/OgibBand.h"
#include "Sabrel/QzvSettings.h"
#include "core/Helpers.h"
#include "core/Log.h"

#include <spdlog/spdlog.h>
#include "core/ResText.h"
#include "platform/DialogSeam.h"
#include "signal/Ogib.h"
#include "signal/WorkVector.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

bool WeakSignal = false;
std::array<std::uint8_t, 3> DirFlags{};
std::int32_t PeakIndex = 0;
double DiagProgress = 0;
TDiagGauge *DiagGauge = nullptr;
std::function<std::unique_ptr<TDiagGauge>()> MakeDiagGauge;
std::function<void(const TDefectSearchInput &)> SearchBearingDefectsEntry;
std::function<void(bool)> DiagBusyCursor;

void DiagCursor(bool busy)
{
    if (DiagBusyCursor)
        DiagBusyCursor(busy);
}

namespace {

// Rounding of the pass: to nearest, halves to even.
long long Rnd(double v) { return (long long)std::nearbyint(v); }

// The largest power of two not above n: 1000 gives 512, 1024 gives 1024, and anything below 2
// gives 1. Comparing with n / 2 keeps the shift from overflowing for large n.
std::int32_t PowerOfTwoBelow(std::int32_t n)
{
    std::int32_t p = 1;
    while (p <= n / 2)
        p <<= 1;
    return p;
}

// The bisection of the noise level halves its interval each step; a spectrum whose values are so
// large that 1e-7 is below their resolution would never reach the end condition.
constexpr int kNoiseLevelSteps = 200;

bool passRunning = false;

// Clears the flag on each way out of the pass, exceptions included, so that a failed pass does not
// block the next one.
struct TPassGuard {
    TPassGuard() { passRunning = true; }
    ~TPassGuard() { passRunning = false; }
};

// Dereferences DiagVars, so callers test it first.
TDiagSettings &Settings() { return DiagVars->DiagSettings; }

// The envelope parameters dialog seeded from Env; on OK its answers go back into Env and the
// settings file. autoBand: in the tick of the automatic band, out its state.
bool AskEnvelopeParameters(double dX, bool &autoBand)
{
    TEnvSettings &env = DiagVars->Env;
    TDialogRequest r{QStringLiteral("OgibDlg"), {}};
    r.Fields[QStringLiteral("Polosa")] = int(env.Polosa);
    r.Fields[QStringLiteral("MinFreq")] = env.MinFreq.trimmed().toInt();
    r.Fields[QStringLiteral("Sposob")] = int(env.Sposob);
    r.Fields[QStringLiteral("MaxFreqOgib")] = int(env.MaxFreqOgib);
    r.Fields[QStringLiteral("chbAuto")] = autoBand;
    r.Fields[QStringLiteral("Dt")] = dX;
    // Cancelling leaves Env and autoBand as they were.
    if (RunDialog(r) != mrOk)
        return false;
    // The answers come under other field names than the seeds, so a dialog that returns none of
    // them keeps the current values.
    const int polosa = r.Fields.value(QStringLiteral("cbPolosa"), int(env.Polosa)).toInt();
    const int sposob = r.Fields.value(QStringLiteral("cbSposob"), int(env.Sposob)).toInt();
    // Both indices are stored in one byte each; they are checked before anything is written, so a
    // refusal changes nothing.
    if (polosa < 0 || polosa > 255 || sposob < 0 || sposob > 255) {
        ProgramLog().warn("envelope parameters: item index {} / {} out of range", polosa, sposob);
        return false;
    }
    env.MaxFreqOgib = std::int16_t(std::clamp(r.Fields.value(QStringLiteral("meMaxFrecOgib"), int(env.MaxFreqOgib)).toInt(), -32768, 32767));
    autoBand = r.Fields.value(QStringLiteral("chbAuto"), autoBand).toBool();
    env.MinFreq = r.Fields.value(QStringLiteral("cbMinFrec"), env.MinFreq).toString().trimmed();
    env.Polosa = std::uint8_t(polosa);
    env.Sposob = std::uint8_t(sposob);
    // A failed save is just logged, since the parameters in memory are enough for this run.
    if (!SaveQzvSettings(*DiagVars))
        ProgramLog().warn("envelope parameters: {} could not be written", QzvSettingsPath().toStdString());
    return true;
}

struct TBandLimits {
    double Low, High;
};
// In Hz. Entry 0 spans the other three and must stay first, because the pass derives WeakSignal
// from it before going on.
constexpr std::array<TBandLimits, 4> kBands = {{{50, 10000}, {50, 300}, {300, 1800}, {1800, 10000}}};

// Level in whole dB, held to 0..255 so that it fits a byte. With a reference of 5e-8, a value of
// 5e-5 gives 60; values at or below the reference give 0.
std::uint16_t DbByte(double value, double reference)
{
    double db = value > 0 ? 20 * std::log10(value / reference) : 0;
    db = std::clamp(db, 0.0, 255.0);
    return std::uint16_t(Rnd(db));
}

}  // namespace

void AddDiagProgress(double amount)
{
    // The sum keeps its fractions and grows even without a gauge; the display is touched when the
    // rounded value passes what it shows, so it never moves back.
    DiagProgress += amount;
    if (!DiagGauge)
        return;
    const int p = int(Rnd(DiagProgress));
    if (p > DiagGauge->Progress())
        DiagGauge->SetProgress(p);
}

TDiagProgressScope::TDiagProgressScope() { BearingFftProgress = &AddDiagProgress; }
TDiagProgressScope::~TDiagProgressScope() { BearingFftProgress = nullptr; }

QString DefaultEnvBandStart(double dX)
{
    // The usable spectrum ends at the sampling rate divided by 2.56: 25600 samples per second give
    // 10000 Hz. A spacing of 0 or less gives 0.
    const long long limit = dX > 0 ? Rnd(1 / dX / 2.56) : 0;
    auto skipped = [](int k) { return k == 3 || k == 7 || k == 11 || k == 15 || k == 19; };
    int found = 1;
    // Looks from the top for the highest edge within the limit, passing over the skipped
    // positions. If none fits, found stays 1 and the second loop has nothing to visit, hence the
    // empty result.
    for (int k = 19; k >= 2; --k) {
        if (skipped(k))
            continue;
        if (QString::fromLatin1(EnvBandStarts[size_t(k - 1)]).trimmed().toInt() <= limit) {
            found = k;
            break;
        }
    }
    // Steps one usable edge down from the one found: from position 8 it passes over 7 and returns
    // 6.
    for (int k = found - 1; k >= 1; --k)
        if (!skipped(k))
            return QString::fromLatin1(EnvBandStarts[size_t(k - 1)]);
    return QString();
}

double FindPeakNear(const double *s, std::int32_t centre, std::int16_t halfWidth, std::int32_t count)
{
    // The defect search's peak finder, with the found line kept where this pass's callers read it.
    PeakIndex = centre;
    if (!s || count <= 0)
        return 0;
    long found = centre;
    const double value = PeakNearLine(std::span<const double>(s, std::size_t(count)), centre, halfWidth, count, found);
    PeakIndex = std::int32_t(found);
    return value;
}

double FindNoiseLevel(const double *s, std::int32_t count)
{
    // A fixed level wins over any measurement, even when there is no spectrum.
    if (DiagVars && Settings().FonDb != 0)
        return Settings().FonDb;
    if (!s || count < 3)
        return 0;
    double hi = s[1], lo = s[1];
    // The first and last lines are left out, as a local peak needs a neighbour on both sides.
    for (std::int32_t i = 1; i <= count - 2; ++i) {
        hi = std::max(hi, s[i]);
        lo = std::min(lo, s[i]);
    }
    // The local peaks do not depend on the level: gather them once, count over them.
    std::vector<double> peakValues;
    for (std::int32_t i = 1; i <= count - 2; ++i)
        if (s[i] > s[i - 1] && s[i + 1] < s[i])
            peakValues.push_back(s[i]);
    auto peaksAbove = [&](double level) {
        int n = 0;
        for (double v : peakValues)
            n += v > level;
        return n;
    };
    double level = (hi + lo) / 2;
    int peaks = peaksAbove(level);
    // More than 32 peaks raise the lower bound, fewer lower the upper one. With bounds 0 and 80,
    // 50 peaks above 40 make the next level 60. A spectrum with fewer than 32 peaks in all keeps
    // lowering the upper bound and ends just above its smallest inner value.
    for (int step = 0; peaks != 32 && hi - lo > 1e-7; ++step) {
        if (step == kNoiseLevelSteps) {
            ProgramLog().info("noise level: bisection stopped after {} steps at {}", kNoiseLevelSteps, level);
            break;
        }
        level = (hi + lo) / 2;
        peaks = peaksAbove(level);
        if (peaks > 32)
            lo = level;
        else
            hi = level;
    }
    return level;
}

bool SpectrumToExcess(double *s, std::int32_t count)
{
    try {
        if (!s || count < 1 || !DiagVars)
            return false;
        // Converts amplitudes to dB in place. Lines of 0 stay 0, and without a positive reference
        // the values are used as they are. The noise level is sought afterwards because it must be
        // on the same scale.
        const double nul = Settings().NulDb_M_C2;
        if (nul > 0)
            for (std::int32_t i = 0; i < count; ++i)
                if (s[i] > 0)
                    s[i] = 20 * std::log10(s[i] / nul);
        double noise = FindNoiseLevel(s, count);
        if (Settings().FonDb != 0)
            noise = Settings().FonDb;
        for (std::int32_t i = 0; i < count; ++i) {
            const double h = std::pow(10.0, (s[i] - noise) / 10) - 1;
            s[i] = h > 0 ? std::sqrt(h) : 0;
        }
        return true;
    } catch (...) {
        LogCaught("SpectrumToExcess");
        return false;
    }
}

bool EnvelopeSpectrum(const double *x, double *y, std::int32_t &count, std::uint8_t average, double &step)
{
    // This check leaves count and step alone, but later failures return with both already
    // overwritten, so a caller that retries must set them again.
    if (!x || !y || !DiagVars || count < 2)
        return false;
    const std::int32_t n = count;
    const double dX = step;
    const TEnvSettings &env = DiagVars->Env;
    const std::int32_t l0 = std::int32_t(Rnd(n / 2.56));
    count = l0;
    step = 1.0;
    bool ok = false;
    const int fLo = env.MinFreq.trimmed().toInt(&ok);
    if (!ok) {
        ProgramLog().info("envelope spectrum: low band edge \"{}\" is no integer", env.MinFreq.toStdString());
        return false;
    }
    // Polosa sets the bandwidth as a fraction of an octave: 0 a whole one, 1 a half, 2 a third.
    // With 2, a low edge of 707 Hz gives 891 Hz.
    long long fHi = Rnd(std::pow(2.0, 1.0 / (env.Polosa + 1)) * fLo);
    if (dX > 0) {
        // Keeps the upper edge within the usable lines: 1024 samples at 2560 per second allow
        // about 998 Hz.
        const double top = (l0 - 1) / (dX * (n - 1));
        if (double(fHi) > top)
            fHi = Rnd(top);
    }
    auto clamp16 = [](long long v) { return std::int16_t(std::clamp<long long>(v, -32768, 32767)); };
    TWorkVector e(size_t(n), 0.0);
    // The upper band edge is passed before the lower one.
    if (!BuildEnvelope(x, e.data(), 0, env.MaxFreqOgib, clamp16(fHi), clamp16(fLo), env.Sposob, dX, n)) {
        ProgramLog().info("envelope spectrum: band {}..{} Hz gave no envelope", fLo, fHi);
        return false;
    }
    const std::int32_t np = PowerOfTwoBelow(n);
    const std::int32_t lp = std::int32_t(Rnd(np / 2.56));
    TWorkVector im(size_t(n), 0.0);
    BearingFft(e.data(), im.data(), np, 1);
    const double a = average == 0 ? 1 : average;
    for (std::int32_t i = 0; i < lp; ++i) {
        const double v = std::sqrt(e[size_t(i)] * e[size_t(i)] + im[size_t(i)] * im[size_t(i)]) / np * 2;
        // Running mean: with average 4, an old value of 2 and a new one of 6 give (2 * 3 + 6) / 4
        // = 3. An average of 0 or 1 replaces the old value.
        y[i] = (y[i] * (a - 1) + v) / a;
    }
    count = lp;
    if (dX > 0 && np > 1)
        step = 1 / (dX * np);
    return true;
}

bool EnvelopeExcessSpectrum(const double *x, double *y, std::int32_t &count, std::uint8_t average, double &step)
{
    return EnvelopeSpectrum(x, y, count, average, step) && SpectrumToExcess(y, count);
}

bool BearingDiagPassRunning() { return passRunning; }

bool RunBearingDiagPass(TWorkBlock &work, std::array<TBearingDiagResult, 2> &result)
{
    if (passRunning) {
        ProgramLog().warn("bearing diagnosis pass: already running, a second start refused");
        return false;
    }
    if (!DiagVars) {
        ProgramLog().warn("bearing diagnosis pass: no work record");
        return false;
    }
    TPassGuard guard;
    try {
        const std::int32_t allX = work.AllX;
        // SigO may be missing, in which case the radial results stand for both signals; SigR may
        // not.
        if (!work.SigR || allX < 4 || std::int64_t(work.SigR->size()) < allX || (work.SigO && std::int64_t(work.SigO->size()) < allX)) {
            ProgramLog().warn("bearing diagnosis pass: {} samples announced, sigs do not hold them", allX);
            return false;
        }
        // Only a power-of-two length is transformed; spacing, line count and scaling all follow
        // the transformed length.
        const std::int32_t n = PowerOfTwoBelow(allX);
        const double dX = work.dX;
        const std::int32_t lines = std::int32_t(Rnd(n / 2.56));
        // For 1500 samples at 2560 per second, n is 1024, the spacing 2.5 Hz and the line count
        // 400.
        const double df = (dX > 0 && n >= 2) ? 1 / (dX * n) : 1.0;
        const TDiagSettings &ds = Settings();
        TEnvSettings &env = DiagVars->Env;

        // Each run starts from these presets instead of the stored choice; the dialog shows them
        // and may change them.
        const QString start = DefaultEnvBandStart(dX);
        if (!start.isEmpty())
            env.MinFreq = start;
        env.Polosa = 2;
        env.Sposob = 3;

        bool autoBand = true;
        DiagCursor(false);
        if (!AskEnvelopeParameters(dX, autoBand))
            return false;
        DiagCursor(true);

        auto lineOf = [&](double f) { return std::min<long long>(Rnd(f / df), lines - 1); };
        const std::array<const std::shared_ptr<TSampleBlock> *, 2> sigs = {&work.SigR, &work.SigO};
        for (int s = 0; s < 2; ++s) {
            const std::shared_ptr<TSampleBlock> &sig = *sigs[size_t(s)];
            if (!sig)
                break;
            TBearingDiagResult &r = result[size_t(s)];
            TWorkVector a(static_cast<size_t>(allX));
            std::copy(sig->begin(), sig->begin() + allX, a.begin());

            double peak = 0, s2 = 0, s4 = 0;
            for (double v : a) {
                peak = std::max(peak, std::fabs(v));
                const double q = v * v;
                s2 += q;
                s4 += q * q;
            }
            r.Kurtosis = 0;
            // Excess kurtosis times 100, taken over all samples without removing the mean: a pure
            // sine gives (1.5 - 3) * 100 = -150. Signals that are too small keep 0, which also
            // avoids dividing by zero.
            if (peak >= ds.MinAmpl_m_c2 && s2 > 0) {
                const double m2 = s2 / allX;
                r.Kurtosis = std::int32_t(std::clamp<long long>(Rnd((s4 / allX / (m2 * m2) - 3) * 100), INT32_MIN, INT32_MAX));
            }

            {
                TWorkVector b(size_t(allX), 0.0);
                BearingFft(a.data(), b.data(), n, 10);
                for (std::int32_t i = 0; i < lines; ++i)
                    a[size_t(i)] = std::sqrt(a[size_t(i)] * a[size_t(i)] + b[size_t(i)] * b[size_t(i)]) / n * 2;
            }
            // The automatic band is requested by a low edge of 0, which makes the computed upper
            // edge 0 too.
            if (autoBand)
                env.MinFreq = QStringLiteral("0");

            for (size_t j = 0; j < kBands.size(); ++j) {
                const long long lo = lineOf(kBands[j].Low), hi = lineOf(kBands[j].High);
                double acc = 0, vel = 0;
                if (lo < hi) {
                    for (long long i = lo; i <= hi; ++i) {
                        // Half the squared amplitude is the mean square of a sine, so the root of
                        // the sum is an RMS value.
                        acc += a[size_t(i)] * a[size_t(i)] / 2;
                        if (i >= 1) {
                            const double v = a[size_t(i)] / (2 * std::numbers::pi * i * df);
                            vel += v * v / 2;
                        }
                    }
                    acc = std::sqrt(acc);
                    vel = std::sqrt(vel);
                }
                if (j == 0) {
                    WeakSignal = acc < ds.MinAmpl_m_c2;
                    if (WeakSignal)
                        r.Kurtosis = 0;
                }
                // Velocity level in the high byte, acceleration level in the low one: 60 and 80 dB
                // give 60 * 256 + 80 = 15440.
                r.Band[j] = std::uint16_t(DbByte(vel, 5e-8) * 256 + DbByte(acc, ds.NulDb_M_C2));
            }

            a[0] = 0;
            for (std::int32_t i = 1; i < lines; ++i)
                a[size_t(i)] /= 2 * std::numbers::pi * i * df;
            {
                const long long lo = lineOf(10), hi = lineOf(1000);
                double sum = 0;
                for (long long i = lo; i <= hi; ++i)
                    sum += a[size_t(i)] * a[size_t(i)] / 2;
                r.VRms = hi < lo ? 0 : std::sqrt(sum);
            }

            // The buffer holds the velocity spectrum by now, while the envelope and the second
            // transform need the samples again.
            std::copy(sig->begin(), sig->begin() + allX, a.begin());
            TWorkVector c(size_t(allX), 0.0);
            std::int32_t envCount = n;
            double envStep = dX;
            // Repeats until the envelope succeeds or the user cancels. The call overwrites count,
            // step and possibly the output, so all three are reset before each new try.
            while (!EnvelopeExcessSpectrum(a.data(), c.data(), envCount, 1, envStep)) {
                DiagCursor(false);
                ShowMsgDlg(LoadResText(7521) + QStringLiteral("\n\r") + LoadResText(7522), mtError, mbOK);
                if (!AskEnvelopeParameters(dX, autoBand))
                    return false;
                DiagCursor(true);
                if (autoBand)
                    env.MinFreq = QStringLiteral("0");
                std::fill(c.begin(), c.end(), 0.0);
                envCount = n;
                envStep = dX;
            }

            {
                TWorkVector b(size_t(allX), 0.0);
                BearingFft(a.data(), b.data(), n, 1);
                for (std::int32_t i = 0; i < lines; ++i)
                    a[size_t(i)] = std::sqrt(a[size_t(i)] * a[size_t(i)] + b[size_t(i)] * b[size_t(i)]) / n * 2;
            }

            // The search reports into slot 0 for either signal, so the degrees of the previous one
            // must be gone first.
            std::fill(result[0].Defect.begin() + 1, result[0].Defect.end(), 0.0);
            DirFlags = s == 0 ? std::array<std::uint8_t, 3>{1, 0, 0} : std::array<std::uint8_t, 3>{0, 0, 1};
            if (!WeakSignal) {
                if (SearchBearingDefectsEntry) {
                    SearchBearingDefectsEntry({a.data(), c.data(), lines, df, envStep, envCount, &work, &result});
                } else {
                    ProgramLog().warn("bearing diagnosis pass: no defect search installed, signal {} not searched", s);
                }
            }
            // Saves the radial degrees in slot 1 before the axial search replaces those in slot 0.
            // The axial turn overwrites the levels in slot 1 but leaves its degrees alone.
            if (s == 0)
                result[1] = result[0];
        }

        TBearingDiagResult &r0 = result[0];
        const TBearingDiagResult &r1 = result[1];
        // Slot 0 now holds the degrees of the last signal searched and slot 1 the radial ones; the
        // larger of each pair is kept.
        for (int k = 1; k <= 15; ++k)
            r0.Defect[size_t(k)] = std::max(r0.Defect[size_t(k)], r1.Defect[size_t(k)]);
        // The velocity RMS is the axial one whenever that signal was present, while the kurtosis
        // in slot 0 stays radial.
        r0.VRms = r1.VRms;
        // The four bands are taken together from the louder signal. Velocity sits in the high
        // byte, so it decides, and acceleration breaks a tie.
        if (r0.Band[0] < r1.Band[0])
            r0.Band = r1.Band;
        return true;
    } catch (...) {
        LogCaught("RunBearingDiagPass");
        return false;
    }
}
