#pragma once
// The link object: the one session with a device, shared by every user through LinkInit and
// LinkDone. It builds the command frames, retries them, runs block reads and block writes, and
// reaches the device through the port that LinkParams names.
#include "IMPORT/link/LinkParams.h"
#include "IMPORT/link/LinkProtocol.h"

#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TLinkPort;

// The user's stop: every port operation and transfer loop tests it; the windows that start
// an operation clear it first.
extern std::uint8_t LinkStopped;

// Callbacks of the block transfers. The transfer goes on only when the start callback answers 1.
using TLinkStartCallback = std::function<std::int32_t(std::uint32_t d0, std::uint32_t d1, std::uint32_t d2)>;
using TLinkBlockCallback = std::function<std::int32_t(const std::uint8_t *buffer, std::int32_t length, std::int32_t block)>;
using TLinkDoneCallback = std::function<void()>;

// One entry of the device's record list: bytes 5..68 of its record header.
using TDeviceRecordEntry = std::array<std::uint8_t, kLinkRecordEntrySize>;

class TLink {
public:
    TLink();
    ~TLink();
    TLink(const TLink &) = delete;
    TLink &operator=(const TLink &) = delete;

    std::unique_ptr<TLinkPort> Port;
    TLinkDeviceInfo DeviceInfo;
    std::int32_t RecordCount = 0;
    std::vector<TDeviceRecordEntry> Records;  // kLinkMaxRecords entries
    std::uint8_t Completed = 0;
    std::int32_t UseCount = 0;

    std::int32_t OpenPort();
    void ClosePort();
    void ReleasePort();
    bool PortMatches() const;
    std::int32_t Identify();
    std::int32_t IdentifyIfNeeded();
    // The core exchange: a command frame and a reply of replyLength bytes, retried.
    std::int32_t SendCommand(std::uint8_t command, std::uint16_t p1, std::uint16_t p2, std::uint16_t p3, std::uint16_t p4,
                             std::uint8_t *reply, std::int32_t replyLength);
    std::int32_t ReadRecords(std::uint8_t command, std::uint16_t p1, std::uint16_t p2, std::uint16_t p3, std::uint16_t p4,
                             const TLinkStartCallback &startCb, const TLinkBlockCallback &blockCb,
                             const TLinkDoneCallback &doneCb);
    // A record by its type and address, with the download callbacks the caller gives.
    std::int32_t ReadRecord(std::uint16_t p1, std::uint32_t address, const TLinkStartCallback &startCb,
                            const TLinkBlockCallback &blockCb, const TLinkDoneCallback &doneCb);
    std::int32_t WriteData(std::uint8_t command, std::uint32_t param, const TLinkStartCallback &startCb,
                           const TLinkBlockCallback &blockCb, const TLinkDoneCallback &doneCb, const std::uint8_t *data,
                           std::int32_t size);
    std::int32_t DeleteRoute(std::uint32_t number);
    void ClearRecordList();
    // Appends the entry of one 71-byte block of the record-list read at RecordCount. A block
    // of another length, or a list already full, answers -72 and stores nothing.
    std::int32_t AddRecordEntry(const std::uint8_t *block, std::int32_t length);

    QString DeviceName() const;
    QString SerialText() const;
    QString FirmwareText() const;
    QString LinkVersionText() const;
    std::uint32_t FlashSize() const { return DeviceInfo.Flash(); }
    std::uint32_t EepromSize() const { return DeviceInfo.Eeprom(); }
    // The accepted record types of a device kind from LINK.INI, "$0B$0C" and so on.
    QString ReadAcceptedTypes(std::uint32_t kind) const;
    bool IsTypeAccepted(std::uint8_t type) const;

    // Receives block replies of reads.
    std::vector<std::uint8_t> BlockBuffer;

private:
    std::int32_t ReadRecordsBody(std::uint8_t command, std::uint16_t p1, std::uint16_t p2, std::uint16_t p3,
                                 const TLinkStartCallback &startCb, const TLinkBlockCallback &blockCb,
                                 const TLinkDoneCallback &doneCb, bool &exchanged);
    std::int32_t WriteDataBody(std::uint8_t command, std::uint32_t param, const TLinkStartCallback &startCb,
                               const TLinkBlockCallback &blockCb, const TLinkDoneCallback &doneCb,
                               const std::uint8_t *data, std::int32_t size);
};

class TLinkClass : public TLink {};

extern TLinkClass *LinkObject;

// Creates the link object (1) or reuses it (2), reads LINK.INI into LinkParams, and registers
// the import callbacks by device kind; kinds outside 0..255 are skipped.
std::int32_t LinkInit(const QString &iniPath, const QString &workDir,
                      const std::vector<std::pair<std::int32_t, TLinkImportCallback>> &pairs);
// One user fewer; the last one frees the link object (and so closes its port).
void LinkDone();
void LinkStop();

