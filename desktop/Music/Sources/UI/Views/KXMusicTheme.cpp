/*
 * Supplies the music screens' colours, each built anew from a fixed number on every call. Text
 * families are derived from a single colour by textFamily(), which varies only the alpha, while
 * the purple button lists its four colours itself. The single-colour getters in the class pick one
 * member of these families, so changing a family's colour here changes them too.
 */
#include "desktop/Music/Sources/UI/Views/KXMusicTheme.h"

#include "desktop/Utils/KXColorUtils.h"

namespace {
using Color = platform::ui::Color;

// Replaces the alpha rather than scaling it; the colour is a copy, so the caller's stays as it
// was.
Color withAlpha(Color color, double alpha) {
    color.alpha = alpha;
    return color;
}

// The family of one colour: the same colour normal and on, dimmed while pressed and when disabled.
KXMusicTheme::Family textFamily(Color color) {
    return {color, color, withAlpha(color, KXMusicTheme::defaultAlphaForHighlightedText),
            withAlpha(color, KXMusicTheme::defaultAlphaForDisabledText)};
}

Color rgb(uint32_t value) { return KXColorUtils::colorWithRGBValue(value); }
}  // namespace

KXMusicTheme& KXMusicTheme::defaultTheme() {
    static KXMusicTheme theme;  // made once, thread-safe
    return theme;
}

Color KXMusicTheme::personalPurple1Color() const { return rgb(0x884CFF); }
Color KXMusicTheme::personalPurple2Color() const { return rgb(0x7340D9); }
Color KXMusicTheme::pinkColor() const { return rgb(0xF03D6E); }
Color KXMusicTheme::turquoiseColor() const { return rgb(0x00B0B9); }
Color KXMusicTheme::turquoiseMarkColor() const { return rgb(0x009DA5); }
Color KXMusicTheme::grayMarkColor() const { return rgb(0x878E91); }
Color KXMusicTheme::trackInfoTextColor() const { return rgb(0x1D414F); }
Color KXMusicTheme::trackHeaderTextColor() const { return rgb(0x697078); }
Color KXMusicTheme::errorPanelColor() const { return rgb(0xD42A5B); }

KXMusicTheme::Family KXMusicTheme::lightText() const { return textFamily(rgb(0xFFFFFF)); }
KXMusicTheme::Family KXMusicTheme::darkText() const { return textFamily(rgb(0x2D2E32)); }
KXMusicTheme::Family KXMusicTheme::grayText() const { return textFamily(rgb(0xA1A9AD)); }
// Parsed from the shared text constant, so that this family and the view descriptions that write
// the constant show the same grey.
KXMusicTheme::Family KXMusicTheme::secondaryText() const {
    return textFamily(KXColorUtils::colorWithHexRepresentation(std::string(kSecondaryTextHex)));
}
KXMusicTheme::Family KXMusicTheme::pinkText() const { return textFamily(rgb(0xCB345D)); }
KXMusicTheme::Family KXMusicTheme::turquoiseText() const { return textFamily(rgb(0x007B81)); }

// The values follow Family's member order: normal, alternate, highlighted, disabled. Swapping two
// would still compile.
KXMusicTheme::Family KXMusicTheme::purpleButton() const {
    return {personalPurple2Color(), personalPurple1Color(), rgb(0x121212), rgb(0x121212)};
}

// Status 3 takes the darker pink of small text, not pinkColor(). For any other status the caller
// gets no colour and has to choose its own.
std::optional<Color> KXMusicTheme::textColorForPlaylistExtraStatus(unsigned status) const {
    if (status == 1 || status == 2) return personalPurple1Color();
    if (status == 3) return pinkTextColor();
    return std::nullopt;
}
