#pragma once
// The name tables of the passport dialogs and writers: mechanism types, coupling types with their
// letters and defect-code items, bearing kinds, presence words and the standard vibration norms.
#include <QString>
#include <array>

enum class TMehType : int {
    mtAsyncMotor,
    mtShaft,
    mtFan,
    mtPump,
    mtAxialCompressor,
    mtGearbox1,
    mtGearbox2,
    mtSyncGenerator,
    mtTurbine,
};
constexpr int kMehTypeCount = 9;
constexpr int kMuftTypeCount = 7;

// Texts from the string table, padded with blanks to their entry widths; filled by
// InitPspNameTables and never changed afterwards.
extern std::array<QString, kMehTypeCount> MehTypeNames;      // by TMehType, 20 characters
extern std::array<QString, kMuftTypeCount + 1> MuftTypeNames;  // 1..7, 16 characters
extern std::array<QString, 2> PodshKindNames;                 // 0 rolling, 1 sliding; 10 characters
extern std::array<QString, 2> PresenceNames;                  // 0 present, 1 absent; 4 characters
// Coupling type j (1..7): its letter in passport item 65 and the defect-code item listing it.
constexpr std::array<char, kMuftTypeCount + 1> MuftTypeLetters = {' ', 'P', 'L', 'Z', 'G', 'F', 'T', 'M'};
constexpr std::array<int, kMuftTypeCount + 1> MuftDefectItems = {0, 117, 113, 115, 114, 118, 116, 119};
constexpr std::array<double, 10> VibrationNormList = {0.7, 1.1, 1.8, 2.8, 4.5, 7.1, 11.2, 18.0, 28.0, 45.0};

// Fills the tables from the string table (once; later calls change nothing).
void InitPspNameTables();

// The mechanism kinds the writers and the diagnosis tell apart.
inline bool IsGearbox(TMehType t) { return t == TMehType::mtGearbox1 || t == TMehType::mtGearbox2; }
