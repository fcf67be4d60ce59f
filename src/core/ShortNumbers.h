#pragma once
// Numbers as the program reads and writes them in short texts: both decimal separators, and the
// compact text of settings files, tables and rule output. Pure functions without program state.
#include <QString>

// Converts a number written with '.' as the decimal separator: optional sign, digits with an
// optional fraction, optional exponent; nothing else, and only finite doubles.
bool StrToFloatDot(const QString &text, double &value);
// Removes leading and trailing blanks; only the blank (code 32) counts.
QString TrimBlanks(const QString &s);
// Both separators mean the decimal point.
QString DotSeparator(QString s);
// Mantissa and decimal exponent of the scientific form of a finite value.
void Scientific(double x, double &mantissa, int &exponent);
QString StripFractionZeros(QString s);

// Returns the error flag: 0 converted, 1 not (an empty text then stores 0, any other failure
// leaves the value as it was). Blanks anywhere are ignored; ',' or '.' separates the decimals.
int ParseDouble(const QString &text, double &value);
// A text that is no number gives 0.
double TextToFloat(const QString &text);
// A compact text of at most width (at least 6) characters.
QString FloatToShortText(int width, double value);
