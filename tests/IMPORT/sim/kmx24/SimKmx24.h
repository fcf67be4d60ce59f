#pragma once
// A simulated Kmx-24 recorder for the tests, written from the recorder's frame and record tables
// and sharing no code with the workstation's Kmx-24 units: it takes 58-byte requests, answers the
// record lists of kinds 5, 6 and 7 and the blocks of each record, and serves them on loopback TCP
// or on the master side of a pseudo-terminal. Faults are injected through Faults.
#include "IMPORT/sim/SimTransports.h"  // the transports only; the protocol is this file's own

#include <QByteArray>
#include <QString>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace kmxsim {

struct StoredChannel {
    int number = 1;  // 1..20
    std::uint32_t signalType = 2;
    std::uint32_t units = 2;
    float stepMs = 0.5f;
    float scale = 0.01f;
    float rms = 1.25f;
    std::vector<std::int16_t> samples;
    std::uint32_t statedCount = 0xFFFFFFFF;  // the sample count written; all samples when unset
};

struct StoredRecord {
    std::uint32_t kind = 5;
    std::uint32_t time = 0;
    bool measured = true;
    std::uint8_t alarm = 0;
    float value = 0;
    std::vector<StoredChannel> channels;
    bool badChecksum = false;
};

struct CurrentChannel {
    int number = 1;
    std::uint8_t alarm = 0;
    std::uint16_t units = 2;
    float rms = 0;
    float stepMs = 0.25f;
    float scale = 0.001f;
    std::vector<std::int16_t> samples;
    std::uint32_t statedCount = 0xFFFFFFFF;
};

struct CurrentRecord {
    std::uint32_t time = 0;
    float value = 0;
    std::vector<CurrentChannel> channels;
};

struct Faults {
    int silentNext = 0;        // the next N requests get no answer
    int refuseNext = 0;        // the next N requests are answered with status 2
    int wrongAddressNext = 0;  // the next N replies carry another device address
    int wrongBlockNext = 0;    // the next N replies name another block
    int truncateNext = 0;      // the next N replies with data lose their last 7 data bytes
    bool refuseAll = false;
    bool truncateAll = false;
    std::uint32_t announceLength = 0;  // > 0: data replies announce this many bytes
    std::uint32_t announceBlocks = 0;  // > 0: data replies announce this many blocks
    bool endlessList = false;          // list requests never end: each cursor gets a later record
};

class Recorder {
public:
    std::uint8_t address = 1;
    int blockSize = 1000;
    std::vector<StoredRecord> stored;
    std::optional<CurrentRecord> current;
    Faults faults;

    // Takes request bytes, answers with the reply bytes (several frames may come at once).
    QByteArray Feed(const QByteArray &input);
    int Requests() const { return requests_; }
    // The bytes of a record part as the recorder keeps them.
    QByteArray StoredBytes(const StoredRecord &r) const;
    QByteArray TableBytes(const CurrentRecord &r) const;
    QByteArray SampleBytes(const CurrentChannel &c) const;

    std::mutex mutex;  // held by the transports while they feed

private:
    QByteArray Answer(const QByteArray &request);
    QByteArray Reply(std::uint32_t command, std::uint32_t part, std::uint32_t time, std::uint32_t block, std::uint32_t status,
                     const QByteArray &data, std::uint32_t blocks);
    QByteArray pending_;
    int requests_ = 0;
};

// The recorder's answer to the bytes just sent, under its lock (the tests change it meanwhile).
inline linksim::FeedFn RecorderFeed(Recorder &recorder)
{
    return [&recorder](const QByteArray &bytes) {
        std::lock_guard<std::mutex> lock(recorder.mutex);
        return recorder.Feed(bytes);
    };
}

// Serves the recorder to every connection made to 127.0.0.1:Port().
class TcpServer : public linksim::LoopbackListener {
public:
    explicit TcpServer(Recorder &recorder) : LoopbackListener(RecorderFeed(recorder)) {}
};

// Serves the recorder over the master side of a pseudo-terminal; SlavePath() is the serial device.
class PtyServer : public linksim::PtyLine {
public:
    explicit PtyServer(Recorder &recorder) : PtyLine(RecorderFeed(recorder)) {}
};

}  // namespace kmxsim
