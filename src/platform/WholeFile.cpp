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
    default:
        return QString::fromLocal8Bit(std::strerror(err));
    }
}

void SetWriteStepHook(std::function<bool(TWriteStep, const QString &path)> hook)
{
    std::lock_guard<std::mutex> lock(g_hookMutex);
    g_hook = std::move(hook);
}

bool WriteFileWhole(const QString &path, const QByteArray &bytes, QString *reason)
{
    const QFileInfo target(path);
    const QByteArray finalName = QFile::encodeName(target.absoluteFilePath());
    QByteArray work = QFile::encodeName(target.absolutePath() + QStringLiteral("/.~") + target.fileName()) + ".XXXXXX";
    if (target.fileName().isEmpty())
        return Fail(reason, FileErrorReason(ENOENT));

    const int fd = ::mkostemp(work.data(), O_CLOEXEC);
    if (fd < 0)
        return Fail(reason, FileErrorReason(errno));
    // The new file keeps the old one's permissions; a new one gets those of a plain new file.
    struct stat old {};
    if (::stat(finalName.constData(), &old) == 0) {
        ::fchmod(fd, old.st_mode & 07777);
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }

    auto abandon = [&](int err, const QString &text = QString()) {
        ::close(fd);
        ::unlink(work.constData());
        return Fail(reason, text.isEmpty() ? FileErrorReason(err) : text);
    };
    const QString interrupted = QStringLiteral("запись прервана");

    if (!Step(TWriteStep::Opened, path))
        return abandon(0, interrupted);
    int err = 0;
    const qsizetype half = bytes.size() / 2;
    if (!WriteAllBytes(fd, bytes.constData(), half, &err))
        return abandon(err);
    if (!Step(TWriteStep::HalfWritten, path))
        return abandon(0, interrupted);
    if (!WriteAllBytes(fd, bytes.constData() + half, bytes.size() - half, &err))
        return abandon(err);
    if (!Step(TWriteStep::Written, path))
        return abandon(0, interrupted);
    if (::fsync(fd) != 0)
        return abandon(errno);
    if (!Step(TWriteStep::Synced, path))
        return abandon(0, interrupted);
    if (::close(fd) != 0) {
        const int e = errno;
        ::unlink(work.constData());
        return Fail(reason, FileErrorReason(e));
    }
    if (::rename(work.constData(), finalName.constData()) != 0) {
        const int e = errno;
        ::unlink(work.constData());
        return Fail(reason, FileErrorReason(e));
    }
    // The rename itself made lasting: the folder's entry flushed too (a failure here loses nothing
    // already written, so it is not reported).
    const int dirFd = ::open(QFile::encodeName(target.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    Step(TWriteStep::Renamed, path);
    return true;
}
