/*
 * Converts between Qt dates and day counts: whole days from 30 December 1899, with the time of day
 * as the fraction. Composing and splitting both treat the fraction as a magnitude, so the two must
 * change together.
 */
#include "platform/DateTime.h"

#include <cmath>

namespace {
const QDate kEpoch(1899, 12, 30);
constexpr double kMsPerDay = 86400000.0;
}

TDateTime EncodeDate(int year, int month, int day)
{
    // An invalid date gives 0.0, the same value as the epoch day itself.
    const QDate d(year, month, day);
    return d.isValid() ? double(kEpoch.daysTo(d)) : 0.0;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec)
{
    return (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + msec) / kMsPerDay;
}

TDateTime ComposeDateTime(TDateTime date, TDateTime time)
{
    const double frac = std::fabs(time);
    // Day -2 at 06:00 becomes -2.25, which SplitDateTime truncates back to -2 and 0.25.
    return date >= 0 ? date + frac : date - frac;
}

TDateTime DateTimeFromQt(const QDateTime &dt)
{
    if (!dt.isValid())
        return 0.0;
    return ComposeDateTime(double(kEpoch.daysTo(dt.date())), dt.time().msecsSinceStartOfDay() / kMsPerDay);
}

namespace {
// The day and the milliseconds into it of a date-time value (the fraction's sign ignored).
void SplitDateTime(TDateTime t, QDate &d, qint64 &ms)
{
    const double whole = std::trunc(t);
    const double frac = std::fabs(t - whole);
    ms = qint64(std::llround(frac * kMsPerDay));
    d = kEpoch.addDays(qint64(whole));
    // Rounding can reach a full day, which QTime cannot hold: a fraction of 0.999999999 rounds to
    // 86400000 ms and becomes midnight of the next day.
    if (ms >= qint64(kMsPerDay)) {
        ms -= qint64(kMsPerDay);
        d = d.addDays(1);
    }
}
}  // namespace

QDate DateOfDateTime(TDateTime t)
{
    QDate d;
    qint64 ms = 0;
    SplitDateTime(t, d, ms);
    return d;
}

QTime TimeOfDateTime(TDateTime t)
{
    QDate d;
    qint64 ms = 0;
    SplitDateTime(t, d, ms);
    return QTime::fromMSecsSinceStartOfDay(int(ms));
}

QDateTime DateTimeToQt(TDateTime t)
{
    QDate d;
    qint64 ms = 0;
    SplitDateTime(t, d, ms);
    return QDateTime(d, QTime::fromMSecsSinceStartOfDay(int(ms)));
}

TDateTime NowDateTime() { return DateTimeFromQt(QDateTime::currentDateTime()); }
