/*
 * Simulates the instrument's side of the link protocol as a byte-in, byte-out core. Feed collects
 * input, cuts it into command frames or announced data frames, and passes them to Answer or
 * AnswerData; their replies go through Finish, which seals them and applies the injected faults. A
 * write spans several calls: a start frame, then an announcement and a data frame per block, then
 * a finish frame, with the progress kept in members. Feed holds the mutex throughout, so the
 * private helpers rely on it and take no lock themselves.
 */
#include "IMPORT/sim/SimDevice.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace linksim {

namespace {

// Stores little-endian and does not grow the array, so at + 1 must already lie inside it.
void Put16(QByteArray &b, int at, std::uint16_t v)
{
    b[at] = char(v & 0xFF);
    b[at + 1] = char(v >> 8);
}

void Put32(QByteArray &b, int at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xFF);
}

std::uint16_t Get16(const QByteArray &b, int at) { return std::uint16_t(std::uint8_t(b[at]) | (std::uint8_t(b[at + 1]) << 8)); }

// Puts the sum of all bytes before the last two into the last two.
void Seal(QByteArray &b) { Put16(b, int(b.size()) - 2, Sum(reinterpret_cast<const std::uint8_t *>(b.constData()), std::size_t(b.size() - 2))); }

bool SumOk(const QByteArray &b)
{
    return Get16(b, int(b.size()) - 2) == Sum(reinterpret_cast<const std::uint8_t *>(b.constData()), std::size_t(b.size() - 2));
}

bool StartsWithPrefix(const QByteArray &b) { return b.size() >= 3 && b[0] == 'M' && b[1] == 'v' && b[2] == '#'; }

}  // namespace

// The accumulator is masked to 16 bits, so its top bit can wrap round to bit 0. A single byte 0x01
// turns 0xAAAA into 0x5555 by rotation and then 0x5554 by xor; empty input gives 0xAAAA.
std::uint16_t Sum(const std::uint8_t *data, std::size_t length)
{
    std::uint32_t s = 0xAAAA;
    for (std::size_t i = 0; i < length; ++i) {
        s = ((s << 1) & 0xFFFF) | (s >> 15);
        s ^= data[i];
    }
    return std::uint16_t(s);
}

std::uint16_t Sum(const QByteArray &data) { return Sum(reinterpret_cast<const std::uint8_t *>(data.constData()), std::size_t(data.size())); }

// The prefix and command take bytes 0 to 3, the parameters 4 to 11, and the sum of those 12 bytes
// goes into 12 and 13.
QByteArray Frame(std::uint8_t command, std::uint16_t p1, std::uint16_t p2, std::uint16_t p3, std::uint16_t p4)
{
    QByteArray f(14, '\0');
    f[0] = 'M';
    f[1] = 'v';
    f[2] = '#';
    f[3] = char(command);
    Put16(f, 4, p1);
    Put16(f, 6, p2);
    Put16(f, 8, p3);
    Put16(f, 10, p4);
    Seal(f);
    return f;
}

Device::Device()
{
    route.number = 7;
    route.type = 5;
    route.addressLow = 40;
}

void Device::SetFaults(const Faults &f)
{
    std::lock_guard lock(mutex_);
    faults = f;
}

Device::Seen Device::seen() const
{
    std::lock_guard lock(mutex_);
    return seen_;
}

// Clears only the input buffer; a write in progress, the fault counters and the record of what was
// seen carry over to the new connection.
void Device::Reset()
{
    std::lock_guard lock(mutex_);
    input_.clear();
}

// Input may arrive in any split. An incomplete frame waits in input_ for the next call, and
// several complete ones yield their replies joined in order.
QByteArray Device::Feed(const QByteArray &input)
{
    std::lock_guard lock(mutex_);
    input_ += input;
    QByteArray out;
    for (;;) {
        // An announced block switches the parser from 14-byte commands to data frames: 6 bytes of
        // head, the data and a 2-byte sum, so 264 bytes for a block size of 256.
        if (writing_ && expectedBlock_ > 0) {
            const int size = writeBlockSize_ + 8;
            // Padding of packet transports comes as zero bytes before the frame.
            while (!input_.isEmpty() && input_[0] != 'M')
                input_.remove(0, 1);
            if (input_.size() < size)
                break;
            out += AnswerData(input_.left(size));
            input_.remove(0, size);
            continue;
        }
        while (!input_.isEmpty() && input_[0] != 'M')
            input_.remove(0, 1);
        if (input_.size() < 14)
            break;
        if (!StartsWithPrefix(input_)) {
            // Only the one byte is dropped, so a real prefix starting right behind a stray M is
            // still found.
            input_.remove(0, 1);
            continue;
        }
        const QByteArray frame = input_.left(14);
        // The frame is removed before its sum is checked, so a damaged one is skipped whole and
        // gets no answer.
        input_.remove(0, 14);
        if (!SumOk(frame)) {
            ++seen_.badFrames;
            continue;
        }
        seen_.commands.push_back(frame);
        out += Answer(frame);
    }
    return out;
}

// Sealing comes first so that the checksum fault spoils a finished sum. A reply that is silenced
// does not use up the later counters: with silentReplies and badChecksumReplies both 1, the first
// reply is lost and the second is damaged. The delay applies to sound replies too and is slept
// with the mutex held, so seen() waits meanwhile.
QByteArray Device::Finish(QByteArray reply)
{
    Seal(reply);
    if (faults.replyDelayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(faults.replyDelayMs));
    if (soundReplies_ < faults.soundRepliesFirst) {
        ++soundReplies_;
        return reply;
    }
    if (faults.silentFromNow)
        return {};
    if (faults.silentReplies > 0) {
        --faults.silentReplies;
        return {};
    }
    if (faults.badChecksumReplies > 0) {
        --faults.badChecksumReplies;
        reply[reply.size() - 2] = char(reply[reply.size() - 2] ^ 0x5A);
    }
    if (faults.shortReplies > 0) {
        --faults.shortReplies;
        reply.chop(3);
    }
    return reply;
}

// Each pair is a byte offset and its value. The sum takes bytes 10 and 11, so 8 is the last offset
// usable for a word.
QByteArray Device::Short(std::initializer_list<std::pair<int, std::uint16_t>> words)
{
    QByteArray r(12, '\0');
    for (const auto &[at, v] : words)
        Put16(r, at, v);
    return Finish(r);
}

// The first match wins when two records share an address.
const Record *Device::Find(std::uint32_t address) const
{
    for (const Record &r : records)
        if (r.Address() == address)
            return &r;
    return nullptr;
}

QByteArray Device::ListBlock(int block) const
{
    QByteArray b(71, '\0');
    b[0] = 'M';
    b[1] = 'v';
    b[2] = '#';
    Put16(b, 3, std::uint16_t(block));
    // Block numbers start at 1, so block 1 describes records[0].
    if (block >= 1 && block <= int(records.size())) {
        const Record &r = records[std::size_t(block - 1)];
        Put16(b, 5, r.addressLow);
        Put16(b, 7, r.number);
        Put16(b, 9, r.type);
        b[11] = char(r.hundredths);
        b[12] = char(r.second);
        b[13] = char(r.minute);
        b[14] = char(r.hour);
        Put16(b, 15, r.year);
        b[17] = char(r.month);
        b[18] = char(r.day);
        Put32(b, 19, std::uint32_t(r.parent));
        // At most 29 bytes from offset 23 end at 51, which keeps a zero at 52 in front of the high
        // address word.
        std::memcpy(b.data() + 23, r.name.constData(), std::size_t(std::min<qsizetype>(r.name.size(), 29)));
        Put16(b, 53, r.addressHigh);
    } else {
        Put16(b, 9, 255);  // an empty entry
    }
    return b;
}

QByteArray Device::RecordBlock(const Record &r, int block) const
{
    QByteArray b(blockLength, '\0');
    b[0] = 'M';
    b[1] = 'v';
    b[2] = '#';
    Put16(b, 3, std::uint16_t(block));
    // Five bytes of head and two of sum leave 512 of the default 519. For a 700-byte payload,
    // block 2 starts at 512 and carries 188 bytes, the rest staying zero.
    const int room = blockLength - 7;
    const int from = (block - 1) * room;
    if (room > 0 && from < r.payload.size())
        std::memcpy(b.data() + 5, r.payload.constData() + from, std::size_t(std::min<int>(room, int(r.payload.size()) - from)));
    return b;
}

// Uses the field offsets of a list entry but leaves the prefix, block number and name zero.
QByteArray Device::RouteHeader() const
{
    QByteArray h(71, '\0');
    Put16(h, 5, route.addressLow);
    Put16(h, 7, route.number);
    Put16(h, 9, route.type);
    h[12] = char(route.second);
    h[13] = char(route.minute);
    h[14] = char(route.hour);
    Put16(h, 15, route.year);
    h[17] = char(route.month);
    h[18] = char(route.day);
    Put16(h, 53, route.addressHigh);
    return h;
}

// For commands 9 and 2 a zero p4 asks for the block count and length, and any other p4 for that
// block. A bare empty return bypasses Finish and so uses up no fault counter.
QByteArray Device::Answer(const QByteArray &f)
{
    const int command = std::uint8_t(f[3]);
    const std::uint16_t p1 = Get16(f, 4), p2 = Get16(f, 6), p3 = Get16(f, 8), p4 = Get16(f, 10);
    switch (command) {
    case 1: {
        QByteArray r(50, '\0');
        r[0] = 'M';
        r[1] = 'v';
        r[2] = '#';
        Put32(r, 3, kind);
        Put32(r, 7, serial);
        Put32(r, 11, firmware);
        Put32(r, 15, linkVersion);
        Put32(r, 19, flash);
        Put32(r, 23, eeprom);
        return Finish(r);
    }
    case 9: {
        if (p4 == 0) {
            const int count = faults.listCount >= 0 ? faults.listCount : int(records.size());
            return Short({{6, std::uint16_t(count)}, {8, 71}});
        }
        QByteArray b = ListBlock(p4);
        return Finish(b);
    }
    case 2: {
        // A record whose high address is 255 is found with p2 = 0, since its address is then the
        // low word alone.
        const Record *r = Find(std::uint32_t(p2) * 65536u + p3);
        const int room = blockLength - 7;
        if (p4 == 0) {
            // Rounds up: 700 bytes at 512 per block give 2, an empty payload 0.
            const int count = (!r || room <= 0) ? 0 : int((r->payload.size() + room - 1) / room);
            const int announced = faults.readBlockLength >= 0 ? faults.readBlockLength : blockLength;
            return Short({{6, std::uint16_t(count)}, {8, std::uint16_t(announced)}});
        }
        if (!r)
            return {};
        return Finish(RecordBlock(*r, p4));
    }
    case 10:
    case 11: {
        // Must stand before the start case, which matches the same parameters. The flag is cleared
        // at once, so the route header is answered once per selection and the next such frame
        // starts a write.
        if (command == 10 && routeSelected_ && p1 == 0 && p2 == 0 && p4 == 0) {
            routeSelected_ = false;
            return Finish(RouteHeader());
        }
        if (p1 == 0 && p2 == 0 && p4 == 0) {  // start
            writing_ = true;
            writeCommand_ = command;
            writeParam_ = p3;
            // Kept for the whole write, so changing the faults midway does not alter the frame
            // size Feed waits for.
            writeBlockSize_ = faults.writeBlockSize;
            expectedBlock_ = 0;
            writeData_.clear();
            return Short({{6, std::uint16_t(faults.writeBlockSize)}});
        }
        if (p1 == 1 && writing_) {  // a data frame follows
            expectedBlock_ = p4;
            return Short({});
        }
        if ((p1 == 2 || (p1 == 0 && p2 == 1)) && writing_) {  // finish
            writing_ = false;
            seen_.written = writeData_;
            seen_.writeCommand = writeCommand_;
            seen_.writes.push_back({writeCommand_, writeParam_, writeData_});
            if (command == 10 && faults.finishStatus == 0) {
                seen_.selectedRoute = writeData_;
                routeSelected_ = true;
            }
            if (command == 11 && faults.finishStatus == 0) {
                // Only record 0, the route header, is checked against held names. A refused header
                // is already in seen_.writes but does not reach routeWrites.
                const std::uint16_t held = writeParam_ == 0 ? HoldRoute(writeData_) : 0;
                if (held != 0)
                    return Short({{3, held}});
                seen_.routeWrites.emplace_back(writeParam_, writeData_);
            }
            return Short({{3, faults.finishStatus}});
        }
        return {};
    }
    case 13: {
        // Here the low word is in p1, not in p3 as for record reads. The reply is the same whether
        // or not such a route was held.
        const std::uint32_t number = std::uint32_t(p2) * 65536u + p1;
        seen_.deleted.push_back(number);
        std::erase_if(heldRoutes, [number](const HeldRoute &r) { return r.number == number; });
        return Short({{6, p1}});
    }
    default:
        return {};
    }
}

std::uint16_t Device::HoldRoute(const QByteArray &header)
{
    QByteArray name = header.left(22);
    const int end = name.indexOf('\0');
    if (end >= 0)
        name.truncate(end);
    for (const HeldRoute &r : heldRoutes)
        if (r.name == name) {
            seen_.refusedHeaders.push_back(header);
            return std::uint16_t(r.number);
        }
    // One above the highest number held, so gaps are not reused: with 1 and 3 held, the new route
    // becomes 4.
    std::uint32_t number = 1;
    for (const HeldRoute &r : heldRoutes)
        number = std::max(number, r.number + 1);
    heldRoutes.push_back({number, name});
    return 0;
}

QByteArray Device::AnswerData(const QByteArray &frame)
{
    const int block = expectedBlock_;
    // Cleared before the checks, so after a rejected or unanswered frame Feed expects commands
    // again and the block has to be announced anew.
    expectedBlock_ = 0;
    if (!StartsWithPrefix(frame) || !SumOk(frame) || Get16(frame, 3) != block || frame[5] != 0) {
        ++seen_.badFrames;
        return {};
    }
    seen_.dataFrames.push_back(frame);
    // The frame counts as seen, but its data is not stored, so the sender has to repeat it.
    if (soundReplies_ >= faults.soundRepliesFirst && faults.silentDataFrames > 0) {
        --faults.silentDataFrames;
        return {};
    }
    // The block number sets the place: block 3 of 256 bytes goes to 512 and grows the data to 768.
    // A repeated block overwrites itself and skipped ones stay zero.
    const int at = (block - 1) * writeBlockSize_;
    if (writeData_.size() < at + writeBlockSize_)
        writeData_.resize(at + writeBlockSize_, '\0');
    std::memcpy(writeData_.data() + at, frame.constData() + 6, std::size_t(writeBlockSize_));
    return Short({});
}

}  // namespace linksim
