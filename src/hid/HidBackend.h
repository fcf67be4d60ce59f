// What the library asks of the system's HID services: the present HID interfaces, a device opened
// for reports or for queries only, its strings and its report descriptor. Reports then move through
// the device's file descriptor (poll, read, write), the same for every backend. The system backend
// is hidraw with libudev (HidrawBackend.cpp); tests put a simulated one in its place.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace trivok {

enum class THidString { Manufacturer, Product, SerialNumber };

// One opened HID interface; closed when destroyed.
class THidDevice {
public:
    virtual ~THidDevice() = default;
    // The descriptor reports are read from and written to; -1 for a device opened for queries only.
    virtual int Fd() const = 0;
    // The string as the device gives it, in UTF-16 code units; false when it has none or the query fails.
    virtual bool GetString(THidString which, std::u16string &text) = 0;
    // The report descriptor bytes; false when they cannot be had.
    virtual bool GetReportDescriptor(std::vector<unsigned char> &bytes) = 0;
};

class THidBackend {
public:
    virtual ~THidBackend() = default;
    // Makes the services ready (once; again after a failure); false when they are missing.
    virtual bool Start() = 0;
    // Every present HID interface in a stable order: its device path, or an empty string for an
    // interface whose path cannot be had (it keeps its place). False when the set cannot be made.
    virtual bool ListInterfaces(std::vector<std::string> &paths) = 0;
    // Opens for reading and writing (the descriptor non-blocking), or for queries only; nullptr
    // when that fails.
    virtual std::unique_ptr<THidDevice> Open(const std::string &path, bool queryOnly) = 0;
};

// The system's backend (hidraw through libudev in the shipped library).
std::unique_ptr<THidBackend> MakeSystemHidBackend();

// Puts a backend in place of the current one (nullptr: the system's again, made at the next
// enumeration); the open device, made by the old one, is closed first.
void SetHidBackend(std::unique_ptr<THidBackend> backend);

}  // namespace trivok
