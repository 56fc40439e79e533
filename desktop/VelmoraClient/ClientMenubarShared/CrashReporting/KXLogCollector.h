#pragma once
// Log export: runs the diagnostic script "create_diagnostic_file.sh" with the
// destination path and a few facts about the sync service's dongles, and
// reports the result on the main thread.
//
// Guarantees:
// - Main thread only: start, cancel and both reports (delegate or callbacks)
//   happen on the main loop; only the wait for the script runs on a pool
//   thread. A report never comes inside startCollectingToFileAtPath().
// - The script runs with an argument array (platform::Process), never a
//   shell; its output is discarded. A script that runs longer than the time
//   limit is stopped (SIGTERM, then SIGKILL after a grace) and reported as
//   failed (status -1); a missing script is refused at start.
// - After cancel() (or once the collector is gone) nothing is reported, also
//   when the script ends later. The delegate or callback may release the
//   collector inside its report: the collector touches nothing of itself
//   after reporting.
// - Success means only that the script exited with status 0.
// - The dongle facts come from a status listener of the collector's own, made
//   with it (none while the service does not run: the facts are "unknown").
//   A start before the service's first status waits for that status (at most
//   kFactsWait) before it runs the script; it still answers at once.
// Nothing throws.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/VelmoraClient/Sources/Sessions/KXDaemonStatusListener.h"
#include "desktop/VelmoraClient/Sources/Sessions/KXDongleInfo.h"
#include "platform/base/MainThreadChecker.h"

class KXLogCollector;

class KXLogCollectorDelegate {
public:
    virtual ~KXLogCollectorDelegate() = default;
    virtual void logCollectorSavedLogsToFileAtPath(KXLogCollector&, const std::string& path) = 0;
    virtual void logCollectorFailedWithStatus(KXLogCollector&, int status) = 0;
};

class KXLogCollector : public std::enable_shared_from_this<KXLogCollector>, private KXDaemonStatusListenerDelegate {
public:
    // How long a start waits for the service's first status.
    static constexpr std::chrono::milliseconds kFactsWait{2000};

    explicit KXLogCollector(KXLogCollectorDelegate* delegate);
    KXLogCollector(std::function<void(const std::string&)> completion, std::function<void(int)> error);
    ~KXLogCollector();

    bool startCollectingToFileAtPath(const std::string& path);
    void cancel();
    bool isExporting() const { return exporting_; }
    const std::string& path() const { return path_; }
    void setPath(const std::string& path) {
        VELMORA_ASSERT_MAIN_THREAD("KXLogCollector");
        path_ = path;
    }
    const std::shared_ptr<KXDaemonStatusListener>& daemonStatusListener() const { return daemonStatusListener_; }
    void setDaemonStatusListener(std::shared_ptr<KXDaemonStatusListener> listener);
    // A new status listener (null while the service does not run).
    void recreateDaemonStatusListener();

    // The script: "create_diagnostic_file.sh" in the resource folder.
    static std::string scriptPath();
    // The script's six arguments (the first repeats the script's path).
    static std::vector<std::string> scriptArguments(const std::string& script, const std::string& destination,
                                                    const std::string& version,
                                                    const std::optional<std::vector<KXDongleInfo>>& dongles,
                                                    bool btleSupportedByOS);
    // Tests only: another script, and another time limit (default 10 minutes).
    static void setScriptPathForTesting(const std::string& path);
    static void setTimeLimitForTesting(std::chrono::milliseconds limit);

private:
    bool launch(const std::string& script);
    void launchWhenWaiting();
    void taskDidComplete(int status);
    void daemonStatusListenerStatusChanged(KXDaemonStatusListener&) override;
    void daemonStatusListenerConnectionError(KXDaemonStatusListener&) override;

    KXLogCollectorDelegate* delegate_ = nullptr;
    std::function<void(const std::string&)> completionCallback_;
    std::function<void(int)> errorCallback_;
    std::shared_ptr<KXDaemonStatusListener> daemonStatusListener_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool exporting_ = false;
    bool waitingForFacts_ = false;
    std::string path_;
};
