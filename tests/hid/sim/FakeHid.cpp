/*
 * Plays the part of HID devices without hardware, using a local socket pair as the line between
 * library and test. Opening for reports gives the library one end inside a device object and keeps
 * the other in the shared state, where the test sends input, collects output or closes it to
 * unplug. Query-only opens answer strings and descriptors but have no descriptor to read from.
 * There is room for one device end, so a further open for reports cuts off the earlier device.
 */
#include "FakeHid.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace hidsim {

namespace {

// Holds its own copy of the interface, so changes a test makes to the list later don't reach a
// device already open. It owns the descriptor, which is -1 for a query-only open.
class TFakeDevice final : public trivok::THidDevice {
public:
    TFakeDevice(std::shared_ptr<TFakeState> state, TFakeInterface iface, int fd)
        : State(std::move(state)), Iface(std::move(iface)), Descriptor(fd)
    {
        ++State->Alive;
    }
    ~TFakeDevice() override
    {
        if (Descriptor >= 0)
            close(Descriptor);
        --State->Alive;
    }
    int Fd() const override { return Descriptor; }
    // The text is filled in even when the result is false, so a caller must go by the result.
    bool GetString(trivok::THidString which, std::u16string &text) override
    {
        switch (which) {
        case trivok::THidString::Manufacturer:
            text = Iface.Manufacturer;
            return !Iface.NoManufacturer;
        case trivok::THidString::Product:
            text = Iface.Product;
            return !Iface.NoProduct;
        case trivok::THidString::SerialNumber:
            text = Iface.Serial;
            return !Iface.NoSerial;
        }
        return false;
    }
    bool GetReportDescriptor(std::vector<unsigned char> &bytes) override
    {
        bytes = Iface.Descriptor;
        return !Iface.NoDescriptor;
    }

private:
    std::shared_ptr<TFakeState> State;
    TFakeInterface Iface;
    int Descriptor;
};

}  // namespace

// Runs when the backend and the last device or test holding the state have let go of it.
TFakeState::~TFakeState()
{
    if (DeviceEnd >= 0)
        close(DeviceEnd);
}

bool TFakeHidBackend::Start()
{
    return !StartFails;
}

bool TFakeHidBackend::ListInterfaces(std::vector<std::string> &paths)
{
    paths.clear();
    if (ListFails)
        return false;
    for (const TFakeInterface &iface : Interfaces)
        paths.push_back(iface.Path);
    return true;
}

// The first interface with the path decides, and an empty path matches none. Refusal of reading
// and writing leaves query-only opens working.
std::unique_ptr<trivok::THidDevice> TFakeHidBackend::Open(const std::string &path, bool queryOnly)
{
    for (const TFakeInterface &iface : Interfaces) {
        if (iface.Path.empty() || iface.Path != path)
            continue;
        if (iface.Gone || (!queryOnly && iface.ReadWriteRefused))
            return nullptr;
        if (queryOnly) {
            ++State->QueryOpens;
            return std::make_unique<TFakeDevice>(State, iface, -1);
        }
        int ends[2];
        // This socket type keeps message borders, so one send arrives as one report, as with
        // hidraw.
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) < 0)
            return nullptr;
        // A send buffer of some dozens of reports on the host's end: a device that takes nothing
        // stops taking after them.
        const int buffer = 65536;
        setsockopt(ends[0], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
        // Only the library's end is non-blocking: a write into a full buffer fails at once and
        // leaves the waiting to the library.
        fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK);
        if (State->DeviceEnd >= 0)
            close(State->DeviceEnd);
        State->DeviceEnd = ends[1];
        ++State->ReadWriteOpens;
        return std::make_unique<TFakeDevice>(State, iface, ends[0]);
    }
    return nullptr;
}

bool TFakeHidBackend::SendInput(const TReport &bytes) const
{
    // MSG_NOSIGNAL turns a send to a closed end into a false result; otherwise SIGPIPE would end
    // the test program.
    return State->DeviceEnd >= 0 && send(State->DeviceEnd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

std::vector<TReport> TFakeHidBackend::TakeOutput() const
{
    std::vector<TReport> reports;
    if (State->DeviceEnd < 0)
        return reports;
    for (;;) {
        TReport buffer(65536);
        const ssize_t n = recv(State->DeviceEnd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        // Ends on an empty queue as well as on a closed peer, so it never waits for output still
        // to come.
        if (n <= 0)
            break;
        buffer.resize(static_cast<std::size_t>(n));
        reports.push_back(std::move(buffer));
    }
    return reports;
}

void TFakeHidBackend::Unplug() const
{
    if (State->DeviceEnd >= 0)
        close(State->DeviceEnd);
    // Marks the end as closed, or the destructor would close the same number again, which may by
    // then belong to another file.
    State->DeviceEnd = -1;
}

TReport VendorDescriptor(int inBytes, int outBytes, int reportId)
{
    TReport d = {
        0x06, 0x00, 0xFF,  // Usage Page (vendor defined 0xFF00)
        0x09, 0x01,        // Usage (1)
        0xA1, 0x01,        // Collection (Application)
        0x15, 0x00,        //   Logical Minimum (0)
        0x26, 0xFF, 0x00,  //   Logical Maximum (255)
        0x75, 0x08,        //   Report Size (8)
    };
    // The ID item has to come before the input and output items, since it applies to those that
    // follow it.
    if (reportId != 0)
        d.insert(d.end(), {0x85, static_cast<unsigned char>(reportId)});  // Report ID
    // The count is a single byte, so sizes up to 255 can be expressed; 0 leaves the direction out.
    if (inBytes > 0)
        d.insert(d.end(), {0x95, static_cast<unsigned char>(inBytes), 0x09, 0x01, 0x81, 0x02});  // Report Count, Usage, Input (Data,Var,Abs)
    if (outBytes > 0)
        d.insert(d.end(), {0x95, static_cast<unsigned char>(outBytes), 0x09, 0x01, 0x91, 0x02});  // Report Count, Usage, Output (Data,Var,Abs)
    d.push_back(0xC0);  // End Collection
    return d;
}

}  // namespace hidsim
