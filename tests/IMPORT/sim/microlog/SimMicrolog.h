#pragma once
// A simulated Microlog collector on the master side of a pseudo-terminal, for the tests and for
// trying the exchange windows by hand. Its framing is written here from the link's byte tables,
// apart from the program's link code. It answers every message but the empty type 0 with a
// status message (a directory request with a status and, when there is one, the entry; the
// entry itself gets no status back), takes a route upload, and hands out the readings of the
// route selected. Faults are injected through TSimMicrologFaults.
#include <QByteArray>
#include <QString>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace mlsim {

struct TMessage {
    int Type = 0;
    QByteArray Data;
};

// A frame as the simulator received it (after SOH): its header fields and data length.
struct TFrameSeen {
    int Sequence = 0, Further = 0, Type = 0, Flag = 0, Length = 0;
};

// One reading of a simulated route.
struct TSimReading {
    QByteArray PointName;       // device bytes
    std::int16_t UnitsCodeA = 2;
    bool SendOverall = true;
    float Overall = 1.5f;
    std::int16_t Kind = 0;      // 0 spectrum, 3 time signal
    std::int16_t NotImported = 0;
    std::uint32_t Seconds = 86400;
    float Scale = 0.01f, Offset = 0.0f, XStart = 0.0f, XEnd = 1000.0f;
    std::vector<std::int16_t> Values;
    int CountField = -1;         // the count sent; -1: the number of values
};

struct TSimRoute {
    QByteArray Name;  // device bytes
    std::int32_t Id = 0;
    std::int16_t EntryKind = 0;
    std::int16_t Marker = 0;
    std::vector<TSimReading> Readings;
};

struct TSimMicrologFaults {
    bool Silent = false;          // never answers
    int NakFrames = 0;            // the first frames received are answered NAK
    int ExtraEnqAnswer = 0;       // the first ENQs are answered with DC1 (flow request) before ACK
    bool RepeatFrame = false;     // its second frame is sent again with the same number
    int RefuseType = -1;          // a message of this type gets status 1
    int RefuseAfter = 0;          // ... only from its (RefuseAfter + 1)-th occurrence
    bool DropAnswersAfterSelect = false;  // stops answering after the route selection
    int SilentType = -1;          // a message of this type is taken but gets no answer
};

class SimMicrolog {
public:
    SimMicrolog();
    ~SimMicrolog();
    bool Ok() const { return master_ >= 0; }
    QString SlavePath() const { return slavePath_; }

    // Set before the program connects.
    TSimMicrologFaults Faults;
    std::vector<TSimRoute> Routes;
    std::int32_t BaseEntryId = 500;  // the id in the first directory entry when no route is held

    void Start();
    void Stop();

    // What it received, in order (messages complete, frames one by one).
    std::vector<TMessage> Messages() const;
    std::vector<TFrameSeen> Frames() const;
    std::vector<int> DirCodes() const;
    int CancelsSeen() const { return cancels_; }

private:
    void Run();
    int ReadByte(int timeoutMs);
    bool ReadN(std::uint8_t *b, int n, int timeoutMs);
    void WriteBytes(const std::uint8_t *b, int n);
    bool ReceiveFrame(int firstByte, TFrameSeen &h, QByteArray &data);
    bool SendFrame(int further, int type, const QByteArray &data, bool repeat);
    bool SendMessage(int type, const QByteArray &data);
    bool ReceiveAnswer(TMessage &m, int timeoutMs);
    bool TakeCrossingOffer();
    void Handle(const TMessage &m);
    void SendStatus(int w0);
    void ServeRoute(const TSimRoute &route);
    QByteArray Entry(const TSimRoute &route) const;

    int master_ = -1;
    int slave_ = -1;
    QString slavePath_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::uint8_t next_ = 1;
    int framesIn_ = 0;
    int framesOut_ = 0;
    int enqs_ = 0;
    std::atomic<int> cancels_{0};
    bool mute_ = false;
    bool cancelled_ = false;
    int lastSeq_ = -1;
    int lastType_ = -1;
    QByteArray lastData_;
    std::vector<int> typeCount_ = std::vector<int>(256, 0);
    mutable std::mutex mutex_;
    std::vector<TMessage> messages_;
    std::vector<TFrameSeen> frames_;
    std::vector<int> dirCodes_;
    TMessage partial_;
};

// A reading message (type 19) as the collector lays it out.
QByteArray ReadingMessage(const TSimReading &r);
// A point header (type 4) of 189 bytes.
QByteArray PointHeaderMessage(const TSimReading &r);

}  // namespace mlsim
