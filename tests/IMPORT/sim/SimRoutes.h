#pragma once
// Route files as the simulated collectors keep them, built from the byte tables of the route
// families (all numbers little-endian, checksums by the device's own sum), and the point
// measurements they refer to. Each builder answers the route record's payload; the
// measurements go into the device's record list at their addresses.
#include "IMPORT/sim/SimDevice.h"

#include <QByteArray>
#include <cstdint>
#include <vector>

namespace linksim {

// WideChannel: kind 120, the multi-channel layout with a 246-byte channel block (32-bit count at 11).
enum class RouteFamily { Vik, Orsel8, MultiChannel, WideChannel, Blocks, Scope };

struct RoutePoint {
    std::vector<std::uint16_t> addresses;  // Vik: up to three; the others: one (0 = not measured)
    bool damaged = false;                  // a wrong checksum in the point header
};

// The route file of a family. Scope entries are measuring points (-4) marked measured when
// their address is not 0.
QByteArray RouteFile(RouteFamily family, const std::vector<RoutePoint> &points, bool damagedHeader = false);
// A point measurement of the family whose data part has `samples` 16-bit samples (seeded).
QByteArray PointMeasurement(RouteFamily family, int samples, int seed);

// Sets up the device: route header (type 5) at routeAddress, the route file there, and the
// measurements of every address (samples = 10 * address) unless listed as missing.
void ServeRoute(Device &d, RouteFamily family, const std::vector<RoutePoint> &points, std::uint16_t routeAddress,
                const std::vector<std::uint16_t> &missing = {});

}  // namespace linksim
