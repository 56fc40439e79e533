#pragma once
// Duration and data-size texts of the music screens.
//
// Guarantees: pure functions (they read the translations), any thread once
// translations are set up, nothing throws. No value overflows: every 64-bit
// count has its text.

#include <cstdint>
#include <string>
#include <vector>

class KXNumberFormatterUtils {
public:
    // With hours: SECONDS rounded to the nearest minute (30 seconds go up),
    // "45m" below an hour, else "1h 5m" (hours are counted, never a clock:
    // 13 hours give "13h 0m"). Without hours: whole minutes (not limited to
    // 59) and the remaining seconds, "62m 5s". The unit letters are
    // translated ("h", "m", "s"). A negative duration counts as 0.
    static std::string formattedTextForDuration(int64_t seconds, bool withHours);

    // A clock-style length: "m:ss" below an hour ("3:07", "59:59"), else
    // "h:mm:ss" with the hours counted, never a 12-hour clock ("1:00:00",
    // "13:00:00", "100:00:00"). A negative duration counts as 0.
    static std::string clockTextForDuration(int64_t seconds);

    // "%4.2f %s": the count divided by 1024 while the quotient stays above
    // 1024 (only from 1025 bytes on), with the unit of that many divisions:
    // "1024.00 bytes", "1.00 KB", "1.50 KB", "1024.00 KB".
    static std::string formattedTextForDataSize(uint64_t bytes);

    // "bytes", "KB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB".
    static const std::vector<std::string>& sizeTokens();
};
