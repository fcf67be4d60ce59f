/*
 * Turns the packed little-endian bytes of a run-up record into C++ values, whatever the byte order
 * of the host. There are two ways in: ParseRazgonVibegHeader checks a block of bytes strictly and
 * refuses other signatures, while ReadRazgonVibegRecord walks a device front to back and keeps
 * whatever it could read whole. Both decode numbers through the same byte helpers.
 * RemoveInvalidPoints is a separate step after reading: it compacts the tables in place and relies
 * on each of them being Points long.
 */
#include "Razgon/RazgonFile.h"

#include <QIODevice>
#include <bit>
#include <cstring>

namespace {
constexpr char kSignature10[6] = {'M', 'v', 'V', '1', '0', '\0'};
constexpr char kSignature11[6] = {'M', 'v', 'V', '1', '1', '\0'};

std::int32_t I32At(const std::uint8_t *p)
{
    // Each byte is widened to unsigned before its shift, so a top byte of 128 or more never shifts
    // into a sign bit. Bytes 0, 0, 2, 0 give 2 << 16 = 131072.
    return std::int32_t(std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24));
}

double F64At(const std::uint8_t *p)
{
    std::uint64_t u = 0;
    for (int i = 7; i >= 0; --i)
        u = (u << 8) | p[i];
    return std::bit_cast<double>(u);
}

// Reads exactly n bytes; false when the device has fewer.
bool ReadExactly(QIODevice &device, std::uint8_t *to, qint64 n)
{
    // A device may deliver less than was asked for, so the rest is requested until n reaches 0.
    while (n > 0) {
        const qint64 got = device.read(reinterpret_cast<char *>(to), n);
        if (got <= 0)
            return false;
        to += got;
        n -= got;
    }
    return true;
}

// n doubles; false when the device holds fewer bytes than that (nothing is allocated then).
bool ReadDoubles(QIODevice &device, std::vector<double> &out, int n)
{
    // Counted in 64 bits and compared with what is left before the buffer is made. A sequential
    // device cannot tell its size, so there only the read itself finds the shortage.
    const qint64 bytes = qint64(n) * 8;
    if (!device.isSequential() && device.size() - device.pos() < bytes)
        return false;
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(bytes));
    if (!ReadExactly(device, raw.data(), bytes))
        return false;
    // The target is touched only after all bytes have arrived; a failed read leaves it as it was.
    out.resize(std::size_t(n));
    for (int i = 0; i < n; ++i)
        out[std::size_t(i)] = F64At(raw.data() + std::size_t(i) * 8);
    return true;
}
}  // namespace

bool TRazgonVibegHeader::Version11() const { return std::memcmp(Signature.data(), kSignature11, 6) == 0; }

std::optional<TRazgonVibegHeader> ParseRazgonVibegHeader(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < std::size_t(RazgonHeadSize))
        return std::nullopt;
    if (std::memcmp(bytes.data(), kSignature10, 6) != 0 && std::memcmp(bytes.data(), kSignature11, 6) != 0)
        return std::nullopt;
    TRazgonVibegHeader h;
    std::memcpy(h.Signature.data(), bytes.data(), 6);
    // The fields lie unaligned and without gaps: date at 6 to 13, flag at 14, channels at 15 to
    // 18, points at 19 to 22, together 23 bytes.
    h.DateTime = F64At(bytes.data() + 6);
    h.RunUp = bytes[14];
    h.Channels = I32At(bytes.data() + 15);
    h.Points = I32At(bytes.data() + 19);
    return h;
}

void TRazgonVibegRecord::RemoveInvalidPoints()
{
    if (Slots.empty())
        return;
    // This table is itself compacted by the loop. That works because kept never exceeds i, so a
    // write lands only on entries already tested. Amplitudes 5, -1, 7 become 5, 7 with kept = 2.
    const std::vector<double> &first = Slots.front().Tables[rtAmpl1];
    int kept = 0;
    for (int i = 0; i < Points; ++i) {
        // Written as a negated comparison so that a NaN amplitude is dropped too.
        if (!(first[std::size_t(i)] >= 0))
            continue;
        Speed[std::size_t(kept)] = Speed[std::size_t(i)];
        Time[std::size_t(kept)] = Time[std::size_t(i)];
        for (TRazgonChannel &c : Slots)
            for (std::vector<double> &t : c.Tables)
                t[std::size_t(kept)] = t[std::size_t(i)];
        ++kept;
    }
    Points = kept;
    Speed.resize(std::size_t(kept));
    Time.resize(std::size_t(kept));
    for (TRazgonChannel &c : Slots)
        for (std::vector<double> &t : c.Tables)
            t.resize(std::size_t(kept));
}

TRazgonVibegRecord ReadRazgonVibegRecord(QIODevice &device)
{
    TRazgonVibegRecord r;
    std::array<std::uint8_t, RazgonHeadSize + 4> head{};
    if (!ReadExactly(device, head.data(), qint64(head.size()))) {
        r.Stopped = QStringLiteral("the head is cut short");
        return r;
    }
    // The level let only the two signatures through; the window reads anything but "MvV11" as
    // version 10 and takes the head's fields as they stand.
    std::memcpy(r.Header.Signature.data(), head.data(), 6);
    r.Header.DateTime = F64At(head.data() + 6);
    r.Header.RunUp = head[14];
    r.Header.Channels = I32At(head.data() + 15);
    r.Header.Points = I32At(head.data() + 19);
    r.Version10 = !r.Header.Version11();
    r.Channels = r.Header.Channels;
    r.SkipChannel = I32At(head.data() + RazgonHeadSize);
    const int n = r.Header.Points;
    // Must come before the tables are read, since n sets their sizes.
    if (n < 0 || n > RazgonMaxPoints) {
        r.Stopped = QStringLiteral("%1 points (at most %2)").arg(n).arg(RazgonMaxPoints);
        return r;
    }
    if (!ReadDoubles(device, r.Speed, n) || !ReadDoubles(device, r.Time, n)) {
        r.Speed.clear();
        r.Time.clear();
        r.Stopped = QStringLiteral("the speed and time tables are cut short");
        return r;
    }
    r.Points = n;
    // File order of the tables of each version.
    static constexpr std::array<TRazgonTable, 2> kOrder10{rtAmpl1, rtPhase1};
    // The file alternates amplitude and phase, unlike the enum, so tables are filled through this
    // list.
    static constexpr std::array<TRazgonTable, 7> kOrder11{rtAmpl1, rtPhase1, rtAmpl2, rtPhase2, rtAmpl3, rtPhase3, rtSkz};
    const std::span<const TRazgonTable> order = r.Version10 ? std::span<const TRazgonTable>(kOrder10) : std::span<const TRazgonTable>(kOrder11);
    for (int k = 0; k < r.Channels; ++k) {
        if (int(r.Slots.size()) == RazgonMaxChannels) {
            r.Stopped = QStringLiteral("%1 channel blocks, the first %2 are kept").arg(r.Channels).arg(RazgonMaxChannels);
            break;
        }
        std::array<std::uint8_t, RazgonBlockHeadSize> b{};
        if (!ReadExactly(device, b.data(), qint64(b.size()))) {
            r.Stopped = QStringLiteral("channel block %1 is cut short").arg(k + 1);
            break;
        }
        TRazgonChannel c;
        // Only the first 20 of the 36 bytes are used; the others are read to reach the tables.
        c.NameChannel = I32At(b.data());
        c.DisplayNumber = I32At(b.data() + 4);
        for (int u = 0; u < 3; ++u)
            c.Units[std::size_t(u)] = I32At(b.data() + 8 + 4 * u);
        // Tables that version 10 lacks stay as n zeros, so RemoveInvalidPoints can index all seven
        // alike.
        for (std::vector<double> &t : c.Tables)
            t.assign(std::size_t(n), 0.0);
        bool whole = true;
        for (TRazgonTable t : order)
            if (!ReadDoubles(device, c.Tables[t], n)) {
                whole = false;
                break;
            }
        if (!whole) {
            r.Stopped = QStringLiteral("channel block %1 is cut short").arg(k + 1);
            break;
        }
        r.Slots.push_back(std::move(c));
    }
    return r;
}
