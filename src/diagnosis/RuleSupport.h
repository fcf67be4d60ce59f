#pragma once
// Small pieces several defect rules share: the direction flags of the harmonic rules, the slip of
// an induction motor, the mechanism table of the bladed machines and the passport's group code.
#include "diagnosis/AgregatDiag.h"

#include <QString>
#include <vector>

namespace diagrules {

// The direction flag of a point after a find in direction d (1 vertical, 2 transverse, 3 axial):
// 1 V, 2 P, 3 O, 4 V and P, 5 V and O, 6 P and O, 7 all three. A vertical find makes the flag 1;
// a transverse one makes a set flag 4, an unset one 2; an axial one turns 0, 1, 2, 4 into 3, 5,
// 6, 7 and leaves other values.
int AddDirection(int flag, int d);
// Whether the direction flag names direction d.
bool FlagHasDirection(int flag, int d);

// The slip of an induction motor turning at `rpm`: the synchronous speed of a 50 Hz supply
// (3000 / e rpm with e pole pairs, the nearest one at or above the speed) less the speed, in rpm.
// 0 rpm has no slip (S 0).
struct TSlip {
    double S = 0;  // rpm
    int E = 0;     // pole pairs
};
TSlip InductionSlip(double rpm);

// The bladed wheel of every point 1..points from the flow mechanisms of item 45 (mechanism item,
// blade count): the mechanism item number (0: in none) and the blade count; a later mechanism
// overrides an earlier one over the same points. Ranges are clipped to the object's points.
// False when item 45 is absent, or a mechanism it names is absent (nothing is to be judged).
struct TBladeWheel {
    int Mechanism = 0;
    int Blades = 0;
};
bool BladeWheels(const psp::TPspFile &psp, int points, std::vector<TBladeWheel> &wheels);

// The passport's file name (after the last path separator) begins with the group code, compared
// in upper case.
bool PassportOfGroup(const QString &pspFileName, const QString &group);

}  // namespace diagrules
