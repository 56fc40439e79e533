/*
 * Drives a button through its headless platform button and checks what that button shows, measures
 * and calls. The fixture installs the headless back end before a test body and removes it
 * afterwards, so buttons are created inside the bodies. Mouse input enters at the platform button,
 * the cell picks the colours and image for the new state, and the result is read back from the
 * platform button. The last test sends a press the other way, from the platform button through the
 * action to a target that destroys the button.
 */
#include "desktop/Utils/Controls/KXButton.h"

#include <gtest/gtest.h>

#include "desktop/Utils/Controls/KXRoundedButtonCell.h"
#include "tests/desktop/Utils/HeadlessFixture.h"

namespace {

using namespace platform::ui;
using headless::HeadlessButton;
using widgetstest::HeadlessTest;
using KXButtonTest = HeadlessTest;

// The cast is unchecked, so it holds only for a button created while the headless back end is
// installed.
HeadlessButton& native(const KXButton& b) { return static_cast<HeadlessButton&>(*b.platformButton()); }

TEST_F(KXButtonTest, ExtraSpacingWidensTheIntrinsicSize) {
    auto button = KXButton::create();
    button->setTitle("Sync");
    const Size base = button->intrinsicContentSize();
    ASSERT_TRUE(button->setAttribute("__extraSpacing", "10"));
    EXPECT_EQ(button->intrinsicContentSize().width, base.width + 10);
    EXPECT_EQ(button->intrinsicContentSize().height, base.height);
    EXPECT_EQ(button->intrinsicSizeInvalidations(), 1);
    // Setting the value it already has must not invalidate the size again, so the count stays at
    // 1.
    button->setExtraSpacing(10);
    EXPECT_EQ(button->intrinsicSizeInvalidations(), 1);
}

// The cell follows the mouse and the platform button shows what it decides.
TEST_F(KXButtonTest, PressAndHoverChangeWhatTheButtonShows) {
    auto cell = std::make_unique<KXRoundedButtonCell>();
    cell->setTitleColor(Color{1, 1, 1, 1});
    cell->setHighlightedTitleColor(Color{0.8, 0.8, 0.8, 1});
    cell->setBackgroundColor(Color{0, 0, 1, 1});
    cell->setHighlightedBackgroundColor(Color{0, 0, 0.5, 1});
    cell->setHoveredImage({"hover.png"});
    auto button = KXButton::create(std::move(cell));
    auto& shown = native(*button);
    EXPECT_EQ(shown.face(), ButtonFace::Rounded);
    EXPECT_EQ(shown.faceColor(), (Color{0, 0, 1, 1}));
    ASSERT_TRUE(shown.holdDown(true));
    EXPECT_EQ(shown.titleColor(), (Color{0.8, 0.8, 0.8, 1}));
    EXPECT_EQ(shown.faceColor(), (Color{0, 0, 0.5, 1}));
    shown.holdDown(false);
    EXPECT_EQ(shown.titleColor(), (Color{1, 1, 1, 1}));
    // The cell has a hovered image, and the platform button has to track the mouse for that image
    // to appear.
    EXPECT_TRUE(shown.tracksHover());
    ASSERT_TRUE(shown.hover(true));
    EXPECT_EQ(shown.image().path, "hover.png");
    shown.hover(false);
    EXPECT_TRUE(shown.image().empty());
    button->setEnabled(false);
    EXPECT_FALSE(shown.isEnabled());
    EXPECT_FALSE(shown.press()) << "a disabled button takes no press";
}

struct Closer : KXActionTarget {
    std::shared_ptr<KXButton> button;
    int calls = 0;
    void close(KXActionSender*) {
        ++calls;
        button.reset();  // the window drops its button from its own action
    }
};

TEST_F(KXButtonTest, TheActionMayDropTheButton) {
    auto closer = std::make_shared<Closer>();
    closer->button = KXButton::create();
    std::weak_ptr<KXButton> weak = closer->button;
    // The action is a temporary that dies with this statement, so the button has to take over the
    // target and selector during the call.
    closer->button->setupWithAction(KXAction::actionWithTarget(closer, &Closer::close).get());
    // This second hold keeps the platform button alive while press() is still running on it, after
    // close() has dropped the KXButton that also held it.
    auto platformButton = std::static_pointer_cast<HeadlessButton>(closer->button->platformButton());
    ASSERT_TRUE(platformButton->press());
    EXPECT_EQ(closer->calls, 1);
    EXPECT_TRUE(weak.expired());
}

}  // namespace
