#pragma once
// Window size and position kept between runs in IniDir + "MvMain.ini", one section per form.
#include <QString>

class QWidget;

// The placement file: IniDir + "MvMain.ini".
QString PlacementFileName();
// Moves and sizes the window as stored under the section; false (window unchanged) when the
// section holds no usable placement.
bool RestoreFormPlacement(QWidget *window, const QString &section);
// Stores the window's normal geometry and whether it was maximised or minimised.
void SaveFormPlacement(const QWidget *window, const QString &section);
