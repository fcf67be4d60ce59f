/*
 * Carries the replies of a record download to the progress view, the dump files and the output
 * file. The start callback sets the progress range and begins a dump file with its three dwords;
 * each block callback then steps the progress, appends the whole reply to the dump and writes the
 * payload to the output file. The callbacks share the globals below, so these must be set before
 * the transfer starts; a null view or file is passed over.
 */
#include "IMPORT/runner/LinkDownload.h"

#include "IMPORT/link/LinkLog.h"
#include "IMPORT/link/LinkTexts.h"
#include "core/Helpers.h"

#include <QDir>

TLinkProgressView *LinkWindowProgress = nullptr;
TLinkDumpState LinkDump;
QFile *LinkOutputFile = nullptr;
bool LinkOutputFailed = false;

namespace {
QString LoadingText(int a, int b)
{
    QString text = LinkText(QStringLiteral("LoadDlg"), QStringLiteral("LoadDlgCaptionLoading"));
    const int first = text.indexOf(QLatin1String("%d"));
    // The first number replaces its placeholder before the second search, so that search finds the
    // next one: "%d / %d" with 3 and 10 gives "3 / 10". A text without placeholders comes back
    // unchanged.
    if (first >= 0)
        text.replace(first, 2, QString::number(a));
    const int second = text.indexOf(QLatin1String("%d"));
    if (second >= 0)
        text.replace(second, 2, QString::number(b));
    return text;
}

// Lowest byte first: 0x00050100 is stored as 00 01 05 00.
void PutDword(std::uint8_t *p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = std::uint8_t(v >> (8 * i));
}
}  // namespace

void ResetLinkDump() { LinkDump = TLinkDumpState{}; }

QString LinkDumpPath()
{
    return LinkDump.Dir + (LinkDump.Record == -1 ? QStringLiteral("info.bin") : QString::number(LinkDump.Record) + QStringLiteral(".bin"));
}

void LinkDumpStart(const std::uint8_t *data, int size)
{
    if (!LinkDump.Dumping)
        return;
    // With the old file gone, LinkDumpWrite finds none and sets the offset back to 0.
    const QString path = LinkDumpPath();
    if (QFile::exists(path) && !QFile::remove(path))
        LinkLog()->error("dump file {} not deleted", path.toStdString());
    LinkDumpWrite(data, size);
}

void LinkDumpWrite(const std::uint8_t *data, int size)
{
    if (!LinkDump.Dumping || size <= 0)
        return;
    QFile file(LinkDumpPath());
    if (!file.exists())
        LinkDump.Offset = 0;
    // ReadWrite keeps the bytes already dumped; WriteOnly alone would truncate the file at each
    // block.
    if (!file.open(QIODevice::ReadWrite)) {
        LinkLog()->error("dump file {} not opened: {}", file.fileName().toStdString(), file.errorString().toStdString());
        return;
    }
    if (!file.seek(LinkDump.Offset) || file.write(reinterpret_cast<const char *>(data), size) != size) {
        LinkLog()->error("dump file {}: {} bytes not written at {}", file.fileName().toStdString(), size, LinkDump.Offset);
        return;
    }
    // Moves on only after a full write, so the next piece overwrites one that failed.
    LinkDump.Offset += size;
}

std::int32_t LinkDownloadStart(std::uint32_t d0, std::uint32_t d1, std::uint32_t d2)
{
    const int blocks = int(d1 >> 16);
    const int length = int(d2 & 0xFFFF);
    if (LinkWindowProgress) {
        // The maximum is one above the block count; LinkDownloadBlock subtracts 1 again for its
        // label.
        LinkWindowProgress->SetProgressRange(1, blocks + 1);
        LinkWindowProgress->SetProgressPosition(1);
    }
    const std::int32_t accepted = blocks != 0 && length != 0 ? lrOk : 0;
    if (LinkWindowProgress) {
        LinkWindowProgress->SetProgressTitle(LoadingText(0, 0));
        LinkWindowProgress->SetProgressLabel(LinkText(QStringLiteral("LoadDlg"), QStringLiteral("LoadDlgLabelWiat")));
        std::uint8_t reply[kLinkShortReplySize];
        PutDword(reply, d0);
        PutDword(reply + 4, d1);
        PutDword(reply + 8, d2);
        LinkDumpStart(reply, kLinkShortReplySize);
    }
    return accepted;
}

std::int32_t LinkDownloadBlock(const std::uint8_t *reply, std::int32_t length, std::int32_t block)
{
    try {
        if (LinkWindowProgress) {
            LinkWindowProgress->SetProgressLabel(LoadingText(block, LinkWindowProgress->ProgressMaximum() - 1));
            LinkWindowProgress->StepProgress();
            LinkDumpWrite(reply, length);
        }
        if (LinkOutputFile && LinkOutputFile->isOpen()) {
            const std::int32_t payload = length - kLinkBlockOverhead;
            if (payload > 0 &&
                LinkOutputFile->write(reinterpret_cast<const char *>(reply + kLinkBlockHeaderSize), payload) != payload) {
                LinkLog()->error("block {} not written to {}", block, LinkOutputFile->fileName().toStdString());
                LinkOutputFailed = true;
                return 0;
            }
        }
        PumpEvents();
    } catch (const std::exception &e) {
        // An exception becomes a refused block, with the same flag and result as a failed write.
        LinkLog()->error("download block {}: {}", block, e.what());
        LinkOutputFailed = true;
        return 0;
    }
    return lrOk;
}

std::int32_t LinkDownloadBlockTitled(const std::uint8_t *reply, std::int32_t length, std::int32_t block)
{
    // Only block 1 holds the two dwords read here, type and number, and only when its payload has
    // at least 8 bytes. Number 7 shows as "007" for types 0, 3 and 12, and as "7" for the others.
    if (block == 1 && LinkWindowProgress && length >= kLinkBlockOverhead + 8) {
        const std::uint8_t *payload = reply + kLinkBlockHeaderSize;
        const std::uint32_t type = LinkGetDword(payload);
        const std::uint32_t number = LinkGetDword(payload + 4);
        const QString kind = LinkObject ? LinkRecordTypeName(LinkObject->DeviceInfo.Kind(), type) : QString();
        const QString n = type == 0 || type == 3 || type == 12 ? QStringLiteral("%1").arg(number, 3, 10, QLatin1Char('0'))
                                                               : QString::number(number);
        LinkWindowProgress->SetProgressTitle(kind + QStringLiteral(" №") + n);
    }
    return LinkDownloadBlock(reply, length, block);
}
