#include "desktop/VelmoraClient/VelmoraClient/Sources/WebWindow/KXWebViewWindowController.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "common/ClientCommon/PasswordStripper.h"
#include "desktop/KorvexMacToolkit/URLHelper.h"
#include "desktop/Music/Sources/Context/KXMusicContext.h"
#include "desktop/VelmoraClient/Sources/DaemonControl/KXDaemonController.h"
#include "common/Logging/KXLog.h"
#include "desktop/VelmoraClient/Sources/ServiceLink/KXMessengerFactory.h"
#include "desktop/VelmoraClient/ClientMenubarShared/Languages/KXLanguageHelper.h"
#include "desktop/VelmoraClient/ClientMenubarShared/Preferences/KXPreferences.h"
#include "desktop/VelmoraClient/ClientMenubarShared/ServerStatus/KXURLConnection.h"
#include "desktop/VelmoraClient/VelmoraClient/Sources/ServerStatus/UnsupportedStatusWindowController.h"
#include "desktop/VelmoraClient/ClientMenubarShared/Sleep/KXSleepManagement.h"
#include "desktop/VelmoraClient/VelmoraClient/Sources/WebWindow/KXLocalPages.h"
#include "desktop/VelmoraClient/VelmoraClient/Sources/WebWindow/KXWebScripts.h"
#include "platform/base/Paths.h"
#include "platform/session/Localization.h"
#include "platform/session/SleepMonitor.h"
#include "platform/ui/Backend.h"

namespace {

unsigned gCheckReachabilityCount = 0;

KXPreferences& preferences() { return *KXPreferences::sharedPreferences(); }

std::string trimmedOfSlashes(const std::string& text) {
    const size_t first = text.find_first_not_of('/');
    if (first == std::string::npos) return {};
    const size_t last = text.find_last_not_of('/');
    return text.substr(first, last - first + 1);
}

// The host of URL ("" when it has none).
std::string hostOf(const std::string& url) {
    const size_t scheme = url.find("://");
    if (scheme == std::string::npos) return {};
    std::string rest = url.substr(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const size_t at = rest.rfind('@'); at != std::string::npos) rest = rest.substr(at + 1);
    if (!rest.empty() && rest[0] == '[') return rest.substr(0, rest.find(']') + 1);
    return rest.substr(0, rest.find(':'));
}

}  // namespace

unsigned KXWebViewWindowController::checkReachabilityCount() { return gCheckReachabilityCount; }

std::shared_ptr<KXWebViewWindowController> KXWebViewWindowController::create() {
    std::shared_ptr<KXWebViewWindowController> controller(new KXWebViewWindowController());
    controller->windowDidLoad();
    return controller;
}

KXWebViewWindowController::KXWebViewWindowController() {
    auto& backend = platform::ui::Backend::current();
    window_ = backend.createWindow({{0, 0, 650, 450}, platform::localized("Korvex Rodeduz"), true, true});
    webView_ = backend.createWebView();
    window_->setContentView(webView_);
    window_->setDelegate(this);
}

KXWebViewWindowController::~KXWebViewWindowController() {
    webView_->setDelegate(nullptr);
    webView_->setSynchronousCallHandler(nullptr);
    webView_->stopLoading();
    // The music pages close while their views are whole: closing the window
    // first would leave them redrawing widgets it destroyed.
    if (auto flow = std::move(musicFlowController_)) flow->stop();
    window_->setDelegate(nullptr);
    if (!window_->isClosed()) window_->close();
    platform::ui::Backend::current().setCapsLockObserver(nullptr);
    unregisterSleepNotification();
    serverReachability_.reset();
    if (serverStatusChecker_) serverStatusChecker_->cancel();
    stopDaemonCheckTimer();
    if (loginWindowController_) loginWindowController_->setDelegate(nullptr);
    if (sleepDisablingToken_) sleepDisablingToken_->reset();
}

void KXWebViewWindowController::windowDidLoad() {
    ignoreMusicState_ = false;
    disabledCommands_.clear();
    setupWebview();
    recreateDaemonStatusListener();
    serverStatusChecker_ = std::make_unique<KXServerStatusChecker>(this);
    startDaemonCheckTimer();
    registerSleepNotification();
    setupCapsLockMonitor();
    if (preferences().appNapDisabled()) disableAppNap(true);
    if (preferences().sleepDisabled()) disableSleep(true);
}

void KXWebViewWindowController::setupWebview() {
    setWidthHeight(650, 450);
    webView_->setApplicationNameForUserAgent("VelmoraClient");
    webView_->setDelegate(this);
    webView_->addCommandScheme("korvex");
    webView_->addUserScript(KXWebScripts::bridgeUserScript(), bridgeURLPatterns());
    std::weak_ptr<KXWebViewWindowController> weak = weak_from_this();
    webView_->setSynchronousCallHandler(
        [weak](const std::string& name, const std::string& args, const platform::ui::ScriptCaller& caller)
            -> std::optional<std::string> {
            auto self = weak.lock();
            return self ? self->handleScriptCall(name, args, caller) : std::nullopt;
        });
    mainPageLoading_ = pageLoading_ = protectedMode_ = false;
}

// ---- Opening and pages ----

void KXWebViewWindowController::openWindowWithMode(int mode) {
    window_->makeKeyAndOrderFront();
    currentMode_.reset();
    dropCommunicationManager();
    if (mode != kWindowModeWeb && mode != kWindowModeMusic) return;
    state_ = 1;
    mode_ = mode;
    showPageForCurrentMode();
}

void KXWebViewWindowController::openWindowWithCustomMode(const std::string& mode) {
    openWindowWithMode(kWindowModeWeb);
    currentMode_ = mode;
}

void KXWebViewWindowController::showPageForCurrentMode() {
    setWindowTitle();
    if (!daemonStatusListener_) return showDaemonNotRunningPage();
    if (mode_ == kWindowModeMusic) return startMusicFlow();
    stopMusicFlow();
    showMainPage();
}

std::string KXWebViewWindowController::pagesDirectory() { return platform::Paths::resourceDir() + "/pages"; }

std::string KXWebViewWindowController::urlForPageFromResources(const std::string& filename) const {
    return KXLocalPages::urlForPage(filename);
}

std::string KXWebViewWindowController::localizedURLForURL(const std::string& url) const {
    if (URLHelper::UrlContainsGETParameter(url, "p_lcl")) return url;
    const auto locale = KXLanguageHelper::getLocaleFromLanguageCode(preferences().actualLanguage());
    return URLHelper::URLByAppendingGETParameter(url, "p_lcl", locale.value_or("en_US")).value_or(url);
}

std::string KXWebViewWindowController::mainPageURLWithMode(const std::optional<std::string>& mode) const {
    const std::string base = preferences().mainPageURL();
    if (!mode) return base;
    std::string trimmed = trimmedOfSlashes(base);
    if (trimmed.empty()) trimmed = base;
    return URLHelper::URLByAppendingGETParameter(trimmed, "mode", *mode).value_or(trimmed);
}

void KXWebViewWindowController::loadURL(const std::string& url) {
    isOurRequest_ = true;
    enableLoginPopUp_ = true;
    showingDaemonError_ = false;
    webView_->loadURL(localizedURLForURL(url));
}

void KXWebViewWindowController::loadURLWithString(const std::string& url) {
    isOurRequest_ = true;
    enableLoginPopUp_ = true;
    webView_->loadURL(localizedURLForURL(url));
}

void KXWebViewWindowController::loadURLWithMode(const std::string& mode) {
    window_->makeKeyAndOrderFront();
    const std::string url = mainPageURLWithMode(mode);
    currentMode_ = mode;
    loadURL(url);
}

void KXWebViewWindowController::showHTMLPageWithFilename(const std::string& filename) {
    loadURL(urlForPageFromResources(filename));
}

void KXWebViewWindowController::showMainPage() {
    if (preferences().mainPageURL() == "local") return showHTMLPageWithFilename("MainPage.html");
    webView_->loadURL("about:blank");
    mainPageLoading_ = true;
    showHTMLPageWithFilename("LoadingSimple.html");
}

void KXWebViewWindowController::loadMainPageNow() {
    if (currentMode_)
        loadURLWithMode(*currentMode_);
    else
        loadURL(preferences().mainPageURL());
}

void KXWebViewWindowController::showDaemonNotRunningPage() {
    showHTMLPageWithFilename("ServiceNotRunning.html");
    showingDaemonError_ = true;
    if (preferences().checkStatusDisabled())
        startProcessingCrashDumps();
    else
        checkServerStatusAndDisplayMainPage(false, false);
}

void KXWebViewWindowController::showNetworkErrorPage() { showHTMLPageWithFilename("NetworkError.html"); }
void KXWebViewWindowController::showMusicTrackerNotFoundPage() { showHTMLPageWithFilename("MusicTrackerNotFound.html"); }

void KXWebViewWindowController::showBlankPage() {
    isOurRequest_ = true;
    webView_->loadURL("about:blank");
}

// ---- Load progress ----

bool KXWebViewWindowController::isCancelledLoad(const platform::Error& error) const {
    // The engine cancels a load that another replaced (network error 302,
    // frame load interrupted 102): that is no failure of the network.
    return (error.domain == "WebKitNetworkError" && error.code == 302) ||
           (error.domain == "WebKitPolicyError" && error.code == 102);
}

void KXWebViewWindowController::webViewDidCommitLoad(platform::ui::WebView&) {
    // Answers still due on the page-request session belong to the page that went.
    dropCommunicationManager();
}

void KXWebViewWindowController::webViewDidFinishLoad(platform::ui::WebView& view) {
    auto self = shared_from_this();
    KXLogExtended("%s: url=%s", __func__, KXURLConnection::loggableAddress(view.mainFrameURL()).c_str());
    if (mainPageLoading_ && view.mainFrameURL() != "about:blank") {
        mainPageLoading_ = false;
        if (!preferences().checkStatusDisabled()) return checkServerStatusAndDisplayMainPage(true, true);
        loadMainPageNow();
        startProcessingCrashDumps();
        return;
    }
    if (state_ == 1) {
        updateDongleStatus();
        updateApplicationVersion();
    }
    if (tempFilePath_) {
        if (unlink(tempFilePath_->c_str()) != 0)
            KXLogWarning("%s: Failed to remove temporary file: %s", __func__, tempFilePath_->c_str());
        tempFilePath_.reset();
    }
    pageLoading_ = false;
    musicPageDidFinishLoad(view.mainFrameURL());
}

void KXWebViewWindowController::webViewDidFailLoad(platform::ui::WebView& view, const platform::Error& error,
                                                   bool provisional) {
    if (isCancelledLoad(error)) return;
    KXLogError("%s: url=%s. Error: %s", __func__, KXURLConnection::loggableAddress(view.mainFrameURL()).c_str(),
               error.message.c_str());
    pageLoading_ = false;
    if (provisional) showNetworkErrorPage();
}

// ---- The service ----

void KXWebViewWindowController::startDaemonCheckTimer() {
    if (daemonCheckTimer_) return;
    std::weak_ptr<KXWebViewWindowController> weak = weak_from_this();
    daemonCheckTimer_ = platform::EventLoop::main().addTimer(kDaemonCheckInterval, [weak] {
        auto self = weak.lock();
        if (!self) return false;
        self->daemonCheckTimerTick();
        return true;
    });
}

void KXWebViewWindowController::stopDaemonCheckTimer() {
    if (!daemonCheckTimer_) return;
    platform::EventLoop::main().remove(daemonCheckTimer_);
    daemonCheckTimer_ = 0;
}

void KXWebViewWindowController::daemonCheckTimerTick() {
    auto self = shared_from_this();
    if (!daemonStatusListener_) {
        recreateDaemonStatusListener();
        if (daemonStatusListener_ && !serverReachability_) {
            gCheckReachabilityCount = 0;
            if (state_ == 1) showMainPage();
        }
        return;
    }
    if (!serverReachability_) return;
    if (serverReachability_->isReachable() || gCheckReachabilityCount >= 10) {
        gCheckReachabilityCount = 0;
        serverReachability_.reset();
    } else {
        ++gCheckReachabilityCount;
    }
}

void KXWebViewWindowController::recreateDaemonStatusListener() {
    daemonStatusListener_ = KXDaemonStatusListener::create(this);
}

bool KXWebViewWindowController::recreateDaemonCommunicationManager() {
    auto messenger = KXMessengerFactory::messengerForCurrentConfig();
    if (!messenger) return false;
    const std::string& language = preferences().actualLanguage();
    if (daemonCommunicationManager_) platform::deleteSoon(std::move(daemonCommunicationManager_));
    daemonCommunicationManager_ = KXDaemonCommunicationManager::create(
        std::move(messenger), webView_->userAgent(), {language, KXLanguageHelper::getLocaleFromLanguageCode(language)},
        this);
    return daemonCommunicationManager_ != nullptr;
}

void KXWebViewWindowController::dropCommunicationManager() {
    if (daemonCommunicationManager_) platform::deleteSoon(std::move(daemonCommunicationManager_));
}

void KXWebViewWindowController::daemonCommunicationManagerConnectionError(KXDaemonCommunicationManager&) {
    auto self = shared_from_this();
    KXLogWarning("%s: connection error", __func__);
    dropCommunicationManager();
    showDaemonNotRunningPage();
}

void KXWebViewWindowController::daemonCommunicationManagerReceivedJSAPIResponse(
    KXDaemonCommunicationManager& manager, const VelmoraMessages::ServiceMessage_JSAPIResponse& response) {
    if (&manager != daemonCommunicationManager_.get()) return;  // a dropped session: its page is gone
    KXLogExtended("Received JS API response from daemon: %s",
                  VelmoraClientCommon::stripPasswordURLParameters(response.response()).c_str());
    javascriptInvokeMethod(response.response());
}

void KXWebViewWindowController::daemonStatusListenerConnectionError(KXDaemonStatusListener&) {
    if (daemonStatusListener_) platform::deleteSoon(std::move(daemonStatusListener_));
    updateDongleStatus();
}

void KXWebViewWindowController::restartDaemon() {
    auto self = shared_from_this();
    const bool restarted = daemonRestarter_ ? daemonRestarter_() : KXDaemonController().restartDaemon();
    if (!restarted) {
        KXLogError("%s: Failed to restart daemon.", __func__);
        displayErrorMessage(platform::localized("Error"), platform::localized("Unable to start Korvex Rodeduz service."));
        return;
    }
    KXLogInfo("%s: Successfully restarted daemon.", __func__);
    if (state_ == 1) {
        setWindowTitle();
        showMainPage();
    }
}

// ---- Server status ----

void KXWebViewWindowController::checkServerStatusAndDisplayMainPage(bool displayMainPage,
                                                                    bool displayNetworkErrorPage) {
    serverStatusCheckerDisplayMainPage_ = displayMainPage;
    serverStatusCheckerDisplayNetworkErrorPage_ = displayNetworkErrorPage;
    const std::string base = trimmedOfSlashes(preferences().checkStatusURL());
    const std::string url =
        URLHelper::URLByAppendingGETParameter(base, "clientVersion", KXPreferences::bundleVersion()).value_or(base);
    serverStatusChecker_->checkServerReachability(localizedURLForURL(url));
}

void KXWebViewWindowController::serverReachable() {
    auto self = shared_from_this();
    KXLogInfo("%s: Server responded with supported status. So we start loading main page.", __func__);
    if (serverStatusCheckerDisplayMainPage_) loadMainPageNow();
    startProcessingCrashDumps();
}

void KXWebViewWindowController::serverUnreachableWithErrorErrorMessage(KXServerStatusErrorType type,
                                                                       const std::optional<std::string>& message) {
    auto self = shared_from_this();
    KXLogWarning("%s: Server responded with unsupported status.", __func__);
    if (type != KXServerStatusErrorTypeNetwork || !message) {
        if (serverStatusCheckerDisplayNetworkErrorPage_) showNetworkErrorPage();
        startProcessingCrashDumps();
        return;
    }
    KXLogInfo("%s: Server returned additional error message: %s", __func__, message->c_str());
    if (gBunchCrashDumpSender_) {
        gBunchCrashDumpSender_->StopSendingApprovedCrashDumps();
        gBunchCrashDumpSender_->RemoveAllPendingCrashDumps();
    }
    displayErrorClientIsUnsupported();
}

void KXWebViewWindowController::displayErrorClientIsUnsupported() {
    if (serverStatusChecker_->detailedErrorMessage()) {
        UnsupportedStatusWindowController unsupported;
        unsupported.showModalWithDetailedTextUpdateButtonTitle(serverStatusChecker_->detailedErrorMessage(),
                                                               serverStatusChecker_->updateTextMessage());
    }
    protectedMode_ = false;
    window_->close();
}

// ---- Guards, size, decoration, power ----

void KXWebViewWindowController::setProtectedMode(bool on, const std::optional<std::string>& title,
                                                 const std::optional<std::string>& message) {
    protectedMode_ = on;
    protectedModeTitle_ = title;
    protectedModeMessage_ = message;
}

void KXWebViewWindowController::performClose() { window_->performClose(); }

bool KXWebViewWindowController::windowShouldClose(platform::ui::Window& window) {
    std::weak_ptr<KXWebViewWindowController> weak = weak_from_this();
    if (protectedMode_) {
        platform::ui::Alert alert;
        alert.messageText = protectedModeTitle_.value_or("");
        alert.informativeText = protectedModeMessage_.value_or("");
        alert.addButtonWithTitle(platform::localized("Continue")).addButtonWithTitle(platform::localized("Close"));
        alert.dismissalCode = platform::ui::kAlertFirstButtonReturn;
        window.beginSheet(alert, [weak](int code) {
            auto self = weak.lock();
            if (!self || code != platform::ui::kAlertSecondButtonReturn) return;
            self->setProtectedMode(false);
            if (self->windowShouldClose(*self->window_)) self->window_->close();
        });
        return false;
    }
    if (ignoreMusicState_) return true;
    if (musicContext_ && musicContext_->playlistsSyncManager().isSyncing()) {
        platform::ui::Alert alert;
        alert.messageText = platform::localized("Exiting Korvex Rodeduz will stop the current music transfer.");
        alert.informativeText = platform::localized("Are you sure you want to exit?");
        alert.addButtonWithTitle(platform::localized("Keep Open")).addButtonWithTitle(platform::localized("Exit"));
        alert.dismissalCode = platform::ui::kAlertFirstButtonReturn;
        window.beginSheet(alert, [weak](int code) {
            auto self = weak.lock();
            if (!self || code != platform::ui::kAlertSecondButtonReturn) return;
            self->ignoreMusicState_ = true;
            if (self->windowShouldClose(*self->window_)) self->window_->close();
        });
        return false;
    }
    return true;
}

void KXWebViewWindowController::windowWillClose(platform::ui::Window&) {
    auto self = shared_from_this();
    state_ = 0;
    webView_->stopLoading();
    stopDaemonCheckTimer();
    dropCommunicationManager();
    if (daemonStatusListener_) platform::deleteSoon(std::move(daemonStatusListener_));
    showBlankPage();
    dropLoginPopup();
    stopMusicFlow();
    musicSignInAlive_ = std::make_shared<bool>(true);  // a sign-in still running reports to nobody
    if (delegate_) delegate_->webViewWindowControllerWindowWillClose(*this);
}

void KXWebViewWindowController::setWidthHeight(int width, int height) {
    platform::ui::Rect frame = window_->frame();
    const int newWidth = width < 1 ? frame.width : std::min(width, kMaxWindowSide);
    const int newHeight = height < 1 ? frame.height : std::min(height, kMaxWindowSide);
    frame.x -= (newWidth - frame.width) / 2;
    frame.y -= (newHeight - frame.height) / 2;
    frame.width = newWidth;
    frame.height = newHeight;
    window_->setFrame(frame);
}

void KXWebViewWindowController::setWindowTitle() {
    if (state_ == 1) window_->setTitle(platform::localized("Korvex Rodeduz"));
}

void KXWebViewWindowController::runScript(const std::string& script) {
    // The page scripts talk to the bridge's pages only: never to a page of another site.
    if (!isBridgeAllowedForURL(webView_->mainFrameURL())) {
        KXLogExtended("%s: no page script for %s", __func__,
                      KXURLConnection::loggableAddress(webView_->mainFrameURL()).c_str());
        return;
    }
    webView_->evaluateJavaScript(script, {});
}

void KXWebViewWindowController::updateApplicationVersion() {
    char text[256];
    std::snprintf(text, sizeof text, platform::localized("Korvex Rodeduz v%s").c_str(),
                  KXPreferences::bundleVersion().c_str());
    runScript(KXWebScripts::applicationVersion(text));
}

void KXWebViewWindowController::updateDongleStatus() {
    if (daemonStatusListener_ && daemonStatusListener_->dongleConnected())
        runScript(KXWebScripts::hideDongleNotification());
}

void KXWebViewWindowController::disableAppNap(bool disable) {
    // There is no App Nap here: the wish is only kept.
    if (disable == appNapDisabled_) {
        KXLogInfo(disable ? "%s: App Nap already disabled" : "%s: App Nap already enabled", __func__);
        return;
    }
    appNapDisabled_ = disable;
    KXLogInfo(disable ? "%s: There is no API to disable App Nap" : "%s: There is no API to enable App Nap", __func__);
}

void KXWebViewWindowController::disableSleep(bool disable) {
    if (disable && !sleepDisablingToken_) {
        sleepDisablingToken_ = KXSleepManagement::disableSleep();
        KXLogInfo("%s: Sleep mode disabled", __func__);
    } else if (disable) {
        KXLogInfo("%s: Sleep already disabled", __func__);
    } else if (sleepDisablingToken_) {
        sleepDisablingToken_->reset();
        sleepDisablingToken_.reset();
        KXLogInfo("%s: Sleep enabled", __func__);
    }
}

void KXWebViewWindowController::setupCapsLockMonitor() {
    std::weak_ptr<KXWebViewWindowController> weak = weak_from_this();
    platform::ui::Backend::current().setCapsLockObserver([weak](bool) {
        if (auto self = weak.lock()) self->checkCapsLockStateAndFireEvent(true);
    });
    checkCapsLockStateAndFireEvent(false);
}

void KXWebViewWindowController::checkCapsLockStateAndFireEvent(bool fire) {
    const bool on = platform::ui::Backend::current().capsLockState();
    if (on == isCapsLockOn_) return;
    isCapsLockOn_ = on;
    if (fire) runScript(KXWebScripts::capsLockChanged(on));
}

void KXWebViewWindowController::registerSleepNotification() {
    std::weak_ptr<KXWebViewWindowController> weak = weak_from_this();
    sleepMonitor_ = std::make_unique<platform::SleepMonitor>(
        [weak] {
            if (auto self = weak.lock()) self->receiveSleepNote();
        },
        [weak] {
            if (auto self = weak.lock()) self->receiveWakeNote();
        });
}

void KXWebViewWindowController::unregisterSleepNotification() { sleepMonitor_.reset(); }

void KXWebViewWindowController::receiveSleepNote() {
    KXLogInfo("%s: %s", __func__, "NSWorkspaceWillSleepNotification");
    stopDaemonCheckTimer();
    runScript(KXWebScripts::computerSleep());
    dropCommunicationManager();
}

void KXWebViewWindowController::receiveWakeNote() {
    KXLogInfo("%s: %s", __func__, "NSWorkspaceDidWakeNotification");
    recreateDaemonCommunicationManager();
    runScript(KXWebScripts::computerWakeup());
    serverReachability_ = KXReachability::create(reachabilityHost_.value_or(hostOf(preferences().mainPageURL())), this);
    startDaemonCheckTimer();
}

void KXWebViewWindowController::reachabilityChanged(KXReachability& reachability) {
    KXLogInfo("%s: network status changed to %s", __func__, reachability.isReachable() ? "reachable" : "unreachable");
}

void KXWebViewWindowController::displayErrorMessage(const std::string& message, const std::string& description) {
    platform::ui::Alert alert;
    alert.messageText = message;
    alert.informativeText = description;
    platform::ui::Backend::current().runModalAlert(alert);
}

// ---- Pop-ups ----

std::shared_ptr<platform::ui::WebView> KXWebViewWindowController::webViewCreateWebViewWithRequest(
    platform::ui::WebView& asking, const platform::ui::NavigationAction& action) {
    KXLogInfo("%s: creating popup webview with request %s", __func__,
              KXURLConnection::loggableAddress(action.url).c_str());
    // The engine takes only a view made for this request, related to the
    // asking page: an open pop-up keeps its window and gets a new view.
    if (loginWindowController_) {
        loginWindowController_->setupWebView(&asking);
    } else if (enableLoginPopUp_) {
        platform::ui::WindowOptions options;
        options.frame = window_->frame();
        options.resizable = false;
        loginWindowController_ =
            PopupLoginWindowController::create(platform::ui::Backend::current().createWindow(options), &asking);
        if (loginWindowController_) loginWindowController_->setDelegate(this);
    }
    return loginWindowController_ ? loginWindowController_->webView() : nullptr;
}

void KXWebViewWindowController::webViewShow(platform::ui::WebView&) {
    if (loginWindowController_) loginWindowController_->window()->makeKeyAndOrderFront();
}

void KXWebViewWindowController::webViewClose(platform::ui::WebView&) {
    KXLogInfo("%s: closing popup webview", __func__);
    dropLoginPopup();
}

void KXWebViewWindowController::windowWillClosePoupWindowController(PopupLoginWindowController&) {
    if (loginWindowController_) platform::deleteSoon(std::move(loginWindowController_));
}

void KXWebViewWindowController::dropLoginPopup() {
    if (!loginWindowController_) return;
    auto popup = std::move(loginWindowController_);
    popup->setDelegate(nullptr);
    if (!popup->window()->isClosed()) popup->window()->close();
    platform::deleteSoon(std::move(popup));
}
