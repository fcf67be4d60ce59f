// The conversion of a measurement with a tacho channel into a run-up/coast-down record: the
// crossing detector on hand-made tacho signals, the marking of invalid revolutions and the phase
// unwrapping on tables, and the whole conversion on measurements written by the program's own
// writer: the record it writes and adds, and the refusals with their messages.
#include "Razgon/RazgonConvert.h"
#include "Razgon/RazgonFile.h"
#include "Razgon/RazgonLevel.h"
#include "archive/AgregatLevel.h"
#include "archive/ArchiveEntries.h"
#include "archive/ProgLevels.h"
#include "archive/ZamerLevels.h"
#include "fixtures/ArchiveFixture.h"
#include "fixtures/LevelLookup.h"
#include "platform/DialogSeam.h"
#include "sample/SampleArchive.h"
#include "support/WriteFailure.h"

#include <QDir>
#include <QFile>
#include <cmath>
#include <gtest/gtest.h>

#include <functional>

namespace {

QString U(const char *s) { return QString::fromUtf8(s); }

// A pulse of `high` counts `width` samples long at each start, on a base of 0.
std::vector<std::int16_t> Pulses(const std::vector<int> &starts, int length, int width = 5, std::int16_t high = 1000)
{
    std::vector<std::int16_t> s(std::size_t(length), 0);
    for (int p : starts)
        for (int i = p; i < p + width && i < length; ++i)
            s[std::size_t(i)] = high;
    return s;
}

TEST(RazgonCrossings, FirstPulseIsLeftOutAndRisesAreInterpolated)
{
    // Seven pulses every 100 samples: six stored, each where the rise passes the midpoint.
    std::vector<int> starts;
    for (int k = 0; k < 7; ++k)
        starts.push_back(50 + 100 * k);
    const std::vector<double> c = DetectTachoCrossings(Pulses(starts, 800));
    ASSERT_EQ(c.size(), 6u);
    for (int k = 0; k < 6; ++k)
        // Samples are 1-based: the pulse starting at index i is sample i + 1; a jump from 0 to 1000
        // passes the trigger 500 half a sample before it.
        EXPECT_DOUBLE_EQ(c[std::size_t(k)], 150 + 100 * k + 1 - 0.5) << k;

    // A ramp: the pass lies where the line through the two samples reaches the trigger.
    std::vector<std::int16_t> ramp(3000, 0);
    for (int k = 0; k < 8; ++k)
        for (int i = 0; i < 20; ++i)
            ramp[std::size_t(100 + 300 * k + i)] = std::int16_t(i < 10 ? (i + 1) * 100 : 1000);
    const std::vector<double> r = DetectTachoCrossings(ramp);
    ASSERT_EQ(r.size(), 7u);
    // Trigger (0 + 1000) / 2 = 500: between 400 (sample 404) and 500... passed when above 500, at 600.
    EXPECT_NEAR(r[0], 400 + 6 - (600.0 - 500) / (600 - 500), 1e-6);
}

TEST(RazgonCrossings, FlatOrSmallSignalsGiveNone)
{
    EXPECT_TRUE(DetectTachoCrossings({}).empty());
    EXPECT_TRUE(DetectTachoCrossings(std::vector<std::int16_t>(5000, 300)).empty());
    // Pulses of 40 counts stay below the 50-count span the levels need.
    std::vector<int> starts;
    for (int k = 0; k < 20; ++k)
        starts.push_back(20 + 100 * k);
    EXPECT_TRUE(DetectTachoCrossings(Pulses(starts, 2100, 5, 40)).empty());
}

TEST(RazgonCrossings, StoringStopsAtTheTableSize)
{
    std::vector<int> starts;
    for (int k = 0; k < RazgonMaxCrossings + 10; ++k)
        starts.push_back(2 + 8 * k);
    const std::vector<double> c = DetectTachoCrossings(Pulses(starts, 8 * (RazgonMaxCrossings + 10) + 10, 3));
    EXPECT_EQ(int(c.size()), RazgonMaxCrossings);
}

TEST(RazgonRevolutions, SpeedSpikesAreMarkedButTheLastThreeNever)
{
    std::vector<double> r{1000, 4000, 1010, 1020, 1030, 9000, 1050};
    MarkSpeedOutliers(r);
    EXPECT_EQ(r, (std::vector<double>{1000, 0, 1010, 1020, 1030, 9000, 1050})) << "4000 is 2.9 x away from 1020";
    std::vector<double> zeros{0, 0, 0, 0, 5};
    MarkSpeedOutliers(zeros);
    EXPECT_EQ(zeros, (std::vector<double>{0, 0, 0, 0, 5}));
}

struct TDropCase {
    const char *Case;
    std::vector<double> Speeds;
    std::vector<double> Ampl;
    std::vector<double> Kept;  // amplitudes after
};

class RazgonDrop : public ::testing::TestWithParam<TDropCase> {};

TEST_P(RazgonDrop, RevolutionsOutsideTheRunAreMarkedInvalid)
{
    const TDropCase &c = GetParam();
    std::vector<double> a = c.Ampl, ph(c.Ampl.size(), 7);
    DropInvalidRevolutions(c.Speeds, a, ph);
    EXPECT_EQ(a, c.Kept);
    for (std::size_t j = 0; j < a.size(); ++j)
        if (a[j] == -1 && c.Ampl[j] > 0 && j > 0 && j + 1 < a.size() && c.Speeds[j] > RazgonMinSpeed && c.Speeds[j] < RazgonMaxSpeed)
            EXPECT_EQ(ph[j], 0) << "a dropped revolution inside the run loses its phase: " << j;
}

INSTANTIATE_TEST_SUITE_P(
    Tables, RazgonDrop,
    ::testing::Values(
        TDropCase{"WindowEndsAreExclusive", {480, 600, 700, 800, 9000}, {1, 1, 1, 1, 1}, {-1, 1, 1, 1, -1}},
        TDropCase{"StepsOfTenRpmOrLessAreDropped", {1000, 1005, 1011, 1030, 1040, 1051}, {1, 1, 1, 1, 1, 1}, {1, -1, 1, 1, -1, 1}},
        TDropCase{"ACoastDownKeepsFallingSpeeds", {3000, 2900, 2950, 2800, 2700}, {1, 1, 1, 1, 1}, {1, 1, -1, 1, 1}},
        TDropCase{"ZeroAmplitudesArePassedOver", {1000, 1100, 1050, 1300}, {1, 0, 1, 1}, {1, 0, 1, 1}},
        TDropCase{"AllOutsideTheWindow", {100, 200, 300, 400}, {1, 1, 1, 1}, {-1, -1, -1, -1}},
        TDropCase{"OneRevolutionInside", {100, 1000, 100, 100}, {1, 1, 1, 1}, {-1, 1, -1, -1}}),
    [](const auto &info) { return std::string(info.param.Case); });

TEST(RazgonRevolutions, PhasesBecomeContinuousOverTheValidRevolutions)
{
    std::vector<double> a{-1, 1, 1, -1, 1, 1};
    std::vector<double> ph{300, 350, 10, 100, 30, 250};
    UnwrapPhases(a, ph);
    EXPECT_EQ(ph, (std::vector<double>{300, 350, 370, 100, 390, 250})) << "250 is 140 below 390: kept";
}

// ---------------------------------------------------------------- the whole conversion

class RazgonConvert : public ::testing::Test {
protected:
    fixture::TArchiveFixture fx;
    std::unique_ptr<TProgDBLevel> root;
    QStringList messages;
    static constexpr double Dx = 1.0 / 2560;

    void SetUp() override
    {
        InstallRazgonLevel();
        root = std::make_unique<TProgDBLevel>(U("Архив"), nullptr, fx.root);
        SetDialogScript([this](TDialogRequest &r) {
            if (r.Name == QStringLiteral("MsgDlg"))
                messages << r.Fields.value(QStringLiteral("Message")).toString();
            return int(mrOk);
        });
    }
    void TearDown() override
    {
        SetDialogScript({});
        ArchiveEntries.RazgonVibegLevel = {};
        ArchiveEntries.ZamerToRazgonVibeg = {};
    }
    TAgregatDBLevel *Pump()
    {
        auto *st = Child<TStantionDBLevel>(root.get(), U("Станция 1"));
        return st ? Child<TAgregatDBLevel>(st, U("Насос 1")) : nullptr;
    }
    QString Folder() const { return fx.root + "/_ST1/_PUMP1/"; }
    QStringList Records() const { return QDir(Folder()).entryList({"*.VIB"}, QDir::Files); }

    // A run from f0 to f1 Hz over the samples: tacho pulses (5 V, 6 samples) once a revolution on
    // channel 10 and a 1x vibration of amplitude 3 and phase lag 40 degrees on channel 1.
    void WriteRun(const QString &name, double f0, double f1, int count, bool tacho = true, bool vibration = true, int unbound = 2,
                  double dx = 0, std::function<double(double)> amplitude = {}, double turns0 = 0)
    {
        const double Dx = dx > 0 ? dx : RazgonConvert::Dx;
        std::vector<double> mark(static_cast<std::size_t>(count), 0.0), vib(static_cast<std::size_t>(count), 0.0);
        double turns = turns0;
        int pulse = -1;
        for (int i = 0; i < count; ++i) {
            const double f = f0 + (f1 - f0) * i / count;
            const double before = turns;
            turns += f * Dx;
            if (std::floor(turns) > std::floor(before))
                pulse = i;
            if (pulse >= 0 && i - pulse < 6)
                mark[std::size_t(i)] = 5;
            vib[std::size_t(i)] = (amplitude ? amplitude(f) : 3) * std::cos(2 * M_PI * turns - 40 * M_PI / 180);
        }
        std::vector<sample::TChannelSignal> traces;
        if (vibration)
            traces.push_back({1, vib, Dx, 2});
        if (tacho)
            traces.push_back({11 - unbound + 1, mark, Dx, 16});
        sample::WriteMeasurement(Folder() + name, 11, unbound, traces, EncodeDate(2024, 5, 6) + EncodeTime(7, 8, 9), 0, 0);
    }
    TZamerDBLevel *Zamer(const QString &name)
    {
        TAgregatDBLevel *pump = Pump();
        pump->EnsureChildren();
        for (int i = 0; i < pump->Children->Count(); ++i)
            if (auto *z = dynamic_cast<TZamerDBLevel *>(pump->Children->Objects(i)); z && z->DiskPath().endsWith(name))
                return z;
        return nullptr;
    }
};

// A record the disk refuses: no file, not even a hidden work file, and the user is told why.
TEST_F(RazgonConvert, ARecordTheDiskRefusesLeavesNoFileAndSaysWhy)
{
    WriteRun("M3240506.001", 20, 40, 3 * 2560);
    TZamerDBLevel *z = Zamer("M3240506.001");
    ASSERT_NE(z, nullptr);
    const QStringList before = writefail::Entries(Folder());
    for (const auto &p : writefail::Points) {
        SCOPED_TRACE(p.Name);
        const int rc = writefail::InChildWhoseWritesFail(p.Point, [&] {
            messages.clear();
            return !ZamerToRazgonVibeg(z) && messages == QStringList{U("Ошибка при создании файла Разгон-Выбег: ") + writefail::ReasonAt(p.Point)};
        });
        EXPECT_EQ(rc, 0) << "the failure was not told";
        EXPECT_EQ(writefail::Entries(Folder()), before);
    }
}

TEST_F(RazgonConvert, ARunUpBecomesARecordUnderTheMachineUnit)
{
    WriteRun("M3240506.001", 20, 40, 3 * 2560);
    TZamerDBLevel *z = Zamer("M3240506.001");
    ASSERT_NE(z, nullptr);
    ASSERT_TRUE(ZamerToRazgonVibeg(z)) << messages.join('|').toStdString();
    EXPECT_TRUE(messages.isEmpty());
    ASSERT_EQ(Records().size(), 1);
    QFile f(Folder() + Records()[0]);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const TRazgonVibegRecord r = ReadRazgonVibegRecord(f);
    EXPECT_TRUE(f.atEnd());
    EXPECT_TRUE(r.Stopped.isEmpty()) << r.Stopped.toStdString();
    EXPECT_TRUE(r.Version10);
    EXPECT_EQ(r.Header.RunUp, 1);
    EXPECT_DOUBLE_EQ(r.Header.DateTime, z->GetDateTime());
    // About 90 revolutions from 1200 to 2400 rpm: the stored crossings less three.
    EXPECT_GT(r.Points, 70);
    // The first revolution runs from the fourth stored pulse: some 0.3 s into the run.
    EXPECT_NEAR(r.Speed.front(), 1300, 50);
    EXPECT_NEAR(r.Speed.back(), 2400, 40);
    ASSERT_EQ(r.Slots.size(), 1u) << "only the recorded vibration channel";
    const TRazgonChannel &c = r.Slots[0];
    EXPECT_EQ(c.NameChannel, 1);
    EXPECT_EQ(c.DisplayNumber, 1);
    int valid = 0;
    double prevSpeed = 0, prevPhase = 0;
    for (int j = 0; j < r.Points; ++j) {
        if (c.Tables[rtAmpl1][std::size_t(j)] < 0)
            continue;
        EXPECT_NEAR(c.Tables[rtAmpl1][std::size_t(j)], 3, 0.3) << j;
        if (valid > 0) {
            EXPECT_GT(r.Speed[std::size_t(j)] - prevSpeed, 10) << "kept points step on by more than 10 rpm";
            EXPECT_LE(std::fabs(c.Tables[rtPhase1][std::size_t(j)] - prevPhase), 180) << "continuous phases";
        }
        prevSpeed = r.Speed[std::size_t(j)];
        prevPhase = c.Tables[rtPhase1][std::size_t(j)];
        ++valid;
    }
    EXPECT_GT(valid, 40);
    // The level is in the tree at once.
    int levels = 0;
    for (int i = 0; i < Pump()->Children->Count(); ++i)
        levels += dynamic_cast<TRazgonVibegDBLevel *>(Pump()->Children->Objects(i)) != nullptr;
    EXPECT_EQ(levels, 1);
}

// A slow run sampled finely whose 1x grows with the square of the speed, as an unbalance does:
// the revolutions of 8192 samples or more (below 600 rpm at 81920 Hz) are left out, each other
// one gives back its speed, the amplitude of that speed and the phase lag it was made with.
TEST_F(RazgonConvert, SpeedAmplitudeAndPhaseOfAKnownOneTimesAndTheLongRevolutionsLeftOut)
{
    const double dx = 1.0 / 81920, f0 = 8.5, f1 = 16;
    const int count = 4 * 81920;
    auto amplitude = [&](double hz) { return 3 * (hz / f1) * (hz / f1); };
    // the first mark comes within the first 8192 samples, where the detector takes its levels
    WriteRun("M3240506.001", f0, f1, count, true, true, 2, dx, amplitude, 0.7);
    TZamerDBLevel *z = Zamer("M3240506.001");
    ASSERT_NE(z, nullptr);
    ASSERT_TRUE(ZamerToRazgonVibeg(z)) << messages.join('|').toStdString();
    ASSERT_EQ(Records().size(), 1);
    QFile f(Folder() + Records()[0]);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const TRazgonVibegRecord r = ReadRazgonVibegRecord(f);
    ASSERT_EQ(r.Slots.size(), 1u);
    const TRazgonChannel &c = r.Slots[0];
    int kept = 0, long_ = 0;
    for (int j = 0; j < r.Points; ++j) {
        const double rpm = r.Speed[std::size_t(j)];
        EXPECT_GE(rpm, f0 * 60 - 5);
        EXPECT_LE(rpm, f1 * 60 + 5);
        const double a1 = c.Tables[rtAmpl1][std::size_t(j)];
        if (rpm < 595) {
            EXPECT_LT(a1, 0) << rpm << " rpm: a revolution of more than 8192 samples";
            ++long_;
            continue;
        }
        if (rpm < 610 || a1 < 0)
            continue;
        ++kept;
        EXPECT_NEAR(a1, amplitude(rpm / 60), 0.03 * amplitude(rpm / 60)) << rpm << " rpm";
        double phase = std::fmod(c.Tables[rtPhase1][std::size_t(j)], 360.0);
        if (phase < 0)
            phase += 360;
        // the 1x is cos(turn - 40 degrees) = sin(turn + 50 degrees): a sine lag of -50, 310 in one turn
        EXPECT_NEAR(phase, 310, 3) << rpm << " rpm";
    }
    EXPECT_GT(long_, 3);
    EXPECT_GT(kept, 10);
    EXPECT_NEAR(r.Speed.back(), f1 * 60, 15);
}

// A vibration channel sampled at another rate than the tacho: each revolution is taken from
// the channel's own samples of that time, so its 1x keeps amplitude and phase.
TEST_F(RazgonConvert, AChannelOfAnotherRateKeepsItsOneTimesAmplitudeAndPhase)
{
    const int count = 3 * 2560;
    std::vector<double> mark(static_cast<std::size_t>(count), 0.0);
    double turns = 0;
    int pulse = -1;
    std::vector<double> turnsAt(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const double f = 20 + 20.0 * i / count;
        const double before = turns;
        turns += f * Dx;
        turnsAt[std::size_t(i)] = turns;
        if (std::floor(turns) > std::floor(before))
            pulse = i;
        if (pulse >= 0 && i - pulse < 6)
            mark[std::size_t(i)] = 5;
    }
    std::vector<TRazgonVibegRecord> records;
    for (int step : {1, 2}) {
        // The vibration at every step-th instant of the tacho's clock, 1x of 2.0 at 120 degrees.
        std::vector<double> vib;
        for (int i = 0; i < count; i += step)
            vib.push_back(2 * std::cos(2 * M_PI * turnsAt[std::size_t(i)] - 120 * M_PI / 180));
        sample::WriteMeasurement(Folder() + QStringLiteral("M324050%1.001").arg(step), 11, 2, {{1, vib, Dx * step, 2}, {10, mark, Dx, 16}},
                                 EncodeDate(2024, 5, step) + EncodeTime(7, 8, 9), 0, 0);
    }
    for (int step : {1, 2}) {
        const QString name = QStringLiteral("M324050%1.001").arg(step);
        TZamerDBLevel *z = Zamer(name);
        ASSERT_NE(z, nullptr);
        for (const QString &old : Records())
            QFile::rename(Folder() + old, Folder() + old + ".done");
        ASSERT_TRUE(ZamerToRazgonVibeg(z)) << messages.join('|').toStdString();
        ASSERT_EQ(Records().size(), 1);
        QFile f(Folder() + Records()[0]);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        records.push_back(ReadRazgonVibegRecord(f));
    }
    ASSERT_EQ(records[0].Points, records[1].Points);
    const TRazgonChannel &same = records[0].Slots.at(0), &half = records[1].Slots.at(0);
    int compared = 0;
    for (int j = 0; j < records[1].Points; ++j) {
        const double a = half.Tables[rtAmpl1][std::size_t(j)];
        if (a < 0 || same.Tables[rtAmpl1][std::size_t(j)] < 0)
            continue;
        EXPECT_NEAR(a, 2.0, 0.2) << j;
        const double d = std::remainder(half.Tables[rtPhase1][std::size_t(j)] - same.Tables[rtPhase1][std::size_t(j)], 360.0);
        EXPECT_NEAR(d, 0, 6) << j;
        ++compared;
    }
    EXPECT_GT(compared, 40);
}

TEST_F(RazgonConvert, ACoastDownGetsTheCoastDownFlag)
{
    WriteRun("M3240506.001", 40, 20, 3 * 2560);
    ASSERT_TRUE(ZamerToRazgonVibeg(Zamer("M3240506.001")));
    QFile f(Folder() + Records().value(0));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const TRazgonVibegRecord r = ReadRazgonVibegRecord(f);
    EXPECT_EQ(r.Header.RunUp, 0);
    EXPECT_GT(r.Speed.front(), r.Speed.back());
}

struct TRefusal {
    const char *Case;
    std::function<void(RazgonConvert &)> Write;
    const char *Message;  // empty: ends silently
};

class RazgonConvertRefuses : public RazgonConvert, public ::testing::WithParamInterface<TRefusal> {
public:
    using RazgonConvert::WriteRun;
};

TEST_P(RazgonConvertRefuses, NoRecordIsLeftBehind)
{
    GetParam().Write(*this);
    TZamerDBLevel *z = Zamer("M3240506.001");
    ASSERT_NE(z, nullptr);
    EXPECT_FALSE(ZamerToRazgonVibeg(z));
    EXPECT_EQ(messages, GetParam().Message[0] ? QStringList{U(GetParam().Message)} : QStringList{});
    EXPECT_TRUE(Records().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, RazgonConvertRefuses,
    ::testing::Values(
        TRefusal{"NoUnboundChannel", [](RazgonConvert &t) { static_cast<RazgonConvertRefuses &>(t).WriteRun("M3240506.001", 20, 40, 2560, true, true, 0); },
                 "Замер записан без отметчика !"},
        TRefusal{"TachoChannelNotRecorded", [](RazgonConvert &t) { static_cast<RazgonConvertRefuses &>(t).WriteRun("M3240506.001", 20, 40, 2560, false); },
                 "Замер записан без отметчика !"},
        TRefusal{"TooFewPulses", [](RazgonConvert &t) { static_cast<RazgonConvertRefuses &>(t).WriteRun("M3240506.001", 20, 20, 700); }, ""},
        TRefusal{"NoVibrationChannel", [](RazgonConvert &t) { static_cast<RazgonConvertRefuses &>(t).WriteRun("M3240506.001", 20, 40, 2560, true, false); },
                 "Нет подходящих для преобразования сигналов в файле замера"}),
    [](const auto &info) { return std::string(info.param.Case); });

TEST_F(RazgonConvert, AMeasurementFileGoneIsTold)
{
    WriteRun("M3240506.001", 20, 40, 2560);
    TZamerDBLevel *z = Zamer("M3240506.001");
    ASSERT_NE(z, nullptr);
    QFile::remove(z->DiskPath());
    EXPECT_FALSE(ZamerToRazgonVibeg(z));
    EXPECT_EQ(messages, QStringList{U("Ошибка при открытии файла замера !")});
}

}  // namespace
