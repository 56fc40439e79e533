/*
 * Checks the previous, next and back buttons without a real window, reading the settings back from
 * the button, its cell and its platform button. One test runs a table of each kind in both colour
 * variants; the other switches a finished back button to turquoise and prepares it again. Images
 * are compared with what musicImage returns for the same name, and text colours with the default
 * theme.
 */
#include "desktop/Music/Sources/UI/Views/KXMusicArrowButton.h"

#include <gtest/gtest.h>

#include "desktop/Music/Sources/UI/Views/KXMusicTheme.h"
#include "desktop/Utils/Controls/KXProximaButtonCell.h"
#include "tests/desktop/Utils/HeadlessFixture.h"

namespace {

using platform::ui::ButtonAlignment;
using platform::ui::ButtonImagePosition;
using widgetstest::HeadlessTest;

class KXMusicArrowButtonTest : public HeadlessTest {};

TEST_F(KXMusicArrowButtonTest, EachArrowButtonTakesItsImagePlaceAndSpacing) {
    struct Case {
        std::shared_ptr<KXMusicArrowButton> button;
        const char* image;
        ButtonImagePosition position;
        ButtonAlignment alignment;
        double spacing;
    };
    // Each kind appears twice, turquoise first. Only the image name differs within a pair; side,
    // alignment and spacing must not depend on the colour.
    const std::vector<Case> cases = {
        {KXMusicPreviousButton::create(true), "ArrowPreviousTurquoise", ButtonImagePosition::Left,
         ButtonAlignment::Right, 10},
        {KXMusicPreviousButton::create(false), "NSLeftFacingTriangleTemplate", ButtonImagePosition::Left,
         ButtonAlignment::Right, 10},
        {KXMusicNextButton::create(true), "ArrowForwardTurquoise", ButtonImagePosition::Right, ButtonAlignment::Left,
         10},
        {KXMusicNextButton::create(false), "NSRightFacingTriangleTemplate", ButtonImagePosition::Right,
         ButtonAlignment::Left, 10},
        {KXMusicBackButton::create(true), "ArrowBackTurquoise", ButtonImagePosition::Left, ButtonAlignment::Right, 5},
        {KXMusicBackButton::create(false), "ArrowBack", ButtonImagePosition::Left, ButtonAlignment::Right, 5},
    };
    const auto& theme = KXMusicTheme::defaultTheme();
    for (const auto& c : cases) {
        // Image names are unique in the table, so the trace identifies the failing row.
        SCOPED_TRACE(c.image);
        auto* cell = dynamic_cast<KXProximaButtonCell*>(&c.button->cell());
        // The pointer is dereferenced below, so a cell of another type ends the whole test here,
        // while a failed EXPECT lets the remaining rows run.
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->image(), musicImage(c.image));
        EXPECT_EQ(c.button->platformButton()->imagePosition(), c.position);
        EXPECT_EQ(c.button->platformButton()->alignment(), c.alignment);
        EXPECT_EQ(c.button->extraSpacing(), c.spacing);
        EXPECT_EQ(c.button->platformButton()->face(), platform::ui::ButtonFace::Borderless);
        EXPECT_FALSE(c.button->platformButton()->showsFocusRing());
        EXPECT_EQ(cell->proximaFontStyle(), 1u);
        EXPECT_EQ(cell->proximaFontSize(), 15);
        EXPECT_EQ(cell->titleColor(), c.button->isTurquoise() ? theme.turquoiseTextColor() : theme.lightTextColor());
    }
}

// Counts calls, so the test can tell an action sent once from one sent twice or not at all.
struct Target : KXActionTarget {
    int backs = 0;
    void goBack(KXActionSender*) { ++backs; }
};

TEST_F(KXMusicArrowButtonTest, PreparingAgainKeepsTheTitleAndTheAction) {
    auto button = KXMusicBackButton::create(false);
    auto target = std::make_shared<Target>();
    button->setTitle("Playlists");
    button->setTarget(target);
    button->setAction(&Target::goBack);
    // The button starts with the plain arrow; after the flag changes, prepareBackButton runs on a
    // button that already has a title, target and action, and the image must go from ArrowBack to
    // ArrowBackTurquoise.
    button->setIsTurquoise(true);
    button->prepareBackButton();
    EXPECT_EQ(button->title(), "Playlists");
    EXPECT_TRUE(button->sendAction());
    EXPECT_EQ(target->backs, 1);
    EXPECT_EQ(button->cell().image(), musicImage("ArrowBackTurquoise"));
}

}  // namespace
