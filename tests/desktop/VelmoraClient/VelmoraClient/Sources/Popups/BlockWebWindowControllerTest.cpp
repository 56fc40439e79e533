/*
 * Tabulates what isBrowserURL accepts: http and https in any letter case, followed by "//" and a
 * host; another scheme, a missing host or a line break within the address is refused.
 */
#include "desktop/VelmoraClient/VelmoraClient/Sources/Popups/BlockWebWindowController.h"

#include <gtest/gtest.h>

#include <utility>

TEST(BrowserURL, OnlyWebAddressesGoToTheBrowser) {
    const std::pair<const char*, bool> cases[] = {
        {"https://a.example/", true}, {"http://a", true},     {"HtTpS://a", true},
        {"ftp://a", false},           {"file:///etc", false}, {"javascript:x", false},
        {"https:a", false},           {"https://", false},    {"", false},
        {"https://a\nb", false},      {"mailto:a@b", false},  {"smb://host/share", false},
    };
    for (const auto& [url, ok] : cases) EXPECT_EQ(BlockWebWindowController::isBrowserURL(url), ok) << url;
}
