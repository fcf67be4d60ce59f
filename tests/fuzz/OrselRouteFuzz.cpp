// The route-file readers of the maker's collectors against any bytes a download may leave: the
// first byte picks the device kind, the rest is the file. Every record handed over holds the
// samples it says, and a reader that does not answer 1 has saved nothing.
#include "fuzz/FuzzSupport.h"
#include "IMPORT/link/LinkLog.h"
#include "IMPORT/link/LinkProtocol.h"
#include "IMPORT/routes/Orsel/OrselRoute.h"

#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const bool silenced = [] {
        fuzz::ScratchDir();
        LinkLog()->set_level(spdlog::level::off);
        return true;
    }();
    (void)silenced;
    if (size < 1)
        return 0;
    const auto &kinds = OrselRouteKinds();
    const std::uint32_t kind = kinds[data[0] % kinds.size()];
    TOrselRouteSink sink;
    sink.Machines = {QStringLiteral("PUMP"), QStringLiteral("FAN"), QString()};
    int saved = 0;
    sink.Save = [&](int machine, TImportZamerList &blocks) {
        FUZZ_CHECK(machine >= 0 && machine < 3);
        FUZZ_CHECK(!blocks.empty());
        for (const TImportZamerPtr &z : blocks) {
            FUZZ_CHECK(z != nullptr);
            FUZZ_CHECK(z->Samples.size() == std::size_t(z->SampleCount));
        }
        ++saved;
    };
    const std::int32_t r = ReadOrselRouteBytes(kind, std::span(data + 1, size - 1), sink);
    FUZZ_CHECK(r == lrOk || r == lrRouteCRC || r == lrPointCRC || r == lrLoadPoint);
    if (r != lrOk)
        FUZZ_CHECK(saved == 0);
    return 0;
}
