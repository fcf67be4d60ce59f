/*
 * Walks a HID report descriptor item by item and adds up the bits each report ID carries, input
 * and output reports apart. Global items change the current size, count and ID, which Push and Pop
 * save and restore as a set; an Input or Output item then adds size times count to the total of
 * the current ID. The caps are written only after the whole descriptor has parsed, so a failure
 * leaves them untouched.
 */
#include "hid/HidReportDescriptor.h"

#include <map>
#include <vector>

namespace trivok {

namespace {

struct TGlobals {
    std::uint64_t ReportSize = 0;
    std::uint64_t ReportCount = 0;
    std::uint32_t ReportId = 0;
};

// Main item tags, global item tags and item types of the short item prefix.
constexpr unsigned TypeMain = 0, TypeGlobal = 1;
constexpr unsigned TagInput = 8, TagOutput = 9;
constexpr unsigned TagReportSize = 7, TagReportId = 8, TagReportCount = 9, TagPush = 10, TagPop = 11;
constexpr unsigned char LongItem = 0xFE;
// A report is at most 65535 bytes with its ID byte.
constexpr std::uint64_t MaxReportBits = 65534ull * 8;

// Rounds the largest total up to whole bytes and adds the ID byte: 12 bits give (12 + 7) / 8 + 1 =
// 3. At MaxReportBits the result is 65535, which still fits 16 bits.
std::uint16_t LongestReport(const std::map<std::uint32_t, std::uint64_t> &bits)
{
    std::uint64_t longest = 0;
    for (const auto &[id, count] : bits)
        longest = count > longest ? count : longest;
    return longest == 0 ? 0 : static_cast<std::uint16_t>((longest + 7) / 8 + 1);
}

}  // namespace

bool ParseReportDescriptor(const unsigned char *data, std::size_t size, THidCaps &caps)
{
    TGlobals globals;
    std::vector<TGlobals> stack;
    std::map<std::uint32_t, std::uint64_t> inputBits, outputBits;
    bool numbered = false;
    std::size_t at = 0;
    while (at < size) {
        const unsigned char prefix = data[at];
        if (prefix == LongItem) {
            if (size - at < 3)
                return false;
            const std::size_t length = data[at + 1];
            if (size - at - 3 < length)
                return false;
            at += 3 + length;
            continue;
        }
        // Length code 3 stands for four data bytes. Prefix 0x75, for example, has one data byte,
        // type 1 and tag 7: a report size.
        const std::size_t length = (prefix & 3) == 3 ? 4 : (prefix & 3);
        if (size - at - 1 < length)
            return false;
        std::uint32_t value = 0;
        for (std::size_t k = 0; k < length; ++k)
            value |= static_cast<std::uint32_t>(data[at + 1 + k]) << (8 * k);
        at += 1 + length;
        const unsigned type = (prefix >> 2) & 3, tag = prefix >> 4;
        if (type == TypeGlobal) {
            switch (tag) {
            case TagReportSize: globals.ReportSize = value; break;
            case TagReportCount: globals.ReportCount = value; break;
            case TagReportId:
                if (value == 0)
                    return false;
                globals.ReportId = value;
                numbered = true;
                break;
            case TagPush: stack.push_back(globals); break;
            case TagPop:
                if (stack.empty())
                    return false;
                globals = stack.back();
                stack.pop_back();
                break;
            default: break;
            }
        } else if (type == TypeMain && (tag == TagInput || tag == TagOutput)) {
            // With both factors bounded, the 64-bit product below cannot overflow. A factor over
            // the bound passes only when the other is 0, which adds nothing.
            if (globals.ReportSize > MaxReportBits || globals.ReportCount > MaxReportBits) {
                if (globals.ReportSize != 0 && globals.ReportCount != 0)
                    return false;
            }
            // The first item of an ID creates its entry at 0; later items with the same ID add to
            // it, even with other IDs in between.
            auto &bits = (tag == TagInput ? inputBits : outputBits)[globals.ReportId];
            bits += globals.ReportSize * globals.ReportCount;
            if (bits > MaxReportBits)
                return false;
        }
    }
    caps.InputReportLength = LongestReport(inputBits);
    caps.OutputReportLength = LongestReport(outputBits);
    caps.NumberedReports = numbered;
    return true;
}

}  // namespace trivok
