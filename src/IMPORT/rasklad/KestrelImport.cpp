/*
 * Decodes a binary measurement file into plain structures and rewrites it as a measurement file of
 * a machine unit. The byte helpers feed the header and channel decoders, and ReadKestMsm reaches
 * the source only through a read callback, so it does not depend on QFile. ConvertMsmFile supplies
 * that callback, creates and fills the new file, then compares it with the unit's existing
 * children before handing it to the tree. Up to that comparison the new file is provisional: a
 * write error or a duplicate deletes it again.
 */
#include "IMPORT/rasklad/KestrelImport.h"

#include "IMPORT/rasklad/ImportRasklad.h"
#include "archive/AgregatLevel.h"
#include "archive/PathLevels.h"
#include "archive/ZamerFile.h"
#include "archive/ZamerLevels.h"
#include "core/Helpers.h"
#include "core/Log.h"
#include "core/ResText.h"
#include "platform/Real48.h"

#include <QDate>
#include <QFile>
#include <QTime>
#include <cmath>
#include <cstring>
#include <limits>
#include <spdlog/logger.h>

namespace {

// Each byte goes through uint8_t first, because a signed char of 0x80 or more would spread its
// sign into the high byte. Bytes 34 12 (hex) give 0x1234.
std::uint16_t Word(const char *p) { return std::uint16_t(std::uint8_t(p[0]) | std::uint8_t(p[1]) << 8); }
std::uint32_t DWord(const char *p) { return std::uint32_t(Word(p)) | std::uint32_t(Word(p + 2)) << 16; }
double Double(const char *p)
{
    // The value is built from the highest byte down, so the result does not depend on the byte
    // order of the host.
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | std::uint8_t(p[i]);
    double d;
    std::memcpy(&d, &v, sizeof d);
    return d;
}


TKestMsmChannel ChannelFromBytes(const char *p)
{
    // Fields are packed without alignment, so they are picked by offset and not by overlaying a
    // struct. The last one read ends at byte 67 of the 74; the caller must have checked that the
    // record is complete.
    TKestMsmChannel c;
    c.Hour = std::uint8_t(p[0]);
    c.Minute = std::uint8_t(p[1]);
    c.Second = std::uint8_t(p[2]);
    c.Rms = Double(p + 3);
    c.Peak = Double(p + 11);
    c.PhaseOffset = Double(p + 19);
    c.FirstX = Double(p + 27);
    c.LastX = Double(p + 35);
    c.StepX = Double(p + 43);
    c.DataOffset = DWord(p + 51);
    c.DataSize = Word(p + 55);
    c.Flags = std::uint8_t(p[57]);
    c.Kind = std::uint8_t(p[58]);
    c.Units = std::uint8_t(p[59]);
    c.Scale = Double(p + 60);
    return c;
}

}  // namespace

bool TKestMsmHeader::Moment(TDateTime &when) const
{
    // The parts are checked before encoding, and when stays untouched on failure. Year bytes split
    // at 70: 69 is 2069, 70 is 1970.
    const QDate d(Year(), Month, Day);
    const QTime t(Hour, Minute, Second);
    if (!d.isValid() || !t.isValid())
        return false;
    when = EncodeDate(d.year(), d.month(), d.day()) + EncodeTime(t.hour(), t.minute(), t.second());
    return true;
}

bool ReadKestMsmHeader(const QByteArray &bytes, TKestMsmHeader &h)
{
    // This check covers every fixed offset below: the last of the 14 entries starts at 100 + 7 *
    // 13 = 191 and ends at 197.
    if (bytes.size() < kKestHeaderSize)
        return false;
    const char *p = bytes.constData();
    h.Day = std::uint8_t(p[92]);
    h.Month = std::uint8_t(p[93]);
    h.YearByte = std::uint8_t(p[94]);
    h.Hour = std::uint8_t(p[95]);
    h.Minute = std::uint8_t(p[96]);
    h.Second = std::uint8_t(p[97]);
    h.Alarm = std::uint8_t(p[98]);
    for (int k = 0; k < kKestParamEntries; ++k) {
        const char *e = p + 100 + 7 * k;
        h.Params[std::size_t(k)].Code = std::uint8_t(e[0]);
        h.Params[std::size_t(k)].Value = Real48ToDouble(reinterpret_cast<const std::uint8_t *>(e + 1));
    }
    return true;
}

bool ReadKestMsm(const TKestReadAt &read, int channelCount, TKestMsm &msm)
{
    // Starting from an empty result keeps channels of an earlier read from mixing in. Only a short
    // header fails the whole read; later gaps affect single channels.
    msm = TKestMsm();
    if (!ReadKestMsmHeader(read(0, kKestHeaderSize), msm.Header))
        return false;
    for (int i = 0; i < std::max(channelCount, 0); ++i) {
        // Records follow the header without gaps: the third channel (i = 2) starts at 200 + 2 * 74
        // = 348.
        const QByteArray record = read(kKestHeaderSize + std::int64_t(i) * kKestChannelSize, kKestChannelSize);
        if (record.size() < kKestChannelSize) {
            // The placeholder keeps index i equal to channel i + 1, which ConvertMsmFile relies on
            // when it indexes Channels.
            msm.Channels.emplace_back();  // no record: not measured
            continue;
        }
        TKestMsmChannel c = ChannelFromBytes(record.constData());
        if (c.DataSize != 0) {
            const QByteArray data = read(c.DataOffset, c.DataSize);
            // A partly read block is not decoded at all; Complete stays false and the channel is
            // later skipped.
            if (data.size() == c.DataSize) {
                c.Complete = true;
                // The 16-bit size allows up to 32767 two-byte points, so the cap matters there.
                // Harmonics reach at most 65535 / 24 = 2730 points and stay below it.
                const int points = std::min(c.StatedCount(), kKestMaxSamples);
                const char *d = data.constData();
                if (c.SignalType() == 64) {
                    // A harmonic: four 6-byte reals (frequency, amplitude, phase, a fourth value).
                    for (int k = 0; k < points; ++k)
                        for (int v = 0; v < 4; ++v)
                            c.Samples.push_back(Real48ToDouble(reinterpret_cast<const std::uint8_t *>(d + 24 * k + 6 * v)));
                } else {
                    // The cast to int16_t restores the sign before scaling: 0xFFFF is -1, which a
                    // Scale of 0.5 turns into -0.5.
                    for (int k = 0; k < points; ++k)
                        c.Samples.push_back(double(std::int16_t(Word(d + 2 * k))) * c.Scale);
                }
            } else {
                ProgramLog().warn("Kestrel file: channel {} data ({} bytes at {}) lies beyond the file", i + 1, c.DataSize, c.DataOffset);
            }
        }
        msm.Channels.push_back(std::move(c));
    }
    return true;
}

QString KestMsmListText(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    // Only the 200 header bytes are read, so listing many files does not load their samples.
    TKestMsmHeader h;
    TDateTime when = 0;
    if (!ReadKestMsmHeader(f.read(kKestHeaderSize), h) || !h.Moment(when))
        return QString();
    return FormatResText(5803, {DateToStrShort(when), TimeToStrLong(when)});
}

TKestResult ConvertMsmFile(TAgregatDBLevel *agregat, const QString &path, const std::function<void(int)> &progress)
{
    if (!agregat)
        return TKestResult::Failed;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        ProgramLog().warn("Kestrel file {} cannot be opened", path.toStdString());
        return TKestResult::Failed;
    }
    try {
        RestoreProgramDir();
    } catch (...) {
        LogCaught("ConvertMsmFile: program directory");
    }
    // The unit's measurements as they are before the new file exists: the new one is compared with them.
    agregat->EnsureChildren();
    const int channels = agregat->GetChannelCount();
    TKestMsm msm;
    // A failed seek returns no bytes, which ReadKestMsm treats like a record or block beyond the
    // end of the file.
    const bool read = ReadKestMsm(
        [&f](std::int64_t offset, std::int64_t size) -> QByteArray {
            if (offset < 0 || !f.seek(offset))
                return QByteArray();
            return f.read(size);
        },
        channels, msm);
    f.close();
    if (!read) {
        ProgramLog().warn("Kestrel file {} is shorter than its header", path.toStdString());
        return TKestResult::Failed;
    }
    TDateTime when = 0;
    // A header without a valid date does not stop the import; the current time then serves for
    // both the file name and the title.
    if (!msm.Header.Moment(when))
        when = NowDateTime();
    const QString fileName = MakeZamerFileName(agregat->DiskPath(), QLatin1Char('M'), when);
    std::unique_ptr<TZamerFile> file;
    try {
        file = TZamerFile::CreateNew(fileName, std::uint8_t(std::clamp(channels, 0, 255)));
    } catch (...) {
        LogCaught("ConvertMsmFile: creating the measurement file");
    }
    if (!file)
        return TKestResult::CreateFailed;
    // Set only after the last step of the block, so an exception anywhere in between leads to the
    // removal of the half-written file.
    bool written = false;
    try {
        file->Hold();
        const TZamerTitle title = StampZamerTitle(*file, when);
        // Entries with code 0 or value 0 count as unused and are not passed on.
        for (const auto &p : msm.Header.Params)
            if (p.Code > 0 && p.Value != 0)
                file->SetTechParam(p.Code, p.Value);
        // Works on a copy, so the changes below leave the shared ProgramRequirements entry as it
        // is.
        TZamerParams params = ProgramRequirements[1];
        params.PassportMask = 2;
        params.Volume = 0;
        params.SyncMask = params.TachoMask = params.MassesMask = params.PlanesMask = 1;
        TZamerInfo info = file->GetInfo();
        info.State = std::int16_t(msm.Header.State());
        file->SetInfo(info);
        int volume = 0;
        bool first = true;
        for (int i = 1; i <= channels; ++i) {
            const TKestMsmChannel &c = msm.Channels[std::size_t(i - 1)];
            // Channels without data or with an incomplete block keep the header the new file gave
            // them and do not count towards Volume.
            if (c.DataSize != 0 && c.Complete) {
                TZamerChannelHeader h;
                file->GetChannelHeader(i, h);
                // The date is shared by the whole measurement, while the time is the channel's
                // own.
                h.Date = title.Date;
                h.Time = {c.Hour, c.Minute, c.Second};
                h.Skz = c.Rms;
                h.Peak = c.Peak;
                h.PhaseOffsetA = c.PhaseOffset;
                h.XFirst = c.FirstX;
                h.XLast = c.LastX;
                h.DX = c.StepX;
                h.Flags = (c.Flags & 1) ? 2 : 0;
                h.SignalType = std::int16_t(c.SignalType());
                h.Units = c.UnitsCode();
                const int stated = c.StatedCount();
                // Same cap as in ReadKestMsm, so the stated number of points agrees with the
                // decoded samples.
                h.PointCount = std::min(stated, kKestMaxSamples);
                h.Samples = TZamerBlockEntry();
                // The first channel with data sets type, units and frequency parameters for the
                // whole measurement; later channels do not change them.
                if (first) {
                    params.TypeMask = std::uint32_t(h.SignalType);
                    params.UnitsMask = std::uint32_t(h.Units);
                    params.PlanesMask = 1;
                    // For type 2 the X axis is turned into spectrum terms by reciprocals. With
                    // StepX = 1/2560, LastX = 0.4 and 1024 points, FMax is 2560 / 2.56 = 1000,
                    // DFMax is 2.5 * 1000 = 2500 and Samples is 400. Zero steps or ends give 0
                    // instead of a division by zero.
                    if (h.SignalType == 2) {
                        params.FMax = c.StepX != 0 ? RoundField(1 / c.StepX / 2.56) : 0;
                        params.DFMax = c.LastX != 0 ? RoundField(1 / c.LastX * 1000) : 0;
                        params.Samples = RoundField(stated / 2.56);
                    } else {
                        // The other types take their X axis as it stands: LastX 1000 and StepX 2.5
                        // give FMax 1000 and DFMax 2500.
                        params.FMax = RoundField(c.LastX);
                        params.DFMax = RoundField(c.StepX * 1000);
                        params.Samples = RoundField(stated);
                    }
                    first = false;
                }
                file->SetChannelHeader(i, h);
                // A block smaller than one point, such as 1 byte, is complete but has no samples;
                // its header is still written and it still counts.
                if (!c.Samples.empty())
                    file->WriteSamples(i, c.Samples.data(), std::int32_t(c.Samples.size() * sizeof(double)));
                ++volume;
            }
            if (progress)
                progress(int(std::nearbyint(double(i) / channels * 100)));
        }
        // Percentage of channels written: 3 of 4 gives 75. A unit without channels gives 0.
        params.Volume = std::int16_t(channels != 0 ? RoundField(double(volume) / channels * 100) : 0);
        file->SetParams(params);
        file->Release();
        written = true;
    } catch (...) {
        LogCaught("ConvertMsmFile");
    }
    // The file object must be gone before the file is deleted or read again by path; Windows
    // refuses to delete a file that is still open.
    file.reset();
    if (!written) {
        QFile::remove(fileName);
        return TKestResult::Failed;
    }
    std::unique_ptr<TDBLevel> level;
    try {
        level = std::make_unique<TZamerDBLevel>(agregat, fileName);
    } catch (...) {
        LogCaught("ConvertMsmFile: the new measurement level");
        return TKestResult::Failed;
    }
    // The comparison needs a finished file, which is why duplicates are found only now. The level
    // is destroyed before the file it was built from is deleted.
    if (!agregat->IsUniqueChild(level.get())) {
        level.reset();
        QFile::remove(fileName);
        return TKestResult::Duplicate;
    }
    // Ownership of the level passes to AdoptChild here, so level must not be used afterwards.
    if (!AdoptChild(agregat, std::move(level), fileName))
        return TKestResult::Failed;
    agregat->RefreshState();
    return TKestResult::Written;
}
