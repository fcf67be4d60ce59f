/*
 * Finds items by key in a device memory image without copying the image. OpenDeviceImage comes
 * first: a refusal leaves the container empty, and a search in it then ends with diNoItems.
 * FindImageItemRef does the walk; FindImageItem builds on it, adds the optional copy and reports a
 * damaged item as diNotFound. Data found points into the caller's bytes, so those must outlive
 * both the container and the results.
 */
#include "IMPORT/devices/Tavro1/DeviceImage.h"
#include "IMPORT/link/LinkProtocol.h"

#include <algorithm>

std::int32_t OpenDeviceImage(TDeviceImage &container, std::span<const std::uint8_t> image)
{
    // Emptied before the checks, so a refused image cannot leave the bytes of an earlier one
    // behind.
    container.Bytes = {};
    if (image.size() < std::size_t(kDeviceImageHeaderSize) || LinkGetDword(image.data()) != kDeviceImageMagic)
        return diNoItems;
    container.Bytes = image;
    return diOk;
}

TDeviceImageItem FindImageItemRef(const TDeviceImage &container, std::uint32_t key, int minIndex)
{
    TDeviceImageItem found;
    const std::span<const std::uint8_t> bytes = container.Bytes;
    const std::size_t first = kDeviceImageHeaderSize;
    if (bytes.size() < first + kDeviceImageItemHeaderSize) {
        found.Status = diNoItems;
        return found;
    }
    std::size_t at = first;
    for (;;) {
        if (at + kDeviceImageItemHeaderSize > bytes.size())
            return found;  // past the end: not found
        const std::uint8_t *item = bytes.data() + at;
        if (LinkGetDword(item + 24) != kDeviceImageItemMagic) {
            found.Status = diBadItemMagic;
            return found;
        }
        const std::uint64_t length = LinkGetDword(item);
        const std::size_t dataAt = at + kDeviceImageItemHeaderSize;
        const bool openEnded = length == kDeviceImageOpenEnded;
        // Compared by subtraction, which cannot wrap: the check above has put dataAt at or before
        // the end.
        if (!openEnded && length > bytes.size() - dataAt)
            return found;  // the data would reach past the image
        if (LinkGetDword(item + 4) == key && int(item[11]) >= minIndex) {
            found.Status = diOk;
            found.Index = item[11];
            found.OpenEnded = openEnded || length == 0;
            found.Data = openEnded ? bytes.subspan(dataAt) : bytes.subspan(dataAt, std::size_t(length));
            return found;
        }
        const std::uint64_t next = LinkGetDword(item + 12);
        // Offsets count from the first item at byte 16: at byte 56 an offset of 40 leads to 56
        // again and stops the walk.
        if (next == 0 || first + next <= at)
            return found;  // the last item, or an offset that would walk back or stand still
        at = std::size_t(first + next);
    }
}

std::int32_t FindImageItem(const TDeviceImage &container, std::uint32_t key, int minIndex, std::uint8_t &index,
                           std::span<std::uint8_t> destination, std::span<const std::uint8_t> &data)
{
    const TDeviceImageItem item = FindImageItemRef(container, key, minIndex);
    if (item.Status == diBadItemMagic)
        return diNotFound;
    if (item.Status != diOk)
        return item.Status;
    // Only a null, empty destination means no copy; a non-null one of size 0 refuses an item that
    // has data.
    if (!destination.empty() || destination.data()) {
        if (item.Data.size() > destination.size())
            return diTooLong;
        std::copy(item.Data.begin(), item.Data.end(), destination.begin());
    }
    index = item.Index;
    data = item.Data;
    return diOk;
}
