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
