#pragma once
// One whole diagnosis of a measurement: load, evaluation and the packing of the result matrix;
// and the count of a level's children that the evolution window uses.
#include "diagnosis/DiagMatrix.h"

#include <array>
#include <memory>

class TAgregatDiag;
class TDBLevel;
class TZamerDBLevel;

// The matrix of a loaded and evaluated object: row 107 the point count, row 108 the speed of
// shaft p (0.1 rpm) for points p up to the shaft count, row 110 the RMS per direction (0.1 mm/s),
// rows 111..200 each defect's contribution to the RMS per direction (0.1 mm/s) and its flag.
// Values round to the nearest integer, halves to even. Throws std::range_error for a value that
// is no non-negative 32-bit integer, std::out_of_range for more than 28 points.
std::unique_ptr<TDiagMatrix> BuildDiagMatrix(const TAgregatDiag &diag);

// Loads, evaluates and packs the diagnosis of the measurement. `speeds` in: shaft frequencies in
// Hz (a first value 0: measured and confirmed by the user); out: those used, for shafts
// 1..shaftCount. `pointCount` out: the object's point count (0 when nothing loaded). Any failure
// gives no matrix, with its reason in the log; a machine of more than 3 shafts has no matrix, as
// `speeds` cannot carry its speeds.
std::unique_ptr<TDiagMatrix> RunZamerDiag(TZamerDBLevel *zamer, int &pointCount, std::array<double, 3> &speeds, int &shaftCount);

// The children of the level that its iterator shows: all of them, or only the marked ones.
int CountChildLevels(TDBLevel *level, bool all);
