// One reading of 65536 samples taken from the simulated SK-1100 over a pseudo-terminal: the
// driver's GET beside a bare blocking XModem client asking the same collector for the same record,
// the ratio of the two; then the driver alone on a line paced as a 115200 baud cable, its time
// beside the time the bytes need on such a wire, and the CPU share of the driver's thread.
#include "IMPORT/link/LinkLog.h"
#include "IMPORT/link/LinkParams.h"
#include "IMPORT/routes/SK1100/Sk1100Driver.h"
#include "IMPORT/routes/common/XModem.h"
#include "IMPORT/sk1100/Sk1100Sim.h"
#include "Paired.h"

#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <string>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int kSamples = 65536;

double ThreadCpu()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + t.tv_nsec * 1e-9;
}

// The reference: blocking reads with poll on its own descriptor, no trace, no state machine.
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
            if (::poll(&p, 1, 2000) <= 0)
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
    // The collector asks for a packet with 'C' about every 300 ms: a few seconds without one, or
    // a packet not acknowledged after a few tries, means it is gone.
    bool Send(const std::vector<std::uint8_t> &data)
    {
        int c = -1;
        for (int i = 0; i < 5 && c != 'C'; ++i)
            c = Get(1000);
        if (c != 'C')
            return false;
        const auto p = xpeer::Packet(1, data.data(), int(data.size()));
        int reply = -1;
        for (int i = 0; i < 5 && reply != xpeer::ACK; ++i) {
            Put(p.data(), 133);
            reply = Get(3000);
        }
        if (reply != xpeer::ACK)
            return false;
        Put(xpeer::EOT);
        return Get(3000) == xpeer::ACK;
    }
    int Receive(std::vector<std::uint8_t> &out)
    {
        out.clear();
        std::uint8_t p[132];
        int c = -1;
        for (int i = 0; i < 10 && c != xpeer::SOH; ++i) {
            Put('C');
            c = Get(500);
        }
        for (;;) {
            if (c == xpeer::EOT) {
                Put(xpeer::ACK);
                return int(out.size());
            }
            if (c != xpeer::SOH || !ReadAll(p, 132))
                return -1;
            out.insert(out.end(), p + 2, p + 130);
            Put(xpeer::ACK);
            c = Get(3000);
        }
    }
    bool Get(const char *which, std::vector<std::uint8_t> &out)
    {
        std::vector<std::uint8_t> req(12, 0);
        std::memcpy(req.data(), "GET?", 4);
        std::memcpy(req.data() + 4, which, 4);
        std::memcpy(req.data() + 8, "GOOD", 4);
        return Send(req) && Receive(out) > 0;
    }

private:
    int fd_ = -1;
};

}  // namespace

// A side that could not take the reading: the benchmark stops with the reason instead of timing
// a failure.
struct TGetFailed {
    std::string why;
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    LinkLog()->set_level(spdlog::level::off);
    xpeer::Line line;
    if (!line.Ok()) {
        std::fprintf(stderr, "no pseudo-terminal\n");
        return 1;
    }
    LinkParams.ComDevices[1] = line.SlavePath();
    sk1100sim::Device dev;
    sk1100sim::Reading r;
    r.samples = kSamples;
    r.seconds = 5.12;
    r.label = "M1 > P1";
    dev.readings = {r};
    dev.Start(line);
    if (Sk1100Init({}, QString()) != 0 || Sk1100SetupCom(2, 115200) != 0 || Sk1100Connect("CK-1100", 2) != 0) {
        std::fprintf(stderr, "connect: %s\n", Sk1100LastError().toLocal8Bit().constData());
        return 1;
    }
    QString info;
    Sk1100GetInfo(info);
    TSk1100RouteRecord route;
    route.PointCount = 1;

    auto ours = [&] {
        int count = 0;
        std::vector<TSk1100Entry> entries;
        if (Sk1100ReadData(0, route, count, entries) != 0 || count != 2)
            throw TGetFailed{"driver: " + Sk1100LastError().toStdString()};
        if (std::none_of(entries.begin(), entries.end(), [](const TSk1100Entry &e) { return int(e.Samples.size()) == kSamples; }))
            throw TGetFailed{"driver: the reading came without its 65536 samples"};
    };
    auto reference = [&] {
        BareClient bare(line.SlavePath());
        std::vector<std::uint8_t> record, end;
        if (!bare.Get("FRST", record) || !bare.Get("NEXT", end))
            throw TGetFailed{"bare client: the collector did not answer the GET"};
        if (record.size() < 128 + kSamples * 3 / 2)
            throw TGetFailed{"bare client: the record holds " + std::to_string(record.size()) + " bytes"};
    };
    auto stop = [&](const TGetFailed &e) {
        std::printf("SK-1100 GET failed, %s\n", e.why.c_str());
        Sk1100Disconnect();
        Sk1100Done();
        dev.quit = true;
        line.Join();
        return 1;
    };
    bench::PrintHeader();
    try {
        bench::RunPair({"SK-1100 GET of 65536 samples, unpaced pty", ours, reference, {}, {}, 0, 9, 1});
    } catch (const TGetFailed &e) {
        return stop(e);
    }

    // On a line as fast as the cable: the driver's time beside the wire time, and its CPU share.
    line.PaceBaud = 115200;
    const int blocks = (128 + kSamples * 3 / 2 + 127) / 128;
    const double wire = (blocks * 133.0 + 2 * 133 + 8) * 10 / 115200;  // the record, the requests, the answers
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = ThreadCpu();
    try {
        ours();
    } catch (const TGetFailed &e) {
        return stop(e);
    }
    const double cpu = ThreadCpu() - c0;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("115200 baud: GET of %d samples (%d blocks) in %.2f s, wire time %.2f s (%.2f x), driver CPU %.2f %% of the wall time\n",
                kSamples, blocks, wall, wire, wall / wire, 100.0 * cpu / wall);
    Sk1100Disconnect();
    Sk1100Done();
    dev.quit = true;
    line.Join();
    return 0;
}
