// The harmonics window on a known spectrum, and the LED indicator it uses.
#include "ViewTestSupport.h"
#include "core/Helpers.h"
#include "core/Settings.h"
#include "core/SignalTypes.h"
#include "widgets/ALed.h"
#include "views/ShowGarmForm.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QPalette>
#include <QPointer>
#include <QTableWidget>
#include <gtest/gtest.h>
#include <cmath>
#include <optional>

using namespace viewtest;

namespace {

// Colour of an LED whose row is empty. It is read from the palette at each call, so it follows the
// style the tests run under.
QColor ButtonFace() { return QApplication::palette().color(QPalette::Button); }

// A cell without an item reads as an empty string, so a row never written and a row cleared
// compare equal.
QString Cell(const TShowGarmForm &w, int row, int col)
{
    const QTableWidgetItem *item = w.SGGarm->item(row, col);
    return item ? item->text() : QString();
}

// An amplitude spectrum of 201 lines 1 Hz apart; lines at 12 Hz (the cursor), its multiples
// 24, 48 and 108 Hz and its half, 6 Hz; everything else 0.
double Line(int i)
{
    switch (i - 1) {
    case 12: return 1.0;
    case 24: return 0.5;
    case 48: return 0.25;
    case 108: return 0.2;
    case 6: return 0.1;
    default: return 0.0;
    }
}
// The phases cover the display rules: 37.6 is shown rounded as 38 and -90 is shown as 270. The
// lines at 24 and 6 Hz have an amplitude but phase 0, and their phase cell is expected to be
// blank.
double LinePhase(int i)
{
    switch (i - 1) {
    case 12: return 110.0;
    case 48: return 37.6;
    case 108: return -90.0;  // shown as 270
    default: return 0.0;
    }
}

class HarmonicsWindowTest : public ::testing::Test {
protected:
    // The view gets its spectrum and screen columns first, then the window is created and stored
    // in the global pointer, the only link the test sets up between the two. Reactivating the view
    // and moving its cursor after that fills the window.
    void SetUp() override
    {
        savedMode_ = MainSettings.SpectrViewModeA;
        MainSettings.SpectrViewModeA = 1;  // amplitude: the shown values are the stored ones
        FillSignal(level_, stSpectr, euAcceleration, 201, 1.0, Line, LinePhase);
        view_ = new TFormChildAxs(&host_);
        view_->resize(900, 300);
        view_->show();
        ASSERT_TRUE(view_->SetDBLevel(&level_));
        view_->RenderPicture();
        view_->CalcScreenColumns();
        ShowGarmForm = form_ = new TShowGarmForm;
        form_->show();
        view_->Reactivate();
        // Sample 13 is the 12 Hz line, the base of the multiples and fractions listed in the rows.
        view_->SetCursor(TFormChildAxs::ckMain, 13);  // x = 12
    }
    // Tests may have closed the window or deleted the view already; the guarded pointers are then
    // null and delete does nothing. The globals are cleared so that no later test meets a pointer
    // to a dead view or window, and the view mode goes back to what it was.
    void TearDown() override
    {
        delete form_.data();
        delete view_.data();
        ShowGarmForm = nullptr;
        LastActiveView = nullptr;
        MainSettings.SpectrViewModeA = savedMode_;
    }
    TRecordingHost host_;
    TTextLevel level_{nullptr};
    // Guarded pointers, because the window deletes itself on closing and one test deletes the
    // view.
    QPointer<TFormChildAxs> view_;
    QPointer<TShowGarmForm> form_;
    int savedMode_ = 1;
};

// Expected contents of one table row and the colour of its LED. X and Y are numbers formatted
// during the comparison, while Phase is the exact cell text with its leading spaces.
struct TRow {
    int Row;
    const char *Name;
    double X;
    std::optional<double> Y;  // none: the row stops after x
    const char *Phase;
    QColor Led;
};

// Checks the whole table, not just the given rows: a row that is not listed must have four empty
// cells and an LED in the button colour. An empty list therefore means an empty window.
void ExpectRows(const TShowGarmForm &w, const std::vector<TRow> &rows)
{
    // One flag for each of the 25 table rows. Row 0 holds the headings and is not checked here.
    std::vector<bool> seen(25, false);
    for (const TRow &r : rows) {
        seen[r.Row] = true;
        EXPECT_EQ(Cell(w, r.Row, 0), QString::fromUtf8(r.Name)) << "row " << r.Row;
        EXPECT_EQ(Cell(w, r.Row, 1), FloatToTextRight(7, r.X)) << "row " << r.Row;
        EXPECT_EQ(Cell(w, r.Row, 2), r.Y ? FloatToTextRight(7, *r.Y) : QString()) << "row " << r.Row;
        EXPECT_EQ(Cell(w, r.Row, 3), QString::fromUtf8(r.Phase)) << "row " << r.Row;
        // The heading row has no LED, so row 17 belongs to Leds[16].
        EXPECT_EQ(w.Leds[r.Row - 1]->TrueColor(), r.Led) << "row " << r.Row;
    }
    for (int row = 1; row < 25; ++row) {
        if (seen[row])
            continue;
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(Cell(w, row, c), QString()) << "row " << row << " col " << c;
        EXPECT_EQ(w.Leds[row - 1]->TrueColor(), ButtonFace()) << "row " << row;
    }
}

}  // namespace

TEST_F(HarmonicsWindowTest, WindowListsTheShownMarkersOfTheActiveSpectrum)
{
    view_->SetShowGarm(true);
    ASSERT_TRUE(form_->ShowFlag);
    EXPECT_EQ(Cell(*form_, 0, 1), QStringLiteral("X"));
    EXPECT_EQ(Cell(*form_, 0, 2), QStringLiteral("Y"));
    EXPECT_EQ(Cell(*form_, 0, 3), QStringLiteral("Фаза"));
    // Row 2 is the 1x row, the one of the main cursor.
    EXPECT_EQ(form_->SGGarm->currentRow(), 2);
    // Red marks the cursor's own line, green the multiples 2x to 8x, olive the fractions and lime
    // the multiples from 9x on.
    const QColor red(255, 0, 0), green(0, 128, 0), olive(128, 128, 0), lime(0, 255, 0);
    // Harmonics whose line is (next to) zero keep their name and x only; the bearing rows
    // have no frequencies and stay empty, as do 10x..16x that fall on zero lines.
    ExpectRows(*form_, {{2, "1x", 12, 1.0, "  110", red},
                        {3, "2x", 24, 0.5, "", green},
                        {4, "3x", 36, std::nullopt, "", green},
                        {5, "4x", 48, 0.25, "   38", green},
                        {6, "5x", 60, std::nullopt, "", green},
                        {7, "6x", 72, std::nullopt, "", green},
                        {8, "7x", 84, std::nullopt, "", green},
                        {9, "8x", 96, std::nullopt, "", green},
                        {10, "1/4", 3, std::nullopt, "", olive},
                        {11, "1/3", 4, std::nullopt, "", olive},
                        {12, "1/2", 6, 0.1, "", olive},
                        {17, "9x", 108, 0.2, "  270", lime}});
}

TEST_F(HarmonicsWindowTest, WithoutHarmonicsOnlyTheCursorRowsAreFilled)
{
    // Switched on and off again, so the harmonic rows have been filled once and must really be
    // cleared.
    view_->SetShowGarm(true);
    view_->SetShowGarm(false);
    ExpectRows(*form_, {{2, "1x", 12, 1.0, "  110", QColor(255, 0, 0)}});
    // The second cursor joins with its own row once it is on.
    view_->SetCursor(TFormChildAxs::ckSecond, 25);
    // Sample 25 is the 24 Hz line with amplitude 0.5; its phase is 0, so that cell stays blank.
    // The row goes above 1x, in the magenta of the second cursor.
    ExpectRows(*form_, {{1, "X2", 24, 0.5, "", QColor(255, 0, 255)}, {2, "1x", 12, 1.0, "  110", QColor(255, 0, 0)}});
}

TEST_F(HarmonicsWindowTest, ATimeSignalOrAClosedViewEmptiesTheWindow)
{
    view_->SetShowGarm(true);
    TTextLevel time(nullptr);
    FillSignal(time, stSignal, euAcceleration, 256, 0.001, Sine(1, 50, 0.001));
    // Declared after its level, so it is destroyed before it.
    TFormChildAxs other(&host_);
    other.resize(900, 300);
    ASSERT_TRUE(other.SetDBLevel(&time));
    other.Reactivate();
    EXPECT_FALSE(form_->ShowFlag);
    ExpectRows(*form_, {});
    // Emptying the window leaves the headings in place.
    EXPECT_EQ(Cell(*form_, 0, 2), QStringLiteral("Y"));
    // Back on the spectrum, then the spectrum view closes.
    view_->Reactivate();
    EXPECT_EQ(Cell(*form_, 2, 0), QStringLiteral("1x"));
    // Deletes the view directly instead of closing it. The guarded pointer becomes null, so
    // TearDown does not delete it twice.
    delete view_.data();
    ExpectRows(*form_, {});
}

TEST_F(HarmonicsWindowTest, LedsSitBesideTheirRowsAndClosingClearsTheReference)
{
    const int rowHeight = form_->SGGarm->verticalHeader()->defaultSectionSize();
    for (int i = 0; i < kMarkerCount; ++i) {
        const ThhALed *led = form_->Leds[i];
        EXPECT_EQ(led->parentWidget(), form_.data());
        // LED i stands beside table row i + 1, below the headings. Each row takes its height plus
        // one pixel: with a row height of 24 the first LED is at y = 25 * 1 + 3 = 28 and the
        // second at 53.
        EXPECT_EQ(led->geometry(), QRect(6, (rowHeight + 1) * (i + 1) + 3, 22, 22)) << i;
        EXPECT_EQ(led->LEDStyle(), TLEDStyle::LEDSqLarge);
        EXPECT_FALSE(led->Bordered());
        EXPECT_TRUE(led->Value());
        EXPECT_FALSE(led->Blinking());
    }
    EXPECT_EQ(form_->windowTitle(), QStringLiteral("Гармоники"));
    form_->close();
    // Deletion after close is deferred, so pending events have to run before the pointers can be
    // checked.
    Settle();
    EXPECT_EQ(ShowGarmForm, nullptr);
    EXPECT_TRUE(form_.isNull());
    // Views keep working without the window.
    view_->SetShowGarm(true);
    view_->SetCursor(TFormChildAxs::ckMain, 25);
}

// ---------------------------------------------------------------- LED

TEST(Led, EachStyleHasItsSizeAndImagesColouredByTheSettings)
{
    struct TCase {
        TLEDStyle Style;
        QSize Size;
    };
    const TCase cases[] = {{TLEDStyle::LEDSmall, {16, 16}},    {TLEDStyle::LEDLarge, {22, 22}},   {TLEDStyle::LEDSqSmall, {16, 16}},
                           {TLEDStyle::LEDSqLarge, {22, 22}},  {TLEDStyle::LEDVertical, {16, 22}}, {TLEDStyle::LEDHorizontal, {22, 16}}};
    const QColor silver(0xC0, 0xC0, 0xC0), surround(10, 20, 30), on(200, 0, 0), off(0, 0, 200);
    for (const TCase &c : cases) {
        for (bool bordered : {true, false}) {
            ThhALed led;
            // The size before any style is set, that of the small LED.
            EXPECT_EQ(led.size(), QSize(16, 16));
            led.SetLEDStyle(c.Style);
            led.SetBordered(bordered);
            led.SetBorderColor(surround);
            led.SetTrueColor(on);
            led.SetFalseColor(off);
            EXPECT_EQ(led.size(), c.Size) << int(c.Style);
            // The images are taken after all setters have run, so they must reflect the last style
            // and colours whatever the order of the calls.
            for (const QImage *img : {&led.OnImage(), &led.OffImage()}) {
                ASSERT_EQ(img->size(), c.Size);
                // The surround is silver on bordered images, the border colour otherwise.
                EXPECT_EQ(img->pixelColor(0, 0), bordered ? silver : surround) << int(c.Style) << bordered;
            }
            const QPoint centre(c.Size.width() / 2, c.Size.height() / 2);
            EXPECT_EQ(led.OnImage().pixelColor(centre), on) << int(c.Style);
            EXPECT_EQ(led.OffImage().pixelColor(centre), off) << int(c.Style);
        }
    }
}

TEST(Led, DefaultsAndWhatThePaintShows)
{
    ThhALed led;
    EXPECT_EQ(led.TrueColor(), QColor(0, 255, 0));
    EXPECT_EQ(led.FalseColor(), QColor(0xC0, 0xC0, 0xC0));
    EXPECT_EQ(led.BorderColor(), ButtonFace());
    EXPECT_TRUE(led.Blink());
    EXPECT_TRUE(led.Bordered());
    EXPECT_FALSE(led.Value());
    EXPECT_EQ(led.Interval(), 1000);
    EXPECT_EQ(led.LEDStyle(), TLEDStyle::LEDSmall);
    EXPECT_FALSE(led.Blinking());
    // With blinking off, the image grabbed below depends on the value alone and not on the moment
    // of the grab.
    led.SetBlink(false);
    led.SetFalseColor(QColor(0, 0, 200));
    led.SetLEDStyle(TLEDStyle::LEDSqLarge);
    // Middle of the 22 pixel square style set just above.
    const QPoint centre(11, 11);
    EXPECT_EQ(led.grab().toImage().pixelColor(centre), QColor(0, 0, 200));
    led.SetValue(true);
    EXPECT_EQ(led.grab().toImage().pixelColor(centre), QColor(0, 255, 0));
    led.SetTrueColor(QColor(255, 0, 0));
    EXPECT_EQ(led.grab().toImage().pixelColor(centre), QColor(255, 0, 0));
}

TEST(Led, BlinkingFollowsValueAndBlinkAndSurvivesColourChanges)
{
    // One change to the LED and the state expected after it. The steps run in order on one LED, so
    // each starts from the state the one before left behind.
    struct TStep {
        const char *What;
        std::function<void(ThhALed &)> Do;
        bool Blinking, ShowingOn;
    };
    const TStep steps[] = {
        {"on", [](ThhALed &l) { l.SetValue(true); }, true, true},
        {"colour while blinking", [](ThhALed &l) { l.SetTrueColor(Qt::red); }, true, true},
        {"style while blinking", [](ThhALed &l) { l.SetLEDStyle(TLEDStyle::LEDLarge); }, true, true},
        {"blink off", [](ThhALed &l) { l.SetBlink(false); }, false, true},
        {"colour while steady", [](ThhALed &l) { l.SetFalseColor(Qt::blue); }, false, true},
        {"blink on", [](ThhALed &l) { l.SetBlink(true); }, true, true},
        {"off", [](ThhALed &l) { l.SetValue(false); }, false, false},
        {"blink on while off", [](ThhALed &l) { l.SetBlink(true); }, false, false},
    };
    ThhALed led;
    // The LED blinks only while both the value and the blink setting are on. No events are
    // processed in this loop, so the timer cannot switch the image between a step and its checks.
    for (const TStep &s : steps) {
        s.Do(led);
        EXPECT_EQ(led.Blinking(), s.Blinking) << s.What;
        EXPECT_EQ(led.ShowingOn(), s.ShowingOn) << s.What;
    }
}

TEST(Led, TheBlinkTimerSwitchesImagesAtItsIntervalAndFiresOnTimer)
{
    ThhALed led;
    std::vector<bool> shown;
    // Records which image is showing at each tick. The first entry is expected to be false, so the
    // image must be switched before the callback is called.
    led.OnTimer = [&] { shown.push_back(led.ShowingOn()); };
    led.SetValue(true);
    // At the default of 1000 ms three ticks would take about three seconds, longer than the two
    // second limit below. The test can therefore pass only if the new interval reaches the timer
    // that is already running.
    led.SetInterval(5);  // handed to the running timer
    QElapsedTimer t;
    t.start();
    while (shown.size() < 3 && t.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_GE(shown.size(), 3u);
    // Only the first three ticks are compared, since a slow machine may deliver more than three
    // before the loop ends.
    EXPECT_EQ(std::vector<bool>(shown.begin(), shown.begin() + 3), (std::vector<bool>{false, true, false}));
    led.SetValue(false);
    shown.clear();
    t.restart();
    // 50 ms is about ten intervals, enough for a timer that was not stopped to show itself.
    while (t.elapsed() < 50)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(shown.empty());
}
