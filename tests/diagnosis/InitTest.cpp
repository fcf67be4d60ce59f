// Loading the diagnosis object from a machine of a fixture archive: passports written by the
// test, measurements of velocity sines, the conversion engine with the shipped transform table.
#include "DiagTestSupport.h"

#include "archive/AgregatLevel.h"
#include "archive/ArchiveGlobals.h"
#include "archive/ProgLevels.h"
#include "archive/ZamerLevels.h"
#include "diagnosis/DiagRun.h"
#include "core/Helpers.h"
#include "platform/DialogSeam.h"
#include "platform/IniFile.h"
#include "signal/Preobr.h"
#include "signal/PreobrTable.h"
#include "support/ArchiveFixture.h"
#include "support/LevelLookup.h"

#include <cmath>
#include <map>
#include <numbers>

using namespace diagtest;

namespace {

constexpr double kDx = 1.0 / 2560;
constexpr int kSamples = 4096;
constexpr double kStep = 2560.0 / kSamples;  // the spectrum's line step, 0.625 Hz

std::vector<double> Sine(double hz, double amp)
{
    std::vector<double> v(kSamples);
    for (int i = 0; i < kSamples; ++i)
        v[std::size_t(i)] = amp * std::sin(2 * std::numbers::pi * hz * i * kDx);
    return v;
}

QByteArray Norm(double norm)
{
    QByteArray b(12, '\0');
    return b + sample::Real48Items({norm});
}

struct InitFixture : ::testing::Test {
    fixture::TArchiveFixture fx;
    std::unique_ptr<TProgDBLevel> root;
    QVariantMap asked;
    int askedCount = 0;
    int answer = mrCancel;
    QVariantMap answerFields;

    void SetUp() override
    {
        LoadPreobrTable(TIniFile(QStringLiteral(KELTOR_FIXTURES "/../../resources/ini/PREOBR.INI")));
        InstallConversionEngine();
        SetDialogScript([this](TDialogRequest &r) {
            if (r.Name != QLatin1String(kShaftSpeedDlgName))
                return -1;
            asked = r.Fields;
            ++askedCount;
            for (auto it = answerFields.begin(); it != answerFields.end(); ++it)
                r.Fields[it.key()] = it.value();
            return answer;
        });
    }

    // A machine "Диаг" with the passport items and one measurement of the given channels
    // (channel = 3 (point - 1) + direction); returns the measurement level.
    TZamerDBLevel *Machine(const TItems &items, int measuringPoints, const std::vector<sample::TChannelSignal> &traces, double rpm = 0)
    {
        WriteFile(fx.root + "/PSP/DIAG.PSP", PassportBytes(measuringPoints, items));
        fx.Agregat(fx.root + "/_ST1/_DIAG", QString::fromUtf8("Диаг"), "Diag", "DIAG.PSP", QString(), 0);
        sample::WriteMeasurement(fx.root + "/_ST1/_DIAG/M3240105.001", 3 * measuringPoints, 0, traces, EncodeDate(2024, 1, 5), 0, rpm);
        root = std::make_unique<TProgDBLevel>(QString::fromUtf8("Архив"), nullptr, fx.root);
        auto *st = Child<TStantionDBLevel>(root.get(), QString::fromUtf8("Станция 1"));
        auto *machine = st ? Child<TAgregatDBLevel>(st, QString::fromUtf8("Диаг")) : nullptr;
        if (!machine)
            return nullptr;
        machine->EnsureChildren();
        for (int i = 0; i < machine->Children->Count(); ++i)
            if (auto *z = dynamic_cast<TZamerDBLevel *>(machine->Children->Objects(i)))
                return z;
        return nullptr;
    }

    // The harmonic lines the conversion gives for a channel: (frequency, amplitude).
    static std::vector<std::pair<double, double>> Lines(TZamerDBLevel *zamer, int point, int direction)
    {
        std::vector<std::pair<double, double>> out;
        TDBLevel *napr = zamer->FindNapr(point, direction);
        if (!napr)
            return out;
        TPreobrParams request;
        request.Kind = 1;
        request.TargetType = stGarm;
        request.TargetUnits = euVelocity;
        std::unique_ptr<TDBLevel> h(napr->MakePreobr(request));
        if (!h)
            return out;
        h->LockData();
        for (int j = 1; j <= h->Header.PointCount; ++j)
            out.push_back({h->GetX(j), h->GetY(j)});
        h->UnlockData();
        return out;
    }
};

// The common two-shaft machine: point 1 on shaft 1, point 2 on shaft 2 (1500 and 3000 rpm);
// item 24 would swap the points, but item 20 equals item 23, so point p is measuring point p.
TItems TwoShaftItems()
{
    return {{3, sample::Real48Items({1500, 3000})}, {10, Word(2)},         {20, Word(2)}, {23, Word(2)},
            {24, Bytes({1, 2, 2, 1})},             {25, Bytes({1, 1, 2, 2})}, {201, Norm(4.5)}};
}

// Point 1: 25 Hz vertical, 50 Hz transverse; point 2: 1.5 line steps above 25 Hz vertical,
// 2.5 steps above 50 Hz transverse; the axial directions have no signal.
std::vector<sample::TChannelSignal> TwoShaftTraces()
{
    return {{1, Sine(25, 4), kDx, euVelocity},
            {2, Sine(50, 2), kDx, euVelocity},
            {4, Sine(25 + 1.5 * kStep, 3), kDx, euVelocity},
            {5, Sine(50 + 2.5 * kStep, 1), kDx, euVelocity}};
}

}  // namespace

TEST_F(InitFixture, LoadsThePassportTheSpectraAndTheCommonLines)
{
    TZamerDBLevel *zamer = Machine(TwoShaftItems(), 2, TwoShaftTraces());
    ASSERT_TRUE(zamer);
    const auto l11 = Lines(zamer, 1, 1), l12 = Lines(zamer, 1, 2), l21 = Lines(zamer, 2, 1), l22 = Lines(zamer, 2, 2);
    ASSERT_EQ(l11.size(), 1u);
    ASSERT_EQ(l12.size(), 1u);
    ASSERT_EQ(l21.size(), 1u);
    ASSERT_EQ(l22.size(), 1u);

    TAgregatDiag diag;
    ASSERT_TRUE(diag.Init(zamer, {25, 50, 0}));
    EXPECT_EQ(askedCount, 0);  // speeds given: no question
    EXPECT_EQ(diag.PointCount, 2);
    EXPECT_EQ(diag.ShaftCount, 2);
    EXPECT_TRUE(diag.PspFileName.endsWith("DIAG.PSP", Qt::CaseInsensitive));
    EXPECT_EQ(diag.PointNo[1], 1);
    EXPECT_EQ(diag.PointNo[2], 2);
    EXPECT_EQ(diag.PointShaft[2], 2);
    EXPECT_DOUBLE_EQ(diag.PointNorm[1], 4.5);
    EXPECT_EQ(diag.PointNorm[2], 0);
    EXPECT_EQ(diag.ShaftFreq[1], 25);
    EXPECT_EQ(diag.ShaftFreq[2], 50);
    EXPECT_DOUBLE_EQ(diag.FreqStep(1, 1), kStep);
    EXPECT_NEAR(diag.DirRms(1, 1), 4 / std::sqrt(2.0), 0.05);
    EXPECT_NEAR(diag.DirRms(2, 2), 1 / std::sqrt(2.0), 0.05);
    // No signal: nothing set.
    EXPECT_EQ(diag.DirRms(1, 3), 0);
    EXPECT_EQ(diag.BandWeight(1, 3), 0);
    EXPECT_EQ(diag.TotalWeight(1, 3), 0);
    EXPECT_EQ(diag.DirFlags(1, 1), 1);  // the spectrum carries phases

    // Lines 1.5 steps apart merge at their mean; 2.5 steps apart stay two.
    ASSERT_EQ(diag.LineCount, 3);
    EXPECT_DOUBLE_EQ(diag.LineFreq(1), (l21[0].first + l11[0].first) / 2);
    EXPECT_DOUBLE_EQ(diag.LineFreq(2), l12[0].first);
    EXPECT_DOUBLE_EQ(diag.LineFreq(3), l22[0].first);
    EXPECT_DOUBLE_EQ(diag.LineOrder(1, 2), l12[0].first / 25);
    EXPECT_DOUBLE_EQ(diag.LineOrder(2, 2), l12[0].first / 50);
    EXPECT_DOUBLE_EQ(diag.GetSpec(1, 1, 2, 1), l11[0].second);
    EXPECT_DOUBLE_EQ(diag.GetSpec(2, 1, 2, 1), l21[0].second);
    EXPECT_EQ(diag.GetSpec(2, 1, 2, 2), 0);
    EXPECT_DOUBLE_EQ(diag.GetSpec(2, 2, 2, 3), l22[0].second);
    EXPECT_EQ(diag.FreqToLine(1, 1, 25, 1), 1);
    EXPECT_EQ(diag.FreqToLine(1, 2, 50, 2), 2);
    // One line per spectrum: its weight is the line's area, all of it in the working band.
    for (auto [p, d] : {std::pair{1, 1}, {1, 2}, {2, 1}, {2, 2}}) {
        EXPECT_GT(diag.TotalWeight(p, d), 0) << p << d;
        EXPECT_DOUBLE_EQ(diag.BandWeight(p, d), diag.TotalWeight(p, d)) << p << d;
    }
    const double line = diag.FreqToLine(1, 1, 25, 1);
    EXPECT_DOUBLE_EQ(diag.GetSpec(1, 1, 4, int(line)), diag.TotalWeight(1, 1));
    EXPECT_DOUBLE_EQ(diag.MeanWeight, (diag.TotalWeight(1, 1) + diag.TotalWeight(1, 2) + diag.TotalWeight(2, 1) + diag.TotalWeight(2, 2)) / 4);
    EXPECT_EQ(diag.Results(1, 141), TDiagCell());
    EXPECT_EQ(diag.Flags(2, 200), 0);

    diag.Done();
    EXPECT_EQ(diag.PointCount, 0);
    EXPECT_EQ(diag.LineCount, 0);
    EXPECT_EQ(diag.GetSpec(1, 1, 1, 1), 0);
}

TEST_F(InitFixture, TheSpeedQuestionAndTheEstimates)
{
    TZamerDBLevel *zamer = Machine(TwoShaftItems(), 2, TwoShaftTraces());
    ASSERT_TRUE(zamer);
    const double x11 = Lines(zamer, 1, 1)[0].first, x12 = Lines(zamer, 1, 2)[0].first;

    // Cancelled: the estimates (means of the lines within a step of each speed) are kept; the
    // dialog showed the passport's speeds under the measurement's name.
    TAgregatDiag diag;
    ASSERT_TRUE(diag.Init(zamer, {0, 0, 0}));
    EXPECT_EQ(askedCount, 1);
    EXPECT_EQ(asked.value("Caption").toString(), zamer->GetLevelText(0));
    EXPECT_EQ(asked.value("ShaftCount").toInt(), 2);
    EXPECT_EQ(asked.value("Hz1").toDouble(), 25);
    EXPECT_EQ(asked.value("Hz2").toDouble(), 50);
    EXPECT_DOUBLE_EQ(diag.ShaftFreq[1], x11);
    EXPECT_DOUBLE_EQ(diag.ShaftFreq[2], x12);

    // Confirmed with a correction of shaft 1.
    answer = mrOk;
    answerFields = {{"Hz1", 24.0}};
    ASSERT_TRUE(diag.Init(zamer, {0, 0, 0}));
    EXPECT_EQ(diag.ShaftFreq[1], 24);
    EXPECT_EQ(diag.ShaftFreq[2], 50);
    EXPECT_DOUBLE_EQ(diag.LineOrder(1, 1), diag.LineFreq(1) / 24);

    // Speeds (25, 0, 0): shaft 2 keeps the measurement's or passport's speed, no question.
    askedCount = 0;
    ASSERT_TRUE(diag.Init(zamer, {25, 0, 0}));
    EXPECT_EQ(askedCount, 0);
    EXPECT_EQ(diag.ShaftFreq[1], 25);
    EXPECT_EQ(diag.ShaftFreq[2], 50);
}

TEST_F(InitFixture, WeightFloorsAndPointMapping)
{
    // Item 20 (3 measuring points) differs from item 23 (2 diagnosis points): item 24 maps
    // diagnosis point 1 to measuring point 3 and point 2 to measuring point 1. Measuring point 3
    // has a silent vertical channel (weights sum to 0) and a voltage transverse channel, which
    // gives no velocity harmonics.
    const TItems items = {{3, sample::Real48Items({1500})}, {20, Word(3)}, {23, Word(2)}, {24, Bytes({1, 3, 2, 1})}};
    TZamerDBLevel *zamer = Machine(items, 3,
                                   {{1, Sine(25, 4), kDx, euVelocity},
                                    {7, std::vector<double>(kSamples, 0.0), kDx, euVelocity},
                                    {8, Sine(25, 1), kDx, 16}});
    ASSERT_TRUE(zamer);
    TAgregatDiag diag;
    ASSERT_TRUE(diag.Init(zamer, {25, 0, 0}));
    EXPECT_EQ(diag.ShaftCount, 1);
    EXPECT_EQ(diag.PointNo[1], 3);
    EXPECT_EQ(diag.PointNo[2], 1);
    EXPECT_EQ(diag.PointShaft[1], 1);
    EXPECT_NEAR(diag.DirRms(2, 1), 4 / std::sqrt(2.0), 0.05);
    // A spectrum whose weights sum to exactly 0 counts 0.0001 in both sums, and
    // its RMS is 0; a signal without harmonics has 0.0001 as band weight and RMS, 0 in total.
    EXPECT_EQ(diag.TotalWeight(1, 1), 0.0001);
    EXPECT_EQ(diag.BandWeight(1, 1), 0.0001);
    EXPECT_EQ(diag.DirRms(1, 1), 0);
    EXPECT_EQ(diag.BandWeight(1, 2), 0.0001);
    EXPECT_EQ(diag.DirRms(1, 2), 0.0001);
    EXPECT_EQ(diag.TotalWeight(1, 2), 0);
    EXPECT_EQ(diag.BandWeight(1, 3), 0);  // no signal at all
}

TEST_F(InitFixture, DamagedPassportsFailOrStayInsideTheObject)
{
    const auto traces = TwoShaftTraces();
    struct Case {
        const char *name;
        TItems items;
        bool loads;
        const char *limit;  // what the user is told the passport declares too much of
    } cases[] = {
        {"20 diagnosis points", {{23, Word(20)}}, false, "Паспорт агрегата задает слишком много точек диагностики: 20 (не более 14)."},
        {"15 diagnosis points", {{23, Word(15)}}, false, "Паспорт агрегата задает слишком много точек диагностики: 15 (не более 14)."},
        {"10 shafts", {{10, Word(10)}, {23, Word(2)}}, false, "Паспорт агрегата задает слишком много валов: 10 (не более 9)."},
        {"no shaft", {{10, Word(0)}, {23, Word(2)}}, false, ""},
        {"no diagnosis point", {{10, Word(1)}}, false, ""},
        {"4 shafts with speeds given", {{10, Word(4)}, {23, Word(2)}}, false,
         "Паспорт агрегата задает слишком много валов для заданных скоростей вращения: 4 (не более 3)."},
        {"point 2 on shaft 7 of 2", {{10, Word(2)}, {23, Word(2)}, {25, Bytes({1, 1, 2, 7})}}, true, ""},
        {"a mechanism 1..255", {{23, Word(2)}, {30, Bytes({1, 255})}}, true, ""},
    };
    // The tree refuses a passport of more points or shafts than a machine has; the file can
    // still change on disk after the tree was read.
    auto damaged = [&](const TItems &items) {
        TZamerDBLevel *zamer = Machine({{23, Word(2)}}, 2, traces);
        if (zamer)
            WriteFile(fx.root + "/PSP/DIAG.PSP", PassportBytes(2, items));
        return zamer;
    };
    for (const Case &c : cases) {
        TZamerDBLevel *zamer = damaged(c.items);
        ASSERT_TRUE(zamer) << c.name;
        TAgregatDiag diag;
        EXPECT_EQ(diag.Init(zamer, {25, 50, 0}), c.loads) << c.name;
        EXPECT_EQ(diag.PointCount, c.loads ? 2 : 0) << c.name;
        EXPECT_EQ(diag.LimitError, QString::fromUtf8(c.limit)) << c.name;
        if (c.loads)
            EXPECT_TRUE(diag.Evaluate()) << c.name;
    }
    TZamerDBLevel *zamer = damaged({{10, Word(2)}, {23, Word(2)}, {25, Bytes({1, 1, 2, 7})}});
    TAgregatDiag diag;
    ASSERT_TRUE(diag.Init(zamer, {25, 50, 0}));
    EXPECT_EQ(diag.PointShaft[2], 0);  // on no shaft: no rule judges it

    // Every item from 30 to 255 present (each a pair 1..255), the rules of every code called.
    TItems all = {{10, Word(2)}, {23, Word(2)}};
    for (int id = 30; id <= 255; ++id)
        all.push_back({id, Bytes({1, 255, 2, 9, 255, 255})});
    zamer = damaged(all);
    ASSERT_TRUE(diag.Init(zamer, {25, 50, 0}));
    EXPECT_TRUE(diag.Evaluate());
}

TEST_F(InitFixture, TheMeasurementDeletedWhileItsSpectraAreMade)
{
    // The conversions let pending events run; one of them deletes the whole tree.
    TZamerDBLevel *zamer = Machine(TwoShaftItems(), 2, TwoShaftTraces());
    ASSERT_TRUE(zamer);
    int pumps = 0;
    SetEventPump([&] {
        if (++pumps == 1)
            root.reset();
    });
    TAgregatDiag diag;
    EXPECT_FALSE(diag.Init(zamer, {25, 50, 0}));
    SetEventPump({});
    EXPECT_GT(pumps, 0);
    EXPECT_FALSE(root);
    EXPECT_EQ(diag.PointCount, 0);
}

TEST_F(InitFixture, NoMachineOrNoPassport)
{
    TAgregatDiag diag;
    EXPECT_FALSE(diag.Init(nullptr, {}));
    WriteFile(fx.root + "/PSP/DIAG.PSP", QByteArray("not a passport"));
    fx.Agregat(fx.root + "/_ST1/_DIAG", QString::fromUtf8("Диаг"), "Diag", "DIAG.PSP", QString(), 0);
    sample::WriteMeasurement(fx.root + "/_ST1/_DIAG/M3240105.001", 6, 0, TwoShaftTraces(), EncodeDate(2024, 1, 5), 0, 0);
    TProgDBLevel r(QString::fromUtf8("Архив"), nullptr, fx.root);
    auto *st = Child<TStantionDBLevel>(&r, QString::fromUtf8("Станция 1"));
    auto *machine = st ? Child<TAgregatDBLevel>(st, QString::fromUtf8("Диаг")) : nullptr;
    if (machine && machine->Passport) {
        machine->EnsureChildren();
        auto *z = dynamic_cast<TZamerDBLevel *>(machine->Children->Objects(0));
        ASSERT_TRUE(z);
        EXPECT_FALSE(diag.Init(z, {25, 0, 0}));
        EXPECT_EQ(diag.PointCount, 0);
    }
}

TEST_F(InitFixture, RunZamerDiagPacksTheMatrixAndGivesTheSpeedsUsed)
{
    TZamerDBLevel *zamer = Machine(TwoShaftItems(), 2, TwoShaftTraces());
    ASSERT_TRUE(zamer);
    answer = mrOk;
    answerFields = {{"Hz1", 24.5}, {"Hz2", 49.0}};
    int points = -1, shafts = 0;
    std::array<double, 3> speeds{};
    std::unique_ptr<TDiagMatrix> m = RunZamerDiag(zamer, points, speeds, shafts);
    ASSERT_TRUE(m);
    EXPECT_EQ(points, 2);
    EXPECT_EQ(shafts, 2);
    EXPECT_EQ(speeds, (std::array<double, 3>{24.5, 49.0, 0}));
    EXPECT_EQ(m->Row(1, 107).V, 2);
    EXPECT_EQ(m->Row(1, 108).V, 14700);
    EXPECT_EQ(m->Row(2, 108).V, 29400);
    EXPECT_NEAR(m->Row(1, 110).V, 28, 1);  // 4 / sqrt 2 mm/s
    EXPECT_EQ(m->Row(1, 110).O, 0);

    // The passport gone while the user is asked: the evaluation cannot open it, so there is no
    // result rather than an all-clear one.
    SetDialogScript([&](TDialogRequest &r) {
        if (r.Name != QLatin1String(kShaftSpeedDlgName))
            return -1;
        QFile::remove(fx.root + "/PSP/DIAG.PSP");
        return int(mrOk);
    });
    speeds = {};
    EXPECT_FALSE(RunZamerDiag(zamer, points, speeds, shafts));
    EXPECT_EQ(points, 2);

    // No passport at all: nothing.
    EXPECT_FALSE(RunZamerDiag(zamer, points, speeds, shafts));
    EXPECT_EQ(points, 0);
}

namespace {

// Harmonic spectra made by the test in place of the conversion engine: per (point, direction) the
// line step, the header peak, RMS and flags, and the lines (frequency, amplitude, phase, area).
struct TMadeSpectrum {
    double Step = 0.5, Peak = 1, Rms = 1;
    std::uint8_t Flags = 1;
    std::vector<std::array<double, 4>> Lines;
};

struct MadeSpectraFixture : InitFixture {
    std::map<std::pair<int, int>, TMadeSpectrum> made;

    void SetUp() override
    {
        InitFixture::SetUp();
        RunPreobrHook = [this](TDBLevel *source, TDBLevel *target, TPreobrParams &request) {
            const auto it = made.find({source->GetPointNo(), source->GetDirNo()});
            if (request.TargetType != stGarm || it == made.end())
                return false;
            const TMadeSpectrum &m = it->second;
            target->Header.SignalType = stGarm;
            target->Header.Units = euVelocity;
            target->Header.DX = m.Step;
            target->Header.Peak = m.Peak;
            target->Header.Skz = m.Rms;
            target->Header.Flags = m.Flags;
            target->AllocData(int(m.Lines.size()));
            target->LockData();  // held until the loader releases the level
            for (std::size_t j = 0; j < m.Lines.size(); ++j)
                for (int v = 0; v < 4; ++v)
                    target->SetRaw(4 * int(j) + 1 + v, m.Lines[j][std::size_t(v)]);
            return true;
        };
    }
    void TearDown() override { InstallConversionEngine(); }

    TZamerDBLevel *OnePointMachine(double rpm = 1500)
    {
        return Machine({{3, sample::Real48Items({rpm})}, {23, Word(1)}}, 1,
                       {{1, Sine(25, 1), kDx, euVelocity}, {2, Sine(25, 1), kDx, euVelocity}, {3, Sine(25, 1), kDx, euVelocity}});
    }
};

}  // namespace

TEST_F(MadeSpectraFixture, MergedMeansThatPassANeighbourEndSorted)
{
    // Lines of the three directions merge into one sorted table. Vertical (step 1): a line at 10 Hz. Transverse (step 0.1): 10.5 Hz, beyond
    // 0.2 Hz of 10, joins the list behind it. Axial (step 1): 11.5 Hz lies within 2 Hz of the
    // first entry, which takes it and moves to 10.75, past 10.5. The table is then sorted, and
    // each line is put on the first common line within two of its own steps.
    made[{1, 1}] = {1, 2, 1, 1, {{10, 2, 0, 1}}};
    made[{1, 2}] = {0.1, 3, 1, 1, {{10.5, 3, 90, 1}}};
    made[{1, 3}] = {1, 4, 1, 1, {{11.5, 4, 180, 1}}};
    TZamerDBLevel *zamer = OnePointMachine();
    ASSERT_TRUE(zamer);
    TAgregatDiag diag;
    ASSERT_TRUE(diag.Init(zamer, {25, 0, 0}));
    ASSERT_EQ(diag.LineCount, 2);
    EXPECT_DOUBLE_EQ(diag.LineFreq(1), 10.5);
    EXPECT_DOUBLE_EQ(diag.LineFreq(2), 10.75);
    EXPECT_EQ(diag.GetSpec(1, 1, 2, 1), 2);
    EXPECT_EQ(diag.GetSpec(1, 2, 2, 1), 3);
    EXPECT_EQ(diag.GetSpec(1, 2, 3, 1), 90);
    EXPECT_EQ(diag.GetSpec(1, 3, 2, 1), 4);
    EXPECT_EQ(diag.GetSpec(1, 3, 2, 2), 0);
    for (double f : {10.0, 10.5, 10.75, 11.5, 12.4})
        for (int d = 1; d <= 3; ++d)
            EXPECT_EQ(diag.FreqToLine(1, d, f, 1), LiteralFreqToLine(diag, 1, d, f, 1)) << f << " " << d;
}

TEST_F(MadeSpectraFixture, WeightsBandAndSpeedEstimates)
{
    // Vertical: weights are the area times amplitude / peak: 2/4 x 3 at 25 Hz, 4/4 x 1 at
    // 300 Hz (inside the band up to 12 x 25 + 0.5), 1/4 x 2 at 5 Hz (below 25 - 0.5) and
    // 1/4 x 4 at 400 Hz are cut from the band. Transverse: a peak of 0 gives no weights.
    made[{1, 1}] = {0.5, 4, 2.5, 1, {{5, 1, 0, 2}, {24.7, 2, 0, 3}, {300, 4, 0, 1}, {400, 1, 0, 4}}};
    made[{1, 2}] = {0.5, 0, -1, 0, {{25.4, 1, 0, 7}, {25.6, 1, 0, 7}}};
    TZamerDBLevel *zamer = OnePointMachine();
    ASSERT_TRUE(zamer);
    TAgregatDiag diag;
    ASSERT_TRUE(diag.Init(zamer, {0, 0, 0}));  // the dialog is cancelled
    EXPECT_DOUBLE_EQ(diag.TotalWeight(1, 1), 0.5 + 1.5 + 1 + 1);
    EXPECT_DOUBLE_EQ(diag.BandWeight(1, 1), 1.5 + 1);
    EXPECT_EQ(diag.TotalWeight(1, 2), 0.0001);
    EXPECT_EQ(diag.BandWeight(1, 2), 0.0001);
    EXPECT_EQ(diag.DirRms(1, 1), 2.5);
    EXPECT_EQ(diag.DirRms(1, 2), 0);  // a header RMS that is not positive
    EXPECT_EQ(diag.DirFlags(1, 2), 0);
    EXPECT_EQ(diag.DirPeak(1, 1), 4);
    // The estimate: the lines within one step of 25 Hz (24.7 and 25.4, not 25.6).
    EXPECT_DOUBLE_EQ(diag.ShaftFreq[1], (24.7 + 25.4) / 2);
    const int n = diag.FreqToLine(1, 1, 300, 1);
    ASSERT_NE(n, 0);
    EXPECT_DOUBLE_EQ(diag.GetSpec(1, 1, 4, n), 1);
    EXPECT_DOUBLE_EQ(diag.MeanWeight, (4 + 0.0001) / 2);
}

TEST_F(MadeSpectraFixture, ABandWithoutLinesWeighsNothing)
{
    // Shaft 25 Hz. Vertical: every line outside the band, weights whose subtraction from their
    // sum leaves -1.1e-16 in floating point. Transverse: one line in the band of weight 0 beside
    // lines outside it. Neither band outweighs an absent line.
    made[{1, 1}] = {0.5, 1, 1, 1, {{5, 1, 0, 0.1}, {10, 1, 0, 0.7}, {400, 1, 0, 0.4}}};
    made[{1, 2}] = {0.5, 1, 1, 1, {{5, 1, 0, 0.1}, {10, 1, 0, 0.7}, {100, 0, 0, 1}, {400, 1, 0, 0.4}}};
    TZamerDBLevel *zamer = OnePointMachine();
    ASSERT_TRUE(zamer);
    TAgregatDiag diag;
    ASSERT_TRUE(diag.Init(zamer, {25, 0, 0}));
    for (int d : {1, 2}) {
        SCOPED_TRACE(d);
        EXPECT_DOUBLE_EQ(diag.TotalWeight(1, d), 1.2);
        EXPECT_GE(diag.BandWeight(1, d), 0);
        EXPECT_LT(diag.BandWeight(1, d), 1e-15);
        EXPECT_FALSE(diag.WeightShareAbove(1, d, 1, 0.4, 1));  // no line at the shaft speed
    }
    EXPECT_EQ(diag.BandWeight(1, 1), 0);
}

TEST_F(MadeSpectraFixture, AStandingFirstShaftKeepsOnlyLinesNearZero)
{
    made[{1, 1}] = {0.5, 1, 1, 1, {{0.8, 1, 0, 1}, {25, 1, 0, 1}}};
    TZamerDBLevel *zamer = OnePointMachine(0);
    ASSERT_TRUE(zamer);
    TAgregatDiag diag;
    ASSERT_TRUE(diag.Init(zamer, {0, 0, 0}));
    EXPECT_EQ(diag.ShaftFreq[1], 0);
    ASSERT_EQ(diag.LineCount, 2);
    EXPECT_EQ(diag.LineOrder(1, 2), 0);
    EXPECT_EQ(diag.GetSpec(1, 1, 2, 1), 1);  // 0.8 Hz lies within two steps of 0
    EXPECT_EQ(diag.GetSpec(1, 1, 2, 2), 0);
}
