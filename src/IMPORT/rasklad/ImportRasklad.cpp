/*
 * Moves read blocks from a source list onto the point and tacho rows of a machine unit, then
 * writes what was placed as one measurement file and hangs it into the tree. Control runs from
 * SetAgregat, which builds the rows, through the Include and Exclude methods or AutoAssign, to
 * Save, which works out the rotation values and asks for the parameters before Translate writes
 * the file. The methods share the two grids with their current rows, RowChannel and the StamperOn
 * switch, which decides whether tacho blocks can be placed and are written. SetAgregat has to come
 * first, since without rows nothing can be placed.
 */
#include "IMPORT/rasklad/ImportRasklad.h"

#include "IMPORT/link/LinkLog.h"
#include "archive/AgregatLevel.h"
#include "archive/PathLevels.h"
#include "archive/ArchiveFiles.h"
#include "archive/ZamerFile.h"
#include "core/Helpers.h"
#include "core/Log.h"
#include "core/ResText.h"
#include "platform/DialogSeam.h"
#include "platform/Real48.h"
#include "signal/Preobr.h"

#include <QDate>
#include <QFile>
#include <QTime>
#include <QVariantList>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {


// Decides which of two readings of StepX and XLast WriteChannel uses: for these types the axis is
// a frequency axis, for the others a time axis.
bool IsSpectrumType(std::int32_t type) { return type == 4 || type == 8 || type == 16 || type == 32 || type == 64; }

void Trace(const std::string &text) { LinkLog()->info("ImportRasklad->TDlgImportRasklad.{}", text); }

// The three 6-byte reals of an 18-byte passport item; all 0 for an item of another length.
void PointLimits(TPspDBLevel *psp, int point, double &l1, double &l2, double &l3)
{
    // The limits are zeroed before any test, so a machine unit without a passport or with an item
    // of another size yields three zeros, which RaskladAlarmState answers with state 0.
    l1 = l2 = l3 = 0;
    if (!psp)
        return;
    const QByteArray b = psp->ReadParam(200 + point);
    if (b.size() != 18)
        return;
    const auto *p = reinterpret_cast<const std::uint8_t *>(b.constData());
    l1 = Real48ToDouble(p);
    l2 = Real48ToDouble(p + 6);
    l3 = Real48ToDouble(p + 12);
}

// The velocity RMS of a block's samples through a temporary level; 0 when it cannot be computed.
double BlockVelocityRms(const TImportZamer &block)
{
    // SampleCount and the real length of Samples may differ, so the smaller one counts; a negative
    // SampleCount is raised to 0 first, because as an unsigned size it would become huge.
    const int count = int(std::min<std::size_t>(block.Samples.size(), std::size_t(std::max(block.SampleCount, 0))));
    if (count <= 0)
        return 0;
    try {
        // The level has no parent and lives only for this computation; CalcSkzVelocity needs a
        // level with header and buffer, not a plain vector.
        TDBLevel level(nullptr);
        TSignalHeader h;
        h.SignalType = block.SignalType;
        h.Units = block.Units;
        h.Skz = 0;
        h.Peak = block.Peak;
        h.XFirst = block.FirstX;
        h.XLast = block.LastX;
        h.DX = block.StepX;
        h.PointCount = count;
        level.SetHeader(h);
        level.AllocData(count);
        level.LockBuffer();
        // Level points count from 1 and the vector from 0, hence the shift by one.
        for (int k = 1; k <= count; ++k)
            level.SetY(k, block.Samples[std::size_t(k - 1)]);
        level.UnlockBuffer();
        return CalcSkzVelocity(&level);
    } catch (...) {
        // A failed computation must not stop the writing of the measurement, so the channel then
        // simply gets the RMS 0.
        LogCaught("TImportRasklad: velocity RMS of a block");
        return 0;
    }
}

}  // namespace

// The tests run from the lowest band upwards and the first that holds decides. With the limits 2,
// 4 and 7 an RMS of 3 gives 0, 5 gives 3, and 7 gives 6, because the last limit itself belongs to
// the highest state. With all limits 0 no test holds and the result is 0.
int RaskladAlarmState(double rms, double limit1, double limit2, double limit3)
{
    if (limit1 > 0 && rms < limit2)
        return 0;
    if (limit2 > 0 && rms < limit3)
        return 3;
    if (limit3 > 0 && rms >= limit3)
        return 6;
    return 0;
}

// Both ends are cut off before the cast, since converting a double outside the range of the target
// type is undefined in C++. With the default rounding mode 2.5 becomes 2 and 3.5 becomes 4; -1,
// infinity and NaN become 0.
std::uint32_t RoundField(double x)
{
    if (!std::isfinite(x) || x <= 0)
        return 0;
    if (x >= double(std::numeric_limits<std::uint32_t>::max()))
        return std::numeric_limits<std::uint32_t>::max();
    return std::uint32_t(std::nearbyint(x));
}

// Reads the title, changes only date and time and writes it back, so the other title fields stay
// as the file was created with them.
TZamerTitle StampZamerTitle(TZamerFile &file, TDateTime when)
{
    TZamerTitle title = file.GetTitle();
    DateToZamerDate(title.Date, when);
    TimeToZamerTime(title.Time, when);
    file.SetTitle(title);
    return title;
}

// Years below 1900 keep only their last two digits: 69 gives 2069, 70 gives 1970, and 105 becomes
// 5 and so 2005.
int RaskladYear(int year)
{
    if (year >= 1900)
        return year;
    const int y = year % 100;
    return y < 70 ? 2000 + y : 1900 + y;
}

TImportRasklad::~TImportRasklad() { ClearBlocks(); }

// Runs in the destructor and in loops over many blocks, so an exception must not leave it; the
// catch branch still empties the pointer, and callers can rely on an empty holder afterwards.
void TImportRasklad::Free(TImportZamerPtr &block)
{
    try {
        FreeImportZamer(block);
    } catch (...) {
        LogCaught("TImportRasklad: freeing a block");
        block.reset();
    }
}

void TImportRasklad::AddBlock(const QString &title, TImportZamerPtr &&block)
{
    if (!block)
        return;
    QString text = title;  // may be the block's own title: copied before the block moves
    SrcList.push_back({std::move(text), std::move(block)});
}

void TImportRasklad::AddBlock(TImportZamerPtr &&block)
{
    if (block)
        AddBlock(block->Title, std::move(block));
}

// ---------------------------------------------------------------- the grids

void TImportRasklad::SetAgregat(TAgregatDBLevel *agregat)
{
    // Blocks placed for another machine unit (or rows about to go) return to the list first.
    ExcludeAll();
    // From here on the old rows go; their blocks are already back in SrcList.
    Agregat = agregat;
    DstList.clear();
    StList.clear();
    RowChannel.fill(0);
    DstRow = StRow = -1;
    if (!Agregat) {
        StamperAvailable = StamperOn = false;
        TachoName.clear();
        // With no machine unit both grids stay empty, so IncludeBlock refuses every block and
        // AutoAssign frees them all.
        SetItem();
        return;
    }
    Agregat->EnsureChildren();
    // Channel 0 is asked for the tacho name; an empty answer means the unit has no tacho, and the
    // tacho grid stays hidden.
    TachoName = Agregat->GetChannelText(0, 14).left(60);
    StamperAvailable = !TachoName.isEmpty();
    StamperOn = StamperAvailable;
    for (int i = 1; i <= kRaskladChannels; ++i) {
        const QString name = Agregat->GetChannelText(i, 14).left(60);
        if (name.isEmpty())
            continue;
        DstList.push_back({name, QString(), nullptr});
        // The tacho grid gets as many rows as the point grid, all with the same name. It is filled
        // even when hidden, so code that places tacho blocks must look at StamperOn.
        StList.push_back({TachoName, QString(), nullptr});
        // Channels without a name get no row, so row and channel numbers can drift apart: if only
        // channels 1, 2 and 4 are named, RowChannel[3] is 4. The size is read after the push,
        // which makes the index start at 1.
        RowChannel[DstList.size()] = i;
    }
    SetItem();
    SortBlocksByTime();
}

// Pulls the three indexes back into range after rows or items came or went. An index past the end
// moves to the last entry, a negative one to the first, and on an empty list the result is -1.
void TImportRasklad::SetItem()
{
    const int n = int(SrcList.size());
    if (SrcIndex >= n)
        SrcIndex = n - 1;
    if (SrcIndex < 0 && n > 0)
        SrcIndex = 0;
    auto fix = [](int &row, int rows) {
        if (row >= rows)
            row = rows - 1;
        if (row < 0 && rows > 0)
            row = 0;
    };
    fix(DstRow, int(DstList.size()));
    fix(StRow, int(StList.size()));
}

// The result tells whether the current row moved on, not whether the block was placed: a block put
// on the last row also returns false. IncludeAll uses this as its stop signal.
bool TImportRasklad::IncludeBlock(int i)
{
    if (i < 0 || i >= int(SrcList.size()) || !SrcList[std::size_t(i)].Block)
        return false;
    const bool tacho = SrcList[std::size_t(i)].Block->Tacho != 0;
    // A hidden tacho grid takes nothing: the block would vanish from view and never be written.
    if (tacho && !StamperOn)
        return false;
    std::vector<TRaskladCell> &grid = tacho ? StList : DstList;
    int &row = tacho ? StRow : DstRow;
    if (grid.empty())
        return false;
    if (row < 0 || row >= int(grid.size()))
        row = 0;
    // The item leaves SrcList before a displaced block is appended, so i still names the right
    // item at the erase. Items behind it move down by one, and callers find the next item under
    // the same index.
    TImportBlockItem moved = std::move(SrcList[std::size_t(i)]);
    SrcList.erase(SrcList.begin() + i);
    TRaskladCell &cell = grid[std::size_t(row)];
    // The displaced block must be moved out before the cell takes the new one, otherwise the
    // assignment below would destroy it.
    if (cell.Block)
        SrcList.push_back({cell.Title, std::move(cell.Block)});
    cell.Title = moved.Title;
    cell.Block = std::move(moved.Block);
    if (row + 1 < int(grid.size())) {
        ++row;
        return true;
    }
    return false;
}

void TImportRasklad::IncludeSelected()
{
    const int i = SrcIndex;
    if (i >= 0 && i < int(SrcList.size())) {
        IncludeBlock(i);
        // The index stays because the next item has moved into it: with five items, placing item 2
        // selects the former item 3, while placing item 4 selects the new last item 3.
        SrcIndex = i < int(SrcList.size()) ? i : int(SrcList.size()) - 1;
    }
    SetItem();
}

void TImportRasklad::IncludeAll()
{
    int i = std::max(SrcIndex, 0);
    while (i < int(SrcList.size())) {
        const TImportBlockItem &item = SrcList[std::size_t(i)];
        // Type 512 is stepped over here only; IncludeSelected can still place such a block by
        // hand. Tacho blocks are skipped while hidden because IncludeBlock would return false for
        // them and end the loop early.
        if (item.Block && (item.Block->SignalType == 512 || (item.Block->Tacho != 0 && !StamperOn))) {
            ++i;
            continue;
        }
        // The index is not raised after a placement, since the erase already brought the next item
        // to i. Each round that goes on has moved a grid row forward, so blocks sent back to the
        // end of the list cannot keep the loop alive.
        if (!IncludeBlock(i))
            break;
    }
    SrcIndex = i < int(SrcList.size()) ? i : int(SrcList.size()) - 1;
    SetItem();
}

// Only title and block leave the cell; the row and its channel name stay, so RowChannel remains
// valid.
void TImportRasklad::ExcludeBlock(int row)
{
    if (row < 0 || row >= int(DstList.size()) || !DstList[std::size_t(row)].Block)
        return;
    TRaskladCell &cell = DstList[std::size_t(row)];
    SrcList.push_back({cell.Title, std::move(cell.Block)});
    cell.Title.clear();
}

void TImportRasklad::ExcludeTachoBlock(int row)
{
    if (row < 0 || row >= int(StList.size()) || !StList[std::size_t(row)].Block)
        return;
    TRaskladCell &cell = StList[std::size_t(row)];
    SrcList.push_back({cell.Title, std::move(cell.Block)});
    cell.Title.clear();
}

// The current row moves on even if it held no block, so repeated calls walk down the grid and
// empty it row by row.
void TImportRasklad::ExcludeCurrent()
{
    if (DstRow >= 0 && DstRow < int(DstList.size())) {
        ExcludeBlock(DstRow);
        if (DstRow + 1 < int(DstList.size()))
            ++DstRow;
    }
    SetItem();
}

void TImportRasklad::ExcludeCurrentTacho()
{
    if (StRow >= 0 && StRow < int(StList.size())) {
        ExcludeTachoBlock(StRow);
        if (StRow + 1 < int(StList.size()))
            ++StRow;
    }
    SetItem();
}

// Blocks come back to the end of SrcList in row order, the point grid first and the tacho grid
// after it; the order by time is not restored here.
void TImportRasklad::ExcludeAll()
{
    for (int r = 0; r < int(DstList.size()); ++r)
        ExcludeBlock(r);
    DstRow = DstList.empty() ? -1 : 0;
    for (int r = 0; r < int(StList.size()); ++r)
        ExcludeTachoBlock(r);
    StRow = StList.empty() ? -1 : 0;
    SetItem();
}

void TImportRasklad::SetStamper(bool on)
{
    // The blocks go back before the switch changes, so no tacho block is left in a grid that is
    // hidden and not written.
    ExcludeAll();
    StamperOn = on;
}

int TImportRasklad::AssignedCount() const
{
    int n = 0;
    for (const TRaskladCell &c : DstList)
        n += c.Block ? 1 : 0;
    for (const TRaskladCell &c : StList)
        n += c.Block ? 1 : 0;
    return n;
}

// Each round takes the front item out of SrcList, by placing or by freeing it, which is why the
// loop ends. Blocks that find no place are lost for good, so a caller that still wants them must
// not use this method.
void TImportRasklad::AutoAssign()
{
    while (!SrcList.empty()) {
        TImportBlockItem &item = SrcList.front();
        if (!item.Block) {
            SrcList.erase(SrcList.begin());
            continue;
        }
        const QString title = TrimBlanks(item.Title);
        int match = -1;
        // The first row that fits wins, so when several short names begin alike, the order of the
        // rows decides.
        for (int r = 0; r < int(DstList.size()) && match < 0; ++r)
            if (title.startsWith(TrimBlanks(DstList[std::size_t(r)].Name).left(10)))
                match = r;
        if (match < 0) {
            Free(item.Block);
            SrcList.erase(SrcList.begin());
            continue;
        }
        // IncludeBlock works on the current row, so the matched row is made current first; this
        // also undoes the step forward left by the previous placement.
        DstRow = match;
        // A tacho block goes to the current row of the tacho grid: that cell decides whether
        // the place is taken (the first block wins), so no two tacho blocks keep swapping.
        const bool tacho = item.Block->Tacho != 0;
        const bool taken = tacho ? (!StamperOn || (StRow >= 0 && StRow < int(StList.size()) && StList[std::size_t(StRow)].Block))
                                 : bool(DstList[std::size_t(match)].Block);
        // Kept only for comparing addresses: IncludeBlock erases the front item, after which the
        // reference item may no longer be used.
        const TImportZamer *block = item.Block.get();
        if (!taken)
            IncludeBlock(0);
        // If the same block is still in front, it was not placed, either because the place was
        // taken or because IncludeBlock refused it; it is freed so that the loop goes on.
        if (!SrcList.empty() && SrcList.front().Block.get() == block) {
            Free(SrcList.front().Block);
            SrcList.erase(SrcList.begin());
        }
    }
    SrcIndex = -1;
    SetItem();
}

// Neighbours are swapped only when the first is really later, so blocks with equal times keep the
// order they were read in. If a comparison throws, the list stays partly sorted but complete,
// since swaps lose no item.
void TImportRasklad::SortBlocksByTime()
{
    try {
        bool exchanged = true;
        while (exchanged) {
            exchanged = false;
            for (std::size_t i = 0; i + 1 < SrcList.size(); ++i)
                if (CompareImportZamerTime(SrcList[i].Block.get(), SrcList[i + 1].Block.get()) > 0) {
                    std::swap(SrcList[i], SrcList[i + 1]);
                    exchanged = true;
                }
        }
    } catch (...) {
        LogCaught("TImportRasklad::SortBlocksByTime");
    }
}

// ---------------------------------------------------------------- tacho

void TImportRasklad::AnalyseTacho(const TImportZamer &block)
{
    const std::vector<double> &s = block.Samples;
    const int n = int(std::min<std::size_t>(s.size(), std::size_t(std::max(block.SampleCount, 0))));
    // The starting values are reversed, so for a block without samples mx - mn is negative and the
    // test below returns.
    double mn = 2147483647.0, mx = -2147483647.0;
    for (int k = 0; k < n; ++k) {
        mn = std::min(mn, s[std::size_t(k)]);
        mx = std::max(mx, s[std::size_t(k)]);
    }
    // A signal this flat has no marks. Returning before anything is set leaves RotFreq as Save
    // took it from the passport.
    if (mx - mn < 0.01)
        return;
    // Two thresholds instead of one keep noise around a single level from counting as several
    // marks. For a signal from 0 to 10 they are 7 and 3: a mark counts when the signal exceeds 7
    // after having been below 3.
    const double hi = mn + 0.7 * (mx - mn);
    const double lo = mn + 0.3 * (mx - mn);
    // Samples counted from 1; f(m): the part of a sample by which the rising edge crossed hi
    // before sample m.
    auto y = [&](int m) { return s[std::size_t(m - 1)]; };
    // Linear interpolation between two samples: with hi = 7 and the samples 2 and 8 the result is
    // (8 - 7) / (8 - 2), about 0.17, so the crossing lies 0.17 of a step before sample m. The
    // first sample has no predecessor, and equal neighbours would divide by zero; both give 0.
    auto f = [&](int m) -> double {
        if (m < 2 || y(m) == y(m - 1))
            return 0;
        return (y(m) - hi) / (y(m) - y(m - 1));
    };
    // Starting unarmed means that a signal which begins high is not taken for a mark; it has to
    // drop below lo first.
    bool armed = false;
    int v = 0, e = 0, periods = 0;
    double sum = 0;
    for (int k = 1; k <= n; ++k) {
        if (!armed) {
            if (y(k) < lo)
                armed = true;
        } else if (y(k) > hi) {
            armed = false;
            if (v > 0) {
                // The distance between two crossings, (k - f(k)) - (v - f(v)), with v as the
                // sample of the previous mark.
                sum += (k - v) + f(v) - f(k);
                ++periods;
            } else {
                // The first mark only fixes the start for the phase; a period needs a second one.
                e = k;
            }
            v = k;
        }
    }
    // At least two periods, thus three marks, are needed for a mean; with fewer both results below
    // become 0.
    const double p = periods >= 2 ? sum / periods : 0;
    double fe = e > 0 ? f(e) : 0;
    if (fe > 1 || fe < 0)
        fe = 0;
    const double dx = block.StepX;
    if (p > 0 && dx > 0) {
        // With p in samples and dx per sample, p = 100 and dx = 0.0002 give 1 / 0.02 = 50.
        RotFreq = 1 / (p * dx);
        const double turns = (e - fe) / p;
        // Only the fraction of a turn before the first mark counts: a mark at sample 25 with p =
        // 100 gives 0.25 turns, or 90 degrees.
        TachoPhase = (turns - std::trunc(turns)) * 360;
    } else {
        RotFreq = 0;
        TachoPhase = 0;
    }
}

// ---------------------------------------------------------------- writing

bool TImportRasklad::Save()
{
    LastError.clear();
    if (AssignedCount() == 0) {
        LastError = LoadResText(8406);
        ShowMsgDlg(LastError, mtError, mbOK);
        return false;
    }
    Trace("OKBtnClick");
    RotFreq = 0;
    TachoPhase = 0;
    // The passport speed is the value to start from, divided by 60: 3000 gives 50. A tacho signal
    // analysed below replaces it.
    if (Agregat && Agregat->Passport) {
        QByteArray speed = Agregat->Passport->ReadParam(3);
        if (!speed.isEmpty()) {
            // Real48ToDouble reads six bytes, so a shorter item is filled up with zeros to keep
            // the read inside the array.
            if (speed.size() < 6)
                speed.append(QByteArray(6 - speed.size(), '\0'));
            RotFreq = Real48ToDouble(reinterpret_cast<const std::uint8_t *>(speed.constData())) / 60;
        }
    }
    // Only the first tacho block in row order sets the frequency and phase, and WriteChannel uses
    // this phase for every channel of the file.
    for (const TRaskladCell &c : StList)
        if (c.Block) {
            AnalyseTacho(*c.Block);
            break;
        }

    TTechParamLines lines;
    if (Agregat)
        Agregat->GetTechParamLines(lines);
    TDialogRequest request{QStringLiteral("TechParams"), {}};
    QVariantList lineList;
    for (const QString &l : lines.Lines)
        lineList << l;
    request.Fields[QStringLiteral("Level")] = QVariant::fromValue<void *>(nullptr);
    request.Fields[QStringLiteral("Lines")] = lineList;
    request.Fields[QStringLiteral("RotFreq")] = RotFreq;
    if (Agregat)
        request.Fields[QStringLiteral("CaptionSuffix")] = Agregat->GetDisplayName();
    // The dialog also gives back the values through request.Fields. Without mrOk nothing has been
    // written, and the blocks remain on their rows.
    if (RunDialog(request) != mrOk) {
        LastError = QStringLiteral("the technological parameters were not confirmed");
        LinkLog()->info("ImportRasklad: nothing written, {}", LastError.toStdString());
        return false;
    }
    // Reset first, so that values from an earlier Save do not survive when the dialog returns
    // fewer than 50.
    TechValues = TTechParamValues();
    const QVariantList values = request.Fields.value(QStringLiteral("Values")).toList();
    for (int i = 0; i < 50 && i < values.size(); ++i)
        TechValues.Values[std::size_t(i)] = values[i].toDouble();
    TechValues.Note = request.Fields.value(QStringLiteral("Note")).toString().left(50);
    return Translate();
}

// Fills the header from the block, writes it and then the samples. The first call also sets the
// type, units and frequency fields of params, which Translate stores for the whole file after the
// last channel.
void TImportRasklad::WriteChannel(TZamerFile &file, const TImportZamer &block, int channel, int pointChannels, bool first,
                                  TZamerParams &params, double &rms)
{
    const int count = int(std::min<std::size_t>(block.Samples.size(), std::size_t(std::max(block.SampleCount, 0))));
    TZamerChannelHeader h;
    file.GetChannelHeader(channel, h);
    h.Date.Year = std::uint16_t(RaskladYear(block.Year));
    h.Date.Month = block.Month;
    h.Date.Day = block.Day;
    h.Time.Hour = block.Hour;
    h.Time.Minute = block.Minute;
    h.Time.Second = block.Second;
    // A stored RMS of 0 counts as not given and is computed from the samples; the caller gets the
    // value back for the alarm state.
    rms = block.Rms != 0 ? block.Rms : BlockVelocityRms(block);
    h.Skz = rms;
    // A peak of 0 is replaced by a small value so that Scale, which is derived from it, does not
    // become 0.
    h.Peak = block.Peak != 0 ? block.Peak : 0.001;
    h.Scale = h.Peak / 15000;
    h.PhaseOffsetA = block.PhaseOffset;
    h.XFirst = block.FirstX;
    // The last point lies SampleCount - 1 steps after the first: 5 samples from 0 with step 0.5
    // end at 2, not 2.5.
    h.XLast = (block.SampleCount - 1) * block.StepX + block.FirstX;
    h.DX = block.StepX;
    h.Flags = std::int16_t(block.Flags);
    h.SignalType = std::int16_t(block.SignalType);
    h.Units = block.Units;
    h.PointCount = block.SampleCount;
    h.Samples = TZamerBlockEntry();
    // A tacho channel lies behind the point channels: its word is its number among them.
    h.UnboundNo = std::int16_t(channel > pointChannels ? channel - pointChannels : 0);
    h.PhaseOffsetB = NormalizeAngle(360 - TachoPhase);
    h.Aux3.fill(0);
    // Translate writes point channels before tacho channels and refuses a layout without point
    // blocks, so these fields describe a point signal and not the tacho.
    if (first) {
        params.TypeMask = std::uint32_t(block.SignalType);
        params.UnitsMask = std::uint32_t(block.Units);
        if (IsSpectrumType(block.SignalType)) {
            params.FMax = RoundField(h.XLast);
            params.DFMax = RoundField(block.StepX * 1000);
            params.Samples = RoundField(block.SampleCount);
        } else {
            // For a time signal the fields are derived with the factor 2.56 between sampling rate
            // and top frequency: a step of 1/2560 gives 1000, and 1024 samples give 400 lines. The
            // tests against 0 prevent a division by zero for a block without step or length.
            params.FMax = block.StepX != 0 ? RoundField(1 / block.StepX / 2.56) : 0;
            params.DFMax = h.XLast != 0 ? RoundField(1 / h.XLast * 1000) : 0;
            params.Samples = RoundField(block.SampleCount / 2.56);
        }
    }
    file.SetChannelHeader(channel, h);
    // A negative result is turned into an exception, which Translate catches to remove the
    // incomplete file.
    if (count > 0 && file.WriteSamples(channel, block.Samples.data(), std::int32_t(count * sizeof(double))) < 0)
        throw EFailOpenFile(QStringLiteral("the samples of channel %1 could not be written").arg(channel));
    std::int32_t size = 0;
    if (const std::uint8_t *cal = FindImportZamerBlock(block, kImportZamerPhaseCalibrationTag, size); cal && size > 0)
        file.WriteChannelBlock(channel, kImportZamerPhaseCalibrationTag, cal, size);
}

bool TImportRasklad::Translate()
{
    LastError.clear();
    LastFile.clear();
    try {
        RestoreProgramDir();
    } catch (...) {
        LogCaught("TImportRasklad::Translate: program directory");
    }
    if (!Agregat) {
        LastError = QStringLiteral("no machine unit");
        return false;
    }
    // The first placed point block supplies the date of the measurement and the tacho flag; tacho
    // blocks alone are not enough to write a file.
    const TImportZamer *ref = nullptr;
    for (const TRaskladCell &c : DstList)
        if (c.Block) {
            ref = c.Block.get();
            break;
        }
    if (!ref) {
        LastError = QStringLiteral("no block is placed on a point");
        LinkLog()->info("ImportRasklad: nothing written, {}", LastError.toStdString());
        return false;
    }

    const QDate date(RaskladYear(ref->Year), ref->Month, ref->Day);
    const QTime time(ref->Hour, ref->Minute, ref->Second);
    // One moment serves both file name and title. A date or time that does not exist, such as
    // month 0, is replaced by the present moment; the channel headers still carry the values of
    // their own blocks.
    const TDateTime when = date.isValid() && time.isValid()
                               ? EncodeDate(date.year(), date.month(), date.day()) + EncodeTime(time.hour(), time.minute(), time.second())
                               : NowDateTime();
    const QString fileName = MakeZamerFileName(Agregat->DiskPath(), QLatin1Char('M'), when);
    int tachoCount = 0;
    if (StamperOn)
        for (const TRaskladCell &c : StList)
            tachoCount += c.Block ? 1 : 0;
    const int w = Agregat->GetChannelCount();

    auto fail = [&](const QString &why) {
        LastError = why;
        ShowMsgDlg(LoadResText(8407) + QStringLiteral("\n") + why, mtError, mbOK);
        return false;
    };
    // The channel count is passed to CreateNew as one unsigned byte, so a larger sum would wrap
    // around.
    if (w < 0 || w + tachoCount > 255)
        return fail(QStringLiteral("%1 channels do not fit into a measurement file").arg(w + tachoCount));

    bool written = false;
    std::unique_ptr<TZamerFile> file;
    try {
        file = TZamerFile::CreateNew(fileName, std::uint8_t(w + tachoCount));
    } catch (const std::exception &e) {
        LogCaught("TImportRasklad::Translate: creating the measurement file");
        return fail(fileName + QStringLiteral(": ") + QString::fromStdString(e.what()));
    }
    if (!file)
        return fail(fileName);
    try {
        file->Hold();
        const TZamerTitle title = StampZamerTitle(*file, when);
        // The 50 values go to the parameter numbers 70 to 119; zeros are left out.
        for (int i = 1; i <= 50; ++i)
            if (TechValues.Values[std::size_t(i - 1)] != 0)
                file->SetTechParam(std::int16_t(69 + i), TechValues.Values[std::size_t(i - 1)]);
        TZamerParams params = ProgramRequirements[1];
        params.PassportMask = 2;
        params.Volume = 0;
        params.SyncMask = params.TachoMask = (ref->Flags & kImportZamerFlagTacho) ? 4 : 1;
        params.MassesMask = 1;
        params.PlanesMask = 1;
        TZamerInfo info = file->GetInfo();
        info.Note = TechValues.Note.left(50);
        info.Word98 = 0;
        info.State = 0;

        int volume = 0, state = 0;
        bool first = true;
        for (std::size_t r = 0; r < DstList.size(); ++r) {
            const TRaskladCell &c = DstList[r];
            if (!c.Block)
                continue;
            // RowChannel counts rows from 1 and DstList from 0. The channel keeps its own number
            // in the file, so rows left empty do not shift the others.
            const int channel = RowChannel[r + 1];
            double rms = 0;
            WriteChannel(*file, *c.Block, channel, w, first, params, rms);
            first = false;
            ++volume;
            int point = 0, direction = 0;
            if (Agregat->ChannelToPointDir(channel, point, direction)) {
                double l1, l2, l3;
                PointLimits(Agregat->Passport, point, l1, l2, l3);
                // The measurement takes the worst state among its points; a channel that belongs
                // to no point does not affect it.
                state = std::max(state, RaskladAlarmState(rms, l1, l2, l3));
            }
        }
        // Tacho channels follow the point channels one after another, whatever rows they sit on.
        if (StamperOn) {
            int k = 0;
            for (const TRaskladCell &c : StList)
                if (c.Block) {
                    double rms = 0;
                    WriteChannel(*file, *c.Block, w + ++k, w, first, params, rms);
                    first = false;
                }
        }
        // The share of the unit's channels that were filled, in percent: 3 of 12 gives 25. Tacho
        // channels are not counted, and a unit with no channels gives 0 instead of a division by
        // zero.
        params.Volume = std::int16_t(w != 0 ? RoundField(double(volume) / w * 100) : 0);
        file->SetParams(params);
        info.State = std::int16_t(state);
        info.UnboundCount = std::int16_t(tachoCount);
        file->SetInfo(info);
        file->Release();
        // Set only after Release has returned, so an exception in any step before it leads to the
        // removal of the file.
        written = true;
    } catch (const std::exception &e) {
        Trace("Translate() exception1");
        LastError = QString::fromStdString(e.what());
    } catch (...) {
        Trace("Translate() exception1");
        LastError = QStringLiteral("unknown failure");
    }
    try {
        // After an exception above the file is still held. It is released and closed here, before
        // the removal below, since some platforms do not delete an open file.
        if (file && file->IsHeld())
            file->Release();
        file.reset();
    } catch (...) {
        Trace("Translate() exception2");
        LogCaught("TImportRasklad::Translate: closing the measurement file");
        written = false;
        if (LastError.isEmpty())
            LastError = QStringLiteral("the file could not be closed");
    }

    if (!written) {
        // The blocks stay on their places so the user can try again; the half-made file goes.
        if (!QFile::remove(fileName) && QFile::exists(fileName))
            ProgramLog().warn("ImportRasklad: the half-written {} could not be removed", fileName.toStdString());
        ProgramLog().warn("ImportRasklad: {} not written: {}", fileName.toStdString(), LastError.toStdString());
        return fail(LastError);
    }

    // The file is complete from here on, so the blocks can go. The rows with their names stay,
    // ready for the next placement.
    for (TRaskladCell &c : DstList) {
        Free(c.Block);
        c.Title.clear();
    }
    for (TRaskladCell &c : StList) {
        Free(c.Block);
        c.Title.clear();
    }
    DstRow = DstList.empty() ? -1 : 0;
    StRow = StList.empty() ? -1 : 0;
    LastFile = fileName;

    // A failure in the tree is only logged: the file already exists on disk, so the result remains
    // true.
    try {
        auto level = std::make_unique<TZamerDBLevel>(Agregat, fileName);
        Trace("Translate() Agr.AddDBLevel()");
        if (!AdoptChild(Agregat, std::move(level), fileName))
            Trace("Translate() exception3");
        else
            Agregat->RefreshState();
    } catch (...) {
        Trace("Translate() exception3");
        LogCaught("TImportRasklad::Translate: the new measurement level");
    }
    return true;
}

// Save still runs its parameter dialog through RunDialog, so the measurement is written only if
// that request is answered with mrOk.
bool TImportRasklad::AutoSaveToAgregat(TAgregatDBLevel *agregat)
{
    bool written = false;
    try {
        SetAgregat(agregat);
        AutoAssign();
        if (AssignedCount() >= 1)
            written = Save();
        else
            LinkLog()->info("ImportRasklad: no read block matches a point of {}",
                            agregat ? agregat->GetDisplayName().toStdString() : std::string("no machine unit"));
    } catch (...) {
        LogCaught("TImportRasklad::AutoSaveToAgregat");
        written = false;
    }
    // Stands behind the try block so that it also runs after an exception.
    ClearBlocks();
    return written;
}

// The rows go along with their blocks, so SetAgregat has to build them again before anything can
// be placed.
void TImportRasklad::ClearBlocks()
{
    for (TImportBlockItem &item : SrcList)
        Free(item.Block);
    for (TRaskladCell &c : DstList) {
        Free(c.Block);
        c.Title.clear();
    }
    for (TRaskladCell &c : StList) {
        Free(c.Block);
        c.Title.clear();
    }
    DstList.clear();
    StList.clear();
    DstRow = StRow = -1;
}
