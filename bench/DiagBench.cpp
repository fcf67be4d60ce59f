// The machine diagnosis beside its references, in one process, alternately:
//  - Init of a 14-point machine (42 directions of 65536 velocity samples) beside the same 42
//    harmonic velocity spectra made plainly on FFTW from the same measurement file: the file read
//    whole, each direction's 16-bit codes scaled into samples (bench/FftwGarm.h: decoding,
//    window, r2c transform, amplitudes and phases, the peak scan with its refinement). Where each
//    direction's codes lie, their scale, the sample step and the RMS velocity are taken from the
//    file's channel headers once before timing. Before timing, every direction's harmonic
//    spectrum through our conversions is checked against the reference's, and the benchmark ends
//    with the reason when they differ.
//    A second line sets Init beside our own 42 conversions alone: the loader's own work
//    (weights, the common lines, their spectra) should add at most a fifth;
//  - an evaluation over a passport listing every code, 3 running shafts and about 5400 common
//    lines, whose rules look lines up as rules do (the harmonics 1..12 of each point and
//    direction, and gear-mesh windows), once through the object's searches and once through a
//    plain binary search written here over a line table of its own (the orders of each shaft and
//    the amplitudes of each direction, kept beside the object as the benchmark fills it). Before
//    timing, both evaluations are checked against each other and against the literal walk over
//    every line; the benchmark ends with the reason when any result differs.
#include "Paired.h"
#ifdef KELTOR_BENCH_FFTW
#include "FftwGarm.h"
#endif

#include "NewPsp/PspFile.h"
#include "archive/AgregatLevel.h"
#include "archive/ProgLevels.h"
#include "archive/ZamerFile.h"
#include "archive/ZamerLevels.h"
#include "diagnosis/AgregatDiag.h"
#include "platform/IniFile.h"
#include "sample/SampleArchive.h"
#include "signal/Preobr.h"
#include "signal/PreobrTable.h"
#include "support/ArchiveFixture.h"
#include "support/LevelLookup.h"

#include <QCoreApplication>
#include <QFile>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace {

// The walk over every line that FreqToLine stands for.
int LinearFreqToLine(const TAgregatDiag &diag, int p, int d, double f, int s)
{
    const double shaft = diag.ShaftFreq[s];
    if (f < 0 || p == 0 || d == 0 || shaft == 0 || diag.LineCount == 0)
        return 0;
    const double x = f / shaft, w = diag.FreqStep(p, d) / shaft;
    for (int n = 1; n <= diag.LineCount; ++n) {
        const double o = diag.LineOrder(s, n);
        if (!(x < (o - w / 2) - w) && !(x > (w / 2 + o) + w) && diag.GetSpec(p, d, 2, n) != 0)
            return n;
        if (x < o - w / 2)
            return 0;
    }
    return 0;
}

// The walk over every line that StrongestLine stands for.
int LinearStrongestLine(const TAgregatDiag &diag, int p, int d, double fc, double h)
{
    int best = 0;
    for (int n = 1; n <= diag.LineCount; ++n) {
        const double f = diag.GetSpec(p, d, 1, n), a = diag.GetSpec(p, d, 2, n);
        if (f > fc + h)
            break;
        if (fc - h <= f && f <= fc + h && (best == 0 || a > diag.GetSpec(p, d, 2, best)))
            best = n;
    }
    return best;
}

// The line table of the reference, kept apart from the object: the common lines (Hz,
// ascending), each shaft's orders, each direction's line step and amplitudes.
struct TLineTable {
    std::vector<double> freqs;
    std::vector<std::vector<double>> orders;  // [s], s = 1..3
    double shaft[4] = {0, 0, 0, 0};
    double step[15][4] = {};
    std::vector<double> amp[15][4];  // [p][d], line n at n - 1
};

// The first index in [0, size) whose value is not below the bound by `below`, by halving.
template <class Below>
int FirstNotBelow(const std::vector<double> &v, Below below)
{
    int lo = 0, hi = int(v.size());
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (below(v[std::size_t(mid)]))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// The first line within 1.5 steps of f that carries an amplitude, the scan ending after the
// first line more than half a step above f (which may itself still be taken): a halving search to the first line whose window reaches f,
// then forward over the few lines of the window.
int SearchFreqToLine(const TLineTable &t, int p, int d, double f, int s)
{
    const double shaft = t.shaft[s];
    if (f < 0 || shaft == 0 || t.freqs.empty())
        return 0;
    const double x = f / shaft, w = t.step[p][d] / shaft;
    const std::vector<double> &order = t.orders[std::size_t(s)];
    const std::vector<double> &amp = t.amp[p][d];
    for (int i = FirstNotBelow(order, [&](double o) { return x > (w / 2 + o) + w; }); i < int(order.size()); ++i) {
        const double o = order[std::size_t(i)];
        if (!(x < (o - w / 2) - w) && amp[std::size_t(i)] != 0)
            return i + 1;
        if (x < o - w / 2)
            return 0;
    }
    return 0;
}

// The line of largest amplitude (the first of equal ones) within fc - h .. fc + h: a halving
// search to the window's first line, then forward to its end.
int SearchStrongestLine(const TLineTable &t, int p, int d, double fc, double h)
{
    if (!(h >= 0))
        return 0;
    const double low = fc - h, high = fc + h;
    const std::vector<double> &amp = t.amp[p][d];
    int best = 0;
    for (int i = FirstNotBelow(t.freqs, [&](double f) { return f < low; }); i < int(t.freqs.size()) && t.freqs[std::size_t(i)] <= high; ++i)
        if (best == 0 || amp[std::size_t(i)] > amp[std::size_t(best - 1)])
            best = i + 1;
    return best;
}

double TableAmp(const TLineTable &t, int p, int d, int n) { return n >= 1 ? t.amp[p][d][std::size_t(n - 1)] : 0; }

enum class TLookup { Ours, Search, Walk };

// Rules that look lines up as the rules do, through the object's searches, the reference's
// search over its own table, or the literal walks.
struct TLookupDiag : TAgregatDiag {
    TLookup Mode = TLookup::Ours;
    TLineTable Table;
    long Lookups = 0;
    bool CallRule(int code, const TPspItem &item, psp::TPspFile &, int shaft) override
    {
        const double f = ShaftFreq[shaft];
        for (const TPointPair &pair : ItemPairs(item))
            for (int p = pair.First; p <= pair.Second; ++p)
                for (int d = 1; d <= 3; ++d) {
                    double sum = 0;
                    for (int k = 1; k <= 12; ++k) {
                        switch (Mode) {
                        case TLookup::Ours: sum += GetSpec(p, d, 2, FreqToLine(p, d, k * f, shaft)); break;
                        case TLookup::Search: sum += TableAmp(Table, p, d, SearchFreqToLine(Table, p, d, k * f, shaft)); break;
                        case TLookup::Walk: sum += GetSpec(p, d, 2, LinearFreqToLine(*this, p, d, k * f, shaft)); break;
                        }
                        ++Lookups;
                    }
                    if (code == 146 || code == 147)
                        for (int m = 1; m <= 3; ++m) {
                            const double mesh = m * 23 * f, half = m * 0.6 * f;
                            switch (Mode) {
                            case TLookup::Ours: sum += GetSpec(p, d, 2, StrongestLine(p, d, mesh, half)); break;
                            case TLookup::Search: sum += TableAmp(Table, p, d, SearchStrongestLine(Table, p, d, mesh, half)); break;
                            case TLookup::Walk: sum += GetSpec(p, d, 2, LinearStrongestLine(*this, p, d, mesh, half)); break;
                            }
                            ++Lookups;
                        }
                    TDiagCell &cell = Results(p, code);
                    cell.Degree = ClampToByte(cell.Degree + sum);
                    cell.Share = ClampToByte(sum);
                    cell.V = ClampToByte(sum * d);
                    cell.P = ClampToByte(sum * 2);
                    cell.O = ClampToByte(sum / 2);
                    Flags(p, code) = std::uint8_t(1 + int(sum) % 7);
                }
        return true;
    }
};

void Fill(TLookupDiag &diag, const QString &passport)
{
    diag.Lookups = 0;
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<double> freqs;
    double f = 1;
    while (freqs.size() < 5400) {
        freqs.push_back(f);
        f += 0.1 + u(rng) * 0.6;
    }
    if (!diag.Allocate(14, 3, int(freqs.size())))
        std::abort();
    const double shafts[4] = {0, 24.7, 49.3, 12.1};
    TLineTable &t = diag.Table;
    t.freqs = freqs;
    t.orders.assign(4, {});
    for (int s = 1; s <= 3; ++s) {
        diag.ShaftFreq[s] = t.shaft[s] = shafts[s];
        for (double line : freqs)
            t.orders[std::size_t(s)].push_back(line / shafts[s]);
    }
    diag.SetCommonLines(freqs);
    diag.PspFileName = passport;
    for (int p = 1; p <= 14; ++p) {
        diag.PointNorm[p] = 4.5;
        for (int d = 1; d <= 3; ++d) {
            diag.FreqStep(p, d) = t.step[p][d] = 0.25 + 0.125 * d;
            diag.DirRms(p, d) = 1 + u(rng) * 5;
            t.amp[p][d].assign(freqs.size(), 0.0);
            for (int n = 1; n <= diag.LineCount; ++n)
                if (u(rng) < 0.3) {
                    const double a = u(rng) * 3;
                    diag.SetSpec(p, d, 2, n, a);
                    t.amp[p][d][std::size_t(n - 1)] = a;
                }
        }
    }
}

bool SameResults(const TAgregatDiag &a, const TAgregatDiag &b)
{
    for (int p = 1; p <= a.PointCount; ++p)
        for (int c = 101; c <= 200; ++c)
            if (!(a.Results(p, c) == b.Results(p, c)) || a.Flags(p, c) != b.Flags(p, c))
                return false;
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    bench::PrintHeader();

    // ---------------------------------------------------------------- Init
    fixture::TArchiveFixture fx;
    LoadPreobrTable(TIniFile(QStringLiteral(KELTOR_SOURCE_DIR "/resources/ini/PREOBR.INI")));
    InstallConversionEngine();
    {
        std::vector<std::pair<int, QByteArray>> items = {{3, sample::Real48Items({1500})}, {23, QByteArray("\x0e\x00", 2)}};
        QFile psp(fx.root + "/PSP/DIAG.PSP");
        if (!psp.open(QIODevice::WriteOnly))
            return 1;
        psp.write(sample::BinaryPassport(QStringLiteral("Bench"), 14, items));
    }
    fx.Agregat(fx.root + "/_ST1/_DIAG", QStringLiteral("Diag"), "Diag", "DIAG.PSP", QString(), 0);
    const double dx = 1.0 / 25600;
    std::vector<sample::TChannelSignal> traces;
    // Velocity signals of 60 components each, at frequencies of their own, so the common table
    // gathers a few thousand lines.
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(0, 1);
    for (int ch = 1; ch <= 42; ++ch) {
        std::vector<double> v(65536, 0.0);
        for (int c = 0; c < 60; ++c) {
            const double hz = c == 0 ? 25 : 5 + u(rng) * 4000, amp = 0.5 + u(rng), phase = u(rng) * 6.28;
            for (std::size_t i = 0; i < v.size(); ++i)
                v[i] += amp * std::sin(6.283185307179586 * hz * double(i) * dx + phase);
        }
        traces.push_back({ch, v, dx, 2});
    }
    sample::WriteMeasurement(fx.root + "/_ST1/_DIAG/M3240105.001", 42, 0, traces, EncodeDate(2024, 1, 5), 0, 1500);
    TProgDBLevel root(QStringLiteral("Archive"), nullptr, fx.root);
    auto *st = Child<TStantionDBLevel>(&root, QString::fromUtf8("Станция 1"));
    auto *machine = st ? Child<TAgregatDBLevel>(st, QStringLiteral("Diag")) : nullptr;
    if (!machine)
        return 1;
    machine->EnsureChildren();
    TZamerDBLevel *zamer = machine->Children->Count() ? dynamic_cast<TZamerDBLevel *>(machine->Children->Objects(0)) : nullptr;
    if (!zamer)
        return 1;
    int lines = 0;
    auto initOurs = [&] {
        TAgregatDiag diag;
        if (!diag.Init(zamer, {25, 0, 0}))
            std::abort();
        lines = diag.LineCount;
    };
#ifdef KELTOR_BENCH_FFTW
    {
        // Where each direction's codes lie in the measurement file and what its channel header
        // says of them, looked up once outside the timing.
        struct TDirection {
            qint64 offset = 0;
            int count = 0;
            double scale = 0, dx = 0, rms = 0;
        };
        const QString path = zamer->DiskPath();
        std::vector<TDirection> dirs;
        {
            TZamerFile file(path);
            for (int p = 1; p <= 14; ++p)
                for (int d = 1; d <= 3; ++d) {
                    TNaprPreobrDBLevel *napr = zamer->FindNapr(p, d);
                    if (!napr)
                        return 1;
                    TZamerChannelHeader h;
                    file.GetChannelHeader(napr->Channel, h);
                    if (h.IsPairs() || h.SignalType != 2 || h.Samples.Id != 0 || h.Samples.ByteSize < 4) {
                        std::printf("point %d direction %d is not a stored time signal of 16-bit codes\n", p, d);
                        return 1;
                    }
                    dirs.push_back({qint64(h.Samples.Offset), int(h.Samples.ByteSize / 2), h.Scale, h.DX, h.Skz});
                }
        }
        TFftwGarm garm(dirs[0].count);
        for (const TDirection &dir : dirs)
            if (dir.count < garm.Length()) {
                std::printf("a direction holds %d samples, fewer than the transform's %d\n", dir.count, garm.Length());
                return 1;
            }
        // The file read whole; a file too short for every direction's codes ends the benchmark.
        auto readWhole = [&] {
            QFile in(path);
            if (!in.open(QIODevice::ReadOnly))
                std::abort();
            QByteArray bytes = in.readAll();
            for (const TDirection &dir : dirs)
                if (dir.offset + 2 * qint64(garm.Length()) > bytes.size())
                    std::abort();
            return bytes;
        };
        auto runDirection = [&](const QByteArray &bytes, std::size_t i) {
            const TDirection &dir = dirs[i];
            garm.Run(bytes.constData() + dir.offset, dir.scale, dir.dx, dir.rms);
        };
        // Every direction's harmonic spectrum through our conversions against the reference's:
        // the same peaks, at frequencies, amplitudes, phases and areas equal to rounding.
        TPreobrParams request;
        request.Kind = 1;
        request.TargetType = stGarm;
        request.TargetUnits = euVelocity;
        double worst[3] = {0, 0, 0}, worstPhase = 0;
        int peaks = 0;
        const QByteArray bytes = readWhole();
        for (int p = 1; p <= 14; ++p)
            for (int d = 1; d <= 3; ++d) {
                runDirection(bytes, std::size_t((p - 1) * 3 + d - 1));
                TDBLevel *made = zamer->FindNapr(p, d)->MakePreobr(request);
                if (!made) {
                    std::printf("our conversion of point %d direction %d gave nothing\n", p, d);
                    return 1;
                }
                made->LockData();
                const int count = made->Header.PointCount;
                const std::vector<TFftwPeak> &ref = garm.Peaks();
                bool same = count == int(ref.size()) && count > 0;
                for (int j = 1; same && j <= count; ++j) {
                    const TFftwPeak &r = ref[std::size_t(j - 1)];
                    const double scale = std::max(1.0, std::fabs(r.Ampl));
                    const double gaps[] = {std::fabs(made->GetX(j) - r.Freq) / garm.LineStep(), std::fabs(made->GetY(j) - r.Ampl) / scale,
                                           std::fabs(made->GetExtra(j) - r.Area) / std::max(1e-300, std::fabs(r.Area))};
                    for (int g = 0; g < 3; ++g)
                        worst[g] = std::max(worst[g], gaps[g]);
                    double turn = std::fabs(made->GetPhase(j) - r.Phase);
                    turn = std::min(turn, 360 - turn);
                    worstPhase = std::max(worstPhase, turn);
                    same = *std::max_element(std::begin(gaps), std::end(gaps)) <= 1e-6 && turn <= 1e-3;
                    if (!same)
                        std::printf("point %d direction %d peak %d: ours %.12g Hz %.12g %.9g deg area %.12g, reference %.12g Hz %.12g %.9g deg area %.12g\n", p,
                                    d, j, made->GetX(j), made->GetY(j), made->GetPhase(j), made->GetExtra(j), r.Freq, r.Ampl, r.Phase, r.Area);
                }
                if (same && std::fabs(made->Header.Aux1 - garm.TotalArea()) > 1e-6 * std::max(1e-300, std::fabs(garm.TotalArea())))
                    same = false;
                if (!same) {
                    std::printf("point %d direction %d: our harmonic spectrum (%d peaks, area %.12g) and the reference's (%zu peaks, area %.12g) differ\n",
                                p, d, count, made->Header.Aux1, ref.size(), garm.TotalArea());
                    made->UnlockData();
                    delete made;
                    return 1;
                }
                peaks += count;
                made->UnlockData();
                delete made;
            }
        std::printf("  ours and FFTW: %d equal peaks in 42 harmonic spectra (largest gaps: frequency %.2g line steps, amplitude %.2g, area %.2g "
                    "relative, phase %.2g deg)\n",
                    peaks, worst[0], worst[1], worst[2], worstPhase);
        bench::TPair init;
        init.work = "Init, 14 points x 3 directions, beside FFTW";
        init.goal = 1.2;
        init.rounds = 9;
        init.ours = initOurs;
        init.reference = [&] {
            const QByteArray whole = readWhole();
            for (std::size_t i = 0; i < dirs.size(); ++i)
                runDirection(whole, i);
        };
        bench::RunPair(init);
    }
#else
    std::printf("  FFTW is missing: Init beside FFTW is left out\n");
#endif
    bench::TPair init;
    init.work = "Init beside our own 42 conversions";
    init.goal = 1.2;
    init.rounds = 9;
    init.ours = initOurs;
    init.reference = [&] {
        TPreobrParams request;
        request.Kind = 1;
        request.TargetType = stGarm;
        request.TargetUnits = euVelocity;
        for (int p = 1; p <= 14; ++p)
            for (int d = 1; d <= 3; ++d) {
                TDBLevel *made = zamer->FindNapr(p, d)->MakePreobr(request);
                if (!made)
                    std::abort();
                made->LockData();
                made->UnlockData();
                delete made;
            }
    };
    bench::RunPair(init);
    std::printf("  (%d common lines)\n", lines);

    // ---------------------------------------------------------------- Evaluate
    const QString passport = fx.root + "/PSP/EVERY.PSP";
    {
        std::vector<std::pair<int, QByteArray>> items = {{23, QByteArray("\x0e\x00", 2)}};
        for (int code = 111; code <= 200; ++code)
            items.push_back({code, QByteArray("\x01\x0e", 2)});
        QFile f(passport);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        f.write(sample::BinaryPassport(QStringLiteral("Every"), 14, items));
    }
    TLookupDiag ours, reference, walk;
    reference.Mode = TLookup::Search;
    walk.Mode = TLookup::Walk;
    // One evaluation of each side and of the literal walk, checked before any timing.
    for (TLookupDiag *d : {&ours, &reference, &walk}) {
        Fill(*d, passport);
        if (!d->Evaluate()) {
            std::printf("an evaluation failed\n");
            return 1;
        }
    }
    if (ours.Lookups != reference.Lookups || ours.Lookups != walk.Lookups || ours.Lookups == 0) {
        std::printf("the evaluations looked up different numbers of lines: %ld, %ld and %ld\n", ours.Lookups, reference.Lookups, walk.Lookups);
        return 1;
    }
    if (!SameResults(ours, reference) || !SameResults(ours, walk)) {
        std::printf("the results differ: ours and the search %s, ours and the walk %s\n", SameResults(ours, reference) ? "agree" : "differ",
                    SameResults(ours, walk) ? "agree" : "differ");
        return 1;
    }
    std::printf("  ours, the search and the walk give identical results, %ld lookups per evaluation\n", ours.Lookups);
    bench::TPair eval;
    eval.work = "Evaluate, every code, 3 shafts, 5400 lines";
    eval.goal = 1.2;
    eval.rounds = 9;
    eval.repeat = 5;
    eval.prepareOurs = [&] { Fill(ours, passport); };
    eval.prepareReference = [&] { Fill(reference, passport); };
    eval.ours = [&] {
        if (!ours.Evaluate())
            std::abort();
    };
    eval.reference = [&] {
        if (!reference.Evaluate())
            std::abort();
    };
    bench::RunPair(eval);
    if (!SameResults(ours, reference)) {
        std::printf("  the results differ after timing\n");
        return 1;
    }
    return 0;
}
