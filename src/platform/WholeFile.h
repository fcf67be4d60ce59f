#pragma once
// The one way a file is replaced as a whole. The bytes go to a hidden work file beside the target
// (".~<name>.XXXXXX", which no archive listing takes), every write is checked, the work file is
// flushed to the disk, and only then renamed over the target. On any failure the target keeps its
// old bytes, the work file is removed, and the reason is returned in Russian for the user.
//
// A crash at any moment therefore leaves either the old file or the new one whole under the
// target's name (at worst a hidden work file beside it).
//
// A target that exists and is no regular file (a device such as /dev/full) cannot be replaced:
// it is written in place, and its write errors are reported the same way.
#include <QByteArray>
#include <QString>

#include <functional>

// The steps of a whole-file write, as the test hook sees them.
enum class TWriteStep {
    Opened,       // the work file exists, nothing written
    HalfWritten,  // half the bytes are in the work file (a streamed write: its first piece)
    Written,      // every byte written, not yet flushed
    Synced,       // flushed to the disk, not yet renamed
    Renamed,      // the target now holds the new bytes
};

// Writes `bytes` as the whole new contents of `path` (whose folder must exist). Returns true on
// success; otherwise false with `reason` (when given) telling the user why, e.g. "на диске нет
// места".
bool WriteFileWhole(const QString &path, const QByteArray &bytes, QString *reason = nullptr);

// A whole file written in pieces as it is made (a report that grows block by block), on the same
// terms as WriteFileWhole: the pieces go to the hidden work file, Commit() flushes it to the disk
// and renames it over the target. A stream destroyed without Commit(), or one whose Open, Write or
// Commit failed, removes its work file; the target keeps its old bytes.
class TWholeFileStream {
public:
    TWholeFileStream() = default;
    ~TWholeFileStream();
    TWholeFileStream(const TWholeFileStream &) = delete;
    TWholeFileStream &operator=(const TWholeFileStream &) = delete;

    // Makes the work file for `path` (whose folder must exist); false with `reason` when it cannot.
    bool Open(const QString &path, QString *reason = nullptr);
    // Appends bytes; false from the first failed write on (the reason comes with Commit).
    bool Write(const char *data, qsizetype size);
    bool Write(const QByteArray &bytes) { return Write(bytes.constData(), bytes.size()); }
    // Flushes and renames; false with `reason` when anything of the stream failed.
    bool Commit(QString *reason = nullptr);
    // Drops the work file; the target is left as it was.
    void Abandon();
    bool IsOpen() const { return fd_ >= 0; }

private:
    bool Fail(int err, const QString &text = QString());

    int fd_ = -1;
    bool inPlace_ = false;   // a special file written directly
    bool written_ = false;   // a piece was written (the HalfWritten step was seen)
    QString path_;
    QByteArray work_, final_;
    QString failure_;        // the reason of the first failure; empty while all is well
};

// The user's text for a failed file operation's errno (ENOSPC: "на диске нет места", ...); the
// system's own text for an errno it does not name.
QString FileErrorReason(int err);

// Tests: called at each step of every whole-file write, e.g. to _exit a child at a chosen step or
// to fail it (a hook that returns false makes the write fail there with `reason` "прервано").
// An empty function removes the hook.
void SetWriteStepHook(std::function<bool(TWriteStep, const QString &path)> hook);
