// The measurement file: opening it and every read operation on any bytes, then a block and a
// channel's samples written into it must read back as written.
#include "archive/SignalHeader.h"
#include "archive/ZamerFile.h"
#include "fuzz/FuzzSupport.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Buffers are made exactly as large as the capacity given, so AddressSanitizer sees a read that
// writes one byte past it.
constexpr std::int32_t kMaxBuffer = 1 << 22;

void ReadBlocks(TZamerFile &f, std::size_t fileSize)
{
    for (std::int16_t id = -1; id <= 32; ++id) {
        fuzz::Try([&] {
            const std::int32_t need = f.BlockSize(id);
            // Callers allocate what the size queries answer.
            FUZZ_CHECK(need <= std::int64_t(fileSize));
            if (need < 0 || need > kMaxBuffer)
                return;
            for (const std::int32_t capacity : {need, need / 2}) {
                std::vector<char> buffer(std::size_t(std::max(capacity, 1)));
                std::int32_t size = -2;
                f.ReadBlock(id, buffer.data(), capacity, size);
                FUZZ_CHECK(size >= -1 && size <= capacity);
            }
        });
    }
}

void ReadChannel(TZamerFile &f, int channel, std::size_t fileSize)
{
    TZamerChannelHeader h;
    fuzz::Try([&] { f.GetChannelHeader(channel, h); });
    for (std::int16_t id = -1; id <= 15; ++id) {
        fuzz::Try([&] {
            const std::int32_t need = f.ChannelBlockSize(channel, id);
            FUZZ_CHECK(need <= std::int64_t(fileSize));
            if (need < 0 || need > kMaxBuffer)
                return;
            for (const std::int32_t capacity : {need, need / 2}) {
                std::vector<char> buffer(std::size_t(std::max(capacity, 1)));
                std::int32_t size = -2;
                f.ReadChannelBlock(channel, id, buffer.data(), capacity, size);
                FUZZ_CHECK(size >= -1 && size <= capacity);
            }
        });
    }
    fuzz::Try([&] {
        const std::int32_t mem = f.SamplesMemSize(channel);
        // Four bytes of doubles for each stored byte at most (16-bit codes).
        FUZZ_CHECK(mem <= 4 * std::int64_t(fileSize));
        if (mem < 0 || mem > kMaxBuffer)
            return;
        const bool harmonics = h.SignalType == stGarm;
        for (const std::int32_t capacity : {mem, mem / 2, std::int32_t(7)}) {
            // Whole doubles only: the capacity in bytes, the buffer no larger than that.
            std::vector<double> buffer(std::size_t(std::max(capacity / 8, 1)));
            const std::int32_t cap = std::int32_t(buffer.size() * 8) <= capacity ? std::int32_t(buffer.size() * 8) : 0;
            const std::int32_t got = f.ReadSamples(channel, buffer.data(), cap);
            // Harmonics report bytes, the other kinds doubles.
            FUZZ_CHECK(got >= -1 && (harmonics ? got : std::int64_t(got) * 8) <= cap);
        }
    });
    fuzz::Try([&] {
        QByteArray raw;
        const std::int32_t got = f.ReadSamplesRaw(channel, raw);
        FUZZ_CHECK(got == -1 ? raw.isEmpty() : got == raw.size());
    });
}

// A block and a time channel written into the (damaged) file read back as written.
void WriteAndReadBack(TZamerFile &f, const std::uint8_t *data, std::size_t size)
{
    const QByteArray payload(reinterpret_cast<const char *>(data), qsizetype(std::min<std::size_t>(size, 64)) + 1);
    fuzz::Try([&] {
        if (!f.WriteBlock(7, payload.constData(), std::int32_t(payload.size())))
            return;
        QByteArray back(payload.size(), '\0');
        std::int32_t got = -1;
        f.ReadBlock(7, back.data(), std::int32_t(back.size()), got);
        FUZZ_CHECK(got == payload.size() && back == payload);
    });
    fuzz::Try([&] {
        const int channels = f.ChannelCount();
        for (int ch = 1; ch <= std::min(channels, 4); ++ch) {
            TZamerChannelHeader h;
            f.GetChannelHeader(ch, h);
            if (h.Used != 1 || h.SignalType != stSignal)
                continue;
            const std::int16_t codes[4] = {1, -2, 300, std::int16_t(payload.size())};
            if (f.WriteSamplesRaw(ch, codes, sizeof codes) != std::int32_t(sizeof codes))
                continue;
            QByteArray raw;
            FUZZ_CHECK(f.ReadSamplesRaw(ch, raw) == std::int32_t(sizeof codes));
            FUZZ_CHECK(std::memcmp(raw.constData(), codes, sizeof codes) == 0);
        }
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString path = fuzz::ScratchDir() + QStringLiteral("M.001");
    fuzz::WriteFile(path, reinterpret_cast<const char *>(data), qsizetype(size));
    fuzz::Try([&] {
        TZamerFile f(path);
        fuzz::Try([&] { f.GetTitle(); });
        fuzz::Try([&] { f.GetParams(); });
        fuzz::Try([&] {
            double v = 0;
            for (std::int16_t code : {std::int16_t(0), std::int16_t(1), std::int16_t(-1), std::int16_t(200)})
                f.GetTechParam(code, v);
        });
        fuzz::Try([&] { f.MatchesRequirements(MakeRequirement(1, 1, 0, 1, 1, 0, 0xFFFFFFFF, 0, 1, 1, 1)); });
        ReadBlocks(f, size);
        int channels = 0;
        fuzz::Try([&] { channels = f.ChannelCount(); });
        for (int ch = -1; ch <= channels + 1; ++ch)
            ReadChannel(f, ch, size);
        if (f.Version() == 301)
            WriteAndReadBack(f, data, size);
    });
    return 0;
}
