/*
 * Runs a serial line in raw mode and moves byte blocks over it under a total time limit. The
 * descriptor is non-blocking, so the waiting happens in LinkWaitFd, which a user's stop can end
 * early. Open closes any earlier port, records the request and sets up the line; Read, Write and
 * PurgeInput throw EComPort while no port is open. Received bytes pass through input_, which keeps
 * what a Read did not take for the next one, so it is attached and detached together with the
 * descriptor.
 */
#include "IMPORT/routes/common/ComPort.h"

#include "IMPORT/link/Link.h"
#include "IMPORT/link/LinkLog.h"
#include "IMPORT/link/LinkParams.h"
#include "core/Helpers.h"
#include "platform/Deadline.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

const QString kNotOpen = QStringLiteral("Не открыта запись в Com порт");

// The limit of a block of count bytes; a zero limit waits without end (the user's stop ends it).
TDeadline Deadline(int multiplier, int constant, int count)
{
    // Widened before the product so that it cannot overflow an int. With 3 ms a byte, 500 ms added
    // and 128 bytes the limit is 884 ms.
    const long long ms = (long long)multiplier * count + constant;
    return ms <= 0 ? TDeadline::Never() : TDeadline::In(ms);
}

int WaitMs(const TDeadline &deadline)
{
    if (deadline.IsNever())
        return 1000;  // re-checked in rounds; there is no end
    return deadline.MsLeft();
}

// With CMSPAR the parity bit is constant, and PARODD then chooses mark over space. An unknown
// letter leaves bits untouched and makes Open refuse the port.
bool ParityBits(char letter, tcflag_t &bits)
{
    switch (letter) {
    case 'n': case 'N': bits = 0; return true;
    case 'o': case 'O': bits = PARENB | PARODD; return true;
    case 'e': case 'E': bits = PARENB; return true;
    case 'm': case 'M': bits = PARENB | PARODD | CMSPAR; return true;
    case 's': case 'S': bits = PARENB | CMSPAR; return true;
    default: return false;
    }
}
}  // namespace

QString ComPortDevicePath(int portNumber, const TLinkParams &params)
{
    if (portNumber < 1)
        return {};
    if (portNumber <= kLinkComPorts)
        return params.ComDevices[std::size_t(portNumber - 1)];
    return QStringLiteral("/dev/ttyS%1").arg(portNumber - 1);
}

TComPort::~TComPort() { Close(); }

bool TComPort::Open(int baud, int portNumber, const TComTimeouts &timeouts, char parity)
{
    return Open(baud, portNumber, timeouts, parity, LinkParams);
}

bool TComPort::Open(int baud, int portNumber, const TComTimeouts &timeouts, char parity, const TLinkParams &params)
{
    Close();
    settings_ = TComLineSettings{};
    settings_.DevicePath = ComPortDevicePath(portNumber, params);
    settings_.Baud = baud;
    settings_.Parity = parity;
    settings_.Timeouts = timeouts;
    tcflag_t parityBits = 0;
    if (settings_.DevicePath.isEmpty() || baud <= 0 || !ParityBits(parity, parityBits)) {
        LinkLog()->warn("serial port {}: no device or bad line settings (baud {}, parity {})", portNumber, baud, parity);
        return false;
    }
    const QByteArray path = settings_.DevicePath.toLocal8Bit();
    // O_NONBLOCK keeps the open from waiting for a carrier, O_NOCTTY keeps the line from becoming
    // the controlling terminal, and O_CLOEXEC keeps the descriptor from passing to programs the
    // process starts.
    fd_ = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        LinkLog()->warn("serial port {} cannot be opened: {}", path.constData(), std::strerror(errno));
        return false;
    }
    termios t{};
    bool ok = ::tcgetattr(fd_, &t) == 0;
    if (ok) {
        cfmakeraw(&t);
        t.c_cflag |= CLOCAL | CREAD;
        // tcgetattr brings whatever the last user of the line left, so the size, parity, stop and
        // flow bits are cleared before the wanted ones are set.
        t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | CMSPAR);
        t.c_cflag |= CS8 | parityBits;
        t.c_iflag &= ~(IXON | IXOFF | IXANY);
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        cfsetispeed(&t, LinkTermiosSpeed(baud));
        cfsetospeed(&t, LinkTermiosSpeed(baud));
        ok = ::tcsetattr(fd_, TCSANOW, &t) == 0;
    }
    if (!ok) {
        // Logged before Close, whose system calls may overwrite errno.
        LinkLog()->warn("serial port {} takes no line settings: {}", path.constData(), std::strerror(errno));
        Close();
        return false;
    }
    // Nobody else opens the line while it is ours.
    settings_.Exclusive = ::ioctl(fd_, TIOCEXCL) == 0;
    input_.Attach(fd_);
    LinkLog()->debug("serial port {} open: {} baud, parity {}, 8 data bits, 1 stop bit", path.constData(), baud, parity);
    return true;
}

// A second call does nothing. The exclusive mark belongs to the terminal, not to the descriptor,
// so it is lifted while the descriptor is still valid.
void TComPort::Close()
{
    if (fd_ < 0)
        return;
    ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);
    fd_ = -1;
    input_.Attach(-1);
}

void TComPort::RequireOpen() const
{
    if (fd_ < 0)
        throw EComPort(kNotOpen);
}

int TComPort::Read(std::uint8_t *buffer, int count)
{
    RequireOpen();
    if (count <= 0)
        return 0;
    const TComTimeouts &to = settings_.Timeouts;
    const auto total = Deadline(to.ReadTotalMultiplier, to.ReadTotalConstant, count);
    int got = 0;
    for (;;) {
        input_.Fill();
        got += input_.Take(buffer + got, count - got);
        if (got >= count)
            return got;
        // A failed read is an error of the line, not silence: an unplugged adapter answers EIO,
        // or the end of the stream of a hung-up line (whose writes then fail with EIO). What
        // came before it is handed out first.
        if (input_.AtEnd()) {
            if (got > 0)
                return got;
            throw EComPort(QStringLiteral("Ошибка приема данных: %1").arg(input_.Error() != 0 ? input_.Error() : EIO));
        }
        int wait = WaitMs(total);
        if (wait <= 0)
            return got;
        // The gap limit starts with the first byte: with 800 ms left and an interval of 50, 50 ms
        // of silence end the read.
        if (got > 0 && to.ReadInterval > 0)
            wait = std::min(wait, to.ReadInterval);
        const TLinkWait w = LinkWaitFd(fd_, POLLIN, wait, ProcessMessages);
        if (w == lwError) {
            // The last bytes, or the end of the stream, may have come along with the error; the
            // next round then deals with them.
            input_.Fill();
            if (input_.Available() > 0 || input_.AtEnd())
                continue;
            // A hang-up without a failed read: nothing more comes, as on a silent line.
            // It is waited out like one, so a caller's retry loop does not spin.
            LinkLog()->debug("serial read: the line failed or hung up after {} of {} bytes", got, count);
            if (ProcessMessages)
                Delay(wait);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(wait));
            return got;
        }
        if (w == lwStopped)
            return got;
        // Without a total limit a timed-out round ends the read only if something has come; with
        // nothing yet it waits on.
        if (w == lwTimeOut && (got > 0 || !total.IsNever()))
            return got;
    }
}

int TComPort::Write(const std::uint8_t *buffer, int count)
{
    RequireOpen();
    const TComTimeouts &to = settings_.Timeouts;
    const auto total = Deadline(to.WriteTotalMultiplier, to.WriteTotalConstant, count);
    int done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd_, buffer + done, std::size_t(count - done));
        if (n > 0) {
            done += int(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const int wait = WaitMs(total);
            if (wait <= 0)
                return done;
            const TLinkWait w = LinkWaitFd(fd_, POLLOUT, wait, ProcessMessages);
            // An lwError is not tested here: it falls through to another write, whose errno
            // decides.
            if (w == lwStopped || (w == lwTimeOut && !total.IsNever()))
                return done;
            continue;
        }
        const int code = errno;
        throw EComPort(QStringLiteral("Ошибка передачи данных: %1").arg(code));
    }
    return done;
}

// Received bytes can wait in two places, the kernel's queue and input_; leaving either would hand
// old bytes to the next Read.
void TComPort::PurgeInput()
{
    RequireOpen();
    ::tcflush(fd_, TCIFLUSH);
    input_.Drop();
}
