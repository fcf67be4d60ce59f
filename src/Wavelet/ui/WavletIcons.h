#pragma once
// The pictures of the wavelet window's tool buttons. Commands the program has elsewhere (help,
// search, print, exit, zoom) take the program's own command icons; the wavelet's own commands
// take pictures drawn here in the same manner: on a 24 × 24 grid, in the same inks.
#include <QIcon>
#include <QPixmap>
#include <QString>

// The icon of a wavelet tool button by its object name ("BtnRasch", ...); empty for a name
// without one.
QIcon WavletCommandIcon(const QString &buttonName);
// The wavelet's own picture of a button at a size; null for a name it does not draw.
QPixmap WavletCommandPixmap(const QString &buttonName, int size);
