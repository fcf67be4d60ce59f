#pragma once
// The bearing defect search of one measured signal: finds the actual bearing defect frequencies
// near their catalogue values in the envelope spectrum, measures peaks (and band energies) at the
// half-order positions of six frequency series in both spectra, derives the noise thresholds, runs
// the defect pattern rules and folds their per-direction and envelope degrees into one degree per
// defect slot of the signal's result. No widgets.
#include "Sabrel/BearingCatalogue.h"
#include "Sabrel/DefectRules.h"
#include "Sabrel/DiagVars.h"
#include "Sabrel/Porog.h"

#include <array>
#include <cstdint>
#include <span>

// What a search reads besides the spectra: the bearing's defect ratios, the point thresholds
// (entry 0 velocity norm x 10, entry j threshold of defect slot j x 10) and the search tolerance
// in per cent ([Diag] Polosa of the settings file).
struct TDefectSearchInputs {
    double BPFO = 0, BPFI = 0, BSF = 0, FTF = 0;
    TPorog Porog{};
    int Polosa = 5;
};
// The inputs as the point diagnosis holds them: CurPodsh, PorogActive and DiagVars' Polosa (5
// while there is no work record).
TDefectSearchInputs CurrentDefectSearchInputs();

// The pass context of one point diagnosis (tables, direction flags) with the inputs of the search
// and the two spectra of the signal being searched.
struct TDefectSearch : TDefectPass {
    TDefectSearchInputs In;
    std::span<const double> EnvSpectrum;  // lines 0 .. N2 - 1
    double Df2 = 0;
};

// Weights of the direction degree (tens digit) and of the envelope degree (units digit) of each
// defect slot [1..15].
extern const std::array<std::uint8_t, kDefectSlots + 1> DefectWeightCodes;
double WeightOfTens(int code);
double WeightOfUnits(int code);
// Slot k to its order: k / 2 - 1.
double HalfOrder(int k);

// The largest line strictly above both neighbours among line - h .. line + h (h = halfWidth, 1
// when it is 0) inside 1 .. n - 2, the first one on equal values; 0 when there is none.
// foundLine gets its line, or line when there is none. A negative half-width finds nothing.
double PeakNearLine(std::span<const double> x, long line, long halfWidth, long n, long &foundLine);

// The peak of the order-th member of the series around centre (Hz) in the envelope spectrum
// (which = 1) or the direction spectrum (which = 0) of the search. Returns the target frequency:
// centre, or with refine on the frequency of the member found. amp gets the peak (0 when none),
// band with withBand the energy of the peak and its flanks (else 0).
double FindHarmonicPeak(const TDefectSearch &search, int which, bool withBand, double order, bool refine, double centre, double &amp,
                        double &band);

// Folds the per-direction degrees (each cut to 1, weighted by the direction's RMS over the velocity
// norm and scaled by the slot's threshold) and the envelope degrees of search.Bigs into
// result.Defect[1..15] except 6, weighted by DefectWeightCodes.
void FoldDefectDegrees(TDefectSearch &search, TBearingDiagResult &result);

// Searches one signal: dirSpectrum (n1 lines, spacing df1) and envSpectrum (n2 lines, spacing
// df2). Writes result.Defect[1..15] except 6 and the tables of search.Bigs; reads result.VRms,
// work.ShaftFreq and the rows search.DirFlags switches on. A line count above the spectrum's size
// is cut to it. A shaft frequency that is not positive gives no defect degrees (logged). The
// context keeps no view of the spectra after the call.
void SearchBearingDefects(TDefectSearch &search, std::span<const double> dirSpectrum, std::span<const double> envSpectrum, int n1,
                          TBearingDiagResult &result, const TWorkBlock &work, int n2, double df2, double df1);
