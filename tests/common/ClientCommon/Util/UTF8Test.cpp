// UTF-8 checks and repairs of outside text, as tables.

#include "common/ClientCommon/Util/UTF8.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    std::string bytes;
    bool valid;
    std::string replaced;  // replacingInvalidUTF8
    std::string read;      // utf8OrLatin1
};

}  // namespace

TEST(UTF8Test, CheckReplaceAndLatin1) {
    const std::string fffd = "\xEF\xBF\xBD";
    const Case cases[] = {
        {"", true, "", ""},
        {"plain", true, "plain", "plain"},
        {"Caf\xC3\xA9 Song", true, "Caf\xC3\xA9 Song", "Caf\xC3\xA9 Song"},
        {"\xF0\x9F\x8E\xB5", true, "\xF0\x9F\x8E\xB5", "\xF0\x9F\x8E\xB5"},
        // Latin-1 text: each bad byte is one replacement, the next byte is its own.
        {"Caf\xE9 Song", false, "Caf" + fffd + " Song", "Caf\xC3\xA9 Song"},
        {"\xE9t\xE9", false, fffd + "t" + fffd, "\xC3\xA9t\xC3\xA9"},
        {"\xFF", false, fffd, "\xC3\xBF"},
        {"\xC0\x80", false, fffd + fffd, "\xC3\x80\xC2\x80"},                                        // overlong
        {"\xED\xA0\x80", false, fffd + fffd + fffd, "\xC3\xAD\xC2\xA0\xC2\x80"},                     // a surrogate
        {"\xF4\x90\x80\x80", false, fffd + fffd + fffd + fffd, "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80"},  // above U+10FFFF
        {"\xE2\x82", false, fffd + fffd, "\xC3\xA2\xC2\x82"},                                        // cut short
        // Long runs of ASCII, read eight bytes at a time, around a bad byte and a cut sequence.
        {"0123456789abcdef\xE9", false, "0123456789abcdef" + fffd, "0123456789abcdef\xC3\xA9"},
        {"01234567\xC3\xA9"
         "89abcdef",
         true,
         "01234567\xC3\xA9"
         "89abcdef",
         "01234567\xC3\xA9"
         "89abcdef"},
        {"0123456\xE2\x82"
         "abcdefgh",
         false, "0123456" + fffd + fffd + "abcdefgh",
         "0123456\xC3\xA2\xC2\x82"
         "abcdefgh"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(KX::isValidUTF8(c.bytes), c.valid);
        EXPECT_EQ(KX::replacingInvalidUTF8(c.bytes), c.replaced);
        EXPECT_TRUE(KX::isValidUTF8(KX::replacingInvalidUTF8(c.bytes)));
        EXPECT_EQ(KX::utf8OrLatin1(c.bytes), c.read);
        EXPECT_TRUE(KX::isValidUTF8(KX::utf8OrLatin1(c.bytes)));
    }
    EXPECT_EQ(KX::validUTF8SequenceLength("\xE2\x82\xAC!"), 3u);
    EXPECT_EQ(KX::validUTF8SequenceLength("\xE9!"), 0u);
    EXPECT_EQ(KX::validUTF8SequenceLength(""), 0u);
}
