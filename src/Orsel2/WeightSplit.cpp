/*
 * Splits a weight between two angles after a chain of checks, each failing with the text the user
 * is to see. Between folds angle differences onto 0..180 for these checks, and the masses are
 * worked out last.
 */
#include "Orsel2/WeightSplit.h"

#include <cmath>
#include <numbers>

namespace {
double Between(double a, double b)
{
    double d = std::fabs(a - b);
    d = std::fmod(d, 360.0);
    return d > 180 ? 360 - d : d;
}
TWeightSplit Refuse(const char *text)
{
    TWeightSplit s;
    s.Message = QString::fromUtf8(text);
    return s;
}
}  // namespace

TWeightSplit SplitWeight(double mass, double phi, double a1, double a2)
{
    constexpr double kDeg = std::numbers::pi / 180;
    constexpr double kEps = 1e-9;
    if (a1 == a2)
        return Refuse("\"Угол 1\" не может быть равен \"Угол 2\"");
    const double d = Between(a1, a2);
    // Opposite angles: the sine rule would divide by sin 0.
    if (std::fabs(d - 180) < kEps)
        return Refuse("\"Угол 1\" и \"Угол 2\" не могут быть противоположны");
    const double gamma = 180 - d;
    const double d1 = Between(a1, phi);
    if (d1 > 90)
        return Refuse("Не корректный \"Угол 1\"");
    const double d2 = Between(a2, phi);
    if (d2 > 90)
        return Refuse("Не корректный \"Угол 2\"");
    // Two positive weights act like the one only from either side of it.
    if (std::fabs(d1 + d2 - d) > kEps)
        return Refuse("Угол груза должен лежать между \"Угол 1\" и \"Угол 2\"");
    TWeightSplit s;
    s.Ok = true;
    // Each mass takes the sine of the other side's angle, so the nearer angle carries more. Mass
    // 10 at 30 between 0 and 90 gives d1 = 30, d2 = 60, gamma = 90, hence 8.66 and 5.
    s.Mass1 = mass * std::sin(d2 * kDeg) / std::sin(gamma * kDeg);
    s.Mass2 = mass * std::sin(d1 * kDeg) / std::sin(gamma * kDeg);
    return s;
}
