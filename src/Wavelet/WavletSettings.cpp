/*
 * Keeps the tool's settings in an INI file and turns them into text rows for a table. Each field
 * has a TKeyTexts constant with its string-table numbers, which Section and Key turn into names,
 * shifted for reading. ReadWavletSettings starts from the defaults and settles MinPeriod before
 * MaxPeriod, whose bounds are derived from it. WriteWavletSettings sends the fields through
 * ForEachSetting, either into the text of a new file or into the keys of an existing one. Failures
 * are logged and come back as false.
 */
#include "Wavelet/WavletSettings.h"

#include "core/Log.h"
#include "core/ResText.h"
#include "core/Settings.h"
#include "platform/IniFile.h"
#include "platform/WholeFile.h"
#include "platform/TextCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <limits>
#include <cerrno>

#include <spdlog/spdlog.h>

QString WavletIniPath() { return IniDir + QStringLiteral("wavelet.ini"); }

namespace {

// The section and key texts of one field in the writer's set; the reader's set lies 31 further.
struct TKeyTexts {
    int section, key;  // key 0: a fixed key name
    // When set, it names the key for the writer and the reader alike; the section still comes from
    // the string table and shifts.
    const char *fixed;
};

constexpr TKeyTexts kMin{4804, 4805, nullptr}, kMax{4806, 4807, nullptr}, kLines{4808, 4809, nullptr}, kColor{4810, 4811, nullptr},
    kNorm{4812, 4813, nullptr}, kScale{4814, 4815, nullptr}, kIsoCount{4816, 4817, nullptr}, kIsoType{4818, 4819, nullptr},
    kIsoStep{4820, 4821, nullptr}, kIsoMax{4822, 0, "Max"}, kIsoAverage{4822, 0, "Average"}, kIsoMin{4822, 0, "Min"},
    kSkRange{4823, 4824, nullptr}, kSkColor{4825, 4826, nullptr}, kPhaseOn{4827, 0, "Enabled"}, kSkOnPhase{4827, 4828, nullptr},
    kPrSignal{4829, 4830, nullptr}, kPrModule{4831, 4832, nullptr}, kPrPhase{4833, 4834, nullptr};

// The writer's texts run from 4804 to 4834, so the reader's start at 4835: MinPeriod is written
// under texts 4804 and 4805 and read under 4835 and 4836. Both sets have to hold the same names,
// or a saved value is not found at the next load.
constexpr int kReaderShift = 4835 - 4804;

QString Section(const TKeyTexts &k, bool reader) { return LoadResText(k.section + (reader ? kReaderShift : 0)); }
QString Key(const TKeyTexts &k, bool reader)
{
    return k.fixed ? QString::fromLatin1(k.fixed) : LoadResText(k.key + (reader ? kReaderShift : 0));
}

// A value that is an integer, else the default.
int ReadInt(const TIniFile &ini, const TKeyTexts &k, int def)
{
    const QString text = ini.ReadString(Section(k, true), Key(k, true), QString());
    int v = 0;
    return TIniFile::ParseInt(text.trimmed(), v) ? v : def;
}

// The value within lo..hi; a correction goes to the log with the key's name.
int Bounded(const char *name, int value, int lo, int hi)
{
    const int bounded = std::clamp(value, lo, hi);
    if (bounded != value)
        ProgramLog().warn("wavelet settings: {} = {} is outside {}..{}, {} taken", name, value, lo, hi, bounded);
    return bounded;
}

}  // namespace

bool ReadWavletSettings(const QString &path, TWavletSettings &s)
{
    const TWavletSettings d;
    s = d;
    const QFileInfo info(path);
    if (!info.exists())
        return true;
    // Unlike a missing file, a folder of this name or a file without read permission counts as a
    // failure; s already holds the defaults.
    if (!info.isFile() || !info.isReadable()) {
        ProgramLog().warn("wavelet: the settings file {} cannot be read", path.toStdString());
        return false;
    }
    try {
        TIniFile ini(path);
        s.MinPeriod = ReadInt(ini, kMin, d.MinPeriod);
        // A hand-edited file may ask for more than the settings dialog offers: the periods and
        // lines beyond its bounds cost memory and time before any transform starts.
        s.MinPeriod = Bounded("MinPeriod", s.MinPeriod, 2, kWavletPeriodLimit - 1);
        s.MaxPeriod = ReadInt(ini, kMax, d.MaxPeriod);
        // A minimum of 50 with a maximum of 20 gives 60. The same happens when the file sets only
        // a minimum of 30: the default 12 is below it and 40 is taken.
        if (s.MaxPeriod <= s.MinPeriod)
            s.MaxPeriod = s.MinPeriod + 10;  // the minimum is bounded above: no overflow
        // The minimum is at most 99998 here, so the lower bound cannot pass the upper one, which
        // std::clamp requires. Minimum 99998 with maximum 5 becomes 100008 above and is cut to
        // 99999.
        s.MaxPeriod = Bounded("MaxPeriod", s.MaxPeriod, s.MinPeriod + 1, kWavletPeriodLimit);
        s.LineCount = ReadInt(ini, kLines, d.LineCount);
        s.LineCount = Bounded("LineCount", s.LineCount, 20, kWavletLineLimit);
        s.WavColor = ReadInt(ini, kColor, d.WavColor);
        if (s.WavColor != 0)
            s.WavColor = 1;
        s.AutoScale = ReadInt(ini, kNorm, d.AutoScale ? 1 : 0) != 0;
        // The dialog takes a manual scale of 1 or more; 0 stands for none entered yet.
        s.ManualScale = Bounded("ManualScale", ReadInt(ini, kScale, d.ManualScale), 0, std::numeric_limits<std::int32_t>::max());
        s.IsoCount = ReadInt(ini, kIsoCount, d.IsoCount);
        // A value out of range falls back to the default, not to the nearest bound: 150 becomes 3,
        // not 100.
        if (s.IsoCount < 0 || s.IsoCount > 100)
            s.IsoCount = 3;
        // Two kinds of isoline colouring: anything but 0 is the second, as the dialog shows it.
        s.IsoType = ReadInt(ini, kIsoType, d.IsoType);
        if (s.IsoType != 0 && s.IsoType != 1) {
            ProgramLog().warn("wavelet settings: IsoType = {} is neither 0 nor 1, 1 taken", s.IsoType);
            s.IsoType = 1;
        }
        s.IsoStep = ReadInt(ini, kIsoStep, d.IsoStep);
        if (s.IsoStep < 0 || s.IsoStep > 100)
            s.IsoStep = 10;
        // Colours pass through int in both directions with all 32 bits kept: 0x80000005 is written
        // as -2147483643 and converts back to the same colour.
        s.IsoColorMax = std::uint32_t(ReadInt(ini, kIsoMax, int(d.IsoColorMax)));
        s.IsoColorAverage = std::uint32_t(ReadInt(ini, kIsoAverage, int(d.IsoColorAverage)));
        s.IsoColorMin = std::uint32_t(ReadInt(ini, kIsoMin, int(d.IsoColorMin)));
        s.SkeletThreshold = ReadInt(ini, kSkRange, d.SkeletThreshold);
        if (s.SkeletThreshold < 0 || s.SkeletThreshold > 100)
            s.SkeletThreshold = 1;
        s.SkeletColor = std::uint32_t(ReadInt(ini, kSkColor, int(d.SkeletColor)));
        // From here the defaults are literals that repeat the struct's initial values; a change
        // there has to be made here too, or a missing key keeps giving the old value.
        s.ShowPhase = ReadInt(ini, kPhaseOn, 1) != 0;
        s.SkeletOnPhase = ReadInt(ini, kSkOnPhase, 0) != 0;
        s.PrintSignal = ReadInt(ini, kPrSignal, 1) != 0;
        s.PrintModule = ReadInt(ini, kPrModule, 1) != 0;
        s.PrintPhase = ReadInt(ini, kPrPhase, 1) != 0;
    } catch (...) {
        LogCaught("wavelet settings");
        // The fields read before the exception are dropped, so the caller gets either a full set
        // or the defaults.
        s = d;
        return false;
    }
    return true;
}

namespace {

// Every setting with its key, in the order of the file.
template <class F>
void ForEachSetting(const TWavletSettings &s, F &&f)
{
    // Flags go out as 1 or 0, which the reader tests against 0. A new field needs a line here and
    // one in ReadWavletSettings to survive a restart. Fields of one section have to stay together,
    // as the text of a new file opens a section at each change of name.
    f(kMin, s.MinPeriod);
    f(kMax, s.MaxPeriod);
    f(kLines, s.LineCount);
    f(kColor, s.WavColor);
    f(kNorm, s.AutoScale ? 1 : 0);
    f(kScale, s.ManualScale);
    f(kIsoCount, s.IsoCount);
    f(kIsoType, s.IsoType);
    f(kIsoStep, s.IsoStep);
    f(kIsoMax, int(s.IsoColorMax));
    f(kIsoAverage, int(s.IsoColorAverage));
    f(kIsoMin, int(s.IsoColorMin));
    f(kSkRange, s.SkeletThreshold);
    f(kSkColor, int(s.SkeletColor));
    f(kPhaseOn, s.ShowPhase ? 1 : 0);
    f(kSkOnPhase, s.SkeletOnPhase ? 1 : 0);
    f(kPrSignal, s.PrintSignal ? 1 : 0);
    f(kPrModule, s.PrintModule ? 1 : 0);
    f(kPrPhase, s.PrintPhase ? 1 : 0);
}

}  // namespace

bool WriteWavletSettings(const QString &path, const TWavletSettings &s, QString *reason)
{
    auto tell = [reason](const QString &why) {
        if (reason)
            *reason = why;
    };
    // The folder is not created; its absence is reported like a missing path before the file is
    // touched.
    if (!QFileInfo(QFileInfo(path).path()).isDir()) {
        ProgramLog().warn("wavelet: no folder for the settings file {}", path.toStdString());
        tell(FileErrorReason(ENOENT));
        return false;
    }
    try {
        if (!QFileInfo::exists(path)) {
            // A new file: the sections and keys in their order, one line each, no blank lines.
            QString text, section;
            auto line = [&](const TKeyTexts &k, int v) {
                if (Section(k, false) != section) {
                    section = Section(k, false);
                    text += QLatin1Char('[') + section + QStringLiteral("]\r\n");
                }
                text += Key(k, false) + QLatin1Char('=') + QString::number(v) + QStringLiteral("\r\n");
            };
            ForEachSetting(s, line);
            QString why;
            if (!WriteFileWhole(path, StringToAnsi(text), &why)) {
                ProgramLog().warn("wavelet: writing the settings file {} failed: {}", path.toStdString(), why.toStdString());
                tell(why);
                return false;
            }
            return true;
        }
        TIniFile ini(path);
        TIniBatch batch(ini);  // every key in one write of the file
        bool ok = true;
        // After the first failed key the others are skipped and Commit is not called.
        auto put = [&](const TKeyTexts &k, int v) { ok = ok && ini.WriteInteger(Section(k, false), Key(k, false), v); };
        ForEachSetting(s, put);
        ok = ok && batch.Commit();
        if (!ok) {
            ProgramLog().warn("wavelet: writing the settings file {} failed: {}", path.toStdString(), ini.LastError().toStdString());
            tell(ini.LastError());
        }
        return ok;
    } catch (...) {
        LogCaught("wavelet settings");
        return false;
    }
}

QString WavletColorName(std::uint32_t color)
{
    // The low byte is red, so 0x0000FF is clRed. All 32 bits are compared: 0x010000FF is not clRed
    // and comes out as "$010000FF".
    static const std::pair<std::uint32_t, const char *> names[] = {
        {0x000000, "clBlack"}, {0x000080, "clMaroon"}, {0x008000, "clGreen"}, {0x008080, "clOlive"}, {0x800000, "clNavy"},
        {0x800080, "clPurple"}, {0x808000, "clTeal"},  {0x808080, "clGray"},  {0xC0C0C0, "clSilver"}, {0x0000FF, "clRed"},
        {0x00FF00, "clLime"},  {0x00FFFF, "clYellow"}, {0xFF0000, "clBlue"}, {0xFF00FF, "clFuchsia"}, {0xFFFF00, "clAqua"},
        {0xFFFFFF, "clWhite"}};
    for (const auto &[c, name] : names)
        if (c == color)
            return QString::fromLatin1(name);
    return QStringLiteral("$") + QStringLiteral("%1").arg(color, 8, 16, QLatin1Char('0')).toUpper();
}

std::vector<TWavletTableRow> WavletSettingsTable(const TWavletSettings &s)
{
    // Rows 4, 7, 14, 17 and 20 are never set and stay blank between the groups. The set lambda
    // does no range check, so a new row beyond 23 needs a larger count here.
    std::vector<TWavletTableRow> rows(24);
    auto b = [](bool v) { return v ? QStringLiteral("True") : QStringLiteral("False"); };
    auto set = [&](int row, int text, const QString &value) { rows[std::size_t(row)] = {LoadResText(text), value}; };
    set(0, 3602, LoadResText(3603));
    set(1, 3604, QString::number(s.MinPeriod));
    set(2, 3605, QString::number(s.MaxPeriod));
    set(3, 3606, QString::number(s.LineCount));
    set(5, 3607, b(s.AutoScale));
    set(6, 3608, QString::number(s.ManualScale));
    set(8, 3609, QString::number(s.IsoCount));
    set(9, 3610, QString::number(s.IsoStep) + LoadResText(3611));
    set(10, 3612, QString::number(s.IsoType));
    set(11, 3613, WavletColorName(s.IsoColorMax));
    set(12, 3614, WavletColorName(s.IsoColorAverage));
    set(13, 3615, WavletColorName(s.IsoColorMin));
    set(15, 3616, QString::number(s.SkeletThreshold) + QLatin1Char('%'));
    set(16, 3617, WavletColorName(s.SkeletColor));
    set(18, 3618, b(s.ShowPhase));
    set(19, 3619, b(s.SkeletOnPhase));
    set(21, 3620, b(s.PrintSignal));
    set(22, 3621, b(s.PrintModule));
    set(23, 3622, b(s.PrintPhase));
    return rows;
}
