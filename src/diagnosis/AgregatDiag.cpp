/*
 * Stores the spectra of a machine's points and answers the questions diagnosis rules ask of them:
 * which line lies at a frequency, how strong it is, and how points relate in the passport.
 * Allocate sizes everything; shaft frequencies must be set before SetCommonLines, which divides
 * the shared line frequencies by them to get the orders that FreqToLine searches. Points, shafts,
 * directions and lines count from 1, and 0 means none. The passport lookups read items of a
 * separate file and check point numbers against the allocated count.
 */
#include "diagnosis/AgregatDiag.h"

#include "NewPsp/PspFile.h"
#include "core/Log.h"
#include "platform/Real48.h"

#include <algorithm>
#include <cmath>
#include <spdlog/logger.h>

// ---------------------------------------------------------------- the passport

double TPspItem::Real(int offset) const
{
    // The value takes six bytes, so the last valid offset is Size - 6; outside the range the
    // result is 0.
    if (offset < 0 || offset + 6 > Size)
        return 0;
    return Real48ToDouble(Bytes.data() + offset);
}

std::optional<psp::TPspFile> OpenPspFile(const QString &fileName)
{
    QString why;
    std::optional<psp::TPspFile> file = psp::TPspFile::LoadItems(fileName, &why);
    if (!file)
        ProgramLog().warn("diagnosis: passport {} not read: {}", fileName.toStdString(), why.toStdString());
    return file;
}

TPspItem ReadPspItem(const psp::TPspFile &file, int id)
{
    TPspItem item;
    const QByteArray bytes = file.Item(id);
    // Longer items are cut to 255 bytes. Length is the number actually copied, and the item walks
    // below stop at it.
    const int n = std::min<int>(int(bytes.size()), 255);
    std::copy_n(reinterpret_cast<const std::uint8_t *>(bytes.constData()), n, item.Bytes.begin());
    item.Length = n;
    return item;
}

// ---------------------------------------------------------------- lifecycle

TAgregatDiag::~TAgregatDiag() = default;

// Empties the object and returns its memory. With the counts at 0 the range checks of the access
// methods turn away each index.
void TAgregatDiag::Done()
{
    ShaftCount = PointCount = LineCount = 0;
    for (TDiagArray<double> *a : {&ShaftFreq, &PointNorm})
        a->Reset(0);
    PointShaft.Reset(0);
    PointNo.Reset(0);
    for (TDiagGrid<double> *g : {&FreqStep, &TotalWeight, &BandWeight, &DirRms, &DirPeak})
        g->Reset(0, 0, 1);
    DirFlags.Reset(0, 0, 1);
    Results.Reset(0, 0, kDiagFirstCode);
    Flags.Reset(0, 0, kDiagFirstRuleCode);
    MeanWeight = 0;
    freqs_ = {};
    spectra_ = {};
    for (auto &o : order_)
        o = {};
    ordersAscending_ = true;
}

bool TAgregatDiag::Allocate(int points, int shafts, int lines)
{
    // Clearing first means that refused sizes leave an empty object, not the data of the previous
    // measurement.
    Done();
    if (points < 1 || points > kDiagMaxPoints || shafts < 1 || shafts > kDiagMaxShafts || lines < 0 || lines > kDiagMaxLines) {
        ProgramLog().warn("diagnosis: {} points, {} shafts, {} lines exceed the object", points, shafts, lines);
        return false;
    }
    PointCount = points;
    ShaftCount = shafts;
    LineCount = lines;
    ShaftFreq.Reset(shafts);
    PointNorm.Reset(points);
    PointShaft.Reset(points);
    PointNo.Reset(points);
    // A fresh object is a one-shaft machine whose points are the measurement's points.
    for (int p = 1; p <= points; ++p) {
        PointShaft[p] = 1;
        PointNo[p] = std::uint8_t(p);
    }
    for (TDiagGrid<double> *g : {&FreqStep, &TotalWeight, &BandWeight, &DirRms, &DirPeak})
        g->Reset(points, 3, 1);
    DirFlags.Reset(points, 3, 1);
    Results.Reset(points, kDiagLastCode - kDiagFirstCode + 1, kDiagFirstCode);
    Flags.Reset(points, kDiagLastCode - kDiagFirstRuleCode + 1, kDiagFirstRuleCode);
    freqs_.assign(std::size_t(lines), 0.0);
    // Three directions with three stored columns (k 2 to 4) per line: 2 points with 100 lines take
    // 2 * 3 * 3 * 100 = 1800 values.
    spectra_.assign(std::size_t(points) * 3 * 3 * std::size_t(lines), 0.0);
    for (int s = 1; s <= shafts; ++s)
        order_[std::size_t(s - 1)].assign(std::size_t(lines), 0.0);
    return true;
}

// Sets the frequencies shared by all points and derives each shaft's orders. A shaft frequency of
// 25 gives the line at 50 the order 2. The orders are not updated when ShaftFreq changes, so this
// must be called again after such a change. A wrong number of lines returns false and keeps the
// old ones.
bool TAgregatDiag::SetCommonLines(const std::vector<double> &freqs)
{
    if (int(freqs.size()) != LineCount)
        return false;
    freqs_ = freqs;
    // The binary searches rely on this flag. The finiteness test is needed as well, because a NaN
    // compares false with everything and could pass for sorted.
    ordersAscending_ = std::all_of(freqs_.begin(), freqs_.end(), [](double f) { return std::isfinite(f); }) &&
                       std::is_sorted(freqs_.begin(), freqs_.end());
    for (int s = 1; s <= ShaftCount; ++s) {
        const double f = ShaftFreq[s];
        std::vector<double> &o = order_[std::size_t(s - 1)];
        // A shaft without a frequency keeps orders of 0, which avoids the division by zero.
        o.assign(std::size_t(LineCount), 0.0);
        if (f != 0)
            for (int n = 0; n < LineCount; ++n)
                o[std::size_t(n)] = freqs_[std::size_t(n)] / f;
    }
    return true;
}

double TAgregatDiag::LineOrder(int s, int n) const
{
    if (s < 1 || s > ShaftCount || n < 1 || n > LineCount)
        return 0;
    return order_[std::size_t(s - 1)][std::size_t(n - 1)];
}

// ---------------------------------------------------------------- access routines

std::size_t TAgregatDiag::SpecIndex(int p, int d, int k, int n) const
{
    // The line varies fastest, so one column of a direction lies in one run and can be walked by
    // pointer. Column k starts at 2 because the frequencies (k = 1) are kept once in freqs_. With
    // 100 lines, p 2, d 1, k 3, n 5 gives ((1 * 3 + 0) * 3 + 1) * 100 + 4 = 1004.
    return ((std::size_t(p - 1) * 3 + std::size_t(d - 1)) * 3 + std::size_t(k - 2)) * std::size_t(LineCount) + std::size_t(n - 1);
}

double TAgregatDiag::GetSpec(int p, int d, int k, int n) const
{
    if (!HoldsDirection(p, d) || k < 1 || k > 4 || n < 1 || n > LineCount)
        return 0;
    return k == 1 ? freqs_[std::size_t(n - 1)] : spectra_[SpecIndex(p, d, k, n)];
}

void TAgregatDiag::SetSpec(int p, int d, int k, int n, double value)
{
    if (HoldsDirection(p, d) && k >= 2 && k <= 4 && n >= 1 && n <= LineCount)
        spectra_[SpecIndex(p, d, k, n)] = value;
}

// Finds the first line with a non-zero amplitude whose order lies within one and a half steps of
// the target, not the nearest or strongest. For f 50, shaft 25 and a step of 1, the target is
// order 2 and lines from 48.5 to 51.5 qualify, so a non-zero line at 49 wins over one at 50.
int TAgregatDiag::FreqToLine(int p, int d, double f, int s) const
{
    const double shaft = ShaftFreq[s];
    if (f < 0 || !HoldsDirection(p, d) || shaft == 0 || LineCount == 0)
        return 0;
    const double x = f / shaft;
    const double w = FreqStep(p, d) / shaft;
    const std::vector<double> &order = order_[std::size_t(s - 1)];
    const double *amp = spectra_.data() + SpecIndex(p, d, 2, 1);
    // Without ascending orders the walk starts at the first line. The search below must keep the
    // same expression as the upper test in the loop, or rounding could make it skip a line the
    // walk would accept.
    int n = 0;
    // On ascending orders every line whose window ends below the target is passed over by the
    // walk, so the walk may start at the first line whose window reaches it.
    if (ordersAscending_ && shaft > 0 && w >= 0)
        n = int(std::partition_point(order.begin(), order.end(), [&](double o) { return x > (w / 2 + o) + w; }) - order.begin());
    for (; n < LineCount; ++n) {
        const double o = order[std::size_t(n)];
        if (!(x < (o - w / 2) - w) && !(x > (w / 2 + o) + w) && amp[n] != 0)
            return n + 1;
        // Orders more than half a step above the target end the walk, but only after the line
        // itself has been tested.
        if (x < o - w / 2)
            return 0;
    }
    return 0;
}

// Takes the largest amplitude from fc - h to fc + h, both ends included. Equal amplitudes give the
// lower line number, and a line of zero amplitude still counts when nothing stronger is in the
// window.
int TAgregatDiag::StrongestLine(int p, int d, double fc, double h) const
{
    if (!HoldsDirection(p, d) || LineCount == 0)
        return 0;
    const double *amp = spectra_.data() + SpecIndex(p, d, 2, 1);
    const double low = fc - h, high = fc + h;
    int n = 0;
    if (ordersAscending_) {
        // An empty or undefined window holds no line.
        if (!(h >= 0))
            return 0;
        n = int(std::partition_point(freqs_.begin(), freqs_.end(), [&](double f) { return f < low; }) - freqs_.begin());
    }
    int best = 0;
    for (; n < LineCount; ++n) {
        const double f = freqs_[std::size_t(n)];
        if (f > high)
            break;
        if (low <= f && (best == 0 || amp[n] > amp[best - 1]))
            best = n + 1;
    }
    return best;
}

bool TAgregatDiag::WeightShareAbove(int p, int d, double k, double q, int s) const
{
    return WeightAt(p, d, k, s) > q * BandWeight(p, d);
}

bool TAgregatDiag::AmpGreater(int pA, int dA, int pB, int dB, double kA, double kB, int s) const
{
    return AmpAt(pB, dB, kB, s) < AmpAt(pA, dA, kA, s);
}

// A missing line needs no test of its own: FreqToLine gives 0, GetSpec answers 0 for it, and the
// comparison fails. With f 100 and e 25, lines at 75, 100 and 125 must all have a positive value.
bool TAgregatDiag::HasSidebands(int p, int d, double f, double e, int s) const
{
    auto weight = [&](double at) { return GetSpec(p, d, 4, FreqToLine(p, d, at, s)); };
    return weight(f) > 0 && weight(f - e) > 0 && weight(f + e) > 0;
}

bool TAgregatDiag::PhaseClose(double a, double b)
{
    auto normalize = [](double x) {
        x = std::fmod(x, 360.0);
        if (x < 0)
            x += 360;
        // A tiny negative angle plus 360 can round to exactly 360, which is folded back to 0.
        return x >= 360 ? 0.0 : x;
    };
    const double D = std::fabs(normalize(a) - normalize(b));
    // The shorter way round the circle: 350 and 10 differ by 340, which becomes 20 and counts as
    // close.
    const double distance = D > 180 ? std::fabs(D - 360) : D;
    return distance <= 30;
}

bool TAgregatDiag::OneXDominant(int p, int s) const
{
    if (p == 0)
        return false;
    const double a1 = AmpAt(p, 1, 1, s), a2 = AmpAt(p, 2, 1, s);
    if (0.1 * PointNorm[p] > MaxDouble(a2, a1))
        return false;
    if (!(MaxDouble(BandWeight(p, 2), BandWeight(p, 1)) > BandWeight(p, 3)))
        return false;
    // With both DirRms at 10, amplitudes above 6 in both directions pass. Otherwise the first
    // needs more than 5 and the second more than 8, so 5.5 and 8.5 pass while 8.5 and 5.5 do not.
    if (a1 > 0.6 * DirRms(p, 1) && a2 > 0.6 * DirRms(p, 2))
        return true;
    if (a1 <= 0.5 * DirRms(p, 1))
        return false;
    return a2 > 0.8 * DirRms(p, 2);
}

void TAgregatDiag::HarmonicSeries(int p, int s, bool &v, bool &t, bool &a) const
{
    std::array<bool *, 3> out = {&v, &t, &a};
    for (int d = 1; d <= 3; ++d) {
        const double a1 = AmpAt(p, d, 1, s);
        const double w1 = WeightAt(p, d, 1, s);
        int count = 0;
        double sum = 0;
        for (int i = 1; i <= 12; ++i) {
            const double ai = AmpAt(p, d, i, s);
            // With a first-order amplitude of 10, orders above 1 and below 12 count, the first
            // itself included. If it is 0, none can pass.
            if (ai > 0 && 1.2 * a1 > ai && ai > 0.1 * a1) {
                ++count;
                sum += w1;
            }
        }
        *out[std::size_t(d - 1)] = count >= 5 && sum >= 0.5 * BandWeight(p, d);
    }
}

// ---------------------------------------------------------------- passport lookups

int TAgregatDiag::GetGroupMates(const psp::TPspFile &file, int p, std::vector<int> *mates) const
{
    if (mates)
        mates->clear();
    if (p < 1 || p > PointCount)
        return 0;
    // Each item begins with the first and last point of a group. The search ends at the first
    // absent item, so groups behind a gap are not seen. For bytes 3 and 5, point 4 has the mates 3
    // and 5.
    for (int id = 30; id <= 44; ++id) {
        const TPspItem item = ReadPspItem(file, id);
        if (!item.Present())
            return 0;
        const int first = item[0], last = item[1];
        if (first <= p && p <= last) {
            int count = 0;
            for (int q = std::max(first, 1); q <= std::min(last, PointCount); ++q)
                if (q != p) {
                    ++count;
                    if (mates)
                        mates->push_back(q);
                }
            return count;
        }
    }
    return 0;
}

// Item 65 is read in steps of three bytes, the first two being the paired points, and either may
// be p. The first record naming p decides, even when its partner is out of range and the result is
// 0.
int TAgregatDiag::FindPairedPoint(const psp::TPspFile &file, int p) const
{
    if (p < 1 || p > PointCount)
        return 0;
    const TPspItem item = ReadPspItem(file, 65);
    for (int i = 0; i < item.Length; i += 3) {
        int other = -1;
        if (item[i] == p)
            other = item[i + 1];
        else if (item[i + 1] == p)
            other = item[i];
        if (other >= 0)
            return other >= 1 && other <= PointCount ? other : 0;
    }
    return 0;
}

TOuterNeighbours TAgregatDiag::OuterNeighbours(const psp::TPspFile &file, int a, int b) const
{
    auto valid = [&](int q) { return q >= 1 && q <= PointCount ? q : 0; };
    TOuterNeighbours n;
    // The count alone is needed, so no list is passed. A point without group mates gets no
    // neighbour on its side.
    if (GetGroupMates(file, a) != 0)
        n.Left = valid(a - 1);
    if (GetGroupMates(file, b) != 0)
        n.Right = valid(b + 1);
    return n;
}

std::vector<TPointPair> TAgregatDiag::ItemPairs(const TPspItem &item, int shaft) const
{
    std::vector<TPointPair> pairs;
    for (int i = 0; i < item.Length; i += 2) {
        const TPointPair pair{item[i], item[i + 1]};
        // A number out of range, such as a 0 filler, ends the list, whereas a pair on another
        // shaft is only skipped.
        if (pair.First < 1 || pair.First > PointCount || pair.Second < 1 || pair.Second > PointCount)
            break;
        if (shaft > 0 && (PointShaft[pair.First] != shaft || PointShaft[pair.Second] != shaft))
            continue;
        pairs.push_back(pair);
    }
    return pairs;
}

std::vector<int> TAgregatDiag::ItemPoints(const TPspItem &item) const
{
    std::vector<int> points;
    for (int i = 0; i < item.Length; ++i) {
        const int p = item[i];
        // Bytes 2, 3, 0, 5 give the points 2 and 3; nothing after the first invalid number is
        // read.
        if (p < 1 || p > PointCount)
            break;
        points.push_back(p);
    }
    return points;
}

// ---------------------------------------------------------------- numbers

std::uint8_t TAgregatDiag::ClampToByte(double x)
{
    // Written as a negation so that NaN also gives 0. Rounding comes before the upper limit: 2.5
    // becomes 2 under the default ties-to-even mode, and 300 becomes 255.
    if (!(x >= 0))
        return 0;
    const double r = std::nearbyint(x);
    return r > 255 ? 255 : std::uint8_t(r);
}
