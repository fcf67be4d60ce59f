/*
 * Runs complete jobs against a device: identify it, write data, delete a route, or read a record
 * or route into a file and hand that to an import callback. Each job that talks to the device
 * holds a session around the shared LinkObject and checks it before use. A route read selects the
 * route by name, reopens the port, reads the announced header and streams the record into a file;
 * a walker for the route's layout then reads the point table back from that file and fetches the
 * measurements into it. The port stays open during the walk and is closed before the import.
 */
#include "IMPORT/runner/LinkRunner.h"
#include "IMPORT/link/ImportZamer.h"
#include "IMPORT/link/LinkLog.h"
#include "IMPORT/link/LinkSetupSeam.h"
#include "IMPORT/link/LinkTexts.h"
#include "IMPORT/runner/LinkVocabulary.h"
#include "core/Helpers.h"
#include "platform/DialogSeam.h"
#include "platform/PathNoCase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTime>
#include <array>
#include <bit>

namespace {
constexpr std::uint16_t kRouteRecordType = 5;
constexpr std::int32_t kDefaultImportKind = 5;

// Brackets one entry point with LinkInit and LinkDone.
class TLinkSession {
public:
    TLinkSession(const QString &iniPath, const TLinkImportPairs &pairs, const QString &workDir = {})
    {
        QString path = iniPath;
        LinkDefaultIniPath(path);
        // LinkInit's own code is kept for the caller. A positive code without a LinkObject is
        // turned into lrInternal, so Ok() being true guarantees that Link() has an object to
        // dereference.
        result_ = LinkInit(path, workDir, pairs);
        open_ = result_ > 0 && LinkObject;
        if (result_ > 0 && !LinkObject)
            result_ = lrInternal;
    }
    ~TLinkSession()
    {
        // A session that did not open leaves LinkDone uncalled.
        if (open_)
            LinkDone();
    }
    // A copy would call LinkDone a second time for the same session.
    TLinkSession(const TLinkSession &) = delete;
    TLinkSession &operator=(const TLinkSession &) = delete;
    bool Ok() const { return open_; }
    std::int32_t Result() const { return result_; }
    TLink &Link() const { return *LinkObject; }

private:
    std::int32_t result_ = 0;
    bool open_ = false;
};

// The start of a record download: accepted when the block count and length are both set.
std::int32_t DownloadStart(std::uint32_t, std::uint32_t d1, std::uint32_t d2)
{
    return (d1 >> 16) != 0 && (d2 & 0xFFFF) != 0 ? lrOk : 0;
}

// Writes the payload of each block reply at the file's current position.
TLinkBlockCallback DownloadBlock(QFile &file, bool &failed)
{
    // The callback keeps references to the file and the flag, so both must outlive the transfer it
    // is passed to.
    return [&file, &failed](const std::uint8_t *reply, std::int32_t length, std::int32_t) -> std::int32_t {
        const std::int32_t payload = length - kLinkBlockOverhead;
        // A reply without payload is accepted and writes nothing.
        if (payload <= 0)
            return lrOk;
        if (file.write(reinterpret_cast<const char *>(reply + kLinkBlockHeaderSize), payload) != payload) {
            failed = true;
            return 0;
        }
        PumpEvents();
        return lrOk;
    };
}

// One record into the file at its current position.
std::int32_t ReadRecordInto(TLink &link, QFile &file, std::uint16_t type, std::uint32_t address)
{
    bool failed = false;
    std::int32_t r = link.ReadRecord(type, address, DownloadStart, DownloadBlock(file, failed), {});
    // The flag catches a failed write even when the link itself reports success.
    if (r == lrOk && failed) {
        LinkLog()->error("record {} not written to {}", address, file.fileName().toStdString());
        r = lrDataRead;
    }
    return r;
}

bool ReadAt(QFile &file, qint64 at, std::uint8_t *to, qint64 size)
{
    // A short read counts as failure. The file position moves either way, so callers seek again
    // before they write.
    return at >= 0 && file.seek(at) && file.read(reinterpret_cast<char *>(to), size) == size;
}
bool WriteAt(QFile &file, qint64 at, const std::uint8_t *from, qint64 size)
{
    return file.seek(at) && file.write(reinterpret_cast<const char *>(from), size) == size;
}
bool WordSumOk(const std::uint8_t *data, int sumOver, int at) { return LinkCheckSum(data, sumOver) == LinkGetWord(data + at); }
// The checksum word at `at` over the whole block with that word as 0.
void PutRecordSum(std::uint8_t *data, int length, int at)
{
    // The checksum word lies inside the summed length, so it must be 0 while the sum is taken; a
    // stale value would be counted in.
    LinkPutWord(data + at, 0);
    LinkPutWord(data + at, LinkCheckSum(data, length));
}

// The text with its two "%d" replaced by a and b.
QString PercentD(QString text, int a, int b)
{
    // With fewer than two placeholders a search would return -1 as a position, so the text goes
    // back untouched.
    if (text.count(QLatin1String("%d")) < 2)
        return text;
    text.replace(text.indexOf(QLatin1String("%d")), 2, QString::number(a));
    return text.replace(text.indexOf(QLatin1String("%d")), 2, QString::number(b));
}

// What a walker needs for one route. It holds references, so it must not outlive the call that
// builds it.
struct TReaderContext {
    const TLinkRouteFetch &fetch;
    int pointPauseMs;
    QFile &file;
    const TLinkStatusCallback &status;
    const TLinkProgressCallback &progress;
    void Point(int point, int count) const
    {
        if (status)
            status(PercentD(LinkText(QStringLiteral("LoadDlg"), QStringLiteral("LoadDlgLoadRoutePoint")), point, count));
        if (progress)
            progress(0, count, point);
        PumpEvents();
    }
};


// A measurement that states more data than came in: the next one would be placed beyond it.
std::int32_t ShortMeasurement(int point, qint64 stated, qint64 received)
{
    LinkLog()->error("route point {}: the measurement states {} bytes, {} came in", point, stated, received);
    return lrLoadPoint;
}

// The route file of the Vik family: 45 bytes, the route header, 123-byte point headers, then
// each point's measurements (287-byte header and 2 bytes per sample).
std::int32_t ReadVikRoute(const TReaderContext &c)
{
    std::array<std::uint8_t, 88> header{};
    // The header covers bytes 45 to 132, and its last word is the sum of the 86 bytes before it.
    // The point headers therefore start at 133.
    if (!ReadAt(c.file, 45, header.data(), 88) || !WordSumOk(header.data(), 86, 86))
        return lrRouteCRC;
    const int count = LinkGetWord(&header[24]);
    // The first measurement goes right behind the point headers: with 3 points at 133 + 369 = 502.
    qint64 data = 133 + 123LL * count;
    // A stop is noticed between points, so a point already begun is finished first.
    for (int i = 0; i < count && !LinkStopped; ++i) {
        c.Point(i + 1, count);
        std::array<std::uint8_t, 123> point{};
        if (!ReadAt(c.file, 133 + 123LL * i, point.data(), 123) || !WordSumOk(point.data(), 121, 121))
            return lrPointCRC;
        bool any = false;
        for (int a = 0; a < 3; ++a) {
            // Up to three measurement addresses, as words at 115, 117 and 119; 0 marks an unused
            // one.
            const std::uint16_t address = LinkGetWord(&point[115 + 2 * a]);
            if (address == 0)
                continue;
            any = true;
            // The fetch writes at the current position, which the header read above has moved.
            if (!c.file.seek(data))
                return lrLoadPoint;
            if (c.fetch(c.file, address, true) != lrOk)
                return lrLoadPoint;
            // The position after the fetch marks the end of what came in; it must be taken before
            // the next read moves it.
            const qint64 end = c.file.pos();
            std::array<std::uint8_t, 287> m{};
            if (!ReadAt(c.file, data, m.data(), 287))
                return lrLoadPoint;
            // The sample count is the word at 56: 1024 samples make 287 + 2048 = 2335 bytes.
            const qint64 size = 287 + 2LL * LinkGetWord(&m[56]);
            if (data + size > end)
                return ShortMeasurement(i + 1, size, end - data);
            // Advances by the stated size, not the received one, so measurements lie back to back
            // and surplus bytes are overwritten by the next.
            data += size;
        }
        // A point without measurements causes no transfer, so this pause is what spaces it from
        // the next one.
        if (!any && c.pointPauseMs > 0)
            Delay(c.pointPauseMs);
    }
    return LinkStopped ? lrStopped : lrOk;
}

// The samples after the 246-byte channel block of kind 120: 2 bytes per sample (a 32-bit count
// at 11) for each bit set in byte 0.
std::int64_t WideRecordDataSize(const std::array<std::uint8_t, 246> &block)
{
    const auto count = std::int32_t(LinkGetDword(&block[11]));
    // A zero or negative count gives no data. The product is 64-bit, so a large count cannot
    // overflow it: 1000 samples with byte 0 equal to 5 (two bits set) give 4000 bytes.
    return count <= 0 ? 0 : 2 * std::int64_t(count) * std::popcount(unsigned(block[0]));
}

// Kind 70 and the multi-channel kinds: 45 bytes, the route header, 128-byte point headers, then
// per read point its measurement (kind 120's channel block is 246 bytes, the others' 242).
std::int32_t ReadPointRoute(const TReaderContext &c, bool multiChannel, bool wide = false)
{
    std::array<std::uint8_t, 88> header{};
    // The layout matches ReadVikRoute up to 133, but each point takes 128 bytes, and its sum
    // covers the first 126.
    if (!ReadAt(c.file, 45, header.data(), 88) || !WordSumOk(header.data(), 86, 86))
        return lrRouteCRC;
    const int count = LinkGetWord(&header[24]);
    qint64 data = 133 + 128LL * count;
    for (int i = 0; i < count && !LinkStopped; ++i) {
        c.Point(i + 1, count);
        const qint64 at = 133 + 128LL * i;
        std::array<std::uint8_t, 128> point{};
        if (!ReadAt(c.file, at, point.data(), 128) || !WordSumOk(point.data(), 126, 126))
            return lrPointCRC;
        const std::uint16_t address = LinkGetWord(&point[120]);
        // No measurement belongs to this point, and the write position stays where it is.
        if (address == 0)
            continue;
        // A failed seek or fetch is only remembered here: the multi-channel kinds go on without
        // the measurement, the other kind gives up the route.
        const bool read = c.file.seek(data) && c.fetch(c.file, address, false) == lrOk;
        const qint64 end = c.file.pos();
        if (multiChannel) {
            std::array<std::uint8_t, 246> rec{};
            // The buffer fits the larger block; only the size that belongs to the kind is read
            // into it.
            const int blockSize = wide ? 246 : kLinkRecordDataHeaderSize;
            if (read && ReadAt(c.file, data + 45, rec.data(), blockSize)) {
                const qint64 size = 45 + blockSize +
                                    (wide ? WideRecordDataSize(rec) : LinkRecordDataSize(std::span(rec).first(kLinkRecordDataHeaderSize)));
                // Only a measurement that arrived whole moves the write position. After a failure
                // it stays, and the next measurement overwrites the partial one.
                if (data + size <= end) {
                    data += size;
                    continue;
                }
                ShortMeasurement(i + 1, size, end - data);
            }
            // A point that could not be read is kept without its measurement.
            LinkLog()->warn("route point {} (address {}) not read", i + 1, address);
            // Address 0 is what the loop above treats as "no measurement", so a later reader skips
            // the point too. The sum comes second because it covers the address.
            LinkPutWord(&point[120], 0);
            LinkPutWord(&point[126], LinkCheckSum(point.data(), 126));
            if (!WriteAt(c.file, at, point.data(), 128))
                return lrLoadPoint;
            continue;
        }
        std::array<std::uint8_t, kLinkChannelsTableSize> table{};
        // The channel table starts 61 bytes into the measurement, and the data size is computed
        // from it.
        if (!read || !ReadAt(c.file, data + 45 + 16, table.data(), kLinkChannelsTableSize))
            return lrLoadPoint;
        const qint64 size = 45 + 16 + kLinkChannelsTableSize + LinkChannelsDataSize(table);
        if (data + size > end)
            return ShortMeasurement(i + 1, size, end - data);
        data += size;
    }
    return LinkStopped ? lrStopped : lrOk;
}

// Kinds 12, 200, 240, 243: three checked blocks, 130-byte point headers; each measurement is
// appended and its position written into its point.
std::int32_t ReadBlockRoute(const TReaderContext &c)
{
    std::array<std::uint8_t, 28> a{};
    std::array<std::uint8_t, 16> b{};
    std::array<std::uint8_t, 88> header{};
    // The blocks follow one another at 0, 28 and 44, so the point table begins at 132. All three
    // are checked before the point count is used.
    if (!ReadAt(c.file, 0, a.data(), 28) || !ReadAt(c.file, 28, b.data(), 16) || !ReadAt(c.file, 44, header.data(), 88) ||
        !LinkCheckRecord(a.data(), 28, 24) || !LinkCheckRecord(b.data(), 16, 12) || !LinkCheckRecord(header.data(), 88, 86))
        return lrRouteCRC;
    const int count = LinkGetWord(&header[24]);
    // The measurements are appended behind the route as it came: a point table that would run
    // past that end would read them back as points.
    const qint64 routeEnd = c.file.size();
    std::int32_t result = lrOk;
    for (int i = 0; i < count && !LinkStopped; ++i) {
        c.Point(i + 1, count);
        const qint64 at = 132 + 130LL * i;
        std::array<std::uint8_t, 130> point{};
        // Point i ends at 132 + 130 * (i + 1), so 3 points need a route of at least 522 bytes.
        if (at + 130 > routeEnd || !ReadAt(c.file, at, point.data(), 130))
            return lrPointCRC;
        if (!LinkCheckRecord(point.data(), 130, 128)) {
            // The walk goes on; a damaged point is left as it is and not read.
            LinkLog()->warn("route point {} fails its check", i + 1);
            // The damage is reported after the walk, unless it was stopped. A point that merely
            // could not be read does not change the result.
            result = lrPointCRC;
            continue;
        }
        const std::uint16_t address = LinkGetWord(&point[122]);
        if (address == 0)
            continue;
        // Taken anew for each point, so a measurement starts behind whatever the file holds by
        // then.
        const qint64 end = c.file.size();
        const bool read = c.file.seek(end) && c.fetch(c.file, address, false) == lrOk;
        if (!read)
            LinkLog()->warn("route point {} (address {}) not read", i + 1, address);
        // Position 0 marks a point without a measurement. It cannot be mistaken for a real one,
        // since the route itself occupies the start of the file.
        const std::uint32_t position = read ? std::uint32_t(end) : 0;
        for (int k = 0; k < 4; ++k)
            point[124 + k] = std::uint8_t(position >> (8 * k));
        // The position just stored is part of the summed bytes, so the sum must be renewed before
        // the point is written back.
        PutRecordSum(point.data(), 130, 128);
        if (!WriteAt(c.file, at, point.data(), 130))
            return lrLoadPoint;
    }
    return LinkStopped ? lrStopped : result;
}

// Kinds 220, 230: a 140-byte header and a table of 160-byte entries; the measured points are
// appended and their position and size written into the table.
std::int32_t ReadScopeRoute(const TReaderContext &c)
{
    std::array<std::uint8_t, 140> header{};
    if (!ReadAt(c.file, 0, header.data(), 140) || !LinkCheckRecord(header.data(), 140, 138))
        return lrRouteCRC;
    const std::uint32_t count = LinkGetDword(&header[68]);
    // The count comes from the received header as a full 32-bit value, so it is limited before it
    // sizes the table allocation.
    if (count > std::uint32_t(kLinkRouteMaxScopePoints)) {
        LinkLog()->error("route of {} points refused (at most {})", count, kLinkRouteMaxScopePoints);
        return lrRouteCRC;
    }
    std::vector<std::uint8_t> table(std::size_t(count) * 160);
    if (!ReadAt(c.file, 140, table.data(), qint64(table.size())))
        return lrPointCRC;
    for (std::uint32_t i = 0; i < count && !LinkStopped; ++i) {
        std::uint8_t *e = &table[i * 160];
        // Clears position and size before the entry is judged, so an entry that is skipped or
        // fails ends with zeros rather than the values it came with.
        std::fill(e + 132, e + 140, std::uint8_t(0));
        c.Point(int(i) + 1, int(count));
        const auto address = std::int32_t(LinkGetDword(e + 4));
        // An entry is fetched only if its first dword is -4, its dword at 72 is not 0 and its
        // address is positive as a signed number.
        if (std::int32_t(LinkGetDword(e)) != -4 || LinkGetDword(e + 72) == 0 || address <= 0)
            continue;
        const qint64 end = c.file.size();
        if (!c.file.seek(end) || c.fetch(c.file, std::uint32_t(address), false) != lrOk) {
            LinkLog()->warn("route point {} (address {}) not read", i + 1, address);
            continue;
        }
        // The size is how far the file grew during this fetch.
        const auto size = std::uint32_t(c.file.size() - end);
        for (int k = 0; k < 4; ++k) {
            e[132 + k] = std::uint8_t(std::uint32_t(end) >> (8 * k));
            e[136 + k] = std::uint8_t(size >> (8 * k));
        }
    }
    // The table is changed in memory and written once. This happens after a stop as well, so the
    // entries fetched until then keep their positions and sizes.
    if (!WriteAt(c.file, 140, table.data(), qint64(table.size())))
        return lrLoadPoint;
    return LinkStopped ? lrStopped : lrOk;
}

std::int32_t WalkRouteFile(TLinkRouteFamily family, const TReaderContext &c)
{
    switch (family) {
    case TLinkRouteFamily::Vik: return ReadVikRoute(c);
    case TLinkRouteFamily::Orsel8: return ReadPointRoute(c, false);
    case TLinkRouteFamily::MultiChannel: return ReadPointRoute(c, true);
    case TLinkRouteFamily::WideChannel: return ReadPointRoute(c, true, true);
    case TLinkRouteFamily::Blocks: return ReadBlockRoute(c);
    case TLinkRouteFamily::Scope: return ReadScopeRoute(c);
    }
    // Reached only by a value outside the enumeration, as each family returns above.
    return lrInternal;
}

// The route record into the open file, then the walk that fetches its measurements from the device.
std::int32_t ReadRouteFile(TLink &link, TLinkRouteFamily family, QFile &file, std::uint16_t type, std::uint32_t address,
                           const TLinkStatusCallback &status, const TLinkProgressCallback &progress)
{
    if (status)
        status(LinkText(QStringLiteral("LoadDlg"), QStringLiteral("LoadDlgLoadRoute")));
    const std::int32_t r = ReadRecordInto(link, file, type, address);
    if (r == lrClassAlreadyExist) {
        // The device announced the route's record without data: the download declined it, and
        // the route cannot be read (the answer of a declined record read would name another fault).
        LinkLog()->error("route record {} announced empty", address);
        return lrDataRead;
    }
    if (r != lrOk)
        return r;
    file.flush();
    // The walkers see the device only through this function. The flag picks the request:
    // ReadVikRoute passes true and gets the multi-record read, the others use the plain record
    // read with type 0.
    const TLinkRouteFetch fetch = [&link](QFile &f, std::uint32_t at, bool routeMeasurement) -> std::int32_t {
        if (!routeMeasurement)
            return ReadRecordInto(link, f, 0, at);
        bool failed = false;
        const auto start = [](std::uint32_t, std::uint32_t d1, std::uint32_t d2) {
            // Above 65535 is the same as a nonzero high word: 65536 is a block count of 1.
            return d1 > 65535 && (d2 & 0xFFFF) != 0 ? std::int32_t(lrOk) : 0;
        };
        // The address is cut to 16 bits, which loses nothing for ReadVikRoute, whose addresses are
        // words.
        const std::int32_t got = link.ReadRecords(lcReadRecord, 0, 0, std::uint16_t(at), 0, start, DownloadBlock(f, failed), {});
        return got == lrOk && failed ? lrDataRead : got;
    };
    return WalkRouteFile(family, TReaderContext{fetch, 50, file, status, progress});
}

const TLinkImportCallback *ImportOf(std::uint32_t kind)
{
    // The kind's own callback goes first, then that of kind 5; null when neither is set. The range
    // check comes before the array is indexed. The pointer leads into LinkParams, so it holds only
    // while those callbacks are left alone.
    if (kind < std::uint32_t(kLinkDeviceKinds) && LinkParams.Import[kind])
        return &LinkParams.Import[kind];
    return LinkParams.Import[kDefaultImportKind] ? &LinkParams.Import[kDefaultImportKind] : nullptr;
}

// Selects the route on the device: open, write the route-select block with command 10, close.
std::int32_t SelectRoute(TLink &link, const TLinkRouteSelectBlock &block)
{
    std::int32_t r = link.OpenPort();
    if (r == lrOk)
        r = link.WriteData(lcSelectRoute, 0, {}, {}, {}, block.data(), kLinkRouteSelectSize);
    // Closes after a failed open or write too, so the caller starts from a closed port and must
    // open it again to read the header.
    link.ClosePort();
    return r;
}

// The record header the device announces after a route was selected.
std::int32_t ReadSelectedHeader(TLink &link, TLinkRecordHeader &header)
{
    return link.SendCommand(lcSelectRoute, 0, 0, 0, 0, header.Bytes.data(), kLinkRecordHeaderSize);
}

void RemoveFile(const QString &name)
{
    // A file that does not exist is no error; one that cannot be deleted is only logged.
    if (QFile::exists(name) && !QFile::remove(name))
        LinkLog()->error("received file {} not deleted", name.toStdString());
}
}  // namespace

std::int32_t LinkReadRouteRecord(TLink &link, TLinkRouteFamily family, QFile &file, std::uint16_t type,
                                 std::uint32_t address)
{
    return ReadRouteFile(link, family, file, type, address, {}, {});
}

std::int32_t LinkWalkRouteFile(TLinkRouteFamily family, QFile &file, const TLinkRouteFetch &fetch,
                               const TLinkStatusCallback &statusCb, const TLinkProgressCallback &progressCb,
                               int pointPauseMs)
{
    // Works without a link: the measurements come from the caller's fetch function, which must
    // write at the file's current position and leave the position at the end of its data.
    return WalkRouteFile(family, TReaderContext{fetch, pointPauseMs, file, statusCb, progressCb});
}

std::optional<TLinkRouteFamily> LinkRouteFamilyOfKind(std::uint32_t kind)
{
    switch (kind) {
    case 11: case 51: case 61: return TLinkRouteFamily::MultiChannel;
    case 120: return TLinkRouteFamily::WideChannel;
    case 12: case 200: case 240: case 243: return TLinkRouteFamily::Blocks;
    case 70: return TLinkRouteFamily::Orsel8;
    case 220: case 230: return TLinkRouteFamily::Scope;
    // No kind maps to the Vik family; LinkReadRouteToFile chooses that one by record type instead.
    default: return std::nullopt;
    }
}

std::int32_t LinkGetDeviceInfo(const QString &iniPath, TLinkDeviceInfo &info)
{
    // Cleared first, so after a failure the caller finds zeros instead of old data.
    info.Bytes.fill(0);
    TLinkSession s(iniPath, {});
    if (!s.Ok())
        return s.Result();
    const std::int32_t r = s.Link().Identify();
    if (r == lrOk)
        info = s.Link().DeviceInfo;
    return r;
}

std::int32_t LinkWriteData(const QString &iniPath, std::uint8_t command, std::uint32_t param,
                           const TLinkStartCallback &startCb, const TLinkBlockCallback &blockCb,
                           const TLinkDoneCallback &doneCb, const std::uint8_t *data, std::int32_t size)
{
    TLinkSession s(iniPath, {});
    if (!s.Ok())
        return s.Result();
    TLink &link = s.Link();
    // Identification comes before the port is opened for the write, and its failure leaves no port
    // to close here.
    std::int32_t r = link.IdentifyIfNeeded();
    if (r != lrOk)
        return r;
    r = link.OpenPort();
    if (r != lrOk)
        return r;
    r = link.WriteData(command, param, startCb, blockCb, doneCb, data, size);
    link.ClosePort();
    return r;
}

std::int32_t LinkDeleteRoute(const QString &iniPath, std::uint32_t number)
{
    TLinkSession s(iniPath, {});
    if (!s.Ok())
        return s.Result();
    TLink &link = s.Link();
    // Kind 0 means not identified yet. The cause of a failed identification is replaced by
    // lrSearchPribor.
    if (link.DeviceInfo.Kind() == 0 && link.Identify() != lrOk)
        return lrSearchPribor;
    std::int32_t r = link.OpenPort();
    if (r != lrOk)
        return r;
    r = link.DeleteRoute(number);
    link.ClosePort();
    // A successful deletion is followed by one second of waiting while the session is still open;
    // a failed one returns at once.
    if (r == lrOk)
        Delay(1000);
    return r;
}

std::int32_t LinkReadRouteToFile(const QString &iniPath, const QString &routeName, const TLinkImportPairs &pairs)
{
    TLinkSession s(iniPath, pairs);
    if (!s.Ok())
        return s.Result();
    TLink &link = s.Link();
    if (link.Identify() != lrOk)
        return lrSearchPribor;
    const std::uint32_t kind = link.DeviceInfo.Kind();
    // A missing import is only logged at this point: the route is still downloaded, the file
    // stays, and lrTransRouteFunction is returned at the end.
    if (!ImportOf(kind))
        LinkLog()->warn("{} LinkParams.Import==nil 3 {}", QTime::currentTime().toString(QStringLiteral("hh:mm:ss")).toStdString(), kind);
    // The name is checked before the port is opened, so one that is too long sends no select
    // command.
    const auto block = MakeLinkRouteSelectBlock(routeName);
    if (!block) {
        LinkLog()->error("route name longer than {} characters refused", kLinkRouteNameMax);
        return lrLenNameRoute;
    }
    if (SelectRoute(link, *block) != lrOk)
        return lrDataRead;
    std::int32_t r = link.OpenPort();
    if (r != lrOk)
        return r;
    TLinkRecordHeader header;
    if (ReadSelectedHeader(link, header) != lrOk) {
        link.ClosePort();
        return lrDataRead;
    }
    // The file goes into the current directory, while LinkReadRouteByKind builds its name from the
    // work file functions.
    const QString name = QDir::current().filePath(LinkRecordFileName(header));
    // Streamed: the route grows as the instrument sends it; a failed flush removes it.
    QFile file(name);
    // Reading is needed as well as writing, because the route walker reads back the points it has
    // just received.
    if (!file.open(QIODevice::ReadWrite | QIODevice::Truncate)) {
        LinkLog()->error("route file {} not made: {}", name.toStdString(), file.errorString().toStdString());
        link.ClosePort();
        return lrCreateTmpFile;
    }
    const std::uint32_t address = LinkRecordAddress(header);
    // The record type decides here, not the device kind: type 5 is walked as a Vik route, and any
    // other record is stored as it comes.
    r = header.Type() == kRouteRecordType ? ReadRouteFile(link, TLinkRouteFamily::Vik, file, kRouteRecordType, address, {}, {})
                                          : ReadRecordInto(link, file, header.Type(), address);
    // Flushed apart from the close so that a late write failure is seen and the incomplete file is
    // not imported.
    const bool flushed = file.flush();
    file.close();
    if (r != lrOk || !flushed) {
        LinkLog()->error("route {} not read: {}", routeName.toStdString(), r);
        RemoveFile(name);
        link.ClosePort();
        // The caller gets this one code for any failed read; the code behind it is in the log line
        // above.
        return lrDataRead;
    }
    link.ClosePort();
    const TLinkImportCallback *import = ImportOf(kind);
    if (!import)
        return lrTransRouteFunction;
    // The import's answer becomes the result of the whole call. The entry pointer leads into the
    // local header, so it is valid only during the callback.
    return (*import)(name, std::int32_t(kind), header.Bytes.data() + kLinkRecordEntryOffset);
}

std::int32_t LinkReadRouteByKind(const QString &iniPath, const QString &routeName, const TLinkImportPairs &pairs,
                                 const TLinkStatusCallback &statusCb, const TLinkProgressCallback &progressCb,
                                 const QString &workDir)
{
    TLinkSession s(iniPath, pairs, workDir);
    if (!s.Ok())
        return s.Result();
    TLink &link = s.Link();
    if (statusCb)
        statusCb(LinkText(QStringLiteral("MainFunc"), QStringLiteral("MainFuncSearchPribor")));
    std::int32_t r = link.IdentifyIfNeeded();
    if (r != lrOk)
        return r;
    const std::uint32_t kind = link.DeviceInfo.Kind();
    if (statusCb)
        statusCb(LinkText(QStringLiteral("MainFunc"), QStringLiteral("MainFuncSearchRoute")));
    const auto block = MakeLinkRouteSelectBlock(routeName);
    if (!block) {
        LinkLog()->error("route name longer than {} characters refused", kLinkRouteNameMax);
        return lrLenNameRoute;
    }
    // An open failure is reported as lrInitPort here, but the second open below passes on the
    // link's own code.
    if (link.OpenPort() != lrOk)
        return lrInitPort;
    r = link.WriteData(lcSelectRoute, 0, {}, {}, {}, block->data(), kLinkRouteSelectSize);
    link.ClosePort();
    if (r != lrOk)
        return lrSearchRoute;
    r = link.OpenPort();
    if (r != lrOk)
        return r;
    TLinkRecordHeader header;
    r = ReadSelectedHeader(link, header);
    if (r != lrOk) {
        link.ClosePort();
        return r;
    }
    // Only a route record is accepted, since the layouts chosen below are those of routes.
    if (header.Type() != kRouteRecordType) {
        link.ClosePort();
        return lrSearchRoute;
    }
    // Settled before the work folder is touched, so a kind without a known layout leaves no file
    // behind.
    const auto family = LinkRouteFamilyOfKind(kind);
    if (!family) {
        link.ClosePort();
        return lrReadRouteFunction;
    }
    const QString base = LinkWorkFileBaseName(header);
    // The base name is built from the header the device sent, so it must be a single path part
    // before a file is deleted or created under it.
    if (!IsSafePathPart(base)) {
        link.ClosePort();
        return lrCreateTmpFile;
    }
    const QString name = LinkWorkFileName(header);
    if (QFile::exists(name) && !QFile::remove(name)) {
        link.ClosePort();
        return lrDeleteTmpFile;
    }
    if (!LinkForceDirectories(LinkParams.WorkDir)) {
        link.ClosePort();
        return lrCreateTempDir;
    }
    // Streamed: the route grows as the instrument sends it; a failed flush removes it.
    QFile file(name);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Truncate)) {
        LinkLog()->error("route file {} not made: {}", name.toStdString(), file.errorString().toStdString());
        link.ClosePort();
        return lrCreateTmpFile;
    }
    r = ReadRouteFile(link, *family, file, header.Type(), LinkRecordAddress(header), statusCb, progressCb);
    // A failed flush counts only if nothing failed earlier, so the first error is the one
    // returned.
    if (!file.flush() && r == lrOk)
        r = lrDataRead;
    file.close();
    if (r != lrOk) {
        LinkLog()->error("route {} of device kind {} not read: {}", routeName.toStdString(), kind, r);
        RemoveFile(name);
    }
    link.ClosePort();
    // The import runs on a closed file and a closed port. Its answer is not passed on: the result
    // stays lrOk whatever it returns, and also when no import is set.
    if (r == lrOk)
        if (const TLinkImportCallback *import = ImportOf(kind))
            (*import)(name, std::int32_t(kind), header.Bytes.data() + kLinkRecordEntryOffset);
    return r;
}

// Edits the port settings without a session or a device. Defaults are filled in first and the ini
// file is read over them, then the dialog works on a copy in its fields. Returns 1 only when the
// user confirmed and the file was written; a cancelled dialog writes nothing.
std::int32_t LinkSetupInterface(const QString &iniPath, int left, int top)
{
    QString path = iniPath;
    LinkDefaultIniPath(path);
    TLinkParams params;
    LinkParamsDefaults(params);
    ReadLinkIni(path, params);
    TDialogRequest r{QStringLiteral("InterfaceSetup"), LinkParamsToFields(params)};
    // The position is passed on only when both values are 0 or more, so -1 in either leaves the
    // dialog without one.
    if (left >= 0 && top >= 0) {
        r.Fields.insert(QStringLiteral("Left"), left);
        r.Fields.insert(QStringLiteral("Top"), top);
    }
    if (RunDialog(r) != mrOk)
        return 0;
    LinkParamsFromFields(r.Fields, params);
    if (!WriteLinkIni(path, params)) {
        LinkLog()->error("port settings not written to {}", path.toStdString());
        return 0;
    }
    return 1;
}
