#pragma once
// Tells whether the client program runs in this user's session, by asking
// the session bus every two seconds, on a thread of its own.
//
// Guarantees:
// - The client is the owner of its single-instance name (its application id,
//   kClientBusName) on this user's session bus (see
//   platform/session/SessionBusName.h): a process that merely has the client's
//   name or executable, another user's client and a client of another session
//   never count. No session bus: no client.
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

    // The client's single-instance name on the session bus.
    static constexpr const char* kClientBusName = "com.korvex.VelmoraClient";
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

    // One look at the session bus.
    static bool ClientExist() { return ClientExistAs(kClientBusName); }
    // The same for a client known by BUS_NAME.
    static bool ClientExistAs(const std::string& busName);
    // Whether a process of this user runs an executable named like the
    // client, in the process table mounted at PROC_ROOT. Not how the detector
    // decides: a name is no identity.
    static bool ClientExistIn(const std::string& procRoot);

    // The name the detector looks for (kClientBusName unless set before Start()).
    void setClientBusName(std::string busName) { clientBusName_ = std::move(busName); }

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
    std::string clientBusName_ = kClientBusName;
};
