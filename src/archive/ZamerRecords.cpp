/*
 * Converts the records of a measurement file between raw bytes and structs, one field at a time in
 * file order. Each reader first brings a short buffer up to the record's full size with zeros,
 * then walks it with a sequential reader, so the order of the read calls is the file layout
 * itself. The writers emit the current layout only and must keep the same order and widths as the
 * current readers. The old-layout readers fill the same structs from narrower types and leave
 * fields they do not read at their defaults, so an old record can be written out as a current one.
 * Date and time conversion is shared by both sides and replaces undecodable values with fixed
 * ones.
 */
#include "archive/ZamerRecords.h"

#include "platform/TextCodec.h"

#include <QDate>
#include <QTime>
#include <cmath>
#include <bit>
#include <cstring>

namespace {

// N is deduced from the array, so the struct's declaration sets how many bytes are taken from the
// file. Resizing such an array shifts every field read after it.
template <std::size_t N>
void ReadRaw(TByteReader &r, std::array<std::uint8_t, N> &a)
{
    r.Read(a.data(), int(N));
}

template <std::size_t N>
void WriteRaw(TByteWriter &w, const std::array<std::uint8_t, N> &a)
{
    w.Write(a.data(), int(N));
}

// A length-prefixed text of the old layout occupying size bytes (length byte included). A length
// byte above the field's room is cut to it, so a damaged length never reads past the field.
QByteArray ShortStringBytes(TByteReader &r, int size)
{
    // The whole field is consumed whatever the text length, which leaves the reader at the start
    // of the next field.
    const QByteArray field = r.Bytes(size);
    // The cast matters where char is signed: a length byte of 200 would otherwise read as -56. In
    // an 81-byte field 200 is cut to 80, the room left after the length byte.
    const int n = std::min<int>(std::uint8_t(field[0]), size - 1);
    QByteArray text = field.mid(1, n);
    // The old writer could leave a zero inside the counted text; the current field ends there.
    const int z = text.indexOf('\0');
    return z >= 0 ? text.left(z) : text;
}

// Padded copy of a byte array, so a reader of a short buffer sees zeros rather than past its end.
QByteArray Padded(const QByteArray &b, int size)
{
    // A longer buffer is returned whole; the readers stop after their last field and ignore the
    // tail.
    if (b.size() >= size)
        return b;
    QByteArray p = b;
    p.resize(size, '\0');
    return p;
}

// Must be checked before a raw double from a file goes to the date routines, since damaged bytes
// can form a NaN or an infinity. The upper bound is exclusive so that day 2958465, 31 December
// 9999, passes with any time of day.
bool Decodable(TDateTime dt)
{
    // The range of years 1..9999 that the platform's date routines accept.
    return std::isfinite(dt) && dt >= -693593.0 && dt < 2958466.0;
}

// The old layout keeps date and time in one 8-byte double. It is read once and split, so both
// halves come from the same value, and both take their fallback when it cannot be decoded.
void DecodeOldDateTime(TByteReader &r, TZamerDate &d, TZamerTime &t)
{
    const double dt = r.F64();
    DateToZamerDate(d, dt);
    TimeToZamerTime(t, dt);
}

}  // namespace

TZamerDate TZamerDate::Read(TByteReader &r)
{
    TZamerDate d;
    d.Year = r.U16();
    d.Month = r.U16();
    d.Day = r.U16();
    return d;
}

void TZamerDate::Write(TByteWriter &w) const
{
    w.U16(Year);
    w.U16(Month);
    w.U16(Day);
}

TZamerTime TZamerTime::Read(TByteReader &r)
{
    TZamerTime t;
    t.Hour = r.U16();
    t.Minute = r.U16();
    t.Second = r.U16();
    return t;
}

void TZamerTime::Write(TByteWriter &w) const
{
    w.U16(Hour);
    w.U16(Minute);
    w.U16(Second);
}

void TZamerBlockEntry::Write(TByteWriter &w) const
{
    w.I16(Id);
    w.U32(Offset);
    w.U32(ByteSize);
}

// ---- title

TZamerTitle TZamerTitle::FromBytes(const QByteArray &bytes)
{
    const QByteArray b = Padded(bytes, Size);
    TByteReader r(b);
    TZamerTitle t;
    t.Name = r.AnsiField(NameSize);
    t.Date = TZamerDate::Read(r);
    t.Time = TZamerTime::Read(r);
    return t;
}

// The old title is 81 bytes of counted text plus one 8-byte date-time, 89 in all. The current one
// spends 12 bytes on date and time words, which makes 93.
TZamerTitle TZamerTitle::FromV300Bytes(const QByteArray &bytes)
{
    const QByteArray b = Padded(bytes, V300Size);
    TByteReader r(b);
    TZamerTitle t;
    t.Name = AnsiToString(ShortStringBytes(r, NameSize));
    DecodeOldDateTime(r, t.Date, t.Time);
    return t;
}

QByteArray TZamerTitle::ToBytes() const
{
    QByteArray b;
    TByteWriter w(b);
    w.AnsiField(Name, NameSize);
    Date.Write(w);
    Time.Write(w);
    return b;
}

// ---- properties

TZamerParams TZamerParams::FromBytes(const QByteArray &bytes)
{
    const QByteArray b = Padded(bytes, Size);
    TByteReader r(b);
    TZamerParams p;
    p.TypeMask = r.U32();
    p.PassportMask = r.U32();
    p.Volume = r.I16();
    p.SyncMask = r.U32();
    p.UnitsMask = r.U32();
    p.FMax = r.U32();
    p.DFMax = r.U32();
    p.Samples = r.U32();
    p.TachoMask = r.U32();
    p.MassesMask = r.U32();
    p.PlanesMask = r.U32();
    ReadRaw(r, p.Reserved);
    return p;
}

// The sync, passport, tacho, masses and planes masks are 16 bits wide here and are widened to 32.
// The fields read take 32 of the record's 132 bytes; the other 100 are not carried over, and
// Reserved stays zero.
TZamerParams TZamerParams::FromV300Bytes(const QByteArray &bytes)
{
    const QByteArray b = Padded(bytes, V300Size);
    TByteReader r(b);
    TZamerParams p;
    p.TypeMask = r.U32();
    p.PassportMask = r.U16();
    p.Volume = r.I16();
    p.SyncMask = r.U16();
    p.UnitsMask = r.U32();
    p.FMax = r.U32();
    p.DFMax = r.U32();
    p.Samples = r.U32();
    p.TachoMask = r.U16();
    p.MassesMask = r.U16();
    p.PlanesMask = r.U16();
    return p;
}

QByteArray TZamerParams::ToBytes() const
{
    QByteArray b;
    TByteWriter w(b);
    w.U32(TypeMask);
    w.U32(PassportMask);
    w.I16(Volume);
    w.U32(SyncMask);
    w.U32(UnitsMask);
    w.U32(FMax);
    w.U32(DFMax);
    w.U32(Samples);
    w.U32(TachoMask);
    w.U32(MassesMask);
    w.U32(PlanesMask);
    WriteRaw(w, Reserved);
    return b;
}

// ---- technological parameters

TZamerTechParams ZamerTechParamsFromBytes(const QByteArray &bytes)
{
    const QByteArray b = Padded(bytes, ZamerTechParamsSize);
    TByteReader r(b);
    TZamerTechParams p;
    for (auto &e : p) {
        e.Code = r.I16();
        e.Value = r.F64();
    }
    return p;
}

// An old entry is 8 bytes, a 2-byte code and a 6-byte real, against 10 in the current layout. Each
// value widens to a double and keeps its position in the array.
TZamerTechParams ZamerTechParamsFromV300Bytes(const QByteArray &bytes)
{
    const QByteArray b = Padded(bytes, ZamerTechParamsV300Size);
    TByteReader r(b);
    TZamerTechParams p;
    for (auto &e : p) {
        e.Code = r.I16();
        e.Value = r.Real48();
    }
    return p;
}

QByteArray ZamerTechParamsToBytes(const TZamerTechParams &p)
{
    QByteArray b;
    TByteWriter w(b);
    for (const auto &e : p) {
        w.I16(e.Code);
        w.F64(e.Value);
    }
    return b;
}

// ---- info

TZamerInfo TZamerInfo::FromBytes(const QByteArray &bytes)
{
    // The numbers in the field names are byte offsets in this record: 2 + 2 + 51 + 2 puts
    // Reserved57 at byte 57, and Reserved100 begins at 100 and fills the remaining 189 bytes.
    const QByteArray b = Padded(bytes, Size);
    TByteReader r(b);
    TZamerInfo i;
    i.ChannelCount = r.I16();
    i.UnboundCount = r.I16();
    i.Note = r.AnsiField(NoteSize);
    i.State = r.I16();
    i.Reserved57 = r.I16();
    i.Reserved59 = r.I16();
    ReadRaw(r, i.ReservedText);
    i.Bearing = r.AnsiField(BearingSize);
    ReadRaw(r, i.Reserved90);
    i.Word98 = r.I16();
    ReadRaw(r, i.Reserved100);
    return i;
}

// The order differs from the current record: State comes first and UnboundCount last, and these
// and ChannelCount are single bytes. The fields end at byte 87 of 286; what follows is not read,
// so Reserved90, Word98 and Reserved100 stay zero.
TZamerInfo TZamerInfo::FromV300Bytes(const QByteArray &bytes)
{
    const QByteArray b = Padded(bytes, V300Size);
    TByteReader r(b);
    TZamerInfo i;
    i.State = r.U8();
    i.ChannelCount = r.U8();
    i.Note = AnsiToString(ShortStringBytes(r, NoteSize));
    i.Reserved57 = r.I16();
    i.Reserved59 = r.I16();
    const QByteArray text = ShortStringBytes(r, int(i.ReservedText.size()));
    // The length byte is dropped, so text is at most 12 bytes and fits the 13-byte array. The
    // array starts zeroed, which leaves at least one zero after the text.
    std::memcpy(i.ReservedText.data(), text.constData(), text.size());
    i.Bearing = AnsiToString(ShortStringBytes(r, BearingSize));
    i.UnboundCount = r.U8();
    return i;
}

QByteArray TZamerInfo::ToBytes() const
{
    QByteArray b;
    TByteWriter w(b);
    w.I16(ChannelCount);
    w.I16(UnboundCount);
    w.AnsiField(Note, NoteSize);
    w.I16(State);
    w.I16(Reserved57);
    w.I16(Reserved59);
    WriteRaw(w, ReservedText);
    w.AnsiField(Bearing, BearingSize);
    WriteRaw(w, Reserved90);
    w.I16(Word98);
    WriteRaw(w, Reserved100);
    return b;
}

// ---- block directory

TZamerDirectory ZamerDirectoryFromBytes(const QByteArray &bytes)
{
    // Free entries are read like used ones, so an entry's index here is its slot in the file and a
    // rewrite keeps the slots in place.
    const QByteArray b = Padded(bytes, ZamerDirectorySize);
    TByteReader r(b);
    TZamerDirectory d;
    for (auto &e : d)
        e = TZamerBlockEntry::Read(r);
    return d;
}

QByteArray ZamerDirectoryToBytes(const TZamerDirectory &d)
{
    QByteArray b;
    TByteWriter w(b);
    for (const auto &e : d)
        e.Write(w);
    return b;
}

// ---- channel header

namespace {

// Little-endian fields at a running position of a buffer known to be long enough: the tree
// loader decodes one channel header per channel of every measurement.
class TFixedReader {
public:
    // There are no bounds checks here: the caller must have verified that the buffer holds all the
    // bytes it will ask for.
    explicit TFixedReader(const char *p) : p_(p) {}
    template <typename T>
    T Get()
    {
        T v;
        // Copied rather than read through a cast pointer because the fields are packed: the first
        // double of a channel header sits at byte 14, which is not a multiple of 8.
        std::memcpy(&v, p_, sizeof v);
        p_ += sizeof v;
        return v;
    }
    template <std::size_t N>
    void Raw(std::array<std::uint8_t, N> &a)
    {
        std::memcpy(a.data(), p_, N);
        p_ += N;
    }

private:
    const char *p_;
};

}  // namespace

bool TZamerChannelHeader::ReadInto(const QByteArray &bytes, TZamerChannelHeader &h)
{
    // TFixedReader copies bytes as they lie, which matches the file only on a little-endian
    // machine. Elsewhere the caller falls back to the field reader.
    if constexpr (std::endian::native != std::endian::little)
        return false;
    // Checked before the first assignment, so a false result leaves h as it was.
    if (bytes.size() < Size)
        return false;
    // Every field is assigned: no clearing of h first.
    TFixedReader r(bytes.constData());
    // h may still hold another channel's values. A field added to the struct must also be assigned
    // here, or it keeps the old value.
    h.Used = r.Get<std::int16_t>();
    h.Date.Year = r.Get<std::uint16_t>();
    h.Date.Month = r.Get<std::uint16_t>();
    h.Date.Day = r.Get<std::uint16_t>();
    h.Time.Hour = r.Get<std::uint16_t>();
    h.Time.Minute = r.Get<std::uint16_t>();
    h.Time.Second = r.Get<std::uint16_t>();
    h.Skz = r.Get<double>();
    h.Peak = r.Get<double>();
    h.PhaseOffsetA = r.Get<double>();
    h.XFirst = r.Get<double>();
    h.XLast = r.Get<double>();
    h.DX = r.Get<double>();
    h.Flags = r.Get<std::int16_t>();
    h.SignalType = r.Get<std::int16_t>();
    h.Units = r.Get<std::int32_t>();
    h.PointCount = r.Get<std::int32_t>();
    h.Scale = r.Get<double>();
    // Three separate statements fix the order in which the reader advances: 2 + 4 + 4 bytes, the
    // 10 of one directory entry.
    auto entry = [&r](TZamerBlockEntry &e) {
        e.Id = r.Get<std::int16_t>();
        e.Offset = r.Get<std::uint32_t>();
        e.ByteSize = r.Get<std::uint32_t>();
    };
    entry(h.Samples);
    for (auto &e : h.Blocks)
        entry(e);
    h.UnboundNo = r.Get<std::int16_t>();
    h.PhaseOffsetB = r.Get<double>();
    r.Raw(h.Aux3);
    r.Raw(h.Reserved);
    return true;
}

TZamerChannelHeader TZamerChannelHeader::FromBytes(const QByteArray &bytes)
{
    {
        // The fast path serves a whole header. The slower code below handles a short buffer or a
        // big-endian machine, and its field order must be kept in step with ReadInto.
        TZamerChannelHeader h;
        if (ReadInto(bytes, h))
            return h;
    }
    const QByteArray b = Padded(bytes, Size);
    TByteReader r(b);
    TZamerChannelHeader h;
    h.Used = r.I16();
    h.Date = TZamerDate::Read(r);
    h.Time = TZamerTime::Read(r);
    h.Skz = r.F64();
    h.Peak = r.F64();
    h.PhaseOffsetA = r.F64();
    h.XFirst = r.F64();
    h.XLast = r.F64();
    h.DX = r.F64();
    h.Flags = r.I16();
    h.SignalType = r.I16();
    h.Units = r.I32();
    h.PointCount = r.I32();
    h.Scale = r.F64();
    h.Samples = TZamerBlockEntry::Read(r);
    for (auto &e : h.Blocks)
        e = TZamerBlockEntry::Read(r);
    h.UnboundNo = r.I16();
    h.PhaseOffsetB = r.F64();
    ReadRaw(r, h.Aux3);
    ReadRaw(r, h.Reserved);
    return h;
}

// Reals take 6 bytes here instead of 8. The fields read end at byte 180 of 223; the last 43 are
// not carried over, so Aux3 and Reserved stay zero.
TZamerChannelHeader TZamerChannelHeader::FromV300Bytes(const QByteArray &bytes)
{
    const QByteArray b = Padded(bytes, V300Size);
    TByteReader r(b);
    TZamerChannelHeader h;
    // Any nonzero byte becomes 1, so a converted header holds only 0 or 1 in Used.
    h.Used = r.U8() != 0 ? 1 : 0;
    DecodeOldDateTime(r, h.Date, h.Time);
    h.Skz = r.Real48();
    h.Peak = r.Real48();
    h.PhaseOffsetA = r.Real48();
    h.XFirst = r.Real48();
    h.XLast = r.Real48();
    h.DX = r.Real48();
    h.Flags = r.I16();
    h.SignalType = r.I16();
    h.Units = r.I32();
    h.PointCount = r.I32();
    h.Scale = r.Real48();
    h.Samples = TZamerBlockEntry::Read(r);
    for (auto &e : h.Blocks)
        e = TZamerBlockEntry::Read(r);
    h.UnboundNo = r.U8();
    h.PhaseOffsetB = r.Real48();
    return h;
}

QByteArray TZamerChannelHeader::ToBytes() const
{
    QByteArray b;
    TByteWriter w(b);
    w.I16(Used);
    Date.Write(w);
    Time.Write(w);
    w.F64(Skz);
    w.F64(Peak);
    w.F64(PhaseOffsetA);
    w.F64(XFirst);
    w.F64(XLast);
    w.F64(DX);
    w.I16(Flags);
    w.I16(SignalType);
    w.I32(Units);
    w.I32(PointCount);
    w.F64(Scale);
    Samples.Write(w);
    for (const auto &e : Blocks)
        e.Write(w);
    w.I16(UnboundNo);
    w.F64(PhaseOffsetB);
    WriteRaw(w, Aux3);
    WriteRaw(w, Reserved);
    return b;
}

// ---- phase calibration

TPhaseCalibration TPhaseCalibration::FromBytes(const QByteArray &bytes)
{
    const QByteArray b = Padded(bytes, Size);
    TByteReader r(b);
    TPhaseCalibration c;
    ReadRaw(r, c.Head);
    c.Count = r.U8();
    ReadRaw(r, c.Pad16);
    c.Delay = r.I32();
    c.DelayBase = r.F32();
    ReadRaw(r, c.Pad28);
    ReadRaw(r, c.Point0);
    // All 128 points are read whatever Count says, so values past the valid ones survive a read
    // and rewrite. They fill the 1024 bytes after the 48-byte head.
    for (auto &p : c.Points) {
        p.Freq = r.F32();
        p.Phase = r.F32();
    }
    return c;
}

QByteArray TPhaseCalibration::ToBytes() const
{
    QByteArray b;
    TByteWriter w(b);
    WriteRaw(w, Head);
    w.U8(Count);
    WriteRaw(w, Pad16);
    w.I32(Delay);
    w.F32(DelayBase);
    WriteRaw(w, Pad28);
    WriteRaw(w, Point0);
    for (const auto &p : Points) {
        w.F32(p.Freq);
        w.F32(p.Phase);
    }
    return b;
}

// ---- date and time words

void DateToZamerDate(TZamerDate &out, TDateTime dt)
{
    // An undecodable value never reaches DateOfDateTime. A default QDate is invalid, so both kinds
    // of failure meet in the one fallback below.
    const QDate d = Decodable(dt) ? DateOfDateTime(dt) : QDate();
    if (!d.isValid()) {
        out = {1997, 1, 1};
        return;
    }
    out = {std::uint16_t(d.year()), std::uint16_t(d.month()), std::uint16_t(d.day())};
}

void TimeToZamerTime(TZamerTime &out, TDateTime dt)
{
    const QTime t = Decodable(dt) ? TimeOfDateTime(dt) : QTime();
    if (!t.isValid()) {
        out = {0, 0, 0};
        return;
    }
    // Milliseconds are dropped, not rounded: 10:20:30.900 is stored as 10:20:30.
    out = {std::uint16_t(t.hour()), std::uint16_t(t.minute()), std::uint16_t(t.second())};
}

TDateTime ZamerDateTime(const TZamerDate &d, const TZamerTime &t)
{
    // The channels of a measurement mostly carry one date and time: the last answer is kept.
    struct TLast {
        TZamerDate Date;
        TZamerTime Time;
        TDateTime Value = 0;
        bool Set = false;
    };
    // One copy per thread, so the cache needs no lock.
    thread_local TLast last;
    if (last.Set && last.Date == d && last.Time == t)
        return last.Value;
    TDateTime value = 0;
    // An invalid date gives 0 whatever the time. A valid date with an invalid time, such as hour
    // 25, keeps the date at midnight.
    if (QDate(d.Year, d.Month, d.Day).isValid()) {
        value = ComposeDateTime(EncodeDate(d.Year, d.Month, d.Day),
                                QTime(t.Hour, t.Minute, t.Second).isValid() ? EncodeTime(t.Hour, t.Minute, t.Second) : 0.0);
    }
    last = {d, t, value, true};
    return value;
}

// The result is never below oldSize, so a note that gets shorter keeps its block. With oldSize
// 256, a text of 255 bytes needs 256 and still fits.
std::int32_t ZamerLongNoteSize(std::int32_t oldSize, std::int32_t textBytes)
{
    const std::int32_t needed = textBytes + 1;
    if (needed <= oldSize)
        return oldSize;
    // From an old size of 256, a text of 256 bytes needs 257 and gets 512. An exact multiple also
    // moves up a step: 511 bytes need 512 and get 768.
    return needed / 256 * 256 + 256;
}
