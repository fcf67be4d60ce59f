// The evolution run beside an outside reference, in one process, alternately: the diagnosis of
// 100 marked measurements of a 14-point machine (42 directions each, the shaft speed question
// answered through the dialog seam), one record each, beside the harmonic velocity spectra of the
// same 100 x 42 directions written plainly: each measurement file read whole, every direction's
// 16-bit codes scaled into samples, the Hamming window, an FFTW r2c transform, the amplitude and
// phase lines, and the harmonic components (peaks above a threshold of the direction's RMS
// velocity, raised while there are too many, each refined on the polynomial through its flanks,
// with its area). The places of the codes in the files, their steps and the RMS values are taken
// from the files' headers once before timing. Our own conversions of every direction are checked
// against the reference's components before timing. The run's own work beyond the conversions
// (loading the lines, the evaluation, the matrix, the records) should add at most 30 per cent.
#include "Paired.h"

#include "KestDiag/EvolData.h"
#include "archive/AgregatLevel.h"
#include "archive/ZamerFile.h"
#include "archive/ProgLevels.h"
#include "archive/ZamerLevels.h"
#include "diagnosis/AgregatDiag.h"
#include "platform/DialogSeam.h"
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
            items.push_back({200 + p, sample::Real48Items({0, 2.8, 4.5})});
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

    int records = 0, matrices = 0;
    bench::TPair run;
    run.work = "Evolution run, 100 measurements x 42 directions";
    run.goal = 1.3;
    run.rounds = 5;
    run.ours = [&] {
        TEvolData data;
        data.Open(machine);
        data.PointCount = 14;
        data.CollectZamers({});
        records = data.ZamerCount;
        matrices = 0;
        for (int w = 1; w <= data.ZamerCount; ++w)
            matrices += data.Rec(w)->Matrix ? 1 : 0;
    };
#ifdef KELTOR_BENCH_FFTW
    // Where each direction's codes lie, their step and the direction's RMS velocity: from the
    // files' headers, once.
    std::vector<QString> files;
    std::vector<std::vector<TDirectionPlace>> places;
    for (TZamerDBLevel *z : zamers) {
        files.push_back(z->DiskPath());
        TZamerFile file(files.back());
        std::vector<TDirectionPlace> dirs;
        for (int ch = 1; ch <= 42; ++ch) {
            TZamerChannelHeader h;
            file.GetChannelHeader(ch, h);
            const double scale = h.Scale != 0 ? h.Scale : (h.Peak != 0 ? h.Peak / 15000.0 : 1.0);
            if (h.IsPairs() || h.SignalType != 2 || h.Samples.ByteSize < 2u * TPlainGarm::kF) {
                std::fprintf(stderr, "direction %d of %s is not a stored time signal of %d 16-bit codes\n", ch, qPrintable(files.back()),
                             TPlainGarm::kF);
                return 1;
            }
            dirs.push_back({qint64(h.Samples.Offset), int(h.Samples.ByteSize / 2), scale, h.Skz});
        }
        places.push_back(std::move(dirs));
    }
    TPlainGarm garm(dx);
    std::vector<std::vector<TComponentRef>> found(42);
    std::size_t components = 0;
    auto referenceOf = [&](std::size_t m) {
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
    run.reference = [&] {
        components = 0;
        for (std::size_t m = 0; m < files.size(); ++m)
            referenceOf(m);
    };
    // Ours' harmonic velocity level of every direction against the reference's components.
    {
        TPreobrParams request;
        request.Kind = 1;
        request.TargetType = stGarm;
        request.TargetUnits = euVelocity;
        std::size_t compared = 0;
        double worst = 0, worstFreq = 0, worstPhase = 0;
        for (std::size_t m = 0; m < zamers.size(); ++m) {
            components = 0;
            referenceOf(m);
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
#else
    std::printf("bench_evol needs FFTW for its reference (the harmonic spectra of the same directions)\n");
    return 1;
#endif
    bench::PrintHeader();
    bench::RunPair(run);
    std::printf("  (%d records, %d with a result matrix, %d speed questions in all)\n", records, matrices, questions);
    return records == kZamers && matrices == kZamers ? 0 : 1;
}
