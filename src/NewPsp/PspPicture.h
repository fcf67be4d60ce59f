#pragma once
// The scheme picture of a passport: a 400 x 100 image in 16 colours, kept in the passport as a
// 20008-byte block of four bit planes.
#include <QByteArray>
#include <QImage>
#include <QRgb>
#include <QString>

namespace psp {

constexpr int kSchemeWidth = 400;
constexpr int kSchemeHeight = 100;

// The colour of each of the 16 codes.
QRgb SchemeColour(int code);
// The code of a colour when packing: pure white 15, pure black 0, any other the nearest of the
// writer colours (codes 0..9 and 13..15) by the sum of squared differences, the lower code on a tie.
int SchemeCode(QRgb colour);

// The picture block of the first 400 x 100 pixels of `canvas` (pixels it lacks count as white);
// empty for a null image.
QByteArray PackSchemePicture(const QImage &canvas);
// The same from colour codes, one per pixel, row by row (400 x 100 codes).
QByteArray PackSchemeCodes(const QByteArray &codes);
// The 400 x 100 image of a picture block (a shorter block reads as zeros past its end).
QImage UnpackSchemePicture(const QByteArray &block);

// Draws the picture file into a white 400 x 100 image, fitted with its proportions and centred.
// False, with `image` unchanged, when the file cannot be read as a picture or has no size.
bool LoadSchemePicture(QImage &image, const QString &fileName);
// The rectangle (left, top, right, bottom inclusive) a picture of w x h takes in the scheme.
QRect SchemeTarget(int w, int h);

}  // namespace psp
