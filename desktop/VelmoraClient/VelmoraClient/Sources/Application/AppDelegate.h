#pragma once
// The client program's application delegate: the URL scheme's requests, the
// music context, the menu bar with its Region ▸ Language menu, the menu-bar
// program's restart, the main web window and the preferences window, the
// language change with its relaunch, the log export and the quit rules.
//
// Guarantees:
// - Main thread only; everything arrives on the main loop.
// - Quitting asks the windows' own close guards first (preferences window,
//   then the main window); only when the main window agreed to close is the
//   menu-bar program ended (for a relaunch) or the application terminated.
// - A relaunch first makes the relaunch helper's private copy in the user's
//   runtime folder; only when it is whole are the windows asked to close, and
//   only when they closed is the copy started and the application ended.
//   When the copy cannot be made, or a window stays open, nothing is closed,
//   ended or started and the client keeps running; when the copy will not
//   start after the windows closed, the main window opens again.
// - The music feature reaches the web API where the machine's configuration
//   file names it (webAPIURL, webAPICAFile), else at its own hosts.
//
// It keeps more than 40 methods because it is the program's one entry for the
// application's callbacks, the main menu's commands, the URL scheme and the
// delegates of its two windows and of the log export; each is a short step
// that hands its work to the window, the preferences, the log collector or
// the relaunch helper's launcher, which hold the work themselves.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/VelmoraClient/VelmoraClient/Sources/Preferences/KXPreferencesController.h"
#include "desktop/VelmoraClient/VelmoraClient/Sources/WebWindow/KXWebViewWindowController.h"
#include "platform/base/MainThreadChecker.h"
#include "platform/ui/Application.h"
#include "platform/ui/SavePanel.h"

class KXMusicContext;

class AppDelegate : public platform::ui::ApplicationDelegate,
                    public KXWebViewWindowControllerDelegate,
                    public KXPreferencesControllerDelegate,
                    public KXLogCollectorDelegate {
public:
    // The client's application id and desktop file.
    static constexpr const char* kApplicationId = "com.korvex.VelmoraClient";
    static constexpr const char* kDesktopId = "com.korvex.VelmoraClient.desktop";
    // Starts the relaunch helper's private copy COPY with desktop ids; true
    // when it started.
    using RelaunchLauncher = std::function<bool(const std::string& copy, const std::vector<std::string>& desktopIds)>;

    explicit AppDelegate(std::shared_ptr<platform::ui::Application> application);
    ~AppDelegate() override;
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // Application
    void applicationWillFinishLaunching(platform::ui::Application&) override;
    void applicationDidFinishLaunching(platform::ui::Application&) override;
    void applicationOpenURLs(platform::ui::Application&, const std::vector<std::string>& urls) override;
    void applicationReopen(platform::ui::Application&) override {
        VELMORA_ASSERT_MAIN_THREAD("AppDelegate");
        openWebViewWindowControllerWithMode(1);
    }
    void applicationWillTerminate(platform::ui::Application&) override;
    // Closes the preferences window and then the main window, each through
    // its own guards: true when no main window remains.
    bool applicationShouldTerminate();
    // The Quit menu command.
    void quit();

    void getUrl(const std::string& url);
    void openWebViewWindowControllerWithMode(int mode);
    void openWebViewWindowControllerWithCustomMode(const std::string& mode);
    void showMusicWindow() {
        VELMORA_ASSERT_MAIN_THREAD("AppDelegate");
        openWebViewWindowControllerWithMode(2);
    }
    void showPreferencesAction();
    void openHelp();

    // Languages.
    void addLanguageMenuItem();
    void setupLanguageMenu();
    void languageChangedAction(const std::string& title);
    // The Language menu's items (title and checked).
    const std::vector<platform::ui::MenuItem>& languageMenuItems() const { return languageItems_; }

    // Relaunch.
    void relaunch();
    bool startRelaunchHelperWithArguments(const std::string& copy, const std::vector<std::string>& desktopIds);
    void removeRelaunchHelper();
    void relaunchMenubarHelper();
    // The helper program copied for a relaunch ("" for the one next to this
    // program), and what starts its copy (KXRelaunchHelperLauncher when empty).
    void setRelaunchHelperPath(std::string path) {
        VELMORA_ASSERT_MAIN_THREAD("AppDelegate");
        relaunchHelperPath_ = std::move(path);
    }
    void setRelaunchLauncher(RelaunchLauncher launcher) {
        VELMORA_ASSERT_MAIN_THREAD("AppDelegate");
        relaunchLauncher_ = std::move(launcher);
    }

    // Crash dumps, forwarded to the main window.
    void startProcessingCrashDumps() override;
    void stopProcessingCrashDumps() override;

    // Log export: the page's command shows a save panel; its answer (nothing
    // when cancelled) goes to exportDaemonLogs().
    void exportDaemonLogs(const std::optional<std::string>& path);
    void logCollectorSavedLogsToFileAtPath(KXLogCollector&, const std::string& path) override;
    void logCollectorFailedWithStatus(KXLogCollector&, int status) override;
    bool exportRunning() const { return logCollector_ != nullptr; }

    // Windows.
    std::shared_ptr<KXWebViewWindowController> webViewController();
    const std::shared_ptr<KXWebViewWindowController>& existingWebViewController() const { return webViewController_; }
    std::shared_ptr<KXPreferencesController> preferencesController();
    const std::shared_ptr<KXPreferencesController>& existingPreferencesController() const {
        return preferencesController_;
    }
    void webViewWindowControllerWindowWillClose(KXWebViewWindowController&) override;
    void webViewWindowControllerExportLogs(KXWebViewWindowController&) override;
    void webViewWindowControllerPreferences(KXWebViewWindowController&) override {
        VELMORA_ASSERT_MAIN_THREAD("AppDelegate");
        showPreferencesAction();
    }
    void preferencesControllerWindowWillClose(KXPreferencesController&) override;

    const std::shared_ptr<KXMusicContext>& musicContext() const { return musicContext_; }
    bool launched() const { return launched_; }
    void displayErrorMessage(const std::string& message, const std::string& description);

private:
    void buildMainMenu();

    std::shared_ptr<platform::ui::Application> application_;
    std::shared_ptr<KXWebViewWindowController> webViewController_;
    std::shared_ptr<KXPreferencesController> preferencesController_;
    std::unique_ptr<CrashDiagnosticLogsGenerator> diagnosticGenerator_;
    std::shared_ptr<KXLogCollector> logCollector_;
    std::shared_ptr<platform::ui::SavePanel> exportPanel_;  // while the log export's panel shows
    std::vector<platform::ui::MenuItem> languageItems_;
    std::shared_ptr<KXMusicContext> musicContext_;
    bool launched_ = false;
    RelaunchLauncher relaunchLauncher_;
    std::string relaunchHelperPath_;
};
