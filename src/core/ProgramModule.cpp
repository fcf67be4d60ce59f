#include "core/ProgramModule.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

namespace {

// The folder of the running program: that of the application object, else of /proc/self/exe
// (a program without one, such as a test runner).
QString ProgramDir()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
}

}  // namespace

void *OpenProgramModule(const char *fileName, QString &why)
{
    const QString beside = ProgramDir() + u'/' + QLatin1String(fileName);
    void *handle = QFile::exists(beside) ? ::dlopen(QFile::encodeName(beside).constData(), RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (!handle)
        handle = ::dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *reason = ::dlerror();
        why = reason ? QString::fromLocal8Bit(reason) : QStringLiteral("?");
    }
    return handle;
}
