/*
 * Turns the wavelet window's numbers into what it shows or accepts: units, a sample range, command
 * states, grey levels, texts and message numbers. The functions share no state and hand results
 * back by value or through reference arguments. Plot coordinates assume a margin of 70 pixels on
 * both sides.
 */
#include "Wavelet/WavletView.h"

#include <algorithm>

TWavletTimeUnit WavletTimeUnit(long double step)
{
    if (step >= 1)
        return {1, 4541};
    // The comparison is strict: a step of exactly 0.001 gives the ratio 1 and falls through to the
    // microsecond unit.
    if (step / 0.001L > 1)
        return {0.001L, 4542};
    return {0.000001L, 4543};
}

bool WavletZoomRange(int width, int count, int redX, int greenX, int &first, int &last)
{
    first = last = 0;
    if (redX == greenX || count < 1)
        return false;
    // Pixels per sample: width 1140 and 100 samples give 10, so red at 120 and green at 320 become
    // 6.5 and 26.5, rounded to samples 6 and 26.
    const long double s0 = (long double)(width - 140) / count;
    int a, b;
    if (redX < greenX) {
        a = RoundEven((redX - 70) / s0 + 1.5L);
        b = RoundEven((greenX - 70) / s0 + 1.5L);
    } else {
        a = RoundEven((greenX - 69) / s0 + 1.5L);
        b = RoundEven((redX - 69) / s0 + 1.5L);
    }
    first = std::clamp(a, 1, count);
    last = std::clamp(b, 1, count);
    // A single sample has no time scale to draw on.
    return first < last;
}

TWavletCommands WavletCommands(bool hasSource, bool whole, bool hasTransform, bool computing)
{
    TWavletCommands c;
    c.Save = c.Print = c.Layers = c.Sections = c.ReadOut = hasTransform && !computing;
    c.ZoomIn = hasSource && whole && !computing;
    c.ZoomOut = hasSource && !whole && !computing;
    c.Compute = hasSource && !computing;
    c.Load = c.Params = !computing;
    return c;
}

int WavletCellGrey(double v, long double maximum, int wavColor)
{
    if (!(maximum > 0))
        return wavColor ? 255 : 0;
    // With maximum 100 and wavColor 1 a value of 100 gives 0 and a value of 0 gives 255. A value
    // above the maximum leaves the range 0..255, so the image code clamps the result.
    const long double c = 255 / maximum;
    return std::abs(255 * wavColor - RoundEven(v * c));
}

QString WavletPeriodHzText(int period, long double step)
{
    if (!(step > 0) || period <= 0)
        return QStringLiteral("(?)");
    const long double hz = 1.0L / (period * step);
    const long double whole = std::floor(hz);
    if (whole >= 100000000.0L)
        return QString(9, QLatin1Char('*'));
    return QString::number(qlonglong(whole));
}

int CheckWavletParams(int minPeriod, int maxPeriod, bool manualScale, const QString &scaleText, long double maxAbs, int &scale)
{
    if (minPeriod >= maxPeriod)
        return 4039;
    if (manualScale) {
        bool ok = false;
        const int v = scaleText.trimmed().toInt(&ok);
        if (!ok || v < 1)
            return 4040;
        if (maxAbs > v)
            return 4041;
        scale = v;
    }
    return 0;
}

int FitWavletIsoStep(int count, int step)
{
    if (count > 0 && (long long)count * step > 100)
        return RoundEven(100.0L / count);
    return step;
}

QString WavletListLine(const QString &fileName, const QString &shortDate, const QString &note)
{
    return QString::fromUtf8("Вейвлет [") + fileName + QString::fromUtf8("] от ") + shortDate + QString::fromUtf8(" №") + fileName.right(3) +
           QStringLiteral("    ") + note;
}

// The prefix takes nine characters, so the cut holds a name of 13; a change of the prefix or the
// name length must reach both functions.
QString WavletListLineName(const QString &line) { return line.mid(9, 13); }
