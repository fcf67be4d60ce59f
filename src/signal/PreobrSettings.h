#pragma once
// Parameters of derived-signal requests kept in MAIN.INI: [Preobr] (part spectrum and
// envelope) and [PowBand] (band power). Callers pass MainIni.
#include <QString>
#include <array>
#include <vector>

class TIniFile;

struct TPreobrSettings {
    double BeginFreq = 0;      // part spectrum, Hz
    double EndFreq = 5000;
    double StepFreq = 10;
    int Polosa = 0;            // envelope filter band: 0 octave, 1 half octave, 2 third octave
    double MinFreq = 140;      // envelope filter band, Hz
    double MaxFreq = 281;
    int Sposob = 0;            // envelope method
    double Usredn = 391;       // envelope averaging
    double MaxOgibFreq = 999;  // Hz
};

constexpr int kPowBandUserBands = 15;

struct TPowBandSettings {
    int Polosa = 0;     // standard band: 0 octave, 1 half octave, 2 third octave
    int PowType = 0;    // 0 standard bands, 1 bands chosen by the user
    int CountFreq = 0;  // number of stored user bands
    // Lower and upper frequency of user bands 1..15 (integer Hz); -1 when not stored.
    std::array<std::array<int, 2>, kPowBandUserBands> Bands{};
};

TPreobrSettings ReadPreobrSettings(const TIniFile &ini);
// After the part-spectrum dialog: BeginFreq, EndFreq, StepFreq.
bool WritePreobrPartSpectrum(TIniFile &ini, double beginFreq, double endFreq, double stepFreq);
// After the envelope parameters dialog: Polosa, MinFreq, MaxFreq.
bool WritePreobrOgib(TIniFile &ini, int polosa, double minFreq, double maxFreq);

// Key of the lower (which = 1) or upper (which = 2) frequency of user band n: "Order" n which.
QString PowBandKey(int band, int which);
TPowBandSettings ReadPowBandSettings(const TIniFile &ini);
// Erases [PowBand], writes the bands as Order<i>1/Order<i>2 (i from 1, values rounded to
// integers), then CountFreq (the number written), Polosa and PowType.
bool WritePowBandSettings(TIniFile &ini, int polosa, int powType, const std::vector<std::array<double, 2>> &bands);
