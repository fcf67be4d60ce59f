/*
 * Builds route files and the measurements they point to, and loads both into a simulated device.
 * RouteFile lays out a file header and one point header or entry per RoutePoint, PointMeasurement
 * makes the data found at an address, and ServeRoute ties the two together through the addresses.
 * Within a block the order matters: fields first, then the checksum over them, and last the
 * deliberate damage, which must come after the checksum to make it wrong.
 */
#include "IMPORT/sim/SimRoutes.h"

#include <algorithm>
#include <cstring>

namespace linksim {
namespace {
void W16(QByteArray &b, int at, std::uint16_t v)
{
    b[at] = char(v & 0xFF);
    b[at + 1] = char(v >> 8);
}
void W32(QByteArray &b, int at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xFF);
}
// Sum of the first `over` bytes into the word at `at`.
void SumInto(QByteArray &b, int over, int at) { W16(b, at, Sum(reinterpret_cast<const std::uint8_t *>(b.constData()), std::size_t(over))); }
// Sum of the whole block with its checksum word as 0.
void SealBlock(QByteArray &b, int at)
{
    // The word must be 0 before the sum is taken, because here the sum runs over the checksum's
    // own place too.
    W16(b, at, 0);
    SumInto(b, int(b.size()), at);
}
QByteArray RouteHeader88(int count, bool sealed, bool damaged)
{
    QByteArray h(88, '\0');
    std::memcpy(h.data(), "ROUTE", 5);
    W16(h, 24, std::uint16_t(count));
    if (sealed)
        SealBlock(h, 86);
    else
        SumInto(h, 86, 86);
    // XOR with a non-zero value changes the byte whatever the sum was, so the checksum can't match
    // by chance.
    if (damaged)
        h[86] = char(h[86] ^ 0x5A);
    return h;
}
QByteArray Samples(int samples, int seed)
{
    QByteArray b(samples * 2, '\0');
    // A ramp that starts at seed * 7 and wraps at 16 bits: seed 3 gives 21, 22, 23 and so on, so
    // data of different seeds can be told apart.
    for (int i = 0; i < samples; ++i)
        W16(b, 2 * i, std::uint16_t(seed * 7 + i));
    return b;
}
}  // namespace

QByteArray RouteFile(RouteFamily family, const std::vector<RoutePoint> &points, bool damagedHeader)
{
    const int count = int(points.size());
    QByteArray f;
    switch (family) {
    case RouteFamily::Vik:
    case RouteFamily::Orsel8:
    case RouteFamily::MultiChannel:
    case RouteFamily::WideChannel: {
        const bool vik = family == RouteFamily::Vik;
        const int size = vik ? 123 : 128;
        f = QByteArray(45, '\0') + RouteHeader88(count, false, damagedHeader);
        for (const RoutePoint &p : points) {
            QByteArray ph(size, '\0');
            // The address words end where the checksum begins: 115 + 3 * 2 = 121 for Vik and 120 +
            // 3 * 2 = 126 for the others. A fourth address would be overwritten by the sum.
            for (std::size_t a = 0; a < p.addresses.size(); ++a)
                W16(ph, (vik ? 115 : 120) + 2 * int(a), p.addresses[a]);
            SumInto(ph, size - 2, size - 2);
            if (p.damaged)
                ph[size - 1] = char(ph[size - 1] ^ 0x11);
            f += ph;
        }
        break;
    }
    case RouteFamily::Blocks: {
        // Two sealed blocks come before the route header, which therefore starts at byte 28 + 16 =
        // 44.
        QByteArray a(28, '\0'), b(16, '\0');
        a[0] = 'A';
        b[0] = 'B';
        SealBlock(a, 24);
        SealBlock(b, 12);
        f = a + b + RouteHeader88(count, true, damagedHeader);
        for (const RoutePoint &p : points) {
            QByteArray ph(130, '\0');
            W16(ph, 122, p.addresses.empty() ? 0 : p.addresses[0]);
            SealBlock(ph, 128);
            if (p.damaged)
                ph[129] = char(ph[129] ^ 0x11);
            f += ph;
        }
        break;
    }
    // Only the file header has a checksum in this layout. The 160-byte entries have none, so a
    // point's damaged flag changes nothing here.
    case RouteFamily::Scope: {
        QByteArray h(140, '\0');
        W32(h, 68, std::uint32_t(count));
        SealBlock(h, 138);
        if (damagedHeader)
            h[138] = char(h[138] ^ 0x5A);
        f = h;
        for (const RoutePoint &p : points) {
            QByteArray e(160, '\0');
            const std::uint16_t address = p.addresses.empty() ? 0 : p.addresses[0];
            W32(e, 0, 0xFFFFFFFCu);
            W32(e, 4, address);
            W32(e, 72, address != 0 ? 1 : 0);
            W32(e, 132, 0xDEADBEEF);  // stale position and size the reader must clear
            W32(e, 136, 0xDEADBEEF);
            f += e;
        }
        break;
    }
    }
    return f;
}

QByteArray PointMeasurement(RouteFamily family, int samples, int seed)
{
    switch (family) {
    case RouteFamily::Vik: {
        QByteArray h(287, '\0');
        h[0] = char(seed);
        W16(h, 56, std::uint16_t(samples));
        return h + Samples(samples, seed);
    }
    case RouteFamily::Orsel8: {
        QByteArray lead(45 + 16, '\0');
        lead[0] = char(seed);
        QByteArray table(1228, '\0');
        // Two active channels sharing the samples, one inactive entry with a size that must not count.
        const int half = samples / 2;
        W32(table, 72, 1);
        // Table entries are 116 bytes apart and hold their size in bytes, not samples. For 7
        // samples the two active entries get 6 and 8 bytes, together the 14 bytes that follow the
        // table.
        W32(table, 72 + 96, std::uint32_t(half * 2));
        W32(table, 72 + 116, 1);
        W32(table, 72 + 116 + 96, std::uint32_t((samples - half) * 2));
        W32(table, 72 + 232, 0);
        W32(table, 72 + 232 + 96, 5000);
        return lead + table + Samples(samples, seed);
    }
    case RouteFamily::MultiChannel: {
        QByteArray lead(45, '\0');
        lead[0] = char(seed);
        QByteArray h(242, '\0');
        h[0] = 0x01;  // one channel
        W16(h, 11, std::uint16_t(samples));
        return lead + h + Samples(samples, seed);
    }
    case RouteFamily::WideChannel: {
        QByteArray lead(45, '\0');
        lead[0] = char(seed);
        QByteArray h(246, '\0');
        h[0] = 0x03;  // two channels, each `samples / 2` long
        W32(h, 11, std::uint32_t(samples / 2));
        // Rounds down to an even number so that the data agree with the count in the header: 7
        // samples become two channels of 3.
        return lead + h + Samples(samples / 2 * 2, seed);
    }
    case RouteFamily::Blocks:
    case RouteFamily::Scope: {
        QByteArray m(8, '\0');
        m[0] = char(seed);
        W16(m, 2, std::uint16_t(samples));
        return m + Samples(samples, seed);
    }
    }
    return {};
}

void ServeRoute(Device &d, RouteFamily family, const std::vector<RoutePoint> &points, std::uint16_t routeAddress,
                const std::vector<std::uint16_t> &missing)
{
    // The route header is replaced, but records are only appended, so those already in the device
    // stay there.
    d.route = Record{};
    d.route.type = 5;
    d.route.number = 7;
    d.route.addressLow = routeAddress;
    Record file;
    file.type = 5;
    file.addressLow = routeAddress;
    file.payload = RouteFile(family, points);
    d.records.push_back(file);
    for (const RoutePoint &p : points)
        for (std::uint16_t a : p.addresses) {
            // The route file still names a missing address; only the record behind it is left out.
            // Address 0 means there is nothing to serve.
            if (a == 0 || std::find(missing.begin(), missing.end(), a) != missing.end())
                continue;
            Record m;
            m.addressLow = a;
            // Length and content both follow from the address: address 7 gives 70 samples starting
            // at 49. Families with a 16-bit sample count can state at most 65535, which is reached
            // beyond address 6553.
            m.payload = PointMeasurement(family, 10 * a, a);
            d.records.push_back(m);
        }
}

}  // namespace linksim
