#include "common/ClientCommon/Formats/PlaylistText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace text = KX::PlaylistText;
using Encoding = text::Encoding;

namespace {

using namespace std::string_literals;

TEST(PlaylistTextTest, DecodesInTheOrderMarkUTF8Windows1251Latin1) {
    const struct {
        const char* name;
        std::string bytes;
        std::string utf8;
        Encoding encoding;
        bool mark;
    } cases[] = {
        {"ascii", "#EXTM3U\r\na.mp3", "#EXTM3U\r\na.mp3", Encoding::UTF8, false},
        {"utf-8", "\xC3\x89t\xC3\xA9", "\xC3\x89t\xC3\xA9", Encoding::UTF8, false},
        {"utf-8 mark", "\xEF\xBB\xBF\xC3\xA9", "\xC3\xA9", Encoding::UTF8, true},
        {"utf-16le mark", "\xFF\xFE" "a\0\xE9\0"s, "a\xC3\xA9", Encoding::UTF16LE, true},
        {"utf-16be mark", "\xFE\xFF" "\0a\x04\x10"s, "a\xD0\x90", Encoding::UTF16BE, true},
        {"utf-32le mark", "\xFF\xFE\0\0" "a\0\0\0"s, "a", Encoding::UTF32LE, true},
        // "Привет" in Windows-1251: not UTF-8.
        {"windows-1251", "\xCF\xF0\xE8\xE2\xE5\xF2", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82",
         Encoding::Windows1251, false},
        // 0x98 is the one byte Windows-1251 leaves undefined: Latin-1 reads it.
        {"latin-1", "\xE9\x98", "\xC3\xA9\xC2\x98", Encoding::Latin1, false},
        {"nul bytes kept", "a\0b"s, "a\0b"s, Encoding::UTF8, false},
        // One stray byte: the valid UTF-8 lines stay UTF-8, the stray line alone is read in Windows-1251.
        {"stray byte", "Caf\xC3\xA9\r\n\xE9\n\xC3\x89t\xC3\xA9", "Caf\xC3\xA9\r\n\xD0\xB9\n\xC3\x89t\xC3\xA9",
         Encoding::Windows1251, false},
        {"empty", "", "", Encoding::UTF8, false},
    };
    for (const auto& c : cases) {
        auto decoded = text::decode(c.bytes);
        ASSERT_TRUE(decoded) << c.name << ": " << decoded.error().message;
        EXPECT_EQ(decoded->text, c.utf8) << c.name;
        EXPECT_EQ(decoded->encoding, c.encoding) << c.name;
        EXPECT_EQ(decoded->hadByteOrderMark, c.mark) << c.name;
    }
}

// The caller's judgement of each reading decides before the order: the
// reading with the most fitting lines wins, the order decides between equals.
TEST(PlaylistTextTest, FittingLinesChooseTheEncoding) {
    const std::string cafe = "Caf\xC3\xA9", ete = "l\xE2\x80\x99\xC3\xA9t\xC3\xA9", evening = "\xD0\x92\xD0\xB5\xD1\x87\xD0\xB5\xD1\x80";
    const auto fitsOneOf = [](std::vector<std::string> good) {
        return [good](std::string_view line) { return std::find(good.begin(), good.end(), line) != good.end(); };
    };
    const struct {
        const char* name;
        std::string bytes;
        std::vector<std::string> good;
        Encoding encoding;
    } cases[] = {
        {"latin-1", "Caf\xE9\nx", {cafe}, Encoding::Latin1},
        {"windows-1252", "l\x92\xE9t\xE9", {ete}, Encoding::Windows1252},
        {"windows-1251", "\xC2\xE5\xF7\xE5\xF0", {evening}, Encoding::Windows1251},
        {"the most fitting lines", "Caf\xE9\n\xC2\xE5\xF7\xE5\xF0\nCaf\xE9", {cafe, evening}, Encoding::Latin1},
        {"nothing fits: the order", "Caf\xE9", {}, Encoding::Windows1251},
    };
    for (const auto& c : cases) {
        auto decoded = text::decode(c.bytes, fitsOneOf(c.good));
        ASSERT_TRUE(decoded) << c.name;
        EXPECT_EQ(decoded->encoding, c.encoding) << c.name;
        if (!c.good.empty()) {
            EXPECT_NE(decoded->text.find(c.good.front()), std::string::npos) << c.name;
        }
    }
}

TEST(PlaylistTextTest, MarkedTextThatIsNotOfItsEncodingIsAnError) {
    for (const std::string& bytes : {"\xEF\xBB\xBF\xE9"s, "\xFE\xFF" "\xD8\x00"s, "\xFF\xFE" "a"s}) {
        auto decoded = text::decode(bytes);
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error().code, text::kBadMarkedText);
    }
}

}  // namespace
