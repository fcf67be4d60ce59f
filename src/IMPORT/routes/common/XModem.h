#pragma once
// XModem with a CRC-16 in both roles over a TComPort: byte blocks of any length go out and come
// in as 133-byte packets (SOH, number, its complement, 128 data bytes, CRC high byte first).
// A transfer may span calls: a receive whose buffer is full leaves state 3, a send without its
// end of transmission leaves state 4, and the next call goes on from there.
#include "IMPORT/routes/common/ComPort.h"

#include <QString>
#include <cstdint>
#include <functional>

namespace xmodem {
constexpr std::uint8_t SOH = 0x01;
constexpr std::uint8_t EOT = 0x04;
constexpr std::uint8_t ACK = 0x06;
constexpr std::uint8_t NAK = 0x15;
constexpr std::uint8_t CAN = 0x18;
constexpr std::uint8_t CrcRequest = 'C';
constexpr int BlockSize = 128;
constexpr int PacketSize = 133;
constexpr int MaxRetries = 5;
}  // namespace xmodem

// One step of the table CRC-16 (polynomial 0x1021) over one byte.
std::uint16_t Crc16Update(std::uint16_t crc, std::uint8_t byte);
// Crc16Update over the bytes from 0; 0 for a length below 1. Over a block followed by two zero
// bytes it is the CRC-16/XMODEM of the block; over a block followed by its CRC it is 0.
std::uint16_t Crc16Block(const std::uint8_t *data, int length);
// Bytes for the trace: printable bytes, CR and LF as they are, any other as "#" and its value.
QString ByteTrace(const std::uint8_t *bytes, int count);

// The limits of the waits, in milliseconds; the defaults are the protocol's own.
struct TXModemLimits {
    int CrcRequestMs = 5000;   // the receiver's "C" requests
    int StartWaitMs = 10000;   // the sender's wait for "C"
    int AckWaitMs = 3000;      // the sender's wait for the answer to a packet
    int EotWaitMs = 10000;     // the sender's end-of-transmission exchange
    TComTimeouts Port{100, 0, 1000, 0, 1000};
};

class TXModem {
public:
    enum : std::uint8_t { xsIdle = 0, xsNotInitialised = 1, xsError = 2, xsReceiveUnfinished = 3, xsSendUnfinished = 4 };

    TXModem();
    ~TXModem() = default;

    // Opens the port (in state 0 or 1 only); state 0, or state 2 with the reason.
    bool Open(int baud, int portNumber, char parity);
    // Receives into buffer; the new state: 0 the transfer ended, 2 error, 3 buffer full and the
    // transfer going on. received is the byte count stored by this call, a multiple of 128.
    std::uint8_t ReceiveData(std::uint8_t *buffer, int capacity, int &received);
    // Sends length bytes, closing the transfer with EOT when final. False on error (state 2).
    bool SendData(const std::uint8_t *buffer, int length, bool final);
    // Hands out the state and its text, then clears both (the only way out of state 2).
    void TakeStatus(std::uint8_t &state, QString &text);
    void Log(const QString &text);

    TComPort Port;
    std::uint8_t State = xsNotInitialised;
    QString StatusText;
    std::function<void(const QString &)> OnLog;
    bool ProcessMessages = false;
    TXModemLimits Limits;

    // The numbers of the last block received and sent, shared by every engine of the process.
    static std::uint8_t LastReceived;
    static std::uint8_t LastSent;

private:
    std::uint8_t ReadByte(std::uint8_t missing);
    void WriteByte(std::uint8_t byte);
    void CheckStop() const;
};
