// The waterfall: the data window's entries, spectra through the conversion engine (failed ones
// dropped and counted), depth order and colours, the flat picture of all-zero spectra, the
// cursor and zoom limits, the picture against stored ones, and the axes dialog's steps.
#include "archive/ArchiveGlobals.h"
#include "AnalysisFixture.h"
#include "ViewTestSupport.h"

#include "core/Helpers.h"
#include "core/SignalTypes.h"
#include "analysis/Waterfall.h"
#include "analysis/WaterfallData.h"

#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>

using namespace analysistest;

namespace {

void TickOnly(QListWidget *list, const std::vector<int> &rows)
{
    for (int i = 0; i < list->count(); ++i)
        list->item(i)->setCheckState(std::find(rows.begin(), rows.end(), i) != rows.end() ? Qt::Checked : Qt::Unchecked);
}

QStringList Lines(QListWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// Share of the pixels of a row segment that have the colour.
double ShareOfColor(const QImage &img, int y, int x0, int x1, QRgb color)
{
    int hits = 0;
    for (int x = x0; x <= x1; ++x)
        hits += (img.pixel(x, y) & 0xFFFFFF) == (color & 0xFFFFFF);
    return double(hits) / (x1 - x0 + 1);
}

int CountColor(const QImage &img, const QRect &r, QRgb color)
{
    int hits = 0;
    for (int y = std::max(0, r.top()); y <= std::min(img.height() - 1, r.bottom()); ++y)
        for (int x = std::max(0, r.left()); x <= std::min(img.width() - 1, r.right()); ++x)
            hits += (img.pixel(x, y) & 0xFFFFFF) == (color & 0xFFFFFF);
    return hits;
}

// Spectra of a fixed shape instead of the engine's: a peak of height `peak` at point 21.
std::function<bool(TDBLevel *, TDBLevel *, TPreobrParams &)> FixedSpectra(double peak)
{
    return [peak](TDBLevel *, TDBLevel *target, TPreobrParams &request) {
        viewtest::FillSignal(*target, stSpectr, request.TargetUnits, 400, 2.5, [peak](int i) { return i == 21 ? peak : 0.0; });
        target->Params() = request;
        return true;
    };
}

class Waterfall : public AnalysisArchive {
protected:
    // The data window on the pump with the given point and direction rows ticked and included.
    std::unique_ptr<TFormWaterfallData> Data(const std::vector<int> &points, const std::vector<int> &dirs)
    {
        auto data = std::make_unique<TFormWaterfallData>();
        EXPECT_TRUE(data->SetAgregat(Pump()));
        TickOnly(data->ListBoxPoint, points);
        TickOnly(data->ListBoxNapr, dirs);
        data->BitBtnIncludeClick();
        return data;
    }
};

TEST_F(Waterfall, DataWindowListsMeasurementsLastFirstAndIncludesOnlyExistingChannels)
{
    auto data = Data({0}, {0});
    TAgregatDBLevel *pump = Pump();
    const auto zamers = Zamers(pump);
    ASSERT_EQ(data->ListBoxZamers->count(), 2);
    EXPECT_EQ(data->ListBoxZamers->item(0)->text(), zamers[1]->GetLevelText(8));
    EXPECT_EQ(data->ListBoxPoint->count(), pump->GetPointCount());
    EXPECT_EQ(data->ListBoxNapr->count(), pump->GetMaxDirCount());
    EXPECT_TRUE(data->ListBoxNapr->isVisibleTo(data.get()));

    const QString point = data->ListBoxPoint->item(0)->text(), dir = data->ListBoxNapr->item(0)->text();
    EXPECT_EQ(Lines(data->ListBoxList), (QStringList{zamers[1]->GetLevelText(8) + "  " + point + "  " + dir, zamers[0]->GetLevelText(8) + "  " + point + "  " + dir}));
    const int channel = pump->GetChannelIndex(1, 1);
    for (int i = 0; i < 2; ++i) {
        TZamObject *o = TFormWaterfallData::ObjectOf(data->ListBoxList->item(i));
        EXPECT_EQ(o->Zamer, zamers[1 - i]);
        EXPECT_EQ(o->Channel, channel);
        EXPECT_EQ(o->Level, nullptr);
    }
    // Entries are appended, repeats included; deleting selected lines keeps the others.
    data->BitBtnIncludeClick();
    EXPECT_EQ(data->ListBoxList->count(), 4);
    data->ListBoxList->clearSelection();
    data->ListBoxList->item(0)->setSelected(true);
    data->ListBoxList->item(3)->setSelected(true);
    data->BitBtnDeleteClick();
    EXPECT_EQ(data->ListBoxList->count(), 2);
    EXPECT_TRUE(data->BitBtnDelete->isEnabled());
    data->BitBtnDeleteAllClick();
    EXPECT_EQ(data->ListBoxList->count(), 0);
    EXPECT_FALSE(data->BitBtnDelete->isEnabled());
}

TEST_F(Waterfall, MachineUnitWithoutMeasurementsIsRefused)
{
    fixture::TArchiveFixture::Agregat(fx.root + "/_ST1/_EMPTY", QString::fromUtf8("Пустой"), "Diag", "NS_PUMP.PSP", QString(), 0);
    Open();
    auto *st = Child<TDBLevel>(root.get(), QString::fromUtf8("Станция 1"));
    auto *empty = Child<TAgregatDBLevel>(st, QString::fromUtf8("Пустой"));
    ASSERT_NE(empty, nullptr);
    TFormWaterfallData data;
    EXPECT_FALSE(data.SetAgregat(empty));
    EXPECT_EQ(messages, QStringList{QString::fromUtf8("Нет ни одного замера !")});
    EXPECT_FALSE(data.BitBtnInclude->isEnabled());
}

TEST_F(Waterfall, EngineSpectraAreComputedAndUncomputableOnesDroppedAndCounted)
{
    // Point 1, all directions: channel 1 is the only one recorded, in both measurements; the
    // engine refuses the spectra of the newer measurement.
    auto data = Data({0}, {0, 1, 2});
    const auto zamers = Zamers(Pump());
    data->BitBtnIncludeClick();
    ASSERT_EQ(data->ListBoxList->count(), 4);
    RunPreobrHook = [&](TDBLevel *source, TDBLevel *target, TPreobrParams &request) {
        return source->GetAncestor(8) != zamers[1] && RunPreobr(source, target, request);
    };
    TFormWaterfall view(data.get());
    ASSERT_TRUE(view.Setup(data->ListBoxList));
    EXPECT_EQ(view.Count, 2);
    EXPECT_EQ(view.Failures, 2);
    EXPECT_EQ(messages, QStringList{QString::fromUtf8("Не смог преобразовать сигналов: 2")});
    ASSERT_EQ(data->ListBoxList->count(), 2);
    for (int i = 0; i < 2; ++i) {
        TZamObject *o = TFormWaterfallData::ObjectOf(data->ListBoxList->item(i));
        EXPECT_EQ(o->Zamer, zamers[0]);
        ASSERT_NE(o->Level, nullptr);
        EXPECT_EQ(o->Channel, Pump()->GetChannelIndex(1, 1));
        EXPECT_EQ(o->Level->Header.SignalType, stSpectr);
        EXPECT_EQ(o->Level->Header.Units, euVelocity);
        EXPECT_EQ(o->Level->Parent, o->Zamer->FindNaprByChannel(o->Channel));
        EXPECT_GT(o->Level->Header.PointCount, 100);
    }
    EXPECT_DOUBLE_EQ(view.DepthStep, 1.0);
    EXPECT_GT(view.YMax, 0);
    EXPECT_DOUBLE_EQ(view.YLimit, view.YMax);
    EXPECT_DOUBLE_EQ(view.XLimit, view.XMax);
    EXPECT_EQ(view.RxSpeedButtonEdIzm->text(), GetEdIzmName(euVelocity));

    // The cursor starts at point 1 of the first spectrum; changing units recomputes in them.
    EXPECT_EQ(view.Markers[1].Index, 1);
    ASSERT_TRUE(view.SetUnits(euAcceleration));
    EXPECT_EQ(TFormWaterfallData::ObjectOf(data->ListBoxList->item(0))->Level->Header.Units, euAcceleration);
}

TEST_F(Waterfall, NothingComputableMeansNoWindow)
{
    auto data = Data({0}, {0});
    ASSERT_EQ(data->ListBoxList->count(), 2);
    RunPreobrHook = [](TDBLevel *, TDBLevel *, TPreobrParams &) { return false; };
    TFormWaterfall view(data.get());
    EXPECT_FALSE(view.Setup(data->ListBoxList));
    EXPECT_EQ(view.Count, 0);
    EXPECT_EQ(data->ListBoxList->count(), 0);
}

TEST_F(Waterfall, FirstEntryStandsInFrontAndTheCurrentOneIsRed)
{
    auto data = Data({0}, {0});
    RunPreobrHook = FixedSpectra(3.0);
    TFormWaterfall view(data.get());
    ASSERT_TRUE(view.Setup(data->ListBoxList));
    ASSERT_EQ(view.Count, 2);
    const QImage img = view.RenderPicture(QSize(900, 600));
    const TFormWaterfall::TGeometry g = view.Fit(QSize(900, 600));
    // Peak of point 21 at 50 Hz; the first entry is drawn at depth 1 (front), the last at the back.
    const int peakX = int(std::lrint((50 - view.XMin) * g.LenX / (view.XMax - view.XMin)));
    const QRect front(g.BaseX + g.CosX + peakX - 2, g.BaseY + g.CosY - g.LenY, 5, g.LenY - 3);
    const QRect back(g.BaseX + peakX - 2, g.BaseY - g.LenY, 5, g.LenY - 3);
    EXPECT_GT(CountColor(img, front, qRgb(255, 0, 0)), 20);
    EXPECT_GT(CountColor(img, back, qRgb(0, 0, 255)), 20);
    EXPECT_EQ(CountColor(img, back, qRgb(255, 0, 0)), 0);

    view.NextSpectrum(1);
    EXPECT_EQ(view.Current, 1);
    const QImage next = view.RenderPicture(QSize(900, 600));
    EXPECT_GT(CountColor(next, back, qRgb(255, 0, 0)), 20);
    EXPECT_EQ(CountColor(next, front, qRgb(255, 0, 0)), 0);
    view.NextSpectrum(1);
    EXPECT_EQ(view.Current, 0);
    view.NextSpectrum(-1);
    EXPECT_EQ(view.Current, 1);
}

TEST_F(Waterfall, ColoursByDepthAndAllBlueBeyondSix)
{
    struct Case {
        int entries;
        std::vector<QRgb> colours;  // by list row, row 0 current
    };
    const std::vector<Case> cases = {
        {3, {qRgb(255, 0, 0), qRgb(128, 0, 255), qRgb(0, 0, 255)}},
        {7, {qRgb(255, 0, 0), qRgb(0, 0, 255), qRgb(0, 0, 255), qRgb(0, 0, 255), qRgb(0, 0, 255), qRgb(0, 0, 255), qRgb(0, 0, 255)}},
    };
    RunPreobrHook = FixedSpectra(1.0);
    for (const Case &c : cases) {
        auto data = Data({0}, {0});
        while (data->ListBoxList->count() < c.entries)
            data->BitBtnIncludeClick();
        while (data->ListBoxList->count() > c.entries)
            TFormWaterfallData::RemoveLine(data->ListBoxList, 0);
        TFormWaterfall view(data.get());
        ASSERT_TRUE(view.Setup(data->ListBoxList));
        for (int row = 0; row < c.entries; ++row)
            EXPECT_EQ(view.ColorOf(row), c.colours[row]) << c.entries << " entries, row " << row;
    }
}

TEST_F(Waterfall, AllZeroSpectraGiveAFlatPicture)
{
    auto data = Data({0}, {0});
    data->BitBtnIncludeClick();
    TFormWaterfallData::RemoveLine(data->ListBoxList, 3);
    ASSERT_EQ(data->ListBoxList->count(), 3);
    RunPreobrHook = FixedSpectra(0.0);
    TFormWaterfall view(data.get());
    ASSERT_TRUE(view.Setup(data->ListBoxList));
    EXPECT_EQ(view.YMax, 0);
    EXPECT_EQ(view.YMin, 0);
    const QImage img = view.RenderPicture(QSize(900, 600));
    const TFormWaterfall::TGeometry g = view.Fit(QSize(900, 600));
    // The middle entry (depth 1 of 2) lies flat on its own base line.
    const int ox = int(std::lrint(g.CosX * 0.5 + g.BaseX));
    const int y0 = int(std::lrint(g.CosY * 0.5 + g.BaseY));
    EXPECT_GT(ShareOfColor(img, y0, ox + 5, ox + g.LenX - 5, qRgb(128, 0, 255)), 0.8);
    EXPECT_EQ(CountColor(img, QRect(ox, y0 - g.LenY, g.LenX, g.LenY - 1), qRgb(128, 0, 255)), 0);
    // The cursor read-out and moves still work on the flat picture.
    view.CursorTo(400);
    EXPECT_EQ(view.Markers[1].Index, 400);
    EXPECT_EQ(view.Markers[1].Y, 0);
}

TEST_F(Waterfall, CursorMovesAndZoomStopAtTheirLimits)
{
    auto data = Data({0}, {0});
    RunPreobrHook = FixedSpectra(3.0);
    TFormWaterfall view(data.get());
    ASSERT_TRUE(view.Setup(data->ListBoxList));
    struct Step {
        QToolButton *button;
        int from, to;
    };
    const std::vector<Step> steps = {
        {view.SpeedButtonRight, 400, 400}, {view.SpeedButtonPgUp, 395, 400}, {view.SpeedButtonPgDown, 15, 1},
        {view.SpeedButtonLeft, 1, 1},      {view.SpeedButtonEnd, 7, 400},    {view.SpeedButtonHome, 300, 1},
    };
    for (const Step &s : steps) {
        view.CursorTo(s.from);
        s.button->click();
        EXPECT_EQ(view.Markers[1].Index, s.to) << s.button->objectName().toStdString() << " from " << s.from;
    }
    // Zoom out from the full range does nothing; zoom in stops at a twentieth of the range.
    view.CursorTo(200);
    const double full = view.XMax - view.XMin;
    view.ZoomX(false);
    EXPECT_DOUBLE_EQ(view.XMax - view.XMin, full);
    for (int k = 0; k < 10; ++k)
        view.ZoomX(true);
    EXPECT_LE(view.XMax - view.XMin, view.XLimit / 20);
    EXPECT_GT(view.XMax - view.XMin, view.XLimit / 80);
    EXPECT_LE(view.XMin, view.Markers[1].X);
    EXPECT_GE(view.XMax, view.Markers[1].X);
    // Harmonic markers outside the window are not drawn.
    view.SetShowHarmonics(true);
    for (int k = 2; k <= 7; ++k)
        if (view.Markers[k].X >= 0)
            EXPECT_LE(view.Markers[k].X, view.XMax);
}

// Every text of the picture stays whole inside it and clear of the others, at the smallest
// and at larger window sizes, zoomed or not, with the depth axis to either side; the frames
// grow with the window.
TEST_F(Waterfall, LabelsStayReadableAndThePictureGrowsWithItsWindow)
{
    auto data = Data({0}, {0});
    while (data->ListBoxList->count() < 12)
        data->BitBtnIncludeClick();
    RunPreobrHook = FixedSpectra(3.0);
    TFormWaterfall view(data.get());
    ASSERT_TRUE(view.Setup(data->ListBoxList));
    ASSERT_EQ(view.Count, 12);
    struct Case {
        int cosX, zoomIn, cursor;
    };
    const Case cases[] = {{250, 0, 1}, {250, 4, 283}, {-250, 0, 1}, {-250, 3, 157}};
    const QSize sizes[] = {view.DrawingArea()->minimumSize(), QSize(800, 560), QSize(1400, 900)};
    for (const Case &c : cases) {
        view.CosX = c.cosX;
        view.XMin = 0;
        view.XMax = view.XLimit;
        view.CursorTo(c.cursor);
        for (int k = 0; k < c.zoomIn; ++k)
            view.ZoomX(true);
        int previousWidth = 0;
        for (const QSize &size : sizes) {
            const std::string where = "CosX " + std::to_string(c.cosX) + ", zoom " + std::to_string(c.zoomIn) + ", " +
                                      std::to_string(size.width()) + "x" + std::to_string(size.height());
            std::vector<TFormWaterfall::TLabel> labels;
            view.RenderPicture(size, &labels);
            QStringList texts;
            for (size_t i = 0; i < labels.size(); ++i) {
                texts << labels[i].Text;
                EXPECT_TRUE(QRect(QPoint(0, 0), size).contains(labels[i].Rect)) << where << " " << labels[i].Text.toStdString();
                for (size_t k = i + 1; k < labels.size(); ++k)
                    EXPECT_FALSE(labels[i].Rect.intersects(labels[k].Rect))
                        << where << ": \"" << labels[i].Text.toStdString() << "\" and \"" << labels[k].Text.toStdString() << "\"";
            }
            // The window's ends and the current spectrum's label are always there.
            EXPECT_TRUE(texts.contains(FloatToShortText(7, view.XMin).trimmed())) << where << " " << texts.join('|').toStdString();
            EXPECT_TRUE(texts.contains(FloatToShortText(7, view.XMax).trimmed())) << where << " " << texts.join('|').toStdString();
            EXPECT_TRUE(texts.contains(view.LevelAt(view.Current)->GetLevelText(14).trimmed())) << where;
            const TFormWaterfall::TGeometry g = view.Fit(size);
            EXPECT_GT(g.LenX + std::abs(g.CosX), size.width() * 6 / 10) << where;
            EXPECT_GT(g.LenX, previousWidth) << where;
            previousWidth = g.LenX;
            EXPECT_GE(std::min(g.BaseX, g.BaseX + g.CosX), 0) << where;
            EXPECT_LE(std::max(g.BaseX + g.LenX, g.BaseX + g.LenX + g.CosX), size.width()) << where;
        }
    }
}

// A small waterfall drawn whole against its stored pictures, the texts left out (their fonts are
// the machine's): a strip in the wrong place, colour or shape, or a missing one, changes hundreds
// of pixels. With KELTOR_SHOTS set, the pictures drawn are written to that folder.
TEST_F(Waterfall, PictureMatchesTheStoredOne)
{
    auto data = Data({0}, {0});
    while (data->ListBoxList->count() < 6)
        data->BitBtnIncludeClick();
    int call = 0;
    RunPreobrHook = [&call](TDBLevel *, TDBLevel *target, TPreobrParams &request) {
        const int shape = call++;
        // More lines than pixel columns: a floor of fixed pseudo-random heights, a ripple and
        // a comb of peaks, each different by row.
        viewtest::FillSignal(*target, stSpectr, request.TargetUnits, 1600, 2.5, [shape](int i) {
            std::uint32_t h = std::uint32_t(i) * 2654435761u ^ std::uint32_t(shape + 1) * 40503u;
            h ^= h >> 13;
            h *= 0x5bd1e995u;
            h ^= h >> 15;
            const double floor = 0.05 + 0.1 * double(h & 1023) / 1023;
            const double ripple = 0.2 * (1 + std::sin(i * 0.013 * (shape + 1)));
            const double peak = i % (97 + 13 * shape) == 0 ? 2.0 + 0.3 * shape : 0.0;
            return floor + ripple + peak;
        });
        target->Params() = request;
        return true;
    };
    TFormWaterfall view(data.get());
    ASSERT_TRUE(view.Setup(data->ListBoxList));
    ASSERT_EQ(view.Count, 6);
    struct Case {
        const char *name;
        std::function<void()> set;
    };
    const Case cases[] = {
        {"whole", [&] { view.CursorTo(300); }},
        // Another current spectrum, harmonic markers, zoomed so that peaks leave their strips.
        {"zoomed", [&] {
             view.NextSpectrum(2);
             view.SetShowHarmonics(true);
             view.CursorTo(120);
             view.ZoomX(true);
             view.ZoomX(true);
             view.ZoomY(true);
         }},
    };
    const QSize size(600, 450);
    // The frame's place follows the widths of the texts beside it: another font than the one the
    // pictures were stored with moves every strip.
    const TFormWaterfall::TGeometry g = view.Fit(size);
    ASSERT_EQ(std::vector<int>({g.BaseX, g.BaseY, g.LenX, g.LenY, g.CosX, g.CosY}), std::vector<int>({60, 160, 292, 147, 169, 216}))
        << "the picture's font is not the one the stored pictures were drawn with";
    for (const Case &c : cases) {
        c.set();
        std::vector<TFormWaterfall::TLabel> labels;
        QImage picture = view.RenderPicture(size, &labels).convertToFormat(QImage::Format_RGB32);
        {
            QPainter p(&picture);
            for (const TFormWaterfall::TLabel &l : labels)
                p.fillRect(l.Rect, Qt::white);
        }
        const QString name = QStringLiteral("waterfall_%1.png").arg(QLatin1String(c.name));
        if (qEnvironmentVariableIsSet("KELTOR_SHOTS"))
            picture.save(qEnvironmentVariable("KELTOR_SHOTS") + '/' + name);
        const QImage stored = QImage(QStringLiteral(KELTOR_FIXTURES "/waterfall/") + name).convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(stored.size(), size) << c.name << ": no stored picture";
        EXPECT_GT(CountColor(picture, picture.rect(), qRgb(255, 0, 0)), 300) << c.name;
        int differ = 0;
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                differ += (picture.pixel(x, y) & 0xFFFFFF) != (stored.pixel(x, y) & 0xFFFFFF);
        EXPECT_LE(differ, 40) << c.name;
    }
}

// Every tool button but the units menu shows a picture, its text being the hint.
TEST(WaterfallButtons, PicturesWithTheirTextsAsHints)
{
    TFormWaterfall view;
    int pictured = 0;
    for (QToolButton *b : view.findChildren<QToolButton *>()) {
        if (b == view.RxSpeedButtonEdIzm)
            continue;
        EXPECT_FALSE(b->icon().isNull()) << b->objectName().toStdString();
        EXPECT_EQ(b->toolButtonStyle(), Qt::ToolButtonIconOnly) << b->objectName().toStdString();
        EXPECT_FALSE(b->toolTip().trimmed().isEmpty()) << b->objectName().toStdString();
        ++pictured;
    }
    EXPECT_EQ(pictured, 16);
}

TEST(WaterfallAxes, ArrowButtonsStepWithinTheirLimits)
{
    struct Case {
        int button, cosX, cosY, wantX, wantY;
    };
    const std::vector<Case> cases = {
        {1, 0, 160, 0, 160}, {1, 0, 159, 0, 169}, {3, 0, 40, 0, 40}, {3, 0, 41, 0, 31},
        {4, 120, 50, 120, 50}, {4, 119, 50, 129, 50}, {2, -120, 50, -120, 50}, {2, -119, 50, -129, 50},
    };
    for (const Case &c : cases) {
        TFormSelectAxes dlg;
        dlg.CosX = c.cosX;
        dlg.CosY = c.cosY;
        dlg.Step(c.button);
        EXPECT_EQ(dlg.CosX, c.wantX) << "button " << c.button;
        EXPECT_EQ(dlg.CosY, c.wantY) << "button " << c.button;
        EXPECT_EQ(dlg.BaseX, c.wantX < 0 ? 140 : 20);
        EXPECT_EQ(dlg.BaseY, 200 - c.wantY);
        EXPECT_EQ(dlg.LenY, 190 - c.wantY);
    }
}

}  // namespace
