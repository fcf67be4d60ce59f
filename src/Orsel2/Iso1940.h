#pragma once
// Small shared routines of field balancing: the balance quality grades of ISO 1940-1, the
// permissible residual unbalance of a rotor and its split onto the two supports, the letters of
// the measuring directions and the text naming a run without a measurement.
#include <QString>
#include <optional>

constexpr int IsoGradeCount = 9;

// The grade value G in mm/s of index 0..8 (0.4 .. 630); 0 for any other index.
double IsoGradeValue(int index);
// "G0.4", "G1", "G2.5", ... "G630"; empty for any other index.
QString IsoGradeName(int index);

// The constant of the permissible unbalance U = G x 9549 x m / n (g mm; G mm/s, m kg, n rpm).
// It is the rounded 1000 x 60 / (2 pi) = 9549.297; the rounded value is kept so that the figures
// agree with the balancing reports and cards made before.
constexpr double UnbalanceConstant = 9549;

// U in g mm for grade index, mass in kg and speed in rpm; none for a speed that is not positive.
std::optional<double> PermissibleUnbalance(int gradeIndex, double massKg, double speedRpm);

struct TSupportUnbalance {
    double Mass1 = 0, Mass2 = 0;  // kg on the first and the second support
    std::optional<double> U1, U2;  // g mm
};
// The rotor's mass split by the share on its second support (thousandths, 0..1000):
// m2 = m x share / 1000, m1 = m - m2, and each support's U by the same rule. The masses are not
// rounded here.
TSupportUnbalance SupportUnbalance(int gradeIndex, double massKg, double speedRpm, int share);

// "В", "П", "О" for directions 1, 2, 3; empty for any other.
QString DirLetter(int direction);
// Text 5021 followed by " для контрольного пуска" (run -1), " для нулевого пуска" (run 0) or
// " для пуска №" and the run number.
QString RunNotDefinedText(int run);
// The name of a run in the run lists: "Нулевой", "Пуск №01".."Пуск №14", "Контрольный",
// "Заключительный".
QString RunName(int run);
