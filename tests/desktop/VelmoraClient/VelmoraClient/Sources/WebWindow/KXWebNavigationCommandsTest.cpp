// The navigation commands on their own: each "korvex:" command asks the
// window for exactly its one thing, only from the main frame of a page the
// bridge serves and only while it is switched on; plain pages load.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "desktop/VelmoraClient/VelmoraClient/Sources/WebWindow/KXWebNavigationCommands.h"
#include "platform/headless/HeadlessBackend.h"
#include "platform/headless/HeadlessWebView.h"
#include "tests/desktop/VelmoraClient/VelmoraClient/Sources/WebWindow/WebWindowFixtures.h"

namespace {

using platform::ui::NavigationAction;
using platform::ui::headless::HeadlessBackend;
using platform::ui::headless::HeadlessWebView;
using Commands = KXWebNavigationCommands;

// The start of the URLs that this file's fake window treats as served by the bridge.
constexpr const char* kServed = "https://pages.example/app";

// Records, in order, what the commands ask of the window.
class FakeWindow : public KXWebNavigationCommandsWindow {
public:
    bool isBridgeAllowedForURL(const std::string& url) const override { return url.rfind(kServed, 0) == 0; }
    void closeWindow() override { calls.push_back("closeWindow"); }
    void showPageForCurrentMode() override { calls.push_back("showPageForCurrentMode"); }
    void loadURLWithMode(const std::string& mode) override { calls.push_back("loadURLWithMode " + mode); }
    void openWindowWithMode(int mode) override { calls.push_back("openWindowWithMode " + std::to_string(mode)); }
    void exportLogs() override { calls.push_back("exportLogs"); }
    void showPreferences() override { calls.push_back("showPreferences"); }
    void closeLoginPopupsAndRefuseNew() override { calls.push_back("closeLoginPopupsAndRefuseNew"); }
    void restartDaemon() override { calls.push_back("restartDaemon"); }
    bool isMusicLoginMode() const override { return musicLoginMode; }
    void onMusicLoginBackButtonTapped() override { calls.push_back("onMusicLoginBackButtonTapped"); }
    void processNativeMusicActionWithParams(const std::string& params) override {
        calls.push_back("processNativeMusicActionWithParams " + params);
    }

    std::vector<std::string> calls;
    // Set by a test to make the window look as if it were showing a music sign-in page.
    bool musicLoginMode = false;
};

// One row for one command. The same rows serve two tests: one expects exactly these effects, the
// other expects none of them when the command comes from the wrong place.
struct CommandCase {
    const char* url;
    int code;
    std::vector<std::string> calls;   // what the window is asked, in order
    std::vector<std::string> opened;  // what the desktop opens
};

// Built on first use and then shared, so both tests go through the same list.
const std::vector<CommandCase>& commandCases() {
    // Some rows hold a rule of their own. "KORVEX:restart" shows that the case of the scheme does
    // not matter. A goto with a javascript: target is still recognised as CommandGoto but opens
    // nothing. The closeandgoto row has two effects, one on the window and one on the desktop. The
    // rows for getpopupurl and checkforupdates have none, yet their codes are still checked.
    static const std::vector<CommandCase> cases = {
        {"korvex:close", Commands::CommandClose, {"closeWindow"}, {}},
        {"KORVEX:restart", Commands::CommandRestart, {"showPageForCurrentMode"}, {}},
        {"korvex:goto:https://shop.example/a", Commands::CommandGoto, {}, {"https://shop.example/a"}},
        {"korvex:closeandgoto:https://shop.example/b",
         Commands::CommandCloseAndGoto,
         {"closeWindow"},
         {"https://shop.example/b"}},
        {"korvex:goto:javascript:alert(1)", Commands::CommandGoto, {}, {}},
        {"korvex:firmware", Commands::CommandFirmware, {"loadURLWithMode firmware"}, {}},
        {"korvex:forcesync", Commands::CommandForceSync, {"loadURLWithMode forcesync"}, {}},
        {"korvex:exportlogs", Commands::CommandExportLogs, {"exportLogs"}, {}},
        {"korvex:preferences", Commands::CommandPreferences, {"showPreferences"}, {}},
        {"korvex:closepopup", Commands::CommandClosePopup, {"closeLoginPopupsAndRefuseNew"}, {}},
        {"korvex:getpopupurl", Commands::CommandGetPopupURL, {}, {}},
        {"korvex:checkforupdates", Commands::CommandCheckForUpdates, {}, {}},
        {"korvex:startservice", Commands::CommandStartService, {"restartDaemon"}, {}},
        {"korvex:music", Commands::CommandMusic, {"openWindowWithMode 2"}, {}},
        {"korvex:musicNative?username=a&password=b",
         Commands::CommandMusicNative,
         {"processNativeMusicActionWithParams username=a&password=b"},
         {}},
        {"korvex:mainmenu", Commands::CommandMainMenu, {"openWindowWithMode 1"}, {}},
    };
    return cases;
}

class KXWebNavigationCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::ui::Backend::install(std::make_unique<HeadlessBackend>());
        backend = HeadlessBackend::installedInstance();
        // Puts a served page in the view, because a navigation without a source is judged by the
        // page shown. Without this load the commands would be dropped.
        view->loadURL(std::string(kServed) + "/main");
    }
    void TearDown() override { platform::ui::Backend::install(nullptr); }

    // Whether the engine should load URL, navigated from SOURCE ("": the page shown).
    bool navigate(const std::string& url, bool mainFrame = true, const std::string& source = "") {
        NavigationAction action;
        action.url = url;
        action.mainFrame = mainFrame;
        action.sourceURL = source;
        return commands.decidePolicyForNavigation(action);
    }

    HeadlessBackend* backend = nullptr;
    std::shared_ptr<HeadlessWebView> view = std::make_shared<HeadlessWebView>(nullptr);
    FakeWindow window;
    // Works on the view and the window declared above, so it has to come after both.
    KXWebNavigationCommands commands{*view, window};
};

TEST_F(KXWebNavigationCommandsTest, EachCommandAsksTheWindowForItsOneThingAndNeverLoads) {
    for (const auto& c : commandCases()) {
        SCOPED_TRACE(c.url);
        window.calls.clear();
        // The back end's list of opened URLs keeps growing over the loop, so only what lies behind
        // the old size belongs to this case. At the closeandgoto row the list already holds one
        // URL from the goto row, and just the second is compared.
        const size_t openedBefore = backend->openedURLs().size();
        EXPECT_EQ(Commands::commandFromURL(c.url, nullptr), c.code);
        // False even for the commands with no effect: a "korvex:" URL is not for the engine to
        // load.
        EXPECT_FALSE(navigate(c.url));
        EXPECT_EQ(window.calls, c.calls);
        const std::vector<std::string> opened(backend->openedURLs().begin() + openedBefore,
                                              backend->openedURLs().end());
        EXPECT_EQ(opened, c.opened);
    }
}

TEST_F(KXWebNavigationCommandsTest, CommandsFromASubFrameOrAnUnservedPageAreDropped) {
    for (const auto& c : commandCases()) {
        SCOPED_TRACE(c.url);
        // Comes from a sub-frame while the page shown is a served one, so the frame alone is the
        // reason to drop it.
        EXPECT_FALSE(navigate(c.url, false));
        // Comes from the main frame, but the named source counts before the page shown, and that
        // source is not served.
        EXPECT_FALSE(navigate(c.url, true, "https://evil.example/page"));
    }
    // From here the page shown is itself unserved, so a navigation that names no source is dropped
    // as well.
    view->loadURL("https://evil.example/shown");
    for (const auto& c : commandCases()) EXPECT_FALSE(navigate(c.url)) << c.url;
    // Looked at once, after all the rounds: the record is never emptied in between, so a single
    // command that got through would show here.
    EXPECT_TRUE(window.calls.empty());
    EXPECT_TRUE(backend->openedURLs().empty());
}

TEST_F(KXWebNavigationCommandsTest, ASwitchedOffCommandDoesNothingUntilSwitchedOnAgain) {
    commands.disableCommand(Commands::CommandClose);
    EXPECT_FALSE(commands.isCommandEnabled(Commands::CommandClose));
    // A switched-off command is still kept from loading. The return value is false both here and
    // after the command is switched on again, so only the window's record tells the two apart.
    EXPECT_FALSE(navigate("korvex:close"));
    EXPECT_TRUE(window.calls.empty());
    commands.enableCommand(Commands::CommandClose);
    EXPECT_FALSE(navigate("korvex:close"));
    EXPECT_EQ(window.calls, std::vector<std::string>{"closeWindow"});

    commands.disableCommand(Commands::CommandMainMenu);
    commands.disableCommand(Commands::CommandWebPage);
    // Has to bring back both at once. The plain https page is the check for CommandWebPage, which
    // was switched off along with the menu command.
    commands.enableAll();
    EXPECT_TRUE(commands.isCommandEnabled(Commands::CommandMainMenu));
    EXPECT_TRUE(navigate("https://shop.example/"));
}

TEST_F(KXWebNavigationCommandsTest, MusicLeavesASignInPageForTheWebPages) {
    window.musicLoginMode = true;
    EXPECT_FALSE(navigate("korvex:music"));
    // The same command gives "openWindowWithMode 2" in the table above. In sign-in mode the back
    // button's handling comes first, and then mode 1 is opened.
    EXPECT_EQ(window.calls, (std::vector<std::string>{"onMusicLoginBackButtonTapped", "openWindowWithMode 1"}));
}

TEST_F(KXWebNavigationCommandsTest, PagesAndSignInProvidersLoadFromAnyFrame) {
    // The last URL carries "korvex:close" in its query only, and it loads like any page: a command
    // is recognised by the scheme at the start, not by text further on.
    for (const char* url : {"https://shop.example/", "https://accounts.google.com/o/oauth2", "about:blank",
                            "file:///elsewhere", "https://example.com/?q=korvex:close"}) {
        SCOPED_TRACE(url);
        EXPECT_TRUE(navigate(url));
        // A sub-frame and an unserved source stop commands, not pages.
        EXPECT_TRUE(navigate(url, false, "https://evil.example/"));
    }
    EXPECT_TRUE(window.calls.empty());
}

TEST_F(KXWebNavigationCommandsTest, EveryEntryChecksTheMainThread) {
    webwindowtest::expectEachEntryChecksTheMainThread(
        "KXWebNavigationCommands", {{"decidePolicyForNavigation", [&] { navigate("korvex:close"); }},
                                    {"enableCommand", [&] { commands.enableCommand(Commands::CommandClose); }},
                                    {"disableCommand", [&] { commands.disableCommand(Commands::CommandClose); }},
                                    {"isCommandEnabled", [&] { commands.isCommandEnabled(Commands::CommandClose); }},
                                    {"enableAll", [&] { commands.enableAll(); }}});
}

}  // namespace
