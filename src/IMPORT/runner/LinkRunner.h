#pragma once
// The link runner: one complete exchange with a device per call. Each entry point initialises
// the link object, identifies the device, moves the data, writes what came in to a file with its
// standard name, hands that file to the import callback of the device kind and releases the
// link object. All answer the link result codes.
#include "IMPORT/link/Link.h"

#include <QFile>
#include <QString>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

using TLinkImportPairs = std::vector<std::pair<std::int32_t, TLinkImportCallback>>;
using TLinkStatusCallback = std::function<void(const QString &text)>;
using TLinkProgressCallback = std::function<void(int zero, int total, int current)>;

// The 50 identification bytes of the device (zeroed first); 1 when it answered.
std::int32_t LinkGetDeviceInfo(const QString &iniPath, TLinkDeviceInfo &info);
// The port settings entry: reads LINK.INI (empty path: the default one), shows the port settings
// dialog filled from it, placed at (left, top) when both are >= 0; on OK writes the settings back
// and answers 1. Cancel, or a LINK.INI that cannot be written, answers 0.
std::int32_t LinkSetupInterface(const QString &iniPath, int left = -1, int top = -1);
// A block write of command with param: identify when needed, open, write, close.
std::int32_t LinkWriteData(const QString &iniPath, std::uint8_t command, std::uint32_t param,
                           const TLinkStartCallback &startCb, const TLinkBlockCallback &blockCb,
                           const TLinkDoneCallback &doneCb, const std::uint8_t *data, std::int32_t size);
// Deletes route number on the device; -60 when no device answers.
std::int32_t LinkDeleteRoute(const QString &iniPath, std::uint32_t number);
// Selects the route by name, reads the record the device then announces into a file of the
// current folder and hands it to the import callback of the device kind (of kind 5 when the
// kind has none); -203 when there is neither.
std::int32_t LinkReadRouteToFile(const QString &iniPath, const QString &routeName, const TLinkImportPairs &pairs);
// The route download of the route collectors: selects the route, reads the route file of the
// device's family into the work folder together with the measurements of its points, and
// hands it to the import callback. -202 for a kind without a route reader. A work folder given
// takes the place of the one of the settings.
std::int32_t LinkReadRouteByKind(const QString &iniPath, const QString &routeName, const TLinkImportPairs &pairs,
                                 const TLinkStatusCallback &statusCb, const TLinkProgressCallback &progressCb,
                                 const QString &workDir = {});

// The route-file families of the route readers.
// WideChannel: the multi-channel walk of kind 120, whose channel block is 246 bytes.
enum class TLinkRouteFamily { Vik, Orsel8, MultiChannel, WideChannel, Blocks, Scope };
// The family of a device kind for LinkReadRouteByKind; nothing for a kind without a reader.
std::optional<TLinkRouteFamily> LinkRouteFamilyOfKind(std::uint32_t kind);
constexpr int kLinkRouteMaxScopePoints = 1024;
// Fetches the measurement at address into the file at its current position (routeMeasurement:
// a measurement of the Vik route, read with the route download's own start rule).
using TLinkRouteFetch = std::function<std::int32_t(QFile &file, std::uint32_t address, bool routeMeasurement)>;
// Walks a route file already downloaded into file (open for reading and writing), checks its
// headers and fetches each point's measurements, writing their positions back where the family
// keeps them. pointPauseMs: the pause after a Vik point without measurements.
std::int32_t LinkWalkRouteFile(TLinkRouteFamily family, QFile &file, const TLinkRouteFetch &fetch,
                               const TLinkStatusCallback &statusCb = {}, const TLinkProgressCallback &progressCb = {},
                               int pointPauseMs = 50);
// The route record at address into the open file, then its walk that fetches the points'
// measurements (the link window's download of a route record). The port must be open.
std::int32_t LinkReadRouteRecord(TLink &link, TLinkRouteFamily family, QFile &file, std::uint16_t type,
                                 std::uint32_t address);
