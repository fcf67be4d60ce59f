#pragma once
// The Dur-3 collector as the simulated device keeps it: its route file (the route selection
// block, the route header, one point record per route point naming the point's machine and
// itself, with the addresses of up to three readings) and its readings (a reading header and
// signed 16-bit samples), written from the collector's byte tables; all numbers little-endian,
// every block sealed with the device's own sum.
#include "IMPORT/sim/SimDevice.h"

#include <QByteArray>
#include <array>
#include <cstdint>
#include <vector>

namespace linksim {

struct Dur3Point {
    QByteArray machine, point;               // the names as the device holds them (Windows-1251)
    std::array<std::uint16_t, 3> readings{}; // addresses of the readings of the three flags (0: none)
    bool damaged = false;                    // a wrong checksum in the point record
};

struct Dur3Reading {
    std::uint8_t mode = 1;       // 1 or 2 are readings of a signal
    std::uint8_t units = 2;      // 1 acceleration, 2 velocity, 3 displacement
    float durationMs = 400;
    float factor = 0.01f;        // a sample's value is its 16-bit count times this
    float scale = 0;             // the overall value, when above 0.001
    std::vector<std::int16_t> samples;
    std::uint16_t year = 2026;
    std::uint8_t month = 12, day = 26, hour = 10, minute = 30, second = 15;
    bool damaged = false;        // a wrong checksum in the reading header
};

QByteArray Dur3RouteFile(const QByteArray &routeName, int machines, const std::vector<Dur3Point> &points);
QByteArray Dur3ReadingBytes(const Dur3Reading &reading);

// Sets up the device as a Dur-3 (kind 60) holding one route: its route header (type 5) at
// routeAddress, the route file there and every reading at its address.
void ServeDur3Route(Device &d, const QByteArray &routeName, int machines, const std::vector<Dur3Point> &points,
                    const std::vector<std::pair<std::uint16_t, Dur3Reading>> &readings, std::uint16_t routeAddress = 500);

}  // namespace linksim
