#pragma once
// Relative dates of the music screens ("Today", "Yesterday", "3 weeks ago").
//
// Guarantees: pure functions of their arguments, the local time zone and the
// translations; any thread; nothing throws.

#include <chrono>
#include <string>

class KXDateUtils {
public:
    using Date = std::chrono::system_clock::time_point;

    // The calendar difference from FROM (the earlier date) to TO, in the local
    // time zone, split into whole years, then months, then weeks, then days;
    // the first rule that applies: years ≥ 1 "%ld years ago"; months ≥ 1
    // "%ld months ago"; weeks ≥ 1 "%ld weeks ago"; days < 1 "Today"; days > 1
    // "%ld days ago"; else "Yesterday". Every text is translated first (the
    // English text is the key), so the count phrases are the same for 1 and
    // for more. TO before FROM gives "Today".
    static std::string relativeDateStringForDate(Date from, Date to);

    struct Components {
        long years = 0, months = 0, weeks = 0, days = 0;
    };
    static Components calendarDifference(Date from, Date to);
};
