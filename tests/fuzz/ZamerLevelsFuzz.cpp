// A measurement file on any bytes inside a small archive (the test fixture's): the archive tree
// builds the measurement with its points and directions, and every direction's samples load within
// the sizes its header gives, or the file is refused.
#include "archive/AgregatLevel.h"
#include "archive/ProgLevels.h"
#include "archive/ZamerLevels.h"
#include "fuzz/FuzzSupport.h"
#include "support/ArchiveFixture.h"

#include <QFileInfo>

namespace {

void ReadDirection(TDBLevel *level, std::size_t fileSize)
{
    TSignalHeader h;
    level->GetHeader(h);
    FUZZ_CHECK(h.PointCount >= 0);
    // Up to four doubles (x, amplitude, phase, extra) a point, and a point takes two bytes at least.
    FUZZ_CHECK(std::int64_t(h.PointCount) * 2 <= std::int64_t(fileSize));
    level->LockData();
    FUZZ_CHECK(level->DataSize >= 0 && std::int64_t(level->DataSize) <= 4 * std::int64_t(fileSize));
    if (level->Data)
        for (int i = 1; i <= h.PointCount; ++i) {
            level->GetX(i);
            level->GetY(i);
        }
    level->UnlockData();
}

void Walk(TDBLevel *level, std::size_t fileSize, int depth)
{
    fuzz::Try([&] { level->EnsureChildren(); });
    if (!level->Children)
        return;
    for (int i = 0; i < level->Children->Count(); ++i) {
        TDBLevel *c = level->Children->Objects(i);
        if (auto *z = dynamic_cast<TZamerDBLevel *>(c))
            fuzz::Try([&] { z->HintText(); });
        if (dynamic_cast<TNaprDBLevel *>(c))
            fuzz::Try([&] { ReadDirection(c, fileSize); });
        if (depth < 6)
            Walk(c, fileSize, depth + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::ScratchDir();  // silences the log
    static fixture::TArchiveFixture fx;
    // The pump's first measurement (11 channels, 3 points in the passport) is the fuzzed one; its
    // second one stays as written.
    const QString path = fx.root + QStringLiteral("/_ST1/_PUMP1/M3240101.001");
    // The bounds below hold for the largest measurement of the tree.
    static const std::size_t others = std::max(QFileInfo(fx.root + QStringLiteral("/_ST1/_PUMP1/M3240102.001")).size(),
                                               QFileInfo(fx.root + QStringLiteral("/_ST1/_SHOP/_FAN/M3240103.001")).size());
    fuzz::WriteFile(path, reinterpret_cast<const char *>(data), qsizetype(size));
    fuzz::Try([&] {
        TProgDBLevel root(QStringLiteral("Archive"), nullptr, fx.root);
        Walk(&root, std::max<std::size_t>(size, others), 0);
    });
    return 0;
}
