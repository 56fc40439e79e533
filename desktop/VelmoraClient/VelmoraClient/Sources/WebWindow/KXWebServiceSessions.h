#pragma once
// The main window's sessions with the sync service: the status session (made
// again by the one-second check while the service is absent), the
// page-request session that carries the pages' requests and the service's
// answers, the service's restart, and what system sleep and wake do to them.
//
// Guarantees:
// - Main thread only; owned by its KXWebViewWindowController, which outlives
//   it and is the sessions' delegate. The check's timer holds the controller
//   weakly and ends with it.
// - A session is let go on a later pass of the main loop, never inside its own
//   callback. Answers of a page-request session that was let go are dropped.
// - On sleep the check stops and the page-request session goes; on wake both
//   come back, and the main page's host is watched until it is reachable or
//   for at most ten ticks of the check.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "desktop/VelmoraClient/Sources/Sessions/KXDaemonCommunicationManager.h"
#include "desktop/VelmoraClient/Sources/Sessions/KXDaemonStatusListener.h"
#include "desktop/VelmoraClient/VelmoraClient/Sources/ServerStatus/KXReachability.h"
#include "platform/base/EventLoop.h"

class KXWebViewWindowController;
namespace platform {
class SleepMonitor;
}

class KXWebServiceSessions {
public:
    explicit KXWebServiceSessions(KXWebViewWindowController& owner);
    ~KXWebServiceSessions();
    KXWebServiceSessions(const KXWebServiceSessions&) = delete;
    KXWebServiceSessions& operator=(const KXWebServiceSessions&) = delete;

    // The one-second check.
    void startCheckTimer();
    void stopCheckTimer();
    void checkTimerTick();
    bool checkTimerRunning() const { return checkTimer_ != 0; }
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

    // Restarts the service (through the restarter when one is set).
    void restartDaemon();
    void setRestarter(std::function<bool()> restarter) { restarter_ = std::move(restarter); }

    void registerSleepNotification();
    void unregisterSleepNotification();
    void receiveSleepNote();
    void receiveWakeNote();
    // The host watched after a wake (the main page's host by default).
    void setReachabilityHost(std::string host) { reachabilityHost_ = std::move(host); }
    // Stops the check, the sleep monitor and the watch: the window is going.
    void stopAll();

    const std::shared_ptr<KXDaemonStatusListener>& statusListener() const { return statusListener_; }
    const std::shared_ptr<KXDaemonCommunicationManager>& communicationManager() const {
        return communicationManager_;
    }

private:
    KXWebViewWindowController& owner_;
    std::shared_ptr<KXDaemonStatusListener> statusListener_;
    std::shared_ptr<KXDaemonCommunicationManager> communicationManager_;
    platform::EventLoop::SourceId checkTimer_ = 0;
    std::function<bool()> restarter_;
    std::unique_ptr<KXReachability> serverReachability_;
    std::unique_ptr<platform::SleepMonitor> sleepMonitor_;
    std::optional<std::string> reachabilityHost_;
};
