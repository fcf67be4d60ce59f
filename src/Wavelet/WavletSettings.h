#pragma once
// The wavelet tool's settings and their file wavelet.ini in the program's INI folder: periods and
// lines of the transform, the drawing of the images, isolines and skeleton, the printed panels.
// Section and key names come from the string table (the writer's and the reader's sets).
#include <QString>

#include <cstdint>
#include <vector>

struct TWavletSettings {
    std::int32_t MinPeriod = 3;
    std::int32_t MaxPeriod = 12;
    std::int32_t LineCount = 20;
    bool AutoScale = true;
    std::int32_t ManualScale = 0;
    std::int32_t IsoCount = 3;
    std::int32_t IsoType = 0;
    std::int32_t IsoStep = 10;
    std::uint32_t IsoColorMax = 0xFF0000;  // Windows colours, $00BBGGRR
    std::uint32_t IsoColorAverage = 0xFF0000;
    std::uint32_t IsoColorMin = 0xFF0000;
    std::int32_t SkeletThreshold = 1;
    std::uint32_t SkeletColor = 0x00FF00;
    std::int32_t WavColor = 1;  // 1: large values dark, 0: large values light
    bool ShowPhase = true;
    bool SkeletOnPhase = false;
    bool PrintSignal = true;
    bool PrintModule = true;
    bool PrintPhase = true;

    bool operator==(const TWavletSettings &) const = default;
};

// The largest period and the most lines the settings dialog offers; a file asking for more is
// read with these.
constexpr std::int32_t kWavletPeriodLimit = 99999;
constexpr std::int32_t kWavletLineLimit = 500;

// The file's path: IniDir + "wavelet.ini".
QString WavletIniPath();
// Reads the file with the corrections of bad values (each value within what the settings
// dialog offers, a correction logged); a missing file or key gives the default.
// False (the settings then the defaults) when the file cannot be read.
bool ReadWavletSettings(const QString &path, TWavletSettings &s);
// Writes every key in its order, other sections and keys kept; false, with the user's reason, when
// the file cannot be written (the settings in memory stay as they are).
bool WriteWavletSettings(const QString &path, const TWavletSettings &s, QString *reason = nullptr);

// The rows of the settings table (Ctrl+D in the tool's window): 24 rows of two cells, row 0
// the header, rows not used empty; colours by their standard names ("clBlue"), else "$" and
// eight hexadecimal digits.
QString WavletColorName(std::uint32_t color);
struct TWavletTableRow {
    QString Name, Value;
};
std::vector<TWavletTableRow> WavletSettingsTable(const TWavletSettings &s);
