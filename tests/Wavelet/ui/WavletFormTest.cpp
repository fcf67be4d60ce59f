// The wavelet window on a signal: the commands of each state, a computation and its images, the
// zoom of two markers, refused periods, a stop in the progress window and a close while the
// workers run (nothing is freed under them).
#include "Wavelet/ui/WavletForm.h"
#include "core/ResText.h"
#include "core/Settings.h"
#include "platform/DialogSeam.h"
#include "widgets/SmallControls.h"

#include <QApplication>
#include <QLabel>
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
    const QImage &img = f->ModuleImage();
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
