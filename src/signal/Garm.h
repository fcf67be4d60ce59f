#pragma once
// Harmonics of a signal: the spectral component list of a spectrum (peaks above a threshold,
// refined between lines), and the synchronous harmonics of a time signal at a rotation
// frequency, corrected by the measuring channel's phase calibration.
#include <array>
#include <cstdint>

class TDBLevel;
struct TPhaseCalibration;

constexpr int kGarmCount = 10;
constexpr int kMaxGarmComponents = 128;
using TGarmArray = std::array<double, kGarmCount>;  // element k-1 is harmonic k

// The conversion step: components of a spectrum (type 4, 16 or 32) into a harmonics level of
// frequency, amplitude, phase and area per point. Other sources are left unchanged.
void CalcGarmSpectrum(TDBLevel *source, TDBLevel *target);

// Amplitudes and phases (degrees, [0, 360)) of harmonics 1..count of the rotation frequency
// in Hz over samples first..last (1-based; last 0 or out of range: to the end) of a time
// signal, cut to whole revolutions (at most 20). count comes back capped at 10 and at the
// harmonics inside the analysis band. Phases of a direction level are corrected by its phase
// calibration. Wrong types, a zero frequency or a zero interval give zeros.
void CalcGarm(TDBLevel *level, int first, int last, double rotFreq, int &count, TGarmArray &amplitudes, TGarmArray &phases);
// CalcGarm over the whole signal.
void CalcGarmAll(TDBLevel *level, double rotFreq, int &count, TGarmArray &amplitudes, TGarmArray &phases);
// The first harmonic of a time signal; amplitude and phase 0 below an amplitude of 0.01.
void CalcFirstGarm(TDBLevel *level, double rotFreq, double &amplitude, double &phase);
// The first harmonic at the rotation frequency of shaft 1 of the measurement above the level.
void CalcFirstGarmAuto(TDBLevel *level, double &rotFreq, double &amplitude, double &phase);

// Phase of the calibration curve at a frequency (single precision); 0 without a record.
float InterpolateTable(const TPhaseCalibration *table, float freq);
// Value at x of the polynomial through k = 3..6 equally spaced nodes y[0..k-1] at x1 + j*h;
// 0 for any other k.
double LagrangeValue(int k, const double *y, double h, double x1, double x);
