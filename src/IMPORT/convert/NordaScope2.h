#pragma once
// The Norda Scope-2 records (device kind 220): the 100-byte header of the Tavro-2, a 348-byte
// configuration block of four channels, and the channels' signed 32-bit samples one after the
// other, the whole data covered by a checksum.
#include "IMPORT/convert/Converter.h"

constexpr int kNordaConfigSize = 348;
constexpr int kNordaChannels = 4;
constexpr std::int64_t kNordaMaxData = 131072;

TConvertResult ImportNordaScope2File(const TConvertInput &input, TConvertSink &sink);
TConvertResult ImportNordaScope2Records(std::span<const std::uint8_t> bytes, std::size_t base, TImportZamerList &list,
                                        const QString &title = {});
QString NordaScope2RecordTitle(const TImportZamer &r, std::int32_t recordNumber);
