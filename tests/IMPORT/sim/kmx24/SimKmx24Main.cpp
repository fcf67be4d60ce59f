// The simulated Kmx-24 recorder as a command, for trying the Kmx-24 window by hand:
//   sim_kmx24 [--pty] [--port N]
// serves two stored records and a current record on 127.0.0.1 (an ephemeral port unless one is
// given; --pty: a pseudo-terminal instead) and prints where, until interrupted.
#include "IMPORT/sim/kmx24/SimKmx24.h"

#include <QByteArray>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {
volatile std::sig_atomic_t done = 0;
void Stop(int) { done = 1; }
}  // namespace

int main(int argc, char **argv)
{
    bool pty = false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--pty") == 0)
            pty = true;
    kmxsim::Recorder r;
    const std::uint32_t t = 9192u * 86400u + 9 * 3600;  // 1 March 2025 09:00:00
    for (std::uint32_t k = 0; k < 2; ++k) {
        kmxsim::StoredRecord s;
        s.kind = 5;
        s.time = t + k * 600;
        s.alarm = std::uint8_t(k);
        s.value = 1480;
        kmxsim::StoredChannel c;
        for (int ch : {1, 2, 3}) {
            c.number = ch;
            c.samples.resize(128);
            for (int i = 0; i < 128; ++i)
                c.samples[std::size_t(i)] = std::int16_t(1000 * ch * __builtin_sin(i * 0.3));
            s.channels.push_back(c);
        }
        r.stored.push_back(s);
    }
    kmxsim::CurrentRecord cur;
    cur.time = t + 3600;
    cur.value = 2950;
    kmxsim::CurrentChannel cc;
    cc.number = 1;
    cc.samples.resize(2048);
    for (int i = 0; i < 2048; ++i)
        cc.samples[std::size_t(i)] = std::int16_t(8000 * __builtin_sin(i * 0.05));
    cur.channels.push_back(cc);
    r.current = cur;
    std::signal(SIGINT, Stop);
    std::signal(SIGTERM, Stop);
    if (pty) {
        kmxsim::PtyServer line(r);
        std::printf("%s\n", line.SlavePath().toLocal8Bit().constData());
        std::fflush(stdout);
        while (!done)
            ::usleep(100000);
    } else {
        kmxsim::TcpServer server(r);
        std::printf("%d\n", server.Port());
        std::fflush(stdout);
        while (!done)
            ::usleep(100000);
    }
    return 0;
}
