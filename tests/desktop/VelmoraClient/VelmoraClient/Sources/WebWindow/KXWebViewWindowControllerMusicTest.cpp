// The web window's music mode on the headless back end against the web API
// stand-in: both sign-in page modes, the native form of our "Login.html", the
// tokens handed over by the page and the background sign-in that picks a
// music-capable watch, an account without one, and the hosted music flow.

#include <gtest/gtest.h>

#include <json/writer.h>

#include "desktop/Music/Sources/Context/KXMusicContext.h"
#include "desktop/Music/Sources/Site/KXSiteRequestHandler.h"
#include "desktop/VelmoraClient/ClientMenubarShared/Preferences/KXPreferences.h"
#include "desktop/VelmoraClient/VelmoraClient/Sources/WebWindow/KXWebViewWindowController.h"
#include "platform/base/EventLoop.h"
#include "platform/base/Paths.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/headless/HeadlessBackend.h"
#include "tests/desktop/Music/Sources/MusicContextFixture.h"
#include "tests/desktop/VelmoraClient/VelmoraClient/Sources/WebWindow/WebWindowFixtures.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/site/StandInClient.h"
#include "tests/support/standin/StandInService.h"

namespace {

// Whether music mode shows our local sign-in page: the preference's setter
// only removes the key for NO, so the stored NO is written as a person would.
void useLocalLoginPage(bool local) {
    auto defaults = platform::UserDefaults::forDomain(KXPreferences::kClientDomain);
    local ? defaults->setBool("UseOnlineLoginFromForMusic", false) : defaults->remove("UseOnlineLoginFromForMusic");
}

using namespace platform::ui;
using headless::HeadlessBackend;
using headless::HeadlessWebView;
using headless::HeadlessWindow;
using Controller = KXWebViewWindowController;

constexpr const char* kSite = "http://127.0.0.1:9/app";
constexpr std::chrono::seconds kWait{20};

struct Event {
    std::string element, action, userId;
    bool operator==(const Event&) const = default;
};

class MusicSignInTest : public webwindowtest::HeadlessWebWindowTest<testsupport::site::StandInSuite> {
protected:
    void SetUp() override {
        ASSERT_NE(standIn, nullptr);
        webwindowtest::writeConfig({kSite, true, ""});
        standIn->control("clear", Json::Value(Json::objectValue));
        setAccount("access-M", "refresh+M&%", "ann@example.org", "pa ss&w=rd%");
        standIn->control("devices", devices(true));
        installBackend();
        ASSERT_TRUE(service.start());
        KXMusicContext::Options options;
        options.requestHandler =
            KXSiteRequestHandler::create(testsupport::site::standInOptions(*standIn, std::chrono::seconds(20)));
        context = musictest::makeContext(std::move(options));
        makeController();
        controller->setMusicContext(context);
        controller->setMusicLoginEventSink(
            [this](const std::optional<std::string>& element, const std::string& action, const std::string& userId) {
                events.push_back({element.value_or(""), action, userId});
            });
        controller->daemonCheckTimerTick();  // the status session to the stand-in service
        settle();
        ASSERT_NE(controller->daemonStatusListener(), nullptr);
    }
    void TearDown() override {
        dropControllerAndBackend();
        useLocalLoginPage(false);
    }
    static void setAccount(const std::string& access, const std::string& refresh, const std::string& user,
                           const std::string& password) {
        Json::Value body;
        body["access"] = access;
        body["refresh"] = refresh;
        body["username"] = user;
        body["password"] = password;
        standIn->control("tokens", body);
    }
    static Json::Value devices(bool withMusicWatch) {
        Json::Value list(Json::arrayValue);
        Json::Value band;
        band["id"] = "T1";
        band["deviceVersion"] = "Band";
        band["features"].append("STEPS");
        list.append(band);
        if (withMusicWatch) {
            Json::Value watch;
            watch["id"] = "W1";
            watch["deviceVersion"] = "Vela";
            watch["wireId"] = "AABBCCDDEEFF";
            watch["features"].append("MUSIC");
            list.append(watch);
        }
        return list;
    }
    std::optional<std::string> invoke(const Json::Value& request) {
        Json::StreamWriterBuilder w;
        w["indentation"] = "";
        Json::Value a(Json::arrayValue);
        a.append(Json::writeString(w, request));
        return call("InvokeNativeMethod", a);
    }
    void handOverTokens(const std::string& access, const std::string& refresh) {
        Json::Value request;
        request["name"] = "UpdateOAuthTokens";
        request["args"]["accessToken"] = access;
        request["args"]["refreshToken"] = refresh;
        EXPECT_EQ(invoke(request), "\"OK\"");
    }
    bool waitForPage(const std::string& name) {
        return platform::EventLoop::main().runUntil(
            [&] { return view->mainFrameURL().find(name) != std::string::npos; }, kWait);
    }
    bool waitForMusicScreens() {
        return platform::EventLoop::main().runUntil([&] { return controller->musicFlowController() != nullptr; },
                                                    kWait);
    }
    size_t loads(const std::string& name) const {
        size_t n = 0;
        for (const auto& url : view->loadedURLs())
            if (url.find(name) != std::string::npos) ++n;
        return n;
    }
    bool loaded(const std::string& name) const { return loads(name) > 0; }
    bool waitForAnotherLoad(const std::string& name, size_t before) {
        return platform::EventLoop::main().runUntil([&] { return loads(name) > before; }, kWait);
    }

    testsupport::StandInService service;
    std::shared_ptr<KXMusicContext> context;
    std::vector<Event> events;
};

TEST_F(MusicSignInTest, TheOnlineSignInPageModeLoadsTheMainPageWithTheLoginManagersMode) {
    useLocalLoginPage(false);
    controller->openWindowWithMode(Controller::kWindowModeMusic);
    ASSERT_TRUE(waitForPage("mode=ipAddress")) << view->mainFrameURL();
    EXPECT_EQ(controller->musicLoginMode(), 1);
    EXPECT_TRUE(controller->isMusicLoginMode());
    EXPECT_TRUE(loaded("LoadingSimple.html"));
    settle();
    EXPECT_EQ(events, (std::vector<Event>{{"", "Viewed", ""}}));
    // The page's "music" command leaves the sign-in for the web pages.
    view->navigate("korvex:music");
    settle();
    EXPECT_EQ(controller->mode(), Controller::kWindowModeWeb);
    EXPECT_EQ(controller->musicLoginMode(), 0);
    EXPECT_EQ(events.back(), (Event{"Back Button", "Tapped", ""}));
}

TEST_F(MusicSignInTest, TokensFromThePageSignInWithTheFirstMusicCapableWatch) {
    controller->openWindowWithMode(Controller::kWindowModeMusic);
    ASSERT_TRUE(waitForPage("mode=ipAddress"));
    EXPECT_EQ(call("hasDeviceWithMusicSupport", Json::Value(Json::arrayValue)), "false");
    handOverTokens("access-M", "refresh+M&%");
    EXPECT_TRUE(controller->holdsMusicLoginCredentials());
    // The page cannot read them back through the store.
    Json::Value get(Json::arrayValue);
    get.append("music.credentials");
    EXPECT_EQ(call("GetPersistent", get), "null");
    call("FinishMusicSetup", Json::Value(Json::arrayValue));
    EXPECT_FALSE(controller->holdsMusicLoginCredentials());
    ASSERT_TRUE(waitForMusicScreens()) << view->mainFrameURL();
    auto& login = context->loginManager();
    EXPECT_TRUE(login.isLoggedIn());
    ASSERT_TRUE(login.currentTracker());
    EXPECT_EQ(login.currentTracker()->data.deviceId, "W1");
    EXPECT_EQ(login.authenticationManager()->currentTokens(), Site::OAuth("access-M", "refresh+M&%"));
    EXPECT_EQ(login.userInfo(), Site::UserInfo("Test User", "2ABC9Z"));
    EXPECT_EQ(call("hasDeviceWithMusicSupport", Json::Value(Json::arrayValue)), "true");
    // The flow's view takes the web view's place, and no page can close the window then.
    EXPECT_EQ(window->contentView(), controller->musicFlowController()->view());
    EXPECT_FALSE(controller->isCommandEnabled(Controller::CommandClose));
    view->navigate("korvex:close");
    settle();
    EXPECT_FALSE(window->isClosed());
    EXPECT_EQ(controller->musicFlowController()->backButtonTitle(), "Menu");
    // Its back button returns to the web pages and puts the web view back.
    controller->musicFlowController()->backButtonPressed();
    settle();
    EXPECT_EQ(controller->musicFlowController(), nullptr);
    EXPECT_EQ(window->contentView(), controller->webView());
    EXPECT_TRUE(controller->isCommandEnabled(Controller::CommandClose));
    EXPECT_EQ(controller->mode(), Controller::kWindowModeWeb);
}

// The page's sign-in asks the web API on a queue and logs in on the main
// thread: the login manager's listeners (the context, which binds the watch)
// are told there (off it, the main-thread check of the tests aborts).
TEST_F(MusicSignInTest, ThePageSignInLogsInOnTheMainThread) {
    struct Listener : KXMusicLoginManagerListener {
        void musicLoginManagerDidLogin(KXMusicLoginManager&) override {
            ++logins;
            onMain = onMain && platform::isMainThread();
        }
        int logins = 0;
        bool onMain = true;
    } listener;
    context->loginManager().registerListener(&listener);
    controller->openWindowWithMode(Controller::kWindowModeMusic);
    ASSERT_TRUE(waitForPage("mode=ipAddress"));
    handOverTokens("access-M", "refresh+M&%");
    call("FinishMusicSetup", Json::Value(Json::arrayValue));
    ASSERT_TRUE(waitForMusicScreens()) << view->mainFrameURL();
    context->loginManager().unregisterListener(&listener);
    EXPECT_EQ(listener.logins, 1);
    EXPECT_TRUE(listener.onMain);
}

// The page hands over a pair whose access token has expired; the web API
// rotates the pair on every refresh (the old refresh token is refused then).
// The whole sign-in refreshes once and logs in with the new pair and the
// user's record; a later web API call with the login's tokens succeeds.
TEST_F(MusicSignInTest, AnExpiredPairFromThePageIsRefreshedOnceForTheWholeSignIn) {
    controller->openWindowWithMode(Controller::kWindowModeMusic);
    ASSERT_TRUE(waitForPage("mode=ipAddress"));
    const int refreshesBefore = standIn->state()["refreshes"].asInt();
    handOverTokens("access-expired", "refresh+M&%");
    call("FinishMusicSetup", Json::Value(Json::arrayValue));
    ASSERT_TRUE(waitForMusicScreens()) << view->mainFrameURL();
    const Json::Value state = standIn->state();
    EXPECT_EQ(state["refreshes"].asInt() - refreshesBefore, 1) << "one refresh for the whole sign-in";
    auto& login = context->loginManager();
    ASSERT_TRUE(login.isLoggedIn());
    EXPECT_EQ(login.authenticationManager()->currentTokens(),
              Site::OAuth(state["access"].asString(), state["refresh"].asString()))
        << "the login holds the pair the server issued, not the page's dead one";
    EXPECT_EQ(login.userInfo(), Site::UserInfo("Test User", "2ABC9Z"));
    // The login's tokens work: no refresh, no sign-out.
    auto api = Site::API::createPtr(0, KXSiteRequestHandler::create(testsupport::site::standInOptions(*standIn)),
                                    login.authenticationManager());
    EXPECT_FALSE(api->getUserInfo({}).isError());
    EXPECT_TRUE(login.authenticationManager()->isAuthenticated());
    EXPECT_EQ(standIn->state()["refreshes"].asInt(), state["refreshes"].asInt());
}

TEST_F(MusicSignInTest, AnAccountWithoutAMusicWatchEndsOnTheTrackerNotFoundPage) {
    standIn->control("devices", devices(false));
    controller->openWindowWithMode(Controller::kWindowModeMusic);
    ASSERT_TRUE(waitForPage("mode=ipAddress"));
    handOverTokens("access-M", "refresh+M&%");
    call("FinishMusicSetup", Json::Value(Json::arrayValue));
    ASSERT_TRUE(waitForPage("MusicTrackerNotFound.html")) << view->mainFrameURL();
    EXPECT_FALSE(context->loginManager().isLoggedIn());
    EXPECT_EQ(controller->musicFlowController(), nullptr);
    // "FinishMusicSetup" without tokens only checks the login again.
    const size_t shown = loads("MusicTrackerNotFound.html");
    call("FinishMusicSetup", Json::Value(Json::arrayValue));
    ASSERT_TRUE(waitForAnotherLoad("MusicTrackerNotFound.html", shown));
    EXPECT_EQ(standIn->state()["access"].asString(), "access-M");
}

TEST_F(MusicSignInTest, RefusedOrFailingWebApiLeavesNoLogin) {
    controller->openWindowWithMode(Controller::kWindowModeMusic);
    ASSERT_TRUE(waitForPage("mode=ipAddress"));
    // Tokens the web API does not know: no trackers after the refused refresh.
    handOverTokens("stale-access", "stale-refresh");
    call("FinishMusicSetup", Json::Value(Json::arrayValue));
    ASSERT_TRUE(waitForPage("MusicTrackerNotFound.html"));
    EXPECT_FALSE(context->loginManager().isLoggedIn());
    // A server error on the devices call: the same, and the tokens are gone from the window.
    Json::Value fault;
    fault["path"] = "/1/user/-/devices.json";
    fault["kind"] = "status";
    fault["status"] = 503;
    standIn->fault(fault);
    const size_t shown = loads("MusicTrackerNotFound.html");
    handOverTokens("access-M", "refresh+M&%");
    call("FinishMusicSetup", Json::Value(Json::arrayValue));
    ASSERT_TRUE(waitForAnotherLoad("MusicTrackerNotFound.html", shown));
    EXPECT_FALSE(context->loginManager().isLoggedIn());
    EXPECT_FALSE(controller->holdsMusicLoginCredentials());
}

TEST_F(MusicSignInTest, TheLocalLoginPageAndItsNativeForm) {
    useLocalLoginPage(true);
    controller->openWindowWithMode(Controller::kWindowModeMusic);
    ASSERT_TRUE(waitForPage("Login.html"));
    EXPECT_EQ(controller->currentMode(), std::string(Controller::kMusicLoginModeEmbeddedUrl));
    EXPECT_EQ(controller->musicLoginMode(), 2);
    settle();
    EXPECT_EQ(events, (std::vector<Event>{{"", "Viewed", ""}}));
    // A wrong password: the sign-in page again.
    view->navigate("korvex:musicNative?username=ann%40example.org&password=wrong");
    ASSERT_TRUE(platform::EventLoop::main().runUntil([&] { return events.size() >= 3; }, kWait));
    EXPECT_EQ(events[1], (Event{"Log In", "Tapped", ""}));
    EXPECT_EQ(events[2], (Event{"", "Viewed", ""}));
    EXPECT_TRUE(loaded("LoadingSimple.html"));
    EXPECT_FALSE(context->loginManager().isLoggedIn());
    // The right one, form-encoded as the page sends it: the music screens.
    view->navigate("korvex:musicNative?username=ann%40example.org&password=pa+ss%26w%3Drd%25");
    ASSERT_TRUE(waitForMusicScreens()) << view->mainFrameURL();
    auto& login = context->loginManager();
    EXPECT_TRUE(login.isLoggedIn());
    EXPECT_EQ(login.userInfo().name, "ann@example.org");
    EXPECT_EQ(login.userInfo().userId, "2ABC9Z");
    EXPECT_EQ(login.currentTracker()->data.deviceId, "W1");
    // A log-out ends the flow and shows the sign-in again.
    login.logOutAndReset(true);
    ASSERT_TRUE(waitForPage("Login.html"));
    EXPECT_EQ(controller->musicFlowController(), nullptr);
    EXPECT_EQ(controller->mode(), Controller::kWindowModeMusic);
}

TEST_F(MusicSignInTest, NativeFormEdgeCases) {
    useLocalLoginPage(true);
    controller->openWindowWithMode(Controller::kWindowModeMusic);
    ASSERT_TRUE(waitForPage("Login.html"));
    settle();
    const size_t before = standIn->requests().size();
    // "back=" alone returns to the web pages without a sign-in attempt.
    controller->processNativeMusicActionWithParams("back=1");
    settle();
    EXPECT_EQ(controller->mode(), Controller::kWindowModeWeb);
    EXPECT_EQ(events.back(), (Event{"Back Button", "Tapped", ""}));
    // A value that is not UTF-8 is no sign-in either.
    controller->openWindowWithMode(Controller::kWindowModeMusic);
    ASSERT_TRUE(waitForPage("Login.html"));
    settle();
    const size_t loading = loads("LoadingSimple.html");
    controller->processNativeMusicActionWithParams("username=%ff%fe&password=x");
    settle();
    EXPECT_EQ(events.back(), (Event{"Log In", "Tapped", ""}));
    EXPECT_EQ(loads("LoadingSimple.html"), loading);
    EXPECT_EQ(standIn->requests().size(), before);
}

TEST_F(MusicSignInTest, ASignInStillRunningWhenTheWindowClosesReportsToNobody) {
    Json::Value slow;
    slow["path"] = "/1/user/-/devices.json";
    slow["kind"] = "slow";
    slow["delayMs"] = 1500;
    standIn->fault(slow);
    controller->openWindowWithMode(Controller::kWindowModeMusic);
    ASSERT_TRUE(waitForPage("mode=ipAddress"));
    handOverTokens("access-M", "refresh+M&%");
    call("FinishMusicSetup", Json::Value(Json::arrayValue));
    window->performClose();
    settle();
    ASSERT_TRUE(window->isClosed());
    // The sign-in completes behind the closed window; the window stays as it was.
    ASSERT_TRUE(platform::EventLoop::main().runUntil([&] { return context->loginManager().isLoggedIn(); }, kWait));
    settle();
    EXPECT_EQ(controller->musicFlowController(), nullptr);
    EXPECT_EQ(controller->state(), 0);
}

}  // namespace
