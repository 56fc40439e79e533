#include "desktop/Utils/KXDateUtils.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "platform/session/Localization.h"

namespace {
std::tm localOf(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

int daysInMonth(int year, int month) {  // year since 1900, month 0-11
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int y = year + 1900;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return month == 1 && leap ? 29 : days[month];
}

// FROM moved on by the given calendar amounts, in local time. Years and
// months move the day back to the month's last when it has no such day
// (31 January and a month are 28 February), as calendars count.
std::time_t advanced(const std::tm& from, long years, long months, long days) {
    std::tm tm = from;
    const long month = from.tm_mon + months;
    tm.tm_year += static_cast<int>(years + month / 12);
    tm.tm_mon = static_cast<int>(month % 12);
    tm.tm_mday = std::min(tm.tm_mday, daysInMonth(tm.tm_year, tm.tm_mon)) + static_cast<int>(days);
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

// The largest count N (below LIMIT) for which STEP(N) does not pass TO.
template <class Step>
long wholeUnits(std::time_t to, long limit, Step step) {
    long n = 0;
    while (n < limit && step(n + 1) <= to) ++n;
    return n;
}

// A translation is used as a format only when it holds the one "%ld" of the
// English text and no other conversion.
bool safeFormat(const std::string& format) {
    const size_t at = format.find('%');
    return at != std::string::npos && format.compare(at, 3, "%ld") == 0 &&
           format.find('%', at + 1) == std::string::npos;
}

std::string counted(const char* english, long count) {
    const std::string translated = platform::localized(english);
    char text[256];
    std::snprintf(text, sizeof text, safeFormat(translated) ? translated.c_str() : english, count);
    return text;
}
}  // namespace

KXDateUtils::Components KXDateUtils::calendarDifference(Date from, Date to) {
    Components c;
    const std::time_t start = std::chrono::system_clock::to_time_t(from);
    const std::time_t end = std::chrono::system_clock::to_time_t(to);
    if (end <= start) return c;
    const std::tm tm = localOf(start);
    // Bounded loops: at most ten thousand years, then fewer than twelve months,
    // five weeks and seven days.
    c.years = wholeUnits(end, 10000, [&](long n) { return advanced(tm, n, 0, 0); });
    c.months = wholeUnits(end, 12, [&](long n) { return advanced(tm, c.years, n, 0); });
    c.weeks = wholeUnits(end, 5, [&](long n) { return advanced(tm, c.years, c.months, 7 * n); });
    c.days = wholeUnits(end, 7, [&](long n) { return advanced(tm, c.years, c.months, 7 * c.weeks + n); });
    return c;
}

std::string KXDateUtils::relativeDateStringForDate(Date from, Date to) {
    const Components c = calendarDifference(from, to);
    if (c.years >= 1) return counted("%ld years ago", c.years);
    if (c.months >= 1) return counted("%ld months ago", c.months);
    if (c.weeks >= 1) return counted("%ld weeks ago", c.weeks);
    if (c.days < 1) return platform::localized("Today");
    if (c.days > 1) return counted("%ld days ago", c.days);
    return platform::localized("Yesterday");
}
