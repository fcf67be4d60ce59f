// The wavelet transform of 6000 samples on 20 and on 500 lines: CalcWavlet (its workers, the sums
// over the kernel's non-zero lags), its arrays allocated and the samples set inside its time,
// beside
// - an FFT-based transform of the same kernel in NumPy (bench/wavelet_fft.py: each line's
//   correlations by FFT, the per-sample line fit from running sums), whose rows are checked
//   against the engine's before timing;
// - PyWavelets' cwt with the complex Morlet (cmor2.0-1.0, the same Gaussian and frequency) on the
//   scales of the same lines, by convolution and by FFT, which allocates its output as well (a
//   reference of the same job without the engine's edge fit, not the same numbers);
// both helper processes that time their own runs, so the pipe is not counted; then beside the
// plain loop over every sample for every output sample on one thread, for 20 lines whole and for
// 500 lines from every 50th line (the plain loop costs the same on every line). Then the isolines
// at 100 levels on 6000 x 500 cells beside one pass over the cells that computes their greys (the
// floor of any contour work). Last the CPU the workers spend while they have no line, as a share
// of their wall time.
#include "HelperProcess.h"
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

// The samples and the scales (or line frequencies) in files for a helper process.
bool WriteDoubles(const QString &path, const std::vector<double> &v)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(reinterpret_cast<const char *>(v.data()), qint64(v.size() * 8)) == qint64(v.size() * 8);
}

std::vector<double> FrequenciesOf(TWavlet &w, int lines)
{
    std::vector<double> f;
    for (int k = 1; k <= lines; ++k)
        f.push_back(double(w.LineStep(k)));
    return f;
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
    const QString samples = dir.filePath(QStringLiteral("x.f8"));
    if (!WriteDoubles(samples, x)) {
        std::printf("the samples could not be written for the helper processes\n");
        return 1;
    }
    int failures = 0;
    for (const TCase c : {TCase{20, 3, 12}, TCase{500, 3, 300}}) {
        TWavlet w;
        Fill(w, x, c.lines, c.minP, c.maxP);
        const std::vector<double> freqs = FrequenciesOf(w, c.lines);
        const std::string name = "6000 x " + std::to_string(c.lines) + " lines (" + std::to_string(c.minP) + ".." + std::to_string(c.maxP) + ")";
        const QString freqFile = dir.filePath(QStringLiteral("f%1.f8").arg(c.lines)), rowsFile = dir.filePath(QStringLiteral("rows%1.f8").arg(c.lines));
        std::vector<double> scales;
        for (double f : freqs)
            scales.push_back(1 / f);  // cmor2.0-1.0 of scale s has its centre at 1 / s cycles per sample
        const QString scaleFile = dir.filePath(QStringLiteral("s%1.f8").arg(c.lines));
        if (!WriteDoubles(freqFile, freqs) || !WriteDoubles(scaleFile, scales)) {
            std::printf("the lines could not be written for the helper processes\n");
            return 1;
        }
        auto oursOnce = [&] {
            return bench::TimeOnce(
                [&] {
                    Fill(w, x, c.lines, c.minP, c.maxP);
                    CalcWavlet(w, nullptr);
                },
                nullptr, 1);
        };

        bench::THelperReference fft;
        if (!fft.Start(QStringLiteral(KELTOR_BENCH_DIR "/wavelet_fft.py"), {samples, freqFile, rowsFile})) {
            std::printf("FFT pair not run (python3 with NumPy is needed): %s\n", fft.Why().constData());
        } else {
            // Its rows against the engine's, every line and sample.
            CalcWavlet(w, nullptr);
            QFile rows(rowsFile);
            double worst = 0, top = 0;
            const bool written = fft.Ask("check") == "written" && rows.open(QIODevice::ReadOnly);
            const QByteArray bytes = written ? rows.readAll() : QByteArray();
            if (bytes.size() != qint64(c.lines) * 2 * kSamples * 8) {
                std::printf("%s: the FFT reference gave no rows %s\n", name.c_str(), fft.Why().constData());
                ++failures;
            } else {
                const double *r = reinterpret_cast<const double *>(bytes.constData());
                for (int k = 0; k < c.lines; ++k)
                    for (int part = 0; part < 2; ++part) {
                        const std::vector<double> &mine = part == 0 ? w.SinRows[std::size_t(k)] : w.CosRows[std::size_t(k)];
                        const double *theirs = r + (std::size_t(k) * 2 + std::size_t(part)) * kSamples;
                        for (int i = 0; i < kSamples; ++i) {
                            worst = std::max(worst, std::fabs(mine[std::size_t(i)] - theirs[i]));
                            top = std::max(top, std::fabs(theirs[i]));
                        }
                    }
                std::printf("  %s: engine and FFT reference differ by at most %.2g of the largest value\n", name.c_str(), worst / top);
                if (!(worst <= 1e-9 * top)) {
                    std::printf("  the rows DIFFER\n");
                    ++failures;
                } else {
                    bench::RunHelperPair((name + " / NumPy FFT, same kernel").c_str(), oursOnce, fft, 1, 9, "-");
                }
            }
        }
        for (const char *method : {"conv", "fft"}) {
            bench::THelperReference py;
            if (!py.Start(QStringLiteral(KELTOR_BENCH_DIR "/wavelet_pywt.py"), {samples, scaleFile, QString::fromLatin1(method)})) {
                std::printf("PyWavelets not run (python3 with python3-pywt is needed): %s\n", py.Why().constData());
                break;
            }
            bench::RunHelperPair((name + " / PyWavelets cmor " + method).c_str(), oursOnce, py, 1, 9,
                                 c.lines == 500 && std::strcmp(method, "conv") == 0 ? "0.1" : "-");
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
    return failures == 0 ? 0 : 1;
}
