#pragma once
// The other end of an XModem line for the tests and the benchmark: a pseudo-terminal pair
// whose master side a script drives on its own thread. It frames and checks packets itself
// (bit-by-bit CRC), apart from the program's XModem code, and each script injects its faults.
#include "IMPORT/sim/SimPty.h"
#include <QString>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace xpeer {

constexpr std::uint8_t SOH = 0x01, EOT = 0x04, ACK = 0x06, NAK = 0x15, CAN = 0x18;

inline std::uint16_t Crc(const std::uint8_t *data, int length)
{
    std::uint16_t crc = 0;
    for (int i = 0; i < length; ++i) {
        crc ^= std::uint16_t(data[i] << 8);
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x8000) ? std::uint16_t((crc << 1) ^ 0x1021) : std::uint16_t(crc << 1);
    }
    return crc;
}

// A packet of number n holding up to 128 bytes (zero-padded).
inline std::vector<std::uint8_t> Packet(std::uint8_t n, const std::uint8_t *data, int length)
{
    std::vector<std::uint8_t> p(133, 0);
    p[0] = SOH;
    p[1] = n;
    p[2] = std::uint8_t(255 - n);
    std::memcpy(p.data() + 3, data, std::size_t(length));
    const std::uint16_t crc = Crc(p.data() + 3, 128);
    p[131] = std::uint8_t(crc >> 8);
    p[132] = std::uint8_t(crc & 0xFF);
    return p;
}

class Line {
public:
    // The slave is kept open so the master never reads a hang-up while the port is closed.
    Line() { OpenSimPty(master_, slave_, slavePath_, false); }
    ~Line()
    {
        Join();
        CloseSimPty(master_, slave_);
    }
    bool Ok() const { return master_ >= 0 && slave_ >= 0; }
    QString SlavePath() const { return slavePath_; }

    // Runs the script on the peer's thread.
    void Run(std::function<void(Line &)> script)
    {
        Join();
        thread_ = std::thread([this, script = std::move(script)] { script(*this); });
    }
    // Closes the peer's end, as an unplugged adapter: the port's reads fail from now on.
    void HangUp()
    {
        if (master_ >= 0)
            ::close(master_);
        master_ = -1;
    }
    void Join()
    {
        if (thread_.joinable())
            thread_.join();
    }

    // One byte within ms, or -1.
    int Get(int ms = 2000)
    {
        std::uint8_t b = 0;
        return Read(&b, 1, ms) == 1 ? b : -1;
    }
    // Up to n bytes, waiting at most ms for all of them.
    int Read(std::uint8_t *buffer, int n, int ms = 2000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        int got = 0;
        while (got < n) {
            const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
            if (left <= 0)
                break;
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, left) <= 0)
                break;
            const ssize_t r = ::read(master_, buffer + got, std::size_t(n - got));
            if (r <= 0)
                break;
            got += int(r);
        }
        return got;
    }
    // Bits per second the peer's line seems to run at (10 bits a byte); 0 as fast as the pty.
    int PaceBaud = 0;
    void Pace(int bytes) const
    {
        if (PaceBaud > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(10'000'000LL * bytes / PaceBaud));
    }
    void Put(const std::uint8_t *data, int n)
    {
        Pace(n);
        int done = 0;
        while (done < n) {
            const ssize_t r = ::write(master_, data + done, std::size_t(n - done));
            if (r <= 0)
                return;
            done += int(r);
        }
    }
    void Put(const std::vector<std::uint8_t> &bytes) { Put(bytes.data(), int(bytes.size())); }
    void Put(std::uint8_t b) { Put(&b, 1); }
    // Waits for the byte b within ms, skipping others; false when it does not come.
    bool Expect(std::uint8_t b, int ms = 3000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            const int c = Get(50);
            if (c == b)
                return true;
        }
        return false;
    }
    // Drops whatever is waiting for the peer.
    void Drain()
    {
        std::uint8_t junk[512];
        while (Read(junk, sizeof junk, 20) > 0) {
        }
    }

    // A plain, faultless receiver: "C", then every sound packet acknowledged and its data kept
    // (a repeat acknowledged, not kept), until EOT. Answers false when the line broke.
    bool Receive(std::vector<std::uint8_t> &data, int maxBlocks = 1 << 20)
    {
        Put('C');
        std::uint8_t last = 0;
        int blocks = 0;
        for (;;) {
            const int c = Get(3000);
            if (c == EOT) {
                Put(ACK);
                return true;
            }
            if (c != SOH)
                return false;
            std::uint8_t p[132];
            if (Read(p, 132, 2000) != 132 || p[1] != std::uint8_t(255 - p[0]) || Crc(p + 2, 128) != std::uint16_t(p[130] << 8 | p[131])) {
                Put(NAK);
                continue;
            }
            Pace(133);  // the packet's time on the line
            if (p[0] == std::uint8_t(last + 1)) {
                data.insert(data.end(), p + 2, p + 130);
                last = p[0];
                ++blocks;
            }
            Put(ACK);
            if (blocks >= maxBlocks)
                return true;
        }
    }
    // A plain sender: waits for "C", sends the data as packets numbered from first, resending on
    // NAK, then EOT. False when the other side went quiet.
    bool Send(const std::vector<std::uint8_t> &data, std::uint8_t first = 1, bool waitForC = true)
    {
        if (waitForC && !Expect('C', 6000))
            return false;
        std::uint8_t n = first;
        for (std::size_t at = 0; at < data.size(); at += 128, ++n) {
            const int len = int(std::min<std::size_t>(128, data.size() - at));
            for (int tries = 0;; ++tries) {
                if (tries > 6)
                    return false;
                Put(Packet(n, data.data() + at, len));
                const int r = Get(3000);
                if (r == ACK)
                    break;
                if (r != NAK && r != 'C')
                    return false;
            }
        }
        for (int tries = 0; tries < 5; ++tries) {
            Put(EOT);
            if (Get(2000) == ACK)
                return true;
        }
        return false;
    }

private:
    int master_ = -1;
    int slave_ = -1;
    QString slavePath_;
    std::thread thread_;
};

}  // namespace xpeer
