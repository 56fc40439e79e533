#pragma once
// The menu-bar program's application delegate: it owns the status menu,
// follows switches of the user session (logind's session "Active" property)
// and, whenever the client program starts, handles the crash dumps waiting
// in the shared dump folder: trims and adopts them, asks the maker's server
// whether this client version is supported, then runs the approval flow.
//
// Guarantees:
// - Main thread only. The client-opened notification, posted on the
//   detector's thread, is handed to the main loop and handled there.
// - Each client start seen (and the client already running at launch) runs
//   one trim, one lost-dump adoption, one status check (none when the
//   check is disabled) and one approval flow. While the session is inactive
//   the status menu is stopped and client starts are not observed.
// - A status check that fails is taken as permission to go on; only a
//   server that answers with a message of its own blocks the dumps.

#include <memory>
#include <optional>
#include <string>

#include "desktop/VelmoraClient/ClientMenubarShared/ServerStatus/KXServerStatusChecker.h"
#include "desktop/VelmoraClient/VelmoraMenubar/Sources/KXMenubarCrashReporting.h"
#include "desktop/VelmoraClient/VelmoraMenubar/Sources/KXStatusMenuController.h"
#include "platform/base/MainThreadChecker.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Application.h"

class CrashDiagnosticLogsGenerator;

namespace platform {
class SessionActivityMonitor;
}

class KXAppDelegate : public platform::ui::ApplicationDelegate, public KXServerStatusCheckerProtocol {
public:
    static constexpr const char* kApplicationId = "com.korvex.VelmoraMenubar";

    explicit KXAppDelegate(KXStatusMenuController::Options menuOptions = {});
    ~KXAppDelegate() override;
    KXAppDelegate(const KXAppDelegate&) = delete;
    KXAppDelegate& operator=(const KXAppDelegate&) = delete;

    // ApplicationDelegate
    void applicationDidFinishLaunching(platform::ui::Application&) override;
    void applicationWillTerminate(platform::ui::Application&) override;

    // The session became active (true) or another took the seat (false).
    void switchHandler(bool becameActive);
    void addObserverForClientDetection();
    void removeObserverForClientDetection();
    // The client program was seen starting.
    void clientDetection(const platform::Notification& notification);

    void checkServerStatus();
    // The status URL with the client version and locale as GET parameters.
    std::string serverStatusURL() const;
    // KXServerStatusCheckerProtocol
    void serverReachable() override;
    void serverUnreachableWithErrorErrorMessage(KXServerStatusErrorType type,
                                                const std::optional<std::string>& message) override;

    void startProcessingCrashDumps() {
        VELMORA_ASSERT_MAIN_THREAD("KXAppDelegate");
        crashFlow_.startProcessingCrashDumps();
    }

    std::string getClientAppVersion() const;
    std::string getConfigFileOptionLocale() const;

    const std::shared_ptr<KXStatusMenuController>& statusMenuController() const { return statusMenuController_; }
    KXServerStatusChecker* serverStatusChecker() const { return serverStatusChecker_.get(); }
    KXMenubarCrashFlow& crashFlow() { return crashFlow_; }
    bool observingClientDetection() const { return clientDetectionNotification_ != 0; }
    // How many client starts were handled (each one trim, adoption, check and flow).
    int clientStartsHandled() const { return clientStartsHandled_; }

private:
    KXStatusMenuController::Options menuOptions_;
    std::shared_ptr<KXStatusMenuController> statusMenuController_;
    std::unique_ptr<CrashDiagnosticLogsGenerator> diagnosticGenerator_;
    std::unique_ptr<KXServerStatusChecker> serverStatusChecker_;
    std::unique_ptr<platform::SessionActivityMonitor> sessionMonitor_;
    platform::NotificationCenter::Token clientDetectionNotification_ = 0;
    KXMenubarCrashFlow crashFlow_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    int clientStartsHandled_ = 0;
};
