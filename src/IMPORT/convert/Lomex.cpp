/*
 * Decodes one instrument record into one measurement on the import list. ImportLomexFile goes on
 * only when ImportRunning agrees, then hands the bytes to ImportLomexRecords at offset 0; a record
 * inside a larger buffer can be read by giving its own base. The content byte picks the time or
 * the spectrum branch, and each sets count, step and last x before the samples are allocated and
 * filled. Date and title come last, and the list grows only once nothing can refuse the record any
 * more.
 */
#include "IMPORT/convert/Lomex.h"
#include "IMPORT/link/LinkProtocol.h"
#include "core/ResText.h"
#include "core/SignalTypes.h"

#include <QDateTime>
#include <cmath>

namespace {
constexpr int kHNumberAt = 4;
// Offsets count from the start of the block, not of the header. The 2048 time words fill bytes 68
// to 4163 and the 400 spectrum lines follow at 4164.
constexpr int kZeroAt = 2, kContentAt = 4, kResolutionAt = 5, kQuantityAt = 6, kLengthAt = 8, kScaleAt = 12,
              kWordCountAt = 16, kLineCountAt = 18, kRateAt = 20, kYearAt = 24, kMonthAt = 26, kDayAt = 27, kHourAt = 28,
              kMinuteAt = 29, kSecondAt = 30, kTimeChecksumAt = 58, kSpectrumChecksumAt = 60, kTimeWordsAt = 68,
              kLinesAt = 4164;
constexpr std::uint8_t kContentTime = 2, kContentSpectrum = 4, kContentPacked = 16;
// In a packed signal a word above this is a run: 32771 repeats the previous sample 3 times. 32768
// itself is still a plain sample, as the comparisons are strict.
constexpr std::uint16_t kRepeatBase = 32768;
}  // namespace

QString LomexRecordTitle(const TImportZamer &r, std::int32_t recordNumber)
{
    return FormatResText(8522, {recordNumber, GetTipShortName(r.SignalType), GetEdIzmName(r.Units)});
}

TConvertResult ImportLomexRecords(std::span<const std::uint8_t> bytes, std::size_t base, TImportZamerList &list,
                                  const QString &title)
{
    TConvertResult result;
    TRecordCursor cur(bytes);
    const auto header = cur.Seek(base) ? cur.Take(kLomexHeaderSize) : std::nullopt;
    const auto block = header ? cur.Take(kLomexBlockSize) : std::nullopt;
    if (!block) {
        result.Failure = QStringLiteral("shorter than the %1-byte record").arg(kLomexHeaderSize + kLomexBlockSize);
        return result;
    }
    const std::uint8_t *b = block->data();
    const std::uint8_t content = b[kContentAt];
    const bool timeOk = LinkCheckSum(b + kTimeWordsAt, 2 * kLomexTimeWords) == LinkGetWord(b + kTimeChecksumAt);
    const bool spectrumOk = LinkCheckSum(b + kLinesAt, 2 * kLomexSpectrumLines) == LinkGetWord(b + kSpectrumChecksumAt);
    std::int32_t type = 0;
    bool packed = false;
    // The bits are tested in turn and the last one set decides the type: time and spectrum
    // together give 4, and the packed bit brings it back to 2. A wrong time checksum under the
    // time bit refuses the record even when a later bit changes the type.
    if (content & kContentTime) {
        type = 2;
        if (!timeOk)
            result.Failure = QStringLiteral("time words checksum does not match");
    }
    if (content & kContentSpectrum) {
        type = 4;
        if (!spectrumOk)
            result.Note(QStringLiteral("spectrum checksum does not match"));
    }
    if (content & kContentPacked) {
        type = 2;
        packed = true;
        if (!timeOk && !(content & kContentTime))
            result.Note(QStringLiteral("time words checksum does not match"));
    }
    if (type == 0)
        result.Note(QStringLiteral("no content bit"));
    if (!result.Failure.isEmpty())
        return result;

    TImportZamerPtr r = NewImportZamer();
    r->SignalType = type;
    const int quantity = b[kQuantityAt];
    r->Units = quantity == 0 ? 4 : quantity == 2 ? 1 : 2;
    r->FirstX = 0;
    if (type == 2) {
        const int words = LinkGetWord(b + kWordCountAt);
        if (words > kLomexTimeWords) {
            result.Failure = QStringLiteral("%1 time words (at most %2)").arg(words).arg(kLomexTimeWords);
            return result;
        }
        const double zero = LinkGetWord(b + kZeroAt);
        const double scale = RecF32(b + kScaleAt);
        if (!std::isfinite(scale)) {
            result.Failure = QStringLiteral("scale is not a number");
            return result;
        }
        auto word = [&](int i) { return LinkGetWord(b + kTimeWordsAt + 2 * i); };
        // Counts the expanded samples by the same test as the filling loop below; if the two
        // differed, j would not end at SampleCount. Words 500, 32771, 510 give 1 + 3 + 1 = 5
        // samples.
        std::int64_t count = 0;
        for (int i = 0; i < words; ++i)
            count += packed && word(i) > kRepeatBase ? word(i) - kRepeatBase : 1;
        if (packed) {
            // Checked before allocating, since 2048 words of 65535 would expand to 2048 * 32767 =
            // 67106816 samples.
            if (count > kLomexMaxPackedSamples) {
                result.Failure = QStringLiteral("packed signal of %1 samples (at most %2)").arg(count).arg(kLomexMaxPackedSamples);
                return result;
            }
            const std::uint32_t rate = LinkGetDword(b + kRateAt);
            if (rate == 0) {
                result.Failure = QStringLiteral("packed signal with a sampling frequency of 0");
                return result;
            }
            r->StepX = 1.0 / rate;
        } else {
            // The length is divided by count - 1, which one sample would make zero. Five samples
            // over a length of 2 give a step of 0.5.
            if (count < 2) {
                result.Failure = QStringLiteral("a signal of %1 samples has no step").arg(count);
                return result;
            }
            const double length = RecF32(b + kLengthAt);
            if (!std::isfinite(length)) {
                result.Failure = QStringLiteral("length is not a number");
                return result;
            }
            r->StepX = length / double(count - 1);
        }
        r->SampleCount = std::int32_t(count);
        r->LastX = (r->SampleCount - 1) * r->StepX;
        AllocImportZamerSamples(*r);
        std::size_t j = 0;
        double previous = 0, peak = 0;
        for (int i = 0; i < words; ++i) {
            const std::uint16_t w = word(i);
            if (packed && w > kRepeatBase) {
                for (int k = 0; k < w - kRepeatBase; ++k)
                    r->Samples[j++] = previous;
            } else {
                // The zero level comes off before scaling: word 2100 with zero 2048 and scale 0.5
                // gives 26. Runs only repeat such a value, so they need no peak update.
                previous = (w - zero) * scale;
                r->Samples[j++] = previous;
                peak = std::max(peak, std::abs(previous));
            }
        }
        r->Peak = peak;
    } else {
        const int lines = LinkGetWord(b + kLineCountAt);
        if (lines > kLomexSpectrumLines) {
            result.Failure = QStringLiteral("%1 spectrum lines (at most %2)").arg(lines).arg(kLomexSpectrumLines);
            return result;
        }
        r->SampleCount = lines;
        r->StepX = b[kResolutionAt] == 1 ? 2.5 : 1.0;
        r->LastX = (lines - 1) * r->StepX;
        AllocImportZamerSamples(*r);
        // Lines are stored in tenths: 125 becomes 12.5.
        for (int i = 0; i < lines; ++i)
            r->Samples[std::size_t(i)] = LinkGetWord(b + kLinesAt + 2 * i) / 10.0;
        r->Peak = PeakOf(r->Samples, 0);
    }
    r->Flags = 0;
    const int year = LinkGetWord(b + kYearAt);
    // A year outside this range drops the whole stored date, and the record gets the computer's
    // current time instead.
    if (year >= 2018 && year <= 2099) {
        r->Year = std::uint16_t(year);
        r->Month = b[kMonthAt];
        r->Day = b[kDayAt];
        r->Hour = b[kHourAt];
        r->Minute = b[kMinuteAt];
        r->Second = b[kSecondAt];
    } else {
        SetRecordMoment(*r, QDateTime::currentDateTime());
    }
    r->SetTitle(title.isEmpty() ? LomexRecordTitle(*r, RecI32(header->data() + kHNumberAt)) : title);
    list.push_back(std::move(r));
    result.Made = 1;
    result.Answer = 1;
    return result;
}

TConvertResult ImportLomexFile(const TConvertInput &input, TConvertSink &sink)
{
    TConvertResult result;
    if (!ImportRunning(sink, result))
        return result;
    return ImportLomexRecords(input.Bytes, 0, *sink.List);
}
