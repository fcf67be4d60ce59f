/*
 * Drives a real main window with child views and checks what follows from the active one: enabled
 * and checked commands, status text, cursor linking, screen updates, tiling and helper windows.
 * The fixture builds a fresh window over a temporary settings folder and owns the signal levels
 * that the views show. A test typically opens views, triggers named actions, sends keys or calls
 * handlers, lets Settle() run, then reads the state back. Hooks take the place of modal dialogs,
 * and those in MainWindowTools are reset after each test so that they do not reach the next one.
 */
#include "archive/ArchiveGlobals.h"
#include "shell/SelAnythingForm.h"
#include "shell/MainForm.h"
#include "core/Settings.h"
#include "platform/IniFile.h"
#include "views/Child.h"
#include "views/BandDialogs.h"
#include "views/ControlForm.h"
#include "views/ShowGarmForm.h"
#include "views/ViewDialogs.h"
#include "signal/Preobr.h"
#include "signal/PreobrTable.h"
#include "views/ViewTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QToolBar>
#include "shell/KeltorApplication.h"
#include "widgets/CommandIcons.h"
#include "widgets/WidgetSeam.h"
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QSet>
#include <QTableWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace viewtest;

namespace {

// Time step of the test signals, in seconds: 2560 samples per second, so components up to 1280 Hz
// can be represented.
constexpr double kDx = 1.0 / 2560;

class MainWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Only the path is passed here; the folder itself is not created. The test that reads
        // saved window positions makes it first.
        form_ = std::make_unique<TMainFormAxs>(dir_.path() + "/INI/", QStringList());
        form_->resize(1200, 800);
        form_->show();
    }
    void TearDown() override
    {
        // The window goes before the levels because its views point at them and release them on
        // closing. Leaving this to the destructors would reverse the order: levels_ is declared
        // after form_ and would be destroyed first.
        form_.reset();
        levels_.clear();
        // Tests install lambdas that capture their own locals by reference, so these hooks must
        // not outlive the test body.
        MainWindowTools = TMainWindowTools();
        // A process-wide flag; it is put back so that the next test's window starts as in a
        // running program.
        ShuttingDown = false;
    }
    // Makes a level and keeps it in levels_ until TearDown. The returned pointer stays valid when
    // the vector grows, because the vector holds pointers and not the levels themselves.
    TDBLevel *Level(std::int32_t type, int n = 1024)
    {
        // Kinds without a time axis get a step of 2.5, which matches the default length: 1024
        // samples at 2560 per second last 0.4 s, and 1 / 0.4 = 2.5. The step stays 2.5 for other
        // lengths.
        const double dx = IsTimeKind(type) ? kDx : 2.5;
        // The values run between 0 and 2, so the natural peak is at most 2; the test of shared Y
        // ranges relies on this when it sets a peak of 4.
        levels_.push_back(MakeSignal(type, euVelocity, n, dx, [](int i) { return 1 + std::sin(i * 0.3); }));
        return levels_.back().get();
    }
    // Opens a view on a new level and makes it the active one. The view is the inner widget of its
    // QMdiSubWindow, so activation has to go through parentWidget().
    TFormChildAxs *Open(std::int32_t type, int n = 1024)
    {
        TFormChildAxs *v = form_->OpenChildWindow(Level(type, n), true);
        form_->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(v->parentWidget()));
        // Without this the buttons and the status could still show the state from before the
        // activation.
        Settle();
        return v;
    }
    bool Enabled(const char *name) { return form_->Control(name)->isEnabled(); }
    bool Down(const char *name) { return form_->Control(name)->isChecked(); }
    // Sends the key straight to the view inside the active subwindow, or to the main window when
    // no subwindow is active. It does not depend on which widget has the keyboard focus, and no
    // release event follows.
    void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QKeyEvent press(QEvent::KeyPress, key, mods);
        QCoreApplication::sendEvent(form_->MdiArea()->activeSubWindow() ? form_->MdiArea()->activeSubWindow()->widget() : form_.get(), &press);
        Settle();
    }

    QTemporaryDir dir_;
    std::unique_ptr<TMainFormAxs> form_;
    std::vector<std::unique_ptr<TTextLevel>> levels_;
};

// The controls whose enabling depends on the active view, and the kind of view they need.
const std::vector<std::pair<const char *, std::vector<std::int32_t>>> kEnabledFor = {
    {"SpeedButtonTile", {stSignal, stSpectr, stGarm, stKepstr, stOgib}},
    {"SpeedButtonShowControl", {stSignal, stSpectr, stGarm, stKepstr, stOgib}},
    {"SpeedButtonScaleXMore", {stSignal, stSpectr, stGarm, stKepstr, stOgib}},
    {"SpeedButtonHome", {stSignal, stSpectr, stGarm, stKepstr, stOgib}},
    {"SpeedButtonLinkAll", {stSignal, stSpectr, stGarm, stKepstr, stOgib}},
    {"SpeedButtonPrint", {stSignal, stSpectr, stGarm, stKepstr, stOgib}},
    {"SpeedButtonLong", {stSignal, stSpectr, stGarm, stKepstr, stOgib}},
    {"SpeedButtonGarmOn", {stSpectr, stGarm}},
    {"SpeedButtonGarmDialog", {stSpectr, stGarm}},
    {"SpeedButtonFaza", {stSpectr, stGarm}},
    {"SpeedButtonPowerOn", {stGarm}},
    {"SpeedButtonFillPower", {stGarm}},
    {"SpeedButtonLogX", {stSpectr, stGarm, stKepstr}},
    {"SpeedButtonLogY", {stSpectr, stGarm, stKepstr, stOgib}},
    {"SpeedButtonPlaySound", {stSignal, stKepstr, stOgib}},
    {"SpeedButtonStopSound", {stSignal, stKepstr, stOgib}},
};

// Every toolbar button shows a picture, never a text; its text is the hint. Commands a theme
// knows ask for its freedesktop name and fall back to our own picture; the program has an icon.
TEST_F(MainWindow, ToolbarButtonsShowPicturesWithTheirTextsAsHints)
{
    // Collects the pictures of all toolbars together, so a duplicate is found even when the two
    // buttons sit on different bars.
    std::vector<std::pair<QString, QImage>> pictures;
    for (QToolBar *bar : form_->findChildren<QToolBar *>()) {
        EXPECT_EQ(bar->toolButtonStyle(), Qt::ToolButtonIconOnly) << bar->objectName().toStdString();
        for (QAction *a : bar->actions()) {
            if (a->isSeparator())
                continue;
            const std::string name = a->objectName().toStdString();
            EXPECT_FALSE(a->icon().isNull()) << name;
            EXPECT_FALSE(a->toolTip().trimmed().isEmpty()) << name;
            const QImage own = OwnCommandPixmap(a->objectName(), 24).toImage();
            // Fatal, unlike the checks around it: the loops below read pixels, and a null image
            // has none.
            ASSERT_FALSE(own.isNull()) << name;
            int inked = 0;
            // Counts the pixels that are more than half opaque. A picture of 24 x 24 has 576 of
            // them, and one with 20 or fewer counts as practically empty.
            for (int y = 0; y < own.height(); ++y)
                for (int x = 0; x < own.width(); ++x)
                    inked += qAlpha(own.pixel(x, y)) > 128;
            EXPECT_GT(inked, 20) << name;
            // Compares with each picture met earlier, so every pair is compared once.
            for (const auto &[other, image] : pictures)
                EXPECT_NE(image, own) << name << " looks like " << other.toStdString();
            pictures.push_back({a->objectName(), own});
        }
    }
    EXPECT_GT(pictures.size(), 30u);

    const QString theme = QIcon::themeName(), fallback = QIcon::fallbackThemeName();
    // With a theme that does not exist no themed icon can be found, so CommandIcon has to fall
    // back to our own picture on every machine. The theme names are process-wide and are restored
    // below; the checks in between are non-fatal, so a failure does not skip the restoring.
    QIcon::setThemeName(QStringLiteral("no-such-icon-theme"));
    QIcon::setFallbackThemeName(QStringLiteral("no-such-icon-theme"));
    for (const char *name : {"SpeedButtonPrint", "SpeedButtonExit", "SpeedButtonScaleXMore", "SpeedButtonHome"}) {
        EXPECT_FALSE(CommandThemeName(name).isEmpty()) << name;
        EXPECT_EQ(CommandIcon(name).pixmap(24, 24).toImage(), OwnCommandPixmap(name, 24).toImage()) << name;
    }
    QIcon::setThemeName(theme);
    QIcon::setFallbackThemeName(fallback);
    // A command without a theme name is also valid: the answer is an empty string.
    EXPECT_TRUE(CommandThemeName("SpeedButtonLogX").isEmpty());

    ApplyProcessSettings();
    EXPECT_FALSE(QApplication::windowIcon().isNull());
    EXPECT_FALSE(QApplication::windowIcon().pixmap(32, 32).isNull());
    // The program icon offers its sizes and draws the picture at each one asked for.
    const QList<QSize> sizes = QApplication::windowIcon().availableSizes();
    EXPECT_EQ(sizes.size(), 6);
    for (const QSize &size : sizes) {
        const QImage image = QApplication::windowIcon().pixmap(size).toImage();
        ASSERT_EQ(image.size(), size);
        // The middle must be fully opaque and the corner fully transparent, which rules out both
        // an empty picture and one on a filled square.
        EXPECT_EQ(qAlpha(image.pixel(size.width() / 2, size.height() / 2)), 255) << size.width();
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << size.width();
    }
}

TEST_F(MainWindow, ButtonsFollowTheKindOfTheActiveView)
{
    // Before the first view is opened every command in the table must be off, while closing all
    // and showing the tree stay available.
    for (const auto &[name, kinds] : kEnabledFor)
        EXPECT_FALSE(Enabled(name)) << name << " without views";
    EXPECT_TRUE(Enabled("SpeedButtonCloseAll"));
    EXPECT_TRUE(Enabled("SpeedButtonShowTree"));
    // The views of earlier rounds stay open, so from the second round on this also proves that the
    // buttons follow the active view and not the set of open ones. A spectrum opened after a
    // signal must turn the sound buttons off.
    for (std::int32_t type : {stSignal, stSpectr, stGarm, stKepstr, stOgib}) {
        Open(type, 300);
        for (const auto &[name, kinds] : kEnabledFor) {
            // A kind missing from the list means the button must be disabled, so each row of the
            // table is checked in both directions.
            const bool expected = std::find(kinds.begin(), kinds.end(), type) != kinds.end();
            EXPECT_EQ(Enabled(name), expected) << name << " on type " << type;
        }
        // 300 samples fit the plot: no value modes.
        EXPECT_FALSE(Enabled("SpeedButtonAlone"));
    }
    // A long signal is decimated: the value modes are offered, Min-Max chosen.
    Open(stSignal, 30000);
    EXPECT_TRUE(Enabled("SpeedButtonAlone"));
    EXPECT_TRUE(Enabled("SpeedButtonUpDown"));
    EXPECT_TRUE(Down("SpeedButtonUpDown"));
    EXPECT_FALSE(Down("SpeedButtonAlone"));
}

TEST_F(MainWindow, ActivatingAnotherViewSwitchesTheButtonsAndStatus)
{
    TFormChildAxs *time = Open(stSignal);
    // Set after the view was opened; the status has to pick the texts up when the view is
    // activated again. They are joined in key order with two spaces between them.
    static_cast<TTextLevel *>(time->Level)->Texts = {{2, "A"}, {3, "B"}, {4, "C"}, {7, "D"}, {8, "E"}};
    TFormChildAxs *spectrum = Open(stSpectr);
    EXPECT_TRUE(Enabled("SpeedButtonGarmOn"));
    // Changes the view directly and not through the button, so the button can only get this state
    // from the view when the spectrum becomes active again.
    spectrum->SetLogY(true);
    form_->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(time->parentWidget()));
    Settle();
    EXPECT_FALSE(Enabled("SpeedButtonGarmOn"));
    EXPECT_FALSE(Down("SpeedButtonLogY"));
    EXPECT_EQ(form_->StantionPanel()->text(), "A  B  C  D  E");
    form_->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(spectrum->parentWidget()));
    Settle();
    EXPECT_TRUE(Down("SpeedButtonLogY"));
    EXPECT_EQ(LastActiveView, spectrum);
}

// Goes through both linking modes and back to unlinked. Mode 1 gives views of the same kind the
// same cursor index; mode 2 keeps the distance between their cursors.
TEST_F(MainWindow, LinkedViewsFollowTheCursorOfTheirKind)
{
    TFormChildAxs *a = Open(stSignal);
    TFormChildAxs *spectrum = Open(stSpectr);
    TFormChildAxs *b = Open(stSignal);
    form_->Control("SpeedButtonLinkAll")->trigger();
    EXPECT_EQ(form_->CursorLinkMode, 1);
    EXPECT_EQ(a->LinkMode, 1);
    EXPECT_EQ(spectrum->LinkMode, 1);
    // Buttons stay as the active view needs them.
    EXPECT_TRUE(Enabled("SpeedButtonHome"));
    EXPECT_TRUE(Enabled("SpeedButtonSinhro"));
    b->SetCursor(TFormChildAxs::ckMain, 200);
    EXPECT_EQ(a->Markers[mkMainCursor].Index, 200);
    // The spectrum is linked too, but its axis is of another kind, so its cursor stays at the
    // starting index 1.
    EXPECT_EQ(spectrum->Markers[mkMainCursor].Index, 1);
    // Synchronised with offsets: a keeps its distance to the master.
    form_->Control("SpeedButtonUnLink")->trigger();
    // Must come before synchronising, since the distance is taken then: a at 300 and b at 200 are
    // 100 apart. Moving b to 250 below therefore takes a to 350. It also shows that unlinked views
    // do not move each other.
    a->SetCursor(TFormChildAxs::ckMain, 300);
    EXPECT_EQ(b->Markers[mkMainCursor].Index, 200);
    form_->Control("SpeedButtonSinhro")->trigger();
    EXPECT_EQ(form_->CursorLinkMode, 2);
    b->SetCursor(TFormChildAxs::ckMain, 250);
    EXPECT_EQ(a->Markers[mkMainCursor].Index, 350);
    form_->Control("SpeedButtonUnLink")->trigger();
    b->SetCursor(TFormChildAxs::ckMain, 10);
    EXPECT_EQ(a->Markers[mkMainCursor].Index, 350);
}

// At least one value mode has to stay on. Triggering the last checked button must leave both the
// button and the view's flag as they were; once Avg is on as well, Min-Max can be switched off.
TEST_F(MainWindow, TheLastValueModeButtonStaysDown)
{
    Open(stSignal, 30000);
    QAction *minMax = form_->Control("SpeedButtonUpDown");
    ASSERT_TRUE(minMax->isChecked());
    minMax->trigger();  // would come up: nothing else is down
    EXPECT_TRUE(minMax->isChecked());
    EXPECT_TRUE(form_->ActiveView()->MinMax);
    form_->Control("SpeedButtonAvg")->trigger();
    EXPECT_TRUE(form_->ActiveView()->Avg);
    minMax->trigger();  // now it may come up
    EXPECT_FALSE(minMax->isChecked());
    EXPECT_FALSE(form_->ActiveView()->MinMax);
}

// Screen updates are counted: two begins need two ends, and only the second end lets the window
// repaint and refreshes the buttons. The view opened in between is already active, yet its
// harmonics button stays off until then.
TEST_F(MainWindow, NestedScreenUpdatesFreezeOnceAndRefreshAtTheEnd)
{
    form_->BeginScreenUpdate();
    form_->BeginScreenUpdate();
    EXPECT_FALSE(form_->updatesEnabled());
    TFormChildAxs *v = form_->OpenChildWindow(Level(stSpectr), true);
    form_->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(v->parentWidget()));
    Settle();
    // Buttons are left alone while the update runs.
    EXPECT_FALSE(Enabled("SpeedButtonGarmOn"));
    form_->EndScreenUpdate();
    EXPECT_FALSE(form_->updatesEnabled());
    EXPECT_FALSE(Enabled("SpeedButtonGarmOn"));
    form_->EndScreenUpdate();
    EXPECT_TRUE(form_->updatesEnabled());
    EXPECT_TRUE(Enabled("SpeedButtonGarmOn"));
    form_->EndScreenUpdate();  // unbalanced: ignored
    // The counter must not go below zero, or the next begin would bring it back to 0 and freeze
    // nothing.
    EXPECT_EQ(form_->ScreenUpdateCount(), 0);
}

TEST_F(MainWindow, CloseAllClosesEveryViewAndClearsLinking)
{
    Key(Qt::Key_F3);  // nothing open: only the linking state is cleared
    EXPECT_EQ(form_->CursorLinkMode, 0);
    TDBLevel *level = Level(stSignal);
    form_->OpenChildWindow(level, true);
    Open(stSpectr);
    form_->Control("SpeedButtonLinkAll")->trigger();
    // setChecked() emits toggled() but not triggered(), so the click handler is called by hand. It
    // runs with the button already in its new state, as after a real click.
    form_->Control("SpeedButtonSinhroWindows")->setChecked(true);
    form_->SinhroWindowsClick();
    ASSERT_TRUE(form_->WindowsSynchronized);
    Key(Qt::Key_F3);
    EXPECT_TRUE(form_->SignalViews().isEmpty());
    // Closing has to take the views off their level and drop its locks, not just remove the
    // windows; the level itself lives on in the fixture.
    EXPECT_EQ(level->Views.size(), 0);
    EXPECT_EQ(level->LockCount, 0);
    EXPECT_EQ(form_->CursorLinkMode, 0);
    EXPECT_FALSE(form_->WindowsSynchronized);
    EXPECT_FALSE(Down("SpeedButtonSinhroWindows"));
    EXPECT_FALSE(Enabled("SpeedButtonHome"));
    EXPECT_EQ(form_->StantionPanel()->text(), "");
}

TEST_F(MainWindow, CursorKeysMoveTheActiveViewOnlyInsertFollowsSynchronisation)
{
    TFormChildAxs *a = Open(stSpectr, 400);
    TFormChildAxs *b = Open(stSpectr, 400);
    Key(Qt::Key_End);
    // Cursor indices start at 1: End goes to 400 in a spectrum of 400 samples, and the untouched
    // view stands at 1.
    EXPECT_EQ(b->Markers[mkMainCursor].Index, 400);
    EXPECT_EQ(a->Markers[mkMainCursor].Index, 1);
    Key(Qt::Key_Left);
    EXPECT_EQ(b->Markers[mkMainCursor].Index, 399);
    Key(Qt::Key_Insert);
    EXPECT_TRUE(b->ShowGarm);
    EXPECT_FALSE(a->ShowGarm);
    form_->Control("SpeedButtonSinhroWindows")->setChecked(true);
    form_->SinhroWindowsClick();
    // The views differ here: b shows harmonics and a does not. The new state of the active view is
    // handed to all, so both end up off. If each view flipped its own flag, a would now be on.
    Key(Qt::Key_Insert);
    EXPECT_FALSE(b->ShowGarm);
    EXPECT_FALSE(a->ShowGarm);
    Key(Qt::Key_Insert);
    EXPECT_TRUE(b->ShowGarm);
    EXPECT_TRUE(a->ShowGarm);
    // Display buttons go to every view while synchronised.
    form_->Control("SpeedButtonLogX")->trigger();
    EXPECT_TRUE(a->Scale.LogX);
    EXPECT_TRUE(b->Scale.LogX);
}

TEST_F(MainWindow, SynchronisingWindowsSharesTheWidestYRangeOfOneKind)
{
    TFormChildAxs *a = Open(stSpectr);
    // levels_.back() is the level just opened for a, so this line must stay ahead of the next
    // Open(). UpdateView() then makes the view take the new peak.
    levels_.back()->Header.Peak = 4;
    a->UpdateView();
    TFormChildAxs *time = Open(stSignal);
    TFormChildAxs *b = Open(stSpectr);
    form_->Control("SpeedButtonSinhroWindows")->setChecked(true);
    form_->SinhroWindowsClick();
    // The active view b gets the range of a, so the widest range wins and not the active view's
    // own: 4 * 1.01 = 4.04. The time signal is of another kind and keeps its own, at most 2 * 1.01
    // = 2.02.
    EXPECT_DOUBLE_EQ(b->Scale.DataYMax, 4 * 1.01);
    EXPECT_DOUBLE_EQ(a->Scale.DataYMax, 4 * 1.01);
    EXPECT_DOUBLE_EQ(time->Scale.DataYMax, time->DataLevel->GetPeak() * 1.01);
    EXPECT_LT(time->Scale.DataYMax, 3);
}

// The layout dialog must not appear without a view, nor for a view whose level has no machine unit
// above it. The hook counts its calls and would answer OK.
TEST_F(MainWindow, TileLayoutNeedsAViewUnderAMachineUnit)
{
    int asked = 0;
    MainWindowTools.SetupTileDialog = [&asked](QWidget *, TTileParams &) { return ++asked, true; };
    form_->Control("SpeedButtonSetupTile")->trigger();
    Open(stSignal);
    form_->Control("SpeedButtonSetupTile")->trigger();
    EXPECT_EQ(asked, 0);
}

TEST_F(MainWindow, TheTreesViewCommandOpensViewsInOneScreenUpdateAndTilesThemOnce)
{
    TDBLevel *first = Level(stSignal), *second = Level(stSpectr);
    // The tree's order: begin, open each, tile, end.
    form_->SignalViewsScreenUpdate(true);
    EXPECT_GT(form_->ScreenUpdateCount(), 0);
    form_->OpenSignalView(first);
    form_->OpenSignalView(second);
    ASSERT_EQ(form_->SignalViews().size(), 2);
    // Opened, not yet brought forward one by one; the commands wait for the end of the update.
    for (TFormChildAxs *v : form_->SignalViews())
        EXPECT_FALSE(v->parentWidget()->isVisible());
    EXPECT_FALSE(Enabled("SpeedButtonTile"));
    form_->TileSignalViews();
    form_->SignalViewsScreenUpdate(false);
    Settle();
    EXPECT_EQ(form_->ScreenUpdateCount(), 0);
    EXPECT_EQ(form_->SignalViews().first()->DataLevel, first);
    // The size of the child area is recorded in globals during tiling; it must match the area as
    // it is after the update has ended.
    EXPECT_EQ(MdiAreaWidth, form_->MdiArea()->width());
    EXPECT_EQ(MdiAreaHeight, form_->MdiArea()->height());
    EXPECT_GT(MdiAreaWidth, 0);
    // Both shown and tiled: together they cover the child area.
    int area = 0;
    for (TFormChildAxs *v : form_->SignalViews()) {
        EXPECT_TRUE(v->parentWidget()->isVisible());
        area += v->parentWidget()->width() * v->parentWidget()->height();
    }
    const QSize viewport = form_->MdiArea()->viewport()->size();
    // The window areas must add up to the whole viewport; a strip left uncovered at an edge would
    // make the sum smaller.
    EXPECT_EQ(area, viewport.width() * viewport.height());
    EXPECT_TRUE(Enabled("SpeedButtonTile"));
    // The last one opened is the one activated last: it ends up active.
    ASSERT_NE(form_->ActiveView(), nullptr);
    EXPECT_EQ(form_->ActiveView()->DataLevel, second);
}

}  // namespace

TEST_F(MainWindow, HarmonicsWindowOpensOnTheActiveSpectrumAndComesBackWhereItWasLeft)
{
    // The window positions are written to a file in this folder, so it has to exist before the
    // harmonics window closes.
    ASSERT_TRUE(QDir().mkpath(dir_.path() + "/INI"));
    Open(stSpectr);
    Key(Qt::Key_F6);
    ASSERT_NE(ShowGarmForm, nullptr);
    EXPECT_TRUE(ShowGarmForm->ShowFlag);
    EXPECT_EQ(ShowGarmForm->SGGarm->item(2, 0)->text(), QStringLiteral("1x"));
    // F6 again raises the open window instead of making a second one.
    TShowGarmForm *first = ShowGarmForm;
    Key(Qt::Key_F6);
    EXPECT_EQ(ShowGarmForm, first);
    ShowGarmForm->setGeometry(40, 50, ShowGarmForm->width(), ShowGarmForm->height());
    const QRect left = ShowGarmForm->geometry();
    ShowGarmForm->close();
    // The global pointer is cleared once the closed window is gone, and that needs the event loop
    // to run. Only then does the next F6 make a new window.
    Settle();
    ASSERT_EQ(ShowGarmForm, nullptr);
    TIniFile placement(dir_.path() + "/INI/MvMain.ini");
    EXPECT_EQ(placement.ReadInteger("ShowGarmForm", "Left", -1), 40);
    EXPECT_EQ(placement.ReadInteger("ShowGarmForm", "Top", -1), 50);
    Key(Qt::Key_F6);
    ASSERT_NE(ShowGarmForm, nullptr);
    EXPECT_EQ(ShowGarmForm->geometry(), left);
    // Going with the main window also keeps the place.
    ShowGarmForm->setGeometry(70, 80, left.width(), left.height());
    // Destroys the main window while the harmonics window is still open; this must save the
    // position and clear the global pointer as well. TearDown resets the pointer again, which does
    // nothing on an empty one.
    form_.reset();
    EXPECT_EQ(ShowGarmForm, nullptr);
    EXPECT_EQ(TIniFile(dir_.path() + "/INI/MvMain.ini").ReadInteger("ShowGarmForm", "Left", -1), 70);
}

TEST_F(MainWindow, ActivatingTheTreeWindowTurnsTheViewCommandsOffAndClearsTheStatus)
{
    TSelAnythingForm *tree = CreateSelAnythingForm(form_.get());
    Settle();
    TFormChildAxs *view = Open(stSpectr);
    static_cast<TTextLevel *>(view->Level)->Texts = {{2, "A"}, {3, "B"}, {4, "C"}, {7, "D"}, {8, "E"}};
    form_->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(view->parentWidget()));
    Settle();
    ASSERT_TRUE(Enabled("SpeedButtonScaleXMore"));
    ASSERT_FALSE(form_->StantionPanel()->text().isEmpty());
    // The tree is a child window like the views, so activating it leaves the view open but without
    // the active state. The view's commands and texts must go although the view still exists.
    form_->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(tree->parentWidget()));
    Settle();
    for (const char *name : {"SpeedButtonScaleXMore", "SpeedButtonPrint", "FilePrintItem2", "SpeedButtonTile", "SpeedButtonShowControl",
                             "SpeedButtonGarmDialog", "SpeedButtonHome"})
        EXPECT_FALSE(Enabled(name)) << name;
    EXPECT_TRUE(form_->StantionPanel()->text().isEmpty());
    // Back on the view, its commands return.
    form_->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(view->parentWidget()));
    Settle();
    EXPECT_TRUE(Enabled("SpeedButtonScaleXMore"));
    EXPECT_EQ(form_->StantionPanel()->text(), "A  B  C  D  E");
}

// The keys obey the same conditions as their buttons: F5 needs a view, F6 needs a spectrum among
// the kinds tried here. Views pile up from case to case, and the last one opened is the active
// one.
TEST_F(MainWindow, F5AndF6ActOnlyWhileTheirButtonsAreEnabled)
{
    struct TCase {
        std::int32_t View;  // 0: no view open
        bool Transformations, Harmonics;
    } cases[] = {{0, false, false}, {stSignal, true, false}, {stSpectr, true, true}};
    for (const TCase &c : cases) {
        if (c.View)
            Open(c.View);
        Key(Qt::Key_F5);
        EXPECT_EQ(ControlForm != nullptr, c.Transformations) << c.View;
        Key(Qt::Key_F6);
        EXPECT_EQ(ShowGarmForm != nullptr, c.Harmonics) << c.View;
        if (ControlForm)
            ControlForm->close();
        if (ShowGarmForm)
            ShowGarmForm->close();
        // Lets the closed windows clear their global pointers; otherwise the next case would find
        // a window that its own keys did not open.
        Settle();
    }
}

TEST_F(MainWindow, CopyCommandsOfAMaximisedViewsMenuGoThroughTheMainWindowToTheActiveView)
{
    std::vector<std::pair<TFormChildAxs *, int>> forwarded;
    // Records what the main window passes on, in order, so the test can compare both the target
    // view and the command number.
    MainWindowTools.ViewSystemCommand = [&](TFormChildAxs *v, int command) { forwarded.push_back({v, command}); };
    TFormChildAxs *view = Open(stSignal);
    auto *sub = qobject_cast<QMdiSubWindow *>(view->parentWidget());
    ASSERT_NE(sub, nullptr);
    // The menu actions are found by object name, which ends in the command number.
    auto item = [sub](int command) { return sub->systemMenu()->findChild<QAction *>(QStringLiteral("SystemCommand%1").arg(command)); };
    ASSERT_NE(item(1139), nullptr);
    // A normal window's menu is its own: the view copies by itself.
    item(1141)->trigger();
    EXPECT_TRUE(forwarded.empty());
    sub->showMaximized();
    Settle();
    for (int command : {1139, 1140, 1141})
        item(command)->trigger();
    // All three commands were triggered, but 1140 is absent: in the maximised state just 1139 and
    // 1141 go through the main window, once each.
    EXPECT_EQ(forwarded, (std::vector<std::pair<TFormChildAxs *, int>>{{view, 1139}, {view, 1141}}));
}

TEST_F(MainWindow, BandPowersOfADerivedViewAreComputedFromTheLevelTheViewShows)
{
    // Sections 0 to -3 drop the last two parts of the fixtures path, so "/src/tests/data" gives
    // "/src"; the table is then read from the resources below it.
    LoadPreobrTable(TIniFile(QStringLiteral(KELTOR_FIXTURES).section(QLatin1Char('/'), 0, -3) + QStringLiteral("/resources/ini/PREOBR.INI")));
    InstallConversionEngine();
    // A 300 Hz sine: it lies in the octave band 176..352 Hz (row 4).
    levels_.push_back(MakeSignal(stSignal, euVelocity, 8192, kDx, Sine(3, 300, kDx)));
    TFormChildAxs *view = form_->OpenChildWindow(levels_.back().get(), true);
    form_->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(view->parentWidget()));
    Settle();
    Key(Qt::Key_F5);
    ASSERT_NE(ControlForm, nullptr);
    // The view shows a cepstrum first: no band powers can be made from that.
    ControlForm->TipListBox->SelectValue(stKepstr);
    ControlForm->BitBtnApplyClick();
    ASSERT_EQ(view->Header.SignalType, stKepstr);
    // DataLevel is what the view draws and Level is what it was opened on. They differ once the
    // view shows something converted, and the rest of the test depends on that difference.
    ASSERT_NE(view->DataLevel, view->Level);
    // The window was told of the new signal by the view: its lists offer what the time signal allows.
    EXPECT_EQ(ControlForm->TipListBox->SelectedValue(), stKepstr);
    EXPECT_TRUE(ControlForm->TipListBox->Values().contains(stSignal));

    QStringList results;
    bool computable = false;
    // Runs in place of a modal dialog's own loop, which would otherwise wait for a user. It works
    // the band dialog while it is open, rejects other dialogs at once, and also answers with
    // Cancel at the end.
    SetExecModalHook([&](QDialog &d) {
        auto *dlg = qobject_cast<TPowerBandDlg *>(&d);
        if (!dlg)
            return int(QDialog::Rejected);
        computable = dlg->BtnRaschet->isEnabled();
        dlg->BtnRaschetClick();
        // Rows start at 1 but the list at 0, so row 4, the band of 300 Hz, is results[3]. A
        // missing cell adds an empty string to keep the positions aligned.
        for (int r = 1; r <= 15; ++r)
            results << (dlg->GridChast->item(r, 3) ? dlg->GridChast->item(r, 3)->text() : QString());
        return int(QDialog::Rejected);
    });
    ControlForm->TipListBox->SelectValue(stPowBand);
    ControlForm->BitBtnApplyClick();
    // The hook captures locals by reference, and the engine and table are global. They are removed
    // before the checks so that a fatal one cannot leave them behind.
    SetExecModalHook(nullptr);
    RunPreobrHook = nullptr;
    ClearPreobrTable();
    EXPECT_TRUE(computable);
    ASSERT_EQ(results.size(), 15);
    EXPECT_FALSE(results[3].trimmed().isEmpty()) << results.join('|').toStdString();
    // Cancelled: the view keeps what it showed.
    EXPECT_EQ(view->Header.SignalType, stKepstr);
}

// Tiling leaves the tree window where it was, behind every view, and the last view in front:
// when the tree's view command opens and tiles views, and from the tile and cascade commands.
TEST_F(MainWindow, TilingPutsTheTreeWindowBehindTheViews)
{
    TSelAnythingForm *tree = CreateSelAnythingForm(form_.get());
    Settle();
    auto *treeSub = qobject_cast<QMdiSubWindow *>(tree->parentWidget());
    ASSERT_NE(treeSub, nullptr);
    treeSub->setGeometry(0, 0, 500, 400);
    form_->activateWindow();
    form_->MdiArea()->setActiveSubWindow(treeSub);
    tree->setFocus();
    Settle();
    // Read back after settling and compared after each tiling: the tree may be covered but not
    // moved.
    const QPoint treePlace = treeSub->pos();
    // The tree's view command: one screen update, the views opened, then tiled.
    form_->SignalViewsScreenUpdate(true);
    for (int i = 0; i < 4; ++i)
        form_->OpenSignalView(Level(stSignal));
    form_->TileSignalViews();
    form_->SignalViewsScreenUpdate(false);
    Settle();
    const QList<TFormChildAxs *> views = form_->SignalViews();
    ASSERT_EQ(views.size(), 4);
    // In stacking order the first window is the lowest and the last one is on top. The fatal check
    // on an empty list leaves only this lambda, not the test.
    auto check = [&](QWidget *front) {
        const QList<QMdiSubWindow *> order = form_->MdiArea()->subWindowList(QMdiArea::StackingOrder);
        ASSERT_FALSE(order.isEmpty());
        EXPECT_EQ(order.first(), treeSub);
        EXPECT_EQ(order.last(), front);
        EXPECT_EQ(treeSub->pos(), treePlace);
        EXPECT_FALSE(treeSub->isMinimized());
        // What the screen shows at the tree's corner is a view, not the tree.
        QWidget *atCorner = form_->MdiArea()->viewport()->childAt(QPoint(20, 60));
        // childAt() returns the innermost widget, so the search climbs to the subwindow around it.
        // The point (20, 60) lies inside the tree's 500 x 400 rectangle at the origin.
        while (atCorner && !qobject_cast<QMdiSubWindow *>(atCorner))
            atCorner = atCorner->parentWidget();
        EXPECT_NE(atCorner, treeSub);
    };
    check(form_->MdiArea()->activeSubWindow());
    EXPECT_TRUE(qobject_cast<TFormChildAxs *>(form_->MdiArea()->activeSubWindow()->widget()));
    for (bool cascade : {false, true}) {
        SCOPED_TRACE(cascade);
        // Activates the third view and then the tree, so the tree is active when tiling starts.
        // The view in front afterwards must be the one used last before the tree, which is neither
        // the first nor the last opened.
        form_->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(views[2]->parentWidget()));
        form_->MdiArea()->setActiveSubWindow(treeSub);
        tree->setFocus();
        Settle();
        form_->TileWindows(cascade);
        Settle();
        check(views[2]->parentWidget());
    }
}

// The tree window comes back from "Закрыть все" and "Дерево архива" with the size it had before
// the views were opened and tiled.
TEST_F(MainWindow, TheTreeKeepsItsSizeThroughTilingAndClosingTheViews)
{
    TSelAnythingForm *tree = CreateSelAnythingForm(form_.get());
    Settle();
    auto *treeSub = qobject_cast<QMdiSubWindow *>(tree->parentWidget());
    ASSERT_NE(treeSub, nullptr);
    treeSub->setGeometry(0, 0, 500, 400);
    Settle();
    // Taken from the settled window and not assumed to be 500 x 400, since a layout may enlarge
    // what was asked for.
    const QRect before = treeSub->geometry();
    form_->SignalViewsScreenUpdate(true);
    for (int i = 0; i < 13; ++i)
        form_->OpenSignalView(Level(stSignal));
    form_->TileSignalViews();
    form_->SignalViewsScreenUpdate(false);
    Settle();
    form_->HandleCloseAll();
    Settle();
    form_->ShowTree();
    Settle();
    EXPECT_TRUE(form_->SignalViews().isEmpty());
    EXPECT_TRUE(treeSub->isVisible());
    EXPECT_EQ(treeSub->geometry(), before);
}

// Views opened from a maximised tree tile inside the work area: the main window keeps its size
// and never asks for more room than the screen gives.
TEST_F(MainWindow, ViewsFromAMaximisedTreeTileInsideTheWindow)
{
    TSelAnythingForm *tree = CreateSelAnythingForm(form_.get());
    Settle();
    auto *treeSub = qobject_cast<QMdiSubWindow *>(tree->parentWidget());
    ASSERT_NE(treeSub, nullptr);
    treeSub->showMaximized();
    Settle();
    const QSize before = form_->size();
    form_->SignalViewsScreenUpdate(true);
    for (int i = 0; i < 9; ++i)
        form_->OpenSignalView(Level(stSignal));
    form_->TileSignalViews();
    form_->SignalViewsScreenUpdate(false);
    Settle();
    // (the offscreen screen is narrower than the window's own minimum of 924)
    EXPECT_LE(form_->width(), std::max(before.width(), form_->minimumWidth()));
    EXPECT_LE(form_->height(), std::max(before.height(), form_->minimumHeight()));
    const QRect area = form_->MdiArea()->viewport()->rect();
    for (TFormChildAxs *v : form_->SignalViews()) {
        const QRect r = v->parentWidget()->geometry();
        EXPECT_TRUE(area.contains(r)) << r.x() << "," << r.y() << " " << r.width() << "x" << r.height() << " outside " << area.width() << "x" << area.height();
    }
}

namespace {

// A direction of a machine unit's measurement: its point and direction numbers.
class TPointDirLevel : public TTextLevel {
public:
    TPointDirLevel(TDBLevel *parent, int point, int dir) : TTextLevel(parent), Point(point), Dir(dir) { Level = 11; }
    int GetPointNo() override { return Point; }
    int GetDirNo() override { return Dir; }
    int Point, Dir;
};

}  // namespace

// The layout dialog offers the points and directions of the machine unit's open views, and OK
// places each view in its cell: points down, directions across.
TEST_F(MainWindow, TileLayoutCountsTheOpenViewsAndPlacesEachInItsCell)
{
    struct Case {
        int points, dirs;
    } cases[] = {{4, 3}, {2, 2}, {3, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.points << "x" << c.dirs);
        // The common parent of all levels in this case, which puts their views under one unit. It
        // is declared before dirs, so it is destroyed after the levels that refer to it.
        TTextLevel unit(nullptr);
        unit.Level = 7;
        std::vector<std::unique_ptr<TPointDirLevel>> dirs;
        std::vector<TFormChildAxs *> views;
        for (int p = 1; p <= c.points; ++p)
            for (int d = 1; d <= c.dirs; ++d) {
                dirs.push_back(std::make_unique<TPointDirLevel>(&unit, p, d));
                FillSignal(*dirs.back(), stSignal, euVelocity, 512, kDx, [](int i) { return std::sin(i * 0.3); });
                views.push_back(form_->OpenChildWindow(dirs.back().get(), true));
            }
        Settle();
        TTileParams offered;
        // Copies what the dialog would have shown and returns true, which counts as OK with the
        // offered values unchanged. The reference is valid for this round only; the next one
        // installs its own hook.
        MainWindowTools.SetupTileDialog = [&offered](QWidget *, TTileParams &params) {
            offered = params;
            return true;
        };
        form_->Control("SpeedButtonSetupTile")->trigger();
        Settle();
        EXPECT_EQ(offered.PointCount, c.points);
        EXPECT_EQ(offered.DirCount, c.dirs);
        QSet<QPoint> places;
        QSize cell;
        for (TFormChildAxs *v : views) {
            auto *sub = qobject_cast<QMdiSubWindow *>(v->parentWidget());
            ASSERT_NE(sub, nullptr);
            EXPECT_FALSE(sub->isMinimized());
            auto *l = static_cast<TPointDirLevel *>(v->Level);
            // The first view sets the cell size, one pixel more than the window each way, so
            // neighbours stand one pixel apart. With a cell of 300 x 200, point 2 and direction 3
            // belong at (600, 200).
            if (cell.isEmpty())
                cell = sub->size() + QSize(1, 1);
            EXPECT_EQ(sub->pos(), QPoint((l->Dir - 1) * cell.width(), (l->Point - 1) * cell.height())) << l->Point << "/" << l->Dir;
            places.insert(sub->pos());
        }
        // As many different places as views: no two share a cell. In the 4 x 3 case that makes 12.
        EXPECT_EQ(int(places.size()), c.points * c.dirs);
        for (TFormChildAxs *v : views)
            delete v->parentWidget();
        Settle();
    }
}
