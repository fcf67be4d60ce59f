#pragma once
// The Dur-3 collector's route records: the 88-byte route header and the 114-byte coded point
// record it is sent, and the route file it gives back with the readings taken along the route,
// read into one set of imported measurement records per machine of the route.
#include "IMPORT/link/ImportZamer.h"

#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

class TRouteDBLevel;
struct TRouteItem;

constexpr int kRouteUploadHeaderSize = 88;
constexpr int kVikRoutePointSize = 114;
constexpr int kVikSelectionSize = 45;
constexpr int kVikPointRecordSize = 123;
constexpr int kVikReadingHeaderSize = 287;
constexpr int kVikReadingFlags = 3;
constexpr int kRouteUploadNameLength = 15;

// A name as the collector keeps it: the first 15 characters, blanks trimmed at both ends.
QString RouteUploadName(const QString &name);

// The route header: name, machine count, point total, byte 26 (1 for the maker's collectors, 0
// for the Dur-3), checksum of bytes 0-85 at 86.
std::array<std::uint8_t, kRouteUploadHeaderSize> MakeRouteUploadHeader(const QString &routeName, int machines, int points,
                                                                          bool makersCollector);

// The names a point record carries and its measurement parameters.
struct TRoutePointNames {
    QString Level2, Level3, Level4, Machine, Point;
};
// The Dur-3 point record of a route point item; nothing (and why) when a band or line count has
// no code of the collector.
std::optional<std::array<std::uint8_t, kVikRoutePointSize>> MakeVikRoutePoint(const TRoutePointNames &names,
                                                                              const TRouteItem &point, QString &why);

// A reading of the route file as a measurement record: a time signal of the header's samples.
// None for a reading whose mode is neither 1 nor 2.
TImportZamerPtr ImportVikReading(std::span<const std::uint8_t> header, std::span<const std::uint8_t> samples);

// Where the readings of a downloaded route go: the route's machine names in order (as
// RouteUploadName gives them) and what saves the readings of one machine.
struct TVikRouteSink {
    std::vector<QString> Machines;
    // Called once per machine that has readings, with the machine's position and its blocks,
    // each titled with its point's name.
    std::function<void(int machine, std::vector<std::pair<QString, TImportZamerPtr>> &blocks)> Save;
};

// Reads the downloaded route file (a link result): -49 no file, -46 the selection block or the
// header fails its checksum or the file is shorter than they are, -47 a point record fails its
// checksum or is missing, -48 a reading runs past the file, -68 the file was not deleted, 1 done.
// Only the reading of each point's first flag is imported; the other two are read past.
std::int32_t ReadVikRouteFile(const QString &path, const TVikRouteSink &sink);
// The same on bytes in memory (the file is not touched).
std::int32_t ReadVikRouteBytes(std::span<const std::uint8_t> bytes, const TVikRouteSink &sink);
