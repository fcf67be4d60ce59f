#pragma once
// The dispatch of device kinds to converters: one table from device kind to its converter and
// the record types the link window lists for it, and the import callbacks the link window
// calls for each received file.
//
// A received file is read whole and handed to the converter of its kind. When the converter
// understood it, the file is deleted; when it refused it (or the file cannot be read), the file
// stays where it is, the callback answers 0 and the reason is in the sink's LastFailure and in
// the link trace, so the link window can leave the record unmarked and say why (in Russian,
// ConvertFailureForUser).
#include "IMPORT/convert/Converter.h"
#include "IMPORT/runner/LinkRunner.h"

#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <span>

// Record types of the record list (what the link window offers): 0 signal, 7 wattmetergram,
// 9 directory, 12 run-up/coast-down, 14 keep every record of the list.
struct TDeviceKindRow {
    std::uint32_t Kind = 0;
    const char *Device = "";                 // the device's name, for the trace
    TRecordConverter Converter = nullptr;    // none: records of the kind are downloaded, nothing is made
    std::array<std::int32_t, 3> Types{};     // accepted record types, in the order they are written
    int TypeCount = 0;
    // Kind 50: a machine unit of program 6 takes the wattmetergram (7) instead of the signal (0).
    bool WattmeterInProgram6 = false;
};

// The rows in the order their types are written to LINK.INI: the 18 kinds with a converter
// and kind 40, which only has accepted types.
std::span<const TDeviceKindRow> DeviceKindTable();
// The row of a kind; none for a kind the table does not list.
const TDeviceKindRow *FindDeviceKind(std::uint32_t kind);
// The accepted types of a row for a machine unit in program 6 or not.
std::vector<std::int32_t> AcceptedRecordTypes(const TDeviceKindRow &row, bool machineInProgram6);

// Writes the accepted types of every row into LINK.INI (one section per device). The import goes
// on whatever the writes answer; the answer is 1 when all were written, else the first failure.
std::int32_t WriteAcceptedRecordTypes(const QString &iniPath, bool machineInProgram6);

// Converts one received file of a device kind into the sink (the link window's import
// callback): 1 understood (file deleted), 0 refused or no converter (file kept, reason in
// sink.LastFailure and the trace). No list in the sink: 0 and the file stays untouched.
std::int32_t ImportConverter(const QString &fileName, std::int32_t kind, const std::uint8_t *entry, TConvertSink &sink);
// The reason the user reads for a refusal whose detail (the converter's words, kept in the
// trace and in sink.LastFailure) is given: a Russian sentence of what kind of damage it is.
// The link window shows it (LinkImportRefusal).
QString ConvertFailureForUser(const QString &detail);
// The one said when the detail names no damage known to the converters.
QString ConvertFailureUnknown();
// The same on bytes already in memory (the converter without the file).
TConvertResult ConvertDeviceRecord(const TConvertInput &input, TConvertSink &sink);

// The (device kind, import callback) pairs for the link window: one per row with a converter,
// each converting into the sink, which must outlive the link window.
TLinkImportPairs MakeConverterPairs(TConvertSink &sink);
// The same with a sink the pairs share and keep alive.
TLinkImportPairs MakeConverterPairs(std::shared_ptr<TConvertSink> sink);

// Received files larger than this are refused unread (the largest record of any family is
// far below it).
constexpr qint64 kMaxDeviceRecordFile = 64LL * 1024 * 1024;
