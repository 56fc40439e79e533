/*
 * Runs the client's main window: a web view that shows local pages and the configured main page,
 * and gives way to the music views when the music flow needs the content area. Opening the window
 * picks a page from the service connection and the mode; for a remote main page a local loading
 * page comes first, its finish starts the server check, and the check's callback loads the real
 * page. Bridge, sessions, pop-ups, commands, music and crash reports live in member parts, and
 * much of the later code only passes calls on to them. The parts and callbacks share flags kept
 * here, such as which load is the window's own and whether closing is guarded. Methods belong on
 * the main thread, and the object has to be owned by a shared_ptr, which create() arranges.
 */
#include "desktop/VelmoraClient/VelmoraClient/Sources/WebWindow/KXWebViewWindowController.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "common/ClientCommon/PasswordStripper.h"
#include "desktop/KorvexMacToolkit/URLHelper.h"
#include "desktop/Music/Sources/Context/KXMusicContext.h"
#include "common/Logging/KXLog.h"
#include "desktop/VelmoraClient/ClientMenubarShared/Languages/KXLanguageHelper.h"
#include "desktop/VelmoraClient/ClientMenubarShared/Preferences/KXPreferences.h"
#include "desktop/VelmoraClient/ClientMenubarShared/ServerStatus/KXURLConnection.h"
#include "desktop/VelmoraClient/VelmoraClient/Sources/ServerStatus/UnsupportedStatusWindowController.h"
#include "desktop/VelmoraClient/ClientMenubarShared/Sleep/KXSleepManagement.h"
#include "desktop/VelmoraClient/VelmoraClient/Sources/WebWindow/KXLocalPages.h"
#include "desktop/VelmoraClient/VelmoraClient/Sources/WebWindow/KXWebScripts.h"
#include "platform/base/MainThreadChecker.h"
#include "platform/base/Paths.h"
#include "platform/session/Localization.h"
#include "platform/ui/Backend.h"

namespace {

KXPreferences& preferences() { return *KXPreferences::sharedPreferences(); }

// Cuts slashes at both ends and keeps those inside: for "//a/b//" first is 2 and last is 4, so
// substr(2, 3) gives "a/b". Text made only of slashes, or empty text, gives an empty string.
std::string trimmedOfSlashes(const std::string& text) {
    const size_t first = text.find_first_not_of('/');
    if (first == std::string::npos) return {};
    const size_t last = text.find_last_not_of('/');
    return text.substr(first, last - first + 1);
}

// mainPageURL with the page mode MODE (trimmed of "/" first), or as it stands.
std::string mainPageURLWithMode(const std::optional<std::string>& mode) {
    const std::string base = preferences().mainPageURL();
    if (!mode) return base;
    // Trailing slashes go before the parameter is added, so the query does not follow a stray "/".
    // A base made only of slashes would trim to nothing, so it is then used untrimmed, and
    // value_or keeps the plain address when the parameter cannot be appended.
    std::string trimmed = trimmedOfSlashes(base);
    if (trimmed.empty()) trimmed = base;
    return URLHelper::URLByAppendingGETParameter(trimmed, "mode", *mode).value_or(trimmed);
}

// The engine cancels a load that another replaced (network error 302, frame
// load interrupted 102): that is no failure of the network.
bool isCancelledLoad(const platform::Error& error) {
    // Domain and code have to match as a pair: code 102 in the network domain still counts as a
    // real failure.
    return (error.domain == "WebKitNetworkError" && error.code == 302) ||
           (error.domain == "WebKitPolicyError" && error.code == 102);
}

}  // namespace

// Construction has two steps because weak_from_this and shared_from_this work only once a
// shared_ptr owns the object. Calling windowDidLoad from the constructor would give the handlers
// empty weak pointers, and they would then never reach the controller.
std::shared_ptr<KXWebViewWindowController> KXWebViewWindowController::create() {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    std::shared_ptr<KXWebViewWindowController> controller(new KXWebViewWindowController());
    controller->windowDidLoad();
    return controller;
}

// Only the window is wired up here; whatever needs a weak pointer to the controller waits for
// windowDidLoad.
KXWebViewWindowController::KXWebViewWindowController()
    : window_(platform::ui::Backend::current().createWindow(
          {{0, 0, 650, 450}, platform::localized("Korvex Rodeduz"), true, true})),
      webView_(platform::ui::Backend::current().createWebView()) {
    window_->setContentView(webView_);
    window_->setDelegate(this);
}

KXWebViewWindowController::~KXWebViewWindowController() {
    // The web view's callbacks are detached before stopLoading, so that stopping cannot call back
    // into an object already being destroyed.
    webView_->setDelegate(nullptr);
    webView_->setSynchronousCallHandler(nullptr);
    webView_->stopLoading();
    // The music pages close while their views are whole: closing the window
    // first would leave them redrawing widgets it destroyed.
    music_.stopFlowForTearDown();
    // The delegate goes before close() because windowWillClose calls shared_from_this, which
    // throws once the last owner is gone.
    window_->setDelegate(nullptr);
    if (!window_->isClosed()) window_->close();
    // The observer is registered with the shared backend, not with this window, so it has to be
    // taken off explicitly.
    platform::ui::Backend::current().setCapsLockObserver(nullptr);
    sessions_.stopAll();
    // The checker was given a raw pointer to this controller, so a check still under way is
    // cancelled before the object goes.
    if (serverStatusChecker_) serverStatusChecker_->cancel();
    if (sleepDisablingToken_) sleepDisablingToken_->reset();
}

// Runs once from create(). The web view is set up before the service listener and the status
// checker exist, so their callbacks find a configured view. The saved App Nap and sleep wishes are
// applied last.
void KXWebViewWindowController::windowDidLoad() {
    ignoreMusicState_ = false;
    commands_.enableAll();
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
    // The script is limited to the bridge's own URL patterns, so other pages do not get
    // window.external from it.
    webView_->addUserScript(KXWebScripts::bridgeUserScript(), KXWebViewBridge::urlPatterns());
    // The handler is stored in a web view this controller owns, so a strong pointer would form a
    // cycle and keep both alive. When the controller is gone the page gets no answer.
    std::weak_ptr<KXWebViewWindowController> weak = weak_from_this();
    webView_->setSynchronousCallHandler([weak](const std::string& name, const std::string& args,
                                               const platform::ui::ScriptCaller& caller) -> std::optional<std::string> {
        auto self = weak.lock();
        return self ? self->bridge_.handleScriptCall(name, args, caller) : std::nullopt;
    });
    mainPageLoading_ = pageLoading_ = protectedMode_ = false;
}

// ---- Opening and pages ----

void KXWebViewWindowController::openWindowWithMode(int mode) {
    // An unknown mode still brings the window forward, clears the page mode and drops the
    // page-request session, but leaves state_, mode_ and the shown page as they were.
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    window_->makeKeyAndOrderFront();
    setCurrentMode(std::nullopt);
    sessions_.dropCommunicationManager();
    if (mode != kWindowModeWeb && mode != kWindowModeMusic) return;
    // Set before showPageForCurrentMode, since setWindowTitle does nothing unless state_ is 1.
    state_ = 1;
    mode_ = mode;
    showPageForCurrentMode();
}

void KXWebViewWindowController::openWindowWithCustomMode(const std::string& mode) {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    // The order matters: openWindowWithMode clears the page mode, so the new one is stored after
    // it. That is still in time for a remote main page, because loadMainPageNow reads the mode
    // only after the loading page has finished.
    openWindowWithMode(kWindowModeWeb);
    setCurrentMode(mode);
}

void KXWebViewWindowController::showPageForCurrentMode() {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    setWindowTitle();
    // A missing service connection wins over the mode, so even the music mode shows the service
    // page then. The music flow is stopped before the main page is shown, as both use the same
    // window.
    if (!daemonStatusListener()) return showDaemonNotRunningPage();
    if (mode_ == kWindowModeMusic) return startMusicFlow();
    stopMusicFlow();
    showMainPage();
}

std::string KXWebViewWindowController::pagesDirectory() {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    return platform::Paths::resourceDir() + "/pages";
}

std::string KXWebViewWindowController::urlForPageFromResources(const std::string& filename) const {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    return KXLocalPages::urlForPage(filename);
}

std::string KXWebViewWindowController::localizedURLForURL(const std::string& url) const {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    // An address that already names a locale is left alone, so passing one through twice adds
    // nothing the second time. An unknown language falls back to "en_US", and a URL that cannot
    // take the parameter is returned unchanged.
    if (URLHelper::UrlContainsGETParameter(url, "p_lcl")) return url;
    const auto locale = KXLanguageHelper::getLocaleFromLanguageCode(preferences().actualLanguage());
    return URLHelper::URLByAppendingGETParameter(url, "p_lcl", locale.value_or("en_US")).value_or(url);
}

void KXWebViewWindowController::loadURL(const std::string& url) {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    // Raised before the load starts, because webViewDecidePolicyForNavigation uses it to let the
    // window's own navigation through without asking commands_.
    isOurRequest_ = true;
    popups_.allowNew();
    // A new page replaces the service error, so the flag falls here; showDaemonNotRunningPage
    // raises it again after its own load.
    showingDaemonError_ = false;
    webView_->loadURL(localizedURLForURL(url));
}

// The bridge's way to load an address. Unlike loadURL it leaves showingDaemonError_ as it is.
void KXWebViewWindowController::loadURLWithString(const std::string& url) {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    isOurRequest_ = true;
    popups_.allowNew();
    webView_->loadURL(localizedURLForURL(url));
}

void KXWebViewWindowController::loadURLWithMode(const std::string& mode) {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    window_->makeKeyAndOrderFront();
    const std::string url = mainPageURLWithMode(mode);
    // loadMainPageNow passes *currentMode_ itself, so mode may refer to the very field being
    // assigned. setCurrentMode takes its argument by value, so the text is copied before the field
    // changes.
    setCurrentMode(mode);
    loadURL(url);
}

void KXWebViewWindowController::showHTMLPageWithFilename(const std::string& filename) {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    loadURL(urlForPageFromResources(filename));
}

void KXWebViewWindowController::showMainPage() {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    // The setting "local" is a marker, not an address: the packaged main page is shown at once,
    // with no loading page and no server check.
    if (preferences().mainPageURL() == "local") return showHTMLPageWithFilename("MainPage.html");
    webView_->loadURL("about:blank");
    // Tells webViewDidFinishLoad that the next finished page other than about:blank is the loading
    // page and that the real one is to follow. It has to be set before that page starts to load.
    mainPageLoading_ = true;
    showHTMLPageWithFilename("LoadingSimple.html");
}

// The second half of showMainPage, reached once the loading page is done and the server check has
// passed or is switched off. With a page mode the load goes through loadURLWithMode, which also
// brings the window to the front.
void KXWebViewWindowController::loadMainPageNow() {
    if (currentMode_)
        loadURLWithMode(*currentMode_);
    else
        loadURL(preferences().mainPageURL());
}

void KXWebViewWindowController::showDaemonNotRunningPage() {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    showHTMLPageWithFilename("ServiceNotRunning.html");
    // Set after the page is requested, because loadURL clears this flag.
    showingDaemonError_ = true;
    // The server is still checked, but with both flags false, so neither the main page nor the
    // network error page replaces this one. The check still starts the crash dump handling and can
    // still find the client unsupported.
    if (preferences().checkStatusDisabled())
        startProcessingCrashDumps();
    else
        checkServerStatusAndDisplayMainPage(false, false);
}

void KXWebViewWindowController::showNetworkErrorPage() {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    showHTMLPageWithFilename("NetworkError.html");
}

void KXWebViewWindowController::showMusicTrackerNotFoundPage() {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    showHTMLPageWithFilename("MusicTrackerNotFound.html");
}

void KXWebViewWindowController::showBlankPage() {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    // Loads directly instead of through loadURL, so no locale is added and new pop-ups are not
    // allowed again; windowWillClose relies on this call while it shuts things down.
    isOurRequest_ = true;
    webView_->loadURL("about:blank");
}

// ---- Load progress ----

void KXWebViewWindowController::webViewDidCommitLoad(platform::ui::WebView&) {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    // Answers still due on the page-request session belong to the page that went.
    sessions_.dropCommunicationManager();
}

void KXWebViewWindowController::webViewDidFinishLoad(platform::ui::WebView& view) {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    // Holds the controller for the rest of the method, in case a call below lets go of its last
    // owner.
    auto self = shared_from_this();
    KXLogExtended("%s: url=%s", __func__, KXURLConnection::loggableAddress(view.mainFrameURL()).c_str());
    // The about:blank loaded by showMainPage may finish first and is passed over, so only the
    // loading page ends this stage. Both branches return early, since the steps below are meant
    // for a final page.
    if (mainPageLoading_ && view.mainFrameURL() != "about:blank") {
        mainPageLoading_ = false;
        if (!preferences().checkStatusDisabled()) return checkServerStatusAndDisplayMainPage(true, true);
        loadMainPageNow();
        startProcessingCrashDumps();
        return;
    }
    // The scripts run only while the window counts as open; the blank page loaded on closing
    // finishes with state_ at 0 and gets none.
    if (state_ == 1) {
        updateDongleStatus();
        updateApplicationVersion();
    }
    // The file is removed only after a page has finished loading. The path is forgotten even when
    // unlink fails, so removal is tried once and then only logged.
    if (tempFilePath_) {
        if (unlink(tempFilePath_->c_str()) != 0)
            KXLogWarning("%s: Failed to remove temporary file: %s", __func__, tempFilePath_->c_str());
        tempFilePath_.reset();
    }
    pageLoading_ = false;
    music_.pageDidFinishLoad(view.mainFrameURL());
}

void KXWebViewWindowController::webViewDidFailLoad(platform::ui::WebView& view, const platform::Error& error,
                                                   bool provisional) {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    // pageLoading_ stays set here, because the load that replaced the cancelled one is still under
    // way.
    if (isCancelledLoad(error)) return;
    KXLogError("%s: url=%s. Error: %s", __func__, KXURLConnection::loggableAddress(view.mainFrameURL()).c_str(),
               error.message.c_str());
    pageLoading_ = false;
    // A provisional failure happens before any content arrived, so there is no page to keep and
    // the error page takes over. A later failure leaves what was already loaded on screen.
    if (provisional) showNetworkErrorPage();
}

// ---- The service ----

void KXWebViewWindowController::daemonCommunicationManagerReceivedJSAPIResponse(
    KXDaemonCommunicationManager& manager, const VelmoraMessages::ServiceMessage_JSAPIResponse& response) {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    sessions_.receivedResponse(manager, response.response());
}

// ---- Server status ----

void KXWebViewWindowController::checkServerStatusAndDisplayMainPage(bool displayMainPage,
                                                                    bool displayNetworkErrorPage) {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    // The callbacks carry no word of why the check was made, so the caller's wishes are kept in
    // these fields. A second check started before the first answers replaces them.
    serverStatusCheckerDisplayMainPage_ = displayMainPage;
    serverStatusCheckerDisplayNetworkErrorPage_ = displayNetworkErrorPage;
    const std::string base = trimmedOfSlashes(preferences().checkStatusURL());
    const std::string url =
        URLHelper::URLByAppendingGETParameter(base, "clientVersion", KXPreferences::bundleVersion()).value_or(base);
    // The check address gets the client version and then the locale, both as GET parameters; if
    // the version cannot be appended, the trimmed base is used without it.
    serverStatusChecker_->checkServerReachability(localizedURLForURL(url));
}

void KXWebViewWindowController::serverReachable() {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    auto self = shared_from_this();
    KXLogInfo("%s: Server responded with supported status. So we start loading main page.", __func__);
    // False when the check came from showDaemonNotRunningPage, whose page then stays on screen.
    if (serverStatusCheckerDisplayMainPage_) loadMainPageNow();
    startProcessingCrashDumps();
}

void KXWebViewWindowController::serverUnreachableWithErrorErrorMessage(KXServerStatusErrorType type,
                                                                       const std::optional<std::string>& message) {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    auto self = shared_from_this();
    KXLogWarning("%s: Server responded with unsupported status.", __func__);
    // Only a network-type result that carries a message is read as an unsupported client. A
    // network error without a message, or another type with one, ends here: the error page appears
    // if the caller asked for it, and crash dumps are handled as usual.
    if (type != KXServerStatusErrorTypeNetwork || !message) {
        if (serverStatusCheckerDisplayNetworkErrorPage_) showNetworkErrorPage();
        startProcessingCrashDumps();
        return;
    }
    KXLogInfo("%s: Server returned additional error message: %s", __func__, message->c_str());
    // Dumps of an unsupported client are neither sent nor kept: sending stops first, then the
    // pending ones are removed. The sender may be null, hence the test.
    if (gBunchCrashDumpSender_) {
        gBunchCrashDumpSender_->StopSendingApprovedCrashDumps();
        gBunchCrashDumpSender_->RemoveAllPendingCrashDumps();
    }
    displayErrorClientIsUnsupported();
}

void KXWebViewWindowController::displayErrorClientIsUnsupported() {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    // The modal window appears only when the checker has a detailed message; without one the main
    // window closes with no explanation. It runs before the close, so the user reads it while the
    // main window is still there.
    if (serverStatusChecker_->detailedErrorMessage()) {
        UnsupportedStatusWindowController unsupported;
        unsupported.showModalWithDetailedTextUpdateButtonTitle(serverStatusChecker_->detailedErrorMessage(),
                                                               serverStatusChecker_->updateTextMessage());
    }
    // The page's close guard must not hold the window open for a client that can no longer be
    // used.
    protectedMode_ = false;
    window_->close();
}

// ---- Guards, size, decoration, power ----

void KXWebViewWindowController::setProtectedMode(bool on, const std::optional<std::string>& title,
                                                 const std::optional<std::string>& message) {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    // Flag and texts change together, so switching the guard off through the one-argument overload
    // also clears the old title and message.
    protectedMode_ = on;
    protectedModeTitle_ = title;
    protectedModeMessage_ = message;
}

void KXWebViewWindowController::performClose() {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    window_->performClose();
}

// A sheet answers later, so the method returns false at once and the sheet's handler finishes the
// close. The page's guard is asked about before the music transfer: with both active the user sees
// two sheets in turn, and the window closes only if both are answered with the second button.
bool KXWebViewWindowController::windowShouldClose(platform::ui::Window& window) {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    std::weak_ptr<KXWebViewWindowController> weak = weak_from_this();
    if (protectedMode_) {
        platform::ui::Alert alert;
        alert.messageText = protectedModeTitle_.value_or("");
        alert.informativeText = protectedModeMessage_.value_or("");
        alert.addButtonWithTitle(platform::localized("Continue")).addButtonWithTitle(platform::localized("Close"));
        // A sheet dismissed without a choice counts as the first button, so the window stays open.
        alert.dismissalCode = platform::ui::kAlertFirstButtonReturn;
        window.beginSheet(alert, [weak](int code) {
            auto self = weak.lock();
            if (!self || code != platform::ui::kAlertSecondButtonReturn) return;
            self->setProtectedMode(false);
            // The question is put again with the guard now down, so a running music transfer still
            // gets its own sheet. Closing directly here would skip it.
            if (self->windowShouldClose(*self->window_)) self->window_->close();
        });
        return false;
    }
    // Raised by the Exit answer below, so the repeated question passes instead of showing the same
    // sheet again while the transfer still runs.
    if (ignoreMusicState_) return true;
    if (musicContext() && musicContext()->playlistsSyncManager().isSyncing()) {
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
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    // The delegate may release the controller from its callback at the end, so this reference
    // keeps the object alive until the method returns.
    auto self = shared_from_this();
    // Cleared first, so page loads that finish from here on no longer count as belonging to an
    // open window.
    state_ = 0;
    webView_->stopLoading();
    sessions_.stopCheckTimer();
    sessions_.dropCommunicationManager();
    sessions_.dropStatusListener();
    showBlankPage();
    popups_.close();
    music_.windowWillClose();
    // The delegate is told last, when loading, sessions, pop-ups and music have already been dealt
    // with.
    if (delegate_) delegate_->webViewWindowControllerWindowWillClose(*this);
}

void KXWebViewWindowController::setWidthHeight(int width, int height) {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    platform::ui::Rect frame = window_->frame();
    // Half of each size change is taken off the origin, which keeps the window's centre in place.
    // From 650 by 450 at (0, 0), asking for 800 by 600 gives x = -75 and y = -75; asking for 800
    // by 0 keeps the height and y. Sides above kMaxWindowSide are cut to it.
    const int newWidth = width < 1 ? frame.width : std::min(width, kMaxWindowSide);
    const int newHeight = height < 1 ? frame.height : std::min(height, kMaxWindowSide);
    frame.x -= (newWidth - frame.width) / 2;
    frame.y -= (newHeight - frame.height) / 2;
    frame.width = newWidth;
    frame.height = newHeight;
    window_->setFrame(frame);
}

void KXWebViewWindowController::setWindowTitle() {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    if (state_ == 1) window_->setTitle(platform::localized("Korvex Rodeduz"));
}

void KXWebViewWindowController::updateApplicationVersion() {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    char text[256];
    // The translated text is the format string, so each translation has to hold exactly one %s. A
    // result longer than 255 characters is cut off, not written past the buffer.
    std::snprintf(text, sizeof text, platform::localized("Korvex Rodeduz v%s").c_str(),
                  KXPreferences::bundleVersion().c_str());
    bridge_.runScript(KXWebScripts::applicationVersion(text));
}

void KXWebViewWindowController::updateDongleStatus() {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    // Works one way only: a connected dongle hides the notification, and with no dongle or no
    // service connection the page is left as it is.
    if (daemonStatusListener() && daemonStatusListener()->dongleConnected())
        bridge_.runScript(KXWebScripts::hideDongleNotification());
}

void KXWebViewWindowController::disableAppNap(bool disable) {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    // There is no App Nap here: the wish is only kept.
    if (disable == appNapDisabled_) {
        KXLogInfo(disable ? "%s: App Nap already disabled" : "%s: App Nap already enabled", __func__);
        return;
    }
    appNapDisabled_ = disable;
    KXLogInfo(disable ? "%s: There is no API to disable App Nap" : "%s: There is no API to enable App Nap", __func__);
}

void KXWebViewWindowController::disableSleep(bool disable) {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    // The token's presence is the state: one is taken on the first request, and repeated requests
    // do not stack. A request to enable sleep with no token held does nothing, not even a log
    // line.
    if (disable && !sleepDisablingToken_) {
        sleepDisablingToken_ = KXSleepManagement::disableSleep();
        KXLogInfo("%s: Sleep mode disabled", __func__);
    } else if (disable) {
        KXLogInfo("%s: Sleep already disabled", __func__);
    } else if (sleepDisablingToken_) {
        // This reset acts on the token itself and the next one empties the field, so that a later
        // disableSleep(true) takes a new token.
        sleepDisablingToken_->reset();
        sleepDisablingToken_.reset();
        KXLogInfo("%s: Sleep enabled", __func__);
    }
}

void KXWebViewWindowController::setupCapsLockMonitor() {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    std::weak_ptr<KXWebViewWindowController> weak = weak_from_this();
    // The observer's own value is ignored; checkCapsLockStateAndFireEvent reads the state again,
    // so the page hears what holds at that moment. The weak pointer keeps the backend from holding
    // the controller alive.
    platform::ui::Backend::current().setCapsLockObserver([weak](bool) {
        if (auto self = weak.lock()) self->checkCapsLockStateAndFireEvent(true);
    });
    // Records the starting state without telling the page, as no page has been loaded yet.
    checkCapsLockStateAndFireEvent(false);
}

void KXWebViewWindowController::checkCapsLockStateAndFireEvent(bool fire) {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    const bool on = platform::ui::Backend::current().capsLockState();
    // Only a real change goes further, so two notices of the same state run the page script once.
    if (on == isCapsLockOn_) return;
    isCapsLockOn_ = on;
    if (fire) bridge_.runScript(KXWebScripts::capsLockChanged(on));
}

// A network change is only logged; no page is reloaded because of it.
void KXWebViewWindowController::reachabilityChanged(KXReachability& reachability) {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    KXLogInfo("%s: network status changed to %s", __func__, reachability.isReachable() ? "reachable" : "unreachable");
}

void KXWebViewWindowController::displayErrorMessage(const std::string& message, const std::string& description) {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    platform::ui::Alert alert;
    alert.messageText = message;
    alert.informativeText = description;
    platform::ui::Backend::current().runModalAlert(alert);
}

// ---- Pop-ups ----

std::shared_ptr<platform::ui::WebView> KXWebViewWindowController::webViewCreateWebViewWithRequest(
    platform::ui::WebView& asking, const platform::ui::NavigationAction& action) {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    return popups_.createWebView(asking, action);
}

void KXWebViewWindowController::webViewShow(platform::ui::WebView&) {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    popups_.show();
}

void KXWebViewWindowController::webViewClose(platform::ui::WebView&) {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    // The closing view is not compared with anything: the pop-up held by popups_ is closed
    // whichever view asks.
    KXLogInfo("%s: closing popup webview", __func__);
    popups_.close();
}

// ---- Navigation ----

bool KXWebViewWindowController::webViewDecidePolicyForNavigation(platform::ui::WebView&,
                                                                 const platform::ui::NavigationAction& action) {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    auto self = shared_from_this();
    // Page addresses can carry passwords as parameters, so they are stripped before logging.
    KXLogExtended("%s: navigate to %s", __func__, VelmoraClientCommon::stripPasswordURLParameters(action.url).c_str());
    // The flag is good for one main-frame navigation and is used up here. A subframe navigating
    // first does not consume it and is judged by commands_, as are the links a user follows.
    if (isOurRequest_ && action.mainFrame) {
        isOurRequest_ = false;
        pageLoading_ = true;
        return true;
    }
    const bool load = commands_.decidePolicyForNavigation(action);
    if (load) pageLoading_ = true;
    return load;
}

// ---- Music ----

void KXWebViewWindowController::setMainView(const std::shared_ptr<platform::ui::View>& view) {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    // Setting the view already shown is skipped, and a null view is ignored, so the window is not
    // left without content.
    if (!view || window_->contentView() == view) return;
    window_->setContentView(view);
}

// ---- Crash dumps ----

// The menu-bar program handles the dumps while it runs; otherwise this
// window runs the approval flow.
void KXWebViewWindowController::startProcessingCrashDumps() {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    // The sender is a global that may be null, and the icon preference stands for the menu-bar
    // program being in charge. The server check's callbacks can call this freely, since the test
    // is made here.
    if (!gBunchCrashDumpSender_ || preferences().showsIcon()) return;
    KXLogInfo("%s: Client application has been opened. So check if we have pending crashdumps.", __func__);
    crashReportFlow_.startProcessingCrashDumps();
}

void KXWebViewWindowController::stopProcessingCrashDumps() {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    crashReportFlow_.stopProcessingCrashDumps();
}

CrashDumpUIController& KXWebViewWindowController::crashDumpUIController() {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    return crashReportFlow_.crashDumpUIController();
}

// ---- Handed over to the parts ----

void KXWebViewWindowController::startDaemonCheckTimer() {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    sessions_.startCheckTimer();
}

void KXWebViewWindowController::stopDaemonCheckTimer() {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    sessions_.stopCheckTimer();
}

void KXWebViewWindowController::daemonCheckTimerTick() {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    sessions_.checkTimerTick();
}

void KXWebViewWindowController::recreateDaemonStatusListener() {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    sessions_.recreateStatusListener();
}

bool KXWebViewWindowController::recreateDaemonCommunicationManager() {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    return sessions_.recreateCommunicationManager();
}

void KXWebViewWindowController::restartDaemon() {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    // A restart can lead back into this controller through its callbacks, so it is held until the
    // call returns.
    auto self = shared_from_this();
    sessions_.restartDaemon();
}

void KXWebViewWindowController::setDaemonRestarter(std::function<bool()> restarter) {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    sessions_.setRestarter(std::move(restarter));
}

void KXWebViewWindowController::registerSleepNotification() {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    sessions_.registerSleepNotification();
}

void KXWebViewWindowController::unregisterSleepNotification() {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    sessions_.unregisterSleepNotification();
}

void KXWebViewWindowController::receiveSleepNote() {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    sessions_.receiveSleepNote();
}

void KXWebViewWindowController::receiveWakeNote() {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    sessions_.receiveWakeNote();
}

void KXWebViewWindowController::setReachabilityHost(std::string host) {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    sessions_.setReachabilityHost(std::move(host));
}

// Returns a reference to the pointer sessions_ holds, and a committed page load drops that
// session. Copy the shared_ptr to keep the manager beyond such a step.
const std::shared_ptr<KXDaemonCommunicationManager>& KXWebViewWindowController::daemonCommunicationManager() const {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    return sessions_.communicationManager();
}

// A null pointer means there is no connection to the service; showPageForCurrentMode picks the
// service error page on that ground, and updateDongleStatus skips its script.
const std::shared_ptr<KXDaemonStatusListener>& KXWebViewWindowController::daemonStatusListener() const {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    return sessions_.statusListener();
}

bool KXWebViewWindowController::daemonCheckTimerRunning() const {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    return sessions_.checkTimerRunning();
}

// Nothing is done on a status change; the dongle state is read from the listener when a page
// finishes loading.
void KXWebViewWindowController::daemonStatusListenerStatusChanged(KXDaemonStatusListener&) {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
}

void KXWebViewWindowController::daemonStatusListenerConnectionError(KXDaemonStatusListener&) {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    sessions_.statusListenerLost();
}

void KXWebViewWindowController::daemonCommunicationManagerConnectionError(KXDaemonCommunicationManager&) {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    auto self = shared_from_this();
    sessions_.communicationManagerLost();
}

// The way out for page requests the bridge does not answer itself. The service's reply comes back
// through daemonCommunicationManagerReceivedJSAPIResponse.
void KXWebViewWindowController::sendToService(std::string payload) {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    sessions_.sendPageRequest(std::move(payload));
}

void KXWebViewWindowController::enableCommand(int command) {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    commands_.enableCommand(command);
}

// windowDidLoad enables the whole set, so a command is off only after a call like this one.
void KXWebViewWindowController::disableCommand(int command) {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    commands_.disableCommand(command);
}

bool KXWebViewWindowController::isCommandEnabled(int command) const {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    return commands_.isCommandEnabled(command);
}

std::string KXWebViewWindowController::invokeNativeMethod(const std::string& request) {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    return bridge_.invokeNativeMethod(request);
}

bool KXWebViewWindowController::canHandleCommand(const std::string& request) {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    return bridge_.canHandleCommand(request);
}

void KXWebViewWindowController::javascriptInvokeMethod(const std::string& text) {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    bridge_.javascriptInvokeMethod(text);
}

bool KXWebViewWindowController::isBridgeAllowedForURL(const std::string& url) const {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    return KXWebViewBridge::isAllowedForURL(url);
}

std::string KXWebViewWindowController::getConfigFileOptionLocale() const {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    return KXWebViewBridge::configFileOptionLocale();
}

void KXWebViewWindowController::runPageScript(const std::string& script) {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    bridge_.runScript(script);
}

void KXWebViewWindowController::startMusicFlow() {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    music_.startFlow();
}

void KXWebViewWindowController::stopMusicFlow() {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    music_.stopFlow();
}

bool KXWebViewWindowController::hasDeviceWithMusicSupport() const {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    return music_.hasDeviceWithMusicSupport();
}

void KXWebViewWindowController::finishMusicSetup() {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    music_.finishSetup();
}

int KXWebViewWindowController::musicLoginMode() const {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    return music_.loginMode();
}

bool KXWebViewWindowController::isMusicLoginMode() const {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    // Any mode other than 0 counts as signing in to music, so a new login mode must not use 0.
    return musicLoginMode() != 0;
}

// Only reports the tap as a login event; nothing in the window changes here. The back button below
// does the same under its own name.
void KXWebViewWindowController::onMusicLoginActionButtonTapped() {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    music_.sendLoginEvent("Log In", "Tapped");
}

void KXWebViewWindowController::onMusicLoginBackButtonTapped() {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    music_.sendLoginEvent("Back Button", "Tapped");
}

void KXWebViewWindowController::processNativeMusicActionWithParams(const std::string& params) {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    music_.processNativeActionWithParams(params);
}

void KXWebViewWindowController::musicFlowControllerDidFinishWithResult(KXMusicFlowController& controller,
                                                                       KXMusicFlowResult result) {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    // Ending the flow can lead to calls that release the controller, so it is held until music_
    // has finished with the result.
    auto self = shared_from_this();
    music_.flowDidFinish(controller, result);
}

std::string KXWebViewWindowController::backButtonTitleForMusicFlowController(KXMusicFlowController&) {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    return platform::localized("Menu");
}

const std::shared_ptr<KXMusicFlowController>& KXWebViewWindowController::musicFlowController() const {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    return music_.flowController();
}

void KXWebViewWindowController::setMusicLoginEventSink(MusicLoginEventSink sink) {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    music_.setLoginEventSink(std::move(sink));
}

const std::shared_ptr<KXMusicContext>& KXWebViewWindowController::musicContext() const {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    return music_.context();
}

void KXWebViewWindowController::setMusicContext(std::shared_ptr<KXMusicContext> context) {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    music_.setContext(std::move(context));
}

bool KXWebViewWindowController::holdsMusicLoginCredentials() const {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    return music_.holdsCredentials();
}

void KXWebViewWindowController::takeMusicTokens(Site::OAuth tokens) {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    music_.takeTokens(std::move(tokens));
}

// The page's own way to end the music set-up, kept apart from finishMusicSetup, which goes to a
// different method of music_.
void KXWebViewWindowController::finishMusicSetupForPage() {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    music_.finishSetupForPage();
}

const std::shared_ptr<PopupLoginWindowController>& KXWebViewWindowController::loginWindowController() const {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    return popups_.controller();
}

void KXWebViewWindowController::closeLoginPopupsAndRefuseNew() {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    popups_.closeAndRefuseNew();
}

CrashDumpUIController* KXWebViewWindowController::shownCrashDumpUIController() const {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    return crashReportFlow_.shownCrashDumpUIController();
}

// ---- State ----

const std::shared_ptr<platform::ui::Window>& KXWebViewWindowController::window() const {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    return window_;
}

const std::shared_ptr<platform::ui::WebView>& KXWebViewWindowController::webView() const {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    return webView_;
}

// A plain pointer that the window does not own. It may be null, which the calls through it check,
// and whoever sets it has to clear it before the delegate goes away.
KXWebViewWindowControllerDelegate* KXWebViewWindowController::delegate() const {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    return delegate_;
}

void KXWebViewWindowController::setDelegate(KXWebViewWindowControllerDelegate* delegate) {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    delegate_ = delegate;
}

// 1 from openWindowWithMode with a known mode until windowWillClose puts it back to 0.
// loadURLWithMode also brings the window forward but does not change it.
int KXWebViewWindowController::state() const {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    return state_;
}

// Not reset on closing, so it keeps the last known mode that was opened.
int KXWebViewWindowController::mode() const {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    return mode_;
}

const std::optional<std::string>& KXWebViewWindowController::currentMode() const {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    return currentMode_;
}

// Passing no value clears the mode, and loadMainPageNow then loads the main page address as it is
// configured.
void KXWebViewWindowController::setCurrentMode(std::optional<std::string> mode) {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    currentMode_ = std::move(mode);
}

bool KXWebViewWindowController::showingDaemonError() const {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    return showingDaemonError_;
}

// The state as last seen by checkCapsLockStateAndFireEvent, not a fresh reading of the keyboard.
bool KXWebViewWindowController::isCapsLockOn() const {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    return isCapsLockOn_;
}

bool KXWebViewWindowController::protectedMode() const {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    return protectedMode_;
}

void KXWebViewWindowController::setProtectedMode(bool on) {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    setProtectedMode(on, std::nullopt, std::nullopt);
}

// ---- What the commands ask of the window ----

void KXWebViewWindowController::closeWindow() {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    // Calls close directly, as windowShouldClose does once the user has agreed, and not
    // performClose.
    window_->close();
}

void KXWebViewWindowController::exportLogs() {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    // The window has no export of its own; without a delegate the request is dropped without a
    // word. The same holds for showPreferences.
    if (delegate_) delegate_->webViewWindowControllerExportLogs(*this);
}

void KXWebViewWindowController::showPreferences() {
    VELMORA_ASSERT_MAIN_THREAD("KXWebViewWindowController");
    if (delegate_) delegate_->webViewWindowControllerPreferences(*this);
}
