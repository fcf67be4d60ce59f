#pragma once
// Text inside the program is QString; files and wires carry Windows-1251 (ANSI) or CP866 (OEM).
#include <QByteArray>
#include <QString>

QString AnsiToString(const QByteArray &bytes);
QByteArray StringToAnsi(const QString &text);
QString OemToString(const QByteArray &bytes);
QByteArray StringToOem(const QString &text);
// Reads a zero-terminated ANSI text from a fixed-length field (stops at the first zero byte).
QString AnsiFromField(const char *field, int size);
// Writes text into a fixed field of size bytes: at most size-1 characters, then zero fill.
void AnsiToField(const QString &text, char *field, int size);
