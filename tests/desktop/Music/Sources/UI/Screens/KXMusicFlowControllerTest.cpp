// The music flow's mechanics on a music context with the headless back end:
// the page rule, the switches from the connecting page through the first-run
// page to the main page with their pending refreshes, switches from a page
// that was left, the back button, the owner's own stop and the log-out with
// the settings sheet open. The watch's connection is the device manager's
// stored status, set as its bridge would set it.

#include "desktop/Music/Sources/UI/Screens/KXMusicFlowController.h"

#include <gtest/gtest.h>

#include "desktop/Music/Sources/UI/Analytics/KXMusicAnalytics.h"
#include "desktop/Music/Sources/UI/Screens/KXMusicInitialConnectionViewController.h"
#include "desktop/Music/Sources/UI/Screens/KXMusicSettingsWindowController.h"
#include "desktop/Music/Sources/UI/Screens/KXMusicViewController.h"
#include "platform/headless/HeadlessButton.h"
#include "platform/headless/HeadlessColorView.h"
#include "tests/desktop/Music/Sources/Login/LoginFixtures.h"
#include "tests/desktop/Music/Sources/MusicPagesTestSupport.h"

namespace {

using CS = Music::ConnectionStatus;
using platform::ui::headless::HeadlessButton;
using platform::ui::headless::HeadlessColorView;

// The owner: what it was told, in one log with the usage events.
class Owner : public KXMusicFlowControllerDelegate {
public:
    explicit Owner(std::vector<std::string>& log) : log_(log) {}
    void musicFlowControllerDidFinishWithResult(KXMusicFlowController&, KXMusicFlowResult result) override {
        // The result goes into the same log as the usage events, so a test can compare the order
        // of the two. It is written as its number: ending the flow with the back button gives
        // "result 0".
        log_.push_back("result " + std::to_string(result));
        results.push_back(result);
        // Runs last, after both records are made, because the callback may drop the flow; the flow
        // reference must not be used after this call.
        if (onResult) onResult();
    }
    std::string backButtonTitleForMusicFlowController(KXMusicFlowController&) override { return "Menu"; }

    std::vector<KXMusicFlowResult> results;
    std::function<void()> onResult;

private:
    std::vector<std::string>& log_;
};

class KXMusicFlowControllerTest : public musicpages::HeadlessPagesTest {
protected:
    void SetUp() override {
        HeadlessPagesTest::SetUp();
        context = musicpages::makeContext();
        // With the first run marked as not shown, a connection leads to the first-run page. A test
        // that wants the main page directly sets this to true before starting its flow.
        context->settings().setIsOnboardingFlowShown(false);
        // The sink captures the fixture, so TearDown has to clear it. The three parts are joined
        // with bars, so an event without an element shows two bars in a row, as in "Media
        // Management Connecting||Viewed".
        KXMusicAnalytics::setSink([this](const KXMusicAnalyticsEvent& event) {
            log.push_back(event.view + "|" + event.element + "|" + event.action);
        });
        flow = KXMusicFlowController::newInstanceWithContext(context);
    }
    // The flow goes first, while its context and the sink still exist, and the context is dropped
    // only after its pending writes are done. A test may already have dropped the flow, in which
    // case the first reset does nothing.
    void TearDown() override {
        flow.reset();
        KXMusicAnalytics::setSink(nullptr);
        context->waitForPendingWrites();
        context.reset();
        HeadlessPagesTest::TearDown();
    }
    // Replaces the whole stored status, with all but the state left at its default. The tests read
    // the current page straight after this call without turning the event loop, so they rely on
    // the switch happening inside it.
    void setConnected(bool connected) {
        CS status;
        status.state_ = connected ? CS::STATE_CONNECTED : CS::STATE_DISCONNECTED;
        context->deviceManager().setConnectionStatus(status);
    }
    template <class Page>
    std::shared_ptr<Page> current() const {
        // Null both when no page is shown and when the shown page is of another type, so a
        // non-null result also proves which page it is. The flow itself must exist.
        return std::dynamic_pointer_cast<Page>(flow->currentPage());
    }
    KXMusicRefreshType mainRefresh() const {
        const auto main = current<KXMusicFlowPageMain>();
        // Without a main page this gives 99 rather than following a null pointer, so the caller's
        // comparison reports the failure.
        return main ? main->mainController()->pendingRefreshType() : static_cast<KXMusicRefreshType>(99);
    }
    // The flow's view holds exactly the current page's view, over all of it;
    // every page at one size until the window says otherwise.
    void expectShowsCurrentPage(platform::ui::Rect frame = {0, 0, 780, 640}) const {
        const auto& holder = dynamic_cast<HeadlessColorView&>(*flow->view());
        // A failed assertion here leaves only this helper, not the calling test; it keeps the
        // front() calls below from reading an empty list.
        ASSERT_EQ(holder.subviewCount(), 1u);
        const auto pageView = flow->currentPage()->view();
        EXPECT_EQ(holder.subviews().front().view, pageView->platformView());
        EXPECT_EQ(holder.subviews().front().frame, frame);
        EXPECT_EQ(pageView->frame(), frame);
    }
    static void pressBack(KXMusicPageController& page) {
        const auto button = page.backButton();
        ASSERT_TRUE(button);
        // "Menu" is what the Owner answers, so this also checks that the title reached the button
        // from the flow's delegate.
        EXPECT_EQ(button->title(), "Menu");
        ASSERT_TRUE(std::dynamic_pointer_cast<HeadlessButton>(button->platformButton())->press());
    }

    std::shared_ptr<KXMusicContext> context;
    std::shared_ptr<KXMusicFlowController> flow;
    std::vector<std::string> log;
    // Must stay declared after the log, since it is constructed with a reference to it.
    Owner owner{log};
};

TEST_F(KXMusicFlowControllerTest, DisconnectedStartShowsConnectingThenFirstRunThenMain) {
    flow->startWithDelegate(&owner);
    const auto connecting = current<KXMusicFlowPageInitialConnection>();
    ASSERT_TRUE(connecting);
    expectShowsCurrentPage();
    // Held beyond the switch, so that the closing of a controller whose page has been left can
    // still be checked.
    const auto connectingController = connecting->connectionController();
    EXPECT_TRUE(connectingController->isOpen());
    // The page itself is the registered listener, not its controller; the connection reported
    // further down reaches the flow through it.
    EXPECT_TRUE(context->deviceManager().hasListener(connecting.get()));
    EXPECT_EQ(log, (std::vector<std::string>{"Media Management Connecting||Viewed"}));
    // The window shows the flow larger: the page follows.
    auto& backend = dynamic_cast<platform::ui::headless::HeadlessBackend&>(platform::ui::Backend::current());
    backend.setVisibleRectOfView(*flow->view(), platform::ui::Rect{0, 0, 900, 640});
    backend.changeGeometryOfView(*flow->view());
    // The new size is waited for on the event loop instead of being read at once.
    ASSERT_TRUE(musicpages::runUntil([&] { return connecting->view()->frame().width == 900; }));
    expectShowsCurrentPage({0, 0, 900, 640});
    // Takes the larger visible area away again, so the following pages are expected at the default
    // 780 by 640.
    backend.setVisibleRectOfView(*flow->view(), std::nullopt);

    setConnected(true);  // the first connection on a machine that never showed the first run
    const auto firstRun = current<KXMusicFlowPageOnboarding>();
    ASSERT_TRUE(firstRun);
    expectShowsCurrentPage();
    // Leaving a page has to undo all its ties: controller closed, delegate cleared, listener
    // removed. Otherwise a later status change would still reach a page that is no longer shown.
    EXPECT_FALSE(connectingController->isOpen());
    EXPECT_EQ(connecting->delegate(), nullptr);
    EXPECT_FALSE(context->deviceManager().hasListener(connecting.get()));
    const auto firstRunController = firstRun->onboardingController();
    EXPECT_EQ(firstRunController->delegate(), firstRun.get());

    // The person skips before the scan began.
    ASSERT_TRUE(std::dynamic_pointer_cast<HeadlessButton>(firstRunController->skipButton().platformButton())->press());
    // The press has passed from the controller to the page as its delegate and on to the flow by
    // the time it returns, so the main page is already current.
    ASSERT_TRUE(current<KXMusicFlowPageMain>());
    EXPECT_EQ(mainRefresh(), KXMusicRefreshTypeLocal);
    expectShowsCurrentPage();
    EXPECT_TRUE(context->settings().isOnboardingFlowShown());
    EXPECT_EQ(firstRunController->delegate(), nullptr);
    EXPECT_FALSE(firstRunController->isOpen());
    EXPECT_EQ(log.back(), "Playlist List View|Playlist List Container|Viewed");
    // Switching between pages is not an end of the flow, so the owner has heard nothing.
    EXPECT_TRUE(owner.results.empty());
}

// The page rule at the start and after a connection, and the first run's three endings.
TEST_F(KXMusicFlowControllerTest, PendingRefreshOfEachWayToTheMainPage) {
    struct Case {
        bool connected, firstRunShown;
        std::optional<KXMusicOnboardingResult> firstRun;  // how the first run ends, when shown
        KXMusicRefreshType expected;
    };
    const Case cases[] = {
        {true, true, std::nullopt, KXMusicRefreshTypeFull},    // straight to the main page at the start
        {false, true, std::nullopt, KXMusicRefreshTypeLocal},  // after the connecting page
        {true, false, KXMusicOnboardingResultFinished, KXMusicRefreshTypeNone},
        {true, false, KXMusicOnboardingResultSkippedBeforeScan, KXMusicRefreshTypeLocal},
        {true, false, KXMusicOnboardingResultSkippedDuringScan, KXMusicRefreshTypeNone},
    };
    for (const auto& c : cases) {
        // Names the failing row by its two flags and the first-run result; the second row, for
        // example, starts with "01".
        SCOPED_TRACE(std::to_string(c.connected) + std::to_string(c.firstRunShown) +
                     std::to_string(c.firstRun.value_or(KXMusicOnboardingResult(-1))));
        // The context is shared by all rows, and each row leaves it connected and with the first
        // run marked as shown. Both values are therefore set again before the start, which chooses
        // the first page from them.
        context->settings().setIsOnboardingFlowShown(c.firstRunShown);
        setConnected(c.connected);
        flow = KXMusicFlowController::newInstanceWithContext(context);
        flow->startWithDelegate(&owner);
        if (!c.connected) {
            ASSERT_TRUE(current<KXMusicFlowPageInitialConnection>());
            setConnected(true);
        }
        if (c.firstRun) {
            const auto page = current<KXMusicFlowPageOnboarding>();
            ASSERT_TRUE(page);
            // Reports the ending directly, in the controller's place, so no scan has to run. The
            // page's own controller must be passed, because a report from another one is ignored.
            page->musicOnboardingFlowDidFinishWithResult(*page->onboardingController(), *c.firstRun);
            EXPECT_TRUE(context->settings().isOnboardingFlowShown());
        }
        EXPECT_EQ(mainRefresh(), c.expected);
        flow->stop();
        EXPECT_EQ(flow->currentPage(), nullptr);
    }
    EXPECT_TRUE(owner.results.empty()) << "the owner's own stop tells nobody";
}

TEST_F(KXMusicFlowControllerTest, OnlyTheCurrentPageSwitchesAndOnlyToAnotherPage) {
    flow->startWithDelegate(&owner);
    const auto connecting = current<KXMusicFlowPageInitialConnection>();
    ASSERT_TRUE(connecting);
    EXPECT_EQ(flow->backButtonActionForPage(*connecting)->title(), "Menu");
    // Neither a null target nor the page already shown counts as a switch; the current page stays
    // as it was.
    flow->switchFromPageToPage(*connecting, nullptr);
    flow->switchFromPageToPage(*connecting, connecting);
    EXPECT_EQ(flow->currentPage(), connecting);

    setConnected(true);
    // Kept as a pointer so that the later checks prove the same page object is still shown, not
    // just another page of the same type.
    const auto firstRun = flow->currentPage();
    ASSERT_TRUE(current<KXMusicFlowPageOnboarding>());
    // A second report reaching the page that was left, and a switch asked from it.
    connecting->musicDeviceManagerDidChangeConnectionStatus(context->deviceManager(), {}, {});
    flow->switchFromPageToPage(*connecting, KXMusicFlowPageMain::pageWithContext(context, KXMusicRefreshTypeFull));
    EXPECT_EQ(flow->currentPage(), firstRun);
    // A page that was left gets no back action, whereas the same call returned one while it was
    // current.
    EXPECT_EQ(flow->backButtonActionForPage(*connecting), nullptr);
    // A first-run report from another controller.
    auto stranger = KXMusicOnboardingViewController::newInstanceWithContext(context);
    // The page compares the sender with its own controller. A stranger's "finished" must neither
    // switch the page nor mark the first run as shown.
    current<KXMusicFlowPageOnboarding>()->musicOnboardingFlowDidFinishWithResult(*stranger,
                                                                                 KXMusicOnboardingResultFinished);
    EXPECT_EQ(flow->currentPage(), firstRun);
    EXPECT_FALSE(context->settings().isOnboardingFlowShown());
    expectShowsCurrentPage();
}

// The back button ends the flow before the page's own handling (its event),
// and the owner may drop the flow inside the call.
TEST_F(KXMusicFlowControllerTest, BackButtonOnTheConnectingPageEndsTheFlowFirst) {
    flow->startWithDelegate(&owner);
    // This reference keeps the controller alive through the press, during which the owner drops
    // the flow and with it the page.
    const auto page = current<KXMusicFlowPageInitialConnection>()->connectionController();
    std::weak_ptr<KXMusicFlowController> weak = flow;
    owner.onResult = [this] { flow.reset(); };
    log.clear();
    pressBack(*page);
    // Expiry shows that nothing else still holds the flow once the owner has let go of it.
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(log, (std::vector<std::string>{"result 0", "Media Management Connecting|Back Button|Tapped"}));
    EXPECT_FALSE(page->isOpen());
    // Runs whatever is still queued, to show that no second result follows.
    platform::EventLoop::main().drain();
    EXPECT_EQ(owner.results.size(), 1u);
}

TEST_F(KXMusicFlowControllerTest, TheOwnersOwnStopIsToldNothingAndEndsTheListening) {
    // Signed in first, so that the log-out after the stop is a real one that a running flow would
    // have reported.
    ASSERT_TRUE(context->loginManager().logInWithCredentials(Site::OAuth("a", "r"), logintest::musicTracker(),
                                                             Site::UserInfo("Ann", "u-1")));
    flow->startWithDelegate(&owner);
    const auto page = flow->currentPage();
    ASSERT_TRUE(page);
    flow->stop();
    EXPECT_FALSE(flow->isRunning());
    EXPECT_EQ(flow->currentPage(), nullptr);
    EXPECT_EQ(page->controller(), nullptr) << "closed and released";
    EXPECT_EQ(dynamic_cast<HeadlessColorView&>(*flow->view()).subviewCount(), 0u);
    context->loginManager().logOutAndReset(true);
    platform::EventLoop::main().drain();
    EXPECT_TRUE(owner.results.empty());
}

TEST_F(KXMusicFlowControllerTest, LogOutWithTheSettingsSheetOpenClosesItAndEndsWithResultOne) {
    ASSERT_TRUE(context->loginManager().logInWithCredentials(Site::OAuth("a", "r"), logintest::musicTracker(),
                                                             Site::UserInfo("Ann", "u-1")));
    const auto window = platform::ui::Backend::current().createWindow({});
    flow->setParentWindow(window);
    flow->startWithDelegate(&owner);
    ASSERT_TRUE(KXMusicSettingsWindowController::showMusicSettingsInWindow(window.get(), context));
    ASSERT_TRUE(KXMusicSettingsWindowController::settingsWindowControllerInWindow(window.get()));
    // The checks sit inside the callback because only there do they prove the order: sheet closed
    // and page gone before the owner is told.
    owner.onResult = [&] {
        EXPECT_EQ(KXMusicSettingsWindowController::settingsWindowControllerInWindow(window.get()), nullptr)
            << "the sheet ends before the owner hears";
        EXPECT_EQ(flow->currentPage(), nullptr);
    };
    context->loginManager().logOutAndReset(true);
    ASSERT_TRUE(musicpages::runUntil([&] { return !owner.results.empty(); }));
    EXPECT_EQ(owner.results, (std::vector<KXMusicFlowResult>{KXMusicFlowResultLoggedOut}));
    // A back press on a flow that has already ended must not add a second result.
    flow->backButtonPressed();
    platform::EventLoop::main().drain();
    EXPECT_EQ(owner.results.size(), 1u) << "told once";
}

}  // namespace
