#pragma once
// The imported measurement record: one measured signal (one channel of one device measurement)
// as every converter, the old analyser import and the dump readers hand it to the layout import.
// The record owns its samples and its attachment copies; whoever holds the pointer owns the
// record, so nothing is freed by hand.
#include "platform/DateTime.h"

#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

// An extra data block carried with a channel (tag 14: the phase calibration block).
struct TImportZamerBlock {
    std::int16_t Tag = 0;  // 0: free entry
    std::vector<std::uint8_t> Data;
    std::int32_t Size() const { return std::int32_t(Data.size()); }
};

constexpr int kImportZamerBlocks = 10;
constexpr int kImportZamerTitleMax = 255;
constexpr std::int16_t kImportZamerPhaseCalibrationTag = 14;

struct TImportZamer {
    QString Title;                 // at most kImportZamerTitleMax characters (SetTitle cuts)
    std::int32_t SignalType = 0;   // 2 time signal, 4 FFT spectrum, ...
    std::int32_t Units = 0;        // 1 displacement, 2 velocity, 4 acceleration, ...
    std::int32_t Flags = 0;        // bit 0 amplitude/phase pairs, bit 1 synchronous with a tacho mark
    std::int32_t SampleCount = 0;
    double Rms = 0;                // 0: the layout import computes it
    double PhaseOffset = 0;
    double Peak = 0;
    double FirstX = 0;
    double StepX = 0;
    double LastX = 0;
    std::uint16_t Day = 0, Month = 0, Year = 0;
    std::uint16_t Hour = 0, Minute = 0, Second = 0;
    std::uint8_t Tacho = 0;
    std::vector<double> Samples;   // empty until AllocImportZamerSamples
    std::array<TImportZamerBlock, kImportZamerBlocks> Attachments{};

    std::int32_t SampleBytes() const { return std::int32_t(Samples.size() * sizeof(double)); }
    void SetTitle(const QString &title) { Title = title.left(kImportZamerTitleMax); }
};

constexpr std::int32_t kImportZamerFlagPairs = 1;
constexpr std::int32_t kImportZamerFlagTacho = 2;

using TImportZamerPtr = std::unique_ptr<TImportZamer>;
using TImportZamerList = std::vector<TImportZamerPtr>;

// A new record, all fields zero.
TImportZamerPtr NewImportZamer();
// Frees the record with its data and leaves the pointer empty.
void FreeImportZamer(TImportZamerPtr &record);
// SampleCount zero samples (SampleCount must be set first; a negative count gives none).
void AllocImportZamerSamples(TImportZamer &record);
// Frees the attachments and the samples; the record stays.
void FreeImportZamerData(TImportZamer &record);
// A private copy of size bytes in the first free attachment; nothing when all ten are taken,
// for tag 0 or for a negative size.
void AddImportZamerBlock(TImportZamer &record, std::int16_t tag, const void *data, std::int32_t size);
// The first attachment with that tag and its size; none (size unchanged) when there is none.
const std::uint8_t *FindImportZamerBlock(const TImportZamer &record, std::int16_t tag, std::int32_t &size);

// Device time: seconds since 31 December 1999 00:00 (day 1 is 1 January 2000).
struct TLinkDeviceTime {
    std::uint16_t Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
};
TLinkDeviceTime LinkSecondsToDate(std::uint32_t seconds);
TDateTime LinkSecondsToDateTime(std::uint32_t seconds);

// Orders two records by their date and time: -1 a earlier, 0 equal, 1 later; a missing record
// is the moment 0. Throws std::invalid_argument when a present record's date or time is not valid.
std::int32_t CompareImportZamerTime(const TImportZamer *a, const TImportZamer *b);

// The data size of a multi-channel device record: 2 bytes per sample for each channel of the
// mask in byte 0, sample count in bytes 11-12. 0 for a record shorter than its header.
constexpr int kLinkRecordDataHeaderSize = 242;
std::int64_t LinkRecordDataSize(std::span<const std::uint8_t> record);
// The data size of a 1228-byte channel table: the sum of the sizes of its active entries.
constexpr int kLinkChannelsTableSize = 1228;
std::int64_t LinkChannelsDataSize(std::span<const std::uint8_t> table);
