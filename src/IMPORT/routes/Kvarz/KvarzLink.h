#pragma once
// The Kvarz collector's packet link. The device drives the exchange: it sends a request or a data
// packet and the computer answers each. A packet is its type, the low byte of the sum of its
// payload, the payload length (16 bits, little-endian) and the payload. Clock and speed requests
// of the device are served inside the reception. Every wait sleeps and serves the event loop, and
// ends at once on the user's stop.
#include "IMPORT/ports/LinkFd.h"

#include <QDateTime>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace kvarz {

constexpr int kBaud = 9600;
// The one packet buffer: a packet whose payload would not fit is refused like a failed sum.
constexpr int kPacketBuffer = 8193;
constexpr int kHeaderSize = 4;
constexpr int kConnectAttempts = 20;
constexpr int kSearchBytes = 200;
constexpr int kClockTries = 5;

enum : std::uint8_t {
    ptHello = 0x8F,   // the handshake hello; anywhere else the end of the exchange
    ptClockRequest = 0x0F,
    ptSpeedRequest = 0x12,
    ptSpeed = 0x92,
    ptIdentification = 0x8C,
};

// The packed date and time: seconds bits 0-5, minutes 6-11, hours 12-16, day 17-21, month 22-25,
// year - 1994 in bits 26-31.
std::uint32_t PackTime(int year, int month, int day, int hour, int minute, int second);
std::uint32_t PackTime(const QDateTime &t);
struct TPackedTime {
    int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
};
// The fields as the device packs them; the year is 94 + the top six bits (a two-digit year
// counted from 1900: 94..157).
TPackedTime UnpackTime(std::uint32_t packed);

// The speed of a speed-request code: 5 9600, 6 19200, 7 38400, 8 57600, 9 115200; any other code
// is taken as 5.
int SpeedCode(int code);
int SpeedOfCode(int code);

std::uint8_t PayloadSum(std::span<const std::uint8_t> payload);
// A whole packet: type, sum, length, payload.
std::vector<std::uint8_t> Packet(std::uint8_t type, std::span<const std::uint8_t> payload);
// The clock answer: 0x8F, sum, then the length bytes 0x00 0x04 in this order, then the packed time.
std::array<std::uint8_t, 8> ClockPacket(std::uint32_t packed);

class TKvarzLink {
public:
    TKvarzLink();
    ~TKvarzLink();
    TKvarzLink(const TKvarzLink &) = delete;
    TKvarzLink &operator=(const TKvarzLink &) = delete;

    // COM1..COM4 as LINK.INI [Ports] names them, 9600 baud, 8N1, no flow control.
    bool Open(int portNumber);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    // The line speed last asked of the port (a pseudo-terminal ignores it, so it is kept here).
    int Baud() const { return baud_; }
    const std::vector<int> &SpeedSwitches() const { return switches_; }
    const QString &DevicePath() const { return path_; }

    bool WaitOut(int bytes);
    bool WaitIn(int bytes);
    void Write(const std::uint8_t *bytes, int count);
    int Read(std::uint8_t *buffer, int count);
    // Writes the packet and waits for it to leave.
    bool Send(std::span<const std::uint8_t> packet);
    bool SendPacket(std::uint8_t type, std::span<const std::uint8_t> payload);
    // The echo acknowledgement: the first six bytes of the last packet received with its type
    // replaced.
    bool SendEcho(std::uint8_t type);
    // Receives a packet of the expected type (0: any) into the packet buffer; its length
    // (payload + 4) or 0 on failure. Waits without limit while the device is silent, until the
    // user stops.
    int Receive(std::uint8_t expected);
    bool Connect();
    void SendClock();
    void SetSpeed(int code);

    // The last packet received.
    std::uint8_t Type() const { return buffer_[0]; }
    std::span<const std::uint8_t> Payload() const;
    int Key() const;  // payload bytes 0 and 1; -1 for a packet with a shorter payload
    const std::array<std::uint8_t, kPacketBuffer> &Buffer() const { return buffer_; }

    // The clock of the clock packets (tests set their own).
    std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };

private:
    void Trace(const QString &text) const;
    bool ReadByte(std::uint8_t &b);
    bool NextByte(std::uint8_t &b);  // waits for a header's worth, then reads one byte
    void SetLineSpeed(int baud);

    int fd_ = -1;
    int baud_ = 0;
    QString path_;
    std::vector<int> switches_;
    TLinkFdInput input_;
    std::array<std::uint8_t, kPacketBuffer> buffer_{};
    int length_ = 0;
};

}  // namespace kvarz
