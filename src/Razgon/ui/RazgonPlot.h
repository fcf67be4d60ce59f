#pragma once
// The plot of one channel of a run-up/coast-down record: what is drawn where, worked out apart
// from the window that paints it (curves, axes, the marker), and the texts of its hint and of its
// copied values. The x axis is the point index laid out by speed, from the first point at the
// left to the last at the right.
#include "Razgon/RazgonFile.h"

#include <QColor>
#include <QPoint>
#include <QString>
#include <QVector>
#include <array>

// What the record window gives every plot: the record, the curves asked for, the phase display.
struct TRazgonViewState {
    const TRazgonVibegRecord *Record = nullptr;
    bool Unwrap = true;  // phases as stored; else brought into 0 .. 360
    bool ShowA1 = true, ShowF1 = true, ShowA2 = false, ShowF2 = false, ShowA3 = false, ShowF3 = false, ShowSkz = true;
};

struct TRazgonCurve {
    TRazgonTable Table = rtAmpl1;
    bool Phase = false;
    QColor Color;
    int PenWidth = 1;
    QVector<QPoint> Points;  // in drawing order
    QVector<int> Indices;    // the 1-based point index of each
};

struct TRazgonTick {
    int Pos = 0;  // x for the speed axis, y for the others
    QString Label;
};

struct TRazgonPlotLayout {
    double AmplMin = 0, AmplMax = 1, PhaseMin = 0, PhaseMax = 360, Factor = 1;
    QVector<TRazgonCurve> Curves;  // in drawing order: the last one lies on top
    QVector<TRazgonTick> SpeedTicks, PhaseTicks, AmplTicks;
    bool PhaseAxis = false;
    bool Marker = false;    // a marked point to cross
    QPoint MarkerAt;        // where the cross goes
    bool MarkerOnCurve = false;  // false: no drawn curve has the point; only the vertical line
};

class TRazgonPlotModel {
public:
    TRazgonPlotModel(const TRazgonViewState &view, const TRazgonChannel &channel) : view_(view), channel_(channel) {}

    // Phase as shown: stored, or brought into 0 .. 360 without the unwrap flag.
    double DisplayPhase(double stored) const;
    // x of point i (1-based) in a client area of that width.
    int XOf(int i, int width) const;
    // x of a speed value.
    int XOfSpeed(double speed, int width) const;
    // The point nearest the speed under x: walking from the first while the distance falls.
    int IndexAt(int x, int width) const;
    // Everything to draw in a client area of width x height; marked: the marked index or 0.
    TRazgonPlotLayout Layout(int width, int height, int marked) const;

    // The hint of point i: speed, then 1x (and 2x, 3x, RMS for version 11), one line each.
    QString HintText(int i) const;
    // Header and one line per valid point, tab-separated, each line ended by CR LF.
    QString CopyText() const;
    // The unit symbol of the amplitudes.
    QString AmplUnit() const;

private:
    bool Valid(int i) const;  // 1-based
    double Value(TRazgonTable t, int i) const { return channel_.Tables[t][std::size_t(i - 1)]; }
    QString AmplText(double v) const;

    const TRazgonViewState &view_;
    const TRazgonChannel &channel_;
};

// Rounds halves to the even neighbour.
int RoundEven(double v);
