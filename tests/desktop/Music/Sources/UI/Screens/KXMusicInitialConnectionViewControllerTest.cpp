// The connecting page on a music context whose watch cannot connect (a
// device without a tracker): listeners, automatic connection and help timer
// only while open; the first attempt after its delay, never at once, then the
// retries; a new device restarting the attempt; the help button after its
// timer and the troubleshooting pages behind it; the settings menu through
// its maker, at most one at a time; the usage events. Short timings stand in
// for the product's 1, 10 and 30 seconds.

#include "desktop/Music/Sources/UI/Screens/KXMusicInitialConnectionViewController.h"

#include <gtest/gtest.h>

#include "desktop/Music/Sources/UI/Analytics/KXMusicAnalytics.h"
#include "desktop/Music/Sources/UI/Screens/KXMusicTroubleshootingFirstScreenViewController.h"
#include "desktop/Music/Sources/UI/Views/KXPlaylistInfoPopoverViewController.h"
#include "tests/desktop/Music/Sources/MusicPagesTestSupport.h"

namespace {

using CS = Music::ConnectionStatus;
using musicpages::runUntil;

// Counts the device manager's connection attempts.
class Attempts : public KXMusicDeviceManagerListener {
public:
    // Only the step into CONNECTING counts, so an attempt adds one however it ends, and the drop
    // back to disconnected adds nothing.
    void musicDeviceManagerDidChangeConnectionStatus(KXMusicDeviceManager&, CS, CS to) override {
        if (to.state_ == CS::STATE_CONNECTING) ++count;
    }
    int count = 0;
};

// A pop-over that stays attached while its view is out of sight (no window here).
KXMusicPopoverSettings applicationDefined() {
    KXMusicPopoverSettings settings;
    settings.behaviour = KXMusicPopoverBehaviourApplicationDefined;
    return settings;
}

// The page is not made in the set-up, because each test picks its own timings through make() and
// decides when to open it.
class KXMusicInitialConnectionViewControllerTest : public musicpages::HeadlessPagesTest {
protected:
    void SetUp() override {
        HeadlessPagesTest::SetUp();
        context = musicpages::makeContext();
        ASSERT_TRUE(context->deviceManager().rebindWithSessionParams({}));
        context->deviceManager().registerListener(&attempts);
        // The sink is static and captures this fixture, so TearDown has to clear it before the
        // fixture goes.
        KXMusicAnalytics::setSink([this](const KXMusicAnalyticsEvent& event) { events.push_back(event); });
    }
    // The order matters. The sink and the menu maker are static and would outlive the test, and
    // the maker holds references to locals of a test body that has already returned. The page goes
    // while its context is still there, and the listener, a member of this fixture, leaves the
    // device manager before the context is released.
    void TearDown() override {
        KXMusicAnalytics::setSink(nullptr);
        KXMusicInitialConnectionViewController::setSettingsMenuMaker(nullptr);
        page.reset();
        context->deviceManager().unregisterListener(&attempts);
        context.reset();
        HeadlessPagesTest::TearDown();
    }
    // The timing holds, in seconds, the delay before the first attempt, the time between retries
    // and the wait for the help button. A test gives 600 to whatever must not fire while it runs.
    // The page comes back still closed.
    void make(KXMusicInitialConnectionViewController::Timing timing) {
        page = KXMusicInitialConnectionViewController::newInstanceWithContext(context, timing);
    }

    std::shared_ptr<KXMusicContext> context;
    std::shared_ptr<KXMusicInitialConnectionViewController> page;
    Attempts attempts;
    std::vector<KXMusicAnalyticsEvent> events;
};

TEST_F(KXMusicInitialConnectionViewControllerTest, FirstAttemptAfterItsDelayThenRetriesWhileOpenOnly) {
    make({0.3, 0.05, 600});
    auto& manager = context->deviceManager();
    EXPECT_FALSE(manager.hasListener(page.get()));
    page->open();
    EXPECT_TRUE(manager.hasListener(page.get()));
    // The controller exists as soon as the page is open, though it starts only after the delay.
    ASSERT_TRUE(page->autoConnectionController());
    EXPECT_DOUBLE_EQ(page->autoConnectionController()->retryTimeout(), 0.05);
    EXPECT_FALSE(page->autoConnectionController()->isStarted()) << "not at once";
    EXPECT_EQ(attempts.count, 0);
    EXPECT_TRUE(page->isHelpTimerRunning());
    EXPECT_TRUE(page->progressIndicator().view().isAnimating());

    // One attempt could come from the delay alone. A count of three needs the first attempt and
    // two retries.
    ASSERT_TRUE(runUntil([&] { return attempts.count >= 3; })) << "the first attempt, then the retries";
    EXPECT_TRUE(page->autoConnectionController()->isStarted());

    // Closing drops the controller altogether instead of only stopping it, so no retry can follow.
    page->close();
    EXPECT_FALSE(manager.hasListener(page.get()));
    EXPECT_EQ(page->autoConnectionController(), nullptr);
    EXPECT_FALSE(page->isHelpTimerRunning());
}

TEST_F(KXMusicInitialConnectionViewControllerTest, ANewDeviceRestartsTheAttemptAtOnce) {
    make({0.01, 600, 600});
    page->open();
    ASSERT_TRUE(runUntil([&] { return attempts.count >= 1; }));
    // The first attempt has to fail before the count is taken, so that the next rise can only come
    // from the new device.
    ASSERT_TRUE(runUntil([&] { return context->deviceManager().connectionStatus().state_ == CS::STATE_DISCONNECTED; }));
    const int before = attempts.count;
    // Binding again with the same empty parameters is enough to count as a new device. If the
    // count was 1, a second attempt must come although the retry is 600 seconds away.
    ASSERT_TRUE(context->deviceManager().rebindWithSessionParams({}));
    ASSERT_TRUE(runUntil([&] { return attempts.count > before; })) << "no waiting for the 600-second retry";
    EXPECT_TRUE(page->autoConnectionController()->isStarted());
}

// Both connection times are 600 seconds, so the help timer is the only one that fires here.
TEST_F(KXMusicInitialConnectionViewControllerTest, HelpButtonAfterItsTimerOpensTheTroubleshootingPages) {
    make({600, 600, 0.05});
    page->open();
    EXPECT_TRUE(page->helpButton().isHidden());
    ASSERT_TRUE(runUntil([&] { return !page->helpButton().isHidden(); }));
    // The timer fires once and does not run on after showing the button.
    EXPECT_FALSE(page->isHelpTimerRunning());

    ASSERT_TRUE(page->helpButton().sendAction());
    auto& container = *page->pageController();
    EXPECT_EQ(container.view()->superview(), page->view().get());
    EXPECT_EQ(container.view()->frame(), (platform::ui::Rect{0, 50, 780, 420})) << "below the header";
    EXPECT_EQ(page->activityLabel().stringValue(), "Still trying to connect\u2026");
    // The container pages through identifiers, and the page translates between these and the view
    // controllers in both directions.
    EXPECT_EQ(container.arrangedObjects(),
              (std::vector<std::string>{"firstScreen", "secondScreen", "thirdScreen", "fourthScreen"}));
    EXPECT_EQ(container.selectedViewController(), page->troubleshootingFirstScreen());
    EXPECT_TRUE(container.previousButton().isHidden());
    EXPECT_FALSE(container.nextButton().isHidden());
    // From the first of four pages, three steps reach the last, where the next button hides.
    for (int i = 0; i < 3; ++i) container.nextButton().sendAction();
    EXPECT_TRUE(container.nextButton().isHidden());
    EXPECT_EQ(page->pageControllerIdentifierForObject(container, *container.selectedViewController()), "fourthScreen");
    // The page itself is none of the troubleshooting screens, so it has no identifier, and an
    // unknown identifier likewise gives no controller.
    EXPECT_EQ(page->pageControllerIdentifierForObject(container, *page), std::nullopt);
    EXPECT_EQ(page->pageControllerViewControllerForIdentifier(container, "fifthScreen"), nullptr);
    // A missing link and an empty one fail alike here.
    EXPECT_FALSE(page->troubleshootingFirstScreen()->helpLabel().linkURL().value_or("").empty());
}

TEST_F(KXMusicInitialConnectionViewControllerTest, SettingsMenuOneAtATimeAndGoneWithThePage) {
    int made = 0;
    KXMusicInitialConnectionViewController::setSettingsMenuMaker(
        [&](const std::shared_ptr<KXMusicContext>& given, const std::shared_ptr<platform::ui::Window>&) {
            EXPECT_EQ(given, context);
            ++made;
            return KXMusicInitialConnectionViewController::SettingsMenu{
                std::make_shared<KXPlaylistInfoPopoverViewController>(), applicationDefined()};
        });
    make({600, 600, 600});
    page->open();
    ASSERT_TRUE(page->settingsButton().sendAction());
    ASSERT_TRUE(page->settingsMenuPopover());
    EXPECT_TRUE(page->settingsMenuPopover()->isAttached());
    page->settingsButton().sendAction();
    EXPECT_EQ(made, 1) << "a second click while it is shown does nothing";
    // A weak pointer, since a strong one would keep the pop-over alive and hide whether close()
    // released it.
    std::weak_ptr<KXMusicPopover> popover = page->settingsMenuPopover();
    page->close();
    EXPECT_EQ(page->settingsMenuPopover(), nullptr);
    EXPECT_TRUE(popover.expired());

    page->onBackButtonClicked();
    // The settings button was clicked twice but is listed once, so the ignored click reports
    // nothing. The back button still reports on a closed page.
    const std::vector<KXMusicAnalyticsEvent> expected = {{"Media Management Connecting", "Settings", "Tapped", ""},
                                                         {"Media Management Connecting", "Back Button", "Tapped", ""}};
    EXPECT_EQ(events, expected);
}

TEST_F(KXMusicInitialConnectionViewControllerTest, ReleasingAnOpenPageClosesIt) {
    make({600, 600, 600});
    page->open();
    // Kept only as an address to look up in the listener list. It must not be dereferenced after
    // the reset, which destroys the page.
    KXMusicInitialConnectionViewController* raw = page.get();
    page.reset();
    EXPECT_FALSE(context->deviceManager().hasListener(raw));
}

}  // namespace
