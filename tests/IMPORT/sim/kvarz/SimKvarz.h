#pragma once
// A simulated Kvarz collector on the master side of a pseudo-terminal, for the tests and for
// trying the exchange windows by hand. It drives the exchange as the device does: the hello and
// the clock request, then the upload's requests or the download's offers, written here from the
// packet tables apart from the program's link code. Its choices where the device side is open:
// the hello is the 4-byte header 0x8F, 0, 0, 0; requests carry no payload; offers and end markers
// carry a 2-byte payload (the key), so the computer's 6-byte echo acknowledgements are whole
// packets, which it reads as such; the clock answer is read with its length bytes 0x00 0x04.
#include <QByteArray>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kvsim {

struct TPacket {
    std::uint8_t Type = 0;
    QByteArray Payload;
    bool SumOk = true;
};

struct TSimMeasurement {
    std::uint8_t Kind = 5, Units = 2, AmplitudeMode = 1, OrderFlag = 0;
    int CountField = -1;  // -1: the number of values
    float VelocityScale = 2.5f, SampleFactor = 0.01f, Rpm = 1500, Span = 1000;
    std::uint32_t Time = 0;
    std::vector<std::int16_t> Values;
    int BlockValues = 100;  // values per data block
    bool EndInsideData = false;  // sends the end of the exchange after the first block
    bool SilentInsideData = false;  // says nothing more after the first block (a stalled line)
    bool BadSumInsideData = false;  // the second block goes out with a wrong sum, then silence
};
struct TSimPoint {
    std::vector<TSimMeasurement> Measurements;
};
struct TSimMachine {
    std::uint16_t Key = 0;
    std::vector<TSimPoint> Points;
};

struct TSimKvarzFaults {
    bool Silent = false;
    int NoiseBeforeHello = 0;   // bytes of noise before the hello
    int SpeedCode = -1;         // a speed request right after the handshake
    bool ClockMidDownload = false;  // a second clock request before the first machine
    bool KeylessMachineOffer = false;  // after the machines, a machine offer without its key
};

class SimKvarz {
public:
    SimKvarz();
    ~SimKvarz();
    bool Ok() const { return master_ >= 0; }
    QString SlavePath() const { return slavePath_; }

    TSimKvarzFaults Faults;
    // Download: the route keys offered in turn, the parent keys, the machines.
    std::vector<std::uint16_t> RouteOffers;
    std::vector<std::uint16_t> ParentOffers;
    std::vector<TSimMachine> Machines;
    QByteArray DeviceSettings = QByteArray("KVARZ-SET-01\x07", 13);

    void StartUpload();
    void StartDownload();
    void Stop();

    // What the computer sent, in order; the clock times it gave; the speed codes it answered.
    std::vector<TPacket> Answers() const;
    std::vector<std::uint32_t> Clocks() const;
    std::vector<int> SpeedAnswers() const;
    std::vector<std::uint16_t> Accepted() const;  // machine keys the computer took
    bool Finished() const { return finished_; }

private:
    void Serve(bool upload);
    bool Handshake();
    void Upload();
    void Download();
    void Send(std::uint8_t type, const QByteArray &payload, bool badSum = false);
    bool ReadAnswer(TPacket &p, int timeoutMs = 5000);
    bool ReadN(std::uint8_t *b, int n, int timeoutMs);
    // Sends an offer and tells whether the computer echoed its key back.
    bool Offer(std::uint8_t type, std::uint16_t key, std::uint8_t answerType);
    QByteArray Header(const TSimMeasurement &m) const;

    int master_ = -1;
    int slave_ = -1;
    QString slavePath_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> finished_{false};
    mutable std::mutex mutex_;
    std::vector<TPacket> answers_;
    std::vector<std::uint32_t> clocks_;
    std::vector<int> speeds_;
    std::vector<std::uint16_t> accepted_;
};

QByteArray Key(std::uint16_t key);

}  // namespace kvsim
