#pragma once
// The parallel port with the devices' byte-wide handshake: a byte goes out on the data lines
// with a strobe pulse once the device is not busy (status bit 7 low); a byte comes in when,
// on our request (control bit 1), the device lowers status bit 6, and is acknowledged by
// dropping the request until the device raises bit 6 again.
#include "IMPORT/ports/LinkPort.h"
#include "IMPORT/ports/LptRegisters.h"

#include <memory>

class TLptLinkPort : public TLinkPort {
public:
    ~TLptLinkPort() override;
    std::int32_t Open(const TLinkParams &params) override;
    void Close() override;
    std::int32_t Write(const std::uint8_t *data, int length) override;
    std::int32_t Read(std::uint8_t *buffer, int length) override;
    void Pause() override;

    // Register access by address (LptBase + 0, 1, 2); only while the port is open and the
    // user has not stopped: otherwise a read answers 0 and a write does nothing.
    std::uint8_t LptReadPort(std::uint32_t port);
    void LptWritePort(std::uint32_t port, std::uint8_t value);
    bool LptSendByte(std::uint8_t value, std::uint32_t timeOutMs);
    bool LptReceiveByte(std::uint8_t &value, std::uint32_t timeOutMs);

    std::uint32_t LptBase = 0;

private:
    // Waits until the status bit reads the wanted level, the user stops (true) or the time runs out.
    bool WaitStatus(std::uint8_t bit, bool high, std::uint32_t timeOutMs);
    void SetControl(std::uint8_t set, std::uint8_t clear);

    std::unique_ptr<TLptRegisters> registers_;
    std::uint32_t byteTimeOut_ = 250;
};
