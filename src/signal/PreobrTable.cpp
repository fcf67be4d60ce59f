/*
 * Loads the conversion chains into global lookup tables and answers queries from them. Signal type
 * and units codes are first turned into 1-based rows, where 0 means unknown, and the rows then
 * index the tables. The two pair matrices are summaries of the big table, filled in the same
 * loading pass. Loading must finish before queries, as the globals have no locking; until then
 * they are zero, so every conversion except the identity reads as impossible.
 */
#include "signal/PreobrTable.h"

#include "archive/SignalHeader.h"
#include "platform/DialogSeam.h"
#include "platform/IniFile.h"
#include "core/Helpers.h"
#include "core/Settings.h"

#include <QFileInfo>
#include <QHash>

TPreobrTable PreobrTable{};
TPreobrTypePairs PreobrTypePairs{};
TPreobrUnitsPairs PreobrUnitsPairs{};

namespace {

struct TTypeRow {
    std::int32_t Code;
    const char *Abbr;
};

// Rows in the order of the signal type and units name tables.
constexpr TTypeRow kTypeRows[kPreobrTypeRows] = {
    {stSkz, "Skz"},          {stSignal, "Sig"},  {stSpectr, "Spc"}, {stPowerSpectr, ""},
    {stPartSpectr, "Spf"},   {stOgib, "Env"},    {stOgibSpectr, "Spo"},
    {stGarm, "Gar"},         {stKepstr, "Kep"},  {stPowBand, "Pwb"},
};
// Source and target abbreviations joined form a key, so "AccVel" holds the chain from acceleration
// to velocity. Section names join two type abbreviations the same way.
constexpr TTypeRow kUnitsRows[kPreobrUnitsRows] = {
    {euAcceleration, "Acc"}, {euVelocity, "Vel"}, {euDisplacement, "Dis"}, {euVoltage, "Vlt"}, {euCurrent, "Amp"},
    {euResistance, "Oms"},   {euPower, "Wat"},    {euTemperature, "Tmp"},  {euForce, "Frc"},
};

struct TStepName {
    const char *Name;
    std::uint8_t Code;
};
constexpr TStepName kStepNames[] = {
    {"Int", psIntegrate}, {"Dif", psDifferentiate}, {"Bpf", psSpectrum}, {"Gar", psGarm},
    {"Spf", psPartSpectrum}, {"Spo", psOgib}, {"Pwb", psPowBand},
};

std::uint8_t StepCode(const QString &group)
{
    for (const TStepName &s : kStepNames)
        if (group == QLatin1String(s.Name))  // exact, case-sensitive
            return s.Code;
    // An unknown group does not make the chain impossible; it becomes a step that does nothing.
    return psNone;
}

}  // namespace

int PreobrTypeIndex(std::int32_t type)
{
    for (int i = 0; i < kPreobrTypeRows; ++i)
        if (kTypeRows[i].Code == type)
            return i + 1;
    return 0;
}

int PreobrUnitsIndex(std::int32_t units)
{
    for (int i = 0; i < kPreobrUnitsRows; ++i)
        if (kUnitsRows[i].Code == units)
            return i + 1;
    return 0;
}

QString PreobrTypeAbbr(int row)
{
    return row >= 1 && row <= kPreobrTypeRows ? QString::fromLatin1(kTypeRows[row - 1].Abbr) : QString();
}

QString PreobrUnitsAbbr(int row)
{
    return row >= 1 && row <= kPreobrUnitsRows ? QString::fromLatin1(kUnitsRows[row - 1].Abbr) : QString();
}

std::array<std::uint8_t, kPreobrSteps> ParsePreobrChain(const QString &value)
{
    std::array<std::uint8_t, kPreobrSteps> steps;
    steps.fill(psNone);
    const QString v = value.left(3 * kPreobrSteps);
    // Only a value that is exactly "*" marks the conversion impossible; an empty value yields four
    // psNone steps and so counts as possible.
    if (v == QLatin1String("*")) {
        steps[0] = psImpossible;
        return steps;
    }
    for (int k = 0; k < kPreobrSteps; ++k) {
        // An incomplete last group is ignored: "IntBp" has 5 characters, the second group needs 6,
        // so the result is psIntegrate followed by three psNone.
        if (v.size() >= 3 * (k + 1))
            steps[size_t(k)] = StepCode(v.mid(3 * k, 3));
    }
    return steps;
}

void ClearPreobrTable()
{
    for (auto &a : PreobrTable)
        for (auto &b : a)
            for (auto &c : b)
                for (auto &d : c)
                    d.fill(psImpossible);
    for (auto &r : PreobrTypePairs)
        r.fill(false);
    for (auto &r : PreobrUnitsPairs)
        r.fill(false);
}

void LoadPreobrTable(const TIniFile &ini)
{
    ClearPreobrTable();
    for (int i = 1; i <= kPreobrTypeRows; ++i) {
        const QString si = PreobrTypeAbbr(i);
        // The power spectrum has a row but no abbreviation, so no section can name it and its
        // entries stay impossible.
        if (si.isEmpty())
            continue;
        for (int j = 1; j <= kPreobrTypeRows; ++j) {
            const QString sj = PreobrTypeAbbr(j);
            if (sj.isEmpty())
                continue;
            const QString section = si + sj;
            // Without a section the type pair keeps the impossible state set by ClearPreobrTable,
            // for all units.
            if (!ini.SectionExists(section))
                continue;
            // The section's keys at once, as ReadString would find them: letter case ignored,
            // the first of equal names wins.
            QHash<QString, QString> keys;
            for (const QString &line : ini.ReadSectionValues(section)) {
                const int eq = int(line.indexOf(u'='));
                const QString key = line.left(eq).toCaseFolded();
                if (!keys.contains(key))
                    keys.insert(key, line.mid(eq + 1));
            }
            for (int u = 1; u <= kPreobrUnitsRows; ++u) {
                for (int v = 1; v <= kPreobrUnitsRows; ++v) {
                    auto &steps = PreobrTable[size_t(i - 1)][size_t(u - 1)][size_t(j - 1)][size_t(v - 1)];
                    steps.fill(psNone);
                    // Equal type and units keep the psNone fill whatever the file says. For other
                    // combinations a missing key counts as "*".
                    if (!(i == j && u == v)) {
                        const QString value =
                            keys.value((PreobrUnitsAbbr(u) + PreobrUnitsAbbr(v)).toCaseFolded(), QStringLiteral("*"));
                        steps = ParsePreobrChain(value);
                    }
                    // One possible combination is enough to set both flags. Two true flags
                    // therefore do not prove that a particular mix of types and units works; step
                    // 1 of PreobrStep does.
                    if (steps[0] != psImpossible) {
                        PreobrUnitsPairs[size_t(u - 1)][size_t(v - 1)] = true;
                        PreobrTypePairs[size_t(i - 1)][size_t(j - 1)] = true;
                    }
                }
            }
        }
    }
}

void LoadPreobrIni()
{
    // Needed although LoadPreobrTable clears too: the return for a missing file would otherwise
    // keep chains from an earlier load.
    ClearPreobrTable();
    // IniDir is joined without a separator, so it must already end with one.
    const QString path = IniDir + QStringLiteral("PREOBR.INI");
    if (!QFileInfo::exists(path)) {
        // A plain message box with an OK button.
        ShowMsgDlg(QStringLiteral("File ") + path + QStringLiteral(" not found !"), mtInformation, mbOK);
        return;
    }
    TIniFile ini(path);
    LoadPreobrTable(ini);
}

// The tables are fixed-size globals with nothing to release, and their contents stay usable after
// this call.
void FreePreobrIni()
{
}

std::uint8_t PreobrStep(std::int32_t sourceType, std::int32_t targetType, std::int32_t sourceUnits,
                        std::int32_t targetUnits, int step)
{
    // Tested before the row lookup, so equal codes give psNone even when they have no row or the
    // step is out of range.
    if (sourceType == targetType && sourceUnits == targetUnits)
        return psNone;
    const int i = PreobrTypeIndex(sourceType), j = PreobrTypeIndex(targetType);
    const int u = PreobrUnitsIndex(sourceUnits), v = PreobrUnitsIndex(targetUnits);
    if (!i || !j || !u || !v || step < 1 || step > kPreobrSteps)
        return psImpossible;
    // The index order is source type, source units, target type, target units, unlike the
    // parameter order. Swapping indices would still compile.
    return PreobrTable[size_t(i - 1)][size_t(u - 1)][size_t(j - 1)][size_t(v - 1)][size_t(step - 1)];
}

bool TypesConvertible(std::int32_t sourceType, std::int32_t targetType)
{
    const int i = PreobrTypeIndex(sourceType), j = PreobrTypeIndex(targetType);
    // The row tests must come first, because row 0 would turn into a huge index after the
    // subtraction.
    return i && j && PreobrTypePairs[size_t(i - 1)][size_t(j - 1)];
}

bool UnitsConvertible(std::int32_t sourceUnits, std::int32_t targetUnits)
{
    const int u = PreobrUnitsIndex(sourceUnits), v = PreobrUnitsIndex(targetUnits);
    return u && v && PreobrUnitsPairs[size_t(u - 1)][size_t(v - 1)];
}
