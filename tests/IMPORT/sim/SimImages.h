#pragma once
// Record payloads for the simulated instrument: a Tavro-1 record as the device sends it (9
// leading bytes, then its memory image of tagged items), built from the image's byte tables.
#include <QByteArray>
#include <cstdint>
#include <vector>

namespace linksim {

struct ImageChannel {
    std::uint32_t type = 0;    // 0 acceleration, 1 velocity, 2 displacement, 3 tacho mark
    std::uint16_t zero = 0;    // zero offset
    float scale = 1.f;
    std::vector<std::int16_t> samples;  // signed 16-bit samples
};

// A time-signal record number `number` of the given date and time with a step of timeStep s.
QByteArray Tavro1Record(std::uint32_t number, const std::vector<ImageChannel> &channels, float timeStep, int day, int month,
                        int year, int hour, int minute, int second);
// n samples of a sine of `periods` periods and amplitude `amplitude`.
std::vector<std::int16_t> SineSamples(int n, double periods, double amplitude);

}  // namespace linksim
