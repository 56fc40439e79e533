/*
 * Keeps one window connected to the sync service through two independent sessions, one for status
 * and one for page requests. The timer tick makes a missing status session again and also runs
 * down the reachability watch set up on wake. The page-request session has no such retry: it is
 * made on demand by sendPageRequest or on wake. Losses and answers come in through the window,
 * which is the delegate of both sessions, and the results go back to it as page changes or
 * scripts.
 */
#include "desktop/VelmoraClient/VelmoraClient/Sources/WebWindow/KXWebServiceSessions.h"

#include "common/ClientCommon/PasswordStripper.h"
#include "desktop/KorvexMacToolkit/URLHelper.h"
#include "desktop/VelmoraClient/ClientMenubarShared/Languages/KXLanguageHelper.h"
#include "desktop/VelmoraClient/ClientMenubarShared/Preferences/KXPreferences.h"
#include "desktop/VelmoraClient/Sources/DaemonControl/KXDaemonController.h"
#include "common/Logging/KXLog.h"
#include "desktop/VelmoraClient/Sources/ServiceLink/KXMessengerFactory.h"
#include "desktop/VelmoraClient/VelmoraClient/Sources/WebWindow/KXWebScripts.h"
#include "platform/base/MainThreadChecker.h"
#include "platform/session/Localization.h"
#include "platform/session/SleepMonitor.h"

namespace {

// Shared by the instances in the process, so several windows watching at once advance and reset
// the same number. It needs no lock because it is touched on the main thread only.
unsigned gCheckReachabilityCount = 0;

KXPreferences& preferences() { return *KXPreferences::sharedPreferences(); }

}  // namespace

KXWebServiceSessions::KXWebServiceSessions(const platform::ui::WebView& webView, KXWebServiceSessionsWindow& window)
    : webView_(webView), window_(window) {}

KXWebServiceSessions::~KXWebServiceSessions() { stopAll(); }

unsigned KXWebServiceSessions::checkReachabilityCount() {
    VELMORA_ASSERT_MAIN_THREAD("KXWebServiceSessions");
    return gCheckReachabilityCount;
}

// May be called repeatedly, since each step does nothing when its object is already gone. The two
// sessions are not released here; they stay until they are dropped or the object is destroyed.
void KXWebServiceSessions::stopAll() {
    VELMORA_ASSERT_MAIN_THREAD("KXWebServiceSessions");
    unregisterSleepNotification();
    serverReachability_.reset();
    stopCheckTimer();
}

// ---- The check ----

void KXWebServiceSessions::startCheckTimer() {
    VELMORA_ASSERT_MAIN_THREAD("KXWebServiceSessions");
    // A second start keeps the running timer, so there are never two ticks per interval from one
    // object.
    if (checkTimer_) return;
    // The callback holds a raw this, so it tests the weak pointer before touching any member.
    std::weak_ptr<bool> alive = alive_;
    checkTimer_ = platform::EventLoop::main().addTimer(kCheckInterval, [this, alive] {
        if (!alive.lock()) return false;
        checkTimerTick();
        return true;
    });
}

void KXWebServiceSessions::stopCheckTimer() {
    VELMORA_ASSERT_MAIN_THREAD("KXWebServiceSessions");
    if (!checkTimer_) return;
    platform::EventLoop::main().remove(checkTimer_);
    // Zero stands for no timer. Without this reset checkTimerRunning would stay true and
    // startCheckTimer would refuse to start again.
    checkTimer_ = 0;
}

bool KXWebServiceSessions::checkTimerRunning() const {
    VELMORA_ASSERT_MAIN_THREAD("KXWebServiceSessions");
    return checkTimer_ != 0;
}

// A tick does one job: with no status session it tries to make one and ends, and only with a
// session present does it look at the watch. The count therefore stands still while the service is
// absent.
void KXWebServiceSessions::checkTimerTick() {
    VELMORA_ASSERT_MAIN_THREAD("KXWebServiceSessions");
    if (!statusListener_) {
        recreateStatusListener();
        // With a watch pending, the new session is accepted without reloading the page. Otherwise
        // the count is cleared and an open window goes to its main page.
        if (statusListener_ && !serverReachability_) {
            gCheckReachabilityCount = 0;
            if (window_.state() == 1) window_.showMainPage();
        }
        return;
    }
    if (!serverReachability_) return;
    // Counting from 0, ten unreachable ticks bring the count to 10 and the next tick ends the
    // watch. A reachable host ends it at once, and both ways clear the count for the next watch.
    if (serverReachability_->isReachable() || gCheckReachabilityCount >= 10) {
        gCheckReachabilityCount = 0;
        serverReachability_.reset();
    } else {
        ++gCheckReachabilityCount;
    }
}

// ---- The sessions ----

void KXWebServiceSessions::recreateStatusListener() {
    VELMORA_ASSERT_MAIN_THREAD("KXWebServiceSessions");
    statusListener_ = KXDaemonStatusListener::create(&window_);
}

void KXWebServiceSessions::dropStatusListener() {
    VELMORA_ASSERT_MAIN_THREAD("KXWebServiceSessions");
    // The loss may be reported from inside the listener's own callback, so it must outlive this
    // call. Moving it out leaves the field empty, which is what makes the next tick create a new
    // one.
    if (statusListener_) platform::deleteSoon(std::move(statusListener_));
}

bool KXWebServiceSessions::recreateCommunicationManager() {
    VELMORA_ASSERT_MAIN_THREAD("KXWebServiceSessions");
    // The messenger comes first, so a failure here returns with the existing session untouched.
    auto messenger = KXMessengerFactory::messengerForCurrentConfig();
    if (!messenger) return false;
    const std::string& language = preferences().actualLanguage();
    if (communicationManager_) platform::deleteSoon(std::move(communicationManager_));
    communicationManager_ = KXDaemonCommunicationManager::create(
        std::move(messenger), webView_.userAgent(), {language, KXLanguageHelper::getLocaleFromLanguageCode(language)},
        &window_);
    return communicationManager_ != nullptr;
}

void KXWebServiceSessions::dropCommunicationManager() {
    VELMORA_ASSERT_MAIN_THREAD("KXWebServiceSessions");
    if (communicationManager_) platform::deleteSoon(std::move(communicationManager_));
}

// Nothing is reconnected here. The session stays absent until a page sends a request or the system
// wakes.
void KXWebServiceSessions::communicationManagerLost() {
    VELMORA_ASSERT_MAIN_THREAD("KXWebServiceSessions");
    KXLogWarning("%s: connection error", "daemonCommunicationManagerConnectionError");
    dropCommunicationManager();
    window_.showDaemonNotRunningPage();
}

void KXWebServiceSessions::receivedResponse(KXDaemonCommunicationManager& manager, const std::string& response) {
    VELMORA_ASSERT_MAIN_THREAD("KXWebServiceSessions");
    if (&manager != communicationManager_.get()) return;  // a dropped session: its page is gone
    // Only the logged copy has its password parameters stripped; the page gets the response
    // unchanged.
    KXLogExtended("Received JS API response from daemon: %s",
                  VelmoraClientCommon::stripPasswordURLParameters(response).c_str());
    window_.javascriptInvokeMethod(response);
}

// If no session can be made, the payload is dropped and the caller is not told.
void KXWebServiceSessions::sendPageRequest(std::string payload) {
    VELMORA_ASSERT_MAIN_THREAD("KXWebServiceSessions");
    if (!communicationManager_) recreateCommunicationManager();
    if (communicationManager_) communicationManager_->messenger()->startSendingData(std::move(payload));
}

// The session is dropped before the window updates, so the window finds no listener when it asks.
// The running check then tries to make a new one.
void KXWebServiceSessions::statusListenerLost() {
    VELMORA_ASSERT_MAIN_THREAD("KXWebServiceSessions");
    dropStatusListener();
    window_.updateDongleStatus();
}

// A restarter, when set, replaces the real controller and its answer alone decides the outcome.
// Success reloads the page only while the window is open.
void KXWebServiceSessions::restartDaemon() {
    VELMORA_ASSERT_MAIN_THREAD("KXWebServiceSessions");
    const bool restarted = restarter_ ? restarter_() : KXDaemonController().restartDaemon();
    if (!restarted) {
        KXLogError("%s: Failed to restart daemon.", __func__);
        window_.displayErrorMessage(platform::localized("Error"),
                                    platform::localized("Unable to start Korvex Rodeduz service."));
        return;
    }
    KXLogInfo("%s: Successfully restarted daemon.", __func__);
    if (window_.state() == 1) {
        window_.setWindowTitle();
        window_.showMainPage();
    }
}

// ---- Sleep and wake ----

void KXWebServiceSessions::registerSleepNotification() {
    VELMORA_ASSERT_MAIN_THREAD("KXWebServiceSessions");
    std::weak_ptr<bool> alive = alive_;
    sleepMonitor_ = std::make_unique<platform::SleepMonitor>(
        [this, alive] {
            if (alive.lock()) receiveSleepNote();
        },
        [this, alive] {
            if (alive.lock()) receiveWakeNote();
        });
}

void KXWebServiceSessions::unregisterSleepNotification() {
    VELMORA_ASSERT_MAIN_THREAD("KXWebServiceSessions");
    sleepMonitor_.reset();
}

// The status session is kept through sleep; only the check and the page-request session stop.
void KXWebServiceSessions::receiveSleepNote() {
    VELMORA_ASSERT_MAIN_THREAD("KXWebServiceSessions");
    KXLogInfo("%s: %s", __func__, "NSWorkspaceWillSleepNotification");
    stopCheckTimer();
    window_.runPageScript(KXWebScripts::computerSleep());
    dropCommunicationManager();
}

// The page-request session is made before the page is told, so a request from its wake handler can
// find one. The watch is set before the timer starts, so the first tick already sees it.
void KXWebServiceSessions::receiveWakeNote() {
    VELMORA_ASSERT_MAIN_THREAD("KXWebServiceSessions");
    KXLogInfo("%s: %s", __func__, "NSWorkspaceDidWakeNotification");
    recreateCommunicationManager();
    window_.runPageScript(KXWebScripts::computerWakeup());
    serverReachability_ =
        KXReachability::create(reachabilityHost_.value_or(URLHelper::hostOfURL(preferences().mainPageURL())), &window_);
    startCheckTimer();
}

// ---- Settings and state ----

void KXWebServiceSessions::setRestarter(std::function<bool()> restarter) {
    VELMORA_ASSERT_MAIN_THREAD("KXWebServiceSessions");
    restarter_ = std::move(restarter);
}

// Read only when the system wakes, so a watch already running keeps its old host.
void KXWebServiceSessions::setReachabilityHost(std::string host) {
    VELMORA_ASSERT_MAIN_THREAD("KXWebServiceSessions");
    reachabilityHost_ = std::move(host);
}

const std::shared_ptr<KXDaemonStatusListener>& KXWebServiceSessions::statusListener() const {
    VELMORA_ASSERT_MAIN_THREAD("KXWebServiceSessions");
    return statusListener_;
}

const std::shared_ptr<KXDaemonCommunicationManager>& KXWebServiceSessions::communicationManager() const {
    VELMORA_ASSERT_MAIN_THREAD("KXWebServiceSessions");
    return communicationManager_;
}
