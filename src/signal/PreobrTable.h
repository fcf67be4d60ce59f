#pragma once
// The transform table: which derived signal can be computed from which source signal, by a
// chain of at most four steps, as PREOBR.INI in the settings folder defines it. Loaded once
// at start-up; the program holds no built-in chain.
#include <QString>
#include <array>
#include <cstdint>

class TIniFile;

constexpr int kPreobrTypeRows = 10;
constexpr int kPreobrUnitsRows = 9;
constexpr int kPreobrSteps = 4;

// Step codes of a chain.
enum TPreobrStepCode : std::uint8_t {
    psImpossible = 0,   // "*" (meaningful at step 1 only)
    psNone = 1,         // empty or unrecognised group: nothing to do
    psIntegrate = 2,    // "Int"
    psDifferentiate = 3,// "Dif"
    psSpectrum = 4,     // "Bpf": FFT spectrum, also cepstrum and envelope spectrum
    psGarm = 5,         // "Gar": spectral component list
    psPartSpectrum = 11,// "Spf"
    psOgib = 12,        // "Spo": envelope
    psPowBand = 13      // "Pwb"
};

// [source type row][source units row][target type row][target units row][step], rows 0-based.
using TPreobrTable = std::array<std::array<std::array<std::array<std::array<std::uint8_t, kPreobrSteps>, kPreobrUnitsRows>,
                                                      kPreobrTypeRows>, kPreobrUnitsRows>, kPreobrTypeRows>;
using TPreobrTypePairs = std::array<std::array<bool, kPreobrTypeRows>, kPreobrTypeRows>;
using TPreobrUnitsPairs = std::array<std::array<bool, kPreobrUnitsRows>, kPreobrUnitsRows>;

extern TPreobrTable PreobrTable;
extern TPreobrTypePairs PreobrTypePairs;
extern TPreobrUnitsPairs PreobrUnitsPairs;

// Row 1..10 of a signal type code, 1..9 of a units code; 0 for a code without a row.
int PreobrTypeIndex(std::int32_t type);
int PreobrUnitsIndex(std::int32_t units);
// Abbreviation of a row (1-based) in section and key names; empty for the power spectrum.
QString PreobrTypeAbbr(int row);
QString PreobrUnitsAbbr(int row);
// The four step codes of a PREOBR.INI value (only its first 12 characters count).
std::array<std::uint8_t, kPreobrSteps> ParsePreobrChain(const QString &value);

// Fills the tables from IniDir + "PREOBR.INI"; a missing file is told to the user and
// leaves every conversion impossible.
void LoadPreobrIni();
// Fills the tables from an open INI file (what LoadPreobrIni does once the file exists).
void LoadPreobrTable(const TIniFile &ini);
void ClearPreobrTable();
void FreePreobrIni();

// Step code of step 1..4 of a conversion: 1 for the identity of equal types and units,
// 0 when any code has no row, else the table entry.
std::uint8_t PreobrStep(std::int32_t sourceType, std::int32_t targetType, std::int32_t sourceUnits,
                        std::int32_t targetUnits, int step);
bool TypesConvertible(std::int32_t sourceType, std::int32_t targetType);
bool UnitsConvertible(std::int32_t sourceUnits, std::int32_t targetUnits);
