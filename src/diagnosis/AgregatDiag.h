#pragma once
// The automatic diagnosis of one measurement of a machine train: TAgregatDiag holds the passport's
// description of points and shafts, the shaft rotation frequencies and, for every diagnosis point
// and direction, the harmonic velocity spectrum laid onto one common table of lines. Init fills it
// from a measurement level, Evaluate judges every defect code the passport lists (one rule per
// code, reached only through CallRule) and turns the rules' marks into shares of each point's
// vibration; BuildDiagMatrix (DiagMatrix.h) packs the result.
//
// Numbering is 1-based everywhere: point p = 1..PointCount, direction d = 1 vertical,
// 2 transverse, 3 axial, spectrum kind k = 1 frequency (Hz), 2 amplitude, 3 phase (degrees,
// 0..360), 4 line weight; line n = 1..LineCount; shaft s = 1..ShaftCount; codes 101..200.
// Every table access is bounds-checked: a read outside gives 0, a write outside is dropped.
//
// Seams for the rule files and for tests:
//  - A rule is a member `void RuleNNN(const TPspItem &item, psp::TPspFile &psp, int shaft)`
//    (Rule146 takes the code, 146 or 147, as a fourth argument). Each family of rules has its own
//    source file (RulesCoupling.cpp, RulesPoint.cpp, RulesElectric.cpp, RulesBearing.cpp,
//    RulesGear.cpp); every code is already registered in the dispatch table of Evaluate.cpp, so
//    a rule is written by filling in its body. A rule writes Results and Flags of its own code at
//    the points it judges; it is called only for a shaft whose ShaftFreq is not 0.
//  - ItemPairs / ItemPoints walk a rule's item: point 0 or a point above PointCount ends the
//    list, so a raw passport byte never indexes a table.
//  - OuterNeighbours gives the far points beyond a coupling pair (0 = none).
//  - Tests fill an object by hand: Allocate, ShaftFreq, SetCommonLines, SetSpec and the
//    per-direction tables; CallRule is virtual, so a test can record the calls of Evaluate.
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace psp {
class TPspFile;
}
class TZamerDBLevel;

// Limits of one diagnosis.
constexpr int kDiagMaxPoints = 14;
constexpr int kDiagMaxShafts = 9;
constexpr int kDiagSpeedShafts = 3;  // shafts the speeds and the speed dialog carry
constexpr int kDiagMaxLines = 8192;
constexpr int kDiagFirstCode = 101;  // 101 normal share, 102 unexplained share
constexpr int kDiagFirstRuleCode = 111;
constexpr int kDiagLastCode = 200;

// The dialog-seam request of the shaft speed confirmation: Fields "Caption" (the measurement's
// name), "ShaftCount" (1..3), "Hz1".."Hz3" in; on OK (1) "Hz1".."Hz3" hold the confirmed values.
inline constexpr const char *kShaftSpeedDlgName = "EditFirstDlg";

// Asks the user to confirm the speeds (Hz) of shafts 1..shaftCount (at most 3) through the dialog
// seam, showing `current`; on OK `estimate` takes the confirmed values and true comes back,
// otherwise `estimate` stays as it was.
bool AskShaftSpeeds(std::array<double, 3> &estimate, const std::array<double, 3> &current, int shaftCount, const QString &caption);

// One passport item as the diagnosis reads it: 258 bytes, zero past the item's own bytes, so a
// byte an item lacks reads 0; Length 0 when the item is absent.
struct TPspItem {
    static constexpr int Size = 258;
    std::array<std::uint8_t, Size> Bytes{};
    int Length = 0;

    bool Present() const { return Length > 0; }
    // Byte i, 0 outside the buffer.
    std::uint8_t operator[](int i) const { return i >= 0 && i < Size ? Bytes[std::size_t(i)] : 0; }
    // 16-bit little-endian value at byte `offset`.
    int Word(int offset) const { return (*this)[offset] | ((*this)[offset + 1] << 8); }
    // The 6-byte real at byte `offset`.
    double Real(int offset) const;
};

// The diagnosis's view of a passport file: the image read whole with its item directory checked
// against the file; the counts it states are the diagnosis's own to check. Empty when the file
// cannot be read or is no binary passport (the reason goes to the program log).
std::optional<psp::TPspFile> OpenPspFile(const QString &fileName);
// Item `id` (0..255) of an open passport.
TPspItem ReadPspItem(const psp::TPspFile &file, int id);

// The result of one rule at one point: how strongly it found the defect (%), its share of the
// point's vibration, and the shares of the vertical, transverse and axial RMS (%), 0..255 each.
struct TDiagCell {
    std::uint8_t Degree = 0;
    std::uint8_t Share = 0;
    std::uint8_t V = 0;
    std::uint8_t P = 0;
    std::uint8_t O = 0;
    bool operator==(const TDiagCell &) const = default;
};
static_assert(sizeof(TDiagCell) == 5);

// A 1-based array that reads 0 outside and drops writes outside.
template <class T>
class TDiagArray {
public:
    void Reset(int size) { v_.assign(std::size_t(size > 0 ? size : 0), T{}); }
    int Size() const { return int(v_.size()); }
    T operator[](int i) const { return i >= 1 && i <= Size() ? v_[std::size_t(i - 1)] : T{}; }
    T &operator[](int i)
    {
        if (i >= 1 && i <= Size())
            return v_[std::size_t(i - 1)];
        sink_ = T{};
        return sink_;
    }

private:
    std::vector<T> v_;
    T sink_{};
};

// A table of rows 1..Rows by columns First..First+Columns-1; reads 0 outside, drops writes outside.
template <class T>
class TDiagGrid {
public:
    void Reset(int rows, int columns, int first)
    {
        rows_ = rows > 0 ? rows : 0;
        cols_ = columns > 0 ? columns : 0;
        first_ = first;
        v_.assign(std::size_t(rows_) * std::size_t(cols_), T{});
    }
    int Rows() const { return rows_; }
    bool Holds(int r, int c) const { return r >= 1 && r <= rows_ && c >= first_ && c < first_ + cols_; }
    T operator()(int r, int c) const { return Holds(r, c) ? v_[Index(r, c)] : T{}; }
    T &operator()(int r, int c)
    {
        if (Holds(r, c))
            return v_[Index(r, c)];
        sink_ = T{};
        return sink_;
    }

private:
    std::size_t Index(int r, int c) const { return std::size_t(r - 1) * std::size_t(cols_) + std::size_t(c - first_); }
    std::vector<T> v_;
    T sink_{};
    int rows_ = 0, cols_ = 0, first_ = 1;
};

// Two points of an item: a range (first, last) or the two sides of a coupling.
struct TPointPair {
    int First = 0;
    int Second = 0;
    bool operator==(const TPointPair &) const = default;
};

// The far points beyond a coupling pair: Left the point before the first one, Right the point
// after the second one, each only when its side's point lies in a mechanism with other points
// and the neighbour is a point of the object; 0 = none.
struct TOuterNeighbours {
    int Left = 0;
    int Right = 0;
    bool operator==(const TOuterNeighbours &) const = default;
};

class TAgregatDiag {
public:
    TAgregatDiag() = default;
    virtual ~TAgregatDiag();
    TAgregatDiag(const TAgregatDiag &) = delete;
    TAgregatDiag &operator=(const TAgregatDiag &) = delete;

    // ---------------------------------------------------------------- lifecycle
    // Loads the object for a measurement: the passport of its machine and the harmonic velocity
    // spectra of every diagnosis point and direction. `speeds` are shaft frequencies in Hz of
    // shafts 1..3: a first value not 0 replaces the measured speeds and no dialog is shown; all
    // zero means measure them and ask the user. False, with PointCount 0, when there is no
    // machine, passport or point to diagnose, or when the passport declares more points, shafts
    // or lines than the object holds (the reason goes to the log; for the limits also to
    // LimitError).
    bool Init(TZamerDBLevel *zamer, std::array<double, 3> speeds);
    // Judges every code the passport lists and normalises the shares. False, with nothing
    // changed, when the object is not loaded or the passport no longer opens. A failure inside a
    // rule ends the pass and reaches the caller.
    bool Evaluate();
    // Releases every table; the object is empty again (PointCount 0).
    void Done();

    // Sizes every table for points 1..points, shafts 1..shafts and lines 1..lines, all zero
    // (Init's allocations, and the start of an object filled by hand). False, leaving the object
    // empty, outside 1..14 points, 1..9 shafts or 0..8192 lines.
    bool Allocate(int points, int shafts, int lines);
    // The common lines (Hz, ascending): the shared frequency array of every point and direction
    // and each shaft's LineOrder from the current ShaftFreq (0 where a shaft stands still).
    // False when the count differs from LineCount.
    bool SetCommonLines(const std::vector<double> &freqs);

    // ---------------------------------------------------------------- the data
    int ShaftCount = 0;
    int PointCount = 0;  // 0: nothing loaded
    int LineCount = 0;
    TDiagArray<double> ShaftFreq;          // [s], Hz
    TDiagArray<std::uint8_t> PointShaft;   // [p], the shaft of the point, 0 = on no shaft
    TDiagArray<std::uint8_t> PointNo;      // [p], the measuring point of the measurement
    TDiagArray<double> PointNorm;          // [p], vibration norm, mm/s (0 when none)
    TDiagGrid<double> FreqStep;            // (p, d), line step of the spectrum, Hz
    TDiagGrid<double> TotalWeight;         // (p, d), sum of all line weights
    TDiagGrid<double> BandWeight;          // (p, d), sum of the weights in the working band
    TDiagGrid<double> DirRms;              // (p, d), RMS velocity of the direction
    TDiagGrid<double> DirPeak;             // (p, d), the spectrum's header peak
    TDiagGrid<std::uint8_t> DirFlags;      // (p, d), header flags (1: amplitude and phase pairs)
    TDiagGrid<TDiagCell> Results;          // (p, code 101..200)
    TDiagGrid<std::uint8_t> Flags;         // (p, code 111..200)
    double MeanWeight = 0;
    QString PspFileName;
    // Set by a failed Init whose passport declares more than one diagnosis holds: what it
    // declares too much of, for the user. Empty otherwise.
    QString LimitError;

    // Order of line n for shaft s (line frequency / shaft frequency; 0 while the shaft stands).
    double LineOrder(int s, int n) const;
    // Frequency of common line n, Hz.
    double LineFreq(int n) const { return n >= 1 && n <= LineCount ? freqs_[std::size_t(n - 1)] : 0; }

    // ---------------------------------------------------------------- access routines
    double GetSpec(int p, int d, int k, int n) const;
    // Stores a value of kind 2..4; the frequencies (kind 1) are set by SetCommonLines only.
    void SetSpec(int p, int d, int k, int n, double value);
    // The first line within 1.5 line steps of f (in orders of shaft s) that carries an amplitude
    // at (p, d); the search ends at the first line more than half a step above f without one.
    // 0 when none, when f < 0, or when the shaft stands.
    int FreqToLine(int p, int d, double f, int s) const;
    // The line of largest amplitude with fc - h <= frequency <= fc + h (the first of equal ones);
    // 0 when no line lies in the window or (p, d) is no direction of the object.
    int StrongestLine(int p, int d, double fc, double h) const;
    double GetBandWeight(int p, int d) const { return BandWeight(p, d); }
    double GetDirRms(int p, int d) const { return DirRms(p, d); }
    // Amplitude, phase, weight of (p, d) at k x the frequency of shaft s (0 without a line).
    double AmpAt(int p, int d, double k, int s) const { return GetSpec(p, d, 2, FreqToLine(p, d, k * ShaftFreq[s], s)); }
    double PhaseAt(int p, int d, double k, int s) const { return GetSpec(p, d, 3, FreqToLine(p, d, k * ShaftFreq[s], s)); }
    double WeightAt(int p, int d, double k, int s) const { return GetSpec(p, d, 4, FreqToLine(p, d, k * ShaftFreq[s], s)); }
    // The weight of (p, d) at k x is strictly above q x BandWeight (q = 0: a peak is there).
    bool WeightShareAbove(int p, int d, double k, double q, int s) const;
    // The amplitude of (pB, dB) at kB x is below that of (pA, dA) at kA x.
    bool AmpGreater(int pA, int dA, int pB, int dB, double kA, double kB, int s) const;
    // Weights above 0 at the lines of f, f - e and f + e.
    bool HasSidebands(int p, int d, double f, double e, int s) const;
    // The two phases (degrees) agree within 30 degrees, across 0/360.
    static bool PhaseClose(double a, double b);
    // The shaft frequency dominates the radial vibration of the point.
    bool OneXDominant(int p, int s) const;
    // Per direction: at least 5 of the multiples 1..12 lie between 0.1 and 1.2 x the 1x
    // amplitude, and their weights reach half the band weight; each counted multiple adds the
    // 1x weight to the sum.
    void HarmonicSeries(int p, int s, bool &v, bool &t, bool &a) const;

    // ---------------------------------------------------------------- passport lookups
    // The mechanism of point p: the first of items 30..44 (up to the first absent one) whose
    // range holds p. Returns how many other points of the object lie in it and, when `mates` is
    // given, those points in ascending order. 0 when p lies in no mechanism.
    int GetGroupMates(const psp::TPspFile &file, int p, std::vector<int> *mates = nullptr) const;
    // The point on the other side of p's coupling (item 65), 0 when none.
    int FindPairedPoint(const psp::TPspFile &file, int p) const;
    // The far points beyond the coupling pair (a, b).
    TOuterNeighbours OuterNeighbours(const psp::TPspFile &file, int a, int b) const;
    // The pairs of an item in order, up to the first pair with a point 0 or above PointCount;
    // with shaft > 0 only the pairs whose two points both lie on that shaft.
    std::vector<TPointPair> ItemPairs(const TPspItem &item, int shaft = 0) const;
    // The points of an item read as a plain list, up to the first 0 or one above PointCount.
    std::vector<int> ItemPoints(const TPspItem &item) const;

    // ---------------------------------------------------------------- numbers
    // 0 for a value not at least 0 (NaN too); else the nearest integer, halves to even, at most 255.
    static std::uint8_t ClampToByte(double x);
    static double MinDouble(double a, double b) { return b < a ? b : a; }
    static double MaxDouble(double a, double b) { return b > a ? b : a; }

    // ---------------------------------------------------------------- rules
    // Runs the rule of `code` (146 and 147 both go to Rule146 with the code). False when the code
    // has no rule.
    virtual bool CallRule(int code, const TPspItem &item, psp::TPspFile &psp, int shaft);
    // True for the codes with a rule.
    static bool HasRule(int code);

    void Rule111(const TPspItem &item, psp::TPspFile &psp, int shaft);
    void Rule113(const TPspItem &item, psp::TPspFile &psp, int shaft);
    void Rule114(const TPspItem &item, psp::TPspFile &psp, int shaft);
    void Rule115(const TPspItem &item, psp::TPspFile &psp, int shaft);
    void Rule116(const TPspItem &item, psp::TPspFile &psp, int shaft);
    void Rule117(const TPspItem &item, psp::TPspFile &psp, int shaft);
    void Rule118(const TPspItem &item, psp::TPspFile &psp, int shaft);
    void Rule131(const TPspItem &item, psp::TPspFile &psp, int shaft);
    void Rule141(const TPspItem &item, psp::TPspFile &psp, int shaft);
    void Rule143(const TPspItem &item, psp::TPspFile &psp, int shaft);
    void Rule146(const TPspItem &item, psp::TPspFile &psp, int shaft, int code);
    void Rule151(const TPspItem &item, psp::TPspFile &psp, int shaft);
    void Rule154(const TPspItem &item, psp::TPspFile &psp, int shaft);
    void Rule155(const TPspItem &item, psp::TPspFile &psp, int shaft);
    void Rule156(const TPspItem &item, psp::TPspFile &psp, int shaft);
    void Rule157(const TPspItem &item, psp::TPspFile &psp, int shaft);
    void Rule161(const TPspItem &item, psp::TPspFile &psp, int shaft);
    void Rule162(const TPspItem &item, psp::TPspFile &psp, int shaft);
    void Rule165(const TPspItem &item, psp::TPspFile &psp, int shaft);
    void Rule166(const TPspItem &item, psp::TPspFile &psp, int shaft);
    void Rule171(const TPspItem &item, psp::TPspFile &psp, int shaft);
    void Rule172(const TPspItem &item, psp::TPspFile &psp, int shaft);
    void Rule177(const TPspItem &item, psp::TPspFile &psp, int shaft);
    void Rule181(const TPspItem &item, psp::TPspFile &psp, int shaft);
    void Rule182(const TPspItem &item, psp::TPspFile &psp, int shaft);

    // ---------------------------------------------------------------- the evaluation pass
    // The dispatch (codes 111..200 ascending over the running shafts; 146 and 147 once each, on
    // the first running shaft) over an open passport.
    void Dispatch(psp::TPspFile &psp);
    // The normalisation of point p (shares, normal and unexplained parts); `typeS`: the point is
    // of type S (item 51).
    void NormalizePoint(int p, bool typeS);
    // Clears every flag whose code has no share left at its point.
    void CleanFlags();

private:
    std::size_t SpecIndex(int p, int d, int k, int n) const;
    bool HoldsDirection(int p, int d) const { return p >= 1 && p <= PointCount && d >= 1 && d <= 3; }

    std::vector<double> freqs_;                 // kind 1, shared: LineCount values
    std::vector<double> spectra_;               // kinds 2..4 of every point and direction
    std::array<std::vector<double>, kDiagMaxShafts> order_;  // LineOrder of shafts 1..ShaftCount
    bool ordersAscending_ = true;               // the common lines ascend (binary searches allowed)
};
