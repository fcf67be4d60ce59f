#pragma once
// What the wavelet window works out without drawing: the time unit of a step, the zoom range of
// two markers, the enabled commands of a state, the grey of a cell, cell and pixel edges.
#include <QString>

#include <cmath>
#include <cstdint>

// Seconds per shown time unit and the unit's text number (4541 "с", 4542 "мс", 4543 "мкс").
struct TWavletTimeUnit {
    long double Factor = 1;
    int Text = 4541;
};
TWavletTimeUnit WavletTimeUnit(long double step);

// Rounding of the drawing: to the nearest integer, halves to the even neighbour.
inline int RoundEven(long double v) { return int(std::nearbyint(v)); }

// The samples a zoom shows for markers at red and green x in a plot of width W over count
// samples: false when the markers stand at the same x or fall on one sample.
bool WavletZoomRange(int width, int count, int redX, int greenX, int &first, int &last);

// The enabled commands of the window's state.
struct TWavletCommands {
    bool Save = false, Print = false, ZoomIn = false, ZoomOut = false, Compute = false, Layers = false, Sections = false,
         ReadOut = false, Load = true, Params = true;
    bool operator==(const TWavletCommands &) const = default;
};
// hasSource: the window has a signal from a file; whole: the whole signal is shown; computing: a
// computation runs (then nothing that would replace the transform or the signal is enabled).
TWavletCommands WavletCommands(bool hasSource, bool whole, bool hasTransform, bool computing);

// The grey 0..255 of a value in an image scaled to maximum: large values dark for wavColor 1.
int WavletCellGrey(double v, long double maximum, int wavColor);

// ---- the settings dialog ----

// The frequency in whole hertz of a period of samples at a step: cut, not rounded; nine "*"
// when the whole part has more than 8 digits; "(?)" without a step.
QString WavletPeriodHzText(int period, long double step);
// The checks of the settings dialog's OK: 0, or the number of the message that refuses the
// entries (4039 periods, 4040 scale not an integer of at least 1, 4041 scale below the signal's
// largest value). scale is the accepted manual scale.
int CheckWavletParams(int minPeriod, int maxPeriod, bool manualScale, const QString &scaleText, long double maxAbs, int &scale);
// The isoline step kept within 100 % by the count: 100 / count, halves to even, when
// count x step exceeds 100.
int FitWavletIsoStep(int count, int step);

// ---- the load list ----

// "Вейвлет [" + name + "] от " + date + " №" + number + four blanks + note; the name stands
// at characters 10 to 22.
QString WavletListLine(const QString &fileName, const QString &shortDate, const QString &note);
// The file name of a list line.
QString WavletListLineName(const QString &line);
