// The application delegate and the preferences window on the headless back end.

#include <gtest/gtest.h>

#include <filesystem>

#include "desktop/Music/Sources/Context/KXMusicContext.h"
#include "desktop/VelmoraClient/VelmoraClient/Sources/Application/AppDelegate.h"
#include "desktop/VelmoraClient/ClientMenubarShared/Preferences/KXPreferences.h"
#include "platform/base/EventLoop.h"
#include "platform/base/Paths.h"
#include "platform/headless/HeadlessBackend.h"
#include "tests/support/TestEnvironment.h"

namespace {

using namespace platform::ui;
using headless::HeadlessApplication;
using headless::HeadlessBackend;
using headless::HeadlessWebView;
using headless::HeadlessWindow;

// Every test gets its own headless back end, application and delegate. No test runs the
// application: launch() makes the delegate's lifecycle calls by hand and settle() pumps the main
// event loop, so checks on work that was only queued belong after a settle().
class AppDelegateTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The config file is written before the delegate exists, so the delegate finds it whenever
        // it first reads it.
        platform::Paths::ensureDirectory(platform::Paths::machineRoot() + "/etc/velmora", 0755);
        testsupport::writeFile(platform::Paths::configFilePath(),
                               "<?xml version=\"1.0\"?><velmoraConfig><mainPageURL value=\"http://qa2.example/app\"/>"
                               "<checkStatusDisabled value=\"true\" type=\"bool\"/></velmoraConfig>");
        Backend::install(std::make_unique<HeadlessBackend>());
        // A plain pointer: the installed back end is owned by Backend, and this one is good only
        // until TearDown installs null.
        backend = HeadlessBackend::installedInstance();
        application =
            std::dynamic_pointer_cast<HeadlessApplication>(backend->createApplication(AppDelegate::kApplicationId));
        delegate = std::make_unique<AppDelegate>(application);
    }
    void TearDown() override {
        // The delegate goes first, while its application and the back end still exist; the loop
        // then runs what its end has queued, and only after that is the back end removed.
        delegate.reset();
        settle();
        // The preferences are shared by the whole process, so a mode kept by one test would choose
        // the first window of the next.
        KXPreferences::sharedPreferences()->setLastWindowMode(std::nullopt);
        Backend::install(nullptr);
    }
    static void settle() {
        // Several passes, so that work queued during one pass has a later one to run in.
        for (int i = 0; i < 5; ++i) platform::EventLoop::main().drain();
    }
    // URLs are handed over between the two launch calls, so the delegate knows them before it
    // decides which window to open first.
    void launch(const std::vector<std::string>& urls = {}) {
        delegate->applicationWillFinishLaunching(*application);
        if (!urls.empty()) delegate->applicationOpenURLs(*application, urls);
        delegate->applicationDidFinishLaunching(*application);
        settle();
    }
    std::shared_ptr<HeadlessWebView> mainView() {
        return std::dynamic_pointer_cast<HeadlessWebView>(delegate->existingWebViewController()->webView());
    }

    HeadlessBackend* backend = nullptr;
    std::shared_ptr<HeadlessApplication> application;
    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(AppDelegateTest, LaunchOpensTheMainWindowAndTheRegionLanguageMenu) {
    launch();
    ASSERT_NE(delegate->existingWebViewController(), nullptr);
    EXPECT_EQ(delegate->existingWebViewController()->mode(), 1);
    EXPECT_EQ(delegate->musicContext()->environment(), 2);
    const MenuItem* language = application->menuItem({"Korvex Rodeduz", "Region", "Language"});
    ASSERT_NE(language, nullptr);
    ASSERT_FALSE(language->submenu.empty());
    int checked = 0;
    // Each tick adds one to the sum, so exactly one language may be ticked.
    for (const auto& item : language->submenu) checked += item.checked;
    EXPECT_EQ(checked, 1);
    EXPECT_EQ(application->mainMenu()[0].items[2].title, "Region");
}

TEST_F(AppDelegateTest, AURLBeforeLaunchOpensItsWindowInsteadOfTheMainPage) {
    // The URL's host picks the window: "pairing" becomes the mode of the main window's page, while
    // "preferences" below brings up the preferences window.
    launch({"korvex-connect://pairing"});
    EXPECT_TRUE(delegate->launched());
    ASSERT_NE(delegate->existingWebViewController(), nullptr);
    EXPECT_EQ(delegate->existingWebViewController()->currentMode(), std::optional<std::string>("pairing"));
    // Later starts: a URL of another scheme or without a host does nothing.
    application->startAgain({"https://example.org/", "korvex-connect://", "korvex-connect://%00"});
    settle();
    application->startAgain({"korvex-connect://preferences"});
    settle();
    EXPECT_NE(delegate->existingPreferencesController(), nullptr);
}

TEST_F(AppDelegateTest, AKeptWindowModeIsUsedOnce) {
    // Set before launch(), which takes its first window's mode from here; without a kept mode the
    // first window has mode 1.
    KXPreferences::sharedPreferences()->setLastWindowMode(2);
    launch();
    EXPECT_EQ(delegate->existingWebViewController()->mode(), 2);
    delegate->openWebViewWindowControllerWithMode(1);
    EXPECT_EQ(delegate->existingWebViewController()->mode(), 1);
}

TEST_F(AppDelegateTest, QuitAsksTheCloseGuardsFirst) {
    launch();
    auto controller = delegate->existingWebViewController();
    // Protected mode is the guard: quit() then puts a sheet on the window instead of ending the
    // application.
    controller->setProtectedMode(true);
    delegate->quit();
    settle();
    EXPECT_FALSE(application->terminated());
    auto window = std::dynamic_pointer_cast<HeadlessWindow>(controller->window());
    ASSERT_TRUE(window->hasSheet());
    // "Continue" keeps the window, and the refused quit leaves nothing pending: a fresh quit() is
    // needed once the protection is lifted.
    window->pressSheetButton("Continue");
    settle();
    controller->setProtectedMode(false);
    delegate->quit();
    settle();
    EXPECT_EQ(delegate->existingWebViewController(), nullptr);
    EXPECT_TRUE(application->terminated());
}

TEST_F(AppDelegateTest, ARelaunchThatCannotStartItsHelperKeepsRunning) {
    launch();
    std::vector<std::string> asked;
    delegate->setRelaunchHelperPath(testsupport::tool("VelmoraRelaunchHelper"));
    // Stands in for starting the helper: it notes the desktop IDs it is given and reports failure,
    // so no process is started and the delegate has to recover.
    delegate->setRelaunchLauncher([&](const std::string& copy, const std::vector<std::string>& ids) {
        EXPECT_TRUE(std::filesystem::exists(copy)) << "the copy is made before anything closes";
        asked = ids;
        return false;  // the copy would not start
    });
    delegate->relaunch();
    settle();
    EXPECT_EQ(asked, std::vector<std::string>{AppDelegate::kDesktopId});
    EXPECT_FALSE(application->terminated());
    EXPECT_NE(delegate->existingWebViewController(), nullptr) << "the main window opens again";
    // A copy that cannot be made: nothing is closed, ended or started.
    delegate->setRelaunchHelperPath(testsupport::sandboxDir() + "/absent/VelmoraRelaunchHelper");
    // Holding the controller lets the later comparison show that the very same window stayed, not
    // that one was closed and another opened.
    auto controller = delegate->existingWebViewController();
    // Emptied so that an entry found later can only come from a new call of the launcher.
    asked.clear();
    delegate->relaunch();
    settle();
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(delegate->existingWebViewController(), controller);
    EXPECT_FALSE(application->terminated());
    // A guard that refuses stops the relaunch before anything is ended or started.
    delegate->setRelaunchHelperPath(testsupport::tool("VelmoraRelaunchHelper"));
    controller->setProtectedMode(true);
    delegate->relaunch();
    settle();
    EXPECT_TRUE(asked.empty());
    EXPECT_FALSE(application->terminated());
    // Looks through the runtime folder after both the failed start and the refused relaunch:
    // neither may leave its helper copy there.
    for (const auto& entry : std::filesystem::directory_iterator(platform::Paths::runtimeDir()))
        EXPECT_EQ(entry.path().filename().string().find("VelmoraRelaunchHelper"), std::string::npos)
            << "a copy was left behind: " << entry.path();
}

TEST_F(AppDelegateTest, ThePreferencesWindowStopsBeingTheDelegateWhenItCloses) {
    launch();
    delegate->showPreferencesAction();
    // This pointer keeps the controller alive past the close, so the null delegate below comes
    // from closing the window and not from the controller's destruction.
    auto controller = delegate->existingPreferencesController();
    ASSERT_NE(controller, nullptr);
    auto* prefs = KXPreferences::sharedPreferences();
    EXPECT_EQ(prefs->delegate(), controller.get());
    // Without the service the keep-log box is off and disabled.
    EXPECT_FALSE(controller->boxes().keepLogEnabled);
    controller->window()->performClose();
    settle();
    EXPECT_EQ(prefs->delegate(), nullptr);
    EXPECT_EQ(delegate->existingPreferencesController(), nullptr);
}

TEST_F(AppDelegateTest, TheLogExportAsksWhereTheFileGoes) {
    launch();
    auto& controller = *delegate->existingWebViewController();
    // The page's command shows a save panel over the window; cancelling it ends the export.
    delegate->webViewWindowControllerExportLogs(controller);
    ASSERT_EQ(backend->savePanels().size(), 1u);
    auto panel = backend->savePanels().front();
    EXPECT_TRUE(panel->isShowing());
    EXPECT_EQ(panel->parent(), controller.window().get());
    EXPECT_EQ(panel->options().title, "Export Korvex Log");
    EXPECT_EQ(panel->options().directory, platform::Paths::desktopDir());
    EXPECT_EQ(panel->options().allowedExtensions, std::vector<std::string>{"zip"});
    const std::string name = panel->options().defaultName;
    // The name carries the current time, so only its shape is checked: "Korvex Log " is 11
    // characters and the date 8, which puts the dash at index 19; four digits and ".zip" make 28.
    ASSERT_EQ(name.size(), std::string("Korvex Log 20260102-0304.zip").size()) << name;
    EXPECT_EQ(name.rfind("Korvex Log 2", 0), 0u) << name;
    EXPECT_EQ(name.substr(19, 1), "-");
    EXPECT_TRUE(delegate->exportRunning());
    // A second command while the export runs only tells the person to wait.
    delegate->webViewWindowControllerExportLogs(controller);
    ASSERT_EQ(backend->modalAlerts().size(), 1u);
    EXPECT_EQ(backend->modalAlerts().back().messageText, "Logs are being exported");
    // Cancelling ends the running export quietly: the one alert counted below is still the "being
    // exported" one.
    panel->cancel();
    settle();
    EXPECT_FALSE(delegate->exportRunning());
    EXPECT_FALSE(std::filesystem::exists(platform::Paths::homeDir() + "/Korvex Log.zip"));
    EXPECT_EQ(backend->modalAlerts().size(), 1u);

    // A chosen place (the panel adds the extension) goes to the log collector, whose file lands
    // there and whose folder is shown.
    panel.reset();
    delegate->webViewWindowControllerExportLogs(controller);
    // One panel again, the new one: the cancelled panel is no longer listed once the test has let
    // go of it.
    ASSERT_EQ(backend->savePanels().size(), 1u);
    const std::string folder = testsupport::makeTempDir("export");
    backend->savePanels().front()->choose(folder + "/mine");
    // The collector finishes through the event loop, so the loop runs until the export is over or
    // two minutes have passed.
    ASSERT_TRUE(
        platform::EventLoop::main().runUntil([&] { return !delegate->exportRunning(); }, std::chrono::minutes(2)));
    EXPECT_TRUE(std::filesystem::exists(folder + "/mine.zip"));
    // Success raises no alert of its own; the count is still that of the refused second command.
    EXPECT_EQ(backend->modalAlerts().size(), 1u);
    ASSERT_FALSE(backend->openedURLs().empty());
    // The folder is opened, not the zip file itself.
    EXPECT_EQ(backend->openedURLs().back(), "file://" + folder);
}

}  // namespace
