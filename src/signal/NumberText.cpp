/*
 * Converts numbers to fixed-width texts and back. The Fit and Dec forms cut characters from a text
 * of 20 decimals and so never round to the visible digits, while the WD forms let printf round.
 * Non-finite values are written as 0.
 */
#include "signal/NumberText.h"

#include "platform/IniFile.h"

#include <QLocale>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// The value with 20 decimals and no blanks, as the fit and decimal texts cut it.
QString FixedText20(double v)
{
    if (!std::isfinite(v))
        v = 0;
    // The first call only measures, as a large double can have over 300 digits; the extra element
    // holds the terminating zero.
    const int len = std::snprintf(nullptr, 0, "%.20f", v);
    std::vector<char> buf(size_t(len) + 1);
    std::snprintf(buf.data(), buf.size(), "%.20f", v);
    return QString::fromLatin1(buf.data());
}

// Position (1-based) of the decimal point, or the length + 1 when there is none.
int PointPos(const QString &t)
{
    const int i = t.indexOf(u'.');
    return i < 0 ? int(t.size()) + 1 : i + 1;
}

QString FitText(int w, double v)
{
    if (w < 0)
        w = 0;
    const QString t = FixedText20(v);
    const int p = PointPos(t);
    // For 12.345 the point is at p = 3: width 5 gives "12.34", width 2 just "12", width 1 a "*".
    if (p < w || p == w + 1)
        return t.left(w);
    // A cut at w would end on the point itself, so a blank in front replaces it: 12.345 in width 3
    // gives " 12".
    if (p == w)
        return QStringLiteral(" ") + t.left(w - 1);
    return QString(w, u'*');
}

QString WidthDecimals(double v, int width, int decimals)
{
    if (!std::isfinite(v))
        v = 0;
    // printf would take a negative precision as absent, giving 6 decimals, and a negative width as
    // left alignment.
    if (decimals < 0)
        decimals = 0;
    if (width < 0)
        width = 0;
    const int len = std::snprintf(nullptr, 0, "%*.*f", width, decimals, v);
    std::vector<char> buf(size_t(len) + 1);
    std::snprintf(buf.data(), buf.size(), "%*.*f", width, decimals, v);
    return QString::fromLatin1(buf.data());
}

}  // namespace

QString DelBlanks(const QString &s)
{
    QString r = s;
    // Only the space character goes; a tab stays and makes StrToRealDef0 return 0.
    r.remove(u' ');
    return r;
}

QString IntToStrW(int value, int width)
{
    return QString::number(value).rightJustified(width, u' ');
}

QString IntToStrZ(int value, int width)
{
    QString r = IntToStrW(value, width);
    r.replace(u' ', u'0');
    return r;
}

QString RealToStrWD(TReal48 value, int width, int decimals)
{
    return WidthDecimals(value.ToDouble(), width, decimals);
}

QString DoubleToStrWD(double value, int width, int decimals)
{
    return WidthDecimals(value, width, decimals);
}

QString RealToStrFit(int w, TReal48 value)
{
    return FitText(w, value.ToDouble());
}

QString DoubleToStrFit(int w, double value)
{
    return FitText(w, value);
}

QString RealToStrDec(int w, int d, TReal48 value)
{
    if (d < 0)
        d = 0;
    const QString t = FixedText20(value.ToDouble());
    const int p = PointPos(t);
    // p + d is the length including the point: 12.345 with d = 2 needs width 5 and gives "12.34".
    // The result is not padded to w.
    if (w >= p + d)
        return d == 0 ? t.left(p - 1) : t.left(p + d);
    return QString(w < 0 ? 0 : w, u'*');
}

int StrToIntDef0(const QString &s)
{
    int v = 0;
    // A failed parse gives 0 whatever it left in v.
    return TIniFile::ParseInt(s.trimmed(), v) ? v : 0;
}

TReal48 StrToRealDef0(const QString &s)
{
    QString t = DelBlanks(s);
    // "1 234,5" is read as 1234.5, but "1,234.5" gets two points, fails to parse and gives 0.
    t.replace(u',', u'.');
    // Plain decimal notation with an optional exponent; no "inf" or "nan" words.
    for (QChar c : t) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || u == '.' || u == '-' || u == '+' || u == 'e' || u == 'E'))
            return TReal48();
    }
    bool ok = false;
    const double v = QLocale::c().toDouble(t, &ok);
    // Covers empty text, misplaced signs and exponents too large for a double.
    if (!ok || !std::isfinite(v))
        return TReal48();
    return TReal48(v);
}
