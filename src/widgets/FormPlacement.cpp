/*
 * Keeps a window's rectangle and state in an ini section, so that a later run can put the window
 * back where it stood; both directions do nothing while IniDir is empty.
 */
#include "widgets/FormPlacement.h"

#include "platform/IniFile.h"
#include "core/Log.h"
#include "core/Settings.h"

#include <QWidget>
#include <spdlog/logger.h>

QString PlacementFileName() { return IniDir + QStringLiteral("MvMain.ini"); }

bool RestoreFormPlacement(QWidget *window, const QString &section)
{
    if (IniDir.isEmpty())
        return false;
    TIniFile ini(PlacementFileName());
    const int w = ini.ReadInteger(section, QStringLiteral("Width"), 0);
    const int h = ini.ReadInteger(section, QStringLiteral("Height"), 0);
    // Missing keys read as 0, so a section never written ends here with the window untouched. Left
    // and Top are not tested, as 0 and negative positions are valid on a desktop of several
    // screens.
    if (w <= 0 || h <= 0)
        return false;
    const int x = ini.ReadInteger(section, QStringLiteral("Left"), 0);
    const int y = ini.ReadInteger(section, QStringLiteral("Top"), 0);
    // The rectangle goes in before the state, so that a maximised window has it to return to.
    window->setGeometry(x, y, w, h);
    switch (ini.ReadInteger(section, QStringLiteral("State"), 0)) {
    case 1: window->setWindowState(Qt::WindowMinimized); break;
    case 2: window->setWindowState(Qt::WindowMaximized); break;
    default: break;
    }
    return true;
}

void SaveFormPlacement(const QWidget *window, const QString &section)
{
    if (IniDir.isEmpty())
        return;
    TIniFile ini(PlacementFileName());
    // A minimised or maximised window keeps the geometry it returns to.
    const bool shrunk = window->isMinimized() || window->isMaximized();
    const QRect g = shrunk && window->normalGeometry().isValid() ? window->normalGeometry() : window->geometry();
    // A window's place is kept as it closes, unasked: a refused write is only logged.
    TIniBatch batch(ini);
    // The chain stops at the first refused write, so Commit is reached only after all five values
    // were taken. State uses the codes read back above; a window both minimised and maximised is
    // stored as 1.
    const bool ok = ini.WriteInteger(section, QStringLiteral("Left"), g.x()) && ini.WriteInteger(section, QStringLiteral("Top"), g.y()) &&
                    ini.WriteInteger(section, QStringLiteral("Width"), g.width()) && ini.WriteInteger(section, QStringLiteral("Height"), g.height()) &&
                    ini.WriteInteger(section, QStringLiteral("State"), window->isMinimized() ? 1 : window->isMaximized() ? 2 : 0) &&
                    batch.Commit();
    if (!ok)
        ProgramLog().warn("the place of window {} is not saved in {}: {}", section.toStdString(), ini.FileName().toStdString(), ini.LastError().toStdString());
}
