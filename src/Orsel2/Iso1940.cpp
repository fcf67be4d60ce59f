/*
 * Turns a balance grade, a mass and a speed into permissible unbalance, and supplies the direction
 * and run texts shown to the user. SupportUnbalance splits the rotor mass between two supports and
 * passes each part to PermissibleUnbalance, which takes the grade's value from IsoGradeValue.
 * Nothing is stored between calls.
 */
#include "Orsel2/Iso1940.h"

#include "core/ResText.h"

#include <array>

namespace {
// kGrades and kNames share one index, so their entries must stay in the same order.
constexpr std::array<double, IsoGradeCount> kGrades{0.4, 1.0, 2.5, 6.3, 16, 40, 100, 250, 630};
constexpr std::array<const char *, IsoGradeCount> kNames{"G0.4", "G1", "G2.5", "G6.3", "G16", "G40", "G100", "G250", "G630"};
}  // namespace

double IsoGradeValue(int index)
{
    return index >= 0 && index < IsoGradeCount ? kGrades[std::size_t(index)] : 0;
}

QString IsoGradeName(int index)
{
    return index >= 0 && index < IsoGradeCount ? QString::fromLatin1(kNames[std::size_t(index)]) : QString();
}

std::optional<double> PermissibleUnbalance(int gradeIndex, double massKg, double speedRpm)
{
    // Zero, negative and not-a-number speeds give no result, which differs from the 0 that an
    // unknown grade gives.
    if (!(speedRpm > 0))
        return std::nullopt;
    return IsoGradeValue(gradeIndex) * UnbalanceConstant * massKg / speedRpm;
}

TSupportUnbalance SupportUnbalance(int gradeIndex, double massKg, double speedRpm, int share)
{
    TSupportUnbalance s;
    // The share is in thousandths and belongs to the second support: 100 kg with share 400 gives
    // 40 kg there and 60 kg on the first.
    s.Mass2 = massKg * share / 1000.0;
    s.Mass1 = massKg - s.Mass2;
    s.U1 = PermissibleUnbalance(gradeIndex, s.Mass1, speedRpm);
    s.U2 = PermissibleUnbalance(gradeIndex, s.Mass2, speedRpm);
    return s;
}

QString DirLetter(int direction)
{
    switch (direction) {
    case 1: return QString::fromUtf8("В");
    case 2: return QString::fromUtf8("П");
    case 3: return QString::fromUtf8("О");
    default: return QString();
    }
}

QString RunNotDefinedText(int run)
{
    QString text = LoadResText(5021);
    if (run == -1)
        text += QString::fromUtf8(" для контрольного пуска");
    else if (run == 0)
        text += QString::fromUtf8(" для нулевого пуска");
    else
        text += QString::fromUtf8(" для пуска №") + QString::number(run);
    return text;
}

QString RunName(int run)
{
    if (run == 0)
        return QString::fromUtf8("Нулевой");
    if (run == -1)
        return QString::fromUtf8("Контрольный");
    if (run == -2)
        return QString::fromUtf8("Заключительный");
    return QString::fromUtf8("Пуск №") + QStringLiteral("%1").arg(run, 2, 10, QLatin1Char('0'));
}
