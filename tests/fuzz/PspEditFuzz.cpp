// The passport editor's load and save and the new passport dialog's template load on any
// passport bytes: what the file code accepts loads, saves into a passport that reads back with
// every item the editor does not show unchanged, and fills entries the checks and the new
// passport writer take without fault.
#include "NewPsp/NewPspEntries.h"
#include "NewPsp/NewPspWriter.h"
#include "NewPsp/PspEdit.h"
#include "NewPsp/PspFile.h"
#include "NewPsp/PspNames.h"
#include "fuzz/FuzzSupport.h"

#include <QImage>
#include <set>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const bool ready = [] {
        InitPspNameTables();
        return true;
    }();
    (void)ready;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto file = psp::TPspFile::Parse(bytes);
    if (!file)
        return 0;
    const QDateTime when(QDate(2026, 12, 27), QTime(1, 0, 0));
    const TPspEditState state = LoadPspEdit(*file, QStringLiteral("NS_FUZZ.PSP"));
    FUZZ_CHECK(state.PointCount >= 0 && state.PointCount <= psp::kMaxPoints);
    FUZZ_CHECK(state.Mechanisms.size() <= 10);
    const QByteArray saved = SavePspEdit(state, *file, QStringLiteral("NS_FUZZ.PSP"), when, QByteArray());
    if (!saved.isEmpty()) {
        const auto again = psp::TPspFile::Parse(saved);
        FUZZ_CHECK(again.has_value());
        // Items the editor writes or regenerates; every other one comes back byte for byte.
        std::set<int> owned = {1, 2, 3, 5, 6, 45, 47, 48, 49, 51, 52, 55, 56, 65, 66, 91, 181, 182};
        for (int i = 30; i <= 39; ++i)
            owned.insert(i);
        for (int i = 70; i <= 83; ++i)
            owned.insert(i);
        for (int i = 113; i <= 118; ++i)
            owned.insert(i);
        for (int i = 201; i <= 230; ++i)
            owned.insert(i);
        for (int item = 1; item <= 255; ++item)
            if (!owned.count(item))
                FUZZ_CHECK(again->Item(item) == file->Item(item));
        FUZZ_CHECK(again->Picture() == file->Picture() || file->Picture().isEmpty());
    }

    const QString path = fuzz::ScratchDir() + QStringLiteral("NS_FUZZ.PSP");
    fuzz::WriteFile(path, bytes.constData(), bytes.size());
    TPspGroupTable groups;
    groups.Count = 1;
    groups.Names[1] = QStringLiteral("Насосы");
    groups.Prefixes[1] = QStringLiteral("NS_");
    TNewPspEntries e = DefaultNewPspEntries(groups);
    QImage scheme;
    if (LoadNewPspTemplate(path, groups, e, scheme)) {
        FUZZ_CHECK(!e.Mechanisms.empty() && e.Mechanisms.size() <= 10);
        FUZZ_CHECK(e.Bearings.size() >= 1 && e.Bearings.size() <= std::size_t(psp::kMaxPoints));
        FUZZ_CHECK(e.Couplings.size() + 1 >= e.Mechanisms.size());
        TNewPspEntries checked = e;
        if (CheckNewPspEntries(checked).Ok) {
            const QByteArray written = WriteNewPassport(NewPspModelOf(checked, scheme), when);
            FUZZ_CHECK(written.isEmpty() || psp::TPspFile::Parse(written).has_value());
        }
    }
    return 0;
}
