#pragma once
// Records of up to three channels (the third the tacho marks): a 45-byte head, a channel block
// and the channels' 16-bit samples. The 242-byte block of device kinds 11, 51 and 61 and the
// 246-byte block of kind 120. A head with ID 12 announces a run-up/coast-down record (RunUp.h).
#include "IMPORT/convert/Converter.h"

constexpr int kThreeChannelHeadSize = 45;
constexpr int kThreeChannelBlockSize = 242;
constexpr int kOrselSBlockSize = 246;
// Head IDs.
enum : std::uint8_t { kHeadMeasurement = 0, kHeadRunUp = 12 };

// Fields of the 45-byte head, shared with the nine-channel records.
QString HeadNumberText(std::span<const std::uint8_t> head);
void SetHeadDate(TImportZamer &r, std::span<const std::uint8_t> head);

TConvertResult ImportOrsel2MRev1(const TConvertInput &input, TConvertSink &sink);
TConvertResult ImportOrselSFile(const TConvertInput &input, TConvertSink &sink);

// The record of channel 0..2 (untitled), its samples read from the cursor; none when the
// channel's bit is clear or its data is refused (failure, when given, then says why).
TImportZamerPtr ImportOrsel2MRev1Channel(TRecordCursor &cursor, std::span<const std::uint8_t> head,
                                         std::span<const std::uint8_t> block, int channel, QString *failure = nullptr);
TImportZamerPtr ImportOrselSChannel(TRecordCursor &cursor, std::span<const std::uint8_t> head,
                                    std::span<const std::uint8_t> block, int channel, QString *failure = nullptr);
// The byte size of the samples after a 246-byte block: 2 × sample count per set bit of byte 0.
std::int64_t OrselSRecordDataSize(std::span<const std::uint8_t> block);
