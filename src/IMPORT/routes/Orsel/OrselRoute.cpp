/*
 * Builds the point records of a route upload and splits a downloaded route file into readings for
 * the archive. The device kind selects one of three file layouts, each with its own reader. A
 * reader first checks the structure and notes where the readings lie, then goes through the sink's
 * machines, converts the readings stored under each name and calls Save once per machine that has
 * any. Damage found in the first stage therefore ends the call before anything is saved, while a
 * reading that cannot be converted later is logged and skipped. The readers work on views into the
 * file's bytes, which must stay in memory until the call returns.
 */
#include "IMPORT/routes/Orsel/OrselRoute.h"
#include "IMPORT/convert/MultiItem.h"
#include "IMPORT/convert/NineChannel.h"
#include "IMPORT/convert/NordaScope2.h"
#include "IMPORT/convert/Tavro2.h"
#include "IMPORT/convert/Tavro4.h"
#include "IMPORT/convert/ThreeChannel.h"
#include "IMPORT/devices/Tavro1/Tavro1Import.h"
#include "IMPORT/link/LinkLog.h"
#include "IMPORT/link/LinkProtocol.h"
#include "IMPORT/routes/RouteFile.h"
#include "IMPORT/runner/LinkVocabulary.h"
#include "platform/TextCodec.h"

#include <QFile>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
// The names in the upload record stand 16 bytes apart, at 2, 18, 34, 50 and 66; the indexed layout
// stores its names in slots of the same width.
constexpr int kNameSlot = 16;

// Point record fields.
constexpr int kPNumberAt = 0, kPLevel2At = 2, kPLevel3At = 18, kPLevel4At = 34, kPMachineAt = 50, kPPointAt = 66,
              kPTypeAt = 82, kPUnitsAt = 84, kPLinesAt = 86, kPF0At = 88, kPFNAt = 90, kPAveragesAt = 92, kPTachoAt = 94;

// Classic layout.
constexpr int kSelectionSize = 45, kSelectionSumAt = 43, kHeaderSize = 88, kHeaderSumAt = 86, kHeaderPointsAt = 24;
// The checksum word takes the last two of the 128 bytes and covers those before it.
constexpr int kClassicPointSize = 128, kCMachineAt = 51, kCPointAt = 67, kCFlagAt = 120, kCSumAt = 126;
constexpr int kReadingHeadSize = 45, kReadingHeadSumAt = 43;
// Entry c starts at 72 + 116 * c within the block, so entry 2 starts at 304.
constexpr int kNineEntriesAt = 72, kNineEntrySize = 116;

// Indexed layout.
constexpr int kLeadSize = 28, kLeadSumAt = 24, kLead2Size = 16, kLead2SumAt = 12, kIndexedHeaderAt = 44;
// The three leading parts lie without gaps: 28 + 16 = 44 is the start of the header, and 44 + 88 =
// 132 that of the first point. kIOffsetAt holds the place of the reading counted from the start of
// the file.
constexpr int kIndexedPointsAt = 132, kIndexedPointSize = 130, kIMachineAt = 52, kIPointAt = 68, kIModeAt = 84,
              kIFlagAt = 122, kIOffsetAt = 124, kISumAt = 128;
// The values found at these places are offsets from the start of the reading, not of the file.
constexpr int kItemFirstAt = 20, kItemSumAt = 12, kItemDataAt = 4, kItemNextAt = 8;

// Directory layout.
constexpr int kDirHeaderSize = 140, kDirHeaderSumAt = 138, kDirCountAt = 68, kEntrySize = 160;
constexpr int kETypeAt = 0, kEAddressAt = 4, kENameAt = 8, kENameSize = 64, kEMeasuredAt = 72, kEParentAt = 112,
              kEPositionAt = 132, kESizeAt = 136;
// The type field is read as an unsigned dword and has to be cast to signed before it is compared
// with this.
constexpr std::int32_t kMeasurementEntry = -4;

// The layouts differ in how a reading is found. Classic packs the readings after the point
// records, so each must be measured to find the next; Indexed keeps an offset in each point
// record; Directory has a table of entries with position, size and parent.
enum class TLayout { Classic, Indexed, Directory };

// Each kind listed here also needs its case in LayoutOf. A kind added only here would pass the
// device check and then fail with lrReadRouteFunction when its file is read.
const std::vector<std::uint32_t> kKinds = {70, 71, 11, 12, 51, 120, 61, 220, 200, 230, 240, 243};

void PutName(std::uint8_t *slot, const QString &name)
{
    const QByteArray bytes = StringToAnsi(RouteUploadName(name));
    // No terminator is written and a longer name is cut. The rest of the slot keeps what it held,
    // so the record has to be zeroed beforehand.
    std::memcpy(slot, bytes.constData(), std::size_t(std::min<qsizetype>(bytes.size(), kRouteUploadNameLength)));
}

// Values outside a word are held at its ends instead of wrapping: -5 gives 0 and 70000 gives
// 65535.
std::uint16_t Word16(std::int64_t v) { return std::uint16_t(std::clamp<std::int64_t>(v, 0, 65535)); }
// The value is limited before the rounding, because llround has no defined result for numbers
// beyond its range. 2.6 gives 3, 80000 becomes 70000 and then 65535, a negative value gives 0, and
// so do infinity and NaN.
std::uint16_t RoundHz(double hz) { return std::isfinite(hz) ? Word16(std::llround(std::clamp(hz, -1.0, 70000.0))) : 0; }

// The block must reach at least to at + 2; the callers ensure it by taking the block from Range
// with its full size.
bool SumAt(std::span<const std::uint8_t> block, int at) { return LinkCheckSum(block.data(), at) == LinkGetWord(block.data() + at); }
// LinkCheckRecord on a copy (it reads the stored word as 0).
bool RecordOk(std::span<const std::uint8_t> block, int at)
{
    std::vector<std::uint8_t> copy(block.begin(), block.end());
    return LinkCheckRecord(copy.data(), int(copy.size()), at);
}
// The bytes [at, at + n) of the file, or nothing when they are not all there.
std::optional<std::span<const std::uint8_t>> Range(std::span<const std::uint8_t> bytes, std::uint64_t at, std::uint64_t n)
{
    // The length is compared with what is left after at, since at + n could wrap around. In a file
    // of 120 bytes, 50 bytes at 100 are refused because only 20 remain.
    if (at > bytes.size() || n > bytes.size() - at)
        return std::nullopt;
    return bytes.subspan(std::size_t(at), std::size_t(n));
}
QString Name(const std::uint8_t *p, int width) { return LinkCharsToText(reinterpret_cast<const char *>(p), width); }

std::optional<TLayout> LayoutOf(std::uint32_t kind)
{
    switch (kind) {
    case 70: case 11: case 51: case 61: case 120: return TLayout::Classic;
    case 12: case 71: case 200: case 240: case 243: return TLayout::Indexed;
    case 220: case 230: return TLayout::Directory;
    default: return std::nullopt;
    }
}

void Add(TImportZamerList &list, TImportZamerPtr r, const QString &title)
{
    // The title is set before the move, after which r is empty.
    r->SetTitle(title);
    list.push_back(std::move(r));
}

// ---- classic ----

struct TClassicReading {
    // Index into the point records, from 0; the log messages add 1.
    int Point;
    // Views into the file's bytes, not copies. Gap stays empty for every kind but 70.
    std::span<const std::uint8_t> Head, Gap, Block, Data;
};

// The position of a reading follows only from the sizes of those before it. One reading that
// cannot be measured would leave all later ones without a known place, so the whole file is
// refused with lrLoadPoint.
std::int32_t ReadClassic(std::uint32_t kind, std::span<const std::uint8_t> bytes, const TOrselRouteSink &sink)
{
    const auto selection = Range(bytes, 0, kSelectionSize);
    const auto header = Range(bytes, kSelectionSize, kHeaderSize);
    if (!selection || !header || !SumAt(*selection, kSelectionSumAt) || !SumAt(*header, kHeaderSumAt)) {
        LinkLog()->warn("route file of kind {}: selection block or header damaged", kind);
        return lrRouteCRC;
    }
    const int count = LinkGetWord(header->data() + kHeaderPointsAt);
    std::vector<std::span<const std::uint8_t>> points;
    // Moves through the file in step with the loops: the points start at 45 + 88 = 133, and with
    // two points the first reading starts at 133 + 256 = 389.
    std::uint64_t at = kSelectionSize + kHeaderSize;
    for (int i = 0; i < count; ++i, at += kClassicPointSize) {
        const auto p = Range(bytes, at, kClassicPointSize);
        if (!p || !SumAt(*p, kCSumAt)) {
            LinkLog()->warn("route file of kind {}: point record {} damaged or missing", kind, i + 1);
            return lrPointCRC;
        }
        points.push_back(*p);
    }
    // The readings of the points that have them, in point order; each states its own size.
    const bool nine = kind == 70;
    const int blockSize = nine ? kOrsel8TableSize : kind == 120 ? kOrselSBlockSize : kThreeChannelBlockSize;
    std::vector<TClassicReading> readings;
    for (int i = 0; i < count; ++i) {
        // A point without a reading takes no space in the data part, so the position must not
        // move.
        if (LinkGetWord(points[std::size_t(i)].data() + kCFlagAt) == 0)
            continue;
        TClassicReading r{i, {}, {}, {}, {}};
        const auto head = Range(bytes, at, kReadingHeadSize);
        const auto gap = head && nine ? Range(bytes, at + kReadingHeadSize, kOrsel8GapSize) : std::optional<std::span<const std::uint8_t>>{};
        const std::uint64_t blockAt = at + kReadingHeadSize + (nine ? kOrsel8GapSize : 0);
        const auto block = head && (!nine || gap) ? Range(bytes, blockAt, std::uint64_t(blockSize)) : std::nullopt;
        // Each part is looked up only if the one before it was found. A missing block gives size
        // -1, and so any negative size, whether from here or from the size functions, ends as
        // missing data below.
        const std::int64_t size = !block ? -1
                                  : nine  ? LinkChannelsDataSize(*block)
                                  : kind == 120 ? OrselSRecordDataSize(*block)
                                                : LinkRecordDataSize(*block);
        const auto data = size >= 0 ? Range(bytes, blockAt + std::uint64_t(blockSize), std::uint64_t(size)) : std::nullopt;
        if (!data) {
            LinkLog()->warn("route file of kind {}: the reading of point {} runs past the file", kind, i + 1);
            return lrLoadPoint;
        }
        r.Head = *head;
        if (gap)
            r.Gap = *gap;
        r.Block = *block;
        r.Data = *data;
        readings.push_back(r);
        at = blockAt + std::uint64_t(blockSize) + std::uint64_t(size);
    }
    // The readings are gone through again for each machine, so that a machine gets all of its
    // readings in one Save whatever their order in the file. A reading whose machine name is not
    // in the sink is left out; if the sink holds a name twice, both entries get the readings.
    for (int m = 0; m < int(sink.Machines.size()); ++m) {
        TImportZamerList blocks;
        for (const TClassicReading &r : readings) {
            const std::uint8_t *point = points[std::size_t(r.Point)].data();
            // The names must match exactly, so the sink has to hold them in the cut form in which
            // they were uploaded.
            if (Name(point + kCMachineAt, kRouteUploadNameLength) != sink.Machines[std::size_t(m)])
                continue;
            const QString title = Name(point + kCPointAt, kRouteUploadNameLength);
            // One cursor serves all channels of the reading and advances as they are converted.
            // The channels must therefore be taken in order, and the unwanted mark channel has to
            // be converted as well before it is dropped.
            TRecordCursor cursor(r.Data);
            if (nine) {
                // Checked only here and not while the file is being measured, so a bad head costs
                // this one reading and not the file.
                if (!SumAt(r.Head, kReadingHeadSumAt)) {
                    LinkLog()->warn("route file of kind 70: the reading of point {} fails its check, not imported", r.Point + 1);
                    continue;
                }
                for (int c = 0; c < kOrsel8Channels; ++c) {
                    if (RecI32(r.Block.data() + kNineEntriesAt + kNineEntrySize * c) != 1)
                        continue;
                    QString why;
                    TImportZamerPtr z = ImportOrsel8Channel(cursor, r.Head, r.Gap, c, r.Block, &why);
                    if (!z)
                        LinkLog()->warn("route point {} channel {} not converted: {}", r.Point + 1, c, why.toStdString());
                    else if (c != 0)  // the mark channel is read past
                        Add(blocks, std::move(z), title);
                }
                continue;
            }
            for (int c = 0; c < 3; ++c) {
                // The first byte of the block holds one bit per channel: with value 5, channels 0
                // and 2 are present; channel 0 is imported and channel 2 only read past.
                if (!(r.Block[0] & (1 << c)))
                    continue;
                QString why;
                TImportZamerPtr z = kind == 120 ? ImportOrselSChannel(cursor, r.Head, r.Block, c, &why)
                                                : ImportOrsel2MRev1Channel(cursor, r.Head, r.Block, c, &why);
                if (!z)
                    LinkLog()->warn("route point {} channel {} not converted: {}", r.Point + 1, c, why.toStdString());
                else if (c != 2)  // the mark channel is read past
                    Add(blocks, std::move(z), title);
            }
        }
        // Save is called with at least one reading and may empty the list; what it leaves is
        // released at the end of this turn.
        if (!blocks.empty() && sink.Save)
            sink.Save(m, blocks);
    }
    return lrOk;
}

// ---- indexed ----

// The signal items of a multi-item reading that starts at record.data(): the first item (after
// the information item when there is one), and for two channels the one it links to.
void ConvertItems(std::span<const std::uint8_t> record, int mode, int point, const QString &title, TImportZamerList &blocks)
{
    // The record is the file from the start of this reading onward, so the offsets in it can be
    // used directly. Each one is passed through Range before anything is read there.
    const auto lead = Range(record, 0, kMultiItemFileHeaderSize);
    auto item = lead ? Range(record, LinkGetDword(lead->data() + kItemFirstAt), kRecordItemHeaderSize) : std::nullopt;
    if (!item || !RecordOk(*item, kItemSumAt)) {
        LinkLog()->warn("route point {}: the first item of its reading is damaged or outside the file", point + 1);
        return;
    }
    if (LinkGetWord(item->data()) == kItemInfo) {
        if (!Range(record, LinkGetDword(item->data() + kItemDataAt), kInfoItemSize)) {
            LinkLog()->warn("route point {}: the information item lies outside the file", point + 1);
            return;
        }
        // The information item holds no signal and is stepped over; the signal items start with
        // the one it links to.
        item = Range(record, LinkGetDword(item->data() + kItemNextAt), kRecordItemHeaderSize);
    }
    // Mode 4 gives two channels and mode 2 gives one; any other mode imports nothing, which is
    // logged but is no error.
    const int channels = mode == 4 ? 2 : mode == 2 ? 1 : 0;
    if (channels == 0)
        LinkLog()->info("route point {}: channel mode {} carries no channel", point + 1, mode);
    for (int c = 0; c < channels; ++c) {
        if (!item) {
            LinkLog()->warn("route point {}: signal item {} outside the file", point + 1, c + 1);
            return;
        }
        QString why;
        if (TImportZamerPtr z = ImportOrsel2MChannel(record, *item, &why))
            Add(blocks, std::move(z), title);
        else
            LinkLog()->warn("route point {} signal item {} not converted: {}", point + 1, c + 1, why.toStdString());
        // The link is followed after the last channel too. A link that leads nowhere there does no
        // harm, because the missing item is reported only when another channel is still expected.
        item = Range(record, LinkGetDword(item->data() + kItemNextAt), kRecordItemHeaderSize);
    }
}

// All point records are checked before the first conversion, so a bad record or offset ends the
// call with nothing saved.
std::int32_t ReadIndexed(std::uint32_t kind, std::span<const std::uint8_t> bytes, const TOrselRouteSink &sink)
{
    const auto a = Range(bytes, 0, kLeadSize), b = Range(bytes, kLeadSize, kLead2Size),
               header = Range(bytes, kIndexedHeaderAt, kHeaderSize);
    if (!a || !b || !header || !RecordOk(*a, kLeadSumAt) || !RecordOk(*b, kLead2SumAt) || !RecordOk(*header, kHeaderSumAt)) {
        LinkLog()->warn("route file of kind {}: leading blocks or header damaged", kind);
        return lrRouteCRC;
    }
    const int count = LinkGetWord(header->data() + kHeaderPointsAt);
    std::vector<std::span<const std::uint8_t>> points;
    for (int i = 0; i < count; ++i) {
        const auto p = Range(bytes, kIndexedPointsAt + std::uint64_t(kIndexedPointSize) * std::uint64_t(i), kIndexedPointSize);
        if (!p || !RecordOk(*p, kISumAt)) {
            LinkLog()->warn("route file of kind {}: point record {} damaged or missing", kind, i + 1);
            return lrPointCRC;
        }
        // The subspan taken at this offset later has no check of its own, and an offset past the
        // file would be undefined behaviour there. The offset of a point without a reading is not
        // looked at.
        if (LinkGetWord(p->data() + kIFlagAt) != 0 && !Range(bytes, LinkGetDword(p->data() + kIOffsetAt), kMultiItemFileHeaderSize)) {
            LinkLog()->warn("route file of kind {}: point {} places its reading at {}, past the file", kind, i + 1,
                            LinkGetDword(p->data() + kIOffsetAt));
            return lrLoadPoint;
        }
        points.push_back(*p);
    }
    for (int m = 0; m < int(sink.Machines.size()); ++m) {
        TImportZamerList blocks;
        for (int i = 0; i < count; ++i) {
            const std::uint8_t *p = points[std::size_t(i)].data();
            if (LinkGetWord(p + kIFlagAt) == 0 || Name(p + kIMachineAt, kNameSlot) != sink.Machines[std::size_t(m)])
                continue;
            const std::size_t offset = LinkGetDword(p + kIOffsetAt);
            const QString title = Name(p + kIPointAt, kNameSlot);
            // These two kinds store linked items, and the channel mode of the point record tells
            // how many to take. The other kinds go to converters that add to blocks by themselves.
            if (kind == 12 || kind == 71) {
                ConvertItems(bytes.subspan(offset), LinkGetWord(p + kIModeAt), i, title, blocks);
                continue;
            }
            // Marks where the results of this reading begin, so that the loop below gives the
            // point's title only to them and only where the converter left it empty.
            const std::size_t before = blocks.size();
            bool understood;
            if (kind == 200) {
                understood = DecodeTavro1Records(bytes.subspan(offset), blocks, title);
            } else {
                const TConvertResult r = ImportTavro4Records(bytes, offset, 0, blocks, title);
                understood = r.Answer == 1;
                // A failure text can accompany an understood reading, so it is logged apart from
                // the answer.
                if (!r.Failure.isEmpty())
                    LinkLog()->warn("route point {}: {}", i + 1, r.Failure.toStdString());
            }
            if (!understood)
                LinkLog()->warn("route point {}: its reading of kind {} is not understood", i + 1, kind);
            for (std::size_t k = before; k < blocks.size(); ++k)
                if (blocks[k]->Title.isEmpty())
                    blocks[k]->SetTitle(title);
        }
        if (!blocks.empty() && sink.Save)
            sink.Save(m, blocks);
    }
    return lrOk;
}

// ---- directory ----

std::int32_t ReadDirectory(std::uint32_t kind, std::span<const std::uint8_t> bytes, const TOrselRouteSink &sink)
{
    const auto header = Range(bytes, 0, kDirHeaderSize);
    if (!header || !RecordOk(*header, kDirHeaderSumAt)) {
        LinkLog()->warn("route file of kind {}: header damaged", kind);
        return lrRouteCRC;
    }
    const std::uint32_t count = LinkGetDword(header->data() + kDirCountAt);
    // The count is widened to 64 bits before it is multiplied; in 32 bits a large count could wrap
    // to a small size and pass the check. A count of 0 gives an empty table and ends in lrOk.
    const auto table = Range(bytes, kDirHeaderSize, std::uint64_t(count) * kEntrySize);
    if (!table) {
        LinkLog()->warn("route file of kind {}: {} entries stated, the file holds fewer", kind, count);
        return lrPointCRC;
    }
    // Does no check of its own: i must be below count, or the pointer leaves the table.
    auto entry = [&](std::uint32_t i) { return table->data() + std::size_t(i) * kEntrySize; };
    std::vector<std::uint32_t> measurements;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t *e = entry(i);
        // Entries of another type, and measurements with no data or no positive address, are
        // passed over and are no error. Only an entry that does claim data has its place checked
        // below.
        if (std::int32_t(LinkGetDword(e + kETypeAt)) != kMeasurementEntry || LinkGetDword(e + kEMeasuredAt) == 0 ||
            LinkGetDword(e + kEPositionAt) == 0 || LinkGetDword(e + kESizeAt) == 0 || std::int32_t(LinkGetDword(e + kEAddressAt)) <= 0)
            continue;
        if (!Range(bytes, LinkGetDword(e + kEPositionAt), LinkGetDword(e + kESizeAt))) {
            LinkLog()->warn("route file of kind {}: entry {} places its data past the file", kind, i + 1);
            return lrLoadPoint;
        }
        measurements.push_back(i);
    }
    for (int m = 0; m < int(sink.Machines.size()); ++m) {
        // The stop is looked at between machines only, so a machine that has been begun is
        // finished and those already saved stay saved.
        if (sink.Stopped && sink.Stopped())
            return lrStopped;
        TImportZamerList blocks;
        for (std::uint32_t i : measurements) {
            const std::uint8_t *e = entry(i);
            const std::uint32_t parent = LinkGetDword(e + kEParentAt);
            // The parent is an index into the same table, counted from 0, and names the machine.
            // It comes from the file, so it must be compared with count before entry uses it.
            if (parent >= count || Name(entry(parent) + kENameAt, kENameSize) != sink.Machines[std::size_t(m)])
                continue;
            const std::size_t position = LinkGetDword(e + kEPositionAt), size = LinkGetDword(e + kESizeAt);
            // The converter gets the start of the file and a position instead of a cut-out piece:
            // with position 1000 and size 500 it sees the first 1500 bytes and begins at 1000. The
            // sum was checked when the entry was collected.
            const auto data = bytes.first(position + size);  // the converter sees nothing past the entry's data
            const QString title = Name(e + kENameAt, kENameSize);
            const TConvertResult r = kind == 220 ? ImportNordaScope2Records(data, position, blocks, title)
                                                 : ImportTavro2Records(data, position, blocks, title);
            // Even after a failure the readings already put into blocks are kept and saved with
            // the rest.
            if (r.Answer != 1 || !r.Failure.isEmpty())
                LinkLog()->warn("route entry {} of kind {}: {}", i + 1, kind, r.Failure.toStdString());
        }
        if (!blocks.empty() && sink.Save)
            sink.Save(m, blocks);
    }
    return lrOk;
}
}  // namespace

bool IsOrselRouteKind(std::uint32_t kind) { return std::find(kKinds.begin(), kKinds.end(), kind) != kKinds.end(); }
const std::vector<std::uint32_t> &OrselRouteKinds() { return kKinds; }

std::array<std::uint8_t, kOrselRoutePointSize> MakeOrselRoutePoint(int number, const TRoutePointNames &names,
                                                                   const TRouteItem &point)
{
    // Zeroing fills the unused ends of the name slots and any byte not set below.
    std::array<std::uint8_t, kOrselRoutePointSize> r{};
    // The number is held at 65535 instead of starting again at 0.
    LinkPutWord(&r[kPNumberAt], Word16(number));
    PutName(&r[kPLevel2At], names.Level2);
    PutName(&r[kPLevel3At], names.Level3);
    PutName(&r[kPLevel4At], names.Level4);
    PutName(&r[kPMachineAt], names.Machine);
    PutName(&r[kPPointAt], names.Point);
    // Only the low 16 bits are stored, so -1 would go out as 65535.
    LinkPutWord(&r[kPTypeAt], std::uint16_t(std::uint32_t(point.Int(TRouteItem::oSignalType)) & 0xFFFF));
    LinkPutWord(&r[kPUnitsAt], std::uint16_t(point.Int(TRouteItem::oUnits)));
    LinkPutWord(&r[kPLinesAt], std::uint16_t(point.Int(TRouteItem::oLines)));
    // Both frequencies go out as whole numbers: 2.6 is stored as 3, and anything above 65535 as
    // 65535.
    LinkPutWord(&r[kPF0At], RoundHz(point.Double(TRouteItem::oF0)));
    LinkPutWord(&r[kPFNAt], RoundHz(point.Double(TRouteItem::oFN)));
    LinkPutWord(&r[kPAveragesAt], std::uint16_t(point.Int(TRouteItem::oAverages)));
    r[kPTachoAt] = point.Bytes[TRouteItem::oTachoStart];
    return r;
}

std::int32_t ReadOrselRouteBytes(std::uint32_t kind, std::span<const std::uint8_t> bytes, const TOrselRouteSink &sink)
{
    const auto layout = LayoutOf(kind);
    if (!layout)
        return lrReadRouteFunction;
    switch (*layout) {
    case TLayout::Classic: return ReadClassic(kind, bytes, sink);
    case TLayout::Indexed: return ReadIndexed(kind, bytes, sink);
    case TLayout::Directory: return ReadDirectory(kind, bytes, sink);
    }
    // Reached only if a layout is added to TLayout without a case above.
    return lrInternal;
}

std::int32_t ReadOrselRouteFile(std::uint32_t kind, const QString &path, const TOrselRouteSink &sink)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        LinkLog()->warn("route file {} not opened", path.toStdString());
        return lrTmpFileRoute;
    }
    const QByteArray bytes = f.readAll();
    // Closed before the removal below, because Windows does not delete a file that is still held
    // open in this way.
    f.close();
    const std::int32_t r = ReadOrselRouteBytes(
        kind, std::span(reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::size_t(bytes.size())), sink);
    // On any error, a stop included, the file stays on disk.
    if (r != lrOk)
        return r;
    // The readings have been handed to the sink by now, so lrDeleteTmpFile reports only that the
    // file could not be removed.
    return QFile::remove(path) ? lrOk : lrDeleteTmpFile;
}
