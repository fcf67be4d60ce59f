// Loading the diagnosis object from a measurement level: the passport's points and shafts, the
// harmonic velocity spectra of every point and direction, the common line table and the speeds.
#include "diagnosis/AgregatDiag.h"

#include "NewPsp/PspFile.h"
#include "archive/LevelLife.h"
#include "archive/AgregatLevel.h"
#include "archive/ArchiveFiles.h"
#include "archive/ZamerLevels.h"
#include "core/Log.h"
#include "core/ResText.h"
#include "platform/DialogSeam.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <spdlog/logger.h>
#include <stdexcept>

namespace {

// A passport or measurement beyond what one diagnosis holds; the text says what, for the user.
struct TDiagLimit {
    QString Text;
};

// A harmonic level made for the diagnosis, locked while it is held and released with it.
struct TLevelRelease {
    void operator()(TDBLevel *level) const
    {
        level->UnlockData();
        delete level;
    }
};
using THeldLevel = std::unique_ptr<TDBLevel, TLevelRelease>;

struct TLineEntry {
    double Freq;  // the mean of the lines merged into it
    int Count;
};

// The common line list while spectra are added: a line within `tolerance` of an entry joins the
// first such entry of the list; otherwise it is inserted before the first entry above it, or
// appended. While the entries ascend (they stop to when a merge moves a mean past a neighbour) the
// entries the walk would pass over are skipped by bisection.
class TLineList {
public:
    void Add(double x, double tolerance)
    {
        std::size_t i = 0;
        const bool skip = ascending_ && tolerance >= 0;
        if (skip)
            i = std::size_t(std::partition_point(list_.begin(), list_.end(),
                                                 [&](const TLineEntry &e) { return !(std::fabs(e.Freq - x) <= tolerance) && !(x < e.Freq); }) -
                            list_.begin());
        for (; i < list_.size(); ++i) {
            TLineEntry &e = list_[i];
            if (std::fabs(e.Freq - x) <= tolerance) {
                e.Freq = (x + e.Count * e.Freq) / (e.Count + 1);
                ++e.Count;
                if ((i > 0 && list_[i - 1].Freq > e.Freq) || (i + 1 < list_.size() && e.Freq > list_[i + 1].Freq))
                    ascending_ = false;
                return;
            }
            if (x > e.Freq && i + 1 == list_.size()) {
                Insert(i + 1, x);
                return;
            }
            if (x < e.Freq) {
                Insert(i, x);
                return;
            }
        }
        // An empty list takes the line; so does the end of one whose every entry the bisection
        // passed over (the walk would have appended it at the last entry).
        if (list_.empty() || (skip && x > list_.back().Freq))
            Insert(list_.size(), x);
    }
    // The means in ascending order (equal ones keep their order).
    std::vector<double> Sorted() const
    {
        std::vector<TLineEntry> sorted = list_;
        std::stable_sort(sorted.begin(), sorted.end(), [](const TLineEntry &a, const TLineEntry &b) { return a.Freq < b.Freq; });
        std::vector<double> freqs;
        freqs.reserve(sorted.size());
        for (const TLineEntry &e : sorted)
            freqs.push_back(e.Freq);
        return freqs;
    }
    int Size() const { return int(list_.size()); }

private:
    void Insert(std::size_t at, double x)
    {
        if (list_.size() >= std::size_t(kDiagMaxLines))
            throw TDiagLimit{FormatResText(11606, {kDiagMaxLines})};
        list_.insert(list_.begin() + std::ptrdiff_t(at), TLineEntry{x, 1});
    }
    std::vector<TLineEntry> list_;
    bool ascending_ = true;
};

// One harmonic spectrum as the loader reads it.
struct TSpectrum {
    THeldLevel Level;
    std::vector<double> X, Y, Phase, Weight;
};

}  // namespace

bool AskShaftSpeeds(std::array<double, 3> &estimate, const std::array<double, 3> &current, int shaftCount, const QString &caption)
{
    const int count = std::clamp(shaftCount, 1, kDiagSpeedShafts);
    TDialogRequest request{QString::fromLatin1(kShaftSpeedDlgName), {}};
    request.Fields.insert(QStringLiteral("Caption"), caption);
    request.Fields.insert(QStringLiteral("ShaftCount"), count);
    for (int s = 1; s <= 3; ++s)
        request.Fields.insert(QStringLiteral("Hz%1").arg(s), s <= count ? current[std::size_t(s - 1)] : 0.0);
    if (RunDialog(request) != mrOk)
        return false;
    for (int s = 1; s <= count; ++s)
        estimate[std::size_t(s - 1)] = request.Fields.value(QStringLiteral("Hz%1").arg(s)).toDouble();
    return true;
}

bool TAgregatDiag::Init(TZamerDBLevel *zamer, std::array<double, 3> speeds)
{
    Done();
    PspFileName.clear();
    LimitError.clear();
    auto fail = [this](const std::string &why) {
        ProgramLog().warn("diagnosis: {}", why);
        Done();
        return false;
    };
    auto beyond = [&](const QString &what) {
        LimitError = what;
        return fail(what.toStdString());
    };
    try {
        auto *agregat = zamer ? dynamic_cast<TAgregatDBLevel *>(zamer->GetAncestor(7)) : nullptr;
        if (!agregat || !agregat->Passport)
            return fail("the measurement has no machine passport");
        PspFileName = agregat->Passport->DiskPath();
        std::optional<psp::TPspFile> psp = OpenPspFile(PspFileName);
        if (!psp)
            return false;

        // Points, shafts and their passport data.
        const TPspItem points = ReadPspItem(*psp, 23);
        const int pointCount = points.Present() ? points.Word(0) : 0;
        if (pointCount == 0)
            return fail("the passport names no diagnosis point");
        const TPspItem shafts = ReadPspItem(*psp, 10);
        const int shaftCount = shafts.Present() ? shafts.Word(0) : 1;
        if (pointCount > kDiagMaxPoints)
            return beyond(FormatResText(11603, {pointCount, kDiagMaxPoints}));
        if (shaftCount > kDiagMaxShafts)
            return beyond(FormatResText(11604, {shaftCount, kDiagMaxShafts}));
        if (shaftCount < 1)
            return fail("the passport declares no shaft");
        if (!Allocate(pointCount, shaftCount, 0))
            return false;
        const TPspItem measuring = ReadPspItem(*psp, 20), pointNo = ReadPspItem(*psp, 24), pointShaft = ReadPspItem(*psp, 25);
        const bool mapped = measuring.Present() && measuring.Word(0) != PointCount && pointNo.Present();
        for (int p = 1; p <= PointCount; ++p) {
            PointNo[p] = mapped ? pointNo[2 * (p - 1) + 1] : std::uint8_t(p);
            // A shaft the machine does not have puts the point on no shaft.
            const int s = ShaftCount < 2 || !pointShaft.Present() ? 1 : pointShaft[2 * (p - 1) + 1];
            PointShaft[p] = std::uint8_t(s <= ShaftCount ? s : 0);
            PointNorm[p] = ReadPspItem(*psp, 200 + p).Real(12);
        }
        const TPspItem rpm = ReadPspItem(*psp, 3);
        for (int s = 1; s <= ShaftCount; ++s)
            ShaftFreq[s] = rpm.Real(6 * (s - 1)) / 60;

        // The spectra, the speed estimates near each shaft's speed and the common lines.
        std::vector<double> estimateSum(std::size_t(ShaftCount), 0.0);
        std::vector<int> estimateCount(std::size_t(ShaftCount), 0);
        std::vector<TSpectrum> spectra(std::size_t(PointCount) * 3);
        TLineList lines;
        const QString caption = zamer->GetLevelText(0);
        TLevelLife life(zamer);
        // The directions' samples and the speeds come from one read of the measurement file.
        TZamerReadScope read(zamer);
        bool measuredSpeeds = false;
        int found = 0;
        for (int p = 1; p <= PointCount; ++p)
            for (int d = 1; d <= 3; ++d) {
                TNaprPreobrDBLevel *napr = PointNo[p] != 0 ? zamer->FindNapr(PointNo[p], d) : nullptr;
                if (!napr || napr->Header.PointCount <= 0)
                    continue;
                TPreobrParams request;
                request.Kind = 1;
                request.TargetType = stGarm;
                request.TargetUnits = euVelocity;
                TDBLevel *made = napr->MakePreobr(request);
                if (!life.Alive()) {
                    delete made;
                    return fail("the measurement was deleted while its spectra were made");
                }
                if (!made) {
                    BandWeight(p, d) = 0.0001;
                    DirRms(p, d) = 0.0001;
                    continue;
                }
                made->LockData();
                TSpectrum &sp = spectra[std::size_t((p - 1) * 3 + d - 1)];
                sp.Level.reset(made);
                TSignalHeader h;
                made->GetHeader(h);
                const double dF = h.DX;
                FreqStep(p, d) = dF;
                DirPeak(p, d) = h.Peak;
                // The measurement's own speeds override the passport's.
                if (!measuredSpeeds) {
                    for (int s = 1; s <= ShaftCount; ++s)
                        ShaftFreq[s] = zamer->GetRotFreq(s);
                    measuredSpeeds = true;
                }
                const int n = std::max(h.PointCount, 0);
                sp.X.reserve(std::size_t(n));
                sp.Y.reserve(std::size_t(n));
                sp.Phase.reserve(std::size_t(n));
                sp.Weight.reserve(std::size_t(n));
                double sum = 0;
                for (int j = 1; j <= n; ++j) {
                    sp.X.push_back(made->GetX(j));
                    sp.Y.push_back(made->GetY(j));
                    sp.Phase.push_back(made->GetPhase(j));
                    sp.Weight.push_back(h.Peak > 0 ? sp.Y.back() / h.Peak * made->GetExtra(j) : 0.0);
                    sum += sp.Weight.back();
                }
                if (sum == 0)
                    sum = 0.0001;
                BandWeight(p, d) = sum;
                TotalWeight(p, d) = sum;
                MeanWeight += sum;
                ++found;
                DirRms(p, d) = h.Skz > 0 ? h.Skz : 0;
                DirFlags(p, d) = h.Flags;
                for (const double x : sp.X) {
                    for (int s = 1; s <= ShaftCount; ++s)
                        if (ShaftFreq[s] - dF <= x && x <= ShaftFreq[s] + dF) {
                            estimateSum[std::size_t(s - 1)] += x;
                            ++estimateCount[std::size_t(s - 1)];
                        }
                    lines.Add(x, 2 * dF);
                }
                // The working band: from the lowest shaft speed less a step to 12 times the highest
                // plus a step.
                double fmin = ShaftFreq[1], fmax = ShaftFreq[1];
                for (int s = 2; s <= ShaftCount; ++s) {
                    fmin = std::min(fmin, ShaftFreq[s]);
                    fmax = std::max(fmax, ShaftFreq[s]);
                }
                int low = 0, high = n - 1;
                while (low < n && sp.X[std::size_t(low)] < fmin - dF)
                    BandWeight(p, d) -= sp.Weight[std::size_t(low++)];
                for (; high >= low && sp.X[std::size_t(high)] > 12 * fmax + dF; --high)
                    BandWeight(p, d) -= sp.Weight[std::size_t(high)];
                // The subtractions leave a rounding residue where the band holds nothing (it can
                // be below 0, and every absent line would then outweigh a share of it): no line
                // left in the band weighs 0, and the remainder is never below 0.
                if (n > 0 && high < low)
                    BandWeight(p, d) = 0;
                BandWeight(p, d) = std::max(BandWeight(p, d), 0.0);
            }
        psp.reset();

        std::array<double, 3> estimate{};
        std::vector<double> estimates(std::size_t(ShaftCount), 0.0);
        for (int s = 1; s <= ShaftCount; ++s)
            if (const int c = estimateCount[std::size_t(s - 1)]; c > 0)
                estimates[std::size_t(s - 1)] = estimateSum[std::size_t(s - 1)] / c;
        if (found > 0)
            MeanWeight /= found;

        // The speeds: given by the caller, else confirmed by the user.
        if (speeds[0] != 0) {
            if (ShaftCount > kDiagSpeedShafts)
                return beyond(FormatResText(11605, {ShaftCount, kDiagSpeedShafts}));
            for (int s = 1; s <= ShaftCount; ++s)
                estimates[std::size_t(s - 1)] = speeds[std::size_t(s - 1)];
        } else {
            std::array<double, 3> current{};
            for (int s = 1; s <= std::min(ShaftCount, kDiagSpeedShafts); ++s) {
                estimate[std::size_t(s - 1)] = estimates[std::size_t(s - 1)];
                current[std::size_t(s - 1)] = ShaftFreq[s];
            }
            if (AskShaftSpeeds(estimate, current, ShaftCount, caption))
                for (int s = 1; s <= std::min(ShaftCount, kDiagSpeedShafts); ++s)
                    estimates[std::size_t(s - 1)] = estimate[std::size_t(s - 1)];
        }
        for (int s = 1; s <= ShaftCount; ++s)
            ShaftFreq[s] = estimates[std::size_t(s - 1)] != 0 ? estimates[std::size_t(s - 1)] : ShaftFreq[s];

        // The common line table and each spectrum's lines on it.
        const std::vector<double> freqs = lines.Sorted();
        LineCount = int(freqs.size());
        spectra_.assign(std::size_t(PointCount) * 3 * 3 * std::size_t(LineCount), 0.0);
        SetCommonLines(freqs);
        const double shaft1 = ShaftFreq[1];
        std::vector<double> at(static_cast<std::size_t>(LineCount), 0.0);
        for (int n = 1; n <= LineCount; ++n)
            at[std::size_t(n - 1)] = LineOrder(1, n) * shaft1;
        const bool ascending = shaft1 >= 0 && std::is_sorted(at.begin(), at.end());
        for (int p = 1; p <= PointCount; ++p)
            for (int d = 1; d <= 3; ++d) {
                TSpectrum &sp = spectra[std::size_t((p - 1) * 3 + d - 1)];
                if (!sp.Level)
                    continue;
                const double tolerance = 2 * FreqStep(p, d);
                for (std::size_t j = 0; j < sp.X.size(); ++j) {
                    const double x = sp.X[j];
                    auto near = [&](double f) { return std::fabs(x - f) <= tolerance; };
                    std::size_t L = 0;
                    if (ascending && tolerance >= 0) {
                        // The first line that is not below the reach; beyond it none is nearer.
                        L = std::size_t(std::partition_point(at.begin(), at.end(), [&](double f) { return !near(f) && f < x; }) - at.begin());
                        if (L < at.size() && !near(at[L]))
                            L = at.size();
                    } else {
                        while (L < at.size() && !near(at[L]))
                            ++L;
                    }
                    if (L >= at.size())
                        continue;
                    const int line = int(L) + 1;
                    SetSpec(p, d, 2, line, sp.Y[j]);
                    SetSpec(p, d, 3, line, sp.Phase[j]);
                    SetSpec(p, d, 4, line, sp.Weight[j]);
                }
                sp.Level.reset();
            }
        return true;
    } catch (const TDiagLimit &e) {
        return beyond(e.Text);
    } catch (const std::exception &e) {
        return fail(e.what());
    } catch (...) {
        LogCaught("TAgregatDiag::Init");
        Done();
        return false;
    }
}
