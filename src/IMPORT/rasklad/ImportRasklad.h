#pragma once
// The layout of an import: the read blocks that a source brought in (one TImportZamer per
// measured signal), the measuring channels of one machine unit they are placed on, and the
// writing of one measurement file of the placed blocks into the machine unit's folder.
//
// This is the layout import without windows: the dialog TDlgImportRasklad (IMPORT/ui) shows it,
// and code that saves unattended (route downloads, the link import) drives it directly:
//
//     TImportRasklad layout;
//     layout.AddBlock(std::move(block));             // as many as were read (its Title is the text)
//     bool written = layout.AutoSaveToAgregat(agregat);
//
// Each block has exactly one holder: an item of SrcList or a cell of one of the two grids.
// Whatever leaves the layout without being placed elsewhere is freed with it.
#include "IMPORT/link/ImportZamer.h"
#include "archive/ZamerLevels.h"

#include <QString>
#include <array>
#include <vector>

class TAgregatDBLevel;

// An item of the read-block list: its text and its block (none once freed).
struct TImportBlockItem {
    QString Title;
    TImportZamerPtr Block;
};
using TImportBlockItems = std::vector<TImportBlockItem>;

// A row of the point grid or the tacho grid: the channel's short name, the assigned block's
// title and the block.
struct TRaskladCell {
    QString Name;
    QString Title;
    TImportZamerPtr Block;
};

constexpr int kRaskladChannels = 42;

class TImportRasklad {
public:
    TImportRasklad() = default;
    TImportRasklad(const TImportRasklad &) = delete;
    TImportRasklad &operator=(const TImportRasklad &) = delete;
    // Frees every block still held.
    ~TImportRasklad();

    // Appends a read block to SrcList (nothing for an empty block). The title may be the block's own
    // (AddBlock(b->Title, std::move(b)) is safe: the block is taken only after the title is copied).
    void AddBlock(const QString &title, TImportZamerPtr &&block);
    // The same with the block's own title.
    void AddBlock(TImportZamerPtr &&block);

    // Binds the layout to a machine unit: one grid row per channel with a short name, the
    // tacho grid shown when the unit names its tacho channel; sorts the read blocks by time.
    // Blocks placed on the grids of a previous machine unit go back to SrcList first.
    void SetAgregat(TAgregatDBLevel *agregat);

    // Places source item i on the current row of its grid (the tacho grid for a tacho block);
    // a block already there goes back to the end of SrcList. A tacho block stays in SrcList while
    // the tacho grid is hidden. True when the grid's current row moved on to a next row, false on
    // the last row or when nothing was placed.
    bool IncludeBlock(int i);
    // ">": the selected item.  ">>": from the selected item on, stepping over envelope blocks
    // (and tacho blocks while the tacho grid is hidden), until the grid is full.
    void IncludeSelected();
    void IncludeAll();
    // "<" on the point grid and on the tacho grid (the current row), "<<" for both grids.
    void ExcludeBlock(int row);
    void ExcludeTachoBlock(int row);
    void ExcludeCurrent();
    void ExcludeCurrentTacho();
    void ExcludeAll();
    // The "Отметчик" box: every placed block goes back to SrcList, the tacho grid shows or not.
    void SetStamper(bool on);
    // The selection rules after a change: item 0 selected when none is, row 0 current.
    void SetItem();

    // Places blocks on points by their titles: a title that begins with a point's short name
    // (its first 10 characters) goes to that point; the first block for a point wins; blocks
    // that match no point, or find their point taken, are freed.
    void AutoAssign();
    // Rows of both grids holding a block.
    int AssignedCount() const;

    // Rotation frequency and phase of the first mark from a tacho signal (RotFreq, TachoPhase).
    void AnalyseTacho(const TImportZamer &block);

    // "Запись": asks for the technological parameters (request "TechParams") and writes the
    // measurement. True when the measurement was written (the dialog then closes with OK).
    bool Save();
    // Writes the measurement file of the placed blocks and adds it to the machine unit in the
    // tree. True when the file was written. On success the written blocks are freed; when the
    // file cannot be written completely, the half-made file is removed, the blocks stay where
    // they are (so the user can try again) and LastError says what failed.
    bool Translate();

    // Unattended saving: SetAgregat, AutoAssign, Save; true only when a measurement was written.
    // Always ends with ClearBlocks, so every block handed over is gone afterwards.
    bool AutoSaveToAgregat(TAgregatDBLevel *agregat);
    // Frees every block (SrcList items stay, without their blocks) and empties both grids.
    void ClearBlocks();

    // Oldest block first (CompareImportZamerTime); a block with an invalid date ends the sort.
    void SortBlocksByTime();

    // The read blocks, the selected item (-1 none).
    TImportBlockItems SrcList;
    int SrcIndex = -1;
    // The point grid and the tacho grid (same rows), their current rows (-1 none).
    std::vector<TRaskladCell> DstList;
    std::vector<TRaskladCell> StList;
    int DstRow = -1;
    int StRow = -1;
    // Grid row r (from 1) stands for channel RowChannel[r] of the machine unit.
    std::array<int, kRaskladChannels + 1> RowChannel{};
    // The tacho grid is shown (the box ticked) / the box is offered at all.
    bool StamperOn = false;
    bool StamperAvailable = false;
    QString TachoName;

    TAgregatDBLevel *Agregat = nullptr;
    std::int32_t Source = 0;
    TTechParamValues TechValues;
    double RotFreq = 0;
    double TachoPhase = 0;
    // What failed in the last Save or Translate; empty after a success.
    QString LastError;
    // The file the last successful Translate wrote.
    QString LastFile;

private:
    // Writes one block as a channel of the open file; the channel's RMS value comes back.
    void WriteChannel(class TZamerFile &file, const TImportZamer &block, int channel, int pointChannels, bool first,
                      TZamerParams &params, double &rms);
    static void Free(TImportZamerPtr &block);
};

// The alarm state of a channel's RMS value against the three limits of its point: 0, 3 or 6.
int RaskladAlarmState(double rms, double limit1, double limit2, double limit3);
// A block's year as the measurement file keeps it: four-digit years as they are, two-digit years
// 0-69 as 2000-2069 and 70-99 as 1970-1999.
int RaskladYear(int year);
// Nearest whole number (halves to even) as an unsigned field of a measurement file; 0 for what is
// no finite positive number, the largest value for what does not fit.
std::uint32_t RoundField(double x);
// Dates and times a new measurement file's title with when; the title as written.
TZamerTitle StampZamerTitle(TZamerFile &file, TDateTime when);
