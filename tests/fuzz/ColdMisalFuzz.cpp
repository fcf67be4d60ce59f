// zmisal.inf on any bytes, for every point count a passport can give: each cold misalignment
// taken is finite and within what a stand can have; a value not taken reads as 0 and is named.
#include "fuzz/FuzzSupport.h"
#include "KestDiag/ColdMisal.h"
#include "KestDiag/EvolData.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const QString path = fuzz::ScratchDir() + QStringLiteral("zmisal.inf");
    if (size < 1)
        return 0;
    // The first byte is the passport's point count, the rest the file.
    fuzz::WriteFile(path, reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    TEvolData d;
    d.PointCount = data[0] % (kEvolPoints + 2);
    const QStringList named = ReadColdMisal(path, d);
    FUZZ_CHECK(named.size() <= 2 * kEvolPoints);
    int zeros = 0;
    for (std::size_t k = 0; k < d.ColdMisalV.size(); ++k)
        for (double v : {d.ColdMisalV[k], d.ColdMisalP[k]}) {
            FUZZ_CHECK(ColdMisalInRange(v));
            zeros += v == 0;
        }
    FUZZ_CHECK(named.size() <= zeros);
    return 0;
}
