// Damaged files are rejected with EFailOpenFile instead of being read out of bounds; open and
// hold counts stay consistent when opens fail; refused and failing writes leave the file readable
// as it was.
#include "archive/ZamerFile.h"
#include "ZamerTestFiles.h"
#include "fixtures/FailedWrites.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

using namespace zamertest;

namespace {

constexpr int kCh1 = 1260;

// Two channels; channel 1 a time signal of four samples with channel block 14; file block 6.
void MakeValidFile(const QString &path)
{
    auto z = TZamerFile::CreateNew(path, 2);
    TZamerChannelHeader h;
    h.SignalType = 2;
    h.Scale = 0.5;
    z->SetChannelHeader(1, h);
    const double s[] = {1.0, 2.0, 3.0, 4.0};
    z->WriteSamples(1, s, sizeof s);
    const QByteArray cal(1072, 'c');
    z->WriteChannelBlock(1, 14, cal.constData(), cal.size());
    const QByteArray note(16, 'n');
    z->WriteBlock(6, note.constData(), note.size());
}

// The message of the EFailOpenFile the call raises, as text that prints readably in failures.
std::string FailureOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const EFailOpenFile &e) {
        return e.Message.toStdString();
    }
    return "(nothing raised)";
}

std::string Text(const QString &s) { return s.toStdString(); }

// Limits the size of files this process may write; writes beyond it fail instead of killing it.
class TFileSizeLimit {
public:
    explicit TFileSizeLimit(rlim_t bytes)
    {
        old_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit l = saved_;
        l.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &l);
    }
    ~TFileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, old_);
    }

private:
    rlimit saved_{};
    void (*old_)(int) = nullptr;
};

}  // namespace

TEST(ZamerFileSafety, DamagedFilesAreRejected)
{
    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("good"));
    MakeValidFile(good);
    const QByteArray base = ReadAll(good);
    QByteArray oldBase = TBytes().At(0).Raw(QByteArray("Mv300\0", 6)).Size(1213).b;

    struct Row {
        const char *name;
        std::function<void(TBytes &)> damage;
        std::function<void(const QString &)> use;
        std::string message;
        bool old = false;
    };
    char buffer[2048];
    double samples[16];
    int size = 0;
    auto open = [](const QString &p) { TZamerFile z(p); };
    const std::vector<Row> rows = {
        {"header area cut short", [](TBytes &f) { f.b.truncate(1000); }, open, Text(ZamerMessages::Damaged)},
        {"signature only", [](TBytes &f) { f.b.truncate(6); }, open, Text(ZamerMessages::Damaged)},
        {"signature cut short", [](TBytes &f) { f.b.truncate(4); }, open, Text(ZamerMessages::WrongVersion)},
        {"empty file", [](TBytes &f) { f.b.clear(); }, open, Text(ZamerMessages::WrongVersion)},
        {"other version", [](TBytes &f) { f.b[4] = '2'; }, open, Text(ZamerMessages::WrongVersion)},
        {"signature without its zero", [](TBytes &f) { f.b[5] = 'x'; }, open, Text(ZamerMessages::WrongVersion)},
        {"directory entry past the end", [](TBytes &f) { f.At(960).Entry(6, quint32(f.b.size() - 4), 16); },
         [&](const QString &p) { TZamerFile(p).ReadBlock(6, buffer, sizeof buffer, size); }, Text(ZamerMessages::Damaged)},
        {"directory entry beyond 32 bits", [](TBytes &f) { f.At(960).Entry(6, 0xFFFFFFF0u, 1000); },
         [&](const QString &p) { TZamerFile(p).ReadBlock(6, buffer, sizeof buffer, size); }, Text(ZamerMessages::Damaged)},
        {"sample block of odd size", [](TBytes &f) { f.At(kCh1 + 88).U32(7); },
         [&](const QString &p) { TZamerFile(p).ReadSamples(1, samples, sizeof samples); }, Text(ZamerMessages::Damaged)},
        {"sample block past the end (read)", [](TBytes &f) { f.At(kCh1 + 88).U32(0x7FFFFFF0u); },
         [&](const QString &p) { TZamerFile(p).ReadSamples(1, samples, sizeof samples); }, Text(ZamerMessages::Damaged)},
        {"sample block past the end (size)", [](TBytes &f) { f.At(kCh1 + 88).U32(0xFFFFFFF0u); },
         [&](const QString &p) { TZamerFile(p).SamplesMemSize(1); }, Text(ZamerMessages::Damaged)},
        {"sample block past the end (raw)", [](TBytes &f) { f.At(kCh1 + 84).U32(0xFFFFFFF0u); },
         [&](const QString &p) {
             QByteArray raw;
             TZamerFile(p).ReadSamplesRaw(1, raw);
         },
         Text(ZamerMessages::Damaged)},
        {"channel block past the end", [](TBytes &f) { f.At(kCh1 + 92 + 2).U32(quint32(f.b.size() - 100)); },
         [&](const QString &p) { TZamerFile(p).ReadChannelBlock(1, 14, buffer, sizeof buffer, size); }, Text(ZamerMessages::Damaged)},
        {"channel count above the headers present", [](TBytes &f) { f.At(671).I16(10); },
         [](const QString &p) { TZamerFile(p).ChannelCount(); }, Text(ZamerMessages::Damaged)},
        {"negative channel count", [](TBytes &f) { f.At(671).I16(-1); },
         [](const QString &p) { TZamerFile(p).GetInfo(); }, Text(ZamerMessages::Damaged)},
        {"more unbound channels than channels", [](TBytes &f) { f.At(673).I16(3); },
         [](const QString &p) { TZamerFile(p).GetInfo(); }, Text(ZamerMessages::Damaged)},
        {"channel header cut off", [](TBytes &f) { f.b.truncate(kCh1 + 300); },
         [](const QString &p) {
             TZamerChannelHeader h;
             TZamerFile(p).GetChannelHeader(2, h);
         },
         Text(ZamerMessages::Damaged)},
        {"old version cut short", [](TBytes &f) { f.b.truncate(1212); }, open, Text(ZamerMessages::Damaged), true},
        {"old version channel count above the headers", [](TBytes &f) { f.At(628).U8(1); },
         [](const QString &p) { TZamerFile(p).GetInfo(); }, Text(ZamerMessages::Damaged), true},
    };
    for (const Row &r : rows) {
        TBytes f;
        f.b = r.old ? oldBase : base;
        r.damage(f);
        const QString path = dir.filePath(QString::fromLatin1(r.name));
        WriteAll(path, f.b);
        EXPECT_EQ(FailureOf([&] { r.use(path); }), r.message) << r.name;
    }
    // The undamaged bases read without complaint.
    EXPECT_EQ(FailureOf([&] {
                  TZamerFile z(good);
                  z.ReadBlock(6, buffer, sizeof buffer, size);
                  z.ReadSamples(1, samples, sizeof samples);
                  z.ReadChannelBlock(1, 14, buffer, sizeof buffer, size);
              }),
              "(nothing raised)");
    WriteAll(dir.filePath(QStringLiteral("old")), oldBase);
    EXPECT_EQ(TZamerFile(dir.filePath(QStringLiteral("old"))).ChannelCount(), 0);
}

TEST(ZamerFileSafety, MissingAndUncreatableFiles)
{
    QTemporaryDir dir;
    EXPECT_EQ(FailureOf([&] { TZamerFile z(dir.filePath(QStringLiteral("none"))); }), Text(ZamerMessages::NoFile));
    EXPECT_EQ(FailureOf([&] { TZamerFile z(dir.path()); }), Text(ZamerMessages::NoFile));
    EXPECT_EQ(FailureOf([&] { TZamerFile::CreateNew(dir.filePath(QStringLiteral("no/such/dir/M3040305.001")), 1); }),
              Text(ZamerMessages::CantCreate));
}

TEST(ZamerFileSafety, EntriesIntoTheHeaderAreaAreNeverWrittenOver)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("m"));
    MakeValidFile(path);
    TBytes f;
    f.b = ReadAll(path);
    // Block 6 claims the header area; a free entry carries stale numbers.
    f.At(960).Entry(6, 100, 500);
    f.At(970).Entry(0, 200, 500);
    WriteAll(path, f.b);
    {
        TZamerFile z(path);
        EXPECT_EQ(z.BlockSize(0), -1);  // free, whatever its numbers
        const QByteArray a(10, 'a');
        ASSERT_TRUE(z.WriteBlock(6, a.constData(), a.size()));
        ASSERT_TRUE(z.WriteBlock(9, a.constData(), a.size()));
    }
    const QByteArray after = ReadAll(path);
    EXPECT_EQ(after.left(960), f.b.left(960));
    EXPECT_EQ(after.size(), f.b.size() + 20);
    TZamerFile z(path);
    EXPECT_EQ(z.GetTitle().Name, path.left(80));
    char back[10];
    int size = 0;
    z.ReadBlock(9, back, sizeof back, size);
    EXPECT_EQ(size, 10);
}

TEST(ZamerFileSafety, OpenCountsStayConsistentWhenOpensFail)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("m"));
    MakeValidFile(path);
    const QByteArray bytes = ReadAll(path);
    TZamerFile z(path);
    QFile::remove(path);

    EXPECT_FALSE(z.OpenRead());
    EXPECT_FALSE(z.IsOpen());
    z.Close();
    z.Close();
    z.Hold();
    EXPECT_TRUE(z.IsHeld());
    EXPECT_FALSE(z.IsOpen());
    z.Release();
    EXPECT_FALSE(z.IsHeld());
    EXPECT_EQ(FailureOf([&] { z.GetTitle(); }), Text(ZamerMessages::CantRead));
    EXPECT_EQ(FailureOf([&] { z.SetTitle(TZamerTitle{}); }), Text(ZamerMessages::CantWrite));
    EXPECT_FALSE(z.IsOpen());

    // The file is back: the counts were never driven below zero, so opens work again.
    WriteAll(path, bytes);
    EXPECT_TRUE(z.OpenRead());
    EXPECT_TRUE(z.IsOpen());
    z.Close();
    EXPECT_FALSE(z.IsOpen());
    EXPECT_EQ(z.ChannelCount(), 2);
    EXPECT_FALSE(z.IsOpen());
}

TEST(ZamerFileSafety, ReadOnlyFilesRefuseWrites)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("m"));
    MakeValidFile(path);
    const QByteArray bytes = ReadAll(path);
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    TZamerFile z(path);
    EXPECT_TRUE(z.IsReadOnly());
    EXPECT_EQ(FailureOf([&] { z.OpenWrite(); }), "Can't open for write \"read only\" file");
    EXPECT_FALSE(z.IsOpen());
    const char data[4] = {};
    EXPECT_EQ(FailureOf([&] { z.WriteBlock(6, data, 4); }), Text(ZamerMessages::ReadOnly));
    EXPECT_EQ(FailureOf([&] { z.SetTechParam(70, 1.0); }), Text(ZamerMessages::ReadOnly));
    EXPECT_FALSE(z.IsOpen());
    EXPECT_EQ(ReadAll(path), bytes);
    EXPECT_EQ(z.ChannelCount(), 2);  // reading goes on
}

// The right to write is asked when the write comes: a file made read-only after it was opened
// for reading refuses the write that follows, and one made writable again takes it.
TEST(ZamerFileSafety, TheRightToWriteIsAskedAtTheFirstWrite)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("m"));
    MakeValidFile(path);
    const QByteArray bytes = ReadAll(path);
    TZamerFile z(path, true);
    EXPECT_EQ(z.ChannelCount(), 2);
    QFile::setPermissions(path, QFileDevice::ReadOwner);
    EXPECT_EQ(FailureOf([&] { z.SetTechParam(70, 1.0); }), Text(ZamerMessages::ReadOnly));
    EXPECT_TRUE(z.IsReadOnly());
    EXPECT_EQ(ReadAll(path), bytes);

    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    TZamerFile w(path);
    EXPECT_TRUE(w.SetTechParam(70, 1.0));
    EXPECT_FALSE(w.IsReadOnly());
    double v = 0;
    EXPECT_TRUE(TZamerFile(path).GetTechParam(70, v));
    EXPECT_DOUBLE_EQ(v, 1.0);
}

// A file read with its header area tells the right to write as it was while it was open, for the
// level tree; a file opened without it leaves the question for later.
TEST(ZamerFileSafety, TheRightToWriteAsTheOpenFileGaveIt)
{
    QTemporaryDir dir;
    struct TCase {
        const char *Name;
        QFileDevice::Permissions Permissions;
        bool KeepHead, Known, ReadOnly;
    };
    const QFileDevice::Permissions writable = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const TCase cases[] = {
        {"writable", writable, true, true, false},
        {"read-only", QFileDevice::ReadOwner, true, true, true},
        {"without the header area", QFileDevice::ReadOwner, false, false, false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = dir.filePath(QString::fromLatin1(c.Name));
        MakeValidFile(path);
        QFile::setPermissions(path, c.Permissions);
        bool known = !c.Known;
        const TZamerFile z(path, c.KeepHead);
        EXPECT_EQ(z.ReadOnlyAtOpen(known), c.ReadOnly);
        EXPECT_EQ(known, c.Known);
        EXPECT_EQ(z.IsReadOnly(), !(c.Permissions & QFileDevice::WriteOwner));
    }
}

TEST(ZamerFileSafety, OneWriterAtATimeAndHoldKeepsTheHandle)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("m"));
    MakeValidFile(path);
    TZamerFile a(path);
    TZamerFile b(path);

    a.Hold();
    EXPECT_TRUE(a.IsOpen());
    TZamerTitle t = a.GetTitle();
    t.Name = QStringLiteral("first");
    a.SetTitle(t);  // reopens for writing inside the hold, and stays so
    EXPECT_TRUE(a.IsOpen());

    // Readers still read; a second writer is kept out and its write reported.
    EXPECT_EQ(b.ChannelCount(), 2);
    EXPECT_FALSE(b.OpenWrite());
    EXPECT_FALSE(b.IsOpen());
    TZamerTitle other = t;
    other.Name = QStringLiteral("second");
    EXPECT_EQ(FailureOf([&] { b.SetTitle(other); }), Text(ZamerMessages::CantWrite));
    EXPECT_FALSE(b.IsOpen());

    a.Release();
    EXPECT_FALSE(a.IsOpen());
    b.SetTitle(other);
    EXPECT_EQ(TZamerFile(path).GetTitle().Name, QStringLiteral("second"));

    // Freeing a held object lets the file go.
    {
        auto c = std::make_unique<TZamerFile>(path);
        c->Hold();
        c->SetTechParam(70, 50.0);
    }
    EXPECT_TRUE(b.OpenWrite());
    b.Close();
}

TEST(ZamerFileSafety, CreationThatCannotCompleteLeavesNoFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("M3040305.001"));
    {
        TFileSizeLimit limit(1500);  // the empty two-channel file needs 1750 bytes
        EXPECT_EQ(FailureOf([&] { TZamerFile::CreateNew(path, 2); }), Text(ZamerMessages::CantCreate));
    }
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(failed_writes::Entries(dir.path()), QStringList());  // no work file either
}

// Runs body in a child that the system kills (SIGXFSZ, not ignored) at its first write past
// `limit` bytes of a file: a crash part way through a save. True when the child died so.
bool KilledPastLimit(rlim_t limit, const std::function<void()> &body)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_DFL);
        const rlimit r{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &r);
        body();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ;
}

// A program killed at any write of a new measurement leaves nothing under its name (or the file
// it was to replace as it was); what it leaves is hidden from every listing of the archive.
TEST(ZamerFileSafety, ACrashWhileANewMeasurementIsWrittenLeavesNoHalfFile)
{
    for (const bool replacing : {false, true})
        for (const rlim_t limit : {rlim_t(0), rlim_t(10), rlim_t(300), rlim_t(1000), rlim_t(1700)}) {
            SCOPED_TRACE(std::string(replacing ? "replacing, " : "new, ") + std::to_string(limit));
            QTemporaryDir dir;
            const QString path = dir.filePath(QStringLiteral("M3040305.001"));
            QByteArray old;
            if (replacing) {
                MakeValidFile(path);
                old = ReadAll(path);
            }
            ASSERT_TRUE(KilledPastLimit(limit, [&] { TZamerFile::CreateNew(path, 2); }));
            EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), replacing ? QStringList{"M3040305.001"} : QStringList());
            if (replacing) {
                EXPECT_EQ(ReadAll(path), old);
                EXPECT_EQ(TZamerFile(path).BlockSize(6), 16);
            }
        }
}

// A block that grows is written behind the data before the directory or channel header points
// to it: a program killed while it is written leaves the old block valid.
TEST(ZamerFileSafety, ACrashWhileABlockGrowsLeavesTheOldBlockValid)
{
    const QByteArray big(4096, 'b');
    const std::vector<double> many(1000, 1.0);
    const struct {
        const char *name;
        std::function<void(TZamerFile &)> write;
    } writes[] = {
        {"file block", [&](TZamerFile &z) { z.WriteBlock(6, big.constData(), big.size()); }},
        {"channel block", [&](TZamerFile &z) { z.WriteChannelBlock(1, 14, big.constData(), big.size()); }},
        {"samples", [&](TZamerFile &z) { z.WriteSamples(1, many.data(), int(many.size() * 8)); }},
    };
    for (const auto &w : writes) {
        SCOPED_TRACE(w.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("m"));
        MakeValidFile(path);
        const qint64 size = ReadAll(path).size();
        ASSERT_TRUE(KilledPastLimit(rlim_t(size + 100), [&] {
            TZamerFile z(path);
            w.write(z);
        }));
        TZamerFile z(path);
        char note[16];
        int got = 0;
        z.ReadBlock(6, note, sizeof note, got);
        EXPECT_EQ(QByteArray(note, got), QByteArray(16, 'n'));
        double s[4] = {};
        ASSERT_EQ(z.ReadSamples(1, s, sizeof s), 4);
        EXPECT_EQ(s[3], 4.0);
        QByteArray cal(1072, '\0');
        z.ReadChannelBlock(1, 14, cal.data(), cal.size(), got);
        EXPECT_EQ(cal.left(got), QByteArray(1072, 'c'));
    }
}

TEST(ZamerFileSafety, FailedAppendsLeaveTheOldBlocksValid)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("m"));
    MakeValidFile(path);
    const qint64 size = ReadAll(path).size();
    const QByteArray big(4096, 'b');
    std::vector<double> many(1000, 1.0);
    {
        TFileSizeLimit limit(rlim_t(size + 100));
        TZamerFile z(path);
        EXPECT_EQ(FailureOf([&] { z.WriteBlock(6, big.constData(), big.size()); }), Text(ZamerMessages::CantWrite));
        EXPECT_EQ(z.BlockSize(6), 16);
        EXPECT_EQ(FailureOf([&] { z.WriteSamples(1, many.data(), int(many.size() * 8)); }), Text(ZamerMessages::CantWrite));
        EXPECT_EQ(FailureOf([&] { z.WriteChannelBlock(1, 14, big.constData(), big.size()); }), Text(ZamerMessages::CantWrite));
        EXPECT_FALSE(z.IsOpen());
    }
    TZamerFile z(path);
    EXPECT_EQ(z.BlockSize(6), 16);
    char note[16];
    int got = 0;
    z.ReadBlock(6, note, sizeof note, got);
    EXPECT_EQ(QByteArray(note, got), QByteArray(16, 'n'));
    double s[4] = {};
    ASSERT_EQ(z.ReadSamples(1, s, sizeof s), 4);
    EXPECT_EQ(s[3], 4.0);
    EXPECT_EQ(z.ChannelBlockSize(1, 14), 1072);
}
