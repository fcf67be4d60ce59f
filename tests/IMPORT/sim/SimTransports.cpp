/*
 * Connects a simulated peer to the kinds of port a program can open. PtyLine and LoopbackListener
 * each run a poll loop on their own thread, pass what they read to the feed function and write its
 * reply back; a pipe wakes the loop when the object is destroyed. UsbDevice and LptBus have no
 * thread: they answer inside the caller's read and write calls and queue reply bytes until
 * fetched. WriteDump asks the device directly and saves the replies as files. Whatever a feed
 * function refers to must outlive its transport, since the thread may call it until the destructor
 * has joined it.
 */
#include "IMPORT/sim/SimTransports.h"
#include "IMPORT/sim/SimPty.h"

#include "IMPORT/sim/usb/MvUSBSimApi.h"

#include <QDir>
#include <QFile>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace linksim {

namespace {

// Carries on after partial writes. A full non-blocking descriptor is waited for in steps of up to
// 100 ms and tried again; other errors, except an interrupted call, end the write with false.
bool WriteAll(int fd, const QByteArray &bytes)
{
    int done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, std::size_t(bytes.size() - done));
        if (n > 0) {
            done += int(n);
        } else if (n < 0 && errno == EAGAIN) {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 100);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return false;
        }
    }
    return true;
}

// The byte is never read from the pipe, so the read end stays readable and the loop sees the
// request at its next poll, even if it is busy now.
void Wake(int fd)
{
    const char c = 1;
    [[maybe_unused]] ssize_t n = ::write(fd, &c, 1);
}

}  // namespace

PtyLine::PtyLine(FeedFn feed) : feed_(std::move(feed))
{
    if (!OpenSimPty(master_, slave_, slavePath_, true))
        return;
    if (::pipe2(wake_, O_CLOEXEC) != 0)
        return;
    // Started last, because Run uses the descriptors opened above. After an early return there is
    // no thread, which the destructor recognises by joinable().
    thread_ = std::thread([this] { Run(); });
}

PtyLine::~PtyLine()
{
    if (thread_.joinable()) {
        Wake(wake_[1]);
        // The thread must have ended before the descriptors are closed, or it could poll a number
        // the system has already given to another file.
        thread_.join();
    }
    for (int fd : {master_, slave_, wake_[0], wake_[1]})
        if (fd >= 0)
            ::close(fd);
}

void PtyLine::Run()
{
    char buf[65536];
    for (;;) {
        pollfd p[2] = {{master_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(p, 2, -1) < 0 && errno != EINTR)
            return;
        // Checked before the terminal, so that waiting input can't delay the shutdown.
        if (p[1].revents)
            return;
        if (p[0].revents & POLLIN) {
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n > 0) {
                const QByteArray reply = feed_(QByteArray(buf, int(n)));
                if (!reply.isEmpty())
                    WriteAll(master_, reply);
            }
        } else if (p[0].revents) {
            ::usleep(1000);  // hang-up while no one holds the terminal: wait for the next opener
        }
    }
}

LoopbackListener::LoopbackListener(FeedFn feed, std::function<void()> onConnect)
    : feed_(std::move(feed)), onConnect_(std::move(onConnect))
{
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so bind picks a free one; getsockname then writes the chosen port back
    // into this structure.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(listen_, 4) != 0 ||
        ::getsockname(listen_, reinterpret_cast<sockaddr *>(&a), &len) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0)
        return;
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Run(); });
}

LoopbackListener::~LoopbackListener()
{
    if (thread_.joinable()) {
        Wake(wake_[1]);
        thread_.join();
    }
    for (int fd : {listen_, wake_[0], wake_[1]})
        if (fd >= 0)
            ::close(fd);
}

void LoopbackListener::Run()
{
    char buf[65536];
    int conn = -1;
    for (;;) {
        // While a connection is open the listening socket is not polled, so further clients wait
        // in its backlog until the current one closes.
        pollfd p[2] = {{conn >= 0 ? conn : listen_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(p, 2, -1) < 0 && errno != EINTR)
            break;
        if (p[1].revents)
            break;
        if (!p[0].revents)
            continue;
        if (conn < 0) {
            conn = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (conn >= 0) {
                ++connections_;
                const int one = 1;
                ::setsockopt(conn, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                if (onConnect_)
                    onConnect_();
            }
            continue;
        }
        const ssize_t n = ::read(conn, buf, sizeof buf);
        // 0 means the client has closed and a negative result is an error; both lead back to
        // waiting for the next client.
        if (n <= 0) {
            ::close(conn);
            conn = -1;
            continue;
        }
        const QByteArray reply = feed_(QByteArray(buf, int(n)));
        if (!reply.isEmpty())
            WriteAll(conn, reply);
    }
    if (conn >= 0)
        ::close(conn);
}

namespace {
std::int32_t UsbInit(void *c) { return ++static_cast<UsbDevice *>(c)->inits, 0; }
std::int32_t UsbDone(void *c) { return ++static_cast<UsbDevice *>(c)->dones, 0; }
std::int32_t UsbWrite(void *c, const void *b, std::int32_t n, std::int32_t t)
{
    auto *d = static_cast<UsbDevice *>(c);
    // Logged before the device acts, so calls that fail or time out are in the list too.
    d->calls.push_back({true, n, t});
    return d->Write(b, n);
}
std::int32_t UsbRead(void *c, void *b, std::int32_t n, std::int32_t t)
{
    auto *d = static_cast<UsbDevice *>(c);
    d->calls.push_back({false, n, t});
    return d->Read(b, n);
}
}  // namespace

UsbDevice::UsbDevice(Device &device) : device_(device) {}

UsbDevice::~UsbDevice()
{
    if (library_) {
        // The attach function must be called before dlclose, while its address is still valid.
        // dlclose drops only this handle's reference, so the library can stay loaded if the
        // program has opened it as well.
        if (auto attach = reinterpret_cast<MvUSBSimAttachFn>(::dlsym(library_, "MvUSBSimAttach")))
            attach(nullptr);
        ::dlclose(library_);
    }
}

bool UsbDevice::Attach(const QString &libraryPath)
{
    library_ = ::dlopen(libraryPath.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    if (!library_)
        return false;
    // If the symbol is missing the handle is kept, and the destructor closes it.
    auto attach = reinterpret_cast<MvUSBSimAttachFn>(::dlsym(library_, "MvUSBSimAttach"));
    if (!attach)
        return false;
    const MvUSBSimHooks hooks{UsbInit, UsbDone, UsbWrite, UsbRead, this};
    attach(&hooks);
    return true;
}

std::int32_t UsbDevice::Write(const void *buffer, int length)
{
    if (failWrites)
        return 1;
    // A new write cancels an empty packet nobody has fetched, but leaves unread reply bytes in the
    // queue.
    emptyPacketDue_ = false;
    const QByteArray reply = device_.Feed(QByteArray(static_cast<const char *>(buffer), length));
    if (!reply.isEmpty()) {
        pending_ += reply;
        // A reply of 128 bytes fills two packets exactly and needs the empty one as its end; one
        // of 100 bytes ends with its short second packet.
        emptyPacketDue_ = reply.size() % 64 == 0;
    }
    return 0;
}

std::int32_t UsbDevice::Read(void *buffer, int length)
{
    std::memset(buffer, 0, std::size_t(length));
    if (pending_.isEmpty()) {
        if (!emptyPacketDue_)
            return 1;  // nothing comes within the time-out
        emptyPacketDue_ = false;
        return 0;
    }
    // The return value doesn't tell how many bytes came. With 64-byte reads, a 100-byte reply
    // gives 64 bytes, then 36 followed by 28 zeros from the memset, then 1 for the time-out.
    const int n = std::min<int>(length, int(pending_.size()));
    std::memcpy(buffer, pending_.constData(), std::size_t(n));
    pending_.remove(0, n);
    return 0;
}

std::uint8_t LptBus::ReadRegister(int offset)
{
    switch (offset) {
    case 0:
        // Control bit 5 turns the data register round: set, it shows the device's byte; clear, the
        // last byte written.
        return (control_ & 0x20) ? inByte_ : data_;
    case 1: {
        std::uint8_t status = 0x40;  // no byte offered
        if (neverReady)
            return 0x80 | 0x40;
        if (offering_)
            status &= std::uint8_t(~0x40);
        return status;  // bit 7 low: ready to take a byte
    }
    case 2:
        return control_;
    default:
        return 0;
    }
}

void LptBus::WriteRegister(int offset, std::uint8_t value)
{
    if (offset == 0) {
        data_ = value;
        return;
    }
    if (offset != 2)
        return;
    const std::uint8_t before = control_;
    control_ = value;
    if (neverReady)
        return;
    // Only the change from 0 to 1 counts. The data byte must be written first, and the bit must be
    // cleared before the next byte can be strobed.
    if (!(before & 0x01) && (value & 0x01)) {  // strobe: take the data byte
        ++strobes;
        const QByteArray reply = device_.Feed(QByteArray(1, char(data_)));
        for (char c : reply)
            out_.push_back(std::uint8_t(c));
    }
    // The byte stays in the queue until the request bit falls. A request made while the queue is
    // empty is not remembered: the bit must fall and rise again once there is an answer.
    if (!(before & 0x02) && (value & 0x02) && !out_.empty()) {  // request: offer the next byte
        inByte_ = out_.front();
        offering_ = true;
    }
    if ((before & 0x02) && !(value & 0x02) && offering_) {  // acknowledged: release it
        out_.pop_front();
        offering_ = false;
    }
}

bool WriteDump(Device &device, const QString &dir)
{
    QDir().mkpath(dir);
    auto save = [&](const QString &name, const QByteArray &bytes) {
        QFile f(dir + u'/' + name);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    auto blockRead = [&](std::uint8_t command, std::uint16_t p1, std::uint16_t p2, std::uint16_t p3) {
        QByteArray stream = device.Feed(Frame(command, p1, p2, p3, 0));
        if (stream.size() < 12)
            return stream;
        // Block 0 holds the number of further blocks, low byte first: 03 00 makes the loop fetch
        // blocks 1, 2 and 3. A reply too short to hold its header is kept as it is.
        const int count = std::uint8_t(stream[6]) | (std::uint8_t(stream[7]) << 8);
        for (int b = 1; b <= count; ++b)
            stream += device.Feed(Frame(command, p1, p2, p3, std::uint16_t(b)));
        return stream;
    };
    bool ok = save(QStringLiteral("info.bin"), device.Feed(Frame(1, 0, 0, 0, 0)));
    // With ok on the right, the file is still written after an earlier failure, and the failure is
    // kept in the result.
    ok = save(QStringLiteral("0.bin"), blockRead(9, 0, 0, 0)) && ok;
    for (const Record &r : device.records) {
        const std::uint32_t a = r.Address();
        // The address travels as two words, high one first: 65541 is sent as 1 and 5.
        ok = save(QString::number(a) + QStringLiteral(".bin"),
                  blockRead(2, r.type, std::uint16_t(a / 65536), std::uint16_t(a % 65536))) && ok;
    }
    return ok;
}

}  // namespace linksim
