// The system's HID services on Linux: the hidraw nodes listed through libudev, the strings of the
// USB device above each node, the report descriptor through HIDIOCGRDESC (or sysfs for a node
// opened for queries only).
#include "hid/HidBackend.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <libudev.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trivok {

namespace {

// UTF-8 (the kernel's form of a USB string descriptor) into UTF-16 code units; a malformed
// sequence becomes U+FFFD.
std::u16string Utf8ToUtf16(const char *text)
{
    std::u16string out;
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    while (*p) {
        // The preset U+FFFD stays for a byte that cannot start a sequence; with no continuation
        // bytes expected, just that byte is consumed.
        unsigned cp = 0xFFFD;
        int more = 0;
        if (*p < 0x80) {
            cp = *p;
        } else if ((*p & 0xE0) == 0xC0) {
            cp = *p & 0x1F;
            more = 1;
        } else if ((*p & 0xF0) == 0xE0) {
            cp = *p & 0x0F;
            more = 2;
        } else if ((*p & 0xF8) == 0xF0) {
            cp = *p & 0x07;
            more = 3;
        }
        ++p;
        bool good = true;
        for (int k = 0; k < more; ++k) {
            // The terminating zero fails this test too, so a sequence cut off by the end of the
            // text never reads past it. The byte that broke the sequence is not consumed and
            // starts the next character.
            if ((*p & 0xC0) != 0x80) {
                good = false;
                break;
            }
            cp = (cp << 6) | (*p & 0x3F);
            ++p;
        }
        if (!good || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            cp = 0xFFFD;
        // Code points past 16 bits become a surrogate pair: U+1F600 leaves 0xF600, whose upper ten
        // bits give 0xD83D and lower ten 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

// The number of a node "hidrawN", for the order of the list.
long NodeNumber(const char *sysname)
{
    // Comparing numbers rather than names puts hidraw2 before hidraw10. A name without the prefix,
    // without digits or with a tail after them gets LONG_MAX and sorts last.
    if (!sysname || std::strncmp(sysname, "hidraw", 6) != 0)
        return LONG_MAX;
    char *end = nullptr;
    const long n = std::strtol(sysname + 6, &end, 10);
    return end && *end == 0 && end != sysname + 6 ? n : LONG_MAX;
}

// Takes over the device reference and the descriptor it is given and releases both in its
// destructor. Because the context is referenced separately, the device may outlive the backend
// that opened it.
class THidrawDevice final : public THidDevice {
public:
    // Holds its own reference to the context, which the device's queries use.
    THidrawDevice(udev *context, udev_device *device, int fd) : Context(udev_ref(context)), Device(device), Descriptor(fd) {}
    ~THidrawDevice() override
    {
        if (Descriptor >= 0)
            close(Descriptor);
        udev_device_unref(Device);
        udev_unref(Context);
    }
    int Fd() const override { return Descriptor; }

    bool GetString(THidString which, std::u16string &text) override
    {
        // The parent belongs to the child device in libudev and goes with it, so it must not be
        // unreferenced here. A node with no USB device above it has no strings to give.
        udev_device *usb = udev_device_get_parent_with_subsystem_devtype(Device, "usb", "usb_device");
        if (!usb)
            return false;
        const char *name = which == THidString::Manufacturer ? "manufacturer" : which == THidString::Product ? "product" : "serial";
        const char *value = udev_device_get_sysattr_value(usb, name);
        if (!value)
            return false;
        text = Utf8ToUtf16(value);
        return true;
    }

    bool GetReportDescriptor(std::vector<unsigned char> &bytes) override
    {
        if (Descriptor >= 0) {
            int size = 0;
            // The size is checked before use because it later bounds the copy out of the fixed
            // array in the structure.
            if (ioctl(Descriptor, HIDIOCGRDESCSIZE, &size) < 0 || size < 0 || size > HID_MAX_DESCRIPTOR_SIZE)
                return false;
            hidraw_report_descriptor descriptor{};
            // The kernel takes the number of bytes to copy from this field, so it must be set
            // before the second ioctl.
            descriptor.size = static_cast<unsigned>(size);
            if (ioctl(Descriptor, HIDIOCGRDESC, &descriptor) < 0)
                return false;
            bytes.assign(descriptor.value, descriptor.value + size);
            return true;
        }
        // Opened for queries only: the same bytes from the HID device's sysfs attribute.
        udev_device *hid = udev_device_get_parent_with_subsystem_devtype(Device, "hid", nullptr);
        const char *syspath = hid ? udev_device_get_syspath(hid) : nullptr;
        if (!syspath)
            return false;
        const std::string file = std::string(syspath) + "/report_descriptor";
        const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        // One byte more than the largest descriptor: a file that is too long fills the buffer and
        // is refused below instead of being cut unnoticed.
        unsigned char buffer[HID_MAX_DESCRIPTOR_SIZE + 1];
        std::size_t got = 0;
        for (;;) {
            // A read may give fewer bytes than asked for, so the pieces are gathered until the end
            // of the file or a full buffer.
            const ssize_t n = read(fd, buffer + got, sizeof buffer - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
            if (got == sizeof buffer)
                break;
        }
        close(fd);
        if (got == 0 || got > HID_MAX_DESCRIPTOR_SIZE)
            return false;
        bytes.assign(buffer, buffer + got);
        return true;
    }

private:
    udev *Context;
    udev_device *Device;  // the hidraw node's device
    int Descriptor;
};

class THidrawBackend final : public THidBackend {
public:
    ~THidrawBackend() override
    {
        if (Udev)
            udev_unref(Udev);
    }

    bool Start() override
    {
        // A failed attempt leaves the pointer null, so the next call tries again; after a success
        // the same context is kept.
        if (!Udev)
            Udev = udev_new();
        return Udev != nullptr;
    }

    bool ListInterfaces(std::vector<std::string> &paths) override
    {
        paths.clear();
        udev_enumerate *scan = udev_enumerate_new(Udev);
        if (!scan)
            return false;
        struct TNode {
            long Number;
            std::string SysPath;
            std::string Path;
        };
        std::vector<TNode> nodes;
        bool made = udev_enumerate_add_match_subsystem(scan, "hidraw") >= 0 && udev_enumerate_scan_devices(scan) >= 0;
        if (made) {
            udev_list_entry *entry = nullptr;
            udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(scan))
            {
                const char *syspath = udev_list_entry_get_name(entry);
                udev_device *device = udev_device_new_from_syspath(Udev, syspath);
                // A device that disappeared after the scan still gets an entry, with an empty path
                // and the last sort position, so that it counts in the list.
                TNode node{LONG_MAX, syspath ? syspath : "", ""};
                if (device) {
                    node.Number = NodeNumber(udev_device_get_sysname(device));
                    if (const char *devnode = udev_device_get_devnode(device))
                        node.Path = devnode;
                    udev_device_unref(device);
                }
                nodes.push_back(std::move(node));
            }
        }
        udev_enumerate_unref(scan);
        if (!made)
            return false;
        // The system path settles equal numbers, such as several entries at LONG_MAX, so the order
        // does not depend on that of the scan.
        std::sort(nodes.begin(), nodes.end(), [](const TNode &a, const TNode &b) {
            return a.Number != b.Number ? a.Number < b.Number : a.SysPath < b.SysPath;
        });
        for (TNode &node : nodes)
            paths.push_back(std::move(node.Path));
        return true;
    }

    std::unique_ptr<THidDevice> Open(const std::string &path, bool queryOnly) override
    {
        if (!Udev)
            return nullptr;
        int fd = -1;
        struct stat info{};
        if (queryOnly) {
            // A query-only open never opens the node itself, so it needs no read or write
            // permission on it.
            if (stat(path.c_str(), &info) < 0)
                return nullptr;
        } else {
            fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0)
                return nullptr;
            // Asking the open descriptor rather than the path gives the device number of the very
            // node that was opened, even if the path has changed since.
            if (fstat(fd, &info) < 0) {
                close(fd);
                return nullptr;
            }
        }
        // The udev device is looked up by device number, which has a meaning only for device
        // nodes. The subsystem check then turns away character devices that are not hidraw, and
        // both resources are released before failing.
        udev_device *device = S_ISCHR(info.st_mode) ? udev_device_new_from_devnum(Udev, 'c', info.st_rdev) : nullptr;
        const char *subsystem = device ? udev_device_get_subsystem(device) : nullptr;
        if (!subsystem || std::strcmp(subsystem, "hidraw") != 0) {
            if (device)
                udev_device_unref(device);
            if (fd >= 0)
                close(fd);
            return nullptr;
        }
        return std::make_unique<THidrawDevice>(Udev, device, fd);
    }

private:
    udev *Udev = nullptr;
};

}  // namespace

// The new backend has no udev context yet: Start must succeed before interfaces are listed, and
// Open gives nullptr until then.
std::unique_ptr<THidBackend> MakeSystemHidBackend()
{
    return std::make_unique<THidrawBackend>();
}

}  // namespace trivok
