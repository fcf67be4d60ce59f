#pragma once
// The work tables of the bearing defect search and the defect pattern rules that judge them.
//
// The search of one signal fills peak tables at fixed multiples of the shaft frequency and of the
// bearing defect frequencies, in the direction (amplitude) spectrum and in the envelope spectrum;
// the rules compare them with noise thresholds and with each other and write one degree per
// defect slot, per direction (DirDefect) and from the envelope (DefExtra).
//
// Index conventions: every table is numbered from 1 as the defect slots, directions and series
// are (index 0 of each dimension is unused). A peak slot s stands for order s/2 - 1 of its series
// frequency: slot 3 = 0.5, slot 4 = 1, slot 6 = 2 ... slot 22 = 10 (even slots whole multiples,
// odd slots half multiples). Series: 1 shaft Fr, 2 outer race, 3 inner race, 4 twice the rolling
// element, 5 cage, 6 (1 - cage ratio) x Fr. Direction 1 radial (vertical), 2 transverse, 3 axial.
// No widgets.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

inline constexpr int kSabrelDirs = 3;      // directions 1..3
inline constexpr int kSabrelSeries = 6;    // series 1..6
inline constexpr int kSabrelSlots = 22;    // peak slots 1..22
inline constexpr int kDefectSlots = 15;    // defect slots 1..15 (6 is no defect)
inline constexpr int kSabrelLevels = 40;   // Levels 1..40

using TSlotRow = std::array<double, kSabrelSlots + 1>;
using TSeriesTable = std::array<TSlotRow, kSabrelSeries + 1>;

// The work arrays of one point diagnosis, zero-filled when made.
struct TSabrelBigs {
    // Direction spectrum: peak amplitude and band energy per [direction][series][slot]; slots 1
    // and 2 of series 1 hold the velocity RMS and that RMS over the velocity norm.
    std::array<TSeriesTable, kSabrelDirs + 1> HarmAmp{};
    std::array<TSeriesTable, kSabrelDirs + 1> HarmBand{};
    // Envelope spectrum: peak amplitude per [series][slot], slots 3..22.
    TSeriesTable RefAmp{};
    // Degree of each defect seen per [direction][defect slot].
    std::array<std::array<double, kDefectSlots + 1>, kSabrelDirs + 1> DirDefect{};
    // Degree of each defect from the envelope spectrum, common to all directions (16 unused).
    std::array<double, kDefectSlots + 2> DefExtra{};
    // Scalars of the pass: 1..3 noise N(d), 4..6 spectrum area A(d), 7 envelope threshold T,
    // 9/10 inner sidebands, 11..15 envelope at 11..15 x Fr, 16..19 outer-race combination
    // lines, 20 Fr (Hz), 25..28 refined outer, inner, rolling-element and cage ratios.
    std::array<double, kSabrelLevels + 1> Levels{};
};

// Which direction rows a pass fills: [1..3], non-zero for a direction in use.
using TDirFlags = std::array<std::uint8_t, kSabrelDirs + 1>;

// The context of one point diagnosis: the work tables, the direction flags and what the two
// band-energy rules read of the direction spectrum being searched. It replaces program-wide
// work variables; the point diagnosis makes one and hands it to every signal's search.
struct TDefectPass {
    TSabrelBigs Bigs{};
    TDirFlags DirFlags{};
    // The direction spectrum of the signal being searched (lines 0 .. N1 - 1), its line spacing
    // (Hz) and the shaft frequency (Hz) handed to the search.
    std::span<const double> DirSpectrum;
    double Df1 = 0;
    double ShaftFreq = 0;
};

double MaxReal(double a, double b);

// The short list of a rule: at most seven values kept ascending. A value is appended while there
// are fewer than seven; after that it replaces the seventh (the largest) when it is above it.
class TTop7 {
public:
    void Clear() { n_ = 0; }
    void Insert(double v);
    int Count() const { return n_; }
    // 1-based: [1] the smallest, [Count()] the largest.
    double operator[](int i) const { return v_[std::size_t(i - 1)]; }
    double Sum() const;

private:
    std::array<double, 7> v_{};
    int n_ = 0;
};
void InsertTop7(TTop7 &list, double v);

// Band energy of the pass's direction spectrum between two frequencies: from the valley behind
// the first peak above fromFreq to the line below the first peak met walking down from toFreq,
// times the line spacing; lines 1 .. N1 - 1 only, 0 for an empty range.
double BandSum(const TDefectPass &pass, double fromFreq, double toFreq);

// The fourteen rules. Each writes only its own defect slot (CheckRadialPreload and CheckRingSlip
// the same slot of all three directions).
void CheckRingSkew(TDefectPass &pass);       // slot 1
void CheckRadialPreload(TDefectPass &pass);  // slot 2
void CheckRingSlip(TDefectPass &pass);       // slot 3
void CheckHousingLoose(TDefectPass &pass);   // slot 4
void CheckRubbing(TDefectPass &pass);        // slot 5
void CheckClearance(TDefectPass &pass);      // slot 7
void CheckOuterWear(TDefectPass &pass);      // slot 8
void CheckRollerWear(TDefectPass &pass);     // slot 9
void CheckInnerWear(TDefectPass &pass);      // slot 10
void CheckFrictionGroup(TDefectPass &pass);  // slot 11
void CheckOuterPits(TDefectPass &pass);      // slot 12
void CheckInnerPits(TDefectPass &pass);      // slot 13
void CheckRollerPits(TDefectPass &pass);     // slot 14
void CheckOuterRolling(TDefectPass &pass);   // slot 15

// The twelve rules in their fixed order (inner wear and outer rolling read the inner-race and
// rolling-element pit results, so those run first). CheckRollerWear and CheckFrictionGroup run
// after it, from the search.
void RunDefectRules(TDefectPass &pass);
