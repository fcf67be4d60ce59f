/*
 * Plays the device end of a conversation: Start hands Serve to the line, and Serve greets, waits
 * for the reply and then answers one request at a time until "BYE?", a failed transfer or quit.
 * Receive gathers a request from its packets, Tag picks the branch, and Answer sends back a tag,
 * an information record or the bytes of a Reading. A test fills in the description, readings and
 * faults before Start, because Serve works from them while the driver talks. Apart from quit the
 * shared members are plain, so what was recorded is to be read after the line is joined.
 */
#pragma once
// A simulated SK-1100 on the far side of a pseudo-terminal, written from the collector's byte
// tables apart from the driver: it greets with "HLLO", takes "HI!!", answers "ECHO", "nRT?",
// "nAG?", "nPN?", "GET?" and "BYE?" over XModem (the peer's own framing and CRC), keeps what it was
// sent, and injects the faults a case asks for.
#include "IMPORT/xmodem/XModemPeer.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace sk1100sim {

// Stores the low byte first and neither grows nor checks the buffer: 115200, which is 0x1C200,
// becomes 00 C2 01 00.
inline void U32(std::vector<std::uint8_t> &b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}
inline std::uint32_t U32(const std::vector<std::uint8_t> &b, std::size_t at)
{
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= std::uint32_t(b[at + std::size_t(i)]) << (8 * i);
    return v;
}
// Copies no terminator. The callers cut names to 31 characters and write into zeroed buffers, so a
// 32-byte field still ends in a zero.
inline void Text(std::vector<std::uint8_t> &b, std::size_t at, const std::string &s)
{
    std::memcpy(b.data() + at, s.data(), s.size());
}
inline std::string Tag(const std::vector<std::uint8_t> &b, std::size_t at = 0)
{
    return b.size() >= at + 4 ? std::string(reinterpret_cast<const char *>(b.data() + at), 4) : std::string();
}
// Fixed point with 16 fraction bits: 0.64 becomes 41943, which reads back as about 0.6399994, so
// checks on values read back need a tolerance.
inline std::uint32_t Fixed(double v) { return std::uint32_t(std::llround(v * 65536.0)); }

// One measured point as the device keeps it.
struct Reading {
    std::uint32_t machine = 1, point = 1;
    std::string label = "M1 > P1";   // up to 31 characters
    double sensitivity = 27.0;
    std::uint32_t samples = 8192;
    double seconds = 0.64;
    std::string end = "2026-03-04 10:00:00";
    std::string status = "GOOD";
    double rms = 3.5;
    double alarms[3] = {7.0, 10.0, 20.0};
    std::vector<std::uint16_t> values;  // 12-bit; empty: a ramp
    int extraBytes = 0;   // more (positive) or fewer (negative) bytes than the samples need
    std::uint32_t statedSamples = 0;  // a count to state in place of samples (0: samples)

    std::vector<std::uint8_t> Bytes() const
    {
        const std::uint32_t n = samples;
        // Two samples share three bytes and half a byte rounds up: 8192 samples take 12288 bytes,
        // 5 take 8.
        const std::size_t packed = std::size_t(std::llround(n * 1.5));
        std::vector<std::uint8_t> b(128 + packed, 0);
        Text(b, 0, "GETD");
        U32(b, 4, machine);
        U32(b, 8, 1);
        Text(b, 12, label.substr(0, 31));
        U32(b, 44, Fixed(sensitivity));
        // statedSamples changes just this field; the packed data still follows samples, so the two
        // can be made to disagree.
        U32(b, 48, statedSamples ? statedSamples : n);
        U32(b, 52, Fixed(seconds));
        Text(b, 56, "RMSv");
        U32(b, 60, Fixed(10));
        U32(b, 64, Fixed(1000));
        U32(b, 68, Fixed(alarms[0]));
        U32(b, 72, Fixed(alarms[1]));
        U32(b, 76, Fixed(alarms[2]));
        Text(b, 80, "ULPv");
        U32(b, 84, machine);
        U32(b, 88, point);
        Text(b, 92, end.substr(0, 19));
        U32(b, 112, Fixed(rms));
        Text(b, 116, status.substr(0, 4));
        for (std::uint32_t k = 0; k < n; k += 2) {
            const std::uint16_t a = Value(k), c = k + 1 < n ? Value(k + 1) : 0;
            const std::size_t at = 128 + std::size_t(k / 2) * 3;
            // The middle byte carries the top four bits of both samples, the first sample's in its
            // high half: 0x134 and 0x256 become 34 12 56.
            b[at] = std::uint8_t(a & 0xFF);
            if (at + 1 < b.size())
                b[at + 1] = std::uint8_t(((a >> 4) & 0xF0) | ((c >> 8) & 0x0F));
            // With an odd count the last sample has two bytes, and a third would fall past the end
            // of the buffer.
            if (at + 2 < b.size())
                b[at + 2] = std::uint8_t(c & 0xFF);
        }
        // Applied after packing, so the header keeps stating the full count. A cut must not be
        // longer than the record.
        if (extraBytes > 0)
            b.resize(b.size() + std::size_t(extraBytes), 0x5A);
        else if (extraBytes < 0)
            b.resize(b.size() - std::size_t(-extraBytes));
        return b;
    }
    std::uint16_t Value(std::uint32_t k) const
    {
        if (!values.empty())
            return values[k % values.size()] & 0x0FFF;
        return std::uint16_t((k * 7) % 4096);
    }
};

class Device {
public:
    // What the device says of itself.
    std::string model = "CK-1100";
    std::int32_t version = 2;
    std::string serial = "SN-0042";
    std::int32_t pages = 1024, pageSize = 4096;
    std::int32_t routePresent = 0, routePoints = 0;
    double fullScale = 10.0;
    std::vector<Reading> readings;

    // Faults.
    bool refuseMachine = false;     // "nAG#"
    // Orders count from 0, so -1 refuses no point.
    int refusePointAt = -1;         // "nPN#" for the point of that 0-based order
    bool garbleRoute = false;       // "XXXX" in place of "nRT!"
    bool silentAfterGreeting = false;
    bool questionOnGet = false;     // "????" in place of a reading

    // What it was sent.
    std::vector<std::uint8_t> hi;
    // Requests after the greeting reply, which goes to hi; they keep the padding that fills the
    // last 128-byte packet.
    std::vector<std::vector<std::uint8_t>> requests;
    std::uint32_t routeMachines = 0, routePointsAnnounced = 0;
    int machinesMade = 0;
    std::vector<std::vector<std::uint8_t>> points;
    bool saidBye = false;
    bool refusedGreeting = false;

    // Polled by Receive and Serve, so setting it before a join ends a device that is still asking
    // for a packet.
    std::atomic<bool> quit{false};

    void Start(xpeer::Line &line)
    {
        line.Run([this](xpeer::Line &l) { Serve(l); });
    }

private:
    // A whole request: "C" asked every second until a packet comes, packets kept until EOT.
    bool Receive(xpeer::Line &l, std::vector<std::uint8_t> &data, int idleMs)
    {
        data.clear();
        // idleMs bounds the wait for the first packet; after that, each further byte has its own
        // limit of 2000 ms.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(idleMs);
        int c = -1;
        while (!quit && std::chrono::steady_clock::now() < end) {
            l.Put('C');
            c = l.Get(300);
            if (c == xpeer::SOH)
                break;
        }
        if (c != xpeer::SOH)
            return false;
        // Packet numbers start at 1, so 0 stands for nothing received yet.
        std::uint8_t last = 0;
        for (;;) {
            if (c == xpeer::EOT) {
                l.Put(xpeer::ACK);
                return true;
            }
            if (c == xpeer::SOH) {
                std::uint8_t p[132];
                // After SOH come the number, its complement, 128 data bytes and the CRC, high byte
                // first: 132 bytes in all.
                if (l.Read(p, 132, 2000) == 132 && p[1] == std::uint8_t(255 - p[0])
                    && xpeer::Crc(p + 2, 128) == std::uint16_t(p[130] << 8 | p[131])) {
                    // A packet sent again because its ACK was lost has the old number: it is
                    // acknowledged but not stored twice. The cast lets 255 be followed by 0.
                    if (p[0] == std::uint8_t(last + 1)) {
                        data.insert(data.end(), p + 2, p + 130);
                        last = p[0];
                    }
                    l.Put(xpeer::ACK);
                } else {
                    l.Put(xpeer::NAK);
                }
            } else if (c < 0) {
                // A silent line ends the request as failed, while an unexpected byte is skipped
                // and the next one read.
                return false;
            }
            c = l.Get(2000);
        }
    }

    void Answer(xpeer::Line &l, const std::vector<std::uint8_t> &b) { l.Send(b); }
    void Answer(xpeer::Line &l, const char *tag) { Answer(l, std::vector<std::uint8_t>(tag, tag + 4)); }

    void Serve(xpeer::Line &l)
    {
        std::vector<std::uint8_t> hello(112, 0);
        Text(hello, 0, "HLLO");
        Text(hello, 4, model.substr(0, 31));
        U32(hello, 36, std::uint32_t(version));
        if (!l.Send(hello))
            return;
        std::vector<std::uint8_t> req;
        if (!Receive(l, req, 5000))
            return;
        // The driver turns down the greeting with this tag, and the session ends there with hi
        // left empty.
        if (Tag(req) == "????") {
            refusedGreeting = true;
            return;
        }
        hi = req;
        if (silentAfterGreeting)
            return;
        // Lives across requests, so "GET?" moves on to the next reading until "FRST" starts again
        // from the first.
        std::size_t nextReading = 0;
        int pointOrder = 0;
        while (!quit) {
            if (!Receive(l, req, 8000))
                return;
            requests.push_back(req);
            const std::string tag = Tag(req);
            if (tag == "ECHO") {
                std::vector<std::uint8_t> info(112, 0);
                Text(info, 0, "HLLO");
                Text(info, 4, model.substr(0, 31));
                U32(info, 36, std::uint32_t(version));
                Text(info, 40, serial.substr(0, 31));
                U32(info, 72, std::uint32_t(pages));
                U32(info, 76, std::uint32_t(pageSize));
                U32(info, 80, std::uint32_t(routePresent));
                U32(info, 84, std::uint32_t(routePoints));
                U32(info, 88, Fixed(fullScale));
                Text(info, 92, "2026-03-04 09:00:00");
                Answer(l, info);
            } else if (tag == "nRT?") {
                routeMachines = U32(req, 4);
                routePointsAnnounced = U32(req, 8);
                Answer(l, garbleRoute ? "XXXX" : "nRT!");
            } else if (tag == "nAG?") {
                ++machinesMade;
                Answer(l, refuseMachine ? "nAG#" : "nAG!");
            } else if (tag == "nPN?") {
                // Packets bring 128 bytes each, so a request with a readable tag holds the 84
                // taken here. The point is kept even when the answer refuses it.
                points.emplace_back(req.begin(), req.begin() + 84);
                Answer(l, pointOrder++ == refusePointAt ? "nPN#" : "nPN!");
            } else if (tag == "GET?") {
                if (Tag(req, 4) == "FRST")
                    nextReading = 0;
                if (questionOnGet)
                    Answer(l, "????");
                else if (nextReading < readings.size())
                    Answer(l, readings[nextReading++].Bytes());
                else
                    Answer(l, "GET#");
            } else if (tag == "BYE?") {
                // Noted before the answer goes out, so it holds even if the driver does not wait
                // for "BYE!".
                saidBye = true;
                Answer(l, "BYE!");
                return;
            } else {
                Answer(l, "????");
            }
        }
    }
};

}  // namespace sk1100sim
