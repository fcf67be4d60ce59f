/*
 * Supplies the pictures of the wavelet tool's buttons, looked up by button name. WavletCommandIcon
 * first asks ProgramCommand whether the button shares a picture with another window and, if so,
 * takes it from CommandIcon. Otherwise it builds an icon from several pixmaps, each made by
 * WavletCommandPixmap, which runs the drawing function stored in Pictures. The drawing functions
 * use one fixed set of coordinates, and only DrawOnGrid receives the pixel size. The helpers
 * change the painter's pen and brush without restoring them, so the order of calls inside a
 * picture matters.
 */
#include "Wavelet/ui/WavletIcons.h"

#include "widgets/CommandIcons.h"
#include "widgets/IconInks.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <functional>
#include <numbers>

namespace {

using namespace icons;

// A small grey map: the modulus as cells light where it is large.
void GreyMap(QPainter &p, const QRectF &r)
{
    const int cols = 6, rows = 5;
    const double w = r.width() / cols, h = r.height() / rows;
    p.setPen(Qt::NoPen);
    for (int j = 0; j < cols; ++j)
        for (int k = 0; k < rows; ++k) {
            // A bell-shaped hill with its top between the third and fourth columns of the middle
            // row. The cell j = 3, k = 2 gets v = 0.97 and grey 244; the corner j = 0, k = 0 gets
            // v = 0.035 and grey 66.
            const double v = std::exp(-((j - 2.6) * (j - 2.6) / 5 + (k - 2.0) * (k - 2.0) / 2));
            const int g = int(60 + 190 * v);
            p.setBrush(QColor(g, g, g));
            // Cells overlap by 0.2 so that no light seams show where their edges fall between
            // pixels.
            p.drawRect(QRectF(r.left() + j * w, r.top() + k * h, w + 0.2, h + 0.2));
        }
    // The outline comes last to cover the slight spill of the outer cells. The caller is left with
    // this pen and no brush.
    p.setPen(Ink(1.2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(r);
}

// Italic letters: a quantity's symbol.
void Letter(QPainter &p, const QRectF &r, const QString &text, int pixels, const QColor &c = kInk)
{
    Letters(p, r, text, pixels, c, true);
}

// A section window: a frame with a title bar.
void Frame(QPainter &p, const QRectF &r)
{
    p.setPen(Ink(1.2));
    p.setBrush(kFill);
    p.drawRect(r);
    p.setBrush(kInk);
    p.drawRect(QRectF(r.left(), r.top(), r.width(), 2.5));
    // Clearing the brush keeps shapes drawn after the frame from being filled with ink.
    p.setBrush(Qt::NoBrush);
}

const QHash<QString, TDraw> &Pictures()
{
    // Built once, on the first call, and kept for the life of the program, so the returned
    // reference and iterators into it stay valid.
    static const QHash<QString, TDraw> pictures = {
        // A measurement taken from the archive: a signal page with its corner turned.
        {QStringLiteral("BtnNew"),
         [](QPainter &p) {
             p.setPen(Ink(1.3));
             p.setBrush(Qt::white);
             p.drawPolygon(QPolygonF{QPointF(4, 2.5), QPointF(15, 2.5), QPointF(20, 7.5), QPointF(20, 21.5), QPointF(4, 21.5)});
             // Closes the corner cut off the page outline: down from (15, 2.5) and across to (20,
             // 7.5), which reads as the folded flap.
             p.drawPolyline(QPolygonF{QPointF(15, 2.5), QPointF(15, 7.5), QPointF(20, 7.5)});
             Wave(p, QRectF(6, 10, 12, 8), 2);
         }},
        // An opened folder with a result page.
        {QStringLiteral("BtnLoad"),
         [](QPainter &p) {
             p.setPen(Ink(1.3));
             p.setBrush(QColor(240, 210, 120));
             p.drawPolygon(QPolygonF{QPointF(2.5, 6), QPointF(9, 6), QPointF(11, 8), QPointF(19, 8), QPointF(19, 19.5), QPointF(2.5, 19.5)});
             p.setBrush(Qt::white);
             p.drawRect(QRectF(6, 4, 10, 10));
             GreyMap(p, QRectF(7.5, 5.5, 7, 5));
             // GreyMap has changed both pen and brush, so they are set again. The front of the
             // folder is drawn last and covers the page from y = 11 down, which makes the page
             // look tucked inside.
             p.setPen(Ink(1.3));
             p.setBrush(QColor(250, 225, 140));
             p.drawPolygon(QPolygonF{QPointF(5, 11), QPointF(22, 11), QPointF(19, 19.5), QPointF(2.5, 19.5)});
         }},
        // A disk.
        {QStringLiteral("BtnSave"),
         [](QPainter &p) {
             p.setPen(Ink(1.3));
             p.setBrush(kFill);
             p.drawPolygon(QPolygonF{QPointF(3, 3), QPointF(18, 3), QPointF(21, 6), QPointF(21, 21), QPointF(3, 21)});
             p.setBrush(Qt::white);
             p.drawRect(QRectF(7, 3, 9, 6));
             p.setBrush(kInk);
             p.drawRect(QRectF(12.5, 4.2, 2, 3.6));
             p.setBrush(Qt::white);
             p.drawRect(QRectF(6, 13, 12, 8));
             // A thinner pen than the outline's keeps the two text lines on the label apart at
             // small sizes.
             p.setPen(QPen(kInk, 1));
             p.drawLine(QPointF(8, 16), QPointF(16, 16));
             p.drawLine(QPointF(8, 18.5), QPointF(16, 18.5));
         }},
        // The page set-up: a printed page with its margins.
        {QStringLiteral("BtnPrintSetup"),
         [](QPainter &p) {
             p.setPen(Ink(1.3));
             p.setBrush(Qt::white);
             p.drawRect(QRectF(5, 2.5, 14, 19));
             p.setPen(QPen(kAccent, 1, Qt::DashLine));
             p.drawRect(QRectF(7.5, 5, 9, 14));
             // The map has to follow the dashed rectangle, which is still filled with white and
             // would hide it.
             GreyMap(p, QRectF(8.5, 9, 7, 6));
         }},
        // The transform's settings: three sliders.
        {QStringLiteral("BtnParam"),
         [](QPainter &p) {
             for (int i = 0; i < 3; ++i) {
                 const double y = 6 + i * 6;
                 p.setPen(Ink(1.6));
                 p.drawLine(QPointF(3, y), QPointF(21, y));
                 // Staggered knob positions make the rows read as sliders. The second one, at y =
                 // 12 and x = 8, covers 6 to 10 across and 9 to 15 down.
                 const double x = i == 0 ? 15 : i == 1 ? 8 : 12;
                 p.setPen(Ink(1.2));
                 p.setBrush(kAccent);
                 p.drawRect(QRectF(x - 2, y - 3, 4, 6));
                 p.setBrush(Qt::NoBrush);
             }
         }},
        // The computation: a signal turned into its map.
        {QStringLiteral("BtnRasch"),
         [](QPainter &p) {
             Wave(p, QRectF(2, 3, 20, 6), 3);
             p.setPen(QPen(kAccent, 1.8, Qt::SolidLine, Qt::RoundCap));
             p.drawLine(QPointF(12, 9.5), QPointF(12, 13));
             p.setBrush(kAccent);
             // The head starts at y = 11.5, above the shaft's end at 13, so it hides the shaft's
             // round cap.
             p.drawPolygon(QPolygonF{QPointF(12, 14.5), QPointF(9.5, 11.5), QPointF(14.5, 11.5)});
             GreyMap(p, QRectF(3, 15, 18, 7));
         }},
        // The modulus layer: the grey map itself.
        {QStringLiteral("BtnWavelet"), [](QPainter &p) { GreyMap(p, QRectF(2.5, 3.5, 19, 17)); }},
        // Isolines: closed lines of equal modulus.
        {QStringLiteral("BtnIsoLine"),
         [](QPainter &p) {
             p.setPen(Ink(1.2));
             p.setBrush(Qt::white);
             p.drawRect(QRectF(2.5, 3.5, 19, 17));
             // The ellipses are drawn from the smallest outwards, so with a white brush each
             // larger one would paint over those inside it.
             p.setBrush(Qt::NoBrush);
             p.setPen(QPen(QColor(0, 0, 255), 1.4));
             // The largest has half-axes 8.6 and 6.4 around (11.5, 12), which keeps it within the
             // frame.
             for (double r : {2.5, 5.0, 7.5})
                 p.drawEllipse(QPointF(11.5, 12), r * 1.15, r * 0.85);
         }},
        // The skeleton: the maxima of every sample joined across the map.
        {QStringLiteral("BtnSkelet"),
         [](QPainter &p) {
             p.setPen(Ink(1.2));
             p.setBrush(Qt::white);
             p.drawRect(QRectF(2.5, 3.5, 19, 17));
             p.setPen(QPen(kAccent, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
             p.drawPolyline(QPolygonF{QPointF(4, 8), QPointF(8, 7), QPointF(12, 8.5), QPointF(16, 7.5), QPointF(20, 8)});
             p.drawPolyline(QPolygonF{QPointF(4, 16), QPointF(7, 15), QPointF(10, 16.5), QPointF(13, 14), QPointF(16, 15.5), QPointF(20, 15)});
             // With a round cap a single point becomes a dot 3 units wide. The dots sit on corners
             // of the two lines above, so moving a corner means moving its dot too.
             p.setPen(QPen(kAccent, 3, Qt::SolidLine, Qt::RoundCap));
             for (const QPointF &pt : {QPointF(8, 7), QPointF(16, 7.5), QPointF(10, 16.5), QPointF(16, 15.5)})
                 p.drawPoint(pt);
         }},
        // The ridge: one thick line along the largest modulus.
        {QStringLiteral("BtnHrebet"),
         [](QPainter &p) {
             GreyMap(p, QRectF(2.5, 3.5, 19, 17));
             QPainterPath ridge;
             ridge.moveTo(3.5, 15);
             ridge.cubicTo(8, 8, 13, 16, 20.5, 9);
             p.setPen(QPen(QColor(0, 0, 255), 2.6, Qt::SolidLine, Qt::RoundCap));
             // GreyMap left no brush, so the open curve is only stroked; with a brush the area
             // under it would be filled.
             p.drawPath(ridge);
         }},
        // The section at a moment: a spectrum over frequency with the time cursor's letter.
        {QStringLiteral("BtnSpectrTime"),
         [](QPainter &p) {
             Frame(p, QRectF(2.5, 2.5, 19, 19));
             // This picture and the next differ only in the last argument of Wave, 1.5 against 3,
             // and in the letter. The letter is drawn after the wave so that it stays on top.
             Wave(p, QRectF(4, 9, 16, 8), 1.5);
             Letter(p, QRectF(12, 12, 10, 10), QStringLiteral("t"), 10, kAccent);
         }},
        // The section at a frequency: its modulus over time.
        {QStringLiteral("BtnSpectrChast"),
         [](QPainter &p) {
             Frame(p, QRectF(2.5, 2.5, 19, 19));
             Wave(p, QRectF(4, 9, 16, 8), 3);
             Letter(p, QRectF(12, 12, 10, 10), QStringLiteral("f"), 10, kAccent);
         }},
        // Hiding the sections: a section window struck out.
        {QStringLiteral("BtnSpectrHide"),
         [](QPainter &p) {
             Frame(p, QRectF(2.5, 2.5, 19, 19));
             p.setPen(QPen(kAccent, 2.2, Qt::SolidLine, Qt::RoundCap));
             // The cross is centred at (12, 13.5), in the part of the window below the title bar.
             p.drawLine(QPointF(7, 8.5), QPointF(17, 18.5));
             p.drawLine(QPointF(17, 8.5), QPointF(7, 18.5));
         }},
    };
    return pictures;
}

// Commands of the program's other windows.
QString ProgramCommand(const QString &buttonName)
{
    static const QHash<QString, QString> names = {
        {QStringLiteral("BtnHelp"), QStringLiteral("SpeedButtonHelp")},
        {QStringLiteral("BtnSearch"), QStringLiteral("SpeedButtonSearch")},
        {QStringLiteral("BtnPrint"), QStringLiteral("SpeedButtonPrint")},
        {QStringLiteral("BtnExit"), QStringLiteral("SpeedButtonExit")},
        {QStringLiteral("BtnZoomIn"), QStringLiteral("SpeedButtonScaleXMore")},
        {QStringLiteral("BtnZoomOut"), QStringLiteral("SpeedButtonScaleXLess")},
    };
    // A name not listed gives an empty string, which WavletCommandIcon takes as a sign to use this
    // tool's own pictures.
    return names.value(buttonName);
}

}  // namespace

QPixmap WavletCommandPixmap(const QString &buttonName, int size)
{
    // Only this tool's own pictures are searched. A shared button such as BtnHelp therefore gives
    // a null pixmap here, just as an unknown name or a size of zero or less does.
    const auto it = Pictures().constFind(buttonName);
    if (it == Pictures().constEnd() || size <= 0)
        return QPixmap();
    return DrawOnGrid(*it, size);
}

QIcon WavletCommandIcon(const QString &buttonName)
{
    // The two tables have no name in common at present. If a name were added to both, the shared
    // picture would win.
    const QString program = ProgramCommand(buttonName);
    if (!program.isEmpty())
        return CommandIcon(program);
    if (!Pictures().contains(buttonName))
        return QIcon();
    QIcon icon;
    // Each size is drawn afresh instead of being scaled from one bitmap, which keeps thin lines
    // clear; Qt picks the pixmap that suits the button.
    for (int size : {16, 20, 24, 32})
        icon.addPixmap(WavletCommandPixmap(buttonName, size));
    return icon;
}
