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
