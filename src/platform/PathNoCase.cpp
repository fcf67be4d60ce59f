#include "platform/PathNoCase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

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

namespace {

// What a folder entry is, following symbolic links: a folder, a plain file, or neither (a
// broken link, a pipe, a socket, a device), which the listing counts as a system entry.
enum class TEntryKind { Dir, File, Other };

TEntryKind KindOf(int dirFd, const dirent *e)
{
    if (e->d_type == DT_DIR)
        return TEntryKind::Dir;
    if (e->d_type == DT_REG)
        return TEntryKind::File;
    if (e->d_type != DT_LNK && e->d_type != DT_UNKNOWN)
        return TEntryKind::Other;
    struct stat st {};
    if (::fstatat(dirFd, e->d_name, &st, 0) != 0)
        return TEntryKind::Other;
    return S_ISDIR(st.st_mode) ? TEntryKind::Dir : S_ISREG(st.st_mode) ? TEntryKind::File : TEntryKind::Other;
}

}  // namespace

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
    auto matches = [&](const QString &name) {
        for (const QString &p : simple)
            if (WildcardMatchNoCase(p, name))
                return true;
        for (const QRegularExpression &re : res) {
            const auto m = re.match(name);
            if (m.hasMatch() && m.capturedStart() == 0 && m.capturedLength() == name.size())
                return true;
        }
        return false;
    };
    if (real.isEmpty())
        return out;
    // The folder is read with opendir/readdir: the entry type comes with the name, so only links
    // and entries of unknown type cost a stat. Hidden and system entries are listed too; files
    // and folders only when asked for.
    DIR *d = ::opendir(QFile::encodeName(real).constData());
    if (!d)
        return out;
    const QString prefix = real.endsWith(u'/') ? real : real + u'/';
    while (const dirent *e = ::readdir(d)) {
        const char *n = e->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
            continue;
        const QString name = QFile::decodeName(n);
        if (!matches(name))
            continue;
        const TEntryKind kind = KindOf(::dirfd(d), e);
        if ((kind == TEntryKind::Dir && !dirs) || (kind == TEntryKind::File && !files))
            continue;
        out << prefix + name;
    }
    ::closedir(d);
    return out;
}

QString FileInNoCase(const QString &dir, const QString &name)
{
    // A file of exactly that name is taken without listing the folder (an exact match wins, as
    // in FindPathNoCase).
    const bool plain = !name.isEmpty() && !name.contains(u'*') && !name.contains(u'?') && !name.contains(u'[') &&
                       !name.contains(u'\\') && !name.contains(u'/');
    if (plain) {
        const QString real = FindPathNoCase(dir);
        if (!real.isEmpty()) {
            const QString exact = (real.endsWith(u'/') ? real : real + u'/') + name;
            struct stat st {};
            if (::stat(QFile::encodeName(exact).constData(), &st) == 0 && !S_ISDIR(st.st_mode))
                return exact;
        }
    }
    const QStringList found = ListNoCase(dir, {name}, true, false);
    return found.isEmpty() ? dir + u'/' + name : found.first();
}

bool ExistsNoCase(const QString &dir, const QString &pattern)
{
    // An entry of exactly that name answers without listing the folder.
    const bool plain = !pattern.isEmpty() && !pattern.contains(u'*') && !pattern.contains(u'?') && !pattern.contains(u'[') &&
                       !pattern.contains(u'\\') && !pattern.contains(u'/');
    if (plain) {
        const QString real = FindPathNoCase(dir);
        struct stat st {};
        if (!real.isEmpty() && ::stat(QFile::encodeName((real.endsWith(u'/') ? real : real + u'/') + pattern).constData(), &st) == 0)
            return true;
    }
    return !ListNoCase(dir, {pattern}).isEmpty();
}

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
