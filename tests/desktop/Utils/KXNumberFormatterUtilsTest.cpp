/*
 * Checks the texts for durations, clock times and data sizes with tables of input and expected
 * output. The tables gather the values where a text changes form: just below and at a rounding
 * step, at the first full hour, at a unit change and at the limits of the integer types. Negative
 * durations are treated as zero.
 */
#include "desktop/Utils/KXNumberFormatterUtils.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

struct DurationCase {
    int64_t seconds;
    bool withHours;
    std::string text;
};

TEST(KXNumberFormatterUtils, DurationTexts) {
    // With hours, the seconds are rounded to the nearest minute before the split: 89 gives 1m, 90
    // gives 2m, and 3599 becomes 60 minutes, so 1h 0m. Without hours nothing is rounded: 3725 is
    // 62 * 60 + 5. At the largest count, adding 30 before dividing would overflow, so the rounding
    // has to avoid that.
    const DurationCase cases[] = {
        {89, true, "1m"},
        {90, true, "2m"},
        {29, true, "0m"},
        {30, true, "1m"},
        {0, true, "0m"},
        {3599, true, "1h 0m"},
        {3600, true, "1h 0m"},
        {3725, true, "1h 2m"},
        {3725, false, "62m 5s"},
        {5, false, "0m 5s"},
        {0, false, "0m 0s"},
        // Hours are counted, never a twelve-hour clock.
        {13 * 3600, true, "13h 0m"},
        {25 * 3600 + 59 * 60 + 31, true, "26h 0m"},
        // A negative duration counts as none.
        {-5, true, "0m"},
        {-3725, false, "0m 0s"},
        // 2^53 ms and the largest count: no overflow in the rounding.
        {(int64_t{1} << 53) / 1000, true, "2501999792h 59m"},
        {std::numeric_limits<int64_t>::max(), true, "2562047788015215h 30m"},
        {std::numeric_limits<int64_t>::max(), false, "153722867280912930m 7s"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KXNumberFormatterUtils::formattedTextForDuration(c.seconds, c.withHours), c.text)
            << c.seconds << (c.withHours ? " with hours" : "");
}

TEST(KXNumberFormatterUtils, ClockTextsCountHours) {
    // Clock texts drop no seconds and round nothing. The hour part appears from 3600 on and is not
    // padded; minutes get two digits only behind an hour, so 187 is 3:07 and 3725 is 1:02:05.
    const std::pair<int64_t, std::string> cases[] = {
        {-5, "0:00"},
        {0, "0:00"},
        {7, "0:07"},
        {187, "3:07"},
        {3599, "59:59"},
        {3600, "1:00:00"},
        {3725, "1:02:05"},
        {13 * 3600, "13:00:00"},
        {100 * 3600 + 61, "100:01:01"},
        {std::numeric_limits<int64_t>::max(), "2562047788015215:30:07"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(KXNumberFormatterUtils::clockTextForDuration(seconds), text) << seconds;
}

TEST(KXNumberFormatterUtils, DataSizeTexts) {
    // A value moves to the next unit only when it is above 1024, so 1024 stays in bytes and 1025
    // becomes 1.00 KB. The largest 64-bit count is just under 16 * 2^60 and rounds to 16.00 EB.
    const std::pair<uint64_t, std::string> cases[] = {
        {0, "0.00 bytes"},
        {1024, "1024.00 bytes"},
        {1025, "1.00 KB"},
        {1536, "1.50 KB"},
        {1048576, "1024.00 KB"},
        {1048577, "1.00 MB"},
        {uint64_t{8} << 40, "8.00 TB"},
        {std::numeric_limits<uint64_t>::max(), "16.00 EB"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(KXNumberFormatterUtils::formattedTextForDataSize(bytes), text) << bytes;
    // The list goes on past EB, further than a 64-bit byte count can reach.
    EXPECT_EQ(KXNumberFormatterUtils::sizeTokens().size(), 9u);
    EXPECT_EQ(KXNumberFormatterUtils::sizeTokens().back(), "YB");
}

}  // namespace
