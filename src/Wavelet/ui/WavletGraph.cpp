/*
 * Draws the plot of a section window into an off-screen image and copies that image to the screen
 * when the widget repaints. SetAxes fixes the ranges and the margins its labels need, SetData then
 * supplies the curve and redraws, so the axes come first. Scales derives the pixel factors from
 * size, margins, ranges and point count, and must follow a change to these before Redraw uses
 * them. A left click or drag goes through MouseAt, which moves the cursor, redraws and then calls
 * the owner. Points count from 1 throughout.
 */
#include "Wavelet/ui/WavletGraph.h"

#include "Wavelet/WavletView.h"
#include "core/Helpers.h"
#include "core/ResText.h"
#include "signal/NumUtils.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace {

QString Number(long double v, int decimals)
{
    // Values that would round to zero become plain zero, so no minus sign is left: with two
    // decimals -0.004 prints as 0.00, not -0.00.
    if (std::fabs(v) < 0.5L * std::pow(10.0L, -decimals))
        v = 0;
    return QString::number(double(v), 'f', decimals);
}

QFont GraphFont()
{
    QFont f(QStringLiteral("Courier New Cyr"));
    f.setStyleHint(QFont::Monospace);
    f.setPointSize(8);
    return f;
}

}  // namespace

TGraphImage::TGraphImage(QWidget *parent) : QWidget(parent)
{
    setMinimumSize(120, 80);
    SetAxes(QString(), QString(), 0, 1, 0, 1);
    Redraw();
}

void TGraphImage::SetMargins(int left, int top, int bottom, int right)
{
    // Only stores the margins. SetAxes overwrites all but the right one, so the others last only
    // until its next call.
    left_ = left, top_ = top, bottom_ = bottom, right_ = right;
}

void TGraphImage::Scales()
{
    const int W = width(), H = height();
    // Ticks use one pixel more than the curve: 420 wide with margins 25 and 10 gives 386 against
    // 385 pixels. An empty range gives 0 instead of a division by zero.
    xTickScale_ = xMax_ > xMin_ ? (W - left_ - right_ + 1) / (xMax_ - xMin_) : 0;
    yTickScale_ = yMax_ > yMin_ ? (H - top_ - bottom_ + 1) / (yMax_ - yMin_) : 0;
    pointScale_ = count_ > 1 ? double(W - left_ - right_) / (count_ - 1) : 0;
    yPlotScale_ = yMax_ > yMin_ ? (H - top_ - bottom_) / (yMax_ - yMin_) : 0;
}

void TGraphImage::SetAxes(const QString &xUnits, const QString &yUnits, double xMin, double xMax, double yMin, double yMax)
{
    xMin_ = xMin, xMax_ = xMax, yMin_ = yMin, yMax_ = yMax;
    xUnits_ = xUnits, yUnits_ = yUnits;
    // The cursor returns to the first point, so SetCursor has to come after this call. Nothing is
    // redrawn here.
    cursor_ = 1;
    const QFontMetrics fm(GraphFont());
    // Redraw picks decimals for the y labels by the same test, so they fit the margin measured
    // here: a maximum of 5 gives "5", 4 gives "4.00".
    const QString top = Number(yMax, yMax / yDivisions_ >= 1 ? 0 : 2);
    left_ = fm.horizontalAdvance(top) + 4;
    top_ = fm.height() + 2;
    bottom_ = fm.height() + 2;
    Scales();
}

void TGraphImage::SetData(std::function<long double(int)> data, int count)
{
    // The callback is kept and called again on each redraw and read-out, so whatever it reads must
    // outlive its use here.
    data_ = std::move(data);
    count_ = count;
    Scales();
    Redraw();
}

void TGraphImage::Redraw()
{
    const int W = std::max(1, width()), H = std::max(1, height());
    image_ = QImage(W, H, QImage::Format_RGB32);
    image_.fill(QColor(0xC0, 0xC0, 0xC0));
    QPainter p(&image_);
    p.setFont(GraphFont());
    const QFontMetrics fm(p.font());
    // Tick positions are collected while the labels are drawn; the grid waits until the white plot
    // area is filled, which would otherwise cover it.
    std::vector<int> ys, xs;
    if (yMax_ > yMin_) {
        long double s = 0, d = 0;
        CalcAxisScale(s, d, yDivisions_, yMax_, yMin_);
        const int dec = yMax_ / 5 >= 1 ? 0 : 2;
        for (int i = 0; d > 0 && i < 200; ++i) {
            const int y = (H - bottom_) - RoundEven((s + i * d - yMin_) * yTickScale_);
            if (y <= top_)
                break;
            ys.push_back(y);
            const QString t = Number(s + i * d, dec);
            p.setPen(Qt::blue);
            p.drawText(left_ - fm.horizontalAdvance(t) - 1, y - fm.height() / 2 + fm.ascent(), t);
        }
    }
    if (xMax_ > xMin_) {
        // About one division per 60 pixels: 385 pixels give 6, and a narrow plot still gets 1.
        const int m = std::max(1, (W - left_ - right_) / 60);
        long double s = 0, d = 0;
        CalcAxisScale(s, d, m, xMax_, xMin_);
        const int dec = xMax_ / m >= 1 ? 0 : 2;
        for (int i = 0; d > 0 && i < 1000; ++i) {
            const int x = left_ + RoundEven((s + i * d - xMin_) * xTickScale_);
            const QString t = Number(s + i * d, dec);
            // A label that would run past the right edge is dropped, but its tick still goes to
            // the grid list.
            if (x + fm.horizontalAdvance(t) / 2 <= W - right_) {
                p.setPen(Qt::blue);
                p.drawText(x - fm.horizontalAdvance(t) / 2, H - bottom_ + 1 + fm.ascent(), t);
            }
            xs.push_back(x);
            if (!(x < W - right_))
                break;
        }
    }
    p.setPen(Qt::black);
    p.setBrush(Qt::white);
    p.drawRect(QRect(QPoint(left_ - 1, top_ - 1), QPoint(W - right_ + 1, H - bottom_ + 1)));
    QPen dotted(QColor(0xC0, 0xC0, 0xC0));
    dotted.setStyle(Qt::DotLine);
    p.setPen(dotted);
    for (std::size_t i = 0; i < ys.size(); ++i)
        if (i == 0 || ys[i] > top_)
            p.drawLine(left_ + 1, ys[i], W - right_ - 1, ys[i]);
    for (std::size_t i = 0; i < xs.size(); ++i)
        if (i == 0 || xs[i] < W - right_)
            p.drawLine(xs[i], top_ + 1, xs[i], H - bottom_ - 1);
    if (data_ && count_ >= 1) {
        auto yOf = [&](int i) { return (H - bottom_) - RoundEven((data_(i) - yMin_) * yPlotScale_); };
        QPolygon poly;
        for (int i = 1; i <= count_; ++i)
            poly << QPoint(left_ + RoundEven((i - 1) * pointScale_), yOf(i));
        p.setPen(Qt::black);
        p.drawPolyline(poly);
        const int x = left_ + RoundEven((cursor_ - 1) * pointScale_);
        p.setPen(Qt::red);
        p.drawLine(x, top_ + 1, x, H - bottom_ - 1);
        p.setPen(Qt::blue);
        p.drawText(left_ + 5, fm.ascent(), ReadOut());
    }
    p.end();
    update();
}

QString TGraphImage::ReadOut() const
{
    if (!data_ || count_ < 1)
        return {};
    const double x = count_ > 1 ? xMin_ + (cursor_ - 1) * (xMax_ - xMin_) / (count_ - 1) : xMin_;
    return QStringLiteral("X=") + Number(x, 2) + QLatin1Char(' ') + xUnits_ + QStringLiteral(", Y=") +
           Number(data_(std::clamp(cursor_, 1, count_)), 2) + QLatin1Char(' ') + yUnits_;
}

bool TGraphImage::MouseAt(int x, int y)
{
    const int W = width(), H = height();
    if (!OnCursorCX || x < left_ || x > W - right_ || y < top_ || y > H - bottom_ || !(pointScale_ > 0))
        return false;
    // Picks the nearest point: at 96.25 pixels per point and left margin 25, x = 120 gives 95 /
    // 96.25, rounded to 1, hence point 2.
    cursor_ = std::clamp(RoundEven((x - left_) / (long double)pointScale_) + 1, 1, std::max(1, count_));
    Redraw();
    OnCursorCX(cursor_);
    return true;
}

void TGraphImage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.drawImage(0, 0, image_);
}

void TGraphImage::resizeEvent(QResizeEvent *)
{
    Scales();
    Redraw();
}

void TGraphImage::mousePressEvent(QMouseEvent *e)
{
    if (e->buttons() & Qt::LeftButton)
        MouseAt(int(e->position().x()), int(e->position().y()));
}

void TGraphImage::mouseMoveEvent(QMouseEvent *e)
{
    // During a move Qt reports held buttons only in buttons(), so this test makes dragging work.
    if (e->buttons() & Qt::LeftButton)
        MouseAt(int(e->position().x()), int(e->position().y()));
}

TSectionDlg::TSectionDlg(QWidget *owner, int caption) : QDialog(owner, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    setWindowTitle(LoadResText(caption));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    Image = new TGraphImage(this);
    v->addWidget(Image);
    resize(420, 240);
}
