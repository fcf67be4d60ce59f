#pragma once
// The conversion of a measurement with a tacho channel into a run-up/coast-down record: the
// shaft speed of every revolution from the tacho pulses and, per vibration channel, the 1x
// amplitude and phase of every revolution, written as a new "MvV10" file in the machine unit's
// folder and added to the tree under the unit. Its steps are here apart so they can be checked.
#include <cstdint>
#include <span>
#include <vector>

class TDBLevel;

constexpr int RazgonMaxCrossings = 131072;
// Speeds inside the window: 480 < R < 9000 rpm.
constexpr double RazgonMinSpeed = 480, RazgonMaxSpeed = 9000;

// The rising passes of the tacho signal through its trigger level, with hysteresis: sample
// positions (1-based, fractional), the first pass of the scan left out, at most 131072.
std::vector<double> DetectTachoCrossings(std::span<const std::int16_t> samples);

// Sets a speed to 0 when it lies more than twice the mean of the next three away from it (the last
// three speeds are never marked).
void MarkSpeedOutliers(std::vector<double> &speeds);
// Marks revolutions invalid (amplitude -1) outside the speed window at both ends, and those that do
// not move the speed on by more than 10 rpm in the run's direction from the last kept one.
void DropInvalidRevolutions(const std::vector<double> &speeds, std::vector<double> &amplitudes, std::vector<double> &phases);
// Makes the phases of the valid revolutions continuous (steps of at most 180 degrees).
void UnwrapPhases(const std::vector<double> &amplitudes, std::vector<double> &phases);

// The whole conversion of the measurement level; true when a record was written and added.
bool ZamerToRazgonVibeg(TDBLevel *zamer);
