#include "desktop/VelmoraClient/VelmoraClient/Sources/WebWindow/KXWebServiceSessions.h"

#include "common/ClientCommon/PasswordStripper.h"
#include "desktop/KorvexMacToolkit/URLHelper.h"
#include "desktop/VelmoraClient/ClientMenubarShared/Languages/KXLanguageHelper.h"
#include "desktop/VelmoraClient/ClientMenubarShared/Preferences/KXPreferences.h"
#include "desktop/VelmoraClient/Sources/DaemonControl/KXDaemonController.h"
#include "common/Logging/KXLog.h"
#include "desktop/VelmoraClient/Sources/ServiceLink/KXMessengerFactory.h"
#include "desktop/VelmoraClient/VelmoraClient/Sources/WebWindow/KXWebScripts.h"
#include "desktop/VelmoraClient/VelmoraClient/Sources/WebWindow/KXWebViewWindowController.h"
#include "platform/session/Localization.h"
#include "platform/session/SleepMonitor.h"

namespace {

unsigned gCheckReachabilityCount = 0;

KXPreferences& preferences() { return *KXPreferences::sharedPreferences(); }

}  // namespace

KXWebServiceSessions::KXWebServiceSessions(KXWebViewWindowController& owner) : owner_(owner) {}

KXWebServiceSessions::~KXWebServiceSessions() { stopAll(); }

unsigned KXWebServiceSessions::checkReachabilityCount() { return gCheckReachabilityCount; }

void KXWebServiceSessions::stopAll() {
    unregisterSleepNotification();
    serverReachability_.reset();
    stopCheckTimer();
}

// ---- The check ----

void KXWebServiceSessions::startCheckTimer() {
    if (checkTimer_) return;
    std::weak_ptr<KXWebViewWindowController> weak = owner_.weak_from_this();
    checkTimer_ = platform::EventLoop::main().addTimer(KXWebViewWindowController::kDaemonCheckInterval, [weak] {
        auto self = weak.lock();
        if (!self) return false;
        self->daemonCheckTimerTick();
        return true;
    });
}

void KXWebServiceSessions::stopCheckTimer() {
    if (!checkTimer_) return;
    platform::EventLoop::main().remove(checkTimer_);
    checkTimer_ = 0;
}

void KXWebServiceSessions::checkTimerTick() {
    auto self = owner_.shared_from_this();
    if (!statusListener_) {
        recreateStatusListener();
        if (statusListener_ && !serverReachability_) {
            gCheckReachabilityCount = 0;
            if (owner_.state() == 1) owner_.showMainPage();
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

// ---- The sessions ----

void KXWebServiceSessions::recreateStatusListener() { statusListener_ = KXDaemonStatusListener::create(&owner_); }

void KXWebServiceSessions::dropStatusListener() {
    if (statusListener_) platform::deleteSoon(std::move(statusListener_));
}

bool KXWebServiceSessions::recreateCommunicationManager() {
    auto messenger = KXMessengerFactory::messengerForCurrentConfig();
    if (!messenger) return false;
    const std::string& language = preferences().actualLanguage();
    if (communicationManager_) platform::deleteSoon(std::move(communicationManager_));
    communicationManager_ = KXDaemonCommunicationManager::create(
        std::move(messenger), owner_.webView()->userAgent(),
        {language, KXLanguageHelper::getLocaleFromLanguageCode(language)}, &owner_);
    return communicationManager_ != nullptr;
}

void KXWebServiceSessions::dropCommunicationManager() {
    if (communicationManager_) platform::deleteSoon(std::move(communicationManager_));
}

void KXWebServiceSessions::communicationManagerLost() {
    auto self = owner_.shared_from_this();
    KXLogWarning("%s: connection error", "daemonCommunicationManagerConnectionError");
    dropCommunicationManager();
    owner_.showDaemonNotRunningPage();
}

void KXWebServiceSessions::receivedResponse(KXDaemonCommunicationManager& manager, const std::string& response) {
    if (&manager != communicationManager_.get()) return;  // a dropped session: its page is gone
    KXLogExtended("Received JS API response from daemon: %s",
                  VelmoraClientCommon::stripPasswordURLParameters(response).c_str());
    owner_.javascriptInvokeMethod(response);
}

void KXWebServiceSessions::statusListenerLost() {
    dropStatusListener();
    owner_.updateDongleStatus();
}

void KXWebServiceSessions::restartDaemon() {
    auto self = owner_.shared_from_this();
    const bool restarted = restarter_ ? restarter_() : KXDaemonController().restartDaemon();
    if (!restarted) {
        KXLogError("%s: Failed to restart daemon.", __func__);
        owner_.displayErrorMessage(platform::localized("Error"),
                                   platform::localized("Unable to start Korvex Rodeduz service."));
        return;
    }
    KXLogInfo("%s: Successfully restarted daemon.", __func__);
    if (owner_.state() == 1) {
        owner_.setWindowTitle();
        owner_.showMainPage();
    }
}

// ---- Sleep and wake ----

void KXWebServiceSessions::registerSleepNotification() {
    std::weak_ptr<KXWebViewWindowController> weak = owner_.weak_from_this();
    sleepMonitor_ = std::make_unique<platform::SleepMonitor>(
        [weak] {
            if (auto self = weak.lock()) self->receiveSleepNote();
        },
        [weak] {
            if (auto self = weak.lock()) self->receiveWakeNote();
        });
}

void KXWebServiceSessions::unregisterSleepNotification() { sleepMonitor_.reset(); }

void KXWebServiceSessions::receiveSleepNote() {
    KXLogInfo("%s: %s", __func__, "NSWorkspaceWillSleepNotification");
    stopCheckTimer();
    owner_.bridge().runScript(KXWebScripts::computerSleep());
    dropCommunicationManager();
}

void KXWebServiceSessions::receiveWakeNote() {
    KXLogInfo("%s: %s", __func__, "NSWorkspaceDidWakeNotification");
    recreateCommunicationManager();
    owner_.bridge().runScript(KXWebScripts::computerWakeup());
    serverReachability_ =
        KXReachability::create(reachabilityHost_.value_or(URLHelper::hostOfURL(preferences().mainPageURL())), &owner_);
    startCheckTimer();
}
