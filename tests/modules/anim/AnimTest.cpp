// The vibration animations: the slots' value modes and harmonics, the longitudinal layout, curve
// and envelopes, the 2-D trail ring, frames painted at two steps, and the windows' controls.
#include "FakeSignal.h"
#include "modules/AnimModels.h"
#include "modules/ui/AnimForms.h"
#include "platform/DialogSeam.h"

#include <QImage>
#include <QPainter>
#include <QSlider>
#include <QTimer>
#include <gtest/gtest.h>
#include <numbers>

namespace {

QString U(const char *s) { return QString::fromUtf8(s); }

// ---------------------------------------------------------------- slot values

TEST(AnimSlots, ValueModesOfOneSlot)
{
    // y(i) = i: the nearest point, the mean of N points around it, cut at the ends.
    auto sig = TFakeSignal::Time(100, 0.01, [](int i) { return double(i); }, 100);
    TAnimSlots sl(1);
    sl.Slots[0].Derived = sig.get();
    sl.M = 200;
    struct TCase {
        int Mode, N;
        double T, Value;
    };
    // Points are numbered from 1 and lie 0.01 s apart, so T = 0.204 is 20.4 steps and gives point
    // 21. At T = 0.20 a width of 3 averages points 20 to 22, and the even width 4 takes its extra
    // point on the left: 19 to 22, mean 20.5. At the ends only existing points count: 1 to 3 give
    // 2, and 98 to 100 give 99.
    for (const TCase &c : std::vector<TCase>{{amWhole, 3, 0.204, 21}, {amFiltered, 3, 0.20, 21}, {amFiltered, 4, 0.20, 20.5},
                                             {amFiltered, 5, 0.0, 2}, {amFiltered, 5, 0.99, 99}, {amFiltered, 1, 0.5, 51}}) {
        sl.Mode = c.Mode;
        sl.FilterWidth = c.N;
        sl.T = c.T;
        // SlotValue returns the reading divided by M, here 200, while Value keeps it undivided: 21
        // is returned as 0.105.
        EXPECT_DOUBLE_EQ(sl.SlotValue(0), c.Value / 200) << c.Mode << " " << c.N << " " << c.T;
        EXPECT_DOUBLE_EQ(sl.Slots[0].Value, c.Value) << "the absolute value is kept";
    }
    // The signal belongs to the test's own pointer, so the slot gives up its borrowed one before
    // either is destroyed.
    sl.Slots[0].Derived = nullptr;
}

TEST(AnimSlots, HarmonicsSumSinesOrCosinesOfTheChosenLines)
{
    // Lines at 25 Hz (amplitude 2, phase 90) and 50 Hz (amplitude 1, phase 0).
    auto spectrum = TFakeSignal::Spectrum(401, 0.25, {{101, 2.0}, {201, 1.0}}, 2);
    spectrum->Phases[101] = 90;
    TAnimSlots sl(2);
    sl.Slots[0].Derived = spectrum.get();
    sl.Slots[1].Derived = spectrum.get();
    sl.Mode = amHarmonics;
    sl.M = 2.1;
    sl.Dx = 0.25;
    sl.ChooseHarmonics({TAnimSlots::HarmonicItemText(50, 1), TAnimSlots::HarmonicItemText(25, 2), QStringLiteral("no number"), TAnimSlots::HarmonicItemText(33, 0)});
    ASSERT_EQ(sl.Harmonics.size(), 3u) << "33 Hz lies on a line of amplitude 0, the text without a number is skipped";
    EXPECT_EQ(sl.Harmonics[0].Freq, 25) << "descending by amplitude";
    EXPECT_EQ(sl.Harmonics[1].Freq, 50);
    // The descending order puts the 33 Hz line last, so this drops it and leaves 25 and 50 Hz for
    // the sums.
    sl.Harmonics.pop_back();
    for (double t : {0.0, 0.003, 0.0117}) {
        sl.T = t;
        const double a25 = 2 * std::numbers::pi * 25 * t + std::numbers::pi / 2, a50 = 2 * std::numbers::pi * 50 * t;
        EXPECT_NEAR(sl.SlotValue(0, TAnimWave::Sine), (2 * std::sin(a25) + std::sin(a50)) / 2.1, 1e-12);
        EXPECT_NEAR(sl.SlotValue(1, TAnimWave::Cosine), (2 * std::cos(a25) + std::cos(a50)) / 2.1, 1e-12);
    }
    sl.Slots[0].Derived = sl.Slots[1].Derived = nullptr;
}

TEST(AnimSlots, TheCandidatesOfA25HzShaft)
{
    // Lines at 25, 50, 75 and 37.5 Hz; 75 Hz stays below 2 % of M.
    auto spectrum = TFakeSignal::Spectrum(801, 0.25, {{101, 1.0}, {201, 0.5}, {301, 0.015}, {151, 0.3}}, 1);
    TAnimSlots sl(1);
    sl.Slots[0].Derived = spectrum.get();
    sl.Mode = amHarmonics;
    sl.Prepared = true;
    // The limit is 0.02 * 1.05 = 0.021, so 75 Hz with 0.015 is left out although it is three times
    // RotFreq.
    sl.M = 1.05;
    sl.Dx = 0.25;
    sl.EndTime = 200;
    sl.RotFreq = 25;
    EXPECT_EQ(sl.FillHarmonicList(true, false, false), (QStringList{U("    25.00 Гц - 1"), U("    50.00 Гц - 0.5")}));
    EXPECT_FALSE(sl.Prepared) << "the list leaves the window to prepare again";
    sl.Prepared = true;
    // The second flag brings in 37.5 Hz, one and a half times RotFreq, at its place by frequency.
    EXPECT_EQ(sl.FillHarmonicList(true, true, false), (QStringList{U("    25.00 Гц - 1"), U("    37.50 Гц - 0.3"), U("    50.00 Гц - 0.5")}));
    // Every line, sorted as text (right-aligned, so by frequency).
    sl.Prepared = true;
    // Three texts, not four: the 2 % limit holds for this list too.
    const QStringList all = sl.FillHarmonicList(false, false, true);
    EXPECT_EQ(all.size(), 3);
    EXPECT_TRUE(sl.Harmonics.empty()) << "a new list clears the choice";
    // Outside the harmonics mode there is no list.
    sl.Prepared = true;
    sl.Mode = amWhole;
    EXPECT_TRUE(sl.FillHarmonicList(true, true, true).isEmpty());
    sl.Slots[0].Derived = nullptr;
}

TEST(AnimSlots, FilterWidthEdit)
{
    bool ok = false;
    EXPECT_EQ(ParseFilterWidth(QStringLiteral("7"), ok), 7);
    EXPECT_TRUE(ok);
    // ok is true on entering the loop, so the first refusal must clear it. A refused text gives
    // the width 3, be it out of range, no number, empty or a fraction.
    for (const char *bad : {"0", "101", "x", "", "2.5"}) {
        EXPECT_EQ(ParseFilterWidth(QString::fromLatin1(bad), ok), 3) << bad;
        EXPECT_FALSE(ok) << bad;
    }
}

// ---------------------------------------------------------------- longitudinal layout and curve

TEST(LongLayout, SlotPositionsAndCurveColumns)
{
    struct TCase {
        const char *Name;
        int Width;
        std::vector<int> Rows;
        std::vector<std::pair<int, int>> X;  // slot, x − left
        int FirstCol, LastCol;
    };
    const int left = 1;
    // The places from slot 1 to the last one used are spread evenly between margins of 50 pixels,
    // unused slots included. Rows 2 and 5 on 700 give a step of (700 - 100) / 4 = 150: slot 1
    // keeps its place at 50, slot 2 stands at 200 and slot 5 at 650. Columns count from 1 at slot
    // 1, hence 151 and 601. A lone row 1 goes to the middle. With fourteen rows the step is 600 /
    // 13 and positions are rounded: slot 7 at 326.9 becomes 327.
    for (const TCase &c : std::vector<TCase>{
             {"RowsTwoAndFive", 700, {2, 5}, {{1, 50}, {2, 200}, {5, 650}}, 151, 601},
             {"SingleRowOne", 700, {1}, {{1, 350}}, 1, 1},
             {"WidePanelSpansItsSlots", 900, {1, 14}, {{1, 50}, {14, 850}}, 1, 801},
             {"AllFourteen", 700, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, {{2, 96}, {7, 327}, {14, 650}}, 1, 601},
         }) {
        std::array<bool, kLongSlots + 1> inUse{};
        for (int r : c.Rows)
            inUse[std::size_t(r)] = true;
        const TLongLayout l = LayOutLongSlots(left, c.Width, inUse);
        for (auto [slot, x] : c.X)
            EXPECT_EQ(l.X[std::size_t(slot)], left + x) << c.Name << " slot " << slot;
        EXPECT_EQ(l.FirstCol, c.FirstCol) << c.Name;
        EXPECT_EQ(l.LastCol, c.LastCol) << c.Name;
    }
}

TEST(LongLayout, CurvePassesThePointsAndOnePointIsItself)
{
    struct TCase {
        const char *Name;
        int Width;
        std::vector<int> Rows;
    };
    // The window's plot at its usual size is about 1080 pixels wide: twelve channels reach its
    // right part, and the last points lie on the curve as the first do.
    for (const TCase &c : std::vector<TCase>{
             {"ThreeRowsOn700", 700, {2, 5, 9}},
             {"TwelveRowsOn1080", 1080, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
             {"FourteenRowsOn1500", 1500, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
         }) {
        SCOPED_TRACE(c.Name);
        std::array<bool, kLongSlots + 1> inUse{};
        std::array<double, kLongSlots + 1> values{};
        for (int r : c.Rows) {
            inUse[std::size_t(r)] = true;
            values[std::size_t(r)] = 0.8 * std::sin(r * 1.3);
        }
        // For three rows on 700 the step is 600 / 8 = 75, so slots 2, 5 and 9 lie at columns 76,
        // 301 and 601, and the curve has 602 entries with index 0.
        const TLongLayout l = LayOutLongSlots(1, c.Width, inUse);
        // A curve that held a longer one before: sized anew, nothing left of the old values.
        TCurve curve(2000, 9.0);
        EXPECT_EQ(ComputeLongCurve(l, inUse, values, curve), int(c.Rows.size()));
        // Slot 1's position is column 1 even when slot 1 is not in use, so X[1] is subtracted here
        // and in the loop below.
        EXPECT_EQ(l.LastCol, l.X[std::size_t(c.Rows.back())] - l.X[1] + 1);
        ASSERT_EQ(int(curve.size()), l.LastCol + 1);
        for (int k : c.Rows)
            EXPECT_NEAR(curve[std::size_t(l.X[std::size_t(k)] - l.X[1] + 1)], values[std::size_t(k)], 1e-12) << k;
        for (int col = 0; col < l.FirstCol; ++col)
            ASSERT_EQ(curve[std::size_t(col)], 0.0) << "column " << col << " left of the first point";
    }
    // A lone slot has no span to draw: its value goes to column 1, although it is slot 3, and the
    // entries after it are cleared of the old 9.0.
    std::array<bool, kLongSlots + 1> one{};
    one[3] = true;
    std::array<double, kLongSlots + 1> values{};
    values[3] = 0.4;
    TCurve curve(2000, 9.0);
    const TLongLayout l = LayOutLongSlots(1, 700, one);
    EXPECT_EQ(ComputeLongCurve(l, one, values, curve), 1);
    ASSERT_EQ(int(curve.size()), l.LastCol + 1);
    EXPECT_EQ(curve[1], 0.4);
    for (std::size_t col = 2; col < curve.size(); ++col)
        ASSERT_EQ(curve[col], 0.0) << "column " << col;
}

// ---------------------------------------------------------------- envelopes

TEST(Envelopes, CaptionAndAccumulation)
{
    TOgibClass e;
    EXPECT_EQ(e.Color, qRgb(0, 0, 128));
    EXPECT_EQ(EnvelopeCaption(e), QString()) << "no frequencies: no caption";
    e.Count = 3;
    e.Freqs = {25, 50, 75};
    EXPECT_EQ(EnvelopeCaption(e), U("25.00+50.00+75.00 Гц"));
    // Count decides how many entries of Freqs are read: the 50 and 75 left from before do not
    // show.
    e.Count = 1;
    e.Freqs[0] = 12345.678;
    EXPECT_EQ(EnvelopeCaption(e), U("12345.68 Гц"));

    // One curve rises from -0.5 at column 10 to 0.5 at column 20, the other mirrors it, and they
    // cross at 0 in column 15. Taking in both must therefore spread column 10 to the pair 0.5 and
    // -0.5.
    TCurve a(21, 0.0), b(21, 0.0);
    for (int c = 10; c <= 20; ++c) {
        a[std::size_t(c)] = 0.1 * (c - 15);
        b[std::size_t(c)] = -0.1 * (c - 15);
    }
    TOgibClass env;
    env.TakeIn(a, 10, 20);
    // One step after a clear: upper and lower are the curve itself.
    for (int c = 10; c <= 20; ++c) {
        EXPECT_DOUBLE_EQ(env.Upper[std::size_t(c)], a[std::size_t(c)]);
        EXPECT_DOUBLE_EQ(env.Lower[std::size_t(c)], a[std::size_t(c)]);
    }
    env.TakeIn(b, 10, 20);
    EXPECT_DOUBLE_EQ(env.Upper[10], 0.5);
    EXPECT_DOUBLE_EQ(env.Lower[10], -0.5);
    EXPECT_DOUBLE_EQ(env.Upper[15], 0);
    // A column the curve never reached keeps its empty pair.
    EXPECT_EQ(env.UpperAt(21), -1);
    EXPECT_EQ(env.LowerAt(21), 1);
}

// ---------------------------------------------------------------- trail ring

TEST(TrailRing, TheLastTenPositionsWithoutJoiningOldestAndWrap)
{
    // Advance moves through entries 1 to 10 and returns to 1 after 10. DrawOrder gives pairs of
    // entry and flag; a true flag starts a new stroke at that entry instead of joining it to the
    // one before.
    TTrailRing ring(10);
    for (int step = 1; step <= 4; ++step)
        ring.Advance();
    auto order = ring.DrawOrder();
    ASSERT_EQ(order.size(), 4u);
    EXPECT_EQ(order.front(), (std::pair<int, bool>{1, true}));
    EXPECT_EQ(order.back(), (std::pair<int, bool>{4, false}));
    for (int step = 5; step <= 10; ++step)
        ring.Advance();
    EXPECT_EQ(ring.Filled(), 10);
    EXPECT_EQ(ring.Oldest(), 1);
    order = ring.DrawOrder();
    // A full ring is walked from entry 10 and then from 1 to 10, so ten positions give eleven
    // pairs. The extra start lets entry 1 be joined to entry 10 once the ring has gone round, as
    // it then follows it in time.
    ASSERT_EQ(order.size(), 11u);
    EXPECT_EQ(order[0], (std::pair<int, bool>{10, true}));
    EXPECT_EQ(order[1], (std::pair<int, bool>{1, true})) << "the oldest is not joined to the newest";
    for (std::size_t k = 2; k < order.size(); ++k)
        EXPECT_FALSE(order[k].second) << k;
    // Three more steps, the time restarting at the second of them.
    ring.Advance();
    ring.Advance();
    // The mark applies to the entry just reached, 2, so the jump in time is not drawn as a line.
    // The three steps overwrite entries 1 to 3, which makes 4 the oldest.
    ring.MarkWrap();
    ring.Advance();
    EXPECT_EQ(ring.Index(), 3);
    EXPECT_EQ(ring.Oldest(), 4);
    order = ring.DrawOrder();
    std::vector<int> moves;
    for (auto [entry, move] : order)
        if (move)
            moves.push_back(entry);
    EXPECT_EQ(moves, (std::vector<int>{10, 2, 4})) << "start, the wrap, the oldest";
    ring.SetLength(500);
    EXPECT_EQ(ring.Length(), 200);
}

TEST(Anim2D, EmptySelectorsDrawTheTestCircle)
{
    TAnim2D a;
    // Without a channel a preparation keeps the ring's length (50 at start); the edit sets it.
    a.Step();
    EXPECT_EQ(a.Trail.Length(), 50);
    EXPECT_TRUE(a.SetTrailLength(10));
    for (int step = 1; step <= 10; ++step)
        ASSERT_TRUE(a.Step());
    EXPECT_EQ(a.Trail.Length(), 10);
    for (int i = 1; i <= 10; ++i) {
        // Ten steps go once round: step i is at the angle 6.28 * i / 10, and the radius is 1 /
        // 1.05, about 0.952.
        EXPECT_NEAR(a.Trail.At(0, i), std::sin(6.28 * i / 10) / 1.05, 1e-12);
        EXPECT_NEAR(a.Trail.At(1, i), std::cos(6.28 * i / 10) / 1.05, 1e-12);
    }
    // The slot keeps the undivided cosine of the last step, while the trail holds it divided by
    // 1.05.
    EXPECT_NEAR(std::fabs(a.Slots.Slots[1].Value), std::fabs(std::cos(6.28)), 1e-9) << "labels show values up to 1";
    EXPECT_FALSE(a.SetTrailLength(10.7));
    // A length under 1 becomes 1, and the slots then have to be prepared again.
    EXPECT_TRUE(a.SetTrailLength(0.3));
    EXPECT_EQ(a.Trail.Length(), 1);
    EXPECT_FALSE(a.Slots.Prepared);
}

// ---------------------------------------------------------------- frames

TEST(LongFrames, TwoStepsPaintTheSlotsWhereTheirValuesAre)
{
    TLongAnimation anim;
    std::vector<std::unique_ptr<TFakeSignal>> sigs;
    // Slots counts from 0, while Marked, Values and Layout.X count from 1: signal k goes to slot k
    // and mark k + 1.
    for (int k = 0; k < 3; ++k) {
        sigs.push_back(TFakeSignal::Time(1000, 0.001, [k](int i) { return std::sin(2 * std::numbers::pi * 10 * (i - 1) * 0.001 + k); }, 1));
        anim.Slots.Slots[std::size_t(k)].Channel = k + 1;
        anim.Slots.Slots[std::size_t(k)].Derived = sigs.back().get();
        anim.Marked[std::size_t(k + 1)] = true;
    }
    // Set by hand to fit the signals before Complete is called: the last of 1000 points lies at
    // 999 * 0.001 = 0.999 s.
    anim.Slots.P = 1000;
    anim.Slots.Dx = 0.001;
    anim.Slots.EndTime = 0.999;
    anim.Slots.M = 1.05;
    const QSize size(720, 300);
    ASSERT_TRUE(anim.Complete(1, size.width() - 2));
    TLongFrame frame;
    frame.Scale = 140;
    frame.Units = U("мм/с");
    auto paint = [&] {
        QImage img(size, QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        const QList<QRect> labels = PaintLongFrame(p, size, 1, 1, anim, frame);
        for (int a = 0; a < labels.size(); ++a)
            for (int b = a + 1; b < labels.size(); ++b)
                EXPECT_FALSE(labels[a].intersects(labels[b]));
        return img;
    };
    const QRgb blue = qRgb(0, 0, 255);
    // Uses the animation's present Values and Layout, so it fits only an image painted after the
    // latest step. The zero line is row 150 and values grow upwards: 0.5 at scale 140 lies at row
    // 150 - 70 = 80.
    auto squareAt = [&](const QImage &img, int k) {
        const int x = anim.Layout.X[std::size_t(k)];
        const int y = int(std::nearbyint(1 + 149 - anim.Values[std::size_t(k)] * frame.Scale));
        // The square's top edge, 3 pixels above its centre.
        return img.pixel(x + 2, y - 3) == blue;
    };
    ASSERT_TRUE(anim.Step(1, size.width() - 2));
    const QImage first = paint();
    const std::array<double, kLongSlots + 1> v1 = anim.Values;
    for (int s = 0; s < 25; ++s)
        ASSERT_TRUE(anim.Step(1, size.width() - 2));
    const QImage second = paint();
    for (int k = 1; k <= 3; ++k) {
        EXPECT_NE(v1[std::size_t(k)], anim.Values[std::size_t(k)]) << k;
        EXPECT_TRUE(squareAt(second, k)) << k;
    }
    EXPECT_NE(first, second);
    // The centre line is dashed grey in both.
    for (const QImage *img : {&first, &second}) {
        // The dashes leave gaps, so only a part of the 98 pixels looked at needs to be grey.
        int grey = 0;
        for (int x = 2; x < 100; ++x)
            grey += img->pixel(x, 1 + 149) == qRgb(100, 100, 100);
        EXPECT_GT(grey, 20);
    }
    // sigs is declared after anim and so destroyed before it; the slots must let go of the signals
    // while both still exist.
    for (auto &s : anim.Slots.Slots)
        s.Derived = nullptr;
}

// Twelve channels on a plot 1080 pixels wide: the blue curve reaches the last slots' squares, and
// after the panel narrows it spans the new places of the slots.
TEST(LongFrames, TheCurveSpansAWidePlotToItsLastSlot)
{
    TLongAnimation anim;
    std::vector<std::unique_ptr<TFakeSignal>> sigs;
    // Each signal is constant, so the curve's heights change with the layout and not with the
    // time.
    for (int k = 0; k < 12; ++k) {
        sigs.push_back(TFakeSignal::Time(100, 0.001, [k](int) { return 0.5 * std::sin(k * 0.9); }, 1));
        anim.Slots.Slots[std::size_t(k)].Channel = k + 1;
        anim.Slots.Slots[std::size_t(k)].Derived = sigs.back().get();
        anim.Marked[std::size_t(k + 1)] = true;
    }
    anim.Slots.P = 100;
    anim.Slots.Dx = 0.001;
    anim.Slots.EndTime = 0.099;
    anim.Slots.M = 1;
    TLongFrame frame;
    frame.Scale = 140;
    const QRgb blue = qRgb(0, 0, 255);
    // A blue pixel in the column 10 pixels left of slot k, near the curve's height there.
    auto curveLeftOf = [&](const QImage &img, int k) {
        // Ten pixels away from the slot, its blue square cannot be taken for the curve.
        const int x = anim.Layout.X[std::size_t(k)] - 10;
        const int c = x - anim.Layout.X[1] + 1;
        if (c < 1 || c >= int(anim.Curve.size()))
            return false;
        const int y = int(std::nearbyint(1 + 149 - anim.Curve[std::size_t(c)] * frame.Scale));
        for (int dy = -2; dy <= 2; ++dy)
            if (y + dy >= 0 && y + dy < img.height() && img.pixel(x, y + dy) == blue)
                return true;
        return false;
    };
    for (int width : {1080, 760}) {
        SCOPED_TRACE(width);
        const QSize size(width + 2, 300);
        // Only the first width goes through Complete; the change to 760 is made by Relayout, and
        // the Step after it works on the new places.
        if (width == 1080)
            ASSERT_TRUE(anim.Complete(1, width));
        else
            anim.Relayout(1, width);
        ASSERT_TRUE(anim.Step(1, width));
        EXPECT_EQ(anim.Layout.X[12], 1 + width - 50);
        QImage img(size, QImage::Format_RGB32);
        img.fill(Qt::white);
        {
            // The painter ends with this block, before the pixels are read.
            QPainter p(&img);
            PaintLongFrame(p, size, 1, 1, anim, frame);
        }
        // The curve does not extend left of slot 1, so for it the search is made beside slot 2.
        for (int k : {1, 6, 11, 12})
            EXPECT_TRUE(curveLeftOf(img, k == 1 ? 2 : k)) << "slot " << k;
        // LastCol goes from 981 to 661 as the panel narrows; a higher value left in that column by
        // the wide curve would break the equality.
        EXPECT_EQ(anim.Envelope->UpperAt(anim.Layout.LastCol), anim.Curve[std::size_t(anim.Layout.LastCol)]);
    }
    for (auto &s : anim.Slots.Slots)
        s.Derived = nullptr;
}

TEST(LongAnimation, WithoutRepeatTheFirstWrapStops)
{
    TLongAnimation anim;
    auto sig = TFakeSignal::Time(5, 0.25, [](int i) { return double(i); }, 5);
    anim.Slots.Slots[0] = TAnimSlot{1, nullptr, sig.get(), 0};
    anim.Marked[1] = true;
    anim.Slots.P = 5;
    anim.Slots.Dx = 0.25;
    anim.Slots.EndTime = 1;
    ASSERT_TRUE(anim.Complete(1, 700));
    anim.Repeat = false;
    int steps = 0;
    // Step returns true four times; the fifth call passes the end, sets T back to 0 and returns
    // false. The limit of 100 keeps the loop finite if no wrap stops it.
    while (anim.Step(1, 700) && steps < 100)
        ++steps;
    EXPECT_EQ(steps, 4);
    EXPECT_EQ(anim.Slots.T, 0);
    anim.Repeat = true;
    for (int s = 0; s < 20; ++s)
        EXPECT_TRUE(anim.Step(1, 700));
    anim.Slots.Slots[0].Derived = nullptr;
}

// ---------------------------------------------------------------- windows

TEST(AnimWindows, ControlsOfTheLongitudinalWindow)
{
    QStringList messages;
    SetDialogScript([&](TDialogRequest &r) {
        messages << r.Fields.value(QStringLiteral("Message")).toString();
        return int(mrOk);
    });
    TDlgAnimateForm w(nullptr, nullptr);
    EXPECT_EQ(w.windowTitle(), U("Продольная анимация"));
    w.RxSliderSpeed->setValue(10);
    EXPECT_EQ(w.TimerPaint->interval(), 491);
    w.BitBtnStartClick();
    EXPECT_EQ(messages, QStringList{U("Сигналы не выбраны")});
    EXPECT_FALSE(w.Running());
    w.BitBtnAddOgibClick();
    EXPECT_EQ(messages.last(), U("Гармоники не выбраны"));
    const double scale = w.Scale;
    w.SpinButtonYUpClick();
    EXPECT_DOUBLE_EQ(w.Scale, scale * 1.1);
    // Unlike the step by 1.1, this ignores the present scale and sets half the panel's height,
    // halved in whole pixels.
    w.BitBtnMashtabClick();
    EXPECT_DOUBLE_EQ(w.Scale, double(w.PaintPanelShow->height() / 2));
    // The script holds messages by reference, so it is taken away before the list goes out of
    // scope.
    SetDialogScript({});

    TDlgAnimate2D d(nullptr, nullptr);
    // The interval shrinks as the slider rises, here to 220 less its position: 220 - 200 = 20 ms
    // and 220 - 10 = 210 ms.
    d.RxSliderSpeed->setValue(200);
    EXPECT_EQ(d.TimerPaint->interval(), 20);
    d.RxSliderSpeed->setValue(10);
    EXPECT_EQ(d.TimerPaint->interval(), 210);
    // Forty enlargements show that Kx has a ceiling: growth ends at 10 or a little above.
    for (int k = 0; k < 40; ++k)
        d.ScaleX(true);
    EXPECT_LT(d.Kx, 11);
    EXPECT_GE(d.Kx, 10);
}

// The two windows' frames are whole: window 2's right edge and both bottom edges lie inside
// the panel.
TEST(AnimWindows, TheTwoDimensionalFramesAreWhole)
{
    TDlgAnimate2D d(nullptr, nullptr);
    // The odd size checks the halving in whole numbers: at 1201 by 517 the left window spans
    // columns 0 to 598 and the right one 600 to 1200, with the bottom edge in row 516.
    for (QSize size : {QSize(800, 400), QSize(1201, 517)}) {
        SCOPED_TRACE(size.width());
        QImage img(size, QImage::Format_RGB32);
        // A green ground keeps a pixel that the frame missed from passing for black.
        img.fill(Qt::green);
        {
            QPainter p(&img);
            d.PaintFrame(p, size);
        }
        const int W = size.width(), H = size.height();
        const QRgb black = qRgb(0, 0, 0);
        for (int y : {H / 8, H / 3, H - 10}) {
            EXPECT_EQ(img.pixel(0, y), black) << y;
            EXPECT_EQ(img.pixel(W / 2 - 2, y), black) << y;
            EXPECT_EQ(img.pixel(W / 2, y), black) << y;
            EXPECT_EQ(img.pixel(W - 1, y), black) << y;
        }
        for (int x : {W / 8, W / 3, W * 2 / 3, W - 10}) {
            EXPECT_EQ(img.pixel(x, 0), black) << x;
            EXPECT_EQ(img.pixel(x, H - 1), black) << x;
        }
    }
}

}  // namespace
