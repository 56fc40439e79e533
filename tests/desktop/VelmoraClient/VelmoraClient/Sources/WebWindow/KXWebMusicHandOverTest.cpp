// The music hand-over on its own, without a music watch: the sign-in page
// mode it sets through the window, the native sign-in form, the tokens a page
// hands over, and the sign-in screen's analytics events.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/VelmoraClient/VelmoraClient/Sources/WebWindow/KXWebMusicHandOver.h"
#include "desktop/VelmoraClient/VelmoraClient/Sources/WebWindow/KXWebNavigationCommands.h"
#include "platform/base/EventLoop.h"
#include "tests/desktop/VelmoraClient/VelmoraClient/Sources/WebWindow/WebWindowFixtures.h"

namespace {

using Commands = KXWebNavigationCommands;

// Records, in order, what the hand-over asks of the window.
class FakeWindow : public KXWebMusicHandOverWindow {
public:
    // Fixed at 1, the value that the fake window of the service sessions' tests gives while it is
    // open.
    int state() const override { return 1; }
    const std::optional<std::string>& currentMode() const override { return mode; }
    // Records the call and also stores the mode, because the hand-over reads it back through
    // currentMode: after startFlow, loginMode gives 2 only if the new mode was kept.
    void setCurrentMode(std::optional<std::string> newMode) override {
        calls.push_back("setCurrentMode " + newMode.value_or("<none>"));
        mode = std::move(newMode);
    }
    const std::shared_ptr<platform::ui::Window>& window() const override { return window_; }
    const std::shared_ptr<platform::ui::WebView>& webView() const override { return webView_; }
    void setMainView(const std::shared_ptr<platform::ui::View>&) override { calls.push_back("setMainView"); }
    void showMainPage() override { calls.push_back("showMainPage"); }
    void showHTMLPageWithFilename(const std::string& name) override { calls.push_back("showPage " + name); }
    void showMusicTrackerNotFoundPage() override { calls.push_back("showMusicTrackerNotFoundPage"); }
    void openWindowWithMode(int mode) override { calls.push_back("openWindowWithMode " + std::to_string(mode)); }
    void enableCommand(int command) override { calls.push_back("enableCommand " + std::to_string(command)); }
    void disableCommand(int command) override { calls.push_back("disableCommand " + std::to_string(command)); }

    std::optional<std::string> mode;
    std::vector<std::string> calls;

private:
    // Both pointers stay null, so the hand-over has to get through these tests with neither a
    // window nor a web view to work on.
    std::shared_ptr<platform::ui::Window> window_;
    std::shared_ptr<platform::ui::WebView> webView_;
};

class KXWebMusicHandOverTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Flattens each event to "element|action|userId", with "-" for a missing element. A tap on
        // the back button without a user id becomes "Back Button|Tapped|", and a page view becomes
        // "-|Viewed|".
        music.setLoginEventSink(
            [this](const std::optional<std::string>& element, const std::string& action, const std::string& userId) {
                events.push_back(element.value_or("-") + "|" + action + "|" + userId);
            });
    }
    // Finds a call anywhere in the record, for waits where other calls may have come before it.
    bool called(const std::string& call) const {
        return std::find(window.calls.begin(), window.calls.end(), call) != window.calls.end();
    }

    FakeWindow window;
    // Keeps hold of the fake window, so it is declared after it.
    KXWebMusicHandOver music{window};
    std::vector<std::string> events;
};

TEST_F(KXWebMusicHandOverTest, TheSignInModeFollowsTheWindowsPageMode) {
    // Only the embedded sign-in mode gives 2. No mode, an empty one and the mode of another page
    // all give 0.
    const std::vector<std::pair<std::optional<std::string>, int>> cases = {
        {std::nullopt, 0}, {KXWebMusicHandOver::kLoginModeEmbeddedUrl, 2}, {"firmware", 0}, {"", 0}};
    for (const auto& [mode, loginMode] : cases) {
        window.mode = mode;
        EXPECT_EQ(music.loginMode(), loginMode) << mode.value_or("<none>");
    }
}

TEST_F(KXWebMusicHandOverTest, WithoutAMusicWatchTheFlowSetsTheModeAndShowsTheLocalSignInPage) {
    // Confirms the precondition first: the expectations below hold only for the path taken when no
    // music watch is found.
    EXPECT_FALSE(music.hasDeviceWithMusicSupport());
    music.startFlow();
    // The mode is set before the page is shown. That order counts, since a finished load of
    // Login.html is reported as viewed only under this mode.
    EXPECT_EQ(window.calls,
              (std::vector<std::string>{std::string("setCurrentMode ") + KXWebMusicHandOver::kLoginModeEmbeddedUrl,
                                        "showPage Login.html"}));
    EXPECT_EQ(music.loginMode(), 2);
    // This path gets by with the local page alone and makes no flow controller.
    EXPECT_EQ(music.flowController(), nullptr);

    window.calls.clear();
    music.stopFlow();
    // Both close commands are switched on again although this path never switched them off, so
    // stopFlow does not depend on how the flow began. No setCurrentMode is among the calls: the
    // page mode stays as it was.
    EXPECT_EQ(window.calls,
              (std::vector<std::string>{"enableCommand " + std::to_string(Commands::CommandClose),
                                        "enableCommand " + std::to_string(Commands::CommandCloseAndGoto)}));
}

TEST_F(KXWebMusicHandOverTest, TheNativeFormTellsItsEventAndGoesBackOrSignsIn) {
    struct Case {
        const char* params;
        std::vector<std::string> events;
        std::vector<std::string> calls;
    };
    // The key "back" decides, not its value or place: "username=a&back=" goes back although its
    // value is empty and a user name comes first. Anything else counts as a tap on Log In, even an
    // empty text or %FF, which decodes to a byte that is not valid UTF-8. In "p%26q" the encoded &
    // belongs to the password and does not separate two fields.
    const std::vector<Case> cases = {
        {"back=1", {"Back Button|Tapped|"}, {"openWindowWithMode 1"}},
        {"username=a&back=", {"Back Button|Tapped|"}, {"openWindowWithMode 1"}},
        {"username=a%20b&password=p%26q", {"Log In|Tapped|"}, {}},  // no music context: nothing to sign in with
        {"username=%FF&password=x", {"Log In|Tapped|"}, {}},
        {"", {"Log In|Tapped|"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.params);
        // One hand-over serves all the cases, so both records are emptied before each of them.
        events.clear();
        window.calls.clear();
        music.processNativeActionWithParams(c.params);
        EXPECT_EQ(events, c.events);
        // For the Log In cases the event is still sent, but the window is asked for nothing.
        EXPECT_EQ(window.calls, c.calls);
    }
}

TEST_F(KXWebMusicHandOverTest, APagesTokensAreHeldUntilTheSetUpsFinishTakesThem) {
    music.finishSetupForPage();  // no tokens: the set-up finishes at once, without a music watch
    EXPECT_EQ(window.calls, std::vector<std::string>{"showMusicTrackerNotFoundPage"});

    window.calls.clear();
    // Taking the tokens only stores them; nothing is shown until the set-up finishes.
    music.takeTokens(Site::OAuth("access", "refresh"));
    EXPECT_TRUE(music.holdsCredentials());
    music.finishSetupForPage();
    // The tokens are used up by this one call, so a second finish would not find them again.
    EXPECT_FALSE(music.holdsCredentials());
    // Only the loading page is there at this point, because the sign-in runs in the background and
    // its outcome arrives later through the loop.
    EXPECT_EQ(window.calls, std::vector<std::string>{"showPage LoadingSimple.html"});
    // The background sign-in reports on the main loop; with no music watch found it says so.
    EXPECT_TRUE(platform::EventLoop::main().runUntil([&] { return called("showMusicTrackerNotFoundPage"); },
                                                     std::chrono::seconds(60)));
}

TEST_F(KXWebMusicHandOverTest, TheLocalSignInPageIsCountedAsViewedWhenItLoads) {
    // Three loads, one event. Login.html counts under the embedded mode even with "?lang=en"
    // behind it, LoadingSimple.html does not count under the same mode, and Login.html does not
    // count once the mode is "firmware".
    window.mode = KXWebMusicHandOver::kLoginModeEmbeddedUrl;
    music.pageDidFinishLoad("file:///usr/share/velmora/pages/Login.html?lang=en");
    music.pageDidFinishLoad("file:///usr/share/velmora/pages/LoadingSimple.html");
    window.mode = "firmware";
    music.pageDidFinishLoad("file:///usr/share/velmora/pages/Login.html");
    EXPECT_EQ(events, std::vector<std::string>{"-|Viewed|"});
}

TEST_F(KXWebMusicHandOverTest, EveryEntryChecksTheMainThread) {
    // The arguments only need to make a valid call, as the values returned are dropped. A method
    // added to the class needs its own line here to be covered.
    webwindowtest::expectEachEntryChecksTheMainThread(
        "KXWebMusicHandOver",
        {{"startFlow", [&] { music.startFlow(); }},
         {"stopFlow", [&] { music.stopFlow(); }},
         {"stopFlowForTearDown", [&] { music.stopFlowForTearDown(); }},
         {"hasDeviceWithMusicSupport", [&] { music.hasDeviceWithMusicSupport(); }},
         {"loginMode", [&] { music.loginMode(); }},
         {"finishSetup", [&] { music.finishSetup(); }},
         {"finishSetupForPage", [&] { music.finishSetupForPage(); }},
         {"takeTokens", [&] { music.takeTokens(Site::OAuth("a", "r")); }},
         {"startBackgroundSignIn", [&] { music.startBackgroundSignIn(); }},
         {"processNativeActionWithParams", [&] { music.processNativeActionWithParams("back=1"); }},
         {"sendLoginEvent", [&] { music.sendLoginEvent(std::nullopt, "Viewed"); }},
         {"pageDidFinishLoad", [&] { music.pageDidFinishLoad("about:blank"); }},
         {"windowWillClose", [&] { music.windowWillClose(); }},
         {"context", [&] { music.context(); }},
         {"setContext", [&] { music.setContext(nullptr); }},
         {"flowController", [&] { music.flowController(); }},
         {"holdsCredentials", [&] { music.holdsCredentials(); }},
         {"setLoginEventSink", [&] { music.setLoginEventSink(nullptr); }}});
}

}  // namespace
