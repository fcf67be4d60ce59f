// A whole balancing job on measurements written by the sample writers: a rotor of two planes
// whose 1x vibration at points 1 and 2 is its influence coefficients times its unbalance (plus
// the trial masses installed), read into the runs, calculated, and saved: the corrections take
// the unbalance away and the saved calculation reads back as it was.
#include "BalansTestData.h"
#include "Orsel2/BalansCalc.h"
#include "Orsel2/BalansData.h"
#include "Orsel2/BalansFiles.h"
#include "Orsel2/BalansLevels.h"
#include "archive/AgregatLevel.h"
#include "archive/ArchiveEntries.h"
#include "archive/ProgLevels.h"
#include "archive/ZamerLevels.h"
#include "fixtures/ArchiveFixture.h"
#include "fixtures/LevelLookup.h"
#include "platform/DialogSeam.h"
#include "platform/IniFile.h"
#include "sample/SampleArchive.h"

#include <complex>
#include <gtest/gtest.h>

using namespace baltest;

namespace {

using C = std::complex<double>;
C Deg(double amp, double deg) { return std::polar(amp, deg * M_PI / 180); }

}  // namespace

TEST(BalansJob, TheCorrectionsOfASampleJobTakeTheUnbalanceAway)
{
    fixture::TArchiveFixture fx;
    const QString folder = fx.root + "/_ST1/_PUMP1/";
    TIniFile(folder + "UNIT_A.INF").WriteInteger("Bal", "Enabled", 1);
    TIniFile(folder + "UNIT_A.INF").WriteString("Bal", "Psp", "NS_PUMP.PSP");
    InstallBalansLevels();
    QStringList messages;
    SetDialogScript([&](TDialogRequest &r) {
        messages << r.Fields.value(QStringLiteral("Message")).toString();
        return int(mrOk);
    });

    // The rotor: coefficients (um per g) of planes P1 and P2 at points 1, 2 in three directions.
    C K[2][2][3];
    for (int p = 0; p < 2; ++p)
        for (int pt = 0; pt < 2; ++pt)
            for (int d = 0; d < 3; ++d)
                K[p][pt][d] = Deg(0.05 + 0.03 * (p == pt) + 0.01 * d, 40.0 * p + 70.0 * pt + 25.0 * d);
    const C unbalance[2] = {Deg(40, 120), Deg(25, 300)};
    const C trial[2] = {Deg(20, 0), Deg(20, 90)};
    auto run = [&](const C (&masses)[2]) {
        sample::TBalancingRun r;
        for (int pt = 0; pt < 2; ++pt)
            for (int d = 0; d < 3; ++d) {
                C v = 0;
                for (int p = 0; p < 2; ++p)
                    v += K[p][pt][d] * (unbalance[p] + masses[p]);
                r.Vibration1x.push_back({pt * 3 + d + 1, {std::abs(v), std::fmod(std::arg(v) * 180 / M_PI + 360, 360)}});
            }
        for (const C &m : masses)
            if (m != C())
                r.Masses.push_back({std::abs(m), std::fmod(std::arg(m) * 180 / M_PI + 360, 360)});
        while (!r.Masses.empty() && r.Masses.size() < 2)
            r.Masses.push_back({0, 0});
        return r;
    };
    const TDateTime day = EncodeDate(2024, 4, 2);
    sample::WriteBalancingRun(folder + "M3240402.001", 11, 2, run({0, 0}), 1500, day + EncodeTime(9, 0, 0));
    sample::WriteBalancingRun(folder + "M3240402.002", 11, 2, run({trial[0], 0}), 1500, day + EncodeTime(9, 30, 0));
    sample::WriteBalancingRun(folder + "M3240402.003", 11, 2, run({trial[0], trial[1]}), 1500, day + EncodeTime(10, 0, 0));
    ASSERT_TRUE(WriteProtokolFile(folder + "protokol.001", Protokol({1, 2}, {1, 3}, 0), Rotors()));

    TProgDBLevel root(U("Архив"), nullptr, fx.root);
    auto *pump = Child<TAgregatDBLevel>(Child<TStantionDBLevel>(&root, U("Станция 1")), U("Насос 1"));
    ASSERT_TRUE(pump);
    pump->EnsureChildren();
    TProtokolDBLevel *protokol = nullptr;
    for (int i = 0; i < pump->Children->Count(); ++i)
        if (auto *p = dynamic_cast<TProtokolDBLevel *>(pump->Children->Objects(i)))
            protokol = p;
    ASSERT_TRUE(protokol);
    TBalansData m(protokol);
    ASSERT_EQ(m.Zamers.size(), 3u) << "the three runs carry points 1 and 2 in all directions";
    QStringList names;
    for (const char *file : {"M3240402.001", "M3240402.002", "M3240402.003"})
        for (const auto &z : m.Zamers)
            if (z.Level->DiskPath().endsWith(QLatin1String(file)))
                names << z.Name;
    ASSERT_EQ(names.size(), 3);

    m.InitRaschet(m.Raschet);
    ASSERT_EQ(m.LoadRuns(names), 0) << messages.join('|').toStdString();
    for (int r = 0; r <= 2; ++r) {
        ASSERT_TRUE(m.LoadRunMasses(names[r], r));
        m.Raschet.RunName(r).SetText(names[r]);
    }
    EXPECT_EQ(m.Raschet.Mass(2, 2), ToPolar(trial[1])) << "the second trial run keeps the first trial mass too";
    ASSERT_TRUE(Calculate(m)) << messages.join('|').toStdString();
    for (int j = 0; j < 2; ++j)
        EXPECT_LT(std::abs(ToComplex(m.Raschet.Corrections[j]) + unbalance[j]), 0.02 * std::abs(unbalance[j])) << j;
    // The runs are written in acceleration; the coefficients come out in velocity: divided by
    // 2 pi f (25 Hz, m/s2 to mm/s) and lagging 90 degrees more.
    const C toVelocity = Deg(1000 / (2 * M_PI * 25), 90);
    for (int pt = 1; pt <= 2; ++pt)
        for (int d = 1; d <= 3; ++d) {
            const C expected = K[pt - 1][pt - 1][d - 1] * toVelocity;
            EXPECT_LT(std::abs(ToComplex(m.Raschet.Koeff(pt, pt, 1, d)) - expected), 0.01 * std::abs(expected));
        }
    EXPECT_GT(m.Raschet.Efficiency1, 98);

    // Saved and read back as it was, the protocol's rotors with it.
    QString file;
    ASSERT_TRUE(m.WriteRaschet(&file));
    EXPECT_EQ(file, QStringLiteral("RASCHET.001"));
    TBalansRaschet back;
    ASSERT_EQ(m.ReadRaschet(m.MachinePath(file), back), rrOk);
    EXPECT_EQ(RaschetToBytes(back), RaschetToBytes(m.Raschet));
    EXPECT_EQ(back.Rotors, Rotors());
    EXPECT_EQ(back.RunName(1).Text(), names[1]);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    SetDialogScript({});
    ArchiveEntries.ProtokolLevel = {};
    ArchiveEntries.RaschetLevel = {};
}
