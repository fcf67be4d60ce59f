// The program's XModem against lrzsz's rx and sx, a common XModem of Unix systems: each runs on
// a pseudo-terminal of its own, and a relay thread carries the bytes between the two lines,
// paced like a serial line at a given speed when asked. The cases are skipped where lrzsz is
// not installed (scripts/install-deps.sh installs it).
#include "IMPORT/link/Link.h"
#include "IMPORT/sim/SimPty.h"
#include "IMPORT/link/LinkParams.h"
#include "IMPORT/routes/common/XModem.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

// One pseudo-terminal: the master end stays with the test, the slave end is the line.
struct Pty {
    // The slave is held open so the master never reads a hang-up between the users of the line.
    Pty() { OpenSimPty(master, slave, path, true); }
    ~Pty() { CloseSimPty(master, slave); }
    int master = -1;
    int slave = -1;
    QString path;
};

// Carries bytes between the masters of two pseudo-terminals until stopped; with a speed, every
// chunk is held back for the time its bits take on a serial line (10 bits a byte).
class Relay {
public:
    Relay(int a, int b, int baud) : a_(a), b_(b), baud_(baud)
    {
        thread_ = std::thread([this] { Run(); });
    }
    ~Relay()
    {
        stop_ = true;
        thread_.join();
    }

private:
    void Run()
    {
        std::uint8_t chunk[4096];
        while (!stop_) {
            pollfd p[2] = {{a_, POLLIN, 0}, {b_, POLLIN, 0}};
            if (::poll(p, 2, 20) <= 0)
                continue;
            for (int i = 0; i < 2; ++i) {
                if (!(p[i].revents & POLLIN))
                    continue;
                const int from = i == 0 ? a_ : b_;
                const int to = i == 0 ? b_ : a_;
                // At a set speed the bytes come a few at a time, as from a serial line.
                const ssize_t n = ::read(from, chunk, baud_ > 0 ? 16 : sizeof chunk);
                if (n <= 0)
                    continue;
                if (baud_ > 0)
                    std::this_thread::sleep_for(std::chrono::microseconds(10'000'000LL * n / baud_));
                Put(to, chunk, int(n));
            }
        }
    }
    void Put(int fd, const std::uint8_t *data, int n)
    {
        int done = 0;
        while (done < n && !stop_) {
            const ssize_t r = ::write(fd, data + done, std::size_t(n - done));
            if (r > 0) {
                done += int(r);
            } else {
                pollfd p{fd, POLLOUT, 0};
                ::poll(&p, 1, 20);
            }
        }
    }
    int a_, b_, baud_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// lrzsz's program on the line of pty, with its messages in a file; waits for its end.
class Peer {
public:
    // The program runs in folder (rx keeps its file only within its working folder).
    Peer(const QString &program, const QStringList &args, const Pty &pty, const QString &folder, const QString &messages)
    {
        const QByteArray exe = program.toLocal8Bit();
        std::vector<QByteArray> held{exe};
        for (const QString &a : args)
            held.push_back(a.toLocal8Bit());
        std::vector<char *> argv;
        for (QByteArray &a : held)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const QByteArray log = messages.toLocal8Bit();
        const QByteArray where = folder.toLocal8Bit();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, where.constData());
        posix_spawn_file_actions_adddup2(&actions, pty.slave, 0);
        posix_spawn_file_actions_adddup2(&actions, pty.slave, 1);
        posix_spawn_file_actions_addopen(&actions, 2, log.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (::posix_spawn(&pid_, exe.constData(), &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Peer()
    {
        if (pid_ > 0 && !done_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool Started() const { return pid_ > 0; }
    // The exit code within ms, or -1 when the program is still running then (it is killed).
    int Wait(int ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                done_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return -1;
    }

private:
    pid_t pid_ = -1;
    bool done_ = false;
};

std::vector<std::uint8_t> Pattern(int n)
{
    std::vector<std::uint8_t> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        v[std::size_t(i)] = std::uint8_t(i * 131 + i / 251 + 3);
    return v;
}

int Rounded(int n) { return (n + 127) / 128 * 128; }

QString Messages(const QString &path)
{
    QFile f(path);
    // The end of what the program said is where a failure shows; its progress lines are long.
    return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll().right(600)) : QString();
}

struct InteropCase {
    int bytes;
    int baud;  // 0: as fast as the pseudo-terminals go
};

void PrintTo(const InteropCase &c, std::ostream *os)
{
    *os << c.bytes << " bytes";
    if (c.baud > 0)
        *os << " at " << c.baud << " baud";
}

class XModemInterop : public ::testing::TestWithParam<InteropCase> {
protected:
    void SetUp() override
    {
        rx_ = QStandardPaths::findExecutable(QStringLiteral("rx"));
        sx_ = QStandardPaths::findExecutable(QStringLiteral("sx"));
        // scripts/install-deps.sh installs lrzsz, so a run without it is a broken set-up, not a skip.
        ASSERT_FALSE(rx_.isEmpty() || sx_.isEmpty()) << "lrzsz (rx, sx) is missing: scripts/install-deps.sh installs it";
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(ours_.slave >= 0 && theirs_.slave >= 0);
        saved_ = LinkParams.ComDevices;
        LinkParams.ComDevices[1] = ours_.path;
        LinkStopped = 0;
        x_.ProcessMessages = false;
        ASSERT_TRUE(x_.Open(115200, 2, 'n'));
    }
    void TearDown() override
    {
        if (!rx_.isEmpty() && !sx_.isEmpty())
            LinkParams.ComDevices = saved_;
        LinkStopped = 0;
    }

    QString rx_, sx_;
    QTemporaryDir dir_;
    Pty ours_, theirs_;
    TXModem x_;
    std::array<QString, kLinkComPorts> saved_;
};

}  // namespace

// Our sender to rx: the file rx keeps is the data padded with zeros to whole blocks, and both
// ends finish (rx answers the end of transmission only after a quiet second, so an end that is
// repeated too early is never answered and rx throws the file away).
TEST_P(XModemInterop, SendsToRx)
{
    const InteropCase c = GetParam();
    const std::vector<std::uint8_t> data = Pattern(c.bytes);
    const QString target = dir_.filePath(QStringLiteral("got.bin"));
    const QString log = dir_.filePath(QStringLiteral("rx.txt"));
    Relay relay(ours_.master, theirs_.master, c.baud);
    Peer rx(rx_, {QStringLiteral("-c"), QStringLiteral("-b"), QStringLiteral("-vv"), QStringLiteral("got.bin")}, theirs_, dir_.path(), log);
    ASSERT_TRUE(rx.Started());

    ASSERT_TRUE(x_.SendData(data.data(), int(data.size()), true)) << x_.StatusText.toStdString();
    EXPECT_EQ(x_.State, TXModem::xsIdle);
    ASSERT_EQ(rx.Wait(15000), 0) << Messages(log).toStdString();

    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << Messages(log).toStdString();
    const QByteArray got = f.readAll();
    ASSERT_EQ(got.size(), Rounded(c.bytes));
    EXPECT_EQ(got.left(c.bytes), QByteArray(reinterpret_cast<const char *>(data.data()), c.bytes));
    EXPECT_EQ(got.mid(c.bytes), QByteArray(Rounded(c.bytes) - c.bytes, '\0'));
}

// sx to our receiver: the data arrive in whole blocks (sx pads the last with Ctrl-Z), the
// transfer ends in state 0 and sx reports success.
TEST_P(XModemInterop, ReceivesFromSx)
{
    const InteropCase c = GetParam();
    const std::vector<std::uint8_t> data = Pattern(c.bytes);
    const QString source = dir_.filePath(QStringLiteral("send.bin"));
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char *>(data.data()), qint64(data.size()));
    }
    const QString log = dir_.filePath(QStringLiteral("sx.txt"));
    Relay relay(ours_.master, theirs_.master, c.baud);
    Peer sx(sx_, {QStringLiteral("-vv"), QStringLiteral("send.bin")}, theirs_, dir_.path(), log);
    ASSERT_TRUE(sx.Started());

    std::vector<std::uint8_t> buffer(std::size_t(Rounded(c.bytes) + 128));
    int received = 0;
    const std::uint8_t state = x_.ReceiveData(buffer.data(), int(buffer.size()), received);
    ASSERT_EQ(state, TXModem::xsIdle) << x_.StatusText.toStdString() << "\n" << Messages(log).toStdString();
    EXPECT_EQ(sx.Wait(15000), 0) << Messages(log).toStdString();
    ASSERT_EQ(received, Rounded(c.bytes));
    EXPECT_TRUE(std::equal(data.begin(), data.end(), buffer.begin()));
    for (int i = c.bytes; i < received; ++i)
        ASSERT_EQ(buffer[std::size_t(i)], 0x1A) << "pad byte " << i;
}

INSTANTIATE_TEST_SUITE_P(Sizes, XModemInterop,
    ::testing::Values(InteropCase{0, 0}, InteropCase{1, 0}, InteropCase{128, 0}, InteropCase{129, 0}, InteropCase{1024, 0},
        InteropCase{100000, 0}, InteropCase{1024, 115200}),
    [](const ::testing::TestParamInfo<InteropCase> &info) {
        return std::to_string(info.param.bytes) + (info.param.baud ? "_at" + std::to_string(info.param.baud) : "");
    });
