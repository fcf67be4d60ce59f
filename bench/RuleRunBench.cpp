// A rule of 50 А() references to the harmonics of shaft 1 on a 65536-sample acceleration signal,
// run through the rule library on a level of the program's archive with the conversion engine
// (with the spectrum cache of a run), beside what the rule asks for done plainly outside our code:
// one velocity spectrum by the FFTW steps of bench/FftwVelocity.h and the largest line near each
// of the 50 harmonics, summed. The same run without the cache is timed too, to show what the cache
// saves. Build with -DKELTOR_BUILD_BENCH=ON (and FFTW 3), run bin/bench_rule_run.
#include "BenchLevels.h"
#if defined(KELTOR_BENCH_FFTW)
#include "FftwVelocity.h"
#endif
#include "Paired.h"
#include "archive/DBLevel.h"
#include "platform/IniFile.h"
#include "rules/Interpreter.h"
#include "signal/Preobr.h"
#include "signal/PreobrTable.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <cmath>
#include <memory>
#include <numbers>

namespace {

constexpr int kSamples = 65536;

std::unique_ptr<TDBLevel> Acceleration()
{
    return AccelerationLevel(kSamples, 25, 50);
}

class TOneDirection : public TRuleHost {
public:
    explicit TOneDirection(TDBLevel *d) : d_(d) {}
    TDBLevel *FindNapr(int point, int direction) override { return point == 1 && direction == 1 ? d_ : nullptr; }
    double GetRotFreq(int) override { return 25; }

private:
    TDBLevel *d_;
};

void Write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString table = dir.filePath(QStringLiteral("PREOBR.INI"));
    Write(table, "[SigSpc]\r\nAccVel=IntBpf\r\n[SpcSpc]\r\nAccVel=Int\r\n");
    LoadPreobrTable(TIniFile(table));
    InstallConversionEngine();

    const QString rule = dir.filePath(QStringLiteral("bench.rul"));
    QString text = QStringLiteral("X := 0\r\n");
    for (int k = 1; k <= 50; ++k)
        text += QStringLiteral("X := X + А(%1Г1):СПС(1В)\r\n").arg(k);
    Write(rule, QStringEncoder("windows-1251").encode(text));
    const QString method = dir.filePath(QStringLiteral("bench.mtd"));
    Write(method, QStringEncoder("windows-1251").encode(QStringLiteral("[Параметры]\r\nУровеньНаличияГармоники=5\r\n")));
    const QString out = dir.filePath(QStringLiteral("out.txt"));
    Write(out, QByteArray());

    auto direction = Acceleration();
    TOneDirection host(direction.get());
    TSignalManager signalManager(&host, 1, 0, 0, 0, rule, method);
    TInterpreter interpreter(nullptr, &signalManager, rule, out);
    int made = 0;
    auto run = [&](bool cache) {
        signalManager.SetCacheSpectra(cache);
        const int before = signalManager.SpectraMade();
        if (interpreter.Execute(rmRun) != mrFalse)
            std::printf("the rule failed: %s\n", qUtf8Printable(interpreter.Message));
        made = signalManager.SpectraMade() - before;
    };
    bench::PrintHeader();
    double plainSum = 0;
#if defined(KELTOR_BENCH_FFTW)
    std::vector<double> samples(kSamples);
    direction->LockBuffer();
    for (int i = 0; i < kSamples; ++i)
        samples[size_t(i)] = direction->GetY(i + 1);
    direction->UnlockBuffer();
    TFftwIntBpf velocity(samples.data(), kSamples, direction->Header.DX);
    auto plain = [&] {
        velocity.Run();
        const std::vector<double> &a = velocity.Amplitudes();
        const double df = 1 / (direction->Header.DX * kSamples);
        double sum = 0;
        for (int k = 1; k <= 50; ++k) {
            const int line = int(std::lround(k * 25 / df));
            double peak = 0;
            for (int l = std::max(0, line - 2); l <= std::min(int(a.size()) - 1, line + 2); ++l)
                peak = std::max(peak, a[size_t(l)]);
            sum += peak;
        }
        plainSum = sum;
    };
    bench::TPair p;
    p.work = "50 A() refs, 65536 samples / FFTW steps";
    p.ours = [&] { run(true); };
    p.reference = plain;
    p.rounds = 9;
    bench::RunPair(p);
#endif
    bench::TPair q;
    q.work = "50 A() refs, 65536 samples: cache / none";
    q.ours = [&] { run(true); };
    q.reference = [&] { run(false); };
    q.rounds = 5;
    bench::RunPair(q);
    run(true);
    std::printf("spectra computed per run: with the cache %d", made);
    run(false);
    std::printf(", without %d; X = %.6g (the plain sum %.6g)\n", made, interpreter.GetNumVar(QStringLiteral("X")), plainSum);
    return 0;
}
