#pragma once
// The inks and strokes every command picture of the program is drawn with, on a 24 × 24 grid, and
// the drawing of such a picture at a given size. The program's own pictures (CommandIcons) and the
// windows that draw pictures of their own commands share them, so all look alike.
#include <QColor>
#include <QPen>
#include <QPixmap>
#include <QRectF>
#include <QString>

#include <functional>

class QPainter;

namespace icons {

inline const QColor kInk(0, 0, 128);      // outlines and symbols
inline const QColor kAccent(200, 30, 30);  // cursors, markers, the one thing that matters
inline const QColor kFill(225, 232, 245);  // window and paper faces
inline const QColor kCurve(20, 110, 40);   // signals and spectra

using TDraw = std::function<void(QPainter &)>;

QPen Ink(double width = 1.6);
// A sine of `cycles` periods across r.
void Wave(QPainter &p, const QRectF &r, double cycles, const QColor &c = kCurve, double width = 1.6);
// Bold letters centred in r, `pixels` high.
void Letters(QPainter &p, const QRectF &r, const QString &text, int pixels, const QColor &c = kInk, bool italic = false);
// The picture drawn on the 24 × 24 grid, scaled into a transparent size × size pixmap.
QPixmap DrawOnGrid(const TDraw &draw, int size);

}  // namespace icons
