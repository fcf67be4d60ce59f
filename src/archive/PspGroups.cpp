#include "archive/PspGroups.h"

#include "platform/IniFile.h"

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

void LoadPspGroups(const QString &programIniPath)
{
    TIniFile ini(programIniPath);
    const int count = ini.ReadInteger(QStringLiteral("Groups"), QStringLiteral("KolGroup"), 0);
    for (int i = 1; i <= count && PspGroups.Count < 20; ++i) {
        const QString text = ini.ReadString(QStringLiteral("Groups"), QStringLiteral("Group%1").arg(i), QString());
        if (text.isEmpty())
            break;
        TGroupEntry e;
        if (!ParseGroupEntry(text, e) || e.Number.trimmed() != QLatin1String("0"))
            continue;
        const int n = ++PspGroups.Count;
        PspGroups.Names[n] = e.Name.left(21);
        PspGroups.Prefixes[n] = (e.Code + u'_').left(3);
    }
}
