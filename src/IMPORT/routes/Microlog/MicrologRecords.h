#pragma once
// The records the Microlog exchanges carry: the texts in the device's code page, the machine and
// point records of a route upload, the display font, and the readings of a download turned into
// imported measurements.
#include "IMPORT/link/ImportZamer.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <span>

struct TRouteItem;

namespace microlog {

constexpr int kFontSize = 2048;
constexpr int kMachineRecordSize = 58;
constexpr int kPointRecordSize = 189;
constexpr int kPointParamsSize = 12;
constexpr int kNameWidth = 20;
constexpr int kDescriptionWidth = 32;
// The receive buffer of a route reading: a reading's 58-byte head and 8192 values.
constexpr int kReadBufferSize = 16442;
constexpr int kReadingHeadSize = 58;

// The display font, 8 bytes per glyph in code order: the Cyrillic letters at their places in the
// DOS code page (866) when dosCodePage is set, else in the Windows code page (1251).
std::array<std::uint8_t, kFontSize> DisplayFont(bool dosCodePage);

// Windows-1251 bytes moved to the DOS Cyrillic code page: 0xC0-0xEF to 0x80-0xAF, 0xF0-0xFF to
// 0xE0-0xEF; and back.
QByteArray AnsiToDosBytes(QByteArray bytes);
QByteArray DosToAnsiBytes(QByteArray bytes);
// A name as the device takes it: padded with blanks or cut to width, upper-cased, in the DOS
// code page for the Microlog-40, NUL-terminated (width + 1 bytes).
QByteArray DeviceText(const QString &text, int width, bool microlog40);
// A name the device sent (NUL-terminated bytes) as program text.
QString FromDeviceText(const QByteArray &bytes, bool microlog40);

std::array<std::uint8_t, kMachineRecordSize> MachineRecord(std::int32_t id, const TRouteItem &machine, bool microlog40);
std::array<std::uint8_t, kPointRecordSize> PointRecord(const TRouteItem &point, bool microlog40);
std::array<std::uint8_t, kPointParamsSize> PointParams();

// The point header of a reading as the device sent it (type 4).
struct TPointHeader {
    bool Present = false;
    QString Name;
    std::int16_t UnitsCodeA = 0;
};
TPointHeader DecodePointHeader(std::span<const std::uint8_t> message, bool microlog40);
// The overall value of a type-18 message (its third value); false when it is too short.
bool DecodeOverall(std::span<const std::uint8_t> message, double &overall);

// The units of an imported reading by the point's units code A (0 to 5); 0 when not imported.
int ReadingUnits(int unitsCodeA, bool spectrum);
// Seconds since 1980-01-01 00:00 as a date and time.
void SecondsSince1980(std::int64_t seconds, TImportZamer &record);

// Why a reading was not turned into a record.
enum TReadingRefusal {
    rrNone, rrNotImported, rrKind, rrUnits, rrShort, rrCountOutOfMessage, rrCountTooSmall
};
QString ReadingRefusalText(TReadingRefusal why);

// A type-19 reading as a record: title from the point header, units from its code A, the overall
// value given; empty with the reason when it is not imported or cannot be. The value count is
// bound by the message: a count whose values lie beyond it is refused, and so is a count below 2
// (no sample step can be computed from one value).
TImportZamerPtr DecodeReading(std::span<const std::uint8_t> message, const TPointHeader &header, double overall, TReadingRefusal &why);

}  // namespace microlog
