#pragma once
// The conversion engine: derived signals (spectra, part spectra, envelopes and their spectra,
// cepstra, band powers, spectral components, integrated and differentiated signals) computed
// from a level's signal by the chain of steps that the transform table gives for a request.
//
// Everything runs on the GUI thread and pumps the event queue between steps. A level may be
// destroyed by an event handled meanwhile: the engine watches its source and target and, when
// either is gone, stops without touching them again and answers false. A conversion asked for
// while another one is running (from an event handled during the pump) is refused (false).
#include "archive/SignalHeader.h"

#include <cstdint>
#include <functional>

class TDBLevel;

// Window of the next FFT spectrum step: 1 Hamming (initial), 2 Hanning, anything else
// rectangular. The spectrum step sets it back to 1 when it ends, on every path.
extern std::uint8_t SpectrumWindowKind;
// Sets the window for the spectra computed while it exists and puts the Hamming window back when
// it ends, also when the computation fails with an exception.
class TSpectrumWindowScope {
public:
    explicit TSpectrumWindowScope(std::uint8_t kind) { SpectrumWindowKind = kind; }
    ~TSpectrumWindowScope() { SpectrumWindowKind = 1; }
    TSpectrumWindowScope(const TSpectrumWindowScope &) = delete;
    TSpectrumWindowScope &operator=(const TSpectrumWindowScope &) = delete;
};

// Computes into target (which must exist) from source by the request, which it may fill in;
// the target receives header, samples and a copy of the request. False when the conversion is
// impossible, was refused or abandoned, or a level disappeared while it ran.
bool RunPreobr(TDBLevel *source, TDBLevel *target, TPreobrParams &request);
// RunPreobr with a request of zeros naming only the target type and units.
bool ConvertSignal(TDBLevel *source, TDBLevel *target, std::int32_t targetType, std::int32_t targetUnits);
// RMS vibration velocity from about 10 Hz to 1000 Hz (300 Hz for displacement signals), also
// stored as the level's Skz; 0 when it cannot be computed. Never throws.
double CalcSkzVelocity(TDBLevel *level);

// Makes RunPreobr the archive's conversion engine (RunPreobrHook).
void InstallConversionEngine();
// True while a conversion runs.
bool PreobrInProgress();

// The steps of a chain. Both levels have their buffers locked; on entry the target is an exact
// copy of the source. A step whose source does not fit returns without changing anything.
void IntegrateSignal(TDBLevel *source, TDBLevel *target);
void DifferentiateSignal(TDBLevel *source, TDBLevel *target);
void CalcFftSpectrum(TDBLevel *source, TDBLevel *target);
void CalcBandSpectrum(TDBLevel *source, TDBLevel *target, const TPreobrParams &request);
// False when the envelope could not be made (the user cancelled the band, or the samples are
// unusable): the conversion is then abandoned rather than giving a signal of zeros.
bool CalcOgibSpectrum(TDBLevel *source, TDBLevel *target, const TPreobrParams &request);
void CalcBandPower(TDBLevel *source, TDBLevel *target, const TPreobrParams &request);

// Helpers of the integration, on a level with its buffer available.
void RemoveMean(TDBLevel *level);
void RemoveBaseline(TDBLevel *level, int segments);
// Replaces the level's samples by a smooth baseline of them over the given number of
// segments; a level with fewer samples than segments gets a zero baseline.
void CalcBaseline(TDBLevel *level, int segments);

// The clock in milliseconds that the conversions pace their event pumps by (RunPreobr and
// TPreobrPacer pump at most every 15 ms of it); nullptr gives back the monotonic clock. Tests set
// one that makes every pump due, or none.
void SetPreobrPacingClock(std::int64_t (*clock)());

// Pumps the program's events (PumpEvents) from inside a long loop at a bounded rate; call it
// once per item.
class TPreobrPacer {
public:
    // dueAtOnce: the first Step pumps whatever the time (otherwise 15 ms after construction).
    explicit TPreobrPacer(bool dueAtOnce = false);
    void Tick();
    // Once per block of work that takes longer than a few hundred items: looks at the clock
    // every time.
    void Step();

private:
    std::int64_t startMs_ = 0;
    unsigned count_ = 0;
};
