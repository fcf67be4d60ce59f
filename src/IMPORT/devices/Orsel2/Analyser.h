#pragma once
// The old Orsel-2 analyser over a serial line: its own 10-byte commands (handshake text,
// operation, measurement and block numbers), a 100-byte header block and 1026-byte data blocks
// closed by the link checksum. A measurement becomes two imported records, one per channel.
// This Orsel2 is the portable analyser of that name, not the field balancing of src/Orsel2.
#include "IMPORT/link/ImportZamer.h"

#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

constexpr char kAnalyserHandshake[5] = {'O', 'R', 'S', 'L', '2'};
constexpr int kAnalyserCommandSize = 10;
constexpr int kAnalyserTestReplySize = 10;
constexpr int kAnalyserHeaderReplySize = 100;
constexpr int kAnalyserDataReplySize = 1026;
constexpr std::uint16_t kAnalyserHeaderBlock = 255;
constexpr std::uint8_t kAnalyserHeaderMark = 213;
constexpr std::uint8_t kAnalyserTestAnswer = 4;
constexpr int kAnalyserAttempts = 5;
constexpr int kAnalyserTimeSamples = 512, kAnalyserSpectrumSamples = 400;
enum TAnalyserOperation : std::uint8_t { aoTest = 1, aoReadBlock = 2 };

using TAnalyserCommand = std::array<std::uint8_t, kAnalyserCommandSize>;
TAnalyserCommand MakeAnalyserCommand(TAnalyserOperation op, std::uint16_t measurement, std::uint16_t block);
// The last two bytes of a block reply are the link checksum of the others (little-endian).
bool AnalyserReplyChecksumOk(const std::uint8_t *reply, int length);

// The serial line to the analyser (termios). Fast: 115200 baud, even parity; slow: 38400, none.
class TAnalyserSerial {
public:
    ~TAnalyserSerial() { Close(); }
    bool Open(const QString &path, bool fast);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    void Purge();
    bool Write(const std::uint8_t *data, int size);
    // Until the output is sent / n bytes wait; false after 5 * n + 100 ms or on a stop.
    bool WaitSent(int n);
    bool WaitInput(int n);
    bool Read(std::uint8_t *to, int size);

private:
    int fd_ = -1;
};

enum TAnalyserReadResult : std::int32_t { arOk = 0, arNoReply = 1, arBadHeader = 2, arStopped = 3 };

class TAnalyser {
public:
    explicit TAnalyser(TAnalyserSerial &serial) : serial_(serial) {}
    // Up to five attempts, 100 ms apart.
    bool Test();
    TAnalyserReadResult ReadBlock(std::uint16_t measurement, std::uint16_t block, std::vector<std::uint8_t> &reply);
    TAnalyserReadResult ReadBlockRetry(std::uint16_t measurement, std::uint16_t block, std::vector<std::uint8_t> &reply);
    // Fills c1 and c2 (channel 1 and 2); a channel whose blocks could not be read has no samples.
    TAnalyserReadResult ReadMeasurement(std::uint16_t measurement, TImportZamer &c1, TImportZamer &c2);

private:
    bool ReadSamples(std::uint16_t measurement, TImportZamer &record, int first, int count, double scale);
    TAnalyserSerial &serial_;
    bool spectrum_ = false;
};

// What the import asks the user: an error to show, and a question answered yes or no.
struct TAnalyserQuestions {
    std::function<void(const QString &text)> error;
    std::function<bool(const QString &text)> retry;
    std::function<void(int percent)> progress;  // the part of the range done, before each measurement
};

// Reads measurements from..to from the analyser on the serial port into list (two records per
// measurement, the channels without samples dropped). 1 when the range was read, 0 when it was
// refused, the port failed or the user gave up (the list keeps what was read).
std::int32_t AnalyserImport(const QString &portPath, int from, int to, TImportZamerList &list,
                            const TAnalyserQuestions &questions);
