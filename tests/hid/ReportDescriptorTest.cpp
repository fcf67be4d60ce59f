// Report lengths from report descriptors written out from the HID item tables.
#include "hid/HidReportDescriptor.h"
#include "hid/sim/FakeHid.h"

#include <gtest/gtest.h>

namespace {

using hidsim::TReport;

// A length is the longest report of its direction in whole bytes plus one for the ID, which is
// counted even when the device has no IDs. A direction without fields has length 0.
TEST(HidReportDescriptor, LengthsOfTheLongestReportsWithTheIdByte)
{
    // Lengths are kept per ID and not summed: input is the larger of 8 and 16 plus 1, so 17, and
    // output is 4 plus 1.
    const TReport twoInputIds = {
        0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08,
        0x85, 0x01, 0x95, 0x08, 0x09, 0x01, 0x81, 0x02,  // ID 1: 8 input bytes
        0x85, 0x02, 0x95, 0x10, 0x09, 0x01, 0x81, 0x02,  // ID 2: 16 input bytes
        0x85, 0x03, 0x95, 0x04, 0x09, 0x01, 0x91, 0x02,  // ID 3: 4 output bytes
        0xC0};
    // 3 + 5 + 16 bits make 24, so 3 bytes, and 4 with the ID byte. Padding counts like data.
    const TReport bitFields = {
        0x05, 0x01, 0x09, 0x02, 0xA1, 0x01,
        0x75, 0x01, 0x95, 0x03, 0x81, 0x02,  // 3 button bits
        0x75, 0x05, 0x95, 0x01, 0x81, 0x03,  // 5 bits of padding
        0x75, 0x08, 0x95, 0x02, 0x81, 0x06,  // x, y
        0xC0};
    // Input takes 4 words and then 2 bytes, 10 in all and 11 with the ID byte. If Pop did not
    // restore size and count, the second input would add 8 bytes instead of 2.
    const TReport pushPop = {
        0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x02,
        0xA4,                    // Push
        0x75, 0x10, 0x95, 0x04,  // 4 words
        0x81, 0x02,
        0xB4,                    // Pop: 2 bytes again
        0x81, 0x02, 0x91, 0x02,
        0xC0};
    const TReport longItem = {
        0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01,
        0xFE, 0x02, 0xF0, 0xAA, 0xBB,  // a long item of 2 data bytes, skipped
        0x75, 0x08, 0x96, 0x3F, 0x00, 0x81, 0x02,  // 63 input bytes (two-byte count)
        0xC0};
    // The lengths of a case with ok false are not compared. In the overflow case 0x80000000 times
    // itself is 2 to the 62nd, whose low 32 bits are 0, so a 32-bit product would pass for an
    // empty field.
    struct TCase {
        const char *what;
        TReport bytes;
        bool ok;
        int in, out;
        bool numbered;
    } cases[] = {
        {"vendor reports of 8 bytes without IDs", hidsim::VendorDescriptor(8, 8), true, 9, 9, false},
        {"input only", hidsim::VendorDescriptor(8, 0), true, 9, 0, false},
        {"numbered, the longest input report", twoInputIds, true, 17, 5, true},
        {"bit fields rounded up to bytes", bitFields, true, 4, 0, false},
        {"push and pop", pushPop, true, 11, 3, false},
        {"a long item", longItem, true, 64, 0, false},
        {"empty", {}, true, 0, 0, false},
        {"cut inside an item", {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08, 0x96, 0x3F}, false, 0, 0, false},
        {"cut inside a long item", {0xFE, 0x04, 0xF0, 0xAA}, false, 0, 0, false},
        {"report ID 0", {0x85, 0x00, 0x75, 0x08, 0x95, 0x08, 0x81, 0x02}, false, 0, 0, false},
        {"pop without push", {0xB4, 0x75, 0x08}, false, 0, 0, false},
        {"a report beyond 16-bit lengths", {0x75, 0x08, 0x97, 0x00, 0x00, 0x01, 0x00, 0x81, 0x02}, false, 0, 0, false},
        {"a size and count whose product overflows", {0x77, 0x00, 0x00, 0x00, 0x80, 0x97, 0x00, 0x00, 0x00, 0x80, 0x81, 0x02}, false, 0, 0, false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.what);
        trivok::THidCaps caps;
        // A preset no case expects: a failed parse must leave it, and a good one must replace it,
        // even with 0.
        caps.InputReportLength = 77;
        EXPECT_EQ(trivok::ParseReportDescriptor(c.bytes.data(), c.bytes.size(), caps), c.ok);
        if (!c.ok) {
            EXPECT_EQ(caps.InputReportLength, 77);  // left as it was
            continue;
        }
        EXPECT_EQ(caps.InputReportLength, c.in);
        EXPECT_EQ(caps.OutputReportLength, c.out);
        EXPECT_EQ(caps.NumberedReports, c.numbered);
    }
}

}  // namespace
