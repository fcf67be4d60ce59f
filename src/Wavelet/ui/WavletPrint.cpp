/*
 * Draws the signal, the modulus and the phase as stacked panels on a painter, and turns a matrix
 * of values into a grey image. DrawWavletPage sets up a raster 1000 units wide and hands it as one
 * TRaster to the panel helpers, which place everything from the panel's top edge Y0 and the shared
 * margins. In the modulus and phase panels the order matters: the frame with its dotted grid comes
 * first, the opaque cell image covers that grid, overlays go on top of the image, and the outline
 * is drawn again last.
 */
#include "Wavelet/ui/WavletPrint.h"

#include "Wavelet/WavletOverlays.h"
#include "Wavelet/WavletView.h"
#include "core/ResText.h"
#include "reports/PageReport.h"
#include "signal/NumUtils.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

QString Number(long double v, int decimals)
{
    // A value that would round to zero becomes a plain zero, so no label shows a minus sign before
    // it: with 2 decimals the limit is 0.005, and -0.004 gives "0.00" instead of "-0.00".
    if (std::fabs(v) < 0.5L * std::pow(10.0L, -decimals))
        v = 0;
    return QString::number(double(v), 'f', decimals);
}

// The painter with the page measures: size, the four margins and P, the height of one panel. It
// holds the painter by reference and must not outlive it.
struct TRaster {
    QPainter &p;
    double W, H, ML, MR, MT, MB, P;
    QFontMetricsF fm;
    // Here y is the top of the text. drawText expects the baseline at that point, so the ascent is
    // added.
    void Text(double x, double y, const QString &t) { p.drawText(QPointF(x, y + fm.ascent()), t); }
    double Width(const QString &t) const { return fm.horizontalAdvance(t); }
};

// Labels the time range under a panel and draws the dotted verticals through it. Samples count
// from 1, and the axis runs from the start of the first to the end of the last: samples 1 to 1000
// with Step 0.001 and TimeFactor 1 give 0 to 1.
void TimeAxis(TRaster &r, double Y0, const TWavletPageData &d, long double first, long double last, bool ticks)
{
    // Aims at one label per 80 raster units: with margins of 60 and 30 the 910 units left give 11.
    const int N = std::max(1, int(std::lround(r.W - r.ML - r.MR)) / 80);
    const long double t0 = (first - 1) * d.Step / d.TimeFactor, t1 = last * d.Step / d.TimeFactor;
    // An empty or reversed range would make the scale below divide by zero or run backwards.
    if (!(t1 > t0))
        return;
    const int dec = t1 / N >= 1 ? 0 : 2;
    long double s = 0, step = 0;
    CalcAxisScale(s, step, N, t0, t1);
    const long double xs = (r.W - r.ML - r.MR) / (t1 - t0);
    QPen dotted(QColor(0xC0, 0xC0, 0xC0));
    dotted.setStyle(Qt::DotLine);
    const double stopAt = ticks ? r.W - r.MR - step * xs / 2 : r.W - r.MB - step * xs;
    // A step that stays 0 draws no marks, and the cap on k bounds the loop whatever step the scale
    // returns.
    for (int k = 0; step > 0 && k < 1000; ++k) {
        const double x = RoundEven((k * step + s - t0) * xs) + r.ML;
        // The first mark is drawn in any case. Later ones end before stopAt, which keeps the right
        // end clear for the unit's name.
        if (k > 0 && !(x < stopAt))
            break;
        const QString t = Number(k * step + s, dec);
        r.p.setPen(Qt::black);
        if (ticks)
            r.p.drawLine(QPointF(x, Y0 + r.P - r.MB + 1), QPointF(x, Y0 + r.P - r.MB + 4));
        r.Text(x - r.Width(t) / 2, Y0 + r.P - r.MB + (ticks ? 4 : 3), t);
        r.p.setPen(dotted);
        r.p.drawLine(QPointF(x, Y0 + r.MT + 1), QPointF(x, Y0 + r.P - r.MB - 1));
    }
    r.p.setPen(Qt::black);
    r.Text(r.W - r.MR - r.Width(d.TimeUnit), Y0 + r.P - r.MB + 3, d.TimeUnit);
}

// Draws the signal symmetrically about the middle of the panel, with -MaxAbs at the bottom edge
// and +MaxAbs at the top.
void SignalPanel(TRaster &r, double Y0, const TWavletPageData &d)
{
    r.p.setPen(Qt::black);
    r.p.setBrush(Qt::white);
    const QString title = LoadResText(4101);
    r.Text((r.W - r.Width(title)) / 2, Y0, title);
    r.p.drawRect(QRectF(QPointF(r.ML, Y0 + r.MT), QPointF(r.W - r.MR, Y0 + r.P - r.MB)));
    const long double M = d.MaxAbs;
    const double inner = r.P - r.MT - r.MB;
    // Raster units per signal unit: 465 units of inner height and a maximum of 2 give 116.25. A
    // maximum of 0 leaves the scale at 0, so the curve becomes a flat line in the middle and the
    // value axis is left out.
    const long double ys = M > 0 ? inner / (2 * M) : 0;
    if (M > 0) {
        const int dec = M / 5 >= 1 ? 0 : 2;
        long double s = 0, step = 0;
        CalcAxisScale(s, step, 5, -M, M);
        const double y0 = RoundEven(Y0 + r.MT + inner / 2);
        QPen dotted(QColor(0xC0, 0xC0, 0xC0));
        dotted.setStyle(Qt::DotLine);
        for (int k = 1; step > 0 && k < 100; ++k) {
            const long double v = (k - 1) * step + s;
            const double y = y0 - RoundEven(v * ys);
            // Values grow with k, so y moves up the page. The first mark at or above the top edge
            // ends the loop, while marks at or below the bottom edge are only skipped.
            if (!(y > Y0 + r.MT))
                break;
            if (y < Y0 + r.P - r.MB) {
                const QString t = Number(v, dec);
                r.p.setPen(Qt::black);
                r.Text(r.ML - r.Width(t) - 3, y - r.fm.height() / 2, t);
                r.p.setPen(dotted);
                r.p.drawLine(QPointF(r.ML + 1, y), QPointF(r.W - r.MR - 1, y));
            }
        }
    }
    TimeAxis(r, Y0, d, d.FirstShown, d.LastShown, false);
    const int F = d.FirstShown, L = d.LastShown;
    // Two shown samples are the least that make a line, and with one the spacing would divide by
    // zero. Sample k is found at index k - 1, so Samples must reach up to L.
    if (L > F && int(d.Samples.size()) >= L) {
        const double yc = (r.P - r.MB + r.MT) / 2 + Y0;
        // The extra 1 puts the last point one unit inside the right edge.
        const double xstep = (r.W - (r.ML + r.MR + 1)) / (L - F);
        QPolygonF poly;
        for (int k = F; k <= L; ++k)
            poly << QPointF((k - F) * xstep + r.ML, yc - double(d.Samples[std::size_t(k - 1)] * ys));
        r.p.setPen(Qt::black);
        r.p.drawPolyline(poly);
    }
}

void WavletFrame(TRaster &r, double Y0, const TWavletPageData &d, int titleText)
{
    const TWavlet &w = *d.Wavlet;
    r.p.setBrush(Qt::white);
    r.p.setPen(Qt::black);
    const QString title = LoadResText(titleText);
    r.Text((r.W - r.Width(title)) / 2, Y0, title);
    const int N = w.Head.LineCount;
    const long double fLow = w.LineFreq(N), fHigh = w.LineFreq(1);
    if (fHigh > fLow) {
        const int dec = fHigh / 5 >= 1 ? 0 : 2;
        const long double ys = (r.P - r.MT - r.MB) / (fHigh - fLow);
        long double s = 0, step = 0;
        CalcAxisScale(s, step, 5, fLow, fHigh);
        QPen dotted(QColor(0xC0, 0xC0, 0xC0));
        dotted.setStyle(Qt::DotLine);
        for (int k = 0; step > 0 && k < 100; ++k) {
            const double y = double(Y0 + r.P - r.MB - (k * step + s - fLow) * ys);
            // Marks end a third of a step below the top edge, because the highest frequency gets
            // its own tick and label there after the loop.
            if (k > 0 && !(y > Y0 + r.MT + step * ys / 3))
                break;
            const QString t = Number(k * step + s, dec);
            r.p.setPen(Qt::black);
            r.p.drawLine(QPointF(r.ML - 3, y), QPointF(r.ML, y));
            // A value too close under the top's keeps its tick, not its text.
            if (y - (Y0 + r.MT) >= r.fm.height())
                r.Text(r.ML - r.Width(t) - 3, y - r.fm.height() / 2, t);
            r.p.setPen(dotted);
            if (y > Y0 + r.MT)
                r.p.drawLine(QPointF(r.ML + 1, y), QPointF(r.W - r.MR - 1, y));
        }
        const QString top = Number(fHigh, dec);
        r.p.setPen(Qt::black);
        r.p.drawLine(QPointF(r.ML - 3, Y0 + r.MT), QPointF(r.ML, Y0 + r.MT));
        r.Text(r.ML - r.Width(top) - 3, Y0 + r.MT - r.fm.height() / 2, top);
    }
    TimeAxis(r, Y0, d, w.Head.FirstSample, w.Head.LastSample, true);
}

// Draws only the border. The brush has to be off, since a filled rectangle would paint over the
// image and the overlays; white is put back for later drawing.
void FrameOutline(TRaster &r, double Y0)
{
    r.p.setPen(Qt::black);
    r.p.setBrush(Qt::NoBrush);
    r.p.drawRect(QRectF(QPointF(r.ML, Y0 + r.MT), QPointF(r.W - r.MR, Y0 + r.P - r.MB)));
    r.p.setBrush(Qt::white);
}

void Cells(TRaster &r, double Y0, const TWavlet &w, const std::vector<std::vector<double>> &rows, long double scale)
{
    const int n = w.Head.Count, N = w.Head.LineCount;
    if (!(scale > 0) || n < 1 || N < 1 || int(rows.size()) < N)
        return;
    // One image at the device's resolution: a page of thousands of cells as rectangles made a
    // document of tens of megabytes and a printer that waited. Along an axis whose cells are
    // larger than the device's pixels one image pixel per cell carries all there is, and the
    // device widens it without blending neighbours.
    const QRectF area(QPointF(r.ML, Y0 + r.MT), QPointF(r.W - r.MR, Y0 + r.P - r.MB));
    // Where the area lies once the painter's transformations are reset (the device's pixels,
    // less the offset of a widget inside its window).
    const QRectF device = r.p.combinedTransform().mapRect(area);
    // Takes the smaller of device pixels and cells along each axis: 5000 samples on 3000 device
    // pixels give 3000 columns, 200 lines on 900 pixels give 200 rows.
    const QSize pixels(std::clamp(int(std::lround(device.width())), 1, n), std::clamp(int(std::lround(device.height())), 1, N));
    const QImage image = WavletCellImage(rows, n, N, scale, pixels);
    if (image.isNull())
        return;
    // The target rectangle is already in device coordinates, so the raster's scaling must be off
    // while the image is drawn, or it would be applied twice. The restore brings the raster back
    // for the outline.
    r.p.save();
    r.p.resetTransform();
    r.p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    r.p.drawImage(device, image);
    r.p.restore();
    FrameOutline(r, Y0);
}

// Draws the layers that are switched on over the modulus panel: isolines, then skeleton, then
// ridge, so later ones cover earlier ones.
void Overlays(TRaster &r, double Y0, const TWavletPageData &d)
{
    const TWavlet &w = *d.Wavlet;
    const int n = w.Head.Count, N = w.Head.LineCount;
    const double xs = (r.W - (r.ML + r.MR)) / n, ys = (r.P - (r.MT + r.MB)) / N;
    // Cells count from 1, and px and py give the right and bottom edge of a cell, so index 0 is
    // the frame's left or top edge. With 2 units per sample and a left margin of 60, px(3) is 66
    // and the centre of cell 3 is at 65.
    auto px = [&](int j) { return RoundEven(j * xs) + r.ML; };
    auto py = [&](int k) { return RoundEven(k * ys) + Y0 + r.MT; };
    auto centre = [&](int j, int k) { return QPointF(RoundEven((j - 0.5) * xs) + r.ML, RoundEven((k - 0.5) * ys) + Y0 + r.MT); };
    if (d.Isolines) {
        const TIsolines iso = WavletIsolines(w.ModuleRows, w.MaxModule, d.Settings.IsoCount, d.Settings.IsoStep, true);
        r.p.setPen(QColor(0, 0, 255));
        for (const auto &level : iso.Levels)
            for (const TIsoEdge &e : level) {
                // An edge lies either along the bottom of its cell or along its right side.
                if (e.Lower)
                    r.p.drawLine(QPointF(px(e.J), py(e.K)), QPointF(px(e.J - 1), py(e.K)));
                else
                    r.p.drawLine(QPointF(px(e.J), py(e.K)), QPointF(px(e.J), py(e.K - 1)));
            }
    }
    if (d.Skelet) {
        // CalcSkelet runs with the current threshold before SkeletRows is read below. The page
        // data hold the wavelet as const, hence the cast, and drawing can therefore change the
        // caller's object.
        TWavlet &mutableW = const_cast<TWavlet &>(w);
        mutableW.CalcSkelet(d.Settings.SkeletThreshold);
        const std::uint32_t c = d.Settings.SkeletColor;
        // The colour keeps red in the lowest byte, then green, then blue: 0x0000FF is pure red.
        r.p.setPen(QPen(QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)), 1));
        for (const TSkeletSegment &s : WavletSkeletSegments(w.SkeletRows, w.MaxModule))
            r.p.drawLine(centre(s.J1, s.K1), centre(s.J2, s.K2));
    }
    if (d.Ridge) {
        const TRidge ridge = WavletRidge(w.ModuleRows);
        r.p.setPen(QPen(QColor(0, 0, 255), 3));
        QPolygonF poly;
        // The ridge has one height per sample, measured in lines from the top, and is drawn
        // through the middle of each sample's column.
        for (int j = 1; j <= n; ++j)
            poly << QPointF(RoundEven((j - 0.5) * xs) + r.ML, RoundEven(ridge.Line[std::size_t(j - 1)] * ys) + Y0 + r.MT);
        r.p.drawPolyline(poly);
        r.p.setPen(QPen(Qt::black, 1));
    }
}

}  // namespace

// Samples the matrix at pixel centres without averaging, so when there are more cells than pixels
// some cells do not appear. Unusable sizes, too few rows or a scale that is not positive give a
// null image, which callers must test for.
QImage WavletCellImage(const std::vector<std::vector<double>> &rows, int n, int lines, long double scale, const QSize &pixels)
{
    if (n < 1 || lines < 1 || int(rows.size()) < lines || !(scale > 0) || pixels.isEmpty())
        return QImage();
    QImage image(pixels, QImage::Format_Grayscale8);
    if (image.isNull())
        return image;
    const long double g = 255 / scale;
    // The cell of every pixel column and row, from the pixel's centre.
    std::vector<int> column(static_cast<std::size_t>(pixels.width()));
    // With 4 cells on 2 pixels the centres 0.5 and 1.5 pick cells 1 and 3.
    for (int x = 0; x < pixels.width(); ++x)
        column[std::size_t(x)] = std::clamp(int((x + 0.5) * n / pixels.width()), 0, n - 1);
    std::vector<std::uint8_t> greys(static_cast<std::size_t>(n));
    int lastLine = -1;
    for (int y = 0; y < pixels.height(); ++y) {
        const int k = std::clamp(int((y + 0.5) * lines / pixels.height()), 0, lines - 1);
        // Neighbouring pixel rows often fall on the same line, so its greys are worked out once
        // and reused until the line changes.
        if (k != lastLine) {
            const std::vector<double> &row = rows[std::size_t(k)];
            for (int j = 0; j < n; ++j) {
                // A row shorter than n counts as 0 beyond its end.
                const double v = j < int(row.size()) ? row[std::size_t(j)] : 0;
                // Infinite values and NaN turn black, as they have no integer to round to. With
                // scale 2 a value of 1.5 gives 191.25 and so grey 191.
                greys[std::size_t(j)] = std::uint8_t(std::isfinite(v) ? std::clamp(RoundEven(v * g), 0, 255) : 0);
            }
            lastLine = k;
        }
        // Rows of a QImage may be padded, so each one is addressed through scanLine.
        std::uint8_t *line = image.scanLine(y);
        for (int x = 0; x < pixels.width(); ++x)
            line[x] = greys[std::size_t(column[std::size_t(x)])];
    }
    return image;
}

void DrawWavletPage(QPainter &p, const QRectF &box, double sx, double sy, const TWavletPageData &d)
{
    if (!d.Wavlet || box.width() <= 0 || box.height() <= 0)
        return;
    // Both values divide the margins below, so one that is not positive counts as a full page.
    sx = sx > 0 ? sx : 1;
    sy = sy > 0 ? sy : 1;
    // A screen-like raster 1000 pixels wide, scaled onto the box.
    const double W = 1000, H = W * box.height() / box.width();
    p.save();
    p.translate(box.topLeft());
    p.scale(box.width() / W, box.height() / H);
    // Text of the raster's own size (about 2 mm high on the page), whatever the printer's resolution.
    QFont font = PageFont(QStringLiteral("Lucida Console"), 7);
    font.setPixelSize(12);
    p.setFont(font);
    // Dividing by the placement keeps the margins' size on the page: at half the page width the
    // left margin is 120 units, each half as large as at full width.
    TRaster r{p, W, H, 60 / sx, 30, 15 / sy, 20 / sy, H / 3, QFontMetricsF(font)};
    const long double scale = d.Settings.AutoScale ? d.Wavlet->MaxModule : (long double)d.Settings.ManualScale;
    // Counts the panels drawn so far, so one that is switched off leaves no gap: without the
    // signal, the modulus moves to the top.
    int c = 0;
    if (d.Settings.PrintSignal)
        SignalPanel(r, (c++) * r.P, d);
    if (d.Settings.PrintModule) {
        const double Y0 = (c++) * r.P;
        WavletFrame(r, Y0, d, 4102);
        if (d.Cells)
            Cells(r, Y0, *d.Wavlet, d.Wavlet->ModuleRows, scale);
        Overlays(r, Y0, d);
        FrameOutline(r, Y0);
    }
    if (d.Settings.PrintPhase) {
        const double Y0 = (c++) * r.P;
        WavletFrame(r, Y0, d, 4103);
        // The cell switch and the manual scale apply to the modulus only; the phase is scaled by
        // its own maximum.
        Cells(r, Y0, *d.Wavlet, d.Wavlet->PhaseRows, d.Wavlet->MaxPhase);
        FrameOutline(r, Y0);
    }
    p.restore();
}
