#pragma once
// The serial port: a tty device opened raw through termios. LINK.INI maps the port number to
// the device path, so a pseudo-terminal can stand in for a cable.
#include "IMPORT/ports/LinkFd.h"
#include "IMPORT/ports/LinkPort.h"

#include <QString>

class TComLinkPort : public TLinkPort {
public:
    ~TComLinkPort() override;
    std::int32_t Open(const TLinkParams &params) override;
    void Close() override;
    void Purge() override;
    std::int32_t Write(const std::uint8_t *data, int length) override;
    std::int32_t Read(std::uint8_t *buffer, int length) override;
    void Pause() override;
    bool WaitForInput(int count) override;
    bool WaitOutputDone(int count) override;

    const QString &DevicePath() const { return path_; }

private:
    int fd_ = -1;
    QString path_;
    TLinkFdInput input_;
};
