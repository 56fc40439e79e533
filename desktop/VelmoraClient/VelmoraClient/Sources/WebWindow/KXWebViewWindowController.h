#pragma once
// The client's main window: one web view showing the maker's pages or the
// program's local pages, the pages' JavaScript bridge (window.external), their
// navigation commands ("korvex:" URLs), the service sessions the pages need,
// the one-second check for the sync service, sleep and wake, caps lock, the
// close guards and the crash-dump prompt.
//
// Guarantees:
// - Main thread only. Every delegate call of the window, the web view, the
//   service sessions, the status check and the crash dialog arrives on the
//   main loop. The controller may lose its last owner inside any of them
//   (the application delegate drops it when the window closes): it keeps
//   itself alive for the rest of that call.
// - The bridge answers only the main frame of a page of the configured
//   site's origin (scheme, host and port of mainPageURL) or one of the
//   program's own local pages; any other caller (another site, a sub-frame,
//   a local file elsewhere) is refused and logged, and the set-up script that
//   makes window.external is put into those pages only. The per-user store
//   keys beginning with "music." (the music login's tokens and records) are
//   out of the pages' reach.
// - Music. Tokens handed over by a page ("UpdateOAuthTokens") are held only
//   until "FinishMusicSetup" takes them (or newer ones replace them); they are
//   never logged and never handed back to a page. The background sign-in runs
//   its web API requests off the main thread and reports on the main loop; a
//   result arriving after the window closed is dropped. While the music
//   screens are shown no page can close the window ("close", "closeandgoto:").
// - Every text handed to a page script is an escaped string literal (see
//   KXWebScripts): the page receives exactly the answer's JSON text.
// - Navigation commands act only when "korvex" is the URL's scheme, and only
//   for the main frame of a page the bridge serves, as the web engine places
//   the navigation; from any other frame or page they are dropped.
// - Answers and events of the service, and every page script, go only to a
//   page the bridge serves. The page-request session is dropped whenever the
//   main frame shows a new page, so answers to an earlier page's requests
//   never reach the next one.
// - A load that the engine cancels because another replaced it is no
//   network error.
// - Outside input (page requests, their arguments, URLs) never ends the
//   program: requests are bounded (kMaxRequestLength, KX::kMaxJsonDepth), sizes
//   clamped (kMaxWindowSide), unknown values refused.
//
// Delegates are not retained.
//
// The work lives in parts the controller owns, one job each: the JavaScript
// bridge (KXWebViewBridge), the navigation commands (KXWebNavigationCommands),
// the music hand-over (KXWebMusicHandOver), the sign-in pop-ups
// (KXWebLoginPopups) and the sessions with the sync service
// (KXWebServiceSessions). The controller keeps more than 40 methods because it is
// the one object the application delegate, the pages' engine and the service
// sessions address: it keeps the operations the window is known by (most of
// them one line that hands over to a part) and its delegates' callbacks.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <json/value.h>

#include "desktop/Music/Sources/UI/Screens/KXMusicFlowController.h"
#include "desktop/VelmoraClient/Sources/Sessions/KXDaemonCommunicationManager.h"
#include "desktop/VelmoraClient/Sources/Sessions/KXDaemonStatusListener.h"
#include "desktop/VelmoraClient/ClientMenubarShared/CrashReporting/KXCrashReporting.h"
#include "desktop/VelmoraClient/VelmoraClient/Sources/Popups/PopupLoginWindowController.h"
#include "desktop/VelmoraClient/VelmoraClient/Sources/ServerStatus/KXReachability.h"
#include "desktop/VelmoraClient/ClientMenubarShared/ServerStatus/KXServerStatusChecker.h"
#include "platform/base/EventLoop.h"
#include "desktop/VelmoraClient/VelmoraClient/Sources/WebWindow/KXWebLoginPopups.h"
#include "desktop/VelmoraClient/VelmoraClient/Sources/WebWindow/KXWebMusicHandOver.h"
#include "desktop/VelmoraClient/VelmoraClient/Sources/WebWindow/KXWebNavigationCommands.h"
#include "desktop/VelmoraClient/VelmoraClient/Sources/WebWindow/KXWebServiceSessions.h"
#include "desktop/VelmoraClient/VelmoraClient/Sources/WebWindow/KXWebViewBridge.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"

class KXMusicContext;
class KXSleepDisablingToken;

class KXWebViewWindowController;

class KXWebViewWindowControllerDelegate {
public:
    virtual ~KXWebViewWindowControllerDelegate() = default;
    virtual void webViewWindowControllerWindowWillClose(KXWebViewWindowController&) {}
    virtual void webViewWindowControllerExportLogs(KXWebViewWindowController&) {}
    virtual void webViewWindowControllerPreferences(KXWebViewWindowController&) {}
};

class KXWebViewWindowController : public std::enable_shared_from_this<KXWebViewWindowController>,
                                  public platform::ui::WindowDelegate,
                                  public platform::ui::WebViewDelegate,
                                  public KXDaemonStatusListenerDelegate,
                                  public KXDaemonCommunicationManagerDelegate,
                                  public KXServerStatusCheckerProtocol,
                                  public KXReachabilityDelegate,
                                  public PopupLoginWindowControllerProtocol,
                                  public KXMusicFlowControllerDelegate {
public:
    // Navigation command codes.
    enum Command : int {
        CommandNone = 0, CommandClose = 2, CommandRestart = 3, CommandGoto = 4, CommandCloseAndGoto = 5,
        CommandFirmware = 6, CommandForceSync = 7, CommandExportLogs = 8, CommandPreferences = 9,
        CommandSignInProvider = 11, CommandClosePopup = 12, CommandGetPopupURL = 13, CommandCheckForUpdates = 14,
        CommandStartService = 15, CommandWebPage = 16, CommandMusic = 17, CommandMusicNative = 18,
        CommandMainMenu = 19,
    };
    static constexpr int kWindowModeWeb = 1;
    static constexpr int kWindowModeMusic = 2;
    static constexpr size_t kMaxRequestLength = 4 * 1024 * 1024;
    static constexpr int kMaxWindowSide = 8192;
    static constexpr std::chrono::seconds kDaemonCheckInterval{1};
    // The page mode of the local music sign-in page.
    static constexpr const char* kMusicLoginModeEmbeddedUrl = "kKXMusicLoginMode_EmbeddedUrl";
    // A sign-in screen's analytics event: element (none for the page view) and action.
    using MusicLoginEventSink = KXWebMusicHandOver::LoginEventSink;

    // The window, loaded (windowDidLoad done), not yet shown.
    static std::shared_ptr<KXWebViewWindowController> create();
    ~KXWebViewWindowController() override;
    KXWebViewWindowController(const KXWebViewWindowController&) = delete;
    KXWebViewWindowController& operator=(const KXWebViewWindowController&) = delete;

    // Opening and pages.
    void openWindowWithMode(int mode);
    void openWindowWithCustomMode(const std::string& mode);
    void loadURLWithMode(const std::string& mode);
    void loadURL(const std::string& url);
    void loadURLWithString(const std::string& url);
    void showHTMLPageWithFilename(const std::string& filename);
    std::string urlForPageFromResources(const std::string& filename) const;
    void showPageForCurrentMode();
    void showMainPage();
    void showDaemonNotRunningPage();
    void showNetworkErrorPage();
    void showMusicTrackerNotFoundPage();
    void showBlankPage();
    std::string localizedURLForURL(const std::string& url) const;
    // The folder of the local pages.
    static std::string pagesDirectory();

    // The service (KXWebServiceSessions).
    void startDaemonCheckTimer() { sessions_.startCheckTimer(); }
    void stopDaemonCheckTimer() { sessions_.stopCheckTimer(); }
    void daemonCheckTimerTick() { sessions_.checkTimerTick(); }
    void recreateDaemonStatusListener() { sessions_.recreateStatusListener(); }
    bool recreateDaemonCommunicationManager() { return sessions_.recreateCommunicationManager(); }
    void restartDaemon() { sessions_.restartDaemon(); }
    // How restartDaemon() asks for the restart (the service controller by default).
    void setDaemonRestarter(std::function<bool()> restarter) { sessions_.setRestarter(std::move(restarter)); }

    // Server status.
    void checkServerStatusAndDisplayMainPage(bool displayMainPage, bool displayNetworkErrorPage);
    void serverReachable() override;
    void serverUnreachableWithErrorErrorMessage(KXServerStatusErrorType type,
                                                const std::optional<std::string>& message) override;
    void displayErrorClientIsUnsupported();

    // Guards, size, decoration, power.
    void setProtectedMode(bool on) { setProtectedMode(on, std::nullopt, std::nullopt); }
    void setProtectedMode(bool on, const std::optional<std::string>& title, const std::optional<std::string>& message);
    bool protectedMode() const { return protectedMode_; }
    void setWidthHeight(int width, int height);
    void setWindowTitle();
    void updateApplicationVersion();
    void updateDongleStatus();
    void disableAppNap(bool disable);
    void disableSleep(bool disable);
    void setupCapsLockMonitor();
    void checkCapsLockStateAndFireEvent(bool fire);
    void registerSleepNotification() { sessions_.registerSleepNotification(); }
    void unregisterSleepNotification() { sessions_.unregisterSleepNotification(); }
    void receiveSleepNote() { sessions_.receiveSleepNote(); }
    void receiveWakeNote() { sessions_.receiveWakeNote(); }
    void reachabilityChanged(KXReachability& reachability) override;
    void enableCommand(int command) { commands_.enableCommand(command); }
    void disableCommand(int command) { commands_.disableCommand(command); }
    bool isCommandEnabled(int command) const { return commands_.isCommandEnabled(command); }
    void displayErrorMessage(const std::string& message, const std::string& description);
    // Asks to close as the close box does (the guards decide).
    void performClose();

    // The JavaScript bridge (KXWebViewBridge).
    std::string invokeNativeMethod(const std::string& request) { return bridge_.invokeNativeMethod(request); }
    bool canHandleCommand(const std::string& request) { return bridge_.canHandleCommand(request); }
    void javascriptInvokeMethod(const std::string& text) { bridge_.javascriptInvokeMethod(text); }
    // Whether the bridge serves a page at URL (see above).
    bool isBridgeAllowedForURL(const std::string& url) const { return bridge_.isAllowedForURL(url); }
    std::string getConfigFileOptionLocale() const { return KXWebViewBridge::configFileOptionLocale(); }
    static long long getConfigFileOptionTimezone() { return KXWebViewBridge::configFileOptionTimezone(); }
    static std::string getBLEStatus() { return KXWebViewBridge::bleStatus(); }
    KXWebViewBridge& bridge() { return bridge_; }

    // Navigation commands (KXWebNavigationCommands).
    static int commandFromURL(const std::string& url, std::optional<std::string>* actualURL) {
        return KXWebNavigationCommands::commandFromURL(url, actualURL);
    }
    bool webViewDecidePolicyForNavigation(platform::ui::WebView&, const platform::ui::NavigationAction&) override;

    // Music sign-in and the music screens (KXWebMusicHandOver).
    void startMusicFlow() { music_.startFlow(); }
    void stopMusicFlow() { music_.stopFlow(); }
    void setMainView(const std::shared_ptr<platform::ui::View>& view);
    bool hasDeviceWithMusicSupport() const { return music_.hasDeviceWithMusicSupport(); }
    void finishMusicSetup() { music_.finishSetup(); }
    // 1: the online sign-in page mode, 2: the local "Login.html", 0: no sign-in page.
    int musicLoginMode() const { return music_.loginMode(); }
    bool isMusicLoginMode() const { return musicLoginMode() != 0; }
    void onMusicLoginActionButtonTapped() { music_.sendLoginEvent("Log In", "Tapped"); }
    void onMusicLoginBackButtonTapped() { music_.sendLoginEvent("Back Button", "Tapped"); }
    // The native form's text: "username=", "password=", "back=" parts joined by "&".
    void processNativeMusicActionWithParams(const std::string& params) { music_.processNativeActionWithParams(params); }
    void musicFlowControllerDidFinishWithResult(KXMusicFlowController& controller, KXMusicFlowResult result) override {
        music_.flowDidFinish(controller, result);
    }
    std::string backButtonTitleForMusicFlowController(KXMusicFlowController&) override;
    const std::shared_ptr<KXMusicFlowController>& musicFlowController() const { return music_.flowController(); }
    // Where the sign-in screen's analytics events go (the shared analytics by default).
    void setMusicLoginEventSink(MusicLoginEventSink sink) { music_.setLoginEventSink(std::move(sink)); }
    KXWebMusicHandOver& music() { return music_; }

    // Crash dumps.
    void startProcessingCrashDumps();
    void stopProcessingCrashDumps();
    CrashDumpUIController& crashDumpUIController();
    CrashDumpUIController* shownCrashDumpUIController() const { return crashReportFlow_.shownCrashDumpUIController(); }

    // Accessors.
    const std::shared_ptr<platform::ui::Window>& window() const { return window_; }
    const std::shared_ptr<platform::ui::WebView>& webView() const { return webView_; }
    const std::shared_ptr<KXDaemonCommunicationManager>& daemonCommunicationManager() const {
        return sessions_.communicationManager();
    }
    const std::shared_ptr<KXDaemonStatusListener>& daemonStatusListener() const { return sessions_.statusListener(); }
    KXWebViewWindowControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(KXWebViewWindowControllerDelegate* delegate) { delegate_ = delegate; }
    int state() const { return state_; }
    int mode() const { return mode_; }
    const std::optional<std::string>& currentMode() const { return currentMode_; }
    bool showingDaemonError() const { return showingDaemonError_; }
    bool isCapsLockOn() const { return isCapsLockOn_; }
    static unsigned checkReachabilityCount() { return KXWebServiceSessions::checkReachabilityCount(); }
    bool daemonCheckTimerRunning() const { return sessions_.checkTimerRunning(); }
    const std::shared_ptr<KXMusicContext>& musicContext() const { return music_.context(); }
    void setMusicContext(std::shared_ptr<KXMusicContext> context) { music_.setContext(std::move(context)); }
    bool holdsMusicLoginCredentials() const { return music_.holdsCredentials(); }
    const std::shared_ptr<PopupLoginWindowController>& loginWindowController() const { return popups_.controller(); }
    KXWebLoginPopups& loginPopups() { return popups_; }
    // For tests: replaces the post-wake watch's host (the main page's host by default).
    void setReachabilityHost(std::string host) { sessions_.setReachabilityHost(std::move(host)); }

    // Window and web view.
    bool windowShouldClose(platform::ui::Window&) override;
    void windowWillClose(platform::ui::Window&) override;
    void webViewDidCommitLoad(platform::ui::WebView&) override;
    void webViewDidFinishLoad(platform::ui::WebView&) override;
    void webViewDidFailLoad(platform::ui::WebView&, const platform::Error& error, bool provisional) override;
    std::shared_ptr<platform::ui::WebView> webViewCreateWebViewWithRequest(
        platform::ui::WebView&, const platform::ui::NavigationAction& action) override;
    void webViewShow(platform::ui::WebView&) override;
    void webViewClose(platform::ui::WebView&) override;
    void windowWillClosePoupWindowController(PopupLoginWindowController&) override { popups_.popupWillClose(); }

    // Service sessions.
    void daemonStatusListenerStatusChanged(KXDaemonStatusListener&) override {}
    void daemonStatusListenerConnectionError(KXDaemonStatusListener&) override { sessions_.statusListenerLost(); }
    void daemonCommunicationManagerReceivedJSAPIResponse(
        KXDaemonCommunicationManager& manager, const VelmoraMessages::ServiceMessage_JSAPIResponse& response) override;
    void daemonCommunicationManagerConnectionError(KXDaemonCommunicationManager&) override {
        sessions_.communicationManagerLost();
    }

private:
    // The music hand-over sets the page mode of its sign-in pages.
    friend class KXWebMusicHandOver;

    KXWebViewWindowController();
    void windowDidLoad();
    void setupWebview();
    void loadMainPageNow();

    std::shared_ptr<platform::ui::Window> window_;
    std::shared_ptr<platform::ui::WebView> webView_;
    KXCrashReportApprovalFlow crashReportFlow_;
    bool ignoreMusicState_ = false;
    bool isOurRequest_ = false;
    bool pageLoading_ = false;
    bool showingDaemonError_ = false;
    bool mainPageLoading_ = false;
    KXWebViewWindowControllerDelegate* delegate_ = nullptr;
    int state_ = 0;
    int mode_ = 0;
    std::optional<std::string> currentMode_;
    std::unique_ptr<KXServerStatusChecker> serverStatusChecker_;
    std::optional<std::string> tempFilePath_;
    bool appNapDisabled_ = false;
    bool protectedMode_ = false;
    std::optional<std::string> protectedModeTitle_, protectedModeMessage_;
    bool isCapsLockOn_ = false;
    bool serverStatusCheckerDisplayMainPage_ = true;
    bool serverStatusCheckerDisplayNetworkErrorPage_ = true;
    std::shared_ptr<KXSleepDisablingToken> sleepDisablingToken_;
    KXWebServiceSessions sessions_{*this};
    KXWebViewBridge bridge_{*this};
    KXWebNavigationCommands commands_{*this};
    KXWebMusicHandOver music_{*this};
    KXWebLoginPopups popups_{*this};
};
