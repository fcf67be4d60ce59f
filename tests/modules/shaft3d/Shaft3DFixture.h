#pragma once
// Measurements for the 3-D shaft view, written by the sample writers into the shared test
// archive: a machine unit "Вал" of _ST1 whose passport has as many points as asked, and one
// measurement of displacement channelSignals per case (3 channels a point; direction d of point p on
// channel 3(p - 1) + d), each a 50 Hz sine of its own amplitude and phase.
#include "archive/AgregatLevel.h"
#include "archive/ArchiveGlobals.h"
#include "archive/ProgLevels.h"
#include "archive/ZamerLevels.h"
#include "fixtures/ArchiveFixture.h"
#include "fixtures/LevelLookup.h"
#include "modules/shaft3d/Shaft3DModel.h"
#include "platform/DialogSeam.h"
#include "sample/SampleArchive.h"
#include "signal/Spline.h"

#include <QDir>
#include <QFile>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>

namespace shaft3dtest {

constexpr double Dx = 1.0 / 2560;

struct TTrace {
    int Point = 1, Direction = 1;
    int Samples = 256;
    double Amplitude = 1;  // µm
};

// Sample i (1-based) of a trace.
inline double Value(int point, int direction, int i, double amplitude)
{
    return amplitude * std::sin(2 * M_PI * 50 * (i - 1) * Dx + 0.7 * point + (direction == 2 ? M_PI / 2 : 0));
}

inline void WriteTraces(const QString &path, int points, const std::vector<TTrace> &traces)
{
    std::vector<sample::TChannelSignal> channelSignals;
    for (const TTrace &t : traces) {
        std::vector<double> s(std::size_t(t.Samples));
        for (int i = 1; i <= t.Samples; ++i)
            s[std::size_t(i - 1)] = Value(t.Point, t.Direction, i, t.Amplitude);
        channelSignals.push_back({(t.Point - 1) * 3 + t.Direction, s, Dx, 1});
    }
    sample::WriteMeasurement(path, points * 3, 0, channelSignals, EncodeDate(2024, 5, 6) + EncodeTime(12, 0, 0), 0, 0);
}

class TShaftArchive : public ::testing::Test {
protected:
    fixture::TArchiveFixture fx;
    std::unique_ptr<TProgDBLevel> root;
    QStringList messages;
    int made = 0;

    void SetUp() override
    {
        SetDialogScript([this](TDialogRequest &r) {
            if (r.Name == QStringLiteral("MsgDlg"))
                messages << r.Fields.value(QStringLiteral("Message")).toString();
            return int(mrOk);
        });
    }
    void TearDown() override
    {
        SetDialogScript({});
        RunPreobrHook = {};
    }

    // A new unit (own passport of passportPoints points, 0: as many as recorded) with one
    // measurement; the archive is read afresh.
    TZamerDBLevel *Measurement(int points, const std::vector<TTrace> &traces, int passportPoints = 0)
    {
        ++made;
        const QString psp = QStringLiteral("SH_%1.PSP").arg(made);
        const QString unit = QStringLiteral("Вал %1").arg(made);
        fixture::WriteBytes(fx.root + "/PSP/" + psp,
                            sample::BinaryPassport(QStringLiteral("Вал"), passportPoints ? passportPoints : points,
                                                   {{3, sample::Real48Items({3000, 0, 0})}}));
        const QString dir = fx.root + QStringLiteral("/_ST1/_SH%1").arg(made);
        fixture::TArchiveFixture::Agregat(dir, unit, "Diag", psp, QString(), 0);
        WriteTraces(dir + "/M3240506.001", points, traces);
        root = std::make_unique<TProgDBLevel>(QStringLiteral("Архив"), nullptr, fx.root);
        auto *st = Child<TStantionDBLevel>(root.get(), QStringLiteral("Станция 1"));
        auto *agr = st ? Child<TAgregatDBLevel>(st, unit) : nullptr;
        if (!agr)
            return nullptr;
        agr->EnsureChildren();
        for (int i = 0; i < agr->Children->Count(); ++i)
            if (auto *z = dynamic_cast<TZamerDBLevel *>(agr->Children->Objects(i)))
                return z;
        return nullptr;
    }
};

}  // namespace shaft3dtest
