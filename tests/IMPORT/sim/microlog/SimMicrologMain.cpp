// Serves a simulated Microlog on a pseudo-terminal until it is killed, for trying the exchange
// windows by hand: prints the path the program's LINK.INI [Ports] COMn should name.
//   sim_microlog [--silent] [--refuse TYPE] [--dos] [ROUTE-NAME ...]
// Each route name (program text) becomes a device route with a spectrum and a time signal at
// points "1" and "2"; with --dos the names go in the DOS code page (Microlog-40).
#include "IMPORT/sim/microlog/SimMicrolog.h"

#include <QCoreApplication>
#include <QStringList>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

namespace {
volatile std::sig_atomic_t stopRequested = 0;
void OnSignal(int) { stopRequested = 1; }

QByteArray DeviceName(const QString &name, bool dos)
{
    QByteArray out;
    for (QChar c : name.toUpper()) {
        const char16_t u = c.unicode();
        if (u < 0x80)
            out.append(char(u));
        else if (u >= 0x410 && u <= 0x42F)
            out.append(char((dos ? 0x80 : 0xC0) + (u - 0x410)));
        else
            out.append('?');
    }
    return out;
}
}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    mlsim::SimMicrolog sim;
    if (!sim.Ok()) {
        std::fprintf(stderr, "no pseudo-terminal\n");
        return 1;
    }
    QStringList args = app.arguments().mid(1);
    bool dos = args.removeAll(QStringLiteral("--dos")) > 0;
    sim.Faults.Silent = args.removeAll(QStringLiteral("--silent")) > 0;
    const qsizetype r = args.indexOf(QStringLiteral("--refuse"));
    if (r >= 0 && r + 1 < args.size()) {
        sim.Faults.RefuseType = args[r + 1].toInt();
        args.remove(r, 2);
    }
    std::int32_t id = 100;
    for (const QString &name : args) {
        mlsim::TSimRoute route{DeviceName(name, dos), id++, 0, 0, {}};
        mlsim::TSimReading spectrum;
        spectrum.PointName = "1";
        spectrum.UnitsCodeA = 2;
        for (int i = 0; i < 400; ++i)
            spectrum.Values.push_back(std::int16_t(i % 50 == 10 ? 800 : 20 + i % 7));
        mlsim::TSimReading signal;
        signal.PointName = "2";
        signal.UnitsCodeA = 0;
        signal.Kind = 3;
        signal.XEnd = 0.1f;
        for (int i = 0; i < 1024; ++i)
            signal.Values.push_back(std::int16_t(300 * ((i / 16) % 2 ? 1 : -1)));
        route.Readings = {spectrum, signal};
        sim.Routes.push_back(route);
    }
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    sim.Start();
    std::printf("%s\n", sim.SlavePath().toLocal8Bit().constData());
    std::fflush(stdout);
    while (!stopRequested)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    sim.Stop();
    for (const auto &m : sim.Messages())
        std::fprintf(stderr, "received type %d, %lld bytes\n", m.Type, (long long)m.Data.size());
    return 0;
}
