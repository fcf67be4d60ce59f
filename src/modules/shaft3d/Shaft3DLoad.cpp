// Loading a measurement into the 3-D shaft view: the points that have both a vertical and a
// horizontal signal, the bearings chosen among them, and their signals in 16-bit counts.
#include "modules/shaft3d/Shaft3DModel.h"

#include "archive/SignalHeader.h"
#include "archive/ZamerLevels.h"
#include "core/Helpers.h"
#include "core/Log.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <spdlog/logger.h>
#include <stdexcept>

namespace shaft3d {

QString MsgTooFewPoints() { return QStringLiteral("Недостаточно точек для визуализации"); }
QString MsgTooFewQualified() { return QStringLiteral("Недостаточно точек с нужными параметрами"); }
QString MsgUnsuitable() { return QStringLiteral("Замер не подходит для просмотра"); }
QString MsgBadBinding() { return QStringLiteral("Недостаточно точек или выбран недостаточный сигнал"); }

namespace {

// A derived signal handed over locked by FindPreobr, released once when it goes.
class THeldSignal {
public:
    explicit THeldSignal(TDBLevel *level) : level_(level) {}
    ~THeldSignal()
    {
        if (level_)
            level_->UnlockData();
    }
    // A copy would unlock the same level a second time.
    THeldSignal(const THeldSignal &) = delete;
    THeldSignal &operator=(const THeldSignal &) = delete;
    TDBLevel *operator->() const { return level_; }
    explicit operator bool() const { return level_ != nullptr; }

private:
    TDBLevel *level_;
};

// The samples locked for reading.
class TDataLock {
public:
    // The level must not be null and must outlive the lock. In ReadSignal the lock is declared
    // after the THeldSignal, so it is undone first, while the level is still held.
    explicit TDataLock(TDBLevel *level) : level_(level) { level_->LockData(); }
    ~TDataLock() { level_->UnlockData(); }
    TDataLock(const TDataLock &) = delete;
    TDataLock &operator=(const TDataLock &) = delete;

private:
    TDBLevel *level_;
};

// Direction 1 is vertical; any other number is named horizontal.
const char *DirName(int direction) { return direction == 1 ? "vertical" : "horizontal"; }

// One signal of a point as counts of peak / 15000; `count` samples are read, or all of them
// (and `count` set) when it is 0. False, with the reason in the log, when it cannot be had.
bool ReadSignal(TZamerDBLevel *zamer, int point, int direction, int units, std::vector<std::int16_t> &out, double &scale, int &count,
                double &dt)
{
    TNaprPreobrDBLevel *napr = zamer->FindNapr(point, direction);
    if (!napr) {
        ProgramLog().warn("3-D shaft view: point {} has no {} signal", point, DirName(direction));
        return false;
    }
    TPreobrParams request;
    request.Kind = 1;
    request.TargetType = 2;
    request.TargetUnits = units;
    THeldSignal level(napr->FindPreobr(request));
    if (!level) {
        ProgramLog().warn("3-D shaft view: the {} signal of point {} cannot be had in units {}", DirName(direction), point, units);
        return false;
    }
    // The header is checked before any sample is read: the count sizes the buffer and the peak
    // becomes the divisor.
    const TSignalHeader &h = level->Header;
    if (h.PointCount < 1 || h.PointCount > kMaxSamples) {
        ProgramLog().warn("3-D shaft view: the {} signal of point {} has {} samples (1..{} can be shown)", DirName(direction), point,
                          h.PointCount, kMaxSamples);
        return false;
    }
    // Written as a negated test so that NaN is refused together with zero, negative and infinite
    // peaks.
    if (!(std::isfinite(h.Peak) && h.Peak > 0)) {
        ProgramLog().warn("3-D shaft view: the {} signal of point {} has no peak value ({})", DirName(direction), point, h.Peak);
        return false;
    }
    // The first signal read sets the common length and step. A shorter one later lowers the
    // length, and the longer ones read before it are cut in LoadAll. A differing step is logged
    // and the first one kept.
    if (count == 0) {
        count = h.PointCount;
        dt = h.DX;
    } else {
        if (h.PointCount < count) {
            ProgramLog().warn("3-D shaft view: the {} signal of point {} has {} samples, fewer than {}: the view uses the common length",
                              DirName(direction), point, h.PointCount, count);
            count = h.PointCount;
        }
        if (std::fabs(h.DX - dt) > 1e-9 * std::fabs(dt))
            ProgramLog().warn("3-D shaft view: the {} signal of point {} has a sample step of {} s, the view keeps {} s", DirName(direction),
                              point, h.DX, dt);
    }
    // A peak of 3.0 gives a scale of 0.0002, so a sample of 1.5 is stored as 7500. Counts of 15000
    // at the peak leave room in 16 bits for samples up to about 2.18 times the peak.
    scale = h.Peak / 15000;
    out.assign(std::size_t(count), 0);
    TDataLock lock(level.operator->());
    // GetY counts its points from 1, the vector from 0.
    for (int i = 1; i <= count; ++i) {
        const double v = std::nearbyint(level->GetY(i) / scale);
        // The negated range test catches NaN too, before a conversion to 16 bits that would be
        // undefined for it.
        if (!(v >= std::numeric_limits<std::int16_t>::min() && v <= std::numeric_limits<std::int16_t>::max())) {
            ProgramLog().warn("3-D shaft view: sample {} of the {} signal of point {} lies beyond its peak value", i, DirName(direction), point);
            return false;
        }
        out[std::size_t(i - 1)] = std::int16_t(v);
    }
    return true;
}

}  // namespace

// A bearing without a point counts as success and leaves `out` untouched. Direction 1, the
// vertical signal, goes to Y and direction 2 to X. count and dt pass from call to call, so all
// bearings end up with one common length.
bool TShaft3DModel::LoadPodshSignals(int k, int units, TLoaded &out, int &count, double &dt) const
{
    const int point = PodshPoint[std::size_t(k)];
    if (point == 0)
        return true;
    if (!ReadSignal(Zamer, point, 1, units, out.Y, out.ScaleY, count, dt))
        return false;
    return ReadSignal(Zamer, point, 2, units, out.X, out.ScaleX, count, dt);
}

// Works in two stages: all signals are read into local buffers, and the model is changed after the
// last one has succeeded. A signal that cannot be had therefore leaves the old samples, scales and
// units in place.
bool TShaft3DModel::LoadAll(int units)
{
    if (!Zamer)
        return false;
    std::array<TLoaded, 5> loaded;
    int count = 0;
    double dt = 0;
    for (int k = 1; k <= kMaxBearings; ++k)
        if (!LoadPodshSignals(k, units, loaded[std::size_t(k)], count, dt))
            return false;
    // No bearing had a point assigned, so nothing was read.
    if (count == 0)
        return false;
    for (int k = 1; k <= kMaxBearings; ++k) {
        TLoaded &l = loaded[std::size_t(k)];
        // Cuts the longer signals to the common length and fills unused bearings with zeros:
        // lengths of 4096 and 4000 both become 4000.
        l.Y.resize(std::size_t(count));
        l.X.resize(std::size_t(count));
        SigY[std::size_t(k)] = std::move(l.Y);
        SigX[std::size_t(k)] = std::move(l.X);
        ScaleY[std::size_t(k)] = l.ScaleY;
        ScaleX[std::size_t(k)] = l.ScaleX;
    }
    SampleCount = count;
    Dt = dt;
    Units = units;
    // The new record may be shorter than the old one, and Index has to stay a valid sample number.
    Index = std::clamp(Index, 1, SampleCount);
    return true;
}

// Exceptions are logged and become false. The frame is not recalculated here, so Current still
// shows the old samples until CalcFrame runs.
bool TShaft3DModel::ReloadSignals(int units)
{
    try {
        return LoadAll(units);
    } catch (...) {
        LogCaught("TShaft3DModel::ReloadSignals");
        return false;
    }
}

// Takes the bearings up to the first zero, so the points must come without gaps: 3, 5, 0, 7 uses 3
// and 5 and drops 7. At least two are needed. On failure the former points and count are restored.
bool TShaft3DModel::SetPodsh(int p1, int p2, int p3, int p4)
{
    const auto keptPoints = PodshPoint;
    const int keptCount = PodshCount;
    // Set before loading because LoadPodshSignals takes its points from this array.
    PodshPoint = {0, std::uint8_t(p1), std::uint8_t(p2), std::uint8_t(p3), std::uint8_t(p4), 0};
    int n = 0;
    while (n < kMaxBearings && PodshPoint[std::size_t(n + 1)] != 0)
        ++n;
    for (int k = n + 1; k <= kMaxBearings; ++k)
        PodshPoint[std::size_t(k)] = 0;
    bool ok = false;
    try {
        ok = n >= 2 && LoadAll(Units);
    } catch (...) {
        LogCaught("TShaft3DModel::SetPodsh");
    }
    if (!ok) {
        PodshPoint = keptPoints;
        PodshCount = keptCount;
        return false;
    }
    // The count comes first since Layout divides the picture by it. DegPerSample needs the Dt that
    // LoadAll has just stored: 20 Hz with a step of 0.0005 s gives 3.6 degrees a sample.
    PodshCount = n;
    MuftaOn = false;
    Layout(false);
    DegPerSample = 360.0 * Freq * Dt;
    Current.PodshOct = Base.PodshOct;
    Current.Tube = Base.Tube;
    // Makes both frames equal, so Previous holds no shape of the earlier bearings.
    Previous = Current;
    return true;
}

// The two expected shortages show their own message and return at once; other failures are thrown
// and end in the common message at the bottom. By then the model already carries the new
// measurement and counts, so after false it should not be drawn.
bool TShaft3DModel::LoadZamer(TZamerDBLevel *zamer, int boxWidth, int boxHeight)
{
    try {
        BoxWidth = boxWidth;
        BoxHeight = boxHeight;
        Zamer = zamer;
        Units = 1;
        // Three channels belong to one point, and a remainder is dropped: 14 channels make 4
        // points.
        PointCount = zamer ? zamer->BoundChannels / 3 : 0;
        if (PointCount <= 1) {
            ShowMsgDlg(MsgTooFewPoints(), mtError, mbOK);
            return false;
        }
        if (PointCount > kMaxPoints)
            throw std::runtime_error("more than 20 measuring points");
        PointOk.fill(1);
        PointOk[0] = 0;
        for (int p = 1; p <= PointCount; ++p)
            if (!(zamer->FindNapr(p, 1) && zamer->FindNapr(p, 2)))
                PointOk[std::size_t(p)] = 0;
        OkCount = 0;
        for (int p = 1; p <= PointCount; ++p)
            OkCount += PointOk[std::size_t(p)];
        if (OkCount <= 1) {
            ShowMsgDlg(MsgTooFewQualified(), mtError, mbOK);
            return false;
        }
        SelPoint.fill(0);
        // Takes the first usable points in order, four at most: with points 1, 3 and 4 usable,
        // SelPoint holds 1, 3, 4, 0, packed the way SetPodsh expects.
        for (int p = 1, k = 1; p <= PointCount && k <= kMaxBearings; ++p)
            if (PointOk[std::size_t(p)])
                SelPoint[std::size_t(k++)] = std::uint8_t(p);

        // These defaults have to stand before SetPodsh, which uses Freq itself and Dist through
        // Layout.
        Gain = 0.05;
        minusEnabled_ = false;
        CursorStep = 1.0;
        Index = 1;
        Pitch = 10;
        Yaw = -40;
        Dist = {0, 1000.0, 1000.0, 1000.0};
        Angle = 0;
        Freq = 20.0;
        MuftaOn = false;
        MuftaPos = 0;
        MuftaEndY1 = MuftaEndY2 = MuftaEndX1 = MuftaEndX2 = 0;
        if (!SetPodsh(SelPoint[1], SelPoint[2], SelPoint[3], SelPoint[4]))
            throw std::runtime_error("the bearings' signals cannot be loaded");
        // SetPodsh leaves the shapes undisplaced; this moves them to the first sample.
        CalcFrame(Index);
        return true;
    } catch (const std::exception &e) {
        ProgramLog().warn("3-D shaft view: the measurement cannot be shown: {}", e.what());
    } catch (...) {
        LogCaught("TShaft3DModel::LoadZamer");
    }
    ShowMsgDlg(MsgUnsuitable(), mtError, mbOK);
    return false;
}

// The entry for no point comes first, so the row number of an item equals its point number. A
// leading "!" marks a point that lacks one of its two signals.
QStringList TShaft3DModel::BindingItems() const
{
    QStringList items{QStringLiteral("нет")};
    for (int p = 1; p <= PointCount; ++p)
        items << (PointOk[std::size_t(p)] ? QStringLiteral("Точка ") : QStringLiteral("!Точка ")) + QString::number(p);
    return items;
}

// Checks the four selectors and packs the chosen points to the front, because SetPodsh stops at
// the first zero: 3, 0, 5, 0 becomes 3, 5, 0, 0. `applied` is written on success alone.
bool TShaft3DModel::CheckBinding(std::array<int, 5> sel, std::array<int, 5> &applied) const
{
    // With fewer than four usable points the surplus selectors are ignored, whatever they hold.
    if (OkCount == 3)
        sel[4] = 0;
    if (OkCount == 2)
        sel[3] = sel[4] = 0;
    int zeros = 0;
    for (int c = 1; c <= kMaxBearings; ++c) {
        const int p = sel[std::size_t(c)];
        if (p == 0)
            ++zeros;
        else if (p < 0 || p > PointCount || PointOk[std::size_t(p)] == 0)
            return false;
    }
    // Two zeros among four still leave the two bearings a shaft needs.
    if (zeros > 2)
        return false;
    applied = {0, 0, 0, 0, 0};
    for (int c = 1, k = 1; c <= kMaxBearings; ++c)
        if (sel[std::size_t(c)] != 0)
            applied[std::size_t(k++)] = sel[std::size_t(c)];
    return true;
}

}  // namespace shaft3d
