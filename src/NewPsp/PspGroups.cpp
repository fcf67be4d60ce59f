#include "NewPsp/PspGroups.h"

#include "platform/IniFile.h"

#include <QSet>
#include <algorithm>

TPspGroupTable PspGroups;

bool ParseGroupEntry(const QString &text, TGroupEntry &e)
{
    const int first = int(text.indexOf(u','));
    if (first < 0)
        return false;
    e.Code = text.left(first);
    const int second = int(text.indexOf(u',', first + 1));
    e.HasSecondComma = second >= 0;
    e.Number = e.HasSecondComma ? text.mid(first + 1, second - first - 1) : text.mid(first + 1);
    e.Name = e.HasSecondComma ? text.mid(second + 1) : QString();
    return true;
}

std::vector<TGroupLine> ReadGroupLines(const TIniFile &ini)
{
    const QString section = QStringLiteral("Groups");
    const int count = ini.ReadInteger(section, QStringLiteral("KolGroup"), 0);
    std::vector<TGroupLine> lines;
    if (count < 1)
        return lines;
    // The key lines the file holds decide which numbers there are, never the count alone; the
    // section is read once, so a long one costs no more than its length.
    QSet<int> seen;
    for (const QString &line : ini.ReadSectionValues(section)) {
        const int eq = int(line.indexOf(u'='));  // key names hold no '='
        const QStringView key = QStringView(line).left(eq);
        if (key.size() < 6 || !key.startsWith(QLatin1String("Group"), Qt::CaseInsensitive))
            continue;
        const QStringView digits = key.mid(5);
        // "Group" followed by the number in decimal without leading zeros, as a lookup spells it.
        if (digits.front() == u'0' || !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
            continue;
        bool ok = false;
        const int n = digits.toInt(&ok);
        // The first line of a number is the one a lookup of its key finds.
        if (!ok || n < 1 || n > count || seen.contains(n))
            continue;
        seen.insert(n);
        lines.push_back({n, line.mid(eq + 1)});
    }
    std::sort(lines.begin(), lines.end(), [](const TGroupLine &a, const TGroupLine &b) { return a.Number < b.Number; });
    return lines;
}

namespace {

// The decimal integer 0: leading blanks allowed, nothing after the digits.
bool IsZeroNumber(const QString &text)
{
    int i = 0;
    while (i < text.size() && text[i] == u' ')
        ++i;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    if (i >= text.size())
        return false;
    for (; i < text.size(); ++i)
        if (text[i] != u'0')
            return false;
    return true;
}

}  // namespace

void LoadPspGroups(const QString &programIniPath)
{
    TIniFile ini(programIniPath);
    int expected = 1;
    for (const TGroupLine &line : ReadGroupLines(ini)) {
        if (PspGroups.Count >= 20)
            break;
        // A missing line reads as empty and ends the list, as an empty one does.
        if (line.Number != expected++)
            break;
        const QString &text = line.Text;
        if (text.isEmpty())
            break;
        TGroupEntry e;
        // The number stands between the first and the second comma: a line without a second
        // comma has none and is skipped.
        if (!ParseGroupEntry(text, e) || !e.HasSecondComma || !IsZeroNumber(e.Number))
            continue;
        const int n = ++PspGroups.Count;
        PspGroups.Names[n] = e.Name.left(21);
        PspGroups.Prefixes[n] = (e.Code + u'_').left(3);
    }
}
