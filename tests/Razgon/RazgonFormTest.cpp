// The run-up/coast-down window and its channel plots: the file's load messages, the plots made
// (the skipped channel left out) and tiled, the curve choice kept in MAIN.INI, the view command
// opening the window, and what each plot is given to draw: its curves, axes, marker, hint and
// copied values.
#include "Razgon/RazgonLevel.h"
#include "Razgon/ui/RazgonForm.h"
#include "VibBytes.h"
#include "archive/AgregatLevel.h"
#include "archive/ArchiveEntries.h"
#include "archive/FailOpenFile.h"
#include "archive/ProgLevels.h"
#include "core/Helpers.h"
#include "core/Settings.h"
#include "fixtures/ArchiveFixture.h"
#include "fixtures/LevelLookup.h"
#include "platform/DialogSeam.h"
#include "platform/IniFile.h"
#include "widgets/WidgetSeam.h"

#include <QApplication>
#include <QBuffer>
#include <QMouseEvent>
#include <QCheckBox>
#include <QClipboard>
#include <QMdiArea>
#include <QTemporaryDir>
#include <QToolButton>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

QString U(const char *s) { return QString::fromUtf8(s); }

// Gives a test its own temporary folder for MAIN.INI and the record files, so one test's settings
// do not reach the next. Message boxes are answered by a script that keeps their text in messages,
// so a test can check what the user was told without a window waiting for input.
class RazgonForm : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QStringList messages;

    void SetUp() override
    {
        OpenMainIni(dir.path() + "/");
        // The script captures this, so TearDown has to drop it before the fixture object is
        // destroyed.
        SetDialogScript([this](TDialogRequest &r) {
            if (r.Name == QStringLiteral("MsgDlg"))
                messages << r.Fields.value(QStringLiteral("Message")).toString();
            return int(mrOk);
        });
        // Clears a tick source left by an earlier test in the same process; TearDown does not do
        // it.
        SetDelayTickSource({});
    }
    // These hooks are globals and outlive the fixture. One left in place would call into destroyed
    // locals or change what a later test sees.
    void TearDown() override
    {
        SetDialogScript({});
        SetExecModalHook({});
        ShowRazgonVibeg = {};
        ArchiveEntries.RazgonVibegLevel = {};
        CloseMainIni();
    }
    // A failed write is reported but the path is still returned, so the test goes on to a load
    // that fails as well. With the default name, a second call in one test overwrites the first
    // file; that suits forms which have already loaded theirs.
    QString Write(const vib::TFile &f, const QString &name = QStringLiteral("A.VIB"))
    {
        const QString p = dir.path() + "/" + name;
        EXPECT_TRUE(f.Write(p));
        return p;
    }
    // A form loaded with the file, its work panel of a known size.
    std::unique_ptr<TFormRazgonVibeg> Loaded(const vib::TFile &f, bool expectShown = true)
    {
        auto form = std::make_unique<TFormRazgonVibeg>();
        form->resize(900, 600);
        // The tiling and the pixel positions follow from the panel's size, so it is fixed before
        // the file is loaded and the plots are made.
        form->WorkPanel->setFixedSize(810, 510);
        // Lets show() run the layout and deliver its events without putting a window on the
        // screen.
        form->setAttribute(Qt::WA_DontShowOnScreen);
        form->show();
        // The null second argument means no archive level, so plot titles end after "Канал 11 : "
        // with no channel name. LoadFile's result tells whether there is anything to show.
        EXPECT_EQ(form->LoadFile(Write(f), nullptr), expectShown);
        return form;
    }
};

// One file with nothing to plot and the message it must give. Case becomes part of the test's
// name, so it may hold only letters, digits and underscores. Make is a function, so the file is
// built when the test runs.
struct TLoadCase {
    const char *Case;
    std::function<vib::TFile()> Make;
    const char *Message;
};

class RazgonFormLoad : public RazgonForm, public ::testing::WithParamInterface<TLoadCase> {};

// The whole message list is compared, so a second message would fail the test as much as a missing
// one.
TEST_P(RazgonFormLoad, NothingToShowIsToldAndNoPlotIsMade)
{
    auto form = Loaded(GetParam().Make(), false);
    EXPECT_EQ(messages, QStringList{U(GetParam().Message)});
    EXPECT_TRUE(form->Plots().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Messages, RazgonFormLoad,
    ::testing::Values(TLoadCase{"NoChannelBlock", [] { return vib::Sample(true, 4, 0); }, "В файле нет графиков Разгона-Выбега"},
                      TLoadCase{"BlocksCutShort",
                                [] {
                                    // The only channel lacks its last table. An incomplete block
                                    // counts as no block, hence the same message as for a file
                                    // without channels.
                                    vib::TFile f = vib::Sample(false, 4, 1);
                                    f.Channels[0].Tables.pop_back();
                                    return f;
                                },
                                "В файле нет графиков Разгона-Выбега"},
                      TLoadCase{"FirstChannelAllInvalid",
                                [] {
                                    // The second channel stays valid, yet the file has nothing to
                                    // show: a point is kept or dropped by the first channel's 1x
                                    // amplitude, and -1 there marks it invalid. With all four
                                    // points dropped, no plot can be made.
                                    vib::TFile f = vib::Sample(true, 4, 2);
                                    for (double &a : f.Channels[0].Tables[0])
                                        a = -1;
                                    return f;
                                },
                                "В файле нет расчитанных значений Разгона-Выбега"}),
    [](const auto &info) { return std::string(info.param.Case); });

// Opening failures leave LoadFile as an exception and not as a message box. The caller decides
// what to do with them; the level's view command absorbs them.
TEST_F(RazgonForm, AFileThatCannotBeOpenedRaisesAndShowsNothing)
{
    TFormRazgonVibeg form;
    EXPECT_THROW(form.LoadFile(dir.path() + "/missing.VIB", nullptr), EFailOpenFile);
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(RazgonForm, TheSkippedChannelGetsNoPlot)
{
    vib::TFile f = vib::Sample(true, 4, 3);
    // Skip counts channels from 1, so 2 leaves out the middle one of three. The others keep their
    // own numbers, 11 and 13, and are not renumbered.
    f.Skip = 2;
    auto form = Loaded(f);
    QStringList titles;
    for (TChildRazgon *c : form->Plots())
        titles << c->windowTitle();
    EXPECT_EQ(titles, (QStringList{U("Ампл и Фаза : Канал 11 : "), U("Ампл и Фаза : Канал 13 : ")}));
}

TEST_F(RazgonForm, PlotsTileColumnByColumnAndMinimisedOnesStayOut)
{
    auto form = Loaded(vib::Sample(false, 3, 5));
    const QSize client = form->WorkPanel->viewport()->size();
    ASSERT_EQ(form->Plots().size(), 5);
    // Five plots: 3 rows by 2 columns.
    const int cw = (client.width() - 10) / 2, ch = (client.height() - 10) / 3;
    // Plots fill a column from top to bottom before the next one starts: 1 to 3 go into column 0,
    // 4 and 5 into column 1. With a viewport of 810 by 510 a cell is 400 by 166, and plot 5
    // (column 1, row 1) stands at 405, 171 with a size of 398 by 164.
    for (int m = 1; m <= 5; ++m) {
        const int column = (m - 1) / 3, row = (m - 1) % 3;
        EXPECT_EQ(form->Plots()[m - 1]->geometry(), QRect(column * cw + 5, row * ch + 5, cw - 2, ch - 2)) << m;
    }
    // Closing a plot minimises it; four left tile 2 by 2.
    form->Plots()[0]->close();
    EXPECT_TRUE(form->Plots()[0]->isMinimized());
    EXPECT_EQ(form->Plots().size(), 5) << "closing does not free it";
    form->Tile();
    const int w2 = (client.width() - 10) / 2, h2 = (client.height() - 10) / 2;
    // The fifth plot is the fourth one still open, so it takes column 1, row 1 of the smaller
    // grid.
    EXPECT_EQ(form->Plots()[4]->geometry(), QRect(w2 + 5, h2 + 5, w2 - 2, h2 - 2));

    // One plot fills the panel less a 5-pixel border.
    auto one = Loaded(vib::Sample(true, 3, 1));
    // The general formula with one row and one column: 10 pixels off for the border and 2 more off
    // the cell give the 12.
    const QSize c1 = one->WorkPanel->viewport()->size();
    EXPECT_EQ(one->Plots()[0]->geometry(), QRect(5, 5, c1.width() - 12, c1.height() - 12));
}

// The folder is new, so the first window finds no stored choice and shows the defaults. The inner
// scope makes sure that window is both closed and destroyed before the settings are read back.
TEST_F(RazgonForm, TheCurveChoiceIsReadFromAndWrittenToMainIni)
{
    {
        TFormRazgonVibeg form;
        const QList<std::pair<QCheckBox *, bool>> defaults{{form.CheckBox1A, true},  {form.CheckBox1F, true},  {form.CheckBox2A, false},
                                                           {form.CheckBox2F, false}, {form.CheckBox3A, false}, {form.CheckBox3F, false},
                                                           {form.CheckBoxSKZ, true}, {form.CheckBoxSplinePhase, true}};
        for (auto [box, checked] : defaults)
            EXPECT_EQ(box->isChecked(), checked) << box->objectName().toStdString();
        EXPECT_TRUE(form.View().Unwrap);
        // click() is used and not setChecked(), because only a click emits clicked(), as a user's
        // action would.
        form.CheckBox2F->click();
        form.CheckBoxSplinePhase->click();
        EXPECT_FALSE(form.View().Unwrap) << "a click takes the boxes into the view";
        EXPECT_TRUE(form.View().ShowF2);
        // Each reading moves this clock on by 100, so a delay measured on it runs out without real
        // time passing.
        SetDelayTickSource([] {
            static std::uint32_t t = 0;
            return t += 100;
        });
        form.FileExit->click();
        EXPECT_EQ(form.result(), QDialog::Rejected);
    }
    // The fallback passed to each read is the opposite of the expected value, so a key that was
    // not written fails the check. Show1A was never clicked; finding it shows that unchanged
    // choices are stored too.
    EXPECT_TRUE(MainIni->ReadBool("RazgonVibeg", "Show2F", false));
    EXPECT_FALSE(MainIni->ReadBool("RazgonVibeg", "SplinePhase", true));
    EXPECT_TRUE(MainIni->ReadBool("RazgonVibeg", "Show1A", false));
    TFormRazgonVibeg again;
    EXPECT_TRUE(again.CheckBox2F->isChecked());
    EXPECT_FALSE(again.CheckBoxSplinePhase->isChecked());
}

TEST_F(RazgonForm, MarkingAPointMarksItInEveryPlotWithItsHint)
{
    auto form = Loaded(vib::Sample(true, 6, 3));
    // Points are numbered from 1, so this is the fourth of six. The window passes the mark on to
    // its plots, which all show the same speed.
    form->MarkPoint(4);
    for (TChildRazgon *c : form->Plots()) {
        EXPECT_EQ(c->Marked(), 4);
        EXPECT_EQ(c->Plot()->toolTip(), c->Model().HintText(4));
        EXPECT_TRUE(c->Layout().Marker);
    }
    // A click on the plot marks the point nearest the speed under it, in every plot.
    TChildRazgon *first = form->Plots()[0];
    // One pixel beside point 2 is still far nearer to it than to its neighbours: the six evenly
    // spaced speeds lie a fifth of the drawing width apart.
    const int x = first->Model().XOf(2, first->Plot()->width());
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(x + 1, 30), first->Plot()->mapToGlobal(QPointF(x + 1, 30)), Qt::LeftButton, Qt::LeftButton, {});
    // sendEvent delivers the press before it returns, so the marks can be checked straight away.
    QApplication::sendEvent(first->Plot(), &press);
    for (TChildRazgon *c : form->Plots())
        EXPECT_EQ(c->Marked(), 2);
}

TEST_F(RazgonForm, TheViewCommandOpensTheWindowModallyOnTheLevelsFile)
{
    fixture::TArchiveFixture fx;
    // Has to come before the machine unit lists its folder, since the hook installed here is what
    // turns *.VIB files into levels.
    InstallRazgonWindows();
    TProgDBLevel root(U("Архив"), nullptr, fx.root);
    vib::TFile f = vib::Sample(true, 5, 2);
    f.Channels[1].Name = 1;
    ASSERT_TRUE(f.Write(fx.root + "/_ST1/_PUMP1/3240601.VIB"));
    auto *st = Child<TStantionDBLevel>(&root, U("Станция 1"));
    auto *pump = st ? Child<TAgregatDBLevel>(st, U("Насос 1")) : nullptr;
    ASSERT_NE(pump, nullptr);
    TRazgonVibegDBLevel *level = nullptr;
    // Children are listed on demand, so the record must already be on disk at this call.
    pump->EnsureChildren();
    for (int i = 0; i < pump->Children->Count(); ++i)
        if (auto *r = dynamic_cast<TRazgonVibegDBLevel *>(pump->Children->Objects(i)))
            level = r;
    ASSERT_NE(level, nullptr);

    QStringList titles;
    int hintPause = 0, shown = 0;
    // Stands in for the modal loop, which would otherwise wait for a user. The window's state is
    // taken here, while it is open; once ExecCommand returns, only these copies are left to check.
    SetExecModalHook([&](QDialog &d) {
        ++shown;
        auto *form = dynamic_cast<TFormRazgonVibeg *>(&d);
        EXPECT_NE(form, nullptr);
        if (form)
            for (TChildRazgon *c : form->Plots())
                titles << c->windowTitle();
        hintPause = qApp->property("HintPause").toInt();
        return int(QDialog::Rejected);
    });
    // 76 is the menu's view command and 0 must open the same window. ExecCommand gets a copy, so
    // nothing it does to its argument reaches the loop.
    for (int command : {76, 0}) {
        int c = command;
        level->ExecCommand(c);
    }
    EXPECT_EQ(shown, 2);
    const QString name = pump->GetChannelText(1, 14);
    EXPECT_FALSE(name.isEmpty());
    // titles holds the plots of both openings one after the other, so entry 0 belongs to the
    // first. value() gives an empty string if there is none, and the check then fails without a
    // crash.
    EXPECT_EQ(titles.value(0), U("Ампл и Фаза : Канал 11 : ") + name) << "named by the machine unit's channel";
    EXPECT_EQ(hintPause, 100000);
    EXPECT_EQ(qApp->property("HintPause").toInt(), 2500) << "set when the window goes";

    // A file gone meanwhile: nothing shown, nothing thrown.
    QFile::remove(level->DiskPath());
    // The load fails before the window is run, so the hook is not reached and shown stays at 2.
    int c = 76;
    EXPECT_NO_THROW(level->ExecCommand(c));
    EXPECT_EQ(shown, 2);
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(RazgonForm, PlotsPaintValuesNoAxisCanShow)
{
    // Speeds and amplitudes a damaged file may hold: every plot still paints, with every curve asked for.
    vib::TFile f = vib::Sample(true, 4, 2);
    // 1e308 less -1e308 is beyond the range of a double, so even a difference of two finite speeds
    // can become infinite. Positions computed from such values must still end up as something that
    // can be painted.
    f.Speed = {std::nan(""), 1e308, -1e308, 1000};
    // None of these is the -1 of an invalid point, so the points stay in the record and reach the
    // painting code.
    f.Channels[0].Tables[0] = {1e308, 0, 5, std::numeric_limits<double>::infinity()};
    f.Channels[1].Tables[1] = {std::nan(""), 1e300, -1e300, 0};
    auto form = Loaded(f);
    // These four boxes are off by default and a click toggles them, so one click on each completes
    // the set of curves.
    for (QCheckBox *b : {form->CheckBox2A, form->CheckBox2F, form->CheckBox3A, form->CheckBox3F})
        b->click();
    form->MarkPoint(2);
    // Phases take a different path in the two modes: brought into one turn, or drawn as stored on
    // an axis that widens to hold them. Both have to cope with NaN and 1e300.
    for (bool unwrap : {true, false}) {
        if (form->CheckBoxSplinePhase->isChecked() != unwrap)
            form->CheckBoxSplinePhase->click();
        for (TChildRazgon *c : form->Plots()) {
            // grab() paints the widget at once, so a failure in the paint code shows up here.
            const QPixmap shot = c->Plot()->grab();
            EXPECT_FALSE(shot.isNull());
            EXPECT_FALSE(c->Model().HintText(2).isEmpty());
        }
    }
}

TEST_F(RazgonForm, NoTextOfAPlotFallsOnAnother)
{
    // A resonance peak of round height puts the top amplitude tick at the top, where the axis word
    // stands; a narrow plot crowds the labels of both axes and of the speeds.
    vib::TFile f = vib::Sample(true, 400, 1);
    for (int i = 0; i < 400; ++i) {
        // At i = 200 x is 0 and the amplitude is 1 + 9 / 1 = 10, exactly round; towards the ends
        // it falls to about 1.05. The phase climbs from about 30 to 210 and passes 120 at the
        // peak.
        const double x = (i - 200) / 15.0;
        f.Channels[0].Tables[0][std::size_t(i)] = 1 + 9 / (1 + x * x);
        f.Channels[0].Tables[1][std::size_t(i)] = 30 + 180 / (1 + std::exp(-x));
    }
    auto form = Loaded(f);
    ASSERT_EQ(form->Plots().size(), 1);
    TChildRazgon *plot = form->Plots().front();
    for (const QSize size : {QSize(604, 424), QSize(470, 290), QSize(260, 160), QSize(150, 90)}) {
        // The list of drawn texts belongs to the latest painting, so the plot is painted again
        // after each change of size and before the list is read.
        plot->Plot()->setFixedSize(size);
        (void)plot->Plot()->grab();
        const QVector<QRect> &texts = plot->DrawnTexts();
        // Without this the pair loops below would pass on an empty list.
        ASSERT_GE(texts.size(), 2) << "the two axis words at least";
        for (int a = 0; a < texts.size(); ++a)
            for (int b = a + 1; b < texts.size(); ++b)
                EXPECT_FALSE(texts[a].intersects(texts[b])) << "texts " << a << " and " << b << " at " << size.width() << "x" << size.height();
    }
}

// ---------------------------------------------------------------- what a plot draws

class RazgonPlot : public ::testing::Test {
protected:
    // view.Record points at this member. Take assigns a new record in place, so the pointer stays
    // good, but models and slots taken from the former record must not be used afterwards.
    TRazgonVibegRecord record;
    TRazgonViewState view;
    // Chosen for round numbers: the curves span W - 4 = 600 pixels across and H - 24 = 400 pixels
    // up.
    static constexpr int W = 604, H = 424;

    // Goes the way of a real file: the bytes are read by the record reader and then the invalid
    // points are removed. A model built before that second step would still see points the window
    // drops.
    void Take(const vib::TFile &f)
    {
        QByteArray b = f.Bytes();
        QBuffer buf(&b);
        buf.open(QIODevice::ReadOnly);
        record = ReadRazgonVibegRecord(buf);
        record.RemoveInvalidPoints();
        view.Record = &record;
    }
    void All(bool on)
    {
        view.ShowA1 = view.ShowF1 = view.ShowA2 = view.ShowF2 = view.ShowA3 = view.ShowF3 = view.ShowSkz = on;
    }
    // Keeps the drawing order, in which a later curve lies over an earlier one.
    static QVector<TRazgonTable> Tables(const TRazgonPlotLayout &l)
    {
        QVector<TRazgonTable> out;
        for (const TRazgonCurve &c : l.Curves)
            out << c.Table;
        return out;
    }
};

TEST_F(RazgonPlot, CurvesAreDrawnInTheirOrderAndOnlyThoseTheVersionCarries)
{
    All(true);
    Take(vib::Sample(true, 4, 1));
    const TRazgonPlotLayout l = TRazgonPlotModel(view, record.Slots[0]).Layout(W, H, 0);
    // The 1x amplitude comes last and so lies on top; the marker also relies on its being the last
    // curve.
    EXPECT_EQ(Tables(l), (QVector<TRazgonTable>{rtSkz, rtPhase3, rtAmpl3, rtPhase2, rtAmpl2, rtPhase1, rtAmpl1}));
    QVector<std::tuple<QRgb, int>> pens;
    for (const TRazgonCurve &c : l.Curves)
        pens << std::tuple{c.Color.rgb(), c.PenWidth};
    const QRgb red = qRgb(255, 0, 0), orange = qRgb(255, 128, 0), black = qRgb(0, 0, 0);
    // Colour tells the quantity and width the harmonic: black amplitudes, orange phases, and pens
    // of 3, 2 and 1 for 1x, 2x and 3x. RMS is red with a width of 3.
    EXPECT_EQ(pens, (QVector<std::tuple<QRgb, int>>{{red, 3}, {orange, 1}, {black, 1}, {orange, 2}, {black, 2}, {orange, 3}, {black, 3}}));

    Take(vib::Sample(false, 4, 1));
    EXPECT_EQ(Tables(TRazgonPlotModel(view, record.Slots[0]).Layout(W, H, 0)), (QVector<TRazgonTable>{rtPhase1, rtAmpl1}))
        << "version 10: no RMS, no 2x or 3x even when asked for";

    All(false);
    view.ShowA1 = true;
    const TRazgonPlotLayout onlyA1 = TRazgonPlotModel(view, record.Slots[0]).Layout(W, H, 0);
    EXPECT_EQ(Tables(onlyA1), QVector<TRazgonTable>{rtAmpl1});
    // With no phase curve shown, the phase axis goes together with its ticks.
    EXPECT_FALSE(onlyA1.PhaseAxis);
    EXPECT_TRUE(onlyA1.PhaseTicks.isEmpty());
    EXPECT_FALSE(onlyA1.AmplTicks.isEmpty());
}

TEST_F(RazgonPlot, PointsInvalidInTheChannelAreSkippedAndTheirNeighboursJoined)
{
    vib::TFile f = vib::Sample(false, 5, 2);
    f.Channels[1].Tables[0][2] = -1;  // third point of the second channel only
    Take(f);
    ASSERT_EQ(record.Points, 5) << "valid in the first channel: kept";
    const TRazgonPlotLayout l = TRazgonPlotModel(view, record.Slots[1]).Layout(W, H, 0);
    // Indices count from 1 and keep the record's numbering, so 3 is simply absent. The -1 stands
    // in the amplitude table, but the phase curve leaves the point out too.
    for (const TRazgonCurve &c : l.Curves)
        EXPECT_EQ(c.Indices, (QVector<int>{1, 2, 4, 5}));
    // The scale comes from the valid points' amplitudes: 1x of channel 2 runs 2000 .. 2004.
    EXPECT_DOUBLE_EQ(l.AmplMax, 2004);
}

TEST_F(RazgonPlot, TheSpeedAxisRunsFromTheFirstPointToTheLast)
{
    vib::TFile f = vib::Sample(true, 5, 1);
    std::reverse(f.Speed.begin(), f.Speed.end());  // a coast-down: 1400 rpm falling to 1000
    Take(f);
    const TRazgonPlotModel m(view, record.Slots[0]);
    EXPECT_EQ(m.XOf(1, W), 2);
    EXPECT_EQ(m.XOf(5, W), W - 2);
    // Position follows the distance from the first speed, whatever its sign: 1300 is a quarter of
    // the way from 1400 to 1000, so x = 2 + 600 / 4 = 152.
    EXPECT_EQ(m.XOf(2, W), 2 + (W - 4) / 4) << "the highest speed at the left";
    // Speed ticks lie between the two ends, labelled in rpm.
    const TRazgonPlotLayout l = m.Layout(W, H, 0);
    ASSERT_FALSE(l.SpeedTicks.isEmpty());
    for (const TRazgonTick &t : l.SpeedTicks) {
        EXPECT_GT(t.Pos, 2);
        EXPECT_LT(t.Pos, W - 2);
        EXPECT_TRUE(t.Label.endsWith(U(" об/мин")));
    }
    // The click under a point finds it; one beyond the ends finds the end points.
    EXPECT_EQ(m.IndexAt(m.XOf(3, W) + 3, W), 3);
    EXPECT_EQ(m.IndexAt(-50, W), 1);
    EXPECT_EQ(m.IndexAt(W + 50, W), 5);
    // All speeds equal: every point at the left edge.
    vib::TFile flat = vib::Sample(true, 3, 1);
    // A span of zero cannot be divided by, hence the fixed left edge. Every point is then equally
    // near to a click and the first one wins.
    flat.Speed.assign(3, 1500);
    Take(flat);
    EXPECT_EQ(TRazgonPlotModel(view, record.Slots[0]).XOf(3, W), 2);
    EXPECT_EQ(TRazgonPlotModel(view, record.Slots[0]).IndexAt(300, W), 1);
}

TEST_F(RazgonPlot, PhasesAreDrawnAsStoredOrBroughtIntoOneTurn)
{
    vib::TFile f = vib::Sample(true, 3, 1);
    f.Channels[0].Tables[1] = {370, -20, 100};  // phase 1x
    // The sample's own phases run above 1000 and could widen the axis; zeros leave the 1x phase
    // alone in setting its limits.
    f.Channels[0].Tables[3] = f.Channels[0].Tables[5] = {0, 0, 0};  // phases 2x and 3x
    Take(f);
    view.Unwrap = false;
    TRazgonPlotModel off(view, record.Slots[0]);
    TRazgonPlotLayout l = off.Layout(W, H, 0);
    EXPECT_EQ(l.PhaseMin, 0);
    EXPECT_EQ(l.PhaseMax, 360);
    const TRazgonCurve &p1 = l.Curves[Tables(l).indexOf(rtPhase1)];
    // 370 becomes 10 degrees: 424 - 20 - 400 * 10 / 360 = 392.9, drawn at 393. Zero degrees lies
    // 20 pixels above the bottom edge, at 404.
    EXPECT_EQ(p1.Points[0].y(), RoundEven(H - 20 - (H - 24) * 10.0 / 360));
    EXPECT_TRUE(off.HintText(1).contains(U("  10 град"))) << off.HintText(1).toStdString();
    EXPECT_TRUE(off.CopyText().split("\r\n")[2].contains(U("\t340\t"))) << "-20 shown as 340";

    view.Unwrap = true;
    TRazgonPlotModel on(view, record.Slots[0]);
    l = on.Layout(W, H, 0);
    EXPECT_EQ(l.PhaseMin, -20) << "widened to the stored phases";
    EXPECT_EQ(l.PhaseMax, 370);
    // Looked up anew because l has been assigned again; p1 referred to a curve of the former
    // layout.
    const TRazgonCurve &q1 = l.Curves[Tables(l).indexOf(rtPhase1)];
    EXPECT_EQ(q1.Points[0].y(), 2 + 2) << "the largest phase at the top of the plot (height less 24 above the bottom)";
    EXPECT_TRUE(on.HintText(1).contains(U("  370 град")));
}

TEST_F(RazgonPlot, TheMarkerCrossesTheLastCurveDrawn)
{
    vib::TFile f = vib::Sample(true, 4, 2);
    f.Channels[1].Tables[0][1] = -1;
    Take(f);
    TRazgonPlotModel m(view, record.Slots[0]);
    TRazgonPlotLayout l = m.Layout(W, H, 3);
    ASSERT_TRUE(l.Marker);
    EXPECT_TRUE(l.MarkerOnCurve);
    EXPECT_EQ(l.Curves.last().Table, rtAmpl1);
    // Point 3 is entry 2 here only because no point of the first channel is invalid. With gaps in
    // a curve, its entries and the point numbers drift apart.
    EXPECT_EQ(l.MarkerAt, l.Curves.last().Points[2]);
    // The marked point is invalid in the second channel: only the vertical line, at its speed.
    TRazgonPlotLayout l2 = TRazgonPlotModel(view, record.Slots[1]).Layout(W, H, 2);
    EXPECT_TRUE(l2.Marker);
    EXPECT_FALSE(l2.MarkerOnCurve);
    // The model of the first channel can supply the x, since the speeds are common to all channels
    // of a record.
    EXPECT_EQ(l2.MarkerAt.x(), m.XOf(2, W));
    // Zero means that no point is marked.
    EXPECT_FALSE(m.Layout(W, H, 0).Marker);
}

TEST_F(RazgonPlot, HintAndCopiedValuesFollowTheVersion)
{
    Take(vib::Sample(false, 3, 1));
    TRazgonPlotModel ten(view, record.Slots[0]);
    const QString unit = ten.AmplUnit();
    // A sample value is 1000 * channel + 100 * table + point, with table and point counted from 0.
    // The second point thus has amplitude 1001 and phase 1101. The phase stays as stored because
    // Unwrap is on by default; switched off, 1101 would show as 21.
    EXPECT_EQ(ten.HintText(2).split('\n'), (QStringList{U("1100 об/мин"), U(" 1-я: 1001 ") + unit + U("  1101 град")}));
    const QStringList lines = ten.CopyText().split("\r\n");
    ASSERT_EQ(lines.size(), 5) << "header, three points, and the empty rest after the last CR LF";
    EXPECT_EQ(lines[0], U("Об/мин\tАмпл1, ") + unit + U("\tФаза1, град\t"));
    EXPECT_EQ(lines[1], U("1000\t1000\t1100\t"));
    EXPECT_EQ(lines[4], QString());

    Take(vib::Sample(true, 3, 1));
    TRazgonPlotModel eleven(view, record.Slots[0]);
    // The speed, one line for each of the three harmonics, and RMS.
    EXPECT_EQ(eleven.HintText(1).split('\n').size(), 5);
    EXPECT_TRUE(eleven.HintText(1).split('\n')[4].startsWith(U(" СКЗ: 1600 ")));
    const QStringList l11 = eleven.CopyText().split("\r\n");
    // Speed and seven tables make eight columns, and each one, the last included, ends in a tab.
    EXPECT_EQ(l11[0].count('\t'), 8);
    EXPECT_TRUE(l11[0].endsWith(U("СКЗ, мм/сек\t")));
    // Amplitude 1x, phase 1x, 2x, 3x and RMS of the first point in the file's order of tables.
    EXPECT_EQ(l11[1], U("1000\t1000\t1100\t1200\t1300\t1400\t1500\t1600\t"));
}

}  // namespace
