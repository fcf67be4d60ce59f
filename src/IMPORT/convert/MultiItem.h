#pragma once
// The multi-item record of the later instruments (device kinds 12, 20, 71 and 140): a 28-byte
// file header, a chain of 16-byte item headers, and per signal item a 192-byte signal header
// whose 16-bit samples lie elsewhere in the record.
#include "IMPORT/convert/Converter.h"

constexpr int kMultiItemFileHeaderSize = 28;
constexpr int kRecordItemHeaderSize = 16;
constexpr int kSignalItemHeaderSize = 192;
constexpr int kInfoItemSize = 176;

// Item types of the chain.
enum : std::uint16_t { kItemInfo = 1, kItemSignal = 2, kItemSyncSignal = 4 };
// Group modes of a synchronous signal item.
enum : std::uint16_t { kGroupWithMarks = 1024, kGroupThreeItems = 512 };

// The converter of the four kinds: every signal item of the chain becomes a record.
TConvertResult ImportOrsel2MFile(const TConvertInput &input, TConvertSink &sink);

// The record of one type-2 item of a record that starts at record.data() (all offsets of the
// record relative to it), untitled; none for items of other types or an item the record cannot
// hold (then failure, when given, says why).
TImportZamerPtr ImportOrsel2MChannel(std::span<const std::uint8_t> record, std::span<const std::uint8_t> itemHeader,
                                     QString *failure = nullptr);
