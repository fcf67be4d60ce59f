#pragma once
// What the two animation windows compute apart from their painting: the longitudinal one's slot
// layout along the panel, its curve through the slots' values and the envelopes of the curve;
// the two-dimensional one's trail ring of the last R positions. Widget-free.
#include "modules/AnimSlots.h"

#include <QRgb>
#include <memory>
#include <QString>
#include <array>
#include <vector>

constexpr int kLongSlots = 14;

// Values by curve column, column 1 first (index 0 unused): as many columns as the curve spans.
using TCurve = std::vector<double>;

// ---------------------------------------------------------------- longitudinal

// Slot positions and the curve's columns for a panel (left, width) and the slots in use
// (index 1..14; index 0 unused). Column c (1-based) lies at X[1] + c − 1.
struct TLongLayout {
    std::array<int, kLongSlots + 1> X{};
    int Last = 0;      // the last slot in use, 0 for none
    int FirstCol = 1, LastCol = 1;
};
TLongLayout LayOutLongSlots(int left, int width, const std::array<bool, kLongSlots + 1> &inUse);

// The curve at columns FirstCol..LastCol (1-based index into curve) through the points
// (X[k], value[k]) of the slots in use: the natural cubic spline for two or more, the one value
// at column 1 for one, 0 there for none; the curve is sized to the layout's columns. The number
// of points.
int ComputeLongCurve(const TLongLayout &layout, const std::array<bool, kLongSlots + 1> &inUse, const std::array<double, kLongSlots + 1> &values,
                     TCurve &curve);

// An envelope of the curve: per column the highest and lowest value taken (normalised units).
// The columns grow with the curves taken in; a column never reached is empty.
struct TOgibClass {
    TCurve Upper, Lower;
    QRgb Color = 0;
    int Count = 0;
    std::array<double, 10> Freqs{};
    TOgibClass() { Reset(); }
    // Fresh: navy, every column empty (upper −1, lower +1), no frequencies.
    void Reset();
    // Takes in the curve's columns first..last (those the curve holds).
    void TakeIn(const TCurve &curve, int first, int last);
    double UpperAt(int c) const { return c >= 1 && c < int(Upper.size()) ? Upper[std::size_t(c)] : -1; }
    double LowerAt(int c) const { return c >= 1 && c < int(Lower.size()) ? Lower[std::size_t(c)] : 1; }
};
// "25.00+50.00 Гц": each frequency in 2 decimals right-aligned in 7 characters, cut to 10 and
// trimmed, joined by "+", then a blank and "Гц" when there is any.
QString EnvelopeCaption(const TOgibClass &envelope);

// The longitudinal animation without its window: the slots, the layout, one step of the clock.
class TLongAnimation {
public:
    TLongAnimation() : Slots(kLongSlots) {}
    TAnimSlots Slots;
    // Rows marked "X" (index 1..14).
    std::array<bool, kLongSlots + 1> Marked{};
    TLongLayout Layout;
    TCurve Curve = TCurve(2, 0.0);
    std::array<double, kLongSlots + 1> Values{};
    std::unique_ptr<TOgibClass> Envelope;
    bool Repeat = true;

    // Slot k in use: marked and holding a channel.
    bool InUse(int k) const;
    std::array<bool, kLongSlots + 1> InUseSet() const;
    // The window's part of the preparation after the slots' (panel left and width): false,
    // unprepared, with no slot in use or in the harmonics mode without a chosen harmonic.
    bool Complete(int left, int width);
    // Prepares the slots, then completes; false when unprepared.
    bool Prepare(int left, int width);
    // One step of the clock; false when it wrapped without repeating (the animation stops and
    // nothing else happened).
    bool Step(int left, int width);
    // "Стереть".
    void Clear();
    // The panel took another width: the slots spread over it again and the curve follows; the
    // current envelope, whose columns were those of the old width, starts afresh.
    void Relayout(int left, int width);
};

// ---------------------------------------------------------------- two-dimensional

// The trail of the last R positions of the four slots, as a ring.
class TTrailRing {
public:
    explicit TTrailRing(int r = 50) { SetLength(r); }
    void SetLength(int r);
    int Length() const { return r_; }
    // Every entry 0, indices 0.
    void Clear();
    // Advances the index; wrapped: the time restarted in this step.
    void Advance();
    void MarkWrap();
    void Set(int row, double value) { rows_[std::size_t(row)][std::size_t(index_)] = value; }
    double At(int row, int entry) const { return rows_[std::size_t(row)][std::size_t(entry)]; }
    int Index() const { return index_; }
    int Filled() const { return filled_; }
    int Oldest() const { return oldest_; }
    int Wrap() const { return wrap_; }
    // The entries to draw in order, each with whether the pen only moves to it.
    std::vector<std::pair<int, bool>> DrawOrder() const;

private:
    int r_ = 50, index_ = 0, filled_ = 0, oldest_ = 0, wrap_ = 0;
    std::array<std::array<double, 201>, 4> rows_{};
};

class TAnim2D {
public:
    TAnim2D() : Slots(4) {}
    TAnimSlots Slots;
    TTrailRing Trail;
    // The edit's trail length (taken on a preparation).
    int RequestedLength = 50;
    // Sets the trail length from the edit's value (below 1 is 1, at most 200); false when unchanged.
    bool SetTrailLength(double value);
    bool Prepare();
    // One step: prepares when needed; false when unprepared.
    bool Step();
    void Clear();
    // The test circle of a slot without a signal at entry i.
    double TestCircle(int slot) const;
};
