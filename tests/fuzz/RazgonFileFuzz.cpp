// A run-up/coast-down file on any bytes: the level takes it or refuses it with EFailOpenFile; the
// whole-record reader keeps at most 33 channel blocks, every table as long as the point count,
// and the removal of invalid points leaves first-channel amplitudes of 0 or more only. The same
// bytes as tacho samples give crossings inside the signal, each after the one before.
#include "fuzz/FuzzSupport.h"
#include "Razgon/RazgonConvert.h"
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

    std::vector<std::int16_t> samples(size / 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::int16_t(data[2 * i] | (data[2 * i + 1] << 8));
    const std::vector<double> c = DetectTachoCrossings(samples);
    FUZZ_CHECK(c.size() <= std::size_t(RazgonMaxCrossings));
    for (std::size_t k = 0; k < c.size(); ++k) {
        FUZZ_CHECK(c[k] >= 0 && c[k] <= double(samples.size()));
        FUZZ_CHECK(k == 0 || c[k] > c[k - 1]);
    }
    return 0;
}
