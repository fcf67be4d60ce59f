#pragma once
// The nine-channel records of device kind 70 (Orsel 8): the 45-byte head, 16 bytes, a channel
// table of nine 116-byte entries (channel 0 the tacho marks, 1 to 8 the signals or spectra) and
// the active channels' 16-bit samples in channel order. Head ID 12: a run-up record (RunUp.h).
#include "IMPORT/convert/Converter.h"

constexpr int kOrsel8GapSize = 16;
constexpr int kOrsel8TableSize = 1228;
constexpr int kOrsel8Channels = 9;
constexpr int kOrsel8MaxChannelBytes = 131072;  // 65536 samples per channel

TConvertResult ImportOrsel8File(const TConvertInput &input, TConvertSink &sink);

// The record of channel 0..8 (untitled), its data read from the cursor; none for a channel
// number outside 0..8 or data that is refused (failure, when given, says why). The cursor moves
// past the channel's data whenever that lies inside the record.
TImportZamerPtr ImportOrsel8Channel(TRecordCursor &cursor, std::span<const std::uint8_t> head,
                                    std::span<const std::uint8_t> gap, int channel, std::span<const std::uint8_t> table,
                                    QString *failure = nullptr);
