/*
 * Checks the shared music theme against a fixed palette. Each colour getter is compared with an
 * RGB value that the colour utilities convert, and the two text opacities are compared with their
 * exact fractions. The status colours are then checked against the theme's own getters, so they
 * follow the palette. A last test asks for the theme from several threads and expects the same
 * object each time.
 */
#include "desktop/Music/Sources/UI/Views/KXMusicTheme.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "desktop/Utils/KXColorUtils.h"

namespace {

using platform::ui::Color;

Color rgb(uint32_t value, double alpha = 1) { return KXColorUtils::colorWithRGBValue(value, alpha); }

TEST(KXMusicThemeTest, EveryColourIsThePalettes) {
    const auto& t = KXMusicTheme::defaultTheme();
    // Opacities are bytes out of 255: 176 gives about 0.69 for highlighted text and 64 about 0.25
    // for disabled text.
    const double hi = 176.0 / 255.0, off = 64.0 / 255.0;
    struct Case {
        const char* name;
        Color given, expected;
    };
    // Most highlighted and disabled text colours are a base colour with reduced opacity. The
    // purple button differs: both of its states are the same opaque dark grey.
    const std::vector<Case> cases = {
        {"personalPurple1", t.personalPurple1Color(), rgb(0x884CFF)},
        {"personalPurple2", t.personalPurple2Color(), rgb(0x7340D9)},
        {"pink", t.pinkColor(), rgb(0xF03D6E)},
        {"turquoise", t.turquoiseColor(), rgb(0x00B0B9)},
        {"turquoiseMark", t.turquoiseMarkColor(), rgb(0x009DA5)},
        {"grayMark", t.grayMarkColor(), rgb(0x878E91)},
        {"trackInfoText", t.trackInfoTextColor(), rgb(0x1D414F)},
        {"trackHeaderText", t.trackHeaderTextColor(), rgb(0x697078)},
        {"lightText", t.lightTextColor(), rgb(0xFFFFFF)},
        {"lightTextHighlighted", t.lightTextHighlightedColor(), rgb(0xFFFFFF, hi)},
        {"darkTextAlternate", t.darkTextAlternateColor(), rgb(0x2D2E32)},
        {"darkTextDisabled", t.darkTextDisabledColor(), rgb(0x2D2E32, off)},
        {"grayTextHighlighted", t.grayTextHighlightedColor(), rgb(0xA1A9AD, hi)},
        {"grayTextDisabled", t.grayTextDisabledColor(), rgb(0xA1A9AD, off)},
        {"pinkTextDisabled", t.pinkTextDisabledColor(), rgb(0xCB345D, off)},
        {"turquoiseTextHighlighted", t.turquoiseTextHighlightedColor(), rgb(0x007B81, hi)},
        {"purpleButton", t.purpleButtonColor(), rgb(0x7340D9)},
        {"purpleButtonAlternate", t.purpleButtonAlternateColor(), rgb(0x884CFF)},
        {"purpleButtonHighlighted", t.purpleButtonHighlightedColor(), rgb(0x121212)},
        {"purpleButtonDisabled", t.purpleButtonDisabledColor(), rgb(0x121212)},
    };
    for (const auto& c : cases) EXPECT_EQ(c.given, c.expected) << c.name;
    EXPECT_DOUBLE_EQ(KXMusicTheme::defaultAlphaForHighlightedText, 0.6901960784313725);
    EXPECT_DOUBLE_EQ(KXMusicTheme::defaultAlphaForDisabledText, 0.25098039215686274);
}

// Statuses 1 and 2 share a colour. Values outside 1 to 3 give no colour, so a caller has to test
// the result before using it.
TEST(KXMusicThemeTest, PlaylistExtraStatusColours) {
    const auto& t = KXMusicTheme::defaultTheme();
    EXPECT_EQ(t.textColorForPlaylistExtraStatus(1), t.personalPurple1Color());
    EXPECT_EQ(t.textColorForPlaylistExtraStatus(2), t.personalPurple1Color());
    EXPECT_EQ(t.textColorForPlaylistExtraStatus(3), t.pinkTextColor());
    EXPECT_FALSE(t.textColorForPlaylistExtraStatus(0));
    EXPECT_FALSE(t.textColorForPlaylistExtraStatus(4));
}

// Each thread writes only its own slot, and the slots are read after all joins, so the test needs
// no lock of its own.
TEST(KXMusicThemeTest, OneSharedThemeFromAnyThread) {
    KXMusicTheme* seen[4] = {};
    std::vector<std::thread> threads;
    for (auto& slot : seen) threads.emplace_back([&slot] { slot = &KXMusicTheme::defaultTheme(); });
    for (auto& thread : threads) thread.join();
    for (auto* theme : seen) EXPECT_EQ(theme, &KXMusicTheme::defaultTheme());
}

}  // namespace
