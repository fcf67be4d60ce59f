#pragma once
// A thin serial port for the collectors that move byte blocks with their own framing: opened by
// port number (LINK.INI [Ports] "COMn" names the device, so a pseudo-terminal can stand in),
// one read or write at a time bounded by the port's time-outs. Errors are thrown as EComPort.
#include <QString>
#include <cstdint>
#include <stdexcept>

#include "IMPORT/ports/LinkFd.h"

struct TLinkParams;

class EComPort : public std::runtime_error {
public:
    explicit EComPort(const QString &text) : std::runtime_error(text.toStdString()) {}
    QString Text() const { return QString::fromUtf8(what()); }
};

// The five time-outs of a port, in milliseconds. A read waits at most
// ReadTotalMultiplier * count + ReadTotalConstant for the whole block, and returns early when
// ReadInterval passes between two bytes after the first. A write waits at most
// WriteTotalMultiplier * count + WriteTotalConstant. Zero totals and interval wait without limit.
struct TComTimeouts {
    int ReadInterval = 0;
    int ReadTotalMultiplier = 0;
    int ReadTotalConstant = 0;
    int WriteTotalMultiplier = 0;
    int WriteTotalConstant = 0;
};

// What the last Open asked of the line. A pseudo-terminal ignores speed, parity and stop bits,
// so this record is what shows they were asked for.
struct TComLineSettings {
    QString DevicePath;
    int Baud = 0;
    char Parity = 'n';  // n, o, e, m or s
    int DataBits = 8;
    int StopBits = 1;
    bool CtsFlow = false;
    TComTimeouts Timeouts;
    bool Exclusive = false;
};

// The device path of a serial port number: COM1..COM4 as LINK.INI [Ports] maps them in
// params, any higher number /dev/ttyS<number - 1>; an empty text for a number below 1.
QString ComPortDevicePath(int portNumber, const TLinkParams &params);

class TComPort {
public:
    TComPort() = default;
    ~TComPort();
    TComPort(const TComPort &) = delete;
    TComPort &operator=(const TComPort &) = delete;

    // Opens the port for this process alone with 8 data bits, one stop bit and no flow control;
    // any failure closes it again and answers false. The device path comes from LinkParams.
    bool Open(int baud, int portNumber, const TComTimeouts &timeouts, char parity);
    bool Open(int baud, int portNumber, const TComTimeouts &timeouts, char parity, const TLinkParams &params);
    void Close();
    // Bytes read, up to count; fewer when the time-outs ran out or the user stopped.
    int Read(std::uint8_t *buffer, int count);
    // Bytes written; fewer when the write time-out ran out or the user stopped.
    int Write(const std::uint8_t *buffer, int count);
    // Drops everything received and not yet read.
    void PurgeInput();

    // The descriptor, -1 when closed.
    int Handle() const { return fd_; }
    bool IsOpen() const { return fd_ >= 0; }
    const TComLineSettings &Settings() const { return settings_; }
    // When true the waits serve the event loop between their sleeps (so a Stop button works).
    bool ProcessMessages = false;

private:
    void RequireOpen() const;
    int fd_ = -1;
    TComLineSettings settings_;
    TLinkFdInput input_;
};
