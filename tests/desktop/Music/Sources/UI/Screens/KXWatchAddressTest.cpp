/*
 * Runs a table of texts through KXWatchAddress::validated() and compares each result with the
 * address it should give, or with none where the text is refused.
 */
#include "desktop/Music/Sources/UI/Screens/KXWatchAddress.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

TEST(KXWatchAddressTest, TakesIPAddressesAndHostNamesAndNothingElse) {
    struct Case {
        std::string text;
        std::optional<std::string> address;  // none: refused
    };
    const std::string longLabel(63, 'a');
    // Reaches both limits of a host name: labels of 63 characters, and a whole of 3 * 63 + 3 dots
    // + 61 = 253. One character more is refused in either case, as std::string(64, 'a') and
    // longName + "b" show.
    const std::string longName = longLabel + "." + longLabel + "." + longLabel + "." + std::string(61, 'b');
    // Blanks around a text and the brackets of an IPv6 address are taken off. The explicit lengths
    // 9 and 4 keep the zero bytes, at which a plain literal would be cut.
    const std::vector<Case> cases = {
        {"192.168.1.20", "192.168.1.20"},
        {"  10.0.0.5\t", "10.0.0.5"},
        {"fd00::20", "fd00::20"},
        {"::ffff:192.0.2.7", "::ffff:192.0.2.7"},
        {"[2001:db8::7]", "2001:db8::7"},
        {"watch.local", "watch.local"},
        {"watch.local.", "watch.local."},
        {"Watch-01", "Watch-01"},
        {longName, longName},
        {"", std::nullopt},
        {" ", std::nullopt},
        {"192.168.1", std::nullopt},
        {"256.1.1.1", std::nullopt},
        {"1.2.3.4.5", std::nullopt},
        {"fe80::1%eth0", std::nullopt},
        {"[watch.local]", std::nullopt},
        {"[]", std::nullopt},
        {"2001:db8::7:", std::nullopt},
        {"-watch.local", std::nullopt},
        {"watch-.local", std::nullopt},
        {"watch..local", std::nullopt},
        {"watch_1.local", std::nullopt},
        {"http://watch.local/", std::nullopt},
        {"watch.local:8080", std::nullopt},
        {"wätch.local", std::nullopt},
        {std::string(64, 'a'), std::nullopt},
        {longName + "b", std::nullopt},
        {std::string("1.2.3.4\0x", 9), std::nullopt},
        {std::string("::1\0", 4), std::nullopt},
        {"two words", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(KXWatchAddress::validated(c.text), c.address) << "\"" << c.text << "\"";
}

}  // namespace
