/*
 * Loads and saves diagnostic methods, which are INI files, and the rule text files (.RUL) they
 * refer to. A method stores only file names and settings for its rules, so ReadMetodikFile opens
 * each rule file to take the rule's name from its first line. The two header lines of a rule file
 * are written by NewRuleText and RenameRuleFile and parsed by ReadRuleFileHeader, so these must
 * change together. File names are checked with IsPlainFileName before they are joined to the rule
 * folder, and writes go through WriteFileWhole. The last functions split and build the text rows
 * of a method's harmonics.
 */
#include "Metodik/MetodikFile.h"

#include "platform/PathNoCase.h"

#include "core/Log.h"
#include "platform/IniFile.h"
#include "platform/WholeFile.h"
#include "platform/TextCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>

namespace {

const QString kDescr = QStringLiteral("ОписаниеМетодики");
const QString kRules = QStringLiteral("Правила");
const QString kParams = QStringLiteral("Параметры");
const QString kReq = QStringLiteral("Требования");
const QString kYes = QStringLiteral("да");
const QString kNo = QStringLiteral("нет");
// The leading blank matters: ReadRuleFileHeader cuts the second header line at its first blank to
// isolate the number.
const QString kPointsText = QStringLiteral(" (Количество точек правила)");

// RuleKey(2, "Файл") gives "Правило2Файл"; rules are numbered from 1.
QString RuleKey(int i, const char *field) { return QStringLiteral("Правило") + QString::number(i) + QString::fromUtf8(field); }

// A strict parse with a point as the separator; the default when the text is no number.
double StrictFloat(const TIniFile &ini, const QString &section, const QString &key, double def)
{
    bool ok = false;
    // A missing key reads as an empty string, which is no number, so it ends in the default too. A
    // decimal comma is refused as well: "0,5" gives the default.
    const double v = ini.ReadString(section, key, QString()).toDouble(&ok);
    return ok ? v : def;
}

int StrictInt(const TIniFile &ini, const QString &section, const QString &key, int def)
{
    bool ok = false;
    const int v = ini.ReadString(section, key, QString()).toInt(&ok);
    return ok ? v : def;
}

// The comparison is exact, so a value such as "Да" or "1" counts as no, whatever the default is.
bool YesNo(const TIniFile &ini, const QString &section, const QString &key, bool def)
{
    return ini.ReadString(section, key, def ? kYes : kNo) == kYes;
}

// Writes a decimal point in any locale, which is what StrictFloat needs to read the number back.
QString Fixed(double v, int decimals) { return QString::number(v, 'f', decimals); }

// The lines of a text file as a Pascal reader sees them: a last line break ends the last line.
bool ReadLines(const QString &path, QStringList &lines)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QByteArray data = f.readAll();
    lines.clear();
    qsizetype start = 0;
    // "a\r\nb\r\n" gives the two lines "a" and "b", and "a\n\n" gives "a" and an empty line. One
    // carriage return is cut from the end of a line, so files with either kind of line break read
    // alike.
    while (start < data.size()) {
        qsizetype end = data.indexOf('\n', start);
        if (end < 0)
            end = data.size();
        QByteArray line = data.mid(start, end - start);
        if (line.endsWith('\r'))
            line.chop(1);
        lines << AnsiToString(line);
        start = end + 1;
    }
    // An empty file still counts as one empty line, so after a successful read the list has at
    // least one entry.
    if (lines.isEmpty())
        lines << QString();
    return true;
}

// A rule file of the rule folder as the file system spells it: methods and rules name their
// files in any letter case, as the archive does.
QString RulePath(const QString &rulesDir, const QString &fileName) { return FileInNoCase(rulesDir, fileName); }

// A message with the reason of a failed write on its own line.
QString WithReason(const QString &message, const QString &reason) { return message + QLatin1Char('\n') + reason; }

}  // namespace

// The edges are texts padded with blanks to four characters, so they must be trimmed before they
// are compared with a stored value. The lists are static, so the returned reference stays valid. A
// filter other than "1/3" and "1/2" gets the octave list.
const QStringList &EnvBandEdges(const QString &filter)
{
    static const QStringList third = {QStringLiteral(" 140"), QStringLiteral(" 177"), QStringLiteral(" 223"),
        QStringLiteral(" 281"), QStringLiteral(" 354"), QStringLiteral(" 445"), QStringLiteral(" 561"),
        QStringLiteral(" 707"), QStringLiteral(" 891"), QStringLiteral("1123"), QStringLiteral("1414"),
        QStringLiteral("1782"), QStringLiteral("2245"), QStringLiteral("2828"), QStringLiteral("3564"),
        QStringLiteral("4490"), QStringLiteral("5657"), QStringLiteral("7128")};
    static const QStringList half = {QStringLiteral(" 198"), QStringLiteral(" 397"), QStringLiteral(" 793"),
        QStringLiteral("1588"), QStringLiteral("3175"), QStringLiteral("6350")};
    static const QStringList octave = {QStringLiteral(" 140"), QStringLiteral(" 281"), QStringLiteral(" 561"),
        QStringLiteral("1123"), QStringLiteral("2245"), QStringLiteral("4490")};
    if (filter == QLatin1String("1/3"))
        return third;
    if (filter == QLatin1String("1/2"))
        return half;
    return octave;
}

// The upper edge of a band is the next entry of the list: "1/3" with "140" gives "177". The result
// is empty when the lower edge is not in the list or is its last entry, as "7128" is.
QString EnvBandUpper(const QString &filter, const QString &from)
{
    const QStringList &edges = EnvBandEdges(filter);
    for (int k = 0; k + 1 < edges.size(); ++k)
        if (edges[k].trimmed() == from.trimmed())
            return edges[k + 1].trimmed();
    return {};
}

// Worked out at each call, so the folder follows the current directory of the process.
QString RulesDir() { return QDir::currentPath() + QStringLiteral("/RULES"); }

// Method files supply these names as free text. A name must be a single path component, so a
// separator of either kind is refused on every platform, as are "." and "..".
bool IsPlainFileName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

// On failure info keeps its old content. A first line without a semicolon only leaves the name
// empty here, whereas ReadMetodikFile drops such a rule.
bool ReadRuleFileHeader(const QString &rulesDir, const QString &fileName, TRulesInfo &info)
{
    QStringList lines;
    if (!IsPlainFileName(fileName) || !ReadLines(RulePath(rulesDir, fileName), lines))
        return false;
    const QString l1 = lines.value(0), l2 = lines.value(1);
    info = TRulesInfo{};
    info.Name = l1.startsWith(QLatin1Char(';')) ? l1.mid(1).trimmed() : QString();
    int level = 0;
    // ";3 (Количество точек правила)" is trimmed and cut to "3", giving level 3. A second line
    // with a semicolon but no number gives 4, and one without a semicolon, or no second line,
    // gives 0.
    if (l2.startsWith(QLatin1Char(';'))) {
        QString rest = l2.mid(1).trimmed();
        const int blank = rest.indexOf(QLatin1Char(' '));
        if (blank >= 0)
            rest = rest.left(blank);
        bool ok = false;
        level = rest.toInt(&ok);
        if (!ok)
            level = 4;
    }
    // Both fields take the same number and are one byte wide, so the level is clamped before the
    // cast: 300 becomes 255 instead of wrapping round.
    info.Kind = info.PointCount = std::uint8_t(std::clamp(level, 0, 255));
    info.FileName = fileName;
    info.Marka = kNo;
    return true;
}

std::vector<TRulesInfo> ListRuleFiles(const QString &rulesDir)
{
    std::vector<TRulesInfo> out;
    // QDir matches the pattern without regard to letter case, so "a.rul" is listed too.
    const QStringList files = QDir(rulesDir).entryList({QStringLiteral("*.RUL")}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QString &f : files) {
        TRulesInfo info;
        if (ReadRuleFileHeader(rulesDir, f, info))
            out.push_back(info);
        else
            ProgramLog().warn("rule file {} cannot be read; left out of the rule list", f.toStdString());
    }
    return out;
}

// Settings that are missing or unreadable fall back to the defaults given at each key, so the
// caller gets a complete method either way. Rules and harmonics are numbered lists that end at the
// first number without a value.
TMetodik ReadMetodikFile(const QString &path, const QString &rulesDir)
{
    TMetodik m;
    const TIniFile ini(path);
    m.Name = ini.ReadString(kDescr, QStringLiteral("Наименование"), QString()).trimmed();
    for (int i = 1;; ++i) {
        const QString file = ini.ReadString(kRules, RuleKey(i, "Файл"), QString());
        // A gap in the numbering ends the list: with rules 1, 2 and 4 in the file, the fourth is
        // not read.
        if (file.isEmpty())
            break;
        TRulesInfo header;
        QStringList lines;
        // Unlike a gap, a rule whose file is unreadable or does not start with a semicolon is
        // skipped and the numbering goes on.
        if (!IsPlainFileName(file) || !ReadLines(RulePath(rulesDir, file), lines) ||
            !lines.value(0).startsWith(QLatin1Char(';'))) {
            ProgramLog().info("method {}: rule file {} cannot be read; the rule is left out", path.toStdString(), file.toStdString());
            continue;
        }
        TRulesInfo r;
        // The name comes from the rule file, not from the name stored in the method, so a renamed
        // rule shows its present name.
        r.Name = lines.value(0).mid(1).trimmed();
        r.FileName = file;
        r.PointCount = std::uint8_t(StrictInt(ini, kRules, RuleKey(i, "Точек"), 1));
        r.Kind = std::uint8_t(StrictInt(ini, kRules, RuleKey(i, "Тип"), 1));
        r.Number = std::uint16_t(StrictInt(ini, kRules, RuleKey(i, "Номер"), 0));
        // Without stored values the map is the identity: rule points 1 to 4 stand for points 1 to
        // 4.
        for (int k = 0; k < 4; ++k)
            r.PointMap[k] = std::uint8_t(StrictInt(ini, kRules, RuleKey(i, "Точка") + QString::number(k + 1), k + 1));
        r.Marka = ini.ReadString(kRules, RuleKey(i, "МаркаПодшипника"), kNo).left(MarkaMaxLength);
        m.Rules.push_back(r);
    }
    m.ShaftCount = StrictInt(ini, kParams, QStringLiteral("Валов"), 1);
    m.FreqMode = StrictInt(ini, kParams, QStringLiteral("ОпределениеОборотной"), 0);
    // The ranges of all three shafts are read whatever ShaftCount says, and WriteMetodikFile
    // writes all three.
    for (int s = 0; s < 3; ++s) {
        const QString shaft = QStringLiteral("Вал") + QString::number(s + 1);
        m.FreqFrom[s] = StrictInt(ini, kParams, shaft + QStringLiteral("ОборотнаяОт"), 1);
        m.FreqTo[s] = StrictInt(ini, kParams, shaft + QStringLiteral("ОборотнаяДо"), 1);
    }
    m.HarmLevel = StrictFloat(ini, kParams, QStringLiteral("УровеньНаличияГармоники"), 5);
    m.SyncRange = StrictFloat(ini, kParams, QStringLiteral("ДиапазонСинхронных"), 0.5);
    m.NonSyncRange = StrictFloat(ini, kParams, QStringLiteral("ДиапазонНеСинхронных"), 1);
    for (int i = 1;; ++i) {
        const QString row = ini.ReadString(kParams, QStringLiteral("Гармоника") + QString::number(i), QString());
        if (row.isEmpty())
            break;
        m.Harmonics << row;
    }
    m.NeedTimeSignal = ini.ReadString(kReq, QStringLiteral("НеобходимыеСигналы"), QStringLiteral("Спектр")) == QStringLiteral("Сигнал");
    m.SigSamples = StrictInt(ini, kReq, QStringLiteral("СигналОтсчетов"), 512);
    m.SigStep = StrictFloat(ini, kReq, QStringLiteral("СигналШаг"), 0.001);
    m.SigLength = StrictFloat(ini, kReq, QStringLiteral("СигналДлина"), 0.512);
    m.SpcFMax = StrictFloat(ini, kReq, QStringLiteral("СпектрMaxЧастота"), 1000);
    m.SpcLines = StrictFloat(ini, kReq, QStringLiteral("СпектрОтсчетов"), 200);
    m.SpcStep = StrictFloat(ini, kReq, QStringLiteral("СпектрШаг"), 5);
    m.Synchronous = YesNo(ini, kReq, QStringLiteral("СинхронныйСигнал"), true);
    m.Envelope = YesNo(ini, kReq, QStringLiteral("СпектрОгибающей"), false);
    const QString filter = ini.ReadString(kReq, QStringLiteral("СпектрОгибающейФильтр"), QStringLiteral("1/3"));
    // Any other text becomes "1", for which EnvBandEdges returns the octave list. The upper edge
    // of the band is not read, since WriteMetodikFile derives it again from the filter and the
    // lower edge.
    m.EnvFilter = filter == QLatin1String("1/3") || filter == QLatin1String("1/2") ? filter : QStringLiteral("1");
    m.EnvFrom = ini.ReadString(kReq, QStringLiteral("СпектрОгибающейПолосаОт"), QStringLiteral("140")).trimmed();
    m.Cepstrum = YesNo(ini, kReq, QStringLiteral("Кепстр"), false);
    m.ReportHeader = YesNo(ini, kReq, QStringLiteral("ЗаголовокОтчета"), true);
    m.MethodName = YesNo(ini, kReq, QStringLiteral("НаименованиеМетодики"), true);
    return m;
}

// Takes the method's name alone, without opening its rule files.
QString ReadMetodikFileName(const QString &path)
{
    return TIniFile(path).ReadString(kDescr, QStringLiteral("Наименование"), QString()).trimmed();
}

// Returns false when the file cannot be written; reason may be null and is set only then.
bool WriteMetodikFile(const QString &path, const TMetodik &m, QString *reason)
{
    // The whole file is built in memory and written at once, in the key order of the format.
    QString t;
    auto line = [&t](const QString &key, const QString &value) { t += key + QLatin1Char('=') + value + QStringLiteral("\r\n"); };
    auto section = [&t](const QString &name) { t += QLatin1Char('[') + name + QStringLiteral("]\r\n"); };
    auto yes = [](bool b) { return b ? kYes : kNo; };
    section(kDescr);
    line(QStringLiteral("Наименование"), m.Name.trimmed());
    section(kRules);
    for (std::size_t n = 0; n < m.Rules.size(); ++n) {
        const TRulesInfo &r = m.Rules[n];
        // Rules are renumbered from 1 without gaps, because the reader stops at the first gap. If
        // the second of three rules was left out on reading, the third is saved as rule 2.
        const int i = int(n) + 1;
        line(RuleKey(i, "Наименование"), r.Name);
        line(RuleKey(i, "Файл"), r.FileName);
        line(RuleKey(i, "Точек"), QString::number(r.PointCount));
        line(RuleKey(i, "Тип"), QString::number(r.Kind));
        line(RuleKey(i, "Номер"), QStringLiteral("0"));
        for (int k = 0; k < 4; ++k)
            line(RuleKey(i, "Точка") + QString::number(k + 1), QString::number(r.PointMap[k]));
        line(RuleKey(i, "МаркаПодшипника"), r.Marka.left(MarkaMaxLength));
    }
    section(kParams);
    line(QStringLiteral("Валов"), QString::number(m.ShaftCount));
    line(QStringLiteral("ОпределениеОборотной"), QString::number(m.FreqMode));
    for (int s = 0; s < 3; ++s) {
        const QString shaft = QStringLiteral("Вал") + QString::number(s + 1);
        line(shaft + QStringLiteral("ОборотнаяОт"), QString::number(m.FreqFrom[s]));
        line(shaft + QStringLiteral("ОборотнаяДо"), QString::number(m.FreqTo[s]));
    }
    // The decimals given here limit what survives a save: a SyncRange of 0.125 is written as "0.1"
    // and read back as 0.1.
    line(QStringLiteral("УровеньНаличияГармоники"), Fixed(m.HarmLevel, 1));
    line(QStringLiteral("ДиапазонСинхронных"), Fixed(m.SyncRange, 1));
    line(QStringLiteral("ДиапазонНеСинхронных"), Fixed(m.NonSyncRange, 1));
    // An empty row would end the list when the file is read again, hiding the rows after it.
    for (int i = 0; i < m.Harmonics.size(); ++i)
        line(QStringLiteral("Гармоника") + QString::number(i + 1), m.Harmonics[i]);
    section(kReq);
    line(QStringLiteral("НеобходимыеСигналы"), m.NeedTimeSignal ? QStringLiteral("Сигнал") : QStringLiteral("Спектр"));
    line(QStringLiteral("СигналОтсчетов"), QString::number(m.SigSamples));
    line(QStringLiteral("СигналШаг"), Fixed(m.SigStep, 6));
    line(QStringLiteral("СигналДлина"), Fixed(m.SigLength, 4));
    line(QStringLiteral("СпектрMaxЧастота"), Fixed(m.SpcFMax, 0));
    line(QStringLiteral("СпектрОтсчетов"), Fixed(m.SpcLines, 2));
    line(QStringLiteral("СпектрШаг"), Fixed(m.SpcStep, 3));
    line(QStringLiteral("СинхронныйСигнал"), yes(m.Synchronous));
    line(QStringLiteral("СпектрОгибающей"), yes(m.Envelope));
    line(QStringLiteral("СпектрОгибающейФильтр"), m.EnvFilter);
    line(QStringLiteral("СпектрОгибающейПолосаОт"), m.EnvFrom.trimmed());
    // Left empty when the lower edge is not an edge of the chosen filter.
    line(QStringLiteral("СпектрОгибающейПолосаДо"), EnvBandUpper(m.EnvFilter, m.EnvFrom));
    line(QStringLiteral("Кепстр"), yes(m.Cepstrum));
    line(QStringLiteral("ЗаголовокОтчета"), yes(m.ReportHeader));
    line(QStringLiteral("НаименованиеМетодики"), yes(m.MethodName));

    // The new text replaces the file whole: until it is written the old method stays as it was,
    // and a saved file holds only the keys above.
    QString why;
    if (!WriteFileWhole(path, StringToAnsi(t), &why)) {
        ProgramLog().error("method file {} cannot be written: {}", path.toStdString(), why.toStdString());
        if (reason)
            *reason = why;
        return false;
    }
    return true;
}

// Builds a rule that can be edited at once: the two header lines, then a condition that is false
// ("Ложь") with a text for each branch. Level 2 gives the second line ";2 (Количество точек
// правила)".
QByteArray NewRuleText(const QString &name, int level)
{
    const QString crlf = QStringLiteral("\r\n");
    QString t;
    t += QLatin1Char(';') + name.trimmed() + crlf;
    t += QLatin1Char(';') + QString::number(level) + kPointsText + crlf;
    t += crlf;
    t += QStringLiteral("Если (Ложь)") + crlf;
    t += QStringLiteral("     то") + crlf;
    t += crlf;
    t += QStringLiteral("        ПишиТекст \"Выявлен дефект\"") + crlf;
    t += crlf;
    t += QStringLiteral("     иначе") + crlf;
    t += crlf;
    t += QStringLiteral("        ПишиТекст \"Дефект не выявлен\"") + crlf;
    t += crlf;
    t += QStringLiteral("КонецЕсли") + crlf;
    return StringToAnsi(t);
}

// Takes the file name without its extension. The result is empty on success, otherwise the message
// for the user.
QString WriteNewRuleFile(const QString &rulesDir, const QString &fileName, const QString &name, int level)
{
    const QString base = fileName.trimmed();
    const QString error = QStringLiteral("Ошибка создания файла правила ") + base + QStringLiteral(".RUL!");
    if (!IsPlainFileName(base))
        return error;
    QDir().mkpath(rulesDir);
    const QString path = RulePath(rulesDir, base + QStringLiteral(".RUL"));
    // RulePath has already looked the name up without regard to case, so "abc" is refused when
    // "ABC.RUL" exists.
    if (QFileInfo::exists(path))
        return QStringLiteral("Файл правила ") + base + QStringLiteral(".RUL уже существует!");
    QString why;
    if (!WriteFileWhole(path, NewRuleText(name, level), &why)) {
        ProgramLog().error("rule file {} cannot be created: {}", path.toStdString(), why.toStdString());
        return WithReason(error, why);
    }
    return {};
}

// Changes a rule's header and, if asked, its file name, keeping the body. oldFile includes the
// extension and newFile does not. The result is empty on success, otherwise the message for the
// user.
QString RenameRuleFile(const QString &rulesDir, const QString &oldFile, const QString &newFile,
                       const QString &newName, int newLevel)
{
    const QString newBase = newFile.trimmed();
    const QString createError = QStringLiteral("Ошибка создания файла правила ") + newBase + QStringLiteral(".RUL!");
    if (!IsPlainFileName(newBase) || !IsPlainFileName(oldFile.trimmed()))
        return createError;
    const QString newPath = RulePath(rulesDir, newBase + QStringLiteral(".RUL"));
    const QString oldPath = RulePath(rulesDir, oldFile.trimmed());
    // Names that differ only in letter case are one rule file: renamed in place. Any other rule
    // file of the new name is another rule, never overwritten.
    const bool samePath = newPath.compare(oldPath, Qt::CaseInsensitive) == 0;
    if (!samePath && QFileInfo::exists(newPath))
        return QStringLiteral("Файл правила ") + QFileInfo(newPath).fileName() + QStringLiteral(" уже существует!");
    QStringList lines;
    // The old text is read in full before anything is written, because with samePath the write
    // replaces this very file.
    if (!ReadLines(oldPath, lines))
        return QStringLiteral("Ошибка открытия файла правила ") + QFileInfo(oldFile.trimmed()).completeBaseName() + QStringLiteral(".RUL");
    const QString crlf = QStringLiteral("\r\n");
    QString t = QLatin1Char(';') + newName + crlf + QLatin1Char(';') + QString::number(newLevel) + kPointsText + crlf;
    int i = 0;
    // Skips the whole run of semicolon lines at the top, not just two, since the new header takes
    // its place. Comment lines below the first other line belong to the body and stay.
    while (i + 1 < lines.size() && lines[i].startsWith(QLatin1Char(';')))
        ++i;
    for (; i < lines.size(); ++i)
        t += lines[i] + crlf;
    // The new text replaces the target whole once it is written: a failure part way leaves the
    // rule as it was. A new name is written before the old file goes, so a crash between them
    // leaves the rule twice, never not at all.
    const QString target = samePath ? oldPath : newPath;
    QString why;
    if (!WriteFileWhole(target, StringToAnsi(t), &why)) {
        ProgramLog().error("rule file {} cannot be written: {}", target.toStdString(), why.toStdString());
        return WithReason(createError, why);
    }
    // The new file is complete by now, so a failed delete is only logged and the rename still
    // counts as done.
    if (!samePath && !QFile::remove(oldPath))
        ProgramLog().warn("old rule file {} could not be deleted", oldPath.toStdString());
    return {};
}

namespace {
// A number with a point or a comma, blanks around it allowed.
bool ParseRowNumber(const QString &text, double &v)
{
    bool ok = false;
    // " 49,5 " gives 49.5. When the text is no number, v becomes 0.
    v = QString(text.trimmed()).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
    return ok;
}
}  // namespace

// A row is a name, a hyphen and a frequency, the latter either a plain number or a multiplier, "Г"
// and a shaft number. "A-2.00Г1" gives name A, multiplier 2 and shaft 1; "A-49.50" gives the
// constant 49.5. The Has flags tell which numbers could be read.
TGarmRow ParseGarmRow(const QString &row)
{
    TGarmRow r;
    // The first hyphen splits the row, so a name must not contain one. A hyphen after it stays in
    // the frequency, where it can be a minus sign.
    const int dash = row.indexOf(QLatin1Char('-'));
    r.Name = dash < 0 ? row : row.left(dash);
    r.Freq = dash < 0 ? QString() : row.mid(dash + 1);
    const int g = r.Freq.indexOf(QChar(0x0413));  // "Г"
    // Any Cyrillic capital "Г" in the frequency makes the row synchronous, so a constant must be a
    // bare number without a unit such as "Гц".
    r.Synchronous = g >= 0;
    double v = 0;
    if (!r.Synchronous) {
        r.HasConstant = ParseRowNumber(r.Freq, v);
        r.Constant = v;
        return r;
    }
    r.HasMultiplier = ParseRowNumber(r.Freq.left(g), v);
    r.Multiplier = v;
    // The limit keeps the rounded value within the range of int and also turns away infinity and
    // NaN, for which the comparison is false. A fraction is rounded: "1.6" gives shaft 2.
    if (ParseRowNumber(r.Freq.mid(g + 1), v) && std::abs(v) < 1e9) {
        r.HasShaft = true;
        r.Shaft = int(std::lround(v));
    }
    return r;
}

// The inverse of ParseGarmRow for a name without a hyphen: "A", 0.5 and 2 give "A-0.50Г2". The
// multiplier keeps two decimals.
QString SyncGarmRow(const QString &name, double multiplier, int shaft)
{
    return name + QLatin1Char('-') + Fixed(multiplier, 2).trimmed() + QChar(0x0413) + QString::number(shaft);
}

// "A" and 50 give "A-50.00", which ParseGarmRow reads as a constant because it holds no "Г" after
// the hyphen.
QString ConstGarmRow(const QString &name, double hz) { return name + QLatin1Char('-') + Fixed(hz, 2).trimmed(); }
