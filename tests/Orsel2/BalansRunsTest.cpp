// The runs of a calculation read from a machine unit's measurements, written by the sample
// writers: the synchronous harmonics of every point and direction, the installed masses of block
// 1, the harmonic count lowered by a signal that holds fewer, and the measurements refused.
#include "BalansTestData.h"
#include "Orsel2/BalansData.h"
#include "Orsel2/BalansFiles.h"
#include "Orsel2/BalansLevels.h"
#include "archive/AgregatLevel.h"
#include "archive/ArchiveEntries.h"
#include "archive/ProgLevels.h"
#include "archive/ZamerFile.h"
#include "archive/ZamerLevels.h"
#include "fixtures/ArchiveFixture.h"
#include "fixtures/LevelLookup.h"
#include "platform/DialogSeam.h"
#include "platform/IniFile.h"
#include "sample/SampleArchive.h"

#include <QFile>
#include <cmath>
#include <limits>
#include <gtest/gtest.h>

using namespace baltest;

namespace {

constexpr double kShaftHz = 25;  // the pump's passport speed, 1500 rpm

// The 1x and 2x of run r at point pt and direction d: amplitude, and phase in degrees as a lag
// behind the tacho mark (A sin(h w t - phase), as the synchronous harmonics read it).
double Amp(int run, int pt, int d, int h) { return (h == 1 ? 2.0 : 0.5) * (1 + 0.1 * run + 0.2 * pt + 0.05 * d); }
// The fold matters once the sum passes a turn: run 2, point 2, direction 3 at 2x gives 60 + 100 +
// 51 + 180 = 391, so 31 degrees.
double Phase(int run, int pt, int d, int h) { return std::fmod(30.0 * run + 50.0 * pt + 17.0 * d + 90.0 * h, 360.0); }

// Each test writes its run files first, then calls Start to build the archive tree over the
// fixture's folder, takes the calculation from Model and gives LoadRuns the display names found by
// NameOf. The messages shown on the way collect in messages, so a refusal can be checked by its
// text.
class BalansRuns : public ::testing::Test {
protected:
    fixture::TArchiveFixture fx;
    std::unique_ptr<TProgDBLevel> root;
    QStringList messages;

    void SetUp() override
    {
        // The unit's settings, the balancing levels and the protocol file are all in place before
        // a test builds the tree, because Model finds the calculation through the pump's protocol
        // level.
        TIniFile(Folder() + "UNIT_A.INF").WriteInteger("Bal", "Enabled", 1);
        TIniFile(Folder() + "UNIT_A.INF").WriteString("Bal", "Psp", "NS_PUMP.PSP");
        InstallBalansLevels();
        SetDialogScript([this](TDialogRequest &r) {
            messages << r.Fields.value(QStringLiteral("Message")).toString();
            // Every dialog is answered with OK at once, so a refusal cannot hold up the test.
            return int(mrOk);
        });
        // Points 1 and 2 of the pump, planes P1 and P2.
        TBalansProtokolHeader h = Protokol({1, 2}, {1, 3}, 0);
        // A fatal failure here keeps the test body from running without a protocol.
        ASSERT_TRUE(WriteProtokolFile(Folder() + "protokol.001", h, Rotors()));
    }
    void TearDown() override
    {
        // The script captures this fixture, so it is taken out before the fixture goes. The two
        // archive entries are global and would otherwise carry over into later tests.
        SetDialogScript({});
        ArchiveEntries.ProtokolLevel = {};
        ArchiveEntries.RaschetLevel = {};
    }
    QString Folder() const { return fx.root + "/_ST1/_PUMP1/"; }

    // A run measurement: points 1 and 2 in all three directions (channels 1..6), 1 s at dx.
    void WriteRun(const QString &name, int run, double dx = 1.0 / 2560, int units = euVelocity, int day = 10)
    {
        std::vector<sample::TChannelSignal> traces;
        // Rounding takes up the error of dividing by a step that has no exact binary value: 1/2560
        // gives 2560 samples and 1/224 gives 224.
        const int count = int(std::lround(1 / dx));
        for (int pt = 1; pt <= 2; ++pt)
            for (int d = 1; d <= 3; ++d) {
                // The samples start at zero because the two harmonics are added into them one
                // after the other.
                std::vector<double> y(static_cast<std::size_t>(count));
                for (int i = 0; i < count; ++i)
                    for (int h = 1; h <= 2; ++h)
                        y[std::size_t(i)] += Amp(run, pt, d, h) * std::sin(2 * M_PI * h * kShaftHz * i * dx - Phase(run, pt, d, h) * M_PI / 180);
                // Channels run by point and then by direction: point 2, direction 2 is (2 - 1) * 3
                // + 2 = 5.
                traces.push_back({(pt - 1) * 3 + d, y, dx, units});
            }
        // The minute run + 2 keeps the runs apart in time: 10:02, 10:03 and 10:04 for runs 0 to 2.
        sample::WriteMeasurement(Folder() + name, 11, 2, traces, EncodeDate(2024, 3, day) + EncodeTime(10, run + 2, 0), 0, 0);
    }
    void WriteMasses(const QString &name, const std::vector<TPolarVector> &masses)
    {
        // The block holds 14 vectors of 12 bytes, one for each plane. Planes beyond the given
        // masses keep zero bytes, which the tests expect back as empty vectors.
        QByteArray block(168, '\0');
        for (std::size_t p = 0; p < masses.size(); ++p)
            block.replace(int(12 * p), 12, masses[p].ToBytes());
        TZamerFile f(Folder() + name);
        ASSERT_TRUE(f.WriteBlock(1, block.constData(), block.size()));
    }
    std::unique_ptr<TBalansData> Model()
    {
        // Walks from the station to the pump, whose children must be loaded before they can be
        // searched. The first protocol level found gives the calculation, and a null result means
        // there was none, so callers check it before use.
        auto *st = Child<TStantionDBLevel>(root.get(), U("Станция 1"));
        auto *pump = Child<TAgregatDBLevel>(st, U("Насос 1"));
        pump->EnsureChildren();
        for (int i = 0; i < pump->Children->Count(); ++i)
            if (auto *p = dynamic_cast<TProtokolDBLevel *>(pump->Children->Objects(i))) {
                auto m = std::make_unique<TBalansData>(p);
                m->InitRaschet(m->Raschet);
                return m;
            }
        return nullptr;
    }
    // LoadRuns takes measurements by display name while the tests know them by file name, so this
    // maps one to the other by the end of the path. It returns an empty string if the calculation
    // does not list the file.
    QString NameOf(TBalansData &m, const QString &file)
    {
        for (const auto &z : m.Zamers)
            if (z.Level->DiskPath().endsWith(file))
                return z.Name;
        return QString();
    }
    void Start()
    {
        root = std::make_unique<TProgDBLevel>(U("Архив"), nullptr, fx.root);
    }
};

}  // namespace

TEST_F(BalansRuns, TheHarmonicsOfEveryRunAndItsMassesAreRead)
{
    WriteRun("M3240310.001", 0);
    WriteRun("M3240310.002", 1);
    WriteRun("M3240310.003", 2);
    WriteMasses("M3240310.002", {Vec(15, 30)});
    WriteMasses("M3240310.003", {Vec(15, 30), Vec(12.5, 270)});
    Start();
    auto m = Model();
    ASSERT_TRUE(m);
    // The fixture's own two measurements lack points 1 and 2 in all directions.
    ASSERT_EQ(m->Zamers.size(), 3u);
    const QStringList names = {NameOf(*m, "M3240310.001"), NameOf(*m, "M3240310.002"), NameOf(*m, "M3240310.003")};
    // Something of an earlier load that must not stay.
    m->Raschet.Run(1, 2, 1, 1) = Vec(99, 9);
    // With a count of 2 the third harmonic must not be filled, which the check on Run(0, 3, 1, 1)
    // relies on.
    m->Raschet.HarmCount = 2;
    ASSERT_EQ(m->LoadRuns(names), 0) << messages.join('|').toStdString();
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(m->RunUnits, euVelocity);
    for (int run = 0; run <= 2; ++run)
        for (int pt = 1; pt <= 2; ++pt)
            for (int d = 1; d <= 3; ++d)
                for (int h = 1; h <= 2; ++h) {
                    const TPolarVector &v = m->Raschet.Run(run, h, pt, d);
                    EXPECT_NEAR(v.Amp.ToDouble(), Amp(run, pt, d, h), 0.01 * Amp(run, pt, d, h)) << run << pt << d << h;
                    // The remainder folds the difference into -180..180, so 359.8 read against 0.1
                    // counts as -0.3 degrees and not as almost a full turn.
                    const double diff = std::remainder(v.Faza.ToDouble() - Phase(run, pt, d, h), 360.0);
                    EXPECT_NEAR(diff, 0, 0.5) << run << pt << d << h;
                }
    EXPECT_EQ(m->Raschet.Run(0, 3, 1, 1), TPolarVector{}) << "harmonics beyond the count stay empty";

    // Masses are loaded apart from the harmonics, and the run number picks the row they go to. Run
    // 0 has no mass block, yet its load must still succeed.
    for (int run = 0; run <= 2; ++run)
        ASSERT_TRUE(m->LoadRunMasses(names[run], run));
    EXPECT_EQ(m->Raschet.Mass(0, 1), TPolarVector{}) << "no block 1: no masses";
    EXPECT_EQ(m->Raschet.Mass(1, 1), Vec(15, 30));
    EXPECT_EQ(m->Raschet.Mass(2, 2), Vec(12.5, 270));
    EXPECT_EQ(m->Raschet.Mass(2, 3), TPolarVector{});
}

// The results are shown in mm/s and judged against velocity norms: runs measured in acceleration
// (m/s2) or displacement (um) enter the calculation as the velocity of each harmonic.
TEST_F(BalansRuns, RunsMeasuredInAccelerationOrDisplacementEnterAsVelocity)
{
    struct Case {
        int units;
        double factor1x;  // velocity / measured amplitude at 1x (25 Hz)
        double lag;       // degrees the velocity lags more than the measured value
    };
    // At 25 Hz this is about 157.08 rad/s. Going from m/s2 to mm/s at 1x multiplies by 1000 / w,
    // about 6.37, and from um to mm/s by w / 1000, about 0.157.
    const double w = 2 * M_PI * kShaftHz;
    // Integrating A sin(wt - p) gives (A / w) sin(wt - p - 90), so velocity lags acceleration by
    // 90 degrees more. Differentiating displacement turns it the other way, hence -90.
    for (const Case &c : {Case{euAcceleration, 1000 / w, 90}, Case{euDisplacement, w / 1000, -90}}) {
        SCOPED_TRACE(c.units);
        for (const char *file : {"M3240310.001", "M3240310.002", "M3240310.003"})
            QFile::remove(Folder() + file);
        WriteRun("M3240310.001", 0, 1.0 / 2560, c.units);
        WriteRun("M3240310.002", 1, 1.0 / 2560, c.units);
        WriteRun("M3240310.003", 2, 1.0 / 2560, c.units);
        Start();
        auto m = Model();
        ASSERT_TRUE(m);
        m->Raschet.HarmCount = 2;
        ASSERT_EQ(m->LoadRuns({NameOf(*m, "M3240310.001"), NameOf(*m, "M3240310.002"), NameOf(*m, "M3240310.003")}), 0)
            << messages.join('|').toStdString();
        // The units reported stay those of the measurement, although the vectors held are already
        // velocities.
        EXPECT_EQ(m->RunUnits, c.units);
        for (int run = 0; run <= 2; ++run)
            for (int pt = 1; pt <= 2; ++pt)
                for (int d = 1; d <= 3; ++d)
                    for (int h = 1; h <= 2; ++h) {
                        // The angular frequency grows with the harmonic, so at 2x the acceleration
                        // factor is halved and the displacement factor doubled.
                        const double factor = c.units == euAcceleration ? c.factor1x / h : c.factor1x * h;
                        const TPolarVector &v = m->Raschet.Run(run, h, pt, d);
                        EXPECT_NEAR(v.Amp.ToDouble(), Amp(run, pt, d, h) * factor, 0.01 * Amp(run, pt, d, h) * factor) << run << pt << d << h;
                        const double diff = std::remainder(v.Faza.ToDouble() - Phase(run, pt, d, h) - c.lag, 360.0);
                        EXPECT_NEAR(diff, 0, 0.5) << run << pt << d << h;
                    }
        // The tree is dropped before the next pass removes and rewrites the files it was built
        // over.
        root.reset();
    }
}

// A value that is not a number in a run's channel header would enter as a zero vector and give
// wrong corrections: the run is refused naming its measurement and channel.
TEST_F(BalansRuns, ARunWhoseChannelHeaderHoldsNaNIsRefused)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char *field;
        void (*damage)(TZamerChannelHeader &, double);
    };
    // One header field is damaged in each case, so a check that covered just one of the three
    // would fail the other two.
    const Case cases[] = {
        {"scale", [](TZamerChannelHeader &h, double v) { h.Scale = v; }},
        {"sample step", [](TZamerChannelHeader &h, double v) { h.DX = v; }},
        {"phase offset", [](TZamerChannelHeader &h, double v) { h.PhaseOffsetA = v; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.field);
        for (const char *file : {"M3240310.001", "M3240310.002", "M3240310.003"})
            QFile::remove(Folder() + file);
        WriteRun("M3240310.001", 0);
        WriteRun("M3240310.002", 1);
        WriteRun("M3240310.003", 2);
        {
            // Only run 1 is damaged. The inner scope ends the file object before the tree is built
            // and the runs are read.
            TZamerFile f(Folder() + "M3240310.002");
            f.Hold();
            TZamerChannelHeader h;
            f.GetChannelHeader(5, h);  // point 2, transverse
            c.damage(h, nan);
            f.SetChannelHeader(5, h);
            f.Release();
        }
        Start();
        auto m = Model();
        ASSERT_TRUE(m);
        const QString damaged = NameOf(*m, "M3240310.002");
        ASSERT_FALSE(damaged.isEmpty());
        // Cleared on each pass so that the count of one message below belongs to this load alone.
        messages.clear();
        EXPECT_EQ(m->LoadRuns({NameOf(*m, "M3240310.001"), damaged, NameOf(*m, "M3240310.003")}), -1);
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages[0].contains(damaged)) << messages[0].toStdString();
        // The text must hold the channel's label, here the transverse direction of point 2,
        // besides the measurement's name.
        EXPECT_TRUE(messages[0].contains(U("T02П"))) << messages[0].toStdString();
        root.reset();
    }
}

TEST_F(BalansRuns, ASignalHoldingFewerHarmonicsLowersTheCountForTheRest)
{
    WriteRun("M3240310.001", 0, 1.0 / 224);  // 224 / 2.56 / 25 = 3.5: harmonics 1..3
    WriteRun("M3240310.002", 1);
    WriteRun("M3240310.003", 2);
    WriteMasses("M3240310.002", {Vec(15, 30)});
    WriteMasses("M3240310.003", {Vec(15, 30), Vec(12.5, 270)});
    Start();
    auto m = Model();
    ASSERT_TRUE(m);
    // Ten harmonics are asked for, but run 0 holds three. The other runs at 2560 samples a second
    // could hold 2560 / 2.56 / 25 = 40 and must still stop at three.
    m->Raschet.HarmCount = 10;
    ASSERT_EQ(m->LoadRuns({NameOf(*m, "M3240310.001"), NameOf(*m, "M3240310.002"), NameOf(*m, "M3240310.003")}), 0);
    EXPECT_EQ(m->Raschet.HarmCount, 3);
    EXPECT_EQ(m->Raschet.Run(1, 4, 1, 1), TPolarVector{});
    // The expected amplitude is 0.5 * (1 + 0.1 + 0.4 + 0.15) = 0.825, so harmonics under the
    // lowered count are still read.
    EXPECT_NEAR(m->Raschet.Run(1, 2, 2, 3).Amp.ToDouble(), Amp(1, 2, 3, 2), 0.01);
}

TEST_F(BalansRuns, RunsInOtherUnitsOrWithoutAMeasurementAreRefused)
{
    WriteRun("M3240310.001", 0);
    WriteRun("M3240310.002", 1);
    WriteRun("M3240310.003", 2, 1.0 / 2560, euAcceleration);  // acceleration, the others velocity
    Start();
    auto m = Model();
    ASSERT_TRUE(m);
    const QString zero = NameOf(*m, "M3240310.001"), one = NameOf(*m, "M3240310.002"), two = NameOf(*m, "M3240310.003");
    EXPECT_EQ(m->LoadRuns({zero, one, two}), -1);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(U("разных единицах"))) << messages[0].toStdString();

    messages.clear();
    // The position in the list is the run's number. Two planes need trial runs 1 and 2, so a list
    // of two names ends before run 2.
    EXPECT_EQ(m->LoadRuns({zero, one}), -1) << "no measurement for trial run 2";
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0], U("Не определен замер для пуска №2"));

    messages.clear();
    EXPECT_EQ(m->LoadRuns({zero, U("Замер, которого нет"), two}), -1);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0], U("Не определен замер для пуска №1"));

    // The control and final runs follow the trial runs when flagged.
    messages.clear();
    // Run 1's measurement is given twice because the one of run 2 is in other units and would be
    // refused for that first. The list then lacks its fourth entry, the control run.
    m->Raschet.ControlRunFlag = 1;
    EXPECT_EQ(m->LoadRuns({zero, one, one}), -1);
    EXPECT_EQ(messages.value(0), U("Не определен замер для контрольного пуска"));
}

TEST_F(BalansRuns, ByCoefficientsOnlyTheZeroAndFinalRunsAreRead)
{
    WriteRun("M3240310.001", 0);
    WriteRun("M3240310.002", 1);
    Start();
    auto m = Model();
    ASSERT_TRUE(m);
    // No trial runs are expected with ready coefficients, so the second name in the list belongs
    // to the final run.
    m->Raschet.Kind = rkByKoeff;
    m->Raschet.FinalRunFlag = 1;
    ASSERT_EQ(m->LoadRuns({NameOf(*m, "M3240310.001"), NameOf(*m, "M3240310.002")}), 0) << messages.join('|').toStdString();
    // The final run is kept under index -2. Its values come from the file written as run 1, so 2 *
    // (1 + 0.1 + 0.2 + 0.05) = 2.7 is expected.
    EXPECT_NEAR(m->Raschet.Run(-2, 1, 1, 1).Amp.ToDouble(), Amp(1, 1, 1, 1), 0.02);
    EXPECT_EQ(m->Raschet.Run(1, 1, 1, 1), TPolarVector{});
}
