// The 3-D shaft view's model: loading measurements written by the sample writers (the refusals
// with their messages, the bearing choice, the common length of uneven signals), the layout
// numbers along the shaft, the smoothing, the spline shaft line and the coupling ends.
#include "Shaft3DFixture.h"
#include "support/SampleArchiveFixture.h"

#include "core/Log.h"
#include "core/ProgramFunctions.h"
#include "core/Settings.h"
#include "signal/Preobr.h"
#include "signal/PreobrTable.h"

#include <spdlog/sinks/ostream_sink.h>
#include <QTemporaryDir>
#include <sstream>

using namespace shaft3d;
using shaft3dtest::TShaftArchive;
using shaft3dtest::TTrace;
using shaft3dtest::WriteTraces;

namespace {

class TLogCapture {
public:
    TLogCapture() : sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(text_))
    {
        sink_->set_pattern("%v");
        AddProgramLogSink(sink_);
    }
    ~TLogCapture() { RemoveProgramLogSink(sink_); }
    std::string Text() const { return text_.str(); }

private:
    std::ostringstream text_;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

struct TLoadCase {
    const char *Case;
    int Points;                      // measuring points of the measurement (3 channels each)
    std::vector<TTrace> Traces;      // what is recorded
    bool Shown;
    const char *Message;             // the one message told, or none
    std::vector<int> Bearings;       // the chosen bearing points when shown
};

class Shaft3DLoad : public TShaftArchive, public ::testing::WithParamInterface<TLoadCase> {};

TEST_P(Shaft3DLoad, MessagesAndBearingChoice)
{
    const TLoadCase &c = GetParam();
    TZamerDBLevel *zamer = Measurement(c.Points, c.Traces, std::min(c.Points, 14));
    ASSERT_NE(zamer, nullptr);
    TShaft3DModel m;
    EXPECT_EQ(m.LoadZamer(zamer, 653, 406), c.Shown);
    EXPECT_EQ(messages, c.Message ? QStringList{QString::fromUtf8(c.Message)} : QStringList{});
    if (!c.Shown)
        return;
    std::vector<int> bearings;
    for (int k = 1; k <= m.PodshCount; ++k)
        bearings.push_back(m.PodshPoint[std::size_t(k)]);
    EXPECT_EQ(bearings, c.Bearings);
    EXPECT_EQ(m.PodshPoint[5], 0);
}

std::vector<TTrace> Full(int points, int samples = 256)
{
    std::vector<TTrace> t;
    for (int p = 1; p <= points; ++p)
        for (int d = 1; d <= 2; ++d)
            t.push_back({p, d, samples, 10.0 * p + d});
    return t;
}

std::vector<TTrace> Without(std::vector<TTrace> t, int point, int direction)
{
    std::erase_if(t, [&](const TTrace &x) { return x.Point == point && x.Direction == direction; });
    return t;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Shaft3DLoad,
    ::testing::Values(
        TLoadCase{"OnePoint", 1, Full(1), false, "Недостаточно точек для визуализации", {}},
        TLoadCase{"OneQualifiedPoint", 3, Without(Without(Full(3), 2, 2), 3, 1), false, "Недостаточно точек с нужными параметрами", {}},
        TLoadCase{"TwoQualifiedOfFour", 4, Without(Without(Full(4), 1, 1), 3, 2), true, nullptr, {2, 4}},
        TLoadCase{"FiveQualifiedFourTaken", 5, Full(5), true, nullptr, {1, 2, 3, 4}},
        TLoadCase{"MoreThanTwentyPoints", 21, Full(2), false, "Замер не подходит для просмотра", {}},
        TLoadCase{"SignalLongerThan5000", 2, Full(2, 5001), false, "Замер не подходит для просмотра", {}},
        TLoadCase{"ZeroPeak", 2, {{1, 1, 256, 11}, {1, 2, 256, 12}, {2, 1, 256, 0}, {2, 2, 256, 22}}, false, "Замер не подходит для просмотра", {}},
        TLoadCase{"Exactly5000", 2, Full(2, 5000), true, nullptr, {1, 2}}),
    [](const auto &info) { return std::string(info.param.Case); });

TEST_F(TShaftArchive, APointWithoutADirectionIsListedMarkedAndNeverChosen)
{
    TShaft3DModel m;
    ASSERT_TRUE(m.LoadZamer(Measurement(4, Without(Full(4), 2, 1)), 653, 406));
    EXPECT_EQ(m.BindingItems(), (QStringList{"нет", "Точка 1", "!Точка 2", "Точка 3", "Точка 4"}));
    EXPECT_EQ(m.PodshCount, 3);
    EXPECT_EQ((std::array<int, 4>{m.PodshPoint[1], m.PodshPoint[2], m.PodshPoint[3], m.PodshPoint[4]}), (std::array<int, 4>{1, 3, 4, 0}));
    EXPECT_EQ(m.OkCount, 3);
}

TEST_F(TShaftArchive, AShorterHorizontalSignalGivesTheCommonLengthAndIsLogged)
{
    TLogCapture log;
    std::vector<TTrace> t = Full(2, 300);
    t[3].Samples = 200;  // point 2, direction 2
    TShaft3DModel m;
    ASSERT_TRUE(m.LoadZamer(Measurement(2, t), 653, 406));
    EXPECT_EQ(m.SampleCount, 200);
    for (int k = 1; k <= 2; ++k) {
        EXPECT_EQ(m.SigY[std::size_t(k)].size(), 200u);
        EXPECT_EQ(m.SigX[std::size_t(k)].size(), 200u);
    }
    EXPECT_NE(log.Text().find("common length"), std::string::npos) << log.Text();
    EXPECT_NEAR(m.Xh(2, 200), shaft3dtest::Value(2, 2, 200, 22), m.ScaleX[2]);
    EXPECT_NEAR(m.Yv(1, 200), shaft3dtest::Value(1, 1, 200, 11), m.ScaleY[1]);
}

TEST_F(TShaftArchive, SignalsAreCountsOfPeakOver15000AndTheLocksAreGiven)
{
    TShaft3DModel m;
    TZamerDBLevel *zamer = Measurement(2, Full(2, 128));
    ASSERT_TRUE(m.LoadZamer(zamer, 653, 406));
    EXPECT_TRUE(messages.isEmpty());
    // Point 2 vertical: amplitude 21 µm: 15000 counts at the peak.
    EXPECT_DOUBLE_EQ(m.ScaleY[2], zamer->FindNapr(2, 1)->Header.Peak / 15000);
    int peak = 0;
    for (std::int16_t s : m.SigY[2])
        peak = std::max(peak, std::abs(int(s)));
    EXPECT_NEAR(peak, 15000, 2);
    EXPECT_NEAR(m.Yv(2, 17), shaft3dtest::Value(2, 1, 17, 21.0), 21.0 / 15000);
    EXPECT_DOUBLE_EQ(m.Dt, shaft3dtest::Dx);
    EXPECT_EQ(m.SampleCount, 128);
    for (int p = 1; p <= 2; ++p)
        for (int d = 1; d <= 2; ++d)
            EXPECT_EQ(zamer->FindNapr(p, d)->LockCount, 0) << p << d;
    EXPECT_DOUBLE_EQ(m.DegPerSample, 360 * 20.0 * shaft3dtest::Dx);
}

TEST_F(TShaftArchive, VelocityIsLoadedThroughTheConversionEngine)
{
    const QString table = fx.dir.path() + "/PREOBR.INI";
    ASSERT_TRUE(QFile::copy(QDir::cleanPath(QStringLiteral(KELTOR_FIXTURES) + "/../../resources/ini/PREOBR.INI"), table));
    LoadPreobrTable(TIniFile(table));
    InstallConversionEngine();
    TShaft3DModel m;
    ASSERT_TRUE(m.LoadZamer(Measurement(2, Full(2, 1024)), 653, 406));
    const auto before = m.SigY[1];
    ASSERT_TRUE(m.ReloadSignals(2));
    EXPECT_EQ(m.Units, 2);
    EXPECT_EQ(m.SampleCount, 1024);
    // The derivative of a 50 Hz sine of 11 µm: 2 pi 50 x 11 µm/s = 3.46 mm/s at its peak.
    double peak = 0;
    for (int i = 100; i < 900; ++i)
        peak = std::max(peak, std::fabs(m.Yv(1, i)));
    EXPECT_NEAR(peak, 2 * M_PI * 50 * 11e-3, 0.2);
    EXPECT_NE(m.SigY[1], before);
}

TEST_F(TShaftArchive, AFailedReloadKeepsTheSignalsShown)
{
    TShaft3DModel m;
    ASSERT_TRUE(m.LoadZamer(Measurement(2, Full(2)), 653, 406));
    const auto kept = m.SigY[2];
    // No conversion engine and no transform table in this case: velocity cannot be had.
    RunPreobrHook = {};
    EXPECT_FALSE(m.ReloadSignals(2));
    EXPECT_EQ(m.Units, 1);
    EXPECT_EQ(m.SigY[2], kept);
}

TEST_F(TShaftArchive, ADamagedPassportKeepsItsUnitOutAndTheMeasurementAloneIsRefused)
{
    // The unit's passport cut short in its item table: the archive refuses the passport and
    // with it the unit; the measurement file opened by itself has no points to show.
    QByteArray psp = sample::BinaryPassport(QStringLiteral("Вал"), 4, {{3, sample::Real48Items({3000, 0, 0})}});
    const QString dir = fx.root + "/_ST1/_BROKEN";
    fixture::TArchiveFixture::Agregat(dir, QStringLiteral("Сломанный"), "Diag", "BROKEN.PSP", QString(), 0);
    const QString file = dir + "/M3240105.001";
    WriteTraces(file, 4, Full(4));
    for (int cut : {int(psp.size()) - 20001, 40, 7}) {
        fixture::WriteBytes(fx.root + "/PSP/BROKEN.PSP", psp.left(cut));
        auto root = std::make_unique<TProgDBLevel>(QStringLiteral("Архив"), nullptr, fx.root);
        auto *st = Child<TStantionDBLevel>(root.get(), QStringLiteral("Станция 1"));
        ASSERT_NE(st, nullptr);
        EXPECT_EQ(Child<TAgregatDBLevel>(st, QStringLiteral("Сломанный")), nullptr) << cut;
        TZamerDBLevel alone(nullptr, file);
        TShaft3DModel m;
        messages.clear();
        EXPECT_FALSE(m.LoadZamer(&alone, 653, 406));
        EXPECT_EQ(messages, QStringList{QStringLiteral("Недостаточно точек с нужными параметрами")}) << cut;
    }
}

TEST_F(TShaftArchive, APassportOfMorePointsThanRecordedShowsTheRecordedOnes)
{
    TShaft3DModel m;
    ASSERT_TRUE(m.LoadZamer(Measurement(3, Full(3), 14), 653, 406));
    EXPECT_EQ(m.PointCount, 3);
    EXPECT_EQ(m.PodshCount, 3);
}

// ---------------------------------------------------------------- layout

struct TLayoutCase {
    int Bearings;
    std::array<double, 3> Dist;
    int Width;
    std::vector<int> Z;  // bearings' z
    double Total;
    double Step;         // the cursor step after the distances were applied
};

class Shaft3DLayout : public TShaftArchive, public ::testing::WithParamInterface<TLayoutCase> {};

TEST_P(Shaft3DLayout, BearingPositionsSpansAndStep)
{
    const TLayoutCase &c = GetParam();
    TShaft3DModel m;
    ASSERT_TRUE(m.LoadZamer(Measurement(c.Bearings, Full(c.Bearings)), c.Width, 406));
    m.SetDistances(c.Dist[0], c.Dist[1], c.Dist[2]);
    std::vector<int> z;
    for (int k = 1; k <= m.PodshCount; ++k) {
        z.push_back(m.PodshZ(k));
        for (const TPoint3D &p : m.Base.PodshOct[std::size_t(k)])
            EXPECT_EQ(p.z, z.back());
        EXPECT_EQ(m.PodshCross[std::size_t(k)][2], (TPoint3D{0, 32, std::int16_t(z.back())}));
    }
    EXPECT_EQ(z, c.Z);
    EXPECT_DOUBLE_EQ(m.Total, c.Total);
    EXPECT_DOUBLE_EQ(m.Cursor, c.Total / 2);
    EXPECT_DOUBLE_EQ(m.CursorStep, c.Step);
    EXPECT_DOUBLE_EQ(m.W, c.Width - 70);
    EXPECT_EQ(m.Cx, Nint(c.Width / 2.0));
    EXPECT_EQ(m.Cy, 203);
    EXPECT_EQ(m.Axis[0].z, Nint(-m.W / 2));
    EXPECT_EQ(m.Axis[1].z, Nint(m.W) + Nint(-m.W / 2));
    EXPECT_EQ(m.Base.Tube[3][0], (TPoint3D{0, 0, std::int16_t(Nint(m.W / 2 - 24 * m.W / 24))}));
    EXPECT_EQ(m.Base.Tube[2][24], (TPoint3D{16, 0, std::int16_t(Nint(m.W / 2))}));
    EXPECT_EQ(m.SecFrame[0], (TPoint3D{160, 160, 0}));
    EXPECT_FALSE(m.MuftaOn);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Shaft3DLayout,
    ::testing::Values(
        // W = 583: -291.5 goes to -292 (halves to even); spans 194.33 -> 194, 194, 195.
        TLayoutCase{4, {1000, 1000, 1000}, 653, {-292, -98, 96, 291}, 3000, 1.0},
        TLayoutCase{3, {1000, 2000, 1000}, 653, {-292, -98, 291}, 3000, 1.0},
        TLayoutCase{2, {1000, 1000, 1000}, 653, {-292, 291}, 1000, 1.0},
        TLayoutCase{4, {100, 200, 200}, 653, {-292, -175, 58, 291}, 500, 0.1},
        TLayoutCase{4, {5000, 5000, 1000}, 870, {-400, -36, 328, 400}, 11000, 2.0},
        TLayoutCase{2, {50, 1, 1}, 653, {-292, 291}, 50, 0.1}),
    [](const auto &info) { return "Case" + std::to_string(info.index); });

TEST(Shaft3DDistances, EachAboveTheOtherTwoOver500AndNotZero)
{
    struct {
        double d1, d2, d3;
        bool ok;
    } cases[] = {{1000, 1000, 1, false}, {1000, 1000, 5, true}, {1000, 1000, 4, false}, {0, 1000, 1000, false},
                 {1000, 1000, 0, false}, {2, 1000, 3, false},   {0.01, 0.01, 0.01, true}, {9999.99, 9999.99, 40.01, true}};
    for (const auto &c : cases)
        EXPECT_EQ(TShaft3DModel::DistancesValid(c.d1, c.d2, c.d3), c.ok) << c.d1 << " " << c.d2 << " " << c.d3;
}

// ---------------------------------------------------------------- smoothing

TEST_F(TShaftArchive, SmoothingTable)
{
    TShaft3DModel m;
    ASSERT_TRUE(m.LoadZamer(Measurement(2, Full(2, 10)), 653, 406));
    const std::vector<std::int16_t> raw{10, 40, 0, 90, 30, 60, 0, 20, 100, 7};
    struct {
        int n;
        std::vector<std::int16_t> once, twice;
    } cases[] = {
        // N = 3, h = 2: samples 3..8 become the mean of themselves and their two neighbours.
        {3, {10, 40, 43, 40, 60, 30, 27, 40, 100, 7}, {10, 40, 41, 48, 43, 39, 32, 56, 100, 7}},
        // N = 2, h = 1: samples 2..9 the mean of themselves and the one before (halves to even).
        {2, {10, 25, 20, 45, 60, 45, 30, 10, 60, 7}, {10, 18, 22, 32, 52, 52, 38, 20, 35, 7}},
        // N = 5, h = 3: samples 4..7 over i-2..i+2.
        {5, {10, 40, 0, 44, 36, 40, 42, 20, 100, 7}, {10, 40, 0, 32, 32, 36, 48, 20, 100, 7}},
        // N = 4, h = 2: samples 3..8 over i-2..i+1.
        {4, {10, 40, 35, 40, 45, 45, 28, 45, 100, 7}, {10, 40, 31, 40, 41, 40, 41, 54, 100, 7}},
    };
    for (const auto &c : cases) {
        for (int k = 1; k <= 2; ++k) {
            m.SigY[std::size_t(k)] = raw;
            m.SigX[std::size_t(k)] = raw;
        }
        m.SmoothSignals(c.n);
        EXPECT_EQ(m.SigY[1], c.once) << c.n;
        EXPECT_EQ(m.SigX[2], c.once) << c.n;
        m.SmoothSignals(c.n);
        EXPECT_EQ(m.SigY[2], c.twice) << c.n;
    }
    // Loading again brings the unsmoothed signals back.
    const auto smoothed = m.SigY[1];
    ASSERT_TRUE(m.ReloadSignals(1));
    EXPECT_NE(m.SigY[1], smoothed);
}

// ---------------------------------------------------------------- the deflection

// A loaded model whose bearings carry the given values at sample 1 (scale 1: counts are units).
struct TSet {
    std::array<double, 4> Y, X;
};

void Put(TShaft3DModel &m, const TSet &s)
{
    for (int k = 1; k <= m.PodshCount; ++k) {
        m.ScaleY[std::size_t(k)] = m.ScaleX[std::size_t(k)] = 1;
        m.SigY[std::size_t(k)].assign(m.SigY[std::size_t(k)].size(), std::int16_t(s.Y[std::size_t(k - 1)]));
        m.SigX[std::size_t(k)].assign(m.SigX[std::size_t(k)].size(), std::int16_t(s.X[std::size_t(k - 1)]));
    }
}

TEST_F(TShaftArchive, TwoBearingsGiveAStraightShaftThatExtendsStraight)
{
    TShaft3DModel m;
    ASSERT_TRUE(m.LoadZamer(Measurement(2, Full(2)), 653, 406));
    m.Gain = 1;
    Put(m, {{100, -60, 0, 0}, {-40, 80, 0, 0}});
    m.CalcFrame(1);
    const double z1 = m.PodshZ(1), z2 = m.PodshZ(2);
    for (std::size_t t = 1; t <= 4; ++t)
        for (const TPoint3D &p : m.Current.Tube[t]) {
            const double f = (p.z - z1) / (z2 - z1);
            const TPoint3D &b = m.Base.Tube[t][std::size_t(&p - m.Current.Tube[t].data())];
            EXPECT_NEAR(p.y - b.y, 100 + f * (-160), 0.5 + 1e-9) << p.z;
            EXPECT_NEAR(p.x - b.x, -40 + f * 120, 0.5 + 1e-9) << p.z;
        }
    // Bearing octagons move by their own values; the section at mid-span by the mean.
    EXPECT_EQ(m.Current.PodshOct[1][0], (TPoint3D{-40, 116, m.Base.PodshOct[1][0].z}));
    EXPECT_EQ(m.Current.PodshOct[2][2], (TPoint3D{16 + 80, -60, m.Base.PodshOct[2][2].z}));
    const QPointF sec = m.SectionValue();
    EXPECT_NEAR(sec.y(), 20, 1e-9);
    EXPECT_NEAR(sec.x(), 20, 1e-9);
    EXPECT_EQ(m.Current.SecOct[0].y - m.Base.SecOct[0].y, Nint(100 + (Nint(m.Zs(m.Cursor)) - z1) / (z2 - z1) * -160));
}

TEST_F(TShaftArchive, EqualDisplacementsMoveTheShaftParallel)
{
    TShaft3DModel m;
    ASSERT_TRUE(m.LoadZamer(Measurement(4, Full(4)), 653, 406));
    m.Gain = 0.5;
    Put(m, {{30, 30, 30, 30}, {-12, -12, -12, -12}});
    m.CalcFrame(1);
    for (std::size_t t = 1; t <= 4; ++t)
        for (std::size_t j = 0; j < 25; ++j) {
            EXPECT_EQ(m.Current.Tube[t][j].y - m.Base.Tube[t][j].y, 15);
            EXPECT_EQ(m.Current.Tube[t][j].x - m.Base.Tube[t][j].x, -6);
        }
}

TEST_F(TShaftArchive, TheShaftLineIsTheNaturalSplineThroughTheBearings)
{
    TShaft3DModel m;
    ASSERT_TRUE(m.LoadZamer(Measurement(3, Full(3)), 653, 406));
    m.Gain = 1;
    Put(m, {{0, 100, 0, 0}, {0, 0, 0, 0}});
    m.CalcFrame(1);
    // Natural spline through (z1, 0), (z2, 100), (z3, 0) with equal halves: at the quarter
    // points 100 * (1 - (3/2) u^2 + (1/2) u^3) with u = 1/2 is 68.75.
    TSplineArray X{}, Y{}, D{};
    X[0] = m.PodshZ(1);
    X[1] = m.PodshZ(2);
    X[2] = m.PodshZ(3);
    Y[1] = 100;
    ASSERT_TRUE(CalcSpline(sbCurvatures, 3, X, 0, 0, Y, D));
    for (const TPoint3D &p : m.Current.Tube[3])
        EXPECT_EQ(p.y, Nint(SplineValue(3, X, Y, D, p.z))) << p.z;
    EXPECT_NEAR(SplineValue(3, X, Y, D, (X[0] + X[1]) / 2), 68.75, 0.5);
}

struct TCouplingCase {
    const char *Case;
    TSet Values;
    double Gap;
    double EndY1, EndY2;
};

class Shaft3DCoupling : public TShaftArchive, public ::testing::WithParamInterface<TCouplingCase> {};

TEST_P(Shaft3DCoupling, EndsFreeOrPulledToTheGap)
{
    const TCouplingCase &c = GetParam();
    TShaft3DModel m;
    ASSERT_TRUE(m.LoadZamer(Measurement(4, Full(4)), 653, 406));
    Put(m, c.Values);
    ASSERT_TRUE(m.MuftaAllowed());
    m.SetGap(c.Gap);
    m.MuftaOnAtCursor();
    EXPECT_DOUBLE_EQ(m.MuftaPos, 1500);
    EXPECT_DOUBLE_EQ(m.Cursor, 1499);
    m.CalcMuftaEnds(1);
    EXPECT_NEAR(m.MuftaEndY1, c.EndY1, 1e-9);
    EXPECT_NEAR(m.MuftaEndY2, c.EndY2, 1e-9);
    // Horizontal values are all zero here: both ends stay at 0.
    EXPECT_DOUBLE_EQ(m.MuftaEndX1, 0);
    EXPECT_DOUBLE_EQ(m.MuftaEndX2, 0);
}

// z = -292, -98, 96, 291 and zc = 583/3000 * 1500 - 291.5 = 0: line 1-2 through (-292, a),
// (-98, b) reaches zc at b + (b - a) * 98/194; line 3-4 at c - (d - c) * 96/195.
INSTANTIATE_TEST_SUITE_P(
    Cases, Shaft3DCoupling,
    ::testing::Values(
        // Lines that meet: every gap leaves the ends where the lines arrive.
        TCouplingCase{"Aligned", {{0, 0, 0, 0}, {}}, 0.01, 0, 0},
        // Bearings 1, 2 at 0 and 3, 4 at 100: e1 = 0, e2 = 100, offset 100 µm. Gap 1 mm allows
        // 707 µm: both free.
        TCouplingCase{"WideGapFree", {{0, 0, 100, 100}, {}}, 1.0, 0, 100},
        // Gap 0.05 mm allows 35.355 µm: the excess 64.645 shared by |zc - z2| : |z3 - z2| =
        // 98 : 194 -> s = 32.655, r = 31.990; e1 < e2, so end 1 rises by s and end 2 falls by r.
        TCouplingCase{"NarrowGapPulled",
                      {{0, 0, 100, 100}, {}},
                      0.05,
                      (100 - 50 / 1.4142135623730951) * 98 / 194,
                      100 - (100 - 50 / 1.4142135623730951) * (1 - 98.0 / 194)},
        // Sloped lines: 1-2 from 0 to 97 reaches 97 + 97 * 98/194 = 146; 3-4 from 40 to 0 reaches
        // 40 + 96/195 * 40; the offset lies within the 5 mm gap.
        TCouplingCase{"SlopedLinesFree",
                      {{0, 97, 40, 0}, {}},
                      5.0,
                      97 + 97 * 98.0 / 194,
                      40 + (0 - 96.0) / (96 - 291) * (40 - 0)}),
    [](const auto &info) { return std::string(info.param.Case); });

TEST_F(TShaftArchive, PulledEndsLieExactlyTheGapApart)
{
    TShaft3DModel m;
    ASSERT_TRUE(m.LoadZamer(Measurement(4, Full(4)), 653, 406));
    Put(m, {{-50, 20, 300, 120}, {10, -90, 40, 70}});
    m.SetGap(0.02);
    m.MuftaOnAtCursor();
    m.CalcMuftaEnds(1);
    EXPECT_NEAR(std::fabs(m.MuftaEndY1 - m.MuftaEndY2), 20 / 1.4142135623730951, 1e-9);
    EXPECT_NEAR(std::fabs(m.MuftaEndX1 - m.MuftaEndX2), 20 / 1.4142135623730951, 1e-9);
    // The rotors end at the coupling faces, each half bent through its own bearings.
    m.Gain = 1;
    m.CalcFrame(1);
    EXPECT_EQ(m.Base.Rotor1[1][11].z, Nint(m.Zs(1500)));
    EXPECT_EQ(m.Base.Rotor2[1][11].z, m.PodshZ(4));
    EXPECT_EQ(m.Base.Rotor1[3][0].z, Nint(-m.W / 2));
    EXPECT_EQ(m.Current.MuftaFace[1][4].y - m.Base.MuftaFace[1][4].y, Nint(m.MuftaEndY1));
    EXPECT_EQ(m.Current.MuftaFace[2][4].y - m.Base.MuftaFace[2][4].y, Nint(m.MuftaEndY2));
    EXPECT_EQ(m.Current.MuftaFace[2][0].x - m.Base.MuftaFace[2][0].x, Nint(m.MuftaEndX2));
    // The section left of the coupling follows half 1's spline through bearings 1, 2 and its end.
    const QPointF s = m.SectionValue();
    TShaftSpline h1({0, 1000, 1500}, {-50, 20, m.MuftaEndY1});
    EXPECT_NEAR(s.y(), h1(1499), 1e-9);
    // The scale of the coupling box: 45 pixels for the largest end over the record.
    m.CalcMuftaScale();
    EXPECT_NEAR(m.MuftaScale, 45 / std::max({std::fabs(m.MuftaEndY1), std::fabs(m.MuftaEndY2), std::fabs(m.MuftaEndX1), std::fabs(m.MuftaEndX2)}),
                1e-9);
}

TEST_F(TShaftArchive, ACouplingNeedsFourBearingsAndTheCursorBetweenTheMiddleOnes)
{
    TShaft3DModel m3;
    ASSERT_TRUE(m3.LoadZamer(Measurement(3, Full(3)), 653, 406));
    for (double c : {500.0, 1000.5, 1500.0, 2500.0}) {
        m3.Cursor = c;
        EXPECT_FALSE(m3.MuftaAllowed()) << c;
    }
    TShaft3DModel m;
    ASSERT_TRUE(m.LoadZamer(Measurement(4, Full(4)), 653, 406));
    struct {
        double cursor;
        bool ok;
    } cases[] = {{1500, true}, {1000, false}, {1000.01, true}, {2000, false}, {1999.9, true}, {900, false}};
    for (const auto &c : cases) {
        m.Cursor = c.cursor;
        EXPECT_EQ(m.MuftaAllowed(), c.ok) << c.cursor;
    }
    // Zero ends all through the record: both circles stay in the centre.
    m.Cursor = 1500;
    Put(m, {{0, 0, 0, 0}, {0, 0, 0, 0}});
    m.MuftaOnAtCursor();
    EXPECT_DOUBLE_EQ(m.MuftaScale, 0);
}

}  // namespace

namespace {

// Every measurement of the sample archive of a first start can be viewed: the units of four
// points with four bearings, the network pump of two named points with two.
TEST(Shaft3DSample, EveryMeasurementOfTheSampleArchiveIsShown)
{
    TSampleProgram sample;
    ASSERT_TRUE(sample.Open(true));
    QStringList messages;
    SetDialogScript([&](TDialogRequest &r) {
        messages << r.Fields.value(QStringLiteral("Message")).toString();
        return int(mrOk);
    });
    {
        TProgDBLevel root(QStringLiteral("Архив"), nullptr, sample.Archive());
        std::vector<TZamerDBLevel *> all;
        CollectMeasurements(&root, all);
        // the sample's 13 measurements, the feed pump's long record and the smoke exhauster's run-up
        ASSERT_EQ(all.size(), 15u);
        for (TZamerDBLevel *z : all) {
            // The view shows records of up to 5000 samples: the feed pump's long record for its
            // bearings and the smoke exhauster's run-up (16384 each) are not for it.
            if (z->ZamerParams.Samples > 5000)
                continue;
            TShaft3DModel m;
            ASSERT_TRUE(m.LoadZamer(z, 653, 406)) << z->DiskPath().toStdString();
            EXPECT_EQ(m.PodshCount, z->DiskPath().contains("_SN3") ? 2 : 4) << z->DiskPath().toStdString();
            EXPECT_EQ(m.SampleCount, 4096);
            // Displacements of a real machine: some µm to a millimetre.
            double peak = 0;
            for (int i = 1; i <= m.SampleCount; ++i)
                peak = std::max(peak, std::fabs(m.Yv(1, i)));
            EXPECT_GT(peak, 1.0);
            EXPECT_LT(peak, 2000.0);
        }
    }
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    SetDialogScript({});
    RunPreobrHook = {};
}

}  // namespace
