/*
 * Replaces a file's contents through a stream: Open makes a work file, Write appends to it, Commit
 * flushes, closes and renames it, Abandon closes and deletes it. A descriptor in fd_ marks a
 * usable stream. A failed Write or Commit stores its text in failure_ and abandons the work, so
 * later calls stop at the fd_ check and Commit can still give the first reason. WriteFileWhole
 * drives one such stream, and one step hook, guarded by a mutex, serves all streams.
 */
#include "platform/WholeFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::mutex g_hookMutex;
std::function<bool(TWriteStep, const QString &)> g_hook;

// The hook is copied under the lock and called outside it, so a hook may itself call
// SetWriteStepHook without deadlock. With no hook set the step passes.
bool Step(TWriteStep step, const QString &path)
{
    std::function<bool(TWriteStep, const QString &)> hook;
    {
        std::lock_guard<std::mutex> lock(g_hookMutex);
        hook = g_hook;
    }
    return !hook || hook(step, path);
}

bool Fail(QString *reason, const QString &text)
{
    if (reason)
        *reason = text;
    return false;
}

// Writes every byte, going on after short writes and interrupted calls.
bool WriteAllBytes(int fd, const char *p, qsizetype n, int *err)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, p, size_t(n));
        if (w < 0) {
            if (errno == EINTR)
                continue;
            *err = errno;
            return false;
        }
        if (w == 0) {
            *err = EIO;
            return false;
        }
        p += w;
        n -= w;
    }
    return true;
}

}  // namespace

QString FileErrorReason(int err)
{
    switch (err) {
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("на диске нет места");
    case EFBIG:
        return QStringLiteral("файл превышает допустимый размер");
    case EACCES:
    case EPERM:
        return QStringLiteral("нет прав на запись в папку");
    case EROFS:
        return QStringLiteral("диск доступен только для чтения");
    case ENAMETOOLONG:
        return QStringLiteral("слишком длинное имя файла или папки");
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("папка не найдена");
    case EIO:
        return QStringLiteral("ошибка ввода-вывода диска");
    case EISDIR:
        return QStringLiteral("на месте файла находится папка");
    default:
        return QString::fromLocal8Bit(std::strerror(err));
    }
}

void SetWriteStepHook(std::function<bool(TWriteStep, const QString &path)> hook)
{
    std::lock_guard<std::mutex> lock(g_hookMutex);
    g_hook = std::move(hook);
}

namespace {
const QString &Interrupted()
{
    static const QString text = QStringLiteral("запись прервана");
    return text;
}
}  // namespace

TWholeFileStream::~TWholeFileStream() { Abandon(); }

// Open calls this too, so a reused stream first drops its unfinished work. Repeated calls do
// nothing, because the fields are cleared.
void TWholeFileStream::Abandon()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (!inPlace_ && !work_.isEmpty())
        ::unlink(work_.constData());
    work_.clear();
}

bool TWholeFileStream::Fail(int err, const QString &text)
{
    // The first reason is kept. err is a copy, so the close and unlink in Abandon cannot change
    // it.
    if (failure_.isEmpty())
        failure_ = text.isEmpty() ? FileErrorReason(err) : text;
    Abandon();
    return false;
}

bool TWholeFileStream::Open(const QString &path, QString *reason)
{
    Abandon();
    failure_.clear();
    written_ = false;
    inPlace_ = false;
    path_ = path;
    const QFileInfo target(path);
    // A path ending in "/" leaves no file name to replace.
    if (target.fileName().isEmpty())
        return ::Fail(reason, failure_ = FileErrorReason(ENOENT));
    final_ = QFile::encodeName(target.absoluteFilePath());

    struct stat old {};
    const bool exists = ::stat(final_.constData(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) {
        // A device or pipe is no file to replace: renaming over it would put a plain file in
        // its place.
        inPlace_ = true;
        fd_ = ::open(final_.constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd_ < 0)
            return ::Fail(reason, failure_ = FileErrorReason(errno));
    } else {
        // The work file lies in the target's own folder because rename cannot cross file systems.
        // mkostemp writes the unique name over the X's in work_, and Abandon and Commit use that
        // name.
        work_ = QFile::encodeName(target.absolutePath() + QStringLiteral("/.~") + target.fileName()) + ".XXXXXX";
        fd_ = ::mkostemp(work_.data(), O_CLOEXEC);
        if (fd_ < 0) {
            // Nothing was created, so no name may be left for Abandon to unlink.
            work_.clear();
            return ::Fail(reason, failure_ = FileErrorReason(errno));
        }
        // The new file keeps the old one's permissions; a new one gets those of a plain new file.
        if (exists) {
            ::fchmod(fd_, old.st_mode & 07777);
        } else {
            // The mask can be read only by setting it, so it is set to 0 and put back at once.
            // mkostemp gives access to the owner alone; with a mask of 022 the mode becomes 0644.
            const mode_t mask = ::umask(0);
            ::umask(mask);
            ::fchmod(fd_, 0666 & ~mask);
        }
    }
    if (!Step(TWriteStep::Opened, path_)) {
        Fail(0, Interrupted());
        return ::Fail(reason, failure_);
    }
    return true;
}

bool TWholeFileStream::Write(const char *data, qsizetype size)
{
    if (fd_ < 0) {
        if (failure_.isEmpty())
            failure_ = FileErrorReason(EBADF);
        return false;
    }
    int err = 0;
    if (!WriteAllBytes(fd_, data, size, &err))
        return Fail(err);
    if (!written_) {
        written_ = true;
        if (!Step(TWriteStep::HalfWritten, path_))
            return Fail(0, Interrupted());
    }
    return true;
}

bool TWholeFileStream::Commit(QString *reason)
{
    if (fd_ < 0)
        return ::Fail(reason, failure_.isEmpty() ? FileErrorReason(EBADF) : failure_);
    auto failed = [&](int err, const QString &text = QString()) {
        Fail(err, text);
        return ::Fail(reason, failure_);
    };
    if (!Step(TWriteStep::Written, path_))
        return failed(0, Interrupted());
    // A device written in place may have nothing to flush.
    if (::fsync(fd_) != 0 && !(inPlace_ && (errno == EINVAL || errno == EROFS || errno == ENOTSUP)))
        return failed(errno);
    if (!Step(TWriteStep::Synced, path_))
        return failed(0, Interrupted());
    // fd_ is cleared before the close, so that after a failed close Abandon does not close the
    // same number again, which might by then belong to another open file.
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0)
        return failed(errno);
    if (!inPlace_) {
        if (::rename(work_.constData(), final_.constData()) != 0)
            return failed(errno);
        work_.clear();
        // The rename itself made lasting: the folder's entry flushed too (a failure here loses
        // nothing already written, so it is not reported).
        const int dirFd = ::open(QFile::encodeName(QFileInfo(path_).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd >= 0) {
            ::fsync(dirFd);
            ::close(dirFd);
        }
    }
    // The target already has its new bytes, so the hook's answer is ignored.
    Step(TWriteStep::Renamed, path_);
    return true;
}

bool WriteFileWhole(const QString &path, const QByteArray &bytes, QString *reason)
{
    TWholeFileStream stream;
    if (!stream.Open(path, reason))
        return false;
    // Two pieces put the HalfWritten step in the middle: 5 bytes go as 2 and 3. A failed Write
    // needs no handling here, since Commit returns its stored reason.
    const qsizetype half = bytes.size() / 2;
    if (stream.Write(bytes.constData(), half))
        stream.Write(bytes.constData() + half, bytes.size() - half);
    return stream.Commit(reason);
}
