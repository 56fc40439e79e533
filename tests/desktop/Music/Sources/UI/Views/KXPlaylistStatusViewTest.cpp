// The check box of a playlist row in each sync state: its image, whether a
// click reaches the row's action, its spinners, what a screen reader hears.
#include "desktop/Music/Sources/UI/Views/KXPlaylistStatusView.h"

#include <gtest/gtest.h>

#include "desktop/Utils/KXBlockAction.h"
#include "tests/desktop/Utils/HeadlessFixture.h"

namespace {

using widgetstest::HeadlessTest;

// Cuts the folder and a four-character ending such as ".png" off the path. For
// "x/CheckboxWaiting.png" the slash is at 1 and the size is 21, so 21 - 1 - 5 = 15 characters
// remain.
std::string imageName(const KXPlaylistStatusView& view) {
    const auto& path = view.imageButton()->image().path;
    const auto slash = path.rfind('/');
    return path.substr(slash + 1, path.size() - slash - 5);
}

TEST_F(HeadlessTest, StatusViewShowsEachSyncState) {
    struct Case {
        std::optional<unsigned> state;
        bool buttonShown;
        std::string image;
        bool clickRuns, small, large, checked;
    };
    // The picture alone does not tell the states apart. States 0 and 1 look the same, but a click
    // runs only in 1; states 4 and 5 look the same, but only 4 is announced as checked. State 3
    // hides the button and runs the large spinner, while state 2 keeps the button and adds the
    // small one.
    const Case cases[] = {
        {std::nullopt, false, "", false, false, false, false},
        {0, true, "CheckboxInactive", false, false, false, false},
        {1, true, "CheckboxInactive", true, false, false, false},
        {2, true, "CheckboxWaiting", true, true, false, true},
        {3, false, "", false, false, true, false},
        {4, true, "CheckboxWaiting", true, false, false, true},
        {5, true, "CheckboxWaiting", true, false, false, false},
        {6, true, "CheckboxTransferred", true, false, false, true},
        {7, true, "CheckboxTransferred", true, false, false, true},
        {8, true, "CheckboxTransferred", true, false, false, true},
        {9, true, "CheckboxInactive", false, false, false, false},
    };
    for (const auto& c : cases) {
        const std::string name = c.state ? std::to_string(*c.state) : "no item";
        // A new view for each case keeps spinners and pictures of an earlier state out of the
        // result.
        auto view = KXPlaylistStatusView::create();
        int clicks = 0;
        auto action = KXBlockAction::blockActionWithBlock([&] { ++clicks; });
        view->setupWithSyncState(c.state, action);
        EXPECT_EQ(!view->imageButton()->isHidden(), c.buttonShown) << name;
        if (c.buttonShown) {
            EXPECT_EQ(imageName(*view), c.image) << name;
        }
        // The action is sent even when the button is hidden, so the cases without an item and with
        // state 3 also show that no click gets through.
        view->imageButton()->sendAction();
        EXPECT_EQ(clicks, c.clickRuns ? 1 : 0) << name;
        EXPECT_EQ(view->isShowingSmallSpinner(), c.small) << name;
        EXPECT_EQ(view->smallProgressIndicator()->isAnimating(), c.small) << name;
        // The constant is 5 while the small spinner is in use and the negative of its own side
        // otherwise.
        EXPECT_EQ(view->smallProgressIndicatorRightConstant(), c.small ? 5 : -KXPlaylistStatusView::kSmallSpinnerSide)
            << name;
        EXPECT_EQ(view->largeProgressIndicator()->isAnimating(), c.large) << name;
        // The button's rectangle is empty exactly when the button is hidden.
        EXPECT_EQ(view->rectForButton() == platform::ui::Rect{}, !c.buttonShown) << name;
        const auto& heard = view->imageButton()->accessibility();
        EXPECT_EQ(heard.role, platform::ui::AccessibleRole::CheckBox) << name;
        EXPECT_EQ(heard.checked, c.checked) << name;
    }
}

// The start counters tell a spinner that keeps running from one that is restarted, which
// isAnimating alone cannot show. Setting the same state twice counts one start, and leaving state
// 2 for 3 and 6 before returning to it counts a second.
TEST_F(HeadlessTest, StatusViewStartsEachSpinnerOnce) {
    auto view = KXPlaylistStatusView::create();
    EXPECT_TRUE(view->imageButton()->isHidden()) << "a new view shows no item";
    // The view takes a null action here, since only the spinners matter to this test.
    view->setupWithSyncState(2, nullptr);
    view->setupWithSyncState(2, nullptr);
    EXPECT_EQ(view->smallSpinnerStarts(), 1);
    view->setupWithSyncState(3, nullptr);
    view->setupWithSyncState(3, nullptr);
    EXPECT_EQ(view->largeSpinnerStarts(), 1);
    EXPECT_FALSE(view->smallProgressIndicator()->isAnimating());
    view->setupWithSyncState(6, nullptr);
    EXPECT_FALSE(view->largeProgressIndicator()->isAnimating());
    view->setupWithSyncState(2, nullptr);
    EXPECT_EQ(view->smallSpinnerStarts(), 2) << "a new upload starts it again";
    view->setEnabled(false);
    EXPECT_FALSE(view->imageButton()->isEnabled());
}

}  // namespace
