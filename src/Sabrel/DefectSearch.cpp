#include "Sabrel/DefectSearch.h"

#include "core/Log.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>

namespace {

// The nearest whole number, halves to the even neighbour, held inside +-2^40 so no cast
// overflows (a line that far lies outside every spectrum anyway).
long Nearest(double x)
{
    if (!std::isfinite(x))
        return x > 0 ? (1L << 40) : -(1L << 40);
    return long(std::clamp(std::nearbyint(x), -double(1L << 40), double(1L << 40)));
}

double DigitWeight(int digit)
{
    switch (digit) {
    case 1: return 1.0;
    case 6: return 0.6;
    case 7: return 0.71;
    case 8: return 0.8;
    default: return 0;
    }
}

double SpectrumSum(std::span<const double> x)
{
    double s = 0;
    for (double v : x)
        s += v;
    return s;
}

}  // namespace

const std::array<std::uint8_t, kDefectSlots + 1> DefectWeightCodes = {0, 77, 68, 77, 10, 10, 1, 10, 1, 77, 77, 86, 1, 1, 1, 1};

double WeightOfTens(int code) { return DigitWeight((code / 10) % 10); }
double WeightOfUnits(int code) { return DigitWeight(code % 10); }
double HalfOrder(int k) { return k / 2.0 - 1; }

TDefectSearchInputs CurrentDefectSearchInputs()
{
    TDefectSearchInputs in;
    in.BPFO = CurPodsh.BPFO;
    in.BPFI = CurPodsh.BPFI;
    in.BSF = CurPodsh.BSF;
    in.FTF = CurPodsh.FTF;
    in.Porog = PorogActive;
    in.Polosa = DiagVars ? DiagVars->DiagSettings.Polosa : 5;
    return in;
}

double PeakNearLine(std::span<const double> x, long line, long halfWidth, long n, long &foundLine)
{
    foundLine = line;
    n = std::min(n, long(x.size()));
    if (halfWidth < 0)
        return 0;
    const long h = halfWidth == 0 ? 1 : halfWidth;
    const long from = std::max(line - h, 1L), to = std::min(line + h, n - 2);
    double best = 0;
    bool found = false;
    for (long i = from; i <= to; ++i) {
        const double v = x[std::size_t(i)];
        if (v > x[std::size_t(i - 1)] && x[std::size_t(i + 1)] < v && (!found || v > best)) {
            best = v;
            foundLine = i;
            found = true;
        }
    }
    return found ? best : 0;
}

double FindHarmonicPeak(const TDefectSearch &search, int which, bool withBand, double order, bool refine, double centre, double &amp,
                        double &band)
{
    const std::span<const double> x = which == 1 ? search.EnvSpectrum : search.DirSpectrum;
    const double df = which == 1 ? search.Df2 : search.Df1;
    const long n = long(x.size());
    amp = 0;
    band = 0;
    double f0 = centre;
    // A centre of 0 (a defect ratio the bearing does not have) has no line to look at: all its
    // members would fall on the first lines of the spectrum.
    if (n < 1 || !(df > 0) || !std::isfinite(centre) || centre > (n - 1) * df || !(centre > 0) || order == 0)
        return f0;
    long q = long(order);
    if (order - std::trunc(order) > 0.1)
        q = long(2 * order);
    if (q < 1)
        return f0;

    int bestCount = 0;
    long bestLine = 0;
    for (int p = 0; p <= 1; ++p) {
        double first = centre / double(q);  // estimate of the series' first member, Hz
        int found = 0;
        double ampAt = 0;
        long lineAt = 0;
        double passF0 = centre;
        const long members = std::max(10L, q);
        for (long k = 1; k <= members; ++k) {
            long mid, half;
            if (found == 0) {
                const long c = Nearest(double(k) * first / df);
                const long w = refine ? Nearest(double(c) * search.In.Polosa / 2.0 / 100.0) : 1;
                const long e = Nearest(double(w) / 2);
                mid = p == 0 ? c - e : c + e;
                half = e;
            } else {
                // Once a member is known, the next one lies within half a line per member of k times it.
                const long lo = Nearest(double(k) * (first - df / 2) / df);
                const long hi = Nearest(double(k) * (first + df / 2) / df);
                mid = Nearest(double(lo + hi) / 2);
                half = hi - mid;
            }
            long l = mid;
            const double a = PeakNearLine(x, mid, half, n, l);
            if (a > 0) {
                ++found;
                if (found == 1 && k > 2 && q == 1) {
                    // A first member found only at the third multiple or later is no series of the
                    // target: the pass gives up.
                    ampAt = 0;
                    lineAt = 0;
                    break;
                }
                first = double(l) * df / double(k);
            }
            if (k == q) {
                lineAt = l;
                ampAt = a;
                if (refine)
                    passF0 = double(l) * df / double(k);
            }
        }
        if (p == 0 || found > bestCount || (found > 0 && found == bestCount && ampAt > amp)) {
            bestCount = found;
            amp = ampAt;
            bestLine = lineAt;
            // The refined frequency is that of the pass whose peak is taken, and only when that pass
            // found the target member: a pass that found nothing does not move it to its window.
            f0 = ampAt > 0 ? passF0 : centre;
        }
    }

    if (!withBand)
        return f0;
    band = 0;
    if (amp == 0)
        return f0;
    const long c = bestLine;
    if (c < 0 || c > n - 1)
        return f0;
    auto X = [&](long i) { return x[std::size_t(i)]; };
    if (c > 1 && c < n - 1 && !(X(c) > X(c - 1) && X(c) > X(c + 1))) {
        amp = 0;
        return f0;
    }
    // Each flank adds the lines falling away from the peak down to and including the valley.
    double left = 0;
    bool fell = false;
    for (long i = c; i > 1; --i) {
        const bool falls = X(i) > X(i - 1);
        if (!falls && fell)
            break;
        left += X(i - 1);
        fell = falls;
    }
    double right = 0;
    fell = false;
    for (long i = c; i < n - 1; ++i) {
        const bool falls = X(i) > X(i + 1);
        if (!falls && fell)
            break;
        right += X(i + 1);
        fell = falls;
    }
    if (c >= 1 && c <= n - 1)
        band = (X(c) + left + right) * df;
    return f0;
}

void FoldDefectDegrees(TDefectSearch &search, TBearingDiagResult &result)
{
    TSabrelBigs &b = search.Bigs;
    const TPorog &porog = search.In.Porog;
    // A direction degree is cut to 1 before it is weighted (in every direction); the envelope
    // degree is not cut.
    for (int j = 1; j <= kDefectSlots; ++j) {
        if (j == 6)
            continue;
        double v = 0;
        for (int d = 1; d <= kSabrelDirs; ++d) {
            double &deg = b.DirDefect[std::size_t(d)][std::size_t(j)];
            if (deg > 1)
                deg = 1;
            if (search.DirFlags[std::size_t(d)])
                v += deg * b.HarmAmp[std::size_t(d)][1][2];
        }
        if (porog[std::size_t(j)] > 0)
            v = v * porog[std::size_t(j)] / 10.0;
        const int code = DefectWeightCodes[std::size_t(j)];
        const double extra = b.DefExtra[std::size_t(j)];
        result.Defect[std::size_t(j)] = std::sqrt(WeightOfTens(code) * v * v + WeightOfUnits(code) * extra * extra);
    }
}

void SearchBearingDefects(TDefectSearch &search, std::span<const double> dirSpectrum, std::span<const double> envSpectrum, int n1,
                          TBearingDiagResult &result, const TWorkBlock &work, int n2, double df2, double df1)
{
    // The busy indication is the caller's: the main pass shows it over the whole point.
    if (n1 < 0 || std::size_t(n1) > dirSpectrum.size()) {
        ProgramLog().warn("defect search: direction spectrum of {} lines asked as {}", dirSpectrum.size(), n1);
        n1 = std::clamp(n1, 0, int(dirSpectrum.size()));
    }
    if (n2 < 0 || std::size_t(n2) > envSpectrum.size()) {
        ProgramLog().warn("defect search: envelope spectrum of {} lines asked as {}", envSpectrum.size(), n2);
        n2 = std::clamp(n2, 0, int(envSpectrum.size()));
    }
    search.DirSpectrum = dirSpectrum.first(std::size_t(n1));
    search.EnvSpectrum = envSpectrum.first(std::size_t(n2));
    // The spectra belong to the caller: the context keeps no view of them after the call.
    struct TForget {
        TDefectSearch &s;
        ~TForget()
        {
            s.DirSpectrum = {};
            s.EnvSpectrum = {};
        }
    } forget{search};
    search.Df1 = df1;
    search.Df2 = df2;
    TSabrelBigs &b = search.Bigs;

    // Step 1: clear everything but envelope row 6, which is rewritten below before use.
    for (auto &row : b.DirDefect)
        row.fill(0);
    for (int j = 1; j <= kDefectSlots; ++j)
        b.DefExtra[std::size_t(j)] = 0;
    for (auto &t : b.HarmAmp)
        for (auto &r : t)
            r.fill(0);
    for (auto &t : b.HarmBand)
        for (auto &r : t)
            r.fill(0);
    for (int r = 1; r <= 5; ++r)
        b.RefAmp[std::size_t(r)].fill(0);
    for (int i : {1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 25, 26, 27, 28})
        b.Levels[std::size_t(i)] = 0;
    for (int j = 1; j <= kDefectSlots; ++j)
        if (j != 6)
            result.Defect[std::size_t(j)] = 0;

    const double fr = work.ShaftFreq;
    search.ShaftFreq = fr;
    b.Levels[20] = fr;
    if (!(fr > 0) || !std::isfinite(fr)) {
        ProgramLog().warn("defect search: shaft frequency {} Hz, no defect degrees", fr);
        return;
    }

    // Step 2: the bearing ratios as the envelope spectrum shows them.
    double amp = 0, band = 0;
    b.Levels[25] = FindHarmonicPeak(search, 1, false, 1, true, search.In.BPFO * fr, amp, band) / fr;
    b.Levels[26] = FindHarmonicPeak(search, 1, false, 1, true, search.In.BPFI * fr, amp, band) / fr;
    b.Levels[27] = FindHarmonicPeak(search, 1, false, 1, true, 2 * search.In.BSF * fr, amp, band) / (2 * fr);
    b.Levels[28] = FindHarmonicPeak(search, 1, false, 1, true, search.In.FTF * fr, amp, band) / fr;

    // Step 3: the base frequency of each series.
    const std::array<double, kSabrelSeries + 1> base = {
        0, fr, b.Levels[25] * fr, b.Levels[26] * fr, 2 * b.Levels[27] * fr, b.Levels[28] * fr, (1 - b.Levels[28]) * fr};

    // Step 4: envelope tables and the envelope threshold.
    b.Levels[7] = 0;
    for (int k = 3; k <= kSabrelSlots; ++k)
        for (int r = 1; r <= kSabrelSeries; ++r) {
            FindHarmonicPeak(search, 1, false, HalfOrder(k), false, HalfOrder(k) * base[std::size_t(r)], amp, band);
            b.RefAmp[std::size_t(r)][std::size_t(k)] = amp;
            if (r <= 5)
                b.Levels[7] = MaxReal(b.Levels[7], amp);
        }
    b.Levels[7] *= 0.04;

    // Step 5: direction tables and noise levels. Only the rows the flags switch on are filled; the
    // main pass switches on direction 1 (radial) or 3 (axial), never the transverse direction 2.
    const double dirSum = SpectrumSum(search.DirSpectrum);
    const TPorog &porog = search.In.Porog;
    for (int d = 1; d <= kSabrelDirs; ++d) {
        if (!search.DirFlags[std::size_t(d)])
            continue;
        auto &amps = b.HarmAmp[std::size_t(d)];
        amps[1][1] = result.VRms;
        if (porog[0] > 0)
            amps[1][2] = result.VRms / (porog[0] / 10.0);
        for (int k = 3; k <= kSabrelSlots; ++k)
            for (int r = 1; r <= kSabrelSeries; ++r) {
                FindHarmonicPeak(search, 0, true, HalfOrder(k), false, HalfOrder(k) * base[std::size_t(r)], amp, band);
                amps[std::size_t(r)][std::size_t(k)] = amp;
                b.HarmBand[std::size_t(d)][std::size_t(r)][std::size_t(k)] = band;
            }
        b.Levels[std::size_t(d)] = n1 > 0 ? 3 * dirSum / n1 : 0;
    }

    // Step 6: combination lines in the envelope spectrum.
    auto envAt = [&](double order, double f) {
        FindHarmonicPeak(search, 1, false, order, false, f, amp, band);
        return amp;
    };
    b.Levels[9] = envAt(1, (b.Levels[26] - 1) * fr);
    b.Levels[10] = envAt(1, (b.Levels[26] + 1) * fr);
    b.Levels[16] = envAt(1, (b.Levels[25] + 1) * fr);
    b.Levels[17] = envAt(1, (b.Levels[25] + b.Levels[26]) * fr);
    b.Levels[18] = envAt(1, (b.Levels[25] + b.Levels[28]) * fr);
    b.Levels[19] = envAt(1, (2 * b.Levels[27] + b.Levels[25]) * fr);
    for (int h = 11; h <= 15; ++h)
        b.Levels[std::size_t(h)] = envAt(h, h * fr);

    // Step 7: spectrum areas.
    for (int d = 1; d <= kSabrelDirs; ++d)
        if (search.DirFlags[std::size_t(d)])
            b.Levels[std::size_t(3 + d)] = dirSum * df1;

    // Step 8: the rules.
    RunDefectRules(search);
    CheckRollerWear(search);
    CheckFrictionGroup(search);

    // Step 9: the fold.
    FoldDefectDegrees(search, result);
}
