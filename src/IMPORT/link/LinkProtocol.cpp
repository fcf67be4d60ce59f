/*
 * Builds the frames sent to the instruments and checks the replies and records that come back.
 * Both directions rest on LinkCheckSum and on the little-endian word helpers, so a change to
 * either alters every frame and every check. The remaining functions interpret record addresses,
 * types and version numbers.
 */
#include "IMPORT/link/LinkProtocol.h"

#include <cstring>

std::uint16_t LinkCheckSum(std::span<const std::uint8_t> data)
{
    std::uint16_t sum = 0xAAAA;
    for (std::uint8_t b : data) {
        // Rotating brings the top bit back in at the bottom: for the single byte 0x01, 0xAAAA
        // becomes 0x5555 and the xor gives 0x5554.
        sum = std::uint16_t((sum << 1) | (sum >> 15));
        sum ^= b;
    }
    return sum;
}

bool LinkCheckRecord(std::uint8_t *data, int length, int checksumOffset)
{
    // Lengths from 32768 to 65535 turn negative here and are refused below.
    const int len = std::int16_t(std::uint16_t(length));
    if (!data || len < 2 || len > kLinkMaxChecksumBlock || checksumOffset < 0 || checksumOffset > len - 2)
        return false;
    const std::uint16_t saved = LinkGetWord(data + checksumOffset);
    // The record is changed for the moment of the sum and restored before returning, so the buffer
    // must be writable and not read elsewhere meanwhile.
    LinkPutWord(data + checksumOffset, 0);
    const std::uint16_t sum = LinkCheckSum(data, len);
    LinkPutWord(data + checksumOffset, saved);
    return saved == sum;
}

bool LinkReplyChecksumOk(std::span<const std::uint8_t> reply)
{
    if (reply.size() < 2)
        return false;
    return LinkGetWord(&reply[reply.size() - 2]) == LinkCheckSum(reply.first(reply.size() - 2));
}

std::uint16_t LinkGetWord(const std::uint8_t *p) { return std::uint16_t(p[0] | (p[1] << 8)); }
std::uint32_t LinkGetDword(const std::uint8_t *p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}
void LinkPutWord(std::uint8_t *p, std::uint16_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}

TLinkCommandFrame MakeLinkCommandFrame(std::uint8_t command, std::uint16_t p1, std::uint16_t p2, std::uint16_t p3,
                                       std::uint16_t p4)
{
    TLinkCommandFrame f{};
    std::memcpy(f.data(), kLinkPrefix, 3);
    f[3] = command;
    LinkPutWord(&f[4], p1);
    LinkPutWord(&f[6], p2);
    LinkPutWord(&f[8], p3);
    LinkPutWord(&f[10], p4);
    // Comes last because it covers the twelve bytes filled in above.
    LinkPutWord(&f[12], LinkCheckSum(f.data(), 12));
    return f;
}

QByteArray MakeLinkDataFrame(std::span<const std::uint8_t> data, int blockSize, int block)
{
    QByteArray frame(blockSize + kLinkDataFrameOverhead, '\0');
    auto *f = reinterpret_cast<std::uint8_t *>(frame.data());
    std::memcpy(f, kLinkPrefix, 3);
    LinkPutWord(f + 3, std::uint16_t(block));
    f[5] = 0;
    // Blocks count from 1. With 1100 data bytes and blocks of 512, block 3 starts at 1024, takes
    // 76 bytes and leaves the other 436 as zeros, which the checksum also covers.
    const std::size_t from = std::size_t(block - 1) * std::size_t(blockSize);
    if (from < data.size())
        std::memcpy(f + 6, data.data() + from, std::min<std::size_t>(blockSize, data.size() - from));
    LinkPutWord(f + 6 + blockSize, LinkCheckSum(f, 6 + blockSize));
    return frame;
}

std::uint32_t LinkRecordAddress(std::uint16_t addressHigh, std::uint16_t addressLow)
{
    return addressHigh == 255 ? addressLow : std::uint32_t(addressHigh) * 65536u + addressLow;
}

std::uint32_t LinkRecordAddress(const TLinkRecordHeader &header)
{
    return LinkRecordAddress(header.AddressHigh(), header.AddressLow());
}

bool IsImportableType(int type)
{
    switch (type) {
    case 0: case 2: case 3: case 7: case 11: case 12: case 18: case 19:
        return true;
    default:
        return type >= 22 && type <= 28;
    }
}

QByteArray LinkVersionText(std::uint32_t v)
{
    // Without the padding 107 would read "1.7", the same as a version 1.70 cut short.
    return QByteArray::number(v / 100) + '.' + QByteArray::number(v % 100).rightJustified(2, '0');
}
