/*
 * Turns the chosen channels of one measurement into derived signals and gives their momentary
 * values for an animation. SetMeasurement comes first, then a Channel goes into the slots, and
 * PrepareSignals fetches and locks the signals and works out the shared scale M and the steps Dx
 * and Dt. From then on SlotValue reads the slots at the time T. In the harmonics mode
 * FillHarmonicList offers candidates and ChooseHarmonics turns the ticked texts back into spectrum
 * points, which SlotValue sums. The derived levels stay locked until Release, which a new
 * measurement, a new preparation and the destructor all call.
 */
#include "modules/AnimSlots.h"

#include "archive/DBLevel.h"
#include "archive/ZamerLevels.h"
#include "core/Helpers.h"
#include "core/Log.h"
#include "core/ShortNumbers.h"
#include "signal/NumberText.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <spdlog/logger.h>

// Text that is no whole number or lies outside 1..100 gives 3 with ok false, so the result is a
// usable width even then: " 7 " gives 7, while "2.5" and "0" give 3.
int ParseFilterWidth(const QString &text, bool &ok)
{
    bool converted = false;
    const int n = text.trimmed().toInt(&converted);
    ok = converted && n >= 1 && n <= 100;
    return ok ? n : 3;
}

// A count of zero or less still makes one slot.
TAnimSlots::TAnimSlots(int slotCount) : Slots(std::size_t(std::max(1, slotCount))) {}

TAnimSlots::~TAnimSlots() { Release(); }

// The old locks go first, while the slots still point at the levels of the earlier measurement.
// Harmonics are dropped because their indices are points of the old spectra. The Channel numbers
// in the slots stay. A null zamer is allowed and leaves the object without a measurement.
void TAnimSlots::SetMeasurement(TZamerDBLevel *zamer)
{
    Release();
    Prepared = false;
    Harmonics.clear();
    zamer_ = zamer;
    agregat_ = zamer ? zamer->GetAncestor(7) : nullptr;
    const int numbers[4] = {2, 3, 4, 7};
    for (int k = 0; k < 4; ++k)
        ancestors_[k] = zamer ? zamer->GetAncestor(numbers[k]) : nullptr;
    RotFreq = zamer ? zamer->GetRotFreq(1) : 0;
}

// Without a measurement the list still has five entries, all empty, so callers can index it by
// position.
QStringList TAnimSlots::LevelNames() const
{
    QStringList out;
    for (int kind : {2, 3, 4, 7, 8})
        out << (zamer_ ? zamer_->GetLevelText(kind) : QString());
    return out;
}


std::vector<TAnimChannel> TAnimSlots::FillSignalList()
{
    std::vector<TAnimChannel> out;
    if (!zamer_ || !agregat_)
        return out;
    const int count = agregat_->GetChannelCount();
    bool anyTime = false;
    for (int i = 1; i <= count; ++i) {
        TNaprPreobrDBLevel *napr = zamer_->FindNaprByChannel(i);
        if (!napr || !napr->HasSignal)
            continue;
        // Only vibration signals (displacement, velocity, acceleration) turn into the quantity
        // animated; a tacho mark or a process signal would stop every preparation.
        if (napr->Header.Units != 1 && napr->Header.Units != 2 && napr->Header.Units != 4)
            continue;
        const bool time = napr->Header.SignalType == 2;
        const QString name = agregat_->GetChannelText(i, 14);
        if (name.isEmpty())
            continue;
        // Counted after the checks above, so a time signal without a name does not keep the
        // whole-signal mode available.
        anyTime = anyTime || time;
        out.push_back(TAnimChannel{i, name, time});
    }
    WholeModesEnabled = anyTime;
    // The target type requested in PrepareSignals depends on Mode, so a change of mode makes the
    // earlier preparation useless.
    if (!anyTime && Mode == amWhole) {
        Mode = amHarmonics;
        Prepared = false;
    }
    return out;
}

// Each unlock has its own try block: one that throws is logged and the remaining slots are still
// released. The pointers are cleared either way, so a second call finds nothing to unlock.
void TAnimSlots::Release()
{
    for (TAnimSlot &s : Slots) {
        if (s.Derived) {
            try {
                s.Derived->UnlockData();
            } catch (...) {
                LogCaught("TAnimSlots::Release");
            }
        }
        s.Derived = nullptr;
        s.Napr = nullptr;
    }
}

int TAnimSlots::SlotsWithSignal() const
{
    return int(std::count_if(Slots.begin(), Slots.end(), [](const TAnimSlot &s) { return s.Derived != nullptr; }));
}

// Rebuilds everything from the slots' channels. M becomes the largest peak over the slots, while
// Dx, Dt, EndTime and P are those of the last slot with a channel. With no channel chosen it
// succeeds on the fallback values below.
bool TAnimSlots::PrepareSignals()
{
    if (Preparing)
        return false;
    // Clears Preparing on each way out, the early return on failure included; a flag left set
    // would block later preparations.
    struct TBusy {
        bool &flag;
        explicit TBusy(bool &f) : flag(f) { flag = true; }
        ~TBusy() { flag = false; }
    } busy(Preparing);
    Release();
    Prepared = false;
    M = 0;
    Dx = 0;
    EndTime = 0;
    for (TAnimSlot &s : Slots) {
        if (s.Channel <= 0)
            continue;
        s.Napr = zamer_ ? zamer_->FindNaprByChannel(s.Channel) : nullptr;
        TDBLevel *derived = nullptr;
        if (s.Napr) {
            TPreobrParams request;
            request.Kind = 1;
            // The harmonics mode needs spectra, the other two modes need time signals.
            request.TargetType = Mode == amHarmonics ? 4 : 2;
            request.TargetUnits = Quantity;
            try {
                derived = s.Napr->FindPreobr(request);
            } catch (...) {
                LogCaught("TAnimSlots::PrepareSignals");
                derived = nullptr;
            }
        }
        if (!derived) {
            ProgramLog().warn("animation: channel {} of {} gives no derived signal", s.Channel, zamer_ ? zamer_->DiskPath().toStdString() : std::string());
            // Drops the slots already filled: when the third one fails, the first two are unlocked
            // as well and Prepared stays false.
            Release();
            ShowMsgDlg(QString::fromUtf8("Ошибка при преобразовании замера"), mtError, mbOK);
            return false;
        }
        s.Derived = derived;
        M = std::max(M, derived->GetPeak());
        Dx = derived->Header.DX;
        EndTime = derived->Header.XLast;
        P = derived->Header.PointCount;
        // A spectrum has no time step, so one is taken from its highest frequency: 1000 Hz gives 1
        // / 2560 s, about 0.00039 s. A time signal uses its own sample step.
        Dt = derived->Header.SignalType == 4 && EndTime > 0 ? 1 / (EndTime * 2.56) : Dx;
    }
    if (Dx == 0)
        Dx = 0.0001;
    if (Dt == 0)
        Dt = 0.0001;
    if (EndTime == 0)
        EndTime = 1;
    // The 5 % margin keeps the highest peak at 1 / 1.05, about 0.95, after scaling. M is above
    // zero in both cases, so SlotValue can divide by it.
    M = M == 0 ? 1.05 : 1.05 * M;
    Prepared = true;
    return true;
}

namespace {

// The sum of the chosen harmonics at time t and the mean over the filter's points around t: apart
// from the whole-signal value, which every step of a plain animation takes.
[[gnu::noinline]] double HarmonicSum(TDBLevel *d, const std::vector<TAnimHarmonic> &harmonics, double t, TAnimWave wave)
{
    double value = 0;
    for (const TAnimHarmonic &h : harmonics) {
        const double f = d->GetX(h.Index), a = d->GetY(h.Index), phi = d->GetPhase(h.Index);
        // The phase is in degrees. With f = 25, t = 0.01 and phi = 90 the argument is pi/2 + pi/2
        // = pi, so the sine gives 0 and the cosine -a.
        const double arg = 2 * std::numbers::pi * f * t + phi * std::numbers::pi / 180;
        value += a * (wave == TAnimWave::Sine ? std::sin(arg) : std::cos(arg));
    }
    return value;
}

[[gnu::noinline]] double FilteredValue(TDBLevel *d, int i, int width)
{
    // An even width reaches one point further back than forward: 3 covers i-1..i+1, 4 covers
    // i-2..i+1. At the ends the window is cut and the sum is divided by the points left, so i = 1
    // with width 3 averages two points.
    const int h = width / 2;
    const int from = std::max(1, i - h), to = std::min(d->Header.PointCount, i + width - h - 1);
    double sum = 0;
    for (int k = from; k <= to; ++k)
        sum += d->GetY(k);
    return to >= from ? sum / (to - from + 1) : 0;
}

}  // namespace

// The slot keeps the unscaled value while the caller gets it divided by M. A slot number out of
// range gives 0 and touches nothing.
double TAnimSlots::SlotValue(int slot, TAnimWave wave)
{
    if (slot < 0 || slot >= int(Slots.size()))
        return 0;
    TAnimSlot &s = Slots[std::size_t(slot)];
    if (!s.Derived) {
        s.Value = 0;
        return 0;
    }
    TDBLevel *d = s.Derived;
    double value = 0;
    if (Mode == amHarmonics) {
        value = HarmonicSum(d, Harmonics, T, wave);
    } else {
        const int i = d->IndexOfX(0, T);
        value = Mode == amFiltered ? FilteredValue(d, i, FilterWidth) : d->GetY(i);
    }
    s.Value = value;
    return value / M;
}

// ChooseHarmonics reads the frequency back from the first 9 characters, so the width 9 here and
// the left(9) there must change together.
QString TAnimSlots::HarmonicItemText(double x, double a)
{
    return DoubleToStrWD(x, 9, 2) + u' ' + QString::fromUtf8("Гц") + QStringLiteral(" - ") + FloatToShortText(7, a);
}

QStringList TAnimSlots::FillHarmonicList(bool synchronous, bool fractional, bool all)
{
    Harmonics.clear();
    QStringList items;
    if (!Prepared && !PrepareSignals())
        return items;
    // The window completes its own part of a preparation: what was prepared here is for the
    // candidates only.
    Prepared = false;
    // The derived levels stay locked after this call although Prepared is now false, and
    // ChooseHarmonics reads them to look up the ticked items.
    if (Mode != amHarmonics || SlotsWithSignal() == 0)
        return items;
    // Two percent of M, which already holds the 5 % margin: a peak of 100 gives a threshold of
    // 2.1.
    const double threshold = 0.02 * M;
    std::vector<double> candidates;
    const double f1 = RotFreq;
    // With f1 = 25 the synchronous candidates are 25, 50 .. 250 and the fractional ones 12.5, 37.5
    // .. 237.5.
    if (synchronous)
        for (int k = 1; k <= 10; ++k)
            candidates.push_back(k * f1);
    if (fractional)
        for (int k = 1; k <= 10; ++k)
            candidates.push_back((k - 0.5) * f1);
    // The tiny slack on EndTime keeps the last spectrum line when k * Dx rounds just above it, as
    // 3 * 0.1 does against 0.3. The bound on k limits the list when Dx is very small.
    if (all && Dx > 0)
        for (long long k = 1; k * Dx <= EndTime * (1 + 1e-12) && k <= 1000000; ++k)
            candidates.push_back(double(k) * Dx);
    for (double x : candidates) {
        // Stays -1 when no slot has a point at x, which is below the threshold, so the candidate
        // is dropped.
        double largest = -1;
        for (TAnimSlot &s : Slots) {
            if (!s.Derived)
                continue;
            // Half a spectrum step is passed along, since a multiple of f1 rarely falls exactly on
            // a line.
            const int i = s.Derived->IndexOfX(Dx / 2, x);
            if (i > 0)
                largest = std::max(largest, s.Derived->GetY(i));
        }
        if (largest > threshold)
            items << HarmonicItemText(x, largest);
    }
    items.sort();
    return items;
}

void TAnimSlots::ChooseHarmonics(const QStringList &tickedItems)
{
    Harmonics.clear();
    for (const QString &item : tickedItems) {
        // Counts the harmonics accepted so far; items that cannot be read or matched do not use up
        // a place.
        if (Harmonics.size() >= 10)
            break;
        double f = 0;
        if (!StrToFloatDot(item.left(9).trimmed(), f))
            continue;
        TAnimHarmonic h;
        bool found = false;
        h.Amp = 0;
        for (TAnimSlot &s : Slots) {
            if (!s.Derived)
                continue;
            const int i = s.Derived->IndexOfX(Dx / 2, f);
            if (i <= 0)
                continue;
            h.Amp = std::max(h.Amp, s.Derived->GetY(i));
            // One index serves all slots: Amp is the maximum over them, while Index and Freq come
            // from the last slot with a match. SlotValue applies this index to each slot's
            // spectrum, so the spectra have to share one frequency grid.
            h.Index = i;
            h.Freq = s.Derived->GetX(i);
            found = true;
        }
        if (!found)
            continue;
        // Inserts before the first smaller amplitude: with 5 and 3 present, 4 goes between them,
        // and equal amplitudes keep the order of the ticked items.
        auto at = std::find_if(Harmonics.begin(), Harmonics.end(), [&](const TAnimHarmonic &o) { return o.Amp < h.Amp; });
        Harmonics.insert(at, h);
    }
}
