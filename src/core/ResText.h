#pragma once
// The string table: every user-interface text by its number. The texts live in
// resources/strings/*.txt (one "number<TAB>text" per line, "\n" and "\t" escapes) and are
// compiled into the program.
#include <QString>
#include <QVariant>
#include <QVariantList>

// The text of that number; empty when the table has none.
QString LoadResText(int number);
// LoadResText, then DelphiFormat with the arguments.
QString FormatResText(int number, const QVariantList &args);

// Formats like the platform's Format: "%s", "%d", "%u", "%x", "%f", "%e", "%g", "%n", "%m",
// "%%", with an optional argument index "N:", "-" for left alignment, a width and a
// ".precision"; "*" takes width or precision from the arguments. A missing or mismatched
// argument leaves the placeholder's text empty.
QString DelphiFormat(const QString &format, const QVariantList &args);

// Replaces the loaded table by the texts of one more file (tests); returns the count read.
int LoadResTextFile(const QString &path);
