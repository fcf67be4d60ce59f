#pragma once
// A correction weight split into two weights at two available angles (fixed holes or blades)
// that together act like it, by the sine rule.
#include <QString>

struct TWeightSplit {
    bool Ok = false;
    double Mass1 = 0, Mass2 = 0;
    QString Message;  // why it was refused, as the user is told
};

// The weight of mass at angle phi (degrees) onto angles a1 and a2: m1 = m sin(d2) / sin(180 - d),
// m2 = m sin(d1) / sin(180 - d), d the angle between a1 and a2, d1 and d2 those of phi to a1 and
// a2 (each folded to at most 180). Refused when a1 = a2, when a1 and a2 lie half a turn apart,
// when an available angle lies more than 90 degrees from phi, or when phi does not lie between
// them.
TWeightSplit SplitWeight(double mass, double phi, double a1, double a2);
