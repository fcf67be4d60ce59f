// Serves a simulated Kvarz on a pseudo-terminal until it is killed, for trying the exchange
// windows by hand: prints the path LINK.INI [Ports] COMn should name.
//   sim_kvarz upload
//   sim_kvarz download ROUTE-NAME PARENT-NAME MACHINES [--silent]
// The download offers the route and parent by their name keys and MACHINES machines (keys in
// route order), each with two points of one velocity spectrum.
#include "IMPORT/sim/kvarz/SimKvarz.h"

#include <QCoreApplication>
#include <QStringList>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

namespace {
volatile std::sig_atomic_t stopRequested = 0;
void OnSignal(int) { stopRequested = 1; }

// The byte sum of a name in the Windows (dos false) or DOS Cyrillic code page.
unsigned Sum(const QString &name, bool dos)
{
    unsigned s = 0;
    for (QChar c : name) {
        const char16_t u = c.unicode();
        if (u < 0x80)
            s += u;
        else if (u >= 0x410 && u <= 0x43F)
            s += (dos ? 0x80 : 0xC0) + (u - 0x410);
        else if (u >= 0x440 && u <= 0x44F)
            s += (dos ? 0xE0 : 0xF0) + (u - 0x440);
        else
            s += '?';
    }
    return s;
}
}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    kvsim::SimKvarz sim;
    if (!sim.Ok())
        return 1;
    QStringList args = app.arguments().mid(1);
    sim.Faults.Silent = args.removeAll(QStringLiteral("--silent")) > 0;
    const bool upload = !args.isEmpty() && args[0] == QStringLiteral("upload");
    if (!upload && args.size() >= 4) {
        const std::uint16_t k1 = std::uint16_t(Sum(args[1], false) % 65535);
        const std::uint16_t k2 = std::uint16_t(((k1 + Sum(args[2], true)) * 5) % 65535);
        sim.RouteOffers = {std::uint16_t(k1 + 7), k1};
        sim.ParentOffers = {k2};
        for (int n = 0; n < args[3].toInt(); ++n) {
            kvsim::TSimMachine m{std::uint16_t(k2 + n), {}};
            for (int p = 0; p < 2; ++p) {
                kvsim::TSimMeasurement s;
                s.CountField = 400;
                for (int i = 0; i < 400; ++i)
                    s.Values.push_back(std::int16_t(i % 40 == 5 ? 900 : 30 + i % 9));
                s.Time = (30u << 26) | (12u << 22) | (20u << 17) | (10u << 12);
                m.Points.push_back({{s}});
            }
            sim.Machines.push_back(m);
        }
    }
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    std::printf("%s\n", sim.SlavePath().toLocal8Bit().constData());
    std::fflush(stdout);
    if (upload)
        sim.StartUpload();
    else
        sim.StartDownload();
    while (!stopRequested)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    sim.Stop();
    for (const auto &p : sim.Answers())
        std::fprintf(stderr, "answer %02X, %lld bytes\n", p.Type, (long long)p.Payload.size());
    return 0;
}
