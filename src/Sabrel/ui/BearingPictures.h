#pragma once
// The pictures of the bearing state display: the bearing drawing (number 0) and the sketches of
// the defects (11, 13, 15 outer ring; 21, 23 inner ring; 31, 33 rolling elements and cage; 02
// friction surfaces; 04 clearances; 51..55 mounting). A file INI/<nn>.bmp of the base folder
// takes the place of a drawing when it is there, so a site can use pictures of its own.
#include <QImage>
#include <QRectF>
#include <QSize>

// The drawing of a picture number (an empty image for an unknown number).
QImage DrawBearingPicture(int number, QSize size);
// The picture file if it is there and readable, else the drawing.
QImage LoadBearingPicture(int number, QSize size);

// Where the markers of an element sit on the bearing drawing of the given size: element 0 outer
// ring, 1 inner ring, 2 rolling elements, 3 cage; the circle and the rectangle of its pair.
struct TMarkerPlace {
    QRectF Circle, Rect;
};
TMarkerPlace MarkerPlace(int element, QSize size);
