// The readers of what a Kvarz sends in a download: the measurement header and its data blocks.
// A reading never holds more values than its header's count, every value comes from inside a
// block, spectrum lines are never negative and the peak bounds every value.
#include "fuzz/FuzzSupport.h"
#include "IMPORT/routes/Kvarz/KvarzRecords.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    // The first byte splits the input into the header and the blocks that follow it.
    const std::size_t headerSize = std::min<std::size_t>(size - 1, std::size_t(data[0]) * 2);
    const std::span<const std::uint8_t> header(data + 1, headerSize);
    const kvarz::TMeasurementHeader h = kvarz::DecodeHeader(header);
    kvarz::TRefusal why = kvarz::rfNone;
    kvarz::TReading r = kvarz::StartReading(h, why);
    FUZZ_CHECK(bool(r.Record) == (why == kvarz::rfNone));
    if (!r.Record)
        return 0;
    FUZZ_CHECK(r.Record->SampleCount == h.Count && r.Record->SampleCount >= 2);
    std::size_t at = 1 + headerSize;
    while (at < size) {
        const std::size_t n = std::min<std::size_t>(size - at, 1 + data[at] % 64);
        kvarz::AddBlock(r, h, std::span(data + at, n));
        at += n;
        FUZZ_CHECK(r.Taken <= r.Record->SampleCount);
    }
    FUZZ_CHECK(r.Record->Samples.size() == std::size_t(r.Record->SampleCount));
    for (int i = 0; i < r.Taken; ++i) {
        const double v = r.Record->Samples[std::size_t(i)];
        FUZZ_CHECK(!r.Spectrum || !(v < 0));
        FUZZ_CHECK(std::isnan(v) || std::isnan(r.Record->Peak) || std::fabs(v) <= r.Record->Peak);
    }
    return 0;
}
