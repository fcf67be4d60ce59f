/*
 * A set of small helpers for text, numbers, dates, axis ticks, angles, the program directory and
 * waiting. Most text builders pass their result through one length limit, so callers get strings
 * that fit the archive's short text. Parsers report failure through their return value, while the
 * INI readers turn it into a default or zero. Waiting repeatedly pumps events and compares ticks,
 * and both the pump and the tick source can be replaced through setters. SetProgramDir records the
 * directory that RestoreProgramDir later returns to, so it should run first.
 */
#include "core/Helpers.h"
#include "core/ShortNumbers.h"

#include "platform/DialogSeam.h"
#include "platform/IniFile.h"
#include "platform/TextCodec.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>

QString ProgramDirSaved = QStringLiteral("./");

namespace {

QString Short(const QString &s) { return s.size() > kShortStringMax ? s.left(kShortStringMax) : s; }

// A function-local static is built on first use, so a setter called during start-up finds it
// ready. The returned reference is what the setter assigns through.
std::function<std::uint32_t()> &TickSource()
{
    static std::function<std::uint32_t()> source;
    return source;
}

std::uint32_t Ticks()
{
    if (TickSource())
        return TickSource()();
    using namespace std::chrono;
    // The steady clock does not jump when the system time is changed. The cast to 32 bits makes
    // the count wrap about every 49.7 days, which Delay allows for.
    return std::uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The digit test comes before toInt because toInt would also accept signs and surrounding spaces.
// The length limit, at most 4 here, rules out overflow. On failure value is left alone.
bool ParseDatePart(const QString &text, int maxDigits, int &value)
{
    if (text.isEmpty() || text.size() > maxDigits)
        return false;
    for (QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    value = text.toInt();
    return true;
}

// "d.M.yyyy" with one- or two-digit day and month; a two-digit year lies within 50 years of now.
bool ParseShortDate(const QString &text, QDate &date)
{
    const QStringList p = text.split(u'.');
    int d = 0, m = 0, y = 0;
    if (p.size() != 3 || !ParseDatePart(p[0], 2, d) || !ParseDatePart(p[1], 2, m) || !ParseDatePart(p[2], 4, y))
        return false;
    if (p[2].size() <= 2) {
        const int now = QDate::currentDate().year();
        y += now / 100 * 100;
        if (y < now - 50)
            y += 100;
    }
    date = QDate(y, m, d);
    return date.isValid();
}

// "h:mm:ss" or "h:mm".
bool ParseLongTime(const QString &text, QTime &time)
{
    const QStringList p = text.split(u':');
    int h = 0, m = 0, s = 0;
    if (p.size() < 2 || p.size() > 3 || !ParseDatePart(p[0], 2, h) || !ParseDatePart(p[1], 2, m))
        return false;
    // Seconds may be absent and then stay 0, so "9:05" gives 09:05:00.
    if (p.size() == 3 && !ParseDatePart(p[2], 2, s))
        return false;
    if (h > 23 || m > 59 || s > 59)
        return false;
    time = QTime(h, m, s);
    return true;
}

}  // namespace

int ShowMsgDlg(const QString &message, TMsgDlgType kind, int buttons, int helpContext)
{
    TDialogRequest r;
    r.Name = QStringLiteral("MsgDlg");
    r.Fields.insert(QStringLiteral("Message"), message);
    r.Fields.insert(QStringLiteral("Kind"), int(kind));
    r.Fields.insert(QStringLiteral("Buttons"), buttons);
    r.Fields.insert(QStringLiteral("HelpContext"), helpContext);
    return RunDialog(r);
}

// Only the space character is removed; tabs stay. The length limit is applied afterwards, so
// removed blanks do not count towards it.
QString RemoveBlanks(const QString &s)
{
    QString r = s;
    r.remove(u' ');
    return Short(r);
}

QString Spaces(int count) { return count <= 0 ? QString() : QString(std::min(count, kShortStringMax), u' '); }

// A text wider than the field loses its right end: "123456" in width 4 gives "1234".
QString PadLeft(const QString &s, int width)
{
    if (width <= 0)
        return QString();
    if (s.size() >= width)
        return Short(s.left(width));
    return Short(Spaces(width - int(s.size())) + s);
}

QString PadRight(const QString &s, int width)
{
    if (width <= 0)
        return QString();
    if (s.size() >= width)
        return Short(s.left(width));
    return Short(s + Spaces(width - int(s.size())));
}

QString PadCenter(const QString &s, int width)
{
    if (width <= 0)
        return QString();
    if (s.size() >= width)
        return Short(s.left(width));
    // An odd remainder puts the extra blank on the right: "abc" in width 6 gets one blank before
    // and two after.
    const int d = width - int(s.size());
    return Short(Spaces(d / 2) + s + Spaces(d - d / 2));
}

QString UpperCaseShort(const QString &s)
{
    // Character by character, so the length never changes (no "ß" -> "SS"); ASCII letters, most
    // of what archive paths hold, without the Unicode tables.
    QString r = Short(s);
    for (QChar &c : r) {
        const char16_t u = c.unicode();
        if (u >= u'a' && u <= u'z')
            c = QChar(char16_t(u - (u'a' - u'A')));
        else if (u >= 0x80)
            c = c.toUpper();
    }
    return r;
}

// Texts that differ only past the length limit compare as equal.
bool SameTextShort(const QString &a, const QString &b)
{
    return Short(a).compare(Short(b), Qt::CaseInsensitive) == 0;
}

QString OemToAnsiShort(const QByteArray &oem) { return Short(OemToString(oem)); }

QString FileNameOnly(const QString &path)
{
    // With no separator cut stays -1, and mid(0) takes the whole path.
    qsizetype cut = -1;
    for (QChar sep : {u'\\', u'/', u':'})
        cut = std::max(cut, path.lastIndexOf(sep));
    QString name = path.mid(cut + 1);
    // The first dot ends the name, not the last: "v1.2.dat" gives "v1", and a name that starts
    // with a dot gives an empty text.
    const qsizetype dot = name.indexOf(u'.');
    if (dot >= 0)
        name.truncate(dot);
    return Short(name);
}

QString WordToHex(std::uint16_t value) { return QString::asprintf("%04X", unsigned(value)); }

int ParseReal6(const QString &text, TReal48 &value)
{
    double v = 0;
    const int error = ParseDouble(text, v);
    // Blank text also stores v, though the error code is still returned to the caller. Any other
    // text that fails leaves value unchanged.
    if (error == 0 || TrimBlanks(text).isEmpty())
        value = TReal48(v);
    return error;
}

double ReadIniFloat(const TIniFile &ini, const QString &section, const QString &key, double def)
{
    QString t = ini.ReadString(section, key, QString());
    if (t.isEmpty())
        return def;
    // A value may carry a trailing remark after ";" or "//": "2.5 // mm" is read as 2.5. Both are
    // cut before parsing, as the remark would make the number invalid.
    const qsizetype semicolon = t.indexOf(u';');
    if (semicolon >= 0)
        t.truncate(semicolon);
    const qsizetype slashes = t.indexOf(QLatin1String("//"));
    if (slashes >= 0)
        t.truncate(slashes);
    t = TrimBlanks(DotSeparator(TrimBlanks(t)));
    double v = 0;
    return StrToFloatDot(t, v) ? v : def;
}

QString FloatToTextRight(int width, double value) { return PadLeft(FloatToShortText(width, value), width); }
QString FloatToTextLeft(int width, double value) { return PadRight(FloatToShortText(width, value), width); }
QString FloatToTextCenter(int width, double value) { return PadCenter(FloatToShortText(width, value), width); }

QString FloatToTextRightZ(int width, double value)
{
    // Rounding noise such as -1e-12 is shown as plain zero, without a sign or an exponent.
    return FloatToTextRight(width, std::fabs(value) < 1e-9 ? 0.0 : value);
}

// Picks a step with one significant digit and the first multiple of it above the lower end. For 0
// to 10 with n = 3 the raw step 3.33 becomes 3 and the first tick is 3. The ends may come in
// either order; equal ends give step 0, which a caller must not use to advance.
void CalcAxisStep(int n, double a, double b, double &firstTick, double &step)
{
    const double lo = std::min(a, b), hi = std::max(a, b);
    firstTick = lo;
    step = 0;
    if (lo == hi)
        return;
    // No divisions would make the step infinite; one division is the nearest sense.
    step = (hi - lo) / std::max(n, 1);
    double m = 0;
    int e = 0;
    Scientific(step, m, e);
    // Rebuilt from its text, so that 3e-2 is the double nearest 0.03, not 3 * 0.01.
    const QByteArray rebuilt = QByteArray::number(std::llrint(m)) + 'e' + QByteArray::number(e);
    std::from_chars(rebuilt.constData(), rebuilt.constData() + rebuilt.size(), step);
    // The nearest multiple may lie at or below lo, and then the next one is taken: with step 3, lo
    // = 4 rounds to 3 and moves to 6, while lo = 5 rounds to 6 at once.
    firstTick = std::nearbyint(lo / step) * step;
    if (firstTick <= lo)
        firstTick += step;
}

double Hypot(double a, double b) { return std::hypot(a, b); }

double VectorAngle(double x, double y)
{
    if (x == 0 && y == 0)
        return 0;
    // Rounding may put x / h a hair outside [-1, 1], where arccos has no value.
    const double c = std::clamp(x / Hypot(x, y), -1.0, 1.0);
    // The arccosine covers only 0 to 180 degrees, so the sign of y picks the half-plane: (0, -1)
    // gives 90, then -90, and 270 after normalizing.
    double a = std::acos(c) * 180.0 / std::numbers::pi;
    if (y < 0)
        a = -a;
    return NormalizeAngle(a);
}

double NormalizeAngle(double a)
{
    // Large angles first move in steps of 100 turns, which keeps the loops short: 72010 drops to
    // 36010, then to 10. Beyond 3600000 the angle is replaced by 0.
    if (std::fabs(a) > 36000) {
        if (std::fabs(a) > 3600000)
            a = 0;
        else {
            while (a < 0)
                a += 36000;
            while (a >= 36000)
                a -= 36000;
        }
    }
    while (a < 0)
        a += 360;
    // Must follow the loop above: a tiny negative angle plus 360 can round to exactly 360, and
    // this brings it to 0, keeping the result below 360.
    while (a >= 360)
        a -= 360;
    return a;
}

double MaxDouble(double a, double b) { return a > b ? a : b; }

TDateTime ReadIniDateTime(const QString &fileName)
{
    QFile f(fileName);
    // Opening the file tells a missing file, which gives 0, from missing keys, which give the
    // default of 1 January 1997.
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    f.close();
    const TIniFile ini(fileName);
    const QString main = QStringLiteral("Main");
    QDate date;
    QTime time;
    if (!ParseShortDate(ini.ReadString(main, QStringLiteral("Date"), QStringLiteral("01.01.1997")), date) ||
        !ParseLongTime(ini.ReadString(main, QStringLiteral("Time"), QStringLiteral("00:00:00")), time))
        return 0;
    return DateTimeFromQt(QDateTime(date, time));
}

bool StrToDateShort(const QString &text, TDateTime &date)
{
    QDate d;
    if (!ParseShortDate(text.trimmed(), d))
        return false;
    date = DateTimeFromQt(QDateTime(d, QTime(0, 0)));
    return true;
}

QString DateToStrShort(TDateTime date) { return DateOfDateTime(date).toString(QStringLiteral("dd.MM.yyyy")); }

QString TimeToStrLong(TDateTime time) { return TimeOfDateTime(time).toString(QStringLiteral("hh:mm:ss")); }

bool WriteIniDateTime(TIniFile &ini)
{
    // The clock is read once, so date and time belong to the same moment even around midnight. The
    // formats are ones ReadIniDateTime can parse back.
    const QDateTime now = QDateTime::currentDateTime();
    return ini.WriteString(QStringLiteral("Main"), QStringLiteral("Date"), now.toString(QStringLiteral("dd.MM.yyyy"))) &&
           ini.WriteString(QStringLiteral("Main"), QStringLiteral("Time"), now.toString(QStringLiteral("hh:mm:ss")));
}

void SetProgramDir()
{
    const QString dir = QCoreApplication::applicationDirPath();
    if (dir.isEmpty() || !QDir::setCurrent(dir))
        throw EInOutError("cannot enter the program directory " + dir.toStdString());
    // Saved only after the change succeeded, so a throw leaves the earlier value in place.
    ProgramDirSaved = QDir::currentPath();
}

void RestoreProgramDir()
{
    if (!QDir::setCurrent(ProgramDirSaved))
        throw EInOutError("cannot enter the directory " + ProgramDirSaved.toStdString());
}

namespace {
std::function<void()> &EventPump()
{
    static std::function<void()> pump;
    return pump;
}
}  // namespace

void PumpEvents()
{
    // An installed pump replaces Qt's event processing entirely. With neither a pump nor an
    // application object, nothing happens.
    if (EventPump())
        EventPump()();
    else if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

void SetEventPump(std::function<void()> pump) { EventPump() = std::move(pump); }

// Event handlers run inside this wait, so the caller's state may have changed on return. Even a
// zero or negative delay pumps once and sleeps briefly.
void Delay(int milliseconds)
{
    const std::uint32_t start = Ticks();
    for (;;) {
        PumpEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Unsigned subtraction stays right when the counter wraps: from 0xFFFFFFF0 to 0x00000010
        // is 32 ms. The first test also keeps a negative delay from being cast to a huge one.
        if (milliseconds <= 1 || std::uint32_t(Ticks() - start) >= std::uint32_t(milliseconds))
            return;
    }
}

// Passing an empty function brings back the steady clock.
void SetDelayTickSource(std::function<std::uint32_t()> source) { TickSource() = std::move(source); }

int WindowsVersionCode() { return 0; }

bool IsBlankName(const QString &name) { return name.trimmed().isEmpty(); }

bool IsUnstorableName(const QString &name)
{
    // A character the ANSI code page lacks does not survive the round trip, so the name would come
    // back different.
    if (AnsiToString(StringToAnsi(name)) != name)
        return true;
    // The description file reads the name back as an INI value; "?" is its mark of a description
    // without a name.
    bool quoted = false;
    const QString read = IniValueAsRead(name, &quoted);
    return quoted || read == QLatin1String("?");
}
