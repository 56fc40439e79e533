#pragma once
// The client's main window: one web view showing the maker's pages or the
// program's local pages, the pages' JavaScript bridge (window.external), their
// navigation commands ("korvex:" URLs), the service sessions the pages need,
// the one-second check for the sync service, sleep and wake, caps lock, the
// close guards and the crash-dump prompt.
//
// Guarantees:
// - Main thread only (checked at every public entry in debug and test
//   builds). Every delegate call of the window, the web view, the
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
// (KXWebServiceSessions). Each part is made with what it works on (the web
// view, the window) and a small interface of what it asks of the window
// (KXWebViewBridgeWindow, ...), which the controller implements; no part holds
// the controller or another part, and the parts are not handed out: every
// operation is reached here, and only here. The window's page mode is the
// controller's and changes only through setCurrentMode (the music hand-over
// calls it through its interface). The
// controller keeps more than 40 methods because it is the one object the
// application delegate, the pages' engine and the service sessions address:
// it keeps the operations the window is known by (most of them one line that
// hands over to a part), its delegates' callbacks and the parts' interfaces.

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
#include "desktop/VelmoraClient/VelmoraClient/Sources/WebWindow/KXWebLoginPopups.h"
#include "desktop/VelmoraClient/VelmoraClient/Sources/WebWindow/KXWebMusicHandOver.h"
#include "desktop/VelmoraClient/VelmoraClient/Sources/WebWindow/KXWebNavigationCommands.h"
#include "desktop/VelmoraClient/VelmoraClient/Sources/WebWindow/KXWebServiceSessions.h"
#include "desktop/VelmoraClient/VelmoraClient/Sources/WebWindow/KXWebViewBridge.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"
#include "platform/base/MainThreadChecker.h"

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
                                  public KXServerStatusCheckerProtocol,
                                  private KXWebServiceSessionsWindow,
                                  private KXWebViewBridgeWindow,
                                  private KXWebNavigationCommandsWindow,
                                  private KXWebMusicHandOverWindow {
public:
    // Navigation command codes (KXWebNavigationCommands::Command).
    using enum KXWebNavigationCommands::Command;
    static constexpr int kWindowModeWeb = KXWebNavigationCommands::kWindowModeWeb;
    static constexpr int kWindowModeMusic = KXWebNavigationCommands::kWindowModeMusic;
    static constexpr size_t kMaxRequestLength = KXWebViewBridge::kMaxRequestLength;
    static constexpr int kMaxWindowSide = 8192;
    static constexpr std::chrono::seconds kDaemonCheckInterval = KXWebServiceSessions::kCheckInterval;
    // The page mode of the local music sign-in page.
    static constexpr const char* kMusicLoginModeEmbeddedUrl = KXWebMusicHandOver::kLoginModeEmbeddedUrl;
    // A sign-in screen's analytics event: element (none for the page view) and action.
    using MusicLoginEventSink = KXWebMusicHandOver::LoginEventSink;

    // The window, loaded (windowDidLoad done), not yet shown.
    static std::shared_ptr<KXWebViewWindowController> create();
    ~KXWebViewWindowController() override;
    KXWebViewWindowController(const KXWebViewWindowController&) = delete;
    KXWebViewWindowController& operator=(const KXWebViewWindowController&) = delete;

    // Opening and pages.
    void openWindowWithMode(int mode) override;
    void openWindowWithCustomMode(const std::string& mode);
    void loadURLWithMode(const std::string& mode) override;
    void loadURL(const std::string& url);
    void loadURLWithString(const std::string& url) override;
    void showHTMLPageWithFilename(const std::string& filename) override;
    std::string urlForPageFromResources(const std::string& filename) const;
    void showPageForCurrentMode() override;
    void showMainPage() override;
    void showDaemonNotRunningPage() override;
    void showNetworkErrorPage();
    void showMusicTrackerNotFoundPage() override;
    void showBlankPage();
    std::string localizedURLForURL(const std::string& url) const;
    // The folder of the local pages.
    static std::string pagesDirectory();

    // The service (KXWebServiceSessions).
    void startDaemonCheckTimer();
    void stopDaemonCheckTimer();
    void daemonCheckTimerTick();
    void recreateDaemonStatusListener();
    bool recreateDaemonCommunicationManager();
    void restartDaemon() override;
    // How restartDaemon() asks for the restart (the service controller by default).
    void setDaemonRestarter(std::function<bool()> restarter);

    // Server status.
    void checkServerStatusAndDisplayMainPage(bool displayMainPage, bool displayNetworkErrorPage);
    void serverReachable() override;
    void serverUnreachableWithErrorErrorMessage(KXServerStatusErrorType type,
                                                const std::optional<std::string>& message) override;
    void displayErrorClientIsUnsupported();

    // Guards, size, decoration, power.
    void setProtectedMode(bool on);
    void setProtectedMode(bool on, const std::optional<std::string>& title,
                          const std::optional<std::string>& message) override;
    bool protectedMode() const;
    void setWidthHeight(int width, int height) override;
    void setWindowTitle() override;
    void updateApplicationVersion();
    void updateDongleStatus() override;
    void disableAppNap(bool disable) override;
    void disableSleep(bool disable) override;
    void setupCapsLockMonitor();
    void checkCapsLockStateAndFireEvent(bool fire);
    void registerSleepNotification();
    void unregisterSleepNotification();
    void receiveSleepNote();
    void receiveWakeNote();
    void reachabilityChanged(KXReachability& reachability) override;
    void enableCommand(int command) override;
    void disableCommand(int command) override;
    bool isCommandEnabled(int command) const;
    void displayErrorMessage(const std::string& message, const std::string& description) override;
    // Asks to close as the close box does (the guards decide).
    void performClose();

    // The JavaScript bridge (KXWebViewBridge).
    std::string invokeNativeMethod(const std::string& request);
    bool canHandleCommand(const std::string& request);
    void javascriptInvokeMethod(const std::string& text) override;
    // Whether the bridge serves a page at URL (see above).
    bool isBridgeAllowedForURL(const std::string& url) const override;
    std::string getConfigFileOptionLocale() const;
    static long long getConfigFileOptionTimezone() {
        VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
        return KXWebViewBridge::configFileOptionTimezone();
    }
    static std::string getBLEStatus() {
        VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
        return KXWebViewBridge::bleStatus();
    }

    // Navigation commands (KXWebNavigationCommands).
    static int commandFromURL(const std::string& url, std::optional<std::string>* actualURL) {
        VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
        return KXWebNavigationCommands::commandFromURL(url, actualURL);
    }
    bool webViewDecidePolicyForNavigation(platform::ui::WebView&, const platform::ui::NavigationAction&) override;

    // Music sign-in and the music screens (KXWebMusicHandOver).
    void startMusicFlow();
    void stopMusicFlow();
    void setMainView(const std::shared_ptr<platform::ui::View>& view) override;
    bool hasDeviceWithMusicSupport() const override;
    void finishMusicSetup();
    // 1: the online sign-in page mode, 2: the local "Login.html", 0: no sign-in page.
    int musicLoginMode() const;
    bool isMusicLoginMode() const override;
    void onMusicLoginActionButtonTapped();
    void onMusicLoginBackButtonTapped() override;
    // The native form's text: "username=", "password=", "back=" parts joined by "&".
    void processNativeMusicActionWithParams(const std::string& params) override;
    void musicFlowControllerDidFinishWithResult(KXMusicFlowController& controller, KXMusicFlowResult result) override;
    std::string backButtonTitleForMusicFlowController(KXMusicFlowController&) override;
    const std::shared_ptr<KXMusicFlowController>& musicFlowController() const;
    // Where the sign-in screen's analytics events go (the shared analytics by default).
    void setMusicLoginEventSink(MusicLoginEventSink sink);

    // Crash dumps.
    void startProcessingCrashDumps();
    void stopProcessingCrashDumps();
    CrashDumpUIController& crashDumpUIController();
    CrashDumpUIController* shownCrashDumpUIController() const;

    // Accessors.
    const std::shared_ptr<platform::ui::Window>& window() const override;
    const std::shared_ptr<platform::ui::WebView>& webView() const override;
    const std::shared_ptr<KXDaemonCommunicationManager>& daemonCommunicationManager() const;
    const std::shared_ptr<KXDaemonStatusListener>& daemonStatusListener() const;
    KXWebViewWindowControllerDelegate* delegate() const;
    void setDelegate(KXWebViewWindowControllerDelegate* delegate);
    int state() const override;
    int mode() const;
    const std::optional<std::string>& currentMode() const override;
    bool showingDaemonError() const;
    bool isCapsLockOn() const override;
    static unsigned checkReachabilityCount() {
        VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
        return KXWebServiceSessions::checkReachabilityCount();
    }
    bool daemonCheckTimerRunning() const;
    const std::shared_ptr<KXMusicContext>& musicContext() const;
    void setMusicContext(std::shared_ptr<KXMusicContext> context);
    bool holdsMusicLoginCredentials() const;
    const std::shared_ptr<PopupLoginWindowController>& loginWindowController() const;
    // For tests: replaces the post-wake watch's host (the main page's host by default).
    void setReachabilityHost(std::string host);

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

    // Service sessions.
    void daemonStatusListenerStatusChanged(KXDaemonStatusListener&) override;
    void daemonStatusListenerConnectionError(KXDaemonStatusListener&) override;
    void daemonCommunicationManagerReceivedJSAPIResponse(
        KXDaemonCommunicationManager& manager, const VelmoraMessages::ServiceMessage_JSAPIResponse& response) override;
    void daemonCommunicationManagerConnectionError(KXDaemonCommunicationManager&) override;

private:
    KXWebViewWindowController();
    void windowDidLoad();
    void setupWebview();
    void loadMainPageNow();

    // What the parts ask of the window and only they reach (the rest of
    // their interfaces are the public operations above).
    void takeMusicTokens(Site::OAuth tokens) override;
    void finishMusicSetupForPage() override;
    void sendToService(std::string payload) override;
    void closeWindow() override;
    void exportLogs() override;
    void showPreferences() override;
    void closeLoginPopupsAndRefuseNew() override;
    // The one way the page mode changes.
    void setCurrentMode(std::optional<std::string> mode) override;
    void runPageScript(const std::string& script) override;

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
    // The parts, made with what they need (window_ and webView_ exist by then).
    KXWebServiceSessions sessions_{*webView_, *this};
    KXWebViewBridge bridge_{*webView_, *this};
    KXWebNavigationCommands commands_{*webView_, *this};
    KXWebMusicHandOver music_{*this};
    KXWebLoginPopups popups_{*window_};
};
