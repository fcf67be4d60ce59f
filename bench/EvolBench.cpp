// The evolution run beside an outside reference doing the same work, in one process,
// alternately. Ours: the diagnosis of 100 marked measurements of a 14-point one-shaft machine
// (42 directions each, the shaft speed question answered OK through the dialog seam), one record
// each, as the evolution window's open makes them. The reference, written plainly here (no call
// into the diagnosis):
//  - the harmonic velocity spectra of the same 100 x 42 directions: each measurement file read
//    whole, every direction's 16-bit codes scaled into samples, the Hamming window, an FFTW r2c
//    transform, the amplitude and phase lines, and the harmonic components (peaks above a
//    threshold of the direction's RMS velocity, raised while there are too many, each refined on
//    the polynomial through its flanks, with its area);
//  - the passport read whole (its directory, the points, the norms, the codes it lists);
//  - the loading: each direction's weights and working band, the common line list (a line joins
//    the first one within two steps, its mean moving), every component on its common line;
//  - the evaluation of the codes the passport lists: misalignment over the coupling pair of item
//    111 (the ratio of the vertical and transverse band weights at both points, the axial part,
//    the weights of the first three multiples found on the common lines); then each point's
//    shares (the normal part against the norm, the unexplained part, the rest shared among the
//    defects found), the flags left without a share cleared, and the result matrix;
//  - the record: the list line (ordinal, date, time, speed) and the technological parameters.
// Taken from the headers once before timing, not timed on the reference's side: the places of the
// codes in the files, their steps and RMS values, and each measurement's measured speed, date and
// technological parameters (ours reads them from the file's header blocks each run). Not written
// plainly: the rules of the codes this passport does not list (the reference ends the benchmark
// if the passport lists one) and the outer bearings of a coupling (this passport has no
// mechanisms). Before timing, our conversions of every direction are checked against the
// reference's components, and every record against the reference's: every value of its result
// matrix (the findings included), its list line, name and parameters; the benchmark ends with the
// reason when anything differs, or when no measurement, or every one, is found misaligned.
//
// Three rows: the whole run (goal 1.3); the harmonic conversions alone, ours as the diagnosis makes
// them (goal 1.2, that of the same conversions in the diagnosis benchmark); the evaluation and the
// matrix of 100 loaded measurements, ours over objects loaded before each call (goal 1.3).
// Where the whole row stood, by a profile of ours' run (perf, call graphs): the conversions were
// 94 per cent of it (our own FFT spectrum with its phases 47, the measurement file opened and
// read again for each direction 21, the peak scan 12, the events pumped between conversion steps
// 10); the rest 6 per cent (the loader's own work with the speed read 4.5, the evaluation 0.8,
// the records 0.8, the matrix 0.2). Since then the diagnosis reads each measurement file once for
// all its directions and its speed, and a conversion pumps events at most every 15 ms: the whole
// row went from medians of 1.67 to 1.75 to 1.26 to 1.33 on a loaded machine. The conversions row
// reads each measurement file once for its directions, as the diagnosis does; the FFT with its
// phases is the larger part of what is left.
#include "Paired.h"

#include "KestDiag/EvolData.h"
#include "archive/AgregatLevel.h"
#include "archive/ZamerFile.h"
#include "archive/ProgLevels.h"
#include "archive/ZamerLevels.h"
#include "diagnosis/AgregatDiag.h"
#include "diagnosis/DiagRun.h"
#include "platform/DialogSeam.h"
#include "platform/IniFile.h"
#include "sample/SampleArchive.h"
#include "signal/Preobr.h"
#include "signal/PreobrTable.h"
#include "support/ArchiveFixture.h"
#include "support/LevelLookup.h"

#include <QCoreApplication>
#include <QFile>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#ifdef KELTOR_BENCH_FFTW
#include <fftw3.h>
#include <numbers>

namespace {

// One direction's place in its file and what its headers say of it.
struct TDirectionPlace {
    qint64 offset = 0;
    int count = 0;
    double scale = 0, rms = 0;
};

struct TComponentRef {
    double freq = 0, ampl = 0, phase = 0, area = 0;
};

// The harmonic velocity components of time signals of 4096 samples by dx, plainly.
class TPlainGarm {
public:
    explicit TPlainGarm(double dx) : df_(1 / (dx * kF))
    {
        window_.resize(kF);
        for (int j = 0; j < kF; ++j)
            window_[std::size_t(j)] = 0.54 - 0.46 * std::cos(2 * std::numbers::pi * j / (kF - 1));
        in_ = fftw_alloc_real(kF);
        out_ = fftw_alloc_complex(kF / 2 + 1);
        plan_ = fftw_plan_dft_r2c_1d(kF, in_, out_, FFTW_MEASURE);
        amp_.assign(std::size_t(kLines) + 2, 0);
        phase_.assign(std::size_t(kLines) + 2, 0);
    }
    ~TPlainGarm()
    {
        fftw_destroy_plan(plan_);
        fftw_free(in_);
        fftw_free(out_);
    }
    TPlainGarm(const TPlainGarm &) = delete;
    TPlainGarm &operator=(const TPlainGarm &) = delete;

    static constexpr int kF = 4096;
    static constexpr int kLines = 1600;  // f / 2.56

    // The components of the direction whose little-endian 16-bit codes start at `codes`.
    void Run(const char *codes, double scale, double rms, std::vector<TComponentRef> &out)
    {
        for (int j = 0; j < kF; ++j) {
            const auto lo = std::uint8_t(codes[2 * j]), hi = std::uint8_t(codes[2 * j + 1]);
            const auto c = std::int16_t(std::uint16_t(lo | (hi << 8)));
            in_[j] = window_[std::size_t(j)] * (c * scale);
        }
        fftw_execute(plan_);
        double peak = 0;
        amp_[1] = 0;
        phase_[1] = 0;
        for (int i = 2; i <= kLines; ++i) {
            // The lines in the sign convention of the phases kept: sum of x_j e^(+2 pi i j k / f),
            // the conjugate of FFTW's forward transform.
            const double re = out_[i - 1][0], im = -out_[i - 1][1];
            amp_[std::size_t(i)] = std::sqrt(re * re + im * im) * 2 / kF * 1.8;
            // The lag of the sine of this line, in (0, 360].
            double a = std::atan2(re, im) * 180 / std::numbers::pi;
            if (a < 0)
                a += 360;
            phase_[std::size_t(i)] = 360 - a;
            peak = std::max(peak, amp_[std::size_t(i)]);
        }
        amp_[std::size_t(kLines) + 1] = 0;
        const double level = rms > 0 ? 1.5 * rms : peak;
        for (int percent = 4;; percent += 4) {
            if (Scan(percent * level / 100, out) || percent + 4 > 90)
                break;
        }
    }

private:
    double X(int i) const { return (i - 1) * df_; }

    // Lagrange polynomial through k equally spaced values from line `first`, at x.
    double Poly(int k, int first, double x) const
    {
        const double u = (x - X(first)) / df_;
        double v = 0;
        for (int j = 0; j < k; ++j) {
            double w = 1;
            for (int m = 0; m < k; ++m)
                if (m != j)
                    w *= (u - m) / double(j - m);
            v += amp_[std::size_t(first + j)] * w;
        }
        return v;
    }

    // A peak at line q refined between its neighbours: bisection on the polynomial through at
    // most six lines of its rising and falling flanks.
    void Refine(int q, TComponentRef &c) const
    {
        const std::vector<double> &y = amp_;
        const int n = kLines;
        const bool right1 = q + 1 <= n;
        if (q < 2 || !(y[q - 1] > y[q] / 2 || (right1 && y[q + 1] > y[q] / 2)))
            return;
        int l = y[q] > y[q - 1] ? 1 : 0, r = right1 && y[q + 1] < y[q] ? 1 : 0;
        for (int k = q - 1; k - 1 >= 1; --k) {
            const double rise = y[k] - y[k - 1];
            if (!(rise > 0 && rise >= y[k + 1] - y[k]))
                break;
            ++l;
        }
        for (int k = q + 1; k + 1 <= n; ++k) {
            const double fall = y[k] - y[k + 1];
            if (!(fall > 0 && fall >= y[k - 1] - y[k]))
                break;
            ++r;
        }
        if (l == 0 || r == 0 || l + r < 2)
            return;
        while (l + r > 5)
            (l > r ? l : r) -= 1;
        double lo, ylo, hi, yhi;
        if (y[q + 1] >= y[q - 1]) {
            lo = X(q), ylo = y[q], hi = X(q + 1), yhi = y[q + 1];
        } else {
            lo = X(q - 1), ylo = y[q - 1], hi = X(q), yhi = y[q];
        }
        bool moved = false;
        double v = c.ampl;
        while (std::fabs(hi - lo) > 0.0002) {
            const double mid = lo + (hi - lo) / 2;
            v = Poly(l + r + 1, q - l, mid);
            if (ylo >= yhi)
                hi = mid, yhi = v;
            else
                lo = mid, ylo = v;
            moved = true;
        }
        if (moved) {
            c.freq = lo + (hi - lo) / 2;
            c.ampl = v;
        }
    }

    // One pass over the lines: rising above the threshold opens a peak, the first fall makes the
    // line before it the candidate, the next rise (or the threshold, or the end) closes it with
    // the area of the lines since it opened. False when 128 components were reached.
    bool Scan(double thr, std::vector<TComponentRef> &out) const
    {
        const std::vector<double> &y = amp_;
        const int n = kLines;
        out.clear();
        enum { below, rising, falling } st;
        double area = 0;
        int cand = 0;
        TComponentRef c;
        auto candidate = [&](int i) {
            cand = i;
            c = {X(i), y[i], phase_[std::size_t(i)], 0};
        };
        auto close = [&] {
            TComponentRef k = c;
            Refine(cand, k);
            k.area = area;
            out.push_back(k);
            return out.size() < 128;
        };
        if (y[2] >= y[1]) {
            st = rising;
        } else {
            st = falling;
            candidate(1);
        }
        if (y[1] < thr)
            st = below;
        for (int i = 2; i <= n; ++i) {
            const double d = y[i] - y[i - 1];
            const double piece = std::min(y[i - 1], y[i]) * df_ + std::fabs(d) * df_ / 2;
            if (st == below) {
                if (d > 0 && y[i] > thr) {
                    st = rising;
                    area = 0;
                }
            } else if (st == rising) {
                if (d < 0 || y[i] < thr) {
                    candidate(i - 1);
                    st = falling;
                    if (i == n) {
                        area += piece;
                        return close();
                    }
                }
            } else if (d > 0 || y[i] < thr || i == n) {
                if (!close())
                    return false;
                if (y[i] <= thr) {
                    st = below;
                } else {
                    st = rising;
                    area = 0;
                }
            }
            area += piece;
        }
        return true;
    }

    double df_;
    std::vector<double> window_, amp_, phase_;
    double *in_ = nullptr;
    fftw_complex *out_ = nullptr;
    fftw_plan plan_;
};


// ---------------------------------------------------------------- the rest of the run, plainly

// A 6-byte real: exponent byte, 39 bits of mantissa, the sign in the top bit of the last byte.
double PlainReal48(const std::uint8_t *b)
{
    if (b[0] == 0)
        return 0;
    std::uint64_t m = 0;
    for (int i = 5; i >= 1; --i)
        m = (m << 8) | b[i];
    const bool negative = (m >> 39) & 1;
    m &= (std::uint64_t(1) << 39) - 1;
    const double v = std::ldexp(1.0 + std::ldexp(double(m), -39), int(b[0]) - 129);
    return negative ? -v : v;
}

// A binary passport read whole: the directory at byte 100, three bytes an item (offset, length).
struct TPlainPassport {
    QByteArray bytes;

    bool Read(const QString &path)
    {
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly))
            return false;
        bytes = in.readAll();
        return bytes.startsWith("PSP\\") && bytes.size() >= 868;
    }
    // Item `id` padded with zeros to 258 bytes (the length 0 when absent).
    std::array<std::uint8_t, 258> Item(int id, int &length) const
    {
        std::array<std::uint8_t, 258> out{};
        const auto *d = reinterpret_cast<const std::uint8_t *>(bytes.constData()) + 100 + 3 * id;
        const int offset = d[0] | (d[1] << 8);
        length = d[2];
        if (offset < 868 || offset + length > bytes.size())
            length = 0;
        std::copy_n(bytes.constData() + offset, length, out.begin());
        return out;
    }
};

// The facts of one measurement that the reference takes from the file's headers before timing:
// the measured speed, the date, the technological parameters, the ordinal and the file name.
struct TZamerFacts {
    double speedHz = 0;
    double when = 0;
    std::array<double, 15> tech{};
    int number = 0;
    std::string name;
};

struct TPlainCell {
    std::uint8_t degree = 0, share = 0, v = 0, p = 0, o = 0;
};

// The nearest integer, halves to even, within 0..255; 0 for what is not at least 0.
std::uint8_t PlainByte(double x)
{
    if (!(x >= 0))
        return 0;
    const double r = std::nearbyint(x);
    return r > 255 ? 255 : std::uint8_t(r);
}

std::int32_t PlainInt(double x)
{
    const double r = std::nearbyint(x);
    if (!(r >= 0 && r <= 2147483647.0))
        std::abort();
    return std::int32_t(r);
}

double PlainAngle(double a)
{
    while (a < 0)
        a += 360;
    while (a >= 360)
        a -= 360;
    return a;
}

constexpr int kPoints = 14;

// One measurement's diagnosis of a one-shaft machine whose points are the measurement's points,
// written plainly: the spectra laid onto one common line table, the misalignment rule over the
// coupling pairs of item 111 (the passport has no mechanisms, so no pair has outer bearings), the
// shares of each point's vibration, the result matrix and the record's list line.
class TPlainDiag {
public:
    struct TDirection {
        std::vector<double> x, y, phase, weight;
        double step = 0, rms = 0, band = 0;
    };
    struct TLine {
        double f;
        int count;
    };

    int points = 0;
    double shaft = 0;                        // Hz
    std::array<double, kPoints + 1> norm{};  // [p]
    std::array<TDirection, 3 * kPoints> dir;  // point p direction d at (p - 1) * 3 + d - 1
    std::vector<TLine> lineList;
    bool lineListAscends = true;
    std::vector<double> freqs, orders;     // the common lines and their orders of the shaft
    std::vector<double> amp, ph, wt;       // direction i, line n at i * lines + n
    std::array<std::array<TPlainCell, 101>, kPoints + 1> cell{};           // [p][code - 100]
    std::array<std::array<std::uint8_t, 101>, kPoints + 1> flag{};         // [p][code - 100]
    std::vector<std::array<std::int32_t, 4>> matrix;                       // [(p - 1) * 100 + row - 101]
    std::string line;

    // The passport's points and norms, and the components of every direction.
    void Load(const TPlainPassport &psp, const std::vector<std::vector<TComponentRef>> &found, const std::vector<TDirectionPlace> &places,
              double speedHz, double step)
    {
        int n = 0;
        const auto count = psp.Item(23, n);
        points = n > 0 ? count[0] | (count[1] << 8) : 0;
        psp.Item(10, n);
        if (points < 1 || points > kPoints || n != 0)
            std::abort();  // the reference knows one-shaft machines of at most 14 points
        const auto measuring = psp.Item(20, n);
        int mapped = 0;
        psp.Item(24, mapped);
        if (n > 0 && (measuring[0] | (measuring[1] << 8)) != points && mapped > 0)
            std::abort();  // the reference knows points that are the measurement's points
        for (int p = 1; p <= points; ++p)
            norm[std::size_t(p)] = PlainReal48(psp.Item(200 + p, n).data() + 12);
        shaft = speedHz;

        lineList.clear();
        lineListAscends = true;
        for (int i = 0; i < 3 * points; ++i) {
            TDirection &D = dir[std::size_t(i)];
            const std::vector<TComponentRef> &c = found[std::size_t(i)];
            D.x.clear(), D.y.clear(), D.phase.clear(), D.weight.clear();
            D.step = step;
            double peak = 0;
            for (const TComponentRef &k : c)
                peak = std::max(peak, k.ampl);
            double sum = 0;
            for (const TComponentRef &k : c) {
                D.x.push_back(k.freq);
                D.y.push_back(k.ampl);
                D.phase.push_back(PlainAngle(k.phase));
                D.weight.push_back(peak > 0 ? k.ampl / peak * k.area : 0.0);
                sum += D.weight.back();
            }
            if (sum == 0)
                sum = 0.0001;
            D.band = sum;
            D.rms = places[std::size_t(i)].rms > 0 ? places[std::size_t(i)].rms : 0;
            for (double x : D.x)
                AddLine(x, 2 * step);
            // The working band: from a step below the shaft speed to a step above its 12th multiple.
            const int m = int(D.x.size());
            int low = 0, high = m - 1;
            while (low < m && D.x[std::size_t(low)] < shaft - step)
                D.band -= D.weight[std::size_t(low++)];
            for (; high >= low && D.x[std::size_t(high)] > 12 * shaft + step; --high)
                D.band -= D.weight[std::size_t(high)];
            if (m > 0 && high < low)
                D.band = 0;
            D.band = std::max(D.band, 0.0);
        }

        // The common lines, and every component on the first line within two steps of it.
        std::stable_sort(lineList.begin(), lineList.end(), [](const TLine &a, const TLine &b) { return a.f < b.f; });
        const std::size_t lines = lineList.size();
        freqs.resize(lines);
        orders.resize(lines);
        std::vector<double> at(lines);
        for (std::size_t k = 0; k < lines; ++k) {
            freqs[k] = lineList[k].f;
            orders[k] = shaft != 0 ? freqs[k] / shaft : 0;
            at[k] = orders[k] * shaft;
        }
        const bool ascending = shaft >= 0 && std::is_sorted(at.begin(), at.end());
        amp.assign(3 * std::size_t(points) * lines, 0.0);
        ph.assign(amp.size(), 0.0);
        wt.assign(amp.size(), 0.0);
        for (int i = 0; i < 3 * points; ++i) {
            const TDirection &D = dir[std::size_t(i)];
            const double tolerance = 2 * D.step;
            for (std::size_t j = 0; j < D.x.size(); ++j) {
                const double x = D.x[j];
                auto near = [&](double f) { return std::fabs(x - f) <= tolerance; };
                std::size_t k = 0;
                if (ascending) {
                    // Past the lines below x out of reach, the first one is the nearest within reach.
                    k = std::size_t(std::partition_point(at.begin(), at.end(), [&](double f) { return !near(f) && f < x; }) - at.begin());
                    if (k < lines && !near(at[k]))
                        k = lines;
                } else {
                    while (k < lines && !near(at[k]))
                        ++k;
                }
                if (k == lines)
                    continue;
                const std::size_t to = std::size_t(i) * lines + k;
                amp[to] = D.y[j];
                ph[to] = D.phase[j];
                wt[to] = D.weight[j];
            }
        }
    }

    // The rules of the passport's codes (111 only: any other code ends the benchmark), the shares,
    // the flags left without a share cleared, and the matrix.
    void Evaluate(const TPlainPassport &psp)
    {
        for (auto &row : cell)
            row.fill({});
        for (auto &row : flag)
            row.fill(0);
        int n = 0;
        static constexpr int kRuleCodes[] = {111, 113, 114, 115, 116, 117, 118, 131, 141, 143, 146, 147, 151,
                                             154, 155, 156, 157, 161, 162, 165, 166, 171, 172, 177, 181, 182};
        for (int code : kRuleCodes) {
            const auto item = psp.Item(code, n);
            if (n == 0 || shaft == 0)
                continue;
            if (code != 111)
                std::abort();
            for (int i = 0; i + 1 < n; i += 2) {
                const int a = item[std::size_t(i)], b = item[std::size_t(i) + 1];
                if (a < 1 || a > points || b < 1 || b > points)
                    break;
                Misalignment(a, b);
            }
        }
        const auto types = psp.Item(51, n);
        for (int p = 1; p <= points; ++p)
            Shares(p, n > 0 && (types[std::size_t(p - 1)] == 'S' || types[std::size_t(p - 1)] == 's'));
        for (int p = 1; p <= points; ++p)
            for (int c = 111; c <= 200; ++c)
                if (flag[std::size_t(p)][std::size_t(c - 100)] != 0 && cell[std::size_t(p)][std::size_t(c - 100)].share == 0)
                    flag[std::size_t(p)][std::size_t(c - 100)] = 0;

        // A new matrix for each record, as each of ours has its own.
        matrix = std::vector<std::array<std::int32_t, 4>>(std::size_t(points) * 100);
        for (int p = 1; p <= points; ++p) {
            auto row = [&](int r) -> std::array<std::int32_t, 4> & { return matrix[std::size_t(p - 1) * 100 + std::size_t(r - 101)]; };
            row(107)[0] = points;
            if (p == 1)
                row(108)[0] = PlainInt(shaft * 60 * 10);
            const double r1 = Dir(p, 1).rms, r2 = Dir(p, 2).rms, r3 = Dir(p, 3).rms;
            row(110) = {PlainInt(r1 * 10), PlainInt(r2 * 10), PlainInt(r3 * 10), 0};
            for (int c = 111; c <= 200; ++c) {
                const TPlainCell &k = cell[std::size_t(p)][std::size_t(c - 100)];
                row(c) = {PlainInt(r1 * k.v / 100 * 10), PlainInt(r2 * k.p / 100 * 10), PlainInt(r3 * k.o / 100 * 10),
                          flag[std::size_t(p)][std::size_t(c - 100)]};
            }
        }
    }

    // The list line of the record: "Замер", the ordinal in 3 characters, " от " dd.mm.yy, " в "
    // hh:mm:ss, then the speed in rpm in 7 characters with one decimal.
    void Record(const TZamerFacts &facts)
    {
        const double whole = std::trunc(facts.when);
        long long ms = std::llround(std::fabs(facts.when - whole) * 86400000.0);
        long long days = (long long)whole;
        if (ms >= 86400000)
            ms -= 86400000, ++days;
        // The civil date of the day count (day 0 is 30 December 1899).
        const long long z = days - 25569 + 719468;
        const long long era = (z >= 0 ? z : z - 146096) / 146097;
        const long long doe = z - era * 146097;
        const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
        const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
        const long long mp = (5 * doy + 2) / 153;
        const long long day = doy - (153 * mp + 2) / 5 + 1, month = mp < 10 ? mp + 3 : mp - 9;
        const long long year = yoe + era * 400 + (month <= 2);
        char text[160];
        std::snprintf(text, sizeof text, "  Замер%3d от %02lld.%02lld.%02lld в %02lld:%02lld:%02lld %7.1f", facts.number, day, month, year % 100,
                      ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, shaft * 60);
        line = text;
    }

private:
    const TDirection &Dir(int p, int d) const { return dir[std::size_t((p - 1) * 3 + d - 1)]; }
    double Band(int p, int d) const { return p >= 1 && p <= points ? Dir(p, d).band : 0; }

    // A line within `tolerance` of an entry joins the first such entry (its mean moves); otherwise
    // it goes before the first entry above it, or at the end.
    void AddLine(double x, double tolerance)
    {
        std::size_t i = 0;
        if (lineListAscends && tolerance >= 0)
            i = std::size_t(std::partition_point(lineList.begin(), lineList.end(),
                                                 [&](const TLine &e) { return !(std::fabs(e.f - x) <= tolerance) && !(x < e.f); }) -
                            lineList.begin());
        for (; i < lineList.size(); ++i) {
            TLine &e = lineList[i];
            if (std::fabs(e.f - x) <= tolerance) {
                e.f = (x + e.count * e.f) / (e.count + 1);
                ++e.count;
                if ((i > 0 && lineList[i - 1].f > e.f) || (i + 1 < lineList.size() && e.f > lineList[i + 1].f))
                    lineListAscends = false;
                return;
            }
            if (x < e.f) {
                lineList.insert(lineList.begin() + std::ptrdiff_t(i), TLine{x, 1});
                return;
            }
        }
        lineList.push_back({x, 1});
    }

    // The line of direction d at point p nearest the frequency f (within a step and a half),
    // carrying an amplitude; -1 when none.
    std::ptrdiff_t LineAt(int p, int d, double f) const
    {
        const std::size_t lines = freqs.size();
        if (f < 0 || shaft == 0 || lines == 0)
            return -1;
        const double x = f / shaft, w = Dir(p, d).step / shaft;
        const double *a = amp.data() + std::size_t((p - 1) * 3 + d - 1) * lines;
        std::size_t n = std::size_t(std::lower_bound(orders.begin(), orders.end(), x, [&](double o, double v) { return v > (w / 2 + o) + w; }) -
                                    orders.begin());
        for (; n < lines; ++n) {
            const double o = orders[n];
            if (!(x < (o - w / 2) - w) && !(x > (w / 2 + o) + w) && a[n] != 0)
                return std::ptrdiff_t(n);
            if (x < o - w / 2)
                return -1;
        }
        return -1;
    }
    double WeightAt(int p, int d, double k) const
    {
        const std::ptrdiff_t n = LineAt(p, d, k * shaft);
        return n < 0 ? 0 : wt[std::size_t((p - 1) * 3 + d - 1) * freqs.size() + std::size_t(n)];
    }

    int RatioSign(int p) const
    {
        const double v = Band(p, 1), t = Band(p, 2);
        const double r = v == 0 || t == 0 ? 0.8 : v / t;
        return r > 1 ? 1 : r < 0.7 ? -1 : 0;
    }

    // Misalignment across the coupling of points a and b.
    void Misalignment(int a, int b)
    {
        std::uint8_t &fa = flag[std::size_t(a)][11], &fb = flag[std::size_t(b)][11];
        const double radial = std::max({Band(a, 2), Band(a, 1), Band(b, 1), Band(b, 2)});
        if (0.2 * std::max(norm[std::size_t(b)], norm[std::size_t(a)]) > radial)
            return;
        const int sum = RatioSign(a) + RatioSign(b);
        if (sum == 2 || sum == -2)
            fa = fb = sum == 2 ? 1 : 5;
        if (fa == 0 || fb == 0)
            return;
        const double mV = (Band(a, 1) + Band(b, 1)) / 2, mP = (Band(a, 2) + Band(b, 2)) / 2, mO = (Band(a, 3) + Band(b, 3)) / 2;
        if (!(0.7 * (mV + mP) / 2 > mO))
            for (std::uint8_t *f : {&fa, &fb})
                if (*f == 1 || *f == 5)
                    ++*f;
        const int kind = fa;
        bool strong = kind == 2;
        double all = 0, high = 0;
        for (int p : {a, b})
            for (int d = 1; d <= 3; ++d)
                for (int k = 1; k <= 3; ++k) {
                    const double w = WeightAt(p, d, k);
                    if (kind == 6 && !(w > 0.15 * Band(p, d)))
                        strong = false;
                    all += w;
                    if (k >= 2)
                        high += w;
                }
        TPlainCell &A = cell[std::size_t(a)][11], &B = cell[std::size_t(b)][11];
        A.degree = all == 0 ? 0 : PlainByte(100 * high / all);
        if (!strong)
            A.degree = PlainByte(0.6 * A.degree);
        B.degree = A.degree;
        A.share = PlainByte(1.4 * A.degree);
        B.share = PlainByte(1.4 * B.degree);
        for (TPlainCell *c : {&A, &B}) {
            if (kind == 1 || kind == 2)
                c->v = PlainByte(1.5 * c->degree), c->p = PlainByte(0.4 * c->degree), c->o = PlainByte(0.9 * c->degree);
            else if (kind == 5 || kind == 6)
                c->v = PlainByte(0.4 * c->degree), c->p = PlainByte(1.5 * c->degree), c->o = PlainByte(0.9 * c->degree);
        }
    }

    // The shares of point p: the rules' raw weights as percentages of their sum, the normal part
    // against the norm, the part no rule explains, and the rest shared among the defects found.
    void Shares(int p, bool typeS)
    {
        auto &row = cell[std::size_t(p)];
        int found = 0;
        double roots = 0, S = 0;
        for (int c = 111; c <= 200; ++c)
            if (row[std::size_t(c - 100)].degree != 0)
                ++found, roots += std::sqrt(row[std::size_t(c - 100)].degree / 100.0);
        if (found == 0)
            return;
        const double M = roots / found;
        for (int c = 111; c <= 200; ++c)
            S += row[std::size_t(c - 100)].share;
        if (S != 0)
            for (int c = 111; c <= 200; ++c)
                if (row[std::size_t(c - 100)].share != 0)
                    row[std::size_t(c - 100)].share = PlainByte(row[std::size_t(c - 100)].share / S * 100);
        const double r[3] = {Dir(p, 1).rms, Dir(p, 2).rms, Dir(p, 3).rms};
        double s[3] = {r[0], r[1], r[2]};
        std::sort(s, s + 3);
        const double L = s[2] - 0.2 * ((s[2] - s[1]) + (s[2] - s[0]));
        const double f = typeS ? 0.1 : 0.3, N = norm[std::size_t(p)];
        auto normal = [&](double level, double factor) -> std::uint8_t {
            return level - f * N > 0 ? PlainByte(f * N / level * factor * 100) : (typeS ? 0 : 100);
        };
        TPlainCell &nrm = row[1], &unx = row[2];
        nrm.share = normal(L, 1), nrm.v = normal(r[0], 1), nrm.p = normal(r[1], 0.85), nrm.o = normal(r[2], 0.7);
        auto unexplained = [&](std::uint8_t part) -> std::uint8_t {
            const double e = part / 100.0 + M;
            return e >= 1 ? 0 : PlainByte((1 - e) * 100);
        };
        unx.share = unexplained(nrm.share), unx.v = unexplained(nrm.v), unx.p = unexplained(nrm.p), unx.o = unexplained(nrm.o);
        double T1 = 0, T2 = 0, T3 = 0, T4 = 0;
        for (int c = 111; c <= 200; ++c) {
            const TPlainCell &k = row[std::size_t(c - 100)];
            T1 += k.share / 100.0, T2 += k.v / 100.0, T3 += k.p / 100.0, T4 += k.o / 100.0;
        }
        const double A1 = 1 - nrm.share / 100.0 - unx.share / 100.0, A2 = 1 - nrm.v / 100.0 - unx.v / 100.0,
                     A3 = 1 - nrm.p / 100.0 - unx.p / 100.0, A4 = 1 - nrm.o / 100.0 - unx.o / 100.0;
        auto part = [](std::uint8_t value, double total, double free) -> std::uint8_t {
            if (total == 0)
                return 0;
            const std::uint8_t v = PlainByte(value / 100.0 / total * free * 100);
            return v < 6 ? 0 : v;
        };
        for (int c = 111; c <= 200; ++c) {
            TPlainCell &k = row[std::size_t(c - 100)];
            k.share = T1 != 0 ? PlainByte(k.share / 100.0 / T1 * A1 * 100) : 0;
            k.v = part(k.v, T2, A2), k.p = part(k.p, T3, A3), k.o = part(k.o, T4, A4);
            if (k.v == 0 && k.p == 0 && k.o == 0)
                k.share = 0;
        }
    }
};

}  // namespace
#endif

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    fixture::TArchiveFixture fx;
    LoadPreobrTable(TIniFile(QStringLiteral(KELTOR_SOURCE_DIR "/resources/ini/PREOBR.INI")));
    InstallConversionEngine();
    {
        std::vector<std::pair<int, QByteArray>> items = {{3, sample::Real48Items({1500})}, {23, QByteArray("\x0e\x00", 2)}};
        for (int p = 1; p <= 14; ++p)
            items.push_back({200 + p, sample::Real48Items({0, 1.1, 1.8})});
        items.push_back({111, QByteArray("\x01\x0e", 2)});
        QFile psp(fx.root + "/PSP/EVOL.PSP");
        if (!psp.open(QIODevice::WriteOnly))
            return 1;
        psp.write(sample::BinaryPassport(QStringLiteral("Bench"), 14, items));
    }
    const QString unit = fx.root + "/_ST1/_EVOL";
    fx.Agregat(unit, QStringLiteral("Evol"), "Diag", "EVOL.PSP", QString(), 0);
    constexpr int kZamers = 100, kSamples = 4096;
    const double dx = 1.0 / 5120;
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(0, 1);
    for (int m = 0; m < kZamers; ++m) {
        std::vector<sample::TChannelSignal> traces;
        for (int ch = 1; ch <= 42; ++ch) {
            std::vector<double> v(kSamples, 0.0);
            for (int c = 0; c < 12; ++c) {
                const double hz = c == 0 ? 25 : 25 * (c + 1) + u(rng), amp = (0.5 + u(rng)) / (c + 1), phase = u(rng) * 6.28;
                for (int i = 0; i < kSamples; ++i)
                    v[std::size_t(i)] += amp * std::sin(6.283185307179586 * hz * i * dx + phase);
            }
            traces.push_back({ch, v, dx, 2});
        }
        const TDateTime when = EncodeDate(2024, 1, 1) + m;
        sample::WriteMeasurement(unit + QStringLiteral("/M%1.001").arg(3240000 + m), 42, 0, traces, when, 0, 1500);
    }
    TProgDBLevel root(QStringLiteral("Archive"), nullptr, fx.root);
    auto *st = Child<TStantionDBLevel>(&root, QString::fromUtf8("Станция 1"));
    auto *machine = st ? Child<TAgregatDBLevel>(st, QStringLiteral("Evol")) : nullptr;
    if (!machine)
        return 1;
    machine->EnsureChildren();
    machine->Marked = true;
    int questions = 0;
    SetDialogScript([&](TDialogRequest &r) {
        if (r.Name == QLatin1String(kShaftSpeedDlgName))
            ++questions;
        return int(mrOk);
    });
    std::vector<TZamerDBLevel *> zamers;
    for (int i = 0; i < machine->Children->Count(); ++i)
        if (auto *z = dynamic_cast<TZamerDBLevel *>(machine->Children->Objects(i)))
            zamers.push_back(z);
    if (int(zamers.size()) != kZamers)
        return 1;

    // Ours: the whole run, as the evolution window's open makes it.
    int records = 0, matrices = 0, questionsPerRun = 0;
    auto runOurs = [&](TEvolData &data, const TEvolData::TRecordAdded &added) {
        questions = 0;
        data.Open(machine);
        data.PointCount = 14;
        data.CollectZamers(added);
        records = data.ZamerCount;
        matrices = 0;
        for (int w = 1; w <= data.ZamerCount; ++w)
            matrices += data.Rec(w)->Matrix ? 1 : 0;
        questionsPerRun = questions;
    };
    bench::TPair run;
    run.work = "Evolution run, 100 measurements x 42 directions";
    run.goal = 1.3;
    run.rounds = 5;
    run.ours = [&] {
        TEvolData data;
        runOurs(data, {});
    };
#ifdef KELTOR_BENCH_FFTW
    // Where each direction's codes lie, their step and the direction's RMS velocity, and each
    // measurement's speed, date, technological parameters and ordinal: from the files' headers,
    // once.
    std::vector<QString> files;
    std::vector<std::vector<TDirectionPlace>> places;
    std::vector<TZamerFacts> facts;
    for (std::size_t m = 0; m < zamers.size(); ++m) {
        TZamerDBLevel *z = zamers[m];
        files.push_back(z->DiskPath());
        TZamerFile file(files.back());
        std::vector<TDirectionPlace> dirs;
        for (int ch = 1; ch <= 42; ++ch) {
            TZamerChannelHeader h;
            file.GetChannelHeader(ch, h);
            const double scale = h.Scale != 0 ? h.Scale : (h.Peak != 0 ? h.Peak / 15000.0 : 1.0);
            if (h.IsPairs() || h.SignalType != 2 || h.Samples.ByteSize < 2u * TPlainGarm::kF || h.DX != dx) {
                std::fprintf(stderr, "direction %d of %s is not a stored time signal of %d 16-bit codes by %g s\n", ch, qPrintable(files.back()),
                             TPlainGarm::kF, dx);
                return 1;
            }
            dirs.push_back({qint64(h.Samples.Offset), int(h.Samples.ByteSize / 2), scale, h.Skz});
        }
        // The diagnosis takes point p direction d from channel 3 (p - 1) + d.
        for (int point = 1; point <= 14; ++point)
            for (int d = 1; d <= 3; ++d)
                if (z->FindNapr(point, d) != z->FindNaprByChannel(3 * (point - 1) + d)) {
                    std::fprintf(stderr, "point %d direction %d of %s is not channel %d\n", point, d, qPrintable(files.back()), 3 * (point - 1) + d);
                    return 1;
                }
        places.push_back(std::move(dirs));
        TZamerFacts f;
        f.speedHz = z->GetRotFreq(1);
        f.when = z->GetDateTime();
        TTechParamValues values;
        z->ReadTechParams(values);
        std::copy_n(values.Values.begin(), f.tech.size(), f.tech.begin());
        f.number = int(m) + 1;
        f.name = z->GetFileName().toStdString();
        facts.push_back(f);
    }
    const QString pspPath = fx.root + "/PSP/EVOL.PSP";
    TPlainGarm garm(dx);
    const double step = 1 / (dx * TPlainGarm::kF);
    std::vector<std::vector<TComponentRef>> found(42);
    std::size_t components = 0;
    auto conversionsOf = [&](std::size_t m) {
        QFile in(files[m]);
        if (!in.open(QIODevice::ReadOnly))
            std::abort();
        const QByteArray bytes = in.readAll();
        for (std::size_t d = 0; d < 42; ++d) {
            const TDirectionPlace &at = places[m][d];
            if (at.offset + 2 * qint64(TPlainGarm::kF) > bytes.size())
                std::abort();
            garm.Run(bytes.constData() + at.offset, at.scale, at.rms, found[d]);
            components += found[d].size();
        }
    };
    // The reference's records: the diagnosis of each measurement, its list line and parameters.
    struct TPlainRecord {
        std::unique_ptr<TPlainDiag> diag = std::make_unique<TPlainDiag>();
        std::array<double, 15> tech{};
        std::string name;
    };
    std::vector<TPlainRecord> plain(files.size());
    TPlainPassport psp;
    auto referenceOf = [&](std::size_t m) {
        conversionsOf(m);
        if (!psp.Read(pspPath))
            std::abort();
        TPlainRecord &r = plain[m];
        r.diag->Load(psp, found, places[m], facts[m].speedHz, step);
        r.diag->Evaluate(psp);
        r.diag->Record(facts[m]);
        r.tech = facts[m].tech;
        r.name = facts[m].name;
    };
    run.reference = [&] {
        components = 0;
        for (std::size_t m = 0; m < files.size(); ++m)
            referenceOf(m);
    };

    // Ours' harmonic velocity level of every direction against the reference's components.
    TPreobrParams request;
    request.Kind = 1;
    request.TargetType = stGarm;
    request.TargetUnits = euVelocity;
    {
        std::size_t compared = 0;
        double worst = 0, worstFreq = 0, worstPhase = 0;
        for (std::size_t m = 0; m < zamers.size(); ++m) {
            components = 0;
            conversionsOf(m);
            for (int ch = 1; ch <= 42; ++ch) {
                TNaprPreobrDBLevel *napr = zamers[m]->FindNaprByChannel(ch);
                TDBLevel *made = napr ? napr->MakePreobr(request) : nullptr;
                if (!made) {
                    std::fprintf(stderr, "no harmonic conversion of direction %d of %s\n", ch, qPrintable(files[m]));
                    return 1;
                }
                made->LockData();
                const std::vector<TComponentRef> &ref = found[std::size_t(ch - 1)];
                const int count = made->Header.PointCount;
                bool same = count == int(ref.size());
                if (made->Header.DX != step || made->Header.Skz != places[m][std::size_t(ch - 1)].rms) {
                    std::fprintf(stderr, "ours and the reference differ: %s direction %d: line step %.17g and %.17g, RMS %.17g and %.17g\n",
                                 qPrintable(files[m]), ch, made->Header.DX, step, made->Header.Skz, places[m][std::size_t(ch - 1)].rms);
                    same = false;
                }
                for (int k = 1; same && k <= count; ++k) {
                    const TComponentRef &r = ref[std::size_t(k - 1)];
                    const double f = made->GetRaw(4 * k - 3), a = made->GetRaw(4 * k - 2), ph = made->GetRaw(4 * k - 1), ar = made->GetRaw(4 * k);
                    const double da = std::fabs(a - r.ampl) / std::max(1e-12, std::fabs(r.ampl));
                    const double dar = std::fabs(ar - r.area) / std::max(1e-12, std::fabs(r.area));
                    worst = std::max(worst, std::max(da, dar));
                    worstFreq = std::max(worstFreq, std::fabs(f - r.freq));
                    worstPhase = std::max(worstPhase, std::fabs(ph - r.phase));
                    if (std::fabs(f - r.freq) > 1e-3 || da > 1e-6 || std::fabs(ph - r.phase) > 1e-4 || dar > 1e-6) {
                        std::fprintf(stderr,
                                     "ours and the reference differ: %s direction %d component %d: frequency %.12g and %.12g, amplitude %.12g and "
                                     "%.12g, phase %.12g and %.12g, area %.12g and %.12g\n",
                                     qPrintable(files[m]), ch, k, f, r.freq, a, r.ampl, ph, r.phase, ar, r.area);
                        same = false;
                    }
                }
                made->UnlockData();
                delete made;
                if (!same) {
                    std::fprintf(stderr, "ours and the reference differ: %s direction %d: %d and %zu components\n", qPrintable(files[m]), ch, count,
                                 ref.size());
                    return 1;
                }
                compared += ref.size();
            }
        }
        std::printf("ours and the reference: %zu harmonic components of %zu directions equal (amplitude and area within %.1e relative, "
                    "frequency within %.1e Hz, phase within %.1e degrees)\n",
                    compared, zamers.size() * 42, worst, worstFreq, worstPhase);
    }

    // Ours' records against the reference's: every value of every result matrix, the list lines,
    // the file names and the technological parameters.
    {
        run.reference();
        TEvolData data;
        std::vector<std::string> lines;
        runOurs(data, [&](int, const QString &, const QString &line) { lines.push_back(line.toStdString()); });
        if (data.ZamerCount != int(plain.size()) || lines.size() != plain.size()) {
            std::fprintf(stderr, "ours made %d records (%zu list lines), the reference %zu\n", data.ZamerCount, lines.size(), plain.size());
            return 1;
        }
        int found111 = 0, flagged = 0;
        for (int w = 1; w <= data.ZamerCount; ++w) {
            const TEvolZamerRec *rec = data.Rec(w);
            const TPlainRecord &ref = plain[std::size_t(w - 1)];
            const TPlainDiag &d = *ref.diag;
            if (!rec->Matrix || rec->PointCount != d.points || rec->Matrix->PointCount() != d.points) {
                std::fprintf(stderr, "record %d: ours has %s of %d points, the reference %d points\n", w, rec->Matrix ? "a matrix" : "no matrix",
                             rec->PointCount, d.points);
                return 1;
            }
            bool any = false;
            for (int point = 1; point <= d.points; ++point)
                for (int row = TDiagMatrix::FirstRow; row <= TDiagMatrix::LastRow; ++row) {
                    const TDiagRow &o = rec->Matrix->Row(point, row);
                    const auto &r = d.matrix[std::size_t(point - 1) * 100 + std::size_t(row - TDiagMatrix::FirstRow)];
                    if (o.V != r[0] || o.P != r[1] || o.O != r[2] || o.Flag != r[3]) {
                        std::fprintf(stderr, "record %d point %d row %d: ours %d %d %d flag %d, the reference %d %d %d flag %d\n", w, point, row, o.V,
                                     o.P, o.O, o.Flag, r[0], r[1], r[2], r[3]);
                        return 1;
                    }
                    if (row >= kDiagFirstRuleCode && o.Flag != 0) {
                        ++flagged;
                        any = any || row == 111;
                    }
                }
            found111 += any ? 1 : 0;
            if (lines[std::size_t(w - 1)] != d.line || rec->Name.toStdString() != ref.name) {
                std::fprintf(stderr, "record %d: ours \"%s\" (%s), the reference \"%s\" (%s)\n", w, lines[std::size_t(w - 1)].c_str(),
                             qPrintable(rec->Name), d.line.c_str(), ref.name.c_str());
                return 1;
            }
            for (int k = 0; k < 15; ++k)
                if (data.Param(kEvolFirstParam + k, w) != ref.tech[std::size_t(k)]) {
                    std::fprintf(stderr, "record %d parameter %d: ours %.17g, the reference %.17g\n", w, kEvolFirstParam + k,
                                 data.Param(kEvolFirstParam + k, w), ref.tech[std::size_t(k)]);
                    return 1;
                }
        }
        std::printf("ours and the reference: %zu records equal (every value of %zu result matrices of 14 points, %d findings in all, "
                    "misalignment at %d measurements; list lines, names and parameters)\n",
                    plain.size(), plain.size(), flagged, found111);
        if (found111 == 0 || found111 == int(plain.size())) {
            std::fprintf(stderr, "the benchmark's measurements should find misalignment at some and not at others\n");
            return 1;
        }
    }

    // The harmonic conversions alone: ours as the diagnosis makes them, the reference's above.
    bench::TPair conversions;
    conversions.work = "Harmonic conversions of the same 4200 directions";
    conversions.goal = 1.2;
    conversions.rounds = 5;
    conversions.ours = [&] {
        for (TZamerDBLevel *z : zamers) {
            // One read of the measurement file for all its directions, as in a diagnosis.
            TZamerReadScope read(z);
            for (int point = 1; point <= 14; ++point)
                for (int d = 1; d <= 3; ++d) {
                    TDBLevel *made = z->FindNapr(point, d)->MakePreobr(request);
                    made->LockData();
                    made->UnlockData();
                    delete made;
                }
        }
    };
    conversions.reference = [&] {
        components = 0;
        for (std::size_t m = 0; m < files.size(); ++m)
            conversionsOf(m);
    };

    // The evaluation and the matrix of loaded objects: ours over objects loaded before each call,
    // the reference over its own loaded tables (each side reads the passport again, as ours does).
    std::vector<std::unique_ptr<TAgregatDiag>> loaded;
    std::vector<std::unique_ptr<TDiagMatrix>> made;
    bench::TPair evaluation;
    evaluation.work = "Evaluation and matrix, 100 loaded measurements";
    evaluation.goal = 1.3;
    evaluation.rounds = 9;  // a few milliseconds a call, mostly the passport's file read
    evaluation.prepareOurs = [&] {
        loaded.clear();
        for (TZamerDBLevel *z : zamers) {
            loaded.push_back(std::make_unique<TAgregatDiag>());
            if (!loaded.back()->Init(z, {}))
                std::abort();
        }
    };
    evaluation.ours = [&] {
        made.clear();
        for (auto &diag : loaded) {
            if (!diag->Evaluate())
                std::abort();
            made.push_back(BuildDiagMatrix(*diag));
        }
    };
    evaluation.reference = [&] {
        for (TPlainRecord &r : plain) {
            if (!psp.Read(pspPath))
                std::abort();
            r.diag->Evaluate(psp);
        }
    };
#else
    std::printf("bench_evol needs FFTW for its reference (the harmonic spectra of the same directions)\n");
    return 1;
#endif
    bench::PrintHeader();
    bench::RunPair(run);
    std::printf("  (%d records, %d with a result matrix, %d speed questions a run)\n", records, matrices, questionsPerRun);
#ifdef KELTOR_BENCH_FFTW
    bench::RunPair(conversions);
    bench::RunPair(evaluation);
#endif
    return records == kZamers && matrices == kZamers ? 0 : 1;
}
