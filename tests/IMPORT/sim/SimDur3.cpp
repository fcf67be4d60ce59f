/*
 * Builds the byte images of a route file and of single readings, and loads them into a simulated
 * device as ordinary records. Blocks start zero-filled, get their fields and are then sealed, so a
 * field under a sum has to be set before its SealAt call. The damaged flags flip bits in a
 * finished sum, leaving the data itself intact.
 */
#include "IMPORT/sim/SimDur3.h"

#include <bit>
#include <cstring>

namespace linksim {
namespace {
void W16(QByteArray &b, int at, std::uint16_t v)
{
    b[at] = char(v & 0xFF);
    b[at + 1] = char(v >> 8);
}
void WFloat(QByteArray &b, int at, float f)
{
    const auto v = std::bit_cast<std::uint32_t>(f);
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xFF);
}
// The device's sum of the bytes before `at`, stored at `at`.
void SealAt(QByteArray &b, int at) { W16(b, at, Sum(reinterpret_cast<const std::uint8_t *>(b.constData()), std::size_t(at))); }
// A zero-terminated name of at most 15 characters.
void PutName(QByteArray &b, int at, const QByteArray &name)
{
    // The cut at 15 leaves the zero already in the buffer as terminator, and keeps a machine name
    // at 50 clear of the point name at 66.
    const QByteArray n = name.left(15);
    std::memcpy(b.data() + at, n.constData(), std::size_t(n.size()));
}
}  // namespace

QByteArray Dur3RouteFile(const QByteArray &routeName, int machines, const std::vector<Dur3Point> &points)
{
    QByteArray select(45, '\0');
    PutName(select, 11, routeName);
    SealAt(select, 43);
    QByteArray header(88, '\0');
    PutName(header, 0, routeName);
    W16(header, 22, std::uint16_t(machines));
    W16(header, 24, std::uint16_t(points.size()));
    SealAt(header, 86);
    // The parts follow each other without gaps: with two points the file is 45 + 88 + 2 * 123 =
    // 379 bytes.
    QByteArray f = select + header;
    for (const Dur3Point &p : points) {
        QByteArray r(123, '\0');
        PutName(r, 50, p.machine);
        PutName(r, 66, p.point);
        for (int i = 0; i < 3; ++i)
            W16(r, 115 + 2 * i, p.readings[std::size_t(i)]);
        SealAt(r, 121);
        if (p.damaged)
            r[122] = char(r[122] ^ 0x21);
        f += r;
    }
    return f;
}

QByteArray Dur3ReadingBytes(const Dur3Reading &m)
{
    QByteArray h(287, '\0');
    h[4] = char(m.second);
    h[5] = char(m.minute);
    h[6] = char(m.hour);
    W16(h, 7, m.year);
    h[9] = char(m.month);
    h[10] = char(m.day);
    // Covers bytes 0 to 42 only, the time among them.
    SealAt(h, 43);
    if (m.damaged)
        h[44] = char(h[44] ^ 0x21);
    // The fields behind the checksum are not covered by it.
    h[46] = char(m.mode);
    h[47] = char(m.units);
    WFloat(h, 48, m.durationMs);
    // The count is stored in 16 bits, so a reading can announce at most 65535 samples.
    W16(h, 56, std::uint16_t(m.samples.size()));
    WFloat(h, 60, m.factor);
    WFloat(h, 188, m.scale);
    QByteArray s(int(m.samples.size()) * 2, '\0');
    for (std::size_t i = 0; i < m.samples.size(); ++i)
        W16(s, 2 * int(i), std::uint16_t(m.samples[i]));
    return h + s;
}

// Sets the device's fields without its mutex, so call it before a transport feeds the device.
// Records are appended and lookup takes the first match, so the addresses must not be in use yet.
void ServeDur3Route(Device &d, const QByteArray &routeName, int machines, const std::vector<Dur3Point> &points,
                    const std::vector<std::pair<std::uint16_t, Dur3Reading>> &readings, std::uint16_t routeAddress)
{
    d.kind = 60;
    d.route = Record{};
    d.route.type = 5;
    d.route.number = 3;
    d.route.addressLow = routeAddress;
    Record file;
    file.type = 5;
    file.addressLow = routeAddress;
    file.payload = Dur3RouteFile(routeName, machines, points);
    d.records.push_back(file);
    for (const auto &[address, reading] : readings) {
        Record r;
        r.addressLow = address;
        r.payload = Dur3ReadingBytes(reading);
        d.records.push_back(r);
    }
}

}  // namespace linksim
