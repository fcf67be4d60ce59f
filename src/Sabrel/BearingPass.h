#pragma once
// The main pass of the bearing diagnosis: the kurtosis, the four band levels, the velocity RMS and
// the envelope spectrum of the radial and the axial acceleration signal of a point, the defect
// search on each, and the merge of both into slot 0 of the result. Also the spectrum operations of
// the pass (envelope spectrum, excess over noise, noise level, local peak) and the progress
// accounting of its transforms. No widgets: the envelope parameters dialog and the messages go
// through the dialog seam, the progress display through TDiagGauge.
#include "Sabrel/DiagVars.h"

#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

// Small values the steps of one diagnosis hand to each other.
extern bool WeakSignal;                       // the signal's 50-10000 Hz RMS is below MinAmpl_m/c2
extern std::array<std::uint8_t, 3> DirFlags;  // (1,0,0) radial, (0,0,1) axial signal being searched
extern std::int32_t PeakIndex;                // the line FindPeakNear found
extern double DiagProgress;                   // progress of the running diagnosis, 10 per transform

// The progress display of a running diagnosis; DiagGauge is null whenever none is shown.
class TDiagGauge {
public:
    virtual ~TDiagGauge() = default;
    virtual int Progress() const = 0;
    // Sets the bar and the estimate of the time left.
    virtual void SetProgress(int percent) = 0;
};
extern TDiagGauge *DiagGauge;
// Makes the progress display (the GUI installs it); without it a diagnosis shows no progress.
extern std::function<std::unique_ptr<TDiagGauge>()> MakeDiagGauge;

// The hourglass while the diagnosis computes (the GUI installs it) and the default cursor back.
extern std::function<void(bool busy)> DiagBusyCursor;
void DiagCursor(bool busy);

// DiagProgress += amount; the gauge follows when the rounded progress passed its value.
void AddDiagProgress(double amount);
// While alive, the bearing transform reports to AddDiagProgress.
class TDiagProgressScope {
public:
    TDiagProgressScope();
    ~TDiagProgressScope();
    TDiagProgressScope(const TDiagProgressScope &) = delete;
    TDiagProgressScope &operator=(const TDiagProgressScope &) = delete;
};

// The defect search of one signal: the windowed acceleration amplitude spectrum (lineCount lines
// of df Hz), the envelope excess spectrum (envCount lines of envDf Hz), the work block and the
// results; it writes result[0].Defect. Installed by the defect search; while none is installed
// the pass logs that no defects were searched.
struct TDefectSearchInput {
    const double *Spectrum = nullptr;
    const double *Envelope = nullptr;
    std::int32_t LineCount = 0;
    double Df = 0;
    double EnvDf = 0;
    std::int32_t EnvCount = 0;
    const TWorkBlock *Work = nullptr;
    std::array<TBearingDiagResult, 2> *Result = nullptr;
};
extern std::function<void(const TDefectSearchInput &)> SearchBearingDefectsEntry;

// The default low band edge for a sampling interval: the third-of-an-octave edge below the highest
// one that fits under the usable spectrum (" 707" at 2560, "2245" at 25600 samples per second);
// empty when none is below it.
QString DefaultEnvBandStart(double dX);

// The pass over work.SigR and work.SigO with DiagVars' settings; true when both were analysed.
// False when the envelope parameters are not confirmed (nothing written to result), when no
// usable signal is there, or when a pass is already running (a nested start is refused).
bool RunBearingDiagPass(TWorkBlock &work, std::array<TBearingDiagResult, 2> &result);
bool BearingDiagPassRunning();

// Envelope spectrum of x (count samples of step s) averaged into y with weight 1/average. count and
// step come back as the envelope spectrum's line count and spacing. False when the low band edge
// of DiagVars->Env is no integer or the envelope cannot be built.
bool EnvelopeSpectrum(const double *x, double *y, std::int32_t &count, std::uint8_t average, double &step);
bool EnvelopeExcessSpectrum(const double *x, double *y, std::int32_t &count, std::uint8_t average, double &step);
// Every line becomes its excess over the noise: sqrt(10^((dB - noise) / 10) - 1), 0 at or below it.
bool SpectrumToExcess(double *s, std::int32_t count);
// The level above which 32 local peaks stand (bisection, bounded in steps); FonDb when set.
double FindNoiseLevel(const double *s, std::int32_t count);
// The largest local peak within centre ± halfWidth (a width of 0 counts as 1); 0 when none.
// PeakIndex gets its line (the centre when none).
double FindPeakNear(const double *s, std::int32_t centre, std::int16_t halfWidth, std::int32_t count);
