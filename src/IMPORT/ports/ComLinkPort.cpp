#include "IMPORT/ports/ComLinkPort.h"

#include "IMPORT/link/Link.h"
#include "IMPORT/link/LinkLog.h"
#include "platform/Deadline.h"
#include "core/Helpers.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The codes of the settings record: parity 0 none, 1 odd, 2 even, 3 mark, 4 space; stop bits
// 0 one, 1 one and a half, 2 two; data bits 0..4 for five to eight bits; flow 0 none,
// 1 hardware, 2 software.
void Configure(termios &t, const TLinkParams &p)
{
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | CMSPAR);
    static const tcflag_t sizes[] = {CS5, CS5, CS6, CS7, CS8};
    t.c_cflag |= p.DataBits <= 4 ? sizes[p.DataBits] : CS8;
    switch (p.Parity) {
    case 1: t.c_cflag |= PARENB | PARODD; break;
    case 2: t.c_cflag |= PARENB; break;
    case 3: t.c_cflag |= PARENB | PARODD | CMSPAR; break;
    case 4: t.c_cflag |= PARENB | CMSPAR; break;
    default: break;
    }
    if (p.StopBits != 0)
        t.c_cflag |= CSTOPB;
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    if (p.FlowControl == 1)
        t.c_cflag |= CRTSCTS;
    else if (p.FlowControl == 2)
        t.c_iflag |= IXON | IXOFF;
    // With at least one byte asked for, a non-blocking read of an empty queue says "again"
    // instead of answering 0 bytes, which reads as the end of the stream.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, LinkTermiosSpeed(LinkBaudBits(p.BaudRate)));
    cfsetospeed(&t, LinkTermiosSpeed(LinkBaudBits(p.BaudRate)));
}

}  // namespace

TComLinkPort::~TComLinkPort() { Close(); }

std::int32_t TComLinkPort::Open(const TLinkParams &params)
{
    Close();
    path_ = LinkComDevicePath(params);
    fd_ = ::open(path_.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        // Not reported here: the commands that follow fail and say so.
        LinkLog()->warn("serial port {} cannot be opened: {}", path_.toStdString(), std::strerror(errno));
        return lrOk;
    }
    termios t{};
    if (::tcgetattr(fd_, &t) == 0) {
        Configure(t, params);
        if (::tcsetattr(fd_, TCSANOW, &t) != 0)
            LinkLog()->warn("serial port {} keeps its line settings: {}", path_.toStdString(), std::strerror(errno));
    }
    input_.Attach(fd_);
    Opened = 1;
    return lrOk;
}

void TComLinkPort::Close()
{
    if (fd_ >= 0) {
        Purge();
        ::close(fd_);
        fd_ = -1;
        input_.Attach(-1);
    }
    TLinkPort::Close();
}

void TComLinkPort::Purge()
{
    if (fd_ < 0)
        return;
    ::tcflush(fd_, TCIOFLUSH);
    input_.Drop();
}

std::int32_t TComLinkPort::Write(const std::uint8_t *data, int length)
{
    if (LinkStopped)
        return lrStopped;
    if (fd_ < 0 || !LinkWriteFd(fd_, data, length, length + 300))
        return LinkStopped ? lrStopped : lrInternal;
    WaitOutputDone(length);
    return LinkStopped ? lrStopped : lrOk;
}

bool TComLinkPort::WaitOutputDone(int count)
{
    // The kernel tells how much is still queued but not when it drains, so the queue is looked
    // at every millisecond, sleeping in between.
    const TDeadline deadline = TDeadline::In(count + 300);
    for (;;) {
        int queued = 0;
        if (fd_ < 0 || ::ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued <= 0)
            return true;
        if (LinkStopped || deadline.Passed())
            return false;
        Delay(1);
    }
}

bool TComLinkPort::WaitForInput(int count)
{
    if (fd_ < 0)
        return false;
    return input_.WaitFor(count, 3 * count + 300) == lwReady;
}

std::int32_t TComLinkPort::Read(std::uint8_t *buffer, int length)
{
    if (LinkStopped)
        return lrStopped;
    if (!ReplyLengthValid(length))
        return lrDataRead;
    WaitForInput(length);
    if (LinkStopped)
        return lrStopped;
    // Whatever came is used; missing bytes stay 0, so a short reply fails its checksum.
    std::memset(buffer, 0, std::size_t(length));
    const int got = input_.Take(buffer, length);
    const std::int32_t r = CheckReply(buffer, length);
    if (got < length)
        LinkLog()->debug("serial read: {} of {} bytes", got, length);
    input_.Drop();
    // The devices need this rest after a reply before they take the next command.
    Delay(60);
    return r;
}

void TComLinkPort::Pause() { Delay(1); }
