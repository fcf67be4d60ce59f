// A 1 MB record download from the simulated instrument, over a pseudo-terminal (the serial
// port) and over loopback TCP (the Ethernet port), through the link object; beside it, the
// reference: the same command frames and replies moved by a bare blocking client with no
// retries or event loop, which on the serial line keeps the rest of 60 ms after every reply that
// the devices need before their next command (so both pay the wire time plus the rests). Prints
// the ratio ours / reference, the throughput, and the workstation thread's CPU time as a share of
// the wall time (goal: below 5 % while it waits): the CPU share shows that the waits sleep.
#include "../bench/Paired.h"
#include "IMPORT/link/Link.h"
#include "IMPORT/link/LinkLog.h"
#include "IMPORT/sim/SimTransports.h"
#include "platform/IniFile.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int kPayload = 1 << 20;
constexpr int kBlockLength = 60007;
constexpr std::uint32_t kAddress = 17;

double ThreadCpu()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void Prepare(linksim::Device &d)
{
    linksim::Record r;
    r.number = 1;
    r.addressLow = kAddress;
    r.payload.resize(kPayload);
    for (int i = 0; i < kPayload; ++i)
        r.payload[i] = char(i * 13);
    d.records = {r};
    d.blockLength = kBlockLength;
}

// Ours: the link object's record read, as a download does it.
std::int64_t Download()
{
    std::int64_t bytes = 0;
    LinkObject->OpenPort();
    const std::int32_t r = LinkObject->ReadRecord(0, kAddress, {}, [&](const std::uint8_t *, std::int32_t len, std::int32_t) {
        bytes += len - 7;
        return 1;
    }, {});
    LinkObject->ClosePort();
    if (r != lrOk)
        std::fprintf(stderr, "download failed: %d\n", r);
    return bytes;
}

bool ReadExactly(int fd, char *buf, int n)
{
    int got = 0;
    while (got < n) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0)
            return false;
        const ssize_t k = ::read(fd, buf + got, std::size_t(n - got));
        if (k <= 0)
            return false;
        got += int(k);
    }
    return true;
}

// The reference: the same frames on an open descriptor, each reply read in one go, with `restMs`
// of rest after each reply.
void BareDownload(int fd, int restMs)
{
    static std::vector<char> buf(65536);
    auto exchange = [&](std::uint16_t block, int n) {
        const QByteArray f = linksim::Frame(2, 0, 0, kAddress, block);
        if (::write(fd, f.constData(), std::size_t(f.size())) != f.size() || !ReadExactly(fd, buf.data(), n))
            std::fprintf(stderr, "bare exchange failed\n");
        if (restMs > 0) {
            const timespec rest{restMs / 1000, long(restMs % 1000) * 1000000L};
            ::nanosleep(&rest, nullptr);
        }
    };
    exchange(0, 12);
    const int count = std::uint8_t(buf[6]) | (std::uint8_t(buf[7]) << 8);
    for (int b = 1; b <= count; ++b)
        exchange(std::uint16_t(b), kBlockLength);
}

int OpenPty(const QString &path)
{
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios t{};
    ::tcgetattr(fd, &t);
    cfmakeraw(&t);
    t.c_cc[VMIN] = 1;
    ::tcsetattr(fd, TCSANOW, &t);
    return fd;
}

int ConnectTcp(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(std::uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

void Run(const char *name, const QString &iniPath, const std::function<int()> &openBare, int restMs)
{
    LinkInit(iniPath, {}, {});
    // The CPU share of one download on its own.
    const auto w0 = std::chrono::steady_clock::now();
    const double c0 = ThreadCpu();
    const std::int64_t bytes = Download();
    const double cpu = ThreadCpu() - c0;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    std::printf("%-10s %lld bytes (blocks with their padding) in %.3f s: %.2f MB/s, workstation CPU %.1f %% of the wall time\n", name,
                static_cast<long long>(bytes), wall, bytes / wall / 1e6, 100.0 * cpu / wall);

    bench::TPair pair;
    pair.work = std::string("1 MB download, ") + name;
    pair.ours = [] { Download(); };
    // Like ours, the reference opens its connection for the download and closes it after.
    pair.reference = [&] {
        const int fd = openBare();
        BareDownload(fd, restMs);
        ::close(fd);
    };
    pair.rounds = 5;
    bench::RunPair(pair);
    LinkDone();
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    OpenLinkLog(dir.path() + QStringLiteral("/link.log"));
    LinkLog()->set_level(spdlog::level::info);  // the per-frame trace is debug level
    bench::PrintHeader();
    {
        linksim::Device device;
        Prepare(device);
        linksim::PtyDevice pty(device);
        const QString ini = dir.path() + QStringLiteral("/COM.INI");
        TIniFile(ini).WriteInteger(QStringLiteral("Main"), QStringLiteral("Status"), 0);
        TIniFile(ini).WriteString(QStringLiteral("Ports"), QStringLiteral("COM1"), pty.SlavePath());
        Run("serial", ini, [&] { return OpenPty(pty.SlavePath()); }, 60);
    }
    {
        linksim::Device device;
        Prepare(device);
        linksim::TcpDevice tcp(device);
        const QString ini = dir.path() + QStringLiteral("/ETH.INI");
        TIniFile(ini).WriteInteger(QStringLiteral("Main"), QStringLiteral("Status"), 3);
        TIniFile(ini).WriteString(QStringLiteral("Main"), QStringLiteral("IP"), QStringLiteral("127.0.0.1"));
        TIniFile(ini).WriteInteger(QStringLiteral("Main"), QStringLiteral("EthernetPort"), tcp.Port());
        Run("TCP", ini, [&] { return ConnectTcp(tcp.Port()); }, 0);
    }
    return 0;
}
