// The moment of a pump test from its date and time texts, either side of 30.12.1899.
#include "KPD/KpdLevel.h"
#include "platform/DateTime.h"

#include <gtest/gtest.h>

// Turns date and time texts into a TDateTime, then compares both its day number and the QDateTime
// made back from it.
TEST(KpdTestDateTime, DateAndTimeTextsEitherSideOfTheEpoch)
{
    // Before day 0 the time is subtracted from the day number: 29.12.1899 06:00 is -1 - 0.25 =
    // -1.25. An empty time means midnight, and year 97 means 1997.
    struct Case {
        const char *date, *time;
        double value;
        QDateTime shown;
    } cases[] = {
        {"29.12.1899", "06:00", -1.25, QDateTime(QDate(1899, 12, 29), QTime(6, 0))},
        {"01.01.1850", "18:30", -18260.0 - 18.5 / 24, QDateTime(QDate(1850, 1, 1), QTime(18, 30))},
        {"28.12.1899", "", -2.0, QDateTime(QDate(1899, 12, 28), QTime(0, 0))},
        {"30.12.1899", "06:00", 0.25, QDateTime(QDate(1899, 12, 30), QTime(6, 0))},
        {"01.01.97", "12:30", 35431.0 + 12.5 / 24, QDateTime(QDate(1997, 1, 1), QTime(12, 30))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.date) + " " + c.time);
        const TDateTime when = KpdTestDateTime(QString::fromLatin1(c.date), QString::fromLatin1(c.time));
        EXPECT_DOUBLE_EQ(when, c.value);
        EXPECT_EQ(DateTimeToQt(when), c.shown);
    }
}
