// The evolution run beside its reference, in one process, alternately: the diagnosis of 100
// marked measurements of a 14-point machine (42 directions each, the shaft speed question answered
// through the dialog seam), one record each, beside the 100 x 42 harmonic velocity conversions
// alone. The run's own work (loading the lines, the evaluation, the matrix, the records) should add
// at most 30 per cent.
#include "Paired.h"

#include "KestDiag/EvolData.h"
#include "archive/AgregatLevel.h"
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

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    bench::PrintHeader();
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
    run.reference = [&] {
        TPreobrParams request;
        request.Kind = 1;
        request.TargetType = stGarm;
        request.TargetUnits = euVelocity;
        for (TZamerDBLevel *z : zamers)
            for (int p = 1; p <= 14; ++p)
                for (int d = 1; d <= 3; ++d) {
                    TDBLevel *made = z->FindNapr(p, d)->MakePreobr(request);
                    if (!made)
                        std::abort();
                    made->LockData();
                    made->UnlockData();
                    delete made;
                }
    };
    bench::RunPair(run);
    std::printf("  (%d records, %d with a result matrix, %d speed questions in all)\n", records, matrices, questions);
    return records == kZamers && matrices == kZamers ? 0 : 1;
}
