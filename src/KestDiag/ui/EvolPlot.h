#pragma once
// The two plots of the evolution window, drawn into any painter over an area of W x H pixels:
// the point plot (the point series of one measurement over the machine's points: lines and
// crosses, or bars for the two thermal tasks) and the trend plot (the trend series of one point
// over the selected measurements, against time or a technological parameter). The plot area runs
// from x = 20 to W - 65 and from y = 55 to H - 20; a value v is drawn h(v) above the bottom line,
// h(v) = round(v / max x (H - 75)) when the plot's maximum is above 1, else round(v x (H - 75)).
#include <QColor>

#include <array>

class QPainter;
class TEvolData;

// What the window's controls choose for both plots.
struct TEvolPlotView {
    std::array<bool, 5> Series{false, true, true, true, true};  // [1..4] V, P, O, M
    bool Levels = true;  // the level lines at 1 and 1 / 1.58
    int TaskItem = 0;    // item index of the control task (5 and 6 draw bars)
    int PointStep = 1;   // pixels between two points of the point plot
    int TehParamItem = 0;  // item index of the abscissa: 0 time, k >= 1 parameter item 69 + k
};

// The series colours: 1 blue, 2 green, 3 olive, 4 red.
QColor EvolSeriesColor(int series);
// The height above the bottom line of value v on a plot whose maximum is `max`.
int EvolPlotHeight(double v, double max, int h);
// x of point p in the point plot.
inline int EvolPointX(int p, int pointStep) { return (p - 1) * pointStep + 20; }
// The pixels between two points on a panel of width w (never below 1).
int EvolPointStep(int w, int pointCount);

void DrawPointPlot(QPainter &painter, int w, int h, const TEvolData &data, const TEvolPlotView &view);
void DrawTrendPlot(QPainter &painter, int w, int h, const TEvolData &data, const TEvolPlotView &view);
// x of measurement j in the trend plot.
int EvolTrendX(const TEvolData &data, const TEvolPlotView &view, int w, int j);
