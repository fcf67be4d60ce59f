#pragma once
// The maker's route collectors (the Orsel family and the instruments that share its link): the
// 119-byte point record a route upload sends after the 88-byte route header, the device kinds
// that take a route, and the route files their downloads give back, read into one list of
// imported measurement records per machine of the route.
//
// The route file comes in three layouts by device kind:
//   classic (70; 11, 51, 61; 120): a 45-byte selection block, the route header, 128-byte point
//     records, then the readings of the points that have them, one after the other;
//   indexed (12, 71, 200, 240, 243): three checked blocks, 130-byte point records that give the
//     file offset of their readings;
//   directory (220, 230): a 140-byte header and 160-byte entries, machines and measurements, each
//     measurement naming its machine entry and the position and size of its data.
// Every offset, count and size read from the file is checked against the file.
#include "IMPORT/link/ImportZamer.h"
#include "IMPORT/routes/Vik3/VikRoute.h"

#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

struct TRouteItem;

constexpr int kOrselRoutePointSize = 119;

// The device kinds the route exchange of the maker's collectors takes.
bool IsOrselRouteKind(std::uint32_t kind);
// The kinds in the order of their readers (the pairs handed to the link).
const std::vector<std::uint32_t> &OrselRouteKinds();

// The point record: running number (1 for the route's first point), the point item's level-2,
// -3 and -4 names, its machine item's and its own name, then its measurement parameters.
std::array<std::uint8_t, kOrselRoutePointSize> MakeOrselRoutePoint(int number, const TRoutePointNames &names,
                                                                   const TRouteItem &point);

// Where the readings of a downloaded route go: the route's machine names in order (as
// RouteUploadName gives them), what saves one machine's readings (its position in that list and
// its records, each titled with its point's name), and the user's stop, which the directory
// layout tests before each machine.
struct TOrselRouteSink {
    std::vector<QString> Machines;
    std::function<void(int machine, TImportZamerList &blocks)> Save;
    std::function<bool()> Stopped;
};

// Reads a downloaded route file of a device kind (a link result): -49 no file or not readable,
// -46 a leading block or the header fails its check or is missing, -47 a point record fails its
// check or is missing, -48 the readings or a stated offset run past the file, -202 a kind
// without a reader, -69 stopped, -68 the file was not deleted, 1 done. The file is deleted
// after a walk that finished.
std::int32_t ReadOrselRouteFile(std::uint32_t kind, const QString &path, const TOrselRouteSink &sink);
// The same on bytes in memory (no file is touched).
std::int32_t ReadOrselRouteBytes(std::uint32_t kind, std::span<const std::uint8_t> bytes, const TOrselRouteSink &sink);
