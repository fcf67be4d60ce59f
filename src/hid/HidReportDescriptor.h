// The report lengths of a HID device worked out from its report descriptor, as the device's
// reports travel: the longest input and output report, each with its report ID byte (0 when the
// device has input or output reports of no kind).
#pragma once

#include <cstddef>
#include <cstdint>

namespace trivok {

struct THidCaps {
    std::uint16_t InputReportLength = 0;
    std::uint16_t OutputReportLength = 0;
    // The descriptor gives report IDs: the device's reports start with their ID byte (hidraw leaves
    // it out of the reports of a device without IDs).
    bool NumberedReports = false;
};

// False for a descriptor cut short inside an item, a report ID of 0, an unbalanced Pop or a report
// longer than a 16-bit length holds; `caps` is then left as it was.
bool ParseReportDescriptor(const unsigned char *data, std::size_t size, THidCaps &caps);

}  // namespace trivok
