#pragma once
// The records of the Kvarz route exchange: the name keys, the records the computer sends for a
// route upload, and the measurement header and data blocks of a download turned into imported
// measurements.
#include "IMPORT/link/ImportZamer.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <span>

struct TRouteItem;

namespace kvarz {

constexpr int kIdentificationSize = 48, kTextRecordSize = 246, kSettingsSize = 13, kRouteRecordSize = 96,
              kParentRecordSize = 58, kMachineRecordSize = 1508, kPointRecordSize = 76, kSetupRecordSize = 140;
constexpr int kShortName = 8;
constexpr int kMaxMachines = 255;
// The measurement header kept from a 0x87 packet (payload bytes, zero beyond what came).
constexpr int kHeaderBytes = 147;

// Windows-1251 bytes in the DOS code page: 0xC0-0xEF lose 0x40, 0xF0-0xFF lose 0x10.
QByteArray DosBytes(const QString &text);
// The first 8 characters.
QString ShortName(const QString &name);
// The short name of a machine item: when the name is longer than 8 characters and holds a blank,
// the part after the first blank, trimmed, is taken first.
QString MachineShortName(const QString &name);

std::uint16_t RouteKey(const QString &routeName);
std::uint16_t ParentKey(std::uint16_t routeKey, const QString &parentName);
std::uint16_t MachineKey(std::uint16_t parentKey, int n);
std::uint16_t PointKey(std::uint16_t machineKey, int k);
std::uint16_t MeasurementKey(std::uint16_t pointKey);

// The view modes the route record carries (MAIN.INI [View]).
struct TViewModes {
    std::uint8_t A = 0, V = 0, S = 0;
};

QByteArray Identification(const QString &routeName);
QByteArray TextRecord(const QString &routeName, int machineCount);
QByteArray SettingsRecord(const QByteArray &stored);
QByteArray RouteRecord(std::uint16_t key, const QString &routeName, const TViewModes &modes);
QByteArray ParentRecord(std::uint16_t key, const QString &parentName);
QByteArray MachineRecord(std::uint16_t key, const TRouteItem &machine, double rpm);
QByteArray PointRecord(std::uint16_t key, const TRouteItem &point);
// The measurement set-up of a point; shaftHz is the machine's shaft frequency.
QByteArray SetupRecord(std::uint16_t key, const TRouteItem &point, double shaftHz);
// The lines code of a line count: 0 for 100, 1 for 200, 2 for 400, 3 for 800, 4 for any other.
int LinesCode(int lines);

// The header of a measurement as a 0x87 packet carries it.
struct TMeasurementHeader {
    std::uint32_t Time = 0;
    float VelocityScale = 0, SampleFactor = 0, Rpm = 0, Span = 0;
    std::uint16_t Count = 0;
    std::uint8_t Kind = 0, Units = 0, OrderFlag = 0, AmplitudeMode = 0;
};
TMeasurementHeader DecodeHeader(std::span<const std::uint8_t> payload);

enum TRefusal { rfNone, rfKind, rfUnits, rfCount };
QString RefusalText(TRefusal why);

// A reading under construction: the record of a header and the factor its values are taken by.
struct TReading {
    TImportZamerPtr Record;
    double Factor = 1;
    int Taken = 0;  // values stored so far
    bool Spectrum = false;
};
// The record of a header; none, with the reason, for a kind or units that are not imported or a
// count below 2 (no sample step).
TReading StartReading(const TMeasurementHeader &h, TRefusal &why);
// Adds the values of a data block (payload bytes from 1 on, 16-bit signed) up to the header's
// count; the number of values beyond the count that were dropped.
int AddBlock(TReading &r, const TMeasurementHeader &h, std::span<const std::uint8_t> payload);

}  // namespace kvarz
