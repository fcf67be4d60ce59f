#pragma once
// Shared pieces of the fuzz targets: every reader under test takes a file name, so each input is
// written to a file of the target's own scratch folder (in memory where the system has one).
#include "archive/FailOpenFile.h"
#include "core/Log.h"
#include "platform/Abort.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QtGlobal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <spdlog/logger.h>
#include <unistd.h>

namespace fuzz {

// A failed property: the input is a finding.
[[noreturn]] inline void Fail(const char *what)
{
    std::fprintf(stderr, "property failed: %s\n", what);
    std::abort();
}

#define FUZZ_CHECK(cond)            \
    do {                            \
        if (!(cond))                \
            ::fuzz::Fail(#cond);    \
    } while (0)

// The folder for this process's files, made once; the program log and Qt's messages are
// silenced, a refusal is no finding and printing it would only slow the run down.
inline QString *&ScratchDirKept()
{
    static QString *dir = nullptr;  // never freed: removed at exit, after other statics may be gone
    return dir;
}

inline const QString &ScratchDir()
{
    static const QString dir = [] {
        ProgramLog().set_level(spdlog::level::off);
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
        const QString base = QDir("/dev/shm").exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
        const QString d = base + QStringLiteral("/keltor-fuzz-%1").arg(::getpid());
        QDir().mkpath(d);
        ScratchDirKept() = new QString(d);
        std::atexit([] { QDir(*ScratchDirKept()).removeRecursively(); });
        return d + u'/';
    }();
    return dir;
}

inline void WriteFile(const QString &path, const char *data, qsizetype size)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        Fail("cannot write the scratch file");
    if (size > 0 && f.write(data, size) != size)
        Fail("cannot write the scratch file");
}

inline void WriteFile(const QString &path, const QByteArray &bytes) { WriteFile(path, bytes.constData(), bytes.size()); }

// Runs one operation; the refusals a damaged file may cause (EFailOpenFile, the silent abort)
// are expected, anything else escapes and is a finding.
template <class F>
void Try(F &&f)
{
    try {
        f();
    } catch (const EFailOpenFile &) {
    } catch (const EAbort &) {
    }
}

}  // namespace fuzz
