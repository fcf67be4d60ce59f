#pragma once
// Run-up and coast-down records (head ID 12): per revolution the shaft speed and per channel the
// amplitude and phase tables. They become no read blocks: the converter writes a .VIB file into
// the machine unit's folder ("MvV11" from the nine-channel records of kind 70, "MvV10" from the
// records of kinds 11, 51 and 61) and adds its run-up level under the machine unit.
//
// The .VIB header counts exactly the signal channel blocks that follow it, and the tacho block is
// always written (zero speeds when the record has no tacho channel), so a reader can walk it.
#include "IMPORT/convert/Converter.h"

#include <QByteArray>

constexpr int kRunUpBlockPSize = 400;
constexpr int kRunUpBlockQSize = 1260;
constexpr int kRunUpMaxPoints = 3001;         // table length of the nine-channel records
constexpr int kRunUpBlockRSize = 7;
constexpr int kRunUpChannelBlockSize = 4937;
constexpr int kRunUpRev1MaxPoints = 305;      // points of a channel block of kinds 11, 51, 61
constexpr int kRunUpRev1MaxChannels = 2;
constexpr int kVibHeaderSize = 23;

// The .VIB bytes of a nine-channel run-up record whose 45-byte head was read, the cursor just
// after it; nothing (and why) when its blocks fail their checksums or state more than they hold.
std::optional<QByteArray> BuildOrsel8RunUpVib(TRecordCursor &cursor, std::span<const std::uint8_t> head, QString &why);
// The same for the records of kinds 11, 51 and 61.
std::optional<QByteArray> BuildOrsel2MRev1RunUpVib(TRecordCursor &cursor, std::span<const std::uint8_t> head, QString &why);

// Builds and writes the file into sink.Agregat and adds its level: answer 1 when the file was
// written. A record whose data is wrong answers 0 (kinds 11/51/61 tell the user so); so do a
// machine unit without a free file name (the user is told) and a file that cannot be created.
TConvertResult ImportOrsel8RunUp(TRecordCursor &cursor, std::span<const std::uint8_t> head, TConvertSink &sink);
TConvertResult ImportOrsel2MRev1RunUp(TRecordCursor &cursor, std::span<const std::uint8_t> head, TConvertSink &sink);
