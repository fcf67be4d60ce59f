/*
 * Derives the choices of the envelope filter from one table of band edges and converts between
 * averaging interval and top spectrum frequency. A single predicate picks the table entries of a
 * width, and the list built from it yields both the position of a low edge and its high edge, so
 * the two stay in step.
 */
#include "Sabrel/OgibBand.h"

#include <cmath>
#include <cstdint>

const std::array<const char *, 24> EnvBandStarts = {" 140", " 177", " 198", " 223", " 281", " 354", " 397", " 445",
                                                     " 561", " 707", " 793", " 891", "1123", "1414", "1588", "1782",
                                                     "2245", "2828", "3175", "3564", "4490", "5657", "6350", "7128"};

namespace {

int Width(int bandIndex) { return bandIndex >= 0 && bandIndex < kOgibBandWidths ? bandIndex : 0; }

// With four table entries per octave, a full octave takes entries 0, 4 .. 20 (140, 281 .. 4490)
// and half an octave the even ones up to 20. A third leaves out 2, 6 .. 22 and stops before 23,
// whose 7128 serves as its top edge.
bool Offered(int width, int entry)
{
    switch (width) {
    case 1: return entry % 2 == 0 && entry <= 20;
    case 2: return (entry + 2) % 4 != 0 && entry < 23;
    default: return entry % 4 == 0 && entry <= 20;
    }
}

const char *const kTop[kOgibBandWidths] = {"7128", "6350", "7128"};

// The band values are rounded to the nearest integer, halves to even.
long long Rnd(double v) { return std::llround(std::nearbyint(v)); }

}  // namespace

QStringList OgibBandItems(int bandIndex)
{
    const int width = Width(bandIndex);
    QStringList out;
    for (int k = 0; k < int(EnvBandStarts.size()); ++k)
        if (Offered(width, k))
            out << QString::fromLatin1(EnvBandStarts[size_t(k)]);
    return out;
}

QString OgibHighEdge(int bandIndex, int itemIndex)
{
    const QStringList items = OgibBandItems(bandIndex);
    if (itemIndex >= 0 && itemIndex + 1 < items.size())
        return items[itemIndex + 1];
    return QString::fromLatin1(kTop[Width(bandIndex)]);
}

TOgibBandChoice SetPolosa(int bandIndex, int minFreq)
{
    TOgibBandChoice c;
    c.BandIndex = Width(bandIndex);
    c.Items = OgibBandItems(c.BandIndex);
    const QString wanted = QString::number(minFreq);
    // SetPolosa(2, 223) stops at item 2 of 140, 177, 223, 281, so the high edge becomes 281.
    for (int i = 0; i < c.Items.size(); ++i)
        if (c.Items[i].trimmed() == wanted) {
            c.ItemIndex = i;
            break;
        }
    c.MaxFreq = OgibHighEdge(c.BandIndex, c.ItemIndex);
    return c;
}

namespace {

bool WithinLimit(long long f, double dt) { return !(dt > 0) || f <= Rnd(1.0 / dt / 2.56); }

}  // namespace

bool OgibMaxFreqForInterval(double interval, double dt, int &maxFreq)
{
    const auto i = std::int16_t(Rnd(interval));
    if (i == 0)
        return false;
    // 100 microseconds give 3906.25, hence 3906 Hz, which just meets the limit for dt = 0.0001 s.
    const long long f = Rnd(1.0 / (i / 1000000.0) / 2.56);
    if (f == 0 || !WithinLimit(f, dt))
        return false;
    maxFreq = int(f);
    return true;
}

bool OgibIntervalForMaxFreq(double maxFreq, double dt, int &interval)
{
    const auto f = std::int16_t(Rnd(maxFreq));
    if (f == 0)
        return false;
    // Rounding makes the pair inexact: 1000 Hz gives 390.625, hence 391 microseconds, and these
    // convert back to 999 Hz.
    const long long i = Rnd(1.0 / f / 2.56 * 1000000.0);
    if (i == 0 || !WithinLimit(f, dt))
        return false;
    interval = int(i);
    return true;
}
