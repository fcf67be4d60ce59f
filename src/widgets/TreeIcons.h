#pragma once
// The images of the archive tree: drawn in code, one per image name that the levels build
// (type tag, then "_G", "_Y", "_R" or "_B" for the condition state, then "_M" when marked).
#include <QPixmap>
#include <QString>

constexpr int kTreeIconSize = 20;

struct TImageNameParts {
    QString Stem;      // the type tag
    QChar State;       // 'G', 'Y', 'R', 'B' or a null character for no state
    bool Marked = false;
};

// Splits an image name into its tag and suffixes.
TImageNameParts SplitImageName(const QString &imageName);
// A 20 x 20 image for the name; a neutral image for an unknown tag, an empty one for an empty name.
QPixmap TreeIconByName(const QString &imageName);
// The glyphs of the four-way scroll button by resource name ("ALLOFF", "LEFTON", "RIGHTON",
// "TOPON", "DOWNON"); a null pixmap for any other name.
QPixmap ScrollGlyphByName(const QString &name);
