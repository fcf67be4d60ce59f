/*
 * Converts records with a fixed header and up to two channels of 16-bit samples, in three dialects
 * that differ in how they read modes, scales and RMS values. An entry point has the header length
 * checked, derives one shape (type, units, count, step and flags) for both channels, and reads the
 * samples through a cursor set just past the header. One dialect hands the ordinary modes to
 * another and decodes only the power mode itself, where mark positions follow the samples. A fault
 * in the shape ends the import, while a channel that can't be read is noted.
 */
#include "IMPORT/convert/TwoChannel.h"
#include "IMPORT/link/LinkProtocol.h"

#include <cmath>

namespace {
// Offsets from the start of the header. The last field read ends at byte 196, within the 287 bytes
// ReadHeader asks for, so the single length check there covers these reads.
constexpr int kIdAt = 0, kNumberAt = 1, kSecondAt = 4, kMinuteAt = 5, kHourAt = 6, kYearAt = 7, kMonthAt = 9, kDayAt = 10,
              kChecksumAt = 43, kBitsAt = 45, kModeAt = 46, kQuantityAt = 47, kLengthAt = 48, kUpperAt = 52,
              kTimeCountAt = 56, kLinesAt = 58, kTimeScale1At = 60, kTimeScale2At = 64, kSpecScale1At = 92,
              kSpecScale2At = 96, kRms1At = 188, kRms2At = 192;

// A view into the input bytes, not a copy: H is set by ReadHeader and is valid only as long as the
// input is. The accessors must not be used before that call has returned true.
struct THeader {
    const std::uint8_t *H;
    int Bits() const { return H[kBitsAt]; }
    int Mode() const { return H[kModeAt]; }
    QString Number() const { return QString::number(LinkGetWord(H + kNumberAt)); }
};

// The stored quantity codes run opposite to the unit codes: 1 becomes 4 and 3 becomes 1. An
// unknown code gives 0 and is not refused.
std::int32_t QuantityUnits(int q)
{
    switch (q) {
    case 1: return 4;
    case 2: return 2;
    case 3: return 1;
    default: return 0;
    }
}

// The properties both channel records of a header share.
struct TShape {
    // The defaults describe a record of unknown mode: type 0 with no samples, for which
    // ReadSamples takes no bytes.
    std::int32_t Type = 0, Units = 0, Flags = 0, Count = 0;
    double Step = 0;
};

void Apply(TImportZamer &r, const TShape &s, const THeader &h)
{
    r.SignalType = s.Type;
    r.Units = s.Units;
    r.Flags = s.Flags;
    r.SampleCount = s.Count;
    r.StepX = s.Step;
    r.FirstX = 0;
    // The position of the last sample, one step before the full length: 1000 samples at 0.001 end
    // at 0.999. With the default shape it is 0.
    r.LastX = s.Count * s.Step - s.Step;
    r.Second = h.H[kSecondAt];
    r.Minute = h.H[kMinuteAt];
    r.Hour = h.H[kHourAt];
    r.Year = LinkGetWord(h.H + kYearAt);
    r.Month = h.H[kMonthAt];
    r.Day = h.H[kDayAt];
}

// A channel's samples, count × signed 16-bit from the cursor, times scale.
bool ReadSamples(TRecordCursor &cur, TImportZamer &r, double scale, QString &why)
{
    // The bytes are claimed before the allocation, so a count larger than the input is refused
    // without reserving memory for it.
    const auto data = cur.Take(std::size_t(r.SampleCount) * 2);
    if (!data) {
        why = QStringLiteral("%1 samples stated, %2 bytes left").arg(r.SampleCount).arg(cur.Left());
        return false;
    }
    AllocImportZamerSamples(r);
    for (std::int32_t i = 0; i < r.SampleCount; ++i)
        r.Samples[std::size_t(i)] = RecI16(data->data() + 2 * std::size_t(i)) * scale;
    r.Peak = PeakOf(r.Samples, 0.001);
    return true;
}

QString ChannelTitle(const THeader &h, const TImportZamer &r, int channel)
{
    return ZamerText() + h.Number() + ChannelText() + u' ' + QString::number(channel) + TypeUnitsText(r.SignalType, r.Units);
}

// Takes ownership of the record and moves it into the list, so the caller's pointer is empty
// afterwards.
void Add(TConvertSink &sink, TConvertResult &result, TImportZamerPtr r, const QString &title)
{
    r->SetTitle(title);
    sink.List->push_back(std::move(r));
    ++result.Made;
}

bool ReadHeader(const TConvertInput &input, TConvertSink &sink, TConvertResult &result, THeader &h)
{
    if (!ImportRunning(sink, result))
        return false;
    if (input.Bytes.size() < std::size_t(kTwoChannelHeaderSize)) {
        result.Failure = QStringLiteral("shorter than the %1-byte header").arg(kTwoChannelHeaderSize);
        return false;
    }
    h.H = input.Bytes.data();
    return true;
}

// The two channels of a header of the given shape: scales, RMS values and which RMS counts.
void ConvertChannels(const THeader &h, const TShape &shape, TRecordCursor &cur, TConvertSink &sink, TConvertResult &result,
                     const double scale[2], const double rms[2], bool rmsTaken[2])
{
    if ((h.Bits() & 3) == 0)
        result.Note(QStringLiteral("a measurement without channels"));
    // Both channels share the cursor, and channel 2's samples start where channel 1's end. An
    // absent channel takes no bytes, so a lone channel 2 starts right behind the header.
    for (int c = 0; c < 2; ++c) {
        if (!(h.Bits() & (1 << c)))
            continue;
        TImportZamerPtr r = NewImportZamer();
        Apply(*r, shape, h);
        QString why;
        if (!ReadSamples(cur, *r, shape.Type == 0 ? 0.0 : scale[c], why)) {
            result.Note(QStringLiteral("channel %1: %2").arg(c + 1).arg(why));
            continue;
        }
        // The caller decides by rmsTaken which values count, as the dialects have different rules.
        // A value that isn't finite is left out in both.
        if (rmsTaken[c] && std::isfinite(rms[c]))
            r->Rms = rms[c];
        // The title is built in its own statement because it reads r. Inside the call below, r
        // could already have been moved from, as the order of evaluating arguments is not fixed.
        const QString title = ChannelTitle(h, *r, c + 1);
        Add(sink, result, std::move(r), title);
    }
}

TConvertResult Finish(TConvertResult result)
{
    // A record without channels that made a note is refused only if that left a failure text; with
    // one record made, Answer is 1 regardless of notes.
    result.Answer = result.Made == 0 && !result.Failure.isEmpty() ? 0 : 1;
    return result;
}

// A time step of length / count, refused for a count of 0.
bool StepOf(double length, std::int32_t count, double &step, TConvertResult &result)
{
    // Refusing 0 here keeps the division below from giving infinity or NaN. The step belongs to
    // both channels, so the callers give up the whole record.
    if (count <= 0) {
        result.Failure = QStringLiteral("a signal of 0 samples has no step");
        return false;
    }
    // With a length of 0.4 and 1600 samples the step is 0.00025.
    step = length / count;
    if (!std::isfinite(step)) {
        result.Failure = QStringLiteral("the signal's length is not a number");
        return false;
    }
    return true;
}
}  // namespace

TConvertResult ImportOrsel2File(const TConvertInput &input, TConvertSink &sink)
{
    TConvertResult result;
    THeader h;
    if (!ReadHeader(input, sink, result, h))
        return result;
    TShape s;
    // Mode 1 is a spectrum, whose step is the upper limit divided by the line count: 1000 over 400
    // lines gives 2.5. Mode 2 is a time signal, whose length is first divided by 1000.
    if (h.Mode() == 1) {
        s.Type = 4;
        s.Count = LinkGetWord(h.H + kLinesAt);
        if (!StepOf(RecF32(h.H + kUpperAt), s.Count, s.Step, result))
            return result;
    } else if (h.Mode() == 2) {
        s.Type = 2;
        s.Count = LinkGetWord(h.H + kTimeCountAt);
        if (!StepOf(RecF32(h.H + kLengthAt) / 1000.0, s.Count, s.Step, result))
            return result;
    }
    s.Units = QuantityUnits(h.H[kQuantityAt]);
    s.Flags = s.Type == 2 && (h.Bits() & 4) ? kImportZamerFlagTacho : 0;
    // Spectra and time signals have separate scale pairs in the header. A wrong pair would still
    // convert, but with wrong amplitudes.
    const bool spectrum = s.Type == 4;
    const double scale[2] = {RecF32(h.H + (spectrum ? kSpecScale1At : kTimeScale1At)),
                             RecF32(h.H + (spectrum ? kSpecScale2At : kTimeScale2At))};
    const double rms[2] = {RecF32(h.H + kRms1At), RecF32(h.H + kRms2At)};
    bool taken[2] = {AboveRmsFloor(rms[0]), AboveRmsFloor(rms[1])};
    TRecordCursor cur(input.Bytes, kTwoChannelHeaderSize);
    ConvertChannels(h, s, cur, sink, result, scale, rms, taken);
    return Finish(result);
}

TConvertResult ImportNivraSKFile(const TConvertInput &input, TConvertSink &sink)
{
    TConvertResult result;
    THeader h;
    if (!ReadHeader(input, sink, result, h))
        return result;
    // Other modes than these two are taken as power records.
    if (h.Mode() == 1 || h.Mode() == 2)
        return ImportOrsel2File(input, sink);

    // A power record: channel 1's power samples, then the tacho mark positions.
    TShape s;
    s.Type = 2;
    s.Units = 512;
    s.Count = LinkGetWord(h.H + kTimeCountAt);
    s.Flags = kImportZamerFlagTacho;
    // The length is used as it stands here, without the division by 1000 that the time signals
    // have.
    if (!StepOf(RecF32(h.H + kLengthAt), s.Count, s.Step, result))
        return result;
    TRecordCursor cur(input.Bytes, kTwoChannelHeaderSize);
    // When channel 1 is absent the mark positions follow the header directly, so nothing is
    // skipped.
    if (h.Bits() & 1) {
        TImportZamerPtr r = NewImportZamer();
        Apply(*r, s, h);
        QString why;
        if (ReadSamples(cur, *r, RecF32(h.H + kTimeScale1At), why)) {
            const QString title = ChannelTitle(h, *r, 1);
            Add(sink, result, std::move(r), title);
        } else {
            result.Note(QStringLiteral("channel 1: %1").arg(why));
            return Finish(result);  // the marks would be read from the wrong place
        }
    }
    // In a power record the line count field holds the number of marks instead.
    const std::int32_t marks = LinkGetWord(h.H + kLinesAt);
    const auto positions = cur.Take(std::size_t(marks) * 2);
    if (!positions) {
        result.Note(QStringLiteral("%1 mark positions stated, %2 bytes left").arg(marks).arg(cur.Left()));
        return Finish(result);
    }
    TImportZamerPtr m = NewImportZamer();
    // The marks get the same shape as the power signal, so both records share one time axis and a
    // mark lines up with its sample.
    Apply(*m, s, h);
    AllocImportZamerSamples(*m);
    bool any = false;
    for (std::int32_t i = 0; i < marks; ++i) {
        const std::int32_t pos = RecI16(positions->data() + 2 * std::size_t(i));
        // Positions count from 1, so position 1 sets sample 0. Zero, negative values and those
        // past the last sample are ignored, and a repeated position changes nothing.
        if (pos >= 1 && pos <= m->SampleCount) {
            m->Samples[std::size_t(pos - 1)] = 1.0;
            any = true;
        }
    }
    m->Peak = any ? 1.0 : 0.001;
    const QString title = ChannelTitle(h, *m, 2) + MarkerText();
    Add(sink, result, std::move(m), title);
    return Finish(result);
}

TConvertResult ImportVikAntesFile(const TConvertInput &input, TConvertSink &sink)
{
    TConvertResult result;
    THeader h;
    if (!ReadHeader(input, sink, result, h))
        return result;
    // The sum covers the 43 bytes in front of the checksum field. It is tested before the ID, so a
    // damaged head is reported as such and not as a foreign record.
    if (LinkCheckSum(h.H, kChecksumAt) != LinkGetWord(h.H + kChecksumAt)) {
        result.Failure = QStringLiteral("header checksum does not match");
        return result;
    }
    if (h.H[kIdAt] != 0) {
        result.Failure = QStringLiteral("record ID %1 is not a measurement").arg(h.H[kIdAt]);
        return result;
    }
    TShape s;
    // Both modes are read as time signals here, so mode 1 uses the time count and time scales,
    // unlike in ImportOrsel2File.
    if (h.Mode() == 1 || h.Mode() == 2) {
        s.Type = 2;
        s.Count = LinkGetWord(h.H + kTimeCountAt);
        if (!StepOf(RecF32(h.H + kLengthAt) / 1000.0, s.Count, s.Step, result))
            return result;
    }
    s.Units = QuantityUnits(h.H[kQuantityAt]);
    s.Flags = s.Type == 2 && (h.Bits() & 4) ? kImportZamerFlagTacho : 0;
    const double scale[2] = {RecF32(h.H + kTimeScale1At), RecF32(h.H + kTimeScale2At)};
    const double rms[2] = {RecF32(h.H + kRms1At), RecF32(h.H + kRms2At)};
    // RMS values are kept only for units 2, which is quantity code 2, and no floor is applied.
    bool taken[2] = {s.Units == 2, s.Units == 2};
    TRecordCursor cur(input.Bytes, kTwoChannelHeaderSize);
    ConvertChannels(h, s, cur, sink, result, scale, rms, taken);
    return Finish(result);
}
