/*
 * Decodes a received memory image into imported records. The description item is read first, as it
 * gives the channel count, sample layout, scales and record mode; date and time follow, then each
 * channel is matched with its own sample item. A failed check on the image, description, date or
 * time refuses the whole record, while a channel that does not fit its samples is only skipped.
 * The file reader and the link callback both end in DecodeTavro1Records, and the callback also
 * decides whether the received file is deleted.
 */
#include "IMPORT/devices/Tavro1/Tavro1Import.h"
#include "IMPORT/devices/Tavro1/DeviceImage.h"
#include "IMPORT/link/LinkLog.h"
#include "IMPORT/link/LinkProtocol.h"
#include "IMPORT/link/LinkTexts.h"
#include "core/ResText.h"
#include "core/SignalTypes.h"

#include <QFile>
#include <QFileInfo>
#include <array>
#include <cmath>
#include <cstring>

namespace {
enum : std::uint32_t { kKeyDescription = 1, kKeyTimeSignal = 2, kKeyTacho = 3, kKeySpectrum = 6, kKeyTime = 7, kKeyDate = 8 };
// Entry i starts at 145 + 48 * i and is read up to its byte 14. In a description of 512 bytes
// entry 7 ends its reads at byte 495 and entry 8 would need byte 543, so at most 8 channels are
// usable.
constexpr int kChannelEntry = 145, kChannelEntrySize = 48;
constexpr int kRecordNumberAt = 240, kRecordModeAt = 244;
constexpr std::uint32_t kModeSpectra = 6;
constexpr std::uint32_t kTypeTacho = 3;
constexpr int kTimeSize = 3, kDateSize = 6;

float FloatAt(const std::uint8_t *p)
{
    // Copied bit by bit through memcpy, since reading the integer through a float pointer would
    // break the aliasing rules.
    float f;
    const std::uint32_t v = LinkGetDword(p);
    std::memcpy(&f, &v, 4);
    return f;
}

// The fields of the description item that exist in its data (the rest reads as 0).
struct TDescription {
    // Length stays 0 until the item has been copied in, and every getter checks its field against
    // it, so a short description yields zeros and not leftovers.
    std::array<std::uint8_t, kTavro1DescriptionSize> Bytes{};
    std::size_t Length = 0;
    bool Has(std::size_t at, std::size_t width) const { return at + width <= Length; }
    std::uint32_t Dword(std::size_t at) const { return Has(at, 4) ? LinkGetDword(&Bytes[at]) : 0; }
    std::uint16_t Word(std::size_t at) const { return Has(at, 2) ? LinkGetWord(&Bytes[at]) : 0; }
    std::uint8_t Byte(std::size_t at) const { return Has(at, 1) ? Bytes[at] : 0; }
    float Float(std::size_t at) const { return Has(at, 4) ? FloatAt(&Bytes[at]) : 0.f; }
};

// A given title is used unchanged for every channel of the record; only the built one tells the
// channels apart by marker, signal type and units.
QString RecordTitle(const QString &given, std::uint32_t number, bool tacho, int signalType, int units)
{
    if (!given.isEmpty())
        return given;
    QString t = LoadResText(8517) + u' ' + QString::number(number);
    if (tacho)
        t += u' ' + LinkText(QStringLiteral("LinkProtokol"), QStringLiteral("LinkProtokolMarker"));
    return t + QStringLiteral(" [") + GetTipShortName(signalType) + QStringLiteral(", ") + GetEdIzmName(units) + u']';
}
}  // namespace

bool DecodeTavro1Records(std::span<const std::uint8_t> bytes, TImportZamerList &list, const QString &title)
{
    if (bytes.size() <= std::size_t(kTavro1ImageOffset))
        return false;
    TDeviceImage image;
    if (OpenDeviceImage(image, bytes.subspan(kTavro1ImageOffset)) != diOk)
        return false;

    TDescription d;
    std::uint8_t index = 0;
    std::span<const std::uint8_t> data;
    // The item is copied into the fixed 512-byte buffer, so a longer description comes back as
    // diTooLong and refuses the record.
    if (FindImageItem(image, kKeyDescription, 0, index, d.Bytes, data) != diOk)
        return false;
    d.Length = data.size();
    const int channels = d.Byte(0);
    if (channels == 0)
        return false;
    // The buffers are larger than the 6 and 3 bytes needed, which lets slightly longer items
    // through; an item beyond 10 or 4 bytes fails the lookup.
    std::array<std::uint8_t, 10> date{};
    std::array<std::uint8_t, 4> time{};
    std::span<const std::uint8_t> dateData, timeData;
    if (FindImageItem(image, kKeyDate, 0, index, date, dateData) != diOk ||
        FindImageItem(image, kKeyTime, 0, index, time, timeData) != diOk)
        return false;
    if (dateData.size() < std::size_t(kDateSize) || timeData.size() < std::size_t(kTimeSize)) {
        LinkLog()->warn("tavro1: date or time item too short");
        return false;
    }

    // Only the channels whose whole entry lies inside the description are read.
    int usable = channels;
    // Byte 14, the format, is the last one read of an entry. Entries are dropped from the end
    // until that byte of the last one exists.
    while (usable > 0 && !d.Has(std::size_t(kChannelEntry + kChannelEntrySize * (usable - 1) + 14), 1))
        --usable;
    if (usable < channels)
        LinkLog()->warn("tavro1: {} channels stated, {} described", channels, usable);

    // Found out before the main loop because every record carries the flag, also those of channels
    // listed ahead of the tacho channel.
    bool tachoPresent = false;
    for (int i = 0; i < usable; ++i)
        tachoPresent = tachoPresent || d.Dword(4 + 4 * std::size_t(i)) == kTypeTacho;
    const bool spectra = d.Dword(kRecordModeAt) == kModeSpectra;
    const std::uint32_t number = d.Dword(kRecordNumberAt);

    TImportZamerList made;
    // Channels of one kind take the data items of their key in order: each the first whose
    // index follows the one taken last (the tacho mark always the first of its key).
    int nextData = 0;
    for (int i = 0; i < usable; ++i) {
        const std::size_t ci = std::size_t(i);
        const std::uint32_t type = d.Dword(4 + 4 * ci);
        if (type > kTypeTacho)
            continue;
        // The entry gives the bytes per sample at 0, the sample count at 3 and the format at 14.
        const std::size_t entry = kChannelEntry + kChannelEntrySize * ci;
        const std::uint32_t bytesPerSample = d.Byte(entry);
        const std::uint32_t count = d.Dword(entry + 3);
        const std::uint8_t format = d.Byte(entry + 14);
        const std::uint32_t key = type == kTypeTacho ? kKeyTacho : (spectra ? kKeySpectrum : kKeyTimeSignal);
        // With items of index 1, 2 and 5 under one key, three signal channels in turn ask for at
        // least 0, 2 and 3 and get 1, 2 and 5.
        const TDeviceImageItem samples = FindImageItemRef(image, key, type == kTypeTacho ? 0 : nextData);
        // Moved on before the size check, so a channel skipped for its size still uses up its item
        // and the next channel does not take it.
        if (samples.Status == diOk && type != kTypeTacho)
            nextData = samples.Index + 1;
        // The samples must be in the image: an item longer or shorter than the channel states is skipped.
        // Samples are 16-bit words: fewer than 2 bytes per sample would let a count the image cannot hold
        // through.
        if (samples.Status != diOk || bytesPerSample < 2 || samples.Data.size() != std::uint64_t(bytesPerSample) * count ||
            count > 0x7FFFFFFF) {
            LinkLog()->warn("tavro1: channel {} skipped (no samples of its size)", i + 1);
            continue;
        }
        TImportZamerPtr r = NewImportZamer();
        // Indexed by channel type; types above 3 have been skipped already, so the index stays
        // within the four values.
        static constexpr int kUnits[] = {4, 2, 1, 16};
        r->Units = kUnits[type];
        r->Tacho = type == kTypeTacho ? 1 : 0;
        r->SignalType = type != kTypeTacho && spectra ? 4 : 2;
        const bool spectrum = r->SignalType == 4;
        r->FirstX = 0;
        r->SampleCount = std::int32_t(count);
        r->StepX = spectrum ? d.Float(96) : d.Float(92);
        r->LastX = (r->SampleCount - 1) * r->StepX;
        // A scale that is 0, missing from a short description or not finite is replaced by 1,
        // which keeps the raw values.
        double scale = d.Float(40 + 4 * ci);
        if (scale == 0 || !std::isfinite(scale))
            scale = 1;
        // The zero level is a signed word per channel and applies to time signals only; spectra
        // are scaled without it.
        const double zero = spectrum ? 0 : std::int16_t(d.Word(28 + 2 * ci));
        AllocImportZamerSamples(*r);
        // Any other format still gives a record, with its samples left as allocated and a peak of
        // 0.
        const bool usableFormat = format == 0 || format == 3 || format == 4;
        double peak = 0;
        if (usableFormat)
            for (std::uint32_t j = 0; j < count; ++j) {
                // The step is bytesPerSample, but only the first word of each sample is used. In
                // format 4 the word 65526 reads as -10; with zero 5 and scale 0.5 the sample
                // becomes -7.5.
                const std::uint16_t w = LinkGetWord(samples.Data.data() + std::size_t(j) * bytesPerSample);
                const double raw = format == 4 ? double(std::int16_t(w)) : double(w);
                r->Samples[j] = (raw - zero) * scale;
                peak = std::max(peak, std::abs(r->Samples[j]));
            }
        r->Peak = peak;
        r->Flags = tachoPresent ? kImportZamerFlagTacho : 0;
        r->Day = date[0];
        r->Month = date[2];
        // Takes a two-digit or a full year: 23 and 2023 both give 2023.
        r->Year = std::uint16_t(LinkGetWord(&date[4]) % 100 + 2000);
        r->Hour = time[0];
        r->Minute = time[1];
        r->Second = time[2];
        r->SetTitle(RecordTitle(title, number, type == kTypeTacho, r->SignalType, r->Units));
        made.push_back(std::move(r));
    }
    // Handed over only after all channels are done, so the caller's list never holds part of a
    // record still being decoded.
    for (TImportZamerPtr &r : made)
        list.push_back(std::move(r));
    return true;
}

bool ImportTavro1Records(const QString &fileName, qint64 start, qint64 length, TImportZamerList &list, const QString &title)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // A start beyond the end makes the length negative, which the next check refuses.
    if (length == 0)
        length = f.size() - start;
    if (length <= 0 || start < 0 || !f.seek(start))
        return false;
    const QByteArray bytes = f.read(length);
    // A range reaching past the end of the file reads short and is refused rather than decoded in
    // part.
    if (bytes.size() != length)
        return false;
    return DecodeTavro1Records(std::span(reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::size_t(bytes.size())),
                               list, title);
}

TLinkImportCallback MakeTavro1ImportCallback(TImportZamerList *list)
{
    // The callback keeps the bare list pointer, so the list must live as long as the callback may
    // be called.
    return [list](const QString &fileName, std::int32_t, const std::uint8_t *) -> std::int32_t {
        if (!list || !QFileInfo(fileName).isFile())
            return 0;
        // As the program's converters: a record taken is deleted, a refused one stays for a look.
        if (!ImportTavro1Records(fileName, 0, 0, *list)) {
            LinkLog()->warn("tavro1: received file {} kept: not a Tavro-1 record", fileName.toStdString());
            // Set only when decoding refuses the file; a missing list or file returns 0 without a
            // reason.
            LinkImportRefusal = QStringLiteral("принятый файл не является записью прибора Тавро-1");
            return 0;
        }
        // A file that cannot be deleted does not undo the import: the records are already in the
        // list, so the result stays 1.
        if (!QFile::remove(fileName))
            LinkLog()->error("tavro1: received file {} not deleted", fileName.toStdString());
        return 1;
    };
}
