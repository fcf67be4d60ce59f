#pragma once
// The small vocabulary of the link runner: the standard names of received device files, the
// packed date and time stamps of record lists, device character fields, the folder helpers,
// the route point codes of route uploads and the accepted record types of LINK.INI.
#include "IMPORT/link/LinkProtocol.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <span>

// "_route_007_20090305_140209.msm" and so on: the type part, record number, date and time.
QString LinkRecordFileName(const TLinkRecordHeader &header);
// The same in LinkParams.WorkDir, with the voltage and current type parts too.
QString LinkWorkFileName(const TLinkRecordHeader &header);
// The file name of the work-directory form without the folder.
QString LinkWorkFileBaseName(const TLinkRecordHeader &header);

// Packed stamps of 8 bytes: the time dword (hour byte 3, minute byte 2, second byte 1,
// hundredths byte 0), then the date dword (year low word, month byte 2, day byte 3).
QString LinkPackedDateText(const std::uint8_t *stamp);
QString LinkPackedTimeText(const std::uint8_t *stamp);
std::int32_t CompareLinkPackedTime(const std::uint8_t *a, const std::uint8_t *b);

// The characters up to the first zero byte (at most maxLength), blanks trimmed.
QString LinkCharsToText(const char *chars, int maxLength);

// True when the folder exists or could be made (creating at most 99 missing levels).
bool LinkForceDirectories(const QString &path);
// The name exists and is not a folder.
bool LinkFileExists(const QString &name);

// Codes of a route point's band for the route upload. A frequency above 10000 Hz or a line
// count above 3200 has no code: those answer nothing, and the texts below tell the user why.
std::uint8_t LinkLowFreqCode(double hz);
std::optional<std::uint8_t> LinkHighFreqCode(double hz);
std::optional<std::uint8_t> LinkLinesCode(int lines);
constexpr double kLinkMaxHighFreq = 10000;
constexpr int kLinkMaxLines = 3200;
QString LinkHighFreqRefusedText(double hz);
QString LinkLinesRefusedText(int lines);

// The route-select block: 11 zero bytes, the name as zero-terminated text, zeros to 45 bytes.
constexpr int kLinkRouteSelectSize = 45;
constexpr int kLinkRouteNameMax = 33;
using TLinkRouteSelectBlock = std::array<std::uint8_t, kLinkRouteSelectSize>;
// Nothing for a name longer than 33 bytes in the device's code page.
std::optional<TLinkRouteSelectBlock> MakeLinkRouteSelectBlock(const QString &routeName);

// Writes [device name] Types=$0B$0C... into LINK.INI: 1; -66 when the file does not exist;
// -67 when it cannot be written.
std::int32_t LinkSetDeviceTypes(const QString &iniPath, std::uint32_t kind, std::span<const std::int32_t> types);
std::int32_t LinkSetDeviceType(const QString &iniPath, std::uint32_t kind, std::int32_t type);
