#include "signal/FFT.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <numbers>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

// ComplexFFT is a recursive out-of-place decimation in time: a level of size s = r*m first
// transforms its r decimated sub-sequences into consecutive blocks of m outputs, then combines
// them with the rotations e^(+i*2pi*q*k/s) and r-point butterflies. The recursion leaves the
// outputs in natural order, so no separate digit-reversal pass is needed. Each length has a
// plan (factor order and rotation tables) that is built once and kept for later calls.
// With the vector passes, a power of two up to 8192 points runs breadth first ("flat") on
// groups of four split values (see FlatTransformGroups), and a longer one gathers its levels
// above 8192 points and runs each consecutive block of 8192 flat.

namespace {

using std::ptrdiff_t;
using std::size_t;

struct TFftLevel {
    int Radix = 0;
    int M = 0;           // size of each sub-transform; 1 on the last level
    size_t TwOffset = 0; // rotations of this level, e^(+i*2pi*q*k/size) at (q-1)*M + k, or at Tw8Index
    size_t TabOffset = 0;// cos/sin(2pi*j/Radix), j = 0..Radix-1, for odd radices of 5 and more
    // The rotations of a small radix-8 level of even M once more in TwSpread at this offset
    // (see TRotSpread), or kNoSpread.
    size_t SpreadOffset = 0;
    size_t SplitOffset = 0;  // its rotations in TwSplit, on a flat plan
};

constexpr size_t kNoSpread = size_t(-1);

struct TFftPlan {
    int N = 0;
    // Rotations from the exact pi (the split-array transform) instead of the fixed constants.
    bool ExactPi = false;
    // A length with a prime factor above kDirectPrimeMax is transformed as a chirp (Bluestein):
    // X(k) = w(k) * sum_j x(j) w(j) conj(w(k - j)) with w(m) = e^(+i*pi*m^2/N), the sum a cyclic
    // convolution of the power-of-two length Conv >= 2N - 1 done by the plan ConvPlan.
    int Conv = 0;
    std::shared_ptr<const TFftPlan> ConvPlan;
    std::vector<TComplex> Chirp;   // w(j), j = 0..N-1
    std::vector<TComplex> Filter;  // the transform of conj(w) spread cyclically over Conv, divided by Conv
    std::vector<TFftLevel> Levels;
    std::vector<TComplex> Tw;
    std::vector<TComplex> Tab;
    std::vector<double> TwSpread;
    // For a flat plan (see FlatTransform): the output offset of the last level's sub-sequence
    // q = 2i at i; empty for other plans.
    std::vector<int> PairOffsets;
    // For a flat plan: the rotations of its radix-8 levels as groups (see Combine8Groups), each
    // level's at its SplitOffset.
    std::vector<double> TwSplit;
    // For a long power of two: the flat plan of the levels from FlatLevel down (of the same
    // rotations), which the gathered transform runs on each block of that size; or none.
    std::shared_ptr<const TFftPlan> FlatSub;
    size_t FlatLevel = 0;
    TComplex W8[4];  // e^(+i*2pi*p/8), p = 0..3, for the radix-8 last level
    TComplex W16[4][4];  // e^(+i*2pi*j*k/16), for the 16-point last level
};

// A radix-8 level of even M keeps its rotations by pairs of k: the seven rotations of k = 2p and
// 2p + 1 side by side, so that the vector pass reads one stream of them instead of seven.
inline bool Tw8Paired(int radix, int m) { return radix == 8 && m % 2 == 0; }
inline ptrdiff_t Tw8Index(int q, int k) { return (ptrdiff_t(k / 2) * 7 + (q - 1)) * 2 + (k & 1); }

inline TComplex Mul(const TComplex &a, const TComplex &w)
{
    return {a.Re * w.Re - a.Im * w.Im, a.Re * w.Im + a.Im * w.Re};
}

inline TComplex Rotation(long long num, long long den, bool exactPi = false)
{
    const double angle = (exactPi ? 2 * std::numbers::pi : kFftTwoPi) * double(num) / double(den);
    return {std::cos(angle), std::sin(angle)};
}

// Factor order from the top level down: the odd factors first, then the power of two in
// radix-8 and radix-4 levels; the last level's butterflies read the input.
std::vector<int> PlanFactors(int n)
{
    std::vector<int> odd;
    int m = n;
    int twos = 0;
    while (m % 2 == 0) {
        m /= 2;
        ++twos;
    }
    for (int k = 3; (long long)k * k <= m; k += 2) {
        while (m % k == 0) {
            odd.push_back(k);
            m /= k;
        }
    }
    if (m > 1)
        odd.push_back(m);
    // Two passes of 3 as one of 9: one pass over the data fewer, and the nine-point butterfly
    // costs less than two three-point ones with the rotations between them.
    std::vector<int> f;
    for (size_t i = 0; i < odd.size(); ++i) {
        if (odd[i] == 3 && i + 1 < odd.size() && odd[i + 1] == 3) {
            f.push_back(9);
            ++i;
        } else {
            f.push_back(odd[i]);
        }
    }
    // Powers of two: radix 8 as far as it goes, the rest in one or two radix-4 levels.
    std::vector<int> pow2;
    if (twos <= 3) {
        if (twos > 0)
            pow2.push_back(1 << twos);
    } else {
        // The last level: 16 (a four-by-four butterfly), 4 or 8, the rest radix 8.
        const int leaf = twos % 3 == 1 ? 16 : twos % 3 == 2 ? 4 : 8;
        const int leafBits = leaf == 16 ? 4 : leaf == 4 ? 2 : 3;
        for (int e = twos - leafBits; e > 0; e -= 3)
            pow2.push_back(8);
        pow2.push_back(leaf);
    }
    f.insert(f.end(), pow2.begin(), pow2.end());
    if (f.empty())
        f.push_back(1);
    return f;
}

// Odd factors up to this size run as direct butterflies; a length with a larger prime factor
// goes through the chirp transform, whose cost does not grow with the factor.
constexpr int kDirectPrimeMax = 61;

std::shared_ptr<const TFftPlan> GetPlan(int n, bool exactPi = false);
void Transform(const TFftPlan &plan, bool simd, size_t lvl, const TComplex *in, ptrdiff_t is, TComplex *out,
               TComplex *tmp);
bool SimdNow();

void BuildChirp(TFftPlan &plan)
{
    const int n = plan.N;
    int conv = 1;
    while (conv < 2 * n - 1)
        conv *= 2;
    plan.Conv = conv;
    plan.ConvPlan = GetPlan(conv, plan.ExactPi);
    // The angle pi*j^2/N is 6.283185*(j^2 mod 2N)/(2N): the square taken modulo 2N keeps the
    // angle below the fixed 2*pi as every other rotation of the transform.
    plan.Chirp.resize(size_t(n));
    const long long twoN = 2LL * n;
    for (long long j = 0; j < n; ++j)
        plan.Chirp[size_t(j)] = Rotation((j * j) % twoN, twoN, plan.ExactPi);
    std::vector<TComplex> b(static_cast<size_t>(conv)), tmp(static_cast<size_t>(conv));
    b[0] = {plan.Chirp[0].Re, -plan.Chirp[0].Im};
    for (int m = 1; m < n; ++m) {
        const TComplex c{plan.Chirp[size_t(m)].Re, -plan.Chirp[size_t(m)].Im};
        b[size_t(m)] = c;
        b[size_t(conv - m)] = c;
    }
    Transform(*plan.ConvPlan, SimdNow(), 0, b.data(), 1, b.data(), tmp.data());
    const double scale = 1.0 / conv;
    for (TComplex &z : b)
        z = {z.Re * scale, z.Im * scale};
    plan.Filter = std::move(b);
}

// Radix-8 levels up to this size keep their rotations spread as well (twice the memory). Above
// it the larger table costs more in cache traffic than its saved shuffles bring.
constexpr long long kSpreadMax = 1 << 7;

// Powers of two up to this length may run flat (see FlatTransform): their data and work block
// stay in the cache from one pass to the next.
constexpr int kFlatMax = 1 << 13;

// Blocks of the flat transform's lower levels that stay in the first-level cache.
constexpr long long kFusedMax = 2048;

// A flat plan: radix-8 levels over a last level of 4, 8 or 16 points, at most kFlatMax long.
// The output offset of the last level's sub-sequence q = q0 + 8*(q1 + 8*(q2 ..)) is
// q0*M0 + q1*M1 + .. with Ml the sub-transform size of level l.
void SetFlat(TFftPlan &plan)
{
    const size_t nl = plan.Levels.size();
    if (plan.N > kFlatMax || nl < 2)
        return;
    for (size_t l = 0; l + 1 < nl; ++l)
        if (plan.Levels[l].Radix != 8)
            return;
    const int leaf = plan.Levels[nl - 1].Radix;
    if (leaf != 4 && leaf != 8 && leaf != 16)
        return;
    for (int q = 0; q < plan.N / leaf; q += 2) {
        int rest = q, off = 0;
        for (size_t l = 0; l + 1 < nl; ++l) {
            off += rest % 8 * plan.Levels[l].M;
            rest /= 8;
        }
        plan.PairOffsets.push_back(off);
    }
    // The rotations of the radix-8 levels as groups (see Combine8Groups): for each four k and
    // q = 1..7 the real parts of e^(+i*2pi*q*k/size), k in the lane order 0, 2, 1, 3, then the
    // imaginary ones: 56 doubles for each four k.
    static constexpr int kLane[4] = {0, 2, 1, 3};
    for (size_t l = 0; l + 1 < nl; ++l) {
        TFftLevel &L = plan.Levels[l];
        L.SplitOffset = plan.TwSplit.size();
        for (int k = 0; k < L.M; k += 4)
            for (int q = 1; q < 8; ++q)
                for (int part = 0; part < 2; ++part)
                    for (int i = 0; i < 4; ++i) {
                        const TComplex w = plan.Tw[L.TwOffset + size_t(Tw8Index(q, k + kLane[i]))];
                        plan.TwSplit.push_back(part == 0 ? w.Re : w.Im);
                    }
    }
}

std::shared_ptr<const TFftPlan> BuildPlan(int n, bool exactPi);

// A long plan whose lower levels would make a flat plan of their own gets that plan as
// FlatSub: the levels from some l down have the same radices and rotations as the plan of
// their size, since each level's rotations depend only on its radix and size.
void SetFlatSub(TFftPlan &plan)
{
    if (plan.N <= kFlatMax || !plan.PairOffsets.empty() || plan.Conv > 0)
        return;
    long long size = plan.N;
    for (size_t l = 0; l + 1 < plan.Levels.size(); ++l) {
        if (size <= kFlatMax) {
            auto sub = BuildPlan(int(size), plan.ExactPi);
            bool same = sub->Levels.size() == plan.Levels.size() - l && !sub->PairOffsets.empty();
            for (size_t i = 0; same && i < sub->Levels.size(); ++i)
                same = sub->Levels[i].Radix == plan.Levels[l + i].Radix && sub->Levels[i].M == plan.Levels[l + i].M;
            if (same) {
                plan.FlatSub = std::move(sub);
                plan.FlatLevel = l;
            }
            return;
        }
        size /= plan.Levels[l].Radix;
    }
}

std::shared_ptr<const TFftPlan> BuildPlan(int n, bool exactPi)
{
    auto plan = std::make_shared<TFftPlan>();
    plan->N = n;
    plan->ExactPi = exactPi;
    const std::vector<int> factors = PlanFactors(n);
    for (int r : factors)
        if (r % 2 == 1 && r > kDirectPrimeMax) {
            BuildChirp(*plan);
            return plan;
        }
    long long size = n;
    for (int r : factors) {
        TFftLevel lv;
        lv.Radix = r;
        lv.M = int(size / r);
        lv.TwOffset = plan->Tw.size();
        if (lv.M > 1 && Tw8Paired(r, lv.M)) {
            plan->Tw.resize(lv.TwOffset + size_t(7) * size_t(lv.M));
            for (int q = 1; q < r; ++q)
                for (int k = 0; k < lv.M; ++k)
                    plan->Tw[lv.TwOffset + size_t(Tw8Index(q, k))] = Rotation((long long)q * k, size, exactPi);
        } else if (lv.M > 1) {
            for (int q = 1; q < r; ++q)
                for (int k = 0; k < lv.M; ++k)
                    plan->Tw.push_back(Rotation((long long)q * k, size, exactPi));
        }
        lv.SpreadOffset = kNoSpread;
        if (lv.M > 1 && Tw8Paired(r, lv.M) && lv.M % 4 == 0 && size <= kSpreadMax) {
            lv.SpreadOffset = plan->TwSpread.size();
            for (int k = 0; k < lv.M; k += 4)
                for (int q = 1; q < r; ++q) {
                    for (int part = 0; part < 2; ++part)
                        for (int i = 0; i < 4; ++i) {
                            const TComplex w = plan->Tw[lv.TwOffset + size_t(Tw8Index(q, k + i))];
                            plan->TwSpread.insert(plan->TwSpread.end(), 2, part == 0 ? w.Re : w.Im);
                        }
                }
        }
        lv.TabOffset = plan->Tab.size();
        if (r >= 5) {
            for (int j = 0; j < r; ++j)
                plan->Tab.push_back(Rotation(j, r, exactPi));
        }
        plan->Levels.push_back(lv);
        size /= r;
    }
    for (int p = 0; p < 4; ++p)
        plan->W8[p] = Rotation(p, 8, exactPi);
    for (int j = 0; j < 4; ++j)
        for (int k = 0; k < 4; ++k)
            plan->W16[j][k] = Rotation(j * k, 16, exactPi);
    SetFlat(*plan);
    SetFlatSub(*plan);
    return plan;
}

// Plans for lengths up to this size are kept; a larger one is built for its call only.
constexpr int kCachedPlanMax = 1 << 22;
constexpr size_t kCachedPlanCount = 8;
// Rotation values all kept plans may hold together (16 bytes each: 256 MB).
constexpr size_t kCachedRotationsMax = size_t(1) << 24;

std::shared_ptr<const TFftPlan> GetSharedPlan(int n, bool exactPi, std::mutex &mutex,
                                              std::vector<std::shared_ptr<const TFftPlan>> &cache);

std::shared_ptr<const TFftPlan> GetPlan(int n, bool exactPi)
{
    static std::mutex mutex;
    static std::vector<std::shared_ptr<const TFftPlan>> cache;  // most recently used last
    if (n > kCachedPlanMax)
        return BuildPlan(n, exactPi);
    // Most callers transform many blocks of one length in a row: the thread's last plan of
    // each kind is answered without the lock.
    thread_local std::shared_ptr<const TFftPlan> last[2];
    std::shared_ptr<const TFftPlan> &mine = last[exactPi ? 1 : 0];
    if (mine && mine->N == n)
        return mine;
    mine = GetSharedPlan(n, exactPi, mutex, cache);
    return mine;
}

std::shared_ptr<const TFftPlan> GetSharedPlan(int n, bool exactPi, std::mutex &mutex,
                                              std::vector<std::shared_ptr<const TFftPlan>> &cache)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (size_t i = 0; i < cache.size(); ++i) {
            if (cache[i]->N == n && cache[i]->ExactPi == exactPi) {
                auto p = cache[i];
                cache.erase(cache.begin() + ptrdiff_t(i));
                cache.push_back(p);
                return p;
            }
        }
    }
    auto plan = BuildPlan(n, exactPi);
    std::lock_guard<std::mutex> lock(mutex);
    cache.push_back(plan);
    auto total = [&] {
        size_t t = 0;
        for (const auto &p : cache)
            t += p->Tw.size();
        return t;
    };
    while (cache.size() > 1 && (cache.size() > kCachedPlanCount || total() > kCachedRotationsMax))
        cache.erase(cache.begin());
    return plan;
}

// ---- butterflies: a[] are the r inputs (already rotated), outputs go to out[p*os] ----

inline void Bfly2(TComplex a0, TComplex a1, TComplex *out, ptrdiff_t os)
{
    out[0] = {a0.Re + a1.Re, a0.Im + a1.Im};
    out[os] = {a0.Re - a1.Re, a0.Im - a1.Im};
}

inline void Bfly3(TComplex a0, TComplex a1, TComplex a2, TComplex *out, ptrdiff_t os)
{
    const double sr = a1.Re + a2.Re, si = a1.Im + a2.Im;
    const double dr = (a1.Re - a2.Re) * kFftSin60, di = (a1.Im - a2.Im) * kFftSin60;
    const double mr = a0.Re - sr * 0.5, mi = a0.Im - si * 0.5;
    out[0] = {a0.Re + sr, a0.Im + si};
    out[os] = {mr - di, mi + dr};      // + i * sin60 * (a1 - a2)
    out[2 * os] = {mr + di, mi - dr};  // - i * sin60 * (a1 - a2)
}

// Four points with the factors +-i of the positive kernel.
inline void Bfly4(TComplex a0, TComplex a1, TComplex a2, TComplex a3, TComplex *out, ptrdiff_t os)
{
    const double s02r = a0.Re + a2.Re, s02i = a0.Im + a2.Im;
    const double d02r = a0.Re - a2.Re, d02i = a0.Im - a2.Im;
    const double s13r = a1.Re + a3.Re, s13i = a1.Im + a3.Im;
    const double d13r = a1.Re - a3.Re, d13i = a1.Im - a3.Im;
    out[0] = {s02r + s13r, s02i + s13i};
    out[os] = {d02r - d13i, d02i + d13r};  // a0 + i a1 - a2 - i a3
    out[2 * os] = {s02r - s13r, s02i - s13i};
    out[3 * os] = {d02r + d13i, d02i - d13r};
}

// Radices up to this size keep their butterfly inputs on the stack.
constexpr int kSmallRadix = 129;

// Odd radix r >= 5: sums over the symmetric pairs (a_q, a_(r-q)) with the table of the radix.
// R > 0 fixes the radix at compile time (the loops then unroll); R = 0 takes it from r.
template <int R>
inline void BflyOddT(const TComplex *a, int r, const TComplex *tab, TComplex *out, ptrdiff_t os)
{
    if constexpr (R > 0)
        r = R;
    const int half = (r - 1) / 2;
    TComplex sum[kSmallRadix / 2], dif[kSmallRadix / 2];
    std::vector<TComplex> sumBig, difBig;
    TComplex *s = sum, *d = dif;
    if (R == 0 && half > kSmallRadix / 2) {
        sumBig.resize(size_t(half));
        difBig.resize(size_t(half));
        s = sumBig.data();
        d = difBig.data();
    }
    TComplex x0 = a[0];
    for (int q = 1; q <= half; ++q) {
        s[q - 1] = {a[q].Re + a[r - q].Re, a[q].Im + a[r - q].Im};
        d[q - 1] = {a[q].Re - a[r - q].Re, a[q].Im - a[r - q].Im};
        x0.Re += s[q - 1].Re;
        x0.Im += s[q - 1].Im;
    }
    out[0] = x0;
    for (int p = 1; p <= half; ++p) {
        double ar = a[0].Re, ai = a[0].Im;  // cosine part, the same for p and r - p
        double br = 0, bi = 0;              // sine part, opposite signs for p and r - p
        int j = 0;
        for (int q = 1; q <= half; ++q) {
            j += p;
            if (j >= r)
                j -= r;
            const double c = tab[j].Re, sn = tab[j].Im;
            ar += c * s[q - 1].Re;
            ai += c * s[q - 1].Im;
            br -= sn * d[q - 1].Im;
            bi += sn * d[q - 1].Re;
        }
        out[p * os] = {ar + br, ai + bi};
        out[(r - p) * os] = {ar - br, ai - bi};
    }
}

void BflyOdd(const TComplex *a, int r, const TComplex *tab, TComplex *out, ptrdiff_t os)
{
    switch (r) {
    case 5:
        BflyOddT<5>(a, r, tab, out, os);
        break;
    case 7:
        BflyOddT<7>(a, r, tab, out, os);
        break;
    case 11:
        BflyOddT<11>(a, r, tab, out, os);
        break;
    case 9:
        BflyOddT<9>(a, r, tab, out, os);
        break;
    case 13:
        BflyOddT<13>(a, r, tab, out, os);
        break;
    default:
        BflyOddT<0>(a, r, tab, out, os);
        break;
    }
}

// Eight points of the last level, as two four-point halves joined by e^(+i*2pi*p/8).
inline void Leaf8(const TComplex *in, ptrdiff_t is, TComplex *out, const TComplex *w8)
{
    TComplex e[4], o[4];
    Bfly4(in[0], in[2 * is], in[4 * is], in[6 * is], e, 1);
    Bfly4(in[is], in[3 * is], in[5 * is], in[7 * is], o, 1);
    for (int p = 0; p < 4; ++p) {
        const TComplex t = p == 0 ? o[0] : Mul(o[p], w8[p]);
        out[p] = {e[p].Re + t.Re, e[p].Im + t.Im};
        out[p + 4] = {e[p].Re - t.Re, e[p].Im - t.Im};
    }
}

// Sixteen points of the last level: four four-point butterflies, the rotations
// e^(+i*2pi*j*k/16) and four more.
void Leaf16(const TComplex *in, ptrdiff_t is, TComplex *out, const TComplex (*w16)[4])
{
    TComplex y[4][4];
    for (int j = 0; j < 4; ++j)
        Bfly4(in[j * is], in[(j + 4) * is], in[(j + 8) * is], in[(j + 12) * is], y[j], 1);
    for (int k = 0; k < 4; ++k)
        Bfly4(y[0][k], Mul(y[1][k], w16[1][k]), Mul(y[2][k], w16[2][k]), Mul(y[3][k], w16[3][k]), out + k, 4);
}

// ---- combining passes: src holds the r sub-transforms of m points each, dst receives the
// level's outputs; src and dst are the same block below the top level ----

void Combine2(const TComplex *src, TComplex *dst, int m, const TComplex *tw)
{
    for (int k = 0; k < m; ++k)
        Bfly2(src[k], Mul(src[k + m], tw[k]), dst + k, m);
}

void Combine3(const TComplex *src, TComplex *dst, int m, const TComplex *tw)
{
    for (int k = 0; k < m; ++k)
        Bfly3(src[k], Mul(src[k + m], tw[k]), Mul(src[k + 2 * m], tw[k + m]), dst + k, m);
}

void Combine4(const TComplex *src, TComplex *dst, int m, const TComplex *tw)
{
    for (int k = 0; k < m; ++k)
        Bfly4(src[k], Mul(src[k + m], tw[k]), Mul(src[k + 2 * m], tw[k + m]), Mul(src[k + 3 * m], tw[k + 2 * m]),
              dst + k, m);
}

// Eight points as two four-point halves joined by e^(+i*2pi*p/8); outputs at out[p*os].
inline void Bfly8(const TComplex *a, TComplex *out, ptrdiff_t os, const TComplex *w8)
{
    TComplex e[4], o[4];
    Bfly4(a[0], a[2], a[4], a[6], e, 1);
    Bfly4(a[1], a[3], a[5], a[7], o, 1);
    for (int p = 0; p < 4; ++p) {
        const TComplex t = p == 0 ? o[0] : Mul(o[p], w8[p]);
        out[p * os] = {e[p].Re + t.Re, e[p].Im + t.Im};
        out[(p + 4) * os] = {e[p].Re - t.Re, e[p].Im - t.Im};
    }
}

void Combine8(const TComplex *src, TComplex *dst, int m, const TComplex *tw, const TComplex *w8)
{
    TComplex a[8];
    const bool paired = Tw8Paired(8, m);
    for (int k = 0; k < m; ++k) {
        a[0] = src[k];
        for (int q = 1; q < 8; ++q)
            a[q] = Mul(src[k + ptrdiff_t(q) * m], tw[paired ? Tw8Index(q, k) : ptrdiff_t(q - 1) * m + k]);
        Bfly8(a, dst + k, m, w8);
    }
}

void CombineOdd(const TComplex *src, TComplex *dst, int m, int r, const TComplex *tw, const TComplex *tab)
{
    TComplex small[kSmallRadix];
    std::vector<TComplex> big;
    TComplex *a = small;
    if (r > kSmallRadix) {
        big.resize(size_t(r));
        a = big.data();
    }
    for (int k = 0; k < m; ++k) {
        a[0] = src[k];
        for (int q = 1; q < r; ++q)
            a[q] = Mul(src[k + ptrdiff_t(q) * m], tw[ptrdiff_t(q - 1) * m + k]);
        BflyOdd(a, r, tab, dst + k, m);
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
#define KELTOR_FFT_AVX2 1
#define AVX2_FMA __attribute__((target("avx2,fma")))

// Two complex values per register: [re0 im0 re1 im1].
AVX2_FMA inline __m256d MulW(__m256d a, __m256d w)
{
    const __m256d wr = _mm256_movedup_pd(w);       // [wr0 wr0 wr1 wr1]
    const __m256d wi = _mm256_permute_pd(w, 0xF);  // [wi0 wi0 wi1 wi1]
    const __m256d swapped = _mm256_permute_pd(a, 0x5);
    return _mm256_fmaddsub_pd(a, wr, _mm256_mul_pd(swapped, wi));
}

// i * a: [-im re]
AVX2_FMA inline __m256d MulI(__m256d a)
{
    const __m256d sign = _mm256_setr_pd(-0.0, 0.0, -0.0, 0.0);
    return _mm256_xor_pd(_mm256_permute_pd(a, 0x5), sign);
}

// MulW with the real and imaginary parts of the rotations spread, [wr0 wr0 wr1 wr1] and
// [wi0 wi0 wi1 wi1]: the same arithmetic without its two shuffles.
AVX2_FMA inline __m256d MulWSplit(__m256d a, __m256d wr, __m256d wi)
{
    return _mm256_fmaddsub_pd(a, wr, _mm256_mul_pd(_mm256_permute_pd(a, 0x5), wi));
}

AVX2_FMA void Combine4Avx(const TComplex *src, TComplex *dst, int m, const TComplex *tw)
{
    const double *s = &src[0].Re;
    double *d = &dst[0].Re;
    const double *t = &tw[0].Re;
    const ptrdiff_t M = 2 * ptrdiff_t(m);  // doubles per block
    for (ptrdiff_t k = 0; k < M; k += 4) {
        const __m256d a0 = _mm256_loadu_pd(s + k);
        const __m256d b1 = MulW(_mm256_loadu_pd(s + k + M), _mm256_loadu_pd(t + k));
        const __m256d b2 = MulW(_mm256_loadu_pd(s + k + 2 * M), _mm256_loadu_pd(t + k + M));
        const __m256d b3 = MulW(_mm256_loadu_pd(s + k + 3 * M), _mm256_loadu_pd(t + k + 2 * M));
        const __m256d s02 = _mm256_add_pd(a0, b2), d02 = _mm256_sub_pd(a0, b2);
        const __m256d s13 = _mm256_add_pd(b1, b3), d13 = MulI(_mm256_sub_pd(b1, b3));
        _mm256_storeu_pd(d + k, _mm256_add_pd(s02, s13));
        _mm256_storeu_pd(d + k + M, _mm256_add_pd(d02, d13));
        _mm256_storeu_pd(d + k + 2 * M, _mm256_sub_pd(s02, s13));
        _mm256_storeu_pd(d + k + 3 * M, _mm256_sub_pd(d02, d13));
    }
}

// Where a combining pass puts its outputs: the two complex values [re0 im0 re1 im1] of output p
// of the pair at double offset k, into an interleaved block of blocks of M doubles.
struct TStoreInterleaved {
    double *d;
    ptrdiff_t M;  // doubles per output block
    AVX2_FMA void operator()(ptrdiff_t k, int p, __m256d v) const { _mm256_storeu_pd(d + k + p * M, v); }
};

// The same two values into split arrays at element (k + p*M) / 2, multiplied on the way by mul
// ([s c*s s c*s]: the scale s, c = -1 conjugates).
struct TStoreSplit {
    double *re, *im;
    ptrdiff_t M;
    __m256d mul;
    AVX2_FMA void operator()(ptrdiff_t k, int p, __m256d v) const
    {
        const __m256d s = _mm256_permute4x64_pd(_mm256_mul_pd(v, mul), 0xD8);  // [re0 re1 im0 im1]
        const ptrdiff_t j = (k + p * M) / 2;
        _mm_storeu_pd(re + j, _mm256_castpd256_pd128(s));
        _mm_storeu_pd(im + j, _mm256_extractf128_pd(s, 1));
    }
};

// The rotations of a radix-8 level of even m by pairs of k, 7 complex values per pair.
struct TRotPaired {
    const double *t;
    // Rotation q of the pair of k at double offset k of a block, applied to b.
    AVX2_FMA __m256d operator()(ptrdiff_t k, int q, __m256d b) const { return MulW(b, _mm256_loadu_pd(t + 7 * k + 4 * (q - 1))); }
};

// The same rotations with their real and imaginary parts each doubled, by quads of k: for
// each quad and q the real parts [wr0 wr0 wr1 wr1 wr2 wr2 wr3 wr3], then the imaginary ones the
// same way, 112 doubles per quad; the pass then needs no shuffle to spread them.
struct TRotSpread {
    const double *t;
    AVX2_FMA __m256d operator()(ptrdiff_t k, int q, __m256d b) const
    {
        // k / 4 is the pair of k; two pairs to a quad.
        const double *w = t + (k / 8) * 112 + 16 * (q - 1) + (k & 4);
        return MulWSplit(b, _mm256_loadu_pd(w), _mm256_loadu_pd(w + 8));
    }
};

// The radix-8 pass of an even m, rotations through rot, outputs p of the pair at double offset
// k through store(k, p, v); the pairs of k from kBegin to kEnd (double offsets, multiples of 4),
// all of them when kEnd is negative; the sub-transforms srcStride doubles apart (2*m when negative).
template <class TRot, class TStore>
AVX2_FMA void Combine8AvxT(const TComplex *src, int m, const TRot &rot, const TComplex *w8, const TStore &store,
                           ptrdiff_t kBegin = 0, ptrdiff_t kEnd = -1, ptrdiff_t srcStride = -1)
{
    const double *s = &src[0].Re;
    const ptrdiff_t M = 2 * ptrdiff_t(m);
    const ptrdiff_t S = srcStride < 0 ? M : srcStride;
    const __m256d w1 = _mm256_setr_pd(w8[1].Re, w8[1].Im, w8[1].Re, w8[1].Im);
    const __m256d w2 = _mm256_setr_pd(w8[2].Re, w8[2].Im, w8[2].Re, w8[2].Im);
    const __m256d w3 = _mm256_setr_pd(w8[3].Re, w8[3].Im, w8[3].Re, w8[3].Im);
    if (kEnd < 0)
        kEnd = M;
    for (ptrdiff_t k = kBegin; k < kEnd; k += 4) {
        const __m256d a0 = _mm256_loadu_pd(s + k);
        const __m256d b2 = rot(k, 2, _mm256_loadu_pd(s + k + 2 * S));
        const __m256d b4 = rot(k, 4, _mm256_loadu_pd(s + k + 4 * S));
        const __m256d b6 = rot(k, 6, _mm256_loadu_pd(s + k + 6 * S));
        const __m256d s04 = _mm256_add_pd(a0, b4), d04 = _mm256_sub_pd(a0, b4);
        const __m256d s26 = _mm256_add_pd(b2, b6), d26 = MulI(_mm256_sub_pd(b2, b6));
        const __m256d e0 = _mm256_add_pd(s04, s26), e2 = _mm256_sub_pd(s04, s26);
        const __m256d e1 = _mm256_add_pd(d04, d26), e3 = _mm256_sub_pd(d04, d26);
        const __m256d b1 = rot(k, 1, _mm256_loadu_pd(s + k + S));
        const __m256d b3 = rot(k, 3, _mm256_loadu_pd(s + k + 3 * S));
        const __m256d b5 = rot(k, 5, _mm256_loadu_pd(s + k + 5 * S));
        const __m256d b7 = rot(k, 7, _mm256_loadu_pd(s + k + 7 * S));
        const __m256d s15 = _mm256_add_pd(b1, b5), d15 = _mm256_sub_pd(b1, b5);
        const __m256d s37 = _mm256_add_pd(b3, b7), d37 = MulI(_mm256_sub_pd(b3, b7));
        const __m256d o0 = _mm256_add_pd(s15, s37);
        const __m256d o2 = MulW(_mm256_sub_pd(s15, s37), w2);
        const __m256d o1 = MulW(_mm256_add_pd(d15, d37), w1);
        const __m256d o3 = MulW(_mm256_sub_pd(d15, d37), w3);
        store(k, 0, _mm256_add_pd(e0, o0));
        store(k, 4, _mm256_sub_pd(e0, o0));
        store(k, 1, _mm256_add_pd(e1, o1));
        store(k, 5, _mm256_sub_pd(e1, o1));
        store(k, 2, _mm256_add_pd(e2, o2));
        store(k, 6, _mm256_sub_pd(e2, o2));
        store(k, 3, _mm256_add_pd(e3, o3));
        store(k, 7, _mm256_sub_pd(e3, o3));
    }
}

AVX2_FMA void Combine8Avx(const TComplex *src, TComplex *dst, int m, const TComplex *tw, const TComplex *w8)
{
    Combine8AvxT(src, m, TRotPaired{&tw[0].Re}, w8, TStoreInterleaved{&dst[0].Re, 2 * ptrdiff_t(m)});
}

AVX2_FMA void Combine8SpreadAvx(const TComplex *src, TComplex *dst, int m, const double *spread, const TComplex *w8)
{
    Combine8AvxT(src, m, TRotSpread{spread}, w8, TStoreInterleaved{&dst[0].Re, 2 * ptrdiff_t(m)});
}

// The gathering of a radix-8 level of even m: out[q*m + t] = in[8t + q] of complex values as
// interleaved doubles, two t at a time so that every store is whole; when Windowed, each double
// multiplied on the way by its factor in w (laid out as in). The blocks of out start outStride
// doubles apart (2*m when negative).
template <bool Windowed>
AVX2_FMA void Gather8AvxT(const double *in, const double *w, double *out, int m, ptrdiff_t outStride = -1)
{
    const ptrdiff_t M = outStride < 0 ? 2 * ptrdiff_t(m) : outStride;
    for (ptrdiff_t t = 0; t < m; t += 2) {
        const double *x = in + 16 * t, *y = x + 16;
        double *o = out + 2 * t;
        for (int h = 0; h < 4; ++h) {  // q = 2h, 2h + 1
            __m256d u = _mm256_loadu_pd(x + 4 * h), v = _mm256_loadu_pd(y + 4 * h);
            if constexpr (Windowed) {
                u = _mm256_mul_pd(u, _mm256_loadu_pd(w + 16 * t + 4 * h));
                v = _mm256_mul_pd(v, _mm256_loadu_pd(w + 16 * t + 16 + 4 * h));
            }
            _mm256_storeu_pd(o + 2 * h * M, _mm256_permute2f128_pd(u, v, 0x20));
            _mm256_storeu_pd(o + (2 * h + 1) * M, _mm256_permute2f128_pd(u, v, 0x31));
        }
    }
}

AVX2_FMA void Gather8Avx(const TComplex *a, TComplex *b, int m) { Gather8AvxT<false>(&a[0].Re, nullptr, &b[0].Re, m); }

// The gathering of the split-array transform's top level of radix 8: b[q*m + t] = x[8t + q] with
// x = w*re + i*conj*im (w = 1 without a window), two t at a time so that every store is whole.
AVX2_FMA void Gather8Split(const double *re, const double *im, const double *w, double conj, int m, TComplex *b)
{
    const __m256d c = _mm256_set1_pd(conj);
    double *out = &b[0].Re;
    const ptrdiff_t M = 2 * ptrdiff_t(m);
    int t = 0;
    for (; t + 1 < m; t += 2) {
        const ptrdiff_t j = ptrdiff_t(t) * 8;
        for (int h = 0; h < 2; ++h) {  // q = 4h .. 4h + 3
            const ptrdiff_t u = j + 4 * h, v = u + 8;
            __m256d r0 = _mm256_loadu_pd(re + u), r1 = _mm256_loadu_pd(re + v);
            if (w) {
                r0 = _mm256_mul_pd(r0, _mm256_loadu_pd(w + u));
                r1 = _mm256_mul_pd(r1, _mm256_loadu_pd(w + v));
            }
            const __m256d i0 = _mm256_mul_pd(_mm256_loadu_pd(im + u), c), i1 = _mm256_mul_pd(_mm256_loadu_pd(im + v), c);
            const __m256d lo0 = _mm256_unpacklo_pd(r0, i0), hi0 = _mm256_unpackhi_pd(r0, i0);  // q 0 2 | 1 3 of t
            const __m256d lo1 = _mm256_unpacklo_pd(r1, i1), hi1 = _mm256_unpackhi_pd(r1, i1);  // the same of t + 1
            double *o = out + 2 * ptrdiff_t(t) + 4 * h * M;
            _mm256_storeu_pd(o, _mm256_permute2f128_pd(lo0, lo1, 0x20));
            _mm256_storeu_pd(o + M, _mm256_permute2f128_pd(hi0, hi1, 0x20));
            _mm256_storeu_pd(o + 2 * M, _mm256_permute2f128_pd(lo0, lo1, 0x31));
            _mm256_storeu_pd(o + 3 * M, _mm256_permute2f128_pd(hi0, hi1, 0x31));
        }
    }
    for (; t < m; ++t)
        for (int q = 0; q < 8; ++q) {
            const ptrdiff_t j = ptrdiff_t(t) * 8 + q;
            b[ptrdiff_t(q) * m + t] = {w ? re[j] * w[j] : re[j], conj * im[j]};
        }
}

// The radix-8 pass with its outputs scaled, conjugated when conj is -1, into split arrays.
AVX2_FMA void Combine8Split(const TComplex *src, double *re, double *im, int m, const TComplex *tw, const TComplex *w8,
                            double scale, double conj)
{
    const __m256d mul = _mm256_setr_pd(scale, conj * scale, scale, conj * scale);
    Combine8AvxT(src, m, TRotPaired{&tw[0].Re}, w8, TStoreSplit{re, im, 2 * ptrdiff_t(m), mul});
}

// ---- the top pass of the real-input transform ----
// A real x of n = 2h points goes as z[j] = x[2j] + i*x[2j+1] (the input array read as complex
// values) through the half-length transform, whose lines Z(k) then separate into the transforms
// of the even and odd samples, E(k) = (Z(k) + conj Z(h-k)) / 2 and O(k) = (Z(k) - conj Z(h-k)) / 2i,
// and join into X(k) = E(k) + W^k O(k), X(k + h) = E(k) - W^k O(k) with W = e^(+2pi*i/n). As x is real,
// X(h - k) = conj X(k + h) and X(n - k) = conj X(k): one pair of lines k, h - k gives four lines. The
// kernel e^(-2pi*i/n) gives the conjugates of all of them.
// The top level of the half-length transform, of radix 8 over m = h/8 points, forms line
// t + p*m (p = 0..7) from column t of its sub-transforms; the partner h - t - p*m of that line is
// line m - t + (7 - p)*m, from column m - t. The pass therefore runs the columns from both ends
// towards the middle, a chunk at a time, and separates each chunk's lines while they are in the
// first-level cache.

// Columns per chunk: the lines of this many columns from the front and as many from the back,
// 16 KB, stay in the first-level cache until they are separated.
constexpr int kRealChunk = 64;

// Where the real-input top pass keeps a chunk's lines: output p of the pair of columns at double
// offset k at row p, k0 the chunk's first column.
struct TStoreRows {
    double *rows;
    ptrdiff_t k0, stride;  // doubles
    AVX2_FMA void operator()(ptrdiff_t k, int p, __m256d v) const { _mm256_storeu_pd(rows + p * stride + (k - k0), v); }
};

// The lines of the scaled and possibly conjugated real-input transform.
struct TRealOut {
    double *re, *im;
    ptrdiff_t h;
    double scale, scaleIm;  // scaleIm: the scale times -1 for the negative kernel
};

// The four lines of the pair k, h - k (0 <= k < h), a = Z(k), b = Z(h-k), w = W^k; k = 0 has two.
inline void SeparateLine(TComplex a, TComplex b, TComplex w, ptrdiff_t k, const TRealOut &out)
{
    const double er = 0.5 * (a.Re + b.Re), ei = 0.5 * (a.Im - b.Im);
    const double dr = 0.5 * (a.Re - b.Re), di = 0.5 * (a.Im + b.Im);
    // O = (a - conj b) / 2i = -i*d
    const double orr = di, oi = -dr;
    const double tr = w.Re * orr - w.Im * oi, ti = w.Re * oi + w.Im * orr;
    const ptrdiff_t h = out.h;
    out.re[k] = (er + tr) * out.scale;
    out.im[k] = (ei + ti) * out.scaleIm;
    out.re[k + h] = (er - tr) * out.scale;
    out.im[k + h] = (ei - ti) * out.scaleIm;
    if (k > 0) {
        out.re[h - k] = (er - tr) * out.scale;
        out.im[h - k] = -(ei - ti) * out.scaleIm;
        out.re[2 * h - k] = (er + tr) * out.scale;
        out.im[2 * h - k] = -(ei + ti) * out.scaleIm;
    }
}

// The lines of SeparateLine for the two lines k, k + 1 at once (1 <= k, k + 1 < h):
// a = [Z(k) Z(k+1)], b = [Z(h-k) Z(h-k-1)], w = [W^k W^(k+1)]; mul = [s si s si] with the scales of
// TRealOut, mulConj the same with si negated. x and y are X(k), X(k+1) and X(k+h), X(k+h+1) as
// [re0 re1 im0 im1]; xc and yc the conjugates of the same as [re1 re0 im1 im0], the lines
// X(n-k-1), X(n-k) and X(h-k-1), X(h-k).
struct TLinePairs {
    __m256d x, y, xc, yc;
};

AVX2_FMA inline TLinePairs SeparatePair(__m256d a, __m256d b, __m256d w, __m256d mul, __m256d mulConj)
{
    const __m256d half = _mm256_set1_pd(0.5);
    const __m256d oddSign = _mm256_setr_pd(0.0, -0.0, 0.0, -0.0);
    const __m256d bc = _mm256_xor_pd(b, oddSign);  // conj b
    const __m256d e = _mm256_mul_pd(half, _mm256_add_pd(a, bc));
    const __m256d d = _mm256_mul_pd(half, _mm256_sub_pd(a, bc));
    const __m256d o = _mm256_xor_pd(_mm256_permute_pd(d, 0x5), oddSign);  // -i*d
    const __m256d t = MulW(o, w);
    const __m256d x = _mm256_add_pd(e, t), y = _mm256_sub_pd(e, t);  // X(k), X(k + h)
    return {_mm256_permute4x64_pd(_mm256_mul_pd(x, mul), 0xD8), _mm256_permute4x64_pd(_mm256_mul_pd(y, mul), 0xD8),
            _mm256_permute4x64_pd(_mm256_mul_pd(x, mulConj), 0x72), _mm256_permute4x64_pd(_mm256_mul_pd(y, mulConj), 0x72)};
}

// The lines of one SeparatePair for k, k + 1 into re and im.
AVX2_FMA inline void StorePair(const TLinePairs &l, ptrdiff_t k, const TRealOut &out)
{
    const ptrdiff_t h = out.h;
    double *const re = out.re, *const im = out.im;
    _mm_storeu_pd(re + k, _mm256_castpd256_pd128(l.x));
    _mm_storeu_pd(im + k, _mm256_extractf128_pd(l.x, 1));
    _mm_storeu_pd(re + k + h, _mm256_castpd256_pd128(l.y));
    _mm_storeu_pd(im + k + h, _mm256_extractf128_pd(l.y, 1));
    _mm_storeu_pd(re + h - k - 1, _mm256_castpd256_pd128(l.yc));
    _mm_storeu_pd(im + h - k - 1, _mm256_extractf128_pd(l.yc, 1));
    _mm_storeu_pd(re + 2 * h - k - 1, _mm256_castpd256_pd128(l.xc));
    _mm_storeu_pd(im + 2 * h - k - 1, _mm256_extractf128_pd(l.xc, 1));
}

// The lines of two SeparatePair, l0 for k, k + 1 and l1 for k + 2, k + 3, four to a store.
AVX2_FMA inline void StoreQuad(const TLinePairs &l0, const TLinePairs &l1, ptrdiff_t k, const TRealOut &out)
{
    const ptrdiff_t h = out.h;
    double *const re = out.re, *const im = out.im;
    _mm256_storeu_pd(re + k, _mm256_permute2f128_pd(l0.x, l1.x, 0x20));
    _mm256_storeu_pd(im + k, _mm256_permute2f128_pd(l0.x, l1.x, 0x31));
    _mm256_storeu_pd(re + k + h, _mm256_permute2f128_pd(l0.y, l1.y, 0x20));
    _mm256_storeu_pd(im + k + h, _mm256_permute2f128_pd(l0.y, l1.y, 0x31));
    _mm256_storeu_pd(re + h - k - 3, _mm256_permute2f128_pd(l1.yc, l0.yc, 0x20));
    _mm256_storeu_pd(im + h - k - 3, _mm256_permute2f128_pd(l1.yc, l0.yc, 0x31));
    _mm256_storeu_pd(re + 2 * h - k - 3, _mm256_permute2f128_pd(l1.xc, l0.xc, 0x20));
    _mm256_storeu_pd(im + 2 * h - k - 3, _mm256_permute2f128_pd(l1.xc, l0.xc, 0x31));
}

// The rotations w^(q*t) of the top level, w = e^(+2pi*i/h), as products of w^t = top[t]: the
// table of one rotation per column instead of seven. The products of the same factors repeat
// from one q to the next, so that the compiler forms each once.
// w^q for q of 1..7 from w, w^2 and w^4, whatever form the rotations take (`mul` multiplies two).
template <class TRot, class TMul>
AVX2_FMA inline TRot RotationPower(TRot w, int q, TMul mul)
{
    const TRot w2 = mul(w, w), w4 = mul(w2, w2);
    switch (q) {
    case 1:
        return w;
    case 2:
        return w2;
    case 3:
        return mul(w2, w);
    case 4:
        return w4;
    case 5:
        return mul(w4, w);
    case 6:
        return mul(w4, w2);
    default:
        return mul(w4, mul(w2, w));
    }
}

struct TMulRot {
    AVX2_FMA __m256d operator()(__m256d a, __m256d b) const { return MulW(a, b); }
};

struct TRotPowers {
    const double *top;
    AVX2_FMA static __m256d Power(__m256d w, int q) { return RotationPower(w, q, TMulRot{}); }
    AVX2_FMA __m256d operator()(ptrdiff_t k, int q, __m256d b) const { return MulW(b, Power(_mm256_loadu_pd(top + k), q)); }
};

// Complex values between the sub-transforms in the work blocks of the real-input top pass, so
// that its eight streams 2^k values apart do not fall into the same sets of the caches.
constexpr int kRealPad = 8;

// The top radix-8 level of the half-length transform with the lines separated on the way:
// src holds its eight sub-transforms of m points each (m a multiple of 2*kRealChunk), m +
// kRealPad values apart; w8 its rotations e^(+2pi*i*p/8) as the plan has them, top[t] = w^t for
// t = 0..m-1 (see TRotPowers), rot[t] = W^t for t = 0..m/2 and w16[p] = W^(p*m) = e^(+2pi*i*p/16)
// for p = 0..7.
AVX2_FMA void RealTop8(const TComplex *src, int m, const TComplex *top, const TComplex *w8, const TComplex *rot,
                       const TComplex *w16, const TRealOut &out)
{
    const ptrdiff_t S = 2 * (ptrdiff_t(m) + kRealPad);
    constexpr int C = kRealChunk;
    constexpr ptrdiff_t kBackStride = 2 * C + 4;  // the chunk's columns, then the one carried over
    alignas(32) double front[8][2 * C];
    alignas(32) double back[8][kBackStride];
    const TRotPowers rotations{&top[0].Re};
    const __m256d mul = _mm256_setr_pd(out.scale, out.scaleIm, out.scale, out.scaleIm);
    const __m256d mulConj = _mm256_setr_pd(out.scale, -out.scaleIm, out.scale, -out.scaleIm);
    __m256d c[8];
    for (int p = 0; p < 8; ++p)
        c[p] = _mm256_setr_pd(w16[p].Re, w16[p].Im, w16[p].Re, w16[p].Im);
    auto at = [](const double *row, ptrdiff_t j) { return TComplex{row[2 * j], row[2 * j + 1]}; };
    for (ptrdiff_t t0 = 0; t0 < m / 2; t0 += C) {
        const ptrdiff_t b0 = m - t0 - C;  // the back chunk's first column
        // Front column t pairs with column m - t: at back index C - t + t0, which for t = t0 is
        // the last chunk's first column, kept at index C.
        if (t0 > 0)
            for (int p = 0; p < 8; ++p) {
                back[p][2 * C] = back[p][0];
                back[p][2 * C + 1] = back[p][1];
            }
        Combine8AvxT(src, m, rotations, w8, TStoreRows{&front[0][0], 2 * t0, 2 * C}, 2 * t0, 2 * (t0 + C), S);
        Combine8AvxT(src, m, rotations, w8, TStoreRows{&back[0][0], 2 * b0, kBackStride}, 2 * b0, 2 * (b0 + C), S);
        ptrdiff_t u = 0;
        if (t0 == 0) {
            // Column 0 pairs with itself: line p*m with line (8 - p)*m.
            for (int p = 0; p < 8; ++p) {
                back[p][2 * C] = front[(p + 1) % 8][0];
                back[p][2 * C + 1] = front[(p + 1) % 8][1];
            }
            for (; u < 2; ++u)
                for (int p = 0; p < 8; ++p) {
                    const TComplex w = Mul(rot[u], w16[p]);
                    SeparateLine(at(front[p], u), at(back[7 - p], C - u), w, u + ptrdiff_t(p) * m, out);
                }
        }
        // Row by row, so that the stores go to eight runs at a time; four lines to a store but
        // for the first chunk's columns 2 and 3.
        for (int p = 0; p < 8; ++p) {
            auto pair = [&](ptrdiff_t v) AVX2_FMA {
                const __m256d r = _mm256_loadu_pd(&rot[t0 + v].Re);
                const __m256d bl = _mm256_loadu_pd(back[7 - p] + 2 * (C - v - 1));
                return SeparatePair(_mm256_load_pd(front[p] + 2 * v), _mm256_permute2f128_pd(bl, bl, 0x01),
                                    p == 0 ? r : MulW(r, c[p]), mul, mulConj);
            };
            ptrdiff_t v = u;
            if (v % 4 != 0) {
                StorePair(pair(v), t0 + v + ptrdiff_t(p) * m, out);
                v += 2;
            }
            for (; v < C; v += 4)
                StoreQuad(pair(v), pair(v + 2), t0 + v + ptrdiff_t(p) * m, out);
        }
    }
    // Column m/2, the last back chunk's first, pairs with itself: line m/2 + p*m with m/2 + (7 - p)*m.
    for (int p = 0; p < 4; ++p)
        SeparateLine(at(back[p], 0), at(back[7 - p], 0), Mul(rot[m / 2], w16[p]), m / 2 + ptrdiff_t(p) * m, out);
}

AVX2_FMA void Combine2Avx(const TComplex *src, TComplex *dst, int m, const TComplex *tw)
{
    const double *s = &src[0].Re;
    double *d = &dst[0].Re;
    const double *t = &tw[0].Re;
    const ptrdiff_t M = 2 * ptrdiff_t(m);
    for (ptrdiff_t k = 0; k < M; k += 4) {
        const __m256d a0 = _mm256_loadu_pd(s + k);
        const __m256d b1 = MulW(_mm256_loadu_pd(s + k + M), _mm256_loadu_pd(t + k));
        _mm256_storeu_pd(d + k, _mm256_add_pd(a0, b1));
        _mm256_storeu_pd(d + k + M, _mm256_sub_pd(a0, b1));
    }
}

// Four-point butterfly of the last level with its outputs as [X0 X1] and [X2 X3], written
// whole so that the next pass's full-width loads read them straight from the store buffer.
AVX2_FMA inline void Leaf4Halves(const TComplex *x, ptrdiff_t cs, __m256d &x01, __m256d &x23)
{
    const __m128d a0 = _mm_loadu_pd(&x[0].Re), a1 = _mm_loadu_pd(&x[cs].Re);
    const __m128d a2 = _mm_loadu_pd(&x[2 * cs].Re), a3 = _mm_loadu_pd(&x[3 * cs].Re);
    const __m128d s02 = _mm_add_pd(a0, a2), d02 = _mm_sub_pd(a0, a2);
    const __m128d s13 = _mm_add_pd(a1, a3), d13 = _mm_sub_pd(a1, a3);
    // i * d13 = [-im re]
    const __m128d id13 = _mm_xor_pd(_mm_shuffle_pd(d13, d13, 1), _mm_setr_pd(-0.0, 0.0));
    const __m256d p = _mm256_insertf128_pd(_mm256_castpd128_pd256(s02), d02, 1);
    const __m256d q = _mm256_insertf128_pd(_mm256_castpd128_pd256(s13), id13, 1);
    x01 = _mm256_add_pd(p, q);
    x23 = _mm256_sub_pd(p, q);
}

AVX2_FMA void Leaf4Avx(const TComplex *in, ptrdiff_t is, ptrdiff_t cs, int r, TComplex *tmp, int m)
{
    for (int q = 0; q < r; ++q) {
        __m256d x01, x23;
        Leaf4Halves(in + q * is, cs, x01, x23);
        double *o = &tmp[ptrdiff_t(q) * m].Re;
        _mm256_storeu_pd(o, x01);
        _mm256_storeu_pd(o + 4, x23);
    }
}

AVX2_FMA void Leaf8Avx(const TComplex *in, ptrdiff_t is, ptrdiff_t cs, int r, TComplex *tmp, int m, const TComplex *w8)
{
    const __m256d w01 = _mm256_setr_pd(1.0, 0.0, w8[1].Re, w8[1].Im);
    const __m256d w23 = _mm256_setr_pd(w8[2].Re, w8[2].Im, w8[3].Re, w8[3].Im);
    for (int q = 0; q < r; ++q) {
        const TComplex *x = in + q * is;
        __m256d e01, e23, o01, o23;
        Leaf4Halves(x, 2 * cs, e01, e23);
        Leaf4Halves(x + cs, 2 * cs, o01, o23);
        o01 = MulW(o01, w01);
        o23 = MulW(o23, w23);
        double *o = &tmp[ptrdiff_t(q) * m].Re;
        _mm256_storeu_pd(o, _mm256_add_pd(e01, o01));
        _mm256_storeu_pd(o + 4, _mm256_add_pd(e23, o23));
        _mm256_storeu_pd(o + 8, _mm256_sub_pd(e01, o01));
        _mm256_storeu_pd(o + 12, _mm256_sub_pd(e23, o23));
    }
}

AVX2_FMA void Leaf16Avx(const TComplex *in, ptrdiff_t is, ptrdiff_t cs, int r, TComplex *tmp, int m,
                        const TComplex (*w16)[4])
{
    __m256d w[4][2];
    for (int j = 1; j < 4; ++j)
        for (int h = 0; h < 2; ++h)
            w[j][h] = _mm256_loadu_pd(&w16[j][2 * h].Re);
    for (int q = 0; q < r; ++q) {
        const TComplex *x = in + q * is;
        __m256d y[4][2];
        for (int j = 0; j < 4; ++j)
            Leaf4Halves(x + j * cs, 4 * cs, y[j][0], y[j][1]);
        double *o = &tmp[ptrdiff_t(q) * m].Re;
        for (int h = 0; h < 2; ++h) {
            const __m256d a0 = y[0][h];
            const __m256d b1 = MulW(y[1][h], w[1][h]), b2 = MulW(y[2][h], w[2][h]), b3 = MulW(y[3][h], w[3][h]);
            const __m256d s02 = _mm256_add_pd(a0, b2), d02 = _mm256_sub_pd(a0, b2);
            const __m256d s13 = _mm256_add_pd(b1, b3), d13 = MulI(_mm256_sub_pd(b1, b3));
            _mm256_storeu_pd(o + 4 * h, _mm256_add_pd(s02, s13));
            _mm256_storeu_pd(o + 8 + 4 * h, _mm256_add_pd(d02, d13));
            _mm256_storeu_pd(o + 16 + 4 * h, _mm256_sub_pd(s02, s13));
            _mm256_storeu_pd(o + 24 + 4 * h, _mm256_sub_pd(d02, d13));
        }
    }
}

// One complex value in the low half of a register, the high half zero.
AVX2_FMA inline __m256d Low(const double *p) { return _mm256_zextpd128_pd256(_mm_loadu_pd(p)); }

// Odd radix R (3, 5, 7 or 9) on two complex values per register: a[0..R-1] in, out[0..R-1] out,
// the sums over the symmetric pairs as the portable butterflies form them (radix 3 with 0.5 and
// sin 60 degrees, the others with the table of the radix).
template <int R>
struct TOddConstants {
    static constexpr int H = (R - 1) / 2;
    __m256d C[H + 1][H + 1];
    __m256d S[H + 1][H + 1];
};

template <int R>
AVX2_FMA inline TOddConstants<R> OddConstants(const TComplex *tab)
{
    TOddConstants<R> k;
    constexpr int H = (R - 1) / 2;
    #pragma GCC unroll 16
    for (int p = 1; p <= H; ++p)
        #pragma GCC unroll 16
        for (int q = 1; q <= H; ++q) {
            double c, sn;
            if constexpr (R == 3) {
                c = -0.5;
                sn = kFftSin60;
            } else {
                const TComplex &t = tab[(p * q) % R];
                c = t.Re;
                sn = t.Im;
            }
            k.C[p][q] = _mm256_set1_pd(c);
            k.S[p][q] = _mm256_set1_pd(sn);
        }
    return k;
}

template <int R>
AVX2_FMA inline void OddBflyAvx(const __m256d *a, __m256d *out, const TOddConstants<R> &k)
{
    constexpr int H = (R - 1) / 2;
    __m256d sum[H + 1], dif[H + 1];
    __m256d x0 = a[0];
    #pragma GCC unroll 16
    for (int q = 1; q <= H; ++q) {
        sum[q] = _mm256_add_pd(a[q], a[R - q]);
        dif[q] = _mm256_sub_pd(a[q], a[R - q]);
        x0 = _mm256_add_pd(x0, sum[q]);
    }
    out[0] = x0;
    #pragma GCC unroll 16
    for (int p = 1; p <= H; ++p) {
        __m256d ap = a[0];
        __m256d bp = _mm256_setzero_pd();
        #pragma GCC unroll 16
        for (int q = 1; q <= H; ++q) {
            ap = _mm256_fmadd_pd(k.C[p][q], sum[q], ap);
            bp = _mm256_fmadd_pd(k.S[p][q], dif[q], bp);
        }
        const __m256d ib = MulI(bp);
        out[p] = _mm256_add_pd(ap, ib);
        out[R - p] = _mm256_sub_pd(ap, ib);
    }
}

// A combining pass of odd radix R: pairs of k as vectors, an odd last k by the portable form.
template <int R>
AVX2_FMA void CombineOddAvx(const TComplex *src, TComplex *dst, int m, const TComplex *tw, const TComplex *tab)
{
    const TOddConstants<R> k = OddConstants<R>(tab);
    const double *s = &src[0].Re;
    double *d = &dst[0].Re;
    const double *t = &tw[0].Re;
    const ptrdiff_t M = 2 * ptrdiff_t(m);
    const ptrdiff_t pairs = 2 * ptrdiff_t(m / 2);
    for (ptrdiff_t j = 0; j < 2 * pairs; j += 4) {
        __m256d a[R], out[R];
        a[0] = _mm256_loadu_pd(s + j);
        #pragma GCC unroll 16
        for (int q = 1; q < R; ++q)
            a[q] = MulW(_mm256_loadu_pd(s + j + q * M), _mm256_loadu_pd(t + j + (q - 1) * M));
        OddBflyAvx<R>(a, out, k);
        #pragma GCC unroll 16
        for (int p = 0; p < R; ++p)
            _mm256_storeu_pd(d + j + p * M, out[p]);
    }
    if (m % 2) {
        // An odd last k in the low half of the registers: the same arithmetic as its
        // neighbours, without the portable butterfly's scalar steps.
        const ptrdiff_t j = 2 * ptrdiff_t(m - 1);
        __m256d a[R], out[R];
        a[0] = Low(s + j);
        #pragma GCC unroll 16
        for (int q = 1; q < R; ++q)
            a[q] = MulW(Low(s + j + q * M), Low(t + j + (q - 1) * M));
        OddBflyAvx<R>(a, out, k);
        #pragma GCC unroll 16
        for (int p = 0; p < R; ++p)
            _mm_storeu_pd(d + j + p * M, _mm256_castpd256_pd128(out[p]));
    }
}

// The last level's odd-radix butterflies of the sub-sequences q = 0..count-1 (inputs at
// in + q*is + j*cs, outputs at tmp + q*m), two sub-sequences per vector.
template <int R>
AVX2_FMA void LeafOddAvx(const TComplex *in, ptrdiff_t is, ptrdiff_t cs, int count, TComplex *tmp, int m, const TComplex *tab)
{
    const TOddConstants<R> k = OddConstants<R>(tab);
    int q = 0;
    for (; q + 1 < count; q += 2) {
        const TComplex *x = in + q * is, *y = x + is;
        __m256d a[R], out[R];
        #pragma GCC unroll 16
        for (int j = 0; j < R; ++j)
            a[j] = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(&x[j * cs].Re)), _mm_loadu_pd(&y[j * cs].Re), 1);
        OddBflyAvx<R>(a, out, k);
        double *o0 = &tmp[ptrdiff_t(q) * m].Re, *o1 = &tmp[ptrdiff_t(q + 1) * m].Re;
        #pragma GCC unroll 16
        for (int p = 0; p < R; ++p) {
            _mm_storeu_pd(o0 + 2 * p, _mm256_castpd256_pd128(out[p]));
            _mm_storeu_pd(o1 + 2 * p, _mm256_extractf128_pd(out[p], 1));
        }
    }
    if (q < count) {
        // An odd last sub-sequence in the low half of the registers.
        const TComplex *x = in + q * is;
        __m256d a[R], out[R];
        #pragma GCC unroll 16
        for (int j = 0; j < R; ++j)
            a[j] = Low(&x[j * cs].Re);
        OddBflyAvx<R>(a, out, k);
        double *o0 = &tmp[ptrdiff_t(q) * m].Re;
        #pragma GCC unroll 16
        for (int p = 0; p < R; ++p)
            _mm_storeu_pd(o0 + 2 * p, _mm256_castpd256_pd128(out[p]));
    }
}

// Four-point butterfly of four registers in place, the outputs 0..3 in a0..a3.
AVX2_FMA inline void Bfly4Avx(__m256d &a0, __m256d &a1, __m256d &a2, __m256d &a3)
{
    const __m256d s02 = _mm256_add_pd(a0, a2), d02 = _mm256_sub_pd(a0, a2);
    const __m256d s13 = _mm256_add_pd(a1, a3), d13 = MulI(_mm256_sub_pd(a1, a3));
    a0 = _mm256_add_pd(s02, s13);
    a1 = _mm256_add_pd(d02, d13);
    a2 = _mm256_sub_pd(s02, s13);
    a3 = _mm256_sub_pd(d02, d13);
}

// The rotations of a last level of 8 or 16 points as broadcast registers: for 8 points
// e^(+i*2pi*p/8), p = 0..3; for 16 points e^(+i*2pi*j*k/16) at (j - 1)*4 + k, j = 1..3.
struct TLeafRotations {
    __m256d Re[12], Im[12];
};

AVX2_FMA inline TLeafRotations LeafRotations(const TFftPlan &plan, int radix)
{
    TLeafRotations w;
    for (int i = 0; i < 12; ++i) {
        TComplex z{1.0, 0.0};
        if (radix == 8 && i > 0 && i < 4)
            z = plan.W8[i];
        else if (radix == 16)
            z = plan.W16[i / 4 + 1][i % 4];
        w.Re[i] = _mm256_set1_pd(z.Re);
        w.Im[i] = _mm256_set1_pd(z.Im);
    }
    return w;
}

// The last level's butterflies of two neighbouring sub-sequences at once: x[j*cs] and
// x[j*cs + 1] side by side in one register, the outputs of the first to o0, of the second to o1.
// Each lane does the arithmetic of Leaf4Avx, Leaf8Avx and Leaf16Avx (the rotation by 1 of the
// first odd half of eight points included), so the results are the same to the last bit.
template <int R>
AVX2_FMA inline void LeafPairAvx(const TComplex *x, ptrdiff_t cs, double *o0, double *o1, const TLeafRotations &w)
{
    __m256d a[R], y[R];
    for (int j = 0; j < R; ++j)
        a[j] = _mm256_loadu_pd(&x[j * cs].Re);
    if constexpr (R == 4) {
        Bfly4Avx(a[0], a[1], a[2], a[3]);
        for (int k = 0; k < 4; ++k)
            y[k] = a[k];
    } else if constexpr (R == 8) {
        Bfly4Avx(a[0], a[2], a[4], a[6]);  // the even half: output p in a[2p]
        Bfly4Avx(a[1], a[3], a[5], a[7]);  // the odd half: output p in a[2p + 1]
        for (int p = 0; p < 4; ++p) {
            const __m256d o = MulWSplit(a[2 * p + 1], w.Re[p], w.Im[p]);
            y[p] = _mm256_add_pd(a[2 * p], o);
            y[p + 4] = _mm256_sub_pd(a[2 * p], o);
        }
    } else {
        static_assert(R == 16);
        for (int j = 0; j < 4; ++j)
            Bfly4Avx(a[j], a[j + 4], a[j + 8], a[j + 12]);  // output k of the j-th in a[j + 4k]
        for (int k = 0; k < 4; ++k) {
            __m256d b0 = a[4 * k];
            __m256d b1 = MulWSplit(a[1 + 4 * k], w.Re[k], w.Im[k]);
            __m256d b2 = MulWSplit(a[2 + 4 * k], w.Re[4 + k], w.Im[4 + k]);
            __m256d b3 = MulWSplit(a[3 + 4 * k], w.Re[8 + k], w.Im[8 + k]);
            Bfly4Avx(b0, b1, b2, b3);
            y[k] = b0;
            y[k + 4] = b1;
            y[k + 8] = b2;
            y[k + 12] = b3;
        }
    }
    for (int k = 0; k < R; k += 2) {
        _mm256_storeu_pd(o0 + 2 * k, _mm256_permute2f128_pd(y[k], y[k + 1], 0x20));
        _mm256_storeu_pd(o1 + 2 * k, _mm256_permute2f128_pd(y[k], y[k + 1], 0x31));
    }
}

// All last-level butterflies of a flat plan (see FlatTransform): sub-sequence q reads
// in[q + leaves*j] and writes out + offset of q, the odd neighbour of each even q M0 further.
template <int R>
AVX2_FMA void LeafPassAvx(const TFftPlan &plan, const TComplex *in, TComplex *out)
{
    const TLeafRotations w = LeafRotations(plan, R);
    const ptrdiff_t leaves = plan.N / R;
    const ptrdiff_t m0 = plan.Levels[0].M;
    const int *off = plan.PairOffsets.data();
    for (ptrdiff_t q = 0; q < leaves; q += 2) {
        double *o0 = &out[off[q / 2]].Re;
        LeafPairAvx<R>(in + q, leaves, o0, o0 + 2 * m0, w);
    }
}

// ---- the flat transform on blocked split values ----
// The work block of a flat transform may hold its values in groups of four, the real parts
// first, then the imaginary ones, each in the lane order 0, 2, 1, 3:
// [re0 re2 re1 re3 im0 im2 im1 im3] in the place of the interleaved values 0..3. Two unpacks turn
// such a group into interleaved values and back. On these groups a complex product and the
// factor i need no shuffles, which the interleaved form spends most of its time on. Each lane
// does the arithmetic of the interleaved passes above (the same products, fused the same way,
// and x + i*y as x.re - y.im, x.im + y.re), so the results are the same to the last bit.

struct TSplitV {
    __m256d r, i;
};

AVX2_FMA inline TSplitV SAdd(TSplitV a, TSplitV b) { return {_mm256_add_pd(a.r, b.r), _mm256_add_pd(a.i, b.i)}; }
AVX2_FMA inline TSplitV SSub(TSplitV a, TSplitV b) { return {_mm256_sub_pd(a.r, b.r), _mm256_sub_pd(a.i, b.i)}; }
// a + i*t and a - i*t
AVX2_FMA inline TSplitV SAddI(TSplitV a, TSplitV t) { return {_mm256_sub_pd(a.r, t.i), _mm256_add_pd(a.i, t.r)}; }
AVX2_FMA inline TSplitV SSubI(TSplitV a, TSplitV t) { return {_mm256_add_pd(a.r, t.i), _mm256_sub_pd(a.i, t.r)}; }
// a * w, rounded as MulW and MulWSplit round it.
AVX2_FMA inline TSplitV SMul(TSplitV a, __m256d wr, __m256d wi)
{
    return {_mm256_fmsub_pd(a.r, wr, _mm256_mul_pd(a.i, wi)), _mm256_fmadd_pd(a.i, wr, _mm256_mul_pd(a.r, wi))};
}
// w^q of a group of rotations w, formed as TRotPowers::Power forms it.
AVX2_FMA inline TSplitV GroupPower(TSplitV w, int q)
{
    return RotationPower(w, q, [](TSplitV a, TSplitV b) AVX2_FMA { return SMul(a, b.r, b.i); });
}
AVX2_FMA inline TSplitV SLoad(const double *p) { return {_mm256_loadu_pd(p), _mm256_loadu_pd(p + 4)}; }
AVX2_FMA inline void SStore(double *p, TSplitV v)
{
    _mm256_storeu_pd(p, v.r);
    _mm256_storeu_pd(p + 4, v.i);
}
// Four interleaved values p[0..7] as a group, and a group as interleaved values.
AVX2_FMA inline TSplitV SFromInterleaved(const double *p)
{
    const __m256d a = _mm256_loadu_pd(p), b = _mm256_loadu_pd(p + 4);
    return {_mm256_unpacklo_pd(a, b), _mm256_unpackhi_pd(a, b)};
}
AVX2_FMA inline void SToInterleaved(double *p, TSplitV v)
{
    _mm256_storeu_pd(p, _mm256_unpacklo_pd(v.r, v.i));
    _mm256_storeu_pd(p + 4, _mm256_unpackhi_pd(v.r, v.i));
}

// Bfly4Avx on groups.
AVX2_FMA inline void SBfly4(TSplitV &a0, TSplitV &a1, TSplitV &a2, TSplitV &a3)
{
    const TSplitV s02 = SAdd(a0, a2), d02 = SSub(a0, a2);
    const TSplitV s13 = SAdd(a1, a3), t13 = SSub(a1, a3);
    a0 = SAdd(s02, s13);
    a1 = SAddI(d02, t13);
    a2 = SSub(s02, s13);
    a3 = SSubI(d02, t13);
}

// The radix-8 pass of Combine8AvxT on groups: src in groups, m a multiple of 4, rotation q of the
// group at double offset k as tw(k, q, group); the outputs as groups into dst, or interleaved
// when Interleave.
template <bool Interleave, class TRot>
AVX2_FMA void Combine8GroupsT(const TComplex *src, TComplex *dst, int m, const TRot &tw, const TComplex *w8)
{
    const double *s = &src[0].Re;
    double *d = &dst[0].Re;
    const ptrdiff_t M = 2 * ptrdiff_t(m);
    const __m256d w1r = _mm256_set1_pd(w8[1].Re), w1i = _mm256_set1_pd(w8[1].Im);
    const __m256d w2r = _mm256_set1_pd(w8[2].Re), w2i = _mm256_set1_pd(w8[2].Im);
    const __m256d w3r = _mm256_set1_pd(w8[3].Re), w3i = _mm256_set1_pd(w8[3].Im);
    auto rot = [&](ptrdiff_t k, int q) AVX2_FMA { return tw(k, q, SLoad(s + k + q * M)); };
    auto store = [&](ptrdiff_t k, TSplitV v) AVX2_FMA {
        if constexpr (Interleave)
            SToInterleaved(d + k, v);
        else
            SStore(d + k, v);
    };
    for (ptrdiff_t k = 0; k < M; k += 8) {
        const TSplitV a0 = SLoad(s + k);
        const TSplitV b2 = rot(k, 2), b4 = rot(k, 4), b6 = rot(k, 6);
        const TSplitV s04 = SAdd(a0, b4), d04 = SSub(a0, b4);
        const TSplitV s26 = SAdd(b2, b6), t26 = SSub(b2, b6);
        const TSplitV e0 = SAdd(s04, s26), e2 = SSub(s04, s26);
        const TSplitV e1 = SAddI(d04, t26), e3 = SSubI(d04, t26);
        const TSplitV b1 = rot(k, 1), b3 = rot(k, 3), b5 = rot(k, 5), b7 = rot(k, 7);
        const TSplitV s15 = SAdd(b1, b5), d15 = SSub(b1, b5);
        const TSplitV s37 = SAdd(b3, b7), t37 = SSub(b3, b7);
        const TSplitV o0 = SAdd(s15, s37);
        const TSplitV o2 = SMul(SSub(s15, s37), w2r, w2i);
        const TSplitV o1 = SMul(SAddI(d15, t37), w1r, w1i);
        const TSplitV o3 = SMul(SSubI(d15, t37), w3r, w3i);
        store(k, SAdd(e0, o0));
        store(k + 4 * M, SSub(e0, o0));
        store(k + M, SAdd(e1, o1));
        store(k + 5 * M, SSub(e1, o1));
        store(k + 2 * M, SAdd(e2, o2));
        store(k + 6 * M, SSub(e2, o2));
        store(k + 3 * M, SAdd(e3, o3));
        store(k + 7 * M, SSub(e3, o3));
    }
}

// Combine8GroupsT with the rotations of a flat plan's level (see SetFlat): for each four k and
// q = 1..7 their real parts, then their imaginary ones, 56 doubles for each four k.
template <bool Interleave>
AVX2_FMA void Combine8Groups(const TComplex *src, TComplex *dst, int m, const double *tw, const TComplex *w8)
{
    auto rot = [tw](ptrdiff_t k, int q, TSplitV b) AVX2_FMA {
        const double *w = tw + (k / 8) * 56 + 8 * (q - 1);
        return SMul(b, _mm256_loadu_pd(w), _mm256_loadu_pd(w + 4));
    };
    Combine8GroupsT<Interleave>(src, dst, m, rot, w8);
}

// Four rows of doubles (lanes 0..3) turned into four columns: col[i][j] = row[j][i].
AVX2_FMA inline void Transpose4(__m256d r0, __m256d r1, __m256d r2, __m256d r3, __m256d *col)
{
    const __m256d t0 = _mm256_unpacklo_pd(r0, r1), t1 = _mm256_unpackhi_pd(r0, r1);
    const __m256d t2 = _mm256_unpacklo_pd(r2, r3), t3 = _mm256_unpackhi_pd(r2, r3);
    col[0] = _mm256_permute2f128_pd(t0, t2, 0x20);
    col[1] = _mm256_permute2f128_pd(t1, t3, 0x20);
    col[2] = _mm256_permute2f128_pd(t0, t2, 0x31);
    col[3] = _mm256_permute2f128_pd(t1, t3, 0x31);
}

// The last level's butterflies of four neighbouring sub-sequences q..q+3 at once, one per lane
// (lanes 0..3 holding q, q + 2, q + 1, q + 3), with the arithmetic of LeafPairAvx; each
// sub-sequence's R outputs go as groups to work + 2*o[lane].
template <int R>
AVX2_FMA inline void LeafQuadGroups(const TComplex *x, ptrdiff_t cs, double *work, const ptrdiff_t *o,
                                    const TLeafRotations &w)
{
    TSplitV a[R], y[R];
    #pragma GCC unroll 16
    for (int j = 0; j < R; ++j)
        a[j] = SFromInterleaved(&x[j * cs].Re);
    if constexpr (R == 4) {
        SBfly4(a[0], a[1], a[2], a[3]);
        #pragma GCC unroll 16
        for (int k = 0; k < 4; ++k)
            y[k] = a[k];
    } else if constexpr (R == 8) {
        SBfly4(a[0], a[2], a[4], a[6]);
        SBfly4(a[1], a[3], a[5], a[7]);
        #pragma GCC unroll 16
        for (int p = 0; p < 4; ++p) {
            const TSplitV t = p == 0 ? a[1] : SMul(a[2 * p + 1], w.Re[p], w.Im[p]);
            y[p] = SAdd(a[2 * p], t);
            y[p + 4] = SSub(a[2 * p], t);
        }
    } else {
        static_assert(R == 16);
        #pragma GCC unroll 16
        for (int j = 0; j < 4; ++j)
            SBfly4(a[j], a[j + 4], a[j + 8], a[j + 12]);
        #pragma GCC unroll 16
        for (int k = 0; k < 4; ++k) {
            TSplitV b0 = a[4 * k];
            TSplitV b1 = a[1], b2 = a[2], b3 = a[3];  // the rotations by 1 of k = 0 left out
            if (k > 0) {
                b1 = SMul(a[1 + 4 * k], w.Re[k], w.Im[k]);
                b2 = SMul(a[2 + 4 * k], w.Re[4 + k], w.Im[4 + k]);
                b3 = SMul(a[3 + 4 * k], w.Re[8 + k], w.Im[8 + k]);
            }
            SBfly4(b0, b1, b2, b3);
            y[k] = b0;
            y[k + 4] = b1;
            y[k + 8] = b2;
            y[k + 12] = b3;
        }
    }
    // Outputs k0..k0+3 of each sub-sequence, in the lane order of a group.
    #pragma GCC unroll 16
    for (int k0 = 0; k0 < R; k0 += 4) {
        __m256d re[4], im[4];
        Transpose4(y[k0].r, y[k0 + 2].r, y[k0 + 1].r, y[k0 + 3].r, re);
        Transpose4(y[k0].i, y[k0 + 2].i, y[k0 + 1].i, y[k0 + 3].i, im);
        #pragma GCC unroll 16
        for (int lane = 0; lane < 4; ++lane)
            SStore(work + 2 * (o[lane] + k0), {re[lane], im[lane]});
    }
}

// LeafQuadGroups<16> in three steps over a block on the stack, so that no step holds more
// values than there are registers: the four first butterflies with their rotations, the four
// second ones, then the outputs turned into groups. The arithmetic is that of the general form.
AVX2_FMA inline void LeafQuadGroups16(const TComplex *x, ptrdiff_t cs, double *work, const ptrdiff_t *o,
                                      const TLeafRotations &w)
{
    alignas(32) double t[16][8];  // the rotated outputs k of the first butterflies j at [4k + j]
    #pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) {
        TSplitV c0 = SFromInterleaved(&x[j * cs].Re), c1 = SFromInterleaved(&x[(j + 4) * cs].Re);
        TSplitV c2 = SFromInterleaved(&x[(j + 8) * cs].Re), c3 = SFromInterleaved(&x[(j + 12) * cs].Re);
        SBfly4(c0, c1, c2, c3);
        if (j > 0) {
            c1 = SMul(c1, w.Re[4 * (j - 1) + 1], w.Im[4 * (j - 1) + 1]);
            c2 = SMul(c2, w.Re[4 * (j - 1) + 2], w.Im[4 * (j - 1) + 2]);
            c3 = SMul(c3, w.Re[4 * (j - 1) + 3], w.Im[4 * (j - 1) + 3]);
        }
        SStore(t[j], c0);
        SStore(t[4 + j], c1);
        SStore(t[8 + j], c2);
        SStore(t[12 + j], c3);
    }
    alignas(32) double y[16][8];  // outputs k at [k]
    #pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
        TSplitV b0 = SLoad(t[4 * k]), b1 = SLoad(t[4 * k + 1]), b2 = SLoad(t[4 * k + 2]), b3 = SLoad(t[4 * k + 3]);
        SBfly4(b0, b1, b2, b3);
        SStore(y[k], b0);
        SStore(y[k + 4], b1);
        SStore(y[k + 8], b2);
        SStore(y[k + 12], b3);
    }
    #pragma GCC unroll 4
    for (int k0 = 0; k0 < 16; k0 += 4) {
        #pragma GCC unroll 2
        for (int part = 0; part < 2; ++part) {
            __m256d col[4];
            Transpose4(_mm256_load_pd(y[k0] + 4 * part), _mm256_load_pd(y[k0 + 2] + 4 * part),
                       _mm256_load_pd(y[k0 + 1] + 4 * part), _mm256_load_pd(y[k0 + 3] + 4 * part), col);
            #pragma GCC unroll 4
            for (int lane = 0; lane < 4; ++lane)
                _mm256_storeu_pd(work + 2 * (o[lane] + k0) + 4 * part, col[lane]);
        }
    }
}

template <int R>
AVX2_FMA void LeafPassGroups(const TFftPlan &plan, const TComplex *in, TComplex *work)
{
    const TLeafRotations w = LeafRotations(plan, R);
    const ptrdiff_t leaves = plan.N / R;
    const ptrdiff_t m0 = plan.Levels[0].M;
    const int *off = plan.PairOffsets.data();
    for (ptrdiff_t q = 0; q < leaves; q += 4) {
        const ptrdiff_t o[4] = {off[q / 2], off[q / 2 + 1], off[q / 2] + m0, off[q / 2 + 1] + m0};
        if constexpr (R == 16)
            LeafQuadGroups16(in + q, leaves, &work[0].Re, o, w);
        else
            LeafQuadGroups<R>(in + q, leaves, &work[0].Re, o, w);
    }
}

// FlatTransform on groups: the leaf pass from data into groups, the combining passes on groups,
// the top one back to interleaved values in out, or as groups when groupsOut.
AVX2_FMA void FlatTransformGroups(const TFftPlan &plan, const TComplex *data, TComplex *work, TComplex *out,
                                  bool groupsOut = false)
{
    const int leaf = plan.Levels.back().Radix;
    if (leaf == 4)
        LeafPassGroups<4>(plan, data, work);
    else if (leaf == 8)
        LeafPassGroups<8>(plan, data, work);
    else
        LeafPassGroups<16>(plan, data, work);
    const double *tw = plan.TwSplit.data();
    auto combine = [&](size_t l, ptrdiff_t b) {
        const TFftLevel &L = plan.Levels[l];
        Combine8Groups<false>(work + b, work + b, L.M, tw + L.SplitOffset, plan.W8);
    };
    const size_t below = plan.Levels.size() - 1;
    size_t fused = below;
    while (fused > 1 && (long long)plan.Levels[fused - 1].Radix * plan.Levels[fused - 1].M <= kFusedMax)
        --fused;
    if (fused < below) {
        const ptrdiff_t block = ptrdiff_t(plan.Levels[fused].Radix) * plan.Levels[fused].M;
        for (ptrdiff_t b0 = 0; b0 < plan.N; b0 += block)
            for (size_t l = below; l-- > fused;) {
                const ptrdiff_t size = ptrdiff_t(plan.Levels[l].Radix) * plan.Levels[l].M;
                for (ptrdiff_t b = b0; b < b0 + block; b += size)
                    combine(l, b);
            }
    }
    for (size_t l = fused; l-- > 1;) {
        const ptrdiff_t size = ptrdiff_t(plan.Levels[l].Radix) * plan.Levels[l].M;
        for (ptrdiff_t b = 0; b < plan.N; b += size)
            combine(l, b);
    }
    const TFftLevel &top = plan.Levels[0];
    if (groupsOut)
        Combine8Groups<false>(work, out, top.M, tw + top.SplitOffset, plan.W8);
    else
        Combine8Groups<true>(work, out, top.M, tw + top.SplitOffset, plan.W8);
}

// The same passes four complex values per register where the processor has AVX-512: each lane
// does the arithmetic of the two-value forms above, so the results are the same to the last bit.
#define AVX512_FMA __attribute__((target("avx2,fma,avx512f")))
// The compiler's own AVX-512 intrinsics start from an undefined register, which its flow
// analysis takes for an uninitialised value.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

AVX512_FMA inline __m512d MulWSplit512(__m512d a, __m512d wr, __m512d wi)
{
    return _mm512_fmaddsub_pd(a, wr, _mm512_mul_pd(_mm512_shuffle_pd(a, a, 0x55), wi));
}

AVX512_FMA inline __m512d MulW512(__m512d a, __m512d w)
{
    return MulWSplit512(a, _mm512_shuffle_pd(w, w, 0x00), _mm512_shuffle_pd(w, w, 0xFF));
}

AVX512_FMA inline __m512d MulI512(__m512d a)
{
    const __m512i sign = _mm512_castpd_si512(_mm512_setr_pd(-0.0, 0.0, -0.0, 0.0, -0.0, 0.0, -0.0, 0.0));
    return _mm512_castsi512_pd(_mm512_xor_si512(_mm512_castpd_si512(_mm512_shuffle_pd(a, a, 0x55)), sign));
}

AVX512_FMA inline __m512d Broadcast512(const TComplex &w)
{
    return _mm512_setr_pd(w.Re, w.Im, w.Re, w.Im, w.Re, w.Im, w.Re, w.Im);
}

// The rotations of a radix-8 level for four k at a time: from the spread table (TRotSpread) or
// from the pairs of k (TRotPaired), two pairs joined in one register.
struct TRotSpread512 {
    const double *t;
    AVX512_FMA __m512d operator()(ptrdiff_t k, int q, __m512d b) const
    {
        const double *w = t + (k / 8) * 112 + 16 * (q - 1);
        return MulWSplit512(b, _mm512_loadu_pd(w), _mm512_loadu_pd(w + 8));
    }
};

struct TRotPaired512 {
    const double *t;
    AVX512_FMA __m512d operator()(ptrdiff_t k, int q, __m512d b) const
    {
        const double *w = t + 7 * k + 4 * (q - 1);  // the pair of k, the next pair 28 doubles on
        return MulW512(b, _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_loadu_pd(w)), _mm256_loadu_pd(w + 28), 1));
    }
};

// The radix-8 pass of Combine8AvxT four k at a time (m a multiple of 4).
template <class TRot>
AVX512_FMA void Combine8Wide(const TComplex *src, TComplex *dst, int m, const TRot &rot, const TComplex *w8)
{
    const double *s = &src[0].Re;
    double *d = &dst[0].Re;
    const ptrdiff_t M = 2 * ptrdiff_t(m);
    const __m512d w1 = Broadcast512(w8[1]), w2 = Broadcast512(w8[2]), w3 = Broadcast512(w8[3]);
    for (ptrdiff_t k = 0; k < M; k += 8) {
        const __m512d a0 = _mm512_loadu_pd(s + k);
        const __m512d b2 = rot(k, 2, _mm512_loadu_pd(s + k + 2 * M));
        const __m512d b4 = rot(k, 4, _mm512_loadu_pd(s + k + 4 * M));
        const __m512d b6 = rot(k, 6, _mm512_loadu_pd(s + k + 6 * M));
        const __m512d s04 = _mm512_add_pd(a0, b4), d04 = _mm512_sub_pd(a0, b4);
        const __m512d s26 = _mm512_add_pd(b2, b6), d26 = MulI512(_mm512_sub_pd(b2, b6));
        const __m512d e0 = _mm512_add_pd(s04, s26), e2 = _mm512_sub_pd(s04, s26);
        const __m512d e1 = _mm512_add_pd(d04, d26), e3 = _mm512_sub_pd(d04, d26);
        const __m512d b1 = rot(k, 1, _mm512_loadu_pd(s + k + M));
        const __m512d b3 = rot(k, 3, _mm512_loadu_pd(s + k + 3 * M));
        const __m512d b5 = rot(k, 5, _mm512_loadu_pd(s + k + 5 * M));
        const __m512d b7 = rot(k, 7, _mm512_loadu_pd(s + k + 7 * M));
        const __m512d s15 = _mm512_add_pd(b1, b5), d15 = _mm512_sub_pd(b1, b5);
        const __m512d s37 = _mm512_add_pd(b3, b7), d37 = MulI512(_mm512_sub_pd(b3, b7));
        const __m512d o0 = _mm512_add_pd(s15, s37);
        const __m512d o2 = MulW512(_mm512_sub_pd(s15, s37), w2);
        const __m512d o1 = MulW512(_mm512_add_pd(d15, d37), w1);
        const __m512d o3 = MulW512(_mm512_sub_pd(d15, d37), w3);
        _mm512_storeu_pd(d + k, _mm512_add_pd(e0, o0));
        _mm512_storeu_pd(d + k + 4 * M, _mm512_sub_pd(e0, o0));
        _mm512_storeu_pd(d + k + M, _mm512_add_pd(e1, o1));
        _mm512_storeu_pd(d + k + 5 * M, _mm512_sub_pd(e1, o1));
        _mm512_storeu_pd(d + k + 2 * M, _mm512_add_pd(e2, o2));
        _mm512_storeu_pd(d + k + 6 * M, _mm512_sub_pd(e2, o2));
        _mm512_storeu_pd(d + k + 3 * M, _mm512_add_pd(e3, o3));
        _mm512_storeu_pd(d + k + 7 * M, _mm512_sub_pd(e3, o3));
    }
}

AVX512_FMA void Combine8Spread512(const TComplex *src, TComplex *dst, int m, const double *spread, const TComplex *w8)
{
    Combine8Wide(src, dst, m, TRotSpread512{spread}, w8);
}

AVX512_FMA void Combine8Paired512(const TComplex *src, TComplex *dst, int m, const TComplex *tw, const TComplex *w8)
{
    Combine8Wide(src, dst, m, TRotPaired512{&tw[0].Re}, w8);
}

AVX512_FMA inline void Bfly4Wide(__m512d &a0, __m512d &a1, __m512d &a2, __m512d &a3)
{
    const __m512d s02 = _mm512_add_pd(a0, a2), d02 = _mm512_sub_pd(a0, a2);
    const __m512d s13 = _mm512_add_pd(a1, a3), d13 = MulI512(_mm512_sub_pd(a1, a3));
    a0 = _mm512_add_pd(s02, s13);
    a1 = _mm512_add_pd(d02, d13);
    a2 = _mm512_sub_pd(s02, s13);
    a3 = _mm512_sub_pd(d02, d13);
}

// LeafPairAvx for four neighbouring sub-sequences, the outputs of the i-th to o + i*step.
template <int R>
AVX512_FMA inline void LeafQuad512(const TComplex *x, ptrdiff_t cs, double *o, ptrdiff_t step, const __m512d *wr,
                                   const __m512d *wi)
{
    __m512d a[R], y[R];
    for (int j = 0; j < R; ++j)
        a[j] = _mm512_loadu_pd(&x[j * cs].Re);
    if constexpr (R == 4) {
        Bfly4Wide(a[0], a[1], a[2], a[3]);
        for (int k = 0; k < 4; ++k)
            y[k] = a[k];
    } else if constexpr (R == 8) {
        Bfly4Wide(a[0], a[2], a[4], a[6]);
        Bfly4Wide(a[1], a[3], a[5], a[7]);
        for (int p = 0; p < 4; ++p) {
            const __m512d t = p == 0 ? a[1] : MulWSplit512(a[2 * p + 1], wr[p], wi[p]);
            y[p] = _mm512_add_pd(a[2 * p], t);
            y[p + 4] = _mm512_sub_pd(a[2 * p], t);
        }
    } else {
        static_assert(R == 16);
        for (int j = 0; j < 4; ++j)
            Bfly4Wide(a[j], a[j + 4], a[j + 8], a[j + 12]);
        for (int k = 0; k < 4; ++k) {
            __m512d b0 = a[4 * k];
            __m512d b1 = a[1], b2 = a[2], b3 = a[3];  // the rotations by 1 of k = 0 left out
            if (k > 0) {
                b1 = MulWSplit512(a[1 + 4 * k], wr[k], wi[k]);
                b2 = MulWSplit512(a[2 + 4 * k], wr[4 + k], wi[4 + k]);
                b3 = MulWSplit512(a[3 + 4 * k], wr[8 + k], wi[8 + k]);
            }
            Bfly4Wide(b0, b1, b2, b3);
            y[k] = b0;
            y[k + 4] = b1;
            y[k + 8] = b2;
            y[k + 12] = b3;
        }
    }
    // Four outputs k..k+3 of the four sub-sequences, one per lane, turned into four runs.
    for (int k = 0; k < R; k += 4) {
        const __m512d t0 = _mm512_shuffle_f64x2(y[k], y[k + 1], 0x44), t1 = _mm512_shuffle_f64x2(y[k], y[k + 1], 0xEE);
        const __m512d t2 = _mm512_shuffle_f64x2(y[k + 2], y[k + 3], 0x44), t3 = _mm512_shuffle_f64x2(y[k + 2], y[k + 3], 0xEE);
        _mm512_storeu_pd(o + 2 * k, _mm512_shuffle_f64x2(t0, t2, 0x88));
        _mm512_storeu_pd(o + step + 2 * k, _mm512_shuffle_f64x2(t0, t2, 0xDD));
        _mm512_storeu_pd(o + 2 * step + 2 * k, _mm512_shuffle_f64x2(t1, t3, 0x88));
        _mm512_storeu_pd(o + 3 * step + 2 * k, _mm512_shuffle_f64x2(t1, t3, 0xDD));
    }
}

template <int R>
AVX512_FMA void LeafPass512(const TFftPlan &plan, const TComplex *in, TComplex *out)
{
    __m512d wr[12], wi[12];
    for (int i = 0; i < 12; ++i) {
        TComplex z{1.0, 0.0};
        if (R == 8 && i > 0 && i < 4)
            z = plan.W8[i];
        else if (R == 16)
            z = plan.W16[i / 4 + 1][i % 4];
        wr[i] = _mm512_set1_pd(z.Re);
        wi[i] = _mm512_set1_pd(z.Im);
    }
    const ptrdiff_t leaves = plan.N / R;
    const ptrdiff_t step = 2 * ptrdiff_t(plan.Levels[0].M);
    const int *off = plan.PairOffsets.data();
    for (ptrdiff_t q = 0; q < leaves; q += 4)
        LeafQuad512<R>(in + q, leaves, &out[off[q / 2]].Re, step, wr, wi);
}

#pragma GCC diagnostic pop

bool CpuHasAvx512()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

bool CpuHasAvx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}
#endif

// Whether the vector passes take four values per register (AVX-512) where they can.
std::atomic<bool> &WideEnabled()
{
#ifdef KELTOR_FFT_AVX2
    static std::atomic<bool> enabled{CpuHasAvx512()};
#else
    static std::atomic<bool> enabled{false};
#endif
    return enabled;
}

bool WideNow() { return WideEnabled().load(std::memory_order_relaxed); }

std::atomic<bool> &SimdEnabled()
{
#ifdef KELTOR_FFT_AVX2
    static std::atomic<bool> enabled{CpuHasAvx2()};
#else
    static std::atomic<bool> enabled{false};
#endif
    return enabled;
}

void Leaf(const TFftPlan &plan, const TFftLevel &L, const TComplex *in, ptrdiff_t is, TComplex *out)
{
    switch (L.Radix) {
    case 1:
        out[0] = in[0];
        return;
    case 2:
        Bfly2(in[0], in[is], out, 1);
        return;
    case 3:
        Bfly3(in[0], in[is], in[2 * is], out, 1);
        return;
    case 4:
        Bfly4(in[0], in[is], in[2 * is], in[3 * is], out, 1);
        return;
    case 8:
        Leaf8(in, is, out, plan.W8);
        return;
    case 16:
        Leaf16(in, is, out, plan.W16);
        return;
    default: {
        TComplex small[kSmallRadix];
        std::vector<TComplex> big;
        TComplex *a = small;
        if (L.Radix > kSmallRadix) {
            big.resize(size_t(L.Radix));
            a = big.data();
        }
        for (int q = 0; q < L.Radix; ++q)
            a[q] = in[q * is];
        BflyOdd(a, L.Radix, plan.Tab.data() + L.TabOffset, out, 1);
        return;
    }
    }
}

void CombineLevel(const TFftPlan &plan, bool simd, const TFftLevel &L, const TComplex *tmp, TComplex *out);

// The level's transform of in[0], in[is], .. into out[0..size-1]. The sub-transforms go to
// tmp (out itself below the top level; at the top a work block, so that out may be the input).
void Transform(const TFftPlan &plan, bool simd, size_t lvl, const TComplex *in, ptrdiff_t is, TComplex *out,
               TComplex *tmp)
{
    const TFftLevel &L = plan.Levels[lvl];
    const int r = L.Radix;
    const int m = L.M;
    if (m == 1) {
        Leaf(plan, L, in, is, out);
        return;
    }
    const TFftLevel &child = plan.Levels[lvl + 1];
    if (child.M == 1) {
        // The sub-transforms are butterflies of the last level: run them here.
        const ptrdiff_t cs = is * r;
        switch (child.Radix) {
        case 4:
#ifdef KELTOR_FFT_AVX2
            if (simd) {
                Leaf4Avx(in, is, cs, r, tmp, m);
                break;
            }
#endif
            for (int q = 0; q < r; ++q) {
                const TComplex *x = in + q * is;
                Bfly4(x[0], x[cs], x[2 * cs], x[3 * cs], tmp + ptrdiff_t(q) * m, 1);
            }
            break;
        case 8:
#ifdef KELTOR_FFT_AVX2
            if (simd) {
                Leaf8Avx(in, is, cs, r, tmp, m, plan.W8);
                break;
            }
#endif
            for (int q = 0; q < r; ++q)
                Leaf8(in + q * is, cs, tmp + ptrdiff_t(q) * m, plan.W8);
            break;
        case 16:
#ifdef KELTOR_FFT_AVX2
            if (simd) {
                Leaf16Avx(in, is, cs, r, tmp, m, plan.W16);
                break;
            }
#endif
            for (int q = 0; q < r; ++q)
                Leaf16(in + q * is, cs, tmp + ptrdiff_t(q) * m, plan.W16);
            break;
        default:
#ifdef KELTOR_FFT_AVX2
            if (simd && (child.Radix == 3 || child.Radix == 5 || child.Radix == 7 || child.Radix == 9)) {
                const TComplex *tab = plan.Tab.data() + child.TabOffset;
                if (child.Radix == 3)
                    LeafOddAvx<3>(in, is, cs, r, tmp, m, tab);
                else if (child.Radix == 5)
                    LeafOddAvx<5>(in, is, cs, r, tmp, m, tab);
                else if (child.Radix == 7)
                    LeafOddAvx<7>(in, is, cs, r, tmp, m, tab);
                else
                    LeafOddAvx<9>(in, is, cs, r, tmp, m, tab);
                break;
            }
#endif
            for (int q = 0; q < r; ++q)
                Leaf(plan, child, in + q * is, cs, tmp + ptrdiff_t(q) * m);
            break;
        }
    } else {
        for (int q = 0; q < r; ++q)
            Transform(plan, simd, lvl + 1, in + q * is, is * r, tmp + ptrdiff_t(q) * m, tmp + ptrdiff_t(q) * m);
    }

    CombineLevel(plan, simd, L, tmp, out);
}

// The level's combining pass: src holds its r sub-transforms of M points each, dst receives
// its outputs (dst may be src).
void CombineLevel(const TFftPlan &plan, bool simd, const TFftLevel &L, const TComplex *tmp, TComplex *out)
{
    const int r = L.Radix;
    const int m = L.M;
    const TComplex *tw = plan.Tw.data() + L.TwOffset;
#ifdef KELTOR_FFT_AVX2
    if (simd && (r == 3 || r == 5 || r == 7 || r == 9)) {
        const TComplex *tab = plan.Tab.data() + L.TabOffset;
        if (r == 3)
            CombineOddAvx<3>(tmp, out, m, tw, tab);
        else if (r == 5)
            CombineOddAvx<5>(tmp, out, m, tw, tab);
        else if (r == 7)
            CombineOddAvx<7>(tmp, out, m, tw, tab);
        else
            CombineOddAvx<9>(tmp, out, m, tw, tab);
        return;
    }
    if (simd && m % 2 == 0) {
        if (r == 4) {
            Combine4Avx(tmp, out, m, tw);
            return;
        }
        if (r == 2) {
            Combine2Avx(tmp, out, m, tw);
            return;
        }
        if (r == 8 && m % 4 == 0 && WideNow()) {
            if (L.SpreadOffset != kNoSpread)
                Combine8Spread512(tmp, out, m, plan.TwSpread.data() + L.SpreadOffset, plan.W8);
            else
                Combine8Paired512(tmp, out, m, tw, plan.W8);
            return;
        }
        if (r == 8 && L.SpreadOffset != kNoSpread) {
            Combine8SpreadAvx(tmp, out, m, plan.TwSpread.data() + L.SpreadOffset, plan.W8);
            return;
        }
        if (r == 8) {
            Combine8Avx(tmp, out, m, tw, plan.W8);
            return;
        }
    }
#endif
    switch (r) {
    case 2:
        Combine2(tmp, out, m, tw);
        break;
    case 3:
        Combine3(tmp, out, m, tw);
        break;
    case 4:
        Combine4(tmp, out, m, tw);
        break;
    case 8:
        Combine8(tmp, out, m, tw, plan.W8);
        break;
    default:
        CombineOdd(tmp, out, m, r, tw, plan.Tab.data() + L.TabOffset);
        break;
    }
}

// A level larger than this many points first gathers its r decimated sub-sequences into
// contiguous blocks. Without it the last levels of a long transform read the input at strides
// of megabytes, each read its own cache line and page; with it every sub-transform of that
// size reads consecutive memory. The arithmetic is the same, so the results are too.
constexpr long long kGatherMin = 1 << 15;

#ifdef KELTOR_FFT_AVX2
// The vector transform of a flat plan, breadth first: the last level's butterflies of all
// sub-sequences in one pass, two neighbours per register, from data into work, then the
// combining passes level by level from the bottom up, the top one back into data. Every value
// goes through the arithmetic of Transform, so the results are the same to the last bit.
void FlatTransform(const TFftPlan &plan, const TComplex *data, TComplex *work, TComplex *out)
{
    const int leaf = plan.Levels.back().Radix;
    if (WideNow() && (plan.N / leaf) % 4 == 0) {
        if (leaf == 4)
            LeafPass512<4>(plan, data, work);
        else if (leaf == 8)
            LeafPass512<8>(plan, data, work);
        else
            LeafPass512<16>(plan, data, work);
    } else
    switch (leaf) {
    case 4:
        LeafPassAvx<4>(plan, data, work);
        break;
    case 8:
        LeafPassAvx<8>(plan, data, work);
        break;
    default:
        LeafPassAvx<16>(plan, data, work);
        break;
    }
    // The levels of up to kFusedMax points run block by block, all of them on one block while
    // it is in the first-level cache; the larger ones pass over the whole work block.
    const size_t below = plan.Levels.size() - 1;  // the last combining level + 1
    size_t fused = below;
    while (fused > 1 && (long long)plan.Levels[fused - 1].Radix * plan.Levels[fused - 1].M <= kFusedMax)
        --fused;
    if (fused < below) {
        const ptrdiff_t block = ptrdiff_t(plan.Levels[fused].Radix) * plan.Levels[fused].M;
        for (ptrdiff_t b0 = 0; b0 < plan.N; b0 += block)
            for (size_t l = below; l-- > fused;) {
                const TFftLevel &L = plan.Levels[l];
                const ptrdiff_t size = ptrdiff_t(L.Radix) * L.M;
                for (ptrdiff_t b = b0; b < b0 + block; b += size)
                    CombineLevel(plan, true, L, work + b, work + b);
            }
    }
    for (size_t l = fused; l-- > 1;) {
        const TFftLevel &L = plan.Levels[l];
        const ptrdiff_t size = ptrdiff_t(L.Radix) * L.M;
        for (ptrdiff_t b = 0; b < plan.N; b += size)
            CombineLevel(plan, true, L, work + b, work + b);
    }
    CombineLevel(plan, true, plan.Levels[0], work, out);
}
#endif


// The level's transform of a[0..size-1] (consecutive; a is overwritten) into c, with b as a
// block of the same size to gather into; c may be a or b.
#ifdef KELTOR_FFT_AVX2
void FlatTransformBest(const TFftPlan &plan, const TComplex *data, TComplex *work, TComplex *out);
#endif

void TransformGathered(const TFftPlan &plan, bool simd, size_t lvl, TComplex *a, TComplex *b, TComplex *c)
{
    const TFftLevel &L = plan.Levels[lvl];
    const int r = L.Radix;
    const int m = L.M;
#ifdef KELTOR_FFT_AVX2
    if (simd && plan.FlatSub && lvl == plan.FlatLevel) {
        FlatTransformBest(*plan.FlatSub, a, c == a ? b : c, c);
        return;
    }
    // Above the flat levels every level gathers, so that those run on consecutive blocks.
    const bool aboveFlat = simd && plan.FlatSub && lvl < plan.FlatLevel;
#else
    const bool aboveFlat = false;
#endif
    if (!aboveFlat && ((long long)r * m < kGatherMin || m == 1 || plan.Levels[lvl + 1].M == 1)) {
        // c is never a here below the top level; at the top the caller has handled that case.
        Transform(plan, simd, lvl, a, 1, c, c == a ? b : c);
        return;
    }
#ifdef KELTOR_FFT_AVX2
    if (simd && r == 8 && m % 2 == 0)
        Gather8Avx(a, b, m);
    else
#endif
    for (int t = 0; t < m; ++t) {
        const TComplex *x = a + ptrdiff_t(t) * r;
        for (int q = 0; q < r; ++q)
            b[ptrdiff_t(q) * m + t] = x[q];
    }
    for (int q = 0; q < r; ++q) {
        const ptrdiff_t o = ptrdiff_t(q) * m;
        TransformGathered(plan, simd, lvl + 1, b + o, a + o, a + o);
    }
    CombineLevel(plan, simd, L, a, c);
}

#ifdef KELTOR_FFT_AVX2
// A flat plan's transform: four values per register where the processor has AVX-512, else on
// groups of split values; the two give the same results to the last bit.
void FlatTransformBest(const TFftPlan &plan, const TComplex *data, TComplex *work, TComplex *out)
{
    if (WideNow())
        FlatTransform(plan, data, work, out);
    else
        FlatTransformGroups(plan, data, work, out);
}
#endif

// The whole transform of data[0..N-1] in place, work a block of N values.
void TransformTop(const TFftPlan &plan, bool simd, TComplex *data, TComplex *work)
{
#ifdef KELTOR_FFT_AVX2
    if (simd && !plan.PairOffsets.empty()) {
        FlatTransformBest(plan, data, work, data);
        return;
    }
#endif
    if (plan.N >= kGatherMin || (simd && plan.FlatSub))
        TransformGathered(plan, simd, 0, data, work, data);
    else
        Transform(plan, simd, 0, data, 1, data, work);
}

// Work blocks start on a cache line, so that no vector load or store of the passes within a
// line crosses into the next.
constexpr std::align_val_t kBlockAlign{64};
struct TBlockDelete {
    void operator()(TComplex *p) const { ::operator delete[](p, kBlockAlign); }
};
using TWorkBlock = std::unique_ptr<TComplex[], TBlockDelete>;

TComplex *NewBlock(int n) { return static_cast<TComplex *>(::operator new[](size_t(n) * sizeof(TComplex), kBlockAlign)); }

// Work block of the calling thread, kept between calls up to the cached plan size.
TComplex *WorkBlock(int n, TWorkBlock &own)
{
    thread_local TWorkBlock block;
    thread_local int blockSize = 0;
    if (n > kCachedPlanMax) {
        own.reset(NewBlock(n));
        return own.get();
    }
    if (blockSize < n) {
        block.reset(NewBlock(n));
        blockSize = n;
    }
    return block.get();
}

bool SimdNow() { return SimdEnabled().load(std::memory_order_relaxed); }

// The chirp transform of a plan that has one; a[] and b[] are work blocks of plan.Conv values.
void ChirpTransform(const TFftPlan &plan, bool simd, TComplex *data, TComplex *a, TComplex *b)
{
    const int n = plan.N, conv = plan.Conv;
    const TComplex *w = plan.Chirp.data();
    for (int j = 0; j < n; ++j)
        a[j] = Mul(data[j], w[j]);
    std::fill(a + n, a + conv, TComplex{});
    TransformTop(*plan.ConvPlan, simd, a, b);
    // The inverse transform as the conjugate of the forward one of the conjugate.
    const TComplex *f = plan.Filter.data();
    for (int k = 0; k < conv; ++k) {
        const TComplex z = Mul(a[k], f[k]);
        a[k] = {z.Re, -z.Im};
    }
    TransformTop(*plan.ConvPlan, simd, a, b);
    for (int k = 0; k < n; ++k)
        data[k] = Mul(TComplex{a[k].Re, -a[k].Im}, w[k]);
}

}  // namespace

void ComplexFFT(TComplex *data, int n)
{
    if (n <= 1 || !data)
        return;
    const auto plan = GetPlan(n);
    if (plan->Conv > 0) {
        // Two work blocks of the convolution length, kept per thread like the block below.
        thread_local std::vector<TComplex> a, b;
        std::vector<TComplex> ownA, ownB;
        std::vector<TComplex> *pa = &a, *pb = &b;
        if (plan->Conv > kCachedPlanMax) {
            pa = &ownA;
            pb = &ownB;
        }
        if (pa->size() < size_t(plan->Conv)) {
            pa->resize(size_t(plan->Conv));
            pb->resize(size_t(plan->Conv));
        }
        ChirpTransform(*plan, SimdNow(), data, pa->data(), pb->data());
        return;
    }
    TWorkBlock own;
    TComplex *work = WorkBlock(n, own);
    TransformTop(*plan, SimdEnabled().load(std::memory_order_relaxed), data, work);
}

bool SetFftWide(bool enabled)
{
#ifdef KELTOR_FFT_AVX2
    const bool possible = CpuHasAvx512();
#else
    const bool possible = false;
#endif
    WideEnabled().store(enabled && possible);
    return enabled && possible;
}

bool SetFftSimd(bool enabled)
{
#ifdef KELTOR_FFT_AVX2
    const bool possible = CpuHasAvx2();
#else
    const bool possible = false;
#endif
    SimdEnabled().store(enabled && possible);
    return enabled && possible;
}

void FloatFFT(float *re, float *im, int n, int sign)
{
    if (n < 1 || (n & (n - 1)) != 0 || !re || !im)
        return;
    int stages = 0;
    while ((1 << stages) < n)
        ++stages;
    const double pi = 3.14159265358979323846;
    // Decimation in frequency with 1-based indices g, p as the stages are usually written.
    for (int i = 1; i <= stages; ++i) {
        const int b = 1 << (stages - i + 1);
        const int h = b / 2;
        const double delta = pi / h;
        for (int j = 1; j <= h; ++j) {
            const float c = float(std::cos((j - 1) * delta));
            const float s = float(sign * std::sin((j - 1) * delta));
            for (int g = j; g <= n; g += b) {
                const int p = g + h;
                float *xr = re - 1, *xi = im - 1;
                const float dr = xr[g] - xr[p];
                const float di = xi[g] - xi[p];
                xr[g] += xr[p];
                xi[g] += xi[p];
                xr[p] = dr * c - di * s;
                xi[p] = di * c + dr * s;
            }
        }
    }
    // Bit-reversal permutation.
    for (int i = 0, j = 0; i < n; ++i) {
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
        int bit = n >> 1;
        while (bit && (j & bit)) {
            j ^= bit;
            bit >>= 1;
        }
        j |= bit;
    }
}

// From this length on the split-array transform runs its top level itself, reading and writing
// the split arrays; shorter ones copy through the work blocks, which then stay in the cache.
constexpr int kSplitTopMin = 1 << 15;

namespace {

// The two work blocks of n values of a split-array transform: the thread's own, unless a
// transform of this thread already holds them (the progress calls may pump events, and a
// transform started from those gets blocks of its own), or blocks for this call alone.
class TSplitBlocks {
public:
    explicit TSplitBlocks(int n)
    {
        struct TThreadBlocks {
            std::vector<TComplex> a, b;
            bool held = false;
        };
        thread_local TThreadBlocks mine;
        std::vector<TComplex> *pa = &ownA_, *pb = &ownB_;
        if (n <= kCachedPlanMax && !mine.held) {
            pa = &mine.a;
            pb = &mine.b;
            held_ = &mine.held;
            mine.held = true;
        }
        if (pa->size() < size_t(n)) {
            pa->resize(size_t(n));
            pb->resize(size_t(n));
        }
        a_ = pa->data();
        b_ = pb->data();
    }
    ~TSplitBlocks()
    {
        if (held_)
            *held_ = false;
    }
    TSplitBlocks(const TSplitBlocks &) = delete;
    TSplitBlocks &operator=(const TSplitBlocks &) = delete;
    TComplex *A() const { return a_; }
    TComplex *B() const { return b_; }

private:
    std::vector<TComplex> ownA_, ownB_;
    bool *held_ = nullptr;
    TComplex *a_ = nullptr, *b_ = nullptr;
};

}  // namespace

void SplitFFT(double *re, double *im, int n, const TSplitFft &how)
{
    if (!re || !im || n < 1 || (n & (n - 1)) != 0)
        return;
    auto report = [&](double share) {
        if (how.Progress)
            how.Progress(how.Context, share);
    };
    const double conj = how.Sign < 0 ? -1.0 : 1.0;
    const double *w = how.Window;
    // The inverse kernel as the conjugate of the forward transform of the conjugate: both
    // conjugations ride on the copies in and out of the work blocks.
    if (n == 1) {
        re[0] = (w ? re[0] * w[0] : re[0]) * how.Scale;
        im[0] *= how.Scale;
        report(1);
        return;
    }
    const auto plan = GetPlan(n, true);
    const bool simd = SimdNow();
    TSplitBlocks blocks(n);
    TComplex *a = blocks.A(), *b = blocks.B();
#ifdef KELTOR_FFT_AVX2
    const TFftLevel &top = plan->Levels[0];
    if (simd && n >= kSplitTopMin && top.Radix == 8 && top.M % 2 == 0) {
        // The top level as TransformGathered runs it, with the gathering reading the split
        // arrays and the combining pass writing them: no extra pass over the data.
        const int r = top.Radix, m = top.M;
        Gather8Split(re, im, w, conj, m, b);
        report(0.1);
        for (int q = 0; q < r; ++q) {
            const ptrdiff_t o = ptrdiff_t(q) * m;
            TransformGathered(*plan, simd, 1, b + o, a + o, a + o);
            report(0.8 / r);
        }
        Combine8Split(a, re, im, m, plan->Tw.data() + top.TwOffset, plan->W8, how.Scale, conj);
        report(0.1);
        return;
    }
#endif
    for (int j = 0; j < n; ++j)
        b[j] = {w ? re[j] * w[j] : re[j], conj * im[j]};
    TransformTop(*plan, simd, b, a);
    for (int j = 0; j < n; ++j) {
        re[j] = b[j].Re * how.Scale;
        im[j] = conj * b[j].Im * how.Scale;
    }
    report(1);
}

namespace {

// e^(+i*2pi*k/n) for k = 0..n/4 from the exact pi, kept for the thread's last n.
const std::vector<TComplex> &HalfRotations(int n)
{
    thread_local std::vector<TComplex> table;
    thread_local int tableSize = 0;
    if (tableSize != n) {
        table.resize(size_t(n / 4 + 1));
        for (int k = 0; k <= n / 4; ++k)
            table[size_t(k)] = Rotation(k, n, true);
        tableSize = n;
    }
    return table;
}

// The rotations of the real-input top pass of n points over columns of m, from the exact pi:
// W^t for t = 0..m/2, W^(p*m) for p = 0..7 and W^(2t) for t = 0..m-1, W = e^(+2pi*i/n), and the
// rotations of the level below, e^(+2pi*i*t/m) for t = 0..m/8-1; kept for the thread's last n.
// The caller holds its own reference: a transform started from a progress call may replace them.
struct TRealRotations {
    int N = 0;
    std::vector<TComplex> Columns, Top, Second;
    std::vector<double> SecondGroups;  // Second as groups (see Combine8Groups)
    TComplex W16[8];
};

std::shared_ptr<const TRealRotations> RealRotations(int n, int m)
{
    thread_local std::shared_ptr<const TRealRotations> last;
    if (!last || last->N != n) {
        auto made = std::make_shared<TRealRotations>();
        TRealRotations &r = *made;
        r.Columns.resize(size_t(m / 2 + 1));
        for (int t = 0; t <= m / 2; ++t)
            r.Columns[size_t(t)] = Rotation(t, n, true);
        r.Top.resize(size_t(m));
        for (int t = 0; t < m; ++t)
            r.Top[size_t(t)] = Rotation(2 * t, n, true);
        r.Second.resize(size_t(m / 8));
        for (int t = 0; t < m / 8; ++t)
            r.Second[size_t(t)] = Rotation(t, m, true);
        static constexpr int kLane[4] = {0, 2, 1, 3};
        r.SecondGroups.assign(size_t(m / 4), 0.0);
        for (int t = 0; t + 3 < m / 8; t += 4)
            for (int i = 0; i < 4; ++i) {
                r.SecondGroups[size_t(2 * t + i)] = r.Second[size_t(t + kLane[i])].Re;
                r.SecondGroups[size_t(2 * t + 4 + i)] = r.Second[size_t(t + kLane[i])].Im;
            }
        for (int p = 0; p < 8; ++p)
            r.W16[p] = Rotation((long long)p * m, n, true);
        r.N = n;
        last = std::move(made);
    }
    return last;
}

#ifdef KELTOR_FFT_AVX2
// Sub-transform x[0..m-1] of the real-input top pass, into y, where the plan gathers its second
// level and runs the levels below flat (see TransformGathered): the same passes, but the second
// level takes its rotations as powers (TRotPowers) from a table of m/8 instead of 7*m/8; x is
// overwritten.
AVX2_FMA void RealSecond8(const TFftPlan &plan, TComplex *x, TComplex *y, const TComplex *second, const double *secondGroups)
{
    const int m1 = plan.Levels[1].M;
    Gather8Avx(x, y, m1);
    if (WideNow()) {
        for (int q = 0; q < 8; ++q) {
            const ptrdiff_t o = ptrdiff_t(q) * m1;
            FlatTransform(*plan.FlatSub, y + o, x + o, x + o);
        }
        Combine8AvxT(x, m1, TRotPowers{&second[0].Re}, plan.W8, TStoreInterleaved{&y[0].Re, 2 * ptrdiff_t(m1)});
        return;
    }
    // The flat transforms leave their outputs as groups, on which the second level needs no
    // shuffles, and which it turns back into interleaved values.
    for (int q = 0; q < 8; ++q) {
        const ptrdiff_t o = ptrdiff_t(q) * m1;
        FlatTransformGroups(*plan.FlatSub, y + o, x + o, x + o, true);
    }
    auto rot = [secondGroups](ptrdiff_t k, int q, TSplitV b) AVX2_FMA {
        const double *w = secondGroups + k;  // the four rotations of the group at k, as a group
        const TSplitV w1{_mm256_loadu_pd(w), _mm256_loadu_pd(w + 4)};
        const TSplitV wq = GroupPower(w1, q);
        return SMul(b, wq.r, wq.i);
    };
    Combine8GroupsT<true>(x, y, m1, rot, plan.W8);
}
#endif

}  // namespace

void RealSplitFFT(double *re, double *im, int n, const TSplitFft &how)
{
    if (!re || !im || n < 1 || (n & (n - 1)) != 0)
        return;
    if (n < 8) {
        std::fill(im, im + n, 0.0);
        SplitFFT(re, im, n, how);
        return;
    }
    const int h = n / 2;
    const double *w = how.Window;
#ifdef KELTOR_FFT_AVX2
    if (SimdNow() && h >= kSplitTopMin) {
        // The half-length transform with its top level run here: the gathering reads the
        // samples as complex values, and the top level separates its lines into re and im.
        const auto plan = GetPlan(h, true);
        const TFftLevel &top = plan->Levels[0];
        const int m = top.M;
        if (top.Radix == 8 && m % (2 * kRealChunk) == 0) {
            auto report = [&](double share) {
                if (how.Progress)
                    how.Progress(how.Context, share);
            };
            const ptrdiff_t stride = ptrdiff_t(m) + kRealPad;
            TSplitBlocks blocks(int(8 * stride));
            TComplex *a = blocks.A(), *b = blocks.B();
            if (w)
                Gather8AvxT<true>(re, w, &b[0].Re, m, 2 * stride);
            else
                Gather8AvxT<false>(re, nullptr, &b[0].Re, m, 2 * stride);
            report(0.1);
            const auto rotations = RealRotations(n, m);
            const TRealRotations &rot = *rotations;
            const TFftLevel &second = plan->Levels[1];
            const bool ownSecond = plan->FlatSub && plan->FlatLevel == 2 && second.Radix == 8 && second.M % 4 == 0;
            for (int q = 0; q < 8; ++q) {
                const ptrdiff_t o = q * stride;
                if (ownSecond)
                    RealSecond8(*plan, b + o, a + o, rot.Second.data(), rot.SecondGroups.data());
                else
                    TransformGathered(*plan, true, 1, b + o, a + o, a + o);
                report(0.1);
            }
            const TRealOut out{re, im, h, how.Scale, how.Sign < 0 ? -how.Scale : how.Scale};
            RealTop8(a, m, rot.Top.data(), plan->W8, rot.Columns.data(), rot.W16, out);
            report(0.1);
            return;
        }
    }
#endif
    // z[j] = x[2j] + i*x[2j+1] with its real parts in im[0..h-1], its imaginary ones in im[h..n-1].
    double *zr = im, *zi = im + h;
    for (int j = 0; j < h; ++j) {
        zr[j] = w ? re[2 * j] * w[2 * j] : re[2 * j];
        zi[j] = w ? re[2 * j + 1] * w[2 * j + 1] : re[2 * j + 1];
    }
    TSplitFft half = how;
    half.Window = nullptr;
    SplitFFT(zr, zi, h, half);
    // The transforms of the even and the odd samples, E(k) = (Z(k) + conj Z(h-k)) / 2 and
    // O(k) = (Z(k) - conj Z(h-k)) / 2i, join into X(k) = E(k) + W^k O(k) and X(k + h) = E(k) - W^k O(k)
    // with W = e^(sign*2pi*i/n). Lines k and h - k are read and written together, so the
    // results may overwrite the halves of z they came from.
    const std::vector<TComplex> &rot = HalfRotations(n);
    const double sign = how.Sign < 0 ? -1.0 : 1.0;
    auto line = [&](double ar, double ai, double br, double bi, double cr, double ci, double &xr, double &xi, double &yr,
                    double &yi) {
        // a = Z(k), b = Z(h-k), c = W^k: X(k) into x, X(k + h) into y.
        const double er = 0.5 * (ar + br), ei = 0.5 * (ai - bi);
        const double or_ = 0.5 * (ai + bi), oi = -0.5 * (ar - br);
        const double tr = cr * or_ - ci * oi, ti = cr * oi + ci * or_;
        xr = er + tr;
        xi = ei + ti;
        yr = er - tr;
        yi = ei - ti;
    };
    for (int k = 0; k <= h / 2; ++k) {
        const int k2 = k == 0 ? 0 : h - k;  // the partner line
        const double ar = zr[k], ai = zi[k], br = zr[k2], bi = zi[k2];
        // W^k for k up to n/4 from the table, W^(h-k) = -conj(W^k).
        const TComplex c = rot[size_t(k)];
        double x1r, x1i, y1r, y1i, x2r, x2i, y2r, y2i;
        line(ar, ai, br, bi, c.Re, sign * c.Im, x1r, x1i, y1r, y1i);
        line(br, bi, ar, ai, -c.Re, sign * c.Im, x2r, x2i, y2r, y2i);
        // x1 = X(k), y1 = X(k + h), x2 = X(h - k), y2 = X(n - k).
        re[k] = x1r;
        im[k] = x1i;
        re[k + h] = y1r;
        im[k + h] = y1i;
        if (k > 0 && k2 != k) {
            re[h - k] = x2r;
            im[h - k] = x2i;
            re[n - k] = y2r;
            im[n - k] = y2i;
        }
    }
}
