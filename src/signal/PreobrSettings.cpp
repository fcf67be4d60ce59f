/*
 * Moves the parameters of derived-signal requests between an INI file and plain structs. The
 * readers fill a whole struct and supply a default for each key. Each [Preobr] writer updates just
 * its own three keys and leaves the rest of the section alone, while the [PowBand] writer erases
 * its section and rebuilds it. Writers stop at the first failed write and return false, so a
 * failure can leave a section partly updated.
 */
#include "signal/PreobrSettings.h"

#include "platform/IniFile.h"
#include "core/Helpers.h"

#include <cmath>
#include <limits>

namespace {

const QString kPreobr = QStringLiteral("Preobr");
const QString kPowBand = QStringLiteral("PowBand");

// Numbers are kept as the program-wide compact text of at most 8 characters.
QString PreobrNumberText(double v)
{
    return FloatToShortText(8, v);
}

// The default is passed as text so that it takes the same TextToFloat path as a stored value.
double ReadNumber(const TIniFile &ini, const QString &key, const char *def)
{
    return TextToFloat(ini.ReadString(kPreobr, key, QString::fromLatin1(def)));
}

}  // namespace

TPreobrSettings ReadPreobrSettings(const TIniFile &ini)
{
    TPreobrSettings s;
    // The defaults here repeat the member initialisers of TPreobrSettings; change both together.
    s.BeginFreq = ReadNumber(ini, QStringLiteral("BeginFreq"), "0");
    s.EndFreq = ReadNumber(ini, QStringLiteral("EndFreq"), "5000");
    s.StepFreq = ReadNumber(ini, QStringLiteral("StepFreq"), "10");
    s.Polosa = ini.ReadInteger(kPreobr, QStringLiteral("Polosa"), 0);
    s.MinFreq = ReadNumber(ini, QStringLiteral("MinFreq"), "140");
    s.MaxFreq = ReadNumber(ini, QStringLiteral("MaxFreq"), "281");
    s.Sposob = ini.ReadInteger(kPreobr, QStringLiteral("Sposob"), 0);
    s.Usredn = ReadNumber(ini, QStringLiteral("Usredn"), "391");
    s.MaxOgibFreq = ReadNumber(ini, QStringLiteral("MaxOgibFreq"), "999");
    return s;
}

bool WritePreobrPartSpectrum(TIniFile &ini, double beginFreq, double endFreq, double stepFreq)
{
    return ini.WriteString(kPreobr, QStringLiteral("BeginFreq"), PreobrNumberText(beginFreq)) &&
           ini.WriteString(kPreobr, QStringLiteral("EndFreq"), PreobrNumberText(endFreq)) &&
           ini.WriteString(kPreobr, QStringLiteral("StepFreq"), PreobrNumberText(stepFreq));
}

bool WritePreobrOgib(TIniFile &ini, int polosa, double minFreq, double maxFreq)
{
    return ini.WriteInteger(kPreobr, QStringLiteral("Polosa"), polosa) &&
           ini.WriteString(kPreobr, QStringLiteral("MinFreq"), PreobrNumberText(minFreq)) &&
           ini.WriteString(kPreobr, QStringLiteral("MaxFreq"), PreobrNumberText(maxFreq));
}

QString PowBandKey(int band, int which)
{
    // No separator is needed because which is a single digit: band 1 upper gives "Order12", band
    // 12 lower gives "Order121".
    return QStringLiteral("Order") + QString::number(band) + QString::number(which);
}

TPowBandSettings ReadPowBandSettings(const TIniFile &ini)
{
    TPowBandSettings s;
    s.Polosa = ini.ReadInteger(kPowBand, QStringLiteral("Polosa"), 0);
    s.PowType = ini.ReadInteger(kPowBand, QStringLiteral("PowType"), 0);
    s.CountFreq = ini.ReadInteger(kPowBand, QStringLiteral("CountFreq"), 0);
    for (int n = 1; n <= kPowBandUserBands; ++n)
        for (int w = 1; w <= 2; ++w)
            s.Bands[size_t(n - 1)][size_t(w - 1)] = ini.ReadInteger(kPowBand, PowBandKey(n, w), -1);
    return s;
}

namespace {

// A band edge as the integer the settings file holds, kept inside the integer range (a typed
// 99999999999 would otherwise come back negative).
int BandEdge(double v)
{
    const double r = std::nearbyint(v);
    // The negated comparisons also catch NaN, which ends up as the minimum. Clamping must come
    // before the cast, since converting an out-of-range double to int is undefined.
    if (!(r > double(std::numeric_limits<int>::min())))
        return std::numeric_limits<int>::min();
    if (!(r < double(std::numeric_limits<int>::max())))
        return std::numeric_limits<int>::max();
    return int(r);
}

}  // namespace

bool WritePowBandSettings(TIniFile &ini, int polosa, int powType, const std::vector<std::array<double, 2>> &bands)
{
    // ReadPowBandSettings reads all 15 bands whatever CountFreq says, so keys left from a longer
    // earlier list would come back as bands.
    bool ok = ini.EraseSection(kPowBand);
    int written = 0;
    for (const auto &b : bands) {
        if (written == kPowBandUserBands || !ok)
            break;
        ++written;
        ok = ini.WriteInteger(kPowBand, PowBandKey(written, 1), BandEdge(b[0])) && ini.WriteInteger(kPowBand, PowBandKey(written, 2), BandEdge(b[1]));
    }
    // CountFreq is the number really stored: 20 bands passed in give 15.
    return ok && ini.WriteInteger(kPowBand, QStringLiteral("CountFreq"), written) && ini.WriteInteger(kPowBand, QStringLiteral("Polosa"), polosa) &&
           ini.WriteInteger(kPowBand, QStringLiteral("PowType"), powType);
}
