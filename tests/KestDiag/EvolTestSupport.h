/*
 * Supplies two kinds of input for the evolution tests. TEvolCase skips the diagnosis: its matrices
 * start blank and a test writes single rows and parameters, then builds the series from them.
 * TEvolMachine goes the long way, writing a passport and signal files to disk, opening them
 * through the archive tree and answering the dialogs that the diagnosis raises. Measurements and
 * points are numbered from 1 in both.
 */
#pragma once
// Evolution data filled by hand (records with hand-made matrices), and a machine on disk with
// measurements that the machine diagnosis runs on.
#include "KestDiag/EvolData.h"
#include "archive/AgregatLevel.h"
#include "archive/ProgLevels.h"
#include "archive/ZamerLevels.h"
#include "diagnosis/AgregatDiag.h"
#include "fixtures/ArchiveFixture.h"
#include "fixtures/LevelLookup.h"
#include "platform/DialogSeam.h"
#include "platform/IniFile.h"
#include "sample/SampleArchive.h"
#include "signal/Preobr.h"
#include "signal/PreobrTable.h"

#include <cmath>
#include <numbers>

namespace evoltest {

// `zamers` records of `points` points, every norm 2 mm/s, measurement w at 1 January 2024 + w days.
struct TEvolCase : TEvolData {
    TEvolCase(int points, int zamers)
    {
        PointCount = points;
        Allocate(zamers);
        for (int w = 1; w <= zamers; ++w) {
            auto rec = std::make_unique<TEvolZamerRec>();
            rec->Matrix = std::make_unique<TDiagMatrix>(points);
            rec->PointCount = points;
            rec->Number = QString::number(w).rightJustified(3, u' ');
            rec->DateTime = EncodeDate(2024, 1, 1) + w;
            // Records are stored from index 0, so measurement w sits at w - 1, while PointNorm
            // below is indexed by the point number itself.
            ZamerRecs[std::size_t(w - 1)] = std::move(rec);
        }
        for (int p = 1; p <= points; ++p)
            PointNorm[std::size_t(p)] = 2;
        // Selections count from 1 too. For the parameter, 1 stands for time, and item 71 is choice
        // 3.
        SelZamer1 = SelZamer2 = SelPoint = SelTehParam = Prich = DopPrich = 1;
    }
    // Row `code` of point p in measurement w, in 0.1 mm/s.
    void Set(int w, int p, int code, int v, int pp, int o, int flag = 1)
    {
        // Replaces the whole row. With the default norm of 2 mm/s, v = 10 means 1.0 mm/s, which is
        // 0.5 of the norm.
        ZamerRecs[std::size_t(w - 1)]->Matrix->Row(p, code) = {v, pp, o, flag};
    }
    // Parameter items start at 70, so item 72 of measurement 1 goes to [2][0]. Neither index is
    // checked here.
    void SetParam(int item, int w, double value) { TehParamValues[std::size_t(item - 70)][std::size_t(w - 1)] = value; }
};

inline QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(v));
    return b;
}

// A machine "Эвол" of three points on three shafts (1500, 3000, 750 rpm) with `count` velocity
// measurements a day apart (parameters 72 and 73 the temperatures of the stands of points 1 and 2), under the station "Станция 1"; the shaft speed question is answered
// OK and counted.
struct TEvolMachine {
    // Declared first because unit is built from its root, and members are initialised in the order
    // of declaration.
    fixture::TArchiveFixture fx;
    std::unique_ptr<TProgDBLevel> root;
    // Stays null when the station or the machine is not found in the tree, so tests assert it
    // before use.
    TAgregatDBLevel *machine = nullptr;
    QString unit = fx.root + "/_ST1/_EVOL";
    int speedQuestions = 0;
    QStringList messages;

    explicit TEvolMachine(int count = 5, int points = 3)
    {
        LoadPreobrTable(TIniFile(QStringLiteral(KELTOR_FIXTURES "/../../resources/ini/PREOBR.INI")));
        InstallConversionEngine();
        std::vector<std::pair<int, QByteArray>> items = {{3, sample::Real48Items({1500, 3000, 750})}, {10, Bytes({3, 0})},
                                                         {20, Bytes({points, 0})}, {23, Bytes({points, 0})},
                                                         {25, Bytes({1, 1, 2, 2, 3, 3})}, {55, sample::Real48Items({1000, 1200, 900})},
                                                         {65, Bytes({1, 2, 'G'})}, {70, sample::TextItem(QString::fromUtf8("Частота вращ.   N1=000000 об/мин"))},
                                                         {71, sample::TextItem(QString::fromUtf8("Давл. на выходе P1=000.00 МПа"))},
                                                         {72, sample::TextItem(QString::fromUtf8("Температура 1   T1=0000.0 C"))},
                                                         {73, sample::TextItem(QString::fromUtf8("Температура 2   T2=0000.0 C"))},
                                                         {92, Bytes({1, 72, 2, 73})}, {111, Bytes({1, 3})}, {231, Bytes({2})}};
        for (int p = 1; p <= points; ++p)
            items.push_back({200 + p, sample::Real48Items({0, 2.8, 4.5})});
        // The passport is written under the same file name that the machine entry on the next line
        // refers to.
        fixture::WriteBytes(fx.root + "/PSP/EVOL.PSP", sample::BinaryPassport("Evol", points, items));
        fx.Agregat(unit, QString::fromUtf8("Эвол"), "Diag", "EVOL.PSP", QString(), 0);
        // 4096 samples at 2560 per second last 1.6 s, which holds exactly 40 periods of the 25 Hz
        // sine. 25 Hz is also the 1500 rpm of shaft 1.
        constexpr double dx = 1.0 / 2560;
        for (int m = 1; m <= count; ++m) {
            std::vector<sample::TChannelSignal> traces;
            // Three channels for each point, for at most three points, so there are never more
            // than nine.
            for (int c = 1; c <= 3 * std::min(points, 3); ++c) {
                std::vector<double> v(4096);
                for (std::size_t i = 0; i < v.size(); ++i)
                    v[i] = (1 + 0.3 * m + 0.1 * c) * std::sin(2 * std::numbers::pi * 25 * double(i) * dx);
                traces.push_back({c, v, dx, euVelocity});
            }
            // With m from 1 to 9 the name before the dot keeps eight characters. The same m gives
            // the day and the minute: measurement 2 is 2 January, 10:02.
            const QString file = unit + QStringLiteral("/M324010%1.001").arg(m);
            sample::WriteMeasurement(file, 3 * std::min(points, 3), 0, traces, EncodeDate(2024, 1, m) + EncodeTime(10, m, 0), 0, 1500);
            TZamerFile z(file);
            z.SetTechParam(72, 20.0 + 10 * m);
            z.SetTechParam(73, 25.0 + 12 * m);
        }
        // The tree is opened only now, when the passport and all measurement files are in place.
        root = std::make_unique<TProgDBLevel>(QString::fromUtf8("Архив"), nullptr, fx.root);
        auto *st = Child<TStantionDBLevel>(root.get(), QString::fromUtf8("Станция 1"));
        machine = st ? Child<TAgregatDBLevel>(st, QString::fromUtf8("Эвол")) : nullptr;
        if (machine)
            machine->EnsureChildren();
        // The script writes to this object through the captured pointer, so the object has to stay
        // where it is while dialogs can come up.
        SetDialogScript([this](TDialogRequest &r) {
            if (r.Name == QLatin1String(kShaftSpeedDlgName)) {
                ++speedQuestions;
                return int(mrOk);
            }
            messages << r.Fields.value("Message").toString();
            return int(mrOk);
        });
    }
    // Measurement i (1-based, in the machine's order).
    TZamerDBLevel *Zamer(int i) const
    {
        // Only children that are measurements raise n, as the cast is tested before the increment.
        // An i below 1 or past the last one gives null, and so does a missing machine.
        int n = 0;
        for (int k = 0; machine && k < machine->Children->Count(); ++k)
            if (auto *z = dynamic_cast<TZamerDBLevel *>(machine->Children->Objects(k)); z && ++n == i)
                return z;
        return nullptr;
    }
};

}  // namespace evoltest
