#pragma once
// Writers of archive content from code: binary passports, measurement files with synthetic
// vibration traces, and a whole sample archive for a first run of the program.
#include "platform/DateTime.h"

#include <QByteArray>
#include <QString>
#include <vector>

namespace sample {

// A binary passport assembled by the passport file code: the header with the machine's name and
// the passport's file name (none when empty), the items (item number and bytes, in any order) and
// item 20 with the point count, then the picture (the 20008 bytes of PassportPicture; an
// all-white one when none is given).
QByteArray BinaryPassport(const QString &name, int points, const std::vector<std::pair<int, QByteArray>> &items,
                          const QByteArray &picture = {}, const QString &fileName = {});
// A passport picture of 400 x 100 pixels, 16 colours in four bit planes: 4 bytes, then per row
// 50 bytes of each plane (weights 8, 4, 2, 1), then 4 bytes. A scheme of a motor driving a
// machine through a coupling, with its measuring points marked.
QByteArray PassportPicture(int points);
// Consecutive 6-byte reals (passport item 3: shaft speeds in rpm).
QByteArray Real48Items(const std::vector<double> &values);
// A counted OEM text item (technological parameters).
QByteArray TextItem(const QString &text);

struct TChannelSignal {
    int Channel = 0;
    std::vector<double> Samples;  // in the units below
    double DX = 0;                // sample step, s
    int Units = 4;                // acceleration, m/s2; 16 for a voltage (the tacho mark)
};

// A measurement file of channelCount channels, the last `unbound` bound to no point, holding
// the given time traces; properties set so that the diagnosis programs take it.
void WriteMeasurement(const QString &path, int channelCount, int unbound, const std::vector<TChannelSignal> &traces, TDateTime when,
                      int state, double rpm);

// A vibration signal of a rotating machine: shaft harmonics of the rotation frequency, a
// little noise and, when bearingDefect > 0, an impulse train at that multiple of the shaft
// frequency ringing at a structural resonance.
std::vector<double> MachineSignal(int count, double dx, double shaftHz, double level, double bearingDefect, unsigned seed);

// A run of a field balancing job: channel -> its 1x vibration (amplitude, phase lag in degrees
// behind the tacho mark, as the synchronous harmonics read it), written as 1 s of samples at
// 2560 Hz with a 2x of a fifth of the 1x, at the shaft speed in rpm; the masses installed during
// the run (mass, angle per correction plane) go into block 1 when there are any.
struct TBalancingRun {
    std::vector<std::pair<int, std::pair<double, double>>> Vibration1x;
    std::vector<std::pair<double, double>> Masses;
};
void WriteBalancingRun(const QString &path, int channelCount, int unbound, const TBalancingRun &run, double rpm, TDateTime when);

// Writes INI/ (MAIN.INI and the programs' INI files) and archive/ under programDir. The channels'
// RMS values are computed when INI/PREOBR.INI is there (it is, next to the built program).
// Technological parameter 1 of every measurement is the shaft speed (rpm), parameter 2 the
// outlet pressure.
// Returns false when a file could not be written.
bool WriteSampleArchive(const QString &programDir);

}  // namespace sample
