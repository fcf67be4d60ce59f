// 100 KB through XModem over a pseudo-terminal in each direction: the program's engine beside a
// bare blocking XModem client moving the same packets to the same peer (the tests' own, on its
// thread), the ratio of the two, the throughput, and the engine thread's CPU time as a share of
// the wall time (goal: below 5 %, the waits sleep on the descriptor).
#include "IMPORT/link/LinkParams.h"
#include "IMPORT/routes/common/XModem.h"
#include "IMPORT/xmodem/XModemPeer.h"
#include "Paired.h"

#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int kBytes = 100 * 1024;

double ThreadCpu()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + t.tv_nsec * 1e-9;
}

// The reference: blocking reads with poll, no trace, no retry bookkeeping beyond NAK.
class BareClient {
public:
    explicit BareClient(const QString &path)
    {
        fd_ = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios t{};
        ::tcgetattr(fd_, &t);
        cfmakeraw(&t);
        ::tcsetattr(fd_, TCSANOW, &t);
    }
    ~BareClient() { ::close(fd_); }
    int Get(int ms)
    {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0)
            return -1;
        std::uint8_t b = 0;
        return ::read(fd_, &b, 1) == 1 ? b : -1;
    }
    bool ReadAll(std::uint8_t *b, int n)
    {
        for (int got = 0; got < n;) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 1000) <= 0)
                return false;
            const ssize_t r = ::read(fd_, b + got, std::size_t(n - got));
            if (r <= 0)
                return false;
            got += int(r);
        }
        return true;
    }
    void Put(const std::uint8_t *b, int n) { (void)!::write(fd_, b, std::size_t(n)); }
    void Put(std::uint8_t b) { Put(&b, 1); }
    bool Send(const std::vector<std::uint8_t> &data)
    {
        while (Get(1000) != 'C') {
        }
        std::uint8_t n = 1;
        for (std::size_t at = 0; at < data.size(); at += 128, ++n) {
            const auto p = xpeer::Packet(n, data.data() + at, int(std::min<std::size_t>(128, data.size() - at)));
            do
                Put(p.data(), 133);
            while (Get(3000) != xpeer::ACK);
        }
        Put(xpeer::EOT);
        return Get(3000) == xpeer::ACK;
    }
    int Receive(std::vector<std::uint8_t> &out)
    {
        Put('C');
        std::uint8_t p[132];
        for (;;) {
            const int c = Get(3000);
            if (c == xpeer::EOT) {
                Put(xpeer::ACK);
                return int(out.size());
            }
            if (c != xpeer::SOH || !ReadAll(p, 132))
                return -1;
            out.insert(out.end(), p + 2, p + 130);
            Put(xpeer::ACK);
        }
    }

private:
    int fd_ = -1;
};

}  // namespace

int main()
{
    xpeer::Line line;
    if (!line.Ok()) {
        std::fprintf(stderr, "no pseudo-terminal\n");
        return 1;
    }
    LinkParams.ComDevices[0] = line.SlavePath();
    std::vector<std::uint8_t> data(kBytes);
    for (int i = 0; i < kBytes; ++i)
        data[std::size_t(i)] = std::uint8_t(i * 7 + i / 300);

    TXModem x;
    if (!x.Open(115200, 1, 'n')) {
        std::fprintf(stderr, "port: %s\n", x.StatusText.toLocal8Bit().constData());
        return 1;
    }
    std::vector<std::uint8_t> in(kBytes + 1024);
    std::vector<std::uint8_t> sink;
    auto oursSend = [&] {
        sink.clear();
        line.Run([&](xpeer::Line &l) { l.Receive(sink); });
        if (!x.SendData(data.data(), kBytes, true))
            std::fprintf(stderr, "send: %s\n", x.StatusText.toLocal8Bit().constData());
        line.Join();
    };
    auto oursReceive = [&] {
        line.Run([&](xpeer::Line &l) { l.Send(data); });
        int n = 0;
        if (x.ReceiveData(in.data(), int(in.size()), n) != 0)
            std::fprintf(stderr, "receive: %s\n", x.StatusText.toLocal8Bit().constData());
        line.Join();
    };
    auto refSend = [&] {
        sink.clear();
        x.Port.Close();
        line.Run([&](xpeer::Line &l) { l.Receive(sink); });
        BareClient(line.SlavePath()).Send(data);
        line.Join();
    };
    auto refReceive = [&] {
        x.Port.Close();
        line.Run([&](xpeer::Line &l) { l.Send(data); });
        std::vector<std::uint8_t> out;
        BareClient(line.SlavePath()).Receive(out);
        line.Join();
    };
    auto reopen = [&] {
        if (!x.Port.IsOpen())
            x.Open(115200, 1, 'n');
    };

    bench::PrintHeader();
    bench::RunPair({"XModem send 100 KB over a pseudo-terminal", oursSend, refSend, reopen, {}, 0, 9, 1});
    bench::RunPair({"XModem receive 100 KB over a pseudo-terminal", oursReceive, refReceive, reopen, {}, 0, 9, 1});

    // The engine on its own: throughput and the CPU share of its thread, on a line as fast as
    // the pseudo-terminal and on one paced as a 115200 baud cable.
    for (const int baud : {0, 115200}) {
        line.PaceBaud = baud;
        for (int dir = 0; dir < 2; ++dir) {
            reopen();
            const auto t0 = std::chrono::steady_clock::now();
            const double c0 = ThreadCpu();
            if (dir == 0)
                oursSend();
            else
                oursReceive();
            const double cpu = ThreadCpu() - c0;
            const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            std::printf("%-8s %-12s %d bytes in %.3f s: %.3f MB/s, engine CPU %.2f %% of the wall time (goal below 5 %%)\n",
                        dir == 0 ? "send" : "receive", baud ? "115200 baud" : "unpaced", kBytes, wall, kBytes / wall / 1e6,
                        100.0 * cpu / wall);
        }
    }
    return 0;
}
