#pragma once
// The cold misalignment of a machine's couplings: the file zmisal.inf in the machine folder (the
// vertical offsets of couplings 1..N, then the transverse ones, N little-endian doubles each, N
// the passport's point count when written), and the cold misalignment a coupling needs so that
// the thermal growth of its bearing stands takes the misalignment vibration away.
#include <QString>
#include <QStringList>

class TEvolData;

// Thermal growth of a stand: height (mm) at temperature (°C) against 15 °C.
double HeatedStandHeight(double height, double temperature);

// The largest cold misalignment (mm) a coupling's stands can be set to: shims and offsets of a
// few millimetres are usual, a tenth of a metre is no alignment any more.
constexpr double kColdMisalLimit = 100;
// A value of a cold misalignment: finite and within ±kColdMisalLimit mm.
bool ColdMisalInRange(double v);

// Reads zmisal.inf into data.ColdMisalV / ColdMisalP (1-based). A missing or unreadable file
// leaves them 0. A file of 16 x N bytes for another N than the point count is read with its own N;
// at most 14 entries of each block are taken. A value that is not finite or outside
// ColdMisalInRange stays 0; the result names each of them for the user ("муфта 2, поперечная: inf").
QStringList ReadColdMisal(const QString &fileName, TEvolData &data);
// Writes the two blocks of data.PointCount doubles whole, or nothing: false then, with the user's
// reason (also logged), and the old file keeps its bytes.
bool WriteColdMisal(const QString &fileName, const TEvolData &data, QString *reason = nullptr);

// The needed cold misalignment (mm, right stand against the left) of the coupling of SelPoint,
// from the vertical trend values (TrendValues built for SelPoint) against the stands' thermal
// offset in each measurement; 0, 0 for a single measurement, a point on no coupling or a partner
// beyond the last point.
void ComputeNeededColdMisal(const TEvolData &data, double &v, double &p);
