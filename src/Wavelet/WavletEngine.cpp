/*
 * Computes a wavelet transform of a sampled signal, one frequency per line, derives modulus, phase
 * and ridge rows from it, and packs the binary header. The working order is SetParams, SetSample,
 * CalcWavlet, CalcModulePhase and CalcSkelet, as each reads what the earlier ones left in the same
 * TWavlet. CalcWavlet centres the samples and deals the lines to worker threads, which run
 * CalcWavletLine, each into the sine and cosine row of its line. The workers report through one
 * shared TDealerSignal, and the dealing thread alone talks to the progress object.
 */
#include "Wavelet/WavletEngine.h"

#include "core/Log.h"
#include "platform/Extended80.h"
#include "platform/TextCodec.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

// The computation below does not read this flag by name: CalcWavlet watches whatever flag its stop
// argument points to.
std::atomic<bool> WavletStop{false};

// ---- head ----

void TWavletHead::ToBytes(std::uint8_t *out) const
{
    std::memset(out, 0, Size);
    // Low byte first: 300 is stored as 0x2C, 0x01.
    auto put16 = [&](int at, std::uint16_t v) {
        out[at] = std::uint8_t(v);
        out[at + 1] = std::uint8_t(v >> 8);
    };
    auto put32 = [&](int at, std::int32_t v) {
        const auto u = std::uint32_t(v);
        for (int i = 0; i < 4; ++i)
            out[at + i] = std::uint8_t(u >> (8 * i));
    };
    out[0] = Version;
    put16(1, Count);
    put16(3, SourceCount);
    put32(5, MinPeriod);
    put32(9, MaxPeriod);
    put32(13, LineCount);
    EncodeExtended80(FirstSample, out + 17);
    EncodeExtended80(LastSample, out + 27);
    EncodeExtended80(Step, out + 37);
    put32(47, SignalOffset);
    put32(51, SinOffset);
    put32(55, CosOffset);
    // The first cut counts characters, the second the encoded bytes, which need not be equally
    // many. The length then goes into byte 59, in front of the text.
    QByteArray note = StringToAnsi(Note.left(NoteLength));
    if (note.size() > NoteLength)
        note.truncate(NoteLength);
    out[59] = std::uint8_t(note.size());
    std::memcpy(out + 60, note.constData(), std::size_t(note.size()));
}

// The inverse of ToBytes: both must use the same offsets, and a change to one needs the same
// change in the other.
TWavletHead TWavletHead::FromBytes(const std::uint8_t *in)
{
    auto get16 = [&](int at) { return std::uint16_t(in[at] | (in[at + 1] << 8)); };
    auto get32 = [&](int at) {
        std::uint32_t u = 0;
        // Each byte is widened to unsigned before the shift, because shifting a set top bit into
        // the sign of an int is not well defined in older C++ standards.
        for (int i = 0; i < 4; ++i)
            u |= std::uint32_t(in[at + i]) << (8 * i);
        return std::int32_t(u);
    };
    TWavletHead h;
    h.Version = in[0];
    h.Count = get16(1);
    h.SourceCount = get16(3);
    h.MinPeriod = get32(5);
    h.MaxPeriod = get32(9);
    h.LineCount = get32(13);
    h.FirstSample = DecodeExtended80(in + 17);
    h.LastSample = DecodeExtended80(in + 27);
    h.Step = DecodeExtended80(in + 37);
    h.SignalOffset = get32(47);
    h.SinOffset = get32(51);
    h.CosOffset = get32(55);
    // The stored length byte can be as large as 255; the limit keeps the read within the note
    // field.
    const int length = std::min<int>(in[59], NoteLength);
    h.Note = AnsiToString(QByteArray(reinterpret_cast<const char *>(in + 60), length));
    return h;
}

// ---- the engine object ----

int TWavlet::SetParams(std::int32_t lineCount, std::int32_t count, std::int32_t minPeriod, std::int32_t maxPeriod, long double step,
                       long double firstSample, long double lastShown)
{
    // All checks come before FreeArrays, so a refused call leaves the previous header and rows as
    // they were. Only the two period errors set ErrorCode; the other refusals just return -1.
    if (minPeriod < 2) {
        ErrorCode = wavShortPeriod;
        return -1;
    }
    if (maxPeriod < minPeriod) {
        ErrorCode = wavPeriodOrder;
        return -1;
    }
    // !(step > 0) also refuses a NaN, which step <= 0 would let through. lastShown takes part in
    // this check only and is not stored.
    if (lineCount < 1 || count < 1 || !(step > 0) || !std::isfinite(step) || lastShown <= firstSample || firstSample <= 0 || lastShown <= 0)
        return -1;
    // The rows hold at most this many values and lines; the window never asks for more.
    if (count > kWavletMaxCount || lineCount > kWavletMaxLines)
        return -1;
    FreeArrays();
    Head.LineCount = lineCount;
    Head.Count = std::uint16_t(count);
    Head.MaxPeriod = maxPeriod;
    Head.MinPeriod = minPeriod;
    Head.Step = step;
    Head.FirstSample = firstSample;
    // Sample numbers are inclusive: 1000 samples from number 1 end at 1000. The header must be
    // complete before AllocArrays, which takes the row sizes from it.
    Head.LastSample = count + firstSample - 1;
    AllocArrays();
    Complete = false;
    return 0;
}

// k counts from 1. The result is -1 before SetParams has made the arrays and -2 for a k outside
// them, and nothing is stored in either case.
int TWavlet::SetSample(int k, long double value)
{
    if (Samples.empty())
        return -1;
    if (k < 1 || k > int(Samples.size()))
        return -2;
    Samples[std::size_t(k - 1)] = value;
    return 0;
}

// Gives all five row sets the same shape, LineCount rows of Count zeros. The workers write through
// pointers to these rows, so they must not be resized during a run.
void TWavlet::AllocArrays()
{
    const std::size_t n = Head.Count;
    const std::size_t lines = std::size_t(std::max(0, Head.LineCount));
    Samples.assign(n, 0.0L);
    for (auto *rows : {&SinRows, &CosRows, &ModuleRows, &PhaseRows, &SkeletRows})
        rows->assign(lines, std::vector<double>(n, 0.0));
}

void TWavlet::FreeArrays()
{
    Samples = {};
    for (auto *rows : {&SinRows, &CosRows, &ModuleRows, &PhaseRows, &SkeletRows})
        *rows = {};
}

// Turns each sine and cosine pair into polar form and raises MaxModule and MaxPhase where a larger
// value appears. CalcSkelet takes its threshold from MaxModule, so this has to run first.
int TWavlet::CalcModulePhase()
{
    try {
        const std::size_t lines = SinRows.size();
        if (ModuleRows.size() != lines || PhaseRows.size() != lines || CosRows.size() != lines)
            return -1;
        for (std::size_t k = 0; k < lines; ++k) {
            const std::vector<double> &s = SinRows[k], &c = CosRows[k];
            std::vector<double> &m = ModuleRows[k], &p = PhaseRows[k];
            for (std::size_t j = 0; j < s.size(); ++j) {
                const long double S = s[j], C = c[j];
                const long double M = std::sqrt(S * S + C * C);
                m[j] = double(M);
                if (M > MaxModule)
                    MaxModule = M;
                // The cosine sum is the first argument, so the angle is measured from the sine
                // axis: S = 0, C = 1 gives 90 degrees. Negative angles are moved up by a full
                // turn, so S = 1, C = -1 gives 315 rather than -45.
                long double phi = std::atan2(C, S) * 57.295779513L;
                if (phi < 0)
                    phi += 360;
                p[j] = double(phi);
                if (std::fabs(phi) > MaxPhase)
                    MaxPhase = std::fabs(phi);
            }
        }
    } catch (...) {
        LogCaught("wavelet modulus and phase");
        return -1;
    }
    return 0;
}

// Keeps the moduli that are local maxima across the lines at one sample and exceed percent of
// MaxModule; everything else becomes 0. With a threshold of 5, a column of 3, 8, 6 keeps only the
// 8. The rows are cleared first, so it can be called again with another percentage.
int TWavlet::CalcSkelet(long double percent)
{
    if (SkeletRows.empty() || ModuleRows.size() != SkeletRows.size())
        return 0;
    const long double h = percent / 100 * MaxModule;
    const int lines = int(SkeletRows.size());
    for (auto &row : SkeletRows)
        std::fill(row.begin(), row.end(), 0.0);
    const std::size_t n = SkeletRows.front().size();
    for (std::size_t j = 0; j < n; ++j) {
        for (int k = 0; k < lines; ++k) {
            const double m = ModuleRows[std::size_t(k)][j];
            if (!(m > h))
                continue;
            // The first and last line are compared with their one neighbour. The comparison is
            // strict, so two equal neighbours rule each other out and a flat top leaves no mark.
            const bool aboveUpper = k == 0 || m > ModuleRows[std::size_t(k - 1)][j];
            const bool aboveLower = k == lines - 1 || m > ModuleRows[std::size_t(k + 1)][j];
            // A single line has no neighbour to be a maximum against.
            if (lines >= 2 && aboveUpper && aboveLower)
                SkeletRows[std::size_t(k)][j] = m;
        }
    }
    return 0;
}

long double TWavlet::LineStep(int k) const
{
    const long double lo = 1.0L / Head.MinPeriod;
    const long double dp = (lo - 1.0L / Head.MaxPeriod) / Head.LineCount;
    return lo - (k - 1) * dp;
}

// Dividing by the sampling step turns periods per sample into periods per unit of Step; a header
// without a step gives 0.
long double TWavlet::LineFreq(int k) const { return Head.Step > 0 ? LineStep(k) / Head.Step : 0; }

// k counts from 1 within the stored samples: with FirstSample 101 and Step 0.001, k = 1 gives
// 0.101.
long double TWavlet::SampleTime(int k) const { return (Head.FirstSample - 1 + k) * Head.Step; }

// Milliseconds are dropped, not rounded: 3723456 gives "01:02:03". Hours do not wrap at 24 and
// take more digits when needed.
QString MsToTimeText(std::int64_t ms)
{
    const std::int64_t h = ms / 3600000;
    const std::int64_t s = ms / 1000 - 3600 * h;
    auto two = [](std::int64_t v) { return QString::number(v).rightJustified(2, QLatin1Char('0')); };
    return two(h) + QLatin1Char(':') + two(s / 60) + QLatin1Char(':') + two(s % 60);
}

// ---- one line ----
//
// Of the kernel g(t)e^(i2pi t) (t in periods of the line, g = e^(-t^2/2), cut to 0 where t^2 > 30)
// only the lags |d| <= L are non-zero. For an output sample whose lags -L..L all lie inside the
// signal (the interior), the fitted trend and so the corrected kernel are the same, and the sums
// become a correlation with one table; the samples near the ends get their own fit. Every sum
// adds the same non-zero terms in the same order as a loop over all samples would, so the sums
// are those of the full loop to the last bit.

namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;

struct TKernel {
    int L = 0;                    // largest lag with a non-zero weight
    std::vector<double> g, c, s;  // at index d + L, d = -L..L
};

// Returns false only when stopped. The lag also stays below n, as a larger one could not meet two
// samples of the signal. With f = 0.1 and enough samples L is 54: t = 5.4 gives 29.16, while t =
// 5.5 gives 30.25 and ends the table.
bool BuildKernel(double f, int n, TKernel &k, const std::atomic<bool> *stop)
{
    std::vector<double> G, C, S;
    G.reserve(64);
    for (int lag = 1; lag < n; ++lag) {
        if (stop && stop->load(std::memory_order_relaxed))
            return false;
        const double t = double(lag) * f;
        // Written as a negation so that a NaN ends the loop as well.
        if (!(t * t <= 30))
            break;
        const double gv = std::exp(-(t * t) / 2);
        G.push_back(gv);
        C.push_back(std::cos(kTwoPi * t) * gv);
        S.push_back(std::sin(kTwoPi * t) * gv);
    }
    const int L = int(G.size());
    k.L = L;
    k.g.assign(std::size_t(2 * L + 1), 0);
    k.c.assign(std::size_t(2 * L + 1), 0);
    k.s.assign(std::size_t(2 * L + 1), 0);
    k.g[std::size_t(L)] = 1;
    k.c[std::size_t(L)] = 1;
    k.s[std::size_t(L)] = 0;
    // Only positive lags are computed and then mirrored: the weight and the cosine part are even,
    // the sine part is odd and changes sign.
    for (int lag = 1; lag <= L; ++lag) {
        const std::size_t i = std::size_t(lag - 1);
        k.g[std::size_t(L + lag)] = G[i];
        k.g[std::size_t(L - lag)] = G[i];
        k.c[std::size_t(L + lag)] = C[i];
        k.c[std::size_t(L - lag)] = C[i];
        k.s[std::size_t(L + lag)] = S[i];
        k.s[std::size_t(L - lag)] = -S[i];
    }
    return true;
}

struct TFit {
    // Intercept and slope over t for the sine part (as, bs) and for the cosine part (ac, bc).
    double as = 0, bs = 0, ac = 0, bc = 0;
};

// The weighted straight-line fits through the sine and cosine parts over lags lo..hi; false when
// they do not exist.
bool FitTrend(const TKernel &k, double f, int lo, int hi, TFit &fit)
{
    // The sums run over the integer lag d and are scaled by f afterwards. EdgeGroup4 repeats these
    // steps in the same order, so a change here has to be made there too, or samples would differ
    // with the path they take.
    double sg = 0, sdg = 0, sd2g = 0, ss = 0, sds = 0, sc = 0, sdc = 0;
    for (int d = lo; d <= hi; ++d) {
        const std::size_t i = std::size_t(d + k.L);
        const double dd = double(d);
        const double g = k.g[i], s = k.s[i], c = k.c[i];
        sg += g;
        sdg += dd * g;
        sd2g += dd * dd * g;
        ss += s;
        sds += dd * s;
        sc += c;
        sdc += dd * c;
    }
    const double stg = f * sdg;
    const double st2g = f * f * sd2g;
    const double sts = f * sds;
    const double stc = f * sdc;
    // Determinant of the two normal equations. It is 0 when only one lag is available, since one
    // point does not fix a line. Subtracting the solution, weighted by g, leaves a kernel whose
    // sum and first moment vanish up to rounding, so a constant or a straight slope in the signal
    // adds nothing to the line.
    const double D = sg * st2g - stg * stg;
    if (D == 0 || !std::isfinite(D))
        return false;
    fit.as = (ss * st2g - sts * stg) / D;
    fit.bs = (sts * sg - ss * stg) / D;
    fit.ac = (sc * st2g - stc * stg) / D;
    fit.bc = (stc * sg - sc * stg) / D;
    return std::isfinite(fit.as) && std::isfinite(fit.bs) && std::isfinite(fit.ac) && std::isfinite(fit.bc);
}

// One output near an end of the signal. lo and hi must keep j + d inside the samples and d within
// -L..L, since nothing is checked here.
void EdgeSample(const TKernel &k, double f, const TFit &fit, const double *x, int j, int lo, int hi, double &ws, double &wc)
{
    double s1 = 0, c1 = 0;
    for (int d = lo; d <= hi; ++d) {
        const std::size_t i = std::size_t(d + k.L);
        const double t = double(d) * f;
        const double g = k.g[i];
        const double xv = x[j + d];
        s1 += (k.s[i] - (fit.as + fit.bs * t) * g) * xv;
        c1 += (k.c[i] - (fit.ac + fit.bc * t) * g) * xv;
    }
    ws = s1;
    wc = c1;
}

using v4d = double __attribute__((vector_size(32)));

// 16 interior outputs: ws[l] = sum over m of ks[m] * x[l + m], m ascending, one sum per output.
__attribute__((target_clones("avx2", "default"))) void Correlate16(const double *ks, const double *kc, int len, const double *x, double *ws,
                                                                     double *wc)
{
    // Each lane holds the sum of one output and gets one product per m, in rising order. Splitting
    // a single output over several lanes would change the order of its additions and so its last
    // bits.
    v4d s0 = {0, 0, 0, 0}, s1 = s0, s2 = s0, s3 = s0;
    v4d c0 = s0, c1 = s0, c2 = s0, c3 = s0;
    for (int m = 0; m < len; ++m) {
        const double a = ks[m], b = kc[m];
        const v4d va = {a, a, a, a}, vb = {b, b, b, b};
        v4d x0, x1, x2, x3;
        // memcpy loads without requiring alignment, which x + m does not have in general. The last
        // pass reads up to x[len + 14], so the caller must have 15 samples beyond the first
        // output's window.
        std::memcpy(&x0, x + m, sizeof x0);
        std::memcpy(&x1, x + m + 4, sizeof x1);
        std::memcpy(&x2, x + m + 8, sizeof x2);
        std::memcpy(&x3, x + m + 12, sizeof x3);
        s0 += va * x0;
        s1 += va * x1;
        s2 += va * x2;
        s3 += va * x3;
        c0 += vb * x0;
        c1 += vb * x1;
        c2 += vb * x2;
        c3 += vb * x3;
    }
    std::memcpy(ws, &s0, sizeof s0);
    std::memcpy(ws + 4, &s1, sizeof s1);
    std::memcpy(ws + 8, &s2, sizeof s2);
    std::memcpy(ws + 12, &s3, sizeof s3);
    std::memcpy(wc, &c0, sizeof c0);
    std::memcpy(wc + 4, &c1, sizeof c1);
    std::memcpy(wc + 8, &c2, sizeof c2);
    std::memcpy(wc + 12, &c3, sizeof c3);
}

bool Stopped(const std::atomic<bool> *stop) { return stop && stop->load(std::memory_order_relaxed); }

// The per-lag tables of the end samples' fits: dd*g, dd*dd*g, dd*s, dd*c and dd*f, at d + L.
struct TLagTables {
    std::vector<double> dg, d2g, ds, dc, t;
    TLagTables(const TKernel &k, double f)
    {
        // Computed once per line, as they depend on the lag alone and serve every group at both
        // ends.
        const std::size_t len = k.g.size();
        dg.resize(len), d2g.resize(len), ds.resize(len), dc.resize(len), t.resize(len);
        for (int d = -k.L; d <= k.L; ++d) {
            const std::size_t i = std::size_t(d + k.L);
            const double dd = double(d);
            dg[i] = dd * k.g[i];
            d2g[i] = dd * dd * k.g[i];
            ds[i] = dd * k.s[i];
            dc[i] = dd * k.c[i];
            t[i] = dd * f;
        }
    }
};

// Four end samples j0..j0+3 at once, each lane with its own fit. xp and mp hold the samples and
// 1.0 at xp[L + i], mp[L + i] and zeros around them, so a lag outside the signal adds a zero
// (which leaves every sum as it is). False when a lane has no fit: nothing is stored then.
__attribute__((target_clones("avx2", "default"))) bool EdgeGroup4(const TKernel &k, const TLagTables &lt, double f, const double *xp,
                                                                    const double *mp, int j0, double *ws, double *wc)
{
    const int L = k.L;
    const v4d zero = {0, 0, 0, 0};
    v4d sg = zero, sdg = zero, sd2g = zero, ss = zero, sds = zero, sc = zero, sdc = zero;
    const double *m0 = mp + j0;  // lane l, lag d: mp[L + j0 + l + d], d + L from 0
    for (int i = 0; i <= 2 * L; ++i) {
        v4d m;
        std::memcpy(&m, m0 + i, sizeof m);
        // The mask holds 1 inside the signal and 0 outside, so each lane sums over just the lags
        // that its own sample has, though all four share the loop.
        sg += k.g[std::size_t(i)] * m;
        sdg += lt.dg[std::size_t(i)] * m;
        sd2g += lt.d2g[std::size_t(i)] * m;
        ss += k.s[std::size_t(i)] * m;
        sds += lt.ds[std::size_t(i)] * m;
        sc += k.c[std::size_t(i)] * m;
        sdc += lt.dc[std::size_t(i)] * m;
    }
    const double ff = f * f;
    const v4d stg = f * sdg, st2g = ff * sd2g, sts = f * sds, stc = f * sdc;
    const v4d D = sg * st2g - stg * stg;
    // One lane without a fit rejects the whole group before ws and wc are written; the caller then
    // repeats the four samples singly to find which one fails.
    for (int l = 0; l < 4; ++l)
        if (D[l] == 0 || !std::isfinite(D[l]))
            return false;
    const v4d as = (ss * st2g - sts * stg) / D, bs = (sts * sg - ss * stg) / D;
    const v4d ac = (sc * st2g - stc * stg) / D, bc = (stc * sg - sc * stg) / D;
    for (int l = 0; l < 4; ++l)
        if (!std::isfinite(as[l]) || !std::isfinite(bs[l]) || !std::isfinite(ac[l]) || !std::isfinite(bc[l]))
            return false;
    v4d w1 = zero, w2 = zero;
    const double *x0 = xp + j0;
    for (int i = 0; i <= 2 * L; ++i) {
        const double t = lt.t[std::size_t(i)], g = k.g[std::size_t(i)];
        v4d xv;
        std::memcpy(&xv, x0 + i, sizeof xv);
        w1 += (k.s[std::size_t(i)] - (as + bs * t) * g) * xv;
        w2 += (k.c[std::size_t(i)] - (ac + bc * t) * g) * xv;
    }
    std::memcpy(ws, &w1, sizeof w1);
    std::memcpy(wc, &w2, sizeof w2);
    return true;
}

}  // namespace

// Fills one sine and one cosine row in three parts: samples near the start, the interior, samples
// near the end. Returns false only when a sample has no kernel fit. A stop returns true with the
// row unfinished, so that it is not counted as a failure; the caller has to look at the flag
// itself.
bool CalcWavletLine(double f, const std::vector<double> &xs, double *sinRow, double *cosRow, const std::atomic<bool> *stop)
{
    const int n = int(xs.size());
    if (n < 1)
        return true;
    TKernel k;
    if (!BuildKernel(f, n, k, stop))
        return true;
    const int L = k.L;
    const double *x = xs.data();
    TFit fit;
    // A sample near an end has only some of its lags: it gets its own fit, four samples at a time
    // over zero-padded copies of the samples; a group with a lane without fit goes one by one,
    // so the line stops at the very sample the plain loop would stop at.
    auto edge = [&](int j) {
        // Cuts the lags to those that meet a sample: at j = 3 the lowest lag is -3, or -L when L
        // is smaller.
        const int lo = std::max(-L, -j), hi = std::min(L, n - 1 - j);
        if (!FitTrend(k, f, lo, hi, fit))
            return false;
        EdgeSample(k, f, fit, x, j, lo, hi, sinRow[j], cosRow[j]);
        return true;
    };
    std::vector<double> xp, mp;
    std::unique_ptr<TLagTables> lt;
    // Samples from..to-1; -1 for a stop, 0 for a sample without fit, 1 done.
    auto edges = [&](int from, int to) {
        if (!lt) {
            lt = std::make_unique<TLagTables>(k, f);
            // The copies start at index L, so lag d of sample j lies at j + d + L, which is never
            // negative. The last group reads up to n - 1 + 2 * L, still within the padding. They
            // are built on the first call and reused for the other end.
            xp.assign(std::size_t(n + 2 * L + 8), 0.0);
            mp.assign(std::size_t(n + 2 * L + 8), 0.0);
            for (int i = 0; i < n; ++i) {
                xp[std::size_t(L + i)] = x[i];
                mp[std::size_t(L + i)] = 1.0;
            }
        }
        int j = from;
        for (; j + 4 <= to; j += 4) {
            if (Stopped(stop))
                return -1;
            double ws[4], wc[4];
            if (EdgeGroup4(k, *lt, f, xp.data(), mp.data(), j, ws, wc)) {
                for (int l = 0; l < 4; ++l) {
                    sinRow[j + l] = ws[l];
                    cosRow[j + l] = wc[l];
                }
                continue;
            }
            for (int l = 0; l < 4; ++l)
                if (!edge(j + l))
                    return 0;
        }
        for (; j < to; ++j) {
            if (Stopped(stop))
                return -1;
            if (!edge(j))
                return 0;
        }
        return 1;
    };
    // The signal is shorter than the full kernel, so no sample has all its lags and each one gets
    // its own fit.
    if (n < 2 * L + 1) {
        const int r = edges(0, n);
        return r != 0;
    }
    if (const int r = edges(0, L); r <= 0)
        return r != 0;
    const int lastInterior = n - 1 - L;
    // One fit over all lags serves the whole interior. It fails for L = 0, so a signal of a single
    // sample has no result.
    if (!FitTrend(k, f, -L, L, fit))
        return false;
    const int len = 2 * L + 1;
    // The trend is folded into the tables once, so that each interior output is a plain sum of
    // products.
    std::vector<double> ks(static_cast<std::size_t>(len)), kc(static_cast<std::size_t>(len));
    for (int d = -L; d <= L; ++d) {
        const std::size_t i = std::size_t(d + L);
        const double t = double(d) * f;
        ks[i] = k.s[i] - (fit.as + fit.bs * t) * k.g[i];
        kc[i] = k.c[i] - (fit.ac + fit.bc * t) * k.g[i];
    }
    int j = L;
    // Blocks of 16 while a whole block fits, the rest singly. With n = 1000 and L = 54 the
    // interior is 54..945: 55 blocks cover 54..933, and 12 samples remain before the end part
    // starts at 946.
    for (; j + 15 <= lastInterior; j += 16) {
        if (Stopped(stop))
            return true;
        Correlate16(ks.data(), kc.data(), len, x + j - L, sinRow + j, cosRow + j);
    }
    for (; j <= lastInterior; ++j) {
        double s1 = 0, c1 = 0;
        const double *xj = x + j - L;
        for (int m = 0; m < len; ++m) {
            s1 += ks[std::size_t(m)] * xj[m];
            c1 += kc[std::size_t(m)] * xj[m];
        }
        sinRow[j] = s1;
        cosRow[j] = c1;
    }
    return edges(lastInterior + 1, n) != 0;
}

// ---- workers ----

namespace {

// Processor time of the calling thread only, so time spent waiting for a line does not count.
double ThreadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// What the workers tell the dealing thread: how many of them have no line.
struct TDealerSignal {
    // Guards Idle and the moment a worker's idle hint becomes true. A worker takes it while
    // holding its own mutex, so code that holds this one must not lock a worker's mutex, or the
    // two could deadlock.
    std::mutex Mutex;
    std::condition_variable Cv;
    int Idle = 0;
    std::atomic<int> FailedLines{0};  // lines without a kernel fit or whose computation threw
};

// One worker that computes a line at a time. Job is the hand-over: Deal sets it to a line number,
// Execute sets it back to 0 when the line is done, and both do so under mutex_. The samples and
// the dealer are held by reference and must outlive the thread.
class TCalcWavletLineThread {
public:
    TCalcWavletLineThread(const std::vector<double> &samples, TDealerSignal &dealer) : samples_(samples), dealer_(dealer) {}
    ~TCalcWavletLineThread() { TerminateAndJoin(); }

    // Hands line `job` (1-based) over; the worker must be idle.
    void Deal(int job, long double lineStep, double *sinRow, double *cosRow)
    {
        {
            std::lock_guard lock(mutex_);
            LineStep = lineStep;
            SinRow = sinRow;
            CosRow = cosRow;
            Job = job;
            // Cleared before the worker can see the new Job; otherwise the hint set at the end of
            // a short line could be overwritten and the worker would look busy for good.
            idleHint_.store(false);
        }
        {
            std::lock_guard d(dealer_.Mutex);
            --dealer_.Idle;
        }
        // The thread is created with its first line, so a worker that never gets one costs no
        // thread. Job is already set and is found by the first check in Execute.
        if (!thread_.joinable())
            thread_ = std::thread([this] { Execute(); });
        cv_.notify_one();
    }
    bool Idle()
    {
        std::lock_guard lock(mutex_);
        return Job == 0;
    }
    // Read under the dealer's lock, which the worker holds when it gives its line back.
    bool IdleUnlockedHint() const { return idleHint_.load(); }
    void TerminateAndJoin()
    {
        terminate_.store(true);
        {
            // The empty lock closes a gap: without it the flag could be set between the worker's
            // check and its sleep, and the notification would be lost.
            std::lock_guard lock(mutex_);
        }
        cv_.notify_one();
        if (thread_.joinable())
            thread_.join();
    }
    // Processor time of the whole thread and of its lines alone. The worker writes both without a
    // lock, so they may be read only after the join.
    double Cpu = 0, BusyCpu = 0;
    bool Started() const { return started_; }

private:
    void Execute()
    {
        started_ = true;
        // One step below the process's priority.
        const int tid = int(syscall(SYS_gettid));
        // getpriority may return -1 as a valid value, so only errno tells an error from it, and it
        // must be cleared first.
        errno = 0;
        const int nice = getpriority(PRIO_PROCESS, id_t(tid));
        if (errno == 0)
            setpriority(PRIO_PROCESS, id_t(tid), nice + 1);
        std::unique_lock lock(mutex_);
        for (;;) {
            cv_.wait(lock, [&] { return Job != 0 || terminate_.load(); });
            if (terminate_.load())
                break;
            const int job = Job;
            const double f = double(LineStep);
            double *sinRow = SinRow, *cosRow = CosRow;
            // The mutex is released during the computation so that Idle() answers at once while a
            // line is being worked on.
            lock.unlock();
            const double t0 = ThreadCpuSeconds();
            try {
                // terminate_ serves as the stop flag, so TerminateAndJoin also cuts short a line
                // in progress. A line ended that way returns true and is not counted as failed.
                if (!CalcWavletLine(f, samples_, sinRow, cosRow, &terminate_)) {
                    ProgramLog().warn("wavelet: line {} has no kernel fit at a sample; its sums stop there", job);
                    dealer_.FailedLines.fetch_add(1);
                }
            } catch (...) {
                LogCaught("wavelet line");
                dealer_.FailedLines.fetch_add(1);
            }
            BusyCpu += ThreadCpuSeconds() - t0;
            lock.lock();
            Job = 0;
            {
                // Count and hint change under the dealer's lock, which its waiting predicates also
                // hold, so a wake-up cannot fall between their check and their sleep.
                std::lock_guard d(dealer_.Mutex);
                ++dealer_.Idle;
                idleHint_.store(true);
            }
            dealer_.Cv.notify_all();
        }
        Cpu = ThreadCpuSeconds();
    }

    const std::vector<double> &samples_;
    TDealerSignal &dealer_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::thread thread_;
    std::atomic<bool> terminate_{false};
    std::atomic<bool> idleHint_{true};
    bool started_ = false;
    int Job = 0;
    long double LineStep = 0;
    double *SinRow = nullptr;
    double *CosRow = nullptr;
};

std::int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// Runs the transform on the prepared arrays and returns 0 when every line is complete, -3 for
// missing arrays or an exception, -5 when lines failed and -7 after a stop. Only 0 sets Complete.
// progress, stats and stop may each be null.
int CalcWavlet(TWavlet &w, TWavletProgress *progress, TWavletRunStats *stats, const std::atomic<bool> *stop)
{
    const int lines = w.Head.LineCount;
    const int n = int(w.Samples.size());
    if (lines < 1 || n < 1 || int(w.SinRows.size()) != lines || int(w.CosRows.size()) != lines)
        return -3;
    w.Complete = false;
    w.FailedLines = 0;
    auto stopped = [stop] { return stop && stop->load(); };
    int gaugeMax = lines, gaugePos = 1;
    if (progress)
        progress->SetGauge(1, gaugeMax, gaugePos);
    std::int64_t start = 0;
    auto showProgress = [&](int v) {
        gaugePos = std::max(1, v);
        const std::int64_t elapsed = NowMs() - start;
        if (progress) {
            progress->SetGauge(1, gaugeMax, gaugePos);
            progress->SetElapsed(MsToTimeText(elapsed));
            // Predicts the total time, not the time left, by proportion: 10 s at position 25 of
            // 100 gives 40 s. At position 1 there is no finished share to scale from.
            if (gaugePos >= 2)
                progress->SetPredicted(MsToTimeText(elapsed * std::int64_t(gaugeMax) / std::int64_t(gaugePos)));
            progress->ProcessEvents();
        }
    };
    std::vector<std::unique_ptr<TCalcWavletLineThread>> workers;
    TDealerSignal dealer;
    int result = 0;
    try {
        long double sum = 0;
        for (long double v : w.Samples)
            sum += v;
        const long double mean = sum / n;
        // The mean is taken out of the stored samples themselves, so w.Samples is centred after
        // the run. The workers read the double copy made next.
        for (long double &v : w.Samples)
            v -= mean;
        std::vector<double> x(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
            x[std::size_t(i)] = double(w.Samples[std::size_t(i)]);

        start = NowMs();
        if (progress)
            progress->ProcessEvents();
        const int T = std::min(kWavletMaxWorkers, lines);
        for (int t = 0; t < T; ++t)
            workers.push_back(std::make_unique<TCalcWavletLineThread>(x, dealer));
        // Must be set before the first Deal, which takes one off the count.
        dealer.Idle = T;

        // Waits at most 1 ms, and not at all while a worker has no line.
        auto waitForIdle = [&] {
            std::unique_lock lock(dealer.Mutex);
            dealer.Cv.wait_for(lock, std::chrono::milliseconds(1), [&] { return dealer.Idle > 0; });
        };
        // Waits at most 1 ms for a worker to finish its line.
        auto waitForLine = [&](TCalcWavletLineThread &worker) {
            std::unique_lock lock(dealer.Mutex);
            dealer.Cv.wait_for(lock, std::chrono::milliseconds(1), [&] { return worker.IdleUnlockedHint(); });
        };
        int k = 1;
        while (k <= lines) {
            // Hands out at most one line per pass, so that the stop flag and the progress display
            // get their turn between lines. The search always starts at the first worker, so later
            // ones may never be needed when lines are short.
            for (auto &worker : workers) {
                if (worker->Idle()) {
                    worker->Deal(k, w.LineStep(k), w.SinRows[std::size_t(k - 1)].data(), w.CosRows[std::size_t(k - 1)].data());
                    ++k;
                    break;
                }
            }
            waitForIdle();
            if (stopped())
                break;
            // Up to T of the k - 1 dealt lines may still be running, so the gauge stays behind the
            // dealing. With T = 4 and k = 2 the value is -2, which showProgress raises to 1.
            showProgress(k - T);
            if (stopped())
                break;
        }
        for (int t = 0; t < T; ++t) {
            auto &worker = workers[std::size_t(t)];
            // The worker must be idle before it is joined, because TerminateAndJoin would break
            // off its line. After a stop that is just what is wanted, so the wait is given up.
            while (!worker->Idle() && !stopped()) {
                if (progress) {
                    progress->SetElapsed(MsToTimeText(NowMs() - start));
                    progress->ProcessEvents();
                }
                waitForLine(*worker);
            }
            worker->TerminateAndJoin();
            // Covers the last T positions: with 100 lines and 4 workers the gauge goes through 97,
            // 98, 99 and 100.
            if (!stopped())
                showProgress(lines - T + t + 1);
        }
        // A stop raised after the last line has finished still counts as one and gives -7.
        if (stopped())
            result = -7;
    } catch (...) {
        LogCaught("wavelet computation");
        result = -3;
    }
    // Every worker ends here, whatever happened above.
    for (auto &worker : workers)
        worker->TerminateAndJoin();
    if (stats) {
        stats->Workers = int(workers.size());
        for (auto &worker : workers) {
            // A worker that never got a line has no thread and no times to add.
            if (!worker->Started())
                continue;
            ++stats->WorkersStarted;
            stats->WorkerCpu += worker->Cpu;
            stats->WorkerBusyCpu += worker->BusyCpu;
        }
    }
    workers.clear();
    w.FailedLines = dealer.FailedLines.load();
    // Only a run that was neither stopped nor broken off is reported as partial; the other results
    // take precedence.
    if (result == 0 && w.FailedLines > 0) {
        ProgramLog().warn("wavelet: {} of {} lines have no sums; the transform is partial", w.FailedLines, lines);
        result = -5;
    }
    if (result == 0)
        w.Complete = true;
    return result;
}
