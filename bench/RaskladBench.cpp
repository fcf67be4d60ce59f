// Writing one measurement of 42 channels of 65536 acceleration samples through the layout import
// (placing by title, the velocity RMS of every channel, the measurement file, the new level) beside
// writing the same samples with the measurement file alone, with each channel's velocity RMS
// (10..1000 Hz) worked out first by the plain FFTW steps of bench/FftwVelocity.h (when FFTW 3 is
// there; without it the reference writes the file only). With the RMS given by the device the
// layout computes none, and the reference writes the file only.
#include "IMPORT/rasklad/ImportRasklad.h"
#include "Paired.h"

#include "archive/AgregatLevel.h"
#include "archive/ArchiveRoot.h"
#include "archive/ProgLevels.h"
#include "archive/ZamerFile.h"
#include "fixtures/ArchiveFixture.h"
#include "fixtures/LevelLookup.h"
#include "platform/DialogSeam.h"
#include "signal/PreobrTable.h"

#if defined(KELTOR_BENCH_FFTW)
#include "FftwVelocity.h"
#endif

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cmath>

namespace {

constexpr int kChannels = 42;
constexpr int kSamples = 65536;
constexpr double kDx = 1.0 / 25600;

void LoadChains()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("PREOBR.INI"));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("[SigSpc]\r\nAccVel=IntBpf\r\nAccAcc=Bpf\r\n[SpcSpc]\r\nAccVel=Int\r\n");
    f.close();
    LoadPreobrTable(TIniFile(path));
}

std::vector<double> Samples(int channel)
{
    std::vector<double> s(kSamples);
    for (int i = 0; i < kSamples; ++i)
        s[std::size_t(i)] = (1 + 0.1 * channel) * std::sin(2 * M_PI * 160 * i * kDx) + 0.3 * std::sin(2 * M_PI * 2300 * i * kDx);
    return s;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    fixture::TArchiveFixture fx;
    fixture::WriteBytes(fx.root + "/PSP/BIG.PSP", sample::BinaryPassport(QString::fromUtf8("Агрегат 14 точек"), 14, {}));
    fixture::TArchiveFixture::Agregat(fx.root + "/_ST1/_BIG", QString::fromUtf8("Большой"), "Diag", "BIG.PSP", QString(), 0);
    LoadChains();
    ArchiveRoot = std::make_unique<TProgDBLevel>(QString::fromUtf8("Архив"), nullptr, fx.root);
    auto *unit = Child<TAgregatDBLevel>(Child<TDBLevel>(ArchiveRoot.get(), QString::fromUtf8("Станция 1")), QString::fromUtf8("Большой"));
    if (!unit || unit->GetChannelCount() != kChannels) {
        std::fprintf(stderr, "the machine unit of %d channels could not be made\n", kChannels);
        return 1;
    }
    SetDialogScript([](TDialogRequest &) { return int(mrOk); });  // the parameters confirmed as they are
    std::vector<std::vector<double>> samples;
    for (int c = 1; c <= kChannels; ++c)
        samples.push_back(Samples(c));

    TImportRasklad layout;
    auto placeBlocks = [&] {
        for (int c = 1; c <= kChannels; ++c) {
            TImportZamerPtr b = NewImportZamer();
            b->SetTitle(unit->GetChannelText(c, 14));
            b->SignalType = 2;
            b->Units = 4;
            b->SampleCount = kSamples;
            b->Samples = samples[std::size_t(c - 1)];
            b->StepX = kDx;
            b->LastX = (kSamples - 1) * kDx;
            b->Peak = 1.5;
            b->Year = 2024;
            b->Month = 5;
            b->Day = 1;
            b->Hour = 12;
            layout.AddBlock(std::move(b));
        }
        layout.SetAgregat(unit);
        layout.AutoAssign();
    };
    auto ours = [&] {
        if (!layout.Translate() || layout.AssignedCount() != 0)
            std::fprintf(stderr, "Translate failed: %s\n", layout.LastError.toStdString().c_str());
    };
    QTemporaryDir plain;
    int plainFiles = 0;
#if defined(KELTOR_BENCH_FFTW)
    TFftwIntBpf velocity(samples[0].data(), kSamples, kDx);
    double rmsSum = 0;
    auto rmsOfChannels = [&] {
        for (int c = 1; c <= kChannels; ++c) {
            velocity.SetSamples(samples[std::size_t(c - 1)].data());
            velocity.Run();
            rmsSum += velocity.Rms(10, 1000);
        }
    };
#else
    auto rmsOfChannels = [] {};
#endif
    auto fileOnly = [&] {
        auto file = TZamerFile::CreateNew(plain.filePath(QString("M%1.001").arg(++plainFiles)), kChannels);
        file->Hold();
        for (int c = 1; c <= kChannels; ++c) {
            TZamerChannelHeader h;
            file->GetChannelHeader(c, h);
            h.SignalType = 2;
            h.Units = 4;
            h.DX = kDx;
            h.XLast = (kSamples - 1) * kDx;
            h.PointCount = kSamples;
            h.Peak = 1.5;
            h.Scale = h.Peak / 15000;
            file->SetChannelHeader(c, h);
            file->WriteSamples(c, samples[std::size_t(c - 1)].data(), kSamples * 8);
        }
        file->Release();
    };
    auto reference = [&] {
        rmsOfChannels();
        fileOnly();
    };

    bench::PrintHeader();
    bench::RunPair({"Translate 42 x 65536 with velocity RMS", ours, reference, placeBlocks, {}, 2, 7, 1});
    // Without the RMS (the device gave it): what the layout adds to the file writing itself.
    auto placeWithRms = [&] {
        placeBlocks();
        for (TRaskladCell &c : layout.DstList)
            if (c.Block)
                c.Block->Rms = 1;
    };
    bench::RunPair({"Translate 42 x 65536, RMS given", ours, fileOnly, placeWithRms, {}, 0, 7, 1});
    ArchiveRoot.reset();
    return 0;
}
