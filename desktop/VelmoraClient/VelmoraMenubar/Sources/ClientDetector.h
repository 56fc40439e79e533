#pragma once
// Tells whether the client program runs, by looking at the process list
// (/proc) every two seconds on a thread of its own.
//
// Guarantees:
// - The client is a process whose executable (/proc/PID/exe) is a file named
//   "VelmoraClient", wherever it lies, run by this user (other users' clients
//   belong to their own sessions). Every process of the table is looked at;
//   processes that end during a scan and those whose executable cannot be
//   read simply do not count.
// - Start() polls at once and then every interval until Stop(). Each poll
//   calls the callback with its answer (on the detector's thread); when the
//   answer differs from the last one it first posts
//   kClientApplicationOpenedNotification or kClientApplicationClosedNotification
//   on platform::NotificationCenter::defaultCenter() (no object, on the
//   detector's thread; observers hand work to their own loop).
// - Stop() ends the polling at once (it does not wait out the interval), waits
//   for the thread and counts the client as closed again, so the next Start()
//   reports an open client anew. Start() while started and Stop() while
//   stopped do nothing. Start() and Stop() may be called from any thread but
//   not from inside the callback.
// - IsClientOpened() may be called from any thread at any time.
// - Nothing throws.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace platform {
class Thread;
}

extern const char* const kClientApplicationOpenedNotification;
extern const char* const kClientApplicationClosedNotification;

class ClientDetector {
public:
    using Callback = std::function<void(bool opened)>;

    // The name of the client program's executable.
    static constexpr const char* kClientExecutableName = "VelmoraClient";

    explicit ClientDetector(std::chrono::milliseconds interval = std::chrono::seconds(2));
    ~ClientDetector();  // Stop()
    ClientDetector(const ClientDetector&) = delete;
    ClientDetector& operator=(const ClientDetector&) = delete;

    void Start(Callback callback);
    void Stop();
    bool IsStarted() const;
    bool IsClientOpened() const { return isClientOpened.load(); }

    // One look at the process table.
    static bool ClientExist() { return ClientExistIn("/proc"); }
    // The same over a process table mounted at PROC_ROOT.
    static bool ClientExistIn(const std::string& procRoot);

    // The process table the detector looks at ("/proc" unless set before Start()).
    void setProcRoot(std::string procRoot) { procRoot_ = std::move(procRoot); }

private:
    void DetectorThreadProc();
    void poll();

    Callback clientDetectedCallback;
    bool isStarted = false;
    mutable std::mutex startStopMutex;
    std::unique_ptr<platform::Thread> detectorThread;
    // Written by the detector's thread, read from any thread.
    std::atomic<bool> isClientOpened{false};
    // Set by Stop() before it ends the thread; a poll that sees it ends there.
    std::shared_ptr<std::atomic<bool>> stopping_;
    std::chrono::milliseconds interval_;
    std::string procRoot_ = "/proc";
};
