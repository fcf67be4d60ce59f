#pragma once
// A reference that runs in a helper process (NumPy, CPython): the script prints "ready" once it
// has set up, then answers every line "N" with the seconds one of N runs took; an empty line
// ends it. Paired with ours round by round, alternating which goes first, like RunPair.
#include "Paired.h"

#include <QFile>
#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <cstdio>

namespace bench {

class THelperReference {
public:
    // Starts the script under Debian's python3 (where its packages install), else the first on PATH.
    bool Start(const QString &script, const QStringList &args = {})
    {
        const QString interpreter = QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3");
        process_.start(interpreter, QStringList{script} + args);
        // The whole line: "ready" may come before its end of line.
        while (process_.state() != QProcess::NotRunning && !process_.canReadLine())
            if (!process_.waitForReadyRead(60000))
                break;
        if (process_.canReadLine() && process_.readLine().startsWith("ready"))
            return true;
        why_ = process_.readAllStandardError();
        process_.kill();
        process_.waitForFinished();
        return false;
    }
    ~THelperReference()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.write("\n");
        process_.closeWriteChannel();
        process_.waitForFinished(10000);
    }
    // Seconds of one of `repeat` runs in the helper; 0 when it gave no answer.
    double Time(int repeat)
    {
        process_.write(QByteArray::number(repeat) + "\n");
        while (!process_.canReadLine())
            if (!process_.waitForReadyRead(60000))
                return 0;
        return process_.readLine().trimmed().toDouble();
    }
    // The helper's one-line answer to a request line other than a count (its results, to be
    // compared before timing); empty when it gave none.
    QByteArray Ask(const QByteArray &request)
    {
        process_.write(request + "\n");
        while (!process_.canReadLine())
            if (!process_.waitForReadyRead(60000)) {
                why_ = process_.readAllStandardError();
                return {};
            }
        return process_.readLine().trimmed();
    }
    const QByteArray &Why() const { return why_; }

private:
    QProcess process_;
    QByteArray why_;
};

// Rounds of ours (seconds of one of `repeat` runs) beside the helper, each first in turn; prints
// the line (a round the helper gave no time for does not count). False when it gave none.
inline bool RunHelperPair(const char *work, const std::function<double()> &ours, THelperReference &reference, int repeat, int rounds,
                          const char *goal)
{
    ours();
    reference.Time(repeat);
    std::vector<double> a, b, ratio;
    for (int r = 0; r < rounds; ++r) {
        double x = 0, y = 0;
        if (r % 2 == 0) {
            x = ours();
            y = reference.Time(repeat);
        } else {
            y = reference.Time(repeat);
            x = ours();
        }
        if (!(y > 0))
            continue;
        a.push_back(x);
        b.push_back(y);
        ratio.push_back(x / y);
    }
    if (ratio.empty()) {
        std::printf("the helper process gave no times\n");
        return false;
    }
    std::printf("%-48s %12.4f %12.4f %9.2f %9.2f %6s\n", work, Median(a) * 1e3, Median(b) * 1e3, *std::min_element(ratio.begin(), ratio.end()),
                Median(ratio), goal);
    return true;
}

}  // namespace bench
