#pragma once
// The one way a file is replaced as a whole. The bytes go to a hidden work file beside the target
// (".~<name>.XXXXXX", which no archive listing takes), every write is checked, the work file is
// flushed to the disk, and only then renamed over the target. On any failure the target keeps its
// old bytes, the work file is removed, and the reason is returned in Russian for the user.
//
// A crash at any moment therefore leaves either the old file or the new one whole under the
// target's name (at worst a hidden work file beside it).
#include <QByteArray>
#include <QString>

#include <functional>

// The steps of a whole-file write, as the test hook sees them.
enum class TWriteStep {
    Opened,       // the work file exists, nothing written
    HalfWritten,  // half the bytes are in the work file
    Written,      // every byte written, not yet flushed
    Synced,       // flushed to the disk, not yet renamed
    Renamed,      // the target now holds the new bytes
};

// Writes `bytes` as the whole new contents of `path` (whose folder must exist). Returns true on
// success; otherwise false with `reason` (when given) telling the user why, e.g. "на диске нет
// места".
bool WriteFileWhole(const QString &path, const QByteArray &bytes, QString *reason = nullptr);

// The user's text for a failed file operation's errno (ENOSPC: "на диске нет места", ...); the
// system's own text for an errno it does not name.
QString FileErrorReason(int err);

// Tests: called at each step of every whole-file write, e.g. to _exit a child at a chosen step or
// to fail it (a hook that returns false makes the write fail there with `reason` "прервано").
// An empty function removes the hook.
void SetWriteStepHook(std::function<bool(TWriteStep, const QString &path)> hook);
