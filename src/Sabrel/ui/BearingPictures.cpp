/*
 * Draws the bearing and its defect sketches with QPainter, with positions taken as shares of the
 * picture size so that a picture of any size keeps its layout. DrawBearingPicture checks the
 * number, paints a white image and hands over to Bearing for number 0 or to Defect for the rest,
 * which combine the small shape helpers. LoadBearingPicture prefers a bitmap from disk and falls
 * back to the drawing. MarkerPlace uses the same Geometry as Bearing, so a change of proportions
 * moves the markers along with the drawing.
 */
#include "Sabrel/ui/BearingPictures.h"

#include "Sabrel/BearingCatalogue.h"

#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace {

const QColor kSteel(170, 178, 190), kSteelDark(95, 102, 115), kBall(205, 210, 220), kCage(190, 150, 60), kFault(170, 30, 30);

// All but c are radii in pixels round c, growing from bore through innerRace, pitch and outerRace
// to outer; ball is the radius of one ball, whose centre lies on pitch.
struct TGeometry {
    QPointF c;
    double outer, outerRace, innerRace, bore, pitch, ball;
};

TGeometry Geometry(QSize size)
{
    // The shorter side sets the scale and 0.94 leaves a margin. For 200 x 200, outer is 94,
    // outerRace 75.2, innerRace 45.12, bore 28.2, pitch 60.16 and ball about 13.8, so a ball
    // almost fills the 30.08 between the races.
    const double r = std::min(size.width(), size.height()) / 2.0 * 0.94;
    TGeometry g;
    g.c = QPointF(size.width() / 2.0, size.height() / 2.0);
    g.outer = r;
    g.outerRace = r * 0.80;
    g.innerRace = r * 0.48;
    g.bore = r * 0.30;
    g.pitch = (g.outerRace + g.innerRace) / 2;
    g.ball = (g.outerRace - g.innerRace) / 2 * 0.92;
    return g;
}

// MarkerPlace counts on this number too: it names balls and gaps by their index. Neighbouring
// centres are about 0.44 of the outer radius apart and a ball is about 0.29 wide, so nine fit
// without touching.
constexpr int kBalls = 9;

// Degrees run counter-clockwise from the right, with 90 at the top; the minus is there because y
// grows downwards on the picture.
QPointF Polar(QPointF c, double r, double deg) { return c + QPointF(r * std::cos(qDegreesToRadians(deg)), -r * std::sin(qDegreesToRadians(deg))); }

void Ring(QPainter &p, QPointF c, double ro, double ri, const QColor &fill)
{
    // Two ellipses in one path leave the inner one unfilled under the path's default odd-even
    // rule, so what lies beneath shows through the hole.
    QPainterPath path;
    path.addEllipse(c, ro, ro);
    path.addEllipse(c, ri, ri);
    p.setPen(QPen(kSteelDark, 1.5));
    p.setBrush(fill);
    p.drawPath(path);
}

void Bearing(QPainter &p, QSize size)
{
    const TGeometry g = Geometry(size);
    Ring(p, g.c, g.outer, g.outerRace, kSteel);
    Ring(p, g.c, g.innerRace, g.bore, kSteel);
    // The cage circle goes on before the balls so that they cover it and it shows just in the gaps
    // between them.
    p.setPen(QPen(kCage, std::max(2.0, g.ball * 0.25)));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(g.c, g.pitch, g.pitch);
    p.setPen(QPen(kSteelDark, 1.2));
    p.setBrush(kBall);
    for (int i = 0; i < kBalls; ++i)
        p.drawEllipse(Polar(g.c, g.pitch, 90 + 360.0 * i / kBalls), g.ball, g.ball);
}

// A ring segment filling the picture: the raceway side of the ring faces the centre or away.
void Segment(QPainter &p, QSize s, bool outerRing)
{
    p.setPen(QPen(kSteelDark, 1.5));
    p.setBrush(kSteel);
    const double w = s.width(), h = s.height();
    // The outer ring's strip ends at 0.42 of the height and the inner one's starts at 0.58. The
    // defect sketches place balls, pits and wear by these two edges, so moving a strip means
    // moving them as well.
    if (outerRing)
        p.drawRect(QRectF(w * 0.08, h * 0.12, w * 0.84, h * 0.3));
    else
        p.drawRect(QRectF(w * 0.08, h * 0.58, w * 0.84, h * 0.3));
}

void Ball(QPainter &p, QPointF c, double r)
{
    p.setPen(QPen(kSteelDark, 1.2));
    p.setBrush(kBall);
    p.drawEllipse(c, r, r);
}

void Pits(QPainter &p, const QList<QPointF> &at, double r)
{
    p.setPen(Qt::NoPen);
    p.setBrush(kFault);
    for (const QPointF &c : at)
        p.drawEllipse(c, r, r * 0.7);
}

void Wear(QPainter &p, double x0, double x1, double y, double depth)
{
    // The strokes advance by 0.8 of depth and are 0.6 wide, which leaves gaps between them. depth
    // must be above zero, or x would never reach x1.
    p.setPen(QPen(kFault, 1.2));
    for (double x = x0; x < x1; x += depth * 0.8)
        p.drawLine(QPointF(x, y), QPointF(x + depth * 0.6, y + depth));
}

void Arrow(QPainter &p, QPointF a, QPointF b)
{
    p.setPen(QPen(kFault, 2));
    p.drawLine(a, b);
    const QPointF d = b - a;
    const double len = std::hypot(d.x(), d.y());
    // Equal ends give no direction, and the division below needs a length above zero.
    if (len <= 0)
        return;
    // u points along the arrow and n across it. From (0, 0) to (30, 0) the head length k is 8 and
    // the two barbs end at (22, 4.8) and (22, -4.8); an arrow 15 long gets a head of 5.
    const QPointF u = d / len, n(-u.y(), u.x());
    const double k = std::min(8.0, len / 3);
    p.drawLine(b, b - u * k + n * k * 0.6);
    p.drawLine(b, b - u * k - n * k * 0.6);
}

// The helpers leave their pen and brush set, so each case sets what it needs before drawing
// directly. Later shapes cover earlier ones, which is why the fault marks come last. A new number
// must be added to Known as well, or DrawBearingPicture refuses it.
void Defect(QPainter &p, int number, QSize s)
{
    const double w = s.width(), h = s.height();
    const QPointF mid(w / 2, h / 2);
    switch (number) {
    case 11:  // worn outer raceway
        Segment(p, s, true);
        // The ball's top is at 0.44 of the height, just below the strip's edge at 0.42; the wear
        // strokes run from 0.38 to 0.43 and so cross that edge.
        Ball(p, QPointF(w * 0.5, h * 0.62), h * 0.18);
        Wear(p, w * 0.12, w * 0.88, h * 0.38, h * 0.05);
        break;
    case 13:  // pits on the outer raceway
        Segment(p, s, true);
        Ball(p, QPointF(w * 0.5, h * 0.62), h * 0.18);
        Pits(p, {{w * 0.25, h * 0.4}, {w * 0.7, h * 0.4}}, w * 0.05);
        break;
    case 15:  // rolling track running round the outer ring
        Segment(p, s, true);
        p.setPen(QPen(kFault, 2, Qt::DashLine));
        p.drawLine(QPointF(w * 0.1, h * 0.39), QPointF(w * 0.9, h * 0.39));
        Arrow(p, QPointF(w * 0.3, h * 0.7), QPointF(w * 0.75, h * 0.7));
        break;
    case 21:  // worn inner raceway
        Segment(p, s, false);
        Ball(p, QPointF(w * 0.5, h * 0.38), h * 0.18);
        Wear(p, w * 0.12, w * 0.88, h * 0.57, h * 0.05);
        break;
    case 23:  // pits on the inner raceway
        Segment(p, s, false);
        Ball(p, QPointF(w * 0.5, h * 0.38), h * 0.18);
        Pits(p, {{w * 0.25, h * 0.6}, {w * 0.72, h * 0.6}}, w * 0.05);
        break;
    case 31:  // worn rolling element and cage
        p.setPen(QPen(kCage, 4));
        p.drawLine(QPointF(w * 0.05, h * 0.5), QPointF(w * 0.95, h * 0.5));
        Ball(p, mid, h * 0.3);
        Wear(p, w * 0.35, w * 0.65, h * 0.3, h * 0.06);
        break;
    case 33:  // pits on a rolling element
        Ball(p, mid, h * 0.34);
        Pits(p, {{w * 0.4, h * 0.38}, {w * 0.6, h * 0.62}}, w * 0.06);
        break;
    case 2:  // friction surfaces: the rolling contact with rubbing marks
        Segment(p, s, true);
        Segment(p, s, false);
        Ball(p, mid, h * 0.15);
        p.setPen(QPen(kFault, 1.5));
        for (int i = 0; i < 4; ++i)
            p.drawLine(QPointF(w * (0.15 + 0.2 * i), h * 0.45), QPointF(w * (0.22 + 0.2 * i), h * 0.55));
        break;
    case 4:  // enlarged clearances
        Segment(p, s, true);
        Segment(p, s, false);
        Ball(p, QPointF(w * 0.5, h * 0.56), h * 0.12);
        // Two arrows from the middle form one double arrow that nearly spans the gap between the
        // strips, 0.42 to 0.58.
        Arrow(p, QPointF(w * 0.8, h * 0.5), QPointF(w * 0.8, h * 0.43));
        Arrow(p, QPointF(w * 0.8, h * 0.5), QPointF(w * 0.8, h * 0.57));
        break;
    case 51: {  // outer ring skewed in its seat
        p.setPen(QPen(kSteelDark, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(w * 0.15, h * 0.15, w * 0.7, h * 0.7));
        // The ring is drawn round the origin after moving it to the centre, so it turns about its
        // own middle; restore takes the shift and the 12 degrees off again.
        p.save();
        p.translate(mid);
        p.rotate(12);
        p.setBrush(kSteel);
        p.drawRect(QRectF(-w * 0.2, -h * 0.3, w * 0.4, h * 0.6));
        p.restore();
        break;
    }
    case 52:  // uneven radial preload: the ring pressed oval
        p.setPen(QPen(kSteelDark, 1.5));
        p.setBrush(kSteel);
        p.drawEllipse(mid, w * 0.42, h * 0.3);
        // The hole is painted white, which matches the background DrawBearingPicture filled in.
        p.setBrush(Qt::white);
        p.drawEllipse(mid, w * 0.3, h * 0.18);
        Arrow(p, QPointF(w * 0.5, h * 0.02), QPointF(w * 0.5, h * 0.18));
        Arrow(p, QPointF(w * 0.5, h * 0.98), QPointF(w * 0.5, h * 0.82));
        break;
    case 53:  // ring slipping in its seat
        Ring(p, mid, w * 0.42, w * 0.3, kSteel);
        p.setPen(QPen(kFault, 2));
        p.setBrush(Qt::NoBrush);
        // drawArc counts in sixteenths of a degree: it starts at 30 and spans 120, so it ends at
        // 150 degrees, where the arrow takes over on a square picture.
        p.drawArc(QRectF(w * 0.14, h * 0.14, w * 0.72, h * 0.72), 30 * 16, 120 * 16);
        Arrow(p, Polar(mid, w * 0.36, 150) + QPointF(0, -1), Polar(mid, w * 0.36, 160));
        break;
    case 54:  // loose housing: a gap under the foot and its bolts
        p.setPen(QPen(kSteelDark, 1.5));
        p.setBrush(kSteel);
        p.drawRect(QRectF(w * 0.2, h * 0.2, w * 0.6, h * 0.45));
        p.setBrush(kSteelDark);
        p.drawRect(QRectF(w * 0.05, h * 0.78, w * 0.9, h * 0.1));
        p.setPen(QPen(kFault, 2));
        p.drawLine(QPointF(w * 0.3, h * 0.65), QPointF(w * 0.3, h * 0.78));
        p.drawLine(QPointF(w * 0.7, h * 0.65), QPointF(w * 0.7, h * 0.78));
        Arrow(p, QPointF(w * 0.5, h * 0.75), QPointF(w * 0.5, h * 0.67));
        break;
    case 55:  // rubbing of the shaft on a seal
        p.setPen(QPen(kSteelDark, 1.5));
        p.setBrush(kSteel);
        p.drawRect(QRectF(w * 0.05, h * 0.4, w * 0.9, h * 0.2));
        p.setBrush(kCage);
        p.drawRect(QRectF(w * 0.42, h * 0.2, w * 0.16, h * 0.2));
        p.drawRect(QRectF(w * 0.42, h * 0.6, w * 0.16, h * 0.2));
        Pits(p, {{w * 0.5, h * 0.4}, {w * 0.5, h * 0.6}}, w * 0.04);
        break;
    default:
        break;
    }
}

bool Known(int number)
{
    switch (number) {
    case 0: case 2: case 4: case 11: case 13: case 15: case 21: case 23: case 31: case 33:
    case 51: case 52: case 53: case 54: case 55:
        return true;
    default:
        return false;
    }
}

}  // namespace

QImage DrawBearingPicture(int number, QSize size)
{
    // Tested before the image is made, because a painter cannot work on an image without pixels.
    if (!Known(number) || size.isEmpty())
        return QImage();
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels until it is filled.
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    if (number == 0)
        Bearing(p, size);
    else
        Defect(p, number, size);
    return img;
}

QImage LoadBearingPicture(int number, QSize size)
{
    // The number is padded to two digits, so 2 looks for 02.bmp.
    const QString file = TSabrelVars::SabrelBaseDir() + QStringLiteral("/INI/") + QStringLiteral("%1.bmp").arg(number, 2, 10, QChar(u'0'));
    if (QFileInfo(file).isFile()) {
        QImage img(file);
        // The aspect ratio is kept, so the result may be smaller than size on one side: a 200 x
        // 100 file asked for at 100 x 100 comes out as 100 x 50. A file that cannot be decoded
        // falls through to the drawing.
        if (!img.isNull())
            return img.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return DrawBearingPicture(number, size);
}

TMarkerPlace MarkerPlace(int element, QSize size)
{
    const TGeometry g = Geometry(size);
    // Markers scale with the ball but stay at least 4 pixels high, so they remain visible on a
    // small picture.
    const double m = std::max(4.0, g.ball * 0.45);
    auto circle = [&](QPointF c) { return QRectF(c.x() - m / 2, c.y() - m / 2, m, m); };
    auto rect = [&](QPointF c) { return QRectF(c.x() - m * 0.7, c.y() - m / 2, m * 1.4, m); };
    switch (element) {
    case 0: {
        // The middle of the ring's thickness; the rectangle sits opposite the circle, 180 degrees
        // on.
        const double r = (g.outer + g.outerRace) / 2;
        return {circle(Polar(g.c, r, 45)), rect(Polar(g.c, r, 225))};
    }
    case 1: {
        const double r = (g.innerRace + g.bore) / 2;
        return {circle(Polar(g.c, r, 135)), rect(Polar(g.c, r, 315))};
    }
    case 2:
        // Ball 0 is at 90 degrees and ball 5 at 290, the same angles Bearing uses.
        return {circle(Polar(g.c, g.pitch, 90)), rect(Polar(g.c, g.pitch, 90 + 360.0 * 5 / kBalls))};
    case 3:
        // Half a step past a ball is the middle of a gap, where the cage is visible: 110 degrees
        // lies between balls 0 and 1, 270 between balls 4 and 5.
        return {circle(Polar(g.c, g.pitch, 90 + 180.0 / kBalls + 360.0 * 4 / kBalls)), rect(Polar(g.c, g.pitch, 90 + 180.0 / kBalls))};
    default:
        return {};
    }
}
