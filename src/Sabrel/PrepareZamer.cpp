/*
 * Loads one measuring point from a measurement file into the work record, after the operator has
 * confirmed the shaft speed and the bearing is settled. File-wide checks come first, then the
 * dialogs, then the three channels of the point, which are collected in temporary slots. The
 * signal buffers, sample range, interval, shaft frequency and time of the record are set only at
 * the end, so a failure before that leaves them alone. The speed and bearing brand, however, go
 * back into the file as soon as they are known, and the brand and remark in memory change then
 * too.
 */
#include "Sabrel/PrepareZamer.h"

#include "Sabrel/BearingCatalogue.h"
#include "Sabrel/BearingPass.h"
#include "Sabrel/DiagVars.h"
#include "archive/ZamerFile.h"
#include "core/Helpers.h"
#include "core/Log.h"

#include <spdlog/spdlog.h>
#include "core/ResText.h"
#include "core/ShortNumbers.h"
#include "platform/DialogSeam.h"

#include <QDate>
#include <QTime>
#include <algorithm>
#include <cmath>
#include <memory>

void PutSample(double *block, std::int32_t index, double value) { block[index] = value; }
double GetSample(const double *block, std::int32_t index) { return block[index]; }

namespace {

// Compared with DFMax in thousandths of a hertz: 3000 is the 3.0 Hz of the warning text, and
// exactly 3000 still passes without it.
constexpr std::uint32_t kResolutionLimitMHz = 3000;
constexpr std::uint32_t kRangeLimitHz = 3000;
constexpr std::int16_t kSpeedParam = 70;
constexpr std::uint32_t kMinSamples = 400;

// What one slot received: the direction's own length and sampling interval.
struct TSlot {
    bool Loaded = false;
    std::int32_t Count = 0;
    double Dt = 0;
    int Direction = 0;
};

// Takes the busy cursor away before the message box opens, as the box waits for the operator.
void Fail(int text)
{
    DiagCursor(false);
    ShowMsgDlg(LoadResText(text), mtError, mbOK);
}

// A write back into the measurement that the system refuses is logged; the diagnosis goes on.
template <typename F>
void WriteBack(const char *what, F &&write)
{
    try {
        write();
    } catch (const std::exception &e) {
        ProgramLog().warn("bearing diagnosis: {} not written back into the measurement: {}", what, e.what());
    }
}

// Tries the directory of the brand first and asks the operator only when that yields no readable
// bearing. The grid rows are loaded here just to find out whether there is a list to choose from.
// On success the caller reads the bearing from CurPodsh, not from a return value.
bool SettleBearing(const QString &brand)
{
    const QString dir = FindPodshDir(brand);
    if (!dir.isEmpty() && ReadMarkInf(dir))
        return true;
    TPodshRows rows;
    if (!LoadPodshGrid(rows)) {
        Fail(7503);
        return false;
    }
    DiagCursor(false);
    TDialogRequest r{QString::fromLatin1(kPodshChooseName), {}};
    r.Fields[QStringLiteral("Marka")] = brand;
    const bool chosen = RunDialog(r) == mrOk;
    DiagCursor(true);
    return chosen;
}

}  // namespace

bool PrepareZamer(const QString &path, int pointNo)
{
    if (!DiagVars) {
        ProgramLog().warn("PrepareZamer: no work record");
        return false;
    }
    TACPVars &v = *DiagVars;
    // Blocks from an earlier measurement are dropped before the file is opened, so they are gone
    // even if this call fails.
    for (auto &b : v.ZamerRec.DirBuf2)
        b.reset();
    DiagCursor(true);

    std::unique_ptr<TZamerFile> file;
    try {
        file = std::make_unique<TZamerFile>(path);
    } catch (const std::exception &e) {
        ProgramLog().warn("PrepareZamer: {}: {}", path.toStdString(), e.what());
        Fail(7501);
        return false;
    }

    try {
        const TZamerParams params = file->GetParams();
        // A first check on the whole file, with type and units tested as mask bits; each channel
        // header is compared with 2 and 4 again below, since one file can mix signals.
        if ((params.TypeMask & 2) == 0 || (params.UnitsMask & 4) == 0 || params.Samples < kMinSamples) {
            Fail(7523);
            return false;
        }
        if (params.DFMax > kResolutionLimitMHz) {
            DiagCursor(false);
            ShowMsgDlg(QStringLiteral("Низкое спектральное разрешение!(> 3,0 Гц) Диагностика будет недостоверной!"), mtWarning, mbOK);
        }
        if (params.FMax < kRangeLimitHz) {
            DiagCursor(false);
            ShowMsgDlg(QStringLiteral("Узкий частотный диапазон!(< 3кГц) Диагностика будет недостоверной!"), mtWarning, mbOK);
        }

        double rpm = 0;
        // A stored speed that is missing or practically zero is replaced by the record's shaft
        // frequency, so 25 Hz is offered as 1500 rpm. The operator can still change it, and
        // cancelling ends the preparation.
        if (!file->GetTechParam(kSpeedParam, rpm) || std::fabs(rpm) < 0.01)
            rpm = v.ShaftFreq * 60;
        DiagCursor(false);
        TDialogRequest speed{QString::fromLatin1(kInpOborDlgName), {}};
        speed.Fields[QStringLiteral("Rpm")] = rpm;
        if (RunDialog(speed) != mrOk)
            return false;
        rpm = speed.Fields.value(QStringLiteral("Rpm"), rpm).toDouble();
        WriteBack("the speed", [&] { file->SetTechParam(kSpeedParam, rpm); });
        DiagCursor(true);
        const double shaftHz = rpm / 60;

        TZamerInfo info = file->GetInfo();
        QString brand = TrimBlanks(info.Bearing);
        // The brand stored in the measurement has priority; the one in the work record only fills
        // a blank.
        if (brand.isEmpty())
            brand = v.Work.Marka.left(15);
        if (!SettleBearing(brand))
            return false;
        const QString chosen = TrimBlanks(CurPodsh.Marka);
        // A blank name in CurPodsh must not wipe the brand already stored in the measurement.
        if (!chosen.isEmpty()) {
            info.Bearing = chosen.left(15);
            WriteBack("the bearing brand", [&] { file->SetInfo(info); });
        }
        v.Work.Marka = CurPodsh.Marka.left(15);
        v.Remark = info.Note.left(17);
        CurPodsh.Remark = v.Remark;

        std::array<TSlot, 3> loaded{};
        std::array<std::shared_ptr<TSampleBlock>, 3> temp{};
        double measTime = v.MeasDateTime;
        // Tracks the channel check: -1 while no used channel was met, 0 after a suitable one,
        // otherwise the number of the last unsuitable direction. It separates a point without
        // signals (7524) from one whose signals do not fit (7523).
        int bad = -1;
        const int channels = file->ChannelCount();
        for (int d = 1; d <= 3; ++d) {
            // Channels are numbered from 1 with three per point, so point 2 owns channels 4, 5 and
            // 6.
            const int channel = (pointNo - 1) * 3 + d;
            if (pointNo < 1 || channel > channels)
                continue;
            TZamerChannelHeader h;
            file->GetChannelHeader(channel, h);
            if (h.Used == 0)
                continue;
            // Taken before the suitability check, so even an unsuitable channel can supply the
            // time; the last used channel with a nonzero one wins.
            if (const TDateTime t = ZamerDateTime(h.Date, h.Time); t != 0)
                measTime = t;
            const bool suitable = h.SignalType == 2 && h.Units == 4;
            if (!suitable) {
                // Directions 1 and 2 both unsuitable end the load at once. If only one of them is
                // present and unsuitable, direction 3 still gets its turn.
                if (bad == 1 && d == 2) {
                    Fail(7523);
                    return false;
                }
                bad = d;
                continue;
            }
            if (bad == d)
                continue;
            bad = 0;
            const int mem = file->SamplesMemSize(channel);
            // The extra element covers a byte count that is no multiple of a double and keeps the
            // buffer non-empty when the size is 0.
            std::vector<double> scratch(size_t(std::max(mem, 0)) / sizeof(double) + 1, 0.0);
            const std::int32_t got = mem > 0 ? file->ReadSamples(channel, scratch.data(), mem) : -1;
            if (got <= 0) {
                ProgramLog().warn("PrepareZamer: {} channel {} holds no samples", path.toStdString(), channel);
                continue;
            }
            // Each buffer is sized for its own channel, which may be shorter or longer than another.
            const std::int32_t count = std::min(got, kBearingDiagMaxSamples);
            // Integer division puts directions 1 and 2 into slot 0 and direction 3 into slot 1.
            // When 1 and 2 both load, the later one replaces the earlier; slot 2 stays empty.
            const int s = d / 3;
            auto block = std::make_shared<TSampleBlock>(size_t(count), 0.0);
            // Samples are kept times 1000, the same factor that the acceleration settings
            // NulDb_M_C2 and MinAmpl_m_c2 carry once read.
            for (std::int32_t j = 0; j < count; ++j)
                PutSample(block->data(), j, scratch[size_t(j)] * 1000);
            temp[size_t(s)] = block;
            loaded[size_t(s)] = {true, count, h.DX, d};
        }
        if (bad == -1) {
            Fail(7524);
            return false;
        }
        // Present channels of which none could be loaded leave nothing to diagnose.
        if (!loaded[0].Loaded && !loaded[1].Loaded) {
            Fail(7523);
            return false;
        }

        // Length and interval come from the loaded signals: the radial one, else the axial one.
        const TSlot &lead = loaded[0].Loaded ? loaded[0] : loaded[1];
        if (loaded[0].Loaded && loaded[1].Loaded && (loaded[0].Dt != loaded[1].Dt || loaded[0].Count != loaded[1].Count))
            ProgramLog().warn("PrepareZamer: directions {} and {} differ ({} samples of {} s, {} of {} s); the first sets the pass",
                              loaded[0].Direction, loaded[1].Direction, loaded[0].Count, loaded[0].Dt, loaded[1].Count, loaded[1].Dt);
        const std::int32_t count = lead.Count;
        // All three buffers get the lead's length, because the record holds a single sample range
        // for them. With a lead of 1024 samples, a signal of 800 is followed by 224 zeros and one
        // of 2048 is cut to its first 1024; an empty slot becomes all zeros rather than a null
        // block.
        for (size_t s = 0; s < 3; ++s) {
            auto block = std::make_shared<TSampleBlock>(size_t(count), 0.0);
            if (temp[s]) {
                const std::int32_t n = std::min<std::int32_t>(count, std::int32_t(temp[s]->size()));
                for (std::int32_t j = 0; j < n; ++j)
                    PutSample(block->data(), j, GetSample(temp[s]->data(), j));
            }
            v.DirBuf[s] = block;
        }
        v.FirstSample = 0;
        // The index is inclusive, and count is at least 1 here because a slot is marked loaded
        // only after a read that returned samples.
        v.LastSample = count - 1;
        v.Dt = lead.Dt;
        v.ShaftFreq = shaftHz;
        v.MeasDateTime = measTime;
        DiagCursor(false);
        return true;
    } catch (const std::exception &e) {
        ProgramLog().warn("PrepareZamer: {}: {}", path.toStdString(), e.what());
        Fail(7501);
        return false;
    }
}
