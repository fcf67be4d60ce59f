#pragma once
// The harmonics of the balancing directions of a measurement (the orders of the rotation
// frequency, amplitude and phase) as the harmonics dialog shows them, and harmonics typed in by
// hand written as a new measurement of the machine unit: one harmonic set (signal type 64) per
// point-direction pair of the protocol, which the run loading reads back as any recorded run.
#include "signal/Garm.h"

#include <QString>
#include <utility>
#include <vector>

class TDBLevel;
class TAgregatDBLevel;
class TZamerDBLevel;

// Harmonics 1..Count of one channel; element k-1 is harmonic k.
struct TGarmLine {
    TGarmArray Amp{}, Faza{};
    int Count = 0;
};

// The channel's signal (a time signal, a spectrum or a harmonic set) converted into the same kind
// in the units (1 displacement, 2 velocity, 4 acceleration) into copy; false, with the reason in
// the program log, when the transform table has no such conversion (copy then holds nothing).
bool ConvertGarmChannel(TDBLevel *source, TDBLevel *copy, std::int32_t units);

// Harmonics of a converted copy at the rotation frequency f (Hz): a time signal by the Fourier
// sums over its whole revolutions, as many as its band and length give (at most 10); a spectrum
// at its lines nearest to k f; a harmonic set from its entries at k f (within half its x step).
// Phases get the phase offset of the source channel and, for a time signal, the source's phase
// calibration, as the run loading reads them; freq receives the frequency of each harmonic found.
TGarmLine CalcChannelGarm(TDBLevel *copy, TDBLevel *source, double f, TGarmArray &freq);

// The revolutions and harmonics a time signal of that many points and last x holds at f:
// revolutions Round(f last x) + 1, harmonics Trunc(points / 2.56 / revolutions), at most 10.
int TimeSignalGarmCount(int points, double lastX, double f);

// The highest harmonic with a non-zero amplitude over all lines (0 when there is none).
int HighestGarm(const std::vector<TGarmLine> &lines);

// What a typed harmonic set is saved with.
struct TGarmZamer {
    double F = 0;                                // rotation frequency, Hz
    int H = 0;                                   // harmonics of every channel
    std::int32_t Units = 4;                      // 4, 2 or 1
    double BeginFaza = 0;                        // initial phase of the tacho mark, degrees
    QString Info;                                // the measurement's info text
    std::vector<std::pair<int, int>> PointDirs;  // point 1..14, direction 1..3 of each line
    std::vector<TGarmLine> Lines;
};

// The channel of a point and direction in the unit's measurements: 3 (point - 1) + direction, or
// the channel the unit's naming table binds to them.
int GarmChannelOf(TAgregatDBLevel *agregat, int point, int direction);

// Writes the harmonic sets as a new measurement of today in the unit's folder, with three
// channels per measuring point of the unit, and adds its level under the unit. None when the file
// cannot be made (nothing is written over and nothing added) or cannot be written whole (the
// file is removed again); error says which.
enum class TGarmSaveError { None, CantCreate, CantWrite };
TZamerDBLevel *SaveGarmZamer(TAgregatDBLevel *agregat, const TGarmZamer &z, TGarmSaveError *error = nullptr);
