#include "IMPORT/routes/Kvarz/KvarzLink.h"

#include "IMPORT/link/Link.h"
#include "IMPORT/link/LinkLog.h"
#include "IMPORT/link/LinkParams.h"
#include "IMPORT/routes/common/ComPort.h"
#include "core/Helpers.h"

#include <QTime>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace kvarz {

namespace {

std::uint32_t Ticks()
{
    return std::uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

}  // namespace

std::uint32_t PackTime(int year, int month, int day, int hour, int minute, int second)
{
    return std::uint32_t(second & 0x3F) | (std::uint32_t(minute & 0x3F) << 6) | (std::uint32_t(hour & 0x1F) << 12) |
           (std::uint32_t(day & 0x1F) << 17) | (std::uint32_t(month & 0xF) << 22) | (std::uint32_t((year - 1994) & 0x3F) << 26);
}

std::uint32_t PackTime(const QDateTime &t)
{
    return PackTime(t.date().year(), t.date().month(), t.date().day(), t.time().hour(), t.time().minute(), t.time().second());
}

TPackedTime UnpackTime(std::uint32_t p)
{
    TPackedTime t;
    t.Second = int(p & 0x3F);
    t.Minute = int((p >> 6) & 0x3F);
    t.Hour = int((p >> 12) & 0x1F);
    t.Day = int((p >> 17) & 0x1F);
    t.Month = int((p >> 22) & 0xF);
    t.Year = 94 + int(p >> 26);
    return t;
}

int SpeedCode(int code) { return code >= 5 && code <= 9 ? code : 5; }

int SpeedOfCode(int code)
{
    static const int kSpeeds[] = {9600, 19200, 38400, 57600, 115200};
    return kSpeeds[SpeedCode(code) - 5];
}

std::uint8_t PayloadSum(std::span<const std::uint8_t> payload)
{
    unsigned s = 0;
    for (std::uint8_t b : payload)
        s += b;
    return std::uint8_t(s);
}

std::vector<std::uint8_t> Packet(std::uint8_t type, std::span<const std::uint8_t> payload)
{
    std::vector<std::uint8_t> p(kHeaderSize + payload.size());
    p[0] = type;
    p[1] = PayloadSum(payload);
    p[2] = std::uint8_t(payload.size() & 0xFF);
    p[3] = std::uint8_t((payload.size() >> 8) & 0xFF);
    std::copy(payload.begin(), payload.end(), p.begin() + kHeaderSize);
    return p;
}

std::array<std::uint8_t, 8> ClockPacket(std::uint32_t packed)
{
    std::array<std::uint8_t, 8> p{ptHello, 0, 0x00, 0x04};
    for (int i = 0; i < 4; ++i)
        p[std::size_t(4 + i)] = std::uint8_t(packed >> (8 * i));
    p[1] = PayloadSum(std::span(p).subspan(4));
    return p;
}

TKvarzLink::TKvarzLink() = default;
TKvarzLink::~TKvarzLink() { Close(); }

void TKvarzLink::Trace(const QString &text) const
{
    LinkLog()->debug("{} {} {}", QTime::currentTime().toString(QStringLiteral("hh:mm:ss")).toStdString(), Ticks(), text.toStdString());
}

void TKvarzLink::SetLineSpeed(int baud)
{
    baud_ = baud;
    switches_.push_back(baud);
    termios t{};
    if (fd_ >= 0 && ::tcgetattr(fd_, &t) == 0) {
        cfsetispeed(&t, LinkTermiosSpeed(baud));
        cfsetospeed(&t, LinkTermiosSpeed(baud));
        if (::tcsetattr(fd_, TCSADRAIN, &t) != 0)
            LinkLog()->warn("Kvarz: the line takes no speed {}: {}", baud, std::strerror(errno));
    }
}

bool TKvarzLink::Open(int portNumber)
{
    Close();
    switches_.clear();
    path_ = ComPortDevicePath(portNumber, LinkParams);
    if (path_.isEmpty())
        return false;
    const QByteArray p = path_.toLocal8Bit();
    fd_ = ::open(p.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        LinkLog()->warn("Kvarz: port {} cannot be opened: {}", p.constData(), std::strerror(errno));
        return false;
    }
    termios t{};
    if (::tcgetattr(fd_, &t) != 0) {
        LinkLog()->warn("Kvarz: {} is no serial line: {}", p.constData(), std::strerror(errno));
        Close();
        return false;
    }
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8;
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (::tcsetattr(fd_, TCSANOW, &t) != 0) {
        LinkLog()->warn("Kvarz: {} takes no line settings: {}", p.constData(), std::strerror(errno));
        Close();
        return false;
    }
    ::ioctl(fd_, TIOCEXCL);
    input_.Attach(fd_);
    SetLineSpeed(kBaud);
    length_ = 0;
    buffer_.fill(0);
    return true;
}

void TKvarzLink::Close()
{
    if (fd_ < 0)
        return;
    ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);
    fd_ = -1;
    input_.Attach(-1);
}

bool TKvarzLink::WaitOut(int bytes)
{
    Trace(QStringLiteral("WaitOut    %1").arg(bytes));
    const std::uint32_t start = Ticks();
    const std::uint32_t limit = std::uint32_t(bytes * 50 + 300);
    for (;;) {
        if (LinkStopped || fd_ < 0)
            break;
        int queued = 0;
        if (::ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued <= 0) {
            Trace(QStringLiteral("WaitOut Ok %1").arg(bytes));
            return true;
        }
        if (Ticks() - start >= limit)
            break;
        Delay(1);
    }
    Trace(QStringLiteral("WaitOut Fail "));
    return false;
}

bool TKvarzLink::WaitIn(int bytes)
{
    Trace(QStringLiteral("WaitIn    %1").arg(bytes));
    const int limit = bytes * 150 + 500;
    Delay(50);
    bool ok = false;
    if (!LinkStopped && fd_ >= 0) {
        input_.Fill();
        ok = input_.Available() >= bytes || input_.WaitFor(bytes, limit - 50) == lwReady;
    }
    if (ok)
        Trace(QStringLiteral("WaitIn Ok %1").arg(bytes));
    else
        Trace(QStringLiteral("WaitIn Fail "));
    return ok;
}

namespace {
QString HexLine(const char *what, int count) { return QStringLiteral("%1 %2 ").arg(QString::fromLatin1(what)).arg(count); }
}  // namespace

void TKvarzLink::Write(const std::uint8_t *bytes, int count)
{
    QString line = HexLine("Write", count);
    for (int i = 0; i < count; ++i) {
        line += QStringLiteral("%1 ").arg(bytes[i], 4, 16, QLatin1Char('0')).toUpper();
        if ((i + 1) % 16 == 0) {
            Trace(line);
            line.clear();
        }
    }
    if (!line.isEmpty())
        Trace(line);
    if (fd_ < 0 || !LinkWriteFd(fd_, bytes, count, count * 50 + 300))
        LinkLog()->warn("Kvarz: {} bytes not written", count);
}

int TKvarzLink::Read(std::uint8_t *buffer, int count)
{
    const int got = input_.Take(buffer, count);
    QString line = HexLine("Read ", got);
    for (int i = 0; i < got; ++i) {
        line += QStringLiteral("%1 ").arg(buffer[i], 4, 16, QLatin1Char('0')).toUpper();
        if ((i + 1) % 16 == 0) {
            Trace(line);
            line.clear();
        }
    }
    if (!line.isEmpty())
        Trace(line);
    return got;
}

bool TKvarzLink::Send(std::span<const std::uint8_t> packet)
{
    Write(packet.data(), int(packet.size()));
    return WaitOut(int(packet.size()));
}

bool TKvarzLink::SendPacket(std::uint8_t type, std::span<const std::uint8_t> payload)
{
    const auto p = Packet(type, payload);
    return Send(p);
}

bool TKvarzLink::SendEcho(std::uint8_t type)
{
    std::array<std::uint8_t, 6> echo{};
    std::memcpy(echo.data(), buffer_.data(), 6);
    echo[0] = type;
    return Send(echo);
}

std::span<const std::uint8_t> TKvarzLink::Payload() const
{
    const int n = std::max(length_ - kHeaderSize, 0);
    return std::span(buffer_.data() + kHeaderSize, std::size_t(n));
}

int TKvarzLink::Key() const
{
    // A packet too short to hold a key has none: the bytes behind it are an earlier packet's.
    if (length_ < kHeaderSize + 2)
        return -1;
    return buffer_[4] | (buffer_[5] << 8);
}

bool TKvarzLink::ReadByte(std::uint8_t &b) { return Read(&b, 1) == 1; }

bool TKvarzLink::NextByte(std::uint8_t &b)
{
    while (!WaitIn(4))
        if (LinkStopped || fd_ < 0 || input_.AtEnd())
            return false;
    return ReadByte(b);
}

int TKvarzLink::Receive(std::uint8_t expected)
{
    for (;;) {
        buffer_[0] = 0;
        length_ = 0;
        std::uint8_t type = 0;
        if (!NextByte(type))
            return 0;
        if (expected != 0) {
            while (type != expected) {
                if (type == ptHello) {
                    buffer_[0] = type;
                    return 0;
                }
                if (!NextByte(type))
                    return 0;
            }
        } else {
            while (type == 0)
                if (!NextByte(type))
                    return 0;
        }
        if (type == 0 || type == ptHello) {
            buffer_[0] = type;
            return 0;
        }
        buffer_[0] = type;
        std::uint8_t head[3];
        if (!WaitIn(3) || Read(head, 3) != 3)
            return 0;
        const int length = head[1] | (head[2] << 8);
        if (length + kHeaderSize > kPacketBuffer) {
            LinkLog()->warn("Kvarz: packet {:#04x} of {} bytes refused", type, length);
            return 0;
        }
        std::memcpy(&buffer_[1], head, 3);
        if (length > 0 && (!WaitIn(length) || Read(&buffer_[kHeaderSize], length) != length))
            return 0;
        if (PayloadSum(std::span(buffer_.data() + kHeaderSize, std::size_t(length))) != head[0]) {
            LinkLog()->warn("Kvarz: packet {:#04x} with a wrong sum", type);
            return 0;
        }
        length_ = length + kHeaderSize;
        if (type == ptSpeedRequest) {
            SetSpeed(length > 0 ? buffer_[kHeaderSize] : 5);
            continue;
        }
        if (type == ptClockRequest) {
            SendClock();
            continue;
        }
        return length_;
    }
}

bool TKvarzLink::Connect()
{
    for (int attempt = 0; attempt < kConnectAttempts && !LinkStopped; ++attempt) {
        if (fd_ < 0)
            return false;
        ::tcflush(fd_, TCOFLUSH);
        Trace(QStringLiteral("PurgeOut "));
        Delay(50);
        if (!WaitIn(4))
            continue;
        std::uint8_t b = 0;
        bool found = false, waited = true;
        for (int n = 0; n <= kSearchBytes && waited; ++n) {
            if (n > 0 && !(waited = WaitIn(4)))
                break;
            if (!ReadByte(b))
                break;
            if (b == ptHello) {
                found = true;
                break;
            }
        }
        if (!found && waited) {
            LinkLog()->warn("Kvarz: no hello within {} bytes", kSearchBytes);
            return false;
        }
        if (!found)
            continue;
        std::uint8_t rest[3];
        if (!WaitIn(3) || Read(rest, 3) != 3)
            continue;
        for (int k = 0; k < kClockTries; ++k) {
            if (!WaitIn(4))
                continue;
            bool request = false;
            for (int n = 0; n <= kSearchBytes; ++n) {
                if (n > 0 && !WaitIn(4))
                    break;
                if (!ReadByte(b))
                    break;
                if (b == ptClockRequest) {
                    request = true;
                    break;
                }
            }
            if (!request)
                break;
            std::uint8_t head[3];
            if (!WaitIn(3))
                continue;
            Read(head, 3);
            if (head[1] == 4) {
                std::uint8_t payload[4];
                if (WaitIn(4))
                    Read(payload, 4);
            }
            SendClock();
            return true;
        }
    }
    return false;
}

void TKvarzLink::SendClock()
{
    const auto p = ClockPacket(PackTime(Now()));
    Write(p.data(), int(p.size()));
    WaitOut(int(p.size()));
}

void TKvarzLink::SetSpeed(int code)
{
    const std::uint8_t c = std::uint8_t(SpeedCode(code));
    const std::uint8_t p[5] = {ptSpeed, c, 0x01, 0x00, c};
    Write(p, 5);
    WaitOut(5);
    Delay(10);
    SetLineSpeed(SpeedOfCode(c));
    Trace(QStringLiteral("SetNewBaudRate %1").arg(int(c)));
}

}  // namespace kvarz
