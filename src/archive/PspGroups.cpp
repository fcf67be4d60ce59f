/*
 * Reads the numbered group lines of a program's INI file and fills a shared table of group names
 * and file prefixes. ReadGroupLines collects the lines in number order, ParseGroupEntry splits one
 * into its fields, and LoadPspGroups keeps those whose number field is 0.
 */
#include "archive/PspGroups.h"

#include "platform/IniFile.h"

#include <QSet>
#include <algorithm>

// Entries are filled from index 1, and Count is the index of the last one used.
TPspGroupTable PspGroups;

// "K1,0,Pumps" gives code K1, number 0 and name Pumps; further commas stay in the name. Without a
// comma the result is false and the entry is untouched.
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
    // The key names the file holds decide which numbers are looked up, never the count alone.
    QSet<int> seen;
    for (const QString &key : ini.ReadSection(section)) {
        // At least six characters guarantee a digit position after "Group", which digits.front()
        // needs.
        if (key.size() < 6 || !key.startsWith(QLatin1String("Group"), Qt::CaseInsensitive))
            continue;
        const QStringView digits = QStringView(key).mid(5);
        // "Group" followed by the number in decimal without leading zeros, as the lookup spells it.
        if (digits.front() == u'0' || !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
            continue;
        bool ok = false;
        const int n = digits.toInt(&ok);
        // Overflowing numbers, numbers above the stored count and repeats are dropped.
        if (!ok || n < 1 || n > count || seen.contains(n))
            continue;
        seen.insert(n);
        lines.push_back({n, QString()});
    }
    std::sort(lines.begin(), lines.end(), [](const TGroupLine &a, const TGroupLine &b) { return a.Number < b.Number; });
    for (TGroupLine &l : lines)
        l.Text = ini.ReadString(section, QStringLiteral("Group%1").arg(l.Number), QString());
    return lines;
}

void LoadPspGroups(const QString &programIniPath)
{
    // Count is not reset, so calls for several programs add to one table until it holds 20.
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
        // A skipped entry does not end the list, unlike an empty line.
        if (!ParseGroupEntry(text, e) || e.Number.trimmed() != QLatin1String("0"))
            continue;
        const int n = ++PspGroups.Count;
        PspGroups.Names[n] = e.Name.left(21);
        // "K1" becomes "K1_", but a three-character code fills the prefix and loses the
        // underscore.
        PspGroups.Prefixes[n] = (e.Code + u'_').left(3);
    }
}
