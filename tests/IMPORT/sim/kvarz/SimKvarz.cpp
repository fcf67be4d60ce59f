/*
 * Plays the device's side of a packet exchange over a pseudo-terminal, on a thread of its own. A
 * start call launches Serve, which shakes hands and then runs Upload or Download; both send a
 * packet with Send and wait for its answer with ReadAnswer before going on. The thread reads the
 * faults, offers and machines without a lock, so they must be set before the start. The computer's
 * answers are gathered under mutex_ and can be fetched while the exchange runs. The waiting loops
 * watch stop_, which lets Stop join the thread.
 */
#include "IMPORT/sim/kvarz/SimKvarz.h"
#include "IMPORT/sim/SimPty.h"

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace kvsim {

namespace {

void PutF(QByteArray &b, int at, float f)
{
    std::uint32_t v;
    std::memcpy(&v, &f, 4);
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xFF);
}

}  // namespace

// Low byte first: 0x1234 becomes 34 12.
QByteArray Key(std::uint16_t key)
{
    QByteArray b(2, '\0');
    b[0] = char(key & 0xFF);
    b[1] = char(key >> 8);
    return b;
}

SimKvarz::SimKvarz()
{
    OpenSimPty(master_, slave_, slavePath_, true);
}

// The thread uses master_, so it must be joined before the descriptors are closed.
SimKvarz::~SimKvarz()
{
    Stop();
    CloseSimPty(master_, slave_);
}

// stop_ is cleared before the thread exists, or its first read would give up at once. A second
// start needs Stop in between, because assigning to a joinable std::thread ends the program.
// Answers of an earlier run stay in the lists.
void SimKvarz::StartUpload()
{
    stop_ = false;
    thread_ = std::thread([this] { Serve(true); });
}
void SimKvarz::StartDownload()
{
    stop_ = false;
    thread_ = std::thread([this] { Serve(false); });
}
void SimKvarz::Stop()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

// Returns a copy made under the lock, since the thread may be appending meanwhile.
std::vector<TPacket> SimKvarz::Answers() const
{
    std::lock_guard<std::mutex> g(mutex_);
    return answers_;
}
std::vector<std::uint32_t> SimKvarz::Clocks() const
{
    std::lock_guard<std::mutex> g(mutex_);
    return clocks_;
}
std::vector<int> SimKvarz::SpeedAnswers() const
{
    std::lock_guard<std::mutex> g(mutex_);
    return speeds_;
}
std::vector<std::uint16_t> SimKvarz::Accepted() const
{
    std::lock_guard<std::mutex> g(mutex_);
    return accepted_;
}

// The timeout covers all n bytes together, not each read. On failure the bytes already taken are
// lost to the caller.
bool SimKvarz::ReadN(std::uint8_t *b, int n, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int got = 0;
    while (got < n && !stop_) {
        const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
        if (left <= 0)
            return false;
        pollfd p{master_, POLLIN, 0};
        // Waits in slices of at most 50 ms so that a stop is noticed soon.
        if (::poll(&p, 1, std::min(left, 50)) <= 0)
            continue;
        const ssize_t r = ::read(master_, b + got, std::size_t(n - got));
        if (r > 0)
            got += int(r);
    }
    return got == n;
}

// Builds type, byte sum of the payload, length low byte first, payload. Type 0x84 with key 0x0102
// goes out as 84 03 02 00 02 01.
void SimKvarz::Send(std::uint8_t type, const QByteArray &payload, bool badSum)
{
    QByteArray p;
    // Starting from 1 leaves the sum one too high, which stays wrong after the cut to 8 bits.
    unsigned sum = badSum ? 1 : 0;
    for (char c : payload)
        sum += std::uint8_t(c);
    p.append(char(type));
    p.append(char(sum & 0xFF));
    p.append(char(payload.size() & 0xFF));
    p.append(char((payload.size() >> 8) & 0xFF));
    p += payload;
    int done = 0;
    // A write may take part of the packet; the rest follows from done, and a failed write is tried
    // again until a stop.
    while (done < p.size() && !stop_) {
        const ssize_t w = ::write(master_, p.constData() + done, std::size_t(p.size() - done));
        if (w > 0)
            done += int(w);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// True means a whole packet arrived, even with a wrong sum, which is only noted in SumOk. The
// payload has its own 3 seconds after the header.
bool SimKvarz::ReadAnswer(TPacket &p, int timeoutMs)
{
    std::uint8_t h[4];
    if (!ReadN(h, 4, timeoutMs))
        return false;
    p.Type = h[0];
    // The clock answer gives its length high byte first.
    const int length = h[0] == 0x8F ? (h[2] << 8) | h[3] : h[2] | (h[3] << 8);
    // Read low byte first, the clock answer's 00 04 would mean 1024 bytes, and the wait for them
    // would fail.
    p.Payload = QByteArray(length, '\0');
    if (length > 0 && !ReadN(reinterpret_cast<std::uint8_t *>(p.Payload.data()), length, 3000))
        return false;
    unsigned sum = 0;
    for (char c : p.Payload)
        sum += std::uint8_t(c);
    p.SumOk = std::uint8_t(sum) == h[1];
    // Locked only once the reading is over, so the getters never wait for the line.
    std::lock_guard<std::mutex> g(mutex_);
    // A clock or speed answer of unexpected length lands in answers_ with the other packets.
    if (p.Type == 0x8F && length == 4) {
        std::uint32_t t = 0;
        for (int i = 0; i < 4; ++i)
            t |= std::uint32_t(std::uint8_t(p.Payload[i])) << (8 * i);
        clocks_.push_back(t);
    } else if (p.Type == 0x92 && length == 1) {
        speeds_.push_back(std::uint8_t(p.Payload[0]));
    } else {
        answers_.push_back(p);
    }
    return true;
}

bool SimKvarz::Handshake()
{
    for (int i = 0; i < Faults.NoiseBeforeHello; ++i) {
        const char noise = char(0x41 + i % 20);
        ::write(master_, &noise, 1);
    }
    // Until the program answers, the hello is offered again every three seconds; what it did not read
    // of the last offer is dropped first, so it finds one hello only.
    TPacket clock;
    bool answered = false;
    while (!answered && !stop_) {
        ::tcflush(slave_, TCIFLUSH);
        Send(0x8F, {});
        Send(0x0F, QByteArray(4, '\0'));
        answered = ReadAnswer(clock, 3000);
    }
    // Any whole packet ends the repeated offers, but one of another type ends the exchange too.
    if (!answered || clock.Type != 0x8F)
        return false;
    if (Faults.SpeedCode >= 0) {
        Send(0x12, QByteArray(1, char(Faults.SpeedCode)));
        TPacket speed;
        if (!ReadAnswer(speed) || speed.Type != 0x92)
            return false;
    }
    return true;
}

void SimKvarz::Serve(bool upload)
{
    if (Faults.Silent) {
        while (!stop_)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return;
    }
    // The device starts when the program is there: the computer opens the port first.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    if (!Handshake())
        return;
    if (upload)
        Upload();
    else
        Download();
    // Also reached when Upload or Download broke off early; it stays false after a failed
    // handshake or in silent mode.
    finished_ = true;
}

void SimKvarz::Upload()
{
    // Takes any whole packet as the answer; its type and sum are left for the test to look at in
    // Answers().
    auto ask = [this](std::uint8_t type, const QByteArray &payload, TPacket &answer) {
        Send(type, payload);
        return ReadAnswer(answer);
    };
    TPacket a;
    for (int i = 0; i < 2; ++i)
        if (!ask(0x01, {}, a))
            return;
    if (!ask(0x0A, {}, a) || !ask(0x8B, DeviceSettings, a) || !ask(0x0B, {}, a) || !ask(0x02, {}, a) || !ask(0x03, {}, a))
        return;
    // An empty payload counts as zero too (0 == 0), so it also ends a list.
    auto zero = [](const TPacket &p) { return p.Payload.count('\0') == p.Payload.size(); };
    // The limits of 300 machines and 100 points end the loops even if the zero answer never comes.
    for (int machine = 0; machine < 300; ++machine) {
        if (!ask(0x04, {}, a))
            return;
        if (zero(a))
            break;
        for (int point = 0; point < 100; ++point) {
            if (!ask(0x05, {}, a))
                return;
            if (zero(a))
                break;
            if (!ask(0x06, {}, a) || !ask(0x06, {}, a))
                return;
        }
    }
    ask(0x03, {}, a);
    Send(0x8F, {});
}

// False covers a timeout as well as a refusal. Key 0 never counts as taken, because a zero key is
// how the computer declines.
bool SimKvarz::Offer(std::uint8_t type, std::uint16_t key, std::uint8_t answerType)
{
    Send(type, Key(key));
    TPacket a;
    if (!ReadAnswer(a))
        return false;
    return a.Type == answerType && a.Payload.left(2) == Key(key) && key != 0;
}

QByteArray SimKvarz::Header(const TSimMeasurement &m) const
{
    QByteArray h(147, '\0');
    h[0] = char(0x33);
    for (int i = 0; i < 4; ++i)
        h[5 + i] = char((m.Time >> (8 * i)) & 0xFF);
    PutF(h, 9, m.VelocityScale);
    PutF(h, 21, m.SampleFactor);
    // Any CountField from 0 up is written as it stands, even against the real number of values;
    // 400 goes out as 90 01.
    const int count = m.CountField >= 0 ? m.CountField : int(m.Values.size());
    h[25] = char(count & 0xFF);
    h[26] = char((count >> 8) & 0xFF);
    PutF(h, 29, m.Rpm);
    h[91] = char(m.Kind);
    h[93] = char(m.Units);
    h[121] = char(m.OrderFlag);
    h[133] = char(m.AmplitudeMode);
    PutF(h, 135, m.Span);
    return h;
}

void SimKvarz::Download()
{
    TPacket a;
    bool routeTaken = false;
    // The assignment inside the condition is meant: the first key taken ends the loop, and an
    // empty list leaves the flag false.
    for (std::uint16_t key : RouteOffers)
        if ((routeTaken = Offer(0x82, key, 0x02)))
            break;
    if (!routeTaken) {
        Send(0x8F, {});
        return;
    }
    bool parentTaken = false;
    for (std::uint16_t key : ParentOffers)
        if ((parentTaken = Offer(0x83, key, 0x03)))
            break;
    if (!parentTaken)
        return;
    if (Faults.ClockMidDownload) {
        Send(0x0F, QByteArray(4, '\0'));
        if (!ReadAnswer(a))
            return;
    }
    for (const TSimMachine &machine : Machines) {
        // A machine declined, or not answered in time, is skipped and the next one offered.
        if (!Offer(0x84, machine.Key, 0x04))
            continue;
        {
            // The lock must end with this block: ReadAnswer takes the same mutex, which is not
            // recursive.
            std::lock_guard<std::mutex> g(mutex_);
            accepted_.push_back(machine.Key);
        }
        // Keys count up from the machine's: for machine 100 the points are 101, 103, 105 and their
        // measurements are offered as 102, 104, 106.
        std::uint16_t pointKey = std::uint16_t(machine.Key + 1);
        for (const TSimPoint &point : machine.Points) {
            if (!Offer(0x85, pointKey, 0x05) && stop_)
                return;
            for (const TSimMeasurement &m : point.Measurements) {
                Offer(0x86, std::uint16_t(pointKey + 1), 0x06);
                Send(0x87, Header(m));
                if (!ReadAnswer(a))
                    return;
                int block = 0;
                // 250 values in blocks of 100 go out as 100, 100 and 50; no values still give one
                // block holding just its number. The faults inside the data act at block 1, so
                // they need more values than BlockValues.
                for (std::size_t at = 0; at < m.Values.size() || block == 0; at += std::size_t(m.BlockValues), ++block) {
                    if (block == 1 && m.EndInsideData) {
                        Send(0x8F, {});
                        return;
                    }
                    if (block == 1 && m.SilentInsideData)
                        return;
                    QByteArray data(1, char(block));
                    for (std::size_t i = at; i < m.Values.size() && i < at + std::size_t(m.BlockValues); ++i) {
                        // Low byte first, in two's complement: -2 becomes FE FF.
                        data.append(char(m.Values[i] & 0xFF));
                        data.append(char((m.Values[i] >> 8) & 0xFF));
                    }
                    Send(0x88, data, block == 1 && m.BadSumInsideData);
                    if (block == 1 && m.BadSumInsideData)
                        return;
                    if (!ReadAnswer(a))
                        return;
                    if (m.Values.empty())
                        break;
                }
                // The length is given because the text begins with a zero byte; without it the
                // payload would be empty.
                Send(0x8A, QByteArray("\x00\x01", 2));
                if (!ReadAnswer(a))
                    return;
                // Closing packets run from the inside out: 0x26 after each measurement, 0x25 after
                // the point, 0x24 after the machine. This one carries the point's key, not the key
                // the measurement was offered under.
                Send(0x26, Key(pointKey));
                if (!ReadAnswer(a))
                    return;
            }
            Send(0x25, Key(pointKey));
            if (!ReadAnswer(a))
                return;
            pointKey = std::uint16_t(pointKey + 2);
        }
        Send(0x24, Key(machine.Key));
        if (!ReadAnswer(a))
            return;
    }
    // Machines must not be empty here, as back() below needs an element.
    if (Faults.KeylessMachineOffer && !Machines.empty()) {
        // An offer that lost its key fits no machine: the computer declines it with a zero key.
        // An echo of it (a packet with no payload) takes it as the machine last offered.
        Send(0x84, {});
        if (!ReadAnswer(a))
            return;
        if (a.Type == 0x04 && a.Payload.isEmpty()) {
            std::lock_guard<std::mutex> g(mutex_);
            accepted_.push_back(Machines.back().Key);
        }
    }
    Send(0x23, QByteArray(2, '\0'));
    if (!ReadAnswer(a))
        return;
    Send(0x22, QByteArray(2, '\0'));
    ReadAnswer(a);
    Send(0x8F, {});
}

}  // namespace kvsim
