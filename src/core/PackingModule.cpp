#include "core/PackingModule.h"

#include "core/Log.h"
#include "core/packing/Packing.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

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

// The folder of the running program: that of the application object, else of /proc/self/exe
// (a program without one, such as a test runner).
QString ProgramDir()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
}

TLoaded Load()
{
    TLoaded m;
#ifdef KELTOR_PACKING_LINKED
    m.Packing = KeltorPacking();
#else
    const QString beside = ProgramDir() + u'/' + QLatin1String(kModuleName);
    void *handle = QFile::exists(beside) ? ::dlopen(QFile::encodeName(beside).constData(), RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (!handle)
        handle = ::dlopen(kModuleName, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *why = ::dlerror();
        m.Why = QStringLiteral("the packing module %1 is not loaded: %2").arg(QLatin1String(kModuleName), why ? QString::fromLocal8Bit(why) : QStringLiteral("?"));
    } else if (auto *entry = reinterpret_cast<TPackingEntryFn *>(::dlsym(handle, KELTOR_PACKING_ENTRY))) {
        m.Packing = entry();
    }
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
    static const TLoaded loaded = Load();
    if (!loaded.Packing && why)
        *why = loaded.Why;
    return loaded.Packing;
}
