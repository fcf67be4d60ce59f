#pragma once
// The arithmetic of field balancing on the model's calculation: influence coefficients from the
// zero and trial runs, the correction masses by a complex least-squares fit, the further
// correction the final run calls for, the predicted residual vibration and the efficiency, and
// the statistics of the coefficients (reliability and non-linearity from the control run,
// sensitivity per plane). The vectors are stored as polar vectors; every step computes in
// std::complex<double> and converts only where it reads and writes the calculation record.
//
// Refusals (a zero trial mass, a singular system) come back as a user text; Calculate shows it.
#include "Orsel2/BalansRecords.h"

#include <QString>
#include <array>
#include <complex>
#include <vector>

class TBalansData;

using TComplex = std::complex<double>;

// Polar vector <-> complex value (phase in degrees; a result below 1e-10 is the zero vector).
TComplex ToComplex(const TPolarVector &v);
TPolarVector ToPolar(TComplex c);

// What a step tells: ok, or why it stopped (a user text).
struct TCalcStatus {
    bool Ok = true;
    QString Message;
    static TCalcStatus Fail(const QString &why) { return {false, why}; }
};

// The whole calculation: with kind "Полный расчет" the coefficients and their statistics, then
// the corrections, the final corrections when the final run is there, the residual vibration.
// Refused (nothing shown) when a trial mass is zero or a system is singular.
TCalcStatus CalculateRaschet(TBalansData &m);
// The same, telling the user of a refusal (error, OK); true when calculated.
bool Calculate(TBalansData &m);

// Coefficients K[p] = (V[p] - V[0] - sum over q < p of M[p](q) K[q]) / M[p](p) for every protocol
// plane and point-direction pair and harmonic 1..H; then the control-run statistics when the
// control run is there, and the sensitivities. Refused, naming the run, when a trial mass is 0.
TCalcStatus CalcKoeff(TBalansData &m);
// K := (run - base) / mass; false, K unchanged, for a zero mass.
bool KoeffFromRun(const TPolarVector &run, const TPolarVector &base, TPolarVector &k, const TPolarVector &mass);
// The corrections X of the selected planes that best cancel the zero run (run 0) or the final
// run (run -2) over the selected pairs and harmonics: the least-squares solution of
// sum_j K[k_j] X_j = -V. Refused, the corrections zero, when the system is singular.
TCalcStatus CalcCorrection(TBalansData &m);
TCalcStatus CalcFinalCorrection(TBalansData &m);
// Residual vectors R(h) = V[0] + sum_j K[k_j] X_j (below 0.01 counts as zero), the initial and
// residual RMS (amplitudes / sqrt 2 over the harmonics), both efficiencies.
void CalcResidual(TBalansData &m);
// Residual vectors and RMS only, as the weight adjustment needs them: amplitudes over H without
// the factor 1 / sqrt 2, no threshold.
void CalcResidualRms(TBalansData &m);

// x > 180 -> 360 - x; x < -180 -> -x - 360; otherwise x.
double FoldAngle(double x);
// Control coefficients K2 from the control run, then CalcReliability.
void CalcControlKoeff(TBalansData &m);
// Reliability per plane and non-linearity per point ordinal and direction (first harmonic); the
// first-harmonic coefficients of the plane with the lowest reliability are replaced by their
// control-run estimates where the control run gave one.
void CalcReliability(TBalansData &m);
// The mean size of each selected plane's coefficients over the selected pairs.
void CalcSensitivity(TBalansData &m);

// The residual vibration of the model's coefficients and zero run for any set of corrections,
// set up once for many evaluations (the weight adjustment tries hundreds per change).
class TResidualEngine {
public:
    explicit TResidualEngine(const TBalansData &m);
    // Selected planes (the corrections taken) and harmonics.
    int Planes() const { return planes_; }
    int Harmonics() const { return harmonics_; }
    // RMS over the harmonics of each point number 1..14 ([pt-1]) in directions 1..3 and their
    // root sum of squares ([3]), as CalcResidualRms gives them.
    using TRms = std::array<std::array<double, 4>, balans::MaxPoints>;
    void Evaluate(const TComplex *corrections, TRms &rms) const;
    // The same, also writing the residual vectors into the record's residual blocks.
    void Evaluate(const TComplex *corrections, TRms &rms, TBalansRaschet &store) const;

private:
    struct TPair {
        int Point = 0, Dir = 0;
    };
    int planes_ = 0, harmonics_ = 0;
    std::vector<TPair> pairs_;
    // Per pair and harmonic (pair-major): the zero run, and the coefficients of the planes.
    std::vector<TComplex> v0_, k_;
};

// The vibration norms (RMS velocity, mm/s) of norm indices 0..12.
constexpr std::array<double, 13> VibrationNorms{0.18, 0.28, 0.45, 0.71, 1.12, 1.8, 2.8, 4.5, 7.1, 11.2, 18, 28, 45};
// The colour of a vibration against the norm (0x00BBGGRR): red above it, green up to norm / 1.58,
// yellow between.
std::uint32_t VibrationColor(double value, double norm);
// The strategy point of each selected plane j ([j-1]): the point with a selected direction
// nearest to the plane's number, the lower one on a tie; 0 when no point has one.
std::array<int, balans::MaxPlanes> StrategyPoints(const TBalansData &m);

// What the weight adjustment shows for every selected plane: the colour of the combined residual
// RMS at the plane's strategy point with only that plane's mass changed (16 steps of m / 8) or
// only its angle (36 steps of 10 degrees), the other corrections as they are.
struct TWeightMaps {
    std::array<std::array<std::uint32_t, 16>, balans::MaxPlanes> Mass{};
    std::array<std::array<std::uint32_t, 36>, balans::MaxPlanes> Angle{};
};
// A change of a correction in the weight adjustment: the residual of the model's corrections
// (CalcResidualRms, written to the model), then the maps. rms gets what CalcResidualRms gave.
TWeightMaps ChangeRaschet(TBalansData &m, const std::array<int, balans::MaxPlanes> &strategyPoints, TResidualEngine::TRms *rms = nullptr);
