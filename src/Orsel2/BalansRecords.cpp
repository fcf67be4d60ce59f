/*
 * Converts balancing protocols and calculations between memory and their byte layout in files, and
 * checks what was read. Each Put function has a Get function that walks the same fields in the
 * same order, and that order is the file format, so the two must be changed together.
 * ParseProtokol and ParseRaschet test size and version first, then the values, and return a reason
 * in words on refusal. In a calculation the plane and point counts of the head decide how many
 * coefficient and run vectors follow, so they are checked before anything is sized or indexed by
 * them.
 */
#include "Orsel2/BalansRecords.h"

#include "platform/BinaryIO.h"
#include "platform/TextCodec.h"

#include <cmath>
#include <cstring>

using namespace balans;

// The first byte holds the length and the text follows, so raw must have max + 1 bytes. A stored
// length above max is cut: with max 25, a length byte of 200 yields 25 characters' bytes and no
// read past the field.
QString ShortStrText(const std::uint8_t *raw, int max)
{
    const int n = std::min<int>(raw[0], max);
    return AnsiToString(QByteArray(reinterpret_cast<const char *>(raw + 1), n));
}

void ShortStrSet(std::uint8_t *raw, int max, const QString &text)
{
    // The limit applies to the encoded bytes, so the text is converted before it is cut.
    QByteArray b = StringToAnsi(text);
    if (b.size() > max)
        b.truncate(max);
    // The whole field is cleared, so that no remains of a longer earlier text go into the file.
    std::memset(raw, 0, std::size_t(max) + 1);
    raw[0] = std::uint8_t(b.size());
    std::memcpy(raw + 1, b.constData(), std::size_t(b.size()));
}

namespace {

// The bytes go out as they are, with no length in front; the reader knows the count from the array
// type.
template <std::size_t N>
void PutRaw(TByteWriter &w, const std::array<std::uint8_t, N> &a)
{
    w.Write(a.data(), int(N));
}

template <std::size_t N>
void GetRaw(TByteReader &r, std::array<std::uint8_t, N> &a)
{
    r.Read(a.data(), int(N));
}

// Nested arrays are written row after row without gaps, each row through the overload above.
template <std::size_t N, std::size_t M>
void PutRaw(TByteWriter &w, const std::array<std::array<std::uint8_t, M>, N> &a)
{
    for (const auto &row : a)
        PutRaw(w, row);
}

template <std::size_t N, std::size_t M>
void GetRaw(TByteReader &r, std::array<std::array<std::uint8_t, M>, N> &a)
{
    for (auto &row : a)
        GetRaw(r, row);
}

// The six bytes are copied without conversion to double, so a value that is read and written again
// keeps its exact bits.
void PutReal(TByteWriter &w, const TReal48 &v) { w.Write(v.Bytes.data(), 6); }
void GetReal(TByteReader &r, TReal48 &v) { r.Read(v.Bytes.data(), 6); }
// Amplitude first, then phase: 12 bytes per vector.
void PutVector(TByteWriter &w, const TPolarVector &v)
{
    PutReal(w, v.Amp);
    PutReal(w, v.Faza);
}
void GetVector(TByteReader &r, TPolarVector &v)
{
    GetReal(r, v.Amp);
    GetReal(r, v.Faza);
}

// The version must stay the first byte, because ParseProtokol looks at byte 0 before it decodes
// the header. The reserved bytes are carried along, so rewriting a file keeps them.
void PutHeader(TByteWriter &w, const TBalansProtokolHeader &h)
{
    w.U8(h.Version);
    PutRaw(w, h.Name.Raw);
    PutRaw(w, h.Note.Raw);
    w.F64(h.DateTime);
    w.I32(h.PointCount);
    w.I32(h.PlaneCount);
    PutRaw(w, h.PointUsed);
    PutRaw(w, h.PlaneFlags);
    w.U8(h.Scheme);
    PutRaw(w, h.DirFlags);
    w.U8(h.Kind);
    PutRaw(w, h.Reserved);
}

// Must follow PutHeader field by field; one skipped or swapped field would shift everything after
// it.
void GetHeader(TByteReader &r, TBalansProtokolHeader &h)
{
    h.Version = r.U8();
    GetRaw(r, h.Name.Raw);
    GetRaw(r, h.Note.Raw);
    h.DateTime = r.F64();
    h.PointCount = r.I32();
    h.PlaneCount = r.I32();
    GetRaw(r, h.PointUsed);
    GetRaw(r, h.PlaneFlags);
    h.Scheme = r.U8();
    GetRaw(r, h.DirFlags);
    h.Kind = r.U8();
    GetRaw(r, h.Reserved);
}

// Fields are written one by one, not as a copy of the struct: the two-byte Split follows the
// single byte IsoGrade directly, where a compiler could insert padding.
void PutRotors(TByteWriter &w, const TRotorBlock &rotors)
{
    for (const TRotorParams &p : rotors) {
        w.F64(p.Mass);
        w.F64(p.Speed);
        for (double radius : p.Radius)
            w.F64(radius);
        w.U8(p.IsoGrade);
        w.U16(p.Split);
        PutRaw(w, p.Reserved);
    }
}

void GetRotors(TByteReader &r, TRotorBlock &rotors)
{
    for (TRotorParams &p : rotors) {
        p.Mass = r.F64();
        p.Speed = r.F64();
        for (double &radius : p.Radius)
            radius = r.F64();
        p.IsoGrade = r.U8();
        p.Split = r.U16();
        GetRaw(r, p.Reserved);
    }
}

// The counts are single bytes here, unlike the 32-bit ones of the protocol header. Version, date
// and three one-byte fields take 1 + 8 + 3 = 12 bytes, so Reserved12 begins at offset 12.
void PutHead(TByteWriter &w, const TBalansRaschet &r)
{
    w.U8(r.Version);
    w.F64(r.DateTime);
    w.U8(r.PointCount);
    w.U8(r.PlaneCount);
    w.U8(r.Scheme);
    PutRaw(w, r.Reserved12);
    w.U8(r.FinalRunFlag);
    w.U8(r.ControlRunFlag);
    w.U8(r.NormIndex);
    w.I32(r.SelPoints);
    w.I32(r.SelPlanes);
    w.I32(r.HarmCount);
    PutRaw(w, r.PlaneFlags);
    PutRaw(w, r.DirFlags);
    w.U8(r.Strategy);
    w.U8(r.Kind);
    w.U8(r.Criterion);
    w.F64(r.Efficiency1);
    w.F64(r.EfficiencyAll);
    for (const TPolarVector &v : r.Corrections)
        PutVector(w, v);
    for (const TPolarVector &v : r.FinalCorrections)
        PutVector(w, v);
    for (const TReal48 &v : r.Sensitivity)
        PutReal(w, v);
    for (const TReal48 &v : r.Reserved538)
        PutReal(w, v);
    // The rows follow one another in full, whatever number of planes is in use, which keeps the
    // head at a fixed size.
    for (const auto &row : r.NonLinearity)
        for (const TReal48 &v : row)
            PutReal(w, v);
    for (const TReal48 &v : r.Reliability)
        PutReal(w, v);
    PutRaw(w, r.ProtokolName.Raw);
    PutRaw(w, r.ProtokolFile.Raw);
    for (const auto &name : r.RunNames)
        PutRaw(w, name.Raw);
    PutRaw(w, r.Reserved1776);
}

// The counterpart of PutHead. It takes the values unchecked; RaschetHeadFault judges them
// afterwards.
void GetHead(TByteReader &in, TBalansRaschet &r)
{
    r.Version = in.U8();
    r.DateTime = in.F64();
    r.PointCount = in.U8();
    r.PlaneCount = in.U8();
    r.Scheme = in.U8();
    GetRaw(in, r.Reserved12);
    r.FinalRunFlag = in.U8();
    r.ControlRunFlag = in.U8();
    r.NormIndex = in.U8();
    r.SelPoints = in.I32();
    r.SelPlanes = in.I32();
    r.HarmCount = in.I32();
    GetRaw(in, r.PlaneFlags);
    GetRaw(in, r.DirFlags);
    r.Strategy = in.U8();
    r.Kind = in.U8();
    r.Criterion = in.U8();
    r.Efficiency1 = in.F64();
    r.EfficiencyAll = in.F64();
    for (TPolarVector &v : r.Corrections)
        GetVector(in, v);
    for (TPolarVector &v : r.FinalCorrections)
        GetVector(in, v);
    for (TReal48 &v : r.Sensitivity)
        GetReal(in, v);
    for (TReal48 &v : r.Reserved538)
        GetReal(in, v);
    for (auto &row : r.NonLinearity)
        for (TReal48 &v : row)
            GetReal(in, v);
    for (TReal48 &v : r.Reliability)
        GetReal(in, v);
    GetRaw(in, r.ProtokolName.Raw);
    GetRaw(in, r.ProtokolFile.Raw);
    for (auto &name : r.RunNames)
        GetRaw(in, name.Raw);
    GetRaw(in, r.Reserved1776);
}

QString U(const char *s) { return QString::fromUtf8(s); }

// The first rotor value that no rotor can have (not a number or infinite, a grade or a split out of range), as the user
// is told; empty when every value may stand.
QString RotorFault(const TRotorBlock &rotors)
{
    for (std::size_t i = 0; i < rotors.size(); ++i) {
        const TRotorParams &p = rotors[i];
        const std::pair<const char *, double> values[] = {{"масса", p.Mass}, {"частота вращения", p.Speed}, {"радиус P1", p.Radius[0]},
                                                          {"радиус P2", p.Radius[1]}, {"радиус M1", p.Radius[2]}, {"радиус M2", p.Radius[3]}};
        // Only finiteness is required of the real values, so zero and negative numbers pass.
        for (const auto &[name, v] : values)
            if (!std::isfinite(v))
                return U("ротор %1: недопустимое значение поля \"%2\" (%3)").arg(i + 1).arg(U(name)).arg(v);
        // Grade and split are unsigned, so the upper bound is the only one to test.
        if (p.IsoGrade > 8)
            return U("ротор %1: класс точности балансировки %2 вне 0..8").arg(i + 1).arg(p.IsoGrade);
        if (p.Split > 1000)
            return U("ротор %1: доля массы на опоре %2 вне 0..1000").arg(i + 1).arg(p.Split);
    }
    return QString();
}

// The first header value outside its range, as the user is told; empty when all are in range.
QString ProtokolHeaderFault(const TBalansProtokolHeader &h)
{
    // The stored length bytes are tested directly. ShortStrText would quietly shorten such a text,
    // while here it marks the header as damaged.
    if (h.Name.Raw[0] > 25 || h.Note.Raw[0] > 45)
        return U("длина наименования или примечания протокола вне допустимой");
    // Tested here because the date comes from raw bytes, which may form infinity or no number at
    // all.
    if (!std::isfinite(h.DateTime))
        return U("дата протокола не число");
    if (h.PointCount < 0 || h.PointCount > MaxPoints)
        return U("число точек контроля %1 вне 0..%2").arg(h.PointCount).arg(MaxPoints);
    if (h.PlaneCount < 0 || h.PlaneCount > PlaneFlagCount)
        return U("число плоскостей коррекции %1 вне 0..%2").arg(h.PlaneCount).arg(PlaneFlagCount);
    if (h.Scheme > 6)
        return U("номер схемы %1 вне 0..6").arg(h.Scheme);
    // The last value of the enumeration serves as the bound, so a new kind added after it would be
    // refused until this test is changed.
    if (h.Kind > bkBalancingMachine)
        return U("вид балансировки %1 вне 0..1").arg(h.Kind);
    return QString();
}

// The first calculation head value outside its range, as the user is told; empty when all are in
// range.
QString RaschetHeadFault(const TBalansRaschet &r)
{
    if (!std::isfinite(r.DateTime))
        return U("дата расчета не число");
    if (r.Scheme > 6)
        return U("номер схемы %1 вне 0..6").arg(r.Scheme);
    if (r.NormIndex > 12)
        return U("номер нормы вибрации %1 вне 0..12").arg(r.NormIndex);
    // These one-byte fields each allow two values, and one message covers them all.
    if (r.FinalRunFlag > 1 || r.ControlRunFlag > 1 || r.Strategy > bsDamping || r.Kind > rkByKoeff)
        return U("признаки пусков, стратегия или вид расчета вне 0..1");
    if (r.SelPoints < 0 || r.SelPoints > MaxPoints || r.SelPlanes < 0 || r.SelPlanes > MaxPlanes)
        return U("число выбранных точек (%1) или плоскостей (%2) вне 0..14").arg(r.SelPoints).arg(r.SelPlanes);
    // Unlike the selected points and planes, the number of harmonics may not be 0.
    if (r.HarmCount < 1 || r.HarmCount > 20)
        return U("число гармоник %1 вне 1..20").arg(r.HarmCount);
    if (!std::isfinite(r.Efficiency1) || !std::isfinite(r.EfficiencyAll))
        return U("эффективность не число");
    return QString();
}

}  // namespace

QByteArray ProtokolHeaderToBytes(const TBalansProtokolHeader &header)
{
    QByteArray out;
    TByteWriter w(out);
    PutHeader(w, header);
    return out;
}

TBalansProtokolHeader ProtokolHeaderFromBytes(const QByteArray &bytes)
{
    // Bytes beyond the header are shut out, so a whole protocol file may be passed, as
    // ParseProtokol does.
    TByteReader r(bytes.constData(), int(std::min<qsizetype>(bytes.size(), ProtokolHeaderSize)));
    TBalansProtokolHeader h;
    GetHeader(r, h);
    return h;
}

QByteArray RotorBlockToBytes(const TRotorBlock &rotors)
{
    QByteArray out;
    TByteWriter w(out);
    PutRotors(w, rotors);
    return out;
}

TRotorBlock RotorBlockFromBytes(const char *bytes)
{
    // The pointer carries no length: the caller must provide RotorBlockSize bytes. ParseProtokol
    // has compared the file size before it calls this.
    TByteReader r(bytes, RotorBlockSize);
    TRotorBlock rotors;
    GetRotors(r, rotors);
    return rotors;
}

QByteArray ProtokolToBytes(const TBalansProtokolHeader &header, const TRotorBlock &rotors)
{
    // The rotor block is appended whatever version the header names, while ParseProtokol reads it
    // back only for version 2.
    return ProtokolHeaderToBytes(header) + RotorBlockToBytes(rotors);
}

bool ParseProtokol(const QByteArray &file, TBalansProtokolHeader &header, TRotorBlock &rotors, QString *reason)
{
    // The reason is optional, so a caller who needs only the yes or no may pass null.
    auto refuse = [&](const QString &why) {
        if (reason)
            *reason = why;
        return false;
    };
    // This comes first because byte 0 is read next, and an empty file has none.
    if (file.size() < ProtokolHeaderSize)
        return refuse(U("файл протокола короче заголовка (%1 байт из %2)").arg(file.size()).arg(ProtokolHeaderSize));
    const std::uint8_t version = std::uint8_t(file[0]);
    if (version != 1 && version != 2)
        return refuse(U("неизвестная версия протокола %1").arg(version));
    // The version fixes the exact length, and a file that is shorter or longer is refused.
    const int expected = version == 1 ? ProtokolV1Size : ProtokolV2Size;
    if (file.size() < expected)
        return refuse(U("файл протокола обрезан (%1 байт из %2)").arg(file.size()).arg(expected));
    if (file.size() > expected)
        return refuse(U("файл протокола длиннее %1 байт").arg(expected));
    const TBalansProtokolHeader h = ProtokolHeaderFromBytes(file);
    // A version 1 file has no rotor data to take, so its rotors get their default values.
    const TRotorBlock rb = version == 2 ? RotorBlockFromBytes(file.constData() + ProtokolHeaderSize) : TRotorBlock{};
    if (QString fault = ProtokolHeaderFault(h); !fault.isEmpty())
        return refuse(fault);
    if (QString fault = RotorFault(rb); !fault.isEmpty())
        return refuse(fault);
    // The results are handed over only after the last check, so a refusal leaves the caller's
    // header and rotors as they were.
    header = h;
    rotors = rb;
    return true;
}

// The blocks are owned by a unique pointer, so a copy needs its own set; later changes to one
// record do not reach the other.
TBalansRaschet::TBalansRaschet(const TBalansRaschet &other)
    : TBalansRaschetFields(other), Blocks(other.Blocks ? std::make_unique<TBalansBlocks>(*other.Blocks) : nullptr)
{
}

TBalansRaschet &TBalansRaschet::operator=(const TBalansRaschet &other)
{
    if (this != &other) {
        static_cast<TBalansRaschetFields &>(*this) = other;
        // The new blocks are made before the old ones are released. A source without blocks leaves
        // this record without them too.
        Blocks = other.Blocks ? std::make_unique<TBalansBlocks>(*other.Blocks) : nullptr;
    }
    return *this;
}

void TBalansRaschet::AllocBlocks()
{
    // Existing memory is reused and reset, so both paths end with blocks in their default state.
    if (Blocks)
        *Blocks = TBalansBlocks{};
    else
        Blocks = std::make_unique<TBalansBlocks>();
}

// Resets the entire record, head fields included, and not just the blocks. Values needed
// afterwards must be copied out first.
void TBalansRaschet::FreeBlocks()
{
    *this = TBalansRaschet{};
}

QByteArray RaschetHeadToBytes(const TBalansRaschet &r)
{
    QByteArray out;
    TByteWriter w(out);
    PutHead(w, r);
    return out;
}

// Fills the head fields only; rotors, vibration tables and blocks of r keep what they held.
void RaschetHeadFromBytes(const QByteArray &bytes, TBalansRaschet &r)
{
    TByteReader in(bytes.constData(), int(std::min<qsizetype>(bytes.size(), RaschetHeadSize)));
    GetHead(in, r);
}

QByteArray RaschetToBytes(const TBalansRaschet &r)
{
    // Limited so that the loops below stay inside the fixed arrays.
    const int planes = std::min<int>(r.PlaneCount, MaxPlanes), points = std::min<int>(r.PointCount, MaxPoints);
    QByteArray out;
    out.reserve(RaschetFileSize(planes, points));
    TByteWriter w(out);
    PutHead(w, r);
    PutRotors(w, r.Rotors);
    for (const auto &row : r.InitVibr)
        for (const TReal48 &v : row)
            PutReal(w, v);
    for (const auto &row : r.ResidVibr)
        for (const TReal48 &v : row)
            PutReal(w, v);
    for (const auto &row : r.Masses)
        for (const TPolarVector &v : row)
            PutVector(w, v);
    // A record without blocks is written with default vectors in their place, so the file still
    // has the length its counts call for.
    static const TBalansBlocks kEmpty{};
    const TBalansBlocks &b = r.Blocks ? *r.Blocks : kEmpty;
    for (int p = 0; p < planes; ++p)
        for (int pt = 0; pt < points; ++pt)
            for (const auto &h : b.Koeff[p][pt])
                for (const TPolarVector &v : h)
                    PutVector(w, v);
    // There are three more runs than planes: with 2 planes, runs 0 to 4 are written. Points beyond
    // the used ones are left out.
    for (int run = 0; run < planes + 3; ++run)
        for (const TRunBlock &block : b.Runs[run])
            for (int pt = 0; pt < points; ++pt)
                for (const TPolarVector &v : block[pt])
                    PutVector(w, v);
    for (const TRunBlock &block : b.Residual)
        for (int pt = 0; pt < points; ++pt)
            for (const TPolarVector &v : block[pt])
                PutVector(w, v);
    return out;
}

int ParseRaschet(const QByteArray &file, TBalansRaschet &r, QString *reason)
{
    // Cleared at the start, so data of a previously loaded calculation cannot survive a refusal.
    r.FreeBlocks();
    auto refuse = [&](int code, const QString &why) {
        if (reason)
            *reason = why;
        return code;
    };
    if (file.size() < RaschetHeadSize)
        return refuse(rrNoHead, U("файл расчета короче заголовка (%1 байт из %2)").arg(file.size()).arg(RaschetHeadSize));
    RaschetHeadFromBytes(file, r);
    // This refusal leaves the decoded head in r, without blocks, whereas the later ones empty the
    // record.
    if (r.Version != RaschetVersion)
        return refuse(rrVersion, U("неизвестная версия расчета %1").arg(r.Version));
    // Kept in locals because FreeBlocks resets the record, and the message below still names both
    // counts.
    const int planes = r.PlaneCount, points = r.PointCount;
    // Has to precede the size calculation and the loops, since both counts are single bytes and
    // can be as high as 255.
    if (planes > MaxPlanes || points > MaxPoints) {
        r.FreeBlocks();
        return refuse(rrSize, U("в расчете %1 плоскостей и %2 точек (не более 14)").arg(planes).arg(points));
    }
    if (QString fault = RaschetHeadFault(r); !fault.isEmpty()) {
        r.FreeBlocks();
        return refuse(rrSize, fault);
    }
    // The length must match exactly; after that the reads below need no test of their own for the
    // end of the data.
    const int expected = RaschetFileSize(planes, points);
    if (file.size() != expected) {
        r.FreeBlocks();
        return refuse(rrSize, file.size() < expected ? U("файл расчета обрезан (%1 байт из %2)").arg(file.size()).arg(expected)
                                                     : U("файл расчета длиннее %1 байт").arg(expected));
    }
    // Done after the size check, so a file of the wrong length causes no allocation. It also gives
    // default values to the planes and points that the file does not hold.
    r.AllocBlocks();
    TByteReader in(file);
    // This reader covers the whole file, so the head that was already decoded is skipped.
    in.Seek(RaschetHeadSize);
    GetRotors(in, r.Rotors);
    // The two vibration tables and the masses are stored at full size, independent of the counts.
    for (auto &row : r.InitVibr)
        for (TReal48 &v : row)
            GetReal(in, v);
    for (auto &row : r.ResidVibr)
        for (TReal48 &v : row)
            GetReal(in, v);
    for (auto &row : r.Masses)
        for (TPolarVector &v : row)
            GetVector(in, v);
    TBalansBlocks &b = *r.Blocks;
    // From here on the order of the loops must match RaschetToBytes: plane, then point, then the
    // vectors of that pair.
    for (int p = 0; p < planes; ++p)
        for (int pt = 0; pt < points; ++pt)
            for (auto &h : b.Koeff[p][pt])
                for (TPolarVector &v : h)
                    GetVector(in, v);
    for (int run = 0; run < planes + 3; ++run)
        for (TRunBlock &block : b.Runs[run])
            for (int pt = 0; pt < points; ++pt)
                for (TPolarVector &v : block[pt])
                    GetVector(in, v);
    for (TRunBlock &block : b.Residual)
        for (int pt = 0; pt < points; ++pt)
            for (TPolarVector &v : block[pt])
                GetVector(in, v);
    // The rotors lie behind the head and can be judged only once they are read; a fault here
    // discards everything already loaded.
    if (QString fault = RotorFault(r.Rotors); !fault.isEmpty()) {
        r.FreeBlocks();
        return refuse(rrSize, fault);
    }
    return rrOk;
}
