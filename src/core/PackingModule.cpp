/*
 * Fetches the packing object once and gives every caller the same result. With
 * KELTOR_PACKING_LINKED defined, Load() calls the linked entry; otherwise it opens the shared
 * object and looks the entry up by name.
 */
#include "core/PackingModule.h"

#include "core/Log.h"
#include "core/ProgramModule.h"
#include "core/packing/Packing.h"

#include <dlfcn.h>
#include <spdlog/logger.h>

#ifdef KELTOR_PACKING_LINKED
extern "C" const TPacking *KeltorPacking();
#endif

namespace {

constexpr char kModuleName[] = "libkeltor_packing.so";

struct TLoaded {
    const TPacking *Packing = nullptr;
    QString Why;
};

TLoaded Load()
{
    TLoaded m;
#ifdef KELTOR_PACKING_LINKED
    m.Packing = KeltorPacking();
#else
    QString why;
    void *handle = OpenProgramModule(kModuleName, why);
    if (!handle) {
        m.Why = QStringLiteral("the packing module %1 is not loaded: %2").arg(QLatin1String(kModuleName), why);
    } else if (auto *entry = reinterpret_cast<TPackingEntryFn *>(::dlsym(handle, KELTOR_PACKING_ENTRY))) {
        m.Packing = entry();
    }
    // Covers both a missing symbol and an entry that returned null; a loader's reason set above is
    // kept.
    if (!m.Packing && m.Why.isEmpty())
        m.Why = QStringLiteral("the packing module %1 has no packing entry").arg(QLatin1String(kModuleName));
    if (!m.Packing)
        ProgramLog().warn("{}; no zip, 7z or .xls files", m.Why.toStdString());
#endif
    return m;
}

}  // namespace

const TPacking *PackingModule(QString *why)
{
    // Initialised once, so a failed load is not tried again.
    static const TLoaded loaded = Load();
    if (!loaded.Packing && why)
        *why = loaded.Why;
    return loaded.Packing;
}
