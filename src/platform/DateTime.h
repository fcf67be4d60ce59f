#pragma once
// TDateTime: a double of days since 30 December 1899; the fraction is the time of day.
#include <QDateTime>

using TDateTime = double;

TDateTime DateTimeFromQt(const QDateTime &dt);
QDateTime DateTimeToQt(TDateTime t);
// Its calendar day and its wall-clock time, without a time-zone lookup.
QDate DateOfDateTime(TDateTime t);
QTime TimeOfDateTime(TDateTime t);
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int msec = 0);
TDateTime NowDateTime();
