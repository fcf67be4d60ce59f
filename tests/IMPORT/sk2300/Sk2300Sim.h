#pragma once
// A simulated SK-2300 on the far side of a pseudo-terminal, written from the analyser's byte tables
// apart from the link code. It takes every command as one XModem block (asking with "C" or, when
// told, with NAK for the arithmetic checksum), answers in the mode the workstation asks for, and
// keeps its numbered routes with their points. Faults are set per case.
#include "IMPORT/xmodem/XModemPeer.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace sk2300sim {

using Bytes = std::vector<std::uint8_t>;
constexpr std::uint8_t SOH = 0x01, EOT = 0x04, ACK = 0x06, NAK = 0x15, CAN = 0x18;

inline std::uint8_t Sum(const std::uint8_t *p, int n)
{
    unsigned s = 0;
    for (int i = 0; i < n; ++i)
        s += p[i];
    return std::uint8_t(s & 0xFF);
}

// Windows-1251 Cyrillic letters (given as their 1251 bytes) moved to the DOS places.
inline std::string Dos(const std::string &cp1251)
{
    std::string s = cp1251;
    for (char &c : s) {
        const auto u = std::uint8_t(c);
        if (u >= 0xC0 && u <= 0xEF)
            c = char(u - 0x40);
        else if (u >= 0xF0)
            c = char(u - 0x10);
    }
    return s;
}

inline void U16(Bytes &b, std::size_t at, unsigned v)
{
    b[at] = std::uint8_t(v & 0xFF);
    b[at + 1] = std::uint8_t((v >> 8) & 0xFF);
}
inline unsigned U16(const Bytes &b, std::size_t at) { return unsigned(b[at] | b[at + 1] << 8); }
inline void I32(Bytes &b, std::size_t at, std::int32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + std::size_t(i)] = std::uint8_t(std::uint32_t(v) >> (8 * i));
}
inline void F32(Bytes &b, std::size_t at, float f)
{
    std::uint32_t v;
    std::memcpy(&v, &f, 4);
    I32(b, at, std::int32_t(v));
}
inline float F32(const Bytes &b, std::size_t at)
{
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= std::uint32_t(b[at + std::size_t(i)]) << (8 * i);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

// A measured point: its 126-byte header (offsets of the data bytes) and its samples.
struct Point {
    Bytes header = Bytes(126, 0);
    Bytes data;
    int sendBlocks = -1;  // data blocks actually sent (-1: all)

    // A point of one or two channels of 16-bit samples.
    static Point Make(const std::string &machineOem, const std::string &p1, const std::string &p2, int kind, int units,
                      const std::vector<std::vector<std::int16_t>> &channels, float scale, unsigned fn, unsigned lines = 400)
    {
        Point p;
        Bytes &h = p.header;
        h[1] = std::uint8_t(channels.size() - 1);
        std::memcpy(h.data() + 10, machineOem.data(), std::min<std::size_t>(machineOem.size(), 10));
        std::memcpy(h.data() + 46, p1.data(), std::min<std::size_t>(p1.size(), 5));
        std::memcpy(h.data() + 51, p2.data(), std::min<std::size_t>(p2.size(), 5));
        h[57] = std::uint8_t(units);
        h[58] = std::uint8_t(kind);
        h[59] = 0;
        const std::uint8_t when[6] = {14, 3, 5, 10, 20, 30};
        std::memcpy(h.data() + 90, when, 6);
        U16(h, 96, fn);
        U16(h, 98, lines);
        U16(h, 100, 2);
        F32(h, 104, scale);
        F32(h, 112, 1.5f);
        F32(h, 116, 2.5f);
        for (const auto &ch : channels)
            for (std::int16_t v : ch) {
                p.data.push_back(std::uint8_t(std::uint16_t(v) & 0xFF));
                p.data.push_back(std::uint8_t(std::uint16_t(v) >> 8));
            }
        I32(h, 120, std::int32_t(p.data.size()));
        return p;
    }
};

struct Route {
    unsigned number = 1;
    std::string nameDos;  // up to 16 bytes
    unsigned pointCount = 0;
    std::vector<Point> points;
    std::vector<Bytes> definitions;  // what command 16 wrote
};

class Device {
public:
    std::vector<Route> routes;

    // How it behaves.
    std::uint8_t askWith = 'C';        // 'C' asks for CRC packets, NAK for the checksum
    bool eotAfterAnswer = true;        // an EOT after the last block of every answer
    bool repeatLastRoute = false;      // the route list ends by sending its last entry again
    int refuseCreateAt = -1;           // command 10 for this route number answers 0x8A, once
    bool refuseEveryCreate = false;    // every command 10 answers 0x8A (the memory is full)
    int refuseDefinitionAt = -1;       // the n-th command 16 (0-based) answers 0x90
    bool silent = false;

    // What it saw.
    std::vector<int> packetSizes;      // the size of every command packet taken
    std::vector<Bytes> commands;       // every command block taken, in order
    std::atomic<bool> quit{false};

    void Start(xpeer::Line &line)
    {
        line.Run([this](xpeer::Line &l) { Serve(l); });
    }

    static std::string Name16(const std::string &cp1251) { return Dos(cp1251).substr(0, 16); }

private:
    bool crc_ = true;

    // Takes one command block: asks every 150 ms until a packet comes, acknowledges it (and any
    // repeat), then takes the end of transmission.
    bool TakeCommand(xpeer::Line &l, Bytes &block)
    {
        const bool crc = askWith == 'C';
        const int size = crc ? 133 : 132;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        int c = -1;
        while (!quit && std::chrono::steady_clock::now() < end) {
            l.Put(askWith);
            c = l.Get(150);
            if (c == SOH)
                break;
        }
        if (c != SOH)
            return false;
        bool have = false;
        for (int rounds = 0; rounds < 40 && !quit; ++rounds) {
            if (c == SOH) {
                std::uint8_t p[133];
                p[0] = SOH;
                const int n = l.Read(p + 1, size - 1, 1000) + 1;
                bool ok = n == size && p[2] == std::uint8_t(255 - p[1]);
                if (ok)
                    ok = crc ? xpeer::Crc(p + 3, 128) == std::uint16_t(p[131] << 8 | p[132]) : Sum(p + 3, 128) == p[131];
                if (ok) {
                    if (!have) {
                        block.assign(p + 3, p + 131);
                        packetSizes.push_back(n);
                        have = true;
                    }
                    l.Put(ACK);
                } else {
                    l.Drain();
                    l.Put(NAK);
                }
            } else if (c == EOT) {
                l.Put(ACK);
                if (have)
                    return true;
            } else if (c < 0 && have) {
                return true;  // no end of transmission: the block stands
            }
            c = l.Get(500);
        }
        return have;
    }

    // Sends one answer of several blocks; each after the workstation asked (C, NAK or ACK).
    void Answer(xpeer::Line &l, const std::vector<Bytes> &blocks, bool withEot)
    {
        std::uint8_t n = 1;
        for (std::size_t k = 0; k < blocks.size(); ++k, ++n) {
            if (k == 0) {
                // The first block goes out once the workstation asks for it.
                int c = -1;
                const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                while (std::chrono::steady_clock::now() < end) {
                    c = l.Get(100);
                    if (c == 'C' || c == NAK)
                        break;
                }
                if (c != 'C' && c != NAK)
                    return;
                crc_ = c == 'C';
            }
            for (int tries = 0;; ++tries) {
                if (tries > 6 || quit)
                    return;
                l.Put(Pack(n, blocks[k]));
                const int r = l.Get(1500);
                if (r == ACK)
                    break;
                if (r < 0)
                    return;  // the workstation went on without us
            }
        }
        if (withEot) {
            l.Put(EOT);
            l.Get(300);
        }
    }

    Bytes Pack(std::uint8_t n, const Bytes &block) const
    {
        Bytes p(crc_ ? 133 : 132, 0);
        p[0] = SOH;
        p[1] = n;
        p[2] = std::uint8_t(255 - n);
        for (std::size_t i = 0; i < 128 && i < block.size(); ++i)
            p[3 + i] = block[i];
        if (crc_) {
            const std::uint16_t c = xpeer::Crc(p.data() + 3, 128);
            p[131] = std::uint8_t(c >> 8);
            p[132] = std::uint8_t(c & 0xFF);
        } else {
            p[131] = Sum(p.data() + 3, 128);
        }
        return p;
    }

    static Bytes Reply(std::uint8_t code)
    {
        Bytes b(128, 0);
        b[0] = code;
        return b;
    }

    Route *Find(unsigned number)
    {
        for (auto &r : routes)
            if (r.number == number)
                return &r;
        return nullptr;
    }

    void Serve(xpeer::Line &l)
    {
        if (silent)
            return;
        Route *selected = nullptr;
        int definitions = 0;
        while (!quit) {
            Bytes cmd;
            if (!TakeCommand(l, cmd))
                return;
            commands.push_back(cmd);
            switch (cmd[0]) {
            case 0:
                Answer(l, {Reply(0x40)}, eotAfterAnswer);
                break;
            case 6: {
                std::vector<Bytes> list;
                for (const auto &r : routes) {
                    Bytes b = Reply(list.empty() ? 0x46 : 0x47);
                    U16(b, 2, r.number);
                    U16(b, 4, unsigned(r.points.empty() ? r.pointCount : r.points.size()));
                    std::memcpy(b.data() + 6, r.nameDos.data(), std::min<std::size_t>(r.nameDos.size(), 16));
                    list.push_back(b);
                }
                if (list.empty())
                    list.push_back(Reply(0x86));  // nothing held: no route list
                if (repeatLastRoute)
                    list.push_back(list.back());
                Answer(l, list, true);
                break;
            }
            case 10: {
                const unsigned number = U16(cmd, 2);
                if (int(number) == refuseCreateAt || refuseEveryCreate) {
                    refuseCreateAt = -1;  // refused once
                    Answer(l, {Reply(0x8A)}, eotAfterAnswer);
                    break;
                }
                Route r;
                r.number = number;
                r.pointCount = U16(cmd, 4);
                r.nameDos.assign(reinterpret_cast<const char *>(cmd.data() + 6), 16);
                r.nameDos.erase(r.nameDos.find_last_not_of('\0') + 1);
                routes.push_back(r);
                Answer(l, {Reply(0x4A)}, eotAfterAnswer);
                break;
            }
            case 12:
                selected = Find(U16(cmd, 2));
                Answer(l, {Reply(selected ? 0x4C : 0x8C)}, eotAfterAnswer);
                break;
            case 14: {
                const unsigned j = cmd[1];
                if (!selected || j < 1 || j > selected->points.size()) {
                    Answer(l, {Reply(0x8E)}, eotAfterAnswer);
                    break;
                }
                const Point &p = selected->points[j - 1];
                Bytes head = Reply(0x4E);
                head[1] = std::uint8_t(j);
                std::memcpy(head.data() + 2, p.header.data(), 126);
                std::vector<Bytes> blocks{head};
                const int all = int((p.data.size() + 127) / 128);
                const int send = p.sendBlocks < 0 ? all : p.sendBlocks;
                for (int k = 0; k < send; ++k) {
                    Bytes b(128, 0);
                    std::memcpy(b.data(), p.data.data() + k * 128, std::min<std::size_t>(128, p.data.size() - std::size_t(k) * 128));
                    blocks.push_back(b);
                }
                Answer(l, blocks, true);
                break;
            }
            case 16: {
                const bool refuse = definitions++ == refuseDefinitionAt;
                if (!refuse && selected)
                    selected->definitions.emplace_back(cmd.begin() + 2, cmd.end());
                Answer(l, {Reply(refuse || !selected ? 0x90 : 0x50)}, eotAfterAnswer);
                break;
            }
            case 18:
                Answer(l, {Reply(0x52)}, eotAfterAnswer);
                break;
            default:
                Answer(l, {Reply(0xFF)}, eotAfterAnswer);
                break;
            }
        }
    }
};

}  // namespace sk2300sim
