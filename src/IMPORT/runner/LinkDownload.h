#pragma once
// What a record download shares between the link window and the link runner: the window's
// progress controls (when a window is open), the dump files that record every reply of the
// device for a later replay through the dump-file port, the one output file of a record
// download, and the start and block callbacks that fill them.
#include "IMPORT/link/Link.h"

#include <QFile>
#include <QString>
#include <cstdint>

// The progress controls of the open link window; the window registers itself while it lives.
class TLinkProgressView {
public:
    virtual ~TLinkProgressView() = default;
    virtual void SetProgressRange(int minimum, int maximum) = 0;
    virtual void SetProgressPosition(int position) = 0;
    virtual void StepProgress() = 0;
    virtual int ProgressMaximum() const = 0;
    virtual void SetProgressTitle(const QString &text) = 0;
    virtual void SetProgressLabel(const QString &text) = 0;
};
extern TLinkProgressView *LinkWindowProgress;

// The dump state: on only while the window saves every reply to files. Record: -1 the
// identification (info.bin), 0 the record list (0.bin), otherwise a record's address.
struct TLinkDumpState {
    QString Dir;  // ends in "/"
    bool Dumping = false;
    std::int32_t Record = 0;
    qint64 Offset = 0;
};
extern TLinkDumpState LinkDump;
void ResetLinkDump();
QString LinkDumpPath();
// Nothing unless dumping: a new dump file of the current record begins with these bytes.
void LinkDumpStart(const std::uint8_t *data, int size);
// Nothing unless dumping: appends the bytes to the current dump file.
void LinkDumpWrite(const std::uint8_t *data, int size);

// The output file of a record download (open between its creation and its close).
extern QFile *LinkOutputFile;

// Record download callbacks: the start accepts a transfer with blocks of some length; a block
// appends its payload (without the 5-byte header and the checksum) to the output file; the
// titled form first names the record in the progress title. Each shows progress in the window
// and passes the reply to the dump files.
std::int32_t LinkDownloadStart(std::uint32_t d0, std::uint32_t d1, std::uint32_t d2);
std::int32_t LinkDownloadBlock(const std::uint8_t *reply, std::int32_t length, std::int32_t block);
std::int32_t LinkDownloadBlockTitled(const std::uint8_t *reply, std::int32_t length, std::int32_t block);
// Set by a block callback that could not write to the output file; the download clears it first.
extern bool LinkOutputFailed;
