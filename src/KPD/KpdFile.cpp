/*
 * Reads and writes pump test files and decides which file names belong to them. Reading passes
 * each value through ParseKpdValue and KpdValueInRange and collects what was refused; writing goes
 * the other way in two steps, KpdFileBytes building the content from cell texts without checking
 * them and WriteKpdFile storing it. Both directions take their keys from KpdQuantityName, which
 * keeps them in agreement. The name functions propose and judge names without opening a file.
 */
#include "KPD/KpdFile.h"

#include "core/Log.h"
#include "core/ShortNumbers.h"
#include "platform/IniFile.h"
#include "platform/PathNoCase.h"
#include "platform/TextCodec.h"
#include "platform/WholeFile.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <cmath>
#include <spdlog/logger.h>

// These texts are the keys in the files as well as words for the user. Changing one would make
// ReadKpdFile find existing points incomplete.
QString KpdQuantityName(int index)
{
    switch (index) {
    case 1: return QString::fromUtf8("Напряжение фазы");
    case 2: return QString::fromUtf8("Ток фазы");
    case 3: return QStringLiteral("Cos");
    case 4: return QString::fromUtf8("Мощность двигателя");
    case 5: return QString::fromUtf8("Давление на входе");
    case 6: return QString::fromUtf8("Давление на выходе");
    case 7: return QString::fromUtf8("Расход");
    case 8: return QString::fromUtf8("КПД");
    default: return QString();
    }
}

std::optional<double> ParseKpdValue(const QString &text)
{
    double v = 0;
    if (!StrToFloatDot(text.trimmed(), v))
        return std::nullopt;
    return v;
}

bool KpdValueInRange(int quantity, double v)
{
    // The finiteness test is needed for NaN, which compares false with both bounds and would
    // otherwise pass. Refusing negative numbers also keeps a given -1 from being taken for the
    // missing mark.
    if (!std::isfinite(v) || v < 0 || v > kKpdValueLimit)
        return false;
    return (quantity != kpdCos && quantity != kpdEta) || v <= 1;
}

std::optional<TKpdTest> ReadKpdFile(const QString &path, QString *why)
{
    // One exit for refusals: the English detail goes to the log, the other text to the user
    // through why.
    auto fail = [&](const char *detail, const char *reason) -> std::optional<TKpdTest> {
        ProgramLog().info("pump test {}: not taken ({})", path.toStdString(), detail);
        if (why)
            *why = QString::fromUtf8(reason);
        return std::nullopt;
    };
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable())
        return fail("the file cannot be read", "файл не читается");
    const TIniFile ini(path);
    const QString main = QStringLiteral("Main");
    TKpdTest t;
    // A file without a time counts as taken at 00:00, while a missing date refuses the file below.
    t.Date = ini.ReadString(main, QStringLiteral("Date"), QString()).left(8);
    t.Time = ini.ReadString(main, QStringLiteral("Time"), QStringLiteral("00:00")).left(8);
    t.Note = ini.ReadString(main, QStringLiteral("Prim"), QString()).left(255);
    if (t.Date.isEmpty())
        return fail("no date", "в файле нет даты замера");
    // The default tells an absent key from an empty value: an empty value is a missing reading
    // within a complete point, an absent key ends the list.
    const QString none = QStringLiteral("None");
    QStringList refused;
    // The sections are counted without an upper bound until one is incomplete: with Order 1, 2 and
    // 4 in the file, two points are read.
    for (int i = 1;; ++i) {
        const QString section = QStringLiteral("Order %1").arg(i);
        TKpdPoint p;
        // Held apart until the section proves complete, so that a point that is dropped leaves no
        // refusals behind.
        QStringList refusedHere;
        bool complete = true;
        for (int j = 1; j <= kKpdQuantities && complete; ++j) {
            const QString value = ini.ReadString(section, KpdQuantityName(j), none);
            if (value == none) {
                complete = false;
                continue;
            }
            // Three outcomes: a good value is stored, a bad text is noted in refusedHere, and an
            // empty one silently stays -1.
            const auto v = ParseKpdValue(value);
            if (v && KpdValueInRange(j, *v))
                p.Values[std::size_t(j - 1)] = *v;
            else if (!value.trimmed().isEmpty())
                refusedHere << QString::fromUtf8("точка %1, %2: %3").arg(i).arg(KpdQuantityName(j), value.trimmed().left(40));
        }
        if (!complete)
            break;
        t.Points.push_back(p);
        refused << refusedHere;
    }
    if (t.Points.empty())
        return fail("no complete point", "в файле нет ни одной полной точки");
    if (!refused.isEmpty())
        ProgramLog().warn("pump test {}: values not taken, counted as missing: {}", path.toStdString(), refused.join(QStringLiteral("; ")).toStdString());
    t.Refused = refused;
    return t;
}

QByteArray KpdFileBytes(const QString &date, const QString &time, const QString &note, const std::vector<QStringList> &rows)
{
    QString text;
    const QString eol = QStringLiteral("\r\n");
    // A value keeps to its line: a line end typed into a note would start a key of its own.
    auto clean = [](QString s) { return s.replace(u'\r', u' ').replace(u'\n', u' '); };
    text += QStringLiteral("[Main]") + eol;
    text += QStringLiteral("Agregat=") + eol;
    text += QStringLiteral("Date=") + clean(date) + eol;
    text += QStringLiteral("Time=") + clean(time) + eol;
    text += QStringLiteral("Prim=") + clean(note) + eol;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        // Sections are numbered from 1 without gaps, as ReadKpdFile counts them. The value() call
        // below gives an empty text for a cell the row does not have.
        text += eol + QStringLiteral("[Order %1]").arg(r + 1) + eol;
        for (int j = 1; j <= kKpdQuantities; ++j)
            text += KpdQuantityName(j) + u'=' + clean(rows[r].value(j - 1)) + eol;
    }
    return StringToAnsi(text);
}

bool WriteKpdFile(const QString &path, const QByteArray &bytes, QString *why)
{
    return WriteFileWhole(path, bytes, why);
}

bool IsNumberedKpdName(const QString &fileName)
{
    static const QRegularExpression re(QStringLiteral("^[nN][0-9]{6}\\.[0-9]{3}$"));
    return re.match(fileName).hasMatch();
}

bool IsAcceptableKpdName(const QString &fileName)
{
    // A numbered name such as n050324.017 has 11 characters, so the limit of 12 leaves room for
    // one more. Blanks at either end are refused, not cut off.
    return IsSafePathPart(fileName) && fileName.trimmed() == fileName && (fileName.startsWith(u'n') || fileName.startsWith(u'N')) && fileName.size() <= 12;
}

QString NextKpdFileName(const QString &folder, const QDate &date)
{
    int highest = 0;
    // Hidden and system files are listed too, so their numbers are not given out again.
    for (const QString &f : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
        if (IsNumberedKpdName(f))
            highest = std::max(highest, f.mid(8, 3).toInt());
    if (highest >= 999)
        return QString();
    const QString name = u'n' + date.toString(QStringLiteral("ddMMyy")) + u'.' + QStringLiteral("%1").arg(highest + 1, 3, 10, QChar(u'0'));
    // The listing above holds files only, so a folder bearing this name would not have been
    // counted.
    if (ExistsNoCase(folder, name))
        return QString();
    return name;
}
