/*
 * Carries link frames through a USB transfer library bound at run time. The constructor binds the
 * entries, Open and Close bracket a session, and Purge, Write and Read go through CallWrite and
 * CallRead, which answer failure for an entry that is not bound. DeviceLinkVersion, taken from an
 * identify reply, selects the framing: versions 201 and 202 use transfers of the exact length, any
 * other value uses 64-byte packets.
 */
#include "IMPORT/ports/UsbLinkPort.h"

#include "IMPORT/link/Link.h"
#include "IMPORT/link/LinkLog.h"
#include "core/Helpers.h"

#include <QFileInfo>
#include <cstring>
#include <dlfcn.h>
#include <vector>

namespace {

constexpr int kPacket = 64;
constexpr int kTransferTimeOutMs = 500;
constexpr int kPurgeTimeOutMs = 1;
constexpr std::int32_t kPurgingLibraryVersion = 546;

bool WholeReplyVersion(std::uint32_t v) { return v == 201 || v == 202; }

void *Entry(void *handle, const char *name)
{
    if (void *p = ::dlsym(handle, name))
        return p;
    const std::string underscored = std::string("_") + name;
    return ::dlsym(handle, underscored.c_str());
}

}  // namespace

TUsbLinkPort::TUsbLinkPort() { Bind(LinkParams.UsbLibrary); }

TUsbLinkPort::~TUsbLinkPort()
{
    // The session must end before the library is unloaded, because Close calls done_, which lives
    // in that library.
    Close();
    Release();
}

void TUsbLinkPort::Bind(const QString &path)
{
    // The old library goes first, so a binding that fails leaves null entries and Open then
    // answers lrInitDriverUSB.
    Release();
    DeviceLinkVersion = 0;
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        LinkLog()->warn("USB transfer library {} not found", path.toStdString());
        return;
    }
    handle_ = ::dlopen(QFileInfo(path).absoluteFilePath().toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        LinkLog()->warn("USB transfer library {} not loaded: {}", path.toStdString(), ::dlerror());
        return;
    }
    init_ = reinterpret_cast<TMvUsbInit>(Entry(handle_, "MvUSBInit"));
    done_ = reinterpret_cast<TMvUsbDone>(Entry(handle_, "MvUSBDone"));
    write_ = reinterpret_cast<TMvUsbTransfer>(Entry(handle_, "MvUSBWrite"));
    read_ = reinterpret_cast<TMvUsbTransfer>(Entry(handle_, "MvUSBRead"));
    auto version = reinterpret_cast<TMvUsbVersion>(Entry(handle_, "MvUSBVersion"));
    // A library without a version entry counts as 256, which is below 546, so Purge does nothing
    // for it.
    libraryVersion_ = version ? version() : 256;
    LinkLog()->info("USB transfer library {} version {}", path.toStdString(), libraryVersion_);
}

void TUsbLinkPort::Release()
{
    if (handle_)
        ::dlclose(handle_);
    // The pointers are cleared together with the handle, as they would otherwise lead into
    // unloaded code.
    handle_ = nullptr;
    init_ = nullptr;
    done_ = nullptr;
    write_ = nullptr;
    read_ = nullptr;
    libraryVersion_ = 256;
}

std::int32_t TUsbLinkPort::Open(const TLinkParams &)
{
    // An entry that is not bound answers failure.
    if (init_ && init_() == 0) {
        Opened = 1;
        return lrOk;
    }
    return lrInitDriverUSB;
}

void TUsbLinkPort::Close()
{
    // Tested so that done_ is called only after an init_ that succeeded, and once for it.
    if (Opened) {
        if (done_)
            done_();
        Delay(1);
    }
    TLinkPort::Close();
}

std::int32_t TUsbLinkPort::Command(const std::uint8_t *frame, std::uint8_t *reply, int replyLength)
{
    const std::int32_t r = TLinkPort::Command(frame, reply, replyLength);
    // A full identify reply sets the framing for the transfers that follow; the identify exchange
    // itself still ran with the previous one.
    if (r == lrOk && frame[3] == lcIdentify && replyLength >= kLinkDeviceInfoSize) {
        TLinkDeviceInfo info;
        std::memcpy(info.Bytes.data(), reply, kLinkDeviceInfoSize);
        SetDeviceInfo(info);
    }
    return r;
}

void TUsbLinkPort::SetDeviceInfo(const TLinkDeviceInfo &info) { DeviceLinkVersion = info.LinkVersion(); }

std::int32_t TUsbLinkPort::CallWrite(const std::uint8_t *data, int length, int timeOutMs)
{
    // Any non-zero value means failure here, since the library's transfers answer 0 on success.
    if (!write_)
        return 1;
    std::uint32_t transferred = 0;
    return write_(const_cast<std::uint8_t *>(data), length, &transferred, timeOutMs);
}

std::int32_t TUsbLinkPort::CallRead(std::uint8_t *buffer, int length, int timeOutMs)
{
    if (!read_)
        return 1;
    std::uint32_t transferred = 0;
    return read_(buffer, length, &transferred, timeOutMs);
}

void TUsbLinkPort::Purge()
{
    if (libraryVersion_ < kPurgingLibraryVersion)
        return;
    std::uint8_t scratch[kPacket];
    // Drains stale input in whole packets, then in single bytes; a read that fails within its 1 ms
    // limit ends each loop, as does the user's stop.
    while (!LinkStopped && CallRead(scratch, kPacket, kPurgeTimeOutMs) == 0)
        Delay(0);
    while (!LinkStopped && CallRead(scratch, 1, kPurgeTimeOutMs) == 0)
        Delay(0);
}

std::int32_t TUsbLinkPort::Write(const std::uint8_t *data, int length)
{
    if (LinkStopped)
        return lrStopped;
    if (WholeReplyVersion(DeviceLinkVersion))
        return CallWrite(data, length, kTransferTimeOutMs) == 0 ? lrOk : lrInternal;
    // A 14-byte frame gives whole = 0 and goes as one padded packet; 130 bytes go as 128 and then
    // a packet holding the last 2; 128 bytes are followed by a packet of zeros.
    const int whole = length / kPacket * kPacket;
    if (whole > 0 && CallWrite(data, whole, kTransferTimeOutMs) != 0)
        return LinkStopped ? lrStopped : lrInternal;
    // The rest always goes as one full packet, padded with zero bytes, even when nothing is left.
    std::uint8_t packet[kPacket] = {};
    std::memcpy(packet, data + whole, std::size_t(length - whole));
    return CallWrite(packet, kPacket, kTransferTimeOutMs) == 0 ? lrOk : lrInternal;
}

std::int32_t TUsbLinkPort::Read(std::uint8_t *buffer, int length)
{
    if (!ReplyLengthValid(length))
        return lrDataRead;
    bool ok;
    if (WholeReplyVersion(DeviceLinkVersion)) {
        ok = CallRead(buffer, length, kTransferTimeOutMs) == 0;
    } else {
        // For a reply of 100 bytes, 64 are read straight into the buffer and the first 36 of the
        // next packet complete it.
        const int whole = length / kPacket * kPacket;
        if (whole > 0 && CallRead(buffer, whole, kTransferTimeOutMs) != 0)
            return LinkStopped ? lrStopped : lrInternal;
        // Then always one packet, whose first bytes are the rest of the reply.
        std::uint8_t packet[kPacket] = {};
        ok = CallRead(packet, kPacket, kTransferTimeOutMs) == 0;
        // While DeviceLinkVersion is 0 the device's framing is unknown, so a failed packet read is
        // followed by one try with the exact length.
        if (ok)
            std::memcpy(buffer + whole, packet, std::size_t(length - whole));
        else if (DeviceLinkVersion == 0)
            ok = CallRead(buffer, length, kTransferTimeOutMs) == 0;  // a device not yet identified
    }
    if (!ok)
        return LinkStopped ? lrStopped : lrNotResponding;
    return CheckReply(buffer, length);
}
