// The music sign-in on real WebKitGTK under Xvfb, against the web API
// stand-in, the stand-in service and the stand-in pages: the online sign-in
// page handing its tokens over through the bridge, an account without a
// music-capable watch, and the native form of our local "Login.html". And the
// music flow in the window: its connecting page, then (with the WebDAV
// server as the watch) its main page, each kept as a screenshot, and its
// back button returning to the web pages.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "desktop/Music/Sources/Context/KXMusicContext.h"
#include "desktop/Music/Sources/Site/KXSiteRequestHandler.h"
#include "desktop/Music/Sources/UI/Screens/KXMusicFlowController.h"
#include "desktop/VelmoraClient/ClientMenubarShared/Preferences/KXPreferences.h"
#include "desktop/VelmoraClient/VelmoraClient/Sources/WebWindow/KXWebViewWindowController.h"
#include "platform/base/EventLoop.h"
#include "platform/base/Paths.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/gtk/GtkView.h"
#include "tests/desktop/Music/Sources/MusicContextFixture.h"
#include "tests/desktop/VelmoraClient/VelmoraClient/Sources/WebWindow/WebWindowGtkFixture.h"
#include "tests/platform/gtk/GtkTestFixture.h"
#include "tests/support/standin/StandInPages.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/dav/DavServer.h"
#include "tests/support/site/SiteStandIn.h"
#include "tests/support/standin/StandInService.h"

namespace {

// Whether music mode shows our local sign-in page: the preference's setter
// only removes the key for NO, so the stored NO is written as a person would.
void useLocalLoginPage(bool local) {
    auto defaults = platform::UserDefaults::forDomain(KXPreferences::kClientDomain);
    local ? defaults->setBool("UseOnlineLoginFromForMusic", false) : defaults->remove("UseOnlineLoginFromForMusic");
}

using namespace std::chrono_literals;

class WebWindowMusicGtkTest : public webwindowtest::RealWebWindowTest {
protected:
    void SetUp() override {
        RealWebWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        std::string why;
        ASSERT_TRUE(site.start(&why)) << why;
        Json::Value account;
        account["access"] = "access-G";
        account["refresh"] = "refresh-G";
        account["username"] = "ann@example.org";
        account["password"] = "secret word";
        site.control("tokens", account);
        KXSiteRequestHandler::Options options;
        options.connectTo = site.connectToEntries();
        options.caFile = site.caFile();
        KXMusicContext::Options contextOptions;
        contextOptions.requestHandler = KXSiteRequestHandler::create(options);
        context = musictest::makeContext(std::move(contextOptions));
    }
    void TearDown() override {
        controller.reset();
        platform::EventLoop::main().runFor(100ms);
        useLocalLoginPage(false);
        RealWebWindowTest::TearDown();
    }
    void openMusic() {
        controller = KXWebViewWindowController::create();
        controller->setMusicContext(context);
        controller->setMusicLoginEventSink(
            [this](const std::optional<std::string>& element, const std::string& action, const std::string&) {
                events.push_back(element.value_or("") + action);
            });
        controller->openWindowWithMode(KXWebViewWindowController::kWindowModeMusic);
    }
    bool waitFor(const std::string& condition) {
        return runUntilEvery(
            100ms, [&] { return evaluate(condition) == "true"; }, 20s);
    }
    bool waitForPage(const std::string& name) {
        return runUntilEvery(
            100ms, [&] { return controller->webView()->mainFrameURL().find(name) != std::string::npos; }, 20s);
    }
    bool waitForMusicScreens() {
        return runUntilEvery(
            100ms, [&] { return controller->musicFlowController() != nullptr; }, 20s);
    }
    // Fills the online sign-in page's token fields and submits them.
    void submitTokens(const std::string& access, const std::string& refresh) {
        ASSERT_TRUE(waitFor("!!document.getElementById('music') && !document.getElementById('music').hidden"))
            << controller->webView()->mainFrameURL();
        EXPECT_EQ(evaluate("document.getElementById('musicSupport').textContent"), "\"not signed in\"");
        evaluate("document.getElementById('accessToken').value = '" + access +
                 "'; document.getElementById('refreshToken').value = '" + refresh +
                 "'; document.getElementById('musicContinue').click(); true");
    }

    testsupport::site::SiteStandIn site;
    std::shared_ptr<KXMusicContext> context;
    std::vector<std::string> events;
};

TEST_F(WebWindowMusicGtkTest, TheOnlineSignInPageHandsItsTokensOver) {
    openMusic();
    ASSERT_TRUE(waitForPage("mode=ipAddress"));
    submitTokens("access-G", "refresh-G");
    ASSERT_TRUE(waitForMusicScreens()) << controller->webView()->mainFrameURL();
    EXPECT_TRUE(context->loginManager().isLoggedIn());
    EXPECT_EQ(context->loginManager().currentTracker()->data.deviceId, "W1");
    EXPECT_FALSE(controller->holdsMusicLoginCredentials());
    EXPECT_EQ(controller->window()->contentView(), controller->musicFlowController()->view());
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), "Viewed");
}

TEST_F(WebWindowMusicGtkTest, AnAccountWithoutAMusicWatch) {
    Json::Value devices(Json::arrayValue);
    devices[0]["id"] = "T1";
    devices[0]["deviceVersion"] = "Band";
    devices[0]["features"].append("STEPS");
    site.control("devices", devices);
    openMusic();
    ASSERT_TRUE(waitForPage("mode=ipAddress"));
    submitTokens("access-G", "refresh-G");
    ASSERT_TRUE(waitForPage("MusicTrackerNotFound.html"));
    EXPECT_FALSE(context->loginManager().isLoggedIn());
    EXPECT_EQ(controller->musicFlowController(), nullptr);
}

TEST_F(WebWindowMusicGtkTest, TheNativeFormOfOurLoginPage) {
    useLocalLoginPage(true);
    openMusic();
    ASSERT_TRUE(waitForPage("Login.html"));
    ASSERT_TRUE(waitFor("!!document.getElementById('signin')"));
    evaluate(
        "document.getElementById('user').value = 'ann@example.org';"
        "document.getElementById('password').value = 'secret word';"
        "document.getElementById('signin').click(); true");
    ASSERT_TRUE(waitForMusicScreens()) << controller->webView()->mainFrameURL();
    EXPECT_EQ(context->loginManager().userInfo().name, "ann@example.org");
    EXPECT_EQ(events, (std::vector<std::string>{"Viewed", "Log InTapped"}));
}

// The person opens music with a watch that is not reachable yet: the flow's
// connecting page fills the window. The watch's address entered (as the
// Advanced Settings sheet stores it), the watch connects and the main page
// takes its place; its back button ("Menu") brings the web pages back.
TEST_F(WebWindowMusicGtkTest, TheMusicFlowFromConnectingToTheMainPageAndBack) {
    std::string why;
    const auto watch = testsupport::dav::DavServer::start(&why);
    if (!watch) GTEST_SKIP() << why;
    context->settings().setIsOnboardingFlowShown(true);
    openMusic();
    ASSERT_TRUE(waitForPage("mode=ipAddress"));
    submitTokens("access-G", "refresh-G");
    ASSERT_TRUE(waitForMusicScreens()) << controller->webView()->mainFrameURL();
    const auto flow = controller->musicFlowController();
    EXPECT_EQ(controller->window()->contentView(), flow->view());
    EXPECT_EQ(flow->parentWindow(), controller->window());
    ASSERT_TRUE(std::dynamic_pointer_cast<KXMusicFlowPageInitialConnection>(flow->currentPage()));
    const auto shows = [&](const std::shared_ptr<KXMusicFlowPage>& page) {
        GtkWidget* widget = platform::ui::gtk::widgetOf(page->view()->platformView().get());
        return widget && gtk_widget_is_drawable(widget) && gtk_widget_get_allocated_width(widget) >= 780;
    };
    ASSERT_TRUE(runUntil([&] { return shows(flow->currentPage()); }));
    platform::EventLoop::main().runFor(400ms);  // drawn
    keepScreenshot("music-flow-connecting.png");

    auto& settings = context->settings();
    settings.setConnectionString(watch->httpsURL());
    settings.setPSK(watch->pskHex());
    settings.setUseTLS(true);
    context->rebindDevice();
    ASSERT_TRUE(
        runUntil([&] { return std::dynamic_pointer_cast<KXMusicFlowPageMain>(flow->currentPage()) != nullptr; }, 60s));
    const auto main = flow->currentPage();
    ASSERT_TRUE(runUntil([&] { return shows(main); }));
    platform::EventLoop::main().runFor(400ms);
    keepScreenshot("music-flow-main.png");

    const auto back = main->controller()->backButton();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->title(), "Menu");
    gtk_button_clicked(GTK_BUTTON(platform::ui::gtk::widgetOf(back->platformButton().get())));  // as a click does
    ASSERT_TRUE(runUntil([&] { return controller->musicFlowController() == nullptr; }));
    EXPECT_EQ(controller->window()->contentView(), controller->webView());
    EXPECT_EQ(controller->mode(), KXWebViewWindowController::kWindowModeWeb);
    EXPECT_EQ(main->controller(), nullptr) << "the main page was closed";
    EXPECT_TRUE(waitForPage("/app"));
}

}  // namespace
