// What the polar plot draws and reports for known signals, how the view opens it on the
// stretch between its cursors, and the copy of the view's picture.
#include "ViewTestSupport.h"
#include "platform/DialogSeam.h"
#include "core/SignalTypes.h"
#include "views/PolarDlg.h"
#include "views/ViewDialogs.h"
#include "widgets/WidgetSeam.h"

#include <QApplication>
#include <QClipboard>
#include <QDoubleSpinBox>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QSpinBox>
#include <gtest/gtest.h>
#include <cmath>

using namespace viewtest;

namespace {

// The dialog keeps its panel at least 360 pixels wide: 361 puts the centre at (180, 180).
constexpr int kPanel = 361;
constexpr int C = kPanel / 2;
const QColor kGreen(0, 0x80, 0), kBlue(0, 0, 0xFF), kRed(0xFF, 0, 0);

QImage Draw(TPolarDlg &dlg)
{
    dlg.PaintPanelPolar->resize(kPanel, kPanel);
    QImage img(kPanel, kPanel, QImage::Format_RGB32);
    img.fill(Qt::yellow);
    QPainter p(&img);
    dlg.PaintPanelPolarPaint(p);
    return img;
}

int CountColour(const QImage &img, const QColor &c)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += img.pixelColor(x, y) == c;
    return n;
}

// The colour within one pixel of pt.
bool Near(const QImage &img, QPoint pt, const QColor &c)
{
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (img.rect().contains(pt + QPoint(dx, dy)) && img.pixelColor(pt + QPoint(dx, dy)) == c)
                return true;
    return false;
}

double Number(const QLineEdit *e) { return e->text().trimmed().replace(QLatin1Char(','), QLatin1Char('.')).toDouble(); }

// One sample per degree, 0 to 360 degrees, 1 s apart: samples 1..361 make 360 blocks of one
// sample, one degree apart.
std::unique_ptr<TTextLevel> Turn(const std::function<double(double)> &radius)
{
    return MakeSignal(stSignal, euAcceleration, 361, 1.0, [radius](int i) { return radius((i - 1) * M_PI / 180); });
}

}  // namespace

TEST(PolarPlotDrawing, ACircleAtPeakRunsOnTheOuterEllipseFromTheStartPhase)
{
    auto level = Turn([](double) { return 2.0; });
    struct TCase {
        int Phase;
        QPoint GreenAt;   // on the first line, from the centre outwards
        QPoint NotGreen;  // where the first line would be at phase 0
    };
    const TCase cases[] = {{0, {C, C / 2}, {C + C / 2, C}}, {90, {C + C / 2, C}, {C, C / 2}}, {180, {C, C + C / 2}, {C, C / 2}}};
    for (const TCase &c : cases) {
        TPolarDlg dlg;
        dlg.SetData(level.get(), 1, 1, 361);
        ASSERT_TRUE(dlg.Ready());
        dlg.RxSpinEditFaza->setValue(c.Phase);
        dlg.BitBtnCalkClick();
        const QImage img = Draw(dlg);
        EXPECT_EQ(img.pixelColor(c.GreenAt), kGreen) << c.Phase;
        EXPECT_NE(img.pixelColor(c.NotGreen), kGreen) << c.Phase;
        // The curve passes through the top, right, bottom and left ends of the outer ellipse.
        for (QPoint pt : {QPoint(C, 0), QPoint(2 * C, C), QPoint(C, 2 * C), QPoint(0, C)})
            if (pt != QPoint(C + int(std::lround(std::sin(c.Phase * M_PI / 180) * C)), C - int(std::lround(std::cos(c.Phase * M_PI / 180) * C))))
                EXPECT_EQ(img.pixelColor(pt), kBlue) << c.Phase << " " << pt.x() << "," << pt.y();
        EXPECT_NEAR(Number(dlg.EditSredn), 2, 1e-6);
        // The centre of a circle is at the origin, the red mark on the panel's centre.
        EXPECT_LT(Number(dlg.EditCentr), 0.02);
        EXPECT_EQ(img.pixelColor(C - 2, C), kRed);
    }
}

TEST(PolarPlotDrawing, ScaleStepsShrinkAndGrowTheCurveAndOneToOneRestoresIt)
{
    auto level = Turn([](double) { return 2.0; });
    TPolarDlg dlg;
    dlg.SetData(level.get(), 1, 1, 361);
    ASSERT_TRUE(dlg.Ready());
    struct TCase {
        int Down;  // scale steps down from 1:1
        int RightX;  // where the curve crosses the horizontal axis on the right
    };
    const TCase cases[] = {{0, 2 * C}, {1, C + int(std::lround(C / 1.1))}, {3, C + int(std::lround(C / 1.331))}};
    for (const TCase &c : cases) {
        dlg.Button1x1Click();
        for (int k = 0; k < c.Down; ++k)
            dlg.SpinButtonMasshtabDownClick();
        const QImage img = Draw(dlg);
        EXPECT_EQ(img.pixelColor(c.RightX, C), kBlue) << c.Down;
        if (c.Down > 0)
            EXPECT_NE(img.pixelColor(2 * C, C), kBlue) << c.Down;
    }
    for (int k = 0; k < 200; ++k)
        dlg.SpinButtonMasshtabDownClick();
    EXPECT_LT(dlg.ScaleValue(), 0.01);
    EXPECT_GT(dlg.ScaleValue(), 0.01 / 1.1 / 1.1);
}

TEST(PolarPlotDrawing, AnOffsetCurveReportsItsMeanAndTheCentreOfItsArea)
{
    // Radius 2 + cos(angle): a limacon bulging upwards; its area centre lies on the vertical
    // axis at 17/18 of the unit radius, the mean radius is 2.
    auto level = Turn([](double a) { return 2 + std::cos(a); });
    TPolarDlg dlg;
    dlg.SetData(level.get(), 1, 1, 361);
    ASSERT_TRUE(dlg.Ready());
    const QImage img = Draw(dlg);
    EXPECT_NEAR(Number(dlg.EditSredn), 2, 0.01);
    EXPECT_NEAR(Number(dlg.EditCentr), 17.0 / 18, 0.01);
    EXPECT_NEAR(Number(dlg.EditCentrGrad), 90, 0.5);
    // The red mark at (cx, cy - cy x centre / peak).
    const int my = C - int(std::lround(C * (17.0 / 18) / 3));
    EXPECT_EQ(img.pixelColor(C - 2, my), kRed);
    // The curve's top reaches the outer ellipse (radius 3 is the peak), its bottom a third of the way.
    EXPECT_EQ(img.pixelColor(C, 0), kBlue);
    EXPECT_EQ(img.pixelColor(C, C + C / 3), kBlue);
}

TEST(PolarPlotDrawing, TwoTurnsAndBlocksOfSeveralSamples)
{
    // Blocks of 4 over 720 degrees: 90 blocks, 8 degrees apart. A signal rising with the
    // sample number makes the second turn lie outside the first.
    auto level = MakeSignal(stSignal, euAcceleration, 360, 1.0, [](int i) { return 1.0 + (i > 180 ? 1.0 : 0.0); });
    TPolarDlg dlg;
    dlg.SetData(level.get(), 1, 4, 361);
    dlg.RxSpinEditOborot->setValue(720);
    dlg.BitBtnCalkClick();
    ASSERT_TRUE(dlg.Ready());
    const QImage img = Draw(dlg);
    EXPECT_EQ(img.pixelColor(C, C - C / 4), kGreen);  // first line to radius 1/2 at the top
    EXPECT_TRUE(Near(img, {C + C / 2, C}, kBlue));  // first turn, half radius, at the right
    EXPECT_TRUE(Near(img, {2 * C, C}, kBlue));      // second turn on the outer ellipse
    EXPECT_NEAR(Number(dlg.EditSredn), 1.5, 1e-6);
}

TEST(PolarPlotDrawing, AFlatZeroStretchDrawsWithoutACurveAndARefusedOneDrawsNothing)
{
    auto zero = MakeSignal(stSignal, euAcceleration, 100, 1.0, [](int) { return 0.0; });
    TPolarDlg dlg;
    dlg.SetData(zero.get(), 1, 1, 100);
    ASSERT_TRUE(dlg.Ready());
    const QImage img = Draw(dlg);
    EXPECT_EQ(Number(dlg.EditSredn), 0);
    EXPECT_EQ(Number(dlg.EditCentr), 0);
    EXPECT_EQ(img.pixelColor(0, 0), QColor(Qt::black));
    EXPECT_EQ(img.pixelColor(C + 20, 48), QColor(Qt::white));  // inside, off the spokes and rings
    int answered = 0;
    SetDialogScript([&](TDialogRequest &) { return ++answered, int(mrOk); });
    auto level = Turn([](double) { return 2.0; });
    TPolarDlg refused;
    refused.SetData(level.get(), 100, 1, 105);
    SetDialogScript(nullptr);
    EXPECT_EQ(answered, 1);
    ASSERT_FALSE(refused.Ready());
    const QImage none = Draw(refused);
    EXPECT_EQ(CountColour(none, kGreen), 0);
    EXPECT_EQ(CountColour(none, kBlue), 0);
    EXPECT_EQ(refused.EditSredn->text(), QStringLiteral("0"));
}

TEST(PolarPlotDrawing, OpeningSetsTheEditsFromTheStretch)
{
    auto level = MakeSignal(stSignal, euAcceleration, 1000, 0.5, [](int i) { return std::sin(i * 0.1); });
    TPolarDlg dlg;
    dlg.SetData(level.get(), 101, 3, 401);
    ASSERT_TRUE(dlg.Ready());
    EXPECT_DOUBLE_EQ(dlg.EditBegin->value(), 50);
    EXPECT_DOUBLE_EQ(dlg.EditEnd->value(), 200);
    EXPECT_DOUBLE_EQ(dlg.EditBegin->maximum(), 499.5);
    EXPECT_DOUBLE_EQ(dlg.EditEnd->singleStep(), 0.5);
    EXPECT_EQ(dlg.RxSpinEditOborot->value(), 360);
    EXPECT_EQ(dlg.RxSpinEditFaza->value(), 0);
    EXPECT_EQ(dlg.RxSpinEditUsredn->maximum(), 75);
    EXPECT_EQ(dlg.RxSpinEditUsredn->value(), 3);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Полярные координаты"));
}

TEST(PolarPlotDrawing, TheViewOpensThePlotOnTheStretchBetweenItsCursors)
{
    auto level = MakeSignal(stSignal, euAcceleration, 300, 0.01, [](int i) { return 1.0 + i % 7; });
    TRecordingHost host;
    TFormChildAxs view(&host);
    view.resize(900, 300);
    view.show();
    ASSERT_TRUE(view.SetDBLevel(level.get()));
    view.RenderPicture();
    view.CalcScreenColumns();
    double begin = -1, end = -1;
    int perBlock = -1, shown = 0;
    SetExecModalHook([&](QDialog &d) {
        auto &dlg = static_cast<TPolarDlg &>(d);
        begin = dlg.EditBegin->value();
        end = dlg.EditEnd->value();
        perBlock = dlg.RxSpinEditUsredn->value();
        ++shown;
        return int(QDialog::Rejected);
    });
    int messages = 0;
    SetDialogScript([&](TDialogRequest &) { return ++messages, int(mrOk); });
    view.SetCursor(TFormChildAxs::ckMain, 201);
    view.SetCursor(TFormChildAxs::ckSecond, 51);
    view.ShowPolar();
    EXPECT_EQ(shown, 1);
    EXPECT_NEAR(begin, 0.5, 1e-9);
    EXPECT_NEAR(end, 2.0, 1e-9);
    EXPECT_EQ(perBlock, 1);  // one sample per column
    // Too short a stretch: a message and no dialog.
    view.SetCursor(TFormChildAxs::ckSecond, 196);
    view.ShowPolar();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(messages, 1);
    SetExecModalHook(nullptr);
    SetDialogScript(nullptr);
}

TEST(CopyPicture, TheClipboardGetsTheViewsPicture)
{
    auto level = MakeSignal(stSignal, euAcceleration, 500, 0.001, Sine(1, 20, 0.001));
    TRecordingHost host;
    TFormChildAxs view(&host);
    view.resize(640, 280);
    view.show();
    ASSERT_TRUE(view.SetDBLevel(level.get()));
    QApplication::clipboard()->clear();
    view.SystemCommand(TFormChildAxs::cmCopyPicture);
    const QImage copied = QApplication::clipboard()->image();
    const QImage picture = view.RenderPicture();
    ASSERT_FALSE(copied.isNull());
    EXPECT_EQ(copied.size(), picture.size());
    EXPECT_EQ(copied.convertToFormat(QImage::Format_RGB32), picture.convertToFormat(QImage::Format_RGB32));
    // The values commands of the same menu put text there instead.
    view.SystemCommand(TFormChildAxs::cmCopyAllValues);
    EXPECT_TRUE(QApplication::clipboard()->text().startsWith(QStringLiteral("0\t0\r\n")));
    EXPECT_EQ(QApplication::clipboard()->text().count(QStringLiteral("\r\n")), 500);
}
