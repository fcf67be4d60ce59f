#pragma once
// The two ways to the Kmx-24 recorder behind one small contract: a buffered TCP client (TTcpIp,
// over QTcpSocket, its received bytes delivered through the event loop) and the serial port at
// 115200 baud (TKmxSerialPort, over the collectors' TComPort, so LINK.INI [Ports] names the device
// of each port number and a pseudo-terminal can stand in for the cable).
#include "IMPORT/routes/common/ComPort.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>

class QTcpSocket;
struct TLinkParams;

class TKmxPort {
public:
    virtual ~TKmxPort() = default;
    // Drops what was received and not yet read.
    virtual void ClearInput() = 0;
    // False when the bytes could not be handed to the line.
    virtual bool Send(const std::uint8_t *data, int length) = 0;
    // Bytes received and not yet read (what has arrived is taken in first).
    virtual int InCount() = 0;
    // Bytes still waiting to leave.
    virtual int OutCount() { return 0; }
    // Takes up to length bytes from the front of what was received; the number taken.
    virtual int Read(std::uint8_t *buffer, int length) = 0;
};

class TTcpIp : public TKmxPort {
public:
    static constexpr int BufferSize = 40000;
    TTcpIp();
    ~TTcpIp() override;
    TTcpIp(const TTcpIp &) = delete;
    TTcpIp &operator=(const TTcpIp &) = delete;

    QString Host;
    int Port = 502;
    // How long Connect waits for the connection, serving the event loop meanwhile.
    int ConnectTimeOutMs = 5000;
    bool Connected = false;

    // Closes an open socket first, connects, then pauses 100 ms. False (with the reason in
    // ErrorText) when no connection was made; `stop` ends the wait early.
    bool Connect(const bool *stop = nullptr);
    void Disconnect();
    QString ErrorText;

    void ClearInput() override { fill_ = 0; }
    void ClearOutput() {}
    bool Send(const std::uint8_t *data, int length) override;
    int InCount() override;
    int Read(std::uint8_t *buffer, int length) override;
    // Takes what the socket has into the buffer, as far as there is room; the rest is dropped.
    void DataAvailable();

private:
    std::unique_ptr<QTcpSocket> socket_;
    QByteArray buffer_;
    int fill_ = 0;
};

class TKmxSerialPort : public TKmxPort {
public:
    // Opens the port number (device through params' [Ports]) at 115200 baud, no parity, 8 data bits,
    // 1 stop bit, no flow control; false when it cannot be opened.
    bool Open(int portNumber, const TLinkParams &params);
    const TComPort &Port() const { return port_; }

    void ClearInput() override;
    bool Send(const std::uint8_t *data, int length) override;
    int InCount() override;
    int OutCount() override;
    int Read(std::uint8_t *buffer, int length) override;

private:
    static constexpr int BufferSize = 8192;
    void Fill();
    TComPort port_;
    QByteArray pending_;
};
