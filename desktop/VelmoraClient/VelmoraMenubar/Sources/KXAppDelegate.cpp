/*
 * Connects three sources of events to the crash-dump flow: application launch and exit, user
 * session switches, and the notification that the client has opened. A notification is passed to
 * the main loop, where clientDetection() prepares the dumps and then either starts the approval
 * flow or asks the server first; the server's answer comes back through serverReachable() or
 * serverUnreachableWithErrorErrorMessage(). The observer token doubles as the "observing" flag,
 * with 0 for none. Observers are added before the detector starts, and callbacks hold a weak
 * pointer to alive_ so that late ones find the delegate gone.
 */
#include "desktop/VelmoraClient/VelmoraMenubar/Sources/KXAppDelegate.h"

#include "desktop/KorvexMacToolkit/URLHelper.h"
#include "common/Logging/KXLog.h"
#include "desktop/VelmoraClient/ClientMenubarShared/Languages/KXLanguageHelper.h"
#include "desktop/VelmoraClient/ClientMenubarShared/Preferences/KXPreferences.h"
#include "platform/base/EventLoop.h"
#include "platform/base/MainThreadChecker.h"
#include "platform/session/SessionActivityMonitor.h"

KXAppDelegate::KXAppDelegate(KXStatusMenuController::Options menuOptions) : menuOptions_(std::move(menuOptions)) {
    // This makes the controller object alone; its status item, menu, timer and detector wait for
    // awakeFromNib() at launch.
    statusMenuController_ = KXStatusMenuController::create(menuOptions_);
}

KXAppDelegate::~KXAppDelegate() {
    *alive_ = false;
    // Harmless after applicationWillTerminate(): the token is then 0 and the call returns at once.
    removeObserverForClientDetection();
    sessionMonitor_.reset();
    // The sender keeps a plain pointer to the generator, so it is cleared before the member is
    // destroyed. After a normal exit diagnosticGenerator_ is already null and this is skipped.
    if (gBunchCrashDumpSender_ && diagnosticGenerator_)
        gBunchCrashDumpSender_->SetCrashDiagnosticLogsGenerator(nullptr);
}

void KXAppDelegate::applicationDidFinishLaunching(platform::ui::Application&) {
    VELMORA_ASSERT_MAIN_THREAD("KXAppDelegate");
    diagnosticGenerator_ = std::make_unique<CrashDiagnosticLogsGenerator>();
    if (gBunchCrashDumpSender_) gBunchCrashDumpSender_->SetCrashDiagnosticLogsGenerator(diagnosticGenerator_.get());
    std::weak_ptr<bool> alive = alive_;
    sessionMonitor_ = std::make_unique<platform::SessionActivityMonitor>(
        [this, alive] {
            if (alive.lock()) switchHandler(true);
        },
        [this, alive] {
            if (alive.lock()) switchHandler(false);
        });
    if (!serverStatusChecker_) serverStatusChecker_ = std::make_unique<KXServerStatusChecker>(this);
    // Observing before the detector starts: its first poll then reports a
    // client that was already running exactly once, with no gap between a
    // look at its state and the observer.
    addObserverForClientDetection();
    statusMenuController_->awakeFromNib();
}

void KXAppDelegate::applicationWillTerminate(platform::ui::Application&) {
    VELMORA_ASSERT_MAIN_THREAD("KXAppDelegate");
    // The session monitor goes first, so that no session switch can add the observer or start the
    // menu again during the steps below.
    sessionMonitor_.reset();
    removeObserverForClientDetection();
    // Detach before reset(): the other order would leave the sender holding a pointer to a
    // destroyed generator.
    if (gBunchCrashDumpSender_) gBunchCrashDumpSender_->SetCrashDiagnosticLogsGenerator(nullptr);
    diagnosticGenerator_.reset();
    statusMenuController_->stop();
}

void KXAppDelegate::switchHandler(bool becameActive) {
    VELMORA_ASSERT_MAIN_THREAD("KXAppDelegate");
    if (!becameActive) {
        KXLogInfo("%s: received NSWorkspaceSessionDidResignActiveNotification notification.",
                  "-[KXAppDelegate switchHandler:]");
        // The reverse of activation: the detector stops before its observer is removed.
        statusMenuController_->stop();
        removeObserverForClientDetection();
        return;
    }
    KXLogInfo("%s: received NSWorkspaceSessionDidBecomeActiveNotification notification.",
              "-[KXAppDelegate switchHandler:]");
    // Observe before the detector starts again: its first poll reports a
    // client that is already open, and a report posted before the observer
    // was added would be lost.
    addObserverForClientDetection();
    statusMenuController_->start();
}

void KXAppDelegate::addObserverForClientDetection() {
    VELMORA_ASSERT_MAIN_THREAD("KXAppDelegate");
    // A token already held means a second call adds nothing, so one client start is not handled
    // twice.
    if (clientDetectionNotification_ != 0) return;
    std::weak_ptr<bool> alive = alive_;
    clientDetectionNotification_ = platform::NotificationCenter::defaultCenter().addObserver(
        kClientApplicationOpenedNotification, [this, alive](const platform::Notification& notification) {
            // The observer runs on the detector's thread, so it does no more than queue a copy of
            // the notification. The token is tested again on the main loop: if the session went
            // inactive between the post and this run, the token is 0 and the report is dropped.
            platform::EventLoop::main().post([this, alive, notification] {
                if (alive.lock() && clientDetectionNotification_ != 0) clientDetection(notification);
            });
        });
}

void KXAppDelegate::removeObserverForClientDetection() {
    VELMORA_ASSERT_MAIN_THREAD("KXAppDelegate");
    if (clientDetectionNotification_ == 0) return;
    platform::NotificationCenter::defaultCenter().removeObserver(clientDetectionNotification_);
    clientDetectionNotification_ = 0;
}

void KXAppDelegate::clientDetection(const platform::Notification& notification) {
    VELMORA_ASSERT_MAIN_THREAD("KXAppDelegate");
    if (notification.name != kClientApplicationOpenedNotification) return;
    KXLogInfo("%s: Client application has been opened. So check if we have pending crashdumps.",
              "-[KXAppDelegate clientDetection:]");
    ++clientStartsHandled_;
    // Dumps are prepared before the server is asked, so the approval flow, whenever the answer
    // lets it start, works on the trimmed and adopted set.
    crashFlow_.prepareForClientStart();
    if (KXPreferences::sharedPreferences()->checkStatusDisabled())
        startProcessingCrashDumps();
    else
        checkServerStatus();
}

std::string KXAppDelegate::serverStatusURL() const {
    VELMORA_ASSERT_MAIN_THREAD("KXAppDelegate");
    const std::string configured = KXPreferences::sharedPreferences()->checkStatusURL();
    // Slashes are cut from both ends: for "/status/v1/" first is 1 and the last other character is
    // at 9, so 9 characters remain, "status/v1". A value that is empty or all slashes is left as
    // configured.
    const auto first = configured.find_first_not_of('/');
    std::string url = configured;
    if (first != std::string::npos) url = configured.substr(first, configured.find_last_not_of('/') - first + 1);
    // The parameters are added in this order, each to the result of the one before. If one cannot
    // be appended, the URL built so far is kept and the loop goes on.
    for (const auto& [key, value] :
         {std::pair{"clientVersion", getClientAppVersion()}, std::pair{"p_lcl", getConfigFileOptionLocale()}})
        if (auto withParameter = URLHelper::URLByAppendingGETParameter(url, key, value)) url = *withParameter;
    return url;
}

void KXAppDelegate::checkServerStatus() {
    VELMORA_ASSERT_MAIN_THREAD("KXAppDelegate");
    // Covers a call made before applicationDidFinishLaunching() has created the checker.
    if (!serverStatusChecker_) serverStatusChecker_ = std::make_unique<KXServerStatusChecker>(this);
    serverStatusChecker_->checkServerReachability(serverStatusURL());
}

void KXAppDelegate::serverReachable() {
    VELMORA_ASSERT_MAIN_THREAD("KXAppDelegate");
    KXLogInfo("%s: Server responded with supported status.", "-[KXAppDelegate serverReachable]");
    startProcessingCrashDumps();
}

void KXAppDelegate::serverUnreachableWithErrorErrorMessage(KXServerStatusErrorType type,
                                                           const std::optional<std::string>& message) {
    VELMORA_ASSERT_MAIN_THREAD("KXAppDelegate");
    const char* method = "-[KXAppDelegate serverUnreachableWithError:errorMessage:]";
    KXLogWarning("%s: Server responded with unsupported status.", method);
    // Only a network-type error that carries a message stops here, leaving the dumps waiting. A
    // network error without a message, or another type with one, goes on to the approval flow. The
    // test is for presence, so an empty message still stops it.
    if (type != KXServerStatusErrorTypeNetwork || !message) {
        startProcessingCrashDumps();
        return;
    }
    KXLogWarning("%s: Server returned additional error message: %s", method, message->c_str());
}

std::string KXAppDelegate::getClientAppVersion() const {
    VELMORA_ASSERT_MAIN_THREAD("KXAppDelegate");
    return KXPreferences::bundleVersion();
}

std::string KXAppDelegate::getConfigFileOptionLocale() const {
    VELMORA_ASSERT_MAIN_THREAD("KXAppDelegate");
    // A language without a known locale gives an empty string rather than an error.
    return KXLanguageHelper::getLocaleFromLanguageCode(KXPreferences::sharedPreferences()->actualLanguage())
        .value_or("");
}
