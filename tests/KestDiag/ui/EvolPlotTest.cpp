#include "KestDiag/EvolTestSupport.h"

#include "KestDiag/ui/EvolDialogs.h"
#include "KestDiag/ui/EvolDlg.h"
#include "KestDiag/ui/EvolPlot.h"
#include "core/ResText.h"
#include "support/WriteFailure.h"
#include "widgets/WidgetSeam.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using evoltest::TEvolCase;
using evoltest::TEvolMachine;

namespace {

const QRgb kBlue = qRgb(0, 0, 255), kGreen = qRgb(0, 128, 0), kRed = qRgb(255, 0, 0), kWhite = qRgb(255, 255, 255);

template <class Draw>
QImage Render(int w, int h, Draw draw)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::lightGray);
    QPainter painter(&image);
    draw(painter);
    return image;
}

TEvolPlotView OnlyV(int pointStep)
{
    TEvolPlotView v;
    v.Series = {false, true, false, false, false};
    v.PointStep = pointStep;
    return v;
}

}  // namespace

TEST(EvolPlot, PointPlotCrossesLevelsAndSelection)
{
    // Three points 248 pixels apart on a 581 x 201 panel: x = 20, 268, 516.
    TEvolCase c(3, 1);
    c.Set(1, 1, 111, 10, 0, 0);  // 0.5
    c.Set(1, 3, 111, 20, 0, 0);  // 1.0
    c.BuildPointSeries();
    ASSERT_EQ(EvolPointStep(581, 3), 248);
    TEvolPlotView view = OnlyV(248);
    QImage img = Render(581, 201, [&](QPainter &p) { DrawPointPlot(p, 581, 201, c, view); });
    // Values up to 1 are drawn at an absolute scale: 0.5 at 181 - 63.
    EXPECT_EQ(img.pixel(20 + 2, 118 + 2), kBlue);
    EXPECT_EQ(img.pixel(516 - 2, 55 + 2), kBlue);
    EXPECT_EQ(img.pixel(20, 150), kRed);  // the selected point's line
    EXPECT_EQ(img.pixel(300, 55), qRgb(128, 0, 0));   // level 1 at the top of the area
    EXPECT_EQ(img.pixel(300, 101), qRgb(0, 255, 0));  // level 1 / 1.58
    EXPECT_EQ(img.pixel(400, 130), kWhite);
    EXPECT_EQ(img.pixel(10, 100), qRgb(192, 192, 192));  // nothing outside the frame
    // The level lines only when asked for; above 1 the largest value touches the top.
    c.Set(1, 2, 111, 40, 0, 0);  // 2.0
    c.BuildPointSeries();
    view.Levels = false;
    img = Render(581, 201, [&](QPainter &p) { DrawPointPlot(p, 581, 201, c, view); });
    EXPECT_EQ(img.pixel(268 + 2, 55 + 2), kBlue);
    EXPECT_EQ(img.pixel(516 - 2, 118 + 2), kBlue);
    EXPECT_EQ(img.pixel(300, 101), kWhite);
}

TEST(EvolPlot, ThermalTasksDrawBars)
{
    TEvolCase c(2, 1);
    c.Prich = 7;
    c.PointCoupling = {0, 1, 1};
    c.Set(1, 1, 111, 20, 10, 0, 0);
    c.BuildPointSeries();  // against itself: nothing; take the values as they are
    c.PointValues[1][1] = 1.0;
    c.PointValues[2][1] = 0.5;
    c.PointMax = 1.0;
    TEvolPlotView view = OnlyV(496);
    view.Series[2] = true;
    view.TaskItem = 6;
    const QImage img = Render(581, 201, [&](QPainter &p) { DrawPointPlot(p, 581, 201, c, view); });
    // Point 1 at x 20: the V bar from 12 to 21 up to the top, the P bar from 24 to 33 up to 118.
    EXPECT_EQ(img.pixel(12, 60), kBlue);
    EXPECT_EQ(img.pixel(21, 180), kBlue);
    EXPECT_EQ(img.pixel(22, 100), kWhite);
    EXPECT_EQ(img.pixel(24, 120), kGreen);
    EXPECT_EQ(img.pixel(33, 180), kGreen);
    EXPECT_EQ(img.pixel(28, 116), kWhite);
    // Point 2 has nothing: no bar, no cross, no selection line.
    EXPECT_EQ(img.pixel(512, 178), kWhite);
    EXPECT_EQ(img.pixel(514, 178), kWhite);
}

TEST(EvolPlot, TrendAgainstTimeAndAParameter)
{
    TEvolCase c(1, 3);  // dates 2, 3, 4 January: x = 20, 268, 516
    c.Set(1, 1, 111, 20, 0, 0);
    c.Set(2, 1, 111, 10, 0, 0);
    c.Set(3, 1, 111, 0, 0, 0);
    c.SelZamer2 = 2;
    c.BuildTrendSeries();
    TEvolPlotView view = OnlyV(1);
    QImage img = Render(581, 199, [&](QPainter &p) { DrawTrendPlot(p, 581, 199, c, view); });
    EXPECT_EQ(img.pixel(20 + 2, 55 + 2), kBlue);
    EXPECT_EQ(img.pixel(268 - 2, 117 + 2), kBlue);
    EXPECT_EQ(img.pixel(268, 150), kRed);
    EXPECT_EQ(img.pixel(144, 86), kBlue);  // on the line from 1 to 2
    // Against parameter 72: values 10, 30, 20 put measurement 2 at the right and 3 in the middle.
    c.SetParam(72, 1, 10);
    c.SetParam(72, 2, 30);
    c.SetParam(72, 3, 20);
    c.SelTehParam = 4;
    c.BuildTrendSeries();
    view.TehParamItem = 3;
    EXPECT_EQ(EvolTrendX(c, view, 581, 1), 20);
    EXPECT_EQ(EvolTrendX(c, view, 581, 2), 516);
    EXPECT_EQ(EvolTrendX(c, view, 581, 3), 268);
    img = Render(581, 199, [&](QPainter &p) { DrawTrendPlot(p, 581, 199, c, view); });
    EXPECT_EQ(img.pixel(516, 150), kRed);
    EXPECT_EQ(img.pixel(516 - 2, 117 + 2), kBlue);
    // Joined in the order of the parameter: 1 (x 20, y 55) to 3 (x 268, y 179), not to 2.
    EXPECT_EQ(img.pixel(144, 117), kBlue);
    // One value in all measurements: every cross at x 20, nothing joined.
    for (int w = 1; w <= 3; ++w)
        c.SetParam(72, w, 7);
    c.BuildTrendSeries();
    img = Render(581, 199, [&](QPainter &p) { DrawTrendPlot(p, 581, 199, c, view); });
    EXPECT_EQ(img.pixel(144, 117), kWhite);
    EXPECT_EQ(img.pixel(20 + 2, 55 + 2), kBlue);
}

TEST(EvolPlot, PointStepNeverZero)
{
    EXPECT_EQ(EvolPointStep(581, 14), 38);
    EXPECT_EQ(EvolPointStep(90, 14), 1);
    EXPECT_EQ(EvolPointStep(60, 2), 1);
}

namespace {

// The window open on a machine of three points with a coupling (1, 2), both measurements selected.
struct TWindowCase {
    TEvolMachine m{2};
    QTemporaryDir out;
    std::unique_ptr<TEvolDlg> w;
    int previews = 0;
    TWindowCase()
    {
        SetPrinterSource([this](QPrinter &p) {
            p.setOutputFormat(QPrinter::PdfFormat);
            p.setOutputFileName(out.filePath("print.pdf"));
            return true;
        });
        SetExecModalHook([this](QDialog &d) {
            if (dynamic_cast<QPrintPreviewDialog *>(&d))
                ++previews;
            return int(mrOk);
        });
        m.machine->Marked = true;
        w = std::make_unique<TEvolDlg>();
        w->Open(m.machine);
    }
    ~TWindowCase() { SetPrinterSource({}); }
};

}  // namespace

TEST(EvolWindow, ControlTaskChangesTheControls)
{
    TWindowCase c;
    TEvolDlg &w = *c.w;
    ASSERT_EQ(w.ZamerCount, 2);
    EXPECT_FALSE(w.BitBtnRasc->isEnabled());
    EXPECT_FALSE(w.ComboBoxDopPrich->isVisibleTo(&w));
    w.ComboBoxPrich->setCurrentIndex(6);
    EXPECT_EQ(w.Prich, 7);
    EXPECT_TRUE(w.BitBtnRasc->isEnabled());
    EXPECT_FALSE(w.CheckBoxO->isChecked());
    EXPECT_FALSE(w.CheckBoxM->isEnabled());
    w.ComboBoxPrich->setCurrentIndex(0);
    EXPECT_TRUE(w.CheckBoxM->isEnabled());
    EXPECT_FALSE(w.CheckBoxM->isChecked());
    w.ComboBoxPrich->setCurrentIndex(4);
    EXPECT_TRUE(w.ComboBoxDopPrich->isVisibleTo(&w));
    EXPECT_EQ(w.ComboBoxDopPrich->count(), 5);
    EXPECT_EQ(w.ComboBoxDopPrich->itemText(3), QString::fromUtf8("осевые вибрации   "));
    w.ComboBoxDopPrich->setCurrentIndex(2);
    EXPECT_EQ(w.DopPrich, 3);
    // Point selection: inside the area only.
    w.PaintPanel1MouseDown(10, 100);
    w.PaintPanel1MouseDown(268, 40);
    EXPECT_EQ(w.SelPoint, 1);
    w.PaintPanel1MouseDown(268 + 100, 100);
    EXPECT_EQ(w.SelPoint, 2);
    EXPECT_EQ(w.LabelPodsh->text(), QString::fromUtf8("Подш.2"));
    w.ComboBoxTehParam->setCurrentIndex(3);  // stand temperature 1
    EXPECT_EQ(w.SelTehParam, 4);
    EXPECT_EQ(w.Label1->text(), QStringLiteral("30.0"));
    EXPECT_EQ(w.Label2->text(), QStringLiteral("40.0"));
    EXPECT_EQ(w.Label3->text(), QStringLiteral("30.0"));
}

TEST(EvolWindow, ColdMisalignmentIsEnteredStoredAndShown)
{
    TWindowCase c;
    TEvolDlg &w = *c.w;
    QStringList memo;
    SetExecModalHook([&](QDialog &d) {
        if (auto *rasc = dynamic_cast<TRascDlg *>(&d)) {
            EXPECT_EQ(rasc->StringGrid1->rowCount(), 1);
            rasc->StringGrid1->item(0, 1)->setText(QStringLiteral("0.2"));
            rasc->StringGrid1->item(0, 2)->setText(QStringLiteral("0,3"));
            return int(mrOk);
        }
        if (auto *out = dynamic_cast<TOutRascDlg *>(&d))
            memo = out->Memo1->toPlainText().split(u'\n');
        return int(mrOk);
    });
    w.BitBtnRClick();
    QFile f(c.m.unit + "/zmisal.inf");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.size(), 48);
    EXPECT_EQ(w.ColdMisalV[1], 0.2);
    EXPECT_EQ(w.ColdMisalP[1], 0);
    w.PaintPanel1MouseDown(268, 100);
    w.BitBtnRascClick();
    ASSERT_EQ(memo.size(), 7);
    EXPECT_EQ(memo[0], QString::fromUtf8("Точка 2"));
    EXPECT_EQ(memo[1], QString::fromUtf8("\"Холодная\" расцентровка"));
    EXPECT_EQ(memo[2], QString::fromUtf8("В -   0.200 мм"));
    EXPECT_EQ(memo[3], QString::fromUtf8("П -   0.000 мм"));
    EXPECT_EQ(memo[4], QString::fromUtf8("Необходимая \"холодная\" расцентровка"));
    // A window opened again reads the stored values.
    TEvolDlg again;
    again.Open(c.m.machine);
    EXPECT_EQ(again.ColdMisalV[1], 0.2);
}

// Cold misalignment entered on a disk that refuses the write: zmisal.inf keeps its bytes, no work
// file is left, and the window says why.
TEST(EvolWindow, AColdMisalignmentThatCannotBeStoredKeepsTheFileAndSaysWhy)
{
    TWindowCase c;
    TEvolDlg &w = *c.w;
    const QString file = c.m.unit + "/zmisal.inf";
    const QByteArray old(48, '\x11');
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(old), old.size());
    }
    const QStringList before = writefail::Entries(c.m.unit);
    SetExecModalHook([&](QDialog &d) {
        if (auto *rasc = dynamic_cast<TRascDlg *>(&d))
            rasc->StringGrid1->item(0, 1)->setText(QStringLiteral("0.2"));
        return int(mrOk);
    });
    for (const auto &p : writefail::Points) {
        SCOPED_TRACE(p.Name);
        const int rc = writefail::InChildWhoseWritesFail(p.Point, [&] {
            c.m.messages.clear();
            w.BitBtnRClick();
            return c.m.messages == QStringList{FormatResText(12077, {w.ColdMisalFile()}) + QStringLiteral(": ") + writefail::ReasonAt(p.Point)};
        });
        EXPECT_EQ(rc, 0) << "the failure was not shown with its reason";
        EXPECT_EQ(writefail::ReadBytes(file), old);
        EXPECT_EQ(writefail::Entries(c.m.unit), before);
    }
}

// A trend report that cannot be written says which file and why; the old report stays byte for
// byte, nothing is left beside it and nothing is previewed.
TEST(EvolWindow, ATrendReportThatCannotBeWrittenKeepsTheOldOneAndSaysWhy)
{
    TWindowCase c;
    TEvolDlg &w = *c.w;
    const QString folder = c.m.fx.root + "/_ST1";
    const QString file = folder + "/trend.txt";
    const QByteArray old("the trend of an earlier run\r\n");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(old), old.size());
    }
    const QStringList before = writefail::Entries(folder);
    for (const auto &p : writefail::Points) {
        SCOPED_TRACE(p.Name);
        const int rc = writefail::InChildWhoseWritesFail(p.Point, [&] {
            c.m.messages.clear();
            w.BitBtnRepClick();
            return c.previews == 0 && c.m.messages == QStringList{FormatResText(12078, {file}) + QString::fromUtf8("\nОшибка записи файла отчёта: ") +
                                                                  writefail::ReasonAt(p.Point)};
        });
        EXPECT_EQ(rc, 0) << "the failure was not shown with its reason";
        EXPECT_EQ(writefail::ReadBytes(file), old);
        EXPECT_EQ(writefail::Entries(folder), before);
    }
}

TEST(EvolWindow, NoCouplingIsToldAndTheReportIsPreviewed)
{
    TWindowCase c;
    TEvolDlg &w = *c.w;
    w.PointCoupling.fill(0);
    w.BitBtnRClick();
    EXPECT_EQ(c.m.messages, QStringList{LoadResText(12076)});
    EXPECT_FALSE(QFile::exists(c.m.unit + "/zmisal.inf"));
    w.BitBtnRepClick();
    EXPECT_EQ(c.previews, 1);
    EXPECT_TRUE(QFile::exists(c.m.fx.root + "/_ST1/trend.txt"));
}
