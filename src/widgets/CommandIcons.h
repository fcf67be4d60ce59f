#pragma once
// Pictures of the program's commands and of the program itself. A command the desktop's icon
// theme knows (printing, leaving, help, zoom, moving along a signal, sound) takes the theme's
// icon by its freedesktop name, with a picture of ours behind it where no theme has one; the
// commands of this program alone (tiling by points, cursors, harmonics, power, log axes, ...)
// take pictures drawn here, in code, like the tree images.
#include <QIcon>
#include <QString>

// The icon of a command, by the object name of its control ("SpeedButtonPrint", ...); an
// empty icon for a name without one.
QIcon CommandIcon(const QString &controlName);
// The freedesktop name the command asks the theme for; empty for the commands drawn here only.
QString CommandThemeName(const QString &controlName);
// Our own picture of the command at a size (also the theme icon's fallback); a null pixmap for a
// name without one.
QPixmap OwnCommandPixmap(const QString &controlName, int size);
// The program's icon (its windows and the desktop's task list).
QIcon ProgramIcon();
// Lets icons a desktop theme lacks come from a common freedesktop theme when one is installed,
// before our own pictures.
void SetUpIconTheme();
