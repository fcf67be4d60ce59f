/*
 * Holds three parallel tables indexed by source number, so a source added to one needs its place
 * in the others. Slot 0 stays a dummy, which lets both loops start at 1.
 */
#include "IMPORT/rasklad/ImportSources.h"

#include "core/ResText.h"

#include <vector>

namespace {

// The one source whose text is not in the string table.
const QString kKmx24Text = QStringLiteral("Kmx-24");

}  // namespace

// Id 0 at index 18 makes FillImportSourceNames take the fixed text instead of a string-table
// entry.
const std::array<int, kImportSourceCount + 1> ImportSourceTextIds = {
    0, 6503, 6504, 6505, 6506, 6507, 6508, 6509, 6511, 6512, 6513, 6514, 6515, 6516, 6517, 6518, 6519, 6522, 0, 6523, 6520, 6521,
};

const std::array<std::uint32_t, kImportSourceCount + 1> ImportSourceMasks = {
    0,
    0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36,  // 1-8
    0x200, 0x200, 0x200,                             // 9-11
    0x36,                                            // 12
    0x100,                                           // 13
    0x76, 0x76, 0x76,                                // 14-16
    0x1000,                                          // 17
    0x2,                                             // 18
    0x1000,                                          // 19
    0x36, 0x36,                                      // 20, 21
};

std::array<QString, kImportSourceCount + 1> ImportSourceNames;

TImportSourceEntries ImportSourceEntries;

void FillImportSourceNames()
{
    // Names are cut to 128 characters; slot 0 is left empty.
    for (int i = 1; i <= kImportSourceCount; ++i)
        ImportSourceNames[std::size_t(i)] = ImportSourceTextIds[std::size_t(i)] != 0
                                                ? LoadResText(ImportSourceTextIds[std::size_t(i)]).left(128)
                                                : kKmx24Text;
}

std::vector<int> ImportSourcesFor(std::uint32_t progSet)
{
    std::vector<int> out;
    // One shared bit is enough: a set of 0x40 (program 6) meets only 0x76 and gives 14, 15, 16.
    for (int i = 1; i <= kImportSourceCount; ++i)
        if ((progSet & ImportSourceMasks[std::size_t(i)]) != 0)
            out.push_back(i);
    return out;
}
