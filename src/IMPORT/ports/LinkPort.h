#pragma once
// A link port moves the bytes of the link protocol over one kind of connection. The link
// object drives every port only through these virtual operations, declared in their fixed
// order; every operation tests the user's stop (LinkStopped).
#include "IMPORT/link/LinkProtocol.h"

#include <cstdint>

struct TLinkParams;

class TLinkPort {
public:
    TLinkPort() = default;
    virtual ~TLinkPort() = default;
    virtual std::int32_t Open(const TLinkParams &params);
    virtual void Close();
    // Purge, write the data, pause, read the reply.
    virtual std::int32_t Transact(const std::uint8_t *data, int dataLength, std::uint8_t *reply, int replyLength);
    // Transact of a 14-byte command frame.
    virtual std::int32_t Command(const std::uint8_t *frame, std::uint8_t *reply, int replyLength);
    virtual void Purge();
    virtual std::int32_t Write(const std::uint8_t *data, int length);
    // Reads exactly length bytes and checks their closing checksum.
    virtual std::int32_t Read(std::uint8_t *buffer, int length);
    virtual void Pause();
    virtual void SelectRecord(int command, std::uint32_t record);
    virtual void SetDeviceInfo(const TLinkDeviceInfo &info);
    virtual bool WaitForInput(int count);
    virtual bool WaitOutputDone(int count);

    TLinkPort(const TLinkPort &) = delete;
    TLinkPort &operator=(const TLinkPort &) = delete;

    std::uint8_t Opened = 0;

protected:
    // 1 when the last two bytes are the checksum of the rest, else -64.
    static std::int32_t CheckReply(const std::uint8_t *reply, int length);
    // A reply length no port reads: below the checksum's two bytes or beyond the checksum limit.
    static bool ReplyLengthValid(int length) { return length >= 2 && length <= kLinkMaxReply; }
};
