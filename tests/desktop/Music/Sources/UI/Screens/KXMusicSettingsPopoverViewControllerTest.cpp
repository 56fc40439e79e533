/*
 * Exercises the menu that drops down from a gear view: its texts, its look, the analytics events
 * it reports and what its two buttons do. The fixture makes a parent window and a gear; openMenu()
 * builds the menu, points its analytics sink at the events list and then attaches it in a
 * pop-over. Each test presses buttons and compares the recorded events, the pop-over's attachment,
 * the login and the parent window's settings sheet. A test that needs a user logs in before
 * openMenu(), because opening already records an event with the user id.
 */
#include "desktop/Music/Sources/UI/Screens/KXMusicSettingsPopoverViewController.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "desktop/Music/Sources/UI/Views/KXMusicPopover.h"
#include "desktop/Music/Sources/UI/Screens/KXMusicSettingsWindowController.h"
#include "desktop/Utils/KXColorUtils.h"
#include "desktop/Utils/Views/KXView.h"
#include "tests/desktop/Music/Sources/MusicSettingsTestSupport.h"

namespace {

using musicuitest::MusicSettingsScreenTest;
using platform::ui::Point;
using platform::ui::Rect;

struct Event {
    // Empty for an event about the menu as a whole ("Viewed"); a button's event carries the
    // button's title.
    std::optional<std::string> element;
    std::string action, userId;
    bool operator==(const Event&) const = default;
};

// Notes whether the menu's pop-over was still attached when the log-out was told.
struct LogoutListener : KXMusicLoginManagerListener {
    // Borrowed and dereferenced unchecked in the callback: set it before registering the listener,
    // and keep the pop-over alive until the listener is unregistered.
    KXMusicPopover* popover = nullptr;
    std::vector<bool> attachedAtLogout;
    void musicLoginManagerDidLogout(KXMusicLoginManager&) override {
        attachedAtLogout.push_back(popover->isAttached());
    }
};

class KXMusicSettingsPopoverViewControllerTest : public MusicSettingsScreenTest {
protected:
    void SetUp() override {
        MusicSettingsScreenTest::SetUp();
        parent = backend->createWindow({});
        gear = KXView::create();
        gear->setFrame({0, 0, 24, 24});
        // The test gives the gear its place on the screen itself; the visible rectangle equals the
        // 24 by 24 frame, so no part of the gear counts as clipped.
        backend->setScreenOriginOfView(*gear->platformView(), Point{600, 40});
        backend->setVisibleRectOfView(*gear->platformView(), Rect{0, 0, 24, 24});
    }
    // The menu under the gear, its events recorded.
    std::shared_ptr<KXMusicSettingsPopoverViewController> openMenu() {
        auto menu = KXMusicSettingsPopoverViewController::newInstanceWithContext(context(), parent);
        // Set before the pop-over attaches, so that an event sent while the menu appears is not
        // missed.
        menu->setAnalyticsSink(
            [this](const std::optional<std::string>& element, const std::string& action, const std::string& userId) {
                events.push_back({element, action, userId});
            });
        popover = KXMusicPopover::create(menu);
        popover->attachToView(gear, {}, KXMusicSettingsPopoverViewController::popoverSettings());
        return menu;
    }

    std::shared_ptr<platform::ui::Window> parent;
    std::shared_ptr<KXView> gear;
    std::shared_ptr<KXMusicPopover> popover;
    std::vector<Event> events;
};

TEST_F(KXMusicSettingsPopoverViewControllerTest, NamesTheUserAndRecordsThatItWasViewed) {
    logIn();
    auto menu = openMenu();
    EXPECT_TRUE(popover->isVisible());
    EXPECT_EQ(menu->userInfoLabel().stringValue(), "Logged in as\nAnn Lee");
    EXPECT_EQ(menu->advancedSettingsButton().title(), "Advanced Settings");
    EXPECT_EQ(menu->logoutButton().title(), "Log Out");
    EXPECT_EQ(events, (std::vector<Event>{{std::nullopt, "Viewed", "u-1"}}));

    const auto look = KXMusicSettingsPopoverViewController::popoverSettings();
    EXPECT_EQ(look.orientation, KXMusicPopoverOrientationBelow);
    EXPECT_EQ(look.arrowPosition, KXMusicPopoverArrowPositionRight);
    EXPECT_EQ(look.behaviour, KXMusicPopoverBehaviourSemitransient);
    EXPECT_EQ(KXColorUtils::hexRepresentation(look.backgroundColor),
              KXColorUtils::hexRepresentation(KXColorUtils::colorWithRGBValue(0xF5F5F5)));
    ASSERT_TRUE(look.borderColor);
    EXPECT_EQ(KXColorUtils::hexRepresentation(*look.borderColor),
              KXColorUtils::hexRepresentation(KXColorUtils::colorWithRGBValue(0xC0C0C0)));
    EXPECT_FALSE(look.roundConners);
    EXPECT_FALSE(look.hasShadow);
}

TEST_F(KXMusicSettingsPopoverViewControllerTest, WithNobodyLoggedInTheNameAndUserIdAreEmpty) {
    auto menu = openMenu();
    EXPECT_EQ(menu->userInfoLabel().stringValue(), "Logged in as\n");
    EXPECT_EQ(events, (std::vector<Event>{{std::nullopt, "Viewed", ""}}));
}

TEST_F(KXMusicSettingsPopoverViewControllerTest, AdvancedSettingsClosesTheMenuAndOpensTheSheetOnTheParentWindow) {
    logIn();
    // Follows the menu's lifetime without prolonging it. The inner block drops the test's own
    // reference and popover.reset() the pop-over's, so a menu still alive after both would be held
    // by the sheet.
    std::weak_ptr<KXMusicSettingsPopoverViewController> weak;
    {
        auto menu = openMenu();
        weak = menu;
        press(menu->advancedSettingsButton());
    }
    EXPECT_FALSE(popover->isAttached());
    EXPECT_EQ(events.back(), (Event{std::string("Advanced Settings"), "Tapped", "u-1"}));
    // "Viewed" from the opening plus this one tap.
    EXPECT_EQ(events.size(), 2u);
    auto sheet = KXMusicSettingsWindowController::settingsWindowControllerInWindow(parent.get());
    ASSERT_TRUE(sheet);
    // The sheet works on the very settings object the menu was given.
    EXPECT_EQ(sheet->context().settings, settings);
    EXPECT_EQ(sheet->urlButton().title(), "Force manual IP address for 2");
    popover.reset();
    EXPECT_TRUE(weak.expired()) << "the sheet does not hold the menu";
}

TEST_F(KXMusicSettingsPopoverViewControllerTest, LogOutClosesTheMenuBeforeTheLoginListenersHearIt) {
    logIn();
    auto menu = openMenu();
    LogoutListener listener;
    listener.popover = popover.get();
    login->registerListener(&listener);
    press(menu->logoutButton());
    // The listener lives on this test's stack, so it must be off the manager's list before the
    // test returns.
    login->unregisterListener(&listener);
    // One entry that is false: the log-out was told once, and the pop-over was already detached by
    // then.
    EXPECT_EQ(listener.attachedAtLogout, std::vector<bool>{false});
    EXPECT_FALSE(login->isLoggedIn());
    EXPECT_EQ(login->currentTracker(), std::nullopt) << "reset: the tracker goes with the login";
    EXPECT_EQ(login->userInfo().name, "");
    // The event still names "u-1" although the login is gone by now, so the user id has to be
    // taken before the reset.
    EXPECT_EQ(events.back(), (Event{std::string("Log Out"), "Tapped", "u-1"}));
    EXPECT_EQ(KXMusicSettingsWindowController::settingsWindowControllerInWindow(parent.get()), nullptr);
}

}  // namespace
