// A rule loop of 20000 passes (ПОКА, arithmetic, assignment) run by the rule interpreter, beside
// the same loop in CPython (bench/rule_loop.py, a helper process that times its own runs, so the
// pipe is not counted), interleaved round by round; ours / reference with min and median.
// Build with -DKELTOR_BUILD_BENCH=ON, run bin/bench_rule_loop.
#include "HelperProcess.h"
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
    // Both sides must have done the whole loop: its sums, as the reference's.
    if (interpreter.GetNumVar(QStringLiteral("СУММА")) != 20000.0 * 20001.0 ||
        interpreter.GetNumVar(QStringLiteral("J")) != 20000.0 * 20001.0 - 20000.0 / 4) {
        std::printf("the rule loop gave S = %.17g, J = %.17g\n", interpreter.GetNumVar(QStringLiteral("СУММА")),
                    interpreter.GetNumVar(QStringLiteral("J")));
        return 1;
    }

    bench::THelperReference cpython;
    if (!cpython.Start(QStringLiteral(KELTOR_BENCH_DIR "/rule_loop.py"))) {
        std::printf("CPython pair not run (python3 is needed): %s\n", cpython.Why().constData());
        return 0;
    }
    const int repeat = 3, rounds = 15;
    auto ours = [&] { return bench::TimeOnce(runOnce, nullptr, repeat); };
    bench::PrintHeader();
    if (!bench::RunHelperPair("rule loop of 20000 passes vs CPython", ours, cpython, repeat, rounds, "3.0"))
        return 1;
    return 0;
}
