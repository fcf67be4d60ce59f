// A simulated set of HID interfaces in the test process, in place of the system's hidraw nodes.
// An interface opened for reports is one end of a packet socket pair: the test holds the device's
// end and moves whole reports over it as hidraw does (input reports of a device without report IDs
// come without the ID byte; output reports start with it).
#pragma once

#include "hid/HidBackend.h"

#include <memory>
#include <string>
#include <vector>

namespace hidsim {

using TReport = std::vector<unsigned char>;

struct TFakeInterface {
    std::string Path;  // empty: an interface whose path cannot be had
    std::u16string Manufacturer = u"Wyr";
    std::u16string Product;
    std::u16string Serial;
    bool NoManufacturer = false, NoProduct = false, NoSerial = false;
    TReport Descriptor;  // the report descriptor bytes
    bool NoDescriptor = false;
    bool ReadWriteRefused = false;  // only a query-only open succeeds
    bool Gone = false;              // every open fails
};

// What outlives the backend: the device end of the last interface opened for reports and the counts.
struct TFakeState {
    int DeviceEnd = -1;
    int Alive = 0;           // opened device objects not yet destroyed
    int ReadWriteOpens = 0;
    int QueryOpens = 0;
    ~TFakeState();
};

class TFakeHidBackend final : public trivok::THidBackend {
public:
    std::vector<TFakeInterface> Interfaces;
    bool StartFails = false;
    bool ListFails = false;
    std::shared_ptr<TFakeState> State = std::make_shared<TFakeState>();

    bool Start() override;
    bool ListInterfaces(std::vector<std::string> &paths) override;
    std::unique_ptr<trivok::THidDevice> Open(const std::string &path, bool queryOnly) override;

    // One report from the device to the host, exactly these bytes.
    bool SendInput(const TReport &bytes) const;
    // The reports the host has written and the device not yet taken.
    std::vector<TReport> TakeOutput() const;
    // The device goes away: its end of the pair is closed.
    void Unplug() const;
};

// Report descriptors from the HID byte tables: one vendor collection with `inBytes` input and
// `outBytes` output bytes (0: none), under report ID `reportId` (0: no IDs).
TReport VendorDescriptor(int inBytes, int outBytes, int reportId = 0);

}  // namespace hidsim
