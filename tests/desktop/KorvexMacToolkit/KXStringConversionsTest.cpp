/*
 * Checks that text converts only when it is valid UTF-8, ends at a zero byte, and has a defined
 * result when absent.
 */
#include "desktop/KorvexMacToolkit/KXStringConversions.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

TEST(KXStringConversions, OnlyValidUtf8UpToAZeroByte) {
    EXPECT_EQ(toNSString(std::string("caf\xC3\xA9\0tail", 10)), "caf\xC3\xA9");
    // In order: a lead byte without its continuation, an overlong form, a surrogate, a code point
    // above U+10FFFF, and a byte UTF-8 never uses.
    for (const char* bad : {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF"}) {
        EXPECT_EQ(toNSString(std::string_view(bad)), std::nullopt) << bad;
    }
    EXPECT_EQ(toNSString(std::optional<std::string>()), std::nullopt);
    EXPECT_EQ(toStdString(std::nullopt), "");
    EXPECT_EQ(toStdString(std::optional<std::string>("x")), "x");
}

TEST(KXStringConversions, NoTextIsHandled) {
    EXPECT_EQ(toNSString(static_cast<const char*>(nullptr)), std::nullopt);
    EXPECT_EQ(toNSString("plain"), "plain");
    EXPECT_EQ(kx_nonNullString(std::nullopt), "");
    EXPECT_EQ(kx_nonNullString(std::optional<std::string>("x")), "x");
}
