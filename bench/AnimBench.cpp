// One frame of the longitudinal animation with 14 points at the window's panel size, painted by
// the window's own drawing (grid, envelope, spline curve, squares, labels into an off-screen
// image and onto the panel's image) beside a bare QPainter frame of the same primitives (the
// frame, one polyline of the same columns, 14 squares, 14 texts) into an image of the same
// size (both over the kept grid image). It prints ours / reference and the paint time over the timer intervals the speed slider
// gives (1 ms at full speed, 491 ms at the slowest).
#include "Paired.h"
#include "modules/AnimModels.h"
#include "modules/ui/AnimForms.h"
#include "modules/anim/FakeSignal.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <numbers>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    // The panel of the window at its start size (900 × 640 window).
    const QSize size(878, 330);
    TLongAnimation anim;
    std::vector<std::unique_ptr<TFakeSignal>> signals_;
    for (int k = 0; k < kLongSlots; ++k) {
        signals_.push_back(TFakeSignal::Time(4096, 1.0 / 12800, [k](int i) { return std::sin(2 * std::numbers::pi * 24.75 * (i - 1) / 12800.0 + 0.4 * k); }, 1));
        anim.Slots.Slots[std::size_t(k)] = TAnimSlot{k + 1, nullptr, signals_.back().get(), 0};
        anim.Marked[std::size_t(k + 1)] = true;
    }
    anim.Slots.P = 4096;
    anim.Slots.Dx = 1.0 / 12800;
    anim.Slots.EndTime = 4095.0 / 12800;
    anim.Slots.M = 1.05;
    anim.Complete(1, size.width() - 2);
    for (int s = 0; s < 200; ++s)
        anim.Step(1, size.width() - 2);
    TLongFrame frame;
    frame.Scale = size.height() / 2.0;
    frame.Units = QString::fromUtf8("мм/с");

    QImage panel(size, QImage::Format_RGB32);
    QImage off(size, QImage::Format_RGB32);
    QImage refImage(size, QImage::Format_RGB32);
    // The window keeps the grid as an image while the layout holds.
    QImage background(size, QImage::Format_RGB32);
    background.fill(Qt::white);
    {
        QPainter bp(&background);
        PaintLongBackground(bp, size, 1, 1, anim);
    }
    auto ours = [&] {
        anim.Step(1, size.width() - 2);
        // As the panel paints: into its off-screen image over the kept grid, then onto the panel.
        {
            QPainter p(&off);
            p.drawImage(0, 0, background);
            PaintLongFrame(p, size, 1, 1, anim, frame, false);
        }
        QPainter(&panel).drawImage(0, 0, off);
    };
    QPolygon poly;
    for (int c = anim.Layout.FirstCol; c <= anim.Layout.LastCol; ++c)
        poly << QPoint(anim.Layout.X[1] + c - 1, int(165 - 100 * std::sin(c * 0.02)));
    const QFont font = AnimLabelFont();
    auto reference = [&] {
        refImage.fill(Qt::white);
        QPainter p(&refImage);
        p.drawImage(0, 0, background);
        p.setPen(Qt::black);
        p.drawRect(0, 0, size.width() - 1, size.height() - 1);
        p.setPen(QColor(0, 0, 255));
        p.drawPolyline(poly);
        p.setFont(font);
        for (int k = 1; k <= kLongSlots; ++k) {
            const int x = anim.Layout.X[std::size_t(k)];
            p.drawRect(x - 3, 160, 6, 6);
            p.drawText(x - 24, 17 + 12 * (k % 2), QStringLiteral("  1.234 mm/s"));
        }
    };
    bench::PrintHeader();
    bench::TPair pair;
    pair.work = "longitudinal frame, 14 points, 878x330";
    pair.ours = ours;
    pair.reference = reference;
    pair.rounds = 31;
    pair.repeat = 20;
    bench::RunPair(pair);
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
    return 0;
}
