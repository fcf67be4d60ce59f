#pragma once
// TDateTime: a double of days since 30 December 1899; the fraction is the time of day, counted
// forward from the day's start also for days before that date (whose values are negative).
#include <QDateTime>

using TDateTime = double;

TDateTime DateTimeFromQt(const QDateTime &dt);
QDateTime DateTimeToQt(TDateTime t);
// Its calendar day and its wall-clock time, without a time-zone lookup.
QDate DateOfDateTime(TDateTime t);
QTime TimeOfDateTime(TDateTime t);
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int msec = 0);
// A day (EncodeDate) and a time of day (EncodeTime) as one value. Before the epoch the day
// counts back and the time still forward from the day's start (-1.25 is 29.12.1899 06:00), so
// the two are not simply added there.
TDateTime ComposeDateTime(TDateTime date, TDateTime time);
TDateTime NowDateTime();
