// The music sign-in on real WebKitGTK under Xvfb, against the web API
// stand-in, the stand-in service and the stand-in pages: the online sign-in
// page handing its tokens over through the bridge, an account without a
// music-capable watch, and the native form of our local "Login.html".

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "desktop/Music/Sources/Context/KXMusicContext.h"
#include "desktop/Music/Sources/Site/KXSiteRequestHandler.h"
#include "desktop/VelmoraClient/ClientMenubarShared/Preferences/KXPreferences.h"
#include "desktop/VelmoraClient/VelmoraClient/Sources/WebWindow/KXWebViewWindowController.h"
#include "platform/base/EventLoop.h"
#include "platform/base/Paths.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/platform/gtk/GtkTestFixture.h"
#include "tests/support/standin/StandInPages.h"
#include "tests/support/TestEnvironment.h"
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

class WebWindowMusicGtkTest : public gtktest::GtkTest {
protected:
    void SetUp() override {
        GtkTest::SetUp();
        if (IsSkipped()) return;
        std::string why;
        ASSERT_TRUE(site.start(&why)) << why;
        Json::Value account;
        account["access"] = "access-G";
        account["refresh"] = "refresh-G";
        account["username"] = "ann@example.org";
        account["password"] = "secret word";
        site.control("tokens", account);
        ASSERT_TRUE(service.start());
        ASSERT_TRUE(pages.start());
        platform::Paths::ensureDirectory(platform::Paths::machineRoot() + "/etc/velmora", 0755);
        testsupport::writeFile(platform::Paths::configFilePath(),
                               "<?xml version=\"1.0\"?><velmoraConfig><mainPageURL value=\"" + pages.site() +
                                   "/app\"/><checkStatusURL value=\"" + pages.site() +
                                   "/1/client/blacklist.json\"/></velmoraConfig>");
        KXSiteRequestHandler::Options options;
        options.connectTo = site.connectToEntries();
        options.caFile = site.caFile();
        KXMusicContext::Options contextOptions;
        contextOptions.requestHandler = KXSiteRequestHandler::create(options);
        context = KXMusicContext::initWithEnvinronment(0, std::move(contextOptions));
    }
    void TearDown() override {
        controller.reset();
        platform::EventLoop::main().runFor(100ms);
        // The setting is stored outside the fixture, so it is taken back here; otherwise a later
        // test would open the local page instead of the online one.
        useLocalLoginPage(false);
        GtkTest::TearDown();
    }
    void openMusic() {
        controller = KXWebViewWindowController::create();
        // The context and the event sink are set before the window opens, so that the first event,
        // "Viewed", is already caught.
        controller->setMusicContext(context);
        // Element and action are joined without a space: "Log In" and "Tapped" become "Log
        // InTapped", while an event without an element is its action alone.
        controller->setMusicLoginEventSink([this](const std::optional<std::string>& element, const std::string& action,
                                                  const std::string&) { events.push_back(element.value_or("") + action); });
        controller->openWindowWithMode(KXWebViewWindowController::kWindowModeMusic);
    }
    std::string evaluate(const std::string& script) { return GtkTest::evaluate(*controller->webView(), script); }
    // The condition has to give a real boolean, because the answer is compared with the text
    // "true". An element by itself would not match, hence the double negation in the callers.
    bool waitFor(const std::string& condition) {
        return runUntilEvery(100ms, [&] { return evaluate(condition) == "true"; }, 20s);
    }
    bool waitForPage(const std::string& name) {
        return runUntilEvery(100ms, [&] { return controller->webView()->mainFrameURL().find(name) != std::string::npos; },
                             20s);
    }
    bool waitForMusicScreens() {
        // The flow controller is null until the sign-in has succeeded, so its presence marks the
        // change from the web page to the native music screens.
        return runUntilEvery(100ms, [&] { return controller->musicFlowController() != nullptr; }, 20s);
    }
    // Fills the online sign-in page's token fields and submits them.
    void submitTokens(const std::string& access, const std::string& refresh) {
        // A failed ASSERT leaves this helper but not the test that called it; the test then stops
        // at its own next wait. The address is printed to show which page was there instead.
        ASSERT_TRUE(waitFor("!!document.getElementById('music') && !document.getElementById('music').hidden"))
            << controller->webView()->mainFrameURL();
        EXPECT_EQ(evaluate("document.getElementById('musicSupport').textContent"), "\"not signed in\"");
        // The tokens are put between single quotes as they are, so they must hold no quote,
        // backslash or line break.
        evaluate("document.getElementById('accessToken').value = '" + access +
                 "'; document.getElementById('refreshToken').value = '" + refresh +
                 "'; document.getElementById('musicContinue').click(); true");
    }

    testsupport::site::SiteStandIn site;
    testsupport::StandInService service;
    testsupport::StandInPages pages;
    std::shared_ptr<KXMusicContext> context;
    std::shared_ptr<KXWebViewWindowController> controller;
    std::vector<std::string> events;
};

TEST_F(WebWindowMusicGtkTest, TheOnlineSignInPageHandsItsTokensOver) {
    openMusic();
    ASSERT_TRUE(waitForPage("mode=ipAddress"));
    submitTokens("access-G", "refresh-G");
    ASSERT_TRUE(waitForMusicScreens()) << controller->webView()->mainFrameURL();
    EXPECT_TRUE(context->loginManager().isLoggedIn());
    EXPECT_EQ(context->loginManager().currentTracker()->data.deviceId, "W1");
    // Once the sign-in is complete the controller must no longer keep the tokens it was handed.
    EXPECT_FALSE(controller->holdsMusicLoginCredentials());
    // The native view has taken the place of the web view in the same window.
    EXPECT_EQ(controller->window()->contentView(), controller->musicFlowController()->view());
    // Stops the test on an empty list, since front() on an empty vector is undefined.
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
    // The tokens are the same valid ones as in the test before, so the device list alone makes the
    // difference: no login remains and no music screens are made.
    EXPECT_FALSE(context->loginManager().isLoggedIn());
    EXPECT_EQ(controller->musicFlowController(), nullptr);
}

TEST_F(WebWindowMusicGtkTest, TheNativeFormOfOurLoginPage) {
    // Comes before openMusic, because the page is chosen when the window opens.
    useLocalLoginPage(true);
    openMusic();
    ASSERT_TRUE(waitForPage("Login.html"));
    // The address can change before the page's elements exist, so the button is awaited separately
    // before the form is filled in.
    ASSERT_TRUE(waitFor("!!document.getElementById('signin')"));
    evaluate("document.getElementById('user').value = 'ann@example.org';"
             "document.getElementById('password').value = 'secret word';"
             "document.getElementById('signin').click(); true");
    ASSERT_TRUE(waitForMusicScreens()) << controller->webView()->mainFrameURL();
    EXPECT_EQ(context->loginManager().userInfo().name, "ann@example.org");
    // Compares the complete list, so an extra, missing or reordered event fails the test as well.
    EXPECT_EQ(events, (std::vector<std::string>{"Viewed", "Log InTapped"}));
}

}  // namespace
