#pragma once
// The SK-2300 analyser's link: every command is one 128-byte block sent as an XModem transfer of
// the analyser's own kind (a handshake that picks CRC-16 or the arithmetic checksum, 133- or
// 132-byte packets), every answer comes back as XModem blocks into the same block. The analyser
// holds numbered routes, each a machine with its points; commands list and select routes, create
// them with their point definitions, and read a point's header and samples.
//
// Module-wide state, as the analyser is one: the port, the command block, the transfer state.
#include "IMPORT/link/ImportZamer.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

struct TComLineSettings;
struct TComTimeouts;

namespace sk2300 {
constexpr std::uint8_t SOH = 0x01, STX = 0x02, EOT = 0x04, ACK = 0x06, NAK = 0x15, CAN = 0x18;
constexpr int kBlockSize = 128;
constexpr int kDataSize = 126;
constexpr int kRouteEntrySize = 24;
constexpr int kMaxRoutes = 100;
// How many answer blocks a route list may bring before it is cut off.
constexpr int kMaxListBlocks = 1000;
// The largest sample data a point may state: two channels of 65536 two-byte samples.
constexpr std::int32_t kMaxPointData = 2 * 65536 * 2;
constexpr int kHandshakeAttempts = 7;
constexpr int kBlockRetries = 5;
constexpr std::uint8_t kShortRead = 0x8F;

// Transfer statuses.
enum : int { stSent = 0, stBlock = 128, stCancelled = -1, stRetries = -3, stAborted = -4 };
// Transfer modes.
enum : int { mdNew = 1, mdClose = 2, mdAbort = 0x8000 };

// Windows Cyrillic letters moved to the DOS Cyrillic places and back (other bytes unchanged).
QByteArray ToDosCyrillic(const QString &text);
QString FromDosCyrillic(const QByteArray &bytes);
// CRC-16/XMODEM and the 8-bit sum of a block.
std::uint16_t BlockCrc(const std::uint8_t *data, int length);
std::uint8_t BlockSum(const std::uint8_t *data, int length);
}  // namespace sk2300

// One route the analyser holds (the first 24 bytes of each answer block to the route list).
struct TSk2300RouteEntry {
    std::array<std::uint8_t, sk2300::kRouteEntrySize> Bytes{};
    std::uint16_t Number() const { return std::uint16_t(Bytes[2] | Bytes[3] << 8); }
    std::uint16_t PointCount() const { return std::uint16_t(Bytes[4] | Bytes[5] << 8); }
    // The 16-character name from DOS Cyrillic, blanks trimmed at both ends.
    QString Name() const;
};

// A point definition as the upload sends it (the 126 data bytes of command 16).
struct TSk2300PointDefinition {
    QString MachineName;  // cut to 9 characters
    QString PointName;    // cut to 4 characters
    int Units = 2;        // route item units: 4 acceleration, 2 velocity, 1 displacement
    int SignalType = 4;   // 2 time signal, otherwise a spectrum
    int Number = 1;       // within the route, 1-based
    int Lines = 800;
    int Averages = 1;
    bool Tacho = false;
    double F0 = 0, FN = 1000;
    float Sensitivity = 2.82f;
};
std::array<std::uint8_t, sk2300::kDataSize> Sk2300PointRecord(const TSk2300PointDefinition &point);

// A reading converted for the layout import, with the text the list shows for it.
struct TSk2300Reading {
    QString Text;
    TImportZamerPtr Record;
};
using TSk2300Readings = std::vector<TSk2300Reading>;

// The records of one point: its header (126 bytes) and its sample data. Appends one reading per
// channel; none for a point of kind 2 or one whose axis cannot be made (with the reason logged).
void Sk2300ConvertPoint(std::span<const std::uint8_t> header, std::span<const std::uint8_t> data, TSk2300Readings &out);

// Opens the port: "COM1".."COM4" (1, 3 or 4 that port, any other number COM2), 115200 baud for a
// non-zero speed index, else 57600, odd parity. On failure shows "Неверный номер порта COMn !".
bool Sk2300Open(int port, int speedIndex);
bool Sk2300Connect();
// Runs one command with the data already in the block; 0 on success, otherwise non-zero.
int Sk2300Command(std::uint8_t code);
// The route list (at most kMaxRoutes stored); the count. highest is the largest route number the
// analyser named, stored or not.
int Sk2300ListRoutes(std::vector<TSk2300RouteEntry> &entries, int *highest = nullptr);
// Selects the route and reads its points into out; 0 done, 1 failure, 3 stopped by the user.
int Sk2300ReadRoute(int routeNumber, int pointCount, TSk2300Readings &out, const std::function<void(int)> &progress);
void Sk2300Close();

// The command block, also the answer of the last command.
std::array<std::uint8_t, sk2300::kBlockSize> &Sk2300Block();
// The 126 data bytes and the sample data of the last command 14.
const std::vector<std::uint8_t> &Sk2300PointHeader();
const std::vector<std::uint8_t> &Sk2300PointData();
int Sk2300LastStatus();
bool Sk2300CrcMode();
// What the port was last opened with (a pseudo-terminal ignores speed and parity).
const TComLineSettings *Sk2300LineSettings();
// Test hook: a shorter reply wait (milliseconds added to 3 per byte).
void Sk2300SetWaitConstant(int ms);
