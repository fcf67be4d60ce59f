// The readers of the SK-2300's replies: a route list entry (the first 24 bytes) and a point's header
// (the next 126) with its sample data (the rest), as any bytes. A point gives at most two readings;
// each holds the samples it states, all taken from within the data that came, with an axis of
// finite numbers; a route name is never longer than its 16 characters.
#include "fuzz/FuzzSupport.h"
#include "IMPORT/link/LinkLog.h"
#include "IMPORT/routes/SK2300/Sk2300Link.h"

#include <cmath>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 24 + 126 || size > 600000)
        return 0;
    static bool quiet = [] {
        LinkLog()->set_level(spdlog::level::off);
        return true;
    }();
    (void)quiet;
    TSk2300RouteEntry entry;
    std::memcpy(entry.Bytes.data(), data, 24);
    FUZZ_CHECK(entry.Name().size() <= 16);
    std::span<const std::uint8_t> header(data + 24, 126);
    std::span<const std::uint8_t> samples(data + 150, size - 150);
    TSk2300Readings out;
    Sk2300ConvertPoint(header, samples, out);
    FUZZ_CHECK(out.size() <= 2);
    for (const auto &r : out) {
        const TImportZamer &z = *r.Record;
        FUZZ_CHECK(z.SampleCount >= 1 && int(z.Samples.size()) == z.SampleCount);
        FUZZ_CHECK(std::size_t(z.SampleCount) * out.size() * 2 <= samples.size());
        FUZZ_CHECK(std::isfinite(z.StepX) && std::isfinite(z.FirstX) && std::isfinite(z.LastX) && z.StepX > 0);
        FUZZ_CHECK(!r.Text.isEmpty());
    }
    return 0;
}
