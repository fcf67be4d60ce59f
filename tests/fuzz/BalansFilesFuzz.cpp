// The balancing protocol and calculation files on any bytes. The input is read as a file as it
// stands, and again laid over a well-formed calculation of the shape its first two bytes choose
// (so the bodies of large calculations are reached too). A file the readers take writes back
// byte for byte, and holds only values a protocol or calculation can have (a count out of range
// or a value that is not a number taken is a finding); a refused one leaves the record without
// blocks. The tree levels take every file that opens, with a name of at most 60 characters; they
// write and read a file, so they are built for one input in sixteen only.
#include "fuzz/FuzzSupport.h"
#include "Orsel2/BalansFiles.h"
#include "Orsel2/BalansLevels.h"

#include <array>
#include <cmath>

namespace {

bool RotorsInRange(const TRotorBlock &rotors)
{
    for (const TRotorParams &p : rotors) {
        if (!std::isfinite(p.Mass) || !std::isfinite(p.Speed) || p.IsoGrade > 8 || p.Split > 1000)
            return false;
        for (double r : p.Radius)
            if (!std::isfinite(r))
                return false;
    }
    return true;
}

void CheckProtokol(const QByteArray &bytes, const QString &path, bool levels)
{
    TBalansProtokolHeader h;
    TRotorBlock rotors{};
    if (ParseProtokol(bytes, h, rotors)) {
        FUZZ_CHECK(h.Version == 1 || h.Version == 2);
        if (h.Version == 2)
            FUZZ_CHECK(ProtokolToBytes(h, rotors) == bytes);
        else
            FUZZ_CHECK(ProtokolHeaderToBytes(h) == bytes && rotors == TRotorBlock{});
        FUZZ_CHECK(h.PointCount >= 0 && h.PointCount <= balans::MaxPoints);
        FUZZ_CHECK(h.PlaneCount >= 0 && h.PlaneCount <= balans::PlaneFlagCount);
        FUZZ_CHECK(h.Scheme <= 6 && h.Kind <= 1);
        FUZZ_CHECK(h.Name.Raw[0] <= 25 && h.Note.Raw[0] <= 45);
        FUZZ_CHECK(std::isfinite(h.DateTime));
        FUZZ_CHECK(RotorsInRange(rotors));
    }
    if (!levels)
        return;
    fuzz::WriteFile(path, bytes.constData(), bytes.size());
    TProtokolDBLevel level(nullptr, path);
    FUZZ_CHECK(level.Name.size() <= TProtokolDBLevel::MaxNameLength);
    FUZZ_CHECK(level.GetKind() == 2 && level.GetLevel() == 8);
}

void CheckRaschet(const QByteArray &bytes, const QString &path, bool levels)
{
    TBalansRaschet r;
    const int code = ParseRaschet(bytes, r);
    if (code == rrOk) {
        FUZZ_CHECK(r.HasBlocks());
        FUZZ_CHECK(bytes.size() == balans::RaschetFileSize(r.PlaneCount, r.PointCount));
        FUZZ_CHECK(RaschetToBytes(r) == bytes);
        FUZZ_CHECK(r.PlaneCount <= balans::MaxPlanes && r.PointCount <= balans::MaxPoints);
        FUZZ_CHECK(r.SelPoints >= 0 && r.SelPoints <= balans::MaxPoints && r.SelPlanes >= 0 && r.SelPlanes <= balans::MaxPlanes);
        FUZZ_CHECK(r.HarmCount >= 1 && r.HarmCount <= 20);
        FUZZ_CHECK(r.Scheme <= 6 && r.NormIndex <= 12 && r.FinalRunFlag <= 1 && r.ControlRunFlag <= 1 && r.Strategy <= 1 && r.Kind <= 1);
        FUZZ_CHECK(std::isfinite(r.DateTime) && std::isfinite(r.Efficiency1) && std::isfinite(r.EfficiencyAll));
        FUZZ_CHECK(RotorsInRange(r.Rotors));
        for (const auto &row : r.Masses)
            for (const TPolarVector &v : row)
                FUZZ_CHECK(std::isfinite(v.Amp.ToDouble()) && std::isfinite(v.Faza.ToDouble()));
    } else {
        FUZZ_CHECK(code == rrNoHead || code == rrVersion || code == rrSize);
        FUZZ_CHECK(!r.HasBlocks());
    }
    if (!levels)
        return;
    fuzz::WriteFile(path, bytes.constData(), bytes.size());
    TRaschetDBLevel level(nullptr, path);
    FUZZ_CHECK(level.Name.size() <= TRaschetDBLevel::MaxNameLength);
    FUZZ_CHECK(level.GetKind() == 3 && level.GetLevel() == 8);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const QString protokolPath = fuzz::ScratchDir() + QStringLiteral("protokol.001");
    static const QString raschetPath = fuzz::ScratchDir() + QStringLiteral("RASCHET.001");
    const QByteArray raw(reinterpret_cast<const char *>(data), qsizetype(size));
    // The tree levels for the inputs whose last byte is a multiple of 16.
    const bool levels = size > 0 && data[size - 1] % 16 == 0;
    CheckProtokol(raw, protokolPath, levels);
    CheckRaschet(raw, raschetPath, levels);

    // The input over a version-2 protocol and over a calculation of P x N (bytes 0 and 1), their
    // version and counts kept, its
    // length changed by byte 2 (0 keeps it, 1..127 cuts that many bytes, above adds some).
    if (size >= 3) {
        const QByteArray over = raw.mid(3);
        QByteArray protokol = ProtokolToBytes(TBalansProtokolHeader{}, TRotorBlock{});
        protokol[0] = 2;
        protokol.replace(0, std::min(over.size(), protokol.size()), over.left(protokol.size()));
        protokol[0] = 2;
        CheckProtokol(protokol, protokolPath, levels);

        // The well-formed calculation of each shape is made once: its blocks are large.
        static std::array<QByteArray, 15 * 15> shapes;
        const std::uint8_t planes = std::uint8_t(data[0] % 15), points = std::uint8_t(data[1] % 15);
        QByteArray &shape = shapes[std::size_t(planes * 15 + points)];
        if (shape.isEmpty()) {
            TBalansRaschet r;
            r.Version = 3;
            r.PlaneCount = planes;
            r.PointCount = points;
            r.HarmCount = 1;  // a head the input does not reach is a sound one
            r.AllocBlocks();
            shape = RaschetToBytes(r);
        }
        QByteArray raschet = shape;
        raschet.replace(0, std::min(over.size(), raschet.size()), over.left(raschet.size()));
        // The version and the counts stay, so the body is read.
        raschet[0] = 3;
        raschet[9] = char(points);
        raschet[10] = char(planes);
        if (data[2] > 0 && data[2] < 128)
            raschet.chop(std::min<qsizetype>(data[2], raschet.size()));
        else if (data[2] >= 128)
            raschet.append(QByteArray(data[2] - 127, '\0'));
        CheckRaschet(raschet, raschetPath, levels);
    }
    return 0;
}
