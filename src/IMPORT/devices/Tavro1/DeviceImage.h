#pragma once
// The device memory image: a container of tagged items in which the Tavro devices keep a
// record. A 16-byte container header (magic in dword 0), then items of a 28-byte header
// (data length, key, index at byte 11, offset of the next item from the first item, item
// magic at byte 24) and their data. Every walk stays inside the image: an item whose header or
// data would reach past its end, or whose next offset does not move forward, ends the walk.
#include <cstdint>
#include <span>

constexpr std::uint32_t kDeviceImageMagic = 0x45ADC346;
constexpr std::uint32_t kDeviceImageItemMagic = 0xC0BAAB0C;
constexpr int kDeviceImageHeaderSize = 16;
constexpr int kDeviceImageItemHeaderSize = 28;
// The data length of an item whose data runs on to an end marker.
constexpr std::uint32_t kDeviceImageOpenEnded = 0xFFFFFFFF;

enum TDeviceImageStatus : std::int32_t {
    diOk = 0,
    diBadItemMagic = 1,
    diTooLong = 3,       // the item's data is longer than the destination
    diNoItems = 4,       // no container magic, or a container without items
    diNotFound = 5,      // past the last item, or a damaged item met on the way
};

struct TDeviceImage {
    std::span<const std::uint8_t> Bytes;
};

// One item found: its index, its data inside the image.
struct TDeviceImageItem {
    std::int32_t Status = diNotFound;
    std::uint8_t Index = 0;
    // Declared with length 0 or kDeviceImageOpenEnded: its data runs on to an end marker of
    // its own; Data then holds the rest of the image (nothing for length 0).
    bool OpenEnded = false;
    std::span<const std::uint8_t> Data;
};

// 4 when the image is shorter than the container header or has not the container magic, else 0.
std::int32_t OpenDeviceImage(TDeviceImage &container, std::span<const std::uint8_t> image);
// The first item with that key whose index is at least minIndex. With a destination its data is
// copied there (3 when it does not fit).
std::int32_t FindImageItem(const TDeviceImage &container, std::uint32_t key, int minIndex, std::uint8_t &index,
                           std::span<std::uint8_t> destination, std::span<const std::uint8_t> &data);
// The same without a copy: status 0, 1 (an item without the item magic), 4 (no items) or 5.
TDeviceImageItem FindImageItemRef(const TDeviceImage &container, std::uint32_t key, int minIndex);
