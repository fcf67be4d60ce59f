// The report descriptor a HID device hands over: any bytes are parsed without reading past them,
// and the lengths worked out are those of whole reports with their ID byte.
#include "hid/HidReportDescriptor.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // A heap copy of exactly the input's size, so a read past it is seen.
    const std::vector<unsigned char> bytes(data, data + size);
    trivok::THidCaps caps;
    if (!trivok::ParseReportDescriptor(bytes.data(), bytes.size(), caps))
        return 0;
    // A length is 0 (no report of the kind) or one byte of ID and at least one of payload.
    if (caps.InputReportLength == 1 || caps.OutputReportLength == 1) {
        std::fprintf(stderr, "property failed: a report length of 1\n");
        std::abort();
    }
    return 0;
}
