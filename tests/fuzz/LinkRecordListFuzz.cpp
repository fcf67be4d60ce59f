// The device's record list as the link window reads it: list blocks of any bytes are stored as
// entries (never past the list), normalised and arranged into the tree of any link version.
// Every node hangs under an earlier one, every entry appears once at most, and the file a
// record would be written to never leaves the work folder.
#include "fuzz/FuzzSupport.h"
#include "IMPORT/link/Link.h"
#include "IMPORT/link/LinkLog.h"
#include "IMPORT/runner/LinkRecordTree.h"

#include <QStringList>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const bool silenced = [] {
        fuzz::ScratchDir();
        LinkLog()->set_level(spdlog::level::off);
        return true;
    }();
    (void)silenced;
    if (size < 3)
        return 0;
    // Version and device kind from the first bytes, then blocks whose lengths the input states.
    const std::uint32_t version = 100 + data[0] % 110;
    const std::uint32_t kind = data[1];
    static TLink link;
    link.RecordCount = 0;
    link.ClearRecordList();
    std::size_t at = 2;
    while (at < size) {
        const int length = data[at] < 200 ? 71 : data[at];  // mostly whole blocks, sometimes other lengths
        ++at;
        std::vector<std::uint8_t> block(std::size_t(std::max(length, 71)), 0);
        const std::size_t take = std::min(size - at, std::size_t(length));
        std::copy(data + at, data + at + take, block.begin());
        at += take;
        link.AddRecordEntry(block.data(), length);
        FUZZ_CHECK(link.RecordCount <= kLinkMaxRecords);
    }
    for (int i = 0; i < link.RecordCount; ++i)
        NormaliseLinkRecordEntry(link.Records[std::size_t(i)]);
    const std::vector<TLinkTreeItem> items = BuildLinkRecordTree(version, link.Records, link.RecordCount);
    FUZZ_CHECK(int(items.size()) <= link.RecordCount);
    std::vector<bool> used(std::size_t(link.RecordCount), false);
    std::vector<QStringList> folders(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const TLinkTreeItem &it = items[i];
        FUZZ_CHECK(it.Parent >= -1 && it.Parent < int(i));
        FUZZ_CHECK(it.Entry >= 0 && it.Entry < link.RecordCount && !used[std::size_t(it.Entry)]);
        used[std::size_t(it.Entry)] = true;
        const std::uint8_t *e = link.Records[std::size_t(it.Entry)].data();
        FUZZ_CHECK(LinkGetWord(e + 10) >= 2000 && LinkGetWord(e + 10) < 2100 && e[12] >= 1 && e[12] <= 12 && e[13] >= 1);
        (void)LinkNodeText(kind, e);
        if (it.Parent >= 0) {
            folders[i] = folders[std::size_t(it.Parent)];
            const std::uint8_t *p = link.Records[std::size_t(items[std::size_t(it.Parent)].Entry)].data();
            const int pt = LinkEntryType(p);
            if (pt == letFolder || pt == letFolder4)
                folders[i] << LinkEntryName(p);
        }
        if (const auto path = LinkRecordRelativePath(kind, folders[i], e)) {
            FUZZ_CHECK(!path->startsWith(u'/'));
            for (const QString &part : path->split(u'/'))
                FUZZ_CHECK(!part.isEmpty() && part != QLatin1String("..") && part != QLatin1String(".") && !part.contains(u'\\'));
        }
    }
    return 0;
}
