#pragma once
#include <QString>

// Compares two texts as the archive sorts names, ignoring letter case: <0, 0, >0.
int CompareTextNoCase(const QString &a, const QString &b);
