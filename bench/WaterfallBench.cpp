// The waterfall of 50 measurements x 1 point x 3 directions of 8192 samples, from the request
// (a fresh archive tree, so no spectrum is cached) to the finished picture of 800 x 600, beside the
// same work done plainly (when FFTW 3 is there): the samples read from each measurement file (by
// the archive's file reader), the 150 velocity spectra by the FFTW steps of bench/FftwVelocity.h,
// and the strips painted with QPainter, each a polyline of the largest line per pixel column,
// shifted up and across by its place. Interleaved rounds, ours / reference with min and median.
// With Google Benchmark's arguments (e.g. --benchmark_filter=.) it runs our waterfall alone.
#include "archive/AgregatLevel.h"
#include "archive/ProgLevels.h"
#include "archive/ZamerFile.h"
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
// archive did not load.
int OurWaterfall()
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
        for (const QString &name : unit.entryList({"M*"}, QDir::Files, QDir::Name))
            files_ << unit.filePath(name);
    }
    int Run()
    {
        std::vector<std::vector<double>> strips;
        for (const QString &path : files_) {
            TZamerFile file(path);
            for (int ch = 1; ch <= 3; ++ch) {
                std::fill(samples_.begin(), samples_.end(), 0.0);
                file.ReadSamples(ch, samples_.data(), 8192 * 8);
                velocity_.SetSamples(samples_.data());
                velocity_.Run();
                strips.push_back(velocity_.Amplitudes());
            }
        }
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
    QStringList files_;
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
    int ours = 0, theirs = 0;
    bench::TPair p;
    p.work = "waterfall of 150 velocity spectra / plain";
    p.ours = [&] { ours = OurWaterfall(); };
    p.reference = [&] { theirs = plain.Run(); };
    p.goal = 1.3;
    p.rounds = 9;
    bench::PrintHeader();
    bench::RunPair(p);
    std::printf("spectra: ours %d, plain %d\n", ours, theirs);
    return ours == theirs ? 0 : 1;
#else
    std::printf("without FFTW 3 there is no reference: run with --benchmark_filter=. for our time\n");
    return 0;
#endif
}
