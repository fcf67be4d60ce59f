#include "platform/DateTime.h"

#include <gtest/gtest.h>

namespace {

TEST(DateTime, DaysSinceTheEpoch)
{
    struct Case {
        QDateTime qt;
        double value;
    } cases[] = {
        {QDateTime(QDate(1899, 12, 30), QTime(0, 0)), 0.0},
        {QDateTime(QDate(1900, 1, 1), QTime(0, 0)), 2.0},
        {QDateTime(QDate(1997, 1, 1), QTime(0, 0)), 35431.0},
        {QDateTime(QDate(2000, 1, 1), QTime(6, 0)), 36526.25},
        {QDateTime(QDate(1899, 12, 29), QTime(12, 0)), -1.5},  // before the epoch the time still counts forward
        {QDateTime(QDate(1899, 12, 28), QTime(18, 0)), -2.75},
    };
    for (const Case &c : cases) {
        EXPECT_DOUBLE_EQ(DateTimeFromQt(c.qt), c.value) << c.qt.toString().toStdString();
        EXPECT_EQ(DateTimeToQt(c.value), c.qt) << c.value;
    }
    EXPECT_EQ(DateTimeFromQt(QDateTime()), 0.0);
}

// Days either side of the epoch: the day counts from 30.12.1899 (back for earlier days), the time
// always forward from the day's start. A day and a time composed, a Qt date-time and the
// decoded day and time all agree, and each value comes back as it went in.
TEST(DateTime, DaysEitherSideOfTheEpochRoundTrip)
{
    struct Case {
        int y, mo, d, h, mi, s;
        double value;
    } cases[] = {
        {1899, 12, 29, 6, 0, 0, -1.25},
        {1899, 12, 29, 0, 0, 0, -1.0},
        {1899, 12, 29, 23, 59, 59, -1.0 - 86399.0 / 86400.0},
        {1899, 12, 28, 18, 0, 0, -2.75},
        {1899, 1, 1, 12, 0, 0, -363.5},
        {1800, 3, 1, 3, 0, 0, -36463.125},
        {1899, 12, 30, 0, 0, 0, 0.0},
        {1899, 12, 30, 6, 0, 0, 0.25},
        {1899, 12, 31, 18, 0, 0, 1.75},
        {1900, 3, 1, 12, 0, 0, 61.5},
        {2024, 10, 8, 9, 40, 0, 45573.0 + 40.0 / 60 / 24 + 9.0 / 24},
    };
    for (const Case &c : cases) {
        const QDate date(c.y, c.mo, c.d);
        const QTime time(c.h, c.mi, c.s);
        SCOPED_TRACE(QDateTime(date, time).toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")).toStdString());
        const TDateTime composed = ComposeDateTime(EncodeDate(c.y, c.mo, c.d), EncodeTime(c.h, c.mi, c.s));
        EXPECT_DOUBLE_EQ(composed, c.value);
        EXPECT_DOUBLE_EQ(DateTimeFromQt(QDateTime(date, time)), c.value);
        EXPECT_EQ(DateOfDateTime(c.value), date);
        EXPECT_EQ(TimeOfDateTime(c.value), time);
        EXPECT_EQ(DateTimeToQt(composed), QDateTime(date, time));
        EXPECT_DOUBLE_EQ(DateTimeFromQt(DateTimeToQt(c.value)), c.value);
    }
}

TEST(DateTime, EncodeAndMillisecondRounding)
{
    EXPECT_DOUBLE_EQ(EncodeDate(1997, 1, 1) + EncodeTime(12, 0, 0), 35431.5);
    EXPECT_DOUBLE_EQ(EncodeTime(0, 0, 0, 1), 1.0 / 86400000.0);
    EXPECT_EQ(EncodeDate(2001, 2, 29), 0.0);  // no such date
    // A time a hair before midnight rounds to the next day, not to 24:00.
    const QDateTime next = DateTimeToQt(EncodeDate(2020, 3, 1) - 1e-10);
    EXPECT_EQ(next, QDateTime(QDate(2020, 3, 1), QTime(0, 0)));
    EXPECT_EQ(DateTimeToQt(EncodeDate(2020, 2, 29) + EncodeTime(23, 59, 59, 999)),
              QDateTime(QDate(2020, 2, 29), QTime(23, 59, 59, 999)));
}

}  // namespace
