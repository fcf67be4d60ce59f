#pragma once
// Archives come from a case-insensitive file system: these helpers find files and folders
// whatever the letter case of the name asked for, and build paths from names given by the user
// or read from files so that they stay inside their folder.
#include <QString>
#include <QStringList>

// Converts "\" separators of a stored path to "/".
QString FromStoredPath(const QString &path);
// The existing path that matches the given one ignoring letter case, component by component
// (an exact match wins); the part that does not exist is kept as given. Empty stays empty.
QString FindPathNoCase(const QString &path);
// Entries of a folder whose names match one of the wildcard patterns ("*", "?"), ignoring case,
// in the order the file system returns them; full paths.
QStringList ListNoCase(const QString &dir, const QStringList &patterns, bool files = true, bool dirs = true);
// The file of that name in dir as the file system spells it; dir + "/" + name when there is none.
QString FileInNoCase(const QString &dir, const QString &name);
// Whether the name matches the wildcard pattern ("*", "?"; no bracket sets) ignoring letter case.
bool WildcardMatchNoCase(QStringView pattern, QStringView name);
// True when some file or folder in dir matches the wildcard pattern ignoring case.
bool ExistsNoCase(const QString &dir, const QString &pattern);
// A single path component made from an outside name: false for empty names, ".", "..", and
// names holding "/", "\" or a zero character.
bool IsSafePathPart(const QString &name);
// dir + "/" + name when the name is a safe path part; empty otherwise.
QString JoinSafe(const QString &dir, const QString &name);
