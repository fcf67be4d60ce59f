// The waterfall of 50 measurements x 1 point x 3 directions of 8192 samples, from the request
// (a fresh archive tree, so no spectrum is cached) to the finished picture of 800 x 600, beside the
// same work done plainly (when FFTW 3 is there): each measurement file read whole with stdio and
// its three channels' 16-bit codes scaled to samples (where the channels lie and their scales are
// looked up once before the rounds), the 150 velocity spectra by the FFTW steps of
// bench/FftwVelocity.h, and the strips painted with QPainter, each a polyline of the largest line
// per pixel column, shifted up and across by its place. Interleaved rounds, ours / reference with
// min and median.
// With Google Benchmark's arguments (e.g. --benchmark_filter=.) it runs our waterfall alone.
#include "archive/AgregatLevel.h"
#include "archive/ProgLevels.h"
#include "archive/ZamerFile.h"
#include "archive/ZamerRecords.h"
#include "platform/IniFile.h"
#include "sample/SampleArchive.h"
#include "core/ProgramFunctions.h"
#include "core/Settings.h"
#include "signal/Preobr.h"
#include "signal/PreobrTable.h"
#include "analysis/Waterfall.h"
#include "analysis/WaterfallData.h"

#include "Paired.h"
#if defined(KELTOR_BENCH_FFTW)
#include "FftwVelocity.h"
#endif

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cmath>
#include <functional>
#include <cstdio>
#include <string>

namespace {

struct TBenchArchive {
    QTemporaryDir dir;
    QString root;
    TBenchArchive()
    {
        root = dir.path() + "/arch";
        QDir().mkpath(root + "/PSP");
        QDir().mkpath(root + "/_ST/_U");
        QDir().mkpath(dir.path() + "/INI");
        QFile::copy(QStringLiteral(KELTOR_SOURCE_DIR "/resources/ini/PREOBR.INI"), dir.path() + "/INI/PREOBR.INI");
        OpenMainIni(dir.path() + "/INI/");
        LoadPreobrIni();
        ProgramList[1] = {"Diag", "diag.ini", "Diag"};
        RegisterModuleHook(1, [](int, void *) {});
        QFile psp(root + "/PSP/NS_X.PSP");
        psp.open(QIODevice::WriteOnly);
        psp.write(sample::BinaryPassport("Bench", 1, {{3, sample::Real48Items({1500, 0, 0})}}));
        psp.close();
        TIniFile st(root + "/_ST/UNIT_D.INF");
        st.WriteString("Main", "Name", "Station");
        st.WriteInteger("Diag", "Enabled", 1);
        TIniFile a(root + "/_ST/_U/UNIT_A.INF");
        a.WriteString("Main", "Name", "Unit");
        a.WriteInteger("Diag", "Enabled", 1);
        a.WriteString("Diag", "Psp", "NS_X.PSP");
        const double dx = 1.0 / 25600;
        for (int m = 0; m < 50; ++m) {
            std::vector<sample::TChannelSignal> traces;
            for (int ch = 1; ch <= 3; ++ch)
                traces.push_back({ch, sample::MachineSignal(8192, dx, 25, 1.0 + 0.01 * m, m > 25 ? 3.57 : 0, unsigned(m * 3 + ch)), dx});
            const TDateTime when = EncodeDate(2024, 1, 1) + m;
            sample::WriteMeasurement(MakeZamerFileName(root + "/_ST/_U", u'M', when), 3, 0, traces, when, 0, 1500);
        }
    }
};

TBenchArchive &Archive()
{
    static TBenchArchive a;
    return a;
}

// Ours: the waterfall from a fresh tree to its picture; the number of spectra, -1 when the
// archive did not load. `look` sees the finished window.
int OurWaterfall(const std::function<void(TFormWaterfall &)> &look = nullptr)
{
    TProgDBLevel root("Bench", nullptr, Archive().root);
    TDBLevel *st = root.First();  // the station sorts first
    TAgregatDBLevel *unit = st ? dynamic_cast<TAgregatDBLevel *>(st->First()) : nullptr;
    if (!unit)
        return -1;
    TFormWaterfallData data;
    data.SetAgregat(unit);
    for (QListWidget *list : {data.ListBoxZamers, data.ListBoxPoint, data.ListBoxNapr})
        for (int i = 0; i < list->count(); ++i)
            list->item(i)->setCheckState(Qt::Checked);
    data.BitBtnIncludeClick();
    TFormWaterfall view(&data);
    view.Setup(data.ListBoxList);
    benchmark::DoNotOptimize(view.RenderPicture(QSize(800, 600)));
    if (look)
        look(view);
    return view.Count;
}

void BM_Waterfall50x3(benchmark::State &state)
{
    for (auto _ : state) {
        const int count = OurWaterfall();
        if (count < 0) {
            state.SkipWithError("the archive did not load");
            return;
        }
        state.counters["spectra"] = count;
    }
}

#if defined(KELTOR_BENCH_FFTW)
// The plain waterfall: read, transform, paint.
class TPlainWaterfall {
public:
    TPlainWaterfall() : samples_(8192), velocity_(samples_.data(), 8192, 1.0 / 25600)
    {
        const QDir unit(Archive().root + "/_ST/_U");
        for (const QString &name : unit.entryList({"M*"}, QDir::Files, QDir::Name)) {
            TFile f{QFile::encodeName(unit.filePath(name)).toStdString(), {}};
            TZamerFile file(unit.filePath(name));
            for (int ch = 1; ch <= 3; ++ch) {
                const TZamerChannelHeader &h = file.ChannelHeader(ch);
                f.channels.push_back({h.Samples.Offset, std::min<std::uint32_t>(h.Samples.ByteSize / 2, 8192), h.Scale});
            }
            files_.push_back(std::move(f));
        }
    }
    // The samples of every channel as the plain reading gives them.
    std::vector<std::vector<double>> Samples()
    {
        std::vector<std::vector<double>> out;
        Read([&] { out.push_back(samples_); });
        return out;
    }
    // The velocity spectra, without the picture.
    std::vector<std::vector<double>> Spectra()
    {
        std::vector<std::vector<double>> out;
        Read([&] {
            velocity_.SetSamples(samples_.data());
            velocity_.Run();
            out.push_back(velocity_.Amplitudes());
        });
        return out;
    }
    int Run()
    {
        std::vector<std::vector<double>> strips;
        if (!Read([&] {
                velocity_.SetSamples(samples_.data());
                velocity_.Run();
                strips.push_back(velocity_.Amplitudes());
            }))
            return -1;
        QImage picture(800, 600, QImage::Format_RGB32);
        picture.fill(Qt::white);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing, false);
        const int count = int(strips.size()), width = 600, height = 120;
        double peak = 0;
        for (const auto &s : strips)
            for (double a : s)
                peak = std::max(peak, a);
        for (int k = count - 1; k >= 0; --k) {
            const std::vector<double> &s = strips[size_t(k)];
            const double x0 = 40 + 150.0 * k / count, y0 = 560 - 400.0 * k / count;
            QPolygonF line;
            const int lines = int(s.size());
            for (int px = 0; px < width; ++px) {
                double a = 0;
                for (int l = lines * px / width; l < std::max(lines * (px + 1) / width, lines * px / width + 1); ++l)
                    a = std::max(a, s[size_t(l)]);
                line << QPointF(x0 + px, y0 - height * (peak > 0 ? a / peak : 0));
            }
            painter.setPen(QColor::fromHsv(240 * k / std::max(count, 1), 200, 200));
            painter.drawPolyline(line);
        }
        painter.end();
        benchmark::DoNotOptimize(picture.constBits());
        return count;
    }

private:
    // Reads every file whole and hands each channel's samples in samples_ to `channel`; false
    // when a file cannot be read.
    template <class F> bool Read(F channel)
    {
        for (const TFile &f : files_) {
            std::FILE *in = std::fopen(f.path.c_str(), "rb");
            if (!in)
                return false;
            std::fseek(in, 0, SEEK_END);
            bytes_.resize(size_t(std::max(0L, std::ftell(in))));
            std::fseek(in, 0, SEEK_SET);
            const size_t got = std::fread(bytes_.data(), 1, bytes_.size(), in);
            std::fclose(in);
            for (const TChannel &c : f.channels) {
                if (size_t(c.offset) + 2 * size_t(c.codes) > got)
                    return false;
                std::fill(samples_.begin(), samples_.end(), 0.0);
                const unsigned char *p = bytes_.data() + c.offset;
                for (std::uint32_t i = 0; i < c.codes; ++i)
                    samples_[i] = std::int16_t(std::uint16_t(p[2 * i] | (p[2 * i + 1] << 8))) * c.scale;
                channel();
            }
        }
        return true;
    }

    struct TChannel {
        std::uint32_t offset, codes;
        double scale;
    };
    struct TFile {
        std::string path;
        std::vector<TChannel> channels;
    };
    std::vector<TFile> files_;
    std::vector<unsigned char> bytes_;
    std::vector<double> samples_;
    TFftwIntBpf velocity_;
};
#endif
BENCHMARK(BM_Waterfall50x3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InstallConversionEngine();
    if (argc > 1) {
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        return 0;
    }
#if defined(KELTOR_BENCH_FFTW)
    TPlainWaterfall plain;
    // The two do the same work: the plain reading gives the archive reader's samples, and the
    // spectra agree line by line: closely above the two lowest lines, at those as closely as the
    // two ways of taking the baseline out allow (a spectrum of another channel differs by a
    // fifth of the peak).
    {
        const QDir unit(Archive().root + "/_ST/_U");
        const QStringList names = unit.entryList({"M*"}, QDir::Files, QDir::Name);
        const auto samples = plain.Samples();
        std::vector<double> mine(8192);
        size_t k = 0;
        double worstSample = 0;
        for (const QString &name : names) {
            TZamerFile file(unit.filePath(name));
            for (int ch = 1; ch <= 3; ++ch, ++k) {
                std::fill(mine.begin(), mine.end(), 0.0);
                file.ReadSamples(ch, mine.data(), 8192 * 8);
                for (int i = 0; k < samples.size() && i < 8192; ++i)
                    worstSample = std::max(worstSample, std::fabs(mine[size_t(i)] - samples[k][size_t(i)]));
            }
        }
        const auto spectra = plain.Spectra();
        double worstLine = 0, worstLow = 0, peak = 0;
        size_t compared = 0;
        OurWaterfall([&](TFormWaterfall &view) {
            // The list holds the first direction's lines first, each direction newest first.
            const int measurements = view.Count / 3;
            for (int row = 0; row < view.Count; ++row) {
                TDBLevel *l = view.LevelAt(row);
                const size_t m = size_t(measurements - 1 - row % measurements), ch = size_t(row / measurements);
                const size_t s = m * 3 + ch;
                if (!l || s >= spectra.size())
                    continue;
                l->LockData();
                for (int i = 2; i <= std::min<int>(l->Header.PointCount, int(spectra[s].size())); ++i) {
                    const double d = std::fabs(l->GetY(i) - spectra[s][size_t(i - 1)]);
                    (i <= 3 ? worstLow : worstLine) = std::max(i <= 3 ? worstLow : worstLine, d);
                    peak = std::max(peak, spectra[s][size_t(i - 1)]);
                }
                l->UnlockData();
                ++compared;
            }
        });
        std::printf("same work: %zu channels read, largest sample difference %.3g; %zu spectra compared, largest line difference %.3g "
                    "(%.3g at 3 and 6 Hz) of a peak %.3g\n",
                    samples.size(), worstSample, compared, worstLine, worstLow, peak);
        if (samples.size() != 150 || worstSample > 0 || compared != 150 || !(worstLine <= 1e-3 * peak) || !(worstLow <= 0.01 * peak))
            return 1;
    }
    int ours = 0, theirs = 0;
    bench::TPair p;
    p.work = "waterfall of 150 velocity spectra / plain";
    p.ours = [&] { ours = OurWaterfall(); };
    p.reference = [&] { theirs = plain.Run(); };
    p.goal = 1.3;
    p.rounds = 15;
    bench::PrintHeader();
    bench::RunPair(p);
    std::printf("spectra: ours %d, plain %d\n", ours, theirs);
    return ours == theirs ? 0 : 1;
#else
    std::printf("without FFTW 3 there is no reference: run with --benchmark_filter=. for our time\n");
    return 0;
#endif
}
