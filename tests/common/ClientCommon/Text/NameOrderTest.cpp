// Names ordered as a person of the user's locale reads them.

#include "common/ClientCommon/Text/NameOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace order = KX::NameOrder;

std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return order::comesBefore(a, b); });
    return names;
}

// What a thread of its own sorts under the locale LOCALE (each thread makes
// its collator on first use).
std::vector<std::string> sortedUnder(const char* locale, const std::vector<std::string>& names) {
    ::setenv("LC_ALL", locale, 1);
    std::vector<std::string> result;
    std::thread([&] { result = sorted(names); }).join();
    ::unsetenv("LC_ALL");
    return result;
}

TEST(NameOrderTest, CaseIsFoldedInEveryScriptAndAccentsCount) {
    EXPECT_EQ(order::compare("\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"), 0);  // ÉTÉ, été
    EXPECT_EQ(order::compare("\xD0\x92\xD0\x95\xD0\xA7\xD0\x95\xD0\xA0",     // ВЕЧЕР
                             "\xD0\xB2\xD0\xB5\xD1\x87\xD0\xB5\xD1\x80"),
              0);                                              // вечер
    EXPECT_LT(order::compare("ete", "\xC3\xA9t\xC3\xA9"), 0);  // ete, été
    EXPECT_TRUE(order::comesBefore("Alpha", "alpha")) << "names that read alike go by their bytes";
    EXPECT_FALSE(order::comesBefore("alpha", "Alpha"));
    // Bytes that are not UTF-8 still take one place, after the text.
    EXPECT_TRUE(order::comesBefore("zed", "caf\xE9"));
    EXPECT_FALSE(order::comesBefore("caf\xE9", "zed"));
}

// A run of digits reads as its number, in every locale, as file managers
// show names.
TEST(NameOrderTest, NumbersCompareByTheirValue) {
    const std::vector<std::string> names = {"10 best",         "Track 10",       "2 good",    "Track 9",
                                            "Disc 1 Track 12", "Disc 1 Track 2", "Track 100", "1 one"};
    const std::vector<std::string> expected = {"1 one",           "2 good",  "10 best",  "Disc 1 Track 2",
                                               "Disc 1 Track 12", "Track 9", "Track 10", "Track 100"};
    for (const char* locale : {"C", "en_US.UTF-8", "ru_RU.UTF-8"})
        EXPECT_EQ(sortedUnder(locale, names), expected) << locale;
    EXPECT_EQ(order::compare("Track 007", "track 7"), 0) << "leading zeros and case read alike";
    EXPECT_TRUE(order::comesBefore("Track 007", "Track 7")) << "then the bytes decide";
}

TEST(NameOrderTest, TheUsersLocaleDecides) {
    const std::vector<std::string> names = {"Zebra", "\xC3\x96l", "Ost"};  // Zebra, Öl, Ost
    EXPECT_EQ(sortedUnder("de_DE.UTF-8", names), (std::vector<std::string>{"\xC3\x96l", "Ost", "Zebra"}));
    EXPECT_EQ(sortedUnder("sv_SE.UTF-8", names), (std::vector<std::string>{"Ost", "Zebra", "\xC3\x96l"}));
    EXPECT_EQ(sortedUnder("C", {"\xD0\x92\xD0\xB5\xD1\x87\xD0\xB5\xD1\x80", "\xC3\x89t\xC3\xA9", "bard",
                                "\xC3\xA9"
                                "clair"}),
              (std::vector<std::string>{"bard",
                                        "\xC3\xA9"
                                        "clair",
                                        "\xC3\x89t\xC3\xA9", "\xD0\x92\xD0\xB5\xD1\x87\xD0\xB5\xD1\x80"}));
}

}  // namespace
