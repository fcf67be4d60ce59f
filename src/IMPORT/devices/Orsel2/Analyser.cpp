/*
 * Reads measurements from an analyser on a serial port and turns them into import records. A
 * non-blocking port class provides timed sends and waits; above it, commands are sent, replies
 * checked and failed blocks asked for again; the topmost function goes through the wanted
 * measurement numbers and asks the user whether to repeat. An exchange runs in a fixed order:
 * purge, write, wait until sent, wait for the whole reply, read. A measurement's header block has
 * to come first, as it fixes the signal type, the sample count and the data block numbers. The
 * shared flag LinkStopped ends the waits when the user stops.
 */
#include "IMPORT/devices/Orsel2/Analyser.h"
#include "IMPORT/link/Link.h"
#include "IMPORT/link/LinkLog.h"
#include "IMPORT/link/LinkProtocol.h"
#include "IMPORT/ports/LinkFd.h"
#include "core/Helpers.h"
#include "core/ResText.h"
#include "core/SignalTypes.h"

#include <QElapsedTimer>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

// The handshake fills bytes 0 to 4, the operation byte 5, and the two 16-bit arguments bytes 6 to
// 9. Bytes beyond these stay 0 from the initialiser.
TAnalyserCommand MakeAnalyserCommand(TAnalyserOperation op, std::uint16_t measurement, std::uint16_t block)
{
    TAnalyserCommand c{};
    std::memcpy(c.data(), kAnalyserHandshake, 5);
    c[5] = op;
    LinkPutWord(&c[6], measurement);
    LinkPutWord(&c[8], block);
    return c;
}

// The last two bytes hold the sum of those before them. The length test comes first, so a reply
// too short to hold a sum is refused without being read.
bool AnalyserReplyChecksumOk(const std::uint8_t *reply, int length)
{
    return length >= 2 && LinkCheckSum(reply, length - 2) == LinkGetWord(reply + length - 2);
}

bool TAnalyserSerial::Open(const QString &path, bool fast)
{
    // Closing first lets the same object be reopened at the other speed without leaking the
    // descriptor.
    Close();
    // O_NONBLOCK keeps the open from waiting for a carrier and lets reads and writes return at
    // once, which the timed loops below depend on. O_NOCTTY keeps the port from becoming the
    // controlling terminal.
    fd_ = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0) {
        LinkLog()->error("analyser port {} not opened", path.toStdString());
        return false;
    }
    termios t{};
    if (tcgetattr(fd_, &t) != 0) {
        Close();
        return false;
    }
    // The raw settings have to come first: cfmakeraw clears PARENB, so parity set before it would
    // be lost.
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag &= ~(CSTOPB | CRTSCTS | PARENB | PARODD);
    // With PARODD cleared above, this means even parity. The fast setting is thus 115200 baud with
    // even parity, the slow one 38400 without.
    if (fast)
        t.c_cflag |= PARENB;
    t.c_iflag &= ~(IXON | IXOFF);
    cfsetspeed(&t, fast ? B115200 : B38400);
    if (tcsetattr(fd_, TCSANOW, &t) != 0) {
        LinkLog()->error("analyser port {}: settings refused", path.toStdString());
        Close();
        return false;
    }
    return true;
}

namespace {
// One millisecond of a wait; every few of them the window is served (painted, Stop pressed), so
// a wait of seconds neither freezes it nor misses the user's stop.
void WaitSlice(QElapsedTimer &sincePump)
{
    usleep(1000);
    if (sincePump.elapsed() >= kLinkPumpSliceMs) {
        PumpEvents();
        sincePump.restart();
    }
}
}  // namespace

void TAnalyserSerial::Close()
{
    if (fd_ >= 0)
        ::close(fd_);
    // The value -1 makes a second Close harmless and ends the wait loops, which test the
    // descriptor on each turn.
    fd_ = -1;
}

// Drops unread input and unsent output, so late bytes of an earlier reply can't be taken for the
// start of the next one.
void TAnalyserSerial::Purge()
{
    if (fd_ >= 0)
        tcflush(fd_, TCIOFLUSH);
}

// Writes in as many parts as the port accepts. The time limit runs from the start, not from the
// last progress: 20 bytes get 5 * 20 + 100 = 200 ms.
bool TAnalyserSerial::Write(const std::uint8_t *data, int size)
{
    int done = 0;
    QElapsedTimer t, pump;
    t.start();
    pump.start();
    while (done < size && fd_ >= 0 && !LinkStopped) {
        const ssize_t n = ::write(fd_, data + done, std::size_t(size - done));
        if (n > 0)
            done += int(n);
        else if (t.elapsed() > 5 * size + 100)
            return false;
        else
            WaitSlice(pump);
    }
    return done == size;
}

// Polls the output queue until it is empty. Here n only sets the time limit and is not compared
// with the queue, so 10 allows 150 ms. If the queue can't be queried, the data counts as sent.
bool TAnalyserSerial::WaitSent(int n)
{
    QElapsedTimer t, pump;
    t.start();
    pump.start();
    while (fd_ >= 0 && !LinkStopped) {
        int queued = 0;
        if (ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued <= 0)
            return true;
        if (t.elapsed() > 5 * n + 100)
            return false;
        WaitSlice(pump);
    }
    return false;
}

// Only looks at how many bytes are waiting and takes none of them, so a timeout leaves a partial
// reply in the queue until the next Purge.
bool TAnalyserSerial::WaitInput(int n)
{
    QElapsedTimer t, pump;
    t.start();
    pump.start();
    while (fd_ >= 0 && !LinkStopped) {
        int waiting = 0;
        if (ioctl(fd_, FIONREAD, &waiting) == 0 && waiting >= n)
            return true;
        if (t.elapsed() > 5 * n + 100)
            return false;
        WaitSlice(pump);
    }
    return false;
}

// Doesn't wait: with too few bytes in the queue it fails at once and those already taken are lost.
// WaitInput for the same size has to succeed first.
bool TAnalyserSerial::Read(std::uint8_t *to, int size)
{
    int done = 0;
    while (done < size && fd_ >= 0) {
        const ssize_t n = ::read(fd_, to + done, std::size_t(size - done));
        if (n <= 0)
            return false;
        done += int(n);
    }
    return done == size;
}

bool TAnalyser::Test()
{
    for (int attempt = 0; attempt < kAnalyserAttempts && !LinkStopped; ++attempt) {
        if (attempt > 0)
            Delay(100);
        serial_.Purge();
        Delay(5);
        const TAnalyserCommand c = MakeAnalyserCommand(aoTest, 0, 0);
        std::uint8_t reply[kAnalyserTestReplySize] = {};
        if (!serial_.Write(c.data(), kAnalyserCommandSize) || !serial_.WaitSent(10))
            continue;
        Delay(1);
        if (!serial_.WaitInput(kAnalyserTestReplySize) || !serial_.Read(reply, kAnalyserTestReplySize))
            continue;
        // A valid answer repeats the five handshake bytes and then gives the answer code, so noise
        // or a reply at the wrong speed is not accepted.
        if (std::memcmp(reply, kAnalyserHandshake, 5) == 0 && reply[5] == kAnalyserTestAnswer)
            return true;
    }
    return false;
}

TAnalyserReadResult TAnalyser::ReadBlock(std::uint16_t measurement, std::uint16_t block, std::vector<std::uint8_t> &reply)
{
    serial_.Purge();
    Delay(5);
    const TAnalyserCommand c = MakeAnalyserCommand(aoReadBlock, measurement, block);
    // The header block and the data blocks have replies of different length, and the expected
    // length decides both the waiting time and where the checksum is looked for.
    const int length = block == kAnalyserHeaderBlock ? kAnalyserHeaderReplySize : kAnalyserDataReplySize;
    reply.assign(std::size_t(length), 0);
    if (!serial_.Write(c.data(), kAnalyserCommandSize) || !serial_.WaitSent(10))
        return arNoReply;
    Delay(1);
    if (!serial_.WaitInput(length))
        return LinkStopped ? arStopped : arNoReply;
    if (LinkStopped)
        return arStopped;
    if (!serial_.Read(reply.data(), length) || !AnalyserReplyChecksumOk(reply.data(), length))
        return LinkStopped ? arStopped : arNoReply;
    // Tested after the checksum, so arBadHeader means a reply that arrived intact but doesn't
    // begin with the header mark.
    if (block == kAnalyserHeaderBlock && reply[0] != kAnalyserHeaderMark)
        return LinkStopped ? arStopped : arBadHeader;
    return arOk;
}

// Repeats for a bad header as well as for a missing reply, and returns the last attempt's result.
// A stop ends it without a further attempt.
TAnalyserReadResult TAnalyser::ReadBlockRetry(std::uint16_t measurement, std::uint16_t block, std::vector<std::uint8_t> &reply)
{
    TAnalyserReadResult r = arNoReply;
    for (int attempt = 0; attempt < kAnalyserAttempts; ++attempt) {
        if (LinkStopped)
            return arStopped;
        if (attempt > 0)
            Delay(100);
        r = ReadBlock(measurement, block, reply);
        if (r == arOk || r == arStopped)
            return r;
        LinkLog()->warn("analyser: measurement {} block {}: attempt {} failed ({})", measurement, block, attempt + 1, int(r));
    }
    return r;
}

namespace {
// Copying the bits avoids an unaligned or wrongly typed read from the byte buffer.
float FloatAt(const std::uint8_t *p)
{
    float f;
    const std::uint32_t v = LinkGetDword(p);
    std::memcpy(&f, &v, 4);
    return f;
}
// Rounds to one decimal, halves away from zero: 12.34 gives 12.3.
double Round1(double v) { return std::round(v * 10) / 10; }
}  // namespace

TAnalyserReadResult TAnalyser::ReadMeasurement(std::uint16_t m, TImportZamer &c1, TImportZamer &c2)
{
    serial_.Purge();
    std::vector<std::uint8_t> h;
    const TAnalyserReadResult r = ReadBlockRetry(m, kAnalyserHeaderBlock, h);
    if (r != arOk)
        return r;
    const int kind = h[4] & 3;
    if (kind != 1 && kind != 2)
        return arBadHeader;
    // Kept in the object because ReadSamples needs it for the block size and for clipping. It must
    // be set before samples are read.
    spectrum_ = kind == 1;
    c1.SignalType = spectrum_ ? 4 : 2;
    std::uint8_t flags = h[3];
    std::int32_t samples = LinkGetWord(&h[6]);
    switch (h[5] & 7) {
    case 3: c1.Units = 4; break;
    case 5: c1.Units = 2; break;
    case 6: c1.Units = 1; break;
    case 7: {
        c1.Units = 128;
        int clear = 0;
        // Each clear flag bit stands for one part of the signal, so flags F0 give 4 parts and four
        // times the samples. The bits must be counted before flags is overwritten.
        for (int bit = 0; bit < 8; ++bit)
            clear += (flags & (1 << bit)) ? 0 : 1;
        // This value has bit 2 clear and bit 4 set, so the code below reads all blocks into the
        // first record and none into the second.
        flags = 0xFC;
        samples *= clear;
        break;
    }
    default: c1.Units = 0; break;
    }
    const bool rmsValid = h[96] == 1;
    const double scale1 = FloatAt(&h[52]), scale2 = FloatAt(&h[56]);
    double step = FloatAt(&h[8]);
    if (!spectrum_)
        step /= 1000;
    // Both records get the same properties even if only one is measured; an unused one is
    // recognised later by its empty samples.
    for (TImportZamer *c : {&c1, &c2}) {
        c->SignalType = c1.SignalType;
        c->Units = c1.Units;
        c->Second = h[42];
        c->Minute = h[43];
        c->Hour = h[44];
        c->Day = h[45];
        c->Month = h[46];
        c->Year = std::uint16_t(LinkGetWord(&h[47]) % 100 + 2000);
        c->SampleCount = samples;
        c->Flags = (!spectrum_ && (flags & 8)) ? kImportZamerFlagTacho : 0;
        c->StepX = step;
        c->FirstX = 0;
        c->LastX = samples * step - step;
        c->Peak = 0;
        c->PhaseOffset = 0;
    }
    c1.Rms = rmsValid ? Round1(LinkGetWord(&h[12]) * scale1) : 0;
    c2.Rms = rmsValid ? Round1(LinkGetWord(&h[14]) * scale2) : 0;

    int first = LinkGetWord(&h[68]);
    int count = LinkGetWord(&h[70]);
    // A set bit means that the channel is absent, hence the negated tests below.
    const bool one = flags & 2, two = flags & 4;
    // With both channels present the blocks are shared equally. From first 10 and count 8, channel
    // 1 reads blocks 10 to 13 and channel 2 blocks 14 to 17. A single channel gets all 8.
    if (!one && !two)
        count /= 2;
    if (!one) {
        ReadSamples(m, c1, first, count, scale1);
        first += count;
    }
    // The results of ReadSamples are not passed on, so losing one channel doesn't cost the other.
    if (!two)
        ReadSamples(m, c2, first, count, scale2);
    return arOk;
}

// Fills the record block by block. SampleCount must be set before, and Peak must be 0, as it only
// grows here. One unreadable block drops the whole channel, since a gap would shift the samples
// after it.
bool TAnalyser::ReadSamples(std::uint16_t m, TImportZamer &record, int first, int count, double scale)
{
    AllocImportZamerSamples(record);
    const int perBlock = spectrum_ ? kAnalyserSpectrumSamples : kAnalyserTimeSamples;
    std::size_t j = 0;
    std::vector<std::uint8_t> block;
    for (int b = first; b < first + count; ++b) {
        Delay(50);
        // b is an int, so a run of blocks past the 16-bit range is noticed here instead of
        // wrapping round to block 0.
        if (b > 0xFFFF || ReadBlockRetry(m, std::uint16_t(b), block) != arOk) {
            LinkLog()->warn("analyser: measurement {} block {} not read, channel dropped", m, b);
            FreeImportZamerData(record);
            return false;
        }
        // The second condition ignores the surplus of the last block when the sample count isn't a
        // multiple of the block size.
        for (int s = 0; s < perBlock && j < record.Samples.size(); ++s, ++j) {
            double v = std::int16_t(LinkGetWord(&block[std::size_t(2 * s)]));
            // Negative lines of a spectrum are set to 0; time samples keep their sign.
            if (spectrum_ && v < 0)
                v = 0;
            record.Samples[j] = v * scale;
            record.Peak = std::max(record.Peak, std::abs(record.Samples[j]));
        }
    }
    return true;
}

namespace {
// The measurement number is padded with spaces to four places, so 7 becomes three spaces and the
// digit.
QString RecordTitle(int m, int channel, const TImportZamer &r)
{
    return LoadResText(8517) + QStringLiteral("%1").arg(m, 4) + LoadResText(8518) + QStringLiteral(" %1 [").arg(channel) +
           GetTipShortName(r.SignalType) + QStringLiteral(", ") + GetEdIzmName(r.Units) + u']';
}
}  // namespace

std::int32_t AnalyserImport(const QString &portPath, int from, int to, TImportZamerList &list,
                            const TAnalyserQuestions &questions)
{
    auto error = [&](const QString &text) {
        LinkLog()->error("analyser: {}", text.toStdString());
        if (questions.error)
            questions.error(text);
    };
    auto retry = [&](const QString &text) { return questions.retry && questions.retry(text); };
    // Measurement numbers travel as 16 bits in the command, hence the upper bound.
    if (from > to || from < 0 || to > 0xFFFF) {
        error(LoadResText(8508));
        return 0;
    }
    // Used only in messages. The last part of the path is cut to five characters, so ttyUSB0 is
    // shown as ttyUS.
    const QString portName = portPath.section(u'/', -1).left(5);
    TAnalyserSerial serial;
    if (!serial.Open(portPath, true)) {
        error(LoadResText(8509) + portName + QStringLiteral(" !"));
        return 0;
    }
    Delay(20);
    TAnalyser analyser(serial);
    // The speed is found by trial: without an answer at the fast setting, the port is reopened at
    // the slow one and tested again.
    if (!analyser.Test()) {
        serial.Close();
        if (!serial.Open(portPath, false)) {
            error(LoadResText(8509) + portName + QStringLiteral(" !"));
            return 0;
        }
        Delay(100);
    }
    if (!analyser.Test()) {
        error(LoadResText(8510) + u'\n' + LoadResText(8511) + portName + QStringLiteral(",\n") + LoadResText(8512));
        return 0;
    }
    // Cleared only once the analyser has answered, so a failed connection leaves the caller's list
    // as it was.
    list.clear();
    for (int m = from; m <= to && !LinkStopped; ++m) {
        Delay(5);
        while (!analyser.Test()) {
            if (!retry(LoadResText(8513)))
                return 0;
        }
        if (questions.progress)
            questions.progress(int(std::lround(100.0 * (m - from) / (to - from + 1))));
        TImportZamerPtr c1 = NewImportZamer(), c2 = NewImportZamer();
        TAnalyserReadResult r;
        for (;;) {
            r = analyser.ReadMeasurement(std::uint16_t(m), *c1, *c2);
            // Only a missing reply is put to the user. A bad header skips the measurement without
            // a question, as does a refusal to repeat.
            if (r != arNoReply || !retry(LoadResText(8515) + QString::number(m) + QStringLiteral(" !\n") + LoadResText(8516)))
                break;
            // Fresh records, so that nothing from the failed attempt is carried into the next.
            c1 = NewImportZamer();
            c2 = NewImportZamer();
        }
        if (r != arOk) {
            Delay(100);
            continue;
        }
        int channel = 1;
        for (TImportZamerPtr *c : {&c1, &c2}) {
            if (!(*c)->Samples.empty()) {
                (*c)->SetTitle(RecordTitle(m, channel, **c));
                list.push_back(std::move(*c));
            }
            // Counted for an empty channel too, so a lone second channel is still titled as
            // channel 2.
            ++channel;
        }
    }
    // A stop gives 0 even when records were already added to the list.
    return LinkStopped ? 0 : 1;
}
