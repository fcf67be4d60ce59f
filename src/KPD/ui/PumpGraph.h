#pragma once
// The two graphs of the pump characteristics, head over flow and efficiency over flow: the
// frame, the grid with its tick values, each test's parabola and measured points in its colour,
// the axis words. One drawing serves the window (at the image's pixel size) and the printed page
// (the painter scaled to the same logical size). Every text drawn is placed so it overlaps none
// drawn before it; their rectangles are returned.
#include "KPD/KpdCalc.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>
#include <vector>

class QPainter;

// Margins of both graphs, in pixels. The top margin holds the y axis's words ("P, м вод.ст.",
// "КПД") in one line above the plot area, so the tick values beside the plot all have room.
constexpr int kPumpLeft = 65, kPumpTop = 20, kPumpRight = 15, kPumpBottom = 30;

enum class TPumpGraphKind { Head, Efficiency };

struct TPumpGraphTest {
    QColor Color;
    TParabola Curve;
    std::vector<TKpdPoint> Points;
};

struct TPumpGraphData {
    TPumpGraphKind Kind = TPumpGraphKind::Head;
    double MaxQ = 0, MaxY = 0;
    std::vector<TPumpGraphTest> Tests;
};

// The font of the graphs ("Segoe UI", or the installed sans face), 11 pixels high.
QFont PumpGraphFont();

// Pixels per unit of flow and of the y quantity for an image of that size.
double PumpScaleX(QSize size, double maxQ);
double PumpScaleY(QSize size, double maxY);
// The plot area inside the margins.
QRect PumpPlotArea(QSize size);

// Draws the whole graph into an image of that size (the painter at its origin); the rectangles
// of the texts drawn.
QList<QRect> DrawPumpGraph(QPainter &p, QSize size, const TPumpGraphData &graph);

// The readout under the graph for the cursor at pixel x of the current test's curve.
QString PumpReadoutText(TPumpGraphKind kind, const TParabola &curve, double q);
// Where the readout goes: at x = 10 on the image's bottom line.
QRect PumpReadoutRect(QSize size, const QString &text);
