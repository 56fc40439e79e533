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
        {"utf-16le mark",
         "\xFF\xFE"
         "a\0\xE9\0"s,
         "a\xC3\xA9", Encoding::UTF16LE, true},
        {"utf-16be mark",
         "\xFE\xFF"
         "\0a\x04\x10"s,
         "a\xD0\x90", Encoding::UTF16BE, true},
        {"utf-32le mark",
         "\xFF\xFE\0\0"
         "a\0\0\0"s,
         "a", Encoding::UTF32LE, true},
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
    const std::string cafe = "Caf\xC3\xA9", ete = "l\xE2\x80\x99\xC3\xA9t\xC3\xA9",
                      evening = "\xD0\x92\xD0\xB5\xD1\x87\xD0\xB5\xD1\x80";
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
    const std::string edith =
                          "\xC9"
                          "dith Piaf",
                      cyrillic = "\xC2\xE5\xF7\xE5\xF0";  // Édith Piaf; Вечер in 1251
    const auto nothingFits = [](std::string_view) { return false; };
    const struct {
        const char* locale;
        std::string bytes;
        Encoding encoding;
        std::string utf8;
    } cases[] = {
        {"en_US.UTF-8", edith, Encoding::Windows1252,
         "\xC3\x89"
         "dith Piaf"},
        {"fr_FR", edith, Encoding::Windows1252,
         "\xC3\x89"
         "dith Piaf"},
        {"C", edith, Encoding::Windows1252,
         "\xC3\x89"
         "dith Piaf"},
        {"POSIX", edith, Encoding::Windows1252,
         "\xC3\x89"
         "dith Piaf"},
        {"de_DE.UTF-8", "l\x92\xE9t\xE9", Encoding::Windows1252, "l\xE2\x80\x99\xC3\xA9t\xC3\xA9"},
        // 0x81 is one of the bytes Windows-1252 leaves undefined: Latin-1 reads it.
        {"en_GB.UTF-8", "\xE9\x81", Encoding::Latin1, "\xC3\xA9\xC2\x81"},
        {"ru_RU.UTF-8", edith, Encoding::Windows1251,
         "\xD0\x99"
         "dith Piaf"},
        {"uk_UA.UTF-8", cyrillic, Encoding::Windows1251, "\xD0\x92\xD0\xB5\xD1\x87\xD0\xB5\xD1\x80"},
        {"sr_RS@latin", edith, Encoding::Windows1250,
         "\xC3\x89"
         "dith Piaf"},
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

// Where the lines do not decide and the user's locale names a Windows code
// page beyond the usual ones, by its language or its codeset, that code page
// reads the list: Central European, Greek, Turkish, Hebrew, Arabic, Baltic,
// Thai.
TEST(PlaylistTextTest, TheLocalesWindowsCodePageReadsWhatTheLinesLeaveOpen) {
    const auto nothingFits = [](std::string_view) { return false; };
    const struct {
        const char* locale;
        std::string bytes;
        std::string utf8;
        Encoding encoding;
    } cases[] = {
        {"pl_PL.UTF-8", "Za\xBF\xF3\xB3\xE6 g\xEA\x9Cl\xB9 ja\x9F\xF1",
         "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 g\xC4\x99\xC5\x9Bl\xC4\x85 ja\xC5\xBA\xC5\x84", Encoding::Windows1250},
        {"cs_CZ.UTF-8", "Dvo\xF8\xE1k", "Dvo\xC5\x99\xC3\xA1k", Encoding::Windows1250},
        {"el_GR.UTF-8", "\xCA\xE1\xEB\xE7\xEC\xDD\xF1\xE1",
         "\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1", Encoding::Windows1253},
        {"tr_TR.UTF-8", "\xDE\x61rk\xFD", "\xC5\x9E\x61rk\xC4\xB1", Encoding::Windows1254},
        {"he_IL.UTF-8", "\xF9\xEC\xE5\xED", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", Encoding::Windows1255},
        {"ar_EG.UTF-8", "\xE3\xD1\xCD\xC8\xC7", "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7", Encoding::Windows1256},
        {"lt_LT.UTF-8", "\xC0\xFEuolas", "\xC4\x84\xC5\xBEuolas", Encoding::Windows1257},
        {"th_TH.UTF-8", "\xCA\xC7\xD1\xCA\xB4\xD5",
         "\xE0\xB8\xAA\xE0\xB8\xA7\xE0\xB8\xB1\xE0\xB8\xAA\xE0\xB8\x94\xE0\xB8\xB5", Encoding::Windows874},
        {"en_US.CP1250", "Dvo\xF8\xE1k", "Dvo\xC5\x99\xC3\xA1k", Encoding::Windows1250},
        {"hu_HU.ISO-8859-2", "Erd\xF5s", "Erd\xC5\x91s", Encoding::Windows1250},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        const UserLocale locale(c.locale);
        for (const LineFits& fits : {LineFits(), LineFits(nothingFits)}) {
            auto decoded = text::decode("#EXTM3U\n" + c.bytes + ".mp3\n", fits);
            ASSERT_TRUE(decoded);
            EXPECT_EQ(decoded->encoding, c.encoding);
            EXPECT_EQ(decoded->text, "#EXTM3U\n" + c.utf8 + ".mp3\n");
        }
    }
    // The lines still decide first.
    const UserLocale polish("pl_PL.UTF-8");
    auto decoded =
        text::decode("\xC2\xE5\xF7\xE5\xF0", [](std::string_view line) { return line.starts_with("\xD0\x92"); });
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->encoding, Encoding::Windows1251);
}

// "\n", "\r\n", "\r" alone and "\r\r\n" each end a line, in every mix; the text keeps
// the bytes' line ends and its lines are the bytes' lines one for one.
TEST(PlaylistTextTest, LinesEndAtLFCRLFAndCR) {
    const UserLocale english("en_US.UTF-8");
    for (const std::string end : {"\n", "\r\n", "\r", "\r\r\n"}) {
        SCOPED_TRACE(testing::PrintToString(end));
        const std::string bytes = "#EXTM3U"s + end + "Caf\xE9" + end + "\xC3\xA9t\xC3\xA9" + end + end + "x";
        auto decoded = text::decode(bytes);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->text, "#EXTM3U"s + end + "Caf\xC3\xA9" + end + "\xC3\xA9t\xC3\xA9" + end + end + "x");
        std::vector<std::string> lines;
        for (std::size_t at = 0; at <= decoded->text.size();) lines.emplace_back(text::lineAt(decoded->text, at, at));
        EXPECT_EQ(lines, (std::vector<std::string>{"#EXTM3U", "Caf\xC3\xA9", "\xC3\xA9t\xC3\xA9", "", "x"}));
    }
    std::vector<std::string> lines;
    const std::string mixed = "a\rb\r\nc\nd\n\re\r\r\nf\r\r\r\ng\r";
    for (std::size_t at = 0; at <= mixed.size();) lines.emplace_back(text::lineAt(mixed, at, at));
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "c", "d", "", "e", "f", "", "g", ""}));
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
    EXPECT_EQ(text::decode("\xFF\xFE"
                           "a\0"s)
                  ->linesStart,
              std::nullopt)
        << "UTF-16 lines are other bytes";
}

TEST(PlaylistTextTest, MarkedTextThatIsNotOfItsEncodingIsAnError) {
    for (const std::string& bytes : {"\xFE\xFF"
                                     "\xD8\x00"s,
                                     "\xFF\xFE"
                                     "a"s}) {
        auto decoded = text::decode(bytes);
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error().code, text::kBadMarkedText);
    }
}

}  // namespace
