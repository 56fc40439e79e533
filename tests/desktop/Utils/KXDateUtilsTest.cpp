/*
 * Checks the text for how long ago a date was and the calendar difference behind such texts. Dates
 * are built from local calendar fields, so the expected results do not depend on the time zone of
 * the machine. The largest unit that is not zero decides the text.
 */
#include "desktop/Utils/KXDateUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

// Local noon of a calendar day.
KXDateUtils::Date day(int year, int month, int mday, int hour = 12) {
    // std::tm counts years from 1900 and months from 0. With tm_isdst at -1, mktime works out for
    // itself whether daylight saving time applies on that day.
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = mday;
    tm.tm_hour = hour;
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

struct RelativeCase {
    KXDateUtils::Date from, to;
    std::string text;
};

TEST(KXDateUtils, RelativeTexts) {
    // Units are tried from years down to days, and the rest is dropped. From 10 March, 9 April is
    // 30 days and gives 4 weeks, while 10 April completes a calendar month. The plural is fixed,
    // hence "1 weeks".
    const RelativeCase cases[] = {
        {day(2023, 3, 10), day(2023, 3, 10, 20), "Today"},
        {day(2023, 3, 10), day(2023, 3, 11), "Yesterday"},
        {day(2023, 3, 10, 20), day(2023, 3, 11, 8), "Today"},  // under a whole day
        {day(2023, 3, 10), day(2023, 3, 13), "3 days ago"},
        {day(2023, 3, 10), day(2023, 3, 17), "1 weeks ago"},
        {day(2023, 3, 10), day(2023, 3, 23), "1 weeks ago"},  // 13 days: weeks come before days
        {day(2023, 3, 10), day(2023, 4, 9), "4 weeks ago"},
        {day(2023, 3, 10), day(2023, 4, 10), "1 months ago"},
        {day(2023, 1, 31), day(2023, 3, 1), "1 months ago"},
        {day(2020, 2, 29), day(2021, 2, 28), "1 years ago"},  // a calendar year from 29 February
        {day(2020, 3, 10), day(2023, 3, 11), "3 years ago"},
        {day(2023, 3, 11), day(2023, 3, 10), "Today"},  // the later date first
    };
    for (const auto& c : cases) EXPECT_EQ(KXDateUtils::relativeDateStringForDate(c.from, c.to), c.text);
}

TEST(KXDateUtils, DifferenceSplitsIntoYearsMonthsWeeksDays) {
    // Each unit is taken from what the larger ones leave: two years reach 5 January 2023, two
    // months reach 5 March, and the remaining 17 days are 2 weeks and 3 days.
    const auto c = KXDateUtils::calendarDifference(day(2021, 1, 5), day(2023, 3, 22));
    EXPECT_EQ(c.years, 2);
    EXPECT_EQ(c.months, 2);
    EXPECT_EQ(c.weeks, 2);
    EXPECT_EQ(c.days, 3);
}

}  // namespace
