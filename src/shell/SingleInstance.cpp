#include "shell/SingleInstance.h"

#include "core/Log.h"

#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spdlog/logger.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
const QByteArray kRaise = "raise\n";
constexpr int kMaxRequest = 64;  // the most one read of a client takes

bool MakeAddress(const QString &path, sockaddr_un &addr)
{
    const QByteArray p = QFile::encodeName(path);
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (p.isEmpty() || p.size() >= int(sizeof addr.sun_path))
        return false;
    std::memcpy(addr.sun_path, p.constData(), size_t(p.size()));
    return true;
}

// Waits for the events on fd; false on timeout or error.
bool WaitFor(int fd, short events, int timeoutMs)
{
    pollfd p{fd, events, 0};
    for (;;) {
        const int r = ::poll(&p, 1, timeoutMs);
        if (r < 0 && errno == EINTR)
            continue;
        return r == 1 && (p.revents & events);
    }
}
}  // namespace

struct TSingleInstance::TClient {
    QSocketNotifier *Notifier = nullptr;
    QByteArray Received;
};

QString TSingleInstance::DefaultKey()
{
    QString user = qEnvironmentVariable("USER");
    if (user.isEmpty())
        user = QString::number(::getuid());
    // A program on another display (another X session of the same user) is not the one this
    // user sees, as a window of another desktop session is not found on Windows.
    QString display = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (display.isEmpty())
        display = qEnvironmentVariable("DISPLAY");
    for (QChar &c : display)
        if (!c.isLetterOrNumber())
            c = u'_';
    return QStringLiteral("TMainFormAxs-") + user + (display.isEmpty() ? QString() : QStringLiteral("-") + display);
}

TSingleInstance::TSingleInstance(const QString &key, QObject *parent) : QObject(parent), key_(key) {}

TSingleInstance::~TSingleInstance()
{
    for (auto &[fd, client] : clients_) {
        delete client->Notifier;
        ::close(fd);
    }
    clients_.clear();
    delete notifier_;
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        ::unlink(QFile::encodeName(listenPath_).constData());
    }
}

QString TSingleInstance::SocketPath() const { return key_.startsWith(u'/') ? key_ : QDir::tempPath() + u'/' + key_; }

bool TSingleInstance::RaiseRunningInstance(int timeoutMs)
{
    sockaddr_un addr{};
    if (!MakeAddress(SocketPath(), addr))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    bool connected = ::connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0;
    if (!connected && (errno == EINPROGRESS || errno == EAGAIN) && WaitFor(fd, POLLOUT, timeoutMs)) {
        int error = 0;
        socklen_t len = sizeof error;
        connected = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
    }
    if (connected) {
        const char *p = kRaise.constData();
        qsizetype left = kRaise.size();
        while (left > 0) {
            const ssize_t n = ::send(fd, p, size_t(left), MSG_NOSIGNAL);
            if (n > 0) {
                p += n;
                left -= n;
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && errno == EAGAIN && WaitFor(fd, POLLOUT, timeoutMs)) {
                continue;
            } else {
                break;
            }
        }
    }
    ::close(fd);
    return connected;
}

bool TSingleInstance::Listen(std::function<void()> onRaise)
{
    onRaise_ = std::move(onRaise);
    const QString path = SocketPath();
    sockaddr_un addr{};
    if (!MakeAddress(path, addr)) {
        ProgramLog().warn("single-instance socket {}: the path is too long", path.toStdString());
        return false;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    auto bindIt = [&] { return ::bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0; };
    bool bound = bindIt();
    if (!bound && errno == EADDRINUSE) {
        // A socket file left by an instance that crashed (the caller found nobody answering it):
        // take it over.
        ::unlink(addr.sun_path);
        bound = bindIt();
    }
    // Private to the user before anyone can connect: connections are taken only after listen.
    if (!bound || ::chmod(addr.sun_path, S_IRWXU) != 0 || ::listen(fd, 8) != 0) {
        ProgramLog().warn("single-instance socket {}: {}", path.toStdString(), std::strerror(errno));
        if (bound)
            ::unlink(addr.sun_path);
        ::close(fd);
        return false;
    }
    listenFd_ = fd;
    listenPath_ = path;
    notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { Accept(); });
    return true;
}

void TSingleInstance::Accept()
{
    for (;;) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        auto client = std::make_unique<TClient>();
        client->Notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(client->Notifier, &QSocketNotifier::activated, this, [this, fd] { ReadClient(fd); });
        clients_[fd] = std::move(client);
    }
}

void TSingleInstance::ReadClient(int fd)
{
    const auto it = clients_.find(fd);
    if (it == clients_.end())
        return;
    TClient &c = *it->second;
    char buffer[kMaxRequest];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            c.Received.append(buffer, int(n));
            // "raise" or the first line decides; a client is read no further.
            if (c.Received.size() >= 5 || c.Received.contains('\n')) {
                const bool raise = c.Received.startsWith("raise");
                DropClient(fd);
                if (raise && onRaise_)
                    onRaise_();
                return;
            }
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return;
        // The peer went (or the read failed) before a whole request came.
        DropClient(fd);
        return;
    }
}

void TSingleInstance::DropClient(int fd)
{
    const auto it = clients_.find(fd);
    if (it == clients_.end())
        return;
    // The notifier is inside its own signal here: let it go after it returns.
    it->second->Notifier->setEnabled(false);
    it->second->Notifier->deleteLater();
    clients_.erase(it);
    ::close(fd);
}
