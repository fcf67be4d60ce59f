#pragma once
// The Lomex records (device kind 210): one signal per record, a time signal (plain or
// run-length packed) or a spectrum, in a fixed 4968-byte block behind a 26-byte header.
#include "IMPORT/convert/Converter.h"

constexpr int kLomexHeaderSize = 26;
constexpr int kLomexBlockSize = 4968;
constexpr int kLomexTimeWords = 2048;
constexpr int kLomexSpectrumLines = 400;
// A packed signal may expand to far more samples than its words; more than this are refused.
constexpr std::int64_t kLomexMaxPackedSamples = 4 * 1024 * 1024;

TConvertResult ImportLomexFile(const TConvertInput &input, TConvertSink &sink);
TConvertResult ImportLomexRecords(std::span<const std::uint8_t> bytes, std::size_t base, TImportZamerList &list,
                                  const QString &title = {});
QString LomexRecordTitle(const TImportZamer &r, std::int32_t recordNumber);
