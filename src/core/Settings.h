#pragma once
// Program-wide settings: the settings folder, MAIN.INI open for the whole run, the list of
// the archive's programs, the view and sound settings, and the run flags.
#include "platform/IniFile.h"

#include <QString>
#include <array>
#include <memory>

constexpr int kProgramCount = 20;

struct TProgramEntry {
    QString Name;     // at most 60 characters
    QString IniFile;  // the program's INI file, relative to IniDir; empty = not configured
    QString Section;  // at most 12 characters: the program's section in level description files
};

struct TMainSettings {
    int SpectrViewMode = 1;
    int SpectrViewModeA = 1;
    int SpectrViewModeS = 1;
    int VelocityViewMode = 0;
    bool NewMeasurementsFirst = false;
    int SoundScale = 3;
    int SoundLoop = 0;
    int SoundVolume = 2;
};

// The settings folder: the executable's folder followed by "INI/".
extern QString IniDir;
// MAIN.INI in IniDir; none until OpenMainIni.
extern std::unique_ptr<TIniFile> MainIni;
// Programs 1..20; entry 0 is unused.
extern std::array<TProgramEntry, kProgramCount + 1> ProgramList;
extern TMainSettings MainSettings;
extern bool CalibrationMode;
// Set when the main window accepts closing and when it is destroyed; levels then broadcast nothing.
extern bool ShuttingDown;

// IniDir for an executable in the given folder (QCoreApplication::applicationDirPath() at start).
QString MakeIniDir(const QString &programDir);
// Sets IniDir and opens MainIni on IniDir + "MAIN.INI".
void OpenMainIni(const QString &iniDir);
void CloseMainIni();
// Fills ProgramList from [Main] "Program"i, "Name"i, "Section"i (texts cut to their field length).
void ReadProgramList(const TIniFile &ini);
// Reads MainSettings from [View] and [Sound] with their defaults.
void ReadMainSettings(const TIniFile &ini);
// The calibration flag from the command-line arguments (without the program name).
bool CalibrationFromArgs(const QStringList &args);
