#pragma once
// Harmonics typed by the user: a table of spectral lines (a frequency per line, an amplitude per
// channel) for the channels of one machine unit, written as one measurement whose channels hold
// harmonic sets (signal type 64). The table editor is THandImpDlg (IMPORT/ui).
#include "archive/LevelTypes.h"
#include "platform/DateTime.h"

#include <QString>
#include <vector>

class TAgregatDBLevel;

// A cell's number: blanks around are dropped, an empty text is 0; false for a text that is no
// number (both decimal separators are taken).
bool ParseCellValue(const QString &text, double &value);

struct THandTable {
    std::vector<QString> Freq;                 // column 0 of each line
    std::vector<std::vector<QString>> Values;  // [line][channel - 1]
    std::vector<QString> Rms;                  // [channel - 1]
    int Channels() const { return int(Rms.size()); }
};

// The default lines of a machine unit: 19 lines 50, 100 ... 950 Hz when program 5 is enabled for
// it, else one empty line.
std::vector<QString> HandDefaultFrequencies(bool program5);

// The RMS of a channel's lines (channel from 1): the square root of half the sum of the squared
// peak amplitudes; cells that are no number count as 0.
double HandLinesRms(const THandTable &table, int channel);

struct THandCheck {
    bool Ok = true;
    int Line = -1, Channel = -1;  // the first cell that is no number (line from 0, channel from 1)
    bool AnyValue = false;        // some line cell holds a non-zero number
};
THandCheck CheckHandTable(const THandTable &table);

enum class THandWriteResult { Written, CreateFailed, Failed };
// Writes the table as a measurement of the machine unit at the given moment (units code 4, 2 or 1;
// synchronous: the tacho mask; a channel whose RMS cell is empty gets HandLinesRms) with the parameter values and note of `lines` (values as texts, line
// 51 the note), and adds it to the tree.
THandWriteResult WriteHandHarmonics(TAgregatDBLevel *agregat, const THandTable &table, TDateTime when, std::int32_t units,
                                    bool synchronous, const TTechParamLines &lines, QString *fileName = nullptr);
