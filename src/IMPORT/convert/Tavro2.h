#pragma once
// The Tavro-2 records (device kind 230): a 100-byte header, a 1920-byte configuration block of
// three channels with two signal entries each, and the channels' 32-bit float samples one
// after the other.
#include "IMPORT/convert/Converter.h"

#include <functional>

constexpr int kScopeHeaderSize = 100;      // the header the Tavro-2 and Norda Scope-2 share
constexpr int kTavro2ConfigSize = 1920;
constexpr int kTavro2Channels = 3;
constexpr std::int64_t kTavro2MaxData = 6291456;

TConvertResult ImportTavro2File(const TConvertInput &input, TConvertSink &sink);
// The record that starts at base of bytes: its records appended to list, titled with title when
// it is not empty. Answer 1 when at least one record was added.
TConvertResult ImportTavro2Records(std::span<const std::uint8_t> bytes, std::size_t base, TImportZamerList &list,
                                   const QString &title = {});
// "Вход 1   №005 в 10:20:30 от 01.02.2024 [...]", or the mark channel's title.
QString Tavro2RecordTitle(const TImportZamer &r, int channel, std::int32_t recordNumber);

// The header fields both families read: the record number and the two sizes that follow it.
struct TScopeHeader {
    std::int32_t Number = 0;
    std::span<const std::uint8_t> Config;  // the configuration block as stated
    std::span<const std::uint8_t> Data;    // the sample data, as far as stated, the limit and the record allow
};
// Nothing (and why) when the header or the configuration block is not in the bytes.
std::optional<TScopeHeader> ReadScopeHeader(std::span<const std::uint8_t> bytes, std::size_t base, std::int64_t dataLimit,
                                            QString &why);
// The configuration block's own sum (its two sum bytes taken as zero) matches the one stored.
bool ScopeConfigSumMatches(std::span<const std::uint8_t> config, int checksumAt);
// A channel's stated samples (pairs: two values each) lie within the values left from at; else a
// note names the channel and false is answered.
bool ScopeChannelFits(TConvertResult &result, int channel, std::int32_t count, std::int32_t size, std::size_t at,
                      std::size_t values, bool pairs);
// Finishes a channel's record (peak, time of the device, then the title, which shows that time)
// and adds it to list.
void AddScopeRecord(TConvertResult &result, TImportZamerList &list, TImportZamerPtr r, std::uint32_t deviceTime,
                    const std::function<QString(const TImportZamer &)> &title);
// Answer 1 once a channel became a record, else the reason.
void FinishScopeResult(TConvertResult &result);
