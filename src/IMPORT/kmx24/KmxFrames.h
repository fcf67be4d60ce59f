#pragma once
// The Kmx-24 recorder's frames and records, without any port: the 58-byte frame (a 10-byte
// prefix and the 48-byte header, then in a reply the data bytes the header announces), the
// stored record of 6520 bytes (record kinds 5 and 6) and the current record's table of 984 bytes
// with one sample buffer per channel (kind 7). Everything a reply announces is checked here
// against the limits below before it is used.
#include "platform/DateTime.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <vector>

constexpr int kKmxFrameSize = 58;
constexpr int kKmxPrefixSize = 10;
constexpr int kKmxHeaderSize = 48;
constexpr int kKmxMaxData = 1024;      // data bytes of one reply
constexpr int kKmxMaxList = 1024;      // records of one list
constexpr int kKmxStoredSize = 6520;   // a stored record (kinds 5 and 6)
constexpr int kKmxTableSize = 984;     // the table of a current record (kind 7)
constexpr int kKmxSampleBuffer = 4096; // the samples of one channel of a current record
constexpr int kKmxChannels = 20;
constexpr int kKmxStoredMaxSamples = 128;
constexpr int kKmxCurrentMaxSamples = 2048;
constexpr int kKmxDefaultTcpPort = 502;
constexpr int kKmxBaud = 115200;

enum TKmxKind : std::uint32_t { kmxStoredA = 5, kmxStoredB = 6, kmxCurrent = 7 };
enum TKmxStatus : std::uint32_t { kmxRefused = 2, kmxEnd = 3 };

// The header's fields (little-endian 32-bit words at 12, 16, 20, 24, 36, 40 and 44).
struct TKmxHeader {
    std::uint32_t Command = 0;
    std::uint32_t Part = 0;
    std::uint32_t Time = 0;  // the cursor of a request, the record's time of a reply
    std::uint32_t Block = 0;
    std::uint32_t Status = 0;
    std::uint32_t DataLength = 0;
    std::uint32_t BlockCount = 0;

    static TKmxHeader FromBytes(const std::uint8_t *bytes48);
    std::array<std::uint8_t, kKmxHeaderSize> ToBytes() const;  // with the "KMX100" mark
};

// The request frame to a device address.
std::array<std::uint8_t, kKmxFrameSize> MakeKmxRequest(std::uint8_t address, const TKmxHeader &header);

enum class TKmxReplyCheck {
    Ok,
    WrongAddress,
    WrongMark,       // not "H" at 7, or not "KMX100" and NUL
    Refused,         // status 2
    WrongBlock,      // not the block asked for
    DataTooLong,     // announces more than kKmxMaxData bytes
};
// Checks the 58 bytes of a reply to the request for block `block`; header gets its fields.
TKmxReplyCheck CheckKmxReply(const std::uint8_t *frame58, std::uint8_t address, std::uint32_t block, TKmxHeader &header);
QString KmxReplyCheckText(TKmxReplyCheck check);

// Seconds of the recorder into a date-time: day 0 is 31 December 1999.
TDateTime KmxSecondsToDateTime(std::uint32_t seconds);

// One measured channel of a record, its samples already scaled.
struct TKmxChannel {
    int Number = 0;  // 1..20
    std::int16_t SignalType = 0;
    std::int32_t Units = 0;
    double StepMs = 0;
    double Rms = 0;
    int AlarmClass = 0;  // current records only
    std::vector<double> Samples;
};

struct TKmxRecord {
    std::uint32_t Time = 0;
    bool HasMeasurement = true;
    int AlarmClass = 0;  // the largest of the record
    double Value = 0;    // technological parameter 70
    std::vector<TKmxChannel> Channels;
    bool Current = false;
};

// The measurement state of an alarm class: 2 gives 6, 1 gives 3, other 0.
int KmxAlarmState(int alarmClass);

// The checksum of a stored record: the word at 6516 against the sum of the record with that word 0.
bool KmxStoredChecksumOk(const QByteArray &record);
// Decodes a stored record (kKmxStoredSize bytes). False with a reason for a sample count above
// kKmxStoredMaxSamples or a record of the wrong size.
bool DecodeKmxStoredRecord(const QByteArray &record, TKmxRecord &out, QString &error);

// The current table: the measured descriptors and their sample counts.
struct TKmxTableChannel {
    int Number = 0;
    int AlarmClass = 0;
    std::int32_t Units = 0;
    double Rms = 0;
    double StepMs = 0;
    int Count = 0;
    double Scale = 0;
};
struct TKmxCurrentTable {
    std::uint32_t Time = 0;
    double Value = 0;
    std::vector<TKmxTableChannel> Channels;  // measured ones only
};
// False with a reason for a sample count above kKmxCurrentMaxSamples or a table of the wrong size.
bool DecodeKmxCurrentTable(const QByteArray &table, TKmxCurrentTable &out, QString &error);
// The record of a table and the sample buffers of its measured channels (in table order).
bool MakeKmxCurrentRecord(const TKmxCurrentTable &table, const std::vector<QByteArray> &samples, TKmxRecord &out, QString &error);
