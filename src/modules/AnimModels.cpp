/*
 * Computes the frames of two animations without painting them. The longitudinal one spreads its
 * slots along the panel, passes a spline through their current values and widens an envelope by
 * each curve; the two-dimensional one writes the values of four slots into a ring of recent
 * positions. In both, preparation resets the clock held in the slots, and each step advances it
 * before asking for values. A step prepares by itself when the slots are not prepared, so clearing
 * that flag is enough to force a new start.
 */
#include "modules/AnimModels.h"

#include "signal/NumberText.h"
#include "signal/Spline.h"

#include <algorithm>
#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
// In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int RoundEven(double v) { return int(std::nearbyint(v)); }
}  // namespace

// ---------------------------------------------------------------- layout and curve

TLongLayout LayOutLongSlots(int left, int width, const std::array<bool, kLongSlots + 1> &inUse)
{
    TLongLayout l;
    int first = 0;
    for (int k = 1; k <= kLongSlots; ++k)
        if (inUse[std::size_t(k)]) {
            l.Last = k;
            if (!first)
                first = k;
        }
    // A last slot of 0 or 1 takes the middle of the panel, which also keeps Last - 1 from being a
    // zero divisor below.
    if (l.Last < 2) {
        l.X[1] = left + width / 2;
    } else {
        // Evenly between 50 pixels from either edge; empty rows keep their places.
        for (int k = 1; k <= l.Last; ++k)
            l.X[std::size_t(k)] = left + 50 + RoundEven(double(width - 100) / (l.Last - 1) * (k - 1));
    }
    // With width 700 and Last 4 the slots lie 200 pixels apart, so LastCol is 601; if slot 2 is
    // the first in use, FirstCol is 201.
    if (l.Last >= 1) {
        // The curve spans the slots whatever the panel's width.
        l.LastCol = std::max(1, l.X[std::size_t(l.Last)] - l.X[1] + 1);
        l.FirstCol = std::min(l.LastCol, l.X[std::size_t(first)] - l.X[1] + 1);
    }
    return l;
}

int ComputeLongCurve(const TLongLayout &layout, const std::array<bool, kLongSlots + 1> &inUse, const std::array<double, kLongSlots + 1> &values,
                     TCurve &curve)
{
    // Sized to the columns; zero outside those the spline fills.
    curve.resize(std::size_t(std::max(1, layout.LastCol)) + 1);
    // The slots in use are packed from index 0 without gaps, in rising X, whatever rows they came
    // from.
    TSplineArray X{}, Y{}, D{};
    int n = 0;
    for (int k = 1; k <= layout.Last; ++k)
        if (inUse[std::size_t(k)]) {
            X[std::size_t(n)] = layout.X[std::size_t(k)];
            Y[std::size_t(n)] = values[std::size_t(k)];
            ++n;
        }
    if (n >= 2 && CalcSpline(sbCurvatures, n, X, 0, 0, Y, D)) {
        const int first = std::max(1, layout.FirstCol), last = layout.LastCol;
        // The curve is reused between steps and resizing keeps old values, so the columns on both
        // sides of the spline are zeroed explicitly.
        std::fill(curve.begin(), curve.begin() + first, 0.0);
        if (last >= first)
            SplineValuesAlong(n, X, Y, D, layout.X[1] + first - 1, last - first + 1, curve.data() + first);
        std::fill(curve.begin() + std::max(first, last + 1), curve.end(), 0.0);
        return n;
    }
    std::fill(curve.begin(), curve.end(), 0.0);
    curve[1] = n >= 1 ? Y[0] : 0;
    return n;
}

// ---------------------------------------------------------------- envelopes

void TOgibClass::Reset()
{
    Upper.clear();
    Lower.clear();
    Color = qRgb(0, 0, 128);
    Count = 0;
    Freqs.fill(0);
}

void TOgibClass::TakeIn(const TCurve &curve, int first, int last)
{
    first = std::max(1, first);
    last = std::min(int(curve.size()) - 1, last);
    // Columns are only ever added. A new one starts with its upper bound below its lower, so the
    // first value strictly between -1 and 1 replaces both.
    if (last >= int(Upper.size())) {
        Upper.resize(std::size_t(last) + 1, -1.0);
        Lower.resize(std::size_t(last) + 1, 1.0);
    }
    double *up = Upper.data(), *low = Lower.data();
    const double *v = curve.data();
    int c = first;
#if defined(__SSE2__)
    // Two columns at a time: max(v, up) is "up < v ? v : up", min(v, low) "low > v ? v : low".
    for (; c + 1 <= last; c += 2) {
        const __m128d value = _mm_loadu_pd(v + c);
        _mm_storeu_pd(up + c, _mm_max_pd(value, _mm_loadu_pd(up + c)));
        _mm_storeu_pd(low + c, _mm_min_pd(value, _mm_loadu_pd(low + c)));
    }
#endif
    // Takes the last column of an odd number, or all of them without SSE2. As in the paired form,
    // a NaN leaves both bounds as they were.
    for (; c <= last; ++c) {
        if (up[c] < v[c])
            up[c] = v[c];
        if (low[c] > v[c])
            low[c] = v[c];
    }
}

QString EnvelopeCaption(const TOgibClass &envelope)
{
    // Count is clamped to the ten frequencies the array holds, so a larger or negative count
    // cannot read outside it.
    QStringList pieces;
    for (int k = 0; k < std::clamp(envelope.Count, 0, 10); ++k)
        pieces << DoubleToStrWD(envelope.Freqs[std::size_t(k)], 7, 2).left(10).trimmed();
    QString s = pieces.join(u'+');
    if (!s.isEmpty())
        s += QString::fromUtf8(" Гц");
    return s;
}

// ---------------------------------------------------------------- longitudinal animation

bool TLongAnimation::InUse(int k) const
{
    // Marks are counted from 1 and slots from 0, so row 1 answers to slot 0; the range test must
    // come before either lookup.
    return k >= 1 && k <= kLongSlots && Marked[std::size_t(k)] && Slots.Slots[std::size_t(k - 1)].Channel >= 1;
}

std::array<bool, kLongSlots + 1> TLongAnimation::InUseSet() const
{
    std::array<bool, kLongSlots + 1> s{};
    for (int k = 1; k <= kLongSlots; ++k)
        s[std::size_t(k)] = InUse(k);
    return s;
}

bool TLongAnimation::Complete(int left, int width)
{
    const auto inUse = InUseSet();
    // Both refusals come before the layout is replaced, so a failed preparation leaves the old
    // layout and envelope in place.
    if (std::none_of(inUse.begin(), inUse.end(), [](bool b) { return b; })) {
        Slots.Prepared = false;
        return false;
    }
    if (Slots.Mode == amHarmonics && Slots.Harmonics.empty()) {
        Slots.Prepared = false;
        return false;
    }
    Layout = LayOutLongSlots(left, width, inUse);
    Slots.T = 0;
    Slots.Frame = 0;
    Slots.Prepared = true;
    Clear();
    return true;
}

bool TLongAnimation::Prepare(int left, int width) { return Slots.PrepareSignals() && Complete(left, width); }

bool TLongAnimation::Step(int left, int width)
{
    if (!Slots.Prepared && !Prepare(left, width))
        return false;
    bool wrapped = false;
    Slots.T += Slots.Mode == amHarmonics ? Slots.Dt : Slots.Dx;
    ++Slots.Frame;
    // Time past EndTime restarts the clock but not the frame count, while a frame past P restarts
    // both: with P = 100, frame 101 becomes frame 1.
    if (Slots.T > Slots.EndTime) {
        Slots.T = 0;
        wrapped = true;
    }
    if (Slots.Frame > Slots.P) {
        Slots.Frame = 1;
        Slots.T = 0;
        wrapped = true;
    }
    // Clock and frame have already restarted here, but the values, curve and envelope stay those
    // of the last step.
    if (wrapped && !Repeat)
        return false;
    for (int k = 1; k <= kLongSlots; ++k)
        Values[std::size_t(k)] = InUse(k) ? Slots.SlotValue(k - 1, TAnimWave::Sine) : 0;
    if (!Envelope)
        Envelope = std::make_unique<TOgibClass>();
    const int points = ComputeLongCurve(Layout, InUseSet(), Values, Curve);
    // With fewer than two points only column 1 holds a value, so no other column may enter the
    // envelope.
    if (points >= 2)
        Envelope->TakeIn(Curve, Layout.FirstCol, Layout.LastCol);
    else
        Envelope->TakeIn(Curve, 1, 1);
    return true;
}

void TLongAnimation::Relayout(int left, int width)
{
    if (!Slots.Prepared)
        return;
    const TLongLayout l = LayOutLongSlots(left, width, InUseSet());
    // With the same positions and columns the envelope still fits the panel and is kept; otherwise
    // it is dropped and the next step makes a new one.
    if (l.X == Layout.X && l.FirstCol == Layout.FirstCol && l.LastCol == Layout.LastCol)
        return;
    Layout = l;
    ComputeLongCurve(Layout, InUseSet(), Values, Curve);
    Envelope.reset();
}

void TLongAnimation::Clear()
{
    Slots.T = 0;
    Slots.Frame = 0;
    Envelope.reset();
}

// ---------------------------------------------------------------- trail ring

void TTrailRing::SetLength(int r)
{
    // Entries run from 1 to the length, and each row has room for 201, so 200 is the largest
    // length that fits beside entry 0.
    r_ = std::clamp(r, 1, 200);
    Clear();
}

void TTrailRing::Clear()
{
    for (auto &row : rows_)
        row.fill(0);
    index_ = filled_ = oldest_ = wrap_ = 0;
}

void TTrailRing::Advance()
{
    // With length 3 the index runs 1, 2, 3, 1. Once the ring is full, the oldest entry is the one
    // after the index, which the next step overwrites.
    index_ = index_ + 1 > r_ ? 1 : index_ + 1;
    filled_ = std::max(filled_, index_);
    // The marked entry is about to be overwritten, so its mark goes. MarkWrap must therefore
    // follow Advance within a step.
    if (wrap_ == index_)
        wrap_ = 0;
    if (filled_ == r_)
        oldest_ = index_ + 1 > r_ ? 1 : index_ + 1;
}

void TTrailRing::MarkWrap() { wrap_ = index_ > r_ ? 1 : index_; }

std::vector<std::pair<int, bool>> TTrailRing::DrawOrder() const
{
    std::vector<std::pair<int, bool>> out;
    if (filled_ <= 0)
        return out;
    auto add = [&](int entry, bool first) { out.emplace_back(entry, first || entry == oldest_ || entry == wrap_); };
    if (filled_ < r_) {
        add(1, true);
        for (int e = 2; e <= filled_; ++e)
            add(e, false);
    } else {
        // A full ring starts at its last entry so that the line also joins it to entry 1. With
        // length 3 and index 1 the order is 3, 1, 2, 3, and the pen lifts at 2, the oldest,
        // leaving the newest and oldest unjoined.
        add(r_, true);
        for (int e = 1; e <= r_; ++e)
            add(e, false);
    }
    return out;
}

// ---------------------------------------------------------------- two-dimensional animation

bool TAnim2D::SetTrailLength(double value)
{
    // Written as a negation so that a NaN also becomes 1.
    if (!(value >= 1))
        value = 1;
    const int n = int(std::floor(value));
    RequestedLength = std::min(n, 200);
    if (n == Trail.Length())
        return false;
    Trail.SetLength(std::min(n, 200));
    // The new length has emptied the ring, so the next step has to prepare again.
    Slots.Prepared = false;
    return true;
}

bool TAnim2D::Prepare()
{
    if (!Slots.PrepareSignals())
        return false;
    bool anyChannel = false;
    for (const TAnimSlot &s : Slots.Slots)
        anyChannel = anyChannel || s.Channel > 0;
    // The requested length is taken only when some slot has a channel; otherwise the ring keeps
    // its length.
    if (anyChannel && RequestedLength != Trail.Length())
        Trail.SetLength(RequestedLength);
    Slots.T = 0;
    Slots.Prepared = true;
    Clear();
    return true;
}

bool TAnim2D::Step()
{
    if (!Slots.Prepared && !Prepare())
        return false;
    // The index must move first, because Set writes at the current entry and the test circle takes
    // its angle from it.
    Trail.Advance();
    Slots.T += Slots.Mode == amHarmonics ? Slots.Dt : Slots.Dx;
    if (Slots.T > Slots.EndTime) {
        Slots.T = 0;
        Trail.MarkWrap();
    }
    for (int s = 0; s < 4; ++s) {
        double v;
        if (Slots.Slots[std::size_t(s)].Derived) {
            v = Slots.SlotValue(s, s % 2 == 0 ? TAnimWave::Sine : TAnimWave::Cosine);
        } else {
            // The trail keeps the unscaled value, while the slot's own Value gets it multiplied by
            // M.
            v = TestCircle(s);
            Slots.Slots[std::size_t(s)].Value = v * Slots.M;
        }
        Trail.Set(s, v);
    }
    return true;
}

double TAnim2D::TestCircle(int slot) const
{
    // One pass through the ring is about one full turn: index 25 of 50 gives 3.14. Dividing by
    // 1.05 keeps the result within about 0.952 of zero.
    const double a = 6.28 * Trail.Index() / Trail.Length();
    return (slot % 2 == 0 ? std::sin(a) : std::cos(a)) / 1.05;
}

void TAnim2D::Clear()
{
    Trail.Clear();
    Slots.T = 0;
}
