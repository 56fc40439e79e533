#include "common/ClientCommon/UrlCodec.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

using namespace VelmoraClientCommon;

TEST(UrlCodec, EncodesAndDecodes) {
    struct Case {
        std::string plain;
        std::string encoded;
    };
    const Case cases[] = {
        {"a b-c.d_e~!", "a%20b%2dc%2ed%5fe~!"},
        {"\xC3\xA9", "%c3%a9"},
        {"'()*", "'()*"},
        {"a/b?c=d&e", "a%2fb%3fc%3dd%26e"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UrlEncode(c.plain), c.encoded);
        EXPECT_EQ(UrlDecode(c.encoded), c.plain);
    }
    EXPECT_EQ(CharToHex(0xC3), "c3");
    EXPECT_EQ(CharToHex(0x05), "05");
    EXPECT_EQ(UrlDecode("a+b%41"), "a bA");
}

TEST(UrlCodec, DecodingIncompleteEscapesCopiesThem) {
    // The text ends in "%" or "%" and one digit, or the escape is not hex:
    // nothing is read past the end and the characters are kept.
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {{"%", "%"}, {"a%", "a%"}, {"a%4", "a%4"}, {"%zz", "%zz"}, {"%%41", "%A"}, {"%4g1", "%4g1"}};
    for (const Case& c : cases) {
        // Decode a copy with no spare bytes behind it, so a read past the end
        // would be seen by the address sanitizer or valgrind.
        std::vector<char> exact(c.in.begin(), c.in.end());
        EXPECT_EQ(UrlDecode(std::string_view(exact.data(), exact.size())), c.out) << c.in;
    }
}
