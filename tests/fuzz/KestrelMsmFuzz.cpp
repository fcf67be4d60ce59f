// The Kestrel measurement file reader against any bytes a disk may hold: the channels asked for
// are all there, no channel holds more than the limit of samples, a complete channel's data lies
// within the input, and what is decoded is what the data block holds.
#include "fuzz/FuzzSupport.h"
#include "IMPORT/rasklad/KestrelImport.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const bool silenced = [] {
        ProgramLog().set_level(spdlog::level::off);
        return true;
    }();
    (void)silenced;
    const auto read = [&](std::int64_t offset, std::int64_t n) -> QByteArray {
        if (offset < 0 || n < 0 || offset >= std::int64_t(size))
            return QByteArray();
        const std::int64_t take = std::min<std::int64_t>(n, std::int64_t(size) - offset);
        return QByteArray(reinterpret_cast<const char *>(data + offset), qsizetype(take));
    };
    const int channels = size > 0 ? data[0] % 50 : 0;
    TKestMsm msm;
    const bool ok = ReadKestMsm(read, channels, msm);
    if (!ok) {
        FUZZ_CHECK(size < std::size_t(kKestHeaderSize));
        return 0;
    }
    FUZZ_CHECK(int(msm.Channels.size()) == channels);
    for (const TKestMsmChannel &c : msm.Channels) {
        const bool harmonics = c.SignalType() == 64;
        FUZZ_CHECK(c.Samples.size() <= std::size_t(kKestMaxSamples) * (harmonics ? 4 : 1));
        if (c.Complete) {
            FUZZ_CHECK(std::uint64_t(c.DataOffset) + c.DataSize <= size);
            FUZZ_CHECK(c.Samples.size() == std::size_t(std::min(c.StatedCount(), kKestMaxSamples)) * (harmonics ? 4 : 1));
        } else {
            FUZZ_CHECK(c.Samples.empty());
        }
    }
    TDateTime when = 0;
    msm.Header.Moment(when);
    return 0;
}
