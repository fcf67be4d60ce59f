/*
 * Sends and receives 128-byte blocks over a TComPort with XModem framing and a CRC-16. A transfer
 * may be spread over several ReceiveData or SendData calls: an unfinished state skips the
 * handshake and goes on with the next block number. Errors and the user's stop travel as
 * exceptions inside those two methods and end there as xsError with a text; TakeStatus has to
 * collect it before anything can be opened or moved again. The block numbers are static, so
 * TXModem objects share them and two transfers in the same direction must not overlap.
 */
#include "IMPORT/routes/common/XModem.h"

#include "IMPORT/link/Link.h"
#include "IMPORT/link/LinkProtocol.h"
#include "IMPORT/link/LinkTexts.h"
#include "platform/Deadline.h"

#include <array>
#include <chrono>
#include <cstring>

using namespace xmodem;

namespace {

// Entry i is what eight shifts with the polynomial 0x1021 make of i in the high byte. For 1, seven
// shifts give 0x8000, and the eighth drops that bit and leaves 0x1021.
constexpr std::array<std::uint16_t, 256> MakeCrcTable()
{
    std::array<std::uint16_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
        std::uint16_t r = std::uint16_t(i << 8);
        for (int b = 0; b < 8; ++b)
            r = std::uint16_t((r & 0x8000) ? (r << 1) ^ 0x1021 : (r << 1));
        t[std::size_t(i)] = r;
    }
    return t;
}
constexpr std::array<std::uint16_t, 256> kCrcTable = MakeCrcTable();

const QString kNoAnswer = QStringLiteral("Нет ответа");
const QString kBadData = QStringLiteral("Неверные данные");
const QString kRetries = QStringLiteral("Ошибка связи: достигнуто\rмаксимальное число повторов");
const QString kBroken = QStringLiteral("Связь прервана");

}  // namespace

std::uint8_t TXModem::LastReceived = 0;
std::uint8_t TXModem::LastSent = 0;

// The byte enters at the low end, so it takes two more bytes to work through the register. A block
// of the single byte 0x01 gives 0x0001, and two zero bytes turn that into 0x0100 and then 0x1021,
// its CRC.
std::uint16_t Crc16Update(std::uint16_t crc, std::uint8_t byte)
{
    return std::uint16_t(std::uint16_t(crc << 8) ^ kCrcTable[crc >> 8] ^ byte);
}

// The result is not yet the CRC to send: SendData adds two zero bytes for that. Over data followed
// by its own CRC the result is 0, which is what ReceiveData tests.
std::uint16_t Crc16Block(const std::uint8_t *data, int length)
{
    std::uint16_t crc = 0;
    for (int i = 0; i < length; ++i)
        crc = Crc16Update(crc, data[i]);
    return crc;
}

QString ByteTrace(const std::uint8_t *bytes, int count)
{
    QString text;
    for (int i = 0; i < count; ++i) {
        const std::uint8_t b = bytes[i];
        if (b >= 32 || b == '\r' || b == '\n')
            text += QChar(b >= 0x80 ? QChar(QLatin1Char(char(b))) : QChar(b));
        else
            text += QLatin1Char('#') + QString::number(b);
    }
    return text;
}

TXModem::TXModem() : StatusText(QStringLiteral("Не инициализирован COM порт")) {}

void TXModem::Log(const QString &text)
{
    if (OnLog)
        OnLog(text);
}

// Turns the stop flag into an exception. It is checked on both sides of a read because a stopped
// Port.Read just returns short, which would pass for silence.
void TXModem::CheckStop() const
{
    if (LinkStopped)
        throw EComPort(LinkErrorText(lrStopped));
}

// The callers here pass NAK for a byte that did not come: it is no packet start, ACK or CAN, so
// silence is handled like a bad answer.
std::uint8_t TXModem::ReadByte(std::uint8_t missing)
{
    CheckStop();
    std::uint8_t b = 0;
    const int n = Port.Read(&b, 1);
    CheckStop();
    return n == 1 ? b : missing;
}

void TXModem::WriteByte(std::uint8_t byte)
{
    CheckStop();
    Port.Write(&byte, 1);
}

bool TXModem::Open(int baud, int portNumber, char parity)
{
    if (State != xsIdle && State != xsNotInitialised)
        return false;
    Port.Close();
    Port.ProcessMessages = ProcessMessages;
    if (!Port.Open(baud, portNumber, Limits.Port, parity)) {
        State = xsError;
        StatusText = QStringLiteral("Не удалось инициализировать порт COM") + QString::number(portNumber);
        return false;
    }
    State = xsIdle;
    return true;
}

// Puts the state back to idle from whatever it was. Between the parts of a transfer this makes the
// next call start over with a handshake.
void TXModem::TakeStatus(std::uint8_t &state, QString &text)
{
    state = State;
    text = StatusText;
    State = xsIdle;
    StatusText.clear();
}

// A continued call stores from the start of its buffer again. After an error, received still
// counts the bytes stored before it.
std::uint8_t TXModem::ReceiveData(std::uint8_t *buffer, int capacity, int &received)
{
    received = 0;
    if (State == xsError || State == xsSendUnfinished)
        return State;
    Port.ProcessMessages = ProcessMessages;
    try {
        if (capacity < BlockSize)
            throw EComPort(QStringLiteral("Размер буфера приема меньше 128"));
        std::uint8_t c = 0;
        // The last stored block was acknowledged before the previous call returned, so the sender
        // is free to go on with its next packet and no C is sent.
        if (State == xsReceiveUnfinished) {
            c = ReadByte(NAK);
        } else {
            LastReceived = 0;
            Port.PurgeInput();
            bool any = false;
            const TDeadline deadline = TDeadline::In(Limits.CrcRequestMs);
            do {
                WriteByte(CrcRequest);
                std::uint8_t b = 0;
                CheckStop();
                if (Port.Read(&b, 1) == 1) {
                    any = true;
                    c = b;
                    // An end of transmission in answer to "C" is a transfer of nothing: the loop
                    // below acknowledges it and ends.
                    if (c == SOH || c == EOT)
                        break;
                }
                CheckStop();
            } while (!deadline.Passed());
            if (!any)
                throw EComPort(kNoAnswer);
        }
        int retries = 0;
        std::uint8_t packet[PacketSize - 1];
        for (;;) {
            if (retries >= MaxRetries)
                throw EComPort(kRetries);
            bool bad = false;
            if (c == SOH) {
                CheckStop();
                const int n = Port.Read(packet, PacketSize - 1);
                const bool sound = n == PacketSize - 1 && packet[1] == std::uint8_t(~packet[0])
                    && Crc16Block(packet + 2, BlockSize + 2) == 0;
                if (sound && packet[0] == std::uint8_t(LastReceived + 1)) {
                    std::memcpy(buffer + received, packet + 2, BlockSize);
                    received += BlockSize;
                    LastReceived = packet[0];
                    WriteByte(ACK);
                    Log(QStringLiteral("Передано подтверждение ") + ByteTrace(&ACK, 1));
                    Log(QStringLiteral("Блок принят успешно"));
                    retries = 0;
                } else if (sound && packet[0] == LastReceived) {
                    // The sender missed our acknowledgement and repeats: acknowledged, not stored.
                    WriteByte(ACK);
                    Log(QStringLiteral("Повтор блока %1 подтвержден").arg(packet[0]));
                    retries = 0;
                } else {
                    // A torn packet, a bad complement or CRC, or a number out of sequence (neither
                    // the last nor the next): nothing is stored, the sender is asked again.
                    if (sound)
                        Log(QStringLiteral("Блок %1 вне очереди (ожидался %2)").arg(packet[0]).arg(std::uint8_t(LastReceived + 1)));
                    bad = true;
                }
            } else if (c == EOT) {
                WriteByte(ACK);
                Log(QStringLiteral("Передано подтверждение на конец файла") + ByteTrace(&ACK, 1));
                State = xsIdle;
                StatusText.clear();
                return State;
            } else if (c == CAN) {
                // Two CANs in a row end the transfer; a single one counts as a bad packet.
                WriteByte(ACK);
                if (ReadByte(NAK) == CAN) {
                    WriteByte(ACK);
                    throw EComPort(kBroken);
                }
                bad = true;
            } else {
                bad = true;
            }
            if (bad) {
                // The rest of a torn packet is dropped first, or its bytes would be read as the
                // answer to the NAK.
                Port.PurgeInput();
                WriteByte(NAK);
                ++retries;
            }
            // Room is checked before the next byte is read. With a 256-byte buffer and two blocks
            // the call ends here as unfinished, and the next call takes the EOT and returns idle
            // with 0 bytes.
            if (capacity - received < BlockSize) {
                State = xsReceiveUnfinished;
                StatusText = QStringLiteral("Не завершена операция приема данных");
                Log(StatusText);
                return State;
            }
            c = ReadByte(NAK);
        }
    } catch (const std::exception &e) {
        State = xsError;
        StatusText = QString::fromUtf8(e.what());
        Log(StatusText);
        return State;
    }
}

// With final false the transfer stays open for another call. Each call pads its last block with
// zeros, 200 bytes going out as 128 and 72 plus 56 zeros, so a part before the last needs a
// multiple of 128 or zeros land inside the data.
bool TXModem::SendData(const std::uint8_t *buffer, int length, bool final)
{
    if (State == xsError || State == xsReceiveUnfinished)
        return false;
    Port.ProcessMessages = ProcessMessages;
    try {
        // Until the first ACK a C means the receiver is still asking to start, so the block is
        // sent again; later a C is ignored as noise.
        bool acceptCrcRequest = false;
        if (State != xsSendUnfinished) {
            LastSent = 0;
            bool any = false, started = false;
            const TDeadline deadline = TDeadline::In(Limits.StartWaitMs);
            // Any byte but "C" is line noise until the time is up; then it says the other side
            // speaks something else.
            while (!started && !deadline.Passed()) {
                std::uint8_t b = 0;
                CheckStop();
                if (Port.Read(&b, 1) == 1) {
                    any = true;
                    started = b == CrcRequest;
                }
            }
            CheckStop();
            if (!started)
                throw EComPort(any ? kBadData : kNoAnswer);
            acceptCrcRequest = true;
        }
        int retries = 0;
        std::uint8_t packet[PacketSize];
        for (int offset = 0; offset < std::max(length, 0);) {
            if (retries >= MaxRetries)
                throw EComPort(kRetries);
            const int slice = std::min(BlockSize, length - offset);
            // LastSent moves on at the ACK, so a repeat carries the same number and the receiver
            // can tell it from a new block.
            const std::uint8_t number = std::uint8_t(LastSent + 1);
            packet[0] = SOH;
            packet[1] = number;
            packet[2] = std::uint8_t(~number);
            std::memset(packet + 3, 0, BlockSize);
            std::memcpy(packet + 3, buffer + offset, std::size_t(slice));
            std::uint16_t crc = Crc16Block(packet + 3, BlockSize);
            crc = Crc16Update(crc, 0);
            crc = Crc16Update(crc, 0);
            packet[131] = std::uint8_t(crc >> 8);
            packet[132] = std::uint8_t(crc);
            CheckStop();
            // A late reply to an earlier try would otherwise be taken as the answer to this
            // packet.
            Port.PurgeInput();
            Port.Write(packet, PacketSize);
            std::uint8_t reply = 0;
            const TDeadline deadline = TDeadline::In(Limits.AckWaitMs);
            while (!deadline.Passed()) {
                std::uint8_t b = 0;
                CheckStop();
                if (Port.Read(&b, 1) == 1
                    && (b == ACK || b == CAN || b == NAK || (b == CrcRequest && acceptCrcRequest))) {
                    reply = b;
                    break;
                }
            }
            CheckStop();
            if (reply == ACK) {
                LastSent = number;
                offset += slice;
                retries = 0;
                acceptCrcRequest = false;
                continue;
            }
            if (reply == CAN) {
                WriteByte(ACK);
                if (ReadByte(NAK) == CAN) {
                    WriteByte(ACK);
                    throw EComPort(kBroken);
                }
            }
            Log(QStringLiteral("Повтор блока %1").arg(number));
            ++retries;
        }
        if (!final) {
            State = xsSendUnfinished;
            StatusText = QStringLiteral("Не завершена операция передачи данных");
            return true;
        }
        const TDeadline deadline = TDeadline::In(Limits.EotWaitMs);
        // Repeats the EOT until it is acknowledged or the time is up. A missing ACK is no error
        // here, as each block has been acknowledged by then.
        do {
            CheckStop();
            Port.PurgeInput();
            WriteByte(EOT);
            if (ReadByte(NAK) == ACK)
                break;
        } while (!deadline.Passed());
        State = xsIdle;
        StatusText.clear();
        return true;
    } catch (const std::exception &e) {
        State = xsError;
        StatusText = QString::fromUtf8(e.what());
        Log(StatusText);
        return false;
    }
}
