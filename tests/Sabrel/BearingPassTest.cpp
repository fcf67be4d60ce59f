#include "Sabrel/BearingCatalogue.h"
#include "Sabrel/BearingPass.h"
#include "Sabrel/DiagVars.h"
#include "platform/DialogSeam.h"
#include "signal/Ogib.h"

#include <QDir>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <vector>

namespace {

constexpr double kPi = std::numbers::pi;

// A fresh work record in a settings folder of its own, gone with the fixture.
struct PassFixture : ::testing::Test {
    QTemporaryDir tmp;
    void SetUp() override
    {
        QDir(tmp.path()).mkdir("INI");
        TSabrelVars::SetSabrelBaseDir(tmp.path());
        DiagVars = std::make_unique<TACPVars>();
        DiagResult = {};
    }
    void TearDown() override
    {
        DiagVars.reset();
        SearchBearingDefectsEntry = nullptr;
        TSabrelVars::SetSabrelBaseDir(QStringLiteral("."));
    }
};

std::vector<double> Sine(int n, double fs, double f, double amplitude)
{
    std::vector<double> x(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        x[size_t(i)] = amplitude * std::sin(2 * kPi * f * i / fs);
    return x;
}

// The envelope dialog answered OK with the band it was offered, recording what it was offered.
void AcceptEnvelopeDialog(QVariantMap *offered = nullptr, bool autoBand = false)
{
    SetDialogScript([offered, autoBand](TDialogRequest &r) {
        if (r.Name != "OgibDlg")
            return -1;
        if (offered)
            *offered = r.Fields;
        r.Fields["cbPolosa"] = r.Fields.value("Polosa");
        r.Fields["cbMinFrec"] = QString::number(r.Fields.value("MinFreq").toInt());
        r.Fields["cbSposob"] = r.Fields.value("Sposob");
        r.Fields["meMaxFrecOgib"] = 500;
        r.Fields["chbAuto"] = autoBand;
        return int(mrOk);
    });
}

TWorkBlock Work(std::vector<double> radial, std::vector<double> axial, double fs)
{
    TWorkBlock w;
    w.AllX = std::int32_t(radial.size());
    w.dX = 1 / fs;
    w.SigR = std::make_shared<TSampleBlock>(std::move(radial));
    w.SigO = std::make_shared<TSampleBlock>(std::move(axial));
    return w;
}

}  // namespace

TEST(BearingPassBand, DefaultLowEdgeFollowsTheSamplingRate)
{
    struct Case {
        double fs;
        const char *start;
    } cases[] = {
        {25600, "2245"},  // 2828 is the first edge at most 10000 Hz, the next lower one is taken
        {2560, " 707"},   // 891 fits under 1000 Hz, 793 is a half-octave edge and skipped
        {51200, "2245"},  // the search starts at 2828: every fast rate stops there
        {1000, " 281"},   // 354 fits under 391 Hz
        {400, ""},        // none fits: nothing lies below the lowest edge
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fs);
        EXPECT_EQ(DefaultEnvBandStart(1 / c.fs), QString::fromLatin1(c.start));
    }
}

TEST_F(PassFixture, ExcessOverNoise)
{
    // Without a 0 dB reference the lines stay in dB; a fixed noise level of 10 dB.
    DiagVars->DiagSettings.NulDb_M_C2 = 0;
    DiagVars->DiagSettings.FonDb = 10;
    std::vector<double> s = {10, 30, 5, 13};
    ASSERT_TRUE(SpectrumToExcess(s.data(), 4));
    EXPECT_DOUBLE_EQ(s[0], 0);
    EXPECT_NEAR(s[1], std::sqrt(99.0), 1e-9);
    EXPECT_DOUBLE_EQ(s[2], 0);
    EXPECT_NEAR(s[3], std::sqrt(std::pow(10.0, 0.3) - 1), 1e-9);

    // With the reference, amplitudes become dB first: 100 x reference is 40 dB.
    DiagVars->DiagSettings.NulDb_M_C2 = 0.5;
    DiagVars->DiagSettings.FonDb = 20;
    std::vector<double> a = {50, 5};
    ASSERT_TRUE(SpectrumToExcess(a.data(), 2));
    EXPECT_NEAR(a[0], std::sqrt(99.0), 1e-9);
    EXPECT_DOUBLE_EQ(a[1], 0);
}

TEST_F(PassFixture, NoiseLevelLeavesThirtyTwoPeaksAbove)
{
    // 100 isolated peaks of heights 1..100: 32 stand above a level between 68 and 69.
    std::vector<double> s(202, 0.0);
    for (int k = 0; k < 100; ++k)
        s[size_t(2 * k + 1)] = k + 1;
    const double level = FindNoiseLevel(s.data(), std::int32_t(s.size()));
    EXPECT_GT(level, 68);
    EXPECT_LT(level, 69);

    DiagVars->DiagSettings.FonDb = 7;
    EXPECT_DOUBLE_EQ(FindNoiseLevel(s.data(), std::int32_t(s.size())), 7);
}

TEST_F(PassFixture, NoiseLevelWithFewPeaksEndsJustAboveTheSmallestLine)
{
    struct Case {
        const char *name;
        double base;
    } cases[] = {{"small values", 3.0}, {"values too large for the 1e-7 end condition", 1e12}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> s(64, c.base);
        for (int k = 0; k < 5; ++k)
            s[size_t(10 * k + 5)] = c.base * 2 + k;
        const double level = FindNoiseLevel(s.data(), std::int32_t(s.size()));
        EXPECT_GE(level, c.base);
        EXPECT_LE(level - c.base, std::max(1e-6, c.base * 1e-12));
    }
}

TEST(BearingPassPeak, PeakNearTheCentre)
{
    const std::vector<double> s = {0, 5, 0, 2, 7, 3, 7, 1, 0, 9, 0};
    struct Case {
        int centre, width;
        double value;
        int index;
    } cases[] = {
        {4, 2, 7, 4},   // two equal peaks at 4 and 6: the first wins
        {5, 0, 7, 4},   // width 0 counts as 1
        {8, 1, 9, 9},
        {2, 1, 5, 1},
        {10, 3, 9, 9},  // the last line is never a candidate, 9 is
        {2, -1, 0, 2},  // a negative width finds nothing; the index stays the centre
        {7, 0, 7, 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.centre << " " << c.width);
        EXPECT_DOUBLE_EQ(FindPeakNear(s.data(), c.centre, std::int16_t(c.width), std::int32_t(s.size())), c.value);
        EXPECT_EQ(PeakIndex, c.index);
    }
    const std::vector<double> flat(8, 1.0);
    EXPECT_DOUBLE_EQ(FindPeakNear(flat.data(), 4, 3, 8), 0);
    EXPECT_EQ(PeakIndex, 4);
}

TEST_F(PassFixture, EnvelopeSpectrumPeaksAtTheModulationFrequency)
{
    // A 3 kHz carrier modulated at 100 Hz, band one octave from 2245 Hz.
    const double fs = 25600, fm = 100;
    const int n = 8192;
    std::vector<double> x(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double t = i / fs;
        x[size_t(i)] = (1 + 0.8 * std::sin(2 * kPi * fm * t)) * std::sin(2 * kPi * 3000 * t);
    }
    DiagVars->Env.MinFreq = "2245";
    DiagVars->Env.Polosa = 0;
    std::vector<double> y(size_t(n), 0.0);
    std::int32_t count = n;
    double step = 1 / fs;
    ASSERT_TRUE(EnvelopeSpectrum(x.data(), y.data(), count, 1, step));
    EXPECT_EQ(count, std::lrint(n / 2.56));
    EXPECT_DOUBLE_EQ(step, fs / n);
    int best = 1;
    for (int i = 2; i < count; ++i)
        if (y[size_t(i)] > y[size_t(best)])
            best = i;
    EXPECT_NEAR(best * step, fm, step);

    DiagVars->Env.MinFreq = "abc";
    count = n;
    step = 1 / fs;
    EXPECT_FALSE(EnvelopeSpectrum(x.data(), y.data(), count, 1, step));
}

TEST_F(PassFixture, PassMeasuresLevelsAndMergesIntoSlotZero)
{
    // Radial: 1000 Hz of amplitude 2 (RMS 1.414, far above the 0.4 floor); axial: all zeros.
    const double fs = 25600;
    QVariantMap offered;
    AcceptEnvelopeDialog(&offered);
    int searches = 0;
    std::array<std::uint8_t, 3> flagsSeen{};
    SearchBearingDefectsEntry = [&](const TDefectSearchInput &in) {
        ++searches;
        flagsSeen = DirFlags;
        EXPECT_EQ(in.LineCount, std::lrint(8192 / 2.56));
        EXPECT_DOUBLE_EQ(in.Df, fs / 8192);
        (*in.Result)[0].Defect[3] = 0.25;
    };
    TWorkBlock w = Work(Sine(8192, fs, 1000, 2), std::vector<double>(8192, 0.0), fs);
    ASSERT_TRUE(RunBearingDiagPass(w, DiagResult));

    EXPECT_EQ(offered.value("MinFreq").toInt(), 2245);
    EXPECT_EQ(offered.value("Polosa").toInt(), 2);
    EXPECT_EQ(offered.value("Sposob").toInt(), 3);

    const double accDb = 20 * std::log10(std::sqrt(2.0) / 0.0003);
    const double velDb = 20 * std::log10(std::sqrt(2.0) / (2 * kPi * 1000) / 5e-8);
    const TBearingDiagResult &r0 = DiagResult[0];
    EXPECT_EQ(r0.Band[0] & 0xFF, std::lrint(accDb));
    EXPECT_EQ(r0.Band[0] >> 8, std::lrint(velDb));
    EXPECT_EQ(r0.Band[3], 0);  // nothing between 1800 and 10000 Hz
    EXPECT_EQ(r0.Band[2] & 0xFF, std::lrint(accDb));
    // A pure sine has kurtosis excess -1.5.
    EXPECT_NEAR(r0.Kurtosis, -150, 1);
    // The axial signal was searched for nothing: only the radial search ran, its degree kept.
    EXPECT_EQ(searches, 1);
    EXPECT_EQ(flagsSeen, (std::array<std::uint8_t, 3>{1, 0, 0}));
    EXPECT_DOUBLE_EQ(r0.Defect[3], 0.25);
    EXPECT_TRUE(WeakSignal);
    // Slot 1 holds the axial values: all zero; the merged VRms is slot 1's.
    EXPECT_EQ(DiagResult[1].Kurtosis, 0);
    EXPECT_EQ(DiagResult[1].Band, (std::array<std::uint16_t, 4>{0, 0, 0, 0}));
    EXPECT_DOUBLE_EQ(r0.VRms, DiagResult[1].VRms);
    EXPECT_DOUBLE_EQ(r0.VRms, 0);
    // The automatic band leaves the low edge "0".
    AcceptEnvelopeDialog(nullptr, true);
    TWorkBlock w2 = Work(Sine(8192, fs, 1000, 2), Sine(8192, fs, 1000, 2), fs);
    ASSERT_TRUE(RunBearingDiagPass(w2, DiagResult));
    EXPECT_EQ(DiagVars->Env.MinFreq, "0");
    EXPECT_EQ(searches, 3);
}

TEST_F(PassFixture, TransformedLengthSetsSpacingAndScale)
{
    // 5000 samples: 4096 are transformed, and the line spacing, the line count and the amplitude
    // scale must follow 4096 (1000 Hz lies on a line of 6.25 Hz).
    const double fs = 25600;
    AcceptEnvelopeDialog();
    double dfSeen = 0;
    SearchBearingDefectsEntry = [&](const TDefectSearchInput &in) { dfSeen = in.Df; };
    TWorkBlock w = Work(Sine(5000, fs, 1000, 2), Sine(5000, fs, 1000, 2), fs);
    ASSERT_TRUE(RunBearingDiagPass(w, DiagResult));
    EXPECT_DOUBLE_EQ(dfSeen, 6.25);
    EXPECT_EQ(DiagResult[0].Band[0] & 0xFF, std::lrint(20 * std::log10(std::sqrt(2.0) / 0.0003)));
    const double vrms = std::sqrt(2.0) / (2 * kPi * 1000);
    EXPECT_NEAR(DiagResult[0].VRms, vrms, vrms * 1e-6);
}

TEST_F(PassFixture, CancelledParametersWriteNothing)
{
    DiagResult[0].Kurtosis = 77;
    SetDialogScript([](TDialogRequest &) { return int(mrCancel); });
    TWorkBlock w = Work(Sine(4096, 25600, 1000, 2), Sine(4096, 25600, 1000, 2), 25600);
    EXPECT_FALSE(RunBearingDiagPass(w, DiagResult));
    EXPECT_EQ(DiagResult[0].Kurtosis, 77);
}

TEST_F(PassFixture, BadEnvelopeBandAsksAgainWithTheMessage)
{
    QStringList messages;
    int asked = 0;
    SetDialogScript([&](TDialogRequest &r) {
        if (r.Name == "MsgDlg") {
            messages << r.Fields.value("Message").toString();
            return int(mrOk);
        }
        if (r.Name != "OgibDlg")
            return -1;
        // First a usable band; on the retry question the user gives up.
        if (++asked > 1)
            return int(mrCancel);
        r.Fields["cbPolosa"] = 0;
        r.Fields["cbMinFrec"] = "x12";
        r.Fields["cbSposob"] = 3;
        r.Fields["meMaxFrecOgib"] = 500;
        r.Fields["chbAuto"] = false;
        return int(mrOk);
    });
    TWorkBlock w = Work(Sine(4096, 25600, 1000, 2), Sine(4096, 25600, 1000, 2), 25600);
    EXPECT_FALSE(RunBearingDiagPass(w, DiagResult));
    EXPECT_EQ(asked, 2);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0], QStringLiteral("Параметры построения огибающей не соответствуют данному сигналу !\n\rИзмените параметры огибающей !"));
}

TEST_F(PassFixture, SecondPassStartedMeanwhileIsRefused)
{
    bool nested = true;
    TWorkBlock w = Work(Sine(4096, 25600, 1000, 2), Sine(4096, 25600, 1000, 2), 25600);
    SetDialogScript([&](TDialogRequest &r) {
        if (r.Name != "OgibDlg")
            return -1;
        // While the first pass waits, a second one is started (as pumped messages could).
        std::array<TBearingDiagResult, 2> other{};
        TWorkBlock w2 = w;
        nested = RunBearingDiagPass(w2, other);
        r.Fields["cbPolosa"] = 2;
        r.Fields["cbMinFrec"] = "2245";
        r.Fields["cbSposob"] = 3;
        r.Fields["meMaxFrecOgib"] = 500;
        r.Fields["chbAuto"] = true;
        return int(mrOk);
    });
    EXPECT_TRUE(RunBearingDiagPass(w, DiagResult));
    EXPECT_FALSE(nested);
    EXPECT_FALSE(BearingDiagPassRunning());
}

TEST_F(PassFixture, ProgressFillsTheGaugeOverBothSignals)
{
    struct Gauge : TDiagGauge {
        std::vector<int> seen;
        int Progress() const override { return seen.empty() ? 0 : seen.back(); }
        void SetProgress(int p) override { seen.push_back(p); }
    } gauge;
    AcceptEnvelopeDialog(nullptr, true);
    TWorkBlock w = Work(Sine(4096, 25600, 1000, 2), Sine(4096, 25600, 3000, 2), 25600);
    DiagProgress = 0;
    DiagGauge = &gauge;
    {
        TDiagProgressScope scope;
        ASSERT_TRUE(RunBearingDiagPass(w, DiagResult));
    }
    DiagGauge = nullptr;
    EXPECT_NEAR(DiagProgress, 100, 1e-6);
    ASSERT_FALSE(gauge.seen.empty());
    EXPECT_EQ(gauge.seen.back(), 100);
    EXPECT_TRUE(std::is_sorted(gauge.seen.begin(), gauge.seen.end()));
    EXPECT_EQ(BearingFftProgress, nullptr);

    // One transform alone adds 10.
    DiagProgress = 0;
    std::vector<double> re(1024, 1.0), im(1024, 0.0);
    {
        TDiagProgressScope scope;
        BearingFft(re.data(), im.data(), 1024, 10);
    }
    EXPECT_NEAR(DiagProgress, 10, 1e-9);
}
