/*
 * Plays back recorded device replies in place of a live link. Command works out the record from
 * the frame, SelectRecord decides whether the current file goes on or another is due, and Read
 * opens that file when first needed and takes the next piece from ReadPos.
 */
#include "IMPORT/ports/FileLinkPort.h"

#include "IMPORT/link/Link.h"
#include "IMPORT/link/LinkLog.h"
#include "platform/PathNoCase.h"

TFileLinkPort::~TFileLinkPort() { CloseFile(); }

std::int32_t TFileLinkPort::Open(const TLinkParams &params)
{
    if (Opened)
        Close();
    Dir = params.FlashDir;
    ReadPos = 0;
    RecordNumber = 0;
    LastCommand = 0;
    lastRecord_ = 0;
    CloseFile();
    Opened = 1;
    return lrOk;
}

void TFileLinkPort::Close()
{
    CloseFile();
    TLinkPort::Close();
}

void TFileLinkPort::CloseFile() { file_.reset(); }

std::int32_t TFileLinkPort::Command(const std::uint8_t *frame, std::uint8_t *reply, int replyLength)
{
    const int command = frame[3];
    std::uint32_t record = 0;
    if (command == lcReadRecord) {
        // With 255 in the first word the second is the whole record number; otherwise the first is
        // the high half. Words 1 and 2 give 65538, so 65538.bin; words 255 and 2 give 2.bin.
        const std::uint16_t p2 = LinkGetWord(frame + 6);
        const std::uint16_t p3 = LinkGetWord(frame + 8);
        record = p2 == 255 ? p3 : std::uint32_t(p2) * 65536u + p3;
    }
    SelectRecord(command, record);
    return TLinkPort::Command(frame, reply, replyLength);
}

void TFileLinkPort::SelectRecord(int command, std::uint32_t record)
{
    // Repeating the same command and record keeps the file open, so successive reads move on
    // through it; a change makes Read start a new file at 0.
    if (std::uint32_t(command) != LastCommand || record != lastRecord_) {
        CloseFile();
        LastCommand = std::uint32_t(command);
        lastRecord_ = record;
        RecordNumber = std::int32_t(record);
    }
    if (command == lcIdentify)
        RecordNumber = -1;
}

QString TFileLinkPort::DumpFileName() const
{
    const QString name = RecordNumber == -1 ? QStringLiteral("info.bin") : QString::number(RecordNumber) + QStringLiteral(".bin");
    return FileInNoCase(Dir, name);
}

// Nothing is sent: the reply was already chosen by SelectRecord.
std::int32_t TFileLinkPort::Write(const std::uint8_t *, int) { return lrOk; }

std::int32_t TFileLinkPort::Read(std::uint8_t *buffer, int length)
{
    if (LinkStopped)
        return lrStopped;
    if (!ReplyLengthValid(length))
        return lrDataRead;
    if (!file_) {
        file_ = std::make_unique<QFile>(DumpFileName());
        if (!file_->open(QIODevice::ReadOnly)) {
            LinkLog()->warn("dump file {} cannot be read", file_->fileName().toStdString());
            file_.reset();
            return lrInternal;
        }
        ReadPos = 0;
    }
    if (!file_->seek(ReadPos))
        return lrInternal;
    const qint64 got = file_->read(reinterpret_cast<char *>(buffer), length);
    // A short read leaves ReadPos where it was, so the position only moves past complete pieces.
    if (got != length)
        return LinkStopped ? lrStopped : lrInternal;
    ReadPos += std::uint32_t(length);
    return CheckReply(buffer, length);
}
