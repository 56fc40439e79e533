#pragma once
// The music window's palette: every colour of the music screens comes from
// here. The theme holds no state; defaultTheme() is the one shared instance,
// made once on first use (safe from any thread). Every call answers a new
// colour value (device RGB from a 0xRRGGBB number).
//
// A text family has four colours: normal, alternate (a button that is on),
// highlighted (while pressed: the normal colour at 176/255) and disabled (at
// 64/255). The purple button family is the exception: its highlighted and
// disabled colours are #121212.
//
// The secondary family is the grey of the explanatory texts the screens
// choose themselves (descriptions, hints, the signed-in line): at least
// 4.5:1 on white and on the pop-overs' #F5F5F5, where the gray family's
// #A1A9AD is only about 2.2:1 to 2.4:1.
//
// The error panel's ground is the pink darkened until its white texts read
// at 4.5:1 (4.9:1; white on the pink itself is 3.75:1).
//
// Small text takes a darker shade of its colour (the same hue) that reads on
// white at 4.5:1 and more: the turquoise text #007B81 (5.1:1; the turquoise
// #00B0B9 itself is 2.65:1), the pink text #CB345D (5.0:1; the pink 3.75:1)
// and the track and list headers' grey #697078 (5.0:1; was #88919B, 3.2:1).
// A turquoise button's face is the turquoise text, so that its white title
// reads at 5.1:1 too.
//
// The marks the pages draw themselves (the watch's ring, the page dots) take
// the lightest shade of their colour that reads on white at 3:1: the
// turquoise mark #009DA5 (3.3:1) and the grey mark #878E91 (3.3:1; the gray
// family's #A1A9AD is 2.4:1).

#include <optional>

#include "platform/ui/Drawing.h"

// It holds more than 40 methods because it is the palette: one one-line
// method per named colour of the music screens, grouped by text family;
// split by screen, the palette would no longer be in one place.
class KXMusicTheme {
public:
    using Color = platform::ui::Color;

    // The four colours of one family.
    struct Family {
        Color normal, alternate, highlighted, disabled;
    };

    static KXMusicTheme& defaultTheme();

    static constexpr double defaultAlphaForHighlightedText = 176.0 / 255.0;
    static constexpr double defaultAlphaForDisabledText = 64.0 / 255.0;
    // The secondary texts' grey; view descriptions write it as this text.
    static constexpr const char* kSecondaryTextHex = "#636B70";

    Color personalPurple1Color() const;
    Color personalPurple2Color() const;
    Color pinkColor() const;
    Color turquoiseColor() const;
    Color turquoiseMarkColor() const;
    Color grayMarkColor() const;
    Color trackInfoTextColor() const;
    Color trackHeaderTextColor() const;
    Color errorPanelColor() const;

    Family lightText() const;
    Family darkText() const;
    Family grayText() const;
    Family secondaryText() const;
    Family pinkText() const;
    Family turquoiseText() const;
    Family purpleButton() const;

    Color lightTextColor() const { return lightText().normal; }
    Color lightTextAlternateColor() const { return lightText().alternate; }
    Color lightTextHighlightedColor() const { return lightText().highlighted; }
    Color lightTextDisabledColor() const { return lightText().disabled; }
    Color darkTextColor() const { return darkText().normal; }
    Color darkTextAlternateColor() const { return darkText().alternate; }
    Color darkTextHighlightedColor() const { return darkText().highlighted; }
    Color darkTextDisabledColor() const { return darkText().disabled; }
    Color grayTextColor() const { return grayText().normal; }
    Color grayTextAlternateColor() const { return grayText().alternate; }
    Color grayTextHighlightedColor() const { return grayText().highlighted; }
    Color grayTextDisabledColor() const { return grayText().disabled; }
    Color secondaryTextColor() const { return secondaryText().normal; }
    Color pinkTextColor() const { return pinkText().normal; }
    Color pinkTextAlternateColor() const { return pinkText().alternate; }
    Color pinkTextHighlightedColor() const { return pinkText().highlighted; }
    Color pinkTextDisabledColor() const { return pinkText().disabled; }
    Color turquoiseTextColor() const { return turquoiseText().normal; }
    Color turquoiseTextAlternateColor() const { return turquoiseText().alternate; }
    Color turquoiseTextHighlightedColor() const { return turquoiseText().highlighted; }
    Color turquoiseTextDisabledColor() const { return turquoiseText().disabled; }
    Color purpleButtonColor() const { return purpleButton().normal; }
    Color purpleButtonAlternateColor() const { return purpleButton().alternate; }
    Color purpleButtonHighlightedColor() const { return purpleButton().highlighted; }
    Color purpleButtonDisabledColor() const { return purpleButton().disabled; }

    // A playlist row's extra status: 1 and 2 purple, 3 pink, anything else none.
    std::optional<Color> textColorForPlaylistExtraStatus(unsigned status) const;

private:
    KXMusicTheme() = default;
};
