/*
 * Renders a signal view to an image and compares single pixels with positions computed from the
 * plot geometry, then checks the view's printed output in a similar way. The fixture builds one
 * sine level and one shown view bound to it; some tests use that pair, others make their own view,
 * level or host. Printing goes to a QImage page where ink matters, and to a paint device that
 * stores text boxes instead of pixels where axis labels matter. Tests that change the global ini
 * settings open them in a temporary folder and close them at the end.
 */
#include "ViewTestSupport.h"
#include "core/Settings.h"

#include <QPaintEngine>
#include <QRegularExpression>
#include <QPainter>
#include <QTextItem>
#include <algorithm>
#include <vector>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace viewtest;

namespace {

// The 50 Hz sine takes 2560 / 50 = 51.2 samples a period, so 1024 samples hold 20 whole periods.
// Sample 65 (1.25 periods) falls exactly on the peak, which is why kAmplitude can serve as the
// peak of the drawn data.
constexpr double kDx = 1.0 / 2560;
constexpr int kSamples = 1024;
constexpr double kAmplitude = 2;

// Sample numbers start at 1, so sample 1 lies at time zero.
double SineAt(int i) { return kAmplitude * std::sin(2 * M_PI * 50 * (i - 1) * kDx); }

class ChildPaint : public ::testing::Test {
protected:
    void SetUp() override
    {
        level_ = MakeSignal(stSignal, euAcceleration, kSamples, kDx, SineAt);
        view_ = std::make_unique<TFormChildAxs>();
        view_->resize(600, 300);
        view_->show();
        ASSERT_TRUE(view_->SetDBLevel(level_.get()));
    }
    // The view was given a raw pointer to the level, so it has to go first.
    void TearDown() override
    {
        view_.reset();
        level_.reset();
    }
    // Where the sample must be drawn, worked out here from the plot geometry: plot 46..592
    // (546 wide), 8..276 (268 high), y range the peak plus 1 % either way.
    static QPoint Expected(int i)
    {
        // Traced for sample 301: x = 46 + round(300 / 1023 * 545) = 46 + 160 = 206; the value is
        // about -1.546, so y = 8 + round(3.566 / 4.04 * 268) = 8 + 237 = 245. The factor is 545,
        // not 546, because the last sample lands on the last plot column, 591.
        const double ymax = kAmplitude * 1.01;
        const int x = 46 + int(std::nearbyint(double(i - 1) / (kSamples - 1) * 545));
        const int y = 8 + int(std::nearbyint((ymax - SineAt(i)) / (2 * ymax) * 268));
        return {x, y};
    }
    // Declared before the view, so that even without TearDown the view would be destroyed first.
    std::unique_ptr<TTextLevel> level_;
    std::unique_ptr<TFormChildAxs> view_;
};

TEST_F(ChildPaint, SineCurveAndCursorsStandAtTheirPixels)
{
    view_->SetCursor(TFormChildAxs::ckMain, 301);
    view_->SetCursor(TFormChildAxs::ckSecond, 701);
    const QImage img = view_->RenderPicture();
    ASSERT_EQ(img.size(), QSize(600, 300));
    const QPoint cursor = Expected(301), second = Expected(701);
    for (int i : {10, 57, 123, 250, 400, 512, 800, 1000}) {
        const QPoint p = Expected(i);
        // A cursor line may cover the curve here, so samples within a pixel of one are left out.
        // The second cursor has no horizontal arm, hence no test of its y.
        if (std::abs(p.x() - cursor.x()) < 2 || std::abs(p.y() - cursor.y()) < 2 || std::abs(p.x() - second.x()) < 2)
            continue;
        EXPECT_EQ(img.pixelColor(p), QColor(0, 0, 255)) << "sample " << i << " at " << p.x() << "," << p.y();
    }
    // The main cursor: a red cross through its sample.
    EXPECT_EQ(img.pixelColor(cursor.x(), 20), QColor(255, 0, 0));
    EXPECT_EQ(img.pixelColor(cursor.x(), 260), QColor(255, 0, 0));
    EXPECT_EQ(img.pixelColor(60, cursor.y()), QColor(255, 0, 0));
    // The second cursor: a magenta vertical line only.
    EXPECT_EQ(img.pixelColor(second.x(), 20), QColor(255, 0, 255));
    // Column 60 is far from both vertical lines, so magenta here could only come from a horizontal
    // arm.
    EXPECT_NE(img.pixelColor(60, second.y()), QColor(255, 0, 255));
    // Grey margins, black frame, white plot.
    EXPECT_EQ(img.pixelColor(10, 150), QColor(190, 190, 190));
    EXPECT_EQ(img.pixelColor(596, 150), QColor(190, 190, 190));
    EXPECT_EQ(img.pixelColor(46, 150), QColor(0, 0, 0));
    EXPECT_EQ(img.pixelColor(591, 150), QColor(0, 0, 0));
    EXPECT_EQ(img.pixelColor(300, 8), QColor(0, 0, 0));
    EXPECT_EQ(img.pixelColor(300, 276), QColor(0, 0, 0));
    // Readout texts in the cursor colours below the plot.
    // Text is smoothed: its darkest pixels carry the colour's hue.
    auto hasColor = [&img](QRect r, QColor c) {
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                const QColor p = img.pixelColor(x, y);
                // Each channel may differ by less than 60. For red, a smoothed pixel of (255, 59,
                // 59) counts and (255, 60, 60) does not, so pale edge pixels and the grey margin
                // do not match.
                if (std::abs(p.red() - c.red()) < 60 && std::abs(p.green() - c.green()) < 60 && std::abs(p.blue() - c.blue()) < 60)
                    return true;
            }
        return false;
    };
    if (qEnvironmentVariableIsSet("KELTOR_SAVE_PICTURES"))
        img.save("/tmp/view_sine.png");
    // The three rectangles cover rows 288 to 298 of the 300 high picture: main cursor, second
    // cursor and a third readout in dark blue.
    EXPECT_TRUE(hasColor(QRect(2, 288, 80, 11), QColor(255, 0, 0)));
    EXPECT_TRUE(hasColor(QRect(200, 288, 80, 11), QColor(255, 0, 255)));
    EXPECT_TRUE(hasColor(QRect(408, 288, 80, 11), QColor(0, 0, 128)));
}

TEST_F(ChildPaint, DecimatedColumnsDrawTheMinMaxBand)
{
    // 20000 samples of a constant-amplitude sine in 546 pixels: every column spans several
    // periods, so the band fills from the negative to the positive peak.
    auto dense = MakeSignal(stSignal, euAcceleration, 20000, kDx, SineAt);
    ASSERT_TRUE(view_->SetDBLevel(dense.get()));
    // The column check below only means something in this drawing mode. With 20000 samples over
    // 546 columns, about 36.6 samples share one column.
    ASSERT_TRUE(view_->Decimated);
    ASSERT_TRUE(view_->MinMax);
    // Sample 1 puts the cursor's vertical line at the left edge, away from the column that is
    // read. Its horizontal arm still crosses that column.
    view_->SetCursor(TFormChildAxs::ckMain, 1);
    const QImage img = view_->RenderPicture();
    const int x = 300;
    int band = 0;
    for (int y = 20; y < 265; ++y)
        band += img.pixelColor(x, y) == QColor(0, 0, 130);
    // Rows 20 to 264 are 245 pixels, so up to 44 of them may have another colour, such as the
    // cursor's arm or the ends of the band.
    EXPECT_GT(band, 200);
    // The view still points to the local level, which dies at the end of this body, before
    // TearDown runs. It must be destroyed here.
    view_.reset();
}

TEST_F(ChildPaint, NothingButWhiteWithoutASignalAndNothingInATinyPlot)
{
    TFormChildAxs empty;
    empty.resize(300, 200);
    empty.show();
    const QImage img = empty.RenderPicture();
    ASSERT_EQ(img.size(), QSize(300, 200));
    for (QPoint p : {QPoint(1, 1), QPoint(150, 100), QPoint(20, 190)})
        EXPECT_EQ(img.pixelColor(p), QColor(Qt::white));
    // The width follows from the margins: 60 - 46 on the left - 8 on the right = 6.
    view_->resize(60, 30);  // plot 6 pixels wide: nothing is drawn
    const QImage before = view_->Picture();
    // QImage gives a picture a new cache key when its pixels are altered, so equal keys show that
    // the old picture came back without being painted on.
    EXPECT_EQ(view_->RenderPicture().cacheKey(), before.cacheKey());
}

TEST_F(ChildPaint, PrintedCurvePassesThroughEverySampleAndFollowsThePrintMarks)
{
    QTemporaryDir dir;
    OpenMainIni(dir.path() + "/");
    // PrintParam selects what is printed. The tests here use 8 for the curve, 1 for the axes and 0
    // for an empty page.
    MainIni->WriteInteger("View", "PrintParam", 8);  // the curve only
    QImage page(1000, 700, QImage::Format_RGB32);
    page.fill(Qt::white);
    {
        // The inner block ends the painter before the page is read or filled again; a QImage
        // should not be touched directly while a painter is active on it.
        QPainter p(&page);
        view_->PrintGraph(p, QRectF(0, 0, 1000, 700), 4);
    }
    const double ymax = kAmplitude * 1.01;
    for (int i : {5, 200, 333, 700, 1020}) {
        // With the axes off, the curve takes the whole page without margins. Sample 5 gives x =
        // round(4 / 1023 * 999) = 4 and, with a value of about 0.943, y = round(1.077 / 4.04 *
        // 700) = 187.
        const int x = int(std::nearbyint(double(i - 1) / (kSamples - 1) * 999));
        const int y = int(std::nearbyint((ymax - SineAt(i)) / (2 * ymax) * 700));
        EXPECT_EQ(page.pixelColor(x, y), QColor(Qt::black)) << i;
    }
    MainIni->WriteInteger("View", "PrintParam", 0);
    page.fill(Qt::white);
    {
        QPainter p(&page);
        view_->PrintGraph(p, QRectF(0, 0, 1000, 700), 4);
    }
    // No print marks set: the page must equal an untouched white one pixel for pixel.
    EXPECT_EQ(page, [] {
        QImage w(1000, 700, QImage::Format_RGB32);
        w.fill(Qt::white);
        return w;
    }());
    CloseMainIni();
}

TEST_F(ChildPaint, PrintedViewTakesItsPlaceOfTheChildArea)
{
    // A view in the right half of the child area prints in the right half of the page.
    MdiAreaWidth = 1200;
    MdiAreaHeight = 600;
    struct THost : TViewHost {
        // The frame covers x 600 to 1199 of a 1200 wide area, which scales to columns 500 to 999
        // of the 1000 wide page. It has the full height of the area.
        QRect ChildFrameRect(const TFormChildAxs *) const override { return QRect(600, 0, 600, 600); }
    } host;
    TFormChildAxs placed(&host);
    placed.resize(600, 300);
    placed.show();
    ASSERT_TRUE(placed.SetDBLevel(level_.get()));
    QImage page(1000, 500, QImage::Format_RGB32);
    page.fill(Qt::white);
    {
        QPainter p(&page);
        placed.PrintGraph(p, QRectF(0, 0, 1000, 500), 4);
    }
    int leftInk = 0, rightInk = 0;
    // Reading every second pixel in both directions is enough to find ink and keeps the slow
    // pixelColor calls to a quarter.
    for (int y = 0; y < 500; y += 2)
        for (int x = 0; x < 1000; x += 2)
            if (page.pixelColor(x, y) != QColor(Qt::white))
                (x < 500 ? leftInk : rightInk)++;
    EXPECT_EQ(leftInk, 0);
    EXPECT_GT(rightInk, 100);
    // These are globals; zero keeps this test's area from affecting the printing of later tests.
    MdiAreaWidth = MdiAreaHeight = 0;
}

}  // namespace

namespace {

// A page that keeps only the texts painted on it, with where they stand.
class TTextPage : public QPaintDevice {
public:
    struct TText {
        QString Text;
        QRectF Box;
    };
    TTextPage(int w, int h) : engine_(this), w_(w), h_(h) {}
    QPaintEngine *paintEngine() const override { return &engine_; }
    std::vector<TText> Texts;

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth: return w_;
        case PdmHeight: return h_;
        // A fixed resolution makes font sizes in pixels independent of the screen the tests run
        // on.
        case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 96;
        case PdmDepth: return 32;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        default: return 0;
        }
    }

private:
    // Paint engine that drops shapes and pixmaps and records text. It claims all features so that
    // QPainter hands it the calls directly instead of emulating them.
    class TEngine : public QPaintEngine {
    public:
        explicit TEngine(TTextPage *page) : QPaintEngine(AllFeatures), page_(page) {}
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState &) override {}
        void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
        void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
        void drawPath(const QPainterPath &) override {}
        void drawLines(const QLineF *, int) override {}
        void drawRects(const QRectF *, int) override {}
        void drawTextItem(const QPointF &p, const QTextItem &ti) override
        {
            // The item arrives in the painter's own coordinates with p on the baseline, so the
            // point is mapped to the page and the ascent taken off to get the top. Only the
            // position is mapped: width and height stay as the item reports them.
            const QPointF at = painter()->transform().map(p);
            page_->Texts.push_back({ti.text(), QRectF(at.x(), at.y() - ti.ascent(), ti.width(), ti.ascent() + ti.descent())});
        }
        Type type() const override { return User; }

    private:
        TTextPage *page_;
    };
    // paintEngine() is const but must return a modifiable engine.
    mutable TEngine engine_;
    int w_, h_;
};

}  // namespace

// The printed x labels: the tick labels and the two range ends under the plot never overlap,
// whatever the range (the end labels are up to eight characters wide).
TEST_F(ChildPaint, PrintedXLabelsDoNotRunIntoEachOther)
{
    QTemporaryDir dir;
    OpenMainIni(dir.path() + "/");
    MainIni->WriteInteger("View", "PrintParam", 1);  // axes only
    struct TCase {
        int Samples;
        double Dx;
        int Width;
    };
    // The last x value is (Samples - 1) * Dx, for example 999 * 0.00123 = 1.22877, so the right
    // end label is long and rarely falls on a round tick.
    for (const TCase &c : {TCase{4096, 1.0 / 12800, 1372}, TCase{4096, 1.0 / 12800, 700}, TCase{1000, 0.00123, 900},
                           TCase{2048, 1.0 / 25600, 1200}}) {
        auto level = MakeSignal(stSignal, euAcceleration, c.Samples, c.Dx, SineAt);
        TFormChildAxs view;
        view.resize(c.Width, 400);
        view.show();
        ASSERT_TRUE(view.SetDBLevel(level.get()));
        // A new page for each case, so the texts of one print do not mix with the next.
        TTextPage page(2000, 1400);
        {
            QPainter p(&page);
            view.PrintGraph(p, QRectF(0, 0, 2000, 1400), 4);
        }
        // The x labels are the lowest line of texts.
        double lowest = 0;
        // y grows downwards, so the largest top belongs to the lowest text.
        for (const auto &t : page.Texts)
            lowest = std::max(lowest, t.Box.top());
        std::vector<TTextPage::TText> line;
        for (const auto &t : page.Texts)
            if (std::abs(t.Box.top() - lowest) < 1)
                line.push_back(t);
        // Two range ends and at least one tick. Without this check the loop below could pass with
        // nothing to compare.
        ASSERT_GE(line.size(), 3u) << c.Width;
        // Texts are stored in the order they were painted; sorted by left edge, it is enough to
        // compare neighbours.
        std::sort(line.begin(), line.end(), [](const auto &a, const auto &b) { return a.Box.left() < b.Box.left(); });
        for (size_t k = 1; k < line.size(); ++k)
            EXPECT_LT(line[k - 1].Box.right(), line[k].Box.left())
                << "\"" << line[k - 1].Text.toStdString() << "\" runs into \"" << line[k].Text.toStdString() << "\", view " << c.Width;
    }
    CloseMainIni();
}

// Printed axis labels: the tick at zero reads 0, never a rounding rest such as 4.4e-16.
TEST_F(ChildPaint, PrintedTickAtZeroReadsZero)
{
    QTemporaryDir dir;
    OpenMainIni(dir.path() + "/");
    MainIni->WriteInteger("View", "PrintParam", 1);  // axes only
    // The sine swings to both sides of zero, so zero lies inside the y range for each amplitude.
    for (double amplitude : {1.132, 0.53004, 0.37625, 5.05, 0.38294}) {
        SCOPED_TRACE(amplitude);
        auto level = MakeSignal(stSignal, euAcceleration, 4096, 1.0 / 12800,
                                [amplitude](int i) { return amplitude * std::sin(i * 0.05); });
        TFormChildAxs view;
        view.resize(700, 400);
        view.show();
        ASSERT_TRUE(view.SetDBLevel(level.get()));
        TTextPage page(2000, 1400);
        {
            QPainter p(&page);
            view.PrintGraph(p, QRectF(0, 0, 2000, 1400), 4);
        }
        // Matches exponents from e-10 downwards, so 4.4e-16 is refused while 1e-05 passes. The
        // test looks for such rests in all printed labels and does not search for the label 0
        // itself.
        for (const auto &t : page.Texts)
            EXPECT_FALSE(t.Text.contains(QRegularExpression(QStringLiteral("e-(1[0-9]|[2-9][0-9])")))) << t.Text.toStdString();
    }
    CloseMainIni();
}
