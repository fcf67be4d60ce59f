#include "core/ShortNumbers.h"

#include <QByteArray>
#include <charconv>
#include <cmath>

// Kept free of any program state: the rule library compiles this file into itself.

namespace {

constexpr int ShortMax = 255;

QString Short(const QString &s) { return s.size() > ShortMax ? s.left(ShortMax) : s; }

}  // namespace

QString TrimBlanks(const QString &s)
{
    int b = 0, e = int(s.size());
    while (b < e && s[b] == u' ')
        ++b;
    while (e > b && s[e - 1] == u' ')
        --e;
    return Short(s.mid(b, e - b));
}

// Converts a number written with '.' as the decimal separator: optional sign, digits with an
// optional fraction, optional exponent. Nothing else may stand in the text, and values out of
// the double range fail, so "1e400", "inf" or "1,5" are no numbers.
bool StrToFloatDot(const QString &text, double &value)
{
    QByteArray s = text.toLatin1();
    if (s.isEmpty() || s.size() != text.size())
        return false;
    bool negative = false;
    if (s[0] == '+' || s[0] == '-') {
        negative = s[0] == '-';
        s.remove(0, 1);
    }
    int i = 0, digits = 0;
    const int n = int(s.size());
    auto isDigit = [&](int k) { return k < n && s[k] >= '0' && s[k] <= '9'; };
    while (isDigit(i))
        ++i, ++digits;
    if (i < n && s[i] == '.') {
        ++i;
        while (isDigit(i))
            ++i, ++digits;
    }
    if (digits == 0)
        return false;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-'))
            ++i;
        if (!isDigit(i))
            return false;
        while (isDigit(i))
            ++i;
    }
    if (i != n)
        return false;
    double v = 0;
    const auto r = std::from_chars(s.constData(), s.constData() + n, v, std::chars_format::general);
    if (r.ec != std::errc() || r.ptr != s.constData() + n || !std::isfinite(v))
        return false;
    value = negative ? -v : v;
    return true;
}

// Both separators mean the decimal point.
QString DotSeparator(QString s)
{
    s.replace(u',', u'.');
    return s;
}

// Mantissa and decimal exponent of the scientific form of a finite value.
void Scientific(double x, double &mantissa, int &exponent)
{
    const QString t = QString::number(x, 'e', 14);
    const int e = int(t.indexOf(u'e'));
    mantissa = t.left(e).toDouble();
    exponent = t.mid(e + 1).toInt();
}

QString StripFractionZeros(QString s)
{
    if (!s.contains(u'.'))
        return s;
    while (s.endsWith(u'0'))
        s.chop(1);
    if (s.endsWith(u'.'))
        s.chop(1);
    return s;
}

int ParseDouble(const QString &text, double &value)
{
    const QString t = Short(TrimBlanks(text).remove(u' '));
    if (t.isEmpty()) {
        value = 0;
        return 1;
    }
    double v = 0;
    if (!StrToFloatDot(DotSeparator(t), v))
        return 1;
    value = v;
    return 0;
}

double TextToFloat(const QString &text)
{
    QString t = DotSeparator(TrimBlanks(text));
    if (t.isEmpty() || t == u"-")
        t = QStringLiteral("0");
    double v = 0;
    return StrToFloatDot(t, v) ? v : 0.0;
}

QString FloatToShortText(int width, double value)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    int w = std::max(width, 6);
    double x = value;
    const bool negative = x < 0;
    if (negative) {
        --w;
        x = -x;
    }
    double m = 0;
    int e = 0;
    Scientific(x, m, e);
    // The mantissa to three decimals, ties to even (the default rounding mode).
    const long long k = std::llrint(m * 1000.0);
    const QString mantissa =
        StripFractionZeros(QStringLiteral("%1.%2").arg(k / 1000).arg(int(k % 1000), 3, 10, QLatin1Char('0')));

    QString r;
    if (e == 0) {
        r = mantissa;
    } else if (e > 0 && e < w - 1) {
        r = StripFractionZeros(QString::number(x, 'f', w - e - 2));
    } else if (e < 0 && -e < w - 2) {
        r = StripFractionZeros(QString::number(x, 'f', w - 2));
    } else {
        const QString exponent = QString::number(e);
        // At least the leading digit stays, even where the exponent leaves no room for it.
        const int room = std::max(1, w - int(exponent.size()) - 1);
        r = StripFractionZeros(mantissa.left(room)) + u'e' + exponent;
    }
    if (r.endsWith(u'.'))
        r.chop(1);
    while (r.startsWith(u' '))
        r.remove(0, 1);
    if (r.isEmpty())
        r = QStringLiteral("0");
    return Short(negative ? u'-' + r : r);
}

