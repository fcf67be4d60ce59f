// The interface object, the library-wide open device and the two exports.
#include "hid/HidBackend.h"
#include "hid/HidReportDescriptor.h"
#include "hid/Trivok.h"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <cstring>
#include <ctime>
#include <new>
#include <poll.h>
#include <unistd.h>

namespace trivok {

namespace {

// The library has no log of the caller's: an operation that fails on an exception says so on
// the standard error output, then answers as failed.
void TraceFailure(const char *operation) noexcept
{
    try {
        throw;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "Trivok: %s failed: %s\n", operation, e.what());
    } catch (...) {
        std::fprintf(stderr, "Trivok: %s failed\n", operation);
    }
}

// The manufacturer string of the devices the library lists, compared byte for byte.
constexpr char Manufacturer[] = "Wyr";
// What a HID string query holds: a 64-byte buffer, at most 31 UTF-16 code units and the terminator.
constexpr std::size_t MaxStringUnits = 31;
// Indexes are 8-bit: an interface at a later position cannot be listed.
constexpr std::size_t MaxIndex = 255;
// Waits for one report.
constexpr int TransferTimeoutMs = 3000;
constexpr int FlushInputTimeoutMs = 333;
constexpr int FlushOutputTimeoutMs = 10;

// What the library holds for the whole process: made at the first call, released when the
// library is unloaded (so a device left open by the caller is closed then).
struct TLibrary {
    std::unique_ptr<THidBackend> Backend;
    std::unique_ptr<THidDevice> Device;  // the open device, nullptr when none
    THidCaps Caps;                       // its report lengths, zero when unknown

    ~TLibrary()
    {
        Device.reset();
        Backend.reset();
    }
    void CloseDevice()
    {
        Device.reset();
        Caps = THidCaps();
    }
};

TLibrary &Library()
{
    static TLibrary library;
    return library;
}

// A HID string as the library compares and keeps it: the low byte of each UTF-16 code unit, up to
// the first zero byte.
bool QueryString(THidDevice &device, THidString which, std::string &text)
{
    std::u16string units;
    if (!device.GetString(which, units))
        return false;
    text.clear();
    for (std::size_t k = 0; k < units.size() && k < MaxStringUnits; ++k) {
        const char byte = static_cast<char>(units[k] & 0xFF);
        if (byte == 0)
            break;
        text.push_back(byte);
    }
    return true;
}

char *CopyString(const std::string &text)
{
    char *copy = new char[text.size() + 1];
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

std::unique_ptr<THidDevice> OpenInterface(THidBackend &backend, const std::string &path)
{
    std::unique_ptr<THidDevice> device = backend.Open(path, false);
    if (!device)
        device = backend.Open(path, true);
    return device;
}

// Time left to a deadline on the monotonic clock, in whole milliseconds rounded up.
struct TDeadline {
    timespec End{};
    explicit TDeadline(int ms)
    {
        clock_gettime(CLOCK_MONOTONIC, &End);
        End.tv_sec += ms / 1000;
        End.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
        if (End.tv_nsec >= 1000000000L) {
            End.tv_sec += 1;
            End.tv_nsec -= 1000000000L;
        }
    }
    int LeftMs() const
    {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const long long left = (End.tv_sec - now.tv_sec) * 1000000000LL + (End.tv_nsec - now.tv_nsec);
        return left <= 0 ? 0 : static_cast<int>((left + 999999) / 1000000);
    }
};

// Waits until the descriptor is ready for `events`; false on time-out or when the device is gone.
bool WaitReady(int fd, short events, const TDeadline &deadline)
{
    for (;;) {
        pollfd p{fd, events, 0};
        const int n = poll(&p, 1, deadline.LeftMs());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        if (p.revents & events)
            return true;
        return false;  // POLLERR, POLLHUP or POLLNVAL alone
    }
}

// One whole input report of `length` bytes into `report`, its report ID in byte 0 (0 for a device
// without IDs, whose reports the descriptor gives without it). No read is started before the
// device has a report, so a time-out leaves nothing pending: the report that comes later is the
// next read's.
bool ReadReport(int fd, const THidCaps &caps, unsigned char *report, std::size_t length, int timeoutMs)
{
    std::memset(report, 0, length);
    if (fd < 0)
        return false;
    const TDeadline deadline(timeoutMs);
    for (;;) {
        if (!WaitReady(fd, POLLIN, deadline))
            return false;
        const ssize_t n = caps.NumberedReports ? read(fd, report, length) : read(fd, report + 1, length - 1);
        if (n > 0)
            return true;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            continue;
        return false;
    }
}

bool WriteReport(int fd, const unsigned char *report, std::size_t length, int timeoutMs)
{
    if (fd < 0)
        return false;
    const TDeadline deadline(timeoutMs);
    for (;;) {
        if (!WaitReady(fd, POLLOUT, deadline))
            return false;
        const ssize_t n = write(fd, report, length);
        if (n == static_cast<ssize_t>(length))
            return true;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            continue;
        return false;
    }
}

class THRClient final : public HRClientClass {
public:
    ~THRClient() { ClearList(); }

    void FlushInput() override
    {
        try {
            TLibrary &lib = Library();
            const std::size_t length = lib.Caps.InputReportLength;
            if (!lib.Device || length < 8)
                return;
            std::vector<unsigned char> report(length);
            while (ReadReport(lib.Device->Fd(), lib.Caps, report.data(), length, FlushInputTimeoutMs)) {
            }
        } catch (...) {
            TraceFailure("FlushInput");
        }
    }

    void FlushOutput() override
    {
        try {
            TLibrary &lib = Library();
            const std::size_t length = lib.Caps.OutputReportLength;
            if (!lib.Device || length < 8)
                return;
            const std::vector<unsigned char> report(length, 0);
            while (WriteReport(lib.Device->Fd(), report.data(), length, FlushOutputTimeoutMs)) {
            }
        } catch (...) {
            TraceFailure("FlushOutput");
        }
    }

    bool Close() override
    {
        if (Count == 0)
            return false;
        Library().CloseDevice();
        return true;
    }

    bool Open(std::uint8_t index) override
    {
        try {
            if (index == 0 || Count == 0 || !First)
                return false;
            const HRDeviceEntry *entry = First;
            while (entry && entry->Index != index)
                entry = entry->Next;
            TLibrary &lib = Library();
            if (!entry || !lib.Backend)
                return false;
            // A device still open from an earlier Open is closed, not lost.
            lib.CloseDevice();
            lib.Device = OpenInterface(*lib.Backend, entry->DevicePath);
            if (!lib.Device)
                return false;
            // Without the report lengths the device stays open (until Close) but moves no reports.
            std::vector<unsigned char> descriptor;
            THidCaps caps;
            if (!lib.Device->GetReportDescriptor(descriptor) || !ParseReportDescriptor(descriptor.data(), descriptor.size(), caps))
                return false;
            lib.Caps = caps;
            return true;
        } catch (...) {
            TraceFailure("Open");
            return false;
        }
    }

    bool Enumerate(const char *product) override
    {
        try {
            if (!product)
                return false;
            TLibrary &lib = Library();
            if (!lib.Backend)
                lib.Backend = MakeSystemHidBackend();
            if (!lib.Backend || !lib.Backend->Start())
                return false;
            ClearList();
            std::vector<std::string> paths;
            if (!lib.Backend->ListInterfaces(paths))
                return false;
            for (std::size_t i = 0; i < paths.size() && i < MaxIndex; ++i) {
                if (paths[i].empty())
                    continue;
                std::string serial;
                if (!TestDevice(*lib.Backend, paths[i], product, serial))
                    continue;
                Append(static_cast<std::uint8_t>(i + 1), serial, paths[i]);
            }
            return true;
        } catch (...) {
            TraceFailure("Enumerate");
            return false;
        }
    }

    bool Read(void *buffer, std::uint32_t count, std::uint32_t *transferred) override
    {
        try {
            if (!transferred)
                return false;
            *transferred = 0;
            TLibrary &lib = Library();
            if (!buffer || !lib.Device)
                return false;
            auto *out = static_cast<unsigned char *>(buffer);
            std::memset(out, 0, count);
            const std::size_t length = lib.Caps.InputReportLength;
            if (length < 8)
                return false;
            const std::uint32_t payload = static_cast<std::uint32_t>(length - 1);
            const std::uint32_t full = count / payload, rest = count % payload;
            std::vector<unsigned char> report(length);
            for (std::uint32_t k = 0; k < full; ++k) {
                if (!ReadReport(lib.Device->Fd(), lib.Caps, report.data(), length, TransferTimeoutMs))
                    return false;
                std::memcpy(out + *transferred, report.data() + 1, payload);
                *transferred += payload;
            }
            if (rest > 0) {
                if (!ReadReport(lib.Device->Fd(), lib.Caps, report.data(), length, TransferTimeoutMs))
                    return false;
                std::memcpy(out + *transferred, report.data() + 1, rest);
                *transferred += rest;
            }
            return true;
        } catch (...) {
            TraceFailure("Read");
            return false;
        }
    }

    bool Write(const void *buffer, std::uint32_t count, std::uint32_t *transferred) override
    {
        try {
            if (!transferred)
                return false;
            *transferred = 0;
            TLibrary &lib = Library();
            if (!buffer || !lib.Device)
                return false;
            const std::size_t length = lib.Caps.OutputReportLength;
            if (length < 8)
                return false;
            const auto *in = static_cast<const unsigned char *>(buffer);
            const std::uint32_t payload = static_cast<std::uint32_t>(length - 1);
            std::vector<unsigned char> report(length);
            while (*transferred < count) {
                const std::uint32_t part = count - *transferred < payload ? count - *transferred : payload;
                std::memset(report.data(), 0, length);
                std::memcpy(report.data() + 1, in + *transferred, part);
                if (!WriteReport(lib.Device->Fd(), report.data(), length, TransferTimeoutMs))
                    return false;
                *transferred += part;
            }
            return true;
        } catch (...) {
            TraceFailure("Write");
            return false;
        }
    }

    void ClearList()
    {
        HRDeviceEntry *entry = First;
        while (entry) {
            HRDeviceEntry *next = entry->Next;
            delete[] entry->SerialNumber;
            delete[] entry->DevicePath;
            delete entry;
            entry = next;
        }
        First = Last = nullptr;
        Count = 0;
    }

private:
    static bool TestDevice(THidBackend &backend, const std::string &path, const char *product, std::string &serial)
    {
        const std::unique_ptr<THidDevice> device = OpenInterface(backend, path);
        if (!device)
            return false;
        std::string text;
        if (!QueryString(*device, THidString::Manufacturer, text) || text != Manufacturer)
            return false;
        if (!QueryString(*device, THidString::Product, text) || text != product)
            return false;
        // A device without a serial number string is listed with an empty one.
        if (!QueryString(*device, THidString::SerialNumber, serial))
            serial.clear();
        return true;
    }

    void Append(std::uint8_t index, const std::string &serial, const std::string &path)
    {
        auto *entry = new HRDeviceEntry{index, nullptr, nullptr, Last, nullptr};
        try {
            entry->SerialNumber = CopyString(serial);
            entry->DevicePath = CopyString(path);
        } catch (...) {
            delete[] entry->SerialNumber;
            delete entry;
            throw;
        }
        if (Last)
            Last->Next = entry;
        else
            First = entry;
        Last = entry;
        ++Count;
    }
};

}  // namespace

void SetHidBackend(std::unique_ptr<THidBackend> backend)
{
    TLibrary &lib = Library();
    lib.CloseDevice();
    lib.Backend = std::move(backend);
}

}  // namespace trivok

extern "C" {

int CreateHRInterface(HRClientClass **client)
{
    if (!client)
        return 0;
    trivok::THRClient *made = new (std::nothrow) trivok::THRClient;
    *client = made;
    return made ? 1 : 0;
}

int DestroyHRInterface(HRClientClass **client)
{
    if (!client || !*client)
        return 0;
    delete static_cast<trivok::THRClient *>(*client);
    return 1;
}

}
