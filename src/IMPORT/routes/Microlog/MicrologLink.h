#pragma once
// The Microlog collectors' link: typed messages over a serial line at 38400 baud, each cut into
// frames of at most 1024 data bytes. A frame is offered with ENQ and sent after the peer's ACK:
// SOH, a 12-character hexadecimal header (sequence, further frames, type, flag, length high and
// low), the data and an additive checksum. One sequence counter serves both directions for the
// whole connection. Every wait sleeps and serves the event loop so that Stop can be pressed.
#include "IMPORT/routes/common/ComPort.h"

#include <QByteArray>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace microlog {

constexpr std::uint8_t SOH = 0x01, ENQ = 0x05, ACK = 0x06, DC1 = 0x11, DC2 = 0x12, NAK = 0x15, CAN = 0x18;
constexpr int kBaud = 38400;
constexpr int kMaxFrameData = 1024;
constexpr int kHeaderChars = 12;
// Failed attempts (no answer, NAK, a bad frame) after which a frame is given up.
constexpr int kFrameAttempts = 25;
// ENQ offers the peer answers with some other byte than ACK, DC1 or silence; these are not
// counted as failed attempts, so they get a bound of their own.
constexpr int kUncountedAnswers = 200;
constexpr int kHelloAttempts = 10;

// Message types the exchanges use.
enum : int {
    mtHello = 0, mtPoint = 4, mtStatus = 16, mtScalars = 18, mtReading = 19, mtMachine = 22,
    mtMachineEnd = 23, mtDirRequest = 29, mtDirEntry = 30, mtSelectRoute = 31, mtBaseRoute = 32,
    mtBegin = 33, mtPointParams = 35, mtFont = 39
};

// The shared sequence counter: the next number (1..255, 255 is followed by 1) and the last used.
struct TSequence {
    std::uint8_t Next = 1;
    std::uint8_t Last = 0;
    void Reset() { Next = 1; Last = 0; }
    void Advance()
    {
        Last = Next;
        Next = Next == 255 ? 1 : std::uint8_t(Next + 1);
    }
};

struct TFrameHeader {
    int Sequence = 0;
    int Further = 0;
    int Type = 0;
    int Flag = 0;
    int Length = 0;
};

// The value of one header digit: 0-9 and A-F; any other character (lower case too) counts as 0.
int HexDigitValue(std::uint8_t c);
TFrameHeader DecodeHeader(const std::uint8_t *header12);
// The frame after SOH: 12 header characters, the data and the checksum.
std::vector<std::uint8_t> BuildFrame(std::uint8_t sequence, int further, int type, std::span<const std::uint8_t> data);
std::uint8_t FrameChecksum(std::span<const std::uint8_t> headerAndData);
// The data lengths and further-frame fields of the frames of a message of length bytes.
// The field of a frame sent with r bytes to go is r / 1024 (rounded down) in the frames before
// the last and 0 in the last one. A message of 2048 bytes thus carries 2 and then 0, which is not
// the count of frames still to come; the collector is known to take these fields as they are, so
// they are sent so and not "corrected".
struct TFramePlan {
    int Length;
    int Further;
};
std::vector<TFramePlan> PlanFrames(int length);

// The 32-byte key of a directory entry.
using TDirKey = std::array<std::uint8_t, 32>;

// A directory entry handed out by DirEntry.
struct TDirEntry {
    TDirKey Key{};
    QByteArray Name;  // device bytes, cut to the asked capacity
    std::int32_t RouteId() const;
    std::int16_t EntryKind() const;
    std::int16_t Marker() const;
};

constexpr int kDirEntryMax = 113;
constexpr int kDirRequestSize = 36;
constexpr std::int16_t kDirFirst = -3, kDirNext = 336, kDirNextAfterKind2 = 333;

// The 36-byte directory request.
std::array<std::uint8_t, kDirRequestSize> DirRequest(std::int16_t code, const TDirKey &previous, std::uint16_t listWord);
// The 20-byte route selection.
std::array<std::uint8_t, 20> SelectRouteRequest(std::int32_t routeId);
// The port of a port number: 1, 3 and 4 select that port, any other COM2.
int PortOfNumber(int portNumber);

class TMicrologLink {
public:
    // Opens the port at 38400 baud, 8N1 with no flow control and resets the sequence counter;
    // false when it cannot be opened (the caller tells the user).
    bool Open(int portNumber);
    void Close();
    bool IsOpen() const { return port_.IsOpen(); }
    const TComLineSettings &Settings() const { return port_.Settings(); }
    TSequence &Sequence() { return sequence_; }

    // Sends a message frame by frame; false as soon as one frame fails.
    bool SendMessage(std::span<const std::uint8_t> data, int type);
    // Receives frames until one with further-frames 0; their data are appended and cut at the
    // capacity. False when a frame fails.
    bool ReceiveMessage(std::uint8_t *buffer, int capacity, int &length, int &type);
    // The empty type-0 message, up to ten times 100 ms apart, until one is delivered.
    bool Hello();
    bool SendStatus(std::int16_t word0, std::int16_t word1);
    // Receives an answer and tells whether it is a status message with word 0 = 0.
    bool ReceiveStatusOk();
    // A message and its status answer: true when the device answered status 0.
    bool Request(std::span<const std::uint8_t> data, int type);
    // One directory step: found tells whether the device had an entry; false when the exchange failed.
    bool DirEntry(std::int16_t code, const TDirKey &previous, std::uint16_t listWord, int nameCapacity, TDirEntry &entry, bool &found);
    bool SelectRoute(std::int32_t routeId);

private:
    bool SendFrame(int further, int type, std::span<const std::uint8_t> data);
    bool ReceiveFrame(std::vector<std::uint8_t> &data, TFrameHeader &header);
    bool SendControl(std::uint8_t byte);
    bool WriteAll(const std::uint8_t *data, int count);
    // One byte within the input wait of one byte; -1 when none came.
    int ReadByte();
    // count bytes within the input wait of count bytes.
    bool ReadExactly(std::uint8_t *buffer, int count);
    void WaitDrained(int bytes);
    void PurgeOutput();

    TComPort port_;
    TSequence sequence_;
};

}  // namespace microlog
