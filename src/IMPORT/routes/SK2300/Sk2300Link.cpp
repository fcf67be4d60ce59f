/*
 * Talks to the analyser over a serial port in numbered 128-byte blocks, XMODEM fashion, and turns
 * its answers into measurements. A command goes out from the shared Block through SendBlock, and
 * ReceiveBlock puts the answer into the same Block, so parameters are set just before a command
 * and answers read before the next one. Sk2300Open has to come first, because the transfer code
 * throws without an open port; the command, list and route calls turn that into a result.
 * Sk2300ReadRoute selects a route, fetches its points in turn and hands them to
 * Sk2300ConvertPoint, while Sk2300PointRecord builds a point definition for the other direction.
 * One state object holds it all, so it serves one exchange at a time.
 */
#include "IMPORT/routes/SK2300/Sk2300Link.h"

#include "IMPORT/link/Link.h"
#include "IMPORT/link/LinkLog.h"
#include "IMPORT/routes/common/ComPort.h"
#include "core/Helpers.h"
#include "core/ResText.h"
#include "core/SignalTypes.h"
#include "platform/TextCodec.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <termios.h>

using namespace sk2300;

namespace {

// The single conversation's state; it outlives the port, so mode, status and buffers stay readable
// after Sk2300Close.
struct TLinkState {
    std::unique_ptr<TComPort> Port;
    // Both the outgoing and the incoming block: an answer overwrites the command that asked for
    // it.
    std::array<std::uint8_t, kBlockSize> Block{};
    int Status = 0;
    // Set at open, after a closing block and on a received EOT; it makes SendBlock wait for the
    // receiver's request even without mdNew.
    bool HandshakeNeeded = true;
    // Chosen anew by each handshake, in either direction; it decides between a 133-byte and a
    // 132-byte packet.
    bool Crc = false;
    // Starts at 1 for a new transfer and wraps from 255 to 0 with its type.
    std::uint8_t BlockNumber = 1;
    std::vector<std::uint8_t> Header, Data;
    int WaitConstant = 100;
};
TLinkState L;

// 3 bytes of head, 128 of data and 2 of CRC; the checksum form is one byte shorter.
constexpr int kPacketMax = 133;
// A result of a command whose answer never came, or came with a code of 0.
constexpr int kNoAnswer = 0x100;
// A point header stating a data length the analyser cannot hold.
constexpr int kBadLength = 0x8E;

// Polled between transfers, so a stop takes effect once the read in progress has returned.
bool Stopped() { return LinkStopped != 0; }

// The one way to the port for sending and receiving: a port that is missing or not open ends the
// exchange by an exception instead of a null pointer.
TComPort &Port()
{
    if (!L.Port || !L.Port->IsOpen())
        throw EComPort(QStringLiteral("Не открыта запись в Com порт"));
    return *L.Port;
}

void Put(std::uint8_t b) { Port().Write(&b, 1); }

// What has arrived, at most a packet, after a wait for a whole one.
int ReadPacket(std::uint8_t *buffer) { return Port().Read(buffer, kPacketMax); }

// The result is wider than a byte so that -1 cannot be mistaken for a received 0xFF.
int ReadByte()
{
    std::uint8_t b = 0;
    return Port().Read(&b, 1) == 1 ? b : -1;
}

// Sends the bytes and takes the reply byte; -1 when none came.
int SendForReply(const std::uint8_t *bytes, int n)
{
    // TCOFLUSH drops output not yet transmitted and leaves the input alone, so a caller that must
    // ignore older bytes purges first, as SendBlock does before each packet.
    TComPort &p = Port();
    ::tcflush(p.Handle(), TCOFLUSH);
    p.Write(bytes, n);
    return ReadByte();
}

// Frames Block as SOH, number, the number's complement, data and check. Block 1 begins SOH, 0x01,
// 0xFE. The CRC goes high byte first, the order SoundPacket expects on the way back.
std::vector<std::uint8_t> MakePacket()
{
    std::vector<std::uint8_t> p;
    p.reserve(kPacketMax);
    p.push_back(SOH);
    p.push_back(L.BlockNumber);
    p.push_back(std::uint8_t(255 - L.BlockNumber));
    p.insert(p.end(), L.Block.begin(), L.Block.end());
    if (L.Crc) {
        const std::uint16_t crc = BlockCrc(L.Block.data(), kBlockSize);
        p.push_back(std::uint8_t(crc >> 8));
        p.push_back(std::uint8_t(crc & 0xFF));
    } else {
        p.push_back(BlockSum(L.Block.data(), kBlockSize));
    }
    return p;
}

// Sends Block as one packet and leaves the outcome in Status. The receiver speaks first: it asks
// with 'C' or NAK, and that request also settles the check used for the whole transfer. mdAbort
// wins over the other mode bits, and mdClose ends the transfer once the block is acknowledged.
void SendBlock(int mode)
{
    // Each CAN is followed by a read whose bytes are thrown away.
    if (mode & mdAbort) {
        std::uint8_t junk[kPacketMax];
        Put(CAN);
        ReadPacket(junk);
        Put(CAN);
        ReadPacket(junk);
        L.Status = stAborted;
        return;
    }
    if ((mode & mdNew) || L.HandshakeNeeded) {
        L.BlockNumber = 1;
        L.Crc = false;
        // Counted across reads, so two NAKs arriving separately still select the checksum. One 'C'
        // is enough for CRC, even after a first NAK: the bytes NAK, 'C' give CRC mode.
        int naks = 0;
        bool done = false;
        for (int r = 0; r < kHandshakeAttempts + 1 && !done; ++r) {
            std::uint8_t b[kPacketMax];
            const int n = ReadPacket(b);
            if (Stopped()) {
                L.Status = stAborted;
                return;
            }
            for (int i = 0; i < n && !done; ++i) {
                if (b[i] == 'C') {
                    L.Crc = true;
                    done = true;
                } else if (b[i] == NAK && ++naks == 2) {
                    L.Crc = false;
                    done = true;
                }
            }
        }
        if (!done) {
            LinkLog()->warn("SK-2300: no handshake from the analyser");
            L.Status = stCancelled;
            return;
        }
        L.HandshakeNeeded = false;
    }
    const std::vector<std::uint8_t> packet = MakePacket();
    int retries = 0;
    for (;;) {
        int reply = -1;
        // Up to eight sends make one try, moving on early when ACK, NAK or CAN comes back. Silence
        // or any other byte sends the same packet again, under the same number, so the receiver
        // can recognise a repeat.
        for (int s = 0; s < 8; ++s) {
            if (Stopped()) {
                L.Status = stAborted;
                return;
            }
            // What the analyser sent before it saw our packet (its repeated requests) is no reply.
            Port().PurgeInput();
            reply = SendForReply(packet.data(), int(packet.size()));
            if (reply == ACK || reply == NAK || reply == CAN)
                break;
            reply = -1;
        }
        if (reply == ACK) {
            // The block is already acknowledged here, so the status is stSent whether or not one
            // of the six EOTs gets its ACK. The next send then has to start with a handshake.
            if (mode & mdClose) {
                const std::uint8_t eot = EOT;
                for (int t = 0; t < 6 && !Stopped(); ++t)
                    if (SendForReply(&eot, 1) == ACK)
                        break;
                L.HandshakeNeeded = true;
            } else {
                ++L.BlockNumber;
            }
            L.Status = stSent;
            return;
        }
        // A cancel takes two CANs in a row. A lone one is answered and counted as a failed try,
        // after which the packet goes out again.
        if (reply == CAN) {
            Put(ACK);
            if (ReadByte() == CAN) {
                L.Status = stCancelled;
                return;
            }
        }
        if (++retries > kBlockRetries) {
            LinkLog()->warn("SK-2300: block {} not taken after {} tries", L.BlockNumber, retries);
            L.Status = stRetries;
            return;
        }
    }
}

// Checks length, start byte, the number against its complement and the check value, in the mode
// the handshake chose. Whether the number is the expected one is left to ReceiveBlock.
bool SoundPacket(const std::uint8_t *p, int n)
{
    const int size = L.Crc ? 133 : 132;
    if (n < size || p[0] != SOH || p[2] != std::uint8_t(255 - p[1]))
        return false;
    if (L.Crc)
        return BlockCrc(p + 3, kBlockSize) == std::uint16_t(p[131] << 8 | p[132]);
    return BlockSum(p + 3, kBlockSize) == p[131];
}

// Takes one block into Block, or sets Status to say why not. With mdNew it asks for the first
// block; without it, it acknowledges the block taken before, which is what makes the sender go on.
// The block just taken therefore stays unacknowledged, and the caller must send an ACK after the
// last one.
void ReceiveBlock(int mode)
{
    if (mode & mdAbort) {
        Put(CAN);
        L.Status = stAborted;
        return;
    }
    std::uint8_t p[kPacketMax];
    int n = 0;
    if (mode & mdNew) {
        L.BlockNumber = 1;
        bool got = false;
        for (int a = 1; a <= kHandshakeAttempts + 1 && !got; ++a) {
            if (Stopped()) {
                L.Status = stAborted;
                return;
            }
            // Every fifth request offers the plain checksum: attempts 1 to 4 send 'C', attempt 5
            // sends NAK. The mode of the request that was answered stays in force for the
            // following blocks.
            L.Crc = a % 5 != 0;
            Put(L.Crc ? 'C' : NAK);
            n = ReadPacket(p);
            got = n >= (L.Crc ? 133 : 132);
        }
        if (!got) {
            LinkLog()->warn("SK-2300: no answer block");
            L.Status = stCancelled;
            return;
        }
    } else {
        Put(ACK);
        n = ReadPacket(p);
    }
    int retries = 0;
    for (;;) {
        if (Stopped()) {
            L.Status = stAborted;
            return;
        }
        bool bad = true;
        if (n >= 132 && SoundPacket(p, n)) {
            if (p[1] == L.BlockNumber) {
                std::memcpy(L.Block.data(), p + 3, kBlockSize);
                ++L.BlockNumber;
                L.Status = stBlock;
                return;
            }
            // The cast matters at the wrap: when 0 is expected, 0 - 1 is -1 as an int but 255 as a
            // byte, the number of the block before.
            if (p[1] == std::uint8_t(L.BlockNumber - 1)) {
                // Our acknowledgement was missed: the block again, taken already.
                Put(ACK);
                bad = false;
            }
        } else if (n >= 1 && n < 132 && p[0] == CAN) {
            // As in sending, two CANs are needed; the second may be in the same read or come as
            // the next byte.
            Put(ACK);
            if ((n >= 2 && p[1] == CAN) || ReadByte() == CAN) {
                L.Status = stCancelled;
                return;
            }
        } else if (n >= 1 && n < 132 && p[0] == EOT) {
            // EOT means the sender has no more blocks. Block keeps its former contents, and the
            // status is stSent, not stBlock, so callers do not take it for data.
            Put(ACK);
            L.HandshakeNeeded = true;
            L.Status = stSent;
            return;
        }
        if (++retries >= kBlockRetries) {
            LinkLog()->warn("SK-2300: no sound block after {} tries", retries);
            L.Status = stRetries;
            return;
        }
        // Leftover bytes are purged before the NAK, so that the next read starts with the repeated
        // packet. A duplicate has been acknowledged already and gets no NAK, but it does use up a
        // retry.
        if (bad) {
            Port().PurgeInput();
            Put(NAK);
        }
        n = ReadPacket(p);
    }
}

// Turns the answer into a result where 0 is success. The first group must echo the code plus 0x40,
// so command 12 expects 0x4C; the second accepts any first byte below 0x80. Otherwise the answer
// byte itself is returned, and kNoAnswer replaces a 0 that would read as success.
int Judge(std::uint8_t code)
{
    if (L.Status != stBlock)
        return L.Status != 0 ? L.Status : kNoAnswer;
    const std::uint8_t answer = L.Block[0];
    switch (code) {
    case 0: case 2: case 4: case 12: case 18:
        if (answer == std::uint8_t(code + 0x40))
            return 0;
        break;
    case 8: case 10: case 16:
        if (answer < 0x80)
            return 0;
        break;
    default:
        break;
    }
    return answer != 0 ? answer : kNoAnswer;
}

std::uint16_t U16(std::span<const std::uint8_t> b, std::size_t at) { return std::uint16_t(b[at] | b[at + 1] << 8); }
std::int32_t I32(std::span<const std::uint8_t> b, std::size_t at)
{
    // Widened to unsigned before shifting, so a top byte of 0x80 or more does not shift into the
    // sign of an int.
    return std::int32_t(std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 | std::uint32_t(b[at + 3]) << 24);
}
float F32(std::span<const std::uint8_t> b, std::size_t at)
{
    std::uint32_t v = std::uint32_t(I32(b, at));
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}
void PutF32(std::uint8_t *p, float f) { std::memcpy(p, &f, 4); }

// A zero-padded name of the point header in the OEM code page.
QString OemName(std::span<const std::uint8_t> b, std::size_t at, int size)
{
    int n = 0;
    while (n < size && b[at + std::size_t(n)] != 0)
        ++n;
    return OemToString(QByteArray(reinterpret_cast<const char *>(b.data() + at), n));
}

// Writes no terminator or padding: the target must be zeroed beforehand and the field one byte
// longer than size if it is to end in a zero.
void PutDos(std::uint8_t *p, const QString &text, int size)
{
    const QByteArray b = ToDosCyrillic(text.left(size));
    std::memcpy(p, b.constData(), std::size_t(std::min<qsizetype>(b.size(), size)));
}

}  // namespace

namespace sk2300 {

// Moves the Cyrillic letters from their Windows-1251 places to those of code page 866, where they
// lie in two separate runs: 0xC0 becomes 0x80, and 0xF0 becomes 0xE0. Bytes below 0xC0 pass
// unchanged.
QByteArray ToDosCyrillic(const QString &text)
{
    QByteArray b = StringToAnsi(text);
    for (char &c : b) {
        const auto u = std::uint8_t(c);
        if (u >= 0xC0 && u <= 0xEF)
            c = char(u - 0x40);
        else if (u >= 0xF0)
            c = char(u - 0x10);
    }
    return b;
}

// The reverse shifts for those two runs: 0x80 goes back to 0xC0 and 0xE0 to 0xF0.
QString FromDosCyrillic(const QByteArray &bytes)
{
    QByteArray b = bytes;
    for (char &c : b) {
        const auto u = std::uint8_t(c);
        if (u >= 0x80 && u <= 0xAF)
            c = char(u + 0x40);
        else if (u >= 0xE0 && u <= 0xEF)
            c = char(u + 0x10);
    }
    return AnsiToString(b);
}

// CRC-16 as XMODEM uses it: polynomial 0x1021, start value 0, high bit first. The digits
// "123456789" give 0x31C3, a handy check after a change.
std::uint16_t BlockCrc(const std::uint8_t *data, int length)
{
    std::uint16_t crc = 0;
    for (int i = 0; i < length; ++i) {
        crc ^= std::uint16_t(data[i] << 8);
        for (int k = 0; k < 8; ++k)
            crc = (crc & 0x8000) ? std::uint16_t((crc << 1) ^ 0x1021) : std::uint16_t(crc << 1);
    }
    return crc;
}

// The sum modulo 256: 0xFF and 0x02 add up to 0x01.
std::uint8_t BlockSum(const std::uint8_t *data, int length)
{
    std::uint8_t s = 0;
    for (int i = 0; i < length; ++i)
        s = std::uint8_t(s + data[i]);
    return s;
}

}  // namespace sk2300

// The name ends at the first zero or after 16 bytes, so a name filling the whole field needs no
// terminator.
QString TSk2300RouteEntry::Name() const
{
    int n = 0;
    while (n < 16 && Bytes[6 + std::size_t(n)] != 0)
        ++n;
    return FromDosCyrillic(QByteArray(reinterpret_cast<const char *>(Bytes.data() + 6), n)).trimmed();
}

// Lays out one point definition by fixed offsets, starting from all zeros so that unset fields and
// name endings are 0. SignalType 2 makes a time signal, anything else a spectrum.
std::array<std::uint8_t, kDataSize> Sk2300PointRecord(const TSk2300PointDefinition &d)
{
    std::array<std::uint8_t, kDataSize> r{};
    const bool time = d.SignalType == 2;
    PutDos(r.data() + 10, d.MachineName, 9);
    PutDos(r.data() + 20, time ? QStringLiteral("Сигнал") : QStringLiteral("Спектр"), 6);
    PutDos(r.data() + 46, d.PointName, 4);
    // Sk2300ConvertPoint decodes this byte the other way round: 2, 1 and 0 return as units 1, 2
    // and 4. Other units are sent as 1, and a time signal sends 0 whatever its units.
    r[57] = time ? 0 : d.Units == 1 ? 2 : d.Units == 2 ? 1 : d.Units == 4 ? 0 : 1;
    r[58] = time ? 0 : 1;
    r[59] = time ? 1 : d.Units == 1 ? 2 : d.Units == 2 ? 0 : d.Units == 4 ? 1 : 0;
    r[61] = 1;
    r[62] = std::uint8_t(d.Number);
    // Rounds down to the nearest step: 1000 lines give 3, the code for 800, and fewer than 200
    // give 0.
    r[63] = d.Lines >= 3200 ? 5 : d.Lines >= 1600 ? 4 : d.Lines >= 800 ? 3 : d.Lines >= 400 ? 2 : d.Lines >= 200 ? 1 : 0;
    // Exact matches only: 8 averages give 3, while 10 give 0, the same as no averaging.
    r[64] = d.Averages == 2 ? 1 : d.Averages == 4 ? 2 : d.Averages == 8 ? 3 : d.Averages == 16 ? 4 : d.Averages == 32 ? 5 : 0;
    r[66] = d.Tacho ? 1 : 0;
    r[68] = 1;
    r[69] = 1;
    // Rounds, limits to 0..65535 and stores low byte first: 10000 (0x2710) becomes 0x10, 0x27, and
    // 70000 becomes 65535. A value that is not finite is stored as 0.
    auto u16 = [&r](int at, double v) {
        const long x = std::isfinite(v) ? std::clamp(std::lround(v), 0L, 65535L) : 0L;
        r[std::size_t(at)] = std::uint8_t(x & 0xFF);
        r[std::size_t(at + 1)] = std::uint8_t(x >> 8);
    };
    u16(70, d.F0);
    u16(72, d.FN);
    u16(74, 56);
    u16(76, 10000);
    u16(78, 10000);
    PutF32(r.data() + 80, d.Sensitivity);
    PutF32(r.data() + 84, d.Sensitivity);
    return r;
}

// Turns a point header and its samples into one measurement per channel, appended to out. A short
// header or kind 2 adds nothing, and a point without a usable axis, scale or samples is logged and
// skipped.
void Sk2300ConvertPoint(std::span<const std::uint8_t> h, std::span<const std::uint8_t> data, TSk2300Readings &out)
{
    if (h.size() < std::size_t(kDataSize))
        return;
    const int kind = h[58];
    if (kind == 2)
        return;
    const int channels = h[1] >= 1 ? 2 : 1;
    const int type = kind == 0 ? 2 : 4;
    const int units = h[57] == 0 ? 4 : h[57] == 1 ? 2 : 1;
    const QString machine = OemName(h, 10, 10);
    const std::int32_t length = I32(h, 120);
    // Two bytes per sample, shared by the channels. A length of 6 with two channels gives 1.5,
    // rounded to 2; that would need 8 bytes, so the check below brings it back to 1.
    int count = int(std::lround(std::max(length, 0) / 2.0 / channels));
    // A count rounded up past the data takes what is there.
    if (std::size_t(count) * std::size_t(channels) * 2 > data.size())
        count = int(data.size() / 2 / std::size_t(channels));
    const int fn = U16(h, 96), lines = U16(h, 98), first = U16(h, 100);
    const float scale = F32(h, 104);
    // fn and lines are divisors further down, hence the refusal of zeros; a time signal does not
    // use lines and may have 0 there.
    if (fn == 0 || (type == 4 && lines == 0) || !std::isfinite(scale) || count < 1) {
        LinkLog()->warn("SK-2300: point \"{}\" of \"{}\" has no axis or no samples (FN {}, lines {}, {} samples), not imported",
                        OemName(h, 46, 5).toStdString(), machine.toStdString(), fn, lines, count);
        return;
    }
    for (int c = 0; c < channels; ++c) {
        TImportZamerPtr z = NewImportZamer();
        z->SetTitle(OemName(h, c == 0 ? 46 : 51, 5) + QLatin1Char(' ') + machine);
        z->SignalType = type;
        z->Units = units;
        // The header's value is used only when byte 59 is 0 and it is finite, with at most 9000
        // samples; otherwise Rms is 0. Peak comes from the samples in any case.
        double rms = h[59] == 0 ? double(F32(h, c == 0 ? 112 : 116)) : 0.0;
        if (!std::isfinite(rms) || count > 9000)
            rms = 0;
        z->Rms = rms;
        z->Day = h[90];
        z->Month = h[91];
        z->Year = h[92];
        z->Hour = h[93];
        z->Minute = h[94];
        z->Second = h[95];
        z->SampleCount = count;
        // For a spectrum, fn 1000 with 400 lines gives a step of 2.5, and first 4 starts the axis
        // at 10. For a time signal the rate is 2.56 times fn: fn 1000 gives a step of 1/2560, and
        // 1024 samples end at 1023/2560.
        if (type == 4) {
            z->LastX = fn;
            z->StepX = double(fn) / lines;
            z->FirstX = first * z->StepX;
        } else {
            z->FirstX = 0;
            z->StepX = 1.0 / (2.56 * fn);
            z->LastX = (count - 1) * z->StepX;
        }
        AllocImportZamerSamples(*z);
        double peak = 0;
        // The channels lie one after the other, not interleaved: with 1024 samples the second
        // begins at byte 2048.
        const std::size_t base = std::size_t(c) * std::size_t(count) * 2;
        for (int i = 0; i < count; ++i) {
            const std::size_t at = base + std::size_t(i) * 2;
            const auto raw = std::int16_t(data[at] | data[at + 1] << 8);
            const double v = raw * double(scale);
            z->Samples[std::size_t(i)] = v;
            peak = std::max(peak, std::abs(v));
        }
        z->Peak = peak;
        // Built before z is moved away, because it needs the title. Saving places readings by this
        // text, so its format matters beyond display.
        const QString text = z->Title + LoadResText(8518) + (c == 0 ? QStringLiteral(" 1 [") : QStringLiteral(" 2 [")) + GetTipShortName(type)
            + QStringLiteral(", ") + GetEdIzmName(units) + QLatin1Char(']');
        out.push_back({text, std::move(z)});
    }
}

// Any port other than 1, 3 or 4 means COM2, and any nonzero speed index means 115200. A failure is
// shown to the user here, so callers need not report it again.
bool Sk2300Open(int port, int speedIndex)
{
    const int number = (port == 1 || port == 3 || port == 4) ? port : 2;
    const QString name = QStringLiteral("COM%1").arg(number);
    if (!L.Port)
        L.Port = std::make_unique<TComPort>();
    L.Port->ProcessMessages = true;
    const TComTimeouts timeouts{20, 3, L.WaitConstant, 1, 100};
    if (!L.Port->Open(speedIndex != 0 ? 115200 : 57600, number, timeouts, 'o')) {
        LinkLog()->warn("SK-2300: port {} cannot be opened", name.toStdString());
        ShowMsgDlg(LoadResText(8509) + name + QStringLiteral(" !"), mtError, mbOK);
        return false;
    }
    L.HandshakeNeeded = true;
    return true;
}

// Command 0 with an empty block; it succeeds when the answer begins with 0x40.
bool Sk2300Connect()
{
    L.Block.fill(0);
    const int r = Sk2300Command(0);
    if (r != 0)
        LinkLog()->warn("SK-2300: connect answered {}", r);
    return r == 0;
}

// Sends the code with the parameters the caller has put in Block from byte 1 on, and returns 0 for
// success. Exceptions end here as kNoAnswer, so callers check just the number. Code 14 is the one
// whose answer may run over several blocks; it fills Header and Data.
int Sk2300Command(std::uint8_t code)
{
    try {
        L.Block[0] = code;
        Port().PurgeInput();
        SendBlock(mdNew | mdClose);
        if (L.Status != stSent) {
            LinkLog()->warn("SK-2300: command {} not sent ({})", code, L.Status);
            return L.Status;
        }
        ReceiveBlock(mdNew);
        if (code == 14) {
            L.Header.clear();
            L.Data.clear();
            if (L.Status != stBlock)
                return L.Block[0] != 0 ? L.Block[0] : kNoAnswer;
            // The first two bytes are the answer's own, so header offsets count from byte 2 of the
            // block.
            L.Header.assign(L.Block.begin() + 2, L.Block.end());
            const std::int32_t length = I32(L.Header, 120);
            int result = 0;
            // Checked before anything is reserved, since the length comes from the line and sets
            // both the memory and the number of blocks to wait for.
            if (length < 0 || length > kMaxPointData) {
                LinkLog()->warn("SK-2300: point {} states {} data bytes, refused", L.Block[1], length);
                result = kBadLength;
            } else {
                // Rounded up to whole blocks: 300 bytes take 3 blocks, 384 bytes received, and the
                // resize cuts the filler off again. A length of 0 reads no blocks and still
                // succeeds.
                const int blocks = (length + kBlockSize - 1) / kBlockSize;
                L.Data.reserve(std::size_t(blocks) * kBlockSize);
                for (int k = 0; k < blocks; ++k) {
                    ReceiveBlock(0);
                    if (L.Status != stBlock)
                        break;
                    L.Data.insert(L.Data.end(), L.Block.begin(), L.Block.end());
                }
                if (int(L.Data.size()) < blocks * kBlockSize) {
                    LinkLog()->warn("SK-2300: point data cut short: {} of {} blocks", L.Data.size() / kBlockSize, blocks);
                    result = kShortRead;
                } else {
                    L.Data.resize(std::size_t(length));
                }
            }
            // Acknowledges the last block taken, which ReceiveBlock leaves open; it is sent after
            // a refused length or a short read too.
            Put(ACK);
            return result;
        }
        if (L.Status == stBlock)
            Put(ACK);
        const int r = Judge(code);
        if (r != 0)
            LinkLog()->warn("SK-2300: command {} answered {}", code, r);
        return r;
    } catch (const std::exception &e) {
        LinkLog()->warn("SK-2300: command {}: {}", code, e.what());
        return kNoAnswer;
    }
}

// Collects the route list, one entry per block, and returns how many were kept. A failure yields 0
// or the entries gathered so far, not an error code.
int Sk2300ListRoutes(std::vector<TSk2300RouteEntry> &entries, int *highest)
{
    entries.clear();
    if (highest)
        *highest = 0;
    try {
        L.Block[0] = 6;
        Port().PurgeInput();
        SendBlock(mdNew | mdClose);
        if (L.Status != stSent)
            return 0;
        ReceiveBlock(mdNew);
        if (L.Status != stBlock || L.Block[0] != 0x46) {
            LinkLog()->warn("SK-2300: no route list (status {}, code {})", L.Status, L.Block[0]);
            return 0;
        }
        int blocks = 0, dropped = 0;
        for (;;) {
            TSk2300RouteEntry e;
            std::memcpy(e.Bytes.data(), L.Block.data(), kRouteEntrySize);
            // Taken before the limit is applied, so routes that are not kept still count towards
            // the highest number.
            if (highest)
                *highest = std::max(*highest, int(e.Number()));
            if (int(entries.size()) < kMaxRoutes)
                entries.push_back(e);
            else
                ++dropped;
            // The list ends when byte 2 repeats or no block comes: values 5, 6, 7, 7 give three
            // entries. kMaxListBlocks bounds a list that does neither.
            const std::uint8_t low = L.Block[2];
            if (++blocks >= kMaxListBlocks) {
                LinkLog()->warn("SK-2300: route list cut off after {} blocks", blocks);
                break;
            }
            ReceiveBlock(0);
            if (L.Status != stBlock || L.Block[2] == low)
                break;
        }
        if (dropped)
            LinkLog()->warn("SK-2300: {} routes past the first {} not kept", dropped, kMaxRoutes);
        Put(ACK);
    } catch (const std::exception &e) {
        LinkLog()->warn("SK-2300: route list: {}", e.what());
    }
    return int(entries.size());
}

// Reads points 1 to pointCount of a route and appends their readings to out. Returns 3 when
// stopped and 1 on an exception; 0 means the run reached its end, even if the route was not
// selected or points failed, so look at out for what was read.
int Sk2300ReadRoute(int routeNumber, int pointCount, TSk2300Readings &out, const std::function<void(int)> &progress)
{
    auto bar = [&progress](int v) {
        if (progress)
            progress(v);
    };
    try {
        bar(0);
        L.Block.fill(0);
        L.Block[2] = std::uint8_t(routeNumber & 0xFF);
        const int selected = Sk2300Command(12);
        if (selected != 0) {
            LinkLog()->warn("SK-2300: route {} not selected ({})", routeNumber, selected);
        } else {
            for (int j = 1; j <= pointCount; ++j) {
                const int percent = int(std::lround(double(j) / pointCount * 100));
                if (Stopped()) {
                    // Clears the caller's whole list, including readings it held before this call.
                    out.clear();
                    bar(0);
                    return 3;
                }
                L.Block.fill(0);
                L.Block[1] = std::uint8_t(j);
                const int r = Sk2300Command(14);
                if (r == 0 && Stopped()) {
                    out.clear();
                    bar(0);
                    Sk2300Close();
                    return 3;
                }
                // A failed point is logged and passed over, so one bad point does not cost the
                // rest of the route.
                if (r != 0) {
                    LinkLog()->warn("SK-2300: route {} point {} not read ({})", routeNumber, j, r);
                    bar(percent);
                    continue;
                }
                // A point with no data is normal here and is skipped before Sk2300ConvertPoint
                // would log a warning about it.
                if (I32(L.Header, 120) == 0) {
                    bar(percent);
                    Delay(10);
                    continue;
                }
                Sk2300ConvertPoint(L.Header, L.Data, out);
                L.Header.clear();
                L.Data.clear();
                bar(percent);
            }
        }
        // Sent after a failed selection as well, and its result does not change the return value.
        // The number goes low byte first: 300 is 0x2C, 0x01.
        L.Block.fill(0);
        L.Block[2] = std::uint8_t(routeNumber & 0xFF);
        L.Block[3] = std::uint8_t(routeNumber >> 8);
        Sk2300Command(18);
        return Stopped() ? 3 : 0;
    } catch (const std::exception &e) {
        LinkLog()->warn("SK-2300: reading route {}: {}", routeNumber, e.what());
        return 1;
    }
}

// Discards pending bytes both ways and drops the port; it may be called with no port open.
// Transfers throw until Sk2300Open is called again.
void Sk2300Close()
{
    if (L.Port && L.Port->IsOpen()) {
        ::tcflush(L.Port->Handle(), TCIOFLUSH);
        L.Port->PurgeInput();
    }
    L.Port.reset();
}

// Gives write access to the live buffer: byte 0 is overwritten by the next command's code, the
// rest by its answer.
std::array<std::uint8_t, kBlockSize> &Sk2300Block() { return L.Block; }
// Valid until the next command 14; Sk2300ReadRoute empties header and data once a point is
// converted.
const std::vector<std::uint8_t> &Sk2300PointHeader() { return L.Header; }
const std::vector<std::uint8_t> &Sk2300PointData() { return L.Data; }
int Sk2300LastStatus() { return L.Status; }
bool Sk2300CrcMode() { return L.Crc; }
// Null before the first open and after Sk2300Close, so do not keep the pointer across a close.
const TComLineSettings *Sk2300LineSettings() { return L.Port ? &L.Port->Settings() : nullptr; }
// Read when the port is opened, so a change takes effect at the next Sk2300Open.
void Sk2300SetWaitConstant(int ms) { L.WaitConstant = ms; }
