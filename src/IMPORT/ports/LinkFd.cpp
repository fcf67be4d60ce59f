/*
 * Provides timed waiting, buffered input and complete writes for non-blocking descriptors.
 * TLinkFdInput drains the descriptor into pending_ and sleeps in LinkWaitFd until enough bytes are
 * there; LinkWriteFd uses the same wait when the output has no room. The stop byte is tested
 * within that wait, so it ends both.
 */
#include "IMPORT/ports/LinkFd.h"

#include "IMPORT/link/Link.h"
#include "IMPORT/link/LinkLog.h"
#include "platform/Deadline.h"

#include <QCoreApplication>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>


TLinkWait LinkWaitFd(int fd, short events, int timeoutMs, bool pump)
{
    const TDeadline deadline = TDeadline::In(timeoutMs);
    for (;;) {
        if (LinkStopped)
            return lwStopped;
        pollfd p{fd, events, 0};
        const int left = deadline.MsLeft();
        // Short slices keep the stop byte and the event loop served: a wait of 50 ms sleeps about
        // 20, 20 and 10 ms.
        const int r = ::poll(&p, 1, std::min(left, kLinkPumpSliceMs));
        if (r > 0) {
            // Tested before the error case, so input that arrives together with a hang-up can
            // still be read.
            if (p.revents & events)
                return lwReady;
            return lwError;  // hang-up or error without the wanted readiness
        }
        if (r < 0 && errno != EINTR)
            return lwError;
        if (r == 0 && deadline.Passed())
            return LinkStopped ? lwStopped : lwTimeOut;
        if (pump && QCoreApplication::instance())
            QCoreApplication::processEvents();
    }
}

bool TLinkFdInput::Fill()
{
    if (fd_ < 0)
        return false;
    char chunk[16384];
    // Reads until the queue is empty. The descriptor must be non-blocking, or the last read would
    // hang.
    for (;;) {
        const ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n > 0) {
            pending_.append(chunk, int(n));
            continue;
        }
        if (n == 0) {
            eof_ = true;
            return false;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return true;
        // A pseudo-terminal whose other side is closed, or an unplugged adapter, answers EIO:
        // the end, with the reason kept for a caller that reports it.
        error_ = errno;
        eof_ = true;
        return false;
    }
}

TLinkWait TLinkFdInput::WaitFor(int count, int timeoutMs)
{
    const TDeadline deadline = TDeadline::In(timeoutMs);
    for (;;) {
        // The end of the stream is an error only if too few bytes came before it.
        if (!Fill() && Available() < count)
            return lwError;
        if (Available() >= count)
            return lwReady;
        // One deadline covers the whole wait, so bytes trickling in do not prolong it.
        const int left = deadline.MsLeft();
        if (left <= 0)
            return lwTimeOut;
        const TLinkWait w = LinkWaitFd(fd_, POLLIN, left);
        if (w != lwReady)
            return w;
    }
}

int TLinkFdInput::Take(std::uint8_t *buffer, int count)
{
    // May take fewer than asked for; the rest of the buffer is not touched.
    const int n = std::min(count, Available());
    std::memcpy(buffer, pending_.constData(), std::size_t(n));
    pending_.remove(0, n);
    return n;
}

void TLinkFdInput::Drop()
{
    // Fetches what the system still holds first, or those bytes would turn up in the next reply.
    Fill();
    pending_.clear();
}

bool LinkWriteFd(int fd, const std::uint8_t *data, int length, int timeoutMs, bool socket)
{
    int done = 0;
    while (done < length) {
        const ssize_t n = socket ? ::send(fd, data + done, std::size_t(length - done), MSG_NOSIGNAL)
                                 : ::write(fd, data + done, std::size_t(length - done));
        if (n > 0) {
            // A partial write goes on where it stopped: if 6 of 10 bytes are accepted, the next
            // call offers the last 4.
            done += int(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The time-out counts afresh for each wait for room, not for the whole write. On
            // failure part of the data may already have gone out.
            if (LinkWaitFd(fd, POLLOUT, timeoutMs) != lwReady)
                return false;
            continue;
        }
        LinkLog()->warn("write to the link failed: {}", std::strerror(errno));
        return false;
    }
    return true;
}

speed_t LinkTermiosSpeed(int bitsPerSecond)
{
    // Termios speeds are symbolic constants that need not equal the rate, hence the table.
    switch (bitsPerSecond) {
    case 110: return B110;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    default: return B9600;  // 14400, 56000, 128000 and 256000 have no termios speed
    }
}
