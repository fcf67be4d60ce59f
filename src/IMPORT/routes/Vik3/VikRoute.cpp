/*
 * Builds the coded route header and point records for the collector, and unpacks the route file
 * that comes back. ReadVikRouteFile loads the file and passes its bytes to ReadVikRouteBytes,
 * which walks them in file order: selection block, header, point records, then readings. Saving
 * starts once the whole walk has succeeded, so a truncated file leaves nothing half imported.
 * ImportVikReading then turns each reading into a time signal, and the sink receives the signals
 * grouped by machine.
 */
#include "IMPORT/routes/Vik3/VikRoute.h"
#include "IMPORT/link/LinkLog.h"
#include "IMPORT/link/LinkProtocol.h"
#include "IMPORT/routes/RouteFile.h"
#include "IMPORT/runner/LinkVocabulary.h"
#include "platform/TextCodec.h"

#include <QFile>
#include <bit>
#include <cmath>

namespace {
// Each checksum word sits directly behind the bytes it covers, so one constant is both the length
// to sum and the place of the stored sum: 86 means bytes 0-85.
constexpr int kHeaderChecksumAt = 86, kHeaderPointsAt = 24, kHeaderMachinesAt = 22, kHeaderKindAt = 26;
constexpr int kSelectionChecksumAt = 43;
// Offsets in the 123-byte record of the route file, not in the 114-byte one that is sent: the
// machine name is at 50 here and at 49 there.
constexpr int kPointMachineAt = 50, kPointNameAt = 66, kPointFlagsAt = 115, kPointChecksumAt = 121;
constexpr int kReadingChecksumAt = 43, kModeAt = 46, kUnitsAt = 47, kDurationAt = 48, kCountAt = 56, kFactorAt = 60,
              kScaleAt = 188, kSecondAt = 4, kMinuteAt = 5, kHourAt = 6, kYearAt = 7, kMonthAt = 9, kDayAt = 10;
constexpr int kNameSlot = 16;

// Copies at most 15 bytes and writes no terminator: the slot must already be zeroed, and its 16th
// byte then ends the name.
void PutName(std::uint8_t *slot, const QString &name)
{
    const QByteArray bytes = StringToAnsi(RouteUploadName(name));
    std::memcpy(slot, bytes.constData(), std::size_t(std::min<qsizetype>(bytes.size(), kRouteUploadNameLength)));
}

float F32(const std::uint8_t *p) { return std::bit_cast<float>(LinkGetDword(p)); }

bool SumAt(std::span<const std::uint8_t> block, int at) { return LinkCheckSum(block.data(), at) == LinkGetWord(block.data() + at); }

// A zero-terminated name of at most 15 characters in a record, trimmed.
QString RecordName(const std::uint8_t *p) { return LinkCharsToText(reinterpret_cast<const char *>(p), kRouteUploadNameLength); }
}  // namespace

// The cut comes before the trim, so leading blanks use up part of the 15: two blanks and 15
// letters leave 13 letters.
QString RouteUploadName(const QString &name) { return name.left(kRouteUploadNameLength).trimmed(); }

std::array<std::uint8_t, kRouteUploadHeaderSize> MakeRouteUploadHeader(const QString &routeName, int machines, int points,
                                                                          bool makersCollector)
{
    std::array<std::uint8_t, kRouteUploadHeaderSize> h{};
    PutName(h.data(), routeName);
    LinkPutWord(&h[kHeaderMachinesAt], std::uint16_t(machines));
    LinkPutWord(&h[kHeaderPointsAt], std::uint16_t(points));
    h[kHeaderKindAt] = makersCollector ? 1 : 0;
    LinkPutWord(&h[kHeaderChecksumAt], LinkCheckSum(h.data(), kHeaderChecksumAt));
    return h;
}

std::optional<std::array<std::uint8_t, kVikRoutePointSize>> MakeVikRoutePoint(const TRoutePointNames &names,
                                                                              const TRouteItem &point, QString &why)
{
    std::array<std::uint8_t, kVikRoutePointSize> r{};
    r[0] = 1;
    PutName(&r[1], names.Level2);
    PutName(&r[17], names.Level3);
    PutName(&r[33], names.Level4);
    PutName(&r[49], names.Machine);
    PutName(&r[65], names.Point);
    const std::int32_t type = point.Int(TRouteItem::oSignalType), units = point.Int(TRouteItem::oUnits);
    // Signal type 4 becomes 1 and anything else 2. For units 1 becomes 3, 4 becomes 1 and the rest
    // 2; ImportVikReading maps the unit codes back, so the two mappings must change together.
    r[81] = type == 4 ? 1 : 2;
    r[82] = units == 1 ? 3 : units == 4 ? 1 : 2;
    const auto lines = LinkLinesCode(point.Int(TRouteItem::oLines));
    const auto high = LinkHighFreqCode(point.Double(TRouteItem::oFN));
    if (!lines || !high) {
        why = !lines ? LinkLinesRefusedText(point.Int(TRouteItem::oLines)) : LinkHighFreqRefusedText(point.Double(TRouteItem::oFN));
        return std::nullopt;
    }
    r[83] = *lines;
    r[84] = LinkLowFreqCode(point.Double(TRouteItem::oF0));
    r[85] = *high;
    r[86] = std::uint8_t(point.Int(TRouteItem::oAverages) & 0xFF);
    r[87] = point.Bytes[TRouteItem::oTachoStart];
    return r;
}

TImportZamerPtr ImportVikReading(std::span<const std::uint8_t> header, std::span<const std::uint8_t> samples)
{
    if (header.size() < std::size_t(kVikReadingHeaderSize))
        return nullptr;
    const std::uint8_t *h = header.data();
    if (h[kModeAt] != 1 && h[kModeAt] != 2)
        return nullptr;
    const std::int32_t count = LinkGetWord(h + kCountAt);
    if (count == 0 || samples.size() < std::size_t(count) * 2)
        return nullptr;  // no step for a signal of no samples; samples must be there
    const double duration = F32(h + kDurationAt), factor = F32(h + kFactorAt);
    if (!std::isfinite(duration) || !std::isfinite(factor))
        return nullptr;
    TImportZamerPtr r = NewImportZamer();
    r->SignalType = 2;
    r->SampleCount = count;
    // A duration of 500 with 1000 samples gives a step of 0.0005, and LastX below becomes 0.4995:
    // the place of the last sample, not the end of the signal.
    r->StepX = duration / 1000 / count;
    const int units = h[kUnitsAt];
    r->Units = units == 1 ? 4 : units == 2 ? 2 : units == 3 ? 1 : 0;
    r->Second = h[kSecondAt];
    r->Minute = h[kMinuteAt];
    r->Hour = h[kHourAt];
    r->Year = LinkGetWord(h + kYearAt);
    r->Month = h[kMonthAt];
    r->Day = h[kDayAt];
    r->Flags = 0;
    r->FirstX = 0;
    r->LastX = count * r->StepX - r->StepX;
    AllocImportZamerSamples(*r);
    double peak = 0.001;
    for (std::int32_t i = 0; i < count; ++i) {
        // Samples are signed 16-bit words: 0xFF38 is -200, and with a factor of 0.5 it is stored
        // as -100.
        const double v = std::int16_t(LinkGetWord(samples.data() + 2 * std::size_t(i))) * factor;
        r->Samples[std::size_t(i)] = v;
        peak = std::max(peak, std::abs(v));
    }
    r->Peak = peak;
    // The float at 188 is the analyser's scale of the channel, not an overall value: the record
    // has no place for it (its samples are already in physical units), and its RMS is left for
    // the layout import to compute from the samples.
    const double scale = F32(h + kScaleAt);
    // The limit is the float 0.001 widened, since the stored scale is a float too: against the
    // double 0.001 a scale of exactly 0.001f would count as larger.
    if (scale > double(0.001f) && std::isfinite(scale))
        LinkLog()->debug("Dur-3: reading scale {}", scale);
    return r;
}

std::int32_t ReadVikRouteBytes(std::span<const std::uint8_t> bytes, const TVikRouteSink &sink)
{
    std::size_t at = 0;
    // Cuts the next n bytes off the front. A refused take leaves the position where it was, and
    // since the position never passes the end the subtraction cannot wrap.
    auto take = [&](std::size_t n) -> std::optional<std::span<const std::uint8_t>> {
        if (n > bytes.size() - at)
            return std::nullopt;
        const auto part = bytes.subspan(at, n);
        at += n;
        return part;
    };
    const auto selection = take(kVikSelectionSize);
    const auto header = selection ? take(kRouteUploadHeaderSize) : std::nullopt;
    if (!header || !SumAt(*selection, kSelectionChecksumAt) || !SumAt(*header, kHeaderChecksumAt)) {
        LinkLog()->warn("dur-3 route file: selection block or header damaged");
        return lrRouteCRC;
    }
    const int points = LinkGetWord(header->data() + kHeaderPointsAt);
    std::vector<std::span<const std::uint8_t>> records;
    for (int i = 0; i < points; ++i) {
        const auto p = take(kVikPointRecordSize);
        if (!p || !SumAt(*p, kPointChecksumAt)) {
            LinkLog()->warn("dur-3 route file: point record {} damaged or missing", i + 1);
            return lrPointCRC;
        }
        records.push_back(*p);
    }
    // The readings follow in point order, for each point one per flag that is set.
    struct TReading {
        int Point;
        int Flag;
        std::span<const std::uint8_t> Header, Samples;
    };
    std::vector<TReading> readings;
    for (int i = 0; i < points; ++i)
        for (int f = 0; f < kVikReadingFlags; ++f) {
            // A zero flag means the file holds no reading for it; taking bytes here would shift
            // the readings that follow.
            if (LinkGetWord(records[std::size_t(i)].data() + kPointFlagsAt + 2 * f) == 0)
                continue;
            const auto h = take(kVikReadingHeaderSize);
            // The length comes from the reading's own count: 1024 samples are 2048 bytes, and the
            // next header follows them.
            const auto s = h ? take(std::size_t(LinkGetWord(h->data() + kCountAt)) * 2) : std::nullopt;
            if (!s) {
                LinkLog()->warn("dur-3 route file: reading {} of point {} runs past the file", f + 1, i + 1);
                return lrLoadPoint;
            }
            readings.push_back({i, f, *h, *s});
        }
    // Going machine by machine gives at most one Save per machine, in the sink's order. Readings
    // whose machine name is not in the list match no pass and are dropped.
    for (int m = 0; m < int(sink.Machines.size()); ++m) {
        std::vector<std::pair<QString, TImportZamerPtr>> blocks;
        for (const TReading &r : readings) {
            const std::uint8_t *point = records[std::size_t(r.Point)].data();
            if (r.Flag != 0 || RecordName(point + kPointMachineAt) != sink.Machines[std::size_t(m)])
                continue;
            // A bad reading costs just itself: the positions of the others were settled in the
            // walk above, and the result stays lrOk.
            if (!SumAt(r.Header, kReadingChecksumAt)) {
                LinkLog()->warn("dur-3 route file: reading of point {} fails its checksum, not imported", r.Point + 1);
                continue;
            }
            if (TImportZamerPtr z = ImportVikReading(r.Header, r.Samples))
                blocks.emplace_back(RecordName(point + kPointNameAt), std::move(z));
            else
                LinkLog()->info("dur-3 route file: reading of point {} is not a signal", r.Point + 1);
        }
        if (!blocks.empty() && sink.Save)
            sink.Save(m, blocks);
    }
    return lrOk;
}

std::int32_t ReadVikRouteFile(const QString &path, const TVikRouteSink &sink)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return lrTmpFileRoute;
    const QByteArray bytes = f.readAll();
    f.close();
    const std::int32_t r = ReadVikRouteBytes(
        std::span(reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::size_t(bytes.size())), sink);
    // On failure the file is kept, so the import can be run again. After success it is removed,
    // and lrDeleteTmpFile then means that the readings have already been handed to the sink.
    if (r != lrOk)
        return r;
    return QFile::remove(path) ? lrOk : lrDeleteTmpFile;
}
