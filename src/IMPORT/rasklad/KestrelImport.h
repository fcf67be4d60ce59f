#pragma once
// Measurements that a Kestrel device leaves on a disk: binary ".msm" files of one measurement of
// several channels (little-endian). Reading is separate from writing: ReadKestMsm decodes what a
// file holds, ConvertMsmFile writes it as a measurement of a machine unit and adds it to the tree.
#include "platform/DateTime.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

class TAgregatDBLevel;

constexpr int kKestHeaderSize = 200;
constexpr int kKestChannelSize = 74;
constexpr int kKestParamEntries = 14;
constexpr int kKestMaxSamples = 10000;

struct TKestMsmHeader {
    std::uint8_t Day = 0, Month = 0, YearByte = 0, Hour = 0, Minute = 0, Second = 0;
    std::uint8_t Alarm = 0;
    struct TParam {
        std::uint8_t Code = 0;
        double Value = 0;  // the 6-byte real of the entry
    };
    std::array<TParam, kKestParamEntries> Params{};

    int Year() const { return YearByte < 70 ? 2000 + YearByte : 1900 + YearByte; }
    // The measurement's moment; false when the bytes form no valid date and time.
    bool Moment(TDateTime &when) const;
    // Measurement state of the alarm class: 0 gives 6, 1 gives 3, anything else 0.
    int State() const { return Alarm == 0 ? 6 : Alarm == 1 ? 3 : 0; }
};

struct TKestMsmChannel {
    std::uint8_t Hour = 0, Minute = 0, Second = 0;
    double Rms = 0, Peak = 0, PhaseOffset = 0, FirstX = 0, LastX = 0, StepX = 0;
    std::uint32_t DataOffset = 0;
    std::uint16_t DataSize = 0;  // 0: not measured
    std::uint8_t Flags = 0, Kind = 0, Units = 0;
    double Scale = 0;

    std::int32_t SignalType() const { return Kind == 1 ? 2 : Kind == 3 ? 128 : Kind == 4 ? 64 : 4; }
    std::int32_t UnitsCode() const { return Units == 2 ? 2 : Units == 3 ? 1 : 4; }
    // Points the data block holds by its size (harmonics: 24 bytes a point, others 2).
    int StatedCount() const { return SignalType() == 64 ? DataSize / 24 : DataSize / 2; }
    // Decoded samples (at most kKestMaxSamples points; harmonics four values a point).
    std::vector<double> Samples;
    bool Complete = false;  // the record and its data block lie within the file
};

struct TKestMsm {
    TKestMsmHeader Header;
    std::vector<TKestMsmChannel> Channels;  // one per channel asked for, in channel order
};

// Reads size bytes at offset; fewer (or none) where the source ends.
using TKestReadAt = std::function<QByteArray(std::int64_t offset, std::int64_t size)>;

bool ReadKestMsmHeader(const QByteArray &bytes, TKestMsmHeader &header);
// The header and the first channelCount channel records with their data. False when the file is
// shorter than its header. A record or data block that does not lie within the file leaves its
// channel incomplete (not written).
bool ReadKestMsm(const TKestReadAt &read, int channelCount, TKestMsm &msm);

// The list text of a file ("Замер от <date> в <time>"); empty when its header cannot be read or
// holds no valid date and time.
QString KestMsmListText(const QString &path);

enum class TKestResult { Written, CreateFailed, Duplicate, Failed };
// Writes the file as a measurement of the machine unit and adds it to the tree. progress gets
// 0..100 after each channel. A measurement the unit already has is not kept (Duplicate).
TKestResult ConvertMsmFile(TAgregatDBLevel *agregat, const QString &path, const std::function<void(int)> &progress = {});
