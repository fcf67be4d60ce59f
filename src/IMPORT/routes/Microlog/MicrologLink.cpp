/*
 * Carries typed messages over a serial line as numbered, checksummed frames, repeating a frame
 * until it is acknowledged or given up. Outgoing data goes from SendMessage through PlanFrames to
 * SendFrame, which offers, sends and awaits the reply; incoming data climbs from ReceiveFrame,
 * which checks header, checksum and number, to ReceiveMessage, which joins the pieces. Both
 * directions advance the same sequence counter, and a frame given up in either one resets it. Open
 * must succeed first, since messages on a closed port fail at once. LinkStopped ends the retry
 * loops early, so a false result can also mean that the user stopped.
 */
#include "IMPORT/routes/Microlog/MicrologLink.h"

#include "IMPORT/link/Link.h"
#include "IMPORT/link/LinkLog.h"
#include "core/Helpers.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <sys/ioctl.h>
#include <termios.h>

namespace microlog {

namespace {

const char kHex[] = "0123456789ABCDEF";

// Keeps the low 8 bits of the value: 1024 must therefore be split by the caller into 4 and 0,
// giving "04" and "00". The digits are upper case because HexDigitValue reads lower case as 0.
void PutHex(std::vector<std::uint8_t> &out, int value)
{
    out.push_back(std::uint8_t(kHex[(value >> 4) & 0xF]));
    out.push_back(std::uint8_t(kHex[value & 0xF]));
}

// Low byte first and signed: the bytes FD FF give -3.
std::int16_t Word(const std::uint8_t *p) { return std::int16_t(p[0] | (p[1] << 8)); }

void PutWord(std::uint8_t *p, std::int32_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}

void PutInt(std::uint8_t *p, std::int32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = std::uint8_t(std::uint32_t(v) >> (8 * i));
}

}  // namespace

int HexDigitValue(std::uint8_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 0;
}

// Reads 12 characters without a length check, so the caller must have them all. "010010010400"
// gives sequence 1, further 0, type 16, flag 1 and length 4 * 256 + 0 = 1024.
TFrameHeader DecodeHeader(const std::uint8_t *h)
{
    auto pair = [h](int at) { return HexDigitValue(h[at]) * 16 + HexDigitValue(h[at + 1]); };
    TFrameHeader r;
    r.Sequence = pair(0);
    r.Further = pair(2);
    r.Type = pair(4);
    r.Flag = pair(6);
    r.Length = pair(8) * 256 + pair(10);
    return r;
}

// The sum modulo 256: bytes adding up to 300 give 44.
std::uint8_t FrameChecksum(std::span<const std::uint8_t> bytes)
{
    unsigned sum = 0;
    for (std::uint8_t b : bytes)
        sum += b;
    return std::uint8_t(sum);
}

std::vector<std::uint8_t> BuildFrame(std::uint8_t sequence, int further, int type, std::span<const std::uint8_t> data)
{
    std::vector<std::uint8_t> f;
    f.reserve(std::size_t(kHeaderChars) + data.size() + 1);
    PutHex(f, sequence);
    PutHex(f, further);
    PutHex(f, type);
    PutHex(f, 1);
    PutHex(f, int(data.size() >> 8));
    PutHex(f, int(data.size() & 0xFF));
    f.insert(f.end(), data.begin(), data.end());
    // The sum is taken before the byte is appended, so it covers header and data but not itself.
    // SOH is sent separately and is not part of it either.
    f.push_back(FrameChecksum(f));
    return f;
}

// 2500 bytes give the pairs (1024, 2), (1024, 1) and (452, 0). A length of 0 still gives one empty
// frame, which is what lets Hello send a message without data.
std::vector<TFramePlan> PlanFrames(int length)
{
    std::vector<TFramePlan> plan;
    int remaining = std::max(length, 0);
    while (remaining > kMaxFrameData) {
        plan.push_back({kMaxFrameData, remaining / kMaxFrameData});
        remaining -= kMaxFrameData;
    }
    plan.push_back({remaining, 0});
    return plan;
}

std::int32_t TDirEntry::RouteId() const
{
    // The top byte is widened to unsigned before the shift, so an id with its highest bit set does
    // not shift into the sign of an int.
    return std::int32_t(Key[8] | (Key[9] << 8) | (Key[10] << 16) | (std::uint32_t(Key[11]) << 24));
}
std::int16_t TDirEntry::EntryKind() const { return Word(&Key[12]); }
std::int16_t TDirEntry::Marker() const { return Word(&Key[14]); }

// Layout: code in bytes 0-1, the previous entry's key in 2-33, the list word in 34-35, numbers low
// byte first.
std::array<std::uint8_t, kDirRequestSize> DirRequest(std::int16_t code, const TDirKey &previous, std::uint16_t listWord)
{
    std::array<std::uint8_t, kDirRequestSize> r{};
    PutWord(&r[0], code);
    std::memcpy(&r[2], previous.data(), previous.size());
    PutWord(&r[34], listWord);
    return r;
}

// The id fills bytes 0-3 and the five words bytes 4-13; bytes 14-19 stay zero.
std::array<std::uint8_t, 20> SelectRouteRequest(std::int32_t routeId)
{
    std::array<std::uint8_t, 20> r{};
    PutInt(&r[0], routeId);
    const std::int16_t words[] = {1, -3, -3, 0, 0};
    for (int i = 0; i < 5; ++i)
        PutWord(&r[std::size_t(4 + 2 * i)], words[i]);
    return r;
}

int PortOfNumber(int portNumber) { return portNumber == 1 || portNumber == 3 || portNumber == 4 ? portNumber : 2; }

bool TMicrologLink::Open(int portNumber)
{
    // A read of n bytes waits at most 3 n + 100 ms, a write of n bytes n + 100 ms.
    TComTimeouts t;
    // One byte may thus take 103 ms, and a full body of 1024 data bytes plus checksum 3175 ms.
    t.ReadTotalMultiplier = 3;
    t.ReadTotalConstant = 100;
    t.WriteTotalMultiplier = 1;
    t.WriteTotalConstant = 100;
    port_.ProcessMessages = true;
    sequence_.Reset();
    const bool ok = port_.Open(kBaud, PortOfNumber(portNumber), t, 'n');
    if (!ok)
        LinkLog()->warn("Microlog: port COM{} cannot be opened", PortOfNumber(portNumber));
    return ok;
}

void TMicrologLink::Close() { port_.Close(); }

// Discards bytes written but not yet transmitted. This is why WriteAll waits for the queue to
// drain: the next control byte purges first and would otherwise cut off the end of the previous
// write.
void TMicrologLink::PurgeOutput()
{
    if (port_.IsOpen())
        ::tcflush(port_.Handle(), TCOFLUSH);
}

// Polls the output queue until it is empty, for at most the write timeout of as many bytes.
// Running out of time or a stop is logged here and not passed on to the caller.
void TMicrologLink::WaitDrained(int bytes)
{
    Delay(5);
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        int queued = 0;
        if (::ioctl(port_.Handle(), TIOCOUTQ, &queued) != 0 || queued <= 0)
            return;
        if (LinkStopped || std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(bytes + 100)) {
            LinkLog()->debug("Microlog: {} bytes still queued for output", queued);
            return;
        }
        Delay(1);
    }
}

bool TMicrologLink::WriteAll(const std::uint8_t *data, int count)
{
    const int done = port_.Write(data, count);
    if (done != count) {
        LinkLog()->warn("Microlog: wrote {} of {} bytes", done, count);
        return false;
    }
    WaitDrained(count);
    return true;
}

bool TMicrologLink::SendControl(std::uint8_t byte)
{
    PurgeOutput();
    return WriteAll(&byte, 1);
}

// The int result keeps a received zero byte apart from silence, which is -1.
int TMicrologLink::ReadByte()
{
    std::uint8_t b = 0;
    return ReadExactly(&b, 1) ? b : -1;
}

bool TMicrologLink::ReadExactly(std::uint8_t *buffer, int count)
{
    if (count <= 0)
        return true;
    // The pause comes before the stop check, so a Stop pressed during it is noticed before the
    // read begins. A read that returns fewer bytes than asked counts as failed.
    Delay(5);
    if (LinkStopped)
        return false;
    try {
        return port_.Read(buffer, count) == count;
    } catch (const EComPort &e) {
        // A failed line ends the exchange as a lost one; the reason goes to the log.
        LinkLog()->warn("Microlog: {}", e.what());
        return false;
    }
}

// Each round offers the frame with ENQ, and sends it whole after ACK. The frame is built once, so
// a repeat carries the same number and a receiver can recognise it. Silence, failed writes and bad
// replies count towards 25 failures; other answers to the offer count towards the separate bound
// of 200.
bool TMicrologLink::SendFrame(int further, int type, std::span<const std::uint8_t> data)
{
    const std::vector<std::uint8_t> frame = BuildFrame(sequence_.Next, further, type, data);
    int failures = 0;
    int uncounted = 0;
    while (failures < kFrameAttempts && uncounted < kUncountedAnswers && !LinkStopped) {
        // Drops late bytes of an earlier round, so that the next byte read is taken as the answer
        // to this ENQ.
        port_.PurgeInput();
        PurgeOutput();
        if (!SendControl(ENQ)) {
            ++failures;
            continue;
        }
        const int answer = ReadByte();
        if (answer < 0) {
            ++failures;
            continue;
        }
        // DC1 is answered with DC2 and the frame is then offered again from the start.
        if (answer == DC1) {
            SendControl(DC2);
            ++uncounted;
            continue;
        }
        if (answer != ACK) {
            ++uncounted;
            continue;
        }
        const std::uint8_t soh = SOH;
        if (!WriteAll(&soh, 1) || !WriteAll(frame.data(), int(frame.size()))) {
            ++failures;
            continue;
        }
        const int reply = ReadByte();
        if (reply == ACK) {
            sequence_.Advance();
            return true;
        }
        // CAN ends the attempts at once, while NAK, silence or any other byte leads to a new
        // offer.
        if (reply == CAN) {
            LinkLog()->warn("Microlog: frame of type {} cancelled by the device", type);
            break;
        }
        ++failures;
    }
    LinkLog()->warn("Microlog: frame of type {} ({} bytes) not delivered", type, data.size());
    sequence_.Reset();
    return false;
}

// Takes one valid frame with the expected number. The output arguments are set just before success
// and stay untouched on failure. With Last 4 and Next 5, frame 4 is acknowledged and dropped, 5 is
// delivered and 7 is cancelled.
bool TMicrologLink::ReceiveFrame(std::vector<std::uint8_t> &data, TFrameHeader &header)
{
    int failures = 0;
    int enquiries = 0;
    // NAK asks the peer to repeat, and the count keeps a bad line from holding the loop forever.
    auto fail = [&](const char *why) {
        LinkLog()->debug("Microlog: bad frame: {}", why);
        ++failures;
        SendControl(NAK);
    };
    while (failures < kFrameAttempts && !LinkStopped) {
        PurgeOutput();
        const int first = ReadByte();
        if (first == ENQ) {
            // The device asks to send; a device that keeps asking without sending is given up.
            if (++enquiries > kUncountedAnswers)
                break;
            SendControl(ACK);
            continue;
        }
        if (first != SOH) {
            fail(first < 0 ? "no byte" : "no SOH");
            continue;
        }
        std::uint8_t head[kHeaderChars];
        if (!ReadExactly(head, kHeaderChars)) {
            fail("short header");
            continue;
        }
        const TFrameHeader h = DecodeHeader(head);
        // Four hex digits can announce up to 65535 bytes, so the length is checked before the
        // buffer is sized and read.
        if (h.Length > kMaxFrameData) {
            fail("length above 1024");
            continue;
        }
        std::vector<std::uint8_t> body(std::size_t(h.Length) + 1);
        if (!ReadExactly(body.data(), int(body.size()))) {
            fail("short data");
            continue;
        }
        // The same sum as FrameChecksum, run over the header and data, which lie in separate
        // buffers here.
        unsigned sum = 0;
        for (std::uint8_t b : head)
            sum += b;
        for (int i = 0; i < h.Length; ++i)
            sum += body[std::size_t(i)];
        if (std::uint8_t(sum) != body.back()) {
            fail("checksum");
            continue;
        }
        if (h.Sequence == sequence_.Last) {
            // A repeat of the frame already taken (our ACK was lost): acknowledged, not delivered.
            ++failures;
            SendControl(ACK);
            continue;
        }
        if (h.Sequence != sequence_.Next) {
            LinkLog()->warn("Microlog: frame number {} where {} was expected", h.Sequence, sequence_.Next);
            SendControl(CAN);
            break;
        }
        // If this ACK is lost, the peer repeats the frame; the counter has moved on by then, so
        // the repeat matches Last and is not delivered twice.
        SendControl(ACK);
        sequence_.Advance();
        body.pop_back();
        data = std::move(body);
        header = h;
        return true;
    }
    LinkLog()->warn("Microlog: no frame received");
    sequence_.Reset();
    return false;
}

// Stops at the first failed frame, when earlier frames of the message may already have been
// delivered.
bool TMicrologLink::SendMessage(std::span<const std::uint8_t> data, int type)
{
    if (!port_.IsOpen())
        return false;
    std::size_t at = 0;
    for (const TFramePlan &f : PlanFrames(int(data.size()))) {
        if (!SendFrame(f.Further, type, data.subspan(at, std::size_t(f.Length))))
            return false;
        at += std::size_t(f.Length);
    }
    return true;
}

bool TMicrologLink::ReceiveMessage(std::uint8_t *buffer, int capacity, int &length, int &type)
{
    length = 0;
    type = -1;
    if (!port_.IsOpen())
        return false;
    for (;;) {
        std::vector<std::uint8_t> data;
        TFrameHeader h;
        if (!ReceiveFrame(data, h))
            return false;
        // Data beyond the capacity is dropped, but the remaining frames are still received and
        // acknowledged, which keeps the sequence in step. With room for 113 bytes, a 200-byte
        // message gives length 113 and still succeeds.
        const int room = std::max(capacity - length, 0);
        const int take = std::min(room, int(data.size()));
        if (take > 0)
            std::memcpy(buffer + length, data.data(), std::size_t(take));
        if (take < int(data.size()))
            LinkLog()->warn("Microlog: message of type {} cut at {} bytes", h.Type, capacity);
        length += take;
        type = h.Type;
        if (h.Further == 0)
            return true;
    }
}

// A failed SendFrame resets the counter, so each new greeting starts again with number 1. Each try
// already contains the frame's own repeats.
bool TMicrologLink::Hello()
{
    for (int i = 0; i < kHelloAttempts && !LinkStopped; ++i) {
        if (i > 0)
            Delay(100);
        if (SendMessage({}, mtHello))
            return true;
    }
    return false;
}

bool TMicrologLink::SendStatus(std::int16_t word0, std::int16_t word1)
{
    std::uint8_t d[4];
    PutWord(d, word0);
    PutWord(d + 2, word1);
    return SendMessage(d, mtStatus);
}

// A refusal by the device and a failed exchange both return false; the log tells them apart.
bool TMicrologLink::ReceiveStatusOk()
{
    std::uint8_t b[kMaxFrameData];
    int length = 0, type = 0;
    if (!ReceiveMessage(b, sizeof b, length, type))
        return false;
    if (type != mtStatus || length < 2) {
        LinkLog()->warn("Microlog: answer of type {} ({} bytes) where a status was expected", type, length);
        return false;
    }
    const int status = Word(b);
    if (status != 0)
        LinkLog()->info("Microlog: the device answered status {}", status);
    return status == 0;
}

bool TMicrologLink::Request(std::span<const std::uint8_t> data, int type)
{
    return SendMessage(data, type) && ReceiveStatusOk();
}

// Sends the request, reads a status and, if that is 0, reads the entry. A caller must look at both
// results: true with found false is the normal end of the list.
bool TMicrologLink::DirEntry(std::int16_t code, const TDirKey &previous, std::uint16_t listWord, int nameCapacity, TDirEntry &entry, bool &found)
{
    found = false;
    const auto request = DirRequest(code, previous, listWord);
    if (!SendMessage(request, mtDirRequest))
        return false;
    std::uint8_t b[kMaxFrameData];
    int length = 0, type = 0;
    if (!ReceiveMessage(b, sizeof b, length, type))
        return false;
    if (type != mtStatus || length < 2) {
        LinkLog()->warn("Microlog: directory answer of type {} where a status was expected", type);
        return false;
    }
    if (Word(b) != 0)
        return true;  // no further entry
    if (!ReceiveMessage(b, kDirEntryMax, length, type))
        return false;
    if (type != mtDirEntry) {
        LinkLog()->warn("Microlog: message of type {} where a directory entry was expected", type);
        return false;
    }
    // Clears the old entry first, so a message shorter than 32 bytes leaves the rest of the key
    // zero.
    entry = TDirEntry{};
    std::memcpy(entry.Key.data(), b, std::size_t(std::min(length, 32)));
    if (length > 32) {
        const char *name = reinterpret_cast<const char *>(b + 32);
        const int avail = length - 32;
        // The name ends at the first zero byte or at the end of the message, and is then cut to
        // the capacity. At length 40 there are 8 name bytes; "PUMP" followed by a zero gives 4,
        // and a capacity of 3 leaves "PUM".
        const int n = int(std::find(name, name + avail, '\0') - name);
        entry.Name = QByteArray(name, std::min(n, std::max(nameCapacity, 0)));
    }
    found = true;
    return true;
}

// True means the device answered status 0, not merely that the request was delivered.
bool TMicrologLink::SelectRoute(std::int32_t routeId)
{
    const auto r = SelectRouteRequest(routeId);
    return Request(r, mtSelectRoute);
}

}  // namespace microlog
