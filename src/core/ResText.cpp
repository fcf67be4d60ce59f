/*
 * Maps numbers to interface texts and fills their placeholders. The table is built at first use
 * from the text files among the program's resources, and LoadResTextFile reads into that same
 * table. FormatResText takes a text from it and passes it to DelphiFormat, which walks the format
 * once, parsing each placeholder and appending its padded value.
 */
#include "core/ResText.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QLocale>

namespace {

QString Unescape(const QString &s)
{
    QString out;
    out.reserve(s.size());
    for (int i = 0; i < s.size(); ++i) {
        // A backslash before any character but n and t drops out and that character stays, so a
        // doubled one gives one backslash. A single backslash at the very end is kept.
        if (s[i] == u'\\' && i + 1 < s.size()) {
            const QChar c = s[++i];
            if (c == u'n')
                out += u'\n';
            else if (c == u't')
                out += u'\t';
            else
                out += c;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Merges a file into the table: a number already present gets the new text, the others stay. Lines
// without a valid number before a tab are skipped. The count includes repeated numbers and is 0
// when the file cannot be opened.
int ReadInto(QHash<int, QString> &table, const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    int count = 0;
    const QString all = QString::fromUtf8(f.readAll());
    for (const QString &rawLine : all.split(u'\n')) {
        QString line = rawLine;
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const int tab = int(line.indexOf(u'\t'));
        if (tab <= 0)
            continue;
        bool ok = false;
        const int n = line.left(tab).toInt(&ok);
        if (!ok)
            continue;
        table[n] = Unescape(line.mid(tab + 1));
        ++count;
    }
    return count;
}

QHash<int, QString> &Table()
{
    static QHash<int, QString> table = [] {
        QHash<int, QString> t;
        const QDir dir(QStringLiteral(":/strings"));
        // Read in name order, so a number found in two files keeps the text of the later name.
        for (const QString &name : dir.entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name))
            ReadInto(t, dir.filePath(name));
        return t;
    }();
    return table;
}

QString Pad(const QString &s, int width, bool left)
{
    if (width <= s.size())
        return s;
    return left ? s + QString(width - s.size(), u' ') : QString(width - s.size(), u' ') + s;
}

QString FormatNumberGrouped(double v, int prec)
{
    // Works on the absolute value so that a minus sign is not counted as a digit in the grouping
    // below.
    QString t = QString::number(std::abs(v), 'f', prec);
    int dot = int(t.indexOf(u'.'));
    QString whole = dot < 0 ? t : t.left(dot);
    QString frac = dot < 0 ? QString() : t.mid(dot + 1);
    QString grouped;
    for (int i = 0; i < whole.size(); ++i) {
        // A blank goes in where a multiple of three digits remains: "1234567" gets one at i = 1
        // and i = 4, giving "1 234 567".
        if (i > 0 && (whole.size() - i) % 3 == 0)
            grouped += u' ';
        grouped += whole[i];
    }
    QString r = grouped;
    if (!frac.isEmpty())
        r += u',' + frac;
    return v < 0 ? u'-' + r : r;
}

}  // namespace

QString LoadResText(int number) { return Table().value(number); }

int LoadResTextFile(const QString &path) { return ReadInto(Table(), path); }

QString FormatResText(int number, const QVariantList &args) { return DelphiFormat(LoadResText(number), args); }

QString DelphiFormat(const QString &format, const QVariantList &args)
{
    QString out;
    int next = 0;
    const int n = int(format.size());
    for (int i = 0; i < n; ++i) {
        const QChar c = format[i];
        if (c != u'%') {
            out += c;
            continue;
        }
        if (i + 1 < n && format[i + 1] == u'%') {
            out += u'%';
            ++i;
            continue;
        }
        int j = i + 1;
        // Moves j past the number it reads. Without one it returns false and leaves value alone,
        // so -1 goes on meaning "not given".
        auto readNumber = [&](int &value) -> bool {
            if (j < n && format[j] == u'*') {
                value = next < args.size() ? args[next++].toInt() : 0;
                ++j;
                return true;
            }
            int start = j;
            while (j < n && format[j].isDigit())
                ++j;
            if (j == start)
                return false;
            value = format.mid(start, j - start).toInt();
            return true;
        };
        int index = -1, width = -1, prec = -1;
        bool left = false;
        {
            // Digits are an argument index only when ':' follows; otherwise j goes back and they
            // are read again as the width, as in "%8d".
            int save = j, v = 0;
            if (readNumber(v) && j < n && format[j] == u':') {
                index = v;
                ++j;
            } else {
                j = save;
            }
        }
        if (j < n && format[j] == u'-') {
            left = true;
            ++j;
        }
        readNumber(width);
        if (j < n && format[j] == u'.') {
            ++j;
            // A bare "." means precision 0, so "%.s" gives an empty text.
            if (!readNumber(prec))
                prec = 0;
        }
        // The format ends inside a placeholder: the rest is copied as it stands, from its '%'.
        if (j >= n) {
            out += format.mid(i);
            break;
        }
        const QChar type = format[j].toLower();
        // An index also moves the running position: in "%1:s %s" the second placeholder takes
        // args[2].
        if (index >= 0)
            next = index;
        // Past the last argument an invalid QVariant is used, which reads as an empty string or as
        // 0.
        const QVariant arg = next < args.size() ? args[next] : QVariant();
        ++next;
        QString text;
        switch (type.unicode()) {
        case 's':
            text = arg.toString();
            if (prec >= 0)
                text = text.left(prec);
            break;
        case 'd': {
            const qlonglong v = arg.toLongLong();
            text = QString::number(std::llabs(v));
            // Precision is the least number of digits. The sign comes after the zeros are added,
            // so "%.5d" of -42 gives "-00042".
            if (prec > text.size())
                text = QString(prec - text.size(), u'0') + text;
            if (v < 0)
                text = u'-' + text;
            break;
        }
        case 'u':
            text = QString::number(arg.toULongLong());
            break;
        case 'x':
            text = QString::number(arg.toULongLong(), 16).toUpper();
            if (prec > text.size())
                text = QString(prec - text.size(), u'0') + text;
            break;
        case 'f':
            text = QString::number(arg.toDouble(), 'f', prec < 0 ? 2 : prec);
            break;
        case 'e':
            // Precision counts all significant digits here, while Qt counts those behind the
            // point: "%.3e" of 1234.5 gives "1.23E+03".
            text = QString::number(arg.toDouble(), 'E', prec < 0 ? 15 : std::max(0, prec - 1));
            break;
        case 'g':
            text = QString::number(arg.toDouble(), 'g', prec < 0 ? 15 : prec);
            break;
        case 'n':
        case 'm':
            text = FormatNumberGrouped(arg.toDouble(), prec < 0 ? 2 : prec);
            break;
        default:
            // An unknown type letter leaves the placeholder as written, though it still uses up
            // one argument.
            text = format.mid(i, j - i + 1);
            break;
        }
        out += Pad(text, width, left);
        i = j;
    }
    return out;
}
