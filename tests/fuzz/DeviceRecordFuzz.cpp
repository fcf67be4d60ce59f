// The device record converters against any bytes a received file may hold. The first byte
// picks the device kind, the rest is the record. Every record made holds the samples it says
// and no more than the record's bytes can carry; a refusal says why and makes nothing; a run-up
// file's header describes exactly the blocks that follow it.
#include "fuzz/FuzzSupport.h"
#include "IMPORT/convert/Dispatch.h"
#include "IMPORT/convert/RunUp.h"
#include "IMPORT/convert/ThreeChannel.h"
#include "IMPORT/link/LinkLog.h"

#include <algorithm>
#include <array>
#include <span>

namespace {
constexpr std::int32_t kKinds[] = {10, 11, 12, 20, 50, 51, 60, 61, 70, 71, 120, 140, 200, 210, 220, 230, 240, 243};

std::int32_t I32At(const QByteArray &b, int at)
{
    const auto *p = reinterpret_cast<const std::uint8_t *>(b.constData()) + at;
    return std::int32_t(p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24));
}

// Header 23 bytes, tacho block 4 + 16 N, each signal channel 4 + 4 + 12 + 16 + tables × 8 N.
void CheckVib(const std::optional<QByteArray> &vib, int tables)
{
    if (!vib)
        return;
    FUZZ_CHECK(vib->size() >= kVibHeaderSize + 4);
    const std::int64_t channels = I32At(*vib, 15), points = I32At(*vib, 19);
    FUZZ_CHECK(channels >= 0 && points >= 0);
    FUZZ_CHECK(vib->size() == kVibHeaderSize + 4 + 16 * points + channels * (36 + tables * 8 * points));
}
}  // namespace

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
    const std::int32_t kind = kKinds[data[0] % std::size(kKinds)];
    const std::span<const std::uint8_t> record(data + 1, size - 1);

    TImportZamerList list;
    TConvertSink sink;
    sink.List = &list;
    // The record-list entry the link window passes beside the file: the input's first 64 bytes.
    std::array<std::uint8_t, 64> entry{};
    std::copy(data, data + std::min(size, entry.size()), entry.begin());
    const TConvertResult r = ConvertDeviceRecord({record, kind, entry.data()}, sink);
    if (r.Answer == 0) {
        FUZZ_CHECK(!r.Failure.isEmpty());
        FUZZ_CHECK(r.Made == int(list.size()));
    }
    for (const TImportZamerPtr &z : list) {
        FUZZ_CHECK(z->SampleCount >= 0);
        FUZZ_CHECK(z->Samples.size() == std::size_t(z->SampleCount));
        FUZZ_CHECK(!z->Title.isEmpty());
        // Made-up samples (power marks, packed repetitions) aside, each sample came from at
        // least two bytes of the record.
        if (kind != 50 && kind != 210)
            FUZZ_CHECK(std::uint64_t(z->SampleCount) * 2 <= record.size());
    }

    // The same bytes as the run-up of either family.
    if (record.size() >= std::size_t(kThreeChannelHeadSize)) {
        QString why;
        TRecordCursor a(record, kThreeChannelHeadSize);
        CheckVib(BuildOrsel8RunUpVib(a, record.first(kThreeChannelHeadSize), why), 7);
        TRecordCursor b(record, kThreeChannelHeadSize);
        CheckVib(BuildOrsel2MRev1RunUpVib(b, record.first(kThreeChannelHeadSize), why), 2);
    }
    return 0;
}
