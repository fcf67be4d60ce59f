#pragma once
// Runs rule texts in a rule context of their own: an output file that exists, a signal manager
// on an optional measurement, the outermost interpreter.
#include "rules/Interpreter.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <memory>

namespace rulefixture {

inline QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void WriteRule(const QString &path, const QString &text)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(QStringEncoder("windows-1251").encode(text));
}

struct TRuleRun {
    QTemporaryDir dir;
    QString outFile = dir.filePath(QStringLiteral("userdiag.txt"));
    QString ruleFile = dir.filePath(QStringLiteral("main.rul"));
    std::unique_ptr<TSignalManager> signalManager;
    std::unique_ptr<TInterpreter> interpreter;
    QStringList errors;

    explicit TRuleRun(TRuleHost *host = nullptr, double v1 = 0, double v2 = 0, double v3 = 0, const QString &mtdFile = {})
    {
        QFile f(outFile);
        if (f.open(QIODevice::WriteOnly))
            f.close();
        signalManager = std::make_unique<TSignalManager>(host, 1, v1, v2, v3, ruleFile, mtdFile);
    }

    QString Path(const QString &name) const { return dir.filePath(name); }

    // Writes the rule file and runs it; the verdict (mrTrue, mrFalse, or mrClosed after an error).
    int Run(const QString &text)
    {
        WriteRule(ruleFile, text);
        interpreter = std::make_unique<TInterpreter>(nullptr, signalManager.get(), ruleFile, outFile);
        interpreter->OnError = [this](TInterpreter &, const QString &message) { errors << message; };
        return interpreter->Execute(rmRun);
    }

    QString Output() const { return QStringDecoder("windows-1251").decode(ReadAll(outFile)); }
};

}  // namespace rulefixture
