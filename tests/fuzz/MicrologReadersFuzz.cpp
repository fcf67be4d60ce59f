// The readers of what a Microlog sends: the frame header, the point header, the scalar message
// and the reading. A reading turned into a record never takes a value from beyond the message,
// always has at least two values (so its step is defined), and its peak bounds every value.
#include "fuzz/FuzzSupport.h"
#include "IMPORT/routes/Microlog/MicrologLink.h"
#include "IMPORT/routes/Microlog/MicrologRecords.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const bool dos = data[0] & 1;
    const std::span<const std::uint8_t> message(data + 1, size - 1);
    if (message.size() >= microlog::kHeaderChars) {
        const microlog::TFrameHeader h = microlog::DecodeHeader(message.data());
        FUZZ_CHECK(h.Sequence >= 0 && h.Sequence <= 255 && h.Length >= 0 && h.Length <= 0xFFFF);
    }
    const microlog::TPointHeader header = microlog::DecodePointHeader(message, dos);
    FUZZ_CHECK(header.Name.size() <= microlog::kNameWidth + 1);
    double overall = 0;
    microlog::DecodeOverall(message, overall);
    for (const std::int16_t code : {std::int16_t(0), header.UnitsCodeA}) {
        microlog::TPointHeader h = header;
        h.UnitsCodeA = code;
        microlog::TReadingRefusal why = microlog::rrNone;
        TImportZamerPtr z = microlog::DecodeReading(message, h, overall, why);
        FUZZ_CHECK(bool(z) == (why == microlog::rrNone));
        if (!z)
            continue;
        FUZZ_CHECK(z->SampleCount >= 2);
        FUZZ_CHECK(std::size_t(z->SampleCount) == z->Samples.size());
        FUZZ_CHECK(std::size_t(microlog::kReadingHeadSize) + 2 * z->Samples.size() <= message.size());
        for (double v : z->Samples)
            FUZZ_CHECK(std::isnan(v) || std::isnan(z->Peak) || std::fabs(v) <= z->Peak);
    }
    return 0;
}
