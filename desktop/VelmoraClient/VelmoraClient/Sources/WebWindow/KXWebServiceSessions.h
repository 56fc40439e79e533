#pragma once
// The main window's sessions with the sync service: the status session (made
// again by the one-second check while the service is absent), the
// page-request session that carries the pages' requests and the service's
// answers, the service's restart, and what system sleep and wake do to them.
//
// Guarantees:
// - Main thread only (checked at every entry in debug and test builds). The
//   web view and the window's side (KXWebServiceSessionsWindow, the sessions'
//   delegate) it is made with outlive it. The check's timer and the sleep
//   monitor end with it.
// - A session is let go on a later pass of the main loop, never inside its own
//   callback. Answers of a page-request session that was let go are dropped.
// - On sleep the check stops and the page-request session goes; on wake both
//   come back, and the main page's host is watched until it is reachable or
//   for at most ten ticks of the check.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "desktop/VelmoraClient/Sources/Sessions/KXDaemonCommunicationManager.h"
#include "desktop/VelmoraClient/Sources/Sessions/KXDaemonStatusListener.h"
#include "desktop/VelmoraClient/VelmoraClient/Sources/ServerStatus/KXReachability.h"
#include "platform/base/EventLoop.h"
#include "platform/ui/WebView.h"

namespace platform {
class SleepMonitor;
}

// What the sessions ask of the window: it is their sessions' delegate (and
// hands what they report back to KXWebServiceSessions), and shows what they find.
class KXWebServiceSessionsWindow : public KXDaemonStatusListenerDelegate,
                                   public KXDaemonCommunicationManagerDelegate,
                                   public KXReachabilityDelegate {
public:
    // 1 while the window is open.
    virtual int state() const = 0;
    virtual void showMainPage() = 0;
    virtual void showDaemonNotRunningPage() = 0;
    virtual void updateDongleStatus() = 0;
    virtual void setWindowTitle() = 0;
    virtual void displayErrorMessage(const std::string& message, const std::string& description) = 0;
    // Hands the service's answer or event TEXT (JSON) to the page.
    virtual void javascriptInvokeMethod(const std::string& text) = 0;
    // Runs SCRIPT in the page when the bridge serves it.
    virtual void runPageScript(const std::string& script) = 0;
};

class KXWebServiceSessions {
public:
    static constexpr std::chrono::seconds kCheckInterval{1};

    KXWebServiceSessions(const platform::ui::WebView& webView, KXWebServiceSessionsWindow& window);
    ~KXWebServiceSessions();
    KXWebServiceSessions(const KXWebServiceSessions&) = delete;
    KXWebServiceSessions& operator=(const KXWebServiceSessions&) = delete;

    // The one-second check.
    void startCheckTimer();
    void stopCheckTimer();
    void checkTimerTick();
    bool checkTimerRunning() const;
    // How many ticks the host has been watched since the last wake (one count for all windows).
    static unsigned checkReachabilityCount();

    void recreateStatusListener();
    void dropStatusListener();
    bool recreateCommunicationManager();
    void dropCommunicationManager();
    // The sessions' losses and the service's answers.
    void statusListenerLost();
    void communicationManagerLost();
    void receivedResponse(KXDaemonCommunicationManager& manager, const std::string& response);
    // Sends a page's request (a serialized client message), making the page-request session first if there is none.
    void sendPageRequest(std::string payload);

    // Restarts the service (through the restarter when one is set).
    void restartDaemon();
    void setRestarter(std::function<bool()> restarter);

    void registerSleepNotification();
    void unregisterSleepNotification();
    void receiveSleepNote();
    void receiveWakeNote();
    // The host watched after a wake (the main page's host by default).
    void setReachabilityHost(std::string host);
    // Stops the check, the sleep monitor and the watch: the window is going.
    void stopAll();

    const std::shared_ptr<KXDaemonStatusListener>& statusListener() const;
    const std::shared_ptr<KXDaemonCommunicationManager>& communicationManager() const;

private:
    const platform::ui::WebView& webView_;
    KXWebServiceSessionsWindow& window_;
    std::shared_ptr<KXDaemonStatusListener> statusListener_;
    std::shared_ptr<KXDaemonCommunicationManager> communicationManager_;
    platform::EventLoop::SourceId checkTimer_ = 0;
    std::function<bool()> restarter_;
    std::unique_ptr<KXReachability> serverReachability_;
    std::unique_ptr<platform::SleepMonitor> sleepMonitor_;
    std::optional<std::string> reachabilityHost_;
    // Tells the timer and the sleep monitor that the sessions are gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
