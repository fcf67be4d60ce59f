#pragma once
// The signal slots the vibration animations share: the measurement's channels, each chosen one
// turned into a derived signal of the chosen quantity, its momentary value at the animation time
// in one of three modes (the whole signal, a smoothed signal, a sum of chosen harmonics), the
// harmonic candidates and the choice among them. The longitudinal animation holds 14 slots, the
// two-dimensional one 4. Widget-free; the windows in ui/ sit on top.
#include <QString>
#include <QStringList>
#include <vector>

class TDBLevel;
class TNaprPreobrDBLevel;
class TZamerDBLevel;

enum TAnimMode { amWhole = 1, amFiltered = 2, amHarmonics = 3 };

// How a slot's harmonics are summed: the sine (the longitudinal window, the x slots of the 2-D
// one) or the cosine (the y slots).
enum class TAnimWave { Sine, Cosine };

struct TAnimChannel {
    int Channel = 0;
    QString Name;
    bool TimeSignal = false;
};

struct TAnimSlot {
    int Channel = 0;
    TNaprPreobrDBLevel *Napr = nullptr;
    TDBLevel *Derived = nullptr;  // held locked once while set
    double Value = 0;             // the last absolute value
};

struct TAnimHarmonic {
    int Index = 0;     // point index in the derived spectra
    double Freq = 0;   // Hz
    double Amp = 0;    // the largest amplitude over the slots
};

class TAnimSlots {
public:
    explicit TAnimSlots(int slotCount);
    ~TAnimSlots();
    TAnimSlots(const TAnimSlots &) = delete;
    TAnimSlots &operator=(const TAnimSlots &) = delete;

    // The measurement animated (its ancestors are looked up); releases what was held.
    void SetMeasurement(TZamerDBLevel *zamer);
    TZamerDBLevel *Measurement() const { return zamer_; }
    TDBLevel *Agregat() const { return agregat_; }
    // The five names: station, shop, subdivision, machine unit, measurement.
    QStringList LevelNames() const;

    // The channels offered: recorded, with a vibration signal (displacement, velocity or
    // acceleration) and a name. Sets WholeModesEnabled (false
    // when none holds a time signal; then the harmonics mode is taken while the whole-signal mode
    // was selected).
    std::vector<TAnimChannel> FillSignalList();
    bool WholeModesEnabled = true;

    // The derived signals of the slots with a channel; false, after telling the user "Ошибка при
    // преобразовании замера", when one cannot be had (the window stops).
    bool PrepareSignals();
    // Unlocks the derived levels held.
    void Release();
    // Slots with a derived level.
    int SlotsWithSignal() const;

    // The slot's value at time T divided by M; its absolute value kept in the slot. A slot
    // without a derived level gives 0 (the caller draws its own stand-in).
    double SlotValue(int slot, TAnimWave wave = TAnimWave::Sine);

    // The candidate items of the harmonic list (sorted as text), after a preparation; the
    // chosen harmonics are cleared. synchronous: k·F1, fractional: (k − 0.5)·F1, all: every dx.
    QStringList FillHarmonicList(bool synchronous, bool fractional, bool all);
    // The chosen harmonics from the ticked item texts, in descending order of amplitude (10 at most).
    void ChooseHarmonics(const QStringList &tickedItems);
    // The harmonic item text of frequency x with amplitude a.
    static QString HarmonicItemText(double x, double a);

    std::vector<TAnimSlot> Slots;
    int Mode = amWhole;
    int Quantity = 2;  // units code: 4 acceleration, 2 velocity, 1 displacement
    int FilterWidth = 3;
    double M = 1.05, Dx = 0.001, Dt = 0.0001, EndTime = 1;
    int P = 0;
    std::vector<TAnimHarmonic> Harmonics;
    double T = 0;
    int Frame = 0;
    bool Prepared = false;
    // A preparation is under way: a conversion it waits for lets the window's events run, and a
    // clock step then must not start a second one (the conversion engine refuses it).
    bool Preparing = false;
    // F1 of the candidates: the measurement's first shaft speed in Hz, taken when it is set.
    double RotFreq = 0;

private:
    TZamerDBLevel *zamer_ = nullptr;
    TDBLevel *agregat_ = nullptr;
    TDBLevel *ancestors_[4] = {nullptr, nullptr, nullptr, nullptr};
};

// Reads the filter width edit: a whole number 1..100, else 3.
int ParseFilterWidth(const QString &text, bool &ok);
