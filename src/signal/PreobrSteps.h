#pragma once
// Small helpers shared by the steps of the conversion engine.
class TDBLevel;

// Sets the point count (also 0, which AllocData alone would not record) and allocates zeroed
// samples for the level's current signal type.
void AllocPoints(TDBLevel *level, int n);
// The largest |y| over the level's points.
double LargestMagnitude(TDBLevel *level);
// The phase of point i as a target with the same header must store it: without the second
// phase offset that the accessor adds to pair spectra.
double StoredPhase(TDBLevel *level, int i);

// The engine's own work levels are plain levels whose locked block holds the samples in the
// known layout; the hot loops read and write that block directly. Null for any other level
// (a descendant may override the accessors) or an unlocked one, which then go through them.
// PlainSamples: y of a signal stored one value per point. PlainPairs: amplitude/phase pairs.
const double *PlainSamples(TDBLevel *level);
double *PlainPairs(TDBLevel *level);
