// The device memory image and the Tavro-1 record decoder against any bytes a received file
// may hold: every item found lies inside the image, a decode that refuses leaves no records,
// and no record holds more samples than the image has 16-bit words.
#include "fuzz/FuzzSupport.h"
#include "IMPORT/devices/Tavro1/DeviceImage.h"
#include "IMPORT/devices/Tavro1/Tavro1Import.h"
#include "IMPORT/link/LinkLog.h"

#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const bool silenced = [] {
        fuzz::ScratchDir();
        LinkLog()->set_level(spdlog::level::off);
        return true;
    }();
    (void)silenced;
    const std::span<const std::uint8_t> bytes(data, size);

    TDeviceImage image;
    if (OpenDeviceImage(image, bytes) == diOk)
        for (std::uint32_t key = 0; key < 10; ++key) {
            const TDeviceImageItem item = FindImageItemRef(image, key, 0);
            if (item.Status == diOk)
                FUZZ_CHECK(item.Data.data() >= data && item.Data.data() + item.Data.size() <= data + size);
        }

    TImportZamerList list;
    const bool ok = DecodeTavro1Records(bytes, list);
    if (!ok)
        FUZZ_CHECK(list.empty());
    for (const TImportZamerPtr &r : list) {
        FUZZ_CHECK(r->Samples.size() == std::size_t(r->SampleCount));
        FUZZ_CHECK(r->Samples.size() <= size / 2);
    }
    return 0;
}
