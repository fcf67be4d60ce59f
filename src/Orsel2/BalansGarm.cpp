/*
 * Extracts the harmonics of a rotation frequency from a channel's signal, and writes harmonic sets
 * as a new measurement file. Reading goes through a working copy: ConvertGarmChannel fills it in
 * the wanted units, then CalcChannelGarm takes the amplitudes and phases from it, while the phase
 * offset and the calibration come from the source level. SaveGarmZamer runs the opposite way, from
 * lines of amplitude and phase to channels of a file, with GarmChannelOf giving the channel number
 * both when the file is sized and when it is filled. A failure while saving ends with the new file
 * deleted and an error code for the caller.
 */
#include "Orsel2/BalansGarm.h"

#include "archive/AgregatLevel.h"
#include "archive/DBLevel.h"
#include "archive/ZamerFile.h"
#include "archive/ZamerLevels.h"
#include "core/Log.h"
#include "platform/DateTime.h"
#include "signal/PolarVector.h"
#include "signal/Preobr.h"

#include <QFile>
#include <algorithm>
#include <cmath>
#include <limits>
#include <spdlog/logger.h>

namespace {

// A header field that holds a whole count or frequency: rounded, never below 0.
std::uint32_t RoundedField(double x)
{
    // An infinite value is caught here as well, so it gives 0 and not the maximum.
    if (!std::isfinite(x) || x <= 0)
        return 0;
    // Tested before the cast, because converting a double beyond the target's range is undefined
    // in C++.
    if (x >= double(std::numeric_limits<std::uint32_t>::max()))
        return std::numeric_limits<std::uint32_t>::max();
    return std::uint32_t(std::nearbyint(x));
}

// The phase response of the measuring channel at the harmonics of f, as the Fourier sums of a
// direction level take it off; the converted copy is no direction level and has none of its own.
void CorrectByCalibration(TDBLevel *source, double f, TGarmLine &line)
{
    // A null source also gives null here, so without a source the phases stay uncorrected.
    auto *napr = dynamic_cast<TNaprPreobrDBLevel *>(source);
    if (!napr)
        return;
    try {
        TPhaseCalibration table;
        if (!napr->GetPhaseCalibration(table))
            return;
        // The delay is turned into degrees as a share of its base: a Delay of 5 on a DelayBase of
        // 100 gives 18 degrees. A base of 0 or less means no delay and avoids the division.
        const float delay = table.DelayBase > 0 ? float(table.Delay) / table.DelayBase * 360.0f : 0.0f;
        for (int k = 1; k <= line.Count; ++k)
            line.Faza[std::size_t(k - 1)] = NormFazaD(InterpolateTable(&table, float(k * f)) + line.Faza[std::size_t(k - 1)] - delay);
    } catch (...) {
        // The calibration is optional: a failure is logged and the harmonics are still returned.
        LogCaught("CalcChannelGarm: phase calibration");
    }
}

}  // namespace

bool ConvertGarmChannel(TDBLevel *source, TDBLevel *copy, std::int32_t units)
{
    if (!source || !copy)
        return false;
    TSignalHeader h;
    source->GetHeader(h);
    // The signal's own type is passed as the target type, so only the units change.
    if (ConvertSignal(source, copy, h.SignalType, units))
        return true;
    ProgramLog().warn("harmonics: a signal of type {} in units {} cannot be had in units {}", h.SignalType, h.Units, units);
    // Emptied so that nothing from an earlier or broken-off conversion can be taken for the
    // result.
    copy->FreeData();
    copy->Header = TSignalHeader{};
    return false;
}

int TimeSignalGarmCount(int points, double lastX, double f)
{
    if (points < 1 || !(f > 0))
        return 0;
    // The added 1 keeps the divisor at 1 when a short record rounds to 0 turns. For 512 points, a
    // last x of 0.999 and f = 25 this is 25 + 1 = 26, and 512 / 2.56 / 26 = 7.69 gives 7
    // harmonics.
    const double revolutions = std::nearbyint(f * lastX) + 1;
    const double harmonics = std::trunc(points / 2.56 / revolutions);
    return int(std::clamp(harmonics, 0.0, double(kGarmCount)));
}

TGarmLine CalcChannelGarm(TDBLevel *copy, TDBLevel *source, double f, TGarmArray &freq)
{
    TGarmLine line;
    if (!copy || !(f > 0))
        return line;
    TSignalHeader h;
    copy->GetHeader(h);
    // The copy's header describes the data to be read, the source's header supplies the phase
    // offset. Without a source the copy's own offset is used.
    TSignalHeader s;
    (source ? source : copy)->GetHeader(s);
    const double offset = s.PhaseOffsetA;
    const double dx = h.DX;
    if (h.SignalType == stSignal) {
        int count = TimeSignalGarmCount(h.PointCount, h.XLast, f);
        TGarmArray amp{}, faza{};
        if (count > 0)
            CalcGarmAll(copy, f, count, amp, faza);
        // Must be set before CorrectByCalibration, which loops up to line.Count.
        line.Count = count;
        for (int k = 1; k <= count; ++k) {
            freq[std::size_t(k - 1)] = k * f;
            line.Amp[std::size_t(k - 1)] = amp[std::size_t(k - 1)];
            line.Faza[std::size_t(k - 1)] = faza[std::size_t(k - 1)];
        }
        CorrectByCalibration(source, f, line);
        for (int k = 1; k <= count; ++k)
            line.Faza[std::size_t(k - 1)] = NormFazaD(line.Faza[std::size_t(k - 1)] + offset);
        return line;
    }
    if (h.SignalType != stSpectr && h.SignalType != stGarm)
        return line;
    // The data stays locked while single points are read; the catch below unlocks it too, so an
    // exception cannot leave the copy locked.
    copy->LockData();
    try {
        if (h.SignalType == stSpectr) {
            // The lines of the multiples of f, as many as the spectrum's length holds.
            if (dx > 0) {
                // The same estimate as for a time signal, in spectrum lines: with dx = 0.5 and f =
                // 25 one harmonic takes 51 lines, so 400 lines give 7 harmonics.
                const double e = std::nearbyint(f / dx) + 1;
                const int wanted = int(std::clamp(std::trunc(h.PointCount / e), 0.0, double(kGarmCount)));
                for (int k = 1; k <= wanted; ++k) {
                    const int i = copy->IndexOfX(dx / 2, k * f);
                    // Stopping at the first harmonic without a line keeps the result an unbroken
                    // run from 1 to Count.
                    if (i < 1)
                        break;
                    freq[std::size_t(k - 1)] = k * f;
                    line.Amp[std::size_t(k - 1)] = copy->GetY(i);
                    line.Faza[std::size_t(k - 1)] = NormFazaD(copy->GetPhase(i) + offset);
                    line.Count = k;
                }
            }
        } else {
            for (int i = 1; i <= h.PointCount && line.Count < kGarmCount; ++i) {
                const double x = copy->GetX(i);
                // The search waits for the next harmonic in turn: in a set with entries at f and
                // 3f only, harmonic 2 is never met and Count stays 1. Both bounds are strict, so
                // an entry exactly half a step away does not match.
                const double next = (line.Count + 1) * f;
                if (x - dx / 2 < next && next < x + dx / 2) {
                    // Here freq gets the entry's own x, where the other two branches store k f.
                    freq[std::size_t(line.Count)] = x;
                    line.Amp[std::size_t(line.Count)] = copy->GetY(i);
                    line.Faza[std::size_t(line.Count)] = NormFazaD(copy->GetPhase(i) + offset);
                    ++line.Count;
                }
            }
        }
    } catch (...) {
        copy->UnlockData();
        throw;
    }
    copy->UnlockData();
    return line;
}

int HighestGarm(const std::vector<TGarmLine> &lines)
{
    int h = 0;
    // Each line is scanned from the top down to the highest harmonic found so far, so later lines
    // can only raise h. The whole array is looked at, whatever the line's Count.
    for (const TGarmLine &l : lines)
        for (int k = kGarmCount; k > h; --k)
            if (l.Amp[std::size_t(k - 1)] != 0) {
                h = k;
                break;
            }
    return h;
}

int GarmChannelOf(TAgregatDBLevel *agregat, int point, int direction)
{
    if (agregat && agregat->NameSet) {
        // The first channel bound to the pair wins.
        for (int c = 1; c <= agregat->GetChannelCount(); ++c) {
            int p = 0, d = 0;
            if (agregat->ChannelToPointDir(c, p, d) && p == point && d == direction)
                return c;
        }
    }
    // Also reached when the naming table has no such pair. Point 2, direction 3 gives 3 * 1 + 3 =
    // 6.
    return 3 * (point - 1) + direction;
}

TZamerDBLevel *SaveGarmZamer(TAgregatDBLevel *agregat, const TGarmZamer &z, TGarmSaveError *error)
{
    auto fail = [error](TGarmSaveError e) -> TZamerDBLevel * {
        if (error)
            *error = e;
        return nullptr;
    };
    if (error)
        *error = TGarmSaveError::None;
    // H is limited to the length of the amplitude and phase arrays, which are indexed up to H - 1
    // below. The negated comparison also refuses a frequency that is not a number.
    if (!agregat || z.H < 1 || z.H > kGarmCount || !(z.F > 0))
        return fail(TGarmSaveError::CantWrite);
    agregat->EnsureChildren();
    // Three channels per measuring point; more only when a protocol point lies beyond the unit's.
    int channels = 3 * agregat->GetPointCount();
    for (const auto &[pt, d] : z.PointDirs)
        channels = std::max(channels, GarmChannelOf(agregat, pt, d));
    QString fileName;
    std::unique_ptr<TZamerFile> file = CreateNewZamer(agregat->DiskPath(), QLatin1Char('M'), NowDateTime(),
                                                      std::uint8_t(std::clamp(channels, 0, 255)), fileName);
    if (!file)
        return fail(TGarmSaveError::CantCreate);
    // Set only after Release has returned, so an exception from any earlier step leads to the
    // removal below.
    bool written = false;
    try {
        file->Hold();
        TZamerParams params = file->GetParams();
        params.TypeMask = stGarm;
        params.PassportMask = 1;
        params.Volume = 0;
        params.SyncMask = 4;
        params.UnitsMask = std::uint32_t(z.Units);
        params.FMax = RoundedField(z.H * z.F);
        params.DFMax = RoundedField(z.F);
        params.Samples = std::uint32_t(z.H);
        params.TachoMask = 4;
        params.MassesMask = 1;
        params.PlanesMask = 1;
        file->SetParams(params);
        // Hz times 60 gives revolutions per minute: 25 Hz is stored as 1500.
        if (!file->SetTechParam(70, z.F * 60))
            throw EFailOpenFile(QStringLiteral("the rotation speed could not be stored"));
        TZamerInfo info = file->GetInfo();
        info.UnboundCount = 0;
        info.Note = z.Info.left(TZamerInfo::NoteSize - 1);
        file->SetInfo(info);
        const TZamerTitle title = file->GetTitle();
        // The shorter of the two lists decides, so a pair without a line, or a line without a
        // pair, is not written.
        for (std::size_t row = 0; row < z.PointDirs.size() && row < z.Lines.size(); ++row) {
            const TGarmLine &line = z.Lines[row];
            const int c = GarmChannelOf(agregat, z.PointDirs[row].first, z.PointDirs[row].second);
            double sum = 0, peak = 0;
            std::vector<double> points;
            for (int k = 1; k <= z.H; ++k) {
                const double a = line.Amp[std::size_t(k - 1)];
                // A sine of amplitude a has the mean square a² / 2. Amplitudes 3 and 4 give 4.5 +
                // 8 = 12.5, so Skz becomes 3.54, while Peak is the larger single amplitude, 4.
                sum += a * a / 2;
                peak = std::max(peak, a);
                // Four doubles per harmonic: frequency, amplitude, phase and a zero. Five
                // harmonics make 20 doubles, 160 bytes.
                points.insert(points.end(), {k * z.F, a, line.Faza[std::size_t(k - 1)], 0.0});
            }
            TZamerChannelHeader h;
            file->GetChannelHeader(c, h);
            h.Used = 1;
            h.Date = title.Date;
            h.Time = title.Time;
            h.Skz = std::sqrt(sum);
            h.Peak = peak != 0 ? peak : 0.001;
            h.PhaseOffsetA = z.BeginFaza;
            h.XFirst = 0;
            h.XLast = (z.H + 1) * z.F;
            // A step of one rotation frequency puts the entries at F, 2F and so on, where
            // CalcChannelGarm finds them within half a step.
            h.DX = z.F;
            h.Flags = 2;
            h.SignalType = stGarm;
            h.Units = z.Units;
            h.PointCount = z.H;
            h.Scale = 0;
            file->SetChannelHeader(c, h);
            // A negative result is turned into an exception so that it takes the same clean-up
            // path as the other failures.
            if (file->WriteSamples(c, points.data(), std::int32_t(points.size() * sizeof(double))) < 0)
                throw EFailOpenFile(QStringLiteral("the harmonics of channel %1 could not be written").arg(c));
        }
        file->Release();
        written = true;
    } catch (...) {
        LogCaught(("SaveGarmZamer " + fileName).toStdString());
    }
    // The file object must be gone before the file is deleted or added to the tree by name.
    file.reset();
    if (!written) {
        // Our own file, made above: a half-written measurement would lie in the archive as a damaged one.
        QFile::remove(fileName);
        return fail(TGarmSaveError::CantWrite);
    }
    TZamerDBLevel *level = AddNewZamerLevel(agregat, fileName);
    if (!level) {
        // Not in the tree, so not saved as far as the user can see: no file left behind either.
        QFile::remove(fileName);
        return fail(TGarmSaveError::CantWrite);
    }
    return level;
}
