// The wavelet window on a signal: the commands of each state, a computation and its images, the
// zoom of two markers, refused periods, a stop in the progress window and a close while the
// workers run (nothing is freed under them).
#include "Wavelet/ui/WavletForm.h"
#include "Wavelet/ui/WavletGraph.h"
#include "core/ResText.h"
#include "core/Settings.h"
#include "platform/DialogSeam.h"
#include "widgets/SmallControls.h"
#include "widgets/WidgetSeam.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <cmath>
#include <gtest/gtest.h>

namespace {

TWavletInput SineInput(int n, double period = 10)
{
    TWavletInput in;
    in.Count = n;
    in.Step = 0.001L;
    in.Dir = QStringLiteral("/tmp/");
    in.FileName = QStringLiteral("M3240101.001");
    in.Units = QStringLiteral("mm/s");
    for (int i = 0; i < n; ++i)
        in.Samples.push_back(std::sin(2 * M_PI * i / period) + 0.3 * std::sin(2 * M_PI * i / 37.0));
    return in;
}

class WavletForm : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QStringList messages;
    QString savedIniDir;
    int closeAnswer = mrYes;

    void SetUp() override
    {
        savedIniDir = IniDir;
        IniDir = dir.path() + QLatin1Char('/');
        SetDialogScript([this](TDialogRequest &r) {
            if (r.Name == QStringLiteral("MsgDlg")) {
                const QString m = r.Fields.value(QStringLiteral("Message")).toString();
                messages << m;
                if (m == LoadResText(4560))
                    return closeAnswer;
            }
            return int(mrOk);
        });
        WavletStop = false;
    }
    void TearDown() override
    {
        SetDialogScript({});
        IniDir = savedIniDir;
        WavletStop = false;
    }
    // A window of a known size on the input, shown so that its panels are laid out.
    std::unique_ptr<TWavletMainForm> Opened(const TWavletInput &in)
    {
        auto f = std::make_unique<TWavletMainForm>();
        f->resize(1240, 760);
        f->show();
        QApplication::processEvents();
        f->TakeInput(in);
        QApplication::processEvents();
        return f;
    }
};

}  // namespace

TEST_F(WavletForm, CommandsBeforeAndAfterAComputation)
{
    auto f = Opened(SineInput(1000));
    EXPECT_TRUE(f->BtnRasch->isEnabled());
    EXPECT_TRUE(f->BtnZoomIn->isEnabled());
    EXPECT_FALSE(f->BtnZoomOut->isEnabled());
    EXPECT_FALSE(f->BtnSave->isEnabled());
    EXPECT_FALSE(f->BtnNew->isEnabled());
    EXPECT_FALSE(f->BtnWavelet->isEnabled());
    EXPECT_TRUE(f->BtnWavelet->isChecked());
    EXPECT_FALSE(f->LabelTime->isVisibleTo(f.get()));
    // Empty silver image areas before anything is computed.
    const QImage &empty = f->ModuleImage();
    ASSERT_FALSE(empty.isNull());
    EXPECT_EQ(empty.pixelColor(empty.width() / 2, empty.height() / 2), QColor(0xC0, 0xC0, 0xC0));

    f->BtnRasch->click();
    ASSERT_NE(f->Wavlet(), nullptr);
    EXPECT_TRUE(f->Wavlet()->Complete);
    EXPECT_TRUE(f->BtnSave->isEnabled());
    EXPECT_TRUE(f->BtnWavelet->isEnabled());
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    // The cells carry the grey of their modulus: the largest modulus is black (WavColor 1).
    TWavlet &w = *f->Wavlet();
    int bestK = 1, bestJ = 1;
    for (int k = 1; k <= w.Head.LineCount; ++k)
        for (int j = 1; j <= w.Head.Count; ++j)
            if (w.Module(k, j) > w.Module(bestK, bestJ))
                bestK = k, bestJ = j;
    const QImage &img = f->ModuleCells();
    const int x = 70 + RoundEven(f->SampleScale() * (bestJ - 0.5L)), y = 15 + RoundEven(f->LineScale() * (bestK - 0.5L));
    EXPECT_EQ(qGray(img.pixel(x, y)), 0);
    for (int j : {1, 300, 700}) {
        const int k = 5;
        const int px = 70 + RoundEven(f->SampleScale() * (j - 0.5L)), py = 15 + RoundEven(f->LineScale() * (k - 0.5L));
        EXPECT_EQ(qGray(img.pixel(px, py)), WavletCellGrey(w.Module(k, j), w.MaxModule, 1)) << j;
    }
    // A second computation replaces the first.
    f->BtnRasch->click();
    ASSERT_NE(f->Wavlet(), nullptr);
    EXPECT_TRUE(f->Wavlet()->Complete);
}

TEST_F(WavletForm, MarkersZoomToTheirSamplesAndBack)
{
    auto f = Opened(SineInput(1000));
    f->Graf->setFixedWidth(1140);
    QApplication::processEvents();
    ASSERT_EQ(f->Graf->width(), 1140);
    f->GrafMouseDown(Qt::LeftButton, 170, 50);
    f->GrafMouseDown(Qt::RightButton, 370, 50);
    f->GrafMouseDown(Qt::LeftButton, 20, 50);  // outside the plot: ignored
    EXPECT_EQ(f->RedX(), 170);
    f->BtnZoomInClick();
    EXPECT_EQ(f->Signal().FirstShown, 102);
    EXPECT_EQ(f->Signal().LastShown, 302);
    EXPECT_EQ(f->RedX(), 70);
    EXPECT_FALSE(f->BtnZoomIn->isEnabled());
    EXPECT_TRUE(f->BtnZoomOut->isEnabled());
    // While zoomed, markers stay where they are; zooming again with equal markers is refused.
    f->GrafMouseDown(Qt::LeftButton, 500, 50);
    EXPECT_EQ(f->RedX(), 70);
    f->BtnZoomInClick();
    EXPECT_EQ(messages.value(0), LoadResText(4562));
    // The computation transforms the shown stretch.
    f->BtnRasch->click();
    ASSERT_NE(f->Wavlet(), nullptr);
    EXPECT_EQ(f->Wavlet()->Head.Count, 201);
    EXPECT_EQ(f->Wavlet()->Head.FirstSample, 102);
    f->BtnZoomOutClick();
    EXPECT_EQ(f->Signal().FirstShown, 1);
    EXPECT_EQ(f->Signal().LastShown, 1000);
}

TEST_F(WavletForm, RefusedPeriodsLeaveNoTransform)
{
    auto f = Opened(SineInput(500));
    f->Settings().MinPeriod = 1;
    f->BtnRasch->click();
    EXPECT_EQ(f->Wavlet(), nullptr);
    EXPECT_EQ(messages.value(0), LoadResText(4548));
    EXPECT_FALSE(f->BtnSave->isEnabled());
    EXPECT_FALSE(f->BtnWavelet->isEnabled());
}

TEST_F(WavletForm, CancelInTheProgressWindowStopsWithoutAMessage)
{
    auto f = Opened(SineInput(6000));
    f->Settings().LineCount = 400;
    f->Settings().MaxPeriod = 2000;
    bool pressed = false;
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        for (auto *d : f->findChildren<TStatusRaschetDlg *>())
            if (d->isVisible() && d->BtnCancel->isEnabled()) {
                d->BtnCancel->click();
                pressed = true;
                EXPECT_FALSE(d->BtnCancel->isEnabled());
            }
    });
    timer.start();
    f->BtnRasch->click();
    timer.stop();
    ASSERT_TRUE(pressed);
    ASSERT_NE(f->Wavlet(), nullptr);
    EXPECT_FALSE(f->Wavlet()->Complete);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(f->BtnRasch->isEnabled());
    const QImage &img = f->ModuleImage();
    EXPECT_EQ(img.pixelColor(img.width() / 2, img.height() / 2), QColor(0xC0, 0xC0, 0xC0));
}

TEST_F(WavletForm, ClosingWhileComputingWaitsForTheWorkers)
{
    auto f = Opened(SineInput(6000));
    f->Settings().LineCount = 400;
    f->Settings().MaxPeriod = 2000;
    bool tried = false, disabledMeanwhile = false;
    QTimer::singleShot(60, f.get(), [&] {
        tried = true;
        disabledMeanwhile = f->Computing() && !f->BtnRasch->isEnabled() && !f->BtnZoomIn->isEnabled();
        // Pressing Compute again and closing while the workers run.
        f->BtnRasch->click();
        f->close();
        EXPECT_TRUE(f->isVisible());
    });
    f->BtnRasch->click();
    ASSERT_TRUE(tried);
    EXPECT_TRUE(disabledMeanwhile);
    EXPECT_FALSE(f->Computing());
    // The close happens once the computation has given the transform back.
    for (int i = 0; i < 50 && f->isVisible(); ++i)
        QApplication::processEvents();
    EXPECT_FALSE(f->isVisible());
    EXPECT_EQ(f->Wavlet(), nullptr);
    EXPECT_EQ(messages.count(LoadResText(4560)), 1);
    // Closing wrote the settings file.
    EXPECT_TRUE(QFile::exists(WavletIniPath()));
}

TEST_F(WavletForm, AnsweringNoKeepsTheWindowAndItsTransform)
{
    auto f = Opened(SineInput(400));
    f->BtnRasch->click();
    ASSERT_NE(f->Wavlet(), nullptr);
    closeAnswer = mrNo;
    f->close();
    EXPECT_TRUE(f->isVisible());
    ASSERT_NE(f->Wavlet(), nullptr);
    EXPECT_TRUE(f->Wavlet()->Complete);
    closeAnswer = mrYes;
}

TEST_F(WavletForm, CursorReadOutAndSectionsFollowEachOther)
{
    auto f = Opened(SineInput(1000));
    f->BtnRasch->click();
    ASSERT_NE(f->Wavlet(), nullptr);
    TWavlet &w = *f->Wavlet();
    const int W = f->WavY->width(), H = f->WavY->height();
    // Outside the drawing area nothing moves.
    const int x0 = f->CursorX(), y0 = f->CursorY();
    for (auto [x, y] : {std::pair{70, 100}, std::pair{W - 70, 100}, std::pair{300, 15}, std::pair{300, H - 20}}) {
        f->WavMouseAt(x, y);
        EXPECT_EQ(f->CursorX(), x0);
        EXPECT_EQ(f->CursorY(), y0);
    }
    f->WavMouseAt(400, 60);
    const int a = f->CursorSample(), b = f->CursorLine();
    ASSERT_GE(a, 1);
    ASSERT_GE(b, 1);
    const QString text = f->LabelTime->text();
    EXPECT_TRUE(text.startsWith(LoadResText(4555) + QString::number(double(w.SampleTime(a) / f->TimeFactor()), 'f', 2))) << text.toStdString();
    EXPECT_TRUE(text.contains(LoadResText(4556) + QString::number(double(w.LineFreq(b)), 'f', 2) + LoadResText(4559)));
    EXPECT_TRUE(text.contains(LoadResText(4557) + QString::number(w.Module(b, a), 'f', 2)));
    // The cross is red over the image.
    EXPECT_EQ(f->ModuleImage().pixelColor(400, 100), QColor(Qt::red));

    // The sections follow the cursor, and their cursors move it back.
    f->BtnSpectrTimeClick();
    f->BtnSpectrChastClick();
    TGraphImage *spectrum = f->SpectrTime()->Image, *chast = f->SpectrChast()->Image;
    EXPECT_EQ(spectrum->Cursor(), w.Head.LineCount - b + 1);
    EXPECT_EQ(chast->Cursor(), a);
    EXPECT_EQ(f->SpectrChast()->windowTitle(), FormatResText(4702, {QString::number(double(w.LineFreq(b)), 'f', 2)}));
    spectrum->OnCursorCX(1);  // the lowest frequency
    EXPECT_EQ(f->CursorLine(), w.Head.LineCount);
    chast->OnCursorCX(250);
    EXPECT_EQ(f->CursorSample(), 250);
    EXPECT_TRUE(f->LabelTime->text().contains(LoadResText(4556) + QString::number(double(w.LineFreq(w.Head.LineCount)), 'f', 2)));

    // The settings dialog comes over the sections, which stay on top of other windows: they
    // step aside while it is open and come back after.
    bool asideWhileOpen = false;
    SetExecModalHook([&](QDialog &) {
        asideWhileOpen = !f->SpectrTime()->isVisible() && !f->SpectrChast()->isVisible();
        return int(QDialog::Rejected);
    });
    f->BtnParamClick();
    SetExecModalHook({});
    EXPECT_TRUE(asideWhileOpen);
    EXPECT_TRUE(f->SpectrTime()->isVisible());
    EXPECT_TRUE(f->SpectrChast()->isVisible());

    f->BtnSpectrHideClick();
    EXPECT_FALSE(f->SpectrTime()->isVisible());
    EXPECT_FALSE(f->SpectrChast()->isVisible());
}

TEST_F(WavletForm, OverlaysDrawOverTheModulus)
{
    auto f = Opened(SineInput(600));
    f->BtnRasch->click();
    ASSERT_NE(f->Wavlet(), nullptr);
    const QImage plain = f->ModuleCells();
    f->BtnIsoLine->click();
    EXPECT_TRUE(f->BtnIsoLine->isChecked());
    // Isolines in blue somewhere on the image.
    int blue = 0;
    const QImage &img = f->ModuleImage();
    for (int y = 16; y < img.height() - 21; y += 2)
        for (int x = 71; x < img.width() - 71; x += 2)
            if (img.pixelColor(x, y) == QColor(0, 0, 255))
                ++blue;
    EXPECT_GT(blue, 10);
    // Releasing the modulus leaves the isolines on a white area.
    f->BtnWavelet->click();
    EXPECT_FALSE(f->BtnWavelet->isChecked());
    EXPECT_EQ(f->ModuleImage().pixelColor(75, 20).lightness() > 200 || f->ModuleImage().pixelColor(75, 20) == QColor(0, 0, 255), true);
    // The last layer cannot be released.
    f->BtnIsoLine->click();
    EXPECT_TRUE(f->BtnIsoLine->isChecked());
}

// The printer set-up shows the page set-up on the program's printer; an accepted orientation is
// kept for the next prints, a cancelled one changes nothing.
TEST_F(WavletForm, PrinterSetUpKeepsTheOrientationForTheNextPrints)
{
    auto f = Opened(SineInput(1000));
    EXPECT_TRUE(f->BtnPrintSetup->isVisible());
    EXPECT_TRUE(f->BtnSearch->isVisible());
    int shown = 0;
    bool accept = false;
    SetExecModalHook([&](QDialog &dlg) {
        auto *setup = dynamic_cast<QPageSetupDialog *>(&dlg);
        if (!setup)
            return int(QDialog::Rejected);
        ++shown;
        setup->printer()->setPageOrientation(QPageLayout::Landscape);
        return accept ? int(QDialog::Accepted) : int(QDialog::Rejected);
    });
    f->BtnPrintSetup->click();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(f->PrintOrientation, QPageLayout::Portrait);
    accept = true;
    f->ItemFilePrintSetup->trigger();
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(f->PrintOrientation, QPageLayout::Landscape);
    SetExecModalHook({});
}

TEST(WavletGraph, ReadOutAndMouse)
{
    TGraphImage g;
    g.resize(400, 200);
    g.SetAxes(QStringLiteral("s"), QStringLiteral("mm"), 100, 200, 0, 5);
    g.SetData([](int p) -> long double { return p * 0.5L; }, 11);
    g.SetCursor(3);
    g.Redraw();
    EXPECT_TRUE(g.ReadOut().startsWith(QStringLiteral("X=120.00 s, Y=1.50 mm"))) << g.ReadOut().toStdString();
    // Without an owner the mouse does nothing; with one the left edge of the plot is point 1.
    EXPECT_FALSE(g.MouseAt(200, 100));
    int told = 0;
    g.OnCursorCX = [&](int cx) { told = cx; };
    EXPECT_FALSE(g.MouseAt(2, 100));
    EXPECT_EQ(told, 0);
    EXPECT_TRUE(g.MouseAt(399 - 10, 100));
    EXPECT_EQ(told, 11);
}

// Every tool button shows a picture, as the program's other windows do, and no cut text.
TEST_F(WavletForm, ToolButtonsShowPictures)
{
    auto f = Opened(SineInput(400));
    QList<QToolButton *> buttons;
    for (QToolButton *b : f->findChildren<QToolButton *>())
        if (b->objectName().startsWith(QStringLiteral("Btn")))
            buttons << b;
    ASSERT_GE(buttons.size(), 19);
    for (QToolButton *b : buttons) {
        SCOPED_TRACE(b->objectName().toStdString());
        EXPECT_TRUE(b->text().isEmpty()) << b->text().toStdString();
        const QPixmap pm = b->icon().pixmap(b->iconSize());
        ASSERT_FALSE(pm.isNull());
        // Something is drawn: not one colour all over.
        const QImage img = pm.toImage();
        bool varied = false;
        for (int y = 0; y < img.height() && !varied; ++y)
            for (int x = 0; x < img.width() && !varied; ++x)
                varied = img.pixel(x, y) != img.pixel(0, 0);
        EXPECT_TRUE(varied);
    }
}

// The frequency axis of a short image: the value at the top edge and the one below it never run
// into each other; a value too close under the top keeps its tick without its text.
TEST_F(WavletForm, FrequencyLabelsKeepApartAtEveryHeight)
{
    auto f = Opened(SineInput(1000));
    f->BtnRasch->click();
    ASSERT_NE(f->Wavlet(), nullptr);
    const int textHeight = QFontMetrics([] {
                               QFont font(QStringLiteral("Segoe UI"));
                               font.setPointSize(8);
                               return font;
                           }())
                               .height();
    int checked = 0;
    for (int height = 420; height <= 760; height += 17) {
        f->resize(1240, height);
        QApplication::processEvents();
        for (const QImage *img : {&f->ModuleImage(), &f->PhaseImage()}) {
            if (img->isNull() || img->height() < 60)
                continue;
            SCOPED_TRACE(height);
            ++checked;
            // Rows holding the blue text of the axis, left of its ticks.
            std::vector<bool> text(std::size_t(img->height()), false);
            for (int y = 0; y < img->height(); ++y)
                for (int x = 0; x < 64 && !text[std::size_t(y)]; ++x) {
                    const QColor c = img->pixelColor(x, y);
                    text[std::size_t(y)] = c.blue() > c.red() + 60 && c.blue() > c.green() + 60;
                }
            // Each run of such rows is one label; labels start a line of text apart at least.
            std::vector<int> starts;
            for (int y = 0; y < img->height(); ++y)
                if (text[std::size_t(y)] && (y == 0 || !text[std::size_t(y - 1)]))
                    starts.push_back(y);
            EXPECT_GE(starts.size(), 2u);
            for (std::size_t k = 1; k < starts.size(); ++k)
                EXPECT_GE(starts[k] - starts[k - 1], textHeight - 1) << "labels at rows " << starts[k - 1] << " and " << starts[k] << " touch";
        }
    }
    EXPECT_GT(checked, 10);
}
