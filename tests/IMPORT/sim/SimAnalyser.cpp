/*
 * Plays the device end of a pseudo-terminal: a worker thread polls the master side, cuts the input
 * into 10-byte commands and writes back what Answer builds. Tests change measurements and faults
 * from their own thread, so that state and the read log are shared under one mutex. An empty reply
 * means silence on the line, which is how unknown commands, unknown measurements and the silent
 * fault all look to the client.
 */
#include "IMPORT/sim/SimAnalyser.h"
#include "IMPORT/sim/SimPty.h"
#include "IMPORT/sim/SimDevice.h"

#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace linksim {

// The array of 6 is a five-character literal with its terminator, which is left off. If the
// terminal can't be opened no thread starts, so the destructor has to check joinable.
SimAnalyser::SimAnalyser(const char (&handshake)[6]) : handshake_(handshake, 5)
{
    if (!OpenSimPty(master_, slave_, slavePath_, false))
        return;
    thread_ = std::thread([this] { Run(); });
}

SimAnalyser::~SimAnalyser()
{
    // The order matters: Run uses master_ until it returns, so the descriptors are closed only
    // after the join.
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    CloseSimPty(master_, slave_);
}

void SimAnalyser::SetMeasurement(int number, const AnalyserMeasurement &m)
{
    std::lock_guard lock(mutex_);
    measurements_[number] = m;
}

void SimAnalyser::SetFaults(const AnalyserFaults &f)
{
    std::lock_guard lock(mutex_);
    faults_ = f;
}

std::vector<std::pair<int, int>> SimAnalyser::Reads() const
{
    std::lock_guard lock(mutex_);
    return reads_;
}

bool SimAnalyser::LineIsSlow() const
{
    termios t{};
    if (tcgetattr(slave_, &t) != 0)
        return false;
    return cfgetospeed(&t) == B38400 && !(t.c_cflag & PARENB);
}

void SimAnalyser::Run()
{
    QByteArray input;
    while (!stop_) {
        pollfd p{master_, POLLIN, 0};
        // The 20 ms timeout bounds how long the destructor waits for the loop to notice stop_.
        if (poll(&p, 1, 20) <= 0 || !(p.revents & POLLIN))
            continue;
        char buf[256];
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n <= 0)
            continue;
        input.append(buf, int(n));
        // Reads can split or join commands: 25 buffered bytes give two commands and leave 5 for
        // the next read.
        while (input.size() >= 10) {
            const QByteArray command = input.left(10);
            input.remove(0, 10);
            const QByteArray reply = Answer(command);
            for (qsizetype done = 0; done < reply.size();) {
                const ssize_t w = ::write(master_, reply.constData() + done, std::size_t(reply.size() - done));
                if (w <= 0)
                    break;
                done += w;
            }
        }
    }
}

QByteArray SimAnalyser::Answer(const QByteArray &c)
{
    std::lock_guard lock(mutex_);
    if (!c.startsWith(handshake_))
        return {};
    if ((faults_.onlySlow && !LineIsSlow()) || faults_.silent)
        return {};
    const int op = std::uint8_t(c[5]);
    // Bytes go through an unsigned type because char may be signed; 0x2C 0x01 gives 300.
    const int m = std::uint8_t(c[6]) | std::uint8_t(c[7]) << 8;
    const int block = std::uint8_t(c[8]) | std::uint8_t(c[9]) << 8;
    if (op == 1) {
        QByteArray r = handshake_;
        r.append(char(4));
        r.append(4, '\0');
        return r;
    }
    if (op != 2)
        return {};
    // Logged before the lookup, so requests for unknown measurements and repeated reads show up in
    // Reads() too.
    reads_.emplace_back(m, block);
    auto it = measurements_.find(m);
    if (it == measurements_.end())
        return {};
    QByteArray r;
    if (block == 255) {
        r = it->second.header.left(98);
        r.resize(98, '\0');
        r[0] = char(213);
    } else {
        r = block < int(it->second.blocks.size()) ? it->second.blocks[std::size_t(block)] : QByteArray();
        r.resize(1024, '\0');
    }
    std::uint16_t sum = Sum(r);
    auto damaged = faults_.damagedBlocks.find(block);
    // A count of 2 spoils two replies and then stays at 0; -1 is not counted down and spoils every
    // one. The general badSumReplies counter is used up only by replies this entry leaves alone.
    if (damaged != faults_.damagedBlocks.end() && damaged->second != 0) {
        if (damaged->second > 0)
            --damaged->second;
        sum ^= 0x0101;
    } else if (faults_.badSumReplies > 0) {
        --faults_.badSumReplies;
        sum ^= 0x0101;
    }
    r.append(char(sum & 0xFF));
    r.append(char(sum >> 8));
    return r;
}

QByteArray AnalyserHeader(std::uint8_t channelFlags, std::uint8_t kind, std::uint8_t quantity, std::uint16_t samples,
                          float step, float scale1, float scale2, std::uint16_t firstBlock, std::uint16_t blockCount)
{
    QByteArray h(98, '\0');
    auto w16 = [&](int at, std::uint16_t v) {
        h[at] = char(v & 0xFF);
        h[at + 1] = char(v >> 8);
    };
    // Low word first: 1.0f, 0x3F800000, is stored as 00 00 80 3F.
    auto wf = [&](int at, float f) {
        std::uint32_t v;
        std::memcpy(&v, &f, 4);
        w16(at, std::uint16_t(v));
        w16(at + 2, std::uint16_t(v >> 16));
    };
    h[3] = char(channelFlags);
    h[4] = char(kind);
    h[5] = char(quantity);
    w16(6, samples);
    wf(8, step);
    w16(12, 100);
    w16(14, 200);
    h[42] = 9;
    h[43] = 2;
    h[44] = 14;
    h[45] = 5;
    h[46] = 3;
    w16(47, 2009);
    wf(52, scale1);
    wf(56, scale2);
    w16(68, firstBlock);
    w16(70, blockCount);
    h[96] = 1;
    return h;
}

}  // namespace linksim
