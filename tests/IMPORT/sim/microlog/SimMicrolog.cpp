/*
 * Plays the device end of a serial-style link: a worker thread reads the pseudo-terminal,
 * acknowledges frames, joins them into messages and answers by message type. Run collects a
 * message and passes it to Handle, which replies through SendStatus, SendMessage or ServeRoute,
 * and these all end in SendFrame. Both directions share one running frame number, next_. The link
 * state belongs to the worker thread; other threads get copies of the records, taken under mutex_.
 * Faults and Routes are read without that lock, so they must be set before Start.
 */
#include "IMPORT/sim/microlog/SimMicrolog.h"
#include "IMPORT/sim/SimPty.h"

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace mlsim {

namespace {

constexpr std::uint8_t kSoh = 0x01, kEnq = 0x05, kAck = 0x06, kDc1 = 0x11, kNak = 0x15, kCan = 0x18;

// Any character outside 0-9 and upper-case A-F counts as 0, lower-case digits included; nothing is
// reported to the caller.
int Hex(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 0;
}

int HexPair(const std::uint8_t *p) { return Hex(char(p[0])) * 16 + Hex(char(p[1])); }

// Writes the low 8 bits only, so a larger number needs one call per byte. A length of 300 (0x012C)
// goes out as "01" then "2C", and ReceiveFrame reads such a pair back as 1 * 256 + 44.
void AppendHex(QByteArray &out, int v)
{
    static const char digits[] = "0123456789ABCDEF";
    out.append(digits[(v >> 4) & 15]);
    out.append(digits[v & 15]);
}

// Low byte first. The Put functions store into bytes that exist already, so the message builders
// size their array before calling them.
void Put16(QByteArray &b, int at, int v)
{
    b[at] = char(v & 0xFF);
    b[at + 1] = char((v >> 8) & 0xFF);
}
void Put32(QByteArray &b, int at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xFF);
}
// Copies the float's bit pattern, not its value, and lets Put32 fix the byte order: 1.0f becomes
// 00 00 80 3F.
void PutF(QByteArray &b, int at, float f)
{
    std::uint32_t v;
    std::memcpy(&v, &f, 4);
    Put32(b, at, v);
}
// The cast to 16 bits brings the sign back: bytes FD FF give -3, the directory code Handle tests
// for.
int Get16(const QByteArray &b, int at) { return std::int16_t(std::uint8_t(b[at]) | (std::uint8_t(b[at + 1]) << 8)); }
std::int32_t Get32(const QByteArray &b, int at)
{
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= std::uint32_t(std::uint8_t(b[at + i])) << (8 * i);
    return std::int32_t(v);
}

}  // namespace

QByteArray PointHeaderMessage(const TSimReading &r)
{
    QByteArray b(189, '\0');
    Put32(b, 0, 1);
    // At most 20 bytes of the name are kept, at 4 to 23; a shorter name leaves zeros behind it.
    for (int i = 0; i < r.PointName.size() && i < 20; ++i)
        b[4 + i] = r.PointName[i];
    Put16(b, 98, r.UnitsCodeA);
    b[188] = char(0x5A);
    return b;
}

QByteArray ReadingMessage(const TSimReading &r)
{
    // A 58-byte head, then two bytes per value. 1024 values make 2106 bytes, which SendMessage has
    // to split over three frames.
    QByteArray b(58 + 2 * int(r.Values.size()), '\0');
    Put32(b, 6, r.Seconds);
    // CountField can announce a count that differs from the values really sent; the message size
    // still follows Values.
    Put16(b, 10, r.CountField >= 0 ? r.CountField : int(r.Values.size()));
    Put16(b, 12, r.Kind);
    PutF(b, 22, r.Scale);
    PutF(b, 26, r.Offset);
    PutF(b, 30, r.XEnd);
    PutF(b, 34, r.XStart);
    Put16(b, 42, r.NotImported);
    for (std::size_t i = 0; i < r.Values.size(); ++i)
        Put16(b, 58 + 2 * int(i), r.Values[i]);
    return b;
}

SimMicrolog::SimMicrolog()
{
    OpenSimPty(master_, slave_, slavePath_, true);
}

// The thread is joined before the descriptors are closed, as it polls and reads master_ until it
// ends.
SimMicrolog::~SimMicrolog()
{
    Stop();
    CloseSimPty(master_, slave_);
}

// Call Stop before starting again: assigning to a std::thread that is still joinable ends the
// process. Counters and records carry over from the earlier run.
void SimMicrolog::Start()
{
    stop_ = false;
    thread_ = std::thread([this] { Run(); });
}

// The read and write loops test stop_, so the join does not wait out their full timeouts. The
// joinable test lets the destructor call this again after an explicit Stop.
void SimMicrolog::Stop()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

std::vector<TMessage> SimMicrolog::Messages() const
{
    std::lock_guard<std::mutex> g(mutex_);
    return messages_;
}
std::vector<TFrameSeen> SimMicrolog::Frames() const
{
    std::lock_guard<std::mutex> g(mutex_);
    return frames_;
}
std::vector<int> SimMicrolog::DirCodes() const
{
    std::lock_guard<std::mutex> g(mutex_);
    return dirCodes_;
}

// Returns -1 on a timeout or a stop, which no real byte (0 to 255) can equal.
int SimMicrolog::ReadByte(int timeoutMs)
{
    std::uint8_t b = 0;
    return ReadN(&b, 1, timeoutMs) ? b : -1;
}

// The timeout covers all n bytes together. On failure, bytes that did arrive are already consumed
// and are not put back.
bool SimMicrolog::ReadN(std::uint8_t *b, int n, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int got = 0;
    while (got < n && !stop_) {
        const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
        if (left <= 0)
            return false;
        pollfd p{master_, POLLIN, 0};
        // Waits in slices of at most 50 ms so that a Stop is noticed soon even under a long
        // timeout.
        if (::poll(&p, 1, std::min(left, 50)) <= 0)
            continue;
        const ssize_t r = ::read(master_, b + got, std::size_t(n - got));
        if (r > 0)
            got += int(r);
    }
    return got == n;
}

// Has no timeout: a write that takes nothing is tried again each millisecond until it succeeds or
// Stop is called.
void SimMicrolog::WriteBytes(const std::uint8_t *b, int n)
{
    int done = 0;
    while (done < n && !stop_) {
        const ssize_t w = ::write(master_, b + done, std::size_t(n - done));
        if (w > 0)
            done += int(w);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Called once an ENQ has been read. Answers ACK, then expects SOH, 12 hex digits, the data and one
// checksum byte. True means a new, intact frame; false covers a damaged frame, a repeated one and
// a silent line alike, and callers simply wait for the next ENQ.
bool SimMicrolog::ReceiveFrame(int first, TFrameSeen &h, QByteArray &data)
{
    // first is the ENQ the program offered the frame with.
    (void)first;
    if (Faults.ExtraEnqAnswer > 0 && enqs_++ < Faults.ExtraEnqAnswer) {
        const std::uint8_t dc1 = kDc1;
        WriteBytes(&dc1, 1);
        ReadByte(200);  // the program's DC2
        return false;
    }
    const std::uint8_t ack = kAck, nak = kNak;
    WriteBytes(&ack, 1);
    if (ReadByte(1000) != kSoh)
        return false;
    std::uint8_t head[12];
    if (!ReadN(head, 12, 1000))
        return false;
    h.Sequence = HexPair(head);
    h.Further = HexPair(head + 2);
    h.Type = HexPair(head + 4);
    h.Flag = HexPair(head + 6);
    h.Length = HexPair(head + 8) * 256 + HexPair(head + 10);
    // Checked before the buffer is sized from it, since four hex digits could announce up to 65535
    // bytes.
    if (h.Length > 1024) {
        WriteBytes(&nak, 1);
        return false;
    }
    // One byte more than the data, for the checksum behind it.
    std::vector<std::uint8_t> body(std::size_t(h.Length) + 1);
    if (!ReadN(body.data(), int(body.size()), 2000)) {
        WriteBytes(&nak, 1);
        return false;
    }
    // The checksum is the low byte of the sum over the header digits as characters plus the data;
    // SOH is left out.
    unsigned sum = 0;
    for (std::uint8_t c : head)
        sum += c;
    for (int i = 0; i < h.Length; ++i)
        sum += body[std::size_t(i)];
    // framesIn_ counts refused frames too, which is what ends the fault: with NakFrames at 2,
    // counts 0 and 1 are refused and the third frame is judged by its checksum alone.
    if (std::uint8_t(sum) != body.back() || framesIn_ < Faults.NakFrames) {
        ++framesIn_;
        WriteBytes(&nak, 1);
        return false;
    }
    ++framesIn_;
    WriteBytes(&ack, 1);
    data = QByteArray(reinterpret_cast<const char *>(body.data()), h.Length);
    // The program sends a frame again when this side's ACK came too late: the same number and
    // bytes as the last frame taken. It is acknowledged and not taken twice.
    if (h.Sequence == lastSeq_ && h.Type == lastType_ && data == lastData_)
        return false;
    lastSeq_ = h.Sequence;
    lastType_ = h.Type;
    lastData_ = data;
    // This side's next frame continues the program's numbering: after frame 7 it sends 8. After
    // 255 comes 1, so 0 is skipped.
    next_ = h.Sequence == 255 ? 1 : std::uint8_t(h.Sequence + 1);
    {
        // Only the push is locked. Waiting on the line under mutex_ would hold up a test that asks
        // for Frames.
        std::lock_guard<std::mutex> g(mutex_);
        frames_.push_back(h);
    }
    return true;
}

// Builds the frame once, then offers it up to 30 times until it is acknowledged. False means a
// CAN, a cancel that crossed it, a stop or no attempts left. With repeat set, next_ stays as it is
// and SendMessage moves it.
bool SimMicrolog::SendFrame(int further, int type, const QByteArray &data, bool repeat)
{
    QByteArray f;
    AppendHex(f, next_);
    AppendHex(f, further);
    AppendHex(f, type);
    AppendHex(f, 1);
    AppendHex(f, (int(data.size()) >> 8) & 0xFF);
    AppendHex(f, int(data.size()) & 0xFF);
    f += data;
    unsigned sum = 0;
    for (char c : f)
        sum += std::uint8_t(c);
    f.append(char(sum & 0xFF));
    for (int attempt = 0; attempt < 30 && !stop_; ++attempt) {
        // What the program said while it waited (NAKs of an empty line) is old news.
        std::uint8_t junk[256];
        // Ends only when a read brings nothing, so it relies on master_ not blocking. An unread
        // ENQ is dropped here too, and the program has to offer again.
        while (::read(master_, junk, sizeof junk) > 0) {
        }
        const std::uint8_t enq = kEnq;
        WriteBytes(&enq, 1);
        int answer = -1;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        // Other bytes are skipped for up to 500 ms, after which the ENQ is sent anew.
        while (std::chrono::steady_clock::now() < end && answer != kAck) {
            answer = ReadByte(100);
            if (answer == kEnq && TakeCrossingOffer())
                return false;
        }
        if (answer != kAck)
            continue;
        const std::uint8_t soh = kSoh;
        WriteBytes(&soh, 1);
        WriteBytes(reinterpret_cast<const std::uint8_t *>(f.constData()), int(f.size()));
        const int reply = ReadByte(1500);
        if (reply == kAck) {
            if (!repeat)
                next_ = next_ == 255 ? 1 : std::uint8_t(next_ + 1);
            ++framesOut_;
            return true;
        }
        // CAN gives up at once; a NAK, another byte or silence leads to a new offer of the same
        // frame.
        if (reply == kCan)
            return false;
    }
    return false;
}

bool SimMicrolog::TakeCrossingOffer()
{
    // The program offered a frame while this side offered one: the device gives way, takes it,
    // and drops its own message when the program asked to cancel.
    TFrameSeen h;
    QByteArray d;
    if (!ReceiveFrame(kEnq, h, d))
        return false;
    TMessage m{h.Type, d};
    {
        std::lock_guard<std::mutex> g(mutex_);
        messages_.push_back(m);
    }
    // A status message whose first word is 7 is the program's cancel, the same test as in
    // ServeRoute.
    if (h.Type == 16 && d.size() >= 2 && Get16(d, 0) == 7) {
        ++cancels_;
        cancelled_ = true;
        return true;
    }
    return false;
}

// Cuts the data into frames of up to 1024 bytes, each telling how much is to follow. 2106 bytes go
// as 1024, 1024 and 58 with further counts 2, 1 and 0; the 0 marks the end.
bool SimMicrolog::SendMessage(int type, const QByteArray &data)
{
    int at = 0;
    int remaining = int(data.size());
    bool repeated = false;
    // The test comes last so that an empty message still sends one frame.
    do {
        const int take = std::min(remaining, 1024);
        const bool last = remaining <= 1024;
        const QByteArray part = data.mid(at, take);
        if (!SendFrame(last ? 0 : remaining / 1024, type, part, false))
            return false;
        if (Faults.RepeatFrame && !repeated && !last) {
            // As if the program's ACK were lost: the same frame with the same number again.
            repeated = true;
            Faults.RepeatFrame = false;
            // SendFrame has already moved next_ on, so it is set back for the copy and forward
            // again after it: 6 to 5, then 6. The result of the copy is ignored, as the frame
            // itself was delivered.
            next_ = next_ == 1 ? 255 : std::uint8_t(next_ - 1);
            SendFrame(remaining / 1024, type, part, true);
            next_ = next_ == 255 ? 1 : std::uint8_t(next_ + 1);
        }
        at += take;
        remaining -= take;
    } while (remaining > 0);
    return true;
}

// Waits for one complete message, joining frames until one has a further count of 0. Bytes other
// than ENQ and failed frames are passed over while time remains.
bool SimMicrolog::ReceiveAnswer(TMessage &m, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    QByteArray all;
    while (std::chrono::steady_clock::now() < end && !stop_) {
        const int b = ReadByte(100);
        if (b != kEnq)
            continue;
        TFrameSeen h;
        QByteArray d;
        if (!ReceiveFrame(b, h, d))
            continue;
        all += d;
        if (h.Further == 0) {
            m.Type = h.Type;
            m.Data = all;
            std::lock_guard<std::mutex> g(mutex_);
            messages_.push_back(m);
            return true;
        }
    }
    return false;
}

void SimMicrolog::SendStatus(int w0)
{
    QByteArray s(4, '\0');
    Put16(s, 0, w0);
    SendMessage(16, s);
}

// A 32-byte head followed by the zero-ended name. Handle compares only the head, so the route id
// in it is what tells entries apart. The cut at 113 leaves room for 80 name bytes and the zero.
QByteArray SimMicrolog::Entry(const TSimRoute &r) const
{
    QByteArray e(32, '\0');
    Put32(e, 0, 0x4C4D0000u + std::uint32_t(r.Id & 0xFFFF));
    Put32(e, 8, std::uint32_t(r.Id));
    Put16(e, 12, r.EntryKind);
    Put16(e, 14, r.Marker);
    e += r.Name;
    e.append('\0');
    return e.left(113);
}

// Sends each reading as a point header, an optional overall value and the reading itself, waiting
// for an answer after every message. Any answer but a cancel lets it go on; a failed send or a
// missing answer ends the loop.
void SimMicrolog::ServeRoute(const TSimRoute &route)
{
    auto exchange = [this](int type, const QByteArray &data) {
        if (!SendMessage(type, data))
            return false;
        TMessage answer;
        if (!ReceiveAnswer(answer, 3000))
            return false;
        if (answer.Type == 16 && answer.Data.size() >= 2 && Get16(answer.Data, 0) == 7) {
            ++cancels_;
            return false;
        }
        return true;
    };
    bool go = true;
    cancelled_ = false;
    for (const TSimReading &r : route.Readings) {
        if (!(go = exchange(4, PointHeaderMessage(r))))
            break;
        if (r.SendOverall) {
            QByteArray s(12, '\0');
            PutF(s, 8, r.Overall);
            if (!(go = exchange(18, s)))
                break;
        }
        if (!(go = exchange(19, ReadingMessage(r))))
            break;
    }
    SendStatus(0);  // the end of the route, after a cancel too
}

void SimMicrolog::Handle(const TMessage &m)
{
    // Counts earlier messages of this type, so RefuseAfter at 1 accepts the first (seen is 0) and
    // refuses the second.
    const int seen = typeCount_[std::size_t(m.Type & 0xFF)]++;
    const bool refuse = m.Type == Faults.RefuseType && seen >= Faults.RefuseAfter;
    if (m.Type == Faults.SilentType)
        return;  // taken, never answered
    switch (m.Type) {
    case 0:
        return;  // the greeting gets no answer
    // The program walks the directory by sending back the entry it got last. Code -3 asks for the
    // first entry; otherwise the match's successor is sent, so the entry of route 0 yields route
    // 1. After the last entry, or with no match, the status is 1.
    case 29: {
        const int code = Get16(m.Data, 0);
        {
            std::lock_guard<std::mutex> g(mutex_);
            dirCodes_.push_back(code);
        }
        std::vector<TSimRoute> entries = Routes;
        if (entries.empty())
            entries.push_back(TSimRoute{"BASE", BaseEntryId, 0, 1, {}});
        std::size_t index = entries.size();
        if (code == -3)
            index = 0;
        else
            for (std::size_t i = 0; i < entries.size(); ++i)
                if (Entry(entries[i]).left(32) == m.Data.mid(2, 32))
                    index = i + 1;
        if (index >= entries.size()) {
            SendStatus(1);
            return;
        }
        SendStatus(0);
        SendMessage(30, Entry(entries[index]));
        return;
    }
    case 31: {
        const std::int32_t id = Get32(m.Data, 0);
        for (const TSimRoute &r : Routes)
            if (r.Id == id && !refuse) {
                SendStatus(0);
                if (Faults.DropAnswersAfterSelect) {
                    // From here Run throws away whatever it reads; nothing sets mute_ back, not
                    // even a new Start.
                    mute_ = true;
                    return;
                }
                // Runs on the worker thread inside Handle, so the program's answers are read by
                // ServeRoute and not by Run.
                ServeRoute(r);
                return;
            }
        SendStatus(1);
        return;
    }
    default:
        SendStatus(refuse ? 1 : 0);
        return;
    }
}

void SimMicrolog::Run()
{
    while (!stop_) {
        const int b = ReadByte(50);
        if (b != kEnq || Faults.Silent || mute_)
            continue;
        TFrameSeen h;
        QByteArray d;
        if (!ReceiveFrame(b, h, d))
            continue;
        // Kept across failed frames, so a frame that is sent again continues the message where it
        // stopped.
        partial_.Data += d;
        partial_.Type = h.Type;
        if (h.Further != 0)
            continue;
        TMessage m = partial_;
        partial_ = TMessage{};
        {
            // Recorded before it is handled, and the lock is released first: Handle takes mutex_
            // itself, and std::mutex cannot be locked twice by one thread.
            std::lock_guard<std::mutex> g(mutex_);
            messages_.push_back(m);
        }
        Handle(m);
    }
}

}  // namespace mlsim
