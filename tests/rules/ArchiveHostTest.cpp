// The rule library on the program's own measurement level: the measurement file, its direction
// levels and the conversion engine, reached only through the levels' virtual operations.
#include "RuleFixture.h"

#include "archive/AgregatLevel.h"
#include "archive/ProgLevels.h"
#include "archive/ZamerLevels.h"
#include "platform/IniFile.h"
#include "support/ArchiveFixture.h"
#include "support/LevelLookup.h"
#include "sample/SampleArchive.h"
#include "signal/Preobr.h"
#include "signal/PreobrTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using rulefixture::TRuleRun;

// Reads the same spectrum twice, once straight from the direction level and once through a rule
// run on the host, and requires equal amplitudes. The expected values are measured rather than
// written as 2 and 0.5, so the scaling of the conversion does not matter here.
TEST(RuleArchiveHost, AmplitudeOfTheMeasurementsSpectrum)
{
    TRuleRun run;
    const QString table = run.Path(QStringLiteral("PREOBR.INI"));
    rulefixture::WriteRule(table, QStringLiteral("[SigSpc]\r\nAccAcc=Bpf\r\nAccVel=IntBpf\r\n[SpcSpc]\r\nAccVel=Int\r\n"));
    // The table and the engine are put in place before any level is asked for a spectrum.
    LoadPreobrTable(TIniFile(table));
    InstallConversionEngine();

    // channel 1: 2 m/s2 at 50 Hz (the shaft at 3000 rpm) and 0.5 m/s2 at 100 Hz
    const double dx = 1.0 / 2560;
    // 4096 samples at 2560 per second last 1.6 s, which holds 80 whole periods of 50 Hz and 160 of
    // 100 Hz.
    std::vector<double> samples(4096);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = double(i) * dx;
        samples[i] = 2 * std::sin(2 * std::numbers::pi * 50 * t) + 0.5 * std::sin(2 * std::numbers::pi * 100 * t);
    }
    fixture::TArchiveFixture fx;
    const QString path = fx.root + "/_ST1/_PUMP1/M3240102.001";
    sample::WriteMeasurement(path, 11, 2, {{1, samples, dx, euAcceleration}}, EncodeDate(2026, 1, 2), 3, 3000);
    TProgDBLevel root(QString::fromUtf8("Архив"), nullptr, fx.root);
    auto *st = Child<TStantionDBLevel>(&root, QString::fromUtf8("Станция 1"));
    // A missing station leaves pump null as well, so the one assertion below covers both lookups.
    auto *pump = st ? Child<TAgregatDBLevel>(st, QString::fromUtf8("Насос 1")) : nullptr;
    ASSERT_TRUE(pump);
    TZamerDBLevel *zamer = nullptr;
    pump->EnsureChildren();
    for (int i = 0; i < pump->Children->Count(); ++i)
        if (auto *z = dynamic_cast<TZamerDBLevel *>(pump->Children->Objects(i)); z && z->DiskPath().endsWith("M3240102.001"))
            zamer = z;
    ASSERT_TRUE(zamer);
    TMeasurementRuleHost<TZamerDBLevel> host(zamer);
    TDBLevel *direction = host.FindNapr(1, 1);
    ASSERT_TRUE(direction);
    // The 3000 rpm written to the file come back in hertz: 3000 / 60 = 50.
    ASSERT_NEAR(host.GetRotFreq(1), 50, 1e-9);

    // what the level itself gives for the acceleration spectrum around 50 and 100 Hz
    TPreobrParams request;
    request.Kind = 1;
    request.TargetType = stSpectr;
    request.TargetUnits = euAcceleration;
    std::unique_ptr<TDBLevel> spectrum(direction->MakePreobr(request));
    ASSERT_TRUE(spectrum);
    TSignalHeader h;
    spectrum->GetHeader(h);
    ASSERT_GT(h.DX, 0);
    auto peakNear = [&](double hz) {
        double best = 0;
        spectrum->LockData();
        // Takes the highest of a few neighbouring points, since the peak need not fall on the
        // computed index. With a DX of 0.625, 50 Hz gives 80 and n runs from 79 to 83; the bounds
        // keep n within 1 to PointCount.
        for (int n = std::max(1, int(hz / h.DX) - 1); n <= int(hz / h.DX) + 3 && n <= h.PointCount; ++n)
            best = std::max(best, spectrum->GetY(n));
        spectrum->UnlockData();
        return best;
    };
    const double a50 = peakNear(50), a100 = peakNear(100);
    // The signal's ratio is 2 / 0.5 = 4. Requiring more than 3 keeps the two peaks well apart, so
    // a rule that mixed up the harmonics could not pass the comparisons below.
    ASSERT_GT(a50, 3 * a100);

    const QString method = run.Path(QStringLiteral("main.mtd"));
    rulefixture::WriteRule(method, QStringLiteral("[Параметры]\r\nУровеньНаличияГармоники=5\r\n"));
    run.signalManager = std::make_unique<TSignalManager>(&host, 1, 0, 0, 0, run.ruleFile, method);
    // ПРАВИЛО is set to ИСТИНА only inside the ЕСЛИ, so mrTrue also shows that the second harmonic
    // was found present.
    ASSERT_EQ(run.Run(QStringLiteral("X := А(1Г1):СПУ(1В) Y := А(2Г1):СПУ(1В) Ч1 := Ч(1Г1)\n"
                                     "ЕСЛИ ЕСТЬ 2Г1:СПУ(1В) ТО ПРАВИЛО := ИСТИНА КОНЕЦЕСЛИ")),
              mrTrue)
        << run.errors.join(' ').toStdString();
    EXPECT_NEAR(run.interpreter->GetNumVar(QStringLiteral("X")), a50, 1e-9);
    EXPECT_NEAR(run.interpreter->GetNumVar(QStringLiteral("Y")), a100, 1e-9);
    EXPECT_NEAR(run.interpreter->GetNumVar(QStringLiteral("Ч1")), 50, 1e-9);
}

}  // namespace
