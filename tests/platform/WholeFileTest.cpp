#include "platform/WholeFile.h"
#include "support/WriteFailure.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void Put(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

using writefail::Entries;

QByteArray Bytes(int n, char fill)
{
    QByteArray b(n, fill);
    for (int i = 0; i < n; i += 97)
        b[i] = char('A' + i % 26);
    return b;
}

class WholeFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path;
    void SetUp() override { path = dir.filePath(QStringLiteral("UNIT_A.INF")); }
    void TearDown() override { SetWriteStepHook({}); }
};

TEST_F(WholeFileTest, ReplacesAndCreatesWholeFilesKeepingThePermissions)
{
    const QByteArray first = Bytes(300, 'x');
    QString reason = QStringLiteral("stale");
    ASSERT_TRUE(WriteFileWhole(path, first, &reason));
    EXPECT_EQ(ReadAll(path), first);

    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    const QByteArray second = Bytes(70000, 'y');  // above any write buffer
    ASSERT_TRUE(WriteFileWhole(path, second, &reason));
    EXPECT_EQ(ReadAll(path), second);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    ASSERT_TRUE(WriteFileWhole(path, QByteArray()));
    EXPECT_EQ(ReadAll(path), QByteArray());
    EXPECT_EQ(Entries(dir.path()), QStringList{QStringLiteral("UNIT_A.INF")});
}

// A write that fails at its start, in its middle or at its end leaves the old file byte for byte,
// no work file, and says why.
TEST_F(WholeFileTest, AFailedWriteKeepsTheOldBytesAndTellsWhy)
{
    const QByteArray old = Bytes(228, 'o');
    struct Case {
        const char *name;
        int newSize;
        rlim_t limit;          // bytes a file may hold in the child
        TWriteStep failAt;     // a step the hook fails (Renamed: none)
        const char *reason;
    } cases[] = {
        {"small write, disk full at once", 562, 0, TWriteStep::Renamed, "на диске нет места"},
        {"small write, disk full in the middle", 562, 300, TWriteStep::Renamed, "на диске нет места"},
        {"large write, disk full in the middle", 200000, 100000, TWriteStep::Renamed, "на диске нет места"},
        {"stopped before the flush", 562, RLIM_INFINITY, TWriteStep::Written, "запись прервана"},
        {"stopped before the rename", 562, RLIM_INFINITY, TWriteStep::Synced, "запись прервана"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Put(path, old);
        const int rc = writefail::InChild([&] { writefail::LimitFileSize(c.limit); }, [&] {
            const TWriteStep failAt = c.failAt;
            SetWriteStepHook([failAt](TWriteStep s, const QString &) { return s != failAt || failAt == TWriteStep::Renamed; });
            QString reason;
            const bool ok = WriteFileWhole(path, Bytes(c.newSize, 'n'), &reason);
            // EFBIG stands for a full disk here; the user's text for it differs.
            const QString expected = c.limit == RLIM_INFINITY ? QString::fromUtf8(c.reason) : FileErrorReason(EFBIG);
            return !ok && reason == expected;
        });
        EXPECT_EQ(rc, 0) << "the write did not fail with its reason";
        EXPECT_EQ(ReadAll(path), old);
        EXPECT_EQ(Entries(dir.path()), QStringList{QStringLiteral("UNIT_A.INF")});
    }
    EXPECT_EQ(FileErrorReason(ENOSPC), QStringLiteral("на диске нет места"));
}

TEST_F(WholeFileTest, AFolderThatCannotBeWrittenFailsWithItsReason)
{
    QString reason;
    EXPECT_FALSE(WriteFileWhole(dir.filePath(QStringLiteral("absent/UNIT_A.INF")), "x", &reason));
    EXPECT_EQ(reason, QStringLiteral("папка не найдена"));
    EXPECT_FALSE(WriteFileWhole(dir.filePath(QString(300, QLatin1Char('a'))), "x", &reason));
    EXPECT_EQ(reason, QStringLiteral("слишком длинное имя файла или папки"));
    if (::geteuid() != 0) {
        const QString ro = dir.filePath(QStringLiteral("ro"));
        ASSERT_TRUE(QDir().mkdir(ro));
        Put(ro + QStringLiteral("/UNIT_A.INF"), "old");
        ASSERT_EQ(::chmod(QFile::encodeName(ro).constData(), 0555), 0);
        EXPECT_FALSE(WriteFileWhole(ro + QStringLiteral("/UNIT_A.INF"), "new", &reason));
        EXPECT_EQ(reason, QStringLiteral("нет прав на запись в папку"));
        EXPECT_EQ(ReadAll(ro + QStringLiteral("/UNIT_A.INF")), QByteArray("old"));
        ::chmod(QFile::encodeName(ro).constData(), 0755);
    }
}

// A program killed at any step of a save leaves the old file or the new one whole under its name.
TEST_F(WholeFileTest, ACrashAtAnyStepLeavesTheOldOrTheNewFileWhole)
{
    const QByteArray old = Bytes(5245, 'o');
    const QByteArray fresh = Bytes(4096 + 777, 'n');
    const struct {
        TWriteStep step;
        bool newExpected;
    } steps[] = {{TWriteStep::Opened, false}, {TWriteStep::HalfWritten, false}, {TWriteStep::Written, false},
                 {TWriteStep::Synced, false}, {TWriteStep::Renamed, true}};
    for (const auto &s : steps) {
        SCOPED_TRACE(int(s.step));
        Put(path, old);
        const pid_t pid = ::fork();
        if (pid == 0) {
            const TWriteStep at = s.step;
            SetWriteStepHook([at](TWriteStep step, const QString &) {
                if (step == at)
                    ::_exit(42);
                return true;
            });
            WriteFileWhole(path, fresh);
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 42);
        EXPECT_EQ(ReadAll(path), s.newExpected ? fresh : old);
        // What a crash may leave beside it is hidden from every listing of the archive.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("UNIT_A.INF")});
        for (const QString &e : Entries(dir.path()))
            if (e != QLatin1String("UNIT_A.INF"))
                QFile::remove(dir.filePath(e));
    }
}

// A file made piece by piece: the target keeps its old bytes until the commit, whatever stops the
// stream before it (a full disk at its start or midway, a stop before the flush or the rename, a
// stream given up), and a stream that failed says why at its commit and leaves no work file.
TEST_F(WholeFileTest, AStreamedFileReplacesTheTargetOnlyAtItsCommit)
{
    const QByteArray old = Bytes(900, 'o');
    const QByteArray pieces[] = {Bytes(300, 'a'), Bytes(5000, 'b'), Bytes(1, 'c')};
    const QByteArray whole = pieces[0] + pieces[1] + pieces[2];

    Put(path, old);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    {
        TWholeFileStream stream;
        ASSERT_TRUE(stream.Open(path));
        for (const QByteArray &p : pieces)
            ASSERT_TRUE(stream.Write(p));
        EXPECT_EQ(ReadAll(path), old);
        EXPECT_EQ(Entries(dir.path()).size(), 2);  // the hidden work file beside it
        QString reason = QStringLiteral("stale");
        ASSERT_TRUE(stream.Commit(&reason));
    }
    EXPECT_EQ(ReadAll(path), whole);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(Entries(dir.path()), QStringList{QStringLiteral("UNIT_A.INF")});

    {
        TWholeFileStream abandoned;
        ASSERT_TRUE(abandoned.Open(path));
        ASSERT_TRUE(abandoned.Write(pieces[1]));
    }
    EXPECT_EQ(ReadAll(path), whole);
    EXPECT_EQ(Entries(dir.path()), QStringList{QStringLiteral("UNIT_A.INF")});

    struct Case {
        const char *name;
        rlim_t limit;       // bytes a file may hold in the child
        TWriteStep stopAt;  // a step the hook fails (Renamed: none)
        const char *reason;
    } cases[] = {
        {"disk full at once", 0, TWriteStep::Renamed, nullptr},
        {"disk full in the second piece", 1000, TWriteStep::Renamed, nullptr},
        {"disk full in the last piece", 5300, TWriteStep::Renamed, nullptr},
        {"stopped after the first piece", RLIM_INFINITY, TWriteStep::HalfWritten, "запись прервана"},
        {"stopped before the flush", RLIM_INFINITY, TWriteStep::Written, "запись прервана"},
        {"stopped before the rename", RLIM_INFINITY, TWriteStep::Synced, "запись прервана"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Put(path, old);
        const int rc = writefail::InChild([&] { writefail::LimitFileSize(c.limit); }, [&] {
            const TWriteStep stopAt = c.stopAt;
            SetWriteStepHook([stopAt](TWriteStep s, const QString &) { return s != stopAt || stopAt == TWriteStep::Renamed; });
            TWholeFileStream stream;
            if (!stream.Open(path))
                return false;
            for (const QByteArray &p : pieces)
                stream.Write(p);
            QString reason;
            const bool ok = stream.Commit(&reason);
            // EFBIG stands for a full disk here.
            return !ok && reason == (c.reason ? QString::fromUtf8(c.reason) : FileErrorReason(EFBIG));
        });
        EXPECT_EQ(rc, 0) << "the stream did not fail with its reason";
        EXPECT_EQ(ReadAll(path), old);
        EXPECT_EQ(Entries(dir.path()), QStringList{QStringLiteral("UNIT_A.INF")});
    }
}

// A target that is no regular file (here a pipe; a device such as /dev/full alike) is written in
// place: a rename over it would put a plain file where the pipe was.
TEST_F(WholeFileTest, ATargetThatIsNoRegularFileIsWrittenInPlace)
{
    const QString fifo = dir.filePath(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // A reader first, so that the writer's open does not wait for one.
    const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    QString reason;
    EXPECT_TRUE(WriteFileWhole(fifo, "through the pipe", &reason)) << reason.toStdString();
    TWholeFileStream stream;
    ASSERT_TRUE(stream.Open(fifo, &reason)) << reason.toStdString();
    ASSERT_TRUE(stream.Write(QByteArray(" and on")));
    EXPECT_TRUE(stream.Commit(&reason)) << reason.toStdString();

    char buf[64] = {};
    const ssize_t n = ::read(reader, buf, sizeof buf);
    ::close(reader);
    EXPECT_EQ(QByteArray(buf, int(std::max<ssize_t>(n, 0))), QByteArray("through the pipe and on"));
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(fifo).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(Entries(dir.path()), QStringList{QStringLiteral("pipe")});
}

}  // namespace
