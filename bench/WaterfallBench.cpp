// The waterfall of 50 measurements x 1 point x 3 directions of 8192 samples, from the request
// (a fresh archive tree, so no spectrum is cached) to the finished picture.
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

#include <QApplication>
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

void BM_Waterfall50x3(benchmark::State &state)
{
    static TBenchArchive a;
    for (auto _ : state) {
        TProgDBLevel root("Bench", nullptr, a.root);
        TDBLevel *st = root.First();  // the station sorts first
        TAgregatDBLevel *unit = st ? dynamic_cast<TAgregatDBLevel *>(st->First()) : nullptr;
        if (!unit) {
            state.SkipWithError("the archive did not load");
            return;
        }
        TFormWaterfallData data;
        data.SetAgregat(unit);
        for (QListWidget *list : {data.ListBoxZamers, data.ListBoxPoint, data.ListBoxNapr})
            for (int i = 0; i < list->count(); ++i)
                list->item(i)->setCheckState(Qt::Checked);
        data.BitBtnIncludeClick();
        TFormWaterfall view(&data);
        view.Setup(data.ListBoxList);
        benchmark::DoNotOptimize(view.RenderPicture(QSize(800, 600)));
        state.counters["spectra"] = view.Count;
    }
}
BENCHMARK(BM_Waterfall50x3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InstallConversionEngine();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
