#pragma once
// Small drawing routines of the diagnosis plots (the evolution window draws its series with them).
#include <QColor>

class QPainter;
class TPaintPanel;
class TDBLevel;

// A cross of two diagonal strokes through (x, y), 4 pixels each way; the strokes' end pixels
// (x + 4, y + 4) and (x - 4, y + 4) are not drawn.
void DrawCrossMark(QPainter &painter, int x, int y, const QColor &color);
// The plot area of the panel: white from (19, 55) to (width - 65, height - 19), its right and
// bottom edges outside, then the left and bottom axes in black (each without its end pixel).
void DrawPlotFrame(const TPaintPanel &panel, QPainter &painter);
// The same on an area of the given size.
void DrawPlotFrame(QPainter &painter, int width, int height);
