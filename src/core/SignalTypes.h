#pragma once
// The signal type and units codes as the user sees them: names, short names, axis symbols,
// the display factor of amplitudes, and a program's section name.
#include <QString>
#include <vector>

struct TSignalTypeRow {
    int Code;
    QString Name;       // at most 30 characters
    QString ShortName;  // at most 4 characters
};

struct TUnitsRow {
    int Code;
    QString Name;  // at most 30 characters
};

// The rows in their fixed order (the order lists and menus show them in); names from the
// string table, read at first use.
const std::vector<TSignalTypeRow> &SignalTypeTable();
const std::vector<TUnitsRow> &UnitsTable();

// Empty for a code without a row.
QString GetTipName(int type);
QString GetTipShortName(int type);
QString GetEdIzmName(int units);
// The axis symbol; "?" for a code without one. Velocity follows MainSettings.VelocityViewMode.
QString GetEdIzmText(int units);
// The factor by which amplitudes of that type and units are scaled for display (MainSettings).
double GetAmplFactor(int type, int units);
// The level-file section of program 1..20; empty outside that range.
QString GetProgSection(int program);
