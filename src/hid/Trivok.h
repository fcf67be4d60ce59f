// Trivok: finds USB HID devices of the collector maker by their manufacturer and product strings and
// exchanges whole reports with one of them. What an outside caller includes: the two exports and the
// interface object they hand out.
//
// Calling order: CreateHRInterface; Enumerate(product); take Count and an Index from the device
// list; Open(index); any number of Read, Write, FlushInput, FlushOutput; Close; DestroyHRInterface.
//
// The object is reached by pointer and its operations through its table of virtual operations, in
// the order declared below; the count and the list are read straight from the object. The library
// keeps one open device for the whole process, shared by every interface object, and serves one
// caller thread at a time.
#pragma once

#include <cstdint>

#if defined(TRIVOK_BUILD)
#define TRIVOK_EXPORT __attribute__((visibility("default")))
#else
#define TRIVOK_EXPORT
#endif

// One listed device, in enumeration order.
struct HRDeviceEntry {
    // Position of the device's interface among all present HID interfaces, counted from 1: the
    // argument of HRClientClass::Open.
    std::uint8_t Index;
    char *SerialNumber;  // zero-terminated, 8-bit (the low byte of each UTF-16 code unit)
    char *DevicePath;    // zero-terminated, the device node
    HRDeviceEntry *Prev; // nullptr for the first
    HRDeviceEntry *Next; // nullptr for the last
};

class HRClientClass {
public:
    // Reads and drops input reports until none comes within 333 ms.
    virtual void FlushInput() = 0;
    // Writes zero output reports until one is not taken within 10 ms.
    virtual void FlushOutput() = 0;
    // False with an empty device list; otherwise closes the open device, if any, and gives true.
    virtual bool Close() = 0;
    // Opens the listed device of this index for the whole library.
    virtual bool Open(std::uint8_t index) = 0;
    // Rebuilds the device list: the devices of the maker whose product string is `product`.
    virtual bool Enumerate(const char *product) = 0;
    // Reads `count` payload bytes in whole input reports (the report ID byte of each dropped).
    virtual bool Read(void *buffer, std::uint32_t count, std::uint32_t *transferred) = 0;
    // Writes `count` bytes in whole output reports of report ID 0, the last one padded with zeros.
    virtual bool Write(const void *buffer, std::uint32_t count, std::uint32_t *transferred) = 0;

    std::uint8_t Count = 0;          // devices listed by the last Enumerate
    HRDeviceEntry *First = nullptr;  // nullptr when none
    HRDeviceEntry *Last = nullptr;   // nullptr when none

protected:
    HRClientClass() = default;
    ~HRClientClass() = default;  // objects are released by DestroyHRInterface only
};

extern "C" {
// 1: a new object with an empty list is stored at *client; 0: no memory (nullptr stored) or no
// place to store it.
TRIVOK_EXPORT int CreateHRInterface(HRClientClass **client);
// 0 when *client is nullptr; otherwise releases the device list and the object and gives 1. The
// caller's pointer is left as it is, and the open device stays open.
TRIVOK_EXPORT int DestroyHRInterface(HRClientClass **client);
}
