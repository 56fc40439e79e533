// The error panel with the headless back end: what each error shows, the
// slide in and out, the overlay that swallows clicks, the completion notice.

#include "desktop/Music/Sources/UI/Screens/KXMusicErrorPanel.h"

#include <gtest/gtest.h>

#include "common/ClientCommon/Music/Engine/ServiceResultText.h"
#include "desktop/Music/Sources/UI/Views/KXBlockingOverlayView.h"
#include "desktop/Music/Sources/UI/Views/KXMusicTransferCompleteNotice.h"
#include "desktop/Utils/Views/KXColoredView.h"
#include "desktop/Utils/Views/KXTextFieldWithLink.h"
#include "platform/headless/HeadlessColorView.h"
#include "platform/headless/HeadlessPageSwitcher.h"
#include "tests/desktop/Utils/HeadlessFixture.h"

namespace {

using platform::ui::PageTransition;
using platform::ui::headless::HeadlessColorView;
using platform::ui::headless::HeadlessPageSwitcher;

// Drives KXMusicErrorPanel through showError and reads the outcome back from its labels, its
// overlay and the headless page switcher that does the sliding. Every test gets a fresh panel, 600
// wide, already joined to a completion notice. Titles, overlay and the switcher's page can be
// checked right after a call, but an animated hide gives up the slider's room later, so those
// tests must run the main event loop.
class KXMusicErrorPanelTest : public widgetstest::HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        panel = KXMusicErrorPanel::create(600);
        // The notice needs a callback; this one takes any arguments and does nothing.
        notice = KXMusicTransferCompleteNotice::create([](auto&&...) {});
        panel->setCompletionNotice(notice);
    }
    // Lets go of the panel and the notice before the base fixture is torn down, the reverse of
    // SetUp.
    void TearDown() override {
        panel.reset();
        notice.reset();
        HeadlessTest::TearDown();
    }
    // A cast to a reference throws if the slider's view is not the headless one, so a wrong back
    // end fails the test instead of giving a null pointer.
    HeadlessPageSwitcher& switcher() { return dynamic_cast<HeadlessPageSwitcher&>(panel->slider()->view()); }
    // Takes the activity indicator's visibility as the answer and checks that its animation, its
    // label and the help label agree with it. A mismatch is reported, but the value is still
    // returned.
    bool extraInfoShown() {
        const bool shown = !panel->errorPanelActivityIndicator()->isHidden();
        EXPECT_EQ(panel->errorPanelActivityIndicator()->view().isAnimating(), shown);
        EXPECT_EQ(!panel->errorPanelActivityLabel()->isHidden(), shown);
        EXPECT_EQ(!panel->errorPanelHelpLabel()->isHidden(), shown);
        return shown;
    }
    bool overlaySwallowsClick() { return dynamic_cast<HeadlessColorView&>(*panel->overlayView()->colorView()).click(); }

    std::shared_ptr<KXMusicErrorPanel> panel;
    std::shared_ptr<KXMusicTransferCompleteNotice> notice;
};

}  // namespace

TEST_F(KXMusicErrorPanelTest, HiddenAtFirstWithItsFixedTexts) {
    EXPECT_FALSE(panel->isPanelShown());
    EXPECT_TRUE(panel->slider()->isHidden());
    EXPECT_TRUE(panel->overlayView()->isHidden());
    // While the overlay is hidden, a click on its colour view must not be taken.
    EXPECT_FALSE(overlaySwallowsClick());
    EXPECT_FALSE(extraInfoShown());
    EXPECT_EQ(panel->errorPanelActivityLabel()->stringValue(), "Searching...");
    EXPECT_EQ(panel->errorPanelHelpLabel()->stringValue(), "Get Help");
    ASSERT_TRUE(panel->errorPanelHelpLabel()->linkURL());
    EXPECT_NE(panel->errorPanelHelpLabel()->linkURL()->find("/articles/en_US/Help_article/2249"), std::string::npos);
}

// An empty name falls back to "watch". The name "%s%n 100%" must come out unchanged inside the
// title, which shows that it is inserted as text and not read as a format.
TEST_F(KXMusicErrorPanelTest, TitlesFillTheDeviceNameWithoutPrintf) {
    EXPECT_EQ(KXMusicErrorPanel::deviceName(""), "watch");
    EXPECT_EQ(KXMusicErrorPanel::deviceName("Korvex 2"), "Korvex 2");
    EXPECT_EQ(KXMusicErrorPanel::titleFor(KXMusicErrorNone, "watch"), "");
    EXPECT_EQ(KXMusicErrorPanel::titleFor(KXMusicErrorDeviceDisconnected, "Korvex 2"),
              "Could not sync because your Korvex 2 has disconnected.");
    EXPECT_EQ(KXMusicErrorPanel::titleFor(KXMusicErrorTransferInterrupted, "%s%n 100%"),
              "Transfer interrupted because your %s%n 100% disconnected.");
    EXPECT_EQ(KXMusicErrorPanel::titleFor(KXMusicErrorStorageFull, "watch"),
              "Device storage is full, can't transfer any more playlists right now.");
}

TEST_F(KXMusicErrorPanelTest, ConnectionErrorSlidesInWithOverlayAndExtraInfo) {
    // Puts the notice up first, so that the check below proves showError took it down.
    notice->showNotificationPanel(1.0, std::nullopt);
    panel->showError(KXMusicErrorDeviceDisconnected, "watch", true);
    EXPECT_FALSE(notice->isShown());
    EXPECT_TRUE(panel->isPanelShown());
    EXPECT_FALSE(panel->slider()->isHidden());
    EXPECT_EQ(switcher().visiblePage(), "panel");
    EXPECT_EQ(switcher().lastTransition(), PageTransition::SlideDown);
    EXPECT_EQ(switcher().transitionDuration(), KXMusicErrorPanel::kShowDuration);
    EXPECT_EQ(panel->errorPanelTitleLabel()->stringValue(), "Could not sync because your watch has disconnected.");
    EXPECT_TRUE(extraInfoShown());
    EXPECT_FALSE(panel->overlayView()->isHidden());
    EXPECT_TRUE(overlaySwallowsClick());
    EXPECT_FALSE(panel->overlayView()->isHidden()) << "a click does not take the overlay away";
}

TEST_F(KXMusicErrorPanelTest, SwitchingConnectionErrorsChangesTheTitleWithoutSlidingAgain) {
    panel->showError(KXMusicErrorDeviceDisconnected, "Korvex 2", false);
    EXPECT_EQ(switcher().lastTransition(), PageTransition::None);
    panel->showError(KXMusicErrorTransferInterrupted, "Korvex 2", true);
    // The first call showed the panel without animation and left None as the last transition. The
    // second asks for animation, so a new slide would have left SlideDown here.
    EXPECT_EQ(switcher().lastTransition(), PageTransition::None);
    EXPECT_EQ(panel->errorPanelTitleLabel()->stringValue(), "Transfer interrupted because your Korvex 2 disconnected.");
    EXPECT_TRUE(extraInfoShown());
}

// A transfer interrupted by a failed sync names the failure's cause in the
// words the tools use (Music::failureCauseText).
TEST_F(KXMusicErrorPanelTest, AnInterruptedTransferNamesItsCause) {
    struct Case {
        WebDav::Error error;
        const char* title;
    };
    // The cause goes between the plain title and its full stop, after a colon. A server error
    // names its status and request, as in "answered 500 to a listing", and an error without a
    // cause falls back to general words.
    const Case cases[] = {
        {WebDav::Error::connection(WebDav::Error::Cause::CONNECTION_LOST),
         "Transfer interrupted because your watch disconnected: the connection to the watch was lost."},
        {WebDav::Error::connection(WebDav::Error::Cause::KEY_REFUSED),
         "Transfer interrupted because your watch disconnected: the watch refused the key."},
        {WebDav::Error::serverError(500, WebDav::Error::Request::LISTING),
         "Transfer interrupted because your watch disconnected: the watch answered 500 to a listing."},
        {WebDav::Error(WebDav::Error::CONNECTION_ERROR),
         "Transfer interrupted because your watch disconnected: the watch or the web service cannot be reached."},
    };
    for (const auto& c : cases) {
        const Music::ServiceResult result(c.error);
        panel->showError(KXMusicErrorTransferInterrupted, "watch", false, Music::failureCauseText(result));
        EXPECT_EQ(panel->errorPanelTitleLabel()->stringValue(), c.title);
    }
    // Without a cause the plain title returns, so nothing of the last case's cause may linger.
    panel->showError(KXMusicErrorTransferInterrupted, "watch", false);
    EXPECT_EQ(panel->errorPanelTitleLabel()->stringValue(), "Transfer interrupted because your watch disconnected.");
}

TEST_F(KXMusicErrorPanelTest, StorageFullLeavesTheScreenUsable) {
    // Starts from a connection error, so the overlay and the extra information are up and storage
    // full has to take them away.
    panel->showError(KXMusicErrorTransferInterrupted, "watch", false);
    panel->showError(KXMusicErrorStorageFull, "watch", true);
    EXPECT_TRUE(panel->isPanelShown());
    EXPECT_EQ(panel->errorPanelTitleLabel()->stringValue(),
              "Device storage is full, can't transfer any more playlists right now.");
    EXPECT_FALSE(extraInfoShown());
    EXPECT_TRUE(panel->overlayView()->isHidden());
    EXPECT_FALSE(overlaySwallowsClick());
}

TEST_F(KXMusicErrorPanelTest, NoErrorSlidesOutThenGivesUpItsRoom) {
    panel->showError(KXMusicErrorDeviceDisconnected, "watch", false);
    panel->showError(KXMusicErrorNone, "watch", true);
    // The panel counts as hidden and the overlay goes at once, while the slider is hidden only
    // when the event loop has run. The ten seconds below are a limit, not a fixed wait.
    EXPECT_FALSE(panel->isPanelShown());
    EXPECT_TRUE(panel->overlayView()->isHidden());
    EXPECT_EQ(switcher().visiblePage(), "none");
    EXPECT_EQ(switcher().lastTransition(), PageTransition::SlideUp);
    EXPECT_EQ(switcher().transitionDuration(), KXMusicErrorPanel::kHideDuration);
    EXPECT_TRUE(
        platform::EventLoop::main().runUntil([&] { return panel->slider()->isHidden(); }, std::chrono::seconds(10)));
}

TEST_F(KXMusicErrorPanelTest, ShownAgainBeforeTheSlideOutEndsStaysShown) {
    panel->showError(KXMusicErrorDeviceDisconnected, "watch", false);
    panel->showError(KXMusicErrorNone, "watch", true);
    panel->showError(KXMusicErrorStorageFull, "watch", true);
    // Runs for three times the slide-out, well past the moment when the earlier hide would have
    // taken effect. That hide must not touch the panel shown since.
    platform::EventLoop::main().runFor(KXMusicErrorPanel::kHideDuration * 3);
    EXPECT_FALSE(panel->slider()->isHidden());
    EXPECT_EQ(switcher().visiblePage(), "panel");
}

TEST_F(KXMusicErrorPanelTest, HidingAtOnceAndHidingAHiddenPanel) {
    panel->showError(KXMusicErrorStorageFull, "watch", false);
    panel->hideConnectionErrorPanelAnimated(false);
    EXPECT_TRUE(panel->slider()->isHidden());
    EXPECT_EQ(switcher().lastTransition(), PageTransition::None);
    // Brings the overlay back by hand over a hidden panel. Hiding again must still clear it, yet
    // start no slide although animation is asked for.
    panel->overlayView()->setHidden(false);
    panel->hideConnectionErrorPanelAnimated(true);
    EXPECT_TRUE(panel->overlayView()->isHidden());
    EXPECT_EQ(switcher().lastTransition(), PageTransition::None);
}

TEST_F(KXMusicErrorPanelTest, ThePanelGoingAwayDuringTheSlideOutLeavesNothingBehind) {
    panel->showError(KXMusicErrorDeviceDisconnected, "watch", false);
    panel->showError(KXMusicErrorNone, "watch", true);
    // Weak pointers watch without owning, so after the reset they tell whether the pending hide or
    // anything else still holds the panel or its slider.
    std::weak_ptr<KXMusicErrorPanel> gone = panel;
    std::weak_ptr<KXHostedView<platform::ui::PageSwitcher>> slider = panel->slider();
    panel.reset();
    EXPECT_TRUE(gone.expired()) << "the pending hide holds the panel";
    EXPECT_TRUE(slider.expired()) << "the panel's views outlive it";
    bool laterWorkRan = false;
    // Due at twice the slide-out's length, so once it has run, the time of the pending hide has
    // passed with the panel already gone.
    platform::EventLoop::main().postDelayed(KXMusicErrorPanel::kHideDuration * 2, [&] { laterWorkRan = true; });
    EXPECT_TRUE(platform::EventLoop::main().runUntil([&] { return laterWorkRan; }, std::chrono::seconds(10)));
    EXPECT_TRUE(gone.expired());
}
