/*
 * Runs the session with a device: opens the port that LinkParams names, sends commands and moves
 * data in numbered blocks. Commands go through SendCommand, which retries them. Block reads and
 * writes build on it: a start reply tells the block size, then the blocks follow one by one, with
 * the caller's callbacks told of the progress. A transfer needs a port that was opened beforehand
 * and is still of the type LinkParams names. LinkInit and LinkDone count the users of the one
 * shared object, and the LinkStopped flag, tested between exchanges, ends a running transfer with
 * lrStopped.
 */
#include "IMPORT/link/Link.h"

#include "IMPORT/link/LinkLog.h"
#include "IMPORT/link/LinkTexts.h"
#include "IMPORT/ports/ComLinkPort.h"
#include "IMPORT/ports/EthernetLinkPort.h"
#include "IMPORT/ports/FileLinkPort.h"
#include "IMPORT/ports/LptLinkPort.h"
#include "IMPORT/ports/UsbLinkPort.h"
#include "core/Helpers.h"
#include "platform/IniFile.h"

#include <QCoreApplication>
#include <cstring>
#include <exception>

std::uint8_t LinkStopped = 0;
TLinkClass *LinkObject = nullptr;

namespace {

// Lets the event loop run between exchanges, so a handler may call LinkStop in the middle of a
// transfer. Without an application object it does nothing.
void PumpMessages()
{
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

std::span<const std::uint8_t> Bytes(const std::uint8_t *p, int n) { return {p, std::size_t(std::max(n, 0))}; }

// Must know the same port types as MakePort. A type missing here would make OpenPort replace the
// port at each call and PortMatches refuse each transfer.
bool IsPortOf(const TLinkPort *port, std::uint8_t status)
{
    switch (status) {
    case lpCom: return dynamic_cast<const TComLinkPort *>(port) != nullptr;
    case lpLpt: return dynamic_cast<const TLptLinkPort *>(port) != nullptr;
    case lpUsb: return dynamic_cast<const TUsbLinkPort *>(port) != nullptr;
    case lpEthernet: return dynamic_cast<const TEthernetLinkPort *>(port) != nullptr;
    case lpFiles: return dynamic_cast<const TFileLinkPort *>(port) != nullptr;
    default: return false;
    }
}

std::unique_ptr<TLinkPort> MakePort(std::uint8_t status)
{
    switch (status) {
    case lpCom: return std::make_unique<TComLinkPort>();
    case lpLpt: return std::make_unique<TLptLinkPort>();
    case lpUsb: return std::make_unique<TUsbLinkPort>();
    case lpEthernet: return std::make_unique<TEthernetLinkPort>();
    case lpFiles: return std::make_unique<TFileLinkPort>();
    default: return nullptr;
    }
}

}  // namespace

TLink::TLink() : Records(kLinkMaxRecords), BlockBuffer(kLinkBlockBufferSize) {}

TLink::~TLink()
{
    if (Port)
        Port->Close();
}

std::int32_t TLink::OpenPort()
{
    const std::uint8_t status = LinkParams.Status;
    // Tested before the present port is touched, so an unknown type leaves that port as it was.
    if (status > lpFiles) {
        LinkLog()->error("port type {} is unknown", status);
        return lrInitPort;
    }
    // A port object of the right type is kept and opened again; one of another type is closed and
    // replaced.
    if (Port && !IsPortOf(Port.get(), status)) {
        Port->Close();
        Port.reset();
    }
    if (!Port)
        Port = MakePort(status);
    const std::int32_t r = Port->Open(LinkParams);
    LinkLog()->info("open port type {}: {}", status, r);
    return r;
}

void TLink::ClosePort()
{
    if (Port)
        Port->Close();
}

void TLink::ReleasePort()
{
    ClosePort();
    Port.reset();
}

bool TLink::PortMatches() const { return Port && IsPortOf(Port.get(), LinkParams.Status); }

std::int32_t TLink::Identify()
{
    std::int32_t r = OpenPort();
    if (r == lrOk && Port) {
        // The reply lands directly in DeviceInfo, which SendCommand zeroes before each attempt, so
        // an earlier identity does not survive a new one. The port is closed afterwards, and a
        // transfer that follows has to open it again.
        r = SendCommand(lcIdentify, 0, 0, 0, 0, DeviceInfo.Bytes.data(), kLinkDeviceInfoSize);
        ClosePort();
    }
    return r;
}

// A nonzero kind counts as already identified, and then the port is not used at all.
std::int32_t TLink::IdentifyIfNeeded() { return DeviceInfo.Kind() != 0 ? lrOk : Identify(); }

std::int32_t TLink::SendCommand(std::uint8_t command, std::uint16_t p1, std::uint16_t p2, std::uint16_t p3,
                                std::uint16_t p4, std::uint8_t *reply, std::int32_t replyLength)
{
    if (!Port)
        return lrInternal;
    if (replyLength < 2 || replyLength > kLinkMaxReply) {
        LinkLog()->error("command {} with a reply of {} bytes refused", command, replyLength);
        return lrDataRead;
    }
    const TLinkCommandFrame frame = MakeLinkCommandFrame(command, p1, p2, p3, p4);
    int tries = 0;
    std::int32_t r;
    do {
        // Tested before each attempt, so a stop that arrives during the pause or the event
        // handling also ends the retries.
        if (LinkStopped) {
            LinkLog()->info("command {} stopped by the user", command);
            return lrStopped;
        }
        // Keeps bytes of a failed attempt from showing up in the next reply.
        std::memset(reply, 0, std::size_t(replyLength));
        LinkLog()->debug("send {}", LinkHex(frame));
        r = Port->Command(frame.data(), reply, replyLength);
        LinkLog()->debug("recv {} -> {}", LinkHex(Bytes(reply, replyLength)), r);
        if (r != lrOk) {
            ++tries;
            // With RepeatCount 3, the first two failures are each followed by a 10 ms pause and a
            // new attempt, and the third returns lrDataRead. A count of 0 or 1 gives a single
            // attempt. The port's own error code goes only to the log.
            if (tries >= LinkParams.RepeatCount) {
                LinkLog()->warn("command {} failed after {} attempts ({})", command, tries, r);
                return lrDataRead;
            }
            Delay(10);
        }
        PumpMessages();
    } while (r != lrOk);
    return r;
}

std::int32_t TLink::ReadRecords(std::uint8_t command, std::uint16_t p1, std::uint16_t p2, std::uint16_t p3,
                                std::uint16_t, const TLinkStartCallback &startCb, const TLinkBlockCallback &blockCb,
                                const TLinkDoneCallback &doneCb)
{
    Completed = 0;
    // Also refuses when LinkParams has changed to another port type since the port was opened.
    if (!PortMatches())
        return lrInternal;
    // Set by ReadRecordsBody once the start reply is in. It decides the result after an exception:
    // lrInternal before that point, lrDataRead after it.
    bool exchanged = false;
    try {
        return ReadRecordsBody(command, p1, p2, p3, startCb, blockCb, doneCb, exchanged);
    } catch (const std::exception &e) {
        LinkLog()->error("block read of command {} ended by an exception: {}", command, e.what());
    } catch (...) {
        LinkLog()->error("block read of command {} ended by an unknown exception", command);
    }
    return exchanged ? lrDataRead : lrInternal;
}

std::int32_t TLink::ReadRecordsBody(std::uint8_t command, std::uint16_t p1, std::uint16_t p2, std::uint16_t p3,
                                    const TLinkStartCallback &startCb, const TLinkBlockCallback &blockCb,
                                    const TLinkDoneCallback &doneCb, bool &exchanged)
{
    std::uint8_t reply[kLinkShortReplySize];
    // Block number 0, the fourth parameter, asks for the start reply; the same command with 1, 2
    // and so on then fetches the blocks.
    std::int32_t r = SendCommand(command, p1, p2, p3, 0, reply, kLinkShortReplySize);
    if (r != lrOk)
        return r;
    exchanged = true;
    if (startCb && startCb(LinkGetDword(reply), LinkGetDword(reply + 4), LinkGetDword(reply + 8)) != lrOk)
        return lrClassAlreadyExist;  // 2: the caller declined, nothing was read
    // A count of 3 with a length of 512 leads to three more commands, each with a 512-byte reply
    // that includes the block's own overhead. A count of 0 goes straight to the done callback.
    const int count = LinkGetWord(reply + 6);
    const int len = LinkGetWord(reply + 8);
    // A block reply shorter than its header and checksum, or longer than the checksum can
    // cover, cannot be read.
    if (count > 0 && (len < kLinkBlockOverhead || len > kLinkMaxReply)) {
        LinkLog()->error("block read of command {}: the device announces blocks of {} bytes", command, len);
        return lrDataRead;
    }
    for (int b = 1; b <= count; ++b) {
        r = SendCommand(command, p1, p2, p3, std::uint16_t(b), BlockBuffer.data(), len);
        if (r != lrOk)
            return r;
        // BlockBuffer is overwritten by the next block, so the callback has to take what it needs
        // before it returns. Its result is ignored and cannot end the read.
        if (blockCb)
            blockCb(BlockBuffer.data(), len, b);
    }
    if (doneCb)
        doneCb();
    Completed = 1;
    return lrOk;
}

std::int32_t TLink::ReadRecord(std::uint16_t p1, std::uint32_t address, const TLinkStartCallback &startCb,
                               const TLinkBlockCallback &blockCb, const TLinkDoneCallback &doneCb)
{
    // The address travels as high word, then low word: 0x00012345 becomes 1 and 0x2345.
    return ReadRecords(lcReadRecord, p1, std::uint16_t(address / 65536), std::uint16_t(address % 65536), 0, startCb,
                       blockCb, doneCb);
}

std::int32_t TLink::WriteData(std::uint8_t command, std::uint32_t param, const TLinkStartCallback &startCb,
                              const TLinkBlockCallback &blockCb, const TLinkDoneCallback &doneCb,
                              const std::uint8_t *data, std::int32_t size)
{
    if (!Port)
        return lrInternal;
    Completed = 0;
    if (!PortMatches())
        return lrInternal;
    try {
        return WriteDataBody(command, param, startCb, blockCb, doneCb, data, size);
    } catch (const std::exception &e) {
        LinkLog()->error("block write of command {} ended by an exception: {}", command, e.what());
    } catch (...) {
        LinkLog()->error("block write of command {} ended by an unknown exception", command);
    }
    return lrInternal;
}

// The first parameter of the command gives the stage: 0 starts the write and 1 announces a data
// frame. The finish depends on the device's link version. Only the low 16 bits of param are sent.
std::int32_t TLink::WriteDataBody(std::uint8_t command, std::uint32_t param, const TLinkStartCallback &startCb,
                                  const TLinkBlockCallback &blockCb, const TLinkDoneCallback &doneCb,
                                  const std::uint8_t *data, std::int32_t size)
{
    const std::uint16_t p3 = std::uint16_t(param & 0xFFFF);
    std::uint8_t reply[kLinkShortReplySize];
    std::int32_t r = SendCommand(command, 0, 0, p3, 0, reply, kLinkShortReplySize);
    if (r != lrOk)
        return r;
    if (startCb && startCb(LinkGetDword(reply), LinkGetDword(reply + 4), LinkGetDword(reply + 8)) != lrOk) {
        // The caller chose not to write after seeing the start reply: nothing is sent, the device
        // gets no finish, and the write ends as the caller asked (Completed stays 0).
        LinkLog()->info("block write of command {} declined at its start", command);
        return lrOk;
    }
    const int n = LinkGetWord(reply + 6);
    // The lower bound also protects the division by n below.
    if (n < 1 || n > kLinkMaxDataBlock) {
        LinkLog()->error("block write of command {}: the device announces blocks of {} bytes", command, n);
        return lrDataRead;
    }
    if (size < 0 || (size > 0 && !data)) {
        LinkLog()->error("block write of command {} with {} bytes refused", command, size);
        return lrInternal;
    }
    // 1000 bytes in blocks of 256 make 3 full blocks and a partial one, so 4. With size 0 no data
    // frame is sent and the finish follows at once.
    const int blocks = size / n + (size % n != 0 ? 1 : 0);
    const auto payload = Bytes(data, size);
    // The version comes from DeviceInfo, which Identify fills. It selects both the pause after
    // each frame and the form of the finish command.
    const bool newRules = DeviceInfo.LinkVersion() > std::uint32_t(kLinkNewWriteVersion);
    for (int b = 1; b <= blocks; ++b) {
        if (LinkStopped)
            return lrStopped;
        const QByteArray frame = MakeLinkDataFrame(payload, n, b);
        const auto *f = reinterpret_cast<const std::uint8_t *>(frame.constData());
        int tries = 0;
        std::int32_t t;
        do {
            // Each attempt announces the block again before its frame is sent, so a repeat is a
            // full announce-and-send pair.
            r = SendCommand(command, 1, 0, p3, std::uint16_t(b), reply, kLinkShortReplySize);
            if (r != lrOk)
                return r;
            LinkLog()->debug("send {}", LinkHex(Bytes(f, int(frame.size()))));
            std::memset(reply, 0, sizeof reply);
            t = Port->Transact(f, int(frame.size()), reply, kLinkShortReplySize);
            LinkLog()->debug("recv {} -> {}", LinkHex(reply), t);
            // A stop counts even if this frame was acknowledged; the write then ends without a
            // finish command.
            if (LinkStopped)
                return lrStopped;
            ++tries;
            if (tries >= LinkParams.RepeatCount && t != lrOk) {
                LinkLog()->warn("data frame {} of command {} not acknowledged after {} attempts", b, command, tries);
                return lrNotResponding;
            }
            // The pause also follows an acknowledged frame, before the next block is announced.
            Delay(newRules ? 10 : 100);
            PumpMessages();
        } while (t != lrOk);
        if (blockCb)
            blockCb(data, size, b);
    }
    r = newRules ? SendCommand(command, 2, 0, p3, 0, reply, kLinkShortReplySize)
                 : SendCommand(command, 0, 1, p3, 0, reply, kLinkShortReplySize);
    if (r != lrOk)
        return r;
    const std::uint16_t status = LinkGetWord(reply + 3);
    if (status != 0) {
        LinkLog()->warn("block write of command {}: device status {}", command, status);
        // All blocks have been sent, so Completed is 1 although the device reported an error.
        // Success therefore needs lrOk as well, and the done callback is not called here.
        Completed = 1;
        return status + kLinkDeviceStatusBase;
    }
    if (doneCb)
        doneCb();
    Completed = 1;
    return lrOk;
}

std::int32_t TLink::DeleteRoute(std::uint32_t number)
{
    std::uint8_t reply[kLinkShortReplySize];
    // The low word goes first here, the reverse of ReadRecord: route 70000 is sent as 4464 and 1.
    std::int32_t r = SendCommand(lcDeleteRoute, std::uint16_t(number % 65536), std::uint16_t(number / 65536), 0, 0,
                                 reply, kLinkShortReplySize);
    // An answered command is not yet a deletion: the status word must be 0, byte 5 must not be
    // 255, and the reply must repeat the low word of the route number.
    if (r == lrOk && (LinkGetWord(reply + 3) != 0 || reply[5] == 255 || LinkGetWord(reply + 6) != (number & 0xFFFF)))
        r = lrInternal;
    return r;
}

void TLink::ClearRecordList()
{
    for (int i = 1; i < kLinkMaxRecords; ++i)
        Records[i].fill(0);
}

std::int32_t TLink::AddRecordEntry(const std::uint8_t *block, std::int32_t length)
{
    // RecordCount is a public field and serves as the index, so both of its ends are checked
    // before the copy.
    if (!block || length != kLinkRecordHeaderSize || RecordCount < 0 || RecordCount >= kLinkMaxRecords) {
        LinkLog()->warn("record list block of {} bytes at entry {} not stored", length, RecordCount);
        return lrDownloadLinkList;
    }
    std::memcpy(Records[RecordCount].data(), block + kLinkRecordEntryOffset, kLinkRecordEntrySize);
    ++RecordCount;
    return lrOk;
}

QString TLink::DeviceName() const { return LinkDeviceName(DeviceInfo.Kind()); }
QString TLink::SerialText() const { return QString::number(DeviceInfo.Serial()); }
// The leading :: is needed because the member LinkVersionText hides the free function of that
// name.
QString TLink::FirmwareText() const { return QString::fromLatin1(::LinkVersionText(DeviceInfo.Firmware())); }
QString TLink::LinkVersionText() const { return QString::fromLatin1(::LinkVersionText(DeviceInfo.LinkVersion())); }

QString TLink::ReadAcceptedTypes(std::uint32_t kind) const
{
    // Without a Types entry the result is the single character 255, too short to hold even one
    // three-character code.
    return TIniFile(LinkParams.IniPath).ReadString(LinkDeviceName(kind), QStringLiteral("Types"), QString(QChar(255)));
}

bool TLink::IsTypeAccepted(std::uint8_t type) const
{
    const QString &types = LinkParams.Types;
    // The list is cut into pieces of three characters: "$0B$0C" gives "$0B" and "$0C". An
    // incomplete piece at the end is ignored.
    for (int i = 0; i + 3 <= types.size(); i += 3) {
        int value = 0;
        if (TIniFile::ParseInt(types.mid(i, 3), value) && value == type)
            return true;
    }
    return false;
}

std::int32_t LinkInit(const QString &iniPath, const QString &workDir,
                      const std::vector<std::pair<std::int32_t, TLinkImportCallback>> &pairs)
{
    // 2 reports that the object already existed. Each call that gets past creation adds a user and
    // so needs its own LinkDone.
    std::int32_t r = 2;
    if (!LinkObject) {
        try {
            LinkObject = new TLinkClass;
        } catch (const std::exception &e) {
            LinkLog()->error("link object not made: {}", e.what());
            return lrCreateClass;
        }
        r = lrOk;
        if (LinkLogPath().isEmpty())
            OpenLinkLog();
    }
    ++LinkObject->UseCount;
    ReadLinkIni(iniPath, LinkParams);
    // Done after LINK.INI is read, so the caller's folder wins.
    if (!workDir.isEmpty())
        LinkParams.WorkDir = workDir;
    // The parameters are shared, so a later LinkInit replaces the callbacks of earlier users too;
    // kinds it does not list end up with none.
    LinkParams.Import.fill(TLinkImportCallback{});
    for (const auto &[kind, callback] : pairs) {
        if (kind < 0 || kind >= kLinkDeviceKinds) {
            LinkLog()->warn("import callback for device kind {} skipped", kind);
            continue;
        }
        LinkParams.Import[std::size_t(kind)] = callback;
    }
    LinkLog()->info("link init {} ({} users)", r, LinkObject->UseCount);
    return r;
}

void LinkDone()
{
    if (!LinkObject)
        return;
    if (--LinkObject->UseCount <= 0) {
        delete LinkObject;
        LinkObject = nullptr;
        LinkLog()->info("link done");
    }
}

// Only raises the flag. An exchange already running in the port is not cut short from here; the
// transfer code sees the flag at its next test.
void LinkStop() { LinkStopped = 1; }
