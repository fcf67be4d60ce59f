#pragma once
// The picture of a balancing scheme (a shaft train of 1..7 rotors on their supports, 400 x 64
// pixels) and the overlay drawn on it: the control points with their direction letters and the
// correction planes, red where the protocol uses them.
#include <QImage>
#include <QPixmap>
#include <QString>
#include <array>
#include <cstdint>

class QPainter;

constexpr int SchemePictureWidth = 400;
constexpr int SchemePictureHeight = 64;

// The states the overlay shows, from a protocol header or from the protocol dialog's lists.
struct TSchemeState {
    int Scheme = 0;                                    // 0..6
    std::array<bool, 14> PointUsed{};                  // points 1..14
    std::array<std::array<bool, 3>, 14> Directions{};  // vertical, transverse, axial
    std::array<bool, 28> Planes{};                     // flag positions 1..28
};

// The scheme picture of a scheme index (the pictures BL_02x02 .. BL_14x14) on the background
// colour; a blank picture for any other index.
QImage SchemePicture(int scheme, const QColor &background);
// Draws the overlay of the state on a painter over the picture; background is the colour that
// erases a point that is not used.
void DrawSchemeOverlay(QPainter &painter, const TSchemeState &state, const QColor &background);
// The picture with its overlay, drawn scale times its size (the letters stay sharp).
QImage SchemeImage(const TSchemeState &state, const QColor &background, int scale = 1);

// The pictures of the balancing dialogs' buttons, drawn at size x size pixels: "BL_EDIT" (a pencil
// over a sheet, to correct) and "BL_FLOPPY2" (a diskette, to save); a null pixmap for another name.
QPixmap BalansButtonPicture(const QString &name, int size = 20);
