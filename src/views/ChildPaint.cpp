// Drawing of the signal view: into an off-screen image that the paint handler copies to the
// window in one step, so the window never flickers.
#include "views/Child.h"

#include "core/Helpers.h"
#include "core/ResText.h"
#include "core/Settings.h"
#include "views/ViewHost.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPolygon>
#include <climits>
#include <cmath>

namespace {

// Draws the signal view into an image of the widget's size, which paintEvent copies to the window
// and RenderPicture returns. FormPaintInCanvas replaces picture_ only after PaintAll has finished,
// so when the host suspends updates or the plot is too small, the previous picture stays. PaintAll
// holds the data lock and fixes the order: grid, curve or harmonic bars, markers and dial, then
// the margins over whatever ran past the plot, then labels, readouts and frame. RepaintPending
// links InvalidateView to the drawing and merges repeated requests into one update.
const QColor kMarginColor(190, 190, 190);
const QColor kGridColor(100, 100, 100);
const QColor kZeroColor(10, 10, 10);
const QColor kCurveColor(0, 0, 255);
const QColor kMeanColor(255, 0, 255);
const QColor kMinMaxColor(0, 0, 130);
const QColor kLabelColor(0, 0, 255);
const QColor kDiffColor(0, 0, 128);
constexpr int kTextFace = 9999;
constexpr int kTextPower = 525;

// Heights of half a sine wave at steps of 22.5 degrees, as shares of the peak: sin 45 degrees is
// 0.707 at index 2, and the full height is at index 4.
constexpr double kPowerProfile[9] = {0, 0.383, 0.707, 0.924, 1, 0.924, 0.707, 0.383, 0};

QColor MarkerColor(std::int32_t c) { return QColor(int(ColorRed(c)), int(ColorGreen(c)), int(ColorBlue(c))); }

QPen Pen(const QColor &c, Qt::PenStyle style = Qt::SolidLine)
{
    QPen pen(c);
    pen.setWidth(1);
    pen.setStyle(style);
    return pen;
}

// Writes a text with its cell's top-left corner at (x, y); an opaque background when given.
void TextOut(QPainter &p, int x, int y, const QString &text, const QColor &color, const QColor &background = QColor())
{
    const QFontMetrics fm = p.fontMetrics();
    const QRect cell(x, y, fm.horizontalAdvance(text), fm.height());
    if (background.isValid())
        p.fillRect(cell, background);
    p.setPen(color);
    p.drawText(cell, Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, text);
}

// A filled rectangle in the way the view's margins are drawn: right and bottom edges excluded.
void FillArea(QPainter &p, int l, int t, int r, int b, const QColor &c)
{
    if (r > l && b > t)
        p.fillRect(QRect(l, t, r - l, b - t), c);
}

}  // namespace

QFont TFormChildAxs::ViewFont() const
{
    // Cells 14 pixels high and about 6 wide: seven-character labels fit the 46-pixel margin.
    QFont f(LoadResText(kTextFace));
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(11);
    // A digit wider than 6 pixels narrows the font in proportion: a width of 8 gives a stretch of
    // 75 percent. The stretch stops at 50 percent.
    const int w = QFontMetrics(f).horizontalAdvance(QLatin1Char('0'));
    if (w > 6)
        f.setStretch(std::max(50, 100 * 6 / w));
    return f;
}

void TFormChildAxs::InvalidateView()
{
    // Further requests before the next drawing are dropped, since the update already queued will
    // show their changes as well.
    if (RepaintPending)
        return;
    RepaintPending = true;
    update();
}

void TFormChildAxs::paintEvent(QPaintEvent *)
{
    FormPaintInCanvas();
    QPainter p(this);
    // After a resize the stored image can have the wrong size if no new one could be drawn. The
    // window is then cleared to white instead of showing a picture that does not fit.
    if (picture_.size() == size())
        p.drawImage(0, 0, picture_);
    else
        p.fillRect(rect(), Qt::white);
}

QImage TFormChildAxs::RenderPicture()
{
    // The picture is drawn anew so that it shows the current state. If the drawing is turned away,
    // the caller gets the last finished image, which is null when there has been none.
    RepaintPending = false;
    FormPaintInCanvas();
    return picture_;
}

void TFormChildAxs::FormPaintInCanvas()
{
    RepaintPending = true;
    // Leaving here keeps RepaintPending set, which records that a drawing is still owed.
    if (Host().ScreenUpdateSuspended())
        return;
    RepaintPending = false;
    if (Scale.PlotWidth() < 8 || Scale.PlotHeight() < 8)
        return;
    QImage image(size(), QImage::Format_RGB888);
    if (image.isNull())
        return;
    image.fill(Qt::white);
    {
        // The inner block ends the painter before the image is moved; a painter must not be active
        // on an image that is being handed over.
        QPainter p(&image);
        PaintAll(p);
    }
    picture_ = std::move(image);
}

void TFormChildAxs::PaintAll(QPainter &p)
{
    if (!DataLevel)
        return;
    const int W = width(), H = height();
    const int left = Scale.PlotLeft, top = Scale.PlotTop, right = Scale.PlotRight, bottom = Scale.PlotBottom;
    p.setFont(ViewFont());
    // The drawing methods called below read samples without locking, so they rely on this lock
    // being held until the end.
    DataLevel->LockData();
    // Grid.
    p.setPen(Pen(kGridColor, Qt::DotLine));
    // The axes are drawn in two passes. This one makes the grid lines, which must lie under the
    // curve; the labels have to wait until the margins are filled, or they would be painted over.
    DrawXAxis(p, false);
    DrawYAxis(p, false);
    // Zero line.
    const int y0 = YToScreen(0);
    if (top < y0 && y0 < bottom) {
        p.setPen(Pen(kZeroColor, Qt::DotLine));
        p.drawLine(left, y0, right, y0);
    }
    if (Header.SignalType == stGarm)
        DrawGarm(p);
    else
        DrawCurves(p);
    // Markers go from the highest number down and the cursors come last, so where lines coincide
    // the main cursor stays on top.
    for (int i = kMarkerCount - 1; i >= 2; --i)
        DrawMarker(p, i);
    if (SecondCursorOn)
        DrawMarker(p, mkSecondCursor);
    DrawMarker(p, mkMainCursor);
    DrawPhaseDial(p);
    // Margins.
    FillArea(p, 0, 0, left + 1, H, kMarginColor);
    // No clipping is set, so these fills are what hides curve parts outside the plot. They overlap
    // its edge by a pixel, which is why the frame is drawn after them.
    FillArea(p, right - 1, 0, W, H, kMarginColor);
    FillArea(p, 0, 0, W, top + 1, kMarginColor);
    FillArea(p, 0, bottom - 1, W, H, kMarginColor);
    // Labels and the ends of the ranges.
    DrawXAxis(p, true);
    DrawYAxis(p, true);
    TextOut(p, 0, top - 6, FloatToTextRightZ(7, DisplayY(Scale.ViewYMax)), kLabelColor, kMarginColor);
    TextOut(p, 0, bottom - 10, FloatToTextRightZ(7, DisplayY(Scale.ViewYMin)), kLabelColor, kMarginColor);
    TextOut(p, left, bottom, FloatToTextLeft(7, Scale.ViewXMin), kLabelColor, kMarginColor);
    TextOut(p, right - 40, bottom, FloatToTextRight(7, Scale.ViewXMax), kLabelColor, kMarginColor);
    DrawReadouts(p);
    // Frame.
    p.setPen(Pen(Qt::black));
    const QPoint frame[5] = {{left, top}, {right - 1, top}, {right - 1, bottom}, {left, bottom}, {left, top}};
    p.drawPolyline(frame, 5);
    DataLevel->UnlockData();
}

void TFormChildAxs::DrawCurves(QPainter &p)
{
    const int n = Columns.Count;
    if (n < 1)
        return;
    std::vector<int> xs(n + 1, 0);
    // Index 0 stays unused because columns count from 1. INT_MIN marks a column without a sample;
    // the curve skips it and joins its neighbours with a straight line.
    for (int u = 1; u <= n; ++u)
        xs[u] = Columns.Rep[u] > 0 ? XToScreen(DataLevel->GetX(Columns.Rep[u])) : INT_MIN;
    if (MinMax && Decimated) {
        p.setPen(Pen(kMinMaxColor));
        for (int u = 2; u <= n; ++u) {
            if (xs[u - 1] == INT_MIN || xs[u] == INT_MIN)
                continue;
            // Each pair of columns gives a zigzag: up the range of the left one, across to the
            // minimum of the right one and up its range. Successive pairs share a column, so the
            // band has no gaps.
            const QPoint band[4] = {{xs[u - 1], YToScreen(Columns.Stats[u - 1].Min)},
                                    {xs[u - 1], YToScreen(Columns.Stats[u - 1].Max)},
                                    {xs[u], YToScreen(Columns.Stats[u].Min)},
                                    {xs[u], YToScreen(Columns.Stats[u].Max)}};
            p.drawPolyline(band, 4);
        }
    }
    auto polyline = [&](const QColor &color, auto value) {
        QPolygon line;
        line.reserve(n);
        for (int u = 1; u <= n; ++u)
            if (xs[u] != INT_MIN)
                line << QPoint(xs[u], YToScreen(value(u)));
        p.setPen(Pen(color));
        // A polyline of one point draws nothing, so a single sample is set as a dot.
        if (line.size() == 1)
            p.drawPoint(line[0]);
        else
            p.drawPolyline(line);
    };
    if (Avg && Decimated)
        polyline(kMeanColor, [this](int u) { return Columns.Stats[u].Mean; });
    // Without decimation the curve is drawn whatever Alone says. The mean and the min/max band
    // appear only when columns are decimated.
    if (Alone || !Decimated)
        polyline(kCurveColor, [this](int u) { return Columns.Stats[u].Rep; });
}

void TFormChildAxs::DrawGarm(QPainter &p)
{
    p.setPen(Pen(kCurveColor));
    p.setBrush(kCurveColor);
    const int y0 = YToScreen(0);
    for (int u = 1; u <= Columns.Count; ++u) {
        const int rep = Columns.Rep[u];
        if (Columns.First[u] < 1 || rep < 1)
            continue;
        const double x = DataLevel->GetX(rep);
        if (ShowPower) {
            const double a = DisplayValue(rep);
            // The amplitude is the divisor of the width below, so a zero has to be skipped.
            if (a == 0)
                continue;
            // The width grows with the extra value and shrinks with the amplitude: an extra value
            // of 2 at an amplitude of 1.4142 gives a width of 2 on the X axis.
            const double w = DataLevel->GetExtra(rep) * 1.4142 / a;
            QPolygon shape;
            // The nine points run from half a width left of the harmonic to half a width right of
            // it; j = 4 falls on its X with the full amplitude.
            for (int j = 0; j <= 8; ++j)
                shape << QPoint(XToScreen(x - (0.5 - j / 8.0) * w), YToScreen(a * kPowerProfile[j]));
            if (FillPower) {
                p.drawPolygon(shape);
            } else {
                shape.prepend(QPoint(XToScreen(x - 0.5 * w), y0));
                p.drawPolyline(shape);
            }
        } else {
            const int sx = XToScreen(x), sy = YToScreen(Columns.Stats[u].Rep);
            // Three lines side by side make a bar 3 pixels wide, centred on the harmonic.
            for (int dx : {0, -1, 1})
                p.drawLine(sx + dx, y0, sx + dx, sy);
        }
    }
    p.setBrush(Qt::NoBrush);
}

void TFormChildAxs::DrawMarker(QPainter &p, int i)
{
    const TChildMarker &m = Markers[i];
    // Markers numbered 2 and up need ShowGarm as well as their own Shown flag.
    if ((i > 1 && !ShowGarm) || !m.Shown)
        return;
    p.setPen(Pen(MarkerColor(m.Color)));
    p.drawLine(m.ScreenX, Scale.PlotTop, m.ScreenX, Scale.PlotBottom);
    if (i == mkMainCursor)
        p.drawLine(Scale.PlotLeft, m.ScreenY, Scale.PlotRight, m.ScreenY);
}

void TFormChildAxs::DrawPhaseDial(QPainter &p)
{
    if (!ShowFaza || !IsSpectrumKind(Header.SignalType))
        return;
    QWidget *outer = parentWidget() && parentWidget()->inherits("QMdiSubWindow") ? parentWidget() : this;
    if (outer->width() <= 105 || outer->height() <= 105)
        return;
    // The dial takes the upper corner away from the main cursor, so that the cursor line does not
    // cross it. In a plot from 46 to 446, a cursor at 300 lies right of the middle at 246 and puts
    // the centre at 76.
    const int cx = Markers[mkMainCursor].ScreenX > (Scale.PlotLeft + Scale.PlotRight) / 2 ? Scale.PlotLeft + 30 : Scale.PlotRight - 30;
    const int cy = Scale.PlotTop + 30;
    p.setPen(Pen(Qt::black));
    p.setBrush(QColor(192, 192, 192));
    p.drawEllipse(QPoint(cx, cy), 20, 20);
    p.setBrush(Qt::NoBrush);
    for (int k = 0; k < 8; ++k) {
        // Angles start at the top and run clockwise: sine moves x to the right, and cosine is
        // subtracted because y grows downwards. A phase of 90 degrees therefore points right.
        const double a = k * M_PI / 4;
        p.drawLine(cx + int(std::lround(std::sin(a) * 19)), cy - int(std::lround(std::cos(a) * 19)),
                   cx + int(std::lround(std::sin(a) * 15)), cy - int(std::lround(std::cos(a) * 15)));
    }
    const double phase = DataLevel->GetPhase(Markers[mkMainCursor].Index);
    TextOut(p, cx - 14, cy, PadCenter(QString::number(std::lround(phase)), 5), QColor(0, 0, 255), QColor(190, 190, 190));
    p.setPen(Pen(Qt::red));
    p.drawLine(cx, cy, cx + int(std::lround(std::sin(phase * M_PI / 180) * 19)), cy - int(std::lround(std::cos(phase * M_PI / 180) * 19)));
}

void TFormChildAxs::DrawXAxis(QPainter &p, bool labels)
{
    double first = 0, step = 0;
    // About one line per 50 pixels is asked for: a plot 400 pixels wide requests 8.
    CalcAxisStep(int(std::lround(Scale.PlotWidth() / 50.0)), Scale.ViewXMin, Scale.ViewXMax, first, step);
    // A step of zero would keep the loop below from ending. Written this way round, the test
    // refuses NaN too.
    if (!(step > 0))
        return;
    int edge = Scale.PlotLeft + 40;
    for (double t = first; t < Scale.ViewXMax; t += step) {
        const int sx = XToScreen(t);
        if (!labels) {
            p.drawLine(sx, Scale.PlotTop, sx, Scale.PlotBottom);
            continue;
        }
        // Labels keep clear of the range ends written at both sides. Each one moves the edge to 19
        // pixels past its tick, so the next labelled tick must lie more than 35 pixels further on;
        // ticks in between get no label.
        if (Scale.PlotLeft + 40 < sx && sx < Scale.PlotRight - 60 && edge < sx - 16) {
            TextOut(p, sx - 16, Scale.PlotBottom + 1, FloatToTextCenter(7, t), kLabelColor, kMarginColor);
            edge = sx + 19;
        }
    }
}

void TFormChildAxs::DrawYAxis(QPainter &p, bool labels)
{
    double first = 0, step = 0;
    const int n = int(std::lround(Scale.PlotHeight() / 25.0));
    // On a logarithmic scale the steps are even in decibels, so the grid lines fall on round
    // decibel values rather than round amplitudes.
    if (Scale.LogY)
        CalcAxisStep(n, ToDecibel(Scale.ViewYMin), ToDecibel(Scale.ViewYMax), first, step);
    else
        CalcAxisStep(n, Scale.ViewYMin, Scale.ViewYMax, first, step);
    if (!(step > 0))
        return;
    int previous = INT_MAX;
    for (double t = first;; t += step) {
        // Turns the decibel tick back into a plain value, with 120 dB standing for 1: a tick at
        // 100 dB gives 0.1.
        const double value = Scale.LogY ? std::pow(10.0, (t - 120) / 20) : t;
        if (!(value < Scale.ViewYMax))
            break;
        const int sy = YToScreen(value);
        if (!labels) {
            p.drawLine(Scale.PlotLeft, sy, Scale.PlotRight, sy);
            continue;
        }
        // Values rise, so sy falls from tick to tick. A label needs 16 pixels to the one below it
        // and to the plot's ends, where the range limits are written; INT_MAX lets the first one
        // through.
        if (Scale.PlotTop + 16 < sy && sy < Scale.PlotBottom - 16 && sy + 16 <= previous) {
            TextOut(p, 0, sy - 6, FloatToTextRightZ(7, DisplayY(value)), kLabelColor, kMarginColor);
            previous = sy;
        }
    }
}

QString TFormChildAxs::BandText()
{
    // The units choose which setting names the band value. Settings other than 0 and 2 take the
    // text 9152, and units not listed return an empty string, which callers treat as no readout.
    int mode = 1;
    switch (Header.Units) {
    case euDisplacement: mode = MainSettings.SpectrViewModeS; break;
    case euVelocity: mode = MainSettings.SpectrViewMode; break;
    case euAcceleration: mode = MainSettings.SpectrViewModeA; break;
    default: return QString();
    }
    const QString label = LoadResText(mode == 0 ? 9151 : mode == 2 ? 9153 : 9152);
    return LoadResText(kTextPower) + u'(' + label + QStringLiteral(")=") + TrimBlanks(FloatToTextRight(7, BandRss() * AmplFactor)) +
           u' ' + DataLevel->GetYUnits();
}

void TFormChildAxs::DrawReadouts(QPainter &p)
{
    const int y = Scale.PlotBottom + 12;
    const QString xu = DataLevel->GetXUnits();
    // The unit changes to dB only when the scale is logarithmic and the signal's units allow
    // decibels, matching the values that DisplayY returns.
    const QString yu = (Scale.LogY && IsDecibelUnits()) ? QStringLiteral("dB") : DataLevel->GetYUnits();
    const TChildMarker &main = Markers[mkMainCursor];
    const TChildMarker &second = Markers[mkSecondCursor];
    const QColor mainColor = MarkerColor(main.Color);
    TextOut(p, 2, y, QStringLiteral("X=") + TrimBlanks(FloatToTextRightZ(7, main.X) + u' ' + xu), mainColor, kMarginColor);
    TextOut(p, 90, y, QStringLiteral("Y=") + TrimBlanks(FloatToTextRightZ(7, DisplayY(main.Y))) + u' ' + yu, mainColor, kMarginColor);
    if (!SecondCursorOn || !second.Shown)
        return;
    const QColor secondColor = MarkerColor(second.Color);
    TextOut(p, 200, y, QStringLiteral("X2=") + TrimBlanks(FloatToTextRightZ(7, second.X) + u' ' + xu), secondColor, kMarginColor);
    TextOut(p, 298, y, QStringLiteral("Y2=") + TrimBlanks(FloatToTextRightZ(7, DisplayY(second.Y))) + u' ' + yu, secondColor, kMarginColor);
    // The X distance is shown without a sign: cursors at 10 and 25 read 15 in either order. The Y
    // difference below keeps its sign, so 2 against 5 reads -3.
    TextOut(p, 408, y, QStringLiteral("X-X2=") + TrimBlanks(FloatToTextRight(7, std::fabs(main.X - second.X)) + u' ' + xu), kDiffColor, kMarginColor);
    QString tail;
    if (IsSpectrumKind(Header.SignalType))
        tail = BandText();
    else if (IsTimeKind(Header.SignalType))
        tail = QStringLiteral("Y-Y2=") + FloatToTextRightZ(7, main.Y - second.Y) + u' ' + DataLevel->GetYUnits();
    if (!tail.isEmpty())
        TextOut(p, 520, y, tail, kDiffColor, kMarginColor);
}
