#pragma once
// A simulated instrument for the link tests, written from the protocol's byte tables and
// sharing no code with the workstation's link units: it takes the bytes the workstation sends,
// checks each frame's prefix and checksum, and answers with the bytes a device sends. Faults
// are injected through Faults. The transports (pseudo-terminal, TCP, USB library, parallel
// register bus, dump folder) all feed the same core.
#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

namespace linksim {

// The device's own 16-bit sum: 0xAAAA, then per byte a left rotation and an xor into the low byte.
std::uint16_t Sum(const std::uint8_t *data, std::size_t length);
std::uint16_t Sum(const QByteArray &data);
// A command frame as a workstation would send it.
QByteArray Frame(std::uint8_t command, std::uint16_t p1, std::uint16_t p2, std::uint16_t p3, std::uint16_t p4);

struct Record {
    std::uint16_t number = 0;
    std::uint16_t type = 0;
    std::uint16_t addressLow = 0;
    std::uint16_t addressHigh = 255;  // 255: none
    std::uint16_t year = 2009;
    std::uint8_t month = 3, day = 5, hour = 14, minute = 2, second = 9, hundredths = 0;
    std::int32_t parent = 0;  // the folder reference of the list entry
    QByteArray name;          // up to 29 bytes: folder, route or record name
    QByteArray payload;
    std::uint32_t Address() const { return addressHigh == 255 ? addressLow : addressHigh * 65536u + addressLow; }
};

struct Faults {
    int silentReplies = 0;       // the next N frames get no answer
    int badChecksumReplies = 0;  // the next N answers carry a wrong checksum
    int shortReplies = 0;        // the next N answers lose their last 3 bytes
    int silentDataFrames = 0;    // the next N data frames of a write are not acknowledged
    std::uint16_t finishStatus = 0;
    int writeBlockSize = 256;    // announced by the start of a write
    int readBlockLength = -1;    // >= 0: announced block length of record reads instead of the real one
    int listCount = -1;          // >= 0: announced number of list blocks
    bool silentFromNow = false;  // no answer at all
    int replyDelayMs = 0;        // each answer waits this long (a slow line)
    int soundRepliesFirst = 0;   // the faults above start only after this many sound answers
};

class Device {
public:
    Device();

    // Identification.
    std::uint32_t kind = 71, serial = 123456, firmware = 215, linkVersion = 107, flash = 4194304, eeprom = 65536;
    std::vector<Record> records;
    int blockLength = 512 + 7;  // block reply length of record reads
    Record route;               // the header answered after a route was selected
    Faults faults;

    // Takes bytes from the workstation, answers with the bytes to send back.
    QByteArray Feed(const QByteArray &input);
    // Drops half-received input (a new connection).
    void Reset();

    // What the device saw.
    struct Seen {
        std::vector<QByteArray> commands;   // every valid command frame
        std::vector<QByteArray> dataFrames; // every valid data frame
        int badFrames = 0;                  // frames with a wrong checksum
        QByteArray written;                 // data of the last finished write
        int writeCommand = 0;
        // Every finished write in order: its command, the record number of its start frame
        // (parameter 3) and its data, padded to whole blocks.
        struct Write {
            int command;
            std::uint16_t param;
            QByteArray data;
        };
        std::vector<Write> writes;
        QByteArray selectedRoute;           // route-select block of command 10
        std::vector<std::uint32_t> deleted; // route numbers deleted
        // Every finished write of the route write command (11): its record number (0 the route
        // header, then the points from 1) and its data, zero-padded to whole blocks.
        std::vector<std::pair<std::uint16_t, QByteArray>> routeWrites;
        std::vector<QByteArray> refusedHeaders;  // route headers answered with a held route's number
    };
    // The routes the device holds: a route header (record 0 of command 11) whose name (the
    // zero-terminated text in its first 22 bytes) is held already is answered with that route's
    // number as the finish status; a new name is held under the next free number. Command 13
    // deletes by number.
    struct HeldRoute {
        std::uint32_t number = 0;
        QByteArray name;
    };
    std::vector<HeldRoute> heldRoutes;
    Seen seen() const;
    void SetFaults(const Faults &f);

private:
    QByteArray Answer(const QByteArray &frame);
    QByteArray AnswerData(const QByteArray &frame);
    QByteArray Finish(QByteArray reply);
    QByteArray Short(std::initializer_list<std::pair<int, std::uint16_t>> words);
    const Record *Find(std::uint32_t address) const;
    QByteArray ListBlock(int block) const;
    QByteArray RecordBlock(const Record &r, int block) const;
    QByteArray RouteHeader() const;
    // 0 for a route name held from now on, else the number of the route that holds it.
    std::uint16_t HoldRoute(const QByteArray &header);

    mutable std::mutex mutex_;
    QByteArray input_;
    int soundReplies_ = 0;  // answers sent before the faults began
    Seen seen_;
    // Write in progress.
    bool writing_ = false;
    int writeCommand_ = 0;
    std::uint16_t writeParam_ = 0;
    int writeBlockSize_ = 0;
    int expectedBlock_ = 0;  // the block announced, whose data frame comes next
    QByteArray writeData_;
    bool routeSelected_ = false;
};

}  // namespace linksim
