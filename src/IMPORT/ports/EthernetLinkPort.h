#pragma once
// The Ethernet port: a TCP connection to the device's address and port (21173 unless LINK.INI
// says otherwise), made anew by every Open, without the Nagle delay.
#include "IMPORT/ports/LinkFd.h"
#include "IMPORT/ports/LinkPort.h"

class TEthernetLinkPort : public TLinkPort {
public:
    ~TEthernetLinkPort() override;
    std::int32_t Open(const TLinkParams &params) override;
    void Close() override;
    void Purge() override;
    std::int32_t Write(const std::uint8_t *data, int length) override;
    std::int32_t Read(std::uint8_t *buffer, int length) override;
    bool WaitForInput(int count) override;

    std::uint32_t ReplyTimeOut = 3000;

private:
    int fd_ = -1;
    TLinkFdInput input_;
};
