#pragma once
// The instruments' link protocol: the checksum, the frames the workstation sends, the replies
// it reads, and the result codes every link operation answers. All numbers on the wire are
// little-endian.
#include <QByteArray>
#include <array>
#include <cstdint>
#include <span>

// Result codes.
enum TLinkResult : std::int32_t {
    lrOk = 1,
    lrInternal = 0,
    lrClassAlreadyExist = 2,
    lrLoadHeaderRoute = -40,
    lrLoadPointRoute = -41,
    lrLenNameRoute = -43,
    lrInitDbfFile = -44,
    lrFileRoute = -45,
    lrRouteCRC = -46,
    lrPointCRC = -47,
    lrLoadPoint = -48,
    lrTmpFileRoute = -49,
    lrLenFreq = -50,
    lrValueFreq = -51,
    lrSearchPribor = -60,
    lrInitPort = -61,
    lrDataRead = -62,
    lrCreateTmpFile = -63,
    lrCRC = -64,
    lrClearData = -65,
    lrPathIniFile = -66,
    lrIOIniFile = -67,
    lrDeleteTmpFile = -68,
    lrStopped = -69,
    lrSearchRoute = -70,
    lrNotResponding = -71,
    lrDownloadLinkList = -72,
    lrLinkListEmpty = -73,
    lrReadBreakUser = -74,
    lrSecondReadBreakUser = -75,
    lrCreateTempDir = -76,
    lrCreateTempFile = -78,
    lrProcessingData = -79,
    lrFunctionReading = -80,
    lrDataAlreadyReading = -81,
    lrInitDriverLPT = -82,
    lrInitDriverUSB = -83,
    lrInitAddrLPT = -84,
    lrCreateClass = -200,
    lrReadRouteFunction = -202,
    lrTransRouteFunction = -203,
};
// A block write the device answers with status s gives s + this.
constexpr std::int32_t kLinkDeviceStatusBase = 100;

constexpr char kLinkPrefix[3] = {'M', 'v', '#'};
constexpr int kLinkCommandFrameSize = 14;
constexpr int kLinkShortReplySize = 12;         // start, acknowledge and finish replies
constexpr int kLinkDeviceInfoSize = 50;
constexpr int kLinkRecordHeaderSize = 71;
constexpr int kLinkRecordEntrySize = 64;        // bytes 5..68 of a record header
constexpr int kLinkRecordEntryOffset = 5;
constexpr int kLinkBlockHeaderSize = 5;         // leading bytes of a block reply
constexpr int kLinkBlockOverhead = 7;           // block header and checksum of a block reply
constexpr int kLinkMaxDataBlock = 512;          // data bytes of one write frame
constexpr int kLinkDataFrameOverhead = 8;       // prefix, block number, flag, checksum
constexpr int kLinkBlockBufferSize = 65536;     // receives the block replies of reads
constexpr int kLinkMaxChecksumBlock = 65000;    // longest block the checksum is taken over
constexpr int kLinkMaxReply = kLinkMaxChecksumBlock + 2;
constexpr int kLinkMaxRecords = 8193;
constexpr int kLinkNewWriteVersion = 106;       // link versions above use the newer write rules

// Commands of the system.
enum TLinkCommand : std::uint8_t {
    lcIdentify = 1,
    lcReadRecord = 2,
    lcReadRecordList = 9,
    lcSelectRoute = 10,
    lcWriteRoute = 11,
    lcDeleteRoute = 13,
};

// Start with 0xAAAA; per byte rotate the word left by one bit, then xor the byte into the low byte.
std::uint16_t LinkCheckSum(std::span<const std::uint8_t> data);
inline std::uint16_t LinkCheckSum(const void *data, int length)
{
    return LinkCheckSum(std::span<const std::uint8_t>(static_cast<const std::uint8_t *>(data), length > 0 ? std::size_t(length) : 0));
}
// Checks a record whose checksum word lies inside it at checksumOffset: the word counts as 0
// while the sum is taken. The length is a signed 16-bit number; a length below 2, above the
// checksum limit, or an offset that leaves no room for the word answers false.
bool LinkCheckRecord(std::uint8_t *data, int length, int checksumOffset);
// True when the last two bytes, low byte first, are the checksum of the bytes before them.
bool LinkReplyChecksumOk(std::span<const std::uint8_t> reply);

std::uint16_t LinkGetWord(const std::uint8_t *p);
std::uint32_t LinkGetDword(const std::uint8_t *p);
void LinkPutWord(std::uint8_t *p, std::uint16_t v);

using TLinkCommandFrame = std::array<std::uint8_t, kLinkCommandFrameSize>;
TLinkCommandFrame MakeLinkCommandFrame(std::uint8_t command, std::uint16_t p1, std::uint16_t p2, std::uint16_t p3,
                                       std::uint16_t p4);
// The data frame of block number `block` (from 1) of a write of `data` in blocks of blockSize
// bytes; bytes beyond the end of the data are 0. blockSize must be 1..512.
QByteArray MakeLinkDataFrame(std::span<const std::uint8_t> data, int blockSize, int block);

struct TLinkDeviceInfo {
    std::array<std::uint8_t, kLinkDeviceInfoSize> Bytes{};
    std::uint32_t Kind() const { return LinkGetDword(&Bytes[3]); }
    std::uint32_t Serial() const { return LinkGetDword(&Bytes[7]); }
    std::uint32_t Firmware() const { return LinkGetDword(&Bytes[11]); }
    std::uint32_t LinkVersion() const { return LinkGetDword(&Bytes[15]); }
    std::uint32_t Flash() const { return LinkGetDword(&Bytes[19]); }
    std::uint32_t Eeprom() const { return LinkGetDword(&Bytes[23]); }
};

struct TLinkRecordHeader {
    std::array<std::uint8_t, kLinkRecordHeaderSize> Bytes{};
    std::uint16_t AddressLow() const { return LinkGetWord(&Bytes[5]); }
    std::uint16_t Number() const { return LinkGetWord(&Bytes[7]); }
    std::uint16_t Type() const { return LinkGetWord(&Bytes[9]); }
    std::uint8_t Second() const { return Bytes[12]; }
    std::uint8_t Minute() const { return Bytes[13]; }
    std::uint8_t Hour() const { return Bytes[14]; }
    std::uint16_t Year() const { return LinkGetWord(&Bytes[15]); }
    std::uint8_t Month() const { return Bytes[17]; }
    std::uint8_t Day() const { return Bytes[18]; }
    std::uint16_t AddressHigh() const { return LinkGetWord(&Bytes[53]); }
};

// addressLow when addressHigh is 255 ("none"), else addressHigh * 65536 + addressLow.
std::uint32_t LinkRecordAddress(std::uint16_t addressHigh, std::uint16_t addressLow);
std::uint32_t LinkRecordAddress(const TLinkRecordHeader &header);

// Record types whose records can be imported as measurements.
bool IsImportableType(int type);
// "1.07" for 107: the version number's hundreds, a point and two digits.
QByteArray LinkVersionText(std::uint32_t v);
