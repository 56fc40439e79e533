/*
 * Checks how a navigation controller ties a back button to an action. The action may be set before
 * or after the view loads; in both cases the controller makes itself the button's target and takes
 * the title from the action. A press therefore reaches the controller first, which runs its own
 * hook and passes the click on to the action's target.
 */
#include "desktop/Utils/Views/KXViewControllerWithNavigation.h"

#include <gtest/gtest.h>

#include "desktop/Utils/KXBlockAction.h"
#include "tests/desktop/Utils/HeadlessFixture.h"

namespace {

using namespace platform::ui;
using headless::HeadlessButton;
using widgetstest::HeadlessTest;
using KXViewControllerWithNavigationTest = HeadlessTest;

// Counts loads and back clicks. The button exists from construction, so a test can look at it
// before the view loads.
struct Page : KXViewControllerWithNavigation {
    int loaded = 0, backClicks = 0;
    std::shared_ptr<KXButton> button = KXButton::create();
    void viewDidLoad() override {
        ++loaded;
        // The button must be in place before the base class loads, as that is when a waiting
        // action is bound to it.
        setBackButton(button);
        KXViewControllerWithNavigation::viewDidLoad();
    }
    void onBackButtonClicked() override { ++backClicks; }
};

struct Flow : KXActionTarget {
    int backs = 0;
    KXActionSender* sender = nullptr;
    void goBack(KXActionSender* s) {
        ++backs;
        sender = s;
    }
};

HeadlessButton& native(const KXButton& b) { return static_cast<HeadlessButton&>(*b.platformButton()); }

// An action given before the view loads binds the button when it loads.
TEST_F(KXViewControllerWithNavigationTest, ActionGivenBeforeTheViewLoadsBindsOnLoad) {
    auto page = std::make_shared<Page>();
    auto flow = std::make_shared<Flow>();
    page->setBackButtonAction(KXButtonActionWithTitle::actionWithTarget(flow, &Flow::goBack, "Menu"));
    EXPECT_FALSE(page->isViewLoaded());
    EXPECT_EQ(page->button->target(), nullptr);

    page->view();
    // A second request returns the view already loaded.
    page->view();
    EXPECT_EQ(page->loaded, 1) << "viewDidLoad runs once";
    EXPECT_EQ(page->button->title(), "Menu");
    EXPECT_EQ(page->button->target(), page);

    ASSERT_TRUE(native(*page->button).press());
    EXPECT_EQ(flow->backs, 1);
    // The action's target is handed the button as the sender, not the controller that stands
    // between them.
    EXPECT_EQ(flow->sender, page->button.get());
    EXPECT_EQ(page->backClicks, 1);
}

TEST_F(KXViewControllerWithNavigationTest, NoActionClearsTheButtonAndATitlelessActionGivesAnEmptyTitle) {
    auto page = std::make_shared<Page>();
    page->view();
    auto flow = std::make_shared<Flow>();
    page->setBackButtonAction(KXButtonActionWithTitle::actionWithTarget(flow, &Flow::goBack, ""));
    EXPECT_EQ(page->button->title(), "");
    page->setBackButtonAction(nullptr);
    EXPECT_EQ(page->button->target(), nullptr);
    // With the target cleared, the press runs neither the action nor the controller's hook.
    native(*page->button).press();
    EXPECT_EQ(flow->backs, 0);
    EXPECT_EQ(page->backClicks, 0);
}

// The back action may drop the controller: it lives until the click is handled.
TEST_F(KXViewControllerWithNavigationTest, TheActionMayDropTheController) {
    auto page = std::make_shared<Page>();
    std::weak_ptr<Page> weak = page;
    // A reference of its own keeps the button usable after the page that holds it is gone.
    auto button = page->button;
    int ran = 0;
    auto drop = KXBlockAction::blockActionWithBlock([&] {
        page.reset();
        ++ran;
    });
    page->setBackButtonAction(KXButtonActionWithTitle::actionWithBaseAction(drop, "Back"));
    page->view();
    ASSERT_TRUE(native(*button).press());
    EXPECT_EQ(ran, 1);
    // Whatever kept the controller alive during the click has let go by the time press() returns.
    EXPECT_TRUE(weak.expired());
}

}  // namespace
