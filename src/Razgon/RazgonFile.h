#pragma once
// The run-up/coast-down record file (*.VIB in a machine unit's folder): a 23-byte head, the
// skip-channel word, the speed and time of every point, then one block per vibration channel.
// Version "MvV10" carries the 1x amplitude and phase of each point, "MvV11" also 2x, 3x and RMS.
// Packed little-endian; reals are doubles.
#include "platform/DateTime.h"

#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

class QIODevice;

constexpr int RazgonHeadSize = 23;
// The most points a record holds, and the most channel blocks the window keeps.
constexpr int RazgonMaxPoints = 131072;
constexpr int RazgonMaxChannels = 33;
// A channel block's fixed part before its tables.
constexpr int RazgonBlockHeadSize = 36;

struct TRazgonVibegHeader {
    std::array<char, 6> Signature{};  // "MvV10" or "MvV11" and a zero byte
    TDateTime DateTime = 0;
    std::uint8_t RunUp = 0;  // 1 speed rising, 0 falling
    std::int32_t Channels = 0;
    std::int32_t Points = 0;

    bool Version11() const;
};

// The head from the first 23 bytes of a file; none when there are fewer bytes or the signature is
// neither version's (five characters and the zero byte).
std::optional<TRazgonVibegHeader> ParseRazgonVibegHeader(std::span<const std::uint8_t> bytes);

// Tables of a channel record, in the order the window keeps them.
enum TRazgonTable { rtAmpl1, rtAmpl2, rtAmpl3, rtPhase1, rtPhase2, rtPhase3, rtSkz, RazgonTableCount };

struct TRazgonChannel {
    std::int32_t NameChannel = 0;    // machine-unit channel whose short name titles the plot
    std::int32_t DisplayNumber = 0;  // the number shown in the title
    std::array<std::int32_t, 3> Units{};  // [1] selects the display factor, [2] labels amplitudes
    std::array<std::vector<double>, RazgonTableCount> Tables;  // each Points long
};

// The whole record as the window reads it.
struct TRazgonVibegRecord {
    bool Version10 = true;  // every file that is not "MvV11" carries only the 1x tables
    TRazgonVibegHeader Header;
    std::int32_t Channels = 0;     // as the head says
    std::int32_t SkipChannel = 0;  // 1-based channel block not plotted; 0 none
    std::int32_t Points = 0;
    std::vector<double> Speed, Time;
    // The channel blocks read, in file order (at most RazgonMaxChannels).
    std::vector<TRazgonChannel> Slots;
    // Why the reading stopped before the end, for the log; empty when it read every block.
    QString Stopped;

    // Keeps the points whose 1x amplitude in the first channel is 0 or more, in every table.
    void RemoveInvalidPoints();
};

// Reads the record from the device's current position: head, skip-channel word, speed and time
// tables, channel blocks. A short or impossible part ends the reading (Stopped says why) and
// keeps what was read whole: a channel block cut short is left out.
TRazgonVibegRecord ReadRazgonVibegRecord(QIODevice &device);
