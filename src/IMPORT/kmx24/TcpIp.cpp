/*
 * Carries the recorder's bytes over a TCP socket or a serial line. Both ports work alike: Send
 * writes a frame, incoming bytes gather in a buffer of at most BufferSize, InCount tells how many
 * are there, and Read takes them from the front. Neither Read waits for more bytes, so the caller
 * polls InCount until enough have come.
 */
#include "IMPORT/kmx24/TcpIp.h"

#include "IMPORT/link/LinkLog.h"
#include "IMPORT/link/LinkParams.h"
#include "IMPORT/kmx24/KmxFrames.h"
#include "core/Helpers.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <algorithm>
#include <cstring>
#include <spdlog/logger.h>
#include <sys/ioctl.h>
#include <termios.h>

// The buffer gets its full size once; fill_ tells how much of it holds received bytes.
TTcpIp::TTcpIp() : buffer_(BufferSize, '\0') {}

TTcpIp::~TTcpIp()
{
    if (socket_)
        socket_->abort();
}

bool TTcpIp::Connect(const bool *stop)
{
    if (socket_) {
        socket_->abort();
        socket_.reset();
    }
    ErrorText.clear();
    fill_ = 0;
    socket_ = std::make_unique<QTcpSocket>();
    // The handler belongs to this socket, so resetting the socket also ends the calls to
    // DataAvailable.
    QObject::connect(socket_.get(), &QTcpSocket::readyRead, [this] { DataAvailable(); });
    socket_->connectToHost(Host, quint16(Port));
    QElapsedTimer t;
    t.start();
    // connectToHost returns at once, so the state is polled. Falling back to UnconnectedState
    // means the attempt failed, which ends the wait before the time-out; stop may be null.
    while (socket_->state() != QAbstractSocket::ConnectedState && socket_->state() != QAbstractSocket::UnconnectedState &&
           t.elapsed() < ConnectTimeOutMs && !(stop && *stop))
        Delay(5);
    if (socket_->state() != QAbstractSocket::ConnectedState) {
        // A time-out and a stop leave the socket still connecting, so both are reported as "no
        // answer".
        ErrorText = socket_->state() == QAbstractSocket::UnconnectedState ? socket_->errorString() : QStringLiteral("no answer");
        LinkLog()->warn("Kmx-24: no connection to {}:{}: {}", Host.toStdString(), Port, ErrorText.toStdString());
        socket_->abort();
        socket_.reset();
        Connected = false;
        return false;
    }
    // Turns off the gathering of small writes, which could hold back a 58-byte request.
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    Connected = true;
    Delay(100);
    return true;
}

void TTcpIp::Disconnect()
{
    Delay(100);
    if (socket_) {
        socket_->disconnectFromHost();
        socket_->abort();
        socket_.reset();
    }
    Connected = false;
    Delay(500);
}

bool TTcpIp::Send(const std::uint8_t *data, int length)
{
    // After Disconnect or a failed Connect there is no socket, so the next Send connects again by
    // itself.
    if (!socket_ && !Connect())
        return false;
    // Drops what is left of an earlier reply, so that it isn't read as the start of the next one.
    fill_ = 0;
    if (socket_->write(reinterpret_cast<const char *>(data), length) != length)
        return false;
    socket_->flush();
    return true;
}

void TTcpIp::DataAvailable()
{
    if (!socket_)
        return;
    // Runs both from readyRead and from InCount. Bytes are appended behind those not yet read, and
    // what doesn't fit is dropped with a warning.
    const qint64 room = BufferSize - fill_;
    if (room > 0) {
        const qint64 n = socket_->read(buffer_.data() + fill_, room);
        if (n > 0)
            fill_ += int(n);
    }
    const qint64 extra = socket_->bytesAvailable();
    if (extra > 0 && fill_ >= BufferSize) {
        socket_->skip(extra);
        LinkLog()->warn("Kmx-24: receive buffer full, {} bytes dropped", extra);
    }
}

int TTcpIp::InCount()
{
    DataAvailable();
    return fill_;
}

int TTcpIp::Read(std::uint8_t *buffer, int length)
{
    // A negative length gives 0 and a too large one gives what is there. With 100 bytes held, a
    // Read of 58 moves the other 42 to the front; the ranges may overlap, hence memmove.
    const int n = std::clamp(length, 0, fill_);
    std::memcpy(buffer, buffer_.constData(), std::size_t(n));
    std::memmove(buffer_.data(), buffer_.constData() + n, std::size_t(fill_ - n));
    fill_ -= n;
    return n;
}

bool TKmxSerialPort::Open(int portNumber, const TLinkParams &params)
{
    TComTimeouts t;
    t.ReadTotalConstant = 1;  // a read takes what is there and returns
    t.WriteTotalMultiplier = 1;
    t.WriteTotalConstant = 1000;
    pending_.clear();
    return port_.Open(kKmxBaud, portNumber, t, 'n', params);
}

void TKmxSerialPort::Fill()
{
    if (!port_.IsOpen() || pending_.size() >= BufferSize)
        return;
    std::uint8_t chunk[BufferSize];
    // Reads no more than there is room for, so pending_ never grows beyond BufferSize here.
    const int room = BufferSize - int(pending_.size());
    int n = 0;
    try {
        n = port_.Read(chunk, room);
    } catch (const EComPort &e) {
        // The recorder's exchange sees a line that stays silent and ends by its own time-out.
        LinkLog()->warn("Kmx-24: serial read failed: {}", e.what());
        return;
    }
    if (n > 0)
        pending_.append(reinterpret_cast<const char *>(chunk), n);
}

void TKmxSerialPort::ClearInput()
{
    if (port_.IsOpen()) {
        // Bytes can wait in the driver's queue as well as in pending_; both are emptied, or old
        // bytes would pass for the next reply.
        port_.PurgeInput();
        ::tcflush(port_.Handle(), TCIFLUSH);
    }
    pending_.clear();
}

bool TKmxSerialPort::Send(const std::uint8_t *data, int length)
{
    if (!port_.IsOpen())
        return false;
    try {
        // A partial write counts as a failure.
        return port_.Write(data, length) == length;
    } catch (const EComPort &e) {
        LinkLog()->warn("Kmx-24: serial write failed: {}", e.what());
        return false;
    }
}

int TKmxSerialPort::InCount()
{
    Fill();
    return int(pending_.size());
}

int TKmxSerialPort::OutCount()
{
    int queued = 0;
    // Asks the driver how many bytes are still unsent. A closed port or a failed query gives 0, so
    // a wait for the output to drain ends.
    if (!port_.IsOpen() || ::ioctl(port_.Handle(), TIOCOUTQ, &queued) != 0)
        return 0;
    return std::max(queued, 0);
}

int TKmxSerialPort::Read(std::uint8_t *buffer, int length)
{
    // Fetches new bytes first, so a Read without a preceding InCount also sees them.
    Fill();
    const int n = std::clamp(length, 0, int(pending_.size()));
    std::memcpy(buffer, pending_.constData(), std::size_t(n));
    pending_.remove(0, n);
    return n;
}
