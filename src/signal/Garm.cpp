/*
 * Two separate calculations live here. For a spectrum, CalcGarmSpectrum copies the amplitudes into
 * a 1-based buffer, ScanPeaks walks it with a small state machine, and RefinePeak uses
 * LagrangeValue to place a peak between the lines; the scan is repeated at a higher threshold
 * while the list fills up. For a time signal, CalcGarm correlates the samples with a cosine and a
 * sine per harmonic, then corrects the phases with the curve read by InterpolateTable. The
 * remaining entry points supply arguments to CalcGarm and filter its result.
 */
#include "signal/Garm.h"

#include "archive/DBLevel.h"
#include "archive/ZamerLevels.h"
#include "core/Helpers.h"
#include "core/Log.h"
#include "signal/PreobrSteps.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

struct TComponent {
    double Freq = 0, Ampl = 0, Phase = 0, Area = 0;
};

// Refines a candidate peak at line q (1-based) between its neighbours: the Lagrange
// polynomial through the rising and falling lines around it is searched by bisection.
void RefinePeak(const std::vector<double> &y, int n, double xFirst, double dx, int q, TComponent &c)
{
    auto x = [&](int i) { return xFirst + (i - 1) * dx; };
    const bool hasRight = q + 1 <= n;
    // A neighbour must exceed half the peak's height; a lone spike such as 1, 9, 2 keeps the
    // values of its own line.
    if (q < 2 || !(y[q - 1] > y[q] / 2 || (hasRight && y[q + 1] > y[q] / 2)))
        return;
    int left = y[q] - y[q - 1] > 0 ? 1 : 0;
    int right = hasRight && y[q + 1] - y[q] < 0 ? 1 : 0;
    for (int k = 0; q - k - 2 >= 1; ++k) {
        const double d = y[q - k - 1] - y[q - k - 2];
        if (!(d > 0 && d >= y[q - k] - y[q - k - 1]))
            break;
        ++left;
    }
    for (int k = 0; q + k + 2 <= n; ++k) {
        const double d = y[q + k + 1] - y[q + k + 2];
        if (!(d > 0 && d >= y[q + k] - y[q + k + 1]))
            break;
        ++right;
    }
    if (!(left > 0 && right > 0 && left + right > 1))
        return;
    // LagrangeValue accepts at most six nodes, the peak and five others. The longer side gives up
    // a line, the right one on a tie: 4 and 4 end as 3 and 2.
    while (left + right > 5) {
        if (left > right)
            --left;
        else
            --right;
    }
    const int nodes = left + right + 1;
    const double x1 = x(q - left);
    const double *nodeY = &y[q - left];

    // The search runs between the peak line and its higher neighbour. Since right > 0 here, q + 1
    // is a line of the spectrum.
    double lo = x(q), yLo = y[q], hi = 0, yHi = 0;
    if (y[q + 1] >= y[q - 1]) {
        hi = x(q + 1);
        yHi = y[q + 1];
    } else {
        hi = x(q);
        yHi = y[q];
        lo = x(q - 1);
        yLo = y[q - 1];
    }
    bool moved = false;
    double v = c.Ampl;
    // The lower end is replaced by the middle, because on a roughly symmetric peak the maximum
    // lies nearer the higher end. A DX of 1 takes 13 halvings; with a DX below 0.0002 nothing
    // moves and the line's own values stay.
    while (std::fabs(hi - lo) > 0.0002) {
        const double m = lo + (hi - lo) / 2;
        v = LagrangeValue(nodes, nodeY, dx, x1, m);
        if (yLo >= yHi) {
            hi = m;
            yHi = v;
        } else {
            lo = m;
            yLo = v;
        }
        moved = true;
    }
    if (moved) {
        c.Freq = lo + (hi - lo) / 2;
        c.Ampl = v;
    }
}

// One scan of the lines at the threshold; false when the list filled up to the limit.
bool ScanPeaks(TDBLevel *source, const std::vector<double> &y, int n, double thr, std::vector<TComponent> &list, double &total)
{
    const TSignalHeader &h = source->Header;
    auto x = [&](int i) { return h.XFirst + (i - 1) * h.DX; };
    list.clear();
    total = 0;
    double area = 0;
    // State 0 waits for a rise above the threshold, 2 is climbing, 1 holds a candidate during the
    // descent.
    int state = 0;
    int candLine = 0;
    TComponent cand;
    auto setCandidate = [&](int i) {
        candLine = i;
        cand = {x(i), y[i], source->GetPhase(i), 0};
    };
    auto emitCandidate = [&] {
        TComponent c = cand;
        RefinePeak(y, n, h.XFirst, h.DX, candLine, c);
        c.Area = area;
        list.push_back(c);
        total += area;
        // False as soon as the list is full, so exactly 128 peaks already count as too many.
        return int(list.size()) < kMaxGarmComponents;
    };

    if (y[2] >= y[1]) {
        state = 2;
    } else {
        state = 1;
        setCandidate(1);
        area = 0;
    }
    if (y[1] < thr)
        state = 0;
    for (int i = 2; i <= n; ++i) {
        const double d = y[i] - y[i - 1];
        if (state == 0 && d > 0 && y[i] > thr) {
            state = 2;
            area = 0;
        } else if (state == 2 && (d < 0 || y[i] < thr)) {
            // Equal lines do not change the state, so on a flat top 3, 7, 7, 4 the candidate is
            // the second 7.
            setCandidate(i - 1);
            state = 1;
            // A peak on the line before the last has no line after it to end it; it is
            // still a peak and is emitted with the last line.
            if (i == n) {
                area += std::min(y[i - 1], y[i]) * h.DX + std::fabs(d) * h.DX / 2;
                return emitCandidate();
            }
        } else if (state == 1 && (d > 0 || y[i] < thr || i == n)) {
            // The candidate goes out before the current interval is added to the area; an interval
            // climbing out of a valley therefore belongs to the next peak.
            if (!emitCandidate())
                return false;
            if (y[i] <= thr) {
                state = 0;
            } else {
                state = 2;
                area = 0;
            }
        }
        // Trapezoid between two lines: heights 2 and 5 at DX 0.5 give 1 + 0.75 = 1.75.
        area += std::min(y[i - 1], y[i]) * h.DX + std::fabs(d) * h.DX / 2;
    }
    return true;
}

}  // namespace

double LagrangeValue(int k, const double *y, double h, double x1, double x)
{
    if (k < 3 || k > 6 || !y || h == 0)
        return 0;
    const double u = (x - x1) / h;  // position in node steps from node 1
    double value = 0;
    // Each weight is 1 at its own node and 0 at the others, so the polynomial passes through all
    // nodes. Values 0, 1, 0 at half a step (u = 0.5) give 0.75.
    for (int j = 0; j < k; ++j) {
        double w = 1;
        for (int m = 0; m < k; ++m)
            if (m != j)
                w *= (u - m) / double(j - m);
        value += y[j] * w;
    }
    return value;
}

void CalcGarmSpectrum(TDBLevel *source, TDBLevel *target)
{
    const TSignalHeader s = source->Header;
    if (s.SignalType != stSpectr && s.SignalType != stPartSpectr && s.SignalType != stOgibSpectr)
        return;
    const int n = s.PointCount;
    // The thresholds are shares of this value: a velocity spectrum with Skz 2 has the reference 3
    // and a first threshold of 0.12.
    const double reference = (s.Units == euVelocity && s.Skz > 0) ? 1.5 * s.Skz : s.Peak;
    // Lines 1..n with a 0 on either side; the buffer is kept between calls, as spectra of one
    // length follow each other.
    static thread_local std::vector<double> y;
    y.resize(size_t(std::max(n, 0)) + 2);
    // The resized buffer keeps values of the previous call, so both borders are cleared each time.
    y.front() = y.back() = 0;
    // The amplitudes straight from the pairs of a plain work level, else point by point.
    if (const double *pairs = PlainPairs(source))
        for (int i = 1; i <= n; ++i)
            y[i] = pairs[2 * i - 2];
    else
        for (int i = 1; i <= n; ++i)
            y[i] = source->GetY(i);

    std::vector<TComponent> list;
    double total = 0;
    // Too many peaks: raise the threshold by 4 % of the reference and scan again.
    if (n >= 2) {
        // The thresholds run 4, 8, ... 88 %, at most 22 scans. If the last one still fills the
        // list, its peaks are kept and total covers only those.
        for (int percent = 4;; percent += 4) {
            if (ScanPeaks(source, y, n, percent * reference / 100, list, total))
                break;
            if (percent + 4 > 90)
                break;
        }
    }

    TSignalHeader &h = target->Header;
    h.SignalType = stGarm;
    h.Units = s.Units;
    h.Flags = std::uint8_t(s.Flags & 1);
    AllocPoints(target, int(list.size()));
    h.Aux1 = total;
    h.XFirst = 0;
    double peak = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        const int k = int(i) + 1;
        // Four values per point, counted from 1: point 3 occupies 9 to 12.
        target->SetRaw(4 * k - 3, list[i].Freq);
        target->SetRaw(4 * k - 2, list[i].Ampl);
        target->SetRaw(4 * k - 1, list[i].Phase);
        target->SetRaw(4 * k, list[i].Area);
        peak = std::max(peak, list[i].Ampl);
    }
    h.Peak = peak;
}

float InterpolateTable(const TPhaseCalibration *table, float freq)
{
    if (!table)
        return 0;
    const int m = std::min<int>(table->Count, TPhaseCalibration::MaxPoints);
    if (m < 1)
        return 0;
    const auto &p = table->Points;
    if (freq <= p[0].Freq)
        return p[0].Phase;
    if (freq >= p[m - 1].Freq)
        return p[m - 1].Phase;
    int k = 0;
    for (int i = 0; i + 1 < m; ++i)
        if (p[i].Freq <= freq && freq < p[i + 1].Freq) {
            k = i;
            break;
        }
    const float span = p[k + 1].Freq - p[k].Freq;
    if (span == 0)
        return p[k].Phase;
    // Linear between the two points: 20 degrees at 10 Hz and 40 at 20 Hz give 30 at 15 Hz.
    return p[k].Phase + (p[k + 1].Phase - p[k].Phase) * (freq - p[k].Freq) / span;
}

void CalcGarm(TDBLevel *level, int first, int last, double rotFreq, int &count, TGarmArray &amplitudes, TGarmArray &phases)
{
    count = std::clamp(count, 0, kGarmCount);
    amplitudes.fill(0);
    phases.fill(0);
    if (!level)
        return;
    TSignalHeader h;
    level->GetHeader(h);
    const double dx = h.DX;
    // The negated comparisons also turn away NaN, which would pass a plain "<= 0" test.
    if (h.SignalType != stSignal || !(rotFreq > 0) || !(dx > 0) || h.PointCount < 1)
        return;
    first = std::max(first, 1);
    if (last <= first || last > h.PointCount)
        last = h.PointCount;
    if (first > last)
        return;
    // With dx 0.001 and 50 Hz the band is 1000 / 2.56 = 390.6 Hz, which holds 7 harmonics.
    const double harmonics = std::trunc(1 / dx / 2.56 / rotFreq);
    if (harmonics < 1)
        return;
    // Capped while still a double, since a very low rotFreq could give a number beyond int.
    count = std::min<int>(count, int(std::min<double>(harmonics, kGarmCount)));

    const double perRevolution = 1 / rotFreq / dx;
    const int samples = last - first + 1;
    // Whole revolutions keep the harmonics from leaking into each other. At 12.5 samples per
    // revolution, 40 samples hold 3 revolutions and are cut to 38 (37.5 rounded). A signal of one
    // revolution or less is used whole.
    if (samples > perRevolution) {
        const int revolutions = std::min(20, int(std::trunc(samples / perRevolution)));
        const int length = int(std::nearbyint(revolutions * perRevolution));
        last = first + length - 1;
    }
    const int used = last - first + 1;

    level->LockData();
    for (int k = 1; k <= count; ++k) {
        const double omega = 2 * std::numbers::pi * k * rotFreq * dx;
        double c = 0, s = 0;
        for (int j = first; j <= last; ++j) {
            const double y = level->GetY(j);
            // Angles count from sample first, so the phase refers to the start of the range.
            c += y * std::cos((j - first) * omega);
            s += y * std::sin((j - first) * omega);
        }
        // Over whole revolutions a cosine of amplitude A sums to A * used / 2, hence the factor 2
        // / used.
        amplitudes[k - 1] = std::sqrt(s * s + c * c) * 2 / used;
        phases[k - 1] = 360 - VectorAngle(s, c);
    }
    level->UnlockData();

    if (auto *napr = dynamic_cast<TNaprPreobrDBLevel *>(level)) {
        try {
            TPhaseCalibration table;
            if (napr->GetPhaseCalibration(table)) {
                // The delay as a share of a full turn: 5 of 20 gives 90 degrees.
                const float delay = table.DelayBase > 0 ? float(table.Delay) / table.DelayBase * 360.0f : 0.0f;
                for (int k = 1; k <= count; ++k)
                    phases[k - 1] = InterpolateTable(&table, float(k * rotFreq)) + phases[k - 1] - delay;
            }
        } catch (...) {
            // A failing calibration does not spoil the result: the amplitudes stay, and phases not
            // yet corrected stay as measured.
            LogCaught("CalcGarm");
        }
    }
    // Brings the phases into [0, 360); an angle of 0 arrives here as 360 and becomes 0.
    for (double &p : phases) {
        while (p < 0)
            p += 360;
        while (p >= 360)
            p -= 360;
    }
}

void CalcGarmAll(TDBLevel *level, double rotFreq, int &count, TGarmArray &amplitudes, TGarmArray &phases)
{
    CalcGarm(level, 1, 0, rotFreq, count, amplitudes, phases);
}

void CalcFirstGarm(TDBLevel *level, double rotFreq, double &amplitude, double &phase)
{
    amplitude = phase = 0;
    if (!level || level->Header.SignalType != stSignal)
        return;
    int count = 1;
    TGarmArray a{}, p{};
    CalcGarm(level, 1, 0, rotFreq, count, a, p);
    // Also catches a call that CalcGarm gave up on, as its arrays are then zero.
    if (a[0] < 0.01)
        return;
    amplitude = a[0];
    phase = p[0];
}

void CalcFirstGarmAuto(TDBLevel *level, double &rotFreq, double &amplitude, double &phase)
{
    rotFreq = amplitude = phase = 0;
    if (!level || level->Header.SignalType != stSignal)
        return;
    auto *zamer = dynamic_cast<TZamerDBLevel *>(level->GetAncestor(8));
    if (!zamer)
        return;
    rotFreq = zamer->GetRotFreq(1);
    // With a DX of 0 the caller still receives the rotation frequency, with amplitude and phase 0.
    if (rotFreq == 0 || level->Header.DX == 0)
        return;
    CalcFirstGarm(level, rotFreq, amplitude, phase);
}
