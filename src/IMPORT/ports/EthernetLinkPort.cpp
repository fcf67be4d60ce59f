/*
 * Carries link commands over a TCP socket. Open resolves the host, tries its addresses in turn and
 * hands the connected descriptor to input_, which collects what arrives; Write sends a frame and
 * Read takes the reply out of that collector. fd_ and input_ are attached and cleared together.
 */
#include "IMPORT/ports/EthernetLinkPort.h"

#include "IMPORT/link/Link.h"
#include "IMPORT/link/LinkLog.h"
#include "core/Helpers.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A connected non-blocking socket, or -1.
int Connect(const QString &host, int port, int timeoutMs)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *list = nullptr;
    const QByteArray service = QByteArray::number(port);
    if (const int e = ::getaddrinfo(host.toUtf8().constData(), service.constData(), &hints, &list); e != 0) {
        LinkLog()->warn("address {} not resolved: {}", host.toStdString(), gai_strerror(e));
        return -1;
    }
    int fd = -1;
    // Stops at the first address that connects. The time-out applies to each address anew, so a
    // name with two silent addresses and 3000 ms can take about 6000 ms.
    for (addrinfo *a = list; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0)
            continue;
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        int r = ::connect(fd, a->ai_addr, a->ai_addrlen);
        if (r != 0 && errno == EINPROGRESS && LinkWaitFd(fd, POLLOUT, timeoutMs) == lwReady) {
            // Writability only says that the attempt has ended; SO_ERROR tells whether it
            // succeeded. Its code goes into errno for the log line below.
            int err = 0;
            socklen_t len = sizeof err;
            r = (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) ? 0 : -1;
            errno = err;
        }
        if (r != 0) {
            LinkLog()->warn("no connection to {}:{}: {}", host.toStdString(), port, std::strerror(errno));
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(list);
    return fd;
}

}  // namespace

TEthernetLinkPort::~TEthernetLinkPort() { Close(); }

std::int32_t TEthernetLinkPort::Open(const TLinkParams &params)
{
    ReplyTimeOut = params.EthernetTimeOut;
    // Closes the old socket first, since fd_ is about to be overwritten.
    Close();
    fd_ = Connect(params.IP, params.EthernetPort, int(params.EthernetTimeOut));
    if (fd_ < 0)
        return lrInitPort;
    input_.Attach(fd_);
    Opened = 1;
    return lrOk;
}

void TEthernetLinkPort::Close()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
        // Forgets leftover bytes and the descriptor number, which the system may give to another
        // file.
        input_.Attach(-1);
    }
    TLinkPort::Close();
}

void TEthernetLinkPort::Purge()
{
    if (LinkStopped || fd_ < 0)
        return;
    input_.Drop();
}

std::int32_t TEthernetLinkPort::Write(const std::uint8_t *data, int length)
{
    if (LinkStopped)
        return lrStopped;
    // LinkWriteFd returns false for a stop as well as for a failure, so the stop byte is looked at
    // again.
    if (fd_ < 0 || !LinkWriteFd(fd_, data, length, int(ReplyTimeOut), true))
        return LinkStopped ? lrStopped : lrInternal;
    return lrOk;
}

bool TEthernetLinkPort::WaitForInput(int count)
{
    if (fd_ < 0)
        return false;
    return input_.WaitFor(count, int(ReplyTimeOut)) == lwReady;
}

std::int32_t TEthernetLinkPort::Read(std::uint8_t *buffer, int length)
{
    if (!ReplyLengthValid(length))
        return lrDataRead;
    WaitForInput(length);
    if (LinkStopped)
        return lrStopped;
    // The wait's result is not needed: the byte count decides. A short reply leaves the buffer
    // untouched.
    if (input_.Available() < length)
        return lrInternal;
    input_.Take(buffer, length);
    return CheckReply(buffer, length);
}
