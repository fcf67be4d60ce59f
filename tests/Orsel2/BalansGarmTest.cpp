// Harmonics of balancing directions and harmonics typed in by hand: the orders found in time
// signals, spectra and harmonic sets, recomputed in other units; typed harmonics written as a
// measurement that the run loading reads back and the balancing calculation takes as its runs;
// a file that cannot be made leaves the archive as it was.
#include "BalansTestData.h"
#include "Orsel2/BalansCalc.h"
#include "Orsel2/BalansData.h"
#include "Orsel2/BalansFiles.h"
#include "Orsel2/BalansGarm.h"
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
#include "signal/PreobrTestSupport.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QFile>
#include <cmath>
#include <functional>
#include <unistd.h>
#include <complex>
#include <gtest/gtest.h>

using namespace baltest;
using preobrtest::AngleDiff;

namespace {

// All signals here turn at this speed unless a test passes another. 25 Hz is 1500 rpm, the figure
// the saved measurement is checked for.
constexpr double kF = 25;  // Hz

// A sum of harmonics A sin(k w t - phase) of f, n samples at dx.
std::unique_ptr<TDBLevel> Harmonics(int n, double dx, std::int32_t units, const std::vector<std::tuple<int, double, double>> &h, double f = kF)
{
    return preobrtest::TimeSignal(n, dx, units, [&](double t) {
        double y = 0;
        // The phase is subtracted, so a phase of 30 degrees delays the sine by 30 degrees. The
        // expected phases in the tests rest on this sign.
        for (const auto &[k, a, p] : h)
            y += a * std::sin(2 * M_PI * k * f * t - p * M_PI / 180);
        return y;
    });
}

// A harmonic set of (frequency, amplitude, phase) entries with the x step dx.
std::unique_ptr<TDBLevel> GarmSet(std::int32_t units, double dx, const std::vector<std::tuple<double, double, double>> &lines)
{
    auto level = std::make_unique<TDBLevel>(nullptr);
    TSignalHeader &h = level->Header;
    h.SignalType = stGarm;
    h.Units = units;
    h.DX = dx;
    h.PointCount = int(lines.size());
    // The buffer is sized from PointCount, so the header is filled first; the entries are then
    // written between LockBuffer and UnlockBuffer.
    level->AllocData(h.PointCount);
    level->LockBuffer();
    for (int i = 1; i <= h.PointCount; ++i) {
        // The level counts its points from 1 and the vector from 0.
        const auto &[x, a, p] = lines[std::size_t(i - 1)];
        level->SetX(i, x);
        level->SetY(i, a);
        level->SetPhase(i, p);
    }
    level->UnlockBuffer();
    return level;
}

class BalansGarmView : public ::testing::Test {
protected:
    // One test puts a much smaller transform table in place. Loading the standard one before each
    // test keeps that from reaching the next.
    void SetUp() override { preobrtest::LoadStandardTable(); }
};

}  // namespace

TEST(BalansGarmCount, ATimeSignalHoldsAsManyHarmonicsAsItsLengthAndBandGive)
{
    struct Case {
        int points;
        double revolutions;  // f times the last x
        int harmonics;
    };
    // 2048 points over 12.3 revolutions: 13, 2048 / 2.56 / 13 = 61, at most 10.
    for (const Case &c : {Case{2048, 12.3, 10}, Case{2048, 100, 7}, Case{256, 50, 1}, Case{256, 99.6, 0}, Case{100, 0.2, 10}}) {
        // The length goes in as seconds, so the revolutions are divided by kF. For 100 revolutions
        // 2048 / 2.56 = 800 over 101 is cut to 7; for 50, 100 / 51 gives 1; at 99.6 no whole order
        // is left. A record of only 0.2 revolutions still gets the full 10.
        EXPECT_EQ(TimeSignalGarmCount(c.points, c.revolutions / kF, kF), c.harmonics) << c.points << " " << c.revolutions;
    }
    // Zero frequency means zero revolutions, which by the rule of the 0.2 case would reach the
    // limit of 10, so it has to be a case of its own.
    EXPECT_EQ(TimeSignalGarmCount(2048, 1, 0), 0) << "no rotation frequency, no harmonics";
}

TEST_F(BalansGarmView, TheHarmonicsOfATimeSignalComeBackWithThePhaseOffsetOfItsChannel)
{
    // 2048 samples at 2560 Hz: 20 revolutions of 25 Hz, harmonics 1..10 within the band.
    auto source = Harmonics(2048, 1.0 / 2560, euAcceleration, {{1, 2.0, 30}, {2, 0.7, 200}, {3, 0.25, 315}});
    // The offset is added to the phase of each harmonic: 30 degrees in the signal is expected as
    // 40, 200 as 210, 315 as 325.
    source->Header.PhaseOffsetA = 10;
    TDBLevel copy(nullptr);
    ASSERT_TRUE(ConvertGarmChannel(source.get(), &copy, euAcceleration));
    TGarmArray freq{};
    const TGarmLine line = CalcChannelGarm(&copy, source.get(), kF, freq);
    // About 20 revolutions would leave room for 800 / 21 = 38 orders, so it is the limit of 10
    // that decides here.
    ASSERT_EQ(line.Count, 10);
    const std::vector<std::tuple<int, double, double>> expected{{1, 2.0, 40}, {2, 0.7, 210}, {3, 0.25, 325}};
    for (const auto &[k, a, p] : expected) {
        EXPECT_NEAR(line.Amp[std::size_t(k - 1)], a, 0.005 * a) << k;
        EXPECT_LT(AngleDiff(line.Faza[std::size_t(k - 1)], p), 0.5) << k;
        // Order k sits at index k - 1 in Amp, Faza and freq alike.
        EXPECT_DOUBLE_EQ(freq[std::size_t(k - 1)], k * kF);
    }
    for (int k = 4; k <= 10; ++k)
        EXPECT_LT(line.Amp[std::size_t(k - 1)], 1e-3) << k;

    // The same signal seen at 12.5 Hz has its 1x as the second order.
    const TGarmLine half = CalcChannelGarm(&copy, source.get(), kF / 2, freq);
    EXPECT_NEAR(half.Amp[1], 2.0, 0.01);
    EXPECT_LT(half.Amp[0], 1e-3);
}

TEST_F(BalansGarmView, OtherUnitsRecomputeTheHarmonics)
{
    // Velocity in mm/s into displacement in micrometres: each order divided by 2 pi k f, 90 degrees later.
    auto velocity = Harmonics(2560, 1.0 / 2560, euVelocity, {{1, 4.0, 30}, {2, 2.0, 100}});
    TDBLevel copy(nullptr);
    ASSERT_TRUE(ConvertGarmChannel(velocity.get(), &copy, euDisplacement));
    EXPECT_EQ(copy.Header.Units, euDisplacement);
    TGarmArray freq{};
    TGarmLine line = CalcChannelGarm(&copy, velocity.get(), kF, freq);
    for (int k : {1, 2}) {
        // For 1x this is 4.0 * 1000 / 157.08 = 25.5 micrometres, for 2x 2.0 * 1000 / 314.16 = 6.4.
        // The factor 1000 takes millimetres to micrometres.
        const double a = (k == 1 ? 4.0 : 2.0) * 1000 / (2 * M_PI * k * kF);
        // A time signal is converted as a whole record, so 2 percent and 2 degrees are allowed;
        // the entries of the harmonic set below are held to 1e-9.
        EXPECT_NEAR(line.Amp[std::size_t(k - 1)], a, 0.02 * a) << k;
        EXPECT_LT(AngleDiff(line.Faza[std::size_t(k - 1)], (k == 1 ? 30 : 100) + 90), 2) << k;
    }

    // A harmonic set in acceleration seen as velocity: each entry times 1000 / (2 pi x).
    auto set = GarmSet(euAcceleration, kF, {{kF, 3.0, 45}, {2 * kF, 1.0, 90}});
    ASSERT_TRUE(ConvertGarmChannel(set.get(), &copy, euVelocity));
    line = CalcChannelGarm(&copy, set.get(), kF, freq);
    ASSERT_EQ(line.Count, 2);
    // 3.0 m/s2 at 25 Hz becomes 3000 / 157.08 = 19.1 mm/s, and 1.0 at 50 Hz becomes 3.18. The
    // phase goes from 45 to 135 degrees.
    EXPECT_NEAR(line.Amp[0], 3.0 * 1000 / (2 * M_PI * kF), 1e-9);
    EXPECT_NEAR(line.Amp[1], 1.0 * 1000 / (2 * M_PI * 2 * kF), 1e-9);
    EXPECT_LT(AngleDiff(line.Faza[0], 135), 1e-6);

    // A conversion the transform table does not know leaves nothing to show.
    preobrtest::LoadTable("[SigSig]\r\nAccVel=Int\r\n");
    EXPECT_FALSE(ConvertGarmChannel(velocity.get(), &copy, euDisplacement));
    // The copy held the two converted entries of the set just before. A count of 0 shows that a
    // failed conversion does not pass the earlier result off as the new one.
    EXPECT_EQ(CalcChannelGarm(&copy, velocity.get(), kF, freq).Count, 0);
}

TEST_F(BalansGarmView, HarmonicSetsAndSpectraGiveTheirEntriesAtTheOrders)
{
    TGarmArray freq{};
    // Entries at 1x, 2x and 4x: the walk takes the orders in turn and stops at the missing 3x.
    auto set = GarmSet(euVelocity, kF, {{kF, 3.0, 10}, {2 * kF + 2, 1.5, 20}, {4 * kF, 0.5, 30}});
    set->Header.PhaseOffsetA = 5;
    TDBLevel copy(nullptr);
    ASSERT_TRUE(ConvertGarmChannel(set.get(), &copy, euVelocity));
    TGarmLine line = CalcChannelGarm(&copy, set.get(), kF, freq);
    // The entry at 52 Hz is near enough to 50 to pass as 2x. The next one, at 100 Hz, is not the
    // 75 Hz of 3x, so the line ends with two orders and the 4x amplitude is not reported.
    ASSERT_EQ(line.Count, 2);
    EXPECT_DOUBLE_EQ(line.Amp[1], 1.5);
    EXPECT_NEAR(line.Faza[1], 25, 1e-9);
    EXPECT_DOUBLE_EQ(freq[1], 2 * kF + 2) << "the entry's own frequency";

    // A spectrum of 1 Hz lines, amplitude/phase pairs: 1x at line 26, 2x at line 51.
    auto spectrum = preobrtest::Spectrum(
        stSpectr, 400, 1.0, euVelocity, [](int i) { return i == 26 ? 2.5 : i == 51 ? 1.25 : 0.0; }, [](int i) { return i == 26 ? 60.0 : 120.0; });
    ASSERT_TRUE(ConvertGarmChannel(spectrum.get(), &copy, euVelocity));
    line = CalcChannelGarm(&copy, spectrum.get(), kF, freq);
    // 400 / 26 is 15, again cut to the limit of 10.
    EXPECT_EQ(line.Count, 10) << "400 lines / 26 per order";
    EXPECT_DOUBLE_EQ(line.Amp[0], 2.5);
    EXPECT_DOUBLE_EQ(line.Amp[1], 1.25);
    EXPECT_NEAR(line.Faza[0], 60, 1e-9);
    // An order with no vibration in a spectrum is a zero within the count, whereas a missing entry
    // in a harmonic set ends the line.
    EXPECT_EQ(line.Amp[2], 0.0);
}

namespace {

// Each test gets its own archive folder with balancing switched on for the pump and one protocol
// in it, and a level tree built over that folder.
class BalansGarmEntry : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so the tree in root goes before the archive fixture
    // it was built on.
    fixture::TArchiveFixture fx;
    std::unique_ptr<TProgDBLevel> root;
    // Texts of the dialogs raised during a test; the assertions print them to show why a load or a
    // calculation failed.
    QStringList messages;

    void SetUp() override
    {
        TIniFile(Folder() + "UNIT_A.INF").WriteInteger("Bal", "Enabled", 1);
        TIniFile(Folder() + "UNIT_A.INF").WriteString("Bal", "Psp", "NS_PUMP.PSP");
        InstallBalansLevels();
        // The script answers OK to each dialog so that no test waits for a user. It captures this,
        // so TearDown has to take it away before the fixture is gone.
        SetDialogScript([this](TDialogRequest &r) {
            messages << r.Fields.value(QStringLiteral("Message")).toString();
            return int(mrOk);
        });
        // Points 1 and 2 in directions В and П, planes P1 and P2.
        TBalansProtokolHeader h = Protokol({1, 2}, {1, 3}, 0);
        for (int p : {0, 1})
            h.DirFlags[std::size_t(p)] = {1, 1, 0};
        ASSERT_TRUE(WriteProtokolFile(Folder() + "protokol.001", h, Rotors()));
        // The tree is built last, when the settings and the protocol file are already on disk.
        Start();
    }
    void TearDown() override
    {
        // If the read-only case stops early, the folder would stay unwritable and its files could
        // not be removed.
        QFile(Folder()).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        SetDialogScript({});
        // These entries outlive the fixture, so they are emptied for the tests that follow.
        ArchiveEntries.ProtokolLevel = {};
        ArchiveEntries.RaschetLevel = {};
    }
    QString Folder() const { return fx.root + "/_ST1/_PUMP1/"; }
    // Builds the tree afresh from disk. Level pointers taken from the previous tree are dangling
    // afterwards, which is why Pump() looks its level up on each call.
    void Start() { root = std::make_unique<TProgDBLevel>(U("Архив"), nullptr, fx.root); }
    TAgregatDBLevel *Pump()
    {
        auto *st = Child<TStantionDBLevel>(root.get(), U("Станция 1"));
        return Child<TAgregatDBLevel>(st, U("Насос 1"));
    }
    // Finds the first protocol among the pump's children and prepares an empty calculation for it;
    // null when the pump has no protocol.
    std::unique_ptr<TBalansData> Model()
    {
        TAgregatDBLevel *pump = Pump();
        pump->EnsureChildren();
        for (int i = 0; i < pump->Children->Count(); ++i)
            if (auto *p = dynamic_cast<TProtokolDBLevel *>(pump->Children->Objects(i))) {
                auto m = std::make_unique<TBalansData>(p);
                m->InitRaschet(m->Raschet);
                return m;
            }
        return nullptr;
    }
    // Counts the measurement levels in the current tree without rebuilding it, so a change shows
    // that the save itself updated the tree.
    int Measurements()
    {
        TAgregatDBLevel *pump = Pump();
        pump->EnsureChildren();
        int n = 0;
        for (int i = 0; i < pump->Children->Count(); ++i)
            n += dynamic_cast<TZamerDBLevel *>(pump->Children->Objects(i)) != nullptr;
        return n;
    }
    // Typed harmonics of the four pairs: 1x vectors v, and a 2x on the first pair.
    static TGarmZamer Typed(const std::vector<std::complex<double>> &v, double f = kF)
    {
        TGarmZamer z;
        z.F = f;
        z.Units = euVelocity;
        z.Info = QStringLiteral("protokol.001");
        // Lines runs parallel to this list: v[0] belongs to point 1 direction 1, v[3] to point 2
        // direction 2.
        z.PointDirs = {{1, 1}, {1, 2}, {2, 1}, {2, 2}};
        for (const std::complex<double> &c : v) {
            TGarmLine l;
            l.Amp[0] = std::abs(c);
            // std::arg returns -180 to 180 degrees, so a vector typed at 200 arrives as -160
            // before it is normalised.
            l.Faza[0] = NormFazaD(std::arg(c) * 180 / M_PI);
            z.Lines.push_back(l);
        }
        // One 2x on the first pair is enough to raise H to 2 for all four. It needs at least one
        // vector in v, and has to be set before HighestGarm looks at the lines.
        z.Lines[0].Amp[1] = 0.5;
        z.Lines[0].Faza[1] = 77;
        z.H = HighestGarm(z.Lines);
        return z;
    }
};

std::complex<double> Polar(double a, double deg) { return std::polar(a, deg * M_PI / 180); }

}  // namespace

TEST_F(BalansGarmEntry, TypedHarmonicsAreWrittenInTheChannelsOfTheirPairs)
{
    const int before = Measurements();
    TGarmZamer z = Typed({Polar(3, 30), Polar(2, 120), Polar(1.5, 200), Polar(1, 330)});
    z.BeginFaza = 0;
    ASSERT_EQ(z.H, 2);
    // Starts as a failure, so None below can only have been set by the save.
    TGarmSaveError error = TGarmSaveError::CantWrite;
    TZamerDBLevel *level = SaveGarmZamer(Pump(), z, &error);
    ASSERT_TRUE(level);
    EXPECT_EQ(error, TGarmSaveError::None);
    EXPECT_EQ(Measurements(), before + 1) << "the new measurement is in the tree";
    // M3 is followed by year, month and day in two digits each and a three-digit number, as in
    // M3261227.001 for 27 December 2026.
    EXPECT_TRUE(level->DiskPath().contains(QRegularExpression(QStringLiteral("/M3\\d{6}\\.\\d{3}$")))) << level->DiskPath().toStdString();

    // The checks read the file again from disk and do not rely on the level the save returned.
    TZamerFile file(level->DiskPath());
    EXPECT_EQ(file.ChannelCount(), 9) << "three channels for each of the pump's three points";
    EXPECT_EQ(file.GetInfo().Note, QStringLiteral("protokol.001"));
    double rpm = 0;
    ASSERT_TRUE(file.GetTechParam(70, rpm));
    // 25 Hz * 60.
    EXPECT_DOUBLE_EQ(rpm, 1500);
    const TZamerParams p = file.GetParams();
    EXPECT_EQ(p.TypeMask, 64u);
    EXPECT_EQ(p.UnitsMask, 2u);
    // The highest frequency is H * F = 2 * 25, the step is F itself, and the sample count is H.
    EXPECT_EQ(p.FMax, 50u);
    EXPECT_EQ(p.DFMax, 25u);
    EXPECT_EQ(p.Samples, 2u);
    EXPECT_EQ(p.TachoMask, 4u);
    // With three channels to a point, the channel is (point - 1) * 3 + direction: the pair 2, 1
    // lands in 4. Channels 3 and 6 to 9 have no pair and stay unused.
    const std::vector<int> used{1, 2, 4, 5};
    for (int c = 1; c <= 9; ++c) {
        TZamerChannelHeader h;
        file.GetChannelHeader(c, h);
        const auto at = std::find(used.begin(), used.end(), c);
        if (at == used.end()) {
            EXPECT_EQ(h.Used, 0) << c;
            continue;
        }
        // The position in used is also the index of the pair in z.Lines.
        const TGarmLine &l = z.Lines[std::size_t(at - used.begin())];
        EXPECT_EQ(h.Used, 1) << c;
        EXPECT_EQ(h.SignalType, stGarm);
        EXPECT_EQ(h.Units, euVelocity);
        EXPECT_EQ(h.PointCount, 2) << "every channel holds H harmonics";
        EXPECT_EQ(h.Flags, 2);
        EXPECT_DOUBLE_EQ(h.DX, kF);
        // One step beyond the last harmonic: 75 Hz where 2x is at 50.
        EXPECT_DOUBLE_EQ(h.XLast, 3 * kF);
        EXPECT_DOUBLE_EQ(h.Peak, std::max(l.Amp[0], l.Amp[1]));
        // The root of half the sum of squares, as for sines: the first channel with 3 and 0.5
        // gives sqrt(9.25 / 2) = 2.15.
        EXPECT_NEAR(h.Skz, std::sqrt((l.Amp[0] * l.Amp[0] + l.Amp[1] * l.Amp[1]) / 2), 1e-12);
        // Each harmonic takes four doubles, beginning with frequency, amplitude and phase, so 1x
        // fills s[0] to s[3] and 2x s[4] to s[7]. A pair without a 2x still has that entry, with
        // amplitude 0.
        std::array<double, 8> s{};
        ASSERT_EQ(file.ReadSamples(c, s.data(), std::int32_t(sizeof s)), std::int32_t(sizeof s));
        EXPECT_EQ(s[0], kF);
        EXPECT_EQ(s[1], l.Amp[0]);
        EXPECT_EQ(s[2], l.Faza[0]);
        EXPECT_EQ(s[4], 2 * kF);
        EXPECT_EQ(s[5], l.Amp[1]);
        EXPECT_EQ(s[7], 0.0);
    }
}

TEST_F(BalansGarmEntry, TypedRunsAreReadBackAndBalanced)
{
    // Influence of 1 g in plane 1 and 2 on the four pairs, and the unbalance the zero run shows.
    const std::vector<std::array<std::complex<double>, 2>> K{
        {Polar(0.05, 20), Polar(0.01, 100)}, {Polar(0.04, 80), Polar(0.012, 170)}, {Polar(0.015, 250), Polar(0.06, 40)}, {Polar(0.01, 300), Polar(0.05, 95)}};
    const std::array<std::complex<double>, 2> u{Polar(40, 120), Polar(25, 300)};
    const std::array<std::complex<double>, 2> trial{Polar(20, 0), Polar(20, 90)};
    // Run 0 shows the unbalance alone. Run 1 adds 20 g at 0 degrees in plane 1; run 2 adds 20 g at
    // 90 degrees in plane 2, with the mass of plane 1 taken off again.
    auto run = [&](int r) {
        std::vector<std::complex<double>> v;
        for (const auto &row : K) {
            std::complex<double> a = row[0] * u[0] + row[1] * u[1];
            if (r > 0)
                a += row[std::size_t(r - 1)] * trial[std::size_t(r - 1)];
            v.push_back(a);
        }
        return v;
    };
    std::vector<QString> files;
    for (int r = 0; r <= 2; ++r) {
        TZamerDBLevel *level = SaveGarmZamer(Pump(), Typed(run(r)));
        ASSERT_TRUE(level) << r;
        // Paths are kept instead of level pointers, because Start() below destroys the tree that
        // owns the levels.
        files.push_back(level->DiskPath());
    }
    // Saved within one second the three would carry one name: a minute apart, as measured.
    for (int r = 0; r <= 2; ++r) {
        TZamerFile f(files[std::size_t(r)]);
        TZamerTitle t = f.GetTitle();
        t.Time.Minute = std::uint16_t(10 + r);
        f.SetTitle(t);
    }
    // The times were changed in the files behind the tree's back; a new tree takes them in.
    Start();
    auto m = Model();
    ASSERT_TRUE(m);
    ASSERT_EQ(m->Zamers.size(), 3u) << "typed runs hold every pair of the protocol";
    QStringList names;
    // LoadRuns takes the names in run order, zero run first, while m->Zamers has an order of its
    // own, so each name is looked up by its path.
    for (const QString &file : files)
        for (const auto &e : m->Zamers)
            if (e.Level->DiskPath() == file)
                names << e.Name;
    ASSERT_EQ(names.size(), 3);
    ASSERT_EQ(m->LoadRuns(names), 0) << messages.join('|').toStdString();
    EXPECT_EQ(m->RunUnits, euVelocity);
    const std::vector<std::pair<int, int>> pairs{{1, 1}, {1, 2}, {2, 1}, {2, 2}};
    for (int r = 0; r <= 2; ++r)
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            const std::complex<double> want = run(r)[i];
            const TPolarVector &v = m->Raschet.Run(r, 1, pairs[i].first, pairs[i].second);
            EXPECT_NEAR(v.Amp.ToDouble(), std::abs(want), 1e-6 * std::abs(want)) << r << " " << i;
            EXPECT_LT(AngleDiff(v.Faza.ToDouble(), std::arg(want) * 180 / M_PI), 1e-3) << r << " " << i;
        }
    // The masses are entered by hand and have to equal trial, from which the runs were made. The
    // coefficients come from the change against run 0 divided by the mass, so another mass would
    // give other corrections.
    m->Raschet.Mass(1, 1) = Vec(20, 0);
    m->Raschet.Mass(2, 2) = Vec(20, 90);
    ASSERT_TRUE(Calculate(*m)) << messages.join('|').toStdString();
    // The unbalance is taken away by its opposite.
    EXPECT_NEAR(m->Raschet.Corrections[0].Amp.ToDouble(), 40, 0.05);
    // 120 + 180 = 300 degrees; for the second plane 300 + 180 - 360 = 120.
    EXPECT_LT(AngleDiff(m->Raschet.Corrections[0].Faza.ToDouble(), 300), 0.1);
    EXPECT_NEAR(m->Raschet.Corrections[1].Amp.ToDouble(), 25, 0.05);
    EXPECT_LT(AngleDiff(m->Raschet.Corrections[1].Faza.ToDouble(), 120), 0.1);
}

TEST_F(BalansGarmEntry, AFileThatCannotBeMadeLeavesTheArchiveAsItWas)
{
    struct Case {
        const char *what;
        std::function<bool()> breakFolder;
        std::function<void()> mend;
    };
    // Folder() ends in a slash. Without cutting it off, ".away" would name an entry inside the
    // folder and not a neighbour to move it to.
    const QString dir = Folder().chopped(1), moved = dir + ".away";
    std::vector<Case> cases = {{"folder gone", [&] { return QDir().rename(dir, moved); }, [&] { QDir().rename(moved, dir); }}};
    if (geteuid() != 0)  // the superuser writes into read-only folders
        cases.push_back({"read-only folder", [&] { return QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner); },
                         [&] { QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); }});
    // Both are taken while the folder is intact and compared again after mend(), since a folder
    // that is gone cannot be listed.
    const int before = Measurements();
    const QStringList files = QDir(dir).entryList(QDir::Files);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.breakFolder());
        TGarmSaveError error = TGarmSaveError::None;
        // EXPECT and not ASSERT: a failure here must not return before mend(), as TearDown
        // restores permissions but does not move the folder back.
        EXPECT_EQ(SaveGarmZamer(Pump(), Typed({Polar(3, 30), Polar(2, 120), Polar(1.5, 200), Polar(1, 330)}), &error), nullptr);
        c.mend();
        EXPECT_EQ(error, TGarmSaveError::CantCreate);
        EXPECT_EQ(Measurements(), before);
        // The same list of names means that no half-made file was left behind either.
        EXPECT_EQ(QDir(dir).entryList(QDir::Files), files);
    }
}

TEST(BalansGarmFile, ANameThatExistsIsNeverWrittenOver)
{
    QTemporaryDir dir;
    const QString taken = dir.filePath(QStringLiteral("M3261227.001"));
    {
        // The inner scope closes the file, so its contents are on disk before CreateNew meets the
        // name.
        QFile f(taken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("someone else's file");
    }
    // An existing name has to end in an exception with the contents untouched, not in an emptied
    // file.
    EXPECT_THROW(TZamerFile::CreateNew(taken, 9, false), EFailOpenFile);
    QFile f(taken);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("someone else's file"));
    QString name;
    // Given the date and the letter, CreateNewZamer passes over the taken number 001 and returns
    // the path it made in name.
    auto made = CreateNewZamer(dir.path(), QLatin1Char('M'), EncodeDate(2026, 12, 27), 9, name);
    ASSERT_TRUE(made);
    EXPECT_EQ(QFileInfo(name).fileName(), QStringLiteral("M3261227.002"));
}
