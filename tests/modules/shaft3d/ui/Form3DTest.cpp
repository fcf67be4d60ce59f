// The 3-D shaft view window on measurements written by the sample writers: button sequences
// with the picture checked at chosen pixels, the panels, the animation, the entry command and
// texts that never cover each other.
#include "modules/shaft3d/Shaft3DFixture.h"
#include "modules/shaft3d/ui/Form3D.h"

#include "archive/ArchiveEntries.h"
#include "core/SignalTypes.h"
#include "signal/Preobr.h"
#include "signal/PreobrTable.h"
#include "widgets/Help.h"
#include "widgets/WidgetSeam.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>

using namespace shaft3d;
using shaft3dtest::TTrace;

namespace {

// Each trace gets its own amplitude, 10 * point + direction in µm, so point 1 has 11 and 12 and
// point 2 has 21 and 22. A swapped point or direction therefore changes the expected numbers.
std::vector<TTrace> Full(int points, int samples = 256)
{
    std::vector<TTrace> t;
    for (int p = 1; p <= points; ++p)
        for (int d = 1; d <= 2; ++d)
            t.push_back({p, d, samples, 10.0 * p + d});
    return t;
}

// Adds to the archive fixture a loaded window and the pixel helpers. Most tests click the real
// controls, read the model the window works on and then look for a colour where Project puts a
// point of that model, so the expected places follow the view in force.
class Form3D : public shaft3dtest::TShaftArchive {
protected:
    // The picture box is fixed in size before the window is shown and loaded, because the layout
    // numbers come from it: 653 pixels give a shaft of 653 - 70 = 583. Empty traces mean a
    // complete measurement. A failed load is reported by EXPECT and the form is still returned,
    // since a function with a result cannot use ASSERT.
    std::unique_ptr<TForm3D> Loaded(int points, std::vector<TTrace> traces = {}, QSize box = QSize(653, 406))
    {
        auto form = std::make_unique<TForm3D>();
        form->setAttribute(Qt::WA_DontShowOnScreen);
        form->BoxShou->setFixedSize(box);
        form->show();
        QApplication::processEvents();
        TZamerDBLevel *zamer = Measurement(points, traces.empty() ? Full(points) : traces);
        EXPECT_NE(zamer, nullptr);
        EXPECT_TRUE(zamer && form->LoadZamer(zamer));
        QApplication::processEvents();
        return form;
    }
    static QImage Image(TForm3D &f) { return f.BoxShou->Picture().toImage(); }
    // A pixel of that colour within r pixels of p.
    static bool Near(const QImage &img, QPoint p, QColor c, int r = 1)
    {
        // The colour must match exactly, so a blended edge pixel does not count. Places outside
        // the image are skipped, which makes a point off the picture answer false; r = 0 looks at
        // the one pixel only.
        for (int dy = -r; dy <= r; ++dy)
            for (int dx = -r; dx <= r; ++dx) {
                const QPoint q = p + QPoint(dx, dy);
                if (img.rect().contains(q) && img.pixelColor(q) == c)
                    return true;
            }
        return false;
    }
    // Uses the model's present yaw, pitch and centre, so the result holds for pictures taken in
    // the same view. A test that compares two views has to keep the point from before the turn.
    static QPoint At(const TShaft3DModel &m, const TPoint3D &p) { return Project(p, m.Yaw, m.Pitch, m.Cx, m.Cy); }
    static QPoint Mid(const TShaft3DModel &m, const TPoint3D &a, const TPoint3D &b) { return (At(m, a) + At(m, b)) / 2; }
    // The animation is driven by a timer, so it advances only while events are processed here.
    // Running out of time is not reported; the checks after the call have to show whether the
    // animation ended.
    static void WaitStopped(TForm3D &f, int ms = 10000)
    {
        QElapsedTimer t;
        t.start();
        while (f.Running() && t.elapsed() < ms)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    static const QColor Red, Green, Blue;
};

// Green is the dark green of half intensity, not (0, 255, 0), and Near compares exactly.
const QColor Form3D::Red(255, 0, 0), Form3D::Green(0, 128, 0), Form3D::Blue(0, 0, 255);

// ---------------------------------------------------------------- the projection

TEST(Shaft3DProjection, Cases)
{
    // The expected points are offsets from the centre (300, 200) given to Project. Screen y grows
    // downwards, so a height is subtracted: y = 20 lands on 180.
    struct {
        TPoint3D p;
        int yaw, pitch;
        QPoint screen;
    } cases[] = {
        // From the side: z is the screen's x, y goes up, x is lost in the line of sight.
        {{50, 20, -100}, -90, 0, {300 - 100, 200 - 20}},
        {{-50, 20, 100}, -90, 0, {300 + 100, 200 - 20}},
        // Along the shaft: x to the right, y up, z lost.
        {{30, -40, 250}, 0, 0, {330, 240}},
        {{160, 160, 0}, 0, 0, {460, 40}},
        // From above: z goes up the screen.
        {{10, 0, 100}, 0, 90, {310, 100}},
        // The start view: x1 = nint(x cos -40 - z sin -40) = nint(10*0.766 + 100*0.6428) = 72,
        // z1 = nint(100*0.766 + 10*-0.6428) = 70, y2 = nint(20 cos 10 + 70 sin 10) = nint(19.70 + 12.16) = 32.
        {{10, 20, 100}, -40, 10, {372, 168}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Project(c.p, c.yaw, c.pitch, 300, 200), c.screen) << c.p.x << " " << c.p.y << " " << c.p.z << " " << c.yaw << " " << c.pitch;
}

TEST(Shaft3DControls, RotationGainAndAngleSteps)
{
    TShaft3DModel m;
    // A press turns by 3 degrees and may step past the limit; the next press then sets the limit
    // itself. Yaw goes -1, 2, 0 at its upper end and -88, -91, -90 at its lower one.
    std::vector<int> yaw;
    m.Yaw = -7;
    for (int i = 0; i < 4; ++i) {
        m.RotateRight();
        yaw.push_back(m.Yaw);
    }
    EXPECT_EQ(yaw, (std::vector<int>{-4, -1, 2, 0}));
    m.Yaw = -88;
    m.RotateLeft();
    EXPECT_EQ(m.Yaw, -91);
    m.RotateLeft();
    EXPECT_EQ(m.Yaw, -90);
    // Pitch follows the same rule at both of its limits: 88, 91, 90 upwards and -88, -91, -90
    // downwards.
    m.Pitch = 88;
    m.RotateUp();
    m.RotateUp();
    EXPECT_EQ(m.Pitch, 90);
    m.Pitch = -88;
    m.RotateDown();
    EXPECT_EQ(m.Pitch, -91);
    m.RotateDown();
    EXPECT_EQ(m.Pitch, -90);

    // Steps are 0.05 up to 1.05 and whole units above it, in both directions: 2.05 goes down to
    // 1.05, not to 2.00. The last column is the state of the minus button after the step; it is
    // off once the gain has reached 0.05.
    struct {
        double from;
        bool plus;
        double to;
        bool minusEnabled;
    } gains[] = {{0.1, false, 0.05, false}, {0.05, true, 0.1, true}, {1.05, true, 2.05, true}, {2.05, true, 3.05, true},
                 {3.05, false, 2.05, true}, {2.05, false, 1.05, true}, {1.0, true, 1.05, true},  {0.15, false, 0.1, true}};
    for (const auto &g : gains) {
        m.Gain = g.from;
        g.plus ? m.GainPlus() : m.GainMinus();
        EXPECT_DOUBLE_EQ(m.Gain, g.to) << g.from << (g.plus ? " +" : " -");
        EXPECT_EQ(m.MinusEnabled(), g.minusEnabled) << g.from;
    }
    // Twenty steps of 0.05 make 1.05 and then whole steps.
    m.Gain = 0.05;
    // The steps are added one by one, so their rounding errors pile up. EXPECT_DOUBLE_EQ forgives
    // only a few units in the last place, and the change to whole steps has to happen at the
    // twentieth value and not one press later.
    for (int i = 0; i < 20; ++i)
        m.GainPlus();
    EXPECT_DOUBLE_EQ(m.Gain, 1.05);
    m.GainPlus();
    EXPECT_DOUBLE_EQ(m.Gain, 2.05);

    // The angle of sample n: -(n - 1) * 360 f dt, brought above -360.
    m.Dt = 1.0 / 256;
    // The sample step is set first because the angle per sample depends on it: 360 * 20 / 256 =
    // 28.125 degrees.
    m.SetFreq(20);
    EXPECT_DOUBLE_EQ(m.DegPerSample, 28.125);
    struct {
        int index;
        double angle;
    } angles[] = {{1, 0}, {2, -28.125}, {13, -337.5}, {14, -365.625 + 360}, {129, -360}, {130, -28.125}};
    // An exact whole turn stays at -360 instead of becoming 0: sample 129 stands at -128 * 28.125
    // = -3600, ten turns, and ends at -360, while sample 130 gives -28.125.
    for (const auto &a : angles) {
        m.Index = a.index;
        m.UpdateAngle();
        EXPECT_DOUBLE_EQ(m.Angle, a.angle) << a.index;
    }
}

// ---------------------------------------------------------------- cursor and coupling

TEST_F(Form3D, CursorMovesSkipTheCouplingAndStopAtTheEnds)
{
    auto f = Loaded(4);
    TShaft3DModel &m = f->Model();
    // The four bearings start 1000 mm apart, which makes 3000 mm in all and puts the cursor in the
    // middle.
    EXPECT_DOUBLE_EQ(m.Cursor, 1500);
    EXPECT_EQ(f->otst->text(), QStringLiteral("1500.000"));
    ASSERT_TRUE(f->muftaready->isEnabled());
    f->muftaready->click();
    EXPECT_TRUE(m.MuftaOn);
    EXPECT_DOUBLE_EQ(m.MuftaPos, 1500);
    EXPECT_DOUBLE_EQ(m.Cursor, 1499);
    EXPECT_EQ(f->muftrasst->text(), QStringLiteral("1500.000 мм"));
    // The buttons ending in m move by 1 mm, the others by 50. A move that would land on the
    // coupling goes one step further: 1499 + 1 is 1500, so the cursor goes to 1501, and back from
    // there to 1499.
    struct {
        QToolButton *button;
        double cursor;
    } steps[] = {{f->motrm, 1501}, {f->motlm, 1499}, {f->motr, 1549}, {f->motl, 1499}, {f->motr, 1549}, {f->motlm, 1548}};
    for (const auto &s : steps) {
        s.button->click();
        EXPECT_DOUBLE_EQ(m.Cursor, s.cursor) << s.button->toolTip().toStdString();
        EXPECT_EQ(f->otst->text(), Fmt(s.cursor, 3, 3));
    }
    // The section's plane follows the cursor.
    EXPECT_EQ(m.SecFrame[0].z, Nint(m.Zs(1548)));
    // Towards the end: fast moves stop short of it, slow ones go on to the last step.
    for (int i = 0; i < 40; ++i)
        f->motr->click();
    // From 1548, 29 fast moves reach 2998; the next would leave the shaft and is not made, however
    // often the button is pressed. One slow move then gives 2999, the last place before the end.
    EXPECT_GT(m.Cursor, 3000 - 50 - 1e-9);
    EXPECT_LT(m.Cursor, 3000);
    for (int i = 0; i < 60; ++i)
        f->motrm->click();
    EXPECT_DOUBLE_EQ(m.Cursor, 2999);
    EXPECT_FALSE(f->muftaready->isEnabled());
    // Back to the start: 59 fast moves to 49 mm (the coupling at 1500 is never hit exactly),
    // then slow ones to the first step.
    for (int i = 0; i < 70; ++i)
        f->motl->click();
    EXPECT_DOUBLE_EQ(m.Cursor, 49);
    for (int i = 0; i < 60; ++i)
        f->motlm->click();
    EXPECT_DOUBLE_EQ(m.Cursor, 1);
}

TEST_F(Form3D, TheCouplingButtonFollowsTheCursorAndTheBearings)
{
    // Three bearings have two spans, 2000 mm, so the cursor starts at 1000 and the clicks take it
    // through 950, 900, 950, 1000 and 1050 to 1051. The coupling is not offered there, because it
    // needs four bearings.
    auto f3 = Loaded(3);
    for (QToolButton *b : {f3->motl, f3->motl, f3->motr, f3->motr, f3->motr, f3->motrm})
        b->click();
    EXPECT_FALSE(f3->muftaready->isEnabled());
    // Loading again replaces the archive root under which the first measurement was found, so f3
    // is not used from here on.
    auto f = Loaded(4);
    EXPECT_TRUE(f->muftaready->isEnabled());
    // The range between the middle bearings excludes the bearings themselves: at exactly 1000 the
    // button is off, and 1 mm further right it is on again.
    for (int i = 0; i < 10; ++i)
        f->motl->click();  // 1000 mm: on bearing 2
    EXPECT_DOUBLE_EQ(f->Model().Cursor, 1000);
    EXPECT_FALSE(f->muftaready->isEnabled());
    f->motrm->click();
    EXPECT_TRUE(f->muftaready->isEnabled());
}

TEST_F(Form3D, CouplingDrawsTheSecondHalfGreenAndItsBoxUntilSwitchedOff)
{
    auto f = Loaded(4);
    TShaft3DModel &m = f->Model();
    // Rotor 2's first line, well right of the coupling: red tube before.
    const TPoint3D a = m.Current.Tube[1][18], b = m.Current.Tube[1][19];
    EXPECT_TRUE(Near(Image(*f), Mid(m, a, b), Red));
    EXPECT_FALSE(Near(Image(*f), Mid(m, a, b), Green));
    f->delta->setValue(0.5);
    f->muftaready->click();
    const QImage on = Image(*f);
    // The rotor points are read only after the click, since the two halves are computed for the
    // coupling's place. With the coupling on they take the place of the single tube in the
    // picture.
    const TPoint3D r1 = m.Current.Rotor2[1][7], r2 = m.Current.Rotor2[1][8];
    EXPECT_TRUE(Near(on, Mid(m, r1, r2), Green));
    const TPoint3D h1 = m.Current.Rotor1[4][3], h2 = m.Current.Rotor1[4][4];
    EXPECT_TRUE(Near(on, Mid(m, h1, h2), Red));
    // The coupling faces: face 2 green over face 1.
    EXPECT_TRUE(Near(on, At(m, m.Current.MuftaFace[2][0]), Green));
    EXPECT_EQ(f->my1->text(), Fmt(m.MuftaEndY1, 4, 3));
    EXPECT_EQ(f->mx2->text(), Fmt(m.MuftaEndX2, 4, 3));
    const QImage box = f->Boxmufta->grab().toImage();
    EXPECT_EQ(box.pixelColor(50, 80), Blue);  // the vertical axis
    EXPECT_EQ(box.pixelColor(95, 45), Blue);  // the horizontal axis
    // The box has its origin at (50, 45) and the end's x and y are scaled to pixels from there, y
    // being subtracted because it points up.
    const QPoint c1(50 + Nint(m.MuftaEndX1 * m.MuftaScale), 45 - Nint(m.MuftaEndY1 * m.MuftaScale));
    int red = 0;
    // Eight places on a rim of radius 10; the diagonal ones, (7, 7), lie 9.9 from the centre. Half
    // of them are enough, as the axes and the other circle may cover parts of the rim.
    for (QPoint d : {QPoint(7, 7), QPoint(-7, 7), QPoint(7, -7), QPoint(-7, -7), QPoint(10, 0), QPoint(-10, 0), QPoint(0, 10), QPoint(0, -10)})
        red += Near(box, c1 + d, Red) ? 1 : 0;
    EXPECT_GE(red, 4);

    f->muftaenabled->click();
    EXPECT_FALSE(m.MuftaOn);
    // Tolerance 0 here: the kept place of the second half must have lost its green, and a green
    // pixel of some other line beside it must not count.
    EXPECT_FALSE(Near(Image(*f), Mid(m, r1, r2), Green, 0));
    EXPECT_TRUE(Near(Image(*f), Mid(m, m.Current.Tube[1][18], m.Current.Tube[1][19]), Red));
    // An emptied label holds one space, not an empty text.
    EXPECT_EQ(f->my1->text(), QStringLiteral(" "));
    EXPECT_EQ(f->muftrasst->text(), QStringLiteral(" "));
    const QImage cleared = f->Boxmufta->grab().toImage();
    EXPECT_NE(cleared.pixelColor(50, 80), Blue);
}

// ---------------------------------------------------------------- turning and gain on the picture

TEST_F(Form3D, TurningRedrawsTheCrossesAndOctagonsWhereTheProjectionPutsThem)
{
    auto f = Loaded(2);
    TShaft3DModel &m = f->Model();
    const QPoint tipBefore = At(m, m.PodshCross[1][0]);
    EXPECT_TRUE(Near(Image(*f), tipBefore, Blue));
    EXPECT_TRUE(Near(Image(*f), At(m, m.Current.PodshOct[2][0]), Red));
    // Turned to look along the shaft: the frame is a square of 320 around the centre.
    for (int i = 0; i < 15; ++i)
        f->SpeedButtonRight->click();
    // The view starts at yaw -40: fourteen presses reach 2 and the fifteenth sets the limit, 0.
    EXPECT_EQ(m.Yaw, 0);
    // Pitch starts at 10, so the runs give 10 - 12 = -2, then -2 + 9 = 7, 7 - 90 = -83 and -83 +
    // 84 = 1. None of them meets a limit, so each press counts its full 3 degrees.
    for (int i = 0; i < 4; ++i)
        f->SpeedButtonDown->click();
    EXPECT_EQ(m.Pitch, -2);
    for (int i = 0; i < 3; ++i)
        f->speedbuttonUp->click();
    EXPECT_EQ(m.Pitch, 7);
    for (int i = 0; i < 30; ++i)
        f->SpeedButtonDown->click();
    EXPECT_EQ(m.Pitch, -83);
    for (int i = 0; i < 28; ++i)
        f->speedbuttonUp->click();
    EXPECT_EQ(m.Pitch, 1);
    const QImage along = Image(*f);
    // The section frame reaches 160 to each side, and at yaw 0 its right edge is the column Cx +
    // 160. More than 60 green pixels among the 301 rows are asked for, so an edge that is broken
    // or partly covered still passes.
    int green = 0;
    for (int y = m.Cy - 150; y <= m.Cy + 150; ++y)
        green += along.pixelColor(m.Cx + 160, y) == Green ? 1 : 0;
    EXPECT_GT(green, 60);
    EXPECT_FALSE(Near(along, tipBefore, Blue, 0));
    EXPECT_TRUE(Near(along, At(m, m.PodshCross[2][0]), Blue));
    // A larger gain moves the bearing octagon by its own value.
    const TPoint3D before = m.Current.PodshOct[1][4];
    EXPECT_FALSE(f->minus->isEnabled());
    for (int i = 0; i < 20; ++i)
        f->plus->click();
    EXPECT_TRUE(f->minus->isEnabled());
    EXPECT_DOUBLE_EQ(m.Gain, 1.05);
    const TPoint3D after = m.Current.PodshOct[1][4];
    // Bearing 1 has 11 * sin(0.7) = 7.09 µm at sample 1. At gain 0.05 that rounds to no shift at
    // all, at 1.05 to 7 pixels, so the two points must differ.
    EXPECT_EQ(after.y - m.Base.PodshOct[1][4].y, Nint(m.Yv(1, 1) * 1.05));
    EXPECT_NE(after, before);
    EXPECT_TRUE(Near(Image(*f), At(m, after), Red));
}

// ---------------------------------------------------------------- the animation

TEST_F(Form3D, PlayingTheRecordShowsEveryFrameAndStopsOnTheFirst)
{
    auto f = Loaded(2, Full(2, 40));
    EXPECT_TRUE(f->BitBtnStart->isEnabled());
    EXPECT_FALSE(f->bitbtnstop->isEnabled());
    f->BitBtnStart->click();
    EXPECT_TRUE(f->Running());
    // While the record plays, turning, cursor moves and single steps are locked; the time slider
    // stays usable.
    for (QAbstractButton *b : std::initializer_list<QAbstractButton *>{f->BitBtnStart, f->SpeedButtonLeft, f->motl, f->SpeedButtonrew, f->SpeedButtonff})
        EXPECT_FALSE(b->isEnabled());
    EXPECT_TRUE(f->RxSlider_time->isEnabled());
    WaitStopped(*f);
    EXPECT_FALSE(f->Running());
    EXPECT_EQ(f->Model().Index, 1);
    EXPECT_EQ(f->RxSlider_time->value(), 1);
    for (QAbstractButton *b : std::initializer_list<QAbstractButton *>{f->BitBtnStart, f->SpeedButtonLeft, f->motl, f->SpeedButtonrew, f->SpeedButtonff})
        EXPECT_TRUE(b->isEnabled());
    // The last frame shown was sample 39; the time label said so.
    EXPECT_EQ(f->LabelTime->text(), Fmt(39 * shaft3dtest::Dx, 3, 4));
    // At the end the model and the slider return to sample 1 and the angle with them, but the time
    // label keeps the last frame shown, 39 / 2560 s.
    EXPECT_EQ(f->labugol->text(), Fmt(0, 3, 2));
}

TEST_F(Form3D, StopActsOnTheNextTick)
{
    // At 10 ms a frame 4000 samples last 40 s, far longer than both waits below, so the animation
    // cannot end by itself and pass for a stopped one.
    auto f = Loaded(2, Full(2, 4000));
    f->ScrollBar_Speed->setValue(991);  // 10 ms
    EXPECT_EQ(f->Timer1->interval(), 10);
    f->BitBtnStart->click();
    QElapsedTimer t;
    t.start();
    while (f->Model().Index < 5 && t.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    f->bitbtnstop->click();
    // The click only asks for the stop; the window still counts as running until the timer fires
    // again. Unlike the end of the record, a stop keeps the sample reached.
    EXPECT_TRUE(f->Running());
    WaitStopped(*f);
    const int index = f->Model().Index;
    EXPECT_GT(index, 4);
    EXPECT_LT(index, 4000);
    EXPECT_EQ(f->RxSlider_time->value(), index);
    EXPECT_TRUE(f->BitBtnStart->isEnabled());
}

TEST_F(Form3D, StepsAndSliderMoveTheSample)
{
    auto f = Loaded(2, Full(2, 50));
    TShaft3DModel &m = f->Model();
    f->SpeedButtonrew->click();
    EXPECT_EQ(m.Index, 1);
    f->SpeedButtonff->click();
    f->SpeedButtonff->click();
    EXPECT_EQ(m.Index, 3);
    EXPECT_EQ(f->RxSlider_time->value(), 3);
    // The label shows the sample's number times the step, 3 / 2560 s here, not the time elapsed
    // since sample 1.
    EXPECT_EQ(f->LabelTime->text(), Fmt(3 * shaft3dtest::Dx, 3, 4));
    // Setting the value in code takes the same path as a user moving the slider, so the model
    // follows.
    f->RxSlider_time->setValue(48);
    EXPECT_EQ(m.Index, 48);
    f->SpeedButtonff->click();
    EXPECT_EQ(m.Index, 49);
    f->SpeedButtonff->click();
    EXPECT_EQ(m.Index, 49);  // never onto the last sample
    // The bearing boxes show the sample's values.
    const QPointF s = m.SectionValue();
    EXPECT_EQ(f->BoxSechenieY->text(), QStringLiteral(" y=") + Fmt(s.y(), 3, 3));
    // The slider moved to the end goes back to the first sample.
    f->RxSlider_time->setValue(50);
    EXPECT_EQ(m.Index, 1);
    EXPECT_EQ(f->RxSlider_time->value(), 1);
}

// ---------------------------------------------------------------- panels

TEST_F(Form3D, DistancesPanelChecksAndAppliesWithTheControlsLockedMeanwhile)
{
    auto f = Loaded(4);
    TShaft3DModel &m = f->Model();
    f->TabbedNotebookParam->setCurrentIndex(2);
    f->SpeedButtonActiv->click();
    EXPECT_TRUE(f->Panel2->isVisible());
    for (QWidget *w : std::initializer_list<QWidget *>{f->BitBtnStart, f->bitbtnstop, f->SpeedButtonLeft, f->motr, f->RxSlider_time,
                                                       f->ScrollBar_Speed, f->SpeedButtonff, f->RxSpinEditChastota, f->bitbtnprivazat})
        EXPECT_FALSE(w->isEnabled());
    EXPECT_TRUE(f->floatx3->isEnabled());
    // Each distance has to exceed the sum of the other two divided by 500, here 2000 / 500 = 4. So
    // 1 is refused without a message, the panel stays open and the field goes back to 1000, while
    // the 5 entered below is accepted.
    f->floatx3->setValue(1);
    f->BitBtnPrimenit->click();
    EXPECT_TRUE(f->Panel2->isVisible());
    EXPECT_DOUBLE_EQ(f->floatx3->value(), 1000);
    EXPECT_TRUE(messages.isEmpty());
    // Enter in the panel applies the distances; the window stays open.
    EXPECT_TRUE(f->BitBtnPrimenit->isDefault());
    EXPECT_FALSE(f->okBtn->isDefault());
    f->floatx3->setValue(5);
    // The spin box leaves Enter to the dialog, which presses its default button. That is why the
    // default moves from okBtn to the panel's button while the panel is open: otherwise Enter
    // would close the window.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(f->floatx3, &enter);
    EXPECT_FALSE(f->isHidden());
    EXPECT_FALSE(f->Panel2->isVisible());
    EXPECT_DOUBLE_EQ(m.Total, 2005);
    EXPECT_DOUBLE_EQ(m.Cursor, 1002.5);
    EXPECT_EQ(f->otst->text(), QStringLiteral("1002.500"));
    EXPECT_TRUE(f->BitBtnStart->isEnabled());
    EXPECT_FALSE(f->bitbtnstop->isEnabled());
    EXPECT_TRUE(f->motr->isEnabled());
    EXPECT_TRUE(f->okBtn->isDefault());
    // The last bearing stands at the end of the shaft and takes what rounding leaves over. The two
    // long spans are nint(290.77) = 291 each, so 583 - 582 = 1 pixel remains for the 5 mm.
    EXPECT_EQ(m.PodshZ(4) - m.PodshZ(3), 583 - Nint(1000 * 583 / 2005.0) - Nint(583 / 2005.0 * 1000));
    // Typed and cancelled: the fields show the distances in force again.
    f->SpeedButtonActiv->click();
    f->floatx1->setValue(300);
    f->BitBtnOtmena->click();
    EXPECT_DOUBLE_EQ(f->floatx1->value(), 1000);
    EXPECT_DOUBLE_EQ(m.Dist[1], 1000);
    // Distances of 500 mm in all: the cursor steps by 0.1 mm.
    f->SpeedButtonActiv->click();
    f->floatx1->setValue(200);
    f->floatx2->setValue(200);
    f->floatx3->setValue(100);
    f->BitBtnPrimenit->click();
    EXPECT_DOUBLE_EQ(m.CursorStep, 0.1);
    f->motrm->click();
    EXPECT_DOUBLE_EQ(m.Cursor, 250.1);
}

TEST_F(Form3D, TwoBearingsOpenOnlyTheFirstDistanceField)
{
    // Two bearings have one span, so only the first distance means anything.
    auto f = Loaded(2);
    f->SpeedButtonActiv->click();
    EXPECT_TRUE(f->floatx1->isEnabled());
    EXPECT_FALSE(f->floatx2->isEnabled());
    EXPECT_FALSE(f->floatx3->isEnabled());
    f->BitBtnOtmena->click();
}

TEST_F(Form3D, BindingPanelRefusesTooFewOrUnfitPointsAndAppliesTwo)
{
    std::vector<TTrace> t = Full(4);
    std::erase_if(t, [](const TTrace &x) { return x.Point == 4 && x.Direction == 2; });
    auto f = Loaded(4, t);
    TShaft3DModel &m = f->Model();
    EXPECT_EQ(m.PodshCount, 3);
    f->bitbtnprivazat->click();
    EXPECT_TRUE(f->PanelPrivazki->isVisible());
    EXPECT_FALSE(f->SpeedButtonActiv->isEnabled());
    // Entry 0 of a list is "нет" and entry n is point n, so the index is the point number. The
    // lists themselves are counted from 1, like the bearings.
    EXPECT_EQ(f->ComboBox[4]->itemText(4), QStringLiteral("!Точка 4"));
    EXPECT_EQ(f->ComboBox[4]->currentIndex(), 0);
    // "нет" in three lists.
    f->ComboBox[2]->setCurrentIndex(0);
    f->ComboBox[3]->setCurrentIndex(0);
    // Only point 1 is left, one short of the two bearings a shaft needs. The refusal puts the
    // lists back to the bearings in force and leaves the panel open for another try.
    f->BitBtnPrimenPrivClick();
    EXPECT_EQ(messages, QStringList{QStringLiteral("Недостаточно точек или выбран недостаточный сигнал")});
    EXPECT_EQ(f->ComboBox[2]->currentIndex(), 2);
    EXPECT_EQ(f->ComboBox[3]->currentIndex(), 3);
    EXPECT_TRUE(f->PanelPrivazki->isVisible());
    // A point without both signals, here in list 1: refused.
    messages.clear();
    // Points 2 and 3 would still be enough for a shaft, but one chosen point without both signals
    // refuses the whole choice, and the bearings in force stay.
    f->ComboBox[1]->setCurrentIndex(4);
    f->BitBtnPrimenPriv->click();
    EXPECT_EQ(messages.size(), 1);
    EXPECT_EQ(m.PodshCount, 3);
    // Two lists "нет": two bearings, the empty entries moved to the end.
    messages.clear();
    // The lists now read none, 3, 1, none. The bearings are packed in list order and not sorted by
    // point, so bearing 1 is point 3 and bearing 2 is point 1, with one span of 1000 mm between
    // them.
    f->ComboBox[1]->setCurrentIndex(0);
    f->ComboBox[2]->setCurrentIndex(3);
    f->ComboBox[3]->setCurrentIndex(1);
    f->BitBtnPrimenPriv->click();
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_FALSE(f->PanelPrivazki->isVisible());
    EXPECT_EQ(m.PodshCount, 2);
    EXPECT_EQ(m.PodshPoint[1], 3);
    EXPECT_EQ(m.PodshPoint[2], 1);
    EXPECT_DOUBLE_EQ(m.Total, 1000);
    EXPECT_TRUE(f->SpeedButtonActiv->isEnabled());
    EXPECT_TRUE(f->BitBtnStart->isEnabled());
    // Cancelled: the lists come back as they were.
    f->bitbtnprivazat->click();
    f->ComboBox[1]->setCurrentIndex(2);
    f->BitBtnOtmenaPriv->click();
    // The lists keep the gap as it was applied, with "нет" in the first one, although the model
    // holds its bearings packed.
    EXPECT_EQ(f->ComboBox[1]->currentIndex(), 0);
    EXPECT_EQ(m.PodshPoint[1], 3);
}

TEST_F(Form3D, OpeningTheBindingPanelStopsTheAnimationAtOnce)
{
    auto f = Loaded(2, Full(2, 4000));
    f->BitBtnStart->click();
    // No events run between the two clicks, so the timer has no chance to carry out a requested
    // stop; the panel has to end the animation itself. Cancelling gives back the start button but
    // does not resume playing.
    f->bitbtnprivazat->click();
    EXPECT_FALSE(f->Running());
    EXPECT_FALSE(f->Timer1->isActive());
    EXPECT_FALSE(f->BitBtnStart->isEnabled());
    f->BitBtnOtmenaPriv->click();
    EXPECT_TRUE(f->BitBtnStart->isEnabled());
    EXPECT_FALSE(f->bitbtnstop->isEnabled());
}

// ---------------------------------------------------------------- quantity, smoothing, frequency

TEST_F(Form3D, VelocityChangesTheSignalsAndTheUnitLabels)
{
    const QString table = fx.dir.path() + "/PREOBR.INI";
    ASSERT_TRUE(QFile::copy(QDir::cleanPath(QStringLiteral(KELTOR_FIXTURES) + "/../../resources/ini/PREOBR.INI"), table));
    // The transform table and the engine are set up before the quantity is changed, since velocity
    // is computed from the recorded displacement through them. TearDown clears the engine's hook
    // again.
    LoadPreobrTable(TIniFile(table));
    InstallConversionEngine();
    auto f = Loaded(2, Full(2, 1024));
    const QString um = GetEdIzmText(1), vel = GetEdIzmText(2);
    EXPECT_EQ(f->Labelrazmer3->text(), QStringLiteral("Размерность : ") + um);
    f->RadioButtonVel->click();
    EXPECT_EQ(f->Model().Units, 2);
    EXPECT_EQ(f->Labelrazmer->text(), vel);
    EXPECT_EQ(f->Labelrazmer2->text(), "(" + vel + ")");
    EXPECT_EQ(f->Labelrazmer3->text(), QStringLiteral("Размерность : ") + vel);
    EXPECT_TRUE(messages.isEmpty());
    // Without the engine the next quantity cannot be had: told, and the choice stays.
    RunPreobrHook = {};
    f->RadioButtonAcc->click();
    // A failed change leaves the signals, the unit labels and the radio button at velocity, so
    // what is shown and what is marked still agree.
    EXPECT_EQ(messages, QStringList{QStringLiteral("Замер не подходит для просмотра")});
    EXPECT_TRUE(f->RadioButtonVel->isChecked());
    EXPECT_EQ(f->Model().Units, 2);
    EXPECT_EQ(f->Labelrazmer->text(), vel);
}

TEST_F(Form3D, SmoothingRunsOnEveryChoiceAndTheWholeSignalComesBack)
{
    auto f = Loaded(2, Full(2, 64));
    TShaft3DModel &m = f->Model();
    // A single peak put straight into the model makes the mean over three samples readable: 3000 /
    // 3 = 1000 at the peak and at both neighbours.
    std::vector<std::int16_t> raw(64, 0);
    raw[10] = 3000;
    m.SigY[1] = raw;
    f->TabbedNotebookParam->setCurrentIndex(1);
    f->RadioButtonFiltr->click();
    EXPECT_EQ(m.SigY[1][9], 1000);
    EXPECT_EQ(m.SigY[1][10], 1000);
    EXPECT_EQ(m.SigY[1][11], 1000);
    // The button is already checked, yet a click smooths again, and on the result of the first
    // pass: sample 10 stays at (1000 + 1000 + 1000) / 3, and index 8 now gets (0 + 0 + 1000) / 3 =
    // 333.
    f->RadioButtonFiltr->click();
    EXPECT_EQ(m.SigY[1][10], 1000);
    EXPECT_EQ(m.SigY[1][8], 333);
    f->RadioButtonAllSign->click();
    // The signal is loaded from the measurement again, so what comes back is the recorded sine and
    // not the peak written above.
    EXPECT_NE(m.SigY[1], raw);
    EXPECT_EQ(int(m.SigY[1].size()), 64);
}

TEST_F(Form3D, FrequencySetsTheSpeedAndTheAngle)
{
    auto f = Loaded(2, Full(2, 100));
    // The sample is chosen before the frequency, so the new frequency has to recompute the angle
    // of the sample already shown.
    f->RxSlider_time->setValue(11);
    f->RxSpinEditChastota->setValue(64);
    // 360 * 64 / 2560 = 9 degrees a sample: sample 11 is at -90.
    EXPECT_DOUBLE_EQ(f->Model().Angle, -90);
    EXPECT_EQ(f->oborot->text(), QStringLiteral("3840.00"));
    EXPECT_EQ(f->labugol->text(), QStringLiteral("90.00"));
    // At -90 degrees the hand runs from (20, 25) to (20 - 20 sin(-90), 25 - 20 cos(-90)) = (40, 25).
    const QImage dial = f->BoxCircle->grab().toImage();
    EXPECT_EQ(dial.pixelColor(30, 25), Blue);
    // At angle 0 the hand would point straight up, through (20, 15); that pixel shows it has
    // really turned.
    EXPECT_NE(dial.pixelColor(20, 15), Blue);
}

// ---------------------------------------------------------------- entry, help, texts

TEST_F(Form3D, TheMeasurementCommandShowsTheWindowOrTellsWhyNot)
{
    InstallShaft3DWindow();
    ASSERT_TRUE(ArchiveEntries.ShowForm3D);
    int shown = 0;
    // The hook stands in for the modal run of the dialog, which would otherwise wait for a user,
    // and counts the windows opened.
    SetExecModalHook([&](QDialog &d) {
        ++shown;
        EXPECT_EQ(d.windowTitle(), QStringLiteral("3DViev"));
        return 1;
    });
    TZamerDBLevel *zamer = Measurement(3, Full(3));
    int command = 74;
    zamer->ExecCommand(command);
    EXPECT_EQ(shown, 1);
    // The first measurement must be done with by now, as this call replaces the archive root. With
    // one point the refusal comes before any window is run, so the count stays at 1.
    TZamerDBLevel *one = Measurement(1, Full(1));
    one->ExecCommand(command);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(messages, QStringList{QStringLiteral("Недостаточно точек для визуализации")});
    SetExecModalHook({});
    // The entry is global and TearDown does not clear it, so it is removed here for the tests that
    // follow.
    ArchiveEntries.ShowForm3D = {};
}

TEST_F(Form3D, HelpGoesToItsContext)
{
    std::vector<int> asked;
    SetHelpHook([&](int c) { asked.push_back(c); });
    auto f = Loaded(2);
    f->helpBtn->click();
    // The hook holds a reference to the local vector and must not outlive it.
    SetHelpHook({});
    EXPECT_EQ(asked, std::vector<int>{201});
}

// Every visible text and control of the window, in window coordinates.
std::vector<std::pair<QWidget *, QRect>> Controls(QWidget *w)
{
    std::vector<std::pair<QWidget *, QRect>> out;
    for (QWidget *c : w->findChildren<QWidget *>()) {
        if (!c->isVisibleTo(w) || c->width() <= 0)
            continue;
        // Only end controls are collected. Panels, frames and tab pages cover their own children
        // by nature and would report false overlaps.
        const bool leaf = qobject_cast<QLabel *>(c) || qobject_cast<QAbstractButton *>(c) || qobject_cast<QAbstractSpinBox *>(c) ||
                          qobject_cast<QSlider *>(c) || qobject_cast<QScrollBar *>(c) || qobject_cast<QComboBox *>(c) ||
                          dynamic_cast<TShaftBox *>(c) || dynamic_cast<TMuftaBox *>(c) || dynamic_cast<TAngleBox *>(c);
        // The inner parts of spin boxes, combo boxes and tab bars lie within their owner's
        // rectangle, so anything below such a parent is left out.
        bool inner = false;
        for (QWidget *a = c->parentWidget(); a && a != w; a = a->parentWidget())
            inner = inner || qobject_cast<QAbstractSpinBox *>(a) || qobject_cast<QComboBox *>(a) || qobject_cast<QTabBar *>(a);
        if (!leaf || inner)
            continue;
        out.push_back({c, QRect(c->mapTo(w, QPoint(0, 0)), c->size())});
    }
    return out;
}

TEST_F(Form3D, TextsNeverCoverEachOtherAtTheSizesUsersHave)
{
    // The empty size stands for the smallest one the layout allows. The picture box is not fixed
    // here, unlike in Loaded, so it grows and shrinks with the window.
    for (QSize size : {QSize(0, 0), QSize(1000, 700), QSize(1340, 720), QSize(1900, 1000)}) {
        TForm3D form;
        form.setAttribute(Qt::WA_DontShowOnScreen);
        form.resize(size.isEmpty() ? form.minimumSizeHint() : size);
        form.show();
        QApplication::processEvents();
        TZamerDBLevel *zamer = Measurement(4, Full(4));
        ASSERT_TRUE(zamer && form.LoadZamer(zamer));
        form.muftaready->click();
        form.TabbedNotebookParam->setCurrentIndex(0);
        QApplication::processEvents();
        const auto controls = Controls(&form);
        // Guards the pair loop below, which would pass without checking anything if the list came
        // out empty.
        EXPECT_GT(controls.size(), 60u);
        for (std::size_t i = 0; i < controls.size(); ++i)
            for (std::size_t j = i + 1; j < controls.size(); ++j)
                EXPECT_FALSE(controls[i].second.intersects(controls[j].second))
                    << size.width() << "x" << size.height() << ": " << controls[i].first->metaObject()->className() << " '"
                    << controls[i].first->property("text").toString().toStdString() << "' and " << controls[j].first->metaObject()->className()
                    << " '" << controls[j].first->property("text").toString().toStdString() << "'";
        // The picture's own texts: bearing values and the "1" of bearing 1, at every view.
        for (int turn = 0; turn < 40; ++turn) {
            (turn < 20 ? form.speedbuttonUp : form.SpeedButtonRight)->click();
            const QVector<QRect> &texts = form.BoxShou->DrawnTexts();
            // Four bearings with two values each and the one number make 9.
            EXPECT_EQ(texts.size(), 9);
            for (int i = 0; i < texts.size(); ++i)
                for (int j = i + 1; j < texts.size(); ++j)
                    EXPECT_FALSE(texts[i].intersects(texts[j])) << turn << " " << i << " " << j;
        }
    }
}

}  // namespace
