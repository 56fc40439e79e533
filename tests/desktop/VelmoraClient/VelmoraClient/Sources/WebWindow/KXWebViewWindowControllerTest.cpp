// The main window on the headless back end: the bridge's answers and
// refusals, the navigation commands, the pages as the service comes and goes,
// the close guards and the crash prompt.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <json/writer.h>

#include "common/Logging/Log.h"
#include "common/Logging/RecordingLogSink.h"
#include "desktop/Music/Sources/Context/KXMusicContext.h"
#include "desktop/VelmoraClient/ClientMenubarShared/Preferences/KXPreferences.h"
#include "desktop/VelmoraClient/ClientMenubarShared/Store/UserPersistentStore.h"
#include "desktop/VelmoraClient/VelmoraClient/Sources/WebWindow/KXWebScripts.h"
#include "desktop/VelmoraClient/VelmoraClient/Sources/WebWindow/KXWebViewWindowController.h"
#include "platform/base/EventLoop.h"
#include "platform/base/Paths.h"
#include "platform/headless/HeadlessBackend.h"
#include "tests/common/ClientCommon/Music/Engine/EngineTestData.h"
#include "tests/desktop/Music/Sources/Login/LoginFixtures.h"
#include "tests/desktop/Music/Sources/MusicContextFixture.h"
#include "tests/desktop/VelmoraClient/VelmoraClient/Sources/WebWindow/WebWindowFixtures.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/standin/StandInService.h"

namespace {

using namespace platform::ui;
using headless::HeadlessBackend;
using headless::HeadlessWebView;
using headless::HeadlessWindow;
using Controller = KXWebViewWindowController;

// Drives the controller through a headless window and web view and checks what comes back. Page
// calls go in as JSON argument arrays and return JSON text, or no value when the bridge refuses.
// Effects are read from the scripts run in the view, its URLs, the window's sheets and the URLs
// the back end opened. Page loads and button presses take effect only once the event loop has run,
// so tests call settle() before looking. A second fixture adds a crash dump store and a sender
// whose posts fail. The site address below is the origin the bridge tests measure other URLs
// against.
constexpr const char* kSite = "http://127.0.0.1:9/app";

// Writes the main page address, the flag that turns the status check off and a loopback status
// address. With the default flag, a test that opens the main page does not depend on a status
// server.
void writeConfig(const std::string& mainPage, bool checkStatusDisabled = true) {
    webwindowtest::writeConfig({mainPage, checkStatusDisabled, "http://127.0.0.1:9/status"});
}

// The fixture is also the controller's delegate, so the window-will-close and preferences
// callbacks land here and are counted. The controller, view, window and back end come from the
// base class and are set up again for each test.
class WebWindowTest : public webwindowtest::HeadlessWebWindowTest<::testing::Test> {
protected:
    void SetUp() override {
        // The configuration is written before the controller is made, so the site address is
        // already in place when the controller is built.
        writeConfig(kSite);
        installBackend();
        makeController();
    }
    void TearDown() override { dropControllerAndBackend(); }
    // Shows a local page and waits until it is loaded.
    void showLocalPage(const std::string& name = "MainPage.html") {
        controller->showHTMLPageWithFilename(name);
        // The load finishes on the event loop, so the URL is checked only after settling. A failed
        // ASSERT in a helper returns from the helper alone: the test is marked failed but its
        // remaining lines still run.
        settle();
        ASSERT_NE(view->mainFrameURL().find(name), std::string::npos) << view->mainFrameURL();
    }
    static Json::Value args(std::initializer_list<Json::Value> values) {
        // Starting from arrayValue matters for an empty list: it gives the array [] that a call
        // without arguments needs, where a default Json::Value would be null.
        Json::Value a(Json::arrayValue);
        for (const auto& v : values) a.append(v);
        return a;
    }
    // Returns an empty string when no script has run yet, so a search in it simply fails instead
    // of reading the back of an empty vector.
    std::string lastScript() const { return view->executedScripts().empty() ? "" : view->executedScripts().back(); }

    void webViewWindowControllerWindowWillClose(KXWebViewWindowController&) override {
        ++closes;
        // The controller is destroyed while its own closing code is still on the stack, so that
        // code must not touch its members after this callback. Tests that close the window may go
        // on reading the window and the counters, but not the controller.
        controller.reset();  // as the application delegate does, inside the call
    }
    void webViewWindowControllerPreferences(KXWebViewWindowController&) override { ++preferencesAsked; }

    int closes = 0, preferencesAsked = 0;
};

TEST_F(WebWindowTest, LocalAnswersReachThePageAsExactEscapedJSON) {
    showLocalPage();
    // Two layers of escaping: the C++ literal yields JSON text, and parsing that gives a quote, a
    // newline, one backslash, a closing script tag and the character U+2028. Each of these can
    // break a script that carries the text unescaped.
    const std::string request =
        "{\"name\":\"EchoClient\",\"args\":{\"data\":\"a'b\\n\\\\c</script>\\u2028\"},\"id\":7}";
    EXPECT_EQ(call("InvokeNativeMethod", args({request})), "\"OK\"");
    // The answer has its own JSON form: newline and backslash are escaped again, while U+2028
    // comes back as its three raw UTF-8 bytes E2 80 A8. serviceEvent then wraps that text into the
    // script.
    EXPECT_EQ(lastScript(),
              KXWebScripts::serviceEvent(
                  "{\"id\":7,\"name\":\"OnMethodResponse\",\"result\":\"a'b\\n\\\\c</script>\xE2\x80\xA8\"}"));
    // Both sides of the comparison above come from serviceEvent, so an escape missing there would
    // go unnoticed. This search looks at the script text itself.
    EXPECT_EQ(lastScript().find("</script>"), std::string::npos);

    EXPECT_EQ(call("InvokeNativeMethod",
                   args({"{\"name\":\"GetConfigFileOption\",\"args\":{\"option\":\"locale\"},\"id\":\"x\"}"})),
              "\"OK\"");
    // The answer travels as JSON inside a string literal of the script, so each of its quotes
    // appears with a backslash before it. The search text has to contain those backslashes too.
    EXPECT_NE(lastScript().find("\\\"result\\\":{\\\"value\\\":\\\"en_US\\\"}"), std::string::npos) << lastScript();
    EXPECT_EQ(call("InvokeNativeMethod", args({"{\"name\":\"HasDeviceWithMusicSupport\",\"args\":{},\"id\":1}"})),
              "\"OK\"");
    // The page gets the number 0 here, not the word false.
    EXPECT_NE(lastScript().find("{\\\"hasDeviceWithMusicSupport\\\":0}"), std::string::npos) << lastScript();

    // A local method without "id" answers nothing; "UpdateTrackerInfo" is swallowed.
    const size_t scripts = view->executedScripts().size();
    EXPECT_EQ(call("InvokeNativeMethod", args({"{\"name\":\"EchoClient\",\"args\":{\"data\":\"x\"}}"})), "\"OK\"");
    EXPECT_EQ(call("InvokeNativeMethod", args({"{\"name\":\"UpdateTrackerInfo\",\"args\":{},\"id\":3}"})), "\"OK\"");
    // The count is compared rather than the last script, since a second script with the same text
    // would otherwise pass unseen.
    EXPECT_EQ(view->executedScripts().size(), scripts);
}

TEST_F(WebWindowTest, ScriptMethodsAnswerAsThePageExpects) {
    showLocalPage();
    EXPECT_EQ(call("GetClientAppVersion", args({})), "\"" + KXPreferences::bundleVersion() + "\"");
    EXPECT_EQ(call("GetConfigFileOption", args({"locale"})), "\"en_US\"");
    // The text null is an answer that the page receives, unlike the missing value at the end of
    // this test, which means the call was refused. An option such as logLevel gets the same null
    // as no option name at all.
    EXPECT_EQ(call("GetConfigFileOption", args({Json::Value()})), "null");
    EXPECT_EQ(call("GetConfigFileOption", args({"logLevel"})), "null");
    // The text holds printf conversions, so it must be logged as data. Used as a format string, %s
    // and %n would reach for arguments that do not exist.
    EXPECT_EQ(call("Log", args({9, "100% %s %n"})), "\"OK\"");
    // The page's two calls switch the same protected mode that guards the window on closing, so
    // the controller's state is checked after each of them.
    EXPECT_EQ(call("PreventClose", args({"t", "m"})), "true");
    EXPECT_TRUE(controller->protectedMode());
    EXPECT_EQ(call("AllowClose", args({})), "true");
    EXPECT_FALSE(controller->protectedMode());
    EXPECT_EQ(call("DecodeAuthentication", args({"not enciphered"})), "\"\"");
    EXPECT_EQ(call("GetCapsLockState", args({})), "false");
    EXPECT_EQ(call("NoSuchMethod", args({})), std::nullopt);
}

// The page's own log lines reach the log scrubbed, whatever level it asks for.
TEST_F(WebWindowTest, APagesLogTextIsScrubbed) {
    showLocalPage();
    auto recorder = std::make_shared<KX::Log::RecordingLogSink>();
    // Installed only after the page has loaded, because the number of records is later compared
    // exactly with the number of lines sent.
    const KX::Log::ScopedSink installed(KX::Log::Channel::Service, recorder);
    const struct {
        // A JSON value rather than an int, so that the table can also hold a level given as a
        // word. Such a level must not stop the line from being logged.
        Json::Value level;
        const char* text;
        const char* secret;
    } lines[] = {
        {2, "sign-in failed for ann password=hunter2", "hunter2"},
        {4, "calling https://h/api?access_token=tok3n_A&x=1", "tok3n_A"},
        {9, "{\"refresh_token\":\"refr3sh_E\"}", "refr3sh_E"},
        {"warn", "Authorization: Bearer beArer_B", "beArer_B"},
    };
    for (const auto& line : lines) EXPECT_EQ(call("Log", args({line.level, line.text})), "\"OK\"");
    const auto records = recorder->records();
    // An ASSERT, because the loop below uses the record's index to pick the matching entry of
    // lines. With more records than lines it would read past the end of the table.
    ASSERT_EQ(records.size(), std::size(lines));
    for (std::size_t i = 0; i < records.size(); ++i) {
        // Both checks are needed. The first shows that the secret is gone, the second that a
        // marker took its place, so a line that was merely emptied would fail.
        EXPECT_EQ(records[i].text.find(lines[i].secret), std::string::npos) << records[i].text;
        EXPECT_NE(records[i].text.find("omitted from log"), std::string::npos) << records[i].text;
    }
    // The page's level 2 arrives as an error, which shows that a level within range is kept while
    // 9 falls back.
    EXPECT_EQ(records[0].level, LogLevelError);
    EXPECT_EQ(records[2].level, LogLevelInfo);  // out of range: info
}

TEST_F(WebWindowTest, TheStoreKeepsMusicKeysOutOfThePagesReach) {
    showLocalPage();
    EXPECT_EQ(call("StorePersistent", args({"page.key", "v\"1"})), "true");
    // The stored value is v"1, and the answer is its JSON form, so the inner quote comes back with
    // a backslash.
    EXPECT_EQ(call("GetPersistent", args({"page.key"})), "\"v\\\"1\"");
    EXPECT_EQ(call("DeletePersistent", args({"page.key"})), "true");
    EXPECT_EQ(call("GetPersistent", args({"page.key"})), "null");
    // Stored directly, not through the bridge, so that a value really exists. A null answer to the
    // page for this key is then a refusal and not just a missing entry.
    UserPersistentStore::sharedPersistentStore().storePersistentValue("music.credentials", "secret");
    // The bare prefix is refused as well, so the rule covers whatever starts with it and not only
    // known keys. Writing and deleting answer false, while reading answers null, just as for a key
    // that was never stored.
    for (const char* key : {"music.credentials", "music.tracker_info", "music."}) {
        EXPECT_EQ(call("StorePersistent", args({key, "x"})), "false") << key;
        EXPECT_EQ(call("GetPersistent", args({key})), "null") << key;
        EXPECT_EQ(call("DeletePersistent", args({key})), "false") << key;
    }
    // Read past the bridge again: neither the page's write of x nor its delete has changed the
    // value.
    EXPECT_EQ(UserPersistentStore::sharedPersistentStore().readPersistent("music.credentials"), "secret");
    // Odd keys and values: a clear refusal, never a crash.
    EXPECT_EQ(call("StorePersistent", args({"", "x"})), "false");
    // Three kinds of refusal stand together here: an empty key, a missing value and a key that is
    // not a string. A key made of markup characters is still a legal one.
    EXPECT_EQ(call("StorePersistent", args({"k"})), "false");
    EXPECT_EQ(call("StorePersistent", args({42, "x"})), "false");
    EXPECT_EQ(call("StorePersistent", args({"<a b='c'>&", "x"})), "true");
    EXPECT_EQ(call("GetPersistent", args({Json::Value()})), "null");
}

TEST_F(WebWindowTest, TheBridgeServesOnlyTheSitesMainFrameAndOurOwnPages) {
    showLocalPage();
    const std::string pages = Controller::pagesDirectory();
    EXPECT_TRUE(controller->isBridgeAllowedForURL(controller->urlForPageFromResources("MainPage.html")));
    // Scheme, host and port must match the configured site, while path and query are free. The
    // scheme is compared without regard to case.
    EXPECT_TRUE(controller->isBridgeAllowedForURL("http://127.0.0.1:9/app/x?y"));
    EXPECT_TRUE(controller->isBridgeAllowedForURL("HTTP://127.0.0.1:9/other"));
    // The first three differ from the site in port, scheme and host, one each. In the fourth,
    // everything before the @ is user information, so its host is evil.example although the text
    // begins like the site's address.
    for (const char* url :
         {"http://127.0.0.1:10/app", "https://127.0.0.1:9/app", "http://evil.example/app",
          "http://127.0.0.1:9@evil.example/", "file:///etc/passwd", "javascript:alert(1)", "about:blank"})
        EXPECT_FALSE(controller->isBridgeAllowedForURL(url)) << url;
    // Climbing out of the pages directory through a page name must not produce an address the
    // bridge accepts.
    EXPECT_FALSE(controller->isBridgeAllowedForURL(controller->urlForPageFromResources("../../../../etc/passwd")));

    // A foreign caller, a sub-frame, or our main frame showing a foreign page: refused.
    EXPECT_EQ(call("GetClientAppVersion", args({}), ScriptCaller{"http://evil.example/", true}), std::nullopt);
    // The second field says whether the caller is the main frame. Here the URL is an allowed one,
    // so the frame alone decides the refusal.
    EXPECT_EQ(call("GetClientAppVersion", args({}), ScriptCaller{view->mainFrameURL(), false}), std::nullopt);
    EXPECT_EQ(call("GetPersistent", args({"page.key"}), ScriptCaller{"file:///tmp/x.html", true}), std::nullopt);
    // The same call that was answered for the local page is now refused, so the decision has to
    // follow the page being shown and cannot be made once and kept.
    view->navigate("http://evil.example/");
    settle();
    EXPECT_EQ(call("GetClientAppVersion", args({})), std::nullopt);
    // The set-up script goes into the allowed pages only.
    ASSERT_FALSE(view->userScriptPatterns().empty());
    // The directory is given in its canonical form, with symbolic links resolved. The web pattern
    // names no port, so it is wider than the bridge's own check, which tells port 9 from port 10
    // on each call.
    EXPECT_EQ(view->userScriptPatterns().back(),
              (std::vector<std::string>{"file://" + std::filesystem::canonical(pages).string() + "/*",
                                        "http://127.0.0.1/*"}));
}

TEST_F(WebWindowTest, BadRequestsGetAClearRefusalNeverACrash) {
    showLocalPage();
    // These calls pass raw text instead of using args(), since args() can only build proper
    // arrays. They cover text that is no JSON, JSON that is no array, and a well-formed array
    // nested 200 levels deep.
    EXPECT_EQ(view->callSynchronously("Log", "not json"), std::nullopt);
    EXPECT_EQ(view->callSynchronously("Log", "{\"not\":\"an array\"}"), std::nullopt);
    EXPECT_EQ(view->callSynchronously("Log", std::string(200, '[') + std::string(200, ']')), std::nullopt);
    // The string alone is kMaxRequestLength long, and the brackets and quotes add four characters,
    // so the request is just over the limit while still being a valid array.
    EXPECT_EQ(view->callSynchronously("Log", "[\"" + std::string(Controller::kMaxRequestLength, 'a') + "\"]"),
              std::nullopt);
    // A request of the wrong type still gets an answer the page can read, the word Error, whereas
    // the malformed argument lists above get none.
    EXPECT_EQ(call("InvokeNativeMethod", args({Json::Value(5)})), "\"Error\"");
    EXPECT_EQ(call("InvokeNativeMethod", args({"{\"name\":\"EchoClient\",\"args\":{\"data\":{\"deep\":1}},\"id\":1}"})),
              "\"OK\"");
    // Window sizes: below 1 keeps the side, enormous values are clamped.
    window->setFrame({100, 100, 650, 450});
    // Each row starts from the frame the previous one left, so their order matters. The window
    // grows around its centre: going from height 450 to 500 moves y by 25, from 100 to 75. Clamped
    // to 8192, x becomes 100 - 3771 = -3671 and y becomes 75 - 3846 = -3771. In the last row the
    // width is no number, and the frame stays as it was although the height is 10.
    const struct {
        Json::Value w, h;
        Rect expected;
    } sizes[] = {
        {0, 500, {100, 75, 650, 500}},
        {-3, -3, {100, 75, 650, 500}},
        {1e300, 2147483648.0, {100 - (8192 - 650) / 2, 75 - (8192 - 500) / 2, 8192, 8192}},
        {"wide", 10, {100 - (8192 - 650) / 2, 75 - (8192 - 500) / 2, 8192, 8192}},
    };
    for (const auto& s : sizes) {
        EXPECT_EQ(call("SetClientWindowSize", args({s.w, s.h})), "\"OK\"");
        EXPECT_EQ(window->frame(), s.expected) << s.w.toStyledString();
    }
    // LoadURL: web addresses and our own pages only.
    const size_t loads = view->loadedURLs().size();
    // The last address is a command word, which LoadURL must not act on either: closing the window
    // here would destroy the controller that the next calls use.
    for (const char* url : {"javascript:alert(1)", "file:///etc/passwd", "data:text/html,x", "korvex:close"})
        EXPECT_EQ(call("LoadURL", args({url})), std::nullopt);
    EXPECT_EQ(view->loadedURLs().size(), loads);
    // The address has no query, so the locale is added after a question mark. The check reads the
    // list of requested loads, so nothing has to be fetched from the network.
    call("LoadURL", args({"https://example.org/page"}));
    EXPECT_EQ(view->loadedURLs().back(), "https://example.org/page?p_lcl=en_US");
}

// Needs no fixture, as commandFromURL is static. Letters after a command word are accepted, so
// closeWindow still means close. The longer word must win over the shorter one it begins with:
// closepopupnow is not close, and musicNative is not music.
TEST(WebWindowCommands, CommandWordsAreReadOnlyWhenKorvexIsTheScheme) {
    const struct {
        std::string url;
        int code;
        // Set only when there is a web address to open. A goto with an ftp or javascript target is
        // still recognised as goto but leaves this empty, so callers have to check it before use.
        std::optional<std::string> actual;
    } cases[] = {
        {"korvex:close", Controller::CommandClose, {}},
        {"KORVEX:CLOSE", Controller::CommandClose, {}},
        {"korvex:closeWindow", Controller::CommandClose, {}},
        {"korvex:closepopupnow", Controller::CommandClosePopup, {}},
        {"korvex:closeandgoto:https://example.org/a", Controller::CommandCloseAndGoto, "https://example.org/a"},
        {"korvex:goto:ftp://example.org/", Controller::CommandGoto, {}},
        {"korvex:goto:javascript:alert(1)", Controller::CommandGoto, {}},
        {"korvex:musicNative", Controller::CommandMusicNative, {}},
        {"korvex:music", Controller::CommandMusic, {}},
        {"korvex:startservice", Controller::CommandStartService, {}},
        {"korvex:mainmenu", Controller::CommandMainMenu, {}},
        {"korvex:whatever", Controller::CommandNone, {}},
        {"https://example.org/?next=korvex:close", Controller::CommandWebPage,
         "https://example.org/?next=korvex:close"},
        {"file:///x/korvex:close", Controller::CommandNone, {}},
        {"https://accounts.google.com/o", Controller::CommandSignInProvider, {}},
        // Sign-in hosts: the domain itself or a name under it, in any case.
        {"https://facebook.com/login", Controller::CommandSignInProvider, {}},
        {"https://www.FACEBOOK.com/login", Controller::CommandSignInProvider, {}},
        {"https://m.facebook.COM:443/x", Controller::CommandSignInProvider, {}},
        {"https://evilfacebook.com/login", Controller::CommandWebPage, "https://evilfacebook.com/login"},
        {"https://facebook.com.evil.example/", Controller::CommandWebPage, "https://facebook.com.evil.example/"},
        {"https://xappleid.apple.com/", Controller::CommandWebPage, "https://xappleid.apple.com/"},
        {"about:blank", Controller::CommandNone, {}},
    };
    for (const auto& c : cases) {
        // Declared inside the loop, so that an address set by one case cannot be mistaken for the
        // result of the next.
        std::optional<std::string> actual;
        EXPECT_EQ(Controller::commandFromURL(c.url, &actual), c.code) << c.url;
        EXPECT_EQ(actual, c.actual) << c.url;
    }
}

TEST_F(WebWindowTest, CommandsActOnlyForTheMainFrameOfServedPages) {
    showLocalPage();
    NavigationAction foreign{"korvex:close", "http://evil.example/", NavigationType::LinkClicked, true, true};
    // The navigation itself is turned down in all three direct calls of this test, whether or not
    // the command is obeyed. Only the effects tell them apart: the window stays open here, and the
    // accepted goto further down opens an address.
    EXPECT_FALSE(controller->webViewDecidePolicyForNavigation(*view, foreign));
    NavigationAction subFrame{"korvex:close", view->mainFrameURL(), NavigationType::LinkClicked, false, true};
    EXPECT_FALSE(controller->webViewDecidePolicyForNavigation(*view, subFrame));
    EXPECT_FALSE(window->isClosed());
    NavigationAction goTo{"korvex:goto:https://example.org/", view->mainFrameURL(), NavigationType::LinkClicked, true,
                          true};
    EXPECT_FALSE(controller->webViewDecidePolicyForNavigation(*view, goTo));
    // The goto target is handed to the back end to open and is not loaded in the view.
    EXPECT_EQ(backend->openedURLs(), std::vector<std::string>{"https://example.org/"});
    view->navigate("korvex:preferences");
    settle();
    EXPECT_EQ(preferencesAsked, 1);
    // A disabled command is dropped without any effect. The same navigation works again after
    // enabling, which shows that the first one failed for this reason alone.
    controller->disableCommand(Controller::CommandClose);
    view->navigate("korvex:close");
    settle();
    EXPECT_FALSE(window->isClosed());
    controller->enableCommand(Controller::CommandClose);
    view->navigate("korvex:close");
    settle();
    EXPECT_TRUE(window->isClosed());
    EXPECT_EQ(closes, 1);
    // The close callback has released the controller, so nothing after this point may use it.
    EXPECT_EQ(controller, nullptr);
}

TEST_F(WebWindowTest, PagesFollowTheServiceComingAndGoing) {
    // No service is running yet, so opening the window must end on the service-not-running page
    // and not on the main page.
    controller->openWindowWithMode(1);
    settle();
    EXPECT_NE(view->mainFrameURL().find("ServiceNotRunning.html?p_lcl=en_US"), std::string::npos)
        << view->mainFrameURL();
    EXPECT_TRUE(controller->showingDaemonError());
    testsupport::StandInService service;
    ASSERT_TRUE(service.start());
    // The tick is called directly, so the test does not wait for the timer to notice the service.
    controller->daemonCheckTimerTick();
    settle();
    EXPECT_EQ(view->mainFrameURL(), "http://127.0.0.1:9/app?p_lcl=en_US");
    const auto& loads = view->loadedURLs();
    // The loading page is shown only in passing and has already been replaced by the main page, so
    // it is looked up in the history of loads.
    EXPECT_NE(std::find_if(loads.begin(), loads.end(),
                           [](const std::string& u) { return u.find("LoadingSimple.html") != std::string::npos; }),
              loads.end());
    // A forwarded request goes to the service; its answer comes back to the page.
    EXPECT_EQ(call("InvokeNativeMethod", args({"{\"name\":\"GetStatus\",\"args\":{},\"id\":9}"})), "\"OK\"");
    EXPECT_EQ(call("InvokeNativeMethod", args({"not json at all"})), "\"OK\"");
    // Both requests must arrive, including the one that is no JSON: it is passed on as it stands
    // and its OK says nothing about its content. The service's answer comes later, so the loop has
    // to run until it reaches the page.
    ASSERT_TRUE(service.waitForReceived("jsapi", 2));
    ASSERT_TRUE(platform::EventLoop::main().runUntil(
        [&] { return lastScript().find("not json at all") != std::string::npos; }, std::chrono::seconds(5)));
    // The page mode goes into the main page's URL.
    controller->loadURLWithMode("firmware");
    settle();
    // The mode comes first in the query, so the locale now follows an ampersand instead of a
    // question mark.
    EXPECT_EQ(view->mainFrameURL(), "http://127.0.0.1:9/app?mode=firmware&p_lcl=en_US");
    // The service goes: the service-not-running page, and back.
    service.stop();
    // Either sign is enough: the error page is showing, or the controller has dropped its status
    // listener. The wait ends at the first of them and fails after five seconds.
    ASSERT_TRUE(platform::EventLoop::main().runUntil(
        [&] {
            return view->mainFrameURL().find("ServiceNotRunning.html") != std::string::npos ||
                   !controller->daemonStatusListener();
        },
        std::chrono::seconds(5)));
}

TEST_F(WebWindowTest, ACancelledLoadIsNoNetworkError) {
    showLocalPage();
    // The failures are registered before the loads start. All three addresses belong to the site,
    // so only the error's domain, code and message can tell a load that was stopped from a server
    // that is down.
    view->failLoads("http://127.0.0.1:9/cancelled", {"WebKitNetworkError", 302, "Load request cancelled"});
    view->failLoads("http://127.0.0.1:9/interrupted", {"WebKitPolicyError", 102, "Frame load was interrupted"});
    view->failLoads("http://127.0.0.1:9/down", {"WebKitNetworkError", 399, "Connection refused"});
    controller->loadURL("http://127.0.0.1:9/cancelled");
    controller->loadURL("http://127.0.0.1:9/interrupted");
    settle();
    EXPECT_EQ(view->mainFrameURL().find("NetworkError.html"), std::string::npos) << view->mainFrameURL();
    // The counterpart to the check above: a refused connection does bring up the error page, which
    // proves that load failures reach the controller and that its absence before was a decision.
    controller->loadURL("http://127.0.0.1:9/down");
    settle();
    EXPECT_NE(view->mainFrameURL().find("NetworkError.html"), std::string::npos) << view->mainFrameURL();
}

TEST_F(WebWindowTest, CloseGuardsAskFirst) {
    controller->openWindowWithMode(1);
    settle();
    controller->setProtectedMode(true, std::string("Syncing"), std::string("Wait"));
    // With protected mode on, performClose puts up a sheet instead of closing, and the button
    // pressed there decides. The title given to setProtectedMode becomes the sheet's message text.
    controller->performClose();
    ASSERT_TRUE(window->hasSheet());
    EXPECT_EQ(window->currentSheet()->messageText, "Syncing");
    EXPECT_TRUE(window->pressSheetButton("Continue"));
    settle();
    EXPECT_FALSE(window->isClosed());
    // Choosing Continue does not use up the guard: protected mode is still on, so the second
    // attempt has to ask again.
    controller->performClose();
    EXPECT_TRUE(window->pressSheetButton("Close"));
    settle();
    EXPECT_TRUE(window->isClosed());
    EXPECT_EQ(closes, 1);
}

// A watch that takes the connection and never answers: a sync to it stays under way.
class SilentWatch {
public:
    // The socket listens but accept is never called. The system completes connections into the
    // backlog of 16, so a client connects and sends its request, then waits without an answer.
    SilentWatch() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Zero-initialised, so the port is 0 and bind picks a free one. getsockname then writes
        // the real port back into the same structure, from which url() gets its number.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The calls run in this order and stop at the first failure. A failed socket() is caught
        // here too, as bind then gets -1. ADD_FAILURE is used because a fatal assertion returns,
        // which a constructor does not allow.
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd_, 16) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            ADD_FAILURE() << "no listening socket";
        port_ = ntohs(address.sin_port);
    }
    ~SilentWatch() { ::close(fd_); }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    int fd_ = -1;
    int port_ = 0;
};

TEST_F(WebWindowTest, AMusicTransferGuardsTheWindowToo) {
    SilentWatch watch;
    auto context = musictest::makeContext();
    controller->setMusicContext(context);
    // The context must point at the silent watch and be logged in before the sync starts. The
    // upload of one playlist then has a server to talk to and cannot finish.
    context->settings().setConnectionString(watch.url());
    ASSERT_TRUE(context->loginManager().logInWithCredentials(Site::OAuth("a", "r"), logintest::musicTracker(),
                                                             Site::UserInfo("Ann", "u")));
    using namespace enginetest;
    Music::SyncService::Params params;
    params.toUpload.push_back(localPlaylist("Guarded", identity("guarded"), {{"t", localTrack(meta("t"), "H")}}));
    context->playlistsSyncManager().updateParams(params);
    // Without a running sync, performClose would have nothing to guard and the checks below would
    // say nothing.
    ASSERT_TRUE(context->playlistsSyncManager().isSyncing());
    controller->performClose();
    ASSERT_TRUE(window->hasSheet());
    // These button titles differ from Continue and Close in the protected-mode sheet, so pressing
    // them also shows which guard is asking.
    EXPECT_TRUE(window->pressSheetButton("Keep Open"));
    settle();
    EXPECT_FALSE(window->isClosed());
    controller->performClose();
    EXPECT_TRUE(window->pressSheetButton("Exit"));
    settle();
    EXPECT_TRUE(window->isClosed());
}

TEST_F(WebWindowTest, SleepWakeAndCapsLockReachThePage) {
    showLocalPage();
    controller->receiveSleepNote();
    EXPECT_EQ(lastScript(), KXWebScripts::computerSleep());
    // The check timer stops for the time of sleep and must be started again on waking, or the
    // controller would no longer notice the service coming back by itself.
    EXPECT_FALSE(controller->daemonCheckTimerRunning());
    // Set before the wake note, so that the host used from then on is this machine and the test
    // needs no network.
    controller->setReachabilityHost("127.0.0.1");
    controller->receiveWakeNote();
    EXPECT_EQ(lastScript(), KXWebScripts::computerWakeup());
    EXPECT_TRUE(controller->daemonCheckTimerRunning());
    backend->setCapsLock(true);
    // The sleep and wake scripts are there as soon as the call returns, but a caps lock change
    // reaches the controller through the event loop.
    settle();
    EXPECT_EQ(lastScript(), KXWebScripts::capsLockChanged(true));
    EXPECT_EQ(call("GetCapsLockState", args({})), "true");
}

// Answers every post with 500: nothing leaves the machine.
class RefusingSender : public CrashDumpReporting::BaseCrashDumpSender {
public:
    void SendCrashDump(const CrashDumpReporting::Bytes&, const CrashDumpReporting::Bytes&,
                       const CrashDumpReporting::Bytes&, const boost::posix_time::ptime&, const std::string&,
                       const std::string&) override {
        // The failure is reported before the call returns and success is never reported, so a test
        // can count sending runs without waiting for a reply.
        fireSendFailedCallback(500u);
    }
    // Has nothing to do, since each send is already over when SendCrashDump returns.
    void CancelSendingCrashDump() override {}
};

class CrashPromptTest : public WebWindowTest {
protected:
    void SetUp() override {
        // The base set-up comes first, as it makes the back end and the controller. The two
        // senders are declared outside this fixture, and the bunch sender is built last because it
        // needs both the plain sender and the store.
        WebWindowTest::SetUp();
        folder = testsupport::makeTempDir("dumps");
        store = std::make_shared<CrashFileManager>("client", folder, &fileIO, &logs, &archiver);
        gCrashDumpSender_ = std::make_shared<RefusingSender>();
        gBunchCrashDumpSender_ = std::make_shared<CrashDumpReporting::BunchCrashDumpSender>(gCrashDumpSender_, store);
    }
    void TearDown() override {
        // The senders outlive a single test unless they are reset, and the store behind them
        // points to members of this fixture. The bunch sender goes first, as it was built on the
        // other. The preferences are shared as well, so the choice is put back to Ask for the next
        // test.
        gBunchCrashDumpSender_.reset();
        gCrashDumpSender_.reset();
        KXPreferences::sharedPreferences()->setCrashReportDialogChoice(KXCrashReportDialogChoiceAsk);
        WebWindowTest::TearDown();
    }
    // Only puts a file into the folder. The store is not told, so it has to find the dump by its
    // name.
    void addDump(const std::string& name) { testsupport::writeFile(folder + "/" + name, "dump"); }
    size_t count(CrashDump::CrashDumpFileState state) { return store->getCountOfDumpsWithState(state); }
    // The middle part matches the name the store was made with. For 'A' the result is
    // 1400000000-client-, then 32 times A, then .p, so each step of the test can use a letter of
    // its own without name clashes.
    static std::string pendingName(char id) { return "1400000000-client-" + std::string(32, id) + ".p"; }
    // The store holds plain pointers to these three objects. They are declared before it, so they
    // are destroyed after the fixture has let go of it.
    CrashFileIOMac fileIO;
    CrashLogsGenerator logs{&fileIO};
    FileArchiverZip archiver;
    std::string folder;
    std::shared_ptr<CrashFileManager> store;
};

TEST_F(CrashPromptTest, TheStoredChoiceDecides) {
    // The steps below share one store, one sender and one set of preferences. Remembered answers
    // change the choice, so each step that needs the dialog sets Ask again.
    auto* prefs = KXPreferences::sharedPreferences();
    // Ask without pending dumps: no dialog.
    controller->startProcessingCrashDumps();
    EXPECT_EQ(controller->shownCrashDumpUIController(), nullptr);
    // Never: pending dumps go, nothing is sent.
    addDump(pendingName('A'));
    prefs->setCrashReportDialogChoice(KXCrashReportDialogChoiceNeverSend);
    controller->startProcessingCrashDumps();
    EXPECT_EQ(count(CrashDump::Pending), 0u);
    // The counter adds up over the whole test: it is 0 here and must be exactly 1 after the next
    // step.
    EXPECT_EQ(gBunchCrashDumpSender_->sendingRuns(), 0);
    // Ask with a pending dump: the dialog; "Send" with remember approves and sends.
    addDump(pendingName('B'));
    prefs->setCrashReportDialogChoice(KXCrashReportDialogChoiceAsk);
    controller->startProcessingCrashDumps();
    auto* dialog = controller->shownCrashDumpUIController();
    ASSERT_NE(dialog, nullptr);
    using namespace platform::ui::headless;
    // Casting to a reference throws if the control is of another type, which the framework reports
    // as a failure, where a pointer cast would give null. The dialog pointer is valid only until
    // the answer is processed: afterwards the controller returns null.
    dynamic_cast<HeadlessTextField&>(dialog->nameTextField()).type("Ann");
    dynamic_cast<HeadlessTextField&>(dialog->emailTextField()).type("a@b.c");
    dynamic_cast<HeadlessTextArea&>(dialog->descriptionTextField()).type("boom");
    dynamic_cast<HeadlessCheckBox&>(dialog->rememberChoice()).click();
    dynamic_cast<HeadlessButton&>(dialog->submitButton()).press();
    settle();
    // The dump stays in the store as approved, since the sender refuses the post. It no longer
    // counts as pending, so the later steps are not disturbed by it.
    EXPECT_EQ(count(CrashDump::Approved), 1u);
    EXPECT_EQ(gBunchCrashDumpSender_->sendingRuns(), 1);
    EXPECT_EQ(gCrashDumpSender_->GetUserId(), "Ann");
    // Remember combined with Send turns Ask into always send. Combined with Cancel, further down,
    // it becomes never send.
    EXPECT_EQ(prefs->crashReportDialogChoice(), KXCrashReportDialogChoiceAlwaysSend);
    EXPECT_EQ(prefs->crashReportUserName(), std::optional<std::string>("Ann"));
    EXPECT_EQ(controller->shownCrashDumpUIController(), nullptr);
    // With the menu-bar program's choice of "cancel, remember": the next start removes silently.
    addDump(pendingName('C'));
    prefs->setCrashReportDialogChoice(KXCrashReportDialogChoiceAsk);
    controller->startProcessingCrashDumps();
    ASSERT_NE(controller->shownCrashDumpUIController(), nullptr);
    auto* asked = controller->shownCrashDumpUIController();
    dynamic_cast<platform::ui::headless::HeadlessCheckBox&>(asked->rememberChoice()).click();
    dynamic_cast<platform::ui::headless::HeadlessButton&>(asked->cancelButton()).press();
    settle();
    // Cancelling removes the pending dump at once, not only at the next start.
    EXPECT_EQ(count(CrashDump::Pending), 0u);
    EXPECT_EQ(prefs->crashReportDialogChoice(), KXCrashReportDialogChoiceNeverSend);
    // A dialog closed without an answer does nothing.
    addDump(pendingName('D'));
    prefs->setCrashReportDialogChoice(KXCrashReportDialogChoiceAsk);
    controller->startProcessingCrashDumps();
    ASSERT_NE(controller->shownCrashDumpUIController(), nullptr);
    controller->shownCrashDumpUIController()->window()->performClose();
    settle();
    // The dump is kept, so a later start can ask about it again.
    EXPECT_EQ(count(CrashDump::Pending), 1u);
}

TEST_F(WebWindowTest, EveryEntryChecksTheMainThread) {
    // The lambdas below capture by reference and run inside the helper call, so this reference and
    // the fixture's view and window only have to last until that call returns.
    Controller& c = *controller;
    // Each row pairs an entry's name with a call to it. setProtectedMode appears twice because it
    // has two overloads. The table is kept by hand, so a new entry of the controller is covered
    // only once it has a row here.
    webwindowtest::expectEachEntryChecksTheMainThread(
        "KXWebViewWindowController",
        {{"openWindowWithMode", [&] { c.openWindowWithMode(1); }},
         {"openWindowWithCustomMode", [&] { c.openWindowWithCustomMode("m"); }},
         {"loadURLWithMode", [&] { c.loadURLWithMode("m"); }},
         {"loadURL", [&] { c.loadURL(kSite); }},
         {"loadURLWithString", [&] { c.loadURLWithString(kSite); }},
         {"showHTMLPageWithFilename", [&] { c.showHTMLPageWithFilename("MainPage.html"); }},
         {"urlForPageFromResources", [&] { c.urlForPageFromResources("MainPage.html"); }},
         {"showPageForCurrentMode", [&] { c.showPageForCurrentMode(); }},
         {"showMainPage", [&] { c.showMainPage(); }},
         {"showDaemonNotRunningPage", [&] { c.showDaemonNotRunningPage(); }},
         {"showNetworkErrorPage", [&] { c.showNetworkErrorPage(); }},
         {"showMusicTrackerNotFoundPage", [&] { c.showMusicTrackerNotFoundPage(); }},
         {"showBlankPage", [&] { c.showBlankPage(); }},
         {"localizedURLForURL", [&] { c.localizedURLForURL(kSite); }},
         {"startDaemonCheckTimer", [&] { c.startDaemonCheckTimer(); }},
         {"stopDaemonCheckTimer", [&] { c.stopDaemonCheckTimer(); }},
         {"daemonCheckTimerTick", [&] { c.daemonCheckTimerTick(); }},
         {"recreateDaemonStatusListener", [&] { c.recreateDaemonStatusListener(); }},
         {"recreateDaemonCommunicationManager", [&] { c.recreateDaemonCommunicationManager(); }},
         {"restartDaemon", [&] { c.restartDaemon(); }},
         {"setDaemonRestarter", [&] { c.setDaemonRestarter(nullptr); }},
         {"checkServerStatusAndDisplayMainPage", [&] { c.checkServerStatusAndDisplayMainPage(false, false); }},
         {"serverReachable", [&] { c.serverReachable(); }},
         {"serverUnreachableWithErrorErrorMessage",
          [&] { c.serverUnreachableWithErrorErrorMessage(KXServerStatusErrorTypeNetwork, std::nullopt); }},
         {"displayErrorClientIsUnsupported", [&] { c.displayErrorClientIsUnsupported(); }},
         {"setProtectedMode", [&] { c.setProtectedMode(true); }},
         {"setProtectedMode", [&] { c.setProtectedMode(true, "t", "m"); }},
         {"protectedMode", [&] { c.protectedMode(); }},
         {"setWidthHeight", [&] { c.setWidthHeight(300, 200); }},
         {"setWindowTitle", [&] { c.setWindowTitle(); }},
         {"updateApplicationVersion", [&] { c.updateApplicationVersion(); }},
         {"updateDongleStatus", [&] { c.updateDongleStatus(); }},
         {"disableAppNap", [&] { c.disableAppNap(true); }},
         {"disableSleep", [&] { c.disableSleep(false); }},
         {"setupCapsLockMonitor", [&] { c.setupCapsLockMonitor(); }},
         {"checkCapsLockStateAndFireEvent", [&] { c.checkCapsLockStateAndFireEvent(true); }},
         {"registerSleepNotification", [&] { c.registerSleepNotification(); }},
         {"unregisterSleepNotification", [&] { c.unregisterSleepNotification(); }},
         {"receiveSleepNote", [&] { c.receiveSleepNote(); }},
         {"receiveWakeNote", [&] { c.receiveWakeNote(); }},
         {"enableCommand", [&] { c.enableCommand(Controller::CommandClose); }},
         {"disableCommand", [&] { c.disableCommand(Controller::CommandClose); }},
         {"isCommandEnabled", [&] { c.isCommandEnabled(Controller::CommandClose); }},
         {"displayErrorMessage", [&] { c.displayErrorMessage("a", "b"); }},
         {"performClose", [&] { c.performClose(); }},
         {"invokeNativeMethod", [&] { c.invokeNativeMethod("{}"); }},
         {"canHandleCommand", [&] { c.canHandleCommand("{}"); }},
         {"javascriptInvokeMethod", [&] { c.javascriptInvokeMethod("{}"); }},
         {"isBridgeAllowedForURL", [&] { c.isBridgeAllowedForURL(kSite); }},
         {"getConfigFileOptionLocale", [&] { c.getConfigFileOptionLocale(); }},
         {"webViewDecidePolicyForNavigation", [&] { c.webViewDecidePolicyForNavigation(*view, NavigationAction{}); }},
         {"startMusicFlow", [&] { c.startMusicFlow(); }},
         {"stopMusicFlow", [&] { c.stopMusicFlow(); }},
         {"setMainView", [&] { c.setMainView(nullptr); }},
         {"hasDeviceWithMusicSupport", [&] { c.hasDeviceWithMusicSupport(); }},
         {"finishMusicSetup", [&] { c.finishMusicSetup(); }},
         {"musicLoginMode", [&] { c.musicLoginMode(); }},
         {"isMusicLoginMode", [&] { c.isMusicLoginMode(); }},
         {"onMusicLoginActionButtonTapped", [&] { c.onMusicLoginActionButtonTapped(); }},
         {"onMusicLoginBackButtonTapped", [&] { c.onMusicLoginBackButtonTapped(); }},
         {"processNativeMusicActionWithParams", [&] { c.processNativeMusicActionWithParams("back=1"); }},
         {"musicFlowController", [&] { c.musicFlowController(); }},
         {"setMusicLoginEventSink", [&] { c.setMusicLoginEventSink(nullptr); }},
         {"startProcessingCrashDumps", [&] { c.startProcessingCrashDumps(); }},
         {"stopProcessingCrashDumps", [&] { c.stopProcessingCrashDumps(); }},
         {"crashDumpUIController", [&] { c.crashDumpUIController(); }},
         {"shownCrashDumpUIController", [&] { c.shownCrashDumpUIController(); }},
         {"window", [&] { c.window(); }},
         {"webView", [&] { c.webView(); }},
         {"daemonCommunicationManager", [&] { c.daemonCommunicationManager(); }},
         {"daemonStatusListener", [&] { c.daemonStatusListener(); }},
         {"delegate", [&] { c.delegate(); }},
         {"setDelegate", [&] { c.setDelegate(nullptr); }},
         {"state", [&] { c.state(); }},
         {"mode", [&] { c.mode(); }},
         {"currentMode", [&] { c.currentMode(); }},
         {"showingDaemonError", [&] { c.showingDaemonError(); }},
         {"isCapsLockOn", [&] { c.isCapsLockOn(); }},
         {"daemonCheckTimerRunning", [&] { c.daemonCheckTimerRunning(); }},
         {"musicContext", [&] { c.musicContext(); }},
         {"setMusicContext", [&] { c.setMusicContext(nullptr); }},
         {"holdsMusicLoginCredentials", [&] { c.holdsMusicLoginCredentials(); }},
         {"loginWindowController", [&] { c.loginWindowController(); }},
         {"setReachabilityHost", [&] { c.setReachabilityHost("127.0.0.1"); }},
         {"windowShouldClose", [&] { c.windowShouldClose(*window); }},
         {"windowWillClose", [&] { c.windowWillClose(*window); }},
         {"webViewDidCommitLoad", [&] { c.webViewDidCommitLoad(*view); }},
         {"webViewDidFinishLoad", [&] { c.webViewDidFinishLoad(*view); }},
         {"webViewDidFailLoad", [&] { c.webViewDidFailLoad(*view, platform::Error{}, false); }},
         {"webViewCreateWebViewWithRequest", [&] { c.webViewCreateWebViewWithRequest(*view, NavigationAction{}); }},
         {"webViewShow", [&] { c.webViewShow(*view); }},
         {"webViewClose", [&] { c.webViewClose(*view); }}});
}

}  // namespace
