// The velocity spectrum of a 65536-sample acceleration signal through RunPreobr, each beside a
// reference in the same process, interleaved round by round (bench/Paired.h):
// - IntBpf (integration of the time signal with its mean and baseline removal, then the spectrum:
//   the chain the shipped transform table uses) beside BpfInt (window, FFT, amplitude and phase,
//   then integration of the spectrum) on the same samples;
// - IntBpf beside the same steps written plainly in C++ around an FFTW r2c plan (when FFTW 3 is
//   there): mean removal, trapezoid integration, mean removal, the ten-round spline baseline of two
//   segments, Hamming window, transform, amplitudes and phases;
// - BpfInt beside its pipeline in NumPy (bench/preobr_numpy.py, a helper process that times its
//   own runs, so the pipe is not counted; when python3 with NumPy is there).
// With Google Benchmark's arguments (e.g. --benchmark_filter=.) it runs the two chains alone.
#include "BenchLevels.h"
#include "Paired.h"
#include "archive/DBLevel.h"
#include "platform/IniFile.h"
#include "signal/Preobr.h"
#include "signal/PreobrTable.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <vector>
#if defined(KELTOR_BENCH_FFTW)
#include <fftw3.h>
#endif

namespace {

constexpr int kSamples = 65536;

void LoadChains(const char *chain)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("PREOBR.INI"));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(QByteArray("[SigSpc]\r\nAccVel=") + chain + "\r\n[SpcSpc]\r\nAccVel=Int\r\n");
    f.close();
    LoadPreobrTable(TIniFile(path));
}

std::unique_ptr<TDBLevel> Acceleration()
{
    return AccelerationLevel(kSamples, 160, 2300);
}

bool VelocitySpectrum(TDBLevel *source, TDBLevel &target)
{
    TPreobrParams request;
    request.Kind = 1;
    request.TargetType = stSpectr;
    request.TargetUnits = euVelocity;
    return RunPreobr(source, &target, request);
}

void BM_VelocitySpectrum(benchmark::State &state, const char *chain)
{
    LoadChains(chain);
    auto source = Acceleration();
    for (auto _ : state) {
        TDBLevel target(nullptr);
        if (!VelocitySpectrum(source.get(), target))
            state.SkipWithError("conversion failed");
        benchmark::DoNotOptimize(target.DataBlock.get());
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}

BENCHMARK_CAPTURE(BM_VelocitySpectrum, BpfInt, "BpfInt")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_VelocitySpectrum, IntBpf, "IntBpf")->Unit(benchmark::kMicrosecond);

#if defined(KELTOR_BENCH_FFTW)
// The IntBpf steps without our code: plain loops, a natural cubic spline of our own making, FFTW.
class TFftwIntBpf {
public:
    TFftwIntBpf(TDBLevel *source) : n_(source->Header.PointCount), dx_(source->Header.DX)
    {
        source->LockBuffer();
        x_.resize(size_t(n_));
        for (int i = 0; i < n_; ++i)
            x_[size_t(i)] = source->GetY(i + 1);
        source->UnlockBuffer();
        v_.resize(size_t(n_));
        base_.resize(size_t(n_));
        window_.resize(size_t(n_));
        for (int i = 0; i < n_; ++i)
            window_[size_t(i)] = 0.54 - 0.46 * std::cos(2 * std::numbers::pi * i / (n_ - 1));
        in_ = fftw_alloc_real(size_t(n_));
        out_ = fftw_alloc_complex(size_t(n_ / 2 + 1));
        plan_ = fftw_plan_dft_r2c_1d(n_, in_, out_, FFTW_MEASURE);
        lines_ = int(std::lround(n_ / 2.56));
        amplitude_.resize(size_t(lines_));
        phase_.resize(size_t(lines_));
    }
    ~TFftwIntBpf()
    {
        fftw_destroy_plan(plan_);
        fftw_free(in_);
        fftw_free(out_);
    }
    void Run()
    {
        double mean = 0;
        for (double a : x_)
            mean += a;
        mean /= n_;
        double sum = 0;
        v_[0] = 0;
        for (int k = 1; k < n_; ++k) {
            sum += ((x_[size_t(k)] - mean) + (x_[size_t(k - 1)] - mean)) / 2 * dx_ * 1000;
            v_[size_t(k)] = sum;
        }
        mean = 0;
        for (double a : v_)
            mean += a;
        mean /= n_;
        for (double &a : v_)
            a -= mean;
        Baseline(2);
        for (int i = 0; i < n_; ++i)
            in_[i] = (v_[size_t(i)] - base_[size_t(i)]) * window_[size_t(i)];
        fftw_execute(plan_);
        for (int l = 0; l < lines_; ++l) {
            const double re = out_[l][0], im = out_[l][1];
            amplitude_[size_t(l)] = std::sqrt(re * re + im * im) * 2 / n_ * 1.8;
            phase_[size_t(l)] = std::fmod(std::atan2(im, re) * 180 / std::numbers::pi + 450, 360);
        }
        benchmark::DoNotOptimize(amplitude_.data());
        benchmark::DoNotOptimize(phase_.data());
    }

private:
    // Ten rounds of a natural cubic spline through the segment means (nodes at the segment middles
    // and beyond both ends), each evaluated at every sample and its segment means taken again.
    void Baseline(int p)
    {
        const int size = n_ / p, nodes = p + 2;
        const size_t k = static_cast<size_t>(nodes), segments = static_cast<size_t>(p);
        std::vector<double> X(k), Y(k), M(k), m(segments), g(segments), c(k), d(k);
        for (int s = 0; s < p; ++s) {
            double sum = 0;
            for (int t = s * size; t < (s + 1) * size; ++t)
                sum += v_[size_t(t)];
            m[size_t(s)] = g[size_t(s)] = sum / size;
        }
        for (int round = 0; round < 10; ++round) {
            X[0] = -n_;
            Y[0] = m[0];
            for (int s = 0; s < p; ++s) {
                X[size_t(s + 1)] = s * size + size / 2;
                Y[size_t(s + 1)] = m[size_t(s)];
            }
            X[size_t(nodes - 1)] = 2.0 * n_;
            Y[size_t(nodes - 1)] = m[size_t(p - 1)];
            // Second derivatives, zero at both ends: the tridiagonal system by elimination.
            M[0] = M[size_t(nodes - 1)] = 0;
            c[0] = d[0] = 0;
            for (int i = 1; i < nodes - 1; ++i) {
                const double h0 = X[size_t(i)] - X[size_t(i - 1)], h1 = X[size_t(i + 1)] - X[size_t(i)];
                const double rhs = 6 * ((Y[size_t(i + 1)] - Y[size_t(i)]) / h1 - (Y[size_t(i)] - Y[size_t(i - 1)]) / h0);
                const double den = 2 * (h0 + h1) - h0 * c[size_t(i - 1)];
                c[size_t(i)] = h1 / den;
                d[size_t(i)] = (rhs - h0 * d[size_t(i - 1)]) / den;
            }
            for (int i = nodes - 2; i >= 1; --i)
                M[size_t(i)] = d[size_t(i)] - c[size_t(i)] * M[size_t(i + 1)];
            // Each interval as a cubic in the distance from its first node.
            int piece = 0;
            for (int t = 0; t < n_;) {
                while (piece < nodes - 2 && X[size_t(piece + 1)] <= t)
                    ++piece;
                const double x0 = X[size_t(piece)], h = X[size_t(piece + 1)] - x0;
                const double y0 = Y[size_t(piece)], m0 = M[size_t(piece)], m1 = M[size_t(piece + 1)];
                const double b = (Y[size_t(piece + 1)] - y0) / h - h * (2 * m0 + m1) / 6, cc = m0 / 2, dd = (m1 - m0) / (6 * h);
                const int end = piece < nodes - 2 ? std::min(n_, int(std::ceil(X[size_t(piece + 1)]))) : n_;
                for (; t < end; ++t) {
                    const double u = t - x0;
                    base_[size_t(t)] = y0 + u * (b + u * (cc + u * dd));
                }
            }
            if (round == 9)
                break;
            for (int s = 0; s < p; ++s) {
                double sum = 0;
                for (int t = s * size; t < (s + 1) * size; ++t)
                    sum += base_[size_t(t)];
                const double b = sum / size;
                m[size_t(s)] = std::sqrt(2.0) * m[size_t(s)] * g[size_t(s)] / (b == 0 ? 1 : b);
            }
        }
    }

    int n_;
    double dx_;
    std::vector<double> x_, v_, base_, window_, amplitude_, phase_;
    double *in_ = nullptr;
    fftw_complex *out_ = nullptr;
    fftw_plan plan_;
    int lines_ = 0;
};
#endif

// BpfInt beside the NumPy helper, interleaved: each round times ours here and asks the helper for
// its own time of as many runs.
void NumpyPair(TDBLevel *source)
{
    QProcess python;
    // Debian's interpreter first: python3-numpy installs there, whatever python3 is first on PATH.
    const QString interpreter = QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3");
    python.start(interpreter, {QStringLiteral(KELTOR_BENCH_DIR "/preobr_numpy.py"), QString::number(kSamples)});
    if (!python.waitForReadyRead(60000) || !python.readLine().startsWith("ready")) {
        std::printf("NumPy pair not run (python3 with NumPy is needed): %s\n", python.readAllStandardError().constData());
        python.kill();
        python.waitForFinished();
        return;
    }
    LoadChains("BpfInt");
    const int repeat = 5, rounds = 21;
    auto numpy = [&]() -> double {
        python.write(QByteArray::number(repeat) + "\n");
        while (!python.canReadLine())
            if (!python.waitForReadyRead(60000))
                return 0;
        return python.readLine().trimmed().toDouble();
    };
    auto ours = [&] {
        return bench::TimeOnce(
            [&] {
                TDBLevel target(nullptr);
                VelocitySpectrum(source, target);
            },
            nullptr, repeat);
    };
    ours();
    numpy();
    std::vector<double> a, b, ratio;
    for (int r = 0; r < rounds; ++r) {
        double x = 0, y = 0;
        if (r % 2 == 0) {
            x = ours();
            y = numpy();
        } else {
            y = numpy();
            x = ours();
        }
        // A round the helper gave no time for does not count.
        if (!(y > 0))
            continue;
        a.push_back(x);
        b.push_back(y);
        ratio.push_back(x / y);
    }
    python.write("\n");
    python.closeWriteChannel();
    python.waitForFinished(10000);
    if (ratio.empty()) {
        std::printf("the helper process gave no times\n");
        return;
    }
    std::printf("%-48s %12.4f %12.4f %9.2f %9.2f %6s\n", "velocity spectrum 65536, BpfInt vs NumPy", bench::Median(a) * 1e3,
                bench::Median(b) * 1e3, *std::min_element(ratio.begin(), ratio.end()), bench::Median(ratio), "-");
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc > 1) {
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        return 0;
    }
    auto source = Acceleration();
    auto ours = [&] {
        TDBLevel target(nullptr);
        VelocitySpectrum(source.get(), target);
    };
    bench::PrintHeader();
    {
        bench::TPair p;
        p.work = "velocity spectrum 65536, IntBpf vs BpfInt";
        p.prepareOurs = [] { LoadChains("IntBpf"); };
        p.ours = ours;
        p.prepareReference = [] { LoadChains("BpfInt"); };
        p.reference = ours;
        p.goal = 1.3;
        p.rounds = 21;
        p.repeat = 3;
        bench::RunPair(p);
    }
#if defined(KELTOR_BENCH_FFTW)
    {
        TFftwIntBpf fftw(source.get());
        LoadChains("IntBpf");
        bench::TPair p;
        p.work = "velocity spectrum 65536, IntBpf vs FFTW steps";
        p.ours = ours;
        p.reference = [&] { fftw.Run(); };
        p.goal = 1.5;
        p.rounds = 21;
        p.repeat = 3;
        bench::RunPair(p);
    }
#endif
    NumpyPair(source.get());
    return 0;
}
