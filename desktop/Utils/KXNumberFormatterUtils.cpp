/*
 * Turns durations and byte counts into display text. Negative durations count as zero, and the
 * unit letters of formattedTextForDuration() are translated, while the clock and size texts are
 * built without translation.
 */
#include "desktop/Utils/KXNumberFormatterUtils.h"

#include <cstdio>

#include "platform/session/Localization.h"

std::string KXNumberFormatterUtils::formattedTextForDuration(int64_t seconds, bool withHours) {
    const uint64_t s = seconds < 0 ? 0 : static_cast<uint64_t>(seconds);
    char text[128];
    if (withHours) {
        // Rounds to the nearest minute, with half a minute going up: 89 seconds give 1 and 90 give
        // 2. The hour test comes after the rounding, so 3570 seconds become 60 minutes and are
        // shown as 1 hour and 0 minutes.
        const uint64_t minutes = s / 60 + (s % 60 >= 30 ? 1 : 0);  // no sum that could overflow
        if (minutes < 60) {
            std::snprintf(text, sizeof text, "%llu%s", static_cast<unsigned long long>(minutes),
                          platform::localized("m").c_str());
        } else {
            std::snprintf(text, sizeof text, "%llu%s %llu%s", static_cast<unsigned long long>(minutes / 60),
                          platform::localized("h").c_str(), static_cast<unsigned long long>(minutes % 60),
                          platform::localized("m").c_str());
        }
    } else {
        // Minutes are not folded into hours here: 3725 seconds give 62 minutes and 5 seconds.
        std::snprintf(text, sizeof text, "%llu%s %llu%s", static_cast<unsigned long long>(s / 60),
                      platform::localized("m").c_str(), static_cast<unsigned long long>(s % 60),
                      platform::localized("s").c_str());
    }
    return text;
}

std::string KXNumberFormatterUtils::clockTextForDuration(int64_t seconds) {
    const uint64_t s = seconds < 0 ? 0 : static_cast<uint64_t>(seconds);
    char text[64];
    // The leading field is never padded: 65 seconds give "1:05" and 3665 give "1:01:05".
    if (s < 3600) {
        std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(s / 60),
                      static_cast<unsigned long long>(s % 60));
    } else {
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", static_cast<unsigned long long>(s / 3600),
                      static_cast<unsigned long long>(s / 60 % 60), static_cast<unsigned long long>(s % 60));
    }
    return text;
}

std::string KXNumberFormatterUtils::formattedTextForDataSize(uint64_t bytes) {
    const auto& tokens = sizeTokens();
    double value = static_cast<double>(bytes);
    size_t divisions = 0;
    // Exactly 1024 stays in the smaller unit, here and in the loop: 1024 bytes give "1024.00
    // bytes", 1025 give "1.00 KB" and 1048576 give "1024.00 KB".
    if (bytes >= 1025) {
        do {
            value /= 1024.0;
            // The second condition keeps the index inside the token list.
            ++divisions;
        } while (value > 1024.0 && divisions + 1 < tokens.size());
    }
    char text[64];
    std::snprintf(text, sizeof text, "%4.2f %s", value, tokens[divisions].c_str());
    return text;
}

const std::vector<std::string>& KXNumberFormatterUtils::sizeTokens() {
    static const std::vector<std::string> tokens = {"bytes", "KB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"};
    return tokens;
}
