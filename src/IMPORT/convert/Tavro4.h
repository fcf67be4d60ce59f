#pragma once
// The Tavro-4 records (device kinds 240 Tavro-4 and 243 Grelm-3D): a device memory image (9
// bytes, then the container of typed items) holding the configuration of up to 40 channels,
// the date, the time, per-channel data items and phase calibration tables.
#include "IMPORT/convert/Converter.h"

constexpr int kTavro4ImageOffset = 9;
constexpr int kTavro4ConfigSize = 3208;
constexpr int kTavro4Channels = 40;
constexpr int kTavro4PhaseTableSize = 1072;

TConvertResult ImportTavro4File(const TConvertInput &input, TConvertSink &sink);
// The record of size bytes (0: up to the end) at base of bytes. Answer 1 when the container was
// read through, whether or not records were made. recordNumber titles the mark channel.
TConvertResult ImportTavro4Records(std::span<const std::uint8_t> bytes, std::size_t base, std::size_t size,
                                   TImportZamerList &list, const QString &title = {}, std::uint32_t recordNumber = 0);
// "Замер 7 отметчик [...]" with the tacho flag, else "Замер <measurement> #<channel + 1> [...]".
QString Tavro4RecordTitle(const TImportZamer &r, int channel, std::uint32_t recordNumber, std::uint32_t measurementNumber);
