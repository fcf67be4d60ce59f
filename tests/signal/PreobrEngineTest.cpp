// The chain runner: request handling, copies, impossible conversions, derived levels of the
// archive, refusal of nested conversions and levels destroyed while a conversion pumps events.
#include "archive/ArchiveGlobals.h"
#include "PreobrTestSupport.h"

#include "signal/Ogib.h"
#include "platform/DialogSeam.h"
#include "core/Settings.h"
#include "core/Helpers.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <vector>

using namespace preobrtest;

namespace {

class PreobrEngine : public ::testing::Test {
protected:
    void SetUp() override
    {
        LoadStandardTable();
        SpectrumWindowKind = 1;
    }
    void TearDown() override
    {
        SetEventPump({});
        SetPreobrPacingClock(nullptr);
        RegisterDialog(QString::fromLatin1(kOgibDlgName), {});
        RunPreobrHook = nullptr;
    }
};

// Pacing clocks: one that moves a second at every reading (every pump is due) and one that
// stands still (only the first pump of a conversion runs).
std::int64_t EveryPumpDue()
{
    static std::int64_t ms = 0;
    return ms += 1000;
}
std::int64_t Frozen() { return 0; }

std::unique_ptr<TDBLevel> SomeSignal()
{
    return TimeSignal(2048, 1.0 / 2560, euAcceleration, [](double t) { return std::sin(2 * kPi * 80 * t) + 0.2 * std::sin(2 * kPi * 5000 * t); });
}

// A target that already holds something, to see that failed conversions leave it alone.
std::unique_ptr<TDBLevel> FilledTarget()
{
    auto t = TimeSignal(7, 0.5, euForce, [](double x) { return x + 1; });
    t->Params().Kind = 9;
    return t;
}

void ExpectUntouched(TDBLevel *t)
{
    EXPECT_EQ(t->Header.Units, euForce);
    EXPECT_EQ(t->Header.PointCount, 7);
    EXPECT_EQ(t->Params().Kind, 9);
    TReader r(t);
    EXPECT_EQ(r.Y(7), 4.0);
}

}  // namespace

TEST_F(PreobrEngine, UnfilledRequestComesBackFilled)
{
    auto sig = SomeSignal();
    auto target = FilledTarget();
    TPreobrParams req;  // Kind 0
    req.TargetType = 77;
    EXPECT_TRUE(RunPreobr(sig.get(), target.get(), req));
    EXPECT_EQ(req.Kind, 1);
    EXPECT_EQ(req.TargetType, stSignal);
    EXPECT_EQ(req.TargetUnits, euAcceleration);
    ExpectUntouched(target.get());
    EXPECT_FALSE(RunPreobr(nullptr, target.get(), req));
}

TEST_F(PreobrEngine, EmptyTargetMeansAnExactCopy)
{
    auto sig = SomeSignal();
    sig->Header.Skz = 1.25;
    sig->Header.PhaseOffsetB = 7;
    auto target = FilledTarget();
    TPreobrParams req;
    req.Kind = 1;
    req.BeginFreq = 3;
    ASSERT_TRUE(RunPreobr(sig.get(), target.get(), req));
    EXPECT_EQ(target->Header, sig->Header);
    EXPECT_EQ(target->Params(), req);
    TReader a(sig.get()), b(target.get());
    for (int i = 1; i <= 2048; ++i)
        ASSERT_EQ(a.Y(i), b.Y(i));
}

TEST_F(PreobrEngine, ImpossibleConversionsFailAndKeepTheTarget)
{
    auto sig = SomeSignal();
    struct Case {
        std::int32_t type, units;
    };
    // No section SigGar for velocity; no row for units 128; the power spectrum has no row.
    for (const Case &c : {Case{stGarm, euVelocity}, Case{stSpectr, 128}, Case{stPowerSpectr, euAcceleration}}) {
        auto target = FilledTarget();
        TPreobrParams req = Request(c.type, c.units);
        EXPECT_FALSE(RunPreobr(sig.get(), target.get(), req)) << c.type << " " << c.units;
        ExpectUntouched(target.get());
    }
    // Zero fields are filled from the source even when the conversion then fails.
    auto target = FilledTarget();
    TPreobrParams req = Request(stGarm, 0);
    LoadTable("[SigGar]\r\nVelVel=BpfGar\r\n");
    EXPECT_FALSE(RunPreobr(sig.get(), target.get(), req));
    EXPECT_EQ(req.TargetUnits, euAcceleration);
}

TEST_F(PreobrEngine, ResultCarriesTheRequest)
{
    auto sig = SomeSignal();
    TPreobrParams req = Request(stSpectr, 0);
    req.BandRatio = 1.5;
    req.SourceType = 2;
    auto target = std::make_unique<TDBLevel>(nullptr);
    ASSERT_TRUE(RunPreobr(sig.get(), target.get(), req));
    EXPECT_EQ(req.TargetUnits, euAcceleration);
    EXPECT_EQ(target->Params(), req);
    EXPECT_EQ(target->Header.SignalType, stSpectr);
}

TEST_F(PreobrEngine, ChainsRunInOrder)
{
    // Acceleration time signal to displacement spectrum: Int, Int, Bpf. A 40 Hz sine of
    // 1 m/s2 is 1e6/(2 pi 40)^2 um of displacement.
    const int n = 8192;
    const double dx = 1.0 / 2048;
    auto sig = TimeSignal(n, dx, euAcceleration, [](double t) { return std::sin(2 * kPi * 40 * t); });
    SpectrumWindowKind = 0;
    auto spc = Convert(sig.get(), stSpectr, euDisplacement);
    ASSERT_TRUE(spc);
    EXPECT_EQ(spc->Header.SignalType, stSpectr);
    EXPECT_EQ(spc->Header.Units, euDisplacement);
    EXPECT_DOUBLE_EQ(spc->Header.PhaseOffsetA, 180);
    TReader r(spc.get());
    const int line = int(40 / spc->Header.DX) + 1;
    EXPECT_NEAR(r.Y(line), 1e6 / std::pow(2 * kPi * 40, 2), 0.01 * 1e6 / std::pow(2 * kPi * 40, 2));
}

TEST_F(PreobrEngine, DerivedLevelsThroughTheArchive)
{
    InstallConversionEngine();
    auto direction = SomeSignal();
    TPreobrParams req = Request(stSpectr, euVelocity);
    TDBLevel *spc = direction->FindPreobr(req);
    ASSERT_NE(spc, nullptr);
    EXPECT_EQ(spc->Parent, direction.get());
    EXPECT_EQ(spc->Header.SignalType, stSpectr);
    EXPECT_EQ(spc->Header.Units, euVelocity);
    ASSERT_TRUE(direction->Children);
    EXPECT_EQ(direction->Children->IndexOfObject(spc), 0);
    // Asked again, the same level is found without a new conversion.
    EXPECT_EQ(direction->FindPreobr(req), spc);
    EXPECT_EQ(direction->Children->Count(), 1);
    EXPECT_EQ(direction->FindPreobr(Request(stGarm, euVelocity)), nullptr);
    direction->RemovePreobr(spc);
    direction->RemovePreobr(spc);
    EXPECT_EQ(direction->Children->Count(), 0);
}

TEST_F(PreobrEngine, NestedConversionIsRefused)
{
    auto sig = SomeSignal();
    auto other = SomeSignal();
    int nested = 0, refused = 0;
    SetEventPump([&] {
        ++nested;
        TDBLevel inner(nullptr);
        TPreobrParams r = Request(stSpectr, euAcceleration);
        if (!RunPreobr(other.get(), &inner, r))
            ++refused;
        EXPECT_TRUE(PreobrInProgress());
    });
    auto spc = Convert(sig.get(), stSpectr, euVelocity);
    ASSERT_TRUE(spc);
    EXPECT_GT(nested, 0);
    EXPECT_EQ(refused, nested);
    EXPECT_FALSE(PreobrInProgress());
    SetEventPump({});
    EXPECT_TRUE(Convert(other.get(), stSpectr, euAcceleration));
}

TEST_F(PreobrEngine, SourceOrTargetDestroyedWhilePumping)
{
    // At each pump in turn, destroy the source (or the target); the conversion must stop and
    // never touch the destroyed level again. A run that reaches no deletion succeeds.
    struct Chain {
        std::int32_t type, units;
    };
    const Chain chains[] = {{stSpectr, euVelocity}, {0, 0}, {stOgibSpectr, euAcceleration}, {stPartSpectr, euAcceleration}};
    SetPreobrPacingClock(EveryPumpDue);
    for (const Chain &c : chains) {
        for (bool killSource : {true, false}) {
            for (int k = 1;; ++k) {
                auto sig = SomeSignal();
                auto target = std::make_unique<TDBLevel>(nullptr);
                TDBLevel *rawTarget = target.get();
                int pumps = 0;
                SetEventPump([&] {
                    if (++pumps == k) {
                        if (killSource)
                            sig.reset();
                        else
                            target.reset();
                    }
                });
                TPreobrParams req = Request(c.type, c.units);
                req.BeginTime = 0;
                req.EndTime = 0.1;
                req.BeginFreq = 0;
                req.EndFreq = 500;
                req.StepFreq = 50;
                const bool ok = RunPreobr(sig.get(), rawTarget, req);
                SetEventPump({});
                if (pumps < k) {
                    EXPECT_TRUE(ok) << c.type;
                    break;
                }
                EXPECT_FALSE(ok) << c.type << " pump " << k;
                ASSERT_LT(k, 100);
            }
        }
    }
}

TEST_F(PreobrEngine, PumpsArePacedWhileTheLevelsAreCheckedAtEveryStep)
{
    // With every pump due a chain pumps between its steps; with the clock standing still only
    // its first pump runs, and the result is the same.
    auto sig = SomeSignal();
    std::vector<double> spectra[2];
    int pumps[2] = {0, 0};
    std::int64_t (*clocks[2])() = {EveryPumpDue, Frozen};
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        SetPreobrPacingClock(clocks[k]);
        SetEventPump([&pumps, k] { ++pumps[k]; });
        TDBLevel target(nullptr);
        TPreobrParams req = Request(stSpectr, euVelocity);
        ASSERT_TRUE(RunPreobr(sig.get(), &target, req));
        TReader r(&target);
        for (int i = 1; i <= target.Header.PointCount; ++i)
            spectra[k].push_back(r.Y(i));
    }
    SetEventPump({});
    EXPECT_GT(pumps[0], 2);
    EXPECT_EQ(pumps[1], 1);
    EXPECT_FALSE(spectra[0].empty());
    EXPECT_TRUE(spectra[0] == spectra[1]);

    // A target closed by the envelope band's dialog, between two pumps, is never written.
    SetPreobrPacingClock(Frozen);
    int shown = 0;
    auto target = std::make_unique<TDBLevel>(nullptr);
    RegisterDialog(QString::fromLatin1(kOgibDlgName), [&](TDialogRequest &r) {
        ++shown;
        target.reset();
        r.Fields[QStringLiteral("eMaxFrec")] = QStringLiteral("5000");
        r.Fields[QStringLiteral("chbAuto")] = true;
        return int(mrOk);
    });
    TPreobrParams req = Request(stOgib, euAcceleration);
    req.MinFreq = -1;
    req.MaxFreq = 5000;
    EXPECT_FALSE(RunPreobr(sig.get(), target.get(), req));
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(target);
}

TEST_F(PreobrEngine, DirectionDestroyedByAnEventDuringItsOwnDerivedSignal)
{
    InstallConversionEngine();
    auto direction = SomeSignal();
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { direction.reset(); }, Qt::QueuedConnection);
    TDBLevel *source = direction.get();
    TPreobrParams req = Request(stSpectr, euVelocity);
    EXPECT_EQ(source->FindPreobr(req), nullptr);
    EXPECT_FALSE(direction);
}

TEST_F(PreobrEngine, VelocityRmsOfADestroyedLevelIsZero)
{
    auto sig = TimeSignal(4096, 1.0 / 4096, euVelocity, [](double t) { return std::sin(2 * kPi * 100 * t); });
    TDBLevel *raw = sig.get();
    SetEventPump([&] { sig.reset(); });
    EXPECT_EQ(CalcSkzVelocity(raw), 0);
    EXPECT_EQ(SpectrumWindowKind, 1);
}

TEST_F(PreobrEngine, EnvelopeBandCancelledAbandonsTheConversion)
{
    RegisterDialog(QString::fromLatin1(kOgibDlgName), [](TDialogRequest &) { return int(mrCancel); });
    auto sig = SomeSignal();
    auto target = FilledTarget();
    TPreobrParams req = Request(stOgib, euAcceleration);
    req.MinFreq = -1;
    req.MaxFreq = 5000;
    EXPECT_FALSE(RunPreobr(sig.get(), target.get(), req));
    ExpectUntouched(target.get());
}

TEST_F(PreobrEngine, EnvelopeSpectrumOfAnAmplitudeModulatedSignal)
{
    // Carrier 5000 Hz, modulated at 125 Hz with depth 0.4, sampled at 25600 Hz: the envelope
    // spectrum peaks at 125 Hz with 0.4 times the Hamming line factor.
    const int n = 65536;
    const double dx = 1.0 / 25600;
    auto sig = TimeSignal(n, dx, euAcceleration,
                          [](double t) { return (1 + 0.4 * std::cos(2 * kPi * 125 * t)) * std::cos(2 * kPi * 5000 * t) + 0.8 * std::sin(2 * kPi * 300 * t); });
    for (double minFreq : {0.0, -1.0}) {  // automatic band; negative edges with no dialog present
        TPreobrParams req = Request(stOgibSpectr, euAcceleration);
        req.MinFreq = minFreq;
        req.MaxFreq = 281;
        auto spo = Convert(sig.get(), req);
        ASSERT_TRUE(spo);
        EXPECT_EQ(spo->Header.SignalType, stOgibSpectr);
        EXPECT_LE(spo->Header.XLast, 1000.0);
        TReader r(spo.get());
        int best = 1;
        for (int i = 1; i <= r.Count(); ++i)
            if (r.Y(i) > r.Y(best))
                best = i;
        EXPECT_NEAR(r.X(best), 125.0, 1e-9) << minFreq;
        EXPECT_NEAR(r.Y(best), 0.4 * 0.972, 0.004) << minFreq;
    }
    // The envelope itself: type 512 on the source's time axis.
    auto env = Convert(sig.get(), stOgib, euAcceleration);
    ASSERT_TRUE(env);
    EXPECT_EQ(env->Header.SignalType, stOgib);
    EXPECT_EQ(env->Header.PointCount, n);
    EXPECT_DOUBLE_EQ(env->Header.XLast, (n - 1) * dx);
    TReader e(env.get());
    for (int i = 1000; i <= 1010; ++i)
        EXPECT_NEAR(e.Y(i), 0.4 * std::cos(2 * kPi * 125 * (i - 1) * dx), 1e-6);
}

namespace {

using TStep = void (*)(TDBLevel *, TDBLevel *);

// The chain done by hand the plain way: every step reads a fresh copy of the last result
// and writes into the level that held it.
std::unique_ptr<TDBLevel> ChainByCopies(TDBLevel *source, const std::vector<TStep> &steps)
{
    TDBLevel result(nullptr);
    result.LockBuffer();
    result.Assign(source);
    for (TStep step : steps) {
        TDBLevel input(nullptr);
        input.LockBuffer();
        input.Assign(&result);
        SpectrumWindowKind = 1;
        step(&input, &result);
        input.UnlockBuffer();
    }
    result.UnlockBuffer();
    auto out = std::make_unique<TDBLevel>(nullptr);
    out->Assign(&result);
    return out;
}

void ExpectSameLevel(TDBLevel *a, TDBLevel *b)
{
    EXPECT_EQ(a->Header.ToBytes(), b->Header.ToBytes());
    ASSERT_EQ(a->DataSize, b->DataSize);
    TReader ra(a), rb(b);
    int differing = 0;
    for (int k = 1; k <= a->DataSize / 8; ++k)
        differing += a->GetRaw(k) != b->GetRaw(k);
    EXPECT_EQ(differing, 0);
}

}  // namespace

TEST_F(PreobrEngine, ChainsGiveWhatStepsOnCopiesGive)
{
    // The engine hands results from step to step without copying them; each step must still
    // see its input, and a step that writes nothing must leave the input behind, as copies do.
    LoadTable("[SigSpc]\r\nAccVel=BpfInt\r\nAccDis=IntIntBpf\r\nVelVel=Bpf\r\n[SpcSpc]\r\nAccVel=Int\r\n[SigSig]\r\nAccDis=IntDif\r\n"
              "[SpcKep]\r\nAccVel=BpfInt\r\n");
    const auto tones = [](double t) { return std::sin(2 * kPi * 160 * t) + 0.3 * std::sin(2 * kPi * 2300 * t); };
    struct Case {
        const char *what;
        int samples;
        std::int32_t sourceUnits, type, units;
        std::vector<TStep> steps;
    };
    const Case cases[] = {
        {"spectrum then integration", 65536, euAcceleration, stSpectr, euVelocity, {CalcFftSpectrum, IntegrateSignal}},
        {"two integrations then the spectrum", 16384, euAcceleration, stSpectr, euDisplacement, {IntegrateSignal, IntegrateSignal, CalcFftSpectrum}},
        {"integration then differentiation", 4096, euAcceleration, stSignal, euDisplacement, {IntegrateSignal, DifferentiateSignal}},
        {"one step", 20000, euVelocity, stSpectr, euVelocity, {CalcFftSpectrum}},
        // One sample has no spectrum: the integration gets the signal itself.
        {"a step that writes nothing", 1, euAcceleration, stSpectr, euVelocity, {CalcFftSpectrum, IntegrateSignal}},
        // The cepstrum of a spectrum is not integrated: the last step leaves its input.
        {"a last step that writes nothing", 0, euAcceleration, stKepstr, euVelocity, {CalcFftSpectrum, IntegrateSignal}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<TDBLevel> source;
        if (c.samples > 0)
            source = TimeSignal(c.samples, 1.0 / 25600, c.sourceUnits, tones);
        else
            source = Spectrum(stSpectr, 3000, 0.5, c.sourceUnits, [](int i) { return 1.0 + i % 7; }, [](int i) { return 3.0 * i; });
        auto expected = ChainByCopies(source.get(), c.steps);
        // The same conversion twice: the second runs on recycled blocks.
        for (int round = 0; round < 2; ++round) {
            SpectrumWindowKind = 1;
            auto got = Convert(source.get(), c.type, c.units);
            ASSERT_TRUE(got);
            ExpectSameLevel(got.get(), expected.get());
        }
    }
}
