// The Dur-3 route file reader against any bytes a download may leave: every reading imported holds
// the samples it says, no more than the file has 16-bit words, and only a full read answers 1.
#include "fuzz/FuzzSupport.h"
#include "IMPORT/link/LinkLog.h"
#include "IMPORT/link/LinkProtocol.h"
#include "IMPORT/routes/Vik3/VikRoute.h"

#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const bool silenced = [] {
        fuzz::ScratchDir();
        LinkLog()->set_level(spdlog::level::off);
        return true;
    }();
    (void)silenced;
    TVikRouteSink sink;
    sink.Machines = {QStringLiteral("Pump1"), QStringLiteral("Fan"), QString()};
    int saved = 0;
    sink.Save = [&](int machine, std::vector<std::pair<QString, TImportZamerPtr>> &blocks) {
        FUZZ_CHECK(machine >= 0 && machine < 3);
        FUZZ_CHECK(!blocks.empty());
        for (const auto &[title, z] : blocks) {
            FUZZ_CHECK(z->Samples.size() == std::size_t(z->SampleCount));
            FUZZ_CHECK(std::size_t(z->SampleCount) * 2 <= size);
        }
        ++saved;
    };
    const std::int32_t r = ReadVikRouteBytes(std::span(data, size), sink);
    FUZZ_CHECK(r == lrOk || r == lrRouteCRC || r == lrPointCRC || r == lrLoadPoint);
    if (r != lrOk)
        FUZZ_CHECK(saved == 0);
    return 0;
}
