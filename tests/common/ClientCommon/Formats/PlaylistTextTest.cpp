#include "common/ClientCommon/Formats/PlaylistText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

namespace text = KX::PlaylistText;
using Encoding = text::Encoding;
using LineFits = text::LineFits;

namespace {

using namespace std::string_literals;

// The user's locale as LC_ALL says it, for one test.
class UserLocale {
public:
    explicit UserLocale(const char* name) { ::setenv("LC_ALL", name, 1); }
    ~UserLocale() { ::unsetenv("LC_ALL"); }
    UserLocale(const UserLocale&) = delete;
    UserLocale& operator=(const UserLocale&) = delete;
};

// Under a Cyrillic locale, where the order and the locale agree.
TEST(PlaylistTextTest, DecodesInTheOrderMarkUTF8Windows1251Latin1) {
    const UserLocale russian("ru_RU.UTF-8");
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
    const UserLocale russian("ru_RU.UTF-8");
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

// Where the lines do not decide, the user's locale does: Windows-1251 for a
// Cyrillic one, Windows-1252 (then Latin-1) for any other.
TEST(PlaylistTextTest, OnATieTheUsersLocaleDecides) {
    const std::string edith = "\xC9" "dith Piaf", cyrillic = "\xC2\xE5\xF7\xE5\xF0";  // Édith Piaf; Вечер in 1251
    const auto nothingFits = [](std::string_view) { return false; };
    const struct {
        const char* locale;
        std::string bytes;
        Encoding encoding;
        std::string utf8;
    } cases[] = {
        {"en_US.UTF-8", edith, Encoding::Windows1252, "\xC3\x89" "dith Piaf"},
        {"fr_FR", edith, Encoding::Windows1252, "\xC3\x89" "dith Piaf"},
        {"C", edith, Encoding::Windows1252, "\xC3\x89" "dith Piaf"},
        {"POSIX", edith, Encoding::Windows1252, "\xC3\x89" "dith Piaf"},
        {"de_DE.UTF-8", "l\x92\xE9t\xE9", Encoding::Windows1252, "l\xE2\x80\x99\xC3\xA9t\xC3\xA9"},
        // 0x81 is one of the bytes Windows-1252 leaves undefined: Latin-1 reads it.
        {"en_GB.UTF-8", "\xE9\x81", Encoding::Latin1, "\xC3\xA9\xC2\x81"},
        {"ru_RU.UTF-8", edith, Encoding::Windows1251, "\xD0\x99" "dith Piaf"},
        {"uk_UA.UTF-8", cyrillic, Encoding::Windows1251, "\xD0\x92\xD0\xB5\xD1\x87\xD0\xB5\xD1\x80"},
        {"sr_RS@latin", edith, Encoding::Windows1252, "\xC3\x89" "dith Piaf"},
        {"en_US.CP1251", cyrillic, Encoding::Windows1251, "\xD0\x92\xD0\xB5\xD1\x87\xD0\xB5\xD1\x80"},
    };
    for (const auto& c : cases) {
        const UserLocale locale(c.locale);
        for (const LineFits& fits : {LineFits(), LineFits(nothingFits)}) {
            auto decoded = text::decode(c.bytes, fits);
            ASSERT_TRUE(decoded) << c.locale;
            EXPECT_EQ(decoded->encoding, c.encoding) << c.locale;
            EXPECT_EQ(decoded->text, c.utf8) << c.locale;
        }
    }
    // The lines still decide first, whatever the locale.
    const UserLocale english("en_US.UTF-8");
    auto decoded = text::decode(cyrillic, [](std::string_view line) { return line.starts_with("\xD0\x92"); });
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->encoding, Encoding::Windows1251);
    const UserLocale russian("ru_RU.UTF-8");
    decoded = text::decode(edith, [](std::string_view line) { return line.starts_with("\xC3\x89"); });
    ASSERT_TRUE(decoded);
    EXPECT_NE(decoded->encoding, Encoding::Windows1251);
}

// UTF-8's byte-order mark is stripped and changes nothing else: a stray
// byte costs its line alone, as without the mark.
TEST(PlaylistTextTest, TheUTF8MarkChangesNothingButTheMark) {
    const UserLocale english("en_US.UTF-8");
    const std::string unmarked = "#EXTM3U\nCaf\xC3\xA9.mp3\n#EXTINF:1,stray \xE9\nx.mp3";
    const auto plain = text::decode(unmarked);
    const auto marked = text::decode("\xEF\xBB\xBF" + unmarked);
    ASSERT_TRUE(plain);
    ASSERT_TRUE(marked) << marked.error().message;
    EXPECT_EQ(marked->text, plain->text);
    EXPECT_EQ(marked->text, "#EXTM3U\nCaf\xC3\xA9.mp3\n#EXTINF:1,stray \xC3\xA9\nx.mp3");
    EXPECT_EQ(marked->encoding, plain->encoding);
    EXPECT_TRUE(marked->hadByteOrderMark);
    EXPECT_FALSE(plain->hadByteOrderMark);
    EXPECT_EQ(marked->linesStart, std::optional<std::size_t>(3));
    EXPECT_EQ(plain->linesStart, std::optional<std::size_t>(0));
    EXPECT_EQ(text::decode("\xFF\xFE" "a\0"s)->linesStart, std::nullopt) << "UTF-16 lines are other bytes";
}

TEST(PlaylistTextTest, MarkedTextThatIsNotOfItsEncodingIsAnError) {
    for (const std::string& bytes : {"\xFE\xFF" "\xD8\x00"s, "\xFF\xFE" "a"s}) {
        auto decoded = text::decode(bytes);
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error().code, text::kBadMarkedText);
    }
}

}  // namespace
