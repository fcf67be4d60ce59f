#pragma once
// The alarm thresholds of a measuring point: the RMS velocity norm and the thresholds of the
// fourteen graded bearing defects, kept in the machine's UNIT_A.INF (section "Sabrel"), proposed
// from the bearing size, speed and sensor distance, and the band norm shift by the bore. No widgets.
#include <QString>
#include <array>
#include <cstdint>

struct TDiagSettings;

using TPorog = std::array<std::int16_t, 16>;
extern TPorog PorogActive;
extern TPorog PorogLoaded;

// The divisors of the proposal per index (index 0 is the norm) and the norm codes with their texts.
extern const std::array<double, 16> PorogDivisor;
extern const std::array<int, 10> NormSKZCodes;
extern const std::array<const char *, 10> NormSKZTexts;
// The stored field holds 3 digits: the largest threshold, in tenths of a per cent.
inline constexpr int kPorogMaxStored = 999;

bool SavePorog(const QString &iniPath, int pointNo);
bool LoadPorog(const QString &iniPath, int pointNo);
// The stored text of thresholds ("/", sixteen 3-character fields, "/"), index 6 as 200.
QString PorogText(const TPorog &p);

// The proposal for outer diameter doMm, speed rpm, sensor distance u of uMax; normCode < 0 keeps
// index 0 of p.
void CalcPorog(int doMm, int rpm, int u, int uMax, int normCode, TPorog &p);
// The shift of the band norms by CurPodsh's bore (and Ns completed from its factors).
int PorogDinShift(int din);
void AdjustPorogByDin(TDiagSettings &d);
