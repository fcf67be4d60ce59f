#pragma once
// Route files of the maker's collectors as their downloads give them back, laid out in the tests
// from the route-file tables (selection block, route header, point records, readings; the
// indexed blocks; the directory entries), apart from the program's readers. Each builder makes a
// sound file; the tests damage copies.
#include "IMPORT/convert/Records.h"

#include <QString>
#include <string>
#include <vector>

namespace orselfiles {
using recbytes::TRec;

// A point of the route file: its machine and point names and the reading it carries (empty: none).
struct TPoint {
    std::string machine, point;
    TRec reading;
    std::uint16_t mode = 2;  // indexed: channel mode (2 one channel, 4 two)
    // Classic, as the device keeps the route: the address of the point's measurement in the
    // flag word, the reading itself not in the file (the link fetches and appends it).
    std::uint16_t address = 0;
};

inline TRec RouteHeader(int points, bool sealedAsRecord)
{
    TRec h(88);
    h.Text(0, "ROUTE1").U16(22, 1).U16(24, std::uint16_t(points)).U8(26, 1);
    return sealedAsRecord ? h.BlockSum(0, 88, 86) : h.Sum(86, 0, 86);
}

// Classic layout: 45-byte selection block (checksum of 0..42 at 43), the route header, 128-byte
// point records (machine at 51, point at 67, readings flag at 120, checksum of 0..125 at 126),
// then the readings of the flagged points in point order.
inline TRec Classic(const std::vector<TPoint> &points)
{
    TRec f(45);
    f.Text(11, "ROUTE1").Sum(43, 0, 43);
    f.Append(RouteHeader(int(points.size()), false));
    for (const TPoint &p : points) {
        TRec r(128);
        r.Text(51, p.machine).Text(67, p.point).U16(120, p.address ? p.address : p.reading.B.empty() ? 0 : 1).Sum(126, 0, 126);
        f.Append(r);
    }
    for (const TPoint &p : points)
        if (p.address == 0)
            f.Append(p.reading);
    return f;
}

// A multi-item reading whose first item carries the checksum of its 16 bytes at 12.
inline TRec CheckedMultiItem(TRec r)
{
    const std::uint32_t first = r.B[20] | r.B[21] << 8 | r.B[22] << 16 | std::uint32_t(r.B[23]) << 24;
    return r.BlockSum(first, 16, 12);
}

// Indexed layout: 28-byte block (checksum at 24), 16-byte block (at 12), the route header, each
// checked with its own word as zero; 130-byte point records (machine at 52, point at 68, mode at
// 84, readings flag at 122, reading offset at 124, checksum at 128); the readings appended.
inline TRec Indexed(const std::vector<TPoint> &points)
{
    TRec f(28);
    f.U8(0, 'A').BlockSum(0, 28, 24);
    TRec b(16);
    b.U8(0, 'B').BlockSum(0, 16, 12);
    f.Append(b).Append(RouteHeader(int(points.size()), true));
    std::size_t at = 132 + 130 * points.size();
    std::vector<std::uint32_t> offsets;
    for (const TPoint &p : points) {
        offsets.push_back(p.reading.B.empty() ? 0 : std::uint32_t(at));
        at += p.reading.B.size();
    }
    for (std::size_t i = 0; i < points.size(); ++i) {
        TRec r(130);
        r.Text(52, points[i].machine).Text(68, points[i].point).U16(84, points[i].mode);
        r.U16(122, offsets[i] ? 1 : 0).U32(124, offsets[i]).BlockSum(0, 130, 128);
        f.Append(r);
    }
    for (const TPoint &p : points)
        f.Append(p.reading);
    return f;
}

// Directory layout: a 140-byte header (entry count at 68, checksum at 138 with its word as zero)
// and 160-byte entries: each machine an entry of type 1, each point under it a measurement entry
// (type -4, address at 4, name at 8, measured at 72, parent at 112, data position and size at
// 132 and 136) whose data is appended.
inline TRec Directory(const std::vector<TPoint> &points)
{
    std::vector<std::string> machines;
    for (const TPoint &p : points)
        if (std::find(machines.begin(), machines.end(), p.machine) == machines.end())
            machines.push_back(p.machine);
    const std::size_t count = machines.size() + points.size();
    TRec f(140);
    f.U32(68, std::uint32_t(count)).BlockSum(0, 140, 138);
    std::size_t data = 140 + 160 * count;
    for (const std::string &m : machines) {
        TRec e(160);
        f.Append(e.I32(0, 1).Text(8, m));
    }
    for (std::size_t i = 0; i < points.size(); ++i) {
        const TPoint &p = points[i];
        const auto parent = std::size_t(std::find(machines.begin(), machines.end(), p.machine) - machines.begin());
        TRec e(160);
        e.I32(0, -4).U32(4, std::uint32_t(100 + i)).Text(8, p.point).U32(72, 1).U32(112, std::uint32_t(parent));
        e.U32(132, std::uint32_t(data)).U32(136, std::uint32_t(p.reading.B.size()));
        f.Append(e);
        data += p.reading.B.size();
    }
    for (const TPoint &p : points)
        f.Append(p.reading);
    return f;
}

}  // namespace orselfiles
