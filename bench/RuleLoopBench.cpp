// A rule loop of 20000 passes (ПОКА, arithmetic, assignment) run by the rule interpreter, beside
// the same loop in CPython (bench/rule_loop.py, a helper process that times its own runs, so the
// pipe is not counted), interleaved round by round; ours / reference with min and median.
// Build with -DKELTOR_BUILD_BENCH=ON, run bin/bench_rule_loop.
#include "Paired.h"
#include "rules/Interpreter.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

class TNoMeasurement : public TRuleHost {
public:
    TDBLevel *FindNapr(int, int) override { return nullptr; }
    double GetRotFreq(int) override { return 25; }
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
    const QString rule = dir.filePath(QStringLiteral("loop.rul"));
    Write(rule, QStringEncoder("windows-1251").encode(QStringLiteral(
        "N := 0\r\nСУММА := 0\r\nJ := 0\r\n"
        "ПОКА N < 20000\r\n"
        "  N := N + 1\r\n"
        "  СУММА := СУММА + N * 2\r\n"
        "  J := СУММА - N / 4\r\n"
        "КОНЕЦПОКА\r\n")));
    const QString method = dir.filePath(QStringLiteral("loop.mtd"));
    Write(method, QByteArray("[x]\r\n"));
    const QString out = dir.filePath(QStringLiteral("out.txt"));
    Write(out, QByteArray());
    TNoMeasurement host;
    TSignalManager signalManager(&host, 1, 0, 0, 0, rule, method);
    TInterpreter interpreter(nullptr, &signalManager, rule, out);
    auto runOnce = [&] {
        if (interpreter.Execute(rmRun) != mrFalse)
            std::printf("the rule failed: %s\n", qUtf8Printable(interpreter.Message));
    };
    runOnce();
    if (interpreter.GetNumVar(QStringLiteral("СУММА")) != 20000.0 * 20001.0) {
        std::printf("the rule loop gave S = %.17g\n", interpreter.GetNumVar(QStringLiteral("СУММА")));
        return 1;
    }

    QProcess python;
    const QString interpreterPath = QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3");
    python.start(interpreterPath, {QStringLiteral(KELTOR_BENCH_DIR "/rule_loop.py")});
    if (!python.waitForReadyRead(60000) || !python.readLine().startsWith("ready")) {
        std::printf("CPython pair not run (python3 is needed): %s\n", python.readAllStandardError().constData());
        return 0;
    }
    const int repeat = 3, rounds = 15;
    auto cpython = [&]() -> double {
        python.write(QByteArray::number(repeat) + "\n");
        while (!python.canReadLine())
            if (!python.waitForReadyRead(60000))
                return 0;
        return python.readLine().trimmed().toDouble();
    };
    auto ours = [&] { return bench::TimeOnce(runOnce, nullptr, repeat); };
    std::vector<double> a, b, ratio;
    for (int r = 0; r < rounds; ++r) {
        double x = 0, y = 0;
        if (r % 2 == 0) {
            x = ours();
            y = cpython();
        } else {
            y = cpython();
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
    bench::PrintHeader();
    if (ratio.empty()) {
        std::printf("the helper process gave no times\n");
        return 1;
    }
    std::printf("%-48s %12.4f %12.4f %9.2f %9.2f %6s\n", "rule loop of 20000 passes vs CPython", bench::Median(a) * 1e3,
                bench::Median(b) * 1e3, *std::min_element(ratio.begin(), ratio.end()), bench::Median(ratio), "3.0");
    return 0;
}
