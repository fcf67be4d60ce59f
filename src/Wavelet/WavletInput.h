#pragma once
// What the wavelet tool takes of one archive signal: a copy of at most 6000 samples with their
// step, the folder and name of the measurement file and the unit text. The tool touches the
// archive level no more once the copy is made.
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class QObject;
class TDBLevel;

constexpr int kWavletMaxInput = 6000;
constexpr int kWavletSourceNameLength = 12;

struct TWavletInput {
    std::int32_t Count = 0;            // 0..6000
    long double Step = 0;              // seconds
    QString Dir;                       // the measurement file's folder, ending with "/"
    QString FileName;                  // its name, the first 12 characters
    std::vector<long double> Samples;  // Count values, sample 1 first
    QString Units;                     // unit text of the signal's units code
};

// The copy of a signal level's samples: the data lock is taken and given back (also when reading
// a sample throws, which then goes on to the caller).
TWavletInput MakeWavletInput(TDBLevel *level);

// The tool's window on an input (filled by the tool's windows); the window copies what it needs.
extern std::function<void(QObject *owner, const TWavletInput &input)> ShowWavletTool;

// The signal command of the archive: the copy, then the window. The main window is not used.
void ShowWavletForNapr(QObject *mainWindow, TDBLevel *level);
bool WavletAvailable();
// Puts the command into the archive's entries (the tool's windows call it once they are there).
void InstallWavletEntries();
