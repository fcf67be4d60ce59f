#pragma once
// Whole-file writes made to fail for real, in a forked child: at their start and in their middle
// the file system refuses the next write (the file size limit is dropped to nothing, as a full disk
// refuses it, SIGXFSZ ignored); at their commit the write is stopped before the rename. The tests of
// every writer run the same three points and then look at the folder the child left.
#include "platform/WholeFile.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <csignal>
#include <functional>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace writefail {

enum class TPoint { Start, Middle, Commit };

struct TPointCase {
    TPoint Point;
    const char *Name;
};
inline constexpr TPointCase Points[] = {
    {TPoint::Start, "fails at the start"},
    {TPoint::Middle, "fails in the middle"},
    {TPoint::Commit, "fails at the commit"},
};

// The reason a write failed at that point tells the user.
inline QString ReasonAt(TPoint p)
{
    return p == TPoint::Commit ? QStringLiteral("запись прервана") : FileErrorReason(EFBIG);
}

// Runs `body` in a forked child after `prepare` (a file size limit, a step hook), with SIGXFSZ
// ignored, so that a write past the limit fails with EFBIG as a full disk fails it instead of
// ending the child. The child's exit status: 0 when body returned true, 1 when false, the code of
// an _exit of its own, 100 when it did not end normally.
inline int InChild(const std::function<void()> &prepare, const std::function<bool()> &body)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        if (prepare)
            prepare();
        ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

// A file size limit for the rest of the child: no file grows past `bytes` (RLIM_INFINITY: none).
inline void LimitFileSize(rlim_t bytes)
{
    if (bytes == RLIM_INFINITY)
        return;
    const rlimit r{bytes, bytes};
    ::setrlimit(RLIMIT_FSIZE, &r);
}

// Runs `body` in a child whose every whole-file write fails at `point`; the exit status as InChild.
inline int InChildWhoseWritesFail(TPoint point, const std::function<bool()> &body)
{
    return InChild(
        [point] {
            SetWriteStepHook([point](TWriteStep step, const QString &) {
                if ((point == TPoint::Start && step == TWriteStep::Opened) || (point == TPoint::Middle && step == TWriteStep::HalfWritten))
                    LimitFileSize(0);
                return !(point == TPoint::Commit && step == TWriteStep::Synced);
            });
        },
        body);
}

// Runs `body` in a child where no file may grow at all, whatever writes it (as on a full disk);
// the exit status as InChild.
inline int InChildWithNoRoom(const std::function<bool()> &body)
{
    return InChild([] { LimitFileSize(0); }, body);
}

// Every name in the folder, hidden ones too: a work file left behind is a fault.
inline QStringList Entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

inline QByteArray ReadBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

}  // namespace writefail
