#include "widgets/Help.h"

#include "widgets/HelpComp.h"

#include "core/Settings.h"

#include <QDesktopServices>
#include <QDir>
#include <QUrl>

namespace {
std::function<void(int)> &Hook()
{
    static std::function<void(int)> hook;
    return hook;
}
}  // namespace

QString HelpFilePath()
{
    if (IniDir.isEmpty())
        return QString();
    const QDir dir(IniDir);
    // Name filters match without regard to case.
    const QStringList found = dir.entryList({QStringLiteral("keltor.chm")}, QDir::Files, QDir::Name);
    return found.isEmpty() ? QString() : dir.filePath(found.first());
}

void ShowHelpContext(int context)
{
    if (Hook()) {
        Hook()(context);
        return;
    }
    // The help components first, then the application's help file (a desktop viewer opens it
    // at its start: it cannot be told a context number).
    ApplicationHelp(hcContext, context);
}

void SetHelpHook(std::function<void(int)> hook) { Hook() = std::move(hook); }
