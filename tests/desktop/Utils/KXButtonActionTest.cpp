/*
 * Checks the configurations that set up a button with an action together with a title or an image.
 * A configuration passes its base action's target and selector to the button, and a press on the
 * platform button then calls the target with the KXButton as sender. The button does not own the
 * target, so the receiver or the block action must be kept alive elsewhere. Null configurations,
 * null base actions and reset all leave the button without a binding. The fixture provides the
 * headless back end that the buttons need.
 */
#include "desktop/Utils/KXButtonAction.h"

#include <gtest/gtest.h>

#include "desktop/Utils/Controls/KXButton.h"
#include "desktop/Utils/KXBlockAction.h"
#include "tests/desktop/Utils/HeadlessFixture.h"

namespace {

using namespace platform::ui;
using headless::HeadlessButton;
using widgetstest::HeadlessTest;

// Keeps the senders in order, so one comparison shows both how often it was called and by whom.
struct Receiver : KXActionTarget {
    std::vector<KXActionSender*> senders;
    void onPress(KXActionSender* sender) { senders.push_back(sender); }
};

using KXButtonActionTest = HeadlessTest;

// Valid only for buttons made under the headless back end, because the cast is not checked.
HeadlessButton& native(const KXButton& button) { return static_cast<HeadlessButton&>(*button.platformButton()); }

TEST_F(KXButtonActionTest, ConfigurationsBindTheButtonAndSetTitleOrImage) {
    auto receiver = std::make_shared<Receiver>();
    auto button = KXButton::create();

    // The configuration is gone after this statement, yet the press below still arrives: the
    // button keeps what it needs from it.
    KXButtonActionWithTitle::actionWithTarget(receiver, &Receiver::onPress, "Sync now")->setupButton(*button);
    EXPECT_EQ(button->title(), "Sync now");
    EXPECT_EQ(native(*button).title(), "Sync now");
    ASSERT_TRUE(native(*button).press());
    // The sender is the KXButton itself, not the platform button that was pressed.
    EXPECT_EQ(receiver->senders, std::vector<KXActionSender*>{button.get()});

    button->setupWithButtonAction(
        KXButtonActionWithImage::actionWithTarget(receiver, &Receiver::onPress, Image{"/icons/play.png"}).get());
    EXPECT_EQ(native(*button).image().path, "/icons/play.png");
    // One call checks both empty parts: the image is cleared rather than left as it was, and the
    // missing base action removes the earlier target and selector.
    button->setupWithButtonAction(KXButtonActionWithImage::actionWithBaseAction(nullptr, Image{}).get());
    EXPECT_TRUE(native(*button).image().empty()) << "an empty image clears it";
    EXPECT_EQ(button->target(), nullptr) << "no base action clears the binding";
    EXPECT_FALSE(button->action());
}

TEST_F(KXButtonActionTest, NilConfigurationAndResetClearTheBinding) {
    auto receiver = std::make_shared<Receiver>();
    auto button = KXButton::create();
    button->setupWithAction(KXAction::actionWithTarget(receiver, &Receiver::onPress).get());
    EXPECT_EQ(button->target(), receiver);
    button->setupWithButtonAction(nullptr);
    EXPECT_EQ(button->target(), nullptr);
    native(*button).press();
    EXPECT_TRUE(receiver->senders.empty());
    // Bound again first, since the null configuration above has already cleared the binding and
    // reset would have nothing to remove.
    button->setupWithAction(KXAction::actionWithTarget(receiver, &Receiver::onPress).get());
    button->resetAction();
    EXPECT_FALSE(button->sendAction());
}

// The button never holds its target: a press after the target went does nothing.
TEST_F(KXButtonActionTest, APressAfterTheTargetWentDoesNothing) {
    auto receiver = std::make_shared<Receiver>();
    auto button = KXButton::create();
    KXButtonAction::actionWithTarget(receiver, &Receiver::onPress)->setupButton(*button);
    std::weak_ptr<Receiver> weak = receiver;
    receiver.reset();
    EXPECT_TRUE(weak.expired());
    // The two results differ on purpose: press() is true because the enabled button took the
    // press, while sendAction() is false because no target was left to receive it.
    EXPECT_TRUE(native(*button).press());
    EXPECT_FALSE(button->sendAction());
}

// A block action bound to a button runs its block; the configuration keeps it alive.
TEST_F(KXButtonActionTest, BlockActionThroughAButton) {
    int runs = 0;
    // The block action is created in the argument, so the test keeps no pointer to it and the
    // configuration decides how long it lives.
    auto configuration =
        KXButtonActionWithTitle::actionWithBaseAction(KXBlockAction::blockActionWithBlock([&] { ++runs; }), "Run");
    auto button = KXButton::create();
    button->setupWithButtonAction(configuration.get());
    native(*button).press();
    EXPECT_EQ(runs, 1);
    configuration.reset();  // the block action goes with it
    native(*button).press();
    EXPECT_EQ(runs, 1);
}

}  // namespace
