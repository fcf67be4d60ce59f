// The naming table on any bytes: it loads at once, never holds more entries than the file has
// sections, and every lookup answers within its entries.
#include "archive/ArchiveFiles.h"
#include "fuzz/FuzzSupport.h"
#include "platform/IniFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString path = fuzz::ScratchDir() + QStringLiteral("T.NAM");
    fuzz::WriteFile(path, reinterpret_cast<const char *>(data), qsizetype(size));
    fuzz::Try([&] {
        TNameSetDBLevel names(nullptr, path);
        const int entries = names.GetChannelCount();
        const int sections = int(TIniFile(path).ReadSections().size());
        FUZZ_CHECK(entries >= 0 && entries <= sections);
        FUZZ_CHECK(names.GetPointCount() >= 0 && names.GetPointCount() <= entries);
        FUZZ_CHECK(names.GetMaxDirCount() >= 0 && names.GetMaxDirCount() <= entries);
        for (int ch = -1; ch <= entries + 1; ++ch) {
            int point = -5, dir = -5;
            const bool known = names.ChannelToPointDir(ch, point, dir);
            FUZZ_CHECK(known == (ch >= 1 && ch <= entries));
            TNaprInfo info;
            FUZZ_CHECK(names.GetChannelInfo(ch, info) == known);
            for (int kind : {0, 1, 9, 13})
                names.GetChannelText(ch, kind);
            if (!known)
                continue;
            // The first entry of that point and direction answers for it.
            const int index = names.GetChannelIndex(point, dir);
            FUZZ_CHECK(index >= 1 && index <= ch);
            TNaprInfo byPlace;
            FUZZ_CHECK(names.GetPointDirInfo(point, dir, byPlace));
            FUZZ_CHECK(byPlace.PointNo == point && byPlace.DirNo == dir);
            for (int kind = 0; kind <= 15; ++kind)
                names.GetPointDirText(point, dir, kind);
        }
    });
    return 0;
}
