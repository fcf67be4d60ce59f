#pragma once
// A simulated old analyser on a pseudo-terminal, written from the analyser's command and reply
// tables: it answers the 10-byte test and block-read commands with the handshake reply, the
// 100-byte header block and 1026-byte data blocks closed by the device's sum. Faults are
// injected per measurement and for the line speed.
#include <QByteArray>
#include <QString>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace linksim {

struct AnalyserMeasurement {
    QByteArray header;               // 98 bytes; the mark 213 and the sum are added
    std::vector<QByteArray> blocks;  // data blocks by number from 0 (1024 bytes each)
};

struct AnalyserFaults {
    bool onlySlow = false;           // answers only at 38400 baud without parity
    bool silent = false;             // answers nothing
    int badSumReplies = 0;           // the next N block replies carry a wrong sum
    std::map<int, int> damagedBlocks; // block number -> replies still with a wrong sum (-1: always)
};

class SimAnalyser {
public:
    explicit SimAnalyser(const char (&handshake)[6]);
    ~SimAnalyser();
    QString SlavePath() const { return slavePath_; }
    bool Ok() const { return master_ >= 0; }

    void SetMeasurement(int number, const AnalyserMeasurement &m);
    void SetFaults(const AnalyserFaults &f);
    // Block reads seen, as (measurement, block).
    std::vector<std::pair<int, int>> Reads() const;

private:
    void Run();
    QByteArray Answer(const QByteArray &command);
    bool LineIsSlow() const;
    QByteArray handshake_;
    mutable std::mutex mutex_;
    std::map<int, AnalyserMeasurement> measurements_;
    AnalyserFaults faults_;
    std::vector<std::pair<int, int>> reads_;
    int master_ = -1;
    int slave_ = -1;
    std::atomic<bool> stop_{false};
    QString slavePath_;
    std::thread thread_;
};

// A header with the fields the tests set (little-endian, offsets of the header table).
QByteArray AnalyserHeader(std::uint8_t channelFlags, std::uint8_t kind, std::uint8_t quantity, std::uint16_t samples,
                          float step, float scale1, float scale2, std::uint16_t firstBlock, std::uint16_t blockCount);

}  // namespace linksim
