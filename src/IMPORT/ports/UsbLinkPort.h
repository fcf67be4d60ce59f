#pragma once
// The USB port: the maker's transfer library, loaded by name with dlopen (LINK.INI [Main]
// "UsbLibrary"), entered through MvUSBInit, MvUSBDone, MvUSBWrite, MvUSBRead and the
// optional MvUSBVersion, each looked up as written and then with a leading "_".
#include "IMPORT/ports/LinkPort.h"

#include <QString>

// The library's entries: 0 means success.
extern "C" {
using TMvUsbInit = std::int32_t (*)();
using TMvUsbDone = std::int32_t (*)();
using TMvUsbTransfer = std::int32_t (*)(void *buffer, std::int32_t length, std::uint32_t *transferred, std::int32_t timeOutMs);
using TMvUsbVersion = std::int32_t (*)();
}

class TUsbLinkPort : public TLinkPort {
public:
    // Binds the library named by LinkParams.
    TUsbLinkPort();
    ~TUsbLinkPort() override;
    std::int32_t Open(const TLinkParams &params) override;
    void Close() override;
    std::int32_t Command(const std::uint8_t *frame, std::uint8_t *reply, int replyLength) override;
    void Purge() override;
    std::int32_t Write(const std::uint8_t *data, int length) override;
    std::int32_t Read(std::uint8_t *buffer, int length) override;
    void SetDeviceInfo(const TLinkDeviceInfo &info) override;

    std::uint32_t DeviceLinkVersion = 0;
    std::int32_t LibraryVersion() const { return libraryVersion_; }
    bool Bound() const { return handle_ != nullptr; }

private:
    void Bind(const QString &path);
    void Release();
    std::int32_t CallWrite(const std::uint8_t *data, int length, int timeOutMs);
    std::int32_t CallRead(std::uint8_t *buffer, int length, int timeOutMs);

    void *handle_ = nullptr;
    TMvUsbInit init_ = nullptr;
    TMvUsbDone done_ = nullptr;
    TMvUsbTransfer write_ = nullptr;
    TMvUsbTransfer read_ = nullptr;
    std::int32_t libraryVersion_ = 256;
};
