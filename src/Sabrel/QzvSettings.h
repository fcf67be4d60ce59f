#pragma once
// The recording, envelope, threshold, weight and report settings of the bearing diagnosis, kept
// in INI/qzv-a.ini of the base folder. No widgets.
#include <QString>
#include <cstdint>

class TACPVars;

extern std::uint8_t NGarmDef;   // 4 until the settings file says otherwise
extern std::uint16_t MaxFDat;   // 5000 until the settings file says otherwise

// The file's path: the base folder's INI folder and qzv-a.ini, names found ignoring case.
QString QzvSettingsPath();
// Reads the file into vars. False when a value had to be replaced by its default or the read
// broke off (a value too wide for its field); the values read before a break stay.
bool LoadQzvSettings(TACPVars &vars);
bool SaveQzvSettings(const TACPVars &vars);
QString WordToHex4(std::uint16_t value);
// The number texts of the file: a fixed point text of width and decimals, and the 23-character
// scientific form (sign or blank, digit, point, 14 digits, E, exponent sign, 4 digits).
QString QzvScientific(double value);
