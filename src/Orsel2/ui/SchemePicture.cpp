/*
 * Draws the shaft train of a balancing scheme and, as a separate step, the marks of its points and
 * planes, along with two button icons. The fixed picture and the overlay take their horizontal
 * positions from the same tables, shifted by one offset per scheme, so they stay aligned only
 * while both use them. SchemeImage joins the two: it enlarges the finished picture and then draws
 * the overlay through the same scaled painter.
 */
#include "Orsel2/ui/SchemePicture.h"

#include <QFont>
#include <QPainter>
#include <QPolygon>

namespace {

// Centres the train in the 400 pixels. A rotor takes 56 pixels, so each rotor fewer moves the
// start by 28: one rotor has its points at 168 + 15 = 183 and 168 + 49 = 217, evenly about 200.
constexpr std::array<int, 7> kOffset{168, 140, 112, 84, 56, 28, 0};
// These three tables hold two entries per rotor, for its left and right end, and repeat every 56
// pixels.
constexpr std::array<int, 14> kPointX{15, 49, 71, 105, 127, 161, 183, 217, 239, 273, 295, 329, 351, 385};
constexpr std::array<int, 14> kRotorPlaneX{23, 41, 79, 97, 135, 153, 191, 209, 247, 265, 303, 321, 359, 377};
constexpr std::array<int, 14> kCouplingPlaneX{8, 56, 64, 112, 120, 168, 176, 224, 232, 280, 288, 336, 344, 392};

QString TwoDigits(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

}  // namespace

QImage SchemePicture(int scheme, const QColor &background)
{
    QImage image(SchemePictureWidth, SchemePictureHeight, QImage::Format_RGB32);
    image.fill(background);
    // The check also guards the tables: index 6 gives 14 positions, which is exactly their length.
    if (scheme < 0 || scheme > 6)
        return image;
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    const int off = kOffset[std::size_t(scheme)];
    const int positions = 2 * scheme + 2;
    // The shaft from the first coupling half to the last.
    const int left = off + kCouplingPlaneX[0] - 4, right = off + kCouplingPlaneX[std::size_t(positions - 1)] + 6;
    p.fillRect(QRect(left, 41, right - left, 3), QColor(90, 90, 90));
    // Each rotor's body between its two rotor planes.
    for (int r = 0; r <= scheme; ++r) {
        // The margins keep the body clear of the plane marks that the overlay adds. With no offset
        // the first body runs from 27 to 39, between marks at 22..25 and 40..43.
        const int x1 = off + kRotorPlaneX[std::size_t(2 * r)] + 4, x2 = off + kRotorPlaneX[std::size_t(2 * r + 1)] - 2;
        p.setPen(QColor(60, 60, 60));
        p.setBrush(QColor(200, 205, 215));
        p.drawRect(QRect(x1, 30, x2 - x1, 24));
    }
    // A support under every point and the foundation.
    p.setBrush(QColor(150, 150, 150));
    for (int i = 0; i < positions; ++i) {
        const int x = off + kPointX[std::size_t(i)];
        p.drawPolygon(QPolygon({QPoint(x, 46), QPoint(x - 5, 58), QPoint(x + 5, 58)}));
    }
    p.setPen(QColor(60, 60, 60));
    p.drawLine(left, 59, right, 59);
    return image;
}

void DrawSchemeOverlay(QPainter &p, const TSchemeState &s, const QColor &background)
{
    if (s.Scheme < 0 || s.Scheme > 6)
        return;
    const int off = kOffset[std::size_t(s.Scheme)];
    const int positions = 2 * s.Scheme + 2;
    QFont big(QStringLiteral("Segoe UI"));
    big.setPointSize(8);
    QFont small = big;
    small.setPointSize(6);
    for (int i = 1; i <= positions; ++i) {
        const int x = off + kPointX[std::size_t(i - 1)];
        const bool used = s.PointUsed[std::size_t(i - 1)];
        // An unused point is still drawn, in the background colour, so that its earlier red marks
        // vanish when the overlay is drawn again over the same picture.
        const QColor colour = used ? QColor(Qt::red) : background;
        p.setPen(colour);
        p.setBrush(background);
        p.drawPolyline(QPolygon({QPoint(x, 36), QPoint(x - 2, 34), QPoint(x - 2, 31), QPoint(x + 2, 31), QPoint(x + 2, 34), QPoint(x, 36), QPoint(x, 16)}));
        p.setFont(big);
        p.drawText(QRect(x - 10, 9, 30, 12), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("T") + TwoDigits(i));
        p.setFont(small);
        const std::array<QString, 3> letters{QString::fromUtf8("В"), QString::fromUtf8("П"), QString::fromUtf8("О")};
        const std::array<int, 3> dx{-10, -3, 3};
        for (int d = 0; d < 3; ++d) {
            // Direction flags count only for a used point: a chosen direction is red and the
            // others black. For an unused point the letters are erased whatever its flags say.
            p.setPen(used ? (s.Directions[std::size_t(i - 1)][std::size_t(d)] ? QColor(Qt::red) : QColor(Qt::black)) : background);
            p.drawText(QRect(x + dx[std::size_t(d)], 1, 10, 9), Qt::AlignLeft | Qt::AlignTop, letters[std::size_t(d)]);
        }
        // Position i owns two plane flags, the rotor plane at index 2i-2 and the coupling plane at
        // 2i-1; position 3 reads 4 and 5. The flags do not run from left to right, because at a
        // rotor's left end the coupling plane lies outside the rotor plane. Plane marks are never
        // erased, only red or black.
        const int px = off + kRotorPlaneX[std::size_t(i - 1)];
        p.fillRect(QRect(QPoint(px - 1, 22), QPoint(px + 2, 62)), s.Planes[std::size_t(2 * i - 2)] ? QColor(Qt::red) : QColor(Qt::black));
        const int mx = off + kCouplingPlaneX[std::size_t(i - 1)];
        p.fillRect(QRect(QPoint(mx - 1, 33), QPoint(mx + 2, 51)), s.Planes[std::size_t(2 * i - 1)] ? QColor(Qt::red) : QColor(Qt::black));
    }
}

QImage SchemeImage(const TSchemeState &state, const QColor &background, int scale)
{
    // A zero or negative scale would give an empty image, so the natural size is the least.
    scale = std::max(scale, 1);
    const QImage picture = SchemePicture(state.Scheme, background);
    QImage image(picture.size() * scale, QImage::Format_RGB32);
    QPainter p(&image);
    p.scale(scale, scale);
    p.drawImage(0, 0, picture);
    DrawSchemeOverlay(p, state, background);
    return image;
}

QPixmap BalansButtonPicture(const QString &name, int size)
{
    const bool edit = name == QLatin1String("BL_EDIT");
    // Past this check a false edit can only mean the diskette.
    if (!edit && name != QLatin1String("BL_FLOPPY2"))
        return QPixmap();
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    // Both icons are laid out on a 20 by 20 grid, and the painter's scale fits them to the size
    // asked for.
    p.scale(size / 20.0, size / 20.0);
    if (edit) {
        // A sheet with lines of text and a pencil lying across it.
        p.setPen(QColor(90, 90, 90));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(2.5, 1.5, 12, 16));
        p.setPen(QColor(140, 140, 160));
        for (int y = 5; y <= 14; y += 3)
            p.drawLine(QPointF(4.5, y), QPointF(12.5, y));
        // The pencil is drawn along the x axis about its own origin and then turned, which puts
        // its tip, at x = -10, near (3.9, 18.1) at the lower left of the sheet.
        p.translate(11, 11);
        p.rotate(-45);
        p.setPen(QColor(80, 60, 20));
        p.setBrush(QColor(235, 185, 40));
        p.drawRect(QRectF(-7, -1.8, 11, 3.6));
        p.setBrush(QColor(230, 120, 130));
        p.drawRect(QRectF(4, -1.8, 2.5, 3.6));
        p.setBrush(QColor(240, 215, 170));
        p.drawPolygon(QPolygonF({QPointF(-7, -1.8), QPointF(-10, 0), QPointF(-7, 1.8)}));
    } else {
        // A diskette: its body, the metal shutter and the label.
        p.setPen(QColor(20, 30, 70));
        p.setBrush(QColor(40, 70, 160));
        p.drawPolygon(QPolygonF({QPointF(2, 2), QPointF(16, 2), QPointF(18, 4), QPointF(18, 18), QPointF(2, 18)}));
        p.setBrush(QColor(200, 205, 215));
        p.drawRect(QRectF(5.5, 2, 9, 5.5));
        // The opening in the shutter is painted in the body's colour so that it looks cut through.
        p.setBrush(QColor(40, 70, 160));
        p.drawRect(QRectF(11, 3, 2, 3.5));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(4.5, 10, 11, 8));
        p.setPen(QColor(140, 140, 160));
        p.drawLine(QPointF(6, 13), QPointF(14, 13));
        p.drawLine(QPointF(6, 15.5), QPointF(14, 15.5));
    }
    // Painting has to end before the image is converted to a pixmap.
    p.end();
    return QPixmap::fromImage(image);
}
