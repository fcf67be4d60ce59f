/*
 * Turns a device memory image into import records, one for each present channel whose data can be
 * used. The image is opened first, then the configuration, date and clock items are fetched, and a
 * failure there ends the import before a record is made. The channel loop pairs a present channel
 * with the next unused data item, scales its samples and attaches a phase table when one is found.
 * A tacho item with an open end takes another path, because there the samples of the present
 * channels lie interleaved in one stream. Running item indexes tie channels to items, so channels
 * must be visited in ascending order.
 */
#include "IMPORT/convert/Tavro4.h"
#include "IMPORT/devices/Tavro1/DeviceImage.h"
#include "IMPORT/link/LinkLog.h"
#include "IMPORT/link/LinkProtocol.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

namespace {
enum : std::uint32_t { kIdConfig = 1, kIdTime = 2, kIdTacho = 3, kIdSpectrum = 6, kIdClock = 7, kIdDate = 8, kIdPhase = 18 };
// Byte offsets into the configuration item. The 40 entries of 44 bytes start at 696 and end at
// 2456, exactly where the measurement number begins, so these values have to change together.
constexpr int kKindAt = 40, kZeroAt = 80, kScaleAt = 160, kTimeStepAt = 488, kLineStepAt = 492, kEntriesAt = 696,
              kEntrySize = 44, kECountAt = 12, kEFormatAt = 23, kMeasurementAt = 2456, kModeAt = 2460;
constexpr int kModeSpectra = 6;
constexpr int kSensorTacho = 12;
constexpr std::string_view kEndMarker = "THE END";

// The raw configuration bytes, decoded on demand. The accessors don't check c, which must lie in 0
// to kTavro4Channels - 1.
struct TConfig {
    std::array<std::uint8_t, kTavro4ConfigSize> B{};
    bool Present(int c) const { return B[std::size_t(c)] != 0; }
    int Kind(int c) const { return B[std::size_t(kKindAt + c)]; }
    double Zero(int c) const { return LinkGetWord(&B[std::size_t(kZeroAt + 2 * c)]); }
    double Scale(int c) const
    {
        // A scale of 0, infinity or NaN becomes 1, so the samples come out as raw values less the
        // zero offset instead of collapsing to 0 or NaN.
        const double s = RecF32(&B[std::size_t(kScaleAt + 4 * c)]);
        return s == 0 || !std::isfinite(s) ? 1.0 : s;
    }
    const std::uint8_t *Entry(int c) const { return &B[std::size_t(kEntriesAt + kEntrySize * c)]; }
    std::int32_t Count(int c) const { return RecI32(Entry(c) + kECountAt); }
    bool Signed(int c) const { return Entry(c)[kEFormatAt] == 4; }
    bool Spectra() const { return RecI32(&B[kModeAt]) == kModeSpectra; }
};

// The properties of a channel's record, without samples.
TImportZamerPtr ChannelRecord(const TConfig &cfg, int c, bool tachoPresent, const std::array<std::uint8_t, 10> &date,
                              const std::array<std::uint8_t, 4> &clock)
{
    TImportZamerPtr r = NewImportZamer();
    const int kind = cfg.Kind(c);
    // The ranges are tested in ascending order: kind 5 fails the first test, passes the second and
    // gets 2.
    r->Units = kind <= 3 ? 4 : kind <= 7 ? 2 : kind <= 11 ? 1 : 16;
    r->Tacho = kind >= kSensorTacho ? 1 : 0;
    // A tacho channel stays type 2 even in a spectra measurement, and the next line then picks the
    // time step for it rather than the line step.
    r->SignalType = kind == kSensorTacho ? 2 : cfg.Spectra() ? 4 : 2;
    r->StepX = RecF32(&cfg.B[r->SignalType == 4 ? kLineStepAt : kTimeStepAt]);
    r->FirstX = 0;
    r->Day = date[0];
    r->Month = date[2];
    // Only the last two digits of the stored year count, so 19 and 2019 both give 2019.
    r->Year = std::uint16_t(LinkGetWord(&date[4]) % 100 + 2000);
    r->Hour = clock[0];
    r->Minute = clock[1];
    r->Second = clock[2];
    r->Flags = tachoPresent ? kImportZamerFlagTacho : 0;
    return r;
}

// StepX must be set before this call, since LastX is derived from it: 1024 samples at a step of
// 0.5 end at 511.5.
void SetCount(TImportZamer &r, std::int32_t count)
{
    r.SampleCount = count;
    r.LastX = (count - 1) * r.StepX;
    AllocImportZamerSamples(r);
}

// The bytes FF FF give -1 when signed and 65535 when not.
double Sample(const std::uint8_t *p, bool isSigned)
{
    const std::uint16_t w = LinkGetWord(p);
    return isSigned ? double(std::int16_t(w)) : double(w);
}
}  // namespace

// Reads Tacho, SignalType and Units from the record, so these must be filled in before the title
// is made.
QString Tavro4RecordTitle(const TImportZamer &r, int channel, std::uint32_t recordNumber, std::uint32_t measurementNumber)
{
    if (r.Tacho)
        return ZamerText() + u' ' + QString::number(recordNumber) + u' ' + MarkerText() + TypeUnitsText(r.SignalType, r.Units);
    return ZamerText() + u' ' + QString::number(measurementNumber) + QStringLiteral(" #") + QString::number(channel + 1) +
           TypeUnitsText(r.SignalType, r.Units);
}

TConvertResult ImportTavro4Records(std::span<const std::uint8_t> bytes, std::size_t base, std::size_t size,
                                   TImportZamerList &list, const QString &title, std::uint32_t recordNumber)
{
    TConvertResult result;
    LinkLog()->info("Adding meas0");
    // With base clipped to the end, the subtractions below can't wrap around.
    if (base > bytes.size())
        base = bytes.size();
    if (size == 0)
        size = bytes.size() - base;
    // Comparing size with the bytes left, rather than base + size with the total, avoids an
    // overflow for a huge size. A base at or past the end arrives here with size 0 and is refused
    // too.
    if (size == 0 || size > bytes.size() - base) {
        result.Failure = QStringLiteral("record of %1 bytes at %2 not in the %3 bytes").arg(size).arg(base).arg(bytes.size());
        return result;
    }
    const std::span<const std::uint8_t> record = bytes.subspan(base, size);
    LinkLog()->info("Adding meas2");
    auto exitWith = [&](const QString &why) {
        LinkLog()->info("Adding meas lExit");
        result.Failure = why;
        return result;
    };
    TDeviceImage image;
    // The length is tested first because subspan past the end of a span is undefined.
    if (record.size() <= std::size_t(kTavro4ImageOffset) || OpenDeviceImage(image, record.subspan(kTavro4ImageOffset)) != diOk)
        return exitWith(QStringLiteral("no item container"));
    TConfig cfg;
    std::array<std::uint8_t, 10> date{};
    std::array<std::uint8_t, 4> clock{};
    std::uint8_t index = 0;
    std::span<const std::uint8_t> data;
    if (FindImageItem(image, kIdConfig, 0, index, cfg.B, data) != diOk)
        return exitWith(QStringLiteral("no configuration item of at most %1 bytes").arg(kTavro4ConfigSize));
    if (FindImageItem(image, kIdDate, 0, index, date, data) != diOk || FindImageItem(image, kIdClock, 0, index, clock, data) != diOk)
        return exitWith(QStringLiteral("no date or time item"));

    try {
        // This pass must finish before a record is made: n is the stride of interleaved samples,
        // and the tacho flag goes into the records of earlier channels as well.
        int n = 0;
        bool tachoPresent = false;
        for (int c = 0; c < kTavro4Channels; ++c) {
            n += cfg.Present(c) ? 1 : 0;
            tachoPresent = tachoPresent || cfg.Kind(c) == kSensorTacho;
        }
        const std::uint32_t measurement = LinkGetDword(&cfg.B[kMeasurementAt]);
        auto add = [&](TImportZamerPtr r, int c) {
            r->SetTitle(title.isEmpty() ? Tavro4RecordTitle(*r, c, recordNumber, measurement) : title);
            LinkLog()->info("Add to left {}", r->Title.toStdString());
            list.push_back(std::move(r));
            ++result.Made;
        };
        // Positions in the item directory from which the next data item and the next phase table
        // are searched. They move separately, and only when an item is found.
        int nextData = 0, nextPhase = 0;
        for (int c = 0; c < kTavro4Channels; ++c) {
            if (!cfg.Present(c))
                continue;
            const bool tachoChannel = cfg.Kind(c) == kSensorTacho;
            const std::uint32_t id = tachoChannel ? kIdTacho : cfg.Spectra() ? kIdSpectrum : kIdTime;
            // A tacho item is searched from index 0, as it has its own ID and takes no part in the
            // sequence of ordinary data items.
            const TDeviceImageItem item = FindImageItemRef(image, id, tachoChannel ? 0 : nextData);
            if (item.Status != diOk) {
                result.Note(QStringLiteral("channel %1 has no data item").arg(c + 1));
                continue;
            }
            if (!tachoChannel)
                nextData = item.Index + 1;
            if (tachoChannel && item.OpenEnded) {
                // The interleaved samples of every present channel, up to the end marker.
                const std::size_t from = std::size_t(item.Data.data() - image.Bytes.data());
                const std::span<const std::uint8_t> rest = image.Bytes.subspan(from);
                const auto end = std::search(rest.begin(), rest.end(), kEndMarker.begin(), kEndMarker.end());
                // Without an end marker the length is 0, and the records made below have no
                // samples.
                const std::size_t length = end == rest.end() ? 0 : std::size_t(end - rest.begin());
                // Whole samples per channel, with leftover bytes dropped: 26 bytes for 3 channels
                // give 26 / 3 = 8 bytes, so 4 samples each.
                const std::size_t perChannel = n > 0 ? length / std::size_t(n) / 2 : 0;
                // The number format of the tacho channel's entry holds for the whole stream, while
                // zero and scale are taken per channel.
                const bool isSigned = cfg.Signed(c);
                int slot = 0;
                for (int k = 0; k < kTavro4Channels; ++k) {
                    if (!cfg.Present(k))
                        continue;
                    TImportZamerPtr r = ChannelRecord(cfg, k, tachoPresent, date, clock);
                    SetCount(*r, std::int32_t(perChannel));
                    // Sample i of a channel sits at word i * n + slot. With 3 channels, sample 2
                    // of slot 1 is word 7, at byte 14.
                    for (std::size_t i = 0; i < perChannel; ++i)
                        r->Samples[i] = (Sample(rest.data() + 2 * (i * std::size_t(n) + std::size_t(slot)), isSigned) - cfg.Zero(k)) * cfg.Scale(k);
                    r->Peak = PeakOf(r->Samples, 0);
                    add(std::move(r), k);
                    // The slot counts present channels only, so a gap in the channel numbers
                    // leaves no gap in the stream.
                    ++slot;
                }
                // The stream has served the present channels in one go, and going on would add
                // later ones a second time.
                break;
            }
            const std::int32_t count = cfg.Count(c);
            // The negative case is tested before the cast, which would turn it into a huge number.
            // Doubling in 64 bits keeps a large count from overflowing.
            if (count < 0 || std::uint64_t(count) * 2 > item.Data.size()) {
                result.Note(QStringLiteral("channel %1: %2 samples in %3 data bytes").arg(c + 1).arg(count).arg(item.Data.size()));
                continue;
            }
            TImportZamerPtr r = ChannelRecord(cfg, c, tachoPresent, date, clock);
            if (!std::isfinite(r->StepX)) {
                result.Note(QStringLiteral("channel %1: step is not a number").arg(c + 1));
                continue;
            }
            SetCount(*r, count);
            const bool isSigned = cfg.Signed(c);
            for (std::int32_t i = 0; i < count; ++i)
                r->Samples[std::size_t(i)] = (Sample(item.Data.data() + 2 * std::size_t(i), isSigned) - cfg.Zero(c)) * cfg.Scale(c);
            r->Peak = PeakOf(r->Samples, 0);
            // Reached only by a channel whose samples were read. A table of the wrong size still
            // uses up its place in the sequence, but is logged and not attached.
            const TDeviceImageItem phase = FindImageItemRef(image, kIdPhase, nextPhase);
            if (phase.Status == diOk) {
                nextPhase = phase.Index + 1;
                if (phase.Data.size() == std::size_t(kTavro4PhaseTableSize))
                    AddImportZamerBlock(*r, kImportZamerPhaseCalibrationTag, phase.Data.data(), kTavro4PhaseTableSize);
                else
                    LinkLog()->warn("tavro-4: phase table of channel {} has {} bytes, not {}", c + 1, phase.Data.size(),
                                    kTavro4PhaseTableSize);
            }
            add(std::move(r), c);
        }
    } catch (const std::exception &e) {
        // Records added before the exception stay in the list and remain counted in Made.
        LinkLog()->warn("Adding meas except: {}", e.what());
        result.Failure = QString::fromUtf8(e.what());
        return result;
    }
    // Channels left out of a record that then gives nothing: refused, so its file is kept.
    result.Answer = result.Made == 0 && !result.Failure.isEmpty() ? 0 : 1;
    LinkLog()->info("Adding meas Ok");
    return result;
}

TConvertResult ImportTavro4File(const TConvertInput &input, TConvertSink &sink)
{
    TConvertResult result;
    if (!ImportRunning(sink, result))
        return result;
    // The number comes from the directory entry, and is 0 for input that has none.
    const std::uint32_t number = input.Entry ? LinkGetWord(input.Entry + 2) : 0;
    return ImportTavro4Records(input.Bytes, 0, 0, *sink.List, {}, number);
}
