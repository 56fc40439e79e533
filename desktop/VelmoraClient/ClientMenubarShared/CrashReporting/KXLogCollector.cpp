/*
 * Runs the diagnostic script as a child process and reports its outcome on the main loop. A start
 * launches at once or, while a started status listener has no dongle list yet, waits until a
 * status change, a connection error or a timer reaches launchWhenWaiting. launch builds the
 * arguments, starts the process and hands the blocking wait to a task queue, whose reply ends in
 * taskDidComplete. exporting_ tells whether a result is still wanted, and alive_ keeps late
 * callbacks away from a destroyed collector.
 */
#include "desktop/VelmoraClient/ClientMenubarShared/CrashReporting/KXLogCollector.h"

#include <sys/stat.h>

#include <cassert>
#include <mutex>

#include "desktop/KorvexMacToolkit/SystemInfoHelper.h"
#include "common/Logging/KXLog.h"
#include "desktop/VelmoraClient/Sources/Sessions/KXDaemonStatusListener.h"
#include "desktop/VelmoraClient/ClientMenubarShared/Preferences/KXPreferences.h"
#include "platform/base/EventLoop.h"
#include "platform/base/MainThreadChecker.h"
#include "platform/base/Paths.h"
#include "platform/base/TaskQueue.h"
#include "platform/process/Process.h"

namespace {

// Guards the script override and the time limit below.
std::mutex gTestMutex;
std::string gScriptForTesting;
std::chrono::milliseconds gTimeLimit{10 * 60 * 1000};

std::shared_ptr<platform::TaskQueue> waitQueue() {
    static auto queue = platform::TaskQueue::create("com.korvex.KXLogCollector", 4);
    return queue;
}

// A script that outlives its time limit is asked to stop, then killed.
constexpr std::chrono::seconds kStopGrace{5};

// The script runs as itself; its first argument repeats its path.
std::shared_ptr<platform::Process> startScript(const std::vector<std::string>& arguments) {
    // For script S and destination D the launch list is S, S, D and so on, so the script finds its
    // own path as $1 and D as $2. The given list must not be empty, since its first entry is read
    // unchecked.
    platform::LaunchOptions options;
    options.arguments = {arguments[0]};
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    options.standardInput = options.standardOutput = platform::ChildStream::null();
    auto started = platform::Process::start(options);
    if (!started) {
        KXLogError("%s: %s", "KXLogCollector", started.error().message.c_str());
        return nullptr;
    }
    return std::make_shared<platform::Process>(std::move(started).value());
}

// The script's exit status; -1 when it was stopped for running too long or ended by a signal.
int waitForScript(platform::Process& script, std::chrono::milliseconds limit) {
    auto status = script.waitFor(limit);
    if (!status && status.error().code == platform::ProcessTimedOut) {
        (void)script.terminate(kStopGrace);
        return -1;
    }
    // A wait that failed for a reason other than the time limit also gives -1; a normal exit with
    // code 3 gives 3.
    return status && !status->signaled ? status->code : -1;
}

}  // namespace

KXLogCollector::KXLogCollector(KXLogCollectorDelegate* delegate) : delegate_(delegate) {
    recreateDaemonStatusListener();
}

KXLogCollector::KXLogCollector(std::function<void(const std::string&)> completion, std::function<void(int)> error)
    : completionCallback_(std::move(completion)), errorCallback_(std::move(error)) {
    recreateDaemonStatusListener();
}

// Queued callbacks test whether their weak pointer still locks, not the flag's value. Locking
// fails once the member alive_ is destroyed, right after this body.
KXLogCollector::~KXLogCollector() { *alive_ = false; }

void KXLogCollector::setDaemonStatusListener(std::shared_ptr<KXDaemonStatusListener> listener) {
    VELMORA_ASSERT_MAIN_THREAD("KXLogCollector");
    daemonStatusListener_ = std::move(listener);
}

void KXLogCollector::setScriptPathForTesting(const std::string& path) {
    VELMORA_ASSERT_MAIN_THREAD("KXLogCollector");
    std::lock_guard lock(gTestMutex);
    gScriptForTesting = path;
}

void KXLogCollector::setTimeLimitForTesting(std::chrono::milliseconds limit) {
    VELMORA_ASSERT_MAIN_THREAD("KXLogCollector");
    std::lock_guard lock(gTestMutex);
    gTimeLimit = limit;
}

std::string KXLogCollector::scriptPath() {
    VELMORA_ASSERT_MAIN_THREAD("KXLogCollector");
    std::lock_guard lock(gTestMutex);
    if (!gScriptForTesting.empty()) return gScriptForTesting;
    return platform::Paths::resourceDir() + "/create_diagnostic_file.sh";
}

std::vector<std::string> KXLogCollector::scriptArguments(const std::string& script, const std::string& destination,
                                                         const std::string& version,
                                                         const std::optional<std::vector<KXDongleInfo>>& dongles,
                                                         bool btleSupportedByOS) {
    VELMORA_ASSERT_MAIN_THREAD("KXLogCollector");
    // No list gives "unknown" twice; an empty list gives "disconnected" with the version still
    // "unknown". A dongle of type 1 with version 2 and 5 gives "connected" and "v.2.5", and with
    // several of them the last one sets the version.
    std::string state = "unknown", dongleVersion = "unknown";
    bool nativeBle = false;
    if (dongles) {
        state = "disconnected";
        for (const auto& dongle : *dongles) {
            if (dongle.type() == 1) {
                state = "connected";
                dongleVersion =
                    "v." + std::to_string(dongle.majorVersion()) + "." + std::to_string(dongle.minorVersion());
            }
            if (dongle.type() == 2) nativeBle = true;
        }
    }
    // A dongle of type 2 gives "enabled" even when the system itself reports no support.
    const std::string ble = nativeBle ? "enabled" : (btleSupportedByOS ? "disabled" : "unsupported");
    return {script, destination, version, state, dongleVersion, ble};
}

bool KXLogCollector::startCollectingToFileAtPath(const std::string& destination) {
    VELMORA_ASSERT_MAIN_THREAD("KXLogCollector");
    assert(!exporting_ && "diagnostic file is already being created");
    if (exporting_) return false;
    const std::string script = scriptPath();
    struct stat info;
    // stat follows symbolic links, so a link to a regular file passes. Execute permission is not
    // tested here; a script that cannot be started is reported by startScript.
    if (::stat(script.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        KXLogError("%s: script not found.", "KXLogCollector");
        return false;
    }
    // Stored before the wait, because a delayed launch and the final report both read the
    // destination from here.
    path_ = destination;
    // A missing or stopped listener does not delay the start.
    if (daemonStatusListener_ && daemonStatusListener_->started() && !daemonStatusListener_->dongles()) {
        // The service's first status is on its way: the facts wait for it, a while.
        waitingForFacts_ = true;
        exporting_ = true;
        std::weak_ptr<bool> alive = alive_;
        // The timer is not withdrawn when a status arrives earlier; launchWhenWaiting then finds
        // waitingForFacts_ cleared and returns.
        platform::EventLoop::main().postDelayed(kFactsWait, [this, alive] {
            if (alive.lock()) launchWhenWaiting();
        });
        return true;
    }
    if (!launch(script)) return false;
    // Setting this after the launch is early enough, since the reply comes on a later pass of the
    // main loop.
    exporting_ = true;
    return true;
}

bool KXLogCollector::launch(const std::string& script) {
    std::optional<std::vector<KXDongleInfo>> dongles;
    if (daemonStatusListener_) dongles = daemonStatusListener_->dongles();
    auto process = startScript(
        scriptArguments(script, path_, KXPreferences::bundleVersion(), dongles, SystemInfoHelper::isBTLESupportByOS()));
    if (!process) return false;
    std::chrono::milliseconds limit;
    {
        std::lock_guard lock(gTestMutex);
        // Copied under the lock, so the pool thread neither reads the global nor holds the mutex
        // while it waits.
        limit = gTimeLimit;
    }
    // The task and its reply share this value, and the task captures nothing of the collector, so
    // the wait can go on after the collector is destroyed.
    auto status = std::make_shared<int>(-1);
    std::weak_ptr<bool> alive = alive_;
    waitQueue()->postWithReply([process, limit, status] { *status = waitForScript(*process, limit); },
                               [this, alive, status] {
                                   if (alive.lock()) taskDidComplete(*status);
                               });
    return true;
}

void KXLogCollector::launchWhenWaiting() {
    // The timer and both listener calls end here; clearing the flag lets the first of them launch
    // and makes the others return.
    if (!waitingForFacts_) return;
    waitingForFacts_ = false;
    if (!exporting_) return;  // cancelled meanwhile
    // startCollectingToFileAtPath has already returned true, so a failed launch has to be reported
    // like a failed script.
    if (!launch(scriptPath())) taskDidComplete(-1);
}

void KXLogCollector::recreateDaemonStatusListener() {
    VELMORA_ASSERT_MAIN_THREAD("KXLogCollector");
    daemonStatusListener_ = KXDaemonStatusListener::create(this);
}

void KXLogCollector::daemonStatusListenerStatusChanged(KXDaemonStatusListener&) {
    // Never inside the listener's own call: it may be let go by the report.
    std::weak_ptr<bool> alive = alive_;
    platform::EventLoop::main().post([this, alive] {
        if (alive.lock()) launchWhenWaiting();
    });
}

void KXLogCollector::daemonStatusListenerConnectionError(KXDaemonStatusListener& listener) {
    // An error ends the wait as well: the script then runs with whatever dongle list the listener
    // has, or with "unknown".
    daemonStatusListenerStatusChanged(listener);
}

void KXLogCollector::cancel() {
    VELMORA_ASSERT_MAIN_THREAD("KXLogCollector");
    // The script itself is not stopped; it runs to its end or to the time limit, and
    // taskDidComplete drops the result.
    exporting_ = false;
}

void KXLogCollector::taskDidComplete(int status) {
    if (!exporting_) return;
    // Cleared before the report, so the receiver can start a new export from inside it.
    exporting_ = false;
    // The receiver may let this collector go: copy what the report needs first.
    if (status != 0) {
        KXLogError("%s: Log export failed with status: %d", "-[KXLogCollector taskDidComplete:]", status);
        if (delegate_) return delegate_->logCollectorFailedWithStatus(*this, status);
        if (auto error = errorCallback_) error(status);
        return;
    }
    const std::string done = path_;
    if (delegate_) return delegate_->logCollectorSavedLogsToFileAtPath(*this, done);
    if (auto completion = completionCallback_) completion(done);
}
