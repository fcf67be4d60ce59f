/*
 * Turns a measurement with a tacho channel into a run-up or run-down record: the speed of each
 * revolution, and the amplitude and phase of the first harmonic per channel. Tacho pulses become
 * fractional sample positions, neighbouring positions become speeds, and the same positions, moved
 * onto each channel's own samples, bound the stretch that is analysed. Revolutions that do not fit
 * a steady change of speed are marked with amplitude -1 instead of being removed, so the arrays
 * keep one length. Phases are unwrapped after that marking, because it decides which ones count.
 * The record is built in memory, written whole, and then added to the unit's tree.
 */
#include "Razgon/RazgonConvert.h"

#include "Razgon/RazgonLevel.h"
#include "archive/AgregatLevel.h"
#include "archive/FailOpenFile.h"
#include "archive/ZamerFile.h"
#include "archive/ZamerLevels.h"
#include "core/Helpers.h"
#include "core/Log.h"
#include "platform/WholeFile.h"
#include "signal/Garm.h"

#include <QFile>
#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <spdlog/logger.h>

namespace {

// The clamp comes before the cast, since converting a double outside int's range is undefined.
// Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int RoundEven(double v) { return std::isfinite(v) ? int(std::nearbyint(std::clamp(v, -2e9, 2e9))) : 0; }

// Both ends are excluded, and a NaN speed fails the test as well.
bool InWindow(double r) { return r > RazgonMinSpeed && r < RazgonMaxSpeed; }

// The trigger state of the crossing detector.
struct TLevels {
    int Trigger = 0, Rearm = 0, Mark = 0;
};

// Trigger and rearm levels from the span of the samples around p (1-based).
void EstimateMarkLevels(std::span<const std::int16_t> s, int p, TLevels &l)
{
    // The caller has to pass a non-empty span with p inside it, or lo and hi would keep their
    // starting values.
    const int n = int(s.size());
    std::int64_t lo = INT_MAX, hi = INT_MIN;
    auto over = [&](int half) {
        for (int i = std::max(1, p - half); i <= std::min(p + half, n); ++i) {
            lo = std::min<std::int64_t>(lo, s[std::size_t(i - 1)]);
            hi = std::max<std::int64_t>(hi, s[std::size_t(i - 1)]);
        }
    };
    // A span under 50 counts as flat, and the search widens from 512 to 8192 samples on each side.
    // If that is flat too, Trigger becomes the maximum, which no sample of the stretch exceeds, so
    // noise there gives no pulses. Mark stays as it was, which leaves the next estimate due.
    over(512);
    if (hi - lo < 50) {
        over(8192);
        if (hi - lo < 50) {
            l.Trigger = int(std::clamp<std::int64_t>(hi, INT_MIN, INT_MAX));
            l.Rearm = int(std::clamp<std::int64_t>(lo, INT_MIN, INT_MAX));
            return;
        }
    }
    l.Mark = p;
    // Rearming lower than the trigger keeps noise on an edge from counting twice. Samples from
    // -1000 to 1000 give a trigger of 0 and a rearm level of -1000 + 600 = -400.
    l.Trigger = int((lo + hi) / 2);
    l.Rearm = int(lo + std::int64_t(std::nearbyint(0.3 * double(hi - lo))));
}

void PutI32(QByteArray &b, std::int32_t v)
{
    // The low byte goes first on a host of either byte order; PutF64 does the same with the bits
    // of the double.
    for (int i = 0; i < 4; ++i)
        b.append(char((std::uint32_t(v) >> (8 * i)) & 0xFF));
}
void PutF64(QByteArray &b, double v)
{
    const auto u = std::bit_cast<std::uint64_t>(v);
    for (int i = 0; i < 8; ++i)
        b.append(char((u >> (8 * i)) & 0xFF));
}
QByteArray Head(TDateTime moment, std::uint8_t runUp, std::int32_t channels, std::int32_t points)
{
    // The explicit length keeps the zero byte written in the literal and leaves out the terminator
    // the compiler adds.
    QByteArray b("MvV10\0", 6);
    PutF64(b, moment);
    b.append(char(runUp));
    PutI32(b, channels);
    PutI32(b, points);
    return b;
}

}  // namespace

std::vector<double> DetectTachoCrossings(std::span<const std::int16_t> s)
{
    std::vector<double> c;
    const int n = int(s.size());
    if (n == 0)
        return c;
    TLevels l;
    EstimateMarkLevels(s, 1, l);
    // A record that begins inside a pulse must first fall below the rearm level, so that partial
    // pulse is not taken for a crossing.
    bool triggered = s[0] > l.Trigger;
    int cur = s[0];
    bool first = true;
    for (int p = 1; p <= n; ++p) {
        const int prev = cur;
        cur = s[std::size_t(p - 1)];
        if (triggered) {
            if (cur < l.Rearm)
                triggered = false;
            continue;
        }
        if (cur <= l.Trigger)
            continue;
        triggered = true;
        // Finds where the straight line between two samples meets the trigger, as a 1-based
        // position. With -100 at sample 9, 300 at sample 10 and a trigger of 0, it is 10 - 300/400
        // = 9.25.
        const long double x = cur == prev ? (long double)p : p - (long double)(cur - l.Trigger) / (long double)(cur - prev);
        // The first crossing found is not stored, so eight crossings give seven positions.
        if (first) {
            first = false;
            continue;
        }
        if (int(c.size()) == RazgonMaxCrossings)
            break;
        c.push_back(double(float(x)));
        // The levels follow a drifting signal, but at most once per 200 samples and only at a
        // stored crossing, after its position was worked out with the old trigger.
        if (p - l.Mark > 200)
            EstimateMarkLevels(s, p, l);
    }
    return c;
}

void MarkSpeedOutliers(std::vector<double> &r)
{
    const int n = int(r.size());
    // Each speed is compared with the mean of the next three, so the last three go unchecked. For
    // positive speeds the test catches only values over three times that mean: before 100, 100,
    // 100 a speed of 310 becomes 0 and 290 stays. Looking forward only, it never reads a value it
    // has already zeroed.
    for (int j = 0; j <= n - 4; ++j) {
        const double m = (r[std::size_t(j + 1)] + r[std::size_t(j + 2)] + r[std::size_t(j + 3)]) / 3;
        if (m == 0 || std::fabs(m - r[std::size_t(j)]) / m > 2)
            r[std::size_t(j)] = 0;
    }
}

void DropInvalidRevolutions(const std::vector<double> &r, std::vector<double> &a, std::vector<double> &ph)
{
    const int n = int(r.size());
    int i = 0;
    while (i <= n - 1 && !InWindow(r[std::size_t(i)]))
        a[std::size_t(i++)] = -1;
    if (i > n - 1)
        return;
    int k = n - 1;
    while (k > i && !InWindow(r[std::size_t(k)]))
        a[std::size_t(k--)] = -1;
    // Sums of three neighbours; fewer than three revolutions left reuse the ends, never reading past them.
    auto at = [&](int x) { return r[std::size_t(std::clamp(x, i, k))]; };
    // Decides between rising (1) and falling (-1) speed from the three speeds at each end of what
    // the window left.
    const int d = at(k) + at(k - 1) + at(k - 2) >= at(i) + at(i + 1) + at(i + 2) ? 1 : -1;
    double last = r[std::size_t(i)];
    for (int j = i + 1; j <= k; ++j) {
        if (!(a[std::size_t(j)] > 0))
            continue;
        const double dr = r[std::size_t(j)] - last;
        // Keeps a revolution only if its speed has moved more than 10 in the main direction since
        // the last one kept. In a run-up of 1000, 1005, 1012, 1008, 1025 the kept ones are 1000,
        // 1012 and 1025.
        if (d * dr > 0 && InWindow(r[std::size_t(j)]) && std::fabs(dr) > 10) {
            last = r[std::size_t(j)];
        } else {
            a[std::size_t(j)] = -1;
            ph[std::size_t(j)] = 0;
        }
    }
}

void UnwrapPhases(const std::vector<double> &a, std::vector<double> &ph)
{
    bool started = false;
    double prev = 0;
    for (std::size_t j = 0; j < a.size(); ++j) {
        if (!(a[j] >= 0))
            continue;
        if (started) {
            // Whole turns are added until the step from the last kept phase is at most 180
            // degrees: 170, -175, -170 becomes 170, 185, 190. Loops are needed because prev may
            // already be several turns away. Marked revolutions neither change nor move prev.
            while (ph[j] - prev > 180)
                ph[j] -= 360;
            while (ph[j] - prev < -180)
                ph[j] += 360;
        }
        started = true;
        prev = ph[j];
    }
}

bool ZamerToRazgonVibeg(TDBLevel *level)
{
    auto *zamer = dynamic_cast<TZamerDBLevel *>(level);
    auto *agregat = zamer ? dynamic_cast<TAgregatDBLevel *>(zamer->GetAncestor(7)) : nullptr;
    if (!zamer || !agregat)
        return false;
    std::unique_ptr<TZamerFile> file;
    try {
        file = std::make_unique<TZamerFile>(zamer->DiskPath());
    } catch (...) {
        LogCaught("ZamerToRazgonVibeg: the measurement file");
        ShowMsgDlg(QString::fromUtf8("Ошибка при открытии файла замера !"), mtError, mbOK);
        return false;
    }
    QString path;
    try {
        const TZamerInfo info = file->GetInfo();
        // The tacho is taken to be the first unbound channel, numbered right after the bound ones:
        // 12 channels with 2 unbound give 11. With none unbound the number would lie past the last
        // channel, so its header is not read.
        const int tacho = info.ChannelCount - info.UnboundCount + 1;
        TZamerChannelHeader th;
        if (info.UnboundCount >= 1)
            file->GetChannelHeader(tacho, th);
        if (info.UnboundCount < 1 || th.Used == 0) {
            ShowMsgDlg(QString::fromUtf8("Замер записан без отметчика !"), mtError, mbOK);
            return false;
        }
        path = agregat->MakeDatedFileNameFor(QStringLiteral(".VIB"), QDate::currentDate());
        if (path.isEmpty()) {
            ShowMsgDlg(QString::fromUtf8("Ошибка при создании файла Разгон-Выбег"), mtError, mbOK);
            return false;
        }
        std::vector<double> c;
        {
            QByteArray raw;
            const std::int32_t bytes = file->ReadSamplesRaw(tacho, raw);
            // Limited by both the reported byte count and the buffer's real size, and an odd last
            // byte is dropped, so the loop below stays inside raw.
            const int count = bytes > 0 ? int(std::min<qsizetype>(bytes, raw.size()) / 2) : 0;
            std::vector<std::int16_t> s(static_cast<std::size_t>(count));
            for (int i = 0; i < count; ++i)
                s[std::size_t(i)] = std::int16_t(std::uint8_t(raw[2 * i]) | (std::uint8_t(raw[2 * i + 1]) << 8));
            c = DetectTachoCrossings(s);
        }
        // Seven positions leave four revolutions, the fewest for which MarkSpeedOutliers makes a
        // comparison.
        if (c.size() < 7) {
            ProgramLog().info("run-up conversion of {}: {} tacho pulses stored, too few", zamer->DiskPath().toStdString(), c.size());
            return false;
        }
        // C[k] of the detector's 1-based numbering.
        auto C = [&](int k) { return c[std::size_t(k - 1)]; };
        const int count = int(c.size()), n = count - 3;
        const double dt = th.DX;
        // The record is made in memory: its head counts the channels written after it.
        const std::uint8_t runUp = (C(count) - C(count - 1)) < (C(3) - C(2)) ? 1 : 0;
        const TDateTime moment = zamer->GetDateTime();
        QByteArray rest;
        QByteArray body;
        PutI32(body, 0);
        std::vector<double> r(static_cast<std::size_t>(n)), t(static_cast<std::size_t>(n));
        for (int j = 0; j < n; ++j) {
            // Revolution j runs from pulse j+3 to pulse j+4. With DX 0.001 s and pulses 40 samples
            // apart it lasts 0.04 s, which is 1500 rpm. Its time, taken at its end, is kept in
            // days.
            r[std::size_t(j)] = 60 / ((C(j + 4) - C(j + 3)) * dt);
            t[std::size_t(j)] = C(j + 4) * dt / 24 / 60 / 60;
        }
        for (double v : r)
            PutF64(body, v);
        for (double v : t)
            PutF64(body, v);
        rest += body;
        // Runs after the speeds were put into the record, so the zeroes steer only the marking of
        // amplitudes and the stored speeds stay as measured.
        MarkSpeedOutliers(r);

        zamer->EnsureChildren();
        int written = 0;
        bool usable = false;
        std::vector<double> a(static_cast<std::size_t>(n)), ph(static_cast<std::size_t>(n));
        for (int ch = 1; ch <= agregat->GetChannelCount(); ++ch) {
            TDBLevel *napr = zamer->FindNaprByChannel(ch);
            if (!napr || napr->GetLevel() < 10)
                continue;
            napr->LockData();
            const double dx = napr->Header.DX;
            // A revolution is a stretch of time: the tacho's sample positions are brought onto this
            // channel's own samples (its rate and its start may differ from the tacho's).
            const double scale = dx > 0 ? dt / dx : 1;
            const double shift = dx > 0 ? (th.XFirst - napr->Header.XFirst) / dx : 0;
            // The 1 is taken off and put back because positions are 1-based. If the tacho runs at
            // 0.001 s, the channel at 0.0005 s and the tacho starts 0.01 s later, scale is 2 and
            // shift 20, so position 101 becomes 1 + 200 + 20 = 221.
            auto onChannel = [&](double tachoPosition) { return 1 + (tachoPosition - 1) * scale + shift; };
            for (int j = 0; j < n; ++j) {
                const double from = onChannel(C(j + 3)), to = onChannel(C(j + 4));
                const double p = to - from;
                // Written as !(p > 0) so that a NaN length is rejected too. The end may lie one
                // past the last sample, but no further.
                if (p >= 8192 || !(p > 0) || to > napr->Header.PointCount + 1) {
                    a[std::size_t(j)] = -1;
                    ph[std::size_t(j)] = 0;
                    continue;
                }
                // The rotation frequency in Hz: 80 samples of 0.0005 s give 25.
                const float f = float((1 / p) / dx);
                int harmonics = 1;
                TGarmArray amps{}, phases{};
                CalcGarm(napr, RoundEven(from), RoundEven(to), f, harmonics, amps, phases);
                a[std::size_t(j)] = amps[0];
                ph[std::size_t(j)] = phases[0];
            }
            napr->UnlockData();
            // The speeds are only read here, so all channels are judged by the same ones, while a
            // and ph are refilled for each channel.
            DropInvalidRevolutions(r, a, ph);
            UnwrapPhases(a, ph);
            // Counts a channel even if all its revolutions were marked; the leading block of
            // speeds and times is not counted.
            ++written;
            body.clear();
            PutI32(body, ch);
            PutI32(body, ch);
            for (int u = 0; u < 3; ++u)
                PutI32(body, napr->Header.Units);
            PutF64(body, 0);
            PutF64(body, 0);
            for (double v : a)
                PutF64(body, v);
            for (double v : ph)
                PutF64(body, v);
            rest += body;
            usable = usable || std::any_of(a.begin(), a.end(), [](double v) { return v >= 0; });
        }
        if (!usable) {
            ShowMsgDlg(QString::fromUtf8("Нет подходящих для преобразования сигналов в файле замера"), mtError, mbOK);
            return false;
        }
        if (QString why; !WriteFileWhole(path, Head(moment, runUp, written, n) + rest, &why)) {
            ProgramLog().error("run-up conversion: {} not written: {}", path.toStdString(), why.toStdString());
            ShowMsgDlg(QString::fromUtf8("Ошибка при создании файла Разгон-Выбег: ") + why, mtError, mbOK);
            return false;
        }
    } catch (...) {
        LogCaught("ZamerToRazgonVibeg");
        return false;
    }
    file.reset();
    // The record is on disk; its level is added when it can be made, else it shows at the next reload.
    TDBLevel *made = nullptr;
    try {
        made = new TRazgonVibegDBLevel(agregat, path);
    } catch (...) {
        LogCaught("ZamerToRazgonVibeg: the record level");
        return false;
    }
    // A negative result means the tree did not take the level, so it is deleted here. The written
    // record stays on disk although the function returns false.
    if (agregat->AddChild(made) < 0) {
        delete made;
        return false;
    }
    return true;
}
