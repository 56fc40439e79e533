/*
 * Builds arrow buttons by giving a button a freshly configured cell. Each subclass hands its
 * images, sides and spacing to the shared base, which only stores them; prepare() later turns them
 * into the cell. Changing the turquoise flag therefore shows nothing until prepare() runs again.
 */
#include "desktop/Music/Sources/UI/Views/KXMusicArrowButton.h"

#include "desktop/Music/Sources/UI/Views/KXStyle.h"
#include "desktop/Utils/Controls/KXProximaButtonCell.h"
#include "platform/base/MainThreadChecker.h"
#include "platform/base/Paths.h"

using platform::ui::ButtonAlignment;
using platform::ui::ButtonImagePosition;

platform::ui::Image musicImage(const std::string& name) {
    VELMORA_ASSERT_MAIN_THREAD("desktop/Music/Sources/UI/Views/KXMusicArrowButton.h");
    // Only the path is put together here; whether the file exists is not checked.
    return {platform::Paths::resourceDir() + "/music/" + name + ".svg"};
}

// The base gets null and the look is merely stored; make() calls prepare() right after
// construction to set the cell.
KXMusicArrowButton::KXMusicArrowButton(Look look, bool turquoise)
    : KXButton(nullptr), look_(look), turquoise_(turquoise) {}

void KXMusicArrowButton::prepare() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicArrowButton");
    auto cell = std::make_unique<KXProximaButtonCell>();
    cell->setAlignment(look_.alignment);
    // For example, a turquoise KXMusicBackButton takes music/ArrowBackTurquoise.svg, another one
    // music/ArrowBack.svg.
    cell->setImage(musicImage(turquoise_ ? look_.turquoiseImage : look_.plainImage));
    cell->setImagePosition(look_.imagePosition);
    cell->setShowsStateByContents(true);  // momentary change: the contents show the press
    cell->setBordered(false);
    cell->setFocusRingNone(true);
    cell->setProximaFontStyle(1);
    cell->setProximaFontSize(15);
    if (turquoise_)
        KXTurquoiseTextStyle().applyToButtonCell(*cell);
    else
        KXLightTextStyle().applyToButtonCell(*cell);
    // The new cell gets the button's current title before it replaces the old cell, so preparing
    // again keeps the title.
    cell->setTitle(title());
    setCell(std::move(cell));
    setExtraSpacing(look_.extraSpacing);
}

KXMusicPreviousButton::KXMusicPreviousButton(bool turquoise)
    : KXMusicArrowButton({"ArrowPreviousTurquoise", "NSLeftFacingTriangleTemplate", ButtonImagePosition::Left,
                          ButtonAlignment::Right, 10},
                         turquoise) {}

KXMusicNextButton::KXMusicNextButton(bool turquoise)
    : KXMusicArrowButton({"ArrowForwardTurquoise", "NSRightFacingTriangleTemplate", ButtonImagePosition::Right,
                          ButtonAlignment::Left, 10},
                         turquoise) {}

KXMusicBackButton::KXMusicBackButton(bool turquoise)
    : KXMusicArrowButton({"ArrowBackTurquoise", "ArrowBack", ButtonImagePosition::Left, ButtonAlignment::Right, 5},
                         turquoise) {}
