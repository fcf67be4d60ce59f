/*
 * Runs an exchange with a device in a fixed order through virtual steps, so a port that overrides
 * Purge, Write, Pause and Read gets Transact and Command from here. The other bodies are defaults
 * for a port without the operation: they do nothing, or Write and Read answer failure.
 */
#include "IMPORT/ports/LinkPort.h"

#include "IMPORT/link/Link.h"

#include <span>

std::int32_t TLinkPort::Open(const TLinkParams &) { return lrOk; }

void TLinkPort::Close() { Opened = 0; }

std::int32_t TLinkPort::Transact(const std::uint8_t *data, int dataLength, std::uint8_t *reply, int replyLength)
{
    Purge();
    std::int32_t r = Write(data, dataLength);
    // A failed write skips the pause and the read; its code becomes the answer.
    if (r == lrOk) {
        Pause();
        r = Read(reply, replyLength);
    }
    return r;
}

std::int32_t TLinkPort::Command(const std::uint8_t *frame, std::uint8_t *reply, int replyLength)
{
    return Transact(frame, kLinkCommandFrameSize, reply, replyLength);
}

void TLinkPort::Purge() {}

std::int32_t TLinkPort::Write(const std::uint8_t *, int) { return LinkStopped ? lrStopped : lrInternal; }

std::int32_t TLinkPort::Read(std::uint8_t *, int) { return LinkStopped ? lrStopped : lrInternal; }

void TLinkPort::Pause() {}

void TLinkPort::SelectRecord(int, std::uint32_t) {}

void TLinkPort::SetDeviceInfo(const TLinkDeviceInfo &) {}

bool TLinkPort::WaitForInput(int) { return LinkStopped != 0; }

bool TLinkPort::WaitOutputDone(int) { return LinkStopped != 0; }

std::int32_t TLinkPort::CheckReply(const std::uint8_t *reply, int length)
{
    return LinkReplyChecksumOk(std::span<const std::uint8_t>(reply, std::size_t(length))) ? lrOk : lrCRC;
}
