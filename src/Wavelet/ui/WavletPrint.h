#pragma once
// The wavelet tool's print page: up to three panels stacked in thirds of the graph the user
// placed on an A4 page (the signal, the modulus with the overlays switched on, the phase),
// drawn on a raster of screen-like pixels scaled onto the page.
#include "Wavelet/WavletEngine.h"
#include "Wavelet/WavletSettings.h"

#include <QRectF>
#include <QString>
#include <vector>

class QImage;
class QPainter;
class QSize;

struct TWavletPageData {
    const TWavlet *Wavlet = nullptr;
    std::vector<long double> Samples;  // the window's signal, sample 1 first
    long double MaxAbs = 0, Step = 0, TimeFactor = 1;
    int FirstShown = 1, LastShown = 1;
    QString TimeUnit;
    TWavletSettings Settings;
    bool Cells = true, Isolines = false, Skelet = false, Ridge = false;  // the layer buttons
};

// Draws the page into box; sx, sy are the placement's width and height as fractions of the page.
void DrawWavletPage(QPainter &p, const QRectF &box, double sx, double sy, const TWavletPageData &d);

// The cells of rows (lines × n samples, line 1 at the top) as a grey image of that many pixels:
// each pixel takes the cell under its centre, grey = the value × 255 / scale rounded, kept within
// 0..255, so large values are light.
QImage WavletCellImage(const std::vector<std::vector<double>> &rows, int n, int lines, long double scale, const QSize &pixels);
