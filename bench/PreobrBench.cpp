// The velocity spectrum of a 65536-sample acceleration signal through RunPreobr, beside the
// same pipeline in NumPy. Two chains are timed: BpfInt (window, FFT, amplitude and phase, then
// integration of the spectrum: the NumPy pipeline step for step) and IntBpf (integration of
// the time signal with its mean and baseline removal, then the spectrum), the chain the
// shipped transform table uses. Without arguments main() prints IntBpf beside BpfInt of the same
// lines (one process, alternately, as a ratio), then the BpfInt time beside bench/preobr_numpy.py
// when python3 with NumPy is present (a second process: a figure, not a paired ratio). With Google
// Benchmark's arguments (e.g. --benchmark_filter=.) it runs the two cases above instead.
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
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>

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

double BestMicroseconds(const char *chain)
{
    LoadChains(chain);
    auto source = Acceleration();
    double best = 1e300;
    for (int round = 0; round < 7; ++round) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int k = 0; k < 50; ++k) {
            TDBLevel target(nullptr);
            VelocitySpectrum(source.get(), target);
        }
        const auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::micro>(t1 - t0).count() / 50);
    }
    return best;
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
    {
        auto source = Acceleration();
        bench::TPair p;
        p.work = "velocity spectrum 65536, IntBpf vs BpfInt";
        p.prepareOurs = [] { LoadChains("IntBpf"); };
        p.ours = [&] {
            TDBLevel target(nullptr);
            VelocitySpectrum(source.get(), target);
        };
        p.prepareReference = [] { LoadChains("BpfInt"); };
        p.reference = [&] {
            TDBLevel target(nullptr);
            VelocitySpectrum(source.get(), target);
        };
        p.goal = 3;
        p.rounds = 21;
        p.repeat = 3;
        bench::PrintHeader();
        bench::RunPair(p);
    }

    const double ours = BestMicroseconds("BpfInt");
    std::printf("\nRunPreobr velocity spectrum (BpfInt), best of 7 x 50: %.1f us\n", ours);
    QProcess python;
    // Debian's interpreter first: python3-numpy installs there, whatever python3 is first on PATH.
    const QString interpreter = QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3");
    python.start(interpreter, {QStringLiteral(KELTOR_BENCH_DIR "/preobr_numpy.py"), QString::number(kSamples)});
    if (!python.waitForFinished(120000) || python.exitCode() != 0) {
        std::printf("NumPy comparison not run (python3 with NumPy is needed): %s\n", python.readAllStandardError().constData());
        return 0;
    }
    const double numpy = python.readAllStandardOutput().trimmed().toDouble();
    std::printf("NumPy rfft pipeline, best of 7 x 50: %.1f us\nratio NumPy / RunPreobr: %.2f\n", numpy, ours > 0 ? numpy / ours : 0.0);
    return 0;
}
