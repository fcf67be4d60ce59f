// The readers of the SK-1100's replies: the information block and a reading record as any bytes.
// The first byte chooses what is read (bit 0 the information block from the bytes after it, bit 1
// the alarm codes); the rest is one reading record. A record the check accepts gives no entry or a
// waveform with exactly the stated samples and an RMS value; the import record made of the
// waveform has at least two samples and a time step that spans its measuring time.
#include "fuzz/FuzzSupport.h"
#include "IMPORT/link/LinkLog.h"
#include "IMPORT/routes/SK1100/Sk1100Exchange.h"

#include <cmath>
#include <stdexcept>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1 || size > 200000)
        return 0;
    static bool quiet = [] {
        LinkLog()->set_level(spdlog::level::off);
        return true;
    }();
    (void)quiet;
    const std::uint8_t mode = data[0];
    std::span<const std::uint8_t> rest(data + 1, size - 1);
    std::uint32_t fullScale = 10u << 16;
    if (mode & 1) {
        TSk1100Info info;
        if (ParseSk1100Info(rest, info)) {
            FUZZ_CHECK(rest.size() >= 112);
            FUZZ_CHECK(info.Model.size() <= 32 && info.Serial.size() <= 32);
            fullScale = info.FullScale;
        }
    }
    const std::vector<std::uint8_t> record(rest.begin(), rest.end());
    if (!Sk1100CheckRecord(record).isEmpty())
        return 0;
    std::vector<TSk1100Entry> entries;
    try {
        entries = Sk1100MakeEntries({record}, fullScale, (mode & 2) != 0, 1, {});
    } catch (const std::runtime_error &) {
        return 0;  // a record the entries cannot be made of is refused with its message
    }
    FUZZ_CHECK(entries.empty() || entries.size() == 2);
    if (entries.empty())
        return 0;
    const std::int32_t stated = std::int32_t(record[48] | record[49] << 8 | record[50] << 16 | std::uint32_t(record[51]) << 24);
    FUZZ_CHECK(stated >= 1 && stated <= sk1100::kMaxSamples);
    FUZZ_CHECK(entries[0].Kind == skWaveform && int(entries[0].Samples.size()) == stated);
    FUZZ_CHECK(entries[1].Kind == skRms && entries[1].Alarms.size() <= 1);
    FUZZ_CHECK(entries[0].DateTime.size() == 29);
    QString why;
    const TImportZamerPtr z = Sk1100EntryToZamer(entries[0], why);
    if (!z) {
        FUZZ_CHECK(!why.isEmpty());
        return 0;
    }
    FUZZ_CHECK(z->SampleCount >= 2 && int(z->Samples.size()) == z->SampleCount);
    FUZZ_CHECK(std::abs(z->StepX * (z->SampleCount - 1) - z->LastX) <= 1e-9 * std::max(1.0, std::abs(z->LastX)));
    return 0;
}
