// The animation clock's work beside a plain reference written apart from ours, each checked
// against the other before and after the timing:
//  - one step of the longitudinal animation with 14 points at the window's panel size (the 14
//    values at the new time, the natural cubic spline through them at every column, the
//    envelope's highest and lowest value per column) beside a plain loop: the same table lookups,
//    a natural spline by its second derivatives (the tridiagonal system of the fixed nodes
//    factored once, each step's right-hand side solved, each piece's cubic evaluated by Horner
//    along the columns) and the envelope's max / min;
//  - one step of the two-dimensional animation (4 slots, the trail ring of 50 positions) beside
//    a plain ring of the same positions;
//  - one frame as the window draws it: the step, then the window's own drawing (envelope,
//    spline curve, squares, labels into an off-screen image over the kept grid, then onto the
//    panel's image) beside the reference's step and a bare QPainter frame of the same primitives
//    from the reference's values (two envelope polylines, the curve's polyline, 14 squares, 14
//    filled label boxes with their texts) over the same grid image onto an image of the same
//    size. It prints ours / reference and the paint time over the timer intervals the speed
//    slider gives (1 ms at full speed, 491 ms at the slowest).
// The signals are tables read through the derived signal's point lookup on our side and directly
// by the reference.
#include "Paired.h"
#include "modules/AnimModels.h"
#include "modules/ui/AnimForms.h"
#include "modules/anim/FakeSignal.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>

namespace {

constexpr int kPoints = 4096;
constexpr double kDx = 1.0 / 12800, kM = 1.05;
const double kEndTime = (kPoints - 1) * kDx;

using TTable = std::vector<double>;

// The sample at time t of a table of kPoints samples from 0 by kDx: the nearest point, clamped.
inline double At(const TTable &tab, double t)
{
    const long i = std::clamp(std::lround(t / kDx), 0L, long(kPoints - 1));
    return tab[std::size_t(i)];
}

// The longitudinal step, plainly.
struct TRefLong {
    const std::vector<TTable> *tables = nullptr;
    int nodes = 0;
    std::vector<double> x;                    // node abscissae (pixels)
    std::vector<double> h, diag, upper, low;  // the factored tridiagonal system of the inner nodes
    int x0 = 0, columns = 0;                  // column c (1-based) lies at x0 + c − 1
    std::vector<int> piece;                   // the piece each column falls in
    double t = 0;
    int frame = 0;
    std::vector<double> y, m, curve, up, down;
    std::vector<double> ca, cb, cc, cd;

    void Start(const std::vector<TTable> &tabs, int left, int width)
    {
        tables = &tabs;
        nodes = int(tabs.size());
        x.resize(std::size_t(nodes));
        for (int k = 0; k < nodes; ++k)
            x[std::size_t(k)] = left + 50 + std::nearbyint(double(width - 100) / (nodes - 1) * k);
        x0 = int(x[0]);
        columns = int(x[std::size_t(nodes - 1)]) - x0 + 1;
        h.resize(std::size_t(nodes - 1));
        for (int i = 0; i + 1 < nodes; ++i)
            h[std::size_t(i)] = x[std::size_t(i + 1)] - x[std::size_t(i)];
        // Inner unknowns M_1..M_{n-2}: h[i-1] M[i-1] + 2 (h[i-1] + h[i]) M[i] + h[i] M[i+1] = r[i],
        // M_0 = M_{n-1} = 0. Forward elimination factors kept: low[i] = h[i-1] / diag[i-1].
        const int inner = nodes - 2;
        diag.assign(std::size_t(std::max(inner, 0)), 0);
        upper.assign(std::size_t(std::max(inner, 0)), 0);
        low.assign(std::size_t(std::max(inner, 0)), 0);
        for (int j = 0; j < inner; ++j) {
            const int i = j + 1;
            double d = 2 * (h[std::size_t(i - 1)] + h[std::size_t(i)]);
            if (j > 0) {
                low[std::size_t(j)] = h[std::size_t(i - 1)] / diag[std::size_t(j - 1)];
                d -= low[std::size_t(j)] * upper[std::size_t(j - 1)];
            }
            diag[std::size_t(j)] = d;
            upper[std::size_t(j)] = h[std::size_t(i)];
        }
        piece.resize(std::size_t(columns) + 1);
        int p = 0;
        for (int c = 1; c <= columns; ++c) {
            const double at = x0 + c - 1;
            while (p + 2 < nodes && at > x[std::size_t(p + 1)])
                ++p;
            piece[std::size_t(c)] = p;
        }
        y.assign(std::size_t(nodes), 0);
        m.assign(std::size_t(nodes), 0);
        ca.assign(std::size_t(nodes), 0);
        cb = cc = cd = ca;
        curve.assign(std::size_t(columns) + 1, 0);
        up.assign(std::size_t(columns) + 1, -1.0);
        down.assign(std::size_t(columns) + 1, 1.0);
        t = 0;
        frame = 0;
    }

    void Step()
    {
        t += kDx;
        ++frame;
        if (t > kEndTime)
            t = 0;
        if (frame > kPoints) {
            frame = 1;
            t = 0;
        }
        for (int k = 0; k < nodes; ++k)
            y[std::size_t(k)] = At((*tables)[std::size_t(k)], t) / kM;
        const int inner = nodes - 2;
        // Right-hand side, forward sweep, back substitution.
        for (int j = 0; j < inner; ++j) {
            const int i = j + 1;
            double r = 6 * ((y[std::size_t(i + 1)] - y[std::size_t(i)]) / h[std::size_t(i)] - (y[std::size_t(i)] - y[std::size_t(i - 1)]) / h[std::size_t(i - 1)]);
            if (j > 0)
                r -= low[std::size_t(j)] * m[std::size_t(i - 1)];
            m[std::size_t(i)] = r;
        }
        for (int j = inner - 1; j >= 0; --j) {
            const int i = j + 1;
            double r = m[std::size_t(i)];
            if (j + 1 < inner)
                r -= upper[std::size_t(j)] * m[std::size_t(i + 1)];
            m[std::size_t(i)] = r / diag[std::size_t(j)];
        }
        m[0] = m[std::size_t(nodes - 1)] = 0;
        for (int i = 0; i + 1 < nodes; ++i) {
            const double hi = h[std::size_t(i)];
            ca[std::size_t(i)] = y[std::size_t(i)];
            cb[std::size_t(i)] = (y[std::size_t(i + 1)] - y[std::size_t(i)]) / hi - hi * (2 * m[std::size_t(i)] + m[std::size_t(i + 1)]) / 6;
            cc[std::size_t(i)] = m[std::size_t(i)] / 2;
            cd[std::size_t(i)] = (m[std::size_t(i + 1)] - m[std::size_t(i)]) / (6 * hi);
        }
        for (int c = 1; c <= columns; ++c) {
            const std::size_t p = std::size_t(piece[std::size_t(c)]);
            const double s = double(x0 + c - 1) - x[p];
            const double v = ca[p] + s * (cb[p] + s * (cc[p] + s * cd[p]));
            curve[std::size_t(c)] = v;
            if (v > up[std::size_t(c)])
                up[std::size_t(c)] = v;
            if (v < down[std::size_t(c)])
                down[std::size_t(c)] = v;
        }
    }
};

// The two-dimensional step, plainly: a ring of the last `length` positions of four slots.
struct TRefTrail {
    const std::vector<TTable> *tables = nullptr;
    int length = 50, index = 0, filled = 0, oldest = 0, wrap = 0;
    double t = 0;
    double rows[4][201] = {};

    void Step()
    {
        index = index == length ? 1 : index + 1;
        if (index > filled)
            filled = index;
        if (wrap == index)
            wrap = 0;
        if (filled == length)
            oldest = index == length ? 1 : index + 1;
        t += kDx;
        if (t > kEndTime) {
            t = 0;
            wrap = index;
        }
        for (int s = 0; s < 4; ++s)
            rows[s][index] = At((*tables)[std::size_t(s)], t) / kM;
    }
};

[[noreturn]] void Differ(const char *what, int step, int at, double ours, double ref)
{
    std::fprintf(stderr, "ours and the reference differ: %s, step %d, at %d: %.17g and %.17g\n", what, step, at, ours, ref);
    std::exit(1);
}

// Ours' longitudinal state against the reference's (the curve and envelope to rounding).
void CheckLong(const TLongAnimation &anim, const TRefLong &ref, int step)
{
    constexpr double kTol = 1e-12;
    if (anim.Slots.T != ref.t || anim.Slots.Frame != ref.frame)
        Differ("time (frame)", step, anim.Slots.Frame, anim.Slots.T, ref.t);
    for (int k = 1; k <= kLongSlots; ++k)
        if (anim.Values[std::size_t(k)] != ref.y[std::size_t(k - 1)])
            Differ("slot value", step, k, anim.Values[std::size_t(k)], ref.y[std::size_t(k - 1)]);
    if (anim.Layout.FirstCol != 1 || anim.Layout.LastCol != ref.columns || int(anim.Curve.size()) != ref.columns + 1)
        Differ("columns", step, anim.Layout.FirstCol, anim.Layout.LastCol, ref.columns);
    for (int k = 1; k <= kLongSlots; ++k)
        if (anim.Layout.X[std::size_t(k)] != int(ref.x[std::size_t(k - 1)]))
            Differ("slot position", step, k, anim.Layout.X[std::size_t(k)], ref.x[std::size_t(k - 1)]);
    for (int c = 1; c <= ref.columns; ++c) {
        if (std::fabs(anim.Curve[std::size_t(c)] - ref.curve[std::size_t(c)]) > kTol)
            Differ("curve", step, c, anim.Curve[std::size_t(c)], ref.curve[std::size_t(c)]);
        if (std::fabs(anim.Envelope->UpperAt(c) - ref.up[std::size_t(c)]) > kTol)
            Differ("envelope upper", step, c, anim.Envelope->UpperAt(c), ref.up[std::size_t(c)]);
        if (std::fabs(anim.Envelope->LowerAt(c) - ref.down[std::size_t(c)]) > kTol)
            Differ("envelope lower", step, c, anim.Envelope->LowerAt(c), ref.down[std::size_t(c)]);
    }
}

void CheckTrail(const TAnim2D &anim, const TRefTrail &ref, int step)
{
    const TTrailRing &r = anim.Trail;
    if (r.Index() != ref.index || r.Filled() != ref.filled || r.Oldest() != ref.oldest || r.Wrap() != ref.wrap)
        Differ("ring indices (index, then filled)", step, r.Index() * 1000 + ref.index, r.Filled(), ref.filled);
    if (r.Oldest() != ref.oldest || r.Wrap() != ref.wrap)
        Differ("ring oldest (wrap)", step, r.Wrap() * 1000 + ref.wrap, r.Oldest(), ref.oldest);
    if (anim.Slots.T != ref.t)
        Differ("time", step, 0, anim.Slots.T, ref.t);
    for (int s = 0; s < 4; ++s)
        for (int e = 1; e <= ref.length; ++e)
            if (r.At(s, e) != ref.rows[s][e])
                Differ("trail entry", step, s * 1000 + e, r.At(s, e), ref.rows[s][e]);
}

}  // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    // The panel of the window at its start size (900 × 640 window).
    const QSize size(878, 330);
    const int left = 1, width = size.width() - 2;
    std::vector<TTable> tables(kLongSlots, TTable(kPoints));
    for (int k = 0; k < kLongSlots; ++k)
        for (int i = 0; i < kPoints; ++i)
            tables[std::size_t(k)][std::size_t(i)] = std::sin(2 * std::numbers::pi * 24.75 * i / 12800.0 + 0.4 * k);

    TLongAnimation anim;
    std::vector<std::unique_ptr<TFakeSignal>> signals_;
    for (int k = 0; k < kLongSlots; ++k) {
        const TTable *tab = &tables[std::size_t(k)];
        signals_.push_back(TFakeSignal::Time(kPoints, kDx, [tab](int i) { return (*tab)[std::size_t(i - 1)]; }, 1));
        anim.Slots.Slots[std::size_t(k)] = TAnimSlot{k + 1, nullptr, signals_.back().get(), 0};
        anim.Marked[std::size_t(k + 1)] = true;
    }
    anim.Slots.P = kPoints;
    anim.Slots.Dx = kDx;
    anim.Slots.EndTime = kEndTime;
    anim.Slots.M = kM;
    anim.Complete(left, width);
    TRefLong ref;
    ref.Start(tables, left, width);
    // Past a wrap of the clock, each step compared.
    for (int s = 1; s <= kPoints + 300; ++s) {
        anim.Step(left, width);
        ref.Step();
        CheckLong(anim, ref, s);
    }

    TAnim2D anim2;
    for (int s = 0; s < 4; ++s)
        anim2.Slots.Slots[std::size_t(s)] = TAnimSlot{s + 1, nullptr, signals_[std::size_t(s)].get(), 0};
    anim2.Slots.P = kPoints;
    anim2.Slots.Dx = kDx;
    anim2.Slots.EndTime = kEndTime;
    anim2.Slots.M = kM;
    anim2.Slots.Prepared = true;
    anim2.Clear();
    TRefTrail trail;
    trail.tables = &tables;
    trail.length = anim2.Trail.Length();
    for (int s = 1; s <= kPoints + 300; ++s) {
        anim2.Step();
        trail.Step();
        CheckTrail(anim2, trail, s);
    }
    std::printf("ours and the reference: %d longitudinal steps (14 values, %d curve columns, the envelope within 1e-12), "
                "%d two-dimensional steps (the ring of %d equal), each compared\n",
                kPoints + 300, ref.columns, kPoints + 300, trail.length);

    bench::PrintHeader();
    // Twice the plain loop's time: the room a step through the program's own data structures
    // should need over the same arithmetic written plainly.
    constexpr double kGoal = 2.0;
    constexpr int kSteps = 100;
    {
        bench::TPair pair;
        pair.work = "longitudinal step, 14 points, 777 columns";
        pair.ours = [&] {
            for (int s = 0; s < kSteps; ++s)
                anim.Step(left, width);
        };
        pair.reference = [&] {
            for (int s = 0; s < kSteps; ++s)
                ref.Step();
        };
        pair.goal = kGoal;
        pair.rounds = 31;
        pair.repeat = 5;
        bench::RunPair(pair);
        CheckLong(anim, ref, -1);
    }
    {
        bench::TPair pair;
        pair.work = "two-dimensional step, 4 slots, ring of 50";
        pair.ours = [&] {
            for (int s = 0; s < 10 * kSteps; ++s)
                anim2.Step();
        };
        pair.reference = [&] {
            for (int s = 0; s < 10 * kSteps; ++s)
                trail.Step();
        };
        pair.goal = kGoal;
        pair.rounds = 31;
        pair.repeat = 5;
        bench::RunPair(pair);
        CheckTrail(anim2, trail, -1);
    }

    TLongFrame frame;
    frame.Scale = size.height() / 2.0;
    frame.Units = QString::fromUtf8("мм/с");

    QImage panel(size, QImage::Format_RGB32);
    QImage off(size, QImage::Format_RGB32);
    QImage refImage(size, QImage::Format_RGB32);
    QImage refPanel(size, QImage::Format_RGB32);
    // The window keeps the grid as an image while the layout holds.
    QImage background(size, QImage::Format_RGB32);
    background.fill(Qt::white);
    {
        QPainter bp(&background);
        PaintLongBackground(bp, size, left, 1, anim);
    }
    auto ours = [&] {
        anim.Step(left, width);
        // As the panel paints: into its off-screen image over the kept grid, then onto the panel.
        {
            QPainter p(&off);
            p.drawImage(0, 0, background);
            PaintLongFrame(p, size, left, 1, anim, frame, false);
        }
        QPainter(&panel).drawImage(0, 0, off);
    };
    const QFont font = AnimLabelFont();
    const QFontMetrics metrics(font);
    const int cy = 1 + (size.height() - 2) / 2;
    auto row = [&](double v) { return int(std::nearbyint(cy - v * frame.Scale)); };
    QPolygon poly(ref.columns);
    auto polyline = [&](QPainter &p, const std::vector<double> &v) {
        for (int c = 1; c <= ref.columns; ++c)
            poly.setPoint(c - 1, ref.x0 + c - 1, row(v[std::size_t(c)]));
        p.drawPolyline(poly);
    };
    auto reference = [&] {
        ref.Step();
        {
            QPainter p(&refImage);
            p.drawImage(0, 0, background);
            p.setPen(QColor(0, 0, 128));
            polyline(p, ref.up);
            polyline(p, ref.down);
            p.setPen(QColor(0, 0, 255));
            polyline(p, ref.curve);
            p.setBrush(Qt::white);
            for (int k = 0; k < kLongSlots; ++k) {
                const int x = int(ref.x[std::size_t(k)]), y = row(ref.y[std::size_t(k)]);
                p.drawRect(QRect(QPoint(x - 3, y - 3), QPoint(x + 3, y + 3)));
            }
            p.setFont(font);
            p.setPen(QColor(200, 0, 10));
            for (int k = 0; k < kLongSlots; ++k) {
                char text[32];
                std::snprintf(text, sizeof text, "%7.3f", ref.y[std::size_t(k)] * kM);
                const QString label = QString::fromLatin1(text).trimmed() + u' ' + frame.Units;
                const QRect r(int(ref.x[std::size_t(k)]) - 24, 17 + (k % 2) * metrics.height(), metrics.horizontalAdvance(label) + 1, metrics.height());
                p.fillRect(r, Qt::white);
                p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, label);
            }
        }
        QPainter(&refPanel).drawImage(0, 0, refImage);
    };
    {
        bench::TPair pair;
        pair.work = "longitudinal frame, 14 points, 878x330";
        pair.ours = ours;
        pair.reference = reference;
        pair.goal = kGoal;
        pair.rounds = 31;
        pair.repeat = 20;
        bench::RunPair(pair);
        CheckLong(anim, ref, -2);
    }
    std::vector<double> times;
    for (int r = 0; r < 51; ++r)
        times.push_back(bench::TimeOnce(ours, {}, 10));
    const double med = bench::Median(times), worst = *std::max_element(times.begin(), times.end());
    std::printf("frame paint: median %.3f ms, worst round %.3f ms; over the 1 ms interval of full speed: %.2f (median), "
                "over the 491 ms of the slowest: %.4f\n",
                med * 1e3, worst * 1e3, med / 0.001, med / 0.491);
    // The fake signals go before the slots that hold them.
    for (TAnimSlot &s : anim.Slots.Slots)
        s.Derived = nullptr;
    for (TAnimSlot &s : anim2.Slots.Slots)
        s.Derived = nullptr;
    return 0;
}
