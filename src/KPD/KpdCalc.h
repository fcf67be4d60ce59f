#pragma once
// The pump test's calculations: motor power and efficiency of the entered rows, and the
// least-squares parabolas of head and efficiency over flow that the characteristics draw.
#include "KPD/KpdFile.h"

#include <QString>
#include <QStringList>
#include <array>
#include <vector>

// The calculation of the entry table, row by row. Cells are the eight texts of a row in
// quantity order. Results go back into the rows: a computed motor power (width 9, 2 decimals)
// and the efficiency (width 9, 3 decimals).
struct TKpdCalcResult {
    bool Ok = false;          // every row done and the test counts as calculated
    QString Error;            // the message for the user when not
    int RowsDone = 0;         // rows whose results were written
    double MaxQ = 0, MaxH = 0, MaxEta = 0;  // 1.3 times the largest flow, head and efficiency
};
TKpdCalcResult CalcKpdRows(std::vector<QStringList> &rows);

// One row's motor power and efficiency from the values (-1 missing). N from U, I and cos when
// all three are given (then computed is set), else the entered power; efficiency with the
// factor 367200 for a computed and 373320 for an entered power. False when a value needed is
// missing.
bool CalcKpdPoint(const TKpdPoint &point, double &power, bool &computed, double &efficiency);

// A parabola y = A·Q² + B·Q + C.
struct TParabola {
    double A = 0, B = 0, C = 0;
    double operator()(double q) const { return (A * q + B) * q + C; }
};

// Least squares through the pairs (q, y). False when fewer than three distinct flows are given
// or the system is singular.
bool FitParabola(const std::vector<double> &q, const std::vector<double> &y, TParabola &out);

// The fit of one test: the head |P1 − P2| and the efficiency over the flow, each through the
// points where both values are given (missing values are left out); the efficiency parabola
// also passes the origin as one more point. The axis maxima the test asks for (1.3 times its
// largest flow, head and efficiency).
struct TKpdFit {
    TParabola Head, Eta;
    double MaxQ = 0, MaxH = 0, MaxEta = 0;
};
bool FitKpdTest(const std::vector<TKpdPoint> &points, TKpdFit &fit);

// The head of a point: |P1 − P2|, -1 when either pressure is missing.
double KpdHead(const TKpdPoint &p);
