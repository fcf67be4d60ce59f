#include "platform/PathNoCase.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>

QString FromStoredPath(const QString &path)
{
    QString p = path;
    p.replace(u'\\', u'/');
    return p;
}

bool WildcardMatchNoCase(QStringView pattern, QStringView name)
{
    // "*" any run of characters, "?" one character, anything else itself ignoring case; the
    // usual backtracking to the last "*".
    qsizetype p = 0, n = 0, star = -1, mark = 0;
    auto same = [](QChar a, QChar b) { return a == b || a.toCaseFolded() == b.toCaseFolded(); };
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            star = p++;
            mark = n;
        } else if (p < pattern.size() && (pattern[p] == u'?' || same(pattern[p], name[n]))) {
            ++p;
            ++n;
        } else if (star >= 0) {
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

QString FindPathNoCase(const QString &path)
{
    if (path.isEmpty())
        return path;
    const QString p = FromStoredPath(path);
    if (QFileInfo::exists(p))
        return p;
    const bool absolute = p.startsWith(u'/');
    const QStringList parts = p.split(u'/', Qt::SkipEmptyParts);
    QString current = absolute ? QStringLiteral("/") : QStringLiteral(".");
    QString built = absolute ? QStringLiteral("/") : QString();
    bool found = true;
    for (int i = 0; i < parts.size(); ++i) {
        const QString &part = parts[i];
        QString match;
        if (found) {
            const QString exact = current == QLatin1String("/") ? u'/' + part : current + u'/' + part;
            if (QFileInfo::exists(exact)) {
                match = part;
            } else {
                QDir d(current);
                for (const QString &e : d.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
                    if (e.compare(part, Qt::CaseInsensitive) == 0) {
                        match = e;
                        break;
                    }
                }
            }
        }
        if (match.isEmpty()) {
            found = false;
            match = part;
        }
        if (!built.isEmpty() && !built.endsWith(u'/'))
            built += u'/';
        built += match;
        current = built.isEmpty() ? QStringLiteral(".") : built;
    }
    if (p.endsWith(u'/') && !built.endsWith(u'/'))
        built += u'/';
    return built;
}

QStringList ListNoCase(const QString &dir, const QStringList &patterns, bool files, bool dirs)
{
    QStringList out;
    const QString real = FindPathNoCase(dir);
    // Patterns of plain characters, "*" and "?" are matched directly; others (sets in brackets)
    // through a regular expression.
    QList<QRegularExpression> res;
    QStringList simple;
    for (const QString &p : patterns) {
        if (!p.contains(u'[') && !p.contains(u'\\'))
            simple << p;
        else
            res << QRegularExpression(QRegularExpression::wildcardToRegularExpression(p, QRegularExpression::UnanchoredWildcardConversion),
                                      QRegularExpression::CaseInsensitiveOption);
    }
    QDir::Filters filters = QDir::NoDotAndDotDot | QDir::Hidden | QDir::System;
    if (files)
        filters |= QDir::Files;
    if (dirs)
        filters |= QDir::Dirs;
    QDirIterator it(real, filters);
    while (it.hasNext()) {
        it.next();
        const QString name = it.fileName();
        bool matched = false;
        for (const QString &p : simple)
            if ((matched = WildcardMatchNoCase(p, name)))
                break;
        if (matched) {
            out << it.filePath();
            continue;
        }
        for (const QRegularExpression &re : res) {
            const auto m = re.match(name);
            if (m.hasMatch() && m.capturedStart() == 0 && m.capturedLength() == name.size()) {
                out << it.filePath();
                break;
            }
        }
    }
    return out;
}

QString FileInNoCase(const QString &dir, const QString &name)
{
    const QStringList found = ListNoCase(dir, {name}, true, false);
    return found.isEmpty() ? dir + u'/' + name : found.first();
}

bool ExistsNoCase(const QString &dir, const QString &pattern) { return !ListNoCase(dir, {pattern}).isEmpty(); }

bool IsSafePathPart(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    return !name.contains(u'/') && !name.contains(u'\\') && !name.contains(QChar(0));
}

QString JoinSafe(const QString &dir, const QString &name)
{
    if (!IsSafePathPart(name))
        return QString();
    return dir.endsWith(u'/') ? dir + name : dir + u'/' + name;
}
