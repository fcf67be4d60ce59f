// A run-up/coast-down file on any bytes: the level takes it or refuses it with EFailOpenFile; the
// whole-record reader keeps at most 33 channel blocks, every table as long as the point count,
// and the removal of invalid points leaves first-channel amplitudes of 0 or more only.
#include "fuzz/FuzzSupport.h"
#include "Razgon/RazgonLevel.h"
#include "archive/FailOpenFile.h"

#include <QBuffer>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const QString path = fuzz::ScratchDir() + QStringLiteral("A.VIB");
    fuzz::WriteFile(path, reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        TRazgonVibegDBLevel level(nullptr, path);
        FUZZ_CHECK(level.Name.size() <= TRazgonVibegDBLevel::MaxNameLength);
        FUZZ_CHECK(level.GetLevel() == 8 && level.GetKind() == 6);
    } catch (const EFailOpenFile &) {
    }

    QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    TRazgonVibegRecord r = ReadRazgonVibegRecord(buffer);
    FUZZ_CHECK(r.Points >= 0 && r.Points <= RazgonMaxPoints);
    FUZZ_CHECK(int(r.Slots.size()) <= RazgonMaxChannels);
    FUZZ_CHECK(r.Speed.size() == std::size_t(r.Points) && r.Time.size() == std::size_t(r.Points));
    for (const TRazgonChannel &c : r.Slots)
        for (const std::vector<double> &t : c.Tables)
            FUZZ_CHECK(t.size() == std::size_t(r.Points));
    r.RemoveInvalidPoints();
    if (!r.Slots.empty())
        for (double a : r.Slots.front().Tables[rtAmpl1])
            FUZZ_CHECK(a >= 0);
    return 0;
}
