#pragma once
// Number and field texts of windows and reports. None of them raises: numbers that do not
// fit give fields of "*", texts that hold no number give 0.
#include "platform/Real48.h"

#include <QString>

QString DelBlanks(const QString &s);
// Right-aligned with blanks in a field of the width (wider when needed).
QString IntToStrW(int value, int width);
// IntToStrW with every blank made "0" (-5 in width 4 gives "00-5").
QString IntToStrZ(int value, int width);
// Fixed point, rounded to the decimals, right-aligned in the width.
QString RealToStrWD(TReal48 value, int width, int decimals);
QString DoubleToStrWD(double value, int width, int decimals);
// At most w characters of the value's fixed-point text; w "*" when the integer part does
// not fit.
QString RealToStrFit(int w, TReal48 value);
QString DoubleToStrFit(int w, double value);
// The integer part, the point and d decimals (cut, not rounded; no point when d = 0);
// w "*" when that is longer than w.
QString RealToStrDec(int w, int d, TReal48 value);
int StrToIntDef0(const QString &s);
// Blanks removed, "," taken as the decimal point.
TReal48 StrToRealDef0(const QString &s);
