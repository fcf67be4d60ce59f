// keltor_linksim: the simulated instrument on loopback TCP or on a pseudo-terminal, for trying the
// link window by hand. It serves a Tavro-1 with two folders of time-signal records, prints where
// it listens and, with --ini, points a LINK.INI at itself. Stop it with Ctrl+C.
// With --dur3 it is a Dur-3 holding the route ROUTE, one point per --dur3-point "machine|point",
// each with a first reading (a sine) and a second one.
//
//   keltor_linksim [--pty] [--ini PATH] [--kind K] [--version V] [--records N] [--delay MS]
//                  [--block BYTES] [--silent] [--bad-name] [--dur3 ROUTE --dur3-point M|P ...]
//                  [--route-file PATH] [--measurement ADDR=PATH]
//                  [--bad-sum N] [--short N] [--silent-data N] [--after N]
// --route-file serves the file as the route the device finds when a route is selected, and
// --measurement a file as the measurement at an address (repeatable); the route records
// written to the device and the routes deleted are printed as they come.
// Faults: --bad-sum N damages the checksum of the next N answers, --short N cuts the last bytes
// off the next N answers, --silent-data N leaves the next N data frames of a write unanswered;
// --after N lets N answers go out sound before the faults (and --silent) begin, so a transfer
// can be cut off part way.
#include "IMPORT/sim/SimDur3.h"
#include "IMPORT/sim/SimImages.h"
#include "IMPORT/sim/SimTransports.h"
#include "platform/IniFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <memory>

namespace {
void Usage()
{
    std::fprintf(stderr, "usage: keltor_linksim [--pty] [--ini PATH] [--kind K] [--version V] [--records N] [--delay MS]\n"
                         "                      [--block BYTES] [--silent] [--bad-name] [--dur3 ROUTE --dur3-point M|P ...]\n"
                         "                      [--route-file PATH] [--measurement ADDR=PATH]\n"
                         "                      [--bad-sum N] [--short N] [--silent-data N] [--after N]\n");
}

// The collector keeps names in Windows-1251: Cyrillic letters and ASCII here.
QByteArray Cp1251(const QString &text)
{
    QByteArray out;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80)
            out.append(char(u));
        else if (u >= 0x410 && u <= 0x44F)
            out.append(char(0xC0 + (u - 0x410)));
        else if (u == 0x401 || u == 0x451)
            out.append(char(u == 0x401 ? 0xA8 : 0xB8));
        else if (u == 0x2116)
            out.append(char(0xB9));
        else
            out.append('?');
    }
    return out;
}

// The folder reference of a list entry as the device's link version states it.
std::int32_t ParentRef(std::uint32_t version, int folderPosition, std::uint16_t folderAddress)
{
    if (version <= 107)
        return 0;  // folders hold the entries after them
    if (version <= 199)
        return folderPosition;
    return folderAddress;
}

linksim::Record Folder(std::uint16_t address, const char *name)
{
    linksim::Record r;
    r.type = 9;
    r.addressLow = address;
    r.name = QByteArray(name);
    return r;
}

linksim::Record Signal(std::uint16_t number, std::uint16_t address, std::int32_t parent, int minute)
{
    linksim::Record r;
    r.number = number;
    r.type = 0;
    r.addressLow = address;
    r.parent = parent;
    r.year = 2026;
    r.month = 12;
    r.day = 26;
    r.hour = 10;
    r.minute = std::uint8_t(minute % 60);
    r.second = 5;
    linksim::ImageChannel c;
    c.type = 0;
    c.scale = 0.01f;
    c.samples = linksim::SineSamples(1024, 8 + number, 2000 + 100 * number);
    r.payload = linksim::Tavro1Record(number, {c}, 0.0005f, 26, 12, 2026, 10, r.minute, 5);
    return r;
}
}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    bool pty = false, silent = false, badName = false;
    QString ini, dur3, routeFile;
    QStringList dur3Points, measurements;
    std::uint32_t kind = 200, version = 201;
    int extra = 0, delay = 0, block = 512 + 7;
    int badSum = 0, shortReplies = 0, silentData = 0, after = 0;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        auto next = [&]() -> QString { return i + 1 < args.size() ? args[++i] : QString(); };
        if (a == QLatin1String("--pty"))
            pty = true;
        else if (a == QLatin1String("--silent"))
            silent = true;
        else if (a == QLatin1String("--bad-name"))
            badName = true;
        else if (a == QLatin1String("--ini"))
            ini = next();
        else if (a == QLatin1String("--kind"))
            kind = next().toUInt();
        else if (a == QLatin1String("--version"))
            version = next().toUInt();
        else if (a == QLatin1String("--records"))
            extra = next().toInt();
        else if (a == QLatin1String("--delay"))
            delay = next().toInt();
        else if (a == QLatin1String("--block"))
            block = next().toInt();
        else if (a == QLatin1String("--dur3"))
            dur3 = next();
        else if (a == QLatin1String("--dur3-point"))
            dur3Points << next();
        else if (a == QLatin1String("--route-file"))
            routeFile = next();
        else if (a == QLatin1String("--measurement"))
            measurements << next();
        else if (a == QLatin1String("--bad-sum"))
            badSum = next().toInt();
        else if (a == QLatin1String("--short"))
            shortReplies = next().toInt();
        else if (a == QLatin1String("--silent-data"))
            silentData = next().toInt();
        else if (a == QLatin1String("--after"))
            after = next().toInt();
        else {
            Usage();
            return 2;
        }
    }

    linksim::Device device;
    device.kind = kind;
    device.linkVersion = version;
    device.blockLength = std::max(block, 8);
    auto &list = device.records;
    list.push_back(Folder(100, "Line1"));
    for (int n = 1; n <= 3; ++n)
        list.push_back(Signal(std::uint16_t(n), std::uint16_t(200 + n), ParentRef(version, 1, 100), n));
    list.push_back(Folder(101, "Line2"));
    const int line2 = int(list.size());
    for (int n = 0; n < extra; ++n)
        list.push_back(Signal(std::uint16_t(10 + n), std::uint16_t(1000 + n), ParentRef(version, line2, 101), n));
    if (badName) {
        list.push_back(Folder(102, "../outside"));
        list.push_back(Signal(9, 209, ParentRef(version, int(list.size()), 102), 9));
    }
    // Up to version 107 a folder holds the entries after it: the record of the device node comes first.
    if (version <= 107)
        list.insert(list.begin(), Signal(4, 204, 0, 4));
    else
        list.push_back(Signal(4, 204, 0, 4));
    if (!dur3.isEmpty()) {
        list.clear();
        std::vector<linksim::Dur3Point> points;
        std::vector<std::pair<std::uint16_t, linksim::Dur3Reading>> readings;
        QStringList machines;
        for (const QString &p : dur3Points) {
            const QStringList mp = p.split(QLatin1Char('|'));
            if (mp.size() != 2) {
                Usage();
                return 2;
            }
            if (!machines.contains(mp[0]))
                machines << mp[0];
            const auto first = std::uint16_t(600 + 2 * points.size()), second = std::uint16_t(first + 1);
            points.push_back({Cp1251(mp[0]), Cp1251(mp[1]), {first, second, 0}});
            linksim::Dur3Reading r;
            r.durationMs = 400;
            r.factor = 0.001f;
            r.units = 2;
            for (int i = 0; i < 2048; ++i)
                r.samples.push_back(std::int16_t(3000 * (1 + int(points.size())) * std::sin(2 * M_PI * 25 * i * 0.4 / 2048)));
            readings.push_back({first, r});
            r.samples.assign(16, 1);
            readings.push_back({second, r});
        }
        linksim::ServeDur3Route(device, Cp1251(dur3), int(machines.size()), points, readings);
    }
    auto readAll = [](const QString &path, QByteArray &bytes) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        bytes = f.readAll();
        return true;
    };
    if (!routeFile.isEmpty()) {
        linksim::Record route;
        route.type = 5;
        route.addressLow = 500;
        if (!readAll(routeFile, route.payload)) {
            std::fprintf(stderr, "keltor_linksim: %s not read\n", qPrintable(routeFile));
            return 1;
        }
        list.push_back(route);
        device.route.addressLow = 500;
    }
    for (const QString &m : measurements) {
        linksim::Record r;
        const int eq = int(m.indexOf(u'='));
        r.addressLow = std::uint16_t(m.left(eq).toUInt());
        if (eq <= 0 || r.addressLow == 0 || !readAll(m.mid(eq + 1), r.payload)) {
            std::fprintf(stderr, "keltor_linksim: measurement %s not read\n", qPrintable(m));
            return 1;
        }
        list.push_back(r);
    }
    linksim::Faults faults;
    faults.silentFromNow = silent;
    faults.replyDelayMs = delay;
    faults.badChecksumReplies = badSum;
    faults.shortReplies = shortReplies;
    faults.silentDataFrames = silentData;
    faults.soundRepliesFirst = after;
    device.SetFaults(faults);

    std::unique_ptr<linksim::TcpDevice> tcp;
    std::unique_ptr<linksim::PtyDevice> serial;
    if (pty) {
        serial = std::make_unique<linksim::PtyDevice>(device);
        if (!serial->Ok()) {
            std::fprintf(stderr, "keltor_linksim: no pseudo-terminal\n");
            return 1;
        }
        std::printf("keltor_linksim: serial %s\n", qPrintable(serial->SlavePath()));
    } else {
        tcp = std::make_unique<linksim::TcpDevice>(device);
        if (tcp->Port() <= 0) {
            std::fprintf(stderr, "keltor_linksim: no loopback listener\n");
            return 1;
        }
        std::printf("keltor_linksim: tcp 127.0.0.1:%d\n", tcp->Port());
    }
    if (!ini.isEmpty()) {
        TIniFile f(ini);
        bool ok = true;
        if (pty) {
            ok = ok && f.WriteInteger(QStringLiteral("Main"), QStringLiteral("Status"), 0);
            ok = ok && f.WriteInteger(QStringLiteral("Main"), QStringLiteral("ComPort"), 2);
            ok = ok && f.WriteString(QStringLiteral("Ports"), QStringLiteral("COM2"), serial->SlavePath());
        } else {
            ok = ok && f.WriteInteger(QStringLiteral("Main"), QStringLiteral("Status"), 3);
            ok = ok && f.WriteString(QStringLiteral("Main"), QStringLiteral("IP"), QStringLiteral("127.0.0.1"));
            ok = ok && f.WriteInteger(QStringLiteral("Main"), QStringLiteral("EthernetPort"), tcp->Port());
        }
        if (!ok) {
            std::fprintf(stderr, "keltor_linksim: %s not written\n", qPrintable(ini));
            return 1;
        }
        std::printf("keltor_linksim: %s points at the device\n", qPrintable(ini));
    }
    std::fflush(stdout);

    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::size_t writes = 0, deletes = 0;
    const timespec tick{0, 200 * 1000 * 1000};
    while (sigtimedwait(&set, nullptr, &tick) < 0) {
        const auto seen = device.seen();
        for (; writes < seen.routeWrites.size(); ++writes)
            std::printf("keltor_linksim: route record %u of %lld bytes\n", unsigned(seen.routeWrites[writes].first),
                        static_cast<long long>(seen.routeWrites[writes].second.size()));
        for (; deletes < seen.deleted.size(); ++deletes)
            std::printf("keltor_linksim: route %u deleted\n", unsigned(seen.deleted[deletes]));
        std::fflush(stdout);
    }
    return 0;
}
