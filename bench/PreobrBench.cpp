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
#include "HelperProcess.h"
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
#include "FftwVelocity.h"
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


// BpfInt beside the NumPy helper, interleaved: each round times ours here and asks the helper for
// its own time of as many runs.
void NumpyPair(TDBLevel *source)
{
    bench::THelperReference numpy;
    if (!numpy.Start(QStringLiteral(KELTOR_BENCH_DIR "/preobr_numpy.py"), {QString::number(kSamples)})) {
        std::printf("NumPy pair not run (python3 with NumPy is needed): %s\n", numpy.Why().constData());
        return;
    }
    LoadChains("BpfInt");
    const int repeat = 5, rounds = 21;
    auto ours = [&] {
        return bench::TimeOnce(
            [&] {
                TDBLevel target(nullptr);
                VelocitySpectrum(source, target);
            },
            nullptr, repeat);
    };
    bench::RunHelperPair("velocity spectrum 65536, BpfInt vs NumPy", ours, numpy, repeat, rounds, "-");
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
        std::vector<double> samples(kSamples);
        source->LockBuffer();
        for (int i = 0; i < kSamples; ++i)
            samples[size_t(i)] = source->GetY(i + 1);
        source->UnlockBuffer();
        TFftwIntBpf fftw(samples.data(), kSamples, source->Header.DX);
        LoadChains("IntBpf");
        // Both sides' lines agree before either is timed, to rounding: the two splines are solved
        // in different forms (slopes here, curvatures there) and the transforms differ.
        {
            TDBLevel target(nullptr);
            VelocitySpectrum(source.get(), target);
            fftw.Run();
            const std::vector<double> &a = fftw.Amplitudes();
            target.LockBuffer();
            double peak = 0, worst = 0;
            int worstLine = 0;
            const int lines = target.Header.PointCount;
            for (int l = 0; l < lines && l < int(a.size()); ++l)
                peak = std::max(peak, std::fabs(target.GetY(l + 1)));
            for (int l = 0; l < lines && l < int(a.size()); ++l)
                if (const double d = std::fabs(target.GetY(l + 1) - a[size_t(l)]); d > worst) {
                    worst = d;
                    worstLine = l;
                }
            target.UnlockBuffer();
            if (lines != int(a.size()) || !(worst <= 1e-6 * peak)) {
                std::fprintf(stderr, "IntBpf and the FFTW steps differ: %d and %zu lines, line %d off by %g of the peak\n", lines,
                             a.size(), worstLine, peak > 0 ? worst / peak : worst);
                std::exit(1);
            }
            std::printf("IntBpf and the FFTW steps: %d lines, agreeing to %.1e of the peak\n", lines, worst / peak);
        }
        bench::TPair p;
        p.work = "velocity spectrum 65536, IntBpf vs FFTW steps";
        p.ours = ours;
        p.reference = [&] {
            fftw.Run();
            benchmark::DoNotOptimize(fftw.Amplitudes().data());
        };
        p.goal = 1.5;
        p.rounds = 21;
        p.repeat = 3;
        bench::RunPair(p);
    }
#endif
    NumpyPair(source.get());
    return 0;
}
