/*
 * Checks byte for byte that printable text, UTF-8 included, passes unchanged while control bytes,
 * invalid or truncated UTF-8 and backslashes come out escaped.
 */
#include "tools/common/PrintableText.h"

#include <gtest/gtest.h>

namespace {

TEST(PrintableTextTest, EscapesWhatATerminalWouldActOn) {
    const struct {
        // A std::string can hold a zero byte: that case passes its length, 7, since a plain
        // literal would end after "nul".
        std::string text;
        std::string printed;
    } cases[] = {
        {"Caf\xC3\xA9 \xD0\x92\xD0\xB5\xD1\x87\xD0\xB5\xD1\x80.m3u",
         "Caf\xC3\xA9 \xD0\x92\xD0\xB5\xD1\x87\xD0\xB5\xD1\x80.m3u"},
        {"a\x1B[2Jb\r\n\t", "a\\x1B[2Jb\\x0D\\x0A\\x09"},
        {std::string("nul\0end", 7), "nul\\x00end"},
        {"del\x7F", "del\\x7F"},
        {"csi\xC2\x9B"
         "31m",
         "csi\\xC2\\x9B31m"},                   // U+009B, a C1 control
        {"nbsp\xC2\xA0", "nbsp\xC2\xA0"},       // U+00A0 is printable
        {"latin1 caf\xE9", "latin1 caf\\xE9"},  // not UTF-8
        {"cut \xE2\x82", "cut \\xE2\\x82"},
        {"back\\slash", "back\\\\slash"},
    };
    for (const auto& c : cases) EXPECT_EQ(tools::printable(c.text), c.printed) << c.printed;
}

}  // namespace
