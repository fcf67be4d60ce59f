/*
 * Keeps the thresholds of a measuring point as fixed-width text in a settings file, proposes them
 * from size, speed and sensor distance, and shifts the band norms by the bore. Loading fills both
 * global sets, while saving writes the active one.
 */
#include "Sabrel/Porog.h"

#include "Sabrel/BearingCatalogue.h"
#include "Sabrel/DiagVars.h"
#include "platform/IniFile.h"

#include <cmath>

TPorog PorogActive{};
TPorog PorogLoaded{};

const std::array<double, 16> PorogDivisor = {0, 1, 1.2, 1.7, 1.2, 1.2, 1.2, 1, 1, 1.06, 1.2, 1, 1, 1.06, 1.06, 1};
const std::array<int, 10> NormSKZCodes = {7, 11, 18, 28, 45, 71, 112, 180, 280, 450};
const std::array<const char *, 10> NormSKZTexts = {"0.7", "1.1", "1.8", "2.8", "4.5", "7.1", "11.2", "18.0", "28.0", "45.0"};

QString PorogText(const TPorog &p)
{
    QString s = QStringLiteral("/");
    for (int i = 0; i < 16; ++i)
        s += QString::number(i == 6 ? 200 : p[size_t(i)]).rightJustified(3, u' ');
    return s + u'/';
}

bool SavePorog(const QString &iniPath, int pointNo)
{
    if (iniPath.isEmpty())
        return false;
    PorogActive[6] = 200;
    TIniFile ini(iniPath);
    return ini.WriteString(QStringLiteral("Sabrel"), QString::number(pointNo), PorogText(PorogActive));
}

bool LoadPorog(const QString &iniPath, int pointNo)
{
    if (iniPath.isEmpty())
        return false;
    const TIniFile ini(iniPath);
    const QString v = ini.ReadString(QStringLiteral("Sabrel"), QString::number(pointNo), QString());
    const int slash = int(v.indexOf(u'/'));
    if (v.isEmpty() || slash < 0)
        return false;
    // Parsing works on a copy, so a field that is missing, unreadable or 0 leaves both global sets
    // as they were. Field 6 is not parsed, yet its three characters still count towards the
    // position.
    TPorog loaded = PorogLoaded;
    int pos = slash + 1;
    for (int i = 0; i < 16; ++i, pos += 3) {
        if (i == 6)
            continue;
        bool ok = false;
        const int x = v.mid(pos, 3).trimmed().toInt(&ok);
        if (!ok || x == 0)
            return false;
        loaded[size_t(i)] = std::int16_t(x);
    }
    loaded[6] = 200;
    PorogLoaded = loaded;
    PorogActive = PorogLoaded;
    return true;
}

void CalcPorog(int doMm, int rpm, int u, int uMax, int normCode, TPorog &p)
{
    // With doMm 100, rpm 200 and u equal to uMax the factors are 0.9, 0.8 and 0.8, so P = 7.488
    // and t = 75 tenths; index 3 then gets 75 / 1.7, rounded to 44. The roots need doMm and rpm
    // not negative and u not above uMax.
    const double kD = 0.2 * std::sqrt(doMm / 100.0) + 0.7;
    const double kN = 0.1 * std::sqrt(rpm / 200.0) + 0.7;
    const double kU = 0.4 * std::sqrt((uMax - u) / 100.0) + 0.8;
    const double P = 13 * kD * kN * kU;
    const double t = std::nearbyint(P * 10);
    for (int i = 1; i < 16; ++i)
        p[size_t(i)] = std::int16_t(PorogDivisor[size_t(i)] == 1 ? t : std::nearbyint(t / PorogDivisor[size_t(i)]));
    if (normCode >= 0)
        p[0] = std::int16_t(normCode);
}

// A bore of 120 gives -3 + 10 = 7 and one of 50 gives -7; the integer division moves the shift in
// steps of 5.
int PorogDinShift(int din) { return din > 0 ? -3 + (din - 70) / 5 : 3; }

// The shift is added to the values d already holds, so a second call on the same settings shifts
// them again. Yellow and red limits move together, which keeps the gap between them.
void AdjustPorogByDin(TDiagSettings &d)
{
    if (CurPodsh.Ns == 0)
        CurPodsh.Ns = std::int16_t(RollingElementsFromFactors(CurPodsh.BPFO, CurPodsh.FTF));
    const int shift = PorogDinShift(CurPodsh.Din);
    for (std::uint16_t *v : {&d.YelDbSKZ, &d.RedDbSKZ, &d.YelPolos1, &d.RedPolos1, &d.YelPolos2, &d.RedPolos2, &d.YelPolos3, &d.RedPolos3})
        *v = std::uint16_t(*v + shift);
}
