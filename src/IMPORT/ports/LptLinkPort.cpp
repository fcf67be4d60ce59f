/*
 * Drives a parallel port byte by byte, polling its status lines. Open chooses a base address and
 * obtains the registers; Write and Read loop over the byte handshakes, which reach the lines
 * through LptReadPort and LptWritePort. A stop by the user ends a status wait with true, so that
 * answer alone does not prove that the line moved.
 */
#include "IMPORT/ports/LptLinkPort.h"

#include "IMPORT/link/Link.h"
#include "IMPORT/link/LinkLog.h"
#include "core/Helpers.h"

#include <QCoreApplication>
#include <chrono>
#include <thread>

namespace {
constexpr std::uint8_t kBusy = 0x80;       // status: low when the device takes a byte
constexpr std::uint8_t kByteReady = 0x40;  // status: low while the device offers a byte
constexpr std::uint8_t kStrobe = 0x01;
constexpr std::uint8_t kRequest = 0x02;
constexpr std::uint8_t kInput = 0x20;
}  // namespace

TLptLinkPort::~TLptLinkPort() { Close(); }

std::int32_t TLptLinkPort::Open(const TLinkParams &params)
{
    Close();
    byteTimeOut_ = params.LptByteTimeOut;
    // ppdev knows no base addresses; the registers keep the classic ones for their numbers.
    LptBase = params.LptPort == 1 ? 888 : params.LptPort == 2 ? 632 : 0;
    if (LptBase == 0)
        return lrInitPort;
    registers_ = MakeLptRegisters(params.LptPort);
    if (!registers_)
        return lrInitDriverLPT;
    // Raised only once the registers exist, since register access is refused while it is 0.
    Opened = 1;
    return lrOk;
}

void TLptLinkPort::Close()
{
    registers_.reset();
    TLinkPort::Close();
}

std::uint8_t TLptLinkPort::LptReadPort(std::uint32_t port)
{
    // With LptBase 888 the ports 888 to 890 pass and become offsets 0 to 2.
    if (!registers_ || !Opened || LinkStopped || port < LptBase || port > LptBase + 2)
        return 0;
    return registers_->ReadRegister(int(port - LptBase));
}

void TLptLinkPort::LptWritePort(std::uint32_t port, std::uint8_t value)
{
    if (!registers_ || !Opened || LinkStopped || port < LptBase || port > LptBase + 2)
        return;
    registers_->WriteRegister(int(port - LptBase), value);
}

void TLptLinkPort::SetControl(std::uint8_t set, std::uint8_t clear)
{
    const std::uint32_t control = LptBase + lrgControl;
    // Read, change, write back, so the other control lines keep their level; a bit named in both
    // masks ends up cleared.
    LptWritePort(control, std::uint8_t((LptReadPort(control) | set) & ~clear));
}

bool TLptLinkPort::WaitStatus(std::uint8_t bit, bool high, std::uint32_t timeOutMs)
{
    // The status lines raise no event, so they are read again after a short sleep that
    // grows to a millisecond; the event loop runs every few milliseconds meanwhile.
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    auto lastPump = start;
    std::chrono::microseconds nap(20);
    for (;;) {
        if (LinkStopped)
            return true;
        // The level is tested before the time, so a line already in place succeeds even with a
        // limit of 0.
        const bool isHigh = (LptReadPort(LptBase + lrgStatus) & bit) != 0;
        if (isHigh == high)
            return true;
        const auto now = Clock::now();
        if (now - start > std::chrono::milliseconds(timeOutMs))
            return false;
        // Event handlers run inside this call and may change state during a wait; the loop reads
        // LinkStopped afresh on its next turn.
        if (now - lastPump > std::chrono::milliseconds(10) && QCoreApplication::instance()) {
            QCoreApplication::processEvents();
            lastPump = now;
        }
        std::this_thread::sleep_for(nap);
        // The naps run 20, 40, 80, 160, 320, 640 and then 1000 microseconds.
        nap = std::min(nap * 2, std::chrono::microseconds(1000));
    }
}

bool TLptLinkPort::LptSendByte(std::uint8_t value, std::uint32_t timeOutMs)
{
    if (!WaitStatus(kBusy, false, timeOutMs))
        return false;
    // The byte must stand on the data lines before the strobe rises, because the pulse tells the
    // device to take it.
    LptWritePort(LptBase + lrgData, value);
    SetControl(kStrobe, 0);
    SetControl(0, kStrobe);
    return true;
}

bool TLptLinkPort::LptReceiveByte(std::uint8_t &value, std::uint32_t timeOutMs)
{
    SetControl(kRequest, 0);
    if (!WaitStatus(kByteReady, false, timeOutMs)) {
        SetControl(0, kRequest);
        SetControl(0, kInput);
        return false;
    }
    // The data lines turn to input once the device signals its byte, and turn back after the
    // closing wait even if that wait fails.
    SetControl(kInput, 0);
    value = LptReadPort(LptBase + lrgData);
    SetControl(0, kRequest);
    const bool released = WaitStatus(kByteReady, true, timeOutMs);
    SetControl(0, kInput);
    return released;
}

std::int32_t TLptLinkPort::Write(const std::uint8_t *data, int length)
{
    if (LinkStopped)
        return lrStopped;
    // The first byte may wait ten times the limit: 2500 ms at the default 250, then 250 ms for
    // each later byte.
    for (int i = 0; i < length; ++i)
        if (!LptSendByte(data[i], i == 0 ? byteTimeOut_ * 10 : byteTimeOut_))
            return lrInternal;
    return lrOk;
}

std::int32_t TLptLinkPort::Read(std::uint8_t *buffer, int length)
{
    if (LinkStopped)
        return lrStopped;
    if (!ReplyLengthValid(length))
        return lrDataRead;
    for (int i = 0; i < length; ++i) {
        // The stop is tested even after a received byte, because a stopped wait reports true and
        // the register then reads as 0.
        if (!LptReceiveByte(buffer[i], i == 0 ? byteTimeOut_ * 20 : byteTimeOut_) || LinkStopped) {
            if (!LinkStopped)
                LinkLog()->debug("parallel read: byte {} of {} did not come", i, length);
            return LinkStopped ? lrStopped : lrInternal;
        }
    }
    return CheckReply(buffer, length);
}

void TLptLinkPort::Pause() { Delay(1); }
