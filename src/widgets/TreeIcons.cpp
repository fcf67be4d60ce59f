/*
 * Paints small pixmaps with QPainter from nothing but a name. A tree icon name is split into a
 * stem and two optional suffixes; the stem picks the base drawing, then the state lamp and the
 * user's mark are painted over it in that order. The helpers share one painter and leave their pen
 * and brush set, which the next step inherits unless it sets its own. The shapes use fixed
 * coordinates for a 20 by 20 canvas and do not scale with kTreeIconSize. The scroll glyphs take a
 * separate path on an 8 by 8 canvas. QPixmap needs a QGuiApplication, so one must exist before
 * either kind is requested.
 */
#include "widgets/TreeIcons.h"

#include <QPainter>
#include <cmath>
#include <QPainterPath>
#include <QPolygonF>

namespace {

// The null character of a name without a state falls to the default, whose invalid colour is what
// TreeIconByName tests to leave the lamp out. Black is a valid colour, so 'B' still gets a lamp.
QColor StateColor(QChar state)
{
    switch (state.unicode()) {
    case 'G': return QColor(0, 170, 0);
    case 'Y': return QColor(240, 200, 0);
    case 'R': return QColor(220, 0, 0);
    case 'B': return QColor(0, 0, 0);
    default: return QColor();
    }
}

// The darker tab goes first because the body, starting at y = 6, has to cover the tab's lower edge
// at y = 7.
void DrawFolder(QPainter &p, const QColor &c)
{
    p.setBrush(c.darker(115));
    p.drawRect(2, 4, 7, 3);
    p.setBrush(c);
    p.drawRect(2, 6, 15, 10);
}

// The outline lacks its upper right corner, and the two lines draw the fold there. The brush stays
// on the page colour, so the small squares NSET draws afterwards are filled with it.
void DrawDocument(QPainter &p, const QColor &c)
{
    QPolygonF page{{4, 2}, {13, 2}, {16, 5}, {16, 18}, {4, 18}};
    p.setBrush(c);
    p.drawPolygon(page);
    p.drawLine(QPointF(13, 2), QPointF(13, 5));
    p.drawLine(QPointF(13, 5), QPointF(16, 5));
}

// Samples the sine at each whole x from 2 to 17, fifteen steps, so a whole number of cycles starts
// and ends on the middle line y = 10. The sine is subtracted because y grows downwards. With
// amplitude 6 and one cycle, x = 6 gives sin(4 / 15 * 2 pi) = 0.995 and y = 4.03, near the top.
void DrawWave(QPainter &p, const QColor &c, double amplitude, double cycles)
{
    QPainterPath path;
    for (int x = 2; x <= 17; ++x) {
        const double y = 10 - amplitude * std::sin((x - 2) / 15.0 * cycles * 2 * 3.14159265358979);
        if (x == 2)
            path.moveTo(x, y);
        else
            path.lineTo(x, y);
    }
    // A brush would fill the open path as if it were closed.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(c, 1.5));
    p.drawPath(path);
}

// Bars stand on y = 17 and take three pixels each from x = 3. A height of 0 still uses up its
// slot: in {13, 0, 8, 0, 4} the bar of 8 lands at x = 9 with its top at y = 9. Five bars fill the
// width; a sixth would start at 18 and run to the image edge at 20.
void DrawBars(QPainter &p, const QColor &c, const QList<int> &heights)
{
    p.setBrush(c);
    int x = 3;
    for (int h : heights) {
        p.drawRect(x, 17 - h, 2, h);
        x += 3;
    }
}

// Compares the stem exactly, case included. Branches that set no pen draw with the thin black one
// set here, and DrawBars relies on it for its outlines. An empty stem, as left by the name "_M",
// also ends in the folder.
void DrawStem(QPainter &p, const QString &stem)
{
    p.setPen(QPen(Qt::black, 1));
    if (stem == u"PROG") {                      // the archive root: a cabinet
        p.setBrush(QColor(150, 110, 60));
        p.drawRect(3, 2, 14, 16);
        p.drawLine(3, 10, 17, 10);
        p.drawRect(8, 5, 4, 2);
        p.drawRect(8, 13, 4, 2);
    } else if (stem == u"STAN") {               // organisational level: a building
        p.setBrush(QColor(170, 170, 200));
        p.drawRect(3, 6, 14, 12);
        p.setBrush(QColor(90, 90, 140));
        p.drawPolygon(QPolygonF{{2, 7}, {10, 1}, {18, 7}});
        p.setBrush(Qt::white);
        p.drawRect(5, 9, 3, 3);
        p.drawRect(12, 9, 3, 3);
        p.drawRect(8, 13, 4, 5);
    } else if (stem == u"AGR") {                // machine unit: motor and shaft
        p.setBrush(QColor(60, 110, 200));
        p.drawRect(2, 6, 10, 9);
        p.setBrush(QColor(120, 120, 120));
        p.drawRect(12, 9, 6, 3);
        p.drawRect(3, 15, 8, 2);
    } else if (stem == u"ZAM") {                // measurement: clock face
        p.setBrush(QColor(255, 255, 220));
        p.drawEllipse(QPointF(10, 10), 7.5, 7.5);
        p.drawLine(10, 10, 10, 5);
        p.drawLine(10, 10, 14, 12);
    } else if (stem == u"PNT") {                // measuring point: target
        p.setBrush(QColor(255, 255, 255));
        p.drawEllipse(QPointF(10, 10), 7, 7);
        p.setBrush(QColor(200, 60, 60));
        p.drawEllipse(QPointF(10, 10), 3, 3);
    } else if (stem == u"NAPR_SIGN") {          // time signal
        DrawWave(p, QColor(0, 90, 200), 6, 2);
    } else if (stem == u"NAPR_SKZ") {           // RMS value: one bar
        DrawBars(p, QColor(0, 130, 130), {4, 12, 4});
    } else if (stem == u"NAPR_SPECTR") {        // spectrum
        DrawBars(p, QColor(0, 90, 200), {12, 5, 9, 3, 6});
    } else if (stem == u"NAPR_GARM") {          // harmonics
        DrawBars(p, QColor(200, 100, 0), {13, 0, 8, 0, 4});
    } else if (stem == u"NAPR_KEPSTR") {        // cepstrum
        DrawBars(p, QColor(130, 0, 160), {3, 11, 3, 11, 3});
    } else if (stem == u"NAPR_ENV") {           // envelope
        DrawWave(p, QColor(0, 140, 60), 6, 1);
    } else if (stem == u"NAPR_NONE") {
        p.setBrush(QColor(220, 220, 220));
        p.drawRect(4, 8, 12, 4);
    } else if (stem == u"PSP") {                // passport
        DrawDocument(p, QColor(255, 250, 200));
        p.drawLine(6, 8, 14, 8);
        p.drawLine(6, 11, 14, 11);
        p.drawLine(6, 14, 11, 14);
    } else if (stem == u"NSET") {               // naming table: a list
        DrawDocument(p, QColor(230, 240, 255));
        // y takes 7, 11 and 15, which gives three entries.
        for (int y = 7; y <= 15; y += 4) {
            p.drawRect(6, y, 1, 1);
            p.drawLine(9, y, 14, y);
        }
    } else if (stem == u"MTD") {                // method: document with a tick
        DrawDocument(p, QColor(235, 255, 235));
        p.setPen(QPen(QColor(0, 130, 0), 2));
        p.drawPolyline(QPolygonF{{6, 11}, {9, 14}, {14, 7}});
    } else if (stem == u"ROUTE") {              // route: dotted path
        p.setBrush(QColor(200, 120, 0));
        p.drawPolyline(QPolygonF{{3, 16}, {8, 6}, {12, 13}, {17, 3}});
        p.drawEllipse(QPointF(3, 16), 2, 2);
        p.drawEllipse(QPointF(17, 3), 2, 2);
    } else if (stem == u"PROT") {               // balancing protocol: weight on a disc
        p.setBrush(QColor(210, 210, 210));
        p.drawEllipse(QPointF(10, 10), 7.5, 7.5);
        p.setBrush(QColor(200, 0, 0));
        p.drawEllipse(QPointF(10, 5), 2, 2);
    } else if (stem == u"RSCHT") {              // balancing calculation: sum sign on a page
        DrawDocument(p, QColor(255, 240, 240));
        p.drawPolyline(QPolygonF{{13, 7}, {7, 7}, {10, 10}, {7, 14}, {13, 14}});
    } else if (stem == u"RAZGON" || stem == u"VIBEG") {  // run-up / coast-down: rising or falling curve
        // The axes are drawn before the pen turns blue. Since y grows downwards, the points from
        // (4, 16) to (17, 3) rise and those from (4, 3) to (17, 16) fall.
        const bool up = stem == u"RAZGON";
        p.setBrush(Qt::NoBrush);
        p.drawLine(3, 17, 17, 17);
        p.drawLine(3, 17, 3, 3);
        p.setPen(QPen(QColor(0, 90, 200), 1.5));
        if (up)
            p.drawPolyline(QPolygonF{{4, 16}, {9, 13}, {13, 8}, {17, 3}});
        else
            p.drawPolyline(QPolygonF{{4, 3}, {9, 8}, {13, 13}, {17, 16}});
    } else {                                    // any other tag
        DrawFolder(p, QColor(240, 210, 120));
    }
}

}  // namespace

// Works from the end: "_M" has to go first, or the state letter would not be the last character.
// "AGR_G_M" gives Marked, then State 'G' and Stem "AGR"; "AGR_M" gives no state.
TImageNameParts SplitImageName(const QString &imageName)
{
    TImageNameParts parts;
    QString s = imageName;
    if (s.endsWith(u"_M")) {
        parts.Marked = true;
        s.chop(2);
    }
    // A bare "_G" is too short and stays a stem instead of becoming empty. The underscore test
    // keeps tags such as "NAPR_SIGN" whole, and a different letter, as in "AGR_X", remains part of
    // the stem.
    if (s.size() > 2 && s[s.size() - 2] == u'_') {
        const QChar c = s.back();
        if (c == u'G' || c == u'Y' || c == u'R' || c == u'B') {
            parts.State = c;
            s.chop(2);
        }
    }
    parts.Stem = s;
    return parts;
}

QPixmap TreeIconByName(const QString &imageName)
{
    QPixmap pm(kTreeIconSize, kTreeIconSize);
    pm.fill(Qt::white);
    if (imageName.isEmpty())
        return pm;
    const TImageNameParts parts = SplitImageName(imageName);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    DrawStem(p, parts.Stem);
    const QColor state = StateColor(parts.State);
    if (state.isValid()) {
        // The condition state: a round lamp in the lower right corner.
        p.setPen(QPen(state == Qt::black ? QColor(Qt::white) : QColor(Qt::black), 1));
        p.setBrush(state);
        // The radius plus half the pen reaches 15.5 + 3.8 + 0.5 = 19.8, just inside the 20 pixels.
        p.drawEllipse(QPointF(15.5, 15.5), 3.8, 3.8);
    }
    if (parts.Marked) {
        // The user's mark: a red frame round the whole image and a flag in the upper left.
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(QPen(QColor(230, 0, 0), 2));
        p.setBrush(Qt::NoBrush);
        // A pen two wide centred on this rectangle covers 0 to 2 and 18 to 20, so the frame fills
        // the border exactly.
        p.drawRect(1, 1, 18, 18);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(230, 0, 0));
        p.drawPolygon(QPolygon{{0, 0}, {8, 0}, {0, 8}});
    }
    return pm;
}

// dir counts from 1 in the order of the arrows array, and 0 lights none: "RIGHTON" gives 2, so
// arrows[1] is red and the other three stay grey. The numbers match TScrollButton::TState.
QPixmap ScrollGlyphByName(const QString &name)
{
    int dir;
    if (name == u"ALLOFF")
        dir = 0;
    else if (name == u"LEFTON")
        dir = 1;
    else if (name == u"RIGHTON")
        dir = 2;
    else if (name == u"TOPON")
        dir = 3;
    else if (name == u"DOWNON")
        dir = 4;
    else
        return QPixmap();
    QPixmap pm(8, 8);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    const QPolygon arrows[4] = {QPolygon{{0, 4}, {2, 2}, {2, 6}}, QPolygon{{7, 4}, {5, 2}, {5, 6}},
                                QPolygon{{4, 0}, {2, 2}, {6, 2}}, QPolygon{{4, 7}, {2, 5}, {6, 5}}};
    for (int i = 0; i < 4; ++i) {
        const bool on = dir == i + 1;
        p.setPen(on ? Qt::red : Qt::darkGray);
        p.setBrush(on ? Qt::red : Qt::darkGray);
        p.drawPolygon(arrows[i]);
    }
    return pm;
}
