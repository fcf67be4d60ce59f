#pragma once
// The bearing state as the state display and the reports show it: the bar value of a defect, of
// an element of the bearing and of the overall state, the residual resource R and the state score
// S built from it, and the texts the reports print. Pure computations, no widgets.
#include "Sabrel/DiagVars.h"
#include "Sabrel/Porog.h"

#include <QString>
#include <array>

enum class TGaugeColor { Lime, Yellow, Red };

struct TGaugeValue {
    int Value = 0;
    int Max = 100;
    TGaugeColor Color = TGaugeColor::Lime;
    bool operator==(const TGaugeValue &) const = default;
};

// Gauge codes: 1..15 a defect slot, 100..104 the outer ring, inner ring, rolling elements, cage
// and mounting, 200 the overall state (before the resource step).
inline constexpr int kGaugeOuterRing = 100, kGaugeInnerRing = 101, kGaugeRolling = 102, kGaugeCage = 103, kGaugeMounting = 104;
inline constexpr int kGaugeState = 200;

// defect: the merged result's Defect[1..15]; porog: the thresholds (a slot whose threshold is not
// positive counts as 0); elements: the current values of the five element gauges (code 200 only).
TGaugeValue ShowGauge(int code, const std::array<double, 16> &defect, const TPorog &porog, const std::array<int, 5> &elements = {});

// The residual resource R (0..1) from the state value s0, the kurtosis excess (hundredths), the
// four acceleration levels (dB) and the settings' alarm levels and weights (already adjusted to
// the bearing).
double ResidualResource(int s0, int kurtosis, const std::array<int, 4> &levels, const TDiagSettings &d);
// The state score 0..100 of a resource: 39 at 0.7 (1 - z), 63 at 0.7 (1 + z), z = yelZone / 200.
int StateScore(double r, int yelZone);
// The colour of the state gauge once the score is in.
TGaugeColor StateColor(int s);

// The acceleration level of band j: the low byte of Band[j].
int BandLevel(const TBearingDiagResult &r, int j);
// The larger kurtosis excess of the two signals.
int MergedKurtosis(const std::array<TBearingDiagResult, 2> &results);

// The state text of a score: 6833 below 40, 6832 for 40..63, 6831 from 64.
QString StateText(int diagState);
// A threshold in hundredths as integer part, ".", two-digit hundredths (80 gives "0.80").
QString HundredthsText(int value);
// A defect's level in relative units: Defect[k] / porog[k] x 10, two decimals (0 when the
// threshold is not positive).
double RelativeDefect(const std::array<double, 16> &defect, const TPorog &porog, int k);
// Fixed-point text with two decimals, right-aligned in width (a longer text is kept whole).
QString Fixed2(double value, int width);
