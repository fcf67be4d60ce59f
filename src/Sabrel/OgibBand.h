#pragma once
// The band-pass filter of the envelope computation as the envelope parameters dialog offers it:
// the band widths (one octave, half an octave, a third of an octave), the low band edges of each
// width and the high edge that goes with a low one. No widgets: the dialog shows what these say.
#include <QString>
#include <QStringList>
#include <array>

// The low band edges, Hz, four per octave (f, f·2^(1/3), f·2^(1/2), f·2^(2/3)); each text is four
// characters, three-digit values with a leading blank, as the lists show them.
extern const std::array<const char *, 24> EnvBandStarts;

inline constexpr int kOgibBandWidths = 3;  // 0 one octave, 1 half an octave, 2 a third

// The low edges offered for a band width (an index outside 0..2 counts as 0).
QStringList OgibBandItems(int bandIndex);
// The high edge that belongs to the low edge at itemIndex: the next item's text, or for the
// last item the fixed top of the width ("7128", "6350", "7128").
QString OgibHighEdge(int bandIndex, int itemIndex);

// What presetting the dialog with a band width and a low edge selects.
struct TOgibBandChoice {
    int BandIndex = 0;
    QStringList Items;  // the low edges offered
    int ItemIndex = 0;  // the selected low edge
    QString MaxFreq;    // the high edge shown
};
// The first low edge whose text, blanks trimmed, is the decimal text of minFreq; item 0 when
// none is.
TOgibBandChoice SetPolosa(int bandIndex, int minFreq);

// The averaging interval (microseconds) and the highest envelope-spectrum frequency (Hz) follow
// each other: F = round(1 / (I / 1e6) / 2.56). dt is the sampling interval of the signal in
// seconds; F may not exceed round(1 / dt / 2.56) (no limit while dt is not positive). False when
// the typed value gives no valid partner (0, or above the limit); the partner is then unchanged.
bool OgibMaxFreqForInterval(double interval, double dt, int &maxFreq);
bool OgibIntervalForMaxFreq(double maxFreq, double dt, int &interval);
