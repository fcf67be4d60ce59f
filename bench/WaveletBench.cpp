// The wavelet transform of 6000 samples on 20 and on 500 lines: CalcWavlet (its workers, the sums
// over the kernel's non-zero lags) beside PyWavelets' cwt with the Morlet wavelet on the same
// samples and the scales of the same line frequencies (a reference of the same job, not the same
// numbers), run in a helper process that is asked for one transform at a time, interleaved with
// ours; then beside the plain loop over every sample for every output sample on one thread, for
// 20 lines whole and for 500 lines from every 50th line (the plain loop costs the same on every
// line). Then the isolines at 100 levels on 6000 x 500 cells beside one pass over the cells that
// computes their greys (the floor of any contour work). Last the CPU the workers spend while they have no line, as a share of their wall time.
#include "Paired.h"
#include "Wavelet/WavletEngine.h"
#include "Wavelet/WavletLiteral.h"
#include "Wavelet/WavletOverlays.h"
#include "Wavelet/WavletView.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>

namespace {

constexpr int kSamples = 6000;

std::vector<double> Signal()
{
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0, 0.2);
    std::vector<double> x(kSamples);
    for (int i = 0; i < kSamples; ++i)
        x[std::size_t(i)] = std::sin(2 * M_PI * i / 10.0) + 0.5 * std::sin(2 * M_PI * i / 57.0) * (i > 3000) + noise(rng);
    return x;
}

void Fill(TWavlet &w, const std::vector<double> &x, int lines, int minP, int maxP)
{
    w.FreeArrays();
    w.SetParams(lines, kSamples, minP, maxP, 0.001L, 1, kSamples);
    for (int k = 0; k < kSamples; ++k)
        w.SetSample(k + 1, x[std::size_t(k)]);
}

struct TPyWavelets {
    QProcess process;
    bool ok = false;
    TPyWavelets(const QString &dir, const std::vector<double> &x, const std::vector<double> &scales, const char *method)
    {
        QFile d(dir + "/x.f8"), s(dir + "/s" + method + QString::number(scales.size()) + ".f8");
        if (!d.open(QIODevice::WriteOnly) || !s.open(QIODevice::WriteOnly))
            return;
        d.write(reinterpret_cast<const char *>(x.data()), qint64(x.size() * 8));
        s.write(reinterpret_cast<const char *>(scales.data()), qint64(scales.size() * 8));
        d.close();
        s.close();
        const QString interpreter = QFile::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
        process.start(interpreter, {KELTOR_BENCH_DIR "/wavelet_pywt.py", d.fileName(), s.fileName(), method});
        ok = process.waitForStarted(10000) && process.waitForReadyRead(60000) && process.readLine().trimmed() == "ready";
        if (!ok)
            std::printf("PyWavelets not run (python3 with python3-pywt is needed): %s\n", process.readAllStandardError().constData());
    }
    ~TPyWavelets()
    {
        process.closeWriteChannel();
        process.waitForFinished(10000);
    }
    void Run()
    {
        process.write("go\n");
        process.waitForBytesWritten(1000);
        while (!process.canReadLine())
            if (!process.waitForReadyRead(600000))
                return;
        process.readLine();
    }
};

std::vector<double> ScalesOf(TWavlet &w, int lines)
{
    // A Morlet of scale s has its centre at 0.8125 / s cycles per sample.
    std::vector<double> scales;
    for (int k = 1; k <= lines; ++k)
        scales.push_back(0.8125 / double(w.LineStep(k)));
    return scales;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const std::vector<double> x = Signal();
    struct TCase {
        int lines, minP, maxP;
    };
    bench::PrintHeader();
    for (const TCase c : {TCase{20, 3, 12}, TCase{500, 3, 300}}) {
        TWavlet w;
        Fill(w, x, c.lines, c.minP, c.maxP);
        const std::vector<double> scales = ScalesOf(w, c.lines);
        for (const char *method : {"conv", "fft"}) {
            TPyWavelets py(dir.path(), x, scales, method);
            if (!py.ok)
                break;
            bench::TPair p;
            p.work = "6000 x " + std::to_string(c.lines) + " lines (" + std::to_string(c.minP) + ".." + std::to_string(c.maxP) +
                     ") / PyWavelets cwt morl " + method;
            p.prepareOurs = [&] { Fill(w, x, c.lines, c.minP, c.maxP); };
            p.ours = [&] { CalcWavlet(w, nullptr); };
            p.reference = [&] { py.Run(); };
            p.goal = c.lines == 500 && std::strcmp(method, "conv") == 0 ? 0.1 : 0;
            p.rounds = 9;
            bench::RunPair(p);
        }
    }

    // The plain loop on one thread.
    for (const TCase c : {TCase{20, 3, 12}, TCase{500, 3, 300}}) {
        TWavlet w;
        Fill(w, x, c.lines, c.minP, c.maxP);
        const int every = c.lines == 20 ? 1 : 50;
        std::vector<double> xs(kSamples), s(kSamples), cs(kSamples);
        bench::TPair p;
        p.work = "6000 x " + std::to_string(c.lines) + " lines / plain loop, 1 thread" + (every > 1 ? " (1 line in 50, x50)" : "");
        p.prepareOurs = [&] { Fill(w, x, c.lines, c.minP, c.maxP); };
        p.ours = [&] { CalcWavlet(w, nullptr); };
        double plain = 0;
        p.reference = [&] {
            // The mean is removed as CalcWavlet removes it.
            long double sum = 0;
            for (double v : x)
                sum += v;
            for (int i = 0; i < kSamples; ++i)
                xs[std::size_t(i)] = double(x[std::size_t(i)] - sum / kSamples);
            const auto t0 = std::chrono::steady_clock::now();
            for (int k = 1; k <= c.lines; k += every)
                wavelet_literal::Line(double(w.LineStep(k)), xs, s.data(), cs.data());
            plain = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            if (every > 1)
                std::this_thread::sleep_for(std::chrono::duration<double>(plain * (every - 1)));
        };
        p.rounds = 3;
        bench::RunPair(p);
        // The same bits: the last line computed by the plain loop against the engine's row.
        const int last = 1 + ((c.lines - 1) / every) * every;
        const bool same = std::memcmp(s.data(), w.SinRows[std::size_t(last - 1)].data(), kSamples * sizeof(double)) == 0 &&
                          std::memcmp(cs.data(), w.CosRows[std::size_t(last - 1)].data(), kSamples * sizeof(double)) == 0;
        std::printf("  line %d: engine and plain loop %s\n", last, same ? "bit-identical" : "DIFFER");
    }

    // Isolines at 100 levels on the modulus of the 6000 x 500 transform beside one pass over the cells.
    {
        TWavlet w;
        Fill(w, x, 500, 3, 300);
        CalcWavlet(w, nullptr);
        w.CalcModulePhase();
        std::vector<std::int32_t> greys(std::size_t(kSamples) * 500);
        std::size_t edges = 0;
        bench::TPair p;
        p.work = "isolines 100 levels, 6000 x 500 / one pass over the cells";
        p.ours = [&] {
            const TIsolines iso = WavletIsolines(w.ModuleRows, w.MaxModule, 100, 1);
            edges = 0;
            for (const auto &l : iso.Levels)
                edges += l.size();
        };
        p.reference = [&] {
            const long double b = 255 / w.MaxModule;
            std::size_t i = 0;
            for (const auto &row : w.ModuleRows)
                for (double v : row)
                    greys[i++] = 255 - RoundEven(v * b);
        };
        p.goal = 5;
        p.rounds = 9;
        bench::RunPair(p);
        std::printf("  %zu isoline edges\n", edges);
    }

    // Idle workers: their CPU outside lines as a share of their wall time.
    for (const TCase c : {TCase{20, 3, 12}, TCase{500, 3, 300}}) {
        TWavlet w;
        Fill(w, x, c.lines, c.minP, c.maxP);
        TWavletRunStats stats;
        const auto t0 = std::chrono::steady_clock::now();
        CalcWavlet(w, nullptr, &stats);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const double idle = stats.WorkerCpu - stats.WorkerBusyCpu;
        std::printf("6000 x %d lines: %d workers, wall %.1f ms, worker CPU %.1f ms of which idle %.3f ms (%.3f %% of %d x wall)\n", c.lines,
                    stats.Workers, wall * 1e3, stats.WorkerCpu * 1e3, idle * 1e3, 100 * idle / (wall * stats.Workers), stats.Workers);
    }
    return 0;
}
