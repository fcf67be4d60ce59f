// The bearing diagnosis's main pass over two signals of 262144 samples beside the same steps
// written plainly around FFTW plans (r2c where the input is real, c2c for the analytic signal of
// the envelope) and beside the same steps in NumPy (bench/bearing_numpy.py, a helper process that
// times its own runs); then one bearing transform of real samples beside one FFTW r2c transform.
// Per signal the steps are: kurtosis; the amplitude spectrum, its four band levels and the
// velocity RMS; the envelope (one-sided band 1800 Hz .. the top of the usable spectrum, inverse
// transform, magnitude, mean removed), its windowed spectrum turned into the excess over the noise
// level; and the windowed acceleration spectrum. Both sides' spectra and levels are compared
// before anything is timed. The envelope dialog is answered by a script (automatic band), the
// defect search is left out (it is not installed here), so both sides stop at its input.
// Build with -DKELTOR_BUILD_BENCH=ON (and FFTW 3), run bin/bench_bearing.
#include "HelperProcess.h"
#include "Paired.h"
#include "Sabrel/BearingCatalogue.h"
#include "Sabrel/BearingPass.h"
#include "Sabrel/DiagVars.h"
#include "core/Log.h"

#include <spdlog/spdlog.h>
#include "platform/DialogSeam.h"
#include "signal/Ogib.h"

#include <fftw3.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>

namespace {

constexpr int kN = 262144;
constexpr double kRate = 25600.0;

std::vector<double> Signal(unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0, 50);
    std::vector<double> x(kN);
    for (int i = 0; i < kN; ++i)
        x[size_t(i)] = 1000 * std::sin(2 * std::numbers::pi * 49.5 * i / kRate) + noise(rng);
    return x;
}

long long Rnd(double v) { return (long long)std::nearbyint(v); }

// What the pass hands to the defect search, and its levels.
struct TSignalResult {
    std::vector<double> spectrum, excess;
    double vrms = 0;
    std::array<std::uint16_t, 4> band{};
    std::int32_t kurtosis = 0;
};

// The pass's steps for one signal, written plainly on FFTW plans made once.
class TFftwPass {
public:
    TFftwPass()
        : x_(kN), window_(kN), spec_(fftw_alloc_complex(kN / 2 + 1)), env_(fftw_alloc_complex(kN))
    {
        r2c_ = fftw_plan_dft_r2c_1d(kN, x_.data(), spec_, FFTW_MEASURE);
        c2c_ = fftw_plan_dft_1d(kN, env_, env_, FFTW_BACKWARD, FFTW_MEASURE);
        for (int i = 0; i < kN; ++i)
            window_[size_t(i)] = 0.54 - 0.46 * std::cos(2 * std::numbers::pi * i / (kN - 1));
    }
    ~TFftwPass()
    {
        fftw_destroy_plan(r2c_);
        fftw_destroy_plan(c2c_);
        fftw_free(spec_);
        fftw_free(env_);
    }

    void Run(const std::vector<double> &sig, const TDiagSettings &ds, TSignalResult &r)
    {
        const int n = kN;
        const double dX = 1 / kRate, df = 1 / (dX * n);
        const int lines = int(Rnd(n / 2.56));
        double peak = 0, s2 = 0, s4 = 0;
        for (double v : sig) {
            peak = std::max(peak, std::fabs(v));
            s2 += v * v;
            s4 += v * v * v * v;
        }
        const double m2 = s2 / n;
        r.kurtosis = peak >= ds.MinAmpl_m_c2 ? std::int32_t(Rnd((s4 / n / (m2 * m2) - 3) * 100)) : 0;

        // The amplitude spectrum, its bands and the velocity RMS.
        std::copy(sig.begin(), sig.end(), x_.begin());
        fftw_execute(r2c_);
        std::vector<double> a(static_cast<size_t>(lines));
        for (int i = 0; i < lines; ++i)
            a[size_t(i)] = std::hypot(spec_[i][0], spec_[i][1]) / n * 2;
        std::vector<double> velocity(static_cast<size_t>(lines));
        for (int i = 1; i < lines; ++i)
            velocity[size_t(i)] = a[size_t(i)] / (2 * std::numbers::pi * i * df);
        auto lineOf = [&](double f) { return std::min<long long>(Rnd(f / df), lines - 1); };
        auto db = [](double v, double ref) { return std::uint16_t(Rnd(std::clamp(v > 0 ? 20 * std::log10(v / ref) : 0, 0.0, 255.0))); };
        const double bands[4][2] = {{50, 10000}, {50, 300}, {300, 1800}, {1800, 10000}};
        for (int j = 0; j < 4; ++j) {
            double acc = 0, vel = 0;
            for (long long i = lineOf(bands[j][0]); i <= lineOf(bands[j][1]); ++i) {
                acc += a[size_t(i)] * a[size_t(i)] / 2;
                vel += velocity[size_t(i)] * velocity[size_t(i)] / 2;
            }
            r.band[size_t(j)] = std::uint16_t(db(std::sqrt(vel), 5e-8) * 256 + db(std::sqrt(acc), ds.NulDb_M_C2));
        }
        double sum = 0;
        for (long long i = lineOf(10); i <= lineOf(1000); ++i)
            sum += velocity[size_t(i)] * velocity[size_t(i)] / 2;
        r.vrms = std::sqrt(sum);

        // The envelope: the lines of the band doubled, the rest of the upper half zero, back.
        const long long usable = Rnd(n / 2.56);
        const long long first = Rnd(1800 / df), last = Rnd(Rnd((usable - 1) * df) / df);
        env_[0][0] = spec_[0][0];
        env_[0][1] = spec_[0][1];
        for (int i = 1; i < n / 2; ++i) {
            const bool in = i >= first && i <= last;
            env_[i][0] = in ? 2 * spec_[i][0] : 0;
            env_[i][1] = in ? 2 * spec_[i][1] : 0;
        }
        env_[n / 2][0] = spec_[n / 2][0];
        env_[n / 2][1] = spec_[n / 2][1];
        std::fill(&env_[n / 2 + 1][0], &env_[0][0] + 2 * size_t(n), 0.0);
        fftw_execute(c2c_);
        double mean = 0;
        for (int i = 0; i < n; ++i) {
            x_[size_t(i)] = std::hypot(env_[i][0], env_[i][1]) / n;
            mean += x_[size_t(i)];
        }
        mean /= n;
        for (int i = 0; i < n; ++i)
            x_[size_t(i)] = (x_[size_t(i)] - mean) * window_[size_t(i)];
        // Its windowed spectrum as the excess over the noise level.
        fftw_execute(r2c_);
        r.excess.resize(size_t(lines));
        for (int i = 0; i < lines; ++i) {
            const double v = 1.8519 * std::hypot(spec_[i][0], spec_[i][1]) / n * 2;
            r.excess[size_t(i)] = v > 0 ? 20 * std::log10(v / ds.NulDb_M_C2) : v;
        }
        const double noise = NoiseLevel(r.excess);
        for (double &v : r.excess) {
            const double h = std::pow(10.0, (v - noise) / 10) - 1;
            v = h > 0 ? std::sqrt(h) : 0;
        }
        // The windowed acceleration spectrum.
        for (int i = 0; i < n; ++i)
            x_[size_t(i)] = sig[size_t(i)] * window_[size_t(i)];
        fftw_execute(r2c_);
        r.spectrum.resize(size_t(lines));
        for (int i = 0; i < lines; ++i)
            r.spectrum[size_t(i)] = 1.8519 * std::hypot(spec_[i][0], spec_[i][1]) / n * 2;
    }

private:
    // The level with 32 local peaks above it, by bisection between the extremes.
    static double NoiseLevel(const std::vector<double> &s)
    {
        const size_t count = s.size();
        double hi = s[1], lo = s[1];
        std::vector<double> peaks;
        for (size_t i = 1; i + 1 < count; ++i) {
            hi = std::max(hi, s[i]);
            lo = std::min(lo, s[i]);
            if (s[i] > s[i - 1] && s[i + 1] < s[i])
                peaks.push_back(s[i]);
        }
        auto above = [&](double level) { return std::count_if(peaks.begin(), peaks.end(), [&](double v) { return v > level; }); };
        double level = (hi + lo) / 2;
        auto found = above(level);
        for (int step = 0; found != 32 && hi - lo > 1e-7 && step < 200; ++step) {
            level = (hi + lo) / 2;
            found = above(level);
            (found > 32 ? lo : hi) = level;
        }
        return level;
    }

    std::vector<double> x_, window_;
    fftw_complex *spec_, *env_;
    fftw_plan r2c_, c2c_;
};

// The largest difference of two spectra relative to the larger's peak; 1 when the lengths differ.
double Difference(const std::vector<double> &a, const std::vector<double> &b)
{
    if (a.size() != b.size() || a.empty())
        return 1;
    double worst = 0, top = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        worst = std::max(worst, std::fabs(a[i] - b[i]));
        top = std::max({top, std::fabs(a[i]), std::fabs(b[i])});
    }
    return top > 0 ? worst / top : worst;
}

// The pair's results agree: the spectra to rounding, the levels as the bytes they are stored in
// (one step apart at most, where a level lies at a rounding edge).
bool Agree(const char *side, const TSignalResult &ours, const TSignalResult &ref)
{
    const double dSpec = Difference(ours.spectrum, ref.spectrum), dEnv = Difference(ours.excess, ref.excess);
    bool bandsAgree = true;
    for (size_t j = 0; j < 4; ++j)
        bandsAgree = bandsAgree && std::abs((ours.band[j] & 0xFF) - (ref.band[j] & 0xFF)) <= 1
                     && std::abs((ours.band[j] >> 8) - (ref.band[j] >> 8)) <= 1;
    const bool ok = dSpec < 1e-9 && dEnv < 1e-6 && bandsAgree && std::fabs(ours.vrms - ref.vrms) <= 1e-9 * ref.vrms
                    && std::abs(ours.kurtosis - ref.kurtosis) <= 1;
    if (!ok)
        std::printf("%s: results differ (spectrum %.3g, envelope excess %.3g, VRms %.9g / %.9g, kurtosis %d / %d)\n", side, dSpec, dEnv,
                    ours.vrms, ref.vrms, ours.kurtosis, ref.kurtosis);
    return ok;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ProgramLog().set_level(spdlog::level::err);
    QTemporaryDir tmp;
    TSabrelVars::SetSabrelBaseDir(tmp.path());
    DiagVars = std::make_unique<TACPVars>();
    SetDialogScript([](TDialogRequest &r) {
        if (r.Name != "OgibDlg")
            return int(mrOk);
        r.Fields["cbPolosa"] = 2;
        r.Fields["cbMinFrec"] = "2245";
        r.Fields["cbSposob"] = 3;
        r.Fields["meMaxFrecOgib"] = 500;
        r.Fields["chbAuto"] = true;
        return int(mrOk);
    });
    TWorkBlock work;
    work.AllX = kN;
    work.dX = 1 / kRate;
    const std::vector<double> sig[2] = {Signal(1), Signal(2)};
    work.SigR = std::make_shared<TSampleBlock>(sig[0]);
    work.SigO = std::make_shared<TSampleBlock>(sig[1]);

    // Ours' spectra as the pass hands them to the defect search.
    std::array<TSignalResult, 2> ours;
    int searched = 0;
    SearchBearingDefectsEntry = [&](const TDefectSearchInput &in) {
        TSignalResult &r = ours[size_t(std::min(searched++, 1))];
        r.spectrum.assign(in.Spectrum, in.Spectrum + in.LineCount);
        r.excess.assign(in.Envelope, in.Envelope + in.EnvCount);
    };
    std::array<TBearingDiagResult, 2> levels{};
    if (!RunBearingDiagPass(work, levels) || searched != 2) {
        std::printf("the pass failed\n");
        return 1;
    }
    SearchBearingDefectsEntry = nullptr;
    TFftwPass fftw;
    const TDiagSettings &ds = DiagVars->DiagSettings;
    std::array<TSignalResult, 2> ref;
    bool ok = true;
    for (int s = 0; s < 2; ++s)
        fftw.Run(sig[s], ds, ref[size_t(s)]);
    // Slot 1 keeps the axial signal's levels; slot 0 the radial kurtosis, the axial velocity RMS
    // and the bands of the signal with the higher overall level.
    ours[1].vrms = levels[1].VRms;
    ours[1].band = levels[1].Band;
    ours[1].kurtosis = levels[1].Kurtosis;
    ours[0].vrms = levels[0].VRms;
    ours[0].band = levels[0].Band;
    ours[0].kurtosis = levels[0].Kurtosis;
    TSignalResult merged = ref[0];
    merged.vrms = ref[1].vrms;
    if (ref[0].band[0] < ref[1].band[0])
        merged.band = ref[1].band;
    ok = Agree("radial signal and the merge, FFTW steps", ours[0], merged) && Agree("axial signal, FFTW steps", ours[1], ref[1]);
    if (!ok)
        return 1;

    bench::PrintHeader();
    bench::TPair pass;
    pass.work = "main pass 2 x 262144 / FFTW steps";
    pass.ours = [&] {
        std::array<TBearingDiagResult, 2> r{};
        if (!RunBearingDiagPass(work, r))
            std::fprintf(stderr, "pass failed\n");
    };
    pass.reference = [&] {
        for (int s = 0; s < 2; ++s)
            fftw.Run(sig[s], ds, ref[size_t(s)]);
    };
    pass.goal = 1.5;
    pass.rounds = 9;
    bench::RunPair(pass);

    // The same steps in NumPy, its results checked against the FFTW steps' first.
    bench::THelperReference numpy;
    const QString samples = tmp.filePath(QStringLiteral("signals.f64"));
    {
        QFile f(samples);
        if (!f.open(QIODevice::WriteOnly) || f.write(reinterpret_cast<const char *>(sig[0].data()), kN * 8) != kN * 8
            || f.write(reinterpret_cast<const char *>(sig[1].data()), kN * 8) != kN * 8) {
            std::printf("the signals could not be written for the NumPy steps\n");
            return 1;
        }
    }
    if (numpy.Start(QStringLiteral(KELTOR_BENCH_DIR "/bearing_numpy.py"), {samples, QString::number(kRate)})) {
        const QByteArray check = numpy.Ask("check");
        const QList<QByteArray> f = check.split(' ');
        double spectrumPeak = 0, excessSum = 0;
        for (int s = 0; s < 2; ++s) {
            spectrumPeak = std::max(spectrumPeak, *std::max_element(ref[size_t(s)].spectrum.begin(), ref[size_t(s)].spectrum.end()));
            for (double v : ref[size_t(s)].excess)
                excessSum += v;
        }
        const bool numpyAgrees = f.size() == 3 && std::fabs(f[0].toDouble() - spectrumPeak) <= 1e-9 * spectrumPeak
                                 && std::fabs(f[1].toDouble() - excessSum) <= 1e-6 * excessSum
                                 && std::fabs(f[2].toDouble() - ref[1].vrms) <= 1e-9 * ref[1].vrms;
        if (!numpyAgrees) {
            std::printf("NumPy steps: results differ (%s; FFTW steps %.12g %.12g %.12g) %s\n", check.constData(), spectrumPeak, excessSum,
                        ref[1].vrms, numpy.Why().constData());
            return 1;
        }
        auto oursOnce = [&] {
            return bench::TimeOnce(
                [&] {
                    std::array<TBearingDiagResult, 2> r{};
                    RunBearingDiagPass(work, r);
                },
                nullptr, 1);
        };
        bench::RunHelperPair("main pass 2 x 262144 / NumPy steps", oursOnce, numpy, 1, 9, "1.5");
    } else {
        std::printf("NumPy pair not run (python3 with NumPy is needed): %s\n", numpy.Why().constData());
    }

    // One transform of real samples: ours (through its real-input path) beside FFTW r2c.
    std::vector<double> re(kN), im(kN);
    double *in = fftw_alloc_real(kN);
    fftw_complex *out = fftw_alloc_complex(kN / 2 + 1);
    const fftw_plan r2c = fftw_plan_dft_r2c_1d(kN, in, out, FFTW_MEASURE);
    std::copy(sig[0].begin(), sig[0].end(), re.begin());
    std::copy(sig[0].begin(), sig[0].end(), in);
    fftw_execute(r2c);
    BearingFft(re.data(), im.data(), kN, 10);
    double worst = 0, top = 0;
    for (int k = 0; k <= kN / 2; ++k) {
        // Ours has the positive kernel: the conjugate of FFTW's forward lines.
        worst = std::max(worst, std::hypot(re[size_t(k)] - out[k][0], im[size_t(k)] + out[k][1]));
        top = std::max(top, std::hypot(out[k][0], out[k][1]));
    }
    if (!(worst <= 1e-11 * top)) {
        std::printf("BearingFft: lines differ from FFTW's by %.3g of the peak\n", worst / top);
        return 1;
    }
    bench::TPair fft;
    fft.work = "BearingFft 262144 real / FFTW r2c 262144";
    fft.prepareOurs = [&] {
        std::copy(sig[0].begin(), sig[0].end(), re.begin());
        std::fill(im.begin(), im.end(), 0.0);
    };
    fft.ours = [&] { BearingFft(re.data(), im.data(), kN, 10); };
    fft.prepareReference = [&] { std::copy(sig[0].begin(), sig[0].end(), in); };
    fft.reference = [&] { fftw_execute(r2c); };
    fft.goal = 1.5;
    fft.rounds = 15;
    bench::RunPair(fft);
    DiagVars.reset();
    fftw_destroy_plan(r2c);
    fftw_free(in);
    fftw_free(out);
    return 0;
}
