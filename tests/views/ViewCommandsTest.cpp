/*
 * Google Test cases that drive the signal view, its sound output, the band power dialog and the
 * polar plot through their public methods, with no user input. Most view tests build a
 * TViewFixture, set the visible range and the cursor, run one command and compare the scale,
 * markers or buffers with values worked out by hand. Sample numbers start at 1 throughout, for
 * cursors and for the lambdas that generate the data, so with dx 1 sample 101 lies at x 100. Some
 * tests change global state (MainSettings, the dialog script, the sound output check) and put it
 * back at their end, because later tests in the same process share it.
 */
#include "ViewTestSupport.h"
#include "platform/DialogSeam.h"
#include "core/Settings.h"
#include "core/SignalTypes.h"
#include "views/BandDialogs.h"
#include "views/PolarDlg.h"
#include "views/SoundPlayer.h"

#include <QDoubleSpinBox>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <gtest/gtest.h>
#include <vector>

using namespace viewtest;

namespace {

// A view on a signal of n samples, x = 0, dx, ...; wide enough that one column is one sample.
struct TViewFixture {
    // The host and the level are declared before the view and must outlive it. The destructor
    // deletes the view in its body, which runs before any member is destroyed.
    TRecordingHost host;
    std::unique_ptr<TTextLevel> level;
    // QPointer becomes null if the view is destroyed elsewhere, so the delete in the destructor
    // cannot hit it a second time.
    QPointer<TFormChildAxs> view;
    TViewFixture(std::int32_t type, int n, double dx, std::function<double(int)> y, int width = 900)
    {
        level = MakeSignal(type, euAcceleration, n, dx, std::move(y));
        view = new TFormChildAxs(&host);
        view->resize(width, 300);
        view->show();
        // EXPECT and not ASSERT, since the fatal macros cannot be used in a constructor. After a
        // failure here the test body still runs.
        EXPECT_TRUE(view->SetDBLevel(level.get()));
        view->RenderPicture();
        view->CalcScreenColumns();
    }
    ~TViewFixture() { delete view.data(); }
    TFormChildAxs &v() { return *view; }
};

// Asks the view for a number of 16-bit samples and returns those it delivered. FillSoundBuffer
// counts in bytes, hence the factor 2 on the way in and the division by 2 on the way out. An empty
// result means the playback has ended.
std::vector<std::int16_t> Fill(TFormChildAxs &v, int samples)
{
    std::vector<std::int16_t> out(size_t(samples), 0);
    const qint64 n = v.FillSoundBuffer(reinterpret_cast<char *>(out.data()), samples * 2);
    out.resize(size_t(n / 2));
    return out;
}

}  // namespace

// Visible x range before and after each command, the cursor in the middle or at an edge.
TEST(ViewCommands, ZoomAndScrollChangeTheVisibleRangeAsTheButtonsSay)
{
    struct TCase {
        const char *Name;
        double ViewMin, ViewMax;  // range before
        // Sample number, one more than the x value: 21 stands for x 20.
        int Cursor;               // main cursor sample
        std::function<void(TFormChildAxs &)> Command;
        // Expected range after the command. Zooming out of 90..110 triples the width 20 to 60,
        // giving 70..130. From 10..40 the tripled range would be -20..70, so it becomes 0..60
        // instead. End centres 40 wide on x 200 and cuts 180..220 to 180..200, so there the width
        // is not kept. Paging right from sample 21 goes to 41, 61 and 81; x 60 leaves 0..40 and
        // moves the range to 40..80, where x 80 still fits.
        double WantMin, WantMax;
    };
    // 201 samples, dx 1: x runs 0..200.
    const TCase cases[] = {
        {"zoom in x halves the width round the cursor", 0, 200, 101, [](TFormChildAxs &v) { v.ZoomInX(); }, 50, 150},
        {"zoom in x stops below ten steps", 80, 116, 99, [](TFormChildAxs &v) { v.ZoomInX(); }, 80, 116},
        {"zoom out x at full range does nothing", 0, 200, 101, [](TFormChildAxs &v) { v.ZoomOutX(); }, 0, 200},
        {"zoom out x in mid range triples", 90, 110, 101, [](TFormChildAxs &v) { v.ZoomOutX(); }, 70, 130},
        {"zoom out x near the start doubles from the start", 10, 40, 21, [](TFormChildAxs &v) { v.ZoomOutX(); }, 0, 60},
        {"zoom out x near the end doubles to the end", 160, 190, 181, [](TFormChildAxs &v) { v.ZoomOutX(); }, 140, 200},
        {"pan past the start stops at the first x", 20, 60, 41, [](TFormChildAxs &v) { v.ShiftViewX(-50); }, 0, 40},
        {"pan past the end stops at the last x", 140, 180, 161, [](TFormChildAxs &v) { v.ShiftViewX(50); }, 160, 200},
        {"page right past the range re-centres with the width kept", 0, 40, 21, [](TFormChildAxs &v) { for (int k = 0; k < 3; ++k) v.CursorPageRight(); }, 40, 80},
        {"end re-centres on the last sample", 0, 40, 21, [](TFormChildAxs &v) { v.CursorEnd(); }, 180, 200},
        {"home re-centres on the first sample", 160, 200, 181, [](TFormChildAxs &v) { v.CursorHome(); }, 0, 20},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // A new view for each case, so no range or cursor carries over from the one before.
        TViewFixture f(stSignal, 201, 1.0, [](int i) { return std::sin(i * 0.3); });
        f.v().SetViewX(c.ViewMin, c.ViewMax);
        f.v().CalcScreenColumns();
        f.v().SetCursor(TFormChildAxs::ckMain, c.Cursor);
        c.Command(f.v());
        EXPECT_NEAR(f.v().Scale.ViewXMin, c.WantMin, 1e-9);
        EXPECT_NEAR(f.v().Scale.ViewXMax, c.WantMax, 1e-9);
        const int main = f.v().Markers[mkMainCursor].Index;
        // Whatever the command did to the range, the main cursor must still lie inside it.
        EXPECT_GE(f.v().Markers[mkMainCursor].X, f.v().Scale.ViewXMin);
        EXPECT_LE(f.v().Markers[mkMainCursor].X, f.v().Scale.ViewXMax);
        EXPECT_GE(main, 1);
    }
}

TEST(ViewCommands, CursorMovesStepOneSampleAndPageByHalfTheRange)
{
    // The peak sits at sample 104 and all other samples are equal, so CursorToMax has a single
    // possible target.
    TViewFixture f(stSignal, 201, 1.0, [](int i) { return i == 104 ? 5.0 : 0.1; });
    f.v().SetViewX(0, 200);
    f.v().CalcScreenColumns();
    f.v().SetCursor(TFormChildAxs::ckMain, 100);
    f.v().CursorRight();
    EXPECT_EQ(f.v().Markers[mkMainCursor].Index, 101);
    f.v().CursorLeft();
    f.v().CursorLeft();
    EXPECT_EQ(f.v().Markers[mkMainCursor].Index, 99);
    // Half of the visible 200 steps is 100 samples: 99 goes to 199, still within the 201 samples,
    // and the page back returns to 99.
    f.v().CursorPageRight();
    EXPECT_EQ(f.v().Markers[mkMainCursor].Index, 199);
    f.v().CursorPageLeft();
    EXPECT_EQ(f.v().Markers[mkMainCursor].Index, 99);
    f.v().SetCursor(TFormChildAxs::ckMain, 100);
    f.v().CursorToMax();  // the peak four samples to the right
    EXPECT_EQ(f.v().Markers[mkMainCursor].Index, 104);
}

TEST(ViewCommands, ZoomInYNeverShowsLessThanATenthOfTheDataRange)
{
    TViewFixture f(stSignal, 201, 1.0, [](int i) { return std::sin(i * 0.3) * 10; });
    f.v().SetCursor(TFormChildAxs::ckMain, 100);
    const double span = f.v().Scale.DataYMax - f.v().Scale.DataYMin;
    ASSERT_GT(span, 0);
    // Eight steps are meant to run into the limit, so the check below sees the clamped range and
    // not the result of one zoom step.
    for (int k = 0; k < 8; ++k)
        f.v().ZoomInY();
    EXPECT_NEAR(f.v().Scale.ViewYMax - f.v().Scale.ViewYMin, span / 10, span * 1e-9);
    for (int k = 0; k < 8; ++k)
        f.v().ZoomOutY();
    // Zooming out stops exactly at the data range, however many steps follow.
    EXPECT_NEAR(f.v().Scale.ViewYMin, f.v().Scale.DataYMin, 1e-9);
    EXPECT_NEAR(f.v().Scale.ViewYMax, f.v().Scale.DataYMax, 1e-9);
}

TEST(ViewCommands, LinkedViewsFollowTheMasterWithTheirOffsetInModeTwo)
{
    TViewFixture a(stSignal, 201, 1.0, [](int i) { return 0.0 + i; });
    TViewFixture b(stSignal, 201, 1.0, [](int i) { return 0.0 + i; });
    // A signal of another type, joined to the same link to show that it ignores the moves of a
    // time signal.
    TViewFixture spectrum(stSpectr, 201, 1.0, [](int i) { return 1.0; });
    a.v().SetCursor(TFormChildAxs::ckMain, 51);  // x 50
    b.v().SetCursor(TFormChildAxs::ckMain, 61);  // x 60
    spectrum.v().SetCursor(TFormChildAxs::ckMain, 11);
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        TCursorLink link;
        link.Mode = std::uint8_t(mode);
        // The master sets up the link first; the same object is then handed to each view that
        // joins.
        a.v().StartCursorLink(link);
        for (TViewFixture *f : {&a, &b, &spectrum})
            f->v().JoinCursorLink(link);
        // The first round leaves this view at x 80, so it is put back at x 60 and joined again.
        // Its offset to the master at x 50 is then 10 in both rounds.
        b.v().SetCursor(TFormChildAxs::ckMain, 61);
        b.v().JoinCursorLink(link);
        a.v().SetCursor(TFormChildAxs::ckMain, 81);  // x 80
        ASSERT_FALSE(a.host.Moves.empty());
        // The host only records the move, so the test passes it on to the other views itself.
        const TCursorMove move = a.host.Moves.back();
        for (TViewFixture *f : {&b, &spectrum})
            f->v().FollowCursor(move);
        // The master goes to x 80. Mode 1 puts the follower on the same x, mode 2 adds the offset:
        // 80 + 10 = 90.
        EXPECT_DOUBLE_EQ(b.v().Markers[mkMainCursor].X, mode == 1 ? 80 : 90);
        EXPECT_EQ(spectrum.v().Markers[mkMainCursor].Index, 11);  // another kind does not follow
        a.v().SetCursor(TFormChildAxs::ckMain, 51);
    }
}

TEST(ViewCommands, ClipboardTextOfASpectrumHasTabsCrLfCommasAndPhaseInRadians)
{
    TTextLevel level(nullptr);
    // The generators get i = 1, 2, 3: amplitudes 0.25, 0.5, 0.75 and phases 90, 180, 270 degrees,
    // which appear in the text as 1,571, 3,142 and 4,712 radians.
    FillSignal(level, stSpectr, euAcceleration, 3, 0.5, [](int i) { return 0.25 * i; }, [](int i) { return 90.0 * i; });
    TRecordingHost host;
    TFormChildAxs view(&host);
    view.resize(600, 300);
    ASSERT_TRUE(view.SetDBLevel(&level));
    // With a factor of 1 the text shows the sample values unscaled.
    view.AmplFactor = 1;
    const QString text = view.ValuesText(true);
    EXPECT_EQ(text, QStringLiteral("0\t0,25\t1,571\r\n0,5\t0,5\t3,142\r\n1\t0,75\t4,712\r\n"));
    // Between cursors with the second cursor off: from the main cursor to the end.
    view.SecondCursorOn = false;
    // Sample 2 lies at x 0.5, so the first row drops out.
    view.Markers[mkMainCursor].Index = 2;
    EXPECT_EQ(view.ValuesText(false), QStringLiteral("0,5\t0,5\t3,142\r\n1\t0,75\t4,712\r\n"));
}

TEST(ViewCommands, ClipboardTextOfATimeSignalHasTwoColumns)
{
    TTextLevel level(nullptr);
    FillSignal(level, stSignal, euAcceleration, 2, 0.001, [](int i) { return -1.5 * i; });
    TFormChildAxs view;
    view.resize(600, 300);
    ASSERT_TRUE(view.SetDBLevel(&level));
    view.AmplFactor = 1;
    EXPECT_EQ(view.ValuesText(true), QStringLiteral("0\t-1,5\r\n0,001\t-3\r\n"));
}

// The player's buffers for the speed steps: each output sample at 8000 Hz holds a data sample
// (slow) or is the largest magnitude of the data samples it covers (fast).
TEST(ViewCommands, SoundBuffersFollowTheSpeedStepAndTheLoopSetting)
{
    // Copy of the global settings, since each case overwrites the speed and the loop flag.
    const auto keep = MainSettings;
    struct TCase {
        int Speed;
        double Dx;  // the signal's sample step
        int Repeat;  // output samples per data sample; 0: Reduce data samples per output sample
        int Reduce;
    };
    // Step 0 plays at a tenth of the real speed, step 3 at real speed and step 6 ten times faster.
    // At 2000 samples per second step 3 must repeat each sample 8000 / 2000 = 4 times; at 16000
    // step 6 must fold 2 * 10 = 20 samples into one.
    const TCase cases[] = {{0, 1.0 / 80000, 1, 0}, {0, 1.0 / 8000, 10, 0}, {3, 1.0 / 8000, 1, 0}, {3, 1.0 / 2000, 4, 0}, {6, 1.0 / 8000, 0, 10}, {6, 1.0 / 16000, 0, 20}};
    // Data sample i: a saw with its largest magnitude in the middle of each group of ten.
    auto y = [](int i) { return (i % 10 == 5 ? -1.0 : 0.5) * (1 + i % 3) / 3.0; };
    for (const TCase &c : cases)
        for (int loop : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "speed " << c.Speed << " dx " << c.Dx << " loop " << loop);
            MainSettings.SoundScale = c.Speed;
            MainSettings.SoundLoop = loop;
            const int n = 200;
            TViewFixture f(stSignal, n, c.Dx, y, 1200);
            TFormChildAxs &v = f.v();
            // The expected sequence below is built for the whole signal, so it holds only if all
            // samples are visible.
            ASSERT_EQ(v.FirstVisible, 1);
            ASSERT_EQ(v.LastVisible, n);
            const double peak = f.level->GetPeak();
            // The signal's peak maps to full scale, 32767, and the sign is kept.
            auto pcm = [&](double value) { return std::int16_t(std::nearbyint(value * 32767 / peak)); };
            // The k-th data sample played: samples 1..n-1 of the visible range, over and over
            // when looping; 0 past the end.
            const long total = 40 * 300;
            // With n = 200 the samples 1..199 are played. Looping, k = 199 wraps to sample 1;
            // played once, it gives 0, which no sample number uses.
            auto played = [&](long k) { return loop ? 1 + int(k % (n - 1)) : (k < n - 1 ? 1 + int(k) : 0); };
            std::vector<std::int16_t> want;
            for (long j = 0; j < total; ++j) {
                if (c.Repeat > 0) {
                    // Integer division holds a sample for Repeat outputs: with 4, outputs 0..3 all
                    // take the first one.
                    const int i = played(j / c.Repeat);
                    if (i == 0)
                        break;
                    want.push_back(pcm(y(i)));
                } else {
                    double best = 0;
                    // Tells a group that lies wholly past the end from one that is only cut short.
                    // With Reduce 10 the last group covers k = 190..199, of which 199 is past the
                    // end, and still gives an output.
                    bool any = false;
                    for (long k = j * c.Reduce; k < (j + 1) * c.Reduce; ++k)
                        if (const int i = played(k); i != 0) {
                            any = true;
                            if (std::fabs(y(i)) > std::fabs(best))
                                best = y(i);
                        }
                    if (!any)
                        break;
                    want.push_back(pcm(best));
                }
            }
            v.SoundPosition = v.FirstVisible;
            const int request = 300;
            std::vector<std::int16_t> got;
            for (int k = 0; k < 40; ++k) {
                const auto part = Fill(v, request);
                if (part.empty())
                    break;
                got.insert(got.end(), part.begin(), part.end());
                // The second cursor follows the playback.
                EXPECT_TRUE(v.SecondCursorOn);
            }
            // ASSERT on the size, because std::equal reads want.size() elements from got.
            if (loop == 0) {
                // Played once, then the end; fast playback pads its last buffer with silence.
                ASSERT_GE(got.size(), want.size());
                EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin()));
                for (size_t k = want.size(); k < got.size(); ++k)
                    EXPECT_EQ(got[k], 0) << k;
                EXPECT_TRUE(Fill(v, request).empty());
            } else {
                // A looping playback never runs short: all 40 requests come back full.
                ASSERT_EQ(got.size(), size_t(total));
                EXPECT_EQ(got, want);
            }
        }
    MainSettings = keep;
}

TEST(ViewCommands, PlayWithoutAnAudioOutputSaysSoAndPlaysNothing)
{
    TViewFixture f(stSignal, 100, 0.001, [](int i) { return 1.0; });
    // Replaces the real device check, so the result does not depend on the machine.
    SetSoundOutputCheck([] { return false; });
    QStringList messages;
    // Answers each dialog with OK and notes its text. The lambda refers to the local list, so it
    // must be removed before the test returns.
    SetDialogScript([&](TDialogRequest &r) {
        messages << r.Fields.value(QStringLiteral("Message")).toString();
        return int(mrOk);
    });
    f.v().PlaySound(3, false, 2);
    EXPECT_EQ(messages, QStringList{NoSoundOutputText()});
    // Keeps the comparison above from passing on two empty texts.
    EXPECT_FALSE(NoSoundOutputText().isEmpty());
    EXPECT_FALSE(f.v().SoundPlaying());
    // A spectrum is never played, and asks nothing.
    TViewFixture s(stSpectr, 100, 1, [](int i) { return 1.0; });
    s.v().PlaySound(3, false, 2);
    EXPECT_EQ(messages.size(), 1);
    SetDialogScript(nullptr);
    SetSoundOutputCheck(nullptr);
}

TEST(ViewCommands, SoundModuleLoadsBesideTheProgramAndAnswersTheOutputCheck)
{
    // The audio output is a module of its own: the build puts it where the program finds it, and
    // the player gets its answer from it (true or false by the machine; no crash, no hang).
    ASSERT_TRUE(SoundModuleLoaded());
    const bool available = TSoundPlayer::OutputAvailable();
    TSoundPlayer player([](char *, qint64) { return qint64(0); });
    // Start is tried only without an output, where it must fail; with one, the test plays nothing.
    if (!available) {
        EXPECT_FALSE(player.Start(0.5));
        EXPECT_FALSE(player.Playing());
    }
    // Stop must also work on a player that never started.
    player.Stop();
    EXPECT_FALSE(player.Playing());
}

TEST(BandPowerDialog, StandardBandChecksNameTheFailingBands)
{
    struct TCase {
        std::vector<std::array<double, 2>> Bands;
        int Want;
        QString Message;
    };
    // Bands may share an edge (20 in the first case), but a negative limit, a zero width or
    // reversed limits give 1214 and an overlap gives 1215. Bands are numbered from 1 in the
    // messages.
    const TCase cases[] = {
        {{{10, 20}, {20, 40}}, 0, QString()},
        {{{10, 20}, {-1, 40}}, 1214, QStringLiteral("Некорректные значения частот в 2 полосе")},
        {{{30, 20}}, 1214, QStringLiteral("Некорректные значения частот в 1 полосе")},
        {{{20, 20}}, 1214, QStringLiteral("Некорректные значения частот в 1 полосе")},
        {{{10, 30}, {20, 40}}, 1215, QStringLiteral("Обнаружено перекрытие диапазонов 1 и 2 полос")},
        {{{10, 50}, {20, 40}}, 1215, QStringLiteral("Обнаружено перекрытие диапазонов 2 и 1 полос")},
    };
    for (const TCase &c : cases) {
        QString message;
        EXPECT_EQ(CheckBands(c.Bands, message), c.Want);
        EXPECT_EQ(message, c.Message);
    }
    const auto third = StandardBands(BandRatioOf(2));
    // The upper edges grow by the cube root of 2 per band: 14 bands up is a factor of about 25.4,
    // which takes 27.7 to 704.
    EXPECT_EQ(QString::number(third[0][1], 'f', 1), QStringLiteral("27.7"));
    EXPECT_EQ(QString::number(third[14][1], 'f', 1), QStringLiteral("704.0"));
    QString m;
    EXPECT_EQ(CheckBands(third, m), 0);
}

TEST(BandPowerDialog, AnInvalidStandardGridStopsTheComputationWithItsMessage)
{
    QStringList messages;
    SetDialogScript([&](TDialogRequest &r) {
        messages << r.Fields.value(QStringLiteral("Message")).toString();
        return int(mrOk);
    });
    TPowerBandDlg dlg;
    TPreobrParams r;
    r.TargetType = stPowBand;
    dlg.Init(r, nullptr, 0, 1);
    EXPECT_FALSE(dlg.BtnRaschet->isEnabled());
    // Text that is no number makes the band invalid. Table row 3 is reported as band 3.
    dlg.GridChast->item(3, 2)->setText(QStringLiteral("x"));
    // The handler is called directly, as the button itself is disabled without a level.
    EXPECT_FALSE(dlg.BtnRaschetClick());
    EXPECT_EQ(messages, QStringList{QStringLiteral("Некорректные значения частот в 3 полосе")});
    SetDialogScript(nullptr);
}

TEST(PolarPlot, BlockMeansSpreadOverTheAngleAndStayInsideTheSignal)
{
    // 40 samples: blocks of 4 with means 1, 2, ..., 10.
    TTextLevel level(nullptr);
    // Integer division gives each four samples one base value, and the alternating 0.5 cancels
    // within a block, so the means are exact whole numbers.
    FillSignal(level, stSignal, euAcceleration, 40, 1.0, [](int i) { return (i - 1) / 4 + 1 + ((i % 2) ? 0.5 : -0.5); });
    const TPolarCurve c = ComputePolarCurve(level, 1, 41, 4, 360, 90);
    ASSERT_TRUE(c.Valid);
    ASSERT_EQ(c.Blocks.size(), 10u);
    for (int k = 0; k < 10; ++k) {
        EXPECT_NEAR(c.Blocks[k].Mean, k + 1, 1e-12);
        // Ten blocks over 360 degrees are 36 degrees apart, starting at 90; the divisor turns
        // degrees into radians.
        EXPECT_NEAR(c.Blocks[k].Angle, (90 + 36.0 * k) / 57.29578, 1e-9);
    }
    EXPECT_NEAR(c.Mean, 5.5, 1e-12);
    // The first block starts at the right (phase 90).
    EXPECT_NEAR(c.Blocks[0].X, 1, 1e-6);
    EXPECT_NEAR(c.Blocks[0].Y, 0, 1e-6);
    // A last block that would run past the end is cut at the last sample: blocks of 7 from 36.
    const TPolarCurve tail = ComputePolarCurve(level, 36, 40, 7, 360, 0);
    ASSERT_EQ(tail.Blocks.size(), 1u);
    double sum = 0;
    level.LockData();
    for (int i = 36; i <= 40; ++i)
        sum += level.GetY(i);
    level.UnlockData();
    // The mean is taken over the 5 samples present and not over the block length 7: 48.5 / 5 =
    // 9.7.
    EXPECT_NEAR(tail.Blocks[0].Mean, sum / 5, 1e-12);
    // A circle of equal means has its centre at the origin, but for the one slice between the
    // last block and the first that the curve leaves open.
    TTextLevel flat(nullptr);
    FillSignal(flat, stSignal, euAcceleration, 360, 1.0, [](int) { return 2.0; });
    const TPolarCurve circle = ComputePolarCurve(flat, 1, 361, 1, 360, 0);
    EXPECT_NEAR(circle.CentreX, 0, 0.005);
    EXPECT_NEAR(circle.CentreY, 0, 0.005);
    EXPECT_NEAR(circle.Mean, 2, 1e-12);
}

TEST(PolarPlot, TooFewSamplesOrAnEndBeforeTheBeginAreRefused)
{
    TTextLevel level(nullptr);
    FillSignal(level, stSignal, euAcceleration, 100, 1.0, [](int i) { return 1.0 * i; });
    QStringList messages;
    SetDialogScript([&](TDialogRequest &r) {
        messages << r.Fields.value(QStringLiteral("Message")).toString();
        return int(mrOk);
    });
    struct TCase {
        int First, Last;
        bool Ready;
        QString Message;
    };
    // The end must lie at least 10 samples after the begin: 10..19 is refused, 10..20 accepted.
    const TCase cases[] = {{10, 19, false, QStringLiteral("Мало отсчетов !")},
                           {10, 20, true, QString()},
                           {30, 30, false, QStringLiteral("Мало отсчетов !")}};
    for (const TCase &c : cases) {
        messages.clear();
        TPolarDlg dlg;
        dlg.SetData(&level, c.First, 1, c.Last);
        EXPECT_EQ(dlg.Ready(), c.Ready) << c.First << ".." << c.Last;
        // value(0) gives an empty string for an empty list, so the accepted case also checks that
        // no message came.
        EXPECT_EQ(messages.value(0), c.Message);
    }
    TPolarDlg dlg;
    // Starts from a range that is accepted, so the failed calculation below must also take the
    // ready state away.
    dlg.SetData(&level, 10, 1, 50);
    messages.clear();
    dlg.EditEnd->setValue(5);
    dlg.BitBtnCalkClick();
    EXPECT_FALSE(dlg.Ready());
    EXPECT_EQ(messages, QStringList{QStringLiteral("Конечная точка должна быть больше начальной !")});
    for (int k = 0; k < 60; ++k)
        dlg.SpinButtonMasshtabUpClick();
    // The scale may pass 100 by less than two steps of 1.1 and then stops growing, although the
    // presses go on.
    EXPECT_GT(dlg.ScaleValue(), 100);
    EXPECT_LT(dlg.ScaleValue(), 100 * 1.1 * 1.1);
    dlg.Button1x1Click();
    EXPECT_EQ(dlg.ScaleValue(), 1.0);
    SetDialogScript(nullptr);
}
