/*
 * Answers a request stream from records held in memory. Feed cuts the stream into 58-byte
 * requests, Answer decides between reading a record part and stepping through a list, and Reply
 * frames the result and applies the reply faults. A record's bytes are built anew for each
 * request, so changing a record between two block requests changes the later blocks. Nothing here
 * takes the mutex, so a caller that shares the recorder between threads must hold it.
 */
#include "IMPORT/sim/kmx24/SimKmx24.h"

#include "IMPORT/sim/SimDevice.h"  // the device side's own 16-bit link sum

#include <cstring>

namespace kmxsim {

namespace {

// Low byte first whatever the host's byte order; the buffer must already reach at + 4.
void Put32(QByteArray &b, int at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char(std::uint8_t(v >> (8 * i)));
}
void Put16(QByteArray &b, int at, std::uint16_t v)
{
    b[at] = char(std::uint8_t(v));
    b[at + 1] = char(std::uint8_t(v >> 8));
}
void PutF(QByteArray &b, int at, float f)
{
    std::uint32_t v;
    // The bits are copied, not the value converted: 1.0f goes out as 00 00 80 3F.
    std::memcpy(&v, &f, 4);
    Put32(b, at, v);
}
std::uint32_t Get32(const QByteArray &b, int at)
{
    std::uint32_t v = 0;
    // The cast keeps a byte above 0x7F from spreading its sign over the upper bits.
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | std::uint8_t(b[at + i]);
    return v;
}

}  // namespace

QByteArray Recorder::StoredBytes(const StoredRecord &r) const
{
    QByteArray b(6520, '\0');
    Put32(b, 0, r.time);
    b[4] = char(r.measured ? 1 : 0);
    b[5] = char(r.alarm);
    PutF(b, 8, r.value);
    for (const StoredChannel &c : r.channels) {
        // The slot follows from the channel's number, not its position in the list: channel 3
        // starts at 16 + 648 = 664. Numbers must stay within 1..20.
        const int at = 16 + 324 * (c.number - 1);
        b[at] = 1;
        Put32(b, at + 20, c.signalType);
        Put32(b, at + 24, c.units);
        Put32(b, at + 28, c.statedCount != 0xFFFFFFFF ? c.statedCount : std::uint32_t(c.samples.size()));
        PutF(b, at + 32, c.stepMs);
        PutF(b, at + 44, c.scale);
        // 128 samples fill bytes 48 to 303 of the slot; one more would run into the rms at 304.
        for (std::size_t i = 0; i < c.samples.size() && i < 128; ++i)
            Put16(b, at + 48 + int(2 * i), std::uint16_t(c.samples[i]));
        PutF(b, at + 304, c.rms);
    }
    // Taken after the last field is written, while the sum's own bytes are still zero.
    const std::uint16_t sum = linksim::Sum(b);
    Put16(b, 6516, r.badChecksum ? std::uint16_t(sum ^ 0x5A5A) : sum);
    return b;
}

// The table carries each channel's sample count but not the samples, which are read as separate
// parts.
QByteArray Recorder::TableBytes(const CurrentRecord &r) const
{
    QByteArray b(984, '\0');
    Put32(b, 0, r.time);
    PutF(b, 4, r.value);
    for (const CurrentChannel &c : r.channels) {
        const int at = 8 + 48 * (c.number - 1);
        b[at] = 1;
        b[at + 8] = char(c.alarm);
        Put16(b, at + 16, c.units);
        PutF(b, at + 20, c.rms);
        PutF(b, at + 32, c.stepMs);
        Put32(b, at + 36, c.statedCount != 0xFFFFFFFF ? c.statedCount : std::uint32_t(c.samples.size()));
        PutF(b, at + 40, c.scale);
    }
    return b;
}

QByteArray Recorder::SampleBytes(const CurrentChannel &c) const
{
    QByteArray b(int(2 * c.samples.size()), '\0');
    for (std::size_t i = 0; i < c.samples.size(); ++i)
        Put16(b, int(2 * i), std::uint16_t(c.samples[i]));
    return b;
}

// The address and block faults are used up by replies of any status; the announce and truncate
// faults touch replies with data only.
QByteArray Recorder::Reply(std::uint32_t command, std::uint32_t part, std::uint32_t time, std::uint32_t block, std::uint32_t status,
                           const QByteArray &data, std::uint32_t blocks)
{
    QByteArray f(58, '\0');
    f[5] = '4';
    f[6] = char(faults.wrongAddressNext > 0 ? address + 1 : address);
    if (faults.wrongAddressNext > 0)
        --faults.wrongAddressNext;
    f[7] = 'H';
    f[8] = '0';
    // Seven bytes: the six letters and the closing zero, which Answer compares too.
    std::memcpy(f.data() + 10, "KMX100", 7);
    Put32(f, 22, command);
    Put32(f, 26, part);
    Put32(f, 30, time);
    Put32(f, 34, faults.wrongBlockNext > 0 ? block + 1 : block);
    if (faults.wrongBlockNext > 0)
        --faults.wrongBlockNext;
    Put32(f, 46, status);
    // The length is that of the uncut data, so a truncated reply carries less than it announces.
    Put32(f, 50, faults.announceLength > 0 && !data.isEmpty() ? faults.announceLength : std::uint32_t(data.size()));
    Put32(f, 54, faults.announceBlocks > 0 && !data.isEmpty() ? faults.announceBlocks : blocks);
    QByteArray body = data;
    if (!body.isEmpty() && (faults.truncateAll || faults.truncateNext > 0)) {
        body.chop(std::min<qsizetype>(7, body.size()));
        if (faults.truncateNext > 0)
            --faults.truncateNext;
    }
    return f + body;
}

// An empty result means silence on the line. A request for another address is counted but uses up
// neither silentNext nor refuseNext.
QByteArray Recorder::Answer(const QByteArray &rq)
{
    ++requests_;
    if (std::uint8_t(rq[6]) != address || rq[7] != 'H' || std::memcmp(rq.constData() + 10, "KMX100", 7) != 0)
        return {};
    if (faults.silentNext > 0) {
        --faults.silentNext;
        return {};
    }
    const std::uint32_t command = Get32(rq, 22), part = Get32(rq, 26), cursor = Get32(rq, 30), block = Get32(rq, 34);
    if (faults.refuseAll || faults.refuseNext > 0) {
        if (faults.refuseNext > 0)
            --faults.refuseNext;
        return Reply(command, part, cursor, block, 2, {}, 0);
    }
    // Rounds up: 6520 bytes in blocks of 1000 make 7. blockSize must be above zero.
    const auto blocksOf = [this](const QByteArray &d) { return std::uint32_t(std::max<qsizetype>(1, (d.size() + blockSize - 1) / blockSize)); };
    // The data of the record part asked for, or nothing when the request is a list request.
    QByteArray data;
    // Tells a read that found nothing (status 3) from a list request, as both leave data empty.
    bool read = false;
    if (command == 7 && current && cursor == current->time && cursor != 0) {
        read = true;
        if (part == 0)
            data = TableBytes(*current);
        else
            for (const CurrentChannel &c : current->channels)
                if (std::uint32_t(c.number) == part)
                    data = SampleBytes(c);
    } else if ((command == 5 || command == 6) && part == 0) {
        // For kinds 5 and 6 part 0 is a read at exactly the cursor's time; any other part falls
        // through to the list.
        read = true;
        for (const StoredRecord &r : stored)
            if (r.kind == command && r.time == cursor)
                data = StoredBytes(r);
    }
    if (read) {
        if (data.isEmpty())
            return Reply(command, part, cursor, block, 3, {}, 0);
        const std::uint32_t blocks = blocksOf(data);
        if (block >= blocks)
            return Reply(command, part, cursor, block, 3, {}, blocks);
        // Blocks count from 0: of 6520 bytes, block 6 starts at 6000 and holds the last 520.
        return Reply(command, part, cursor, block, 0, data.mid(qsizetype(block) * blockSize, blockSize), blocks);
    }
    // A list request: the first record of the kind after the cursor.
    if (faults.endlessList)
        return Reply(command, part, cursor + 1, block, 0, {}, 1);
    if (command == 7) {
        if (!current || cursor != 0)
            return Reply(command, part, cursor, block, 3, {}, 0);
        return Reply(command, part, current->time, block, 0, {}, blocksOf(TableBytes(*current)));
    }
    // The stored records need no order: with times 30, 10, 20 and cursor 10 the scan settles on
    // 20.
    const StoredRecord *next = nullptr;
    for (const StoredRecord &r : stored)
        if (r.kind == command && r.time > cursor && (!next || r.time < next->time))
            next = &r;
    if (!next)
        return Reply(command, part, cursor, block, 3, {}, 0);
    return Reply(command, part, next->time, block, 0, {}, blocksOf(StoredBytes(*next)));
}

// An incomplete request waits in pending_ for the next call: of 140 bytes two requests are
// answered and 24 bytes stay.
QByteArray Recorder::Feed(const QByteArray &input)
{
    pending_ += input;
    QByteArray out;
    while (pending_.size() >= 58) {
        out += Answer(pending_.left(58));
        pending_.remove(0, 58);
    }
    return out;
}

}  // namespace kmxsim
