#pragma once
// One systemd unit, driven through the service manager's D-Bus API
// (org.freedesktop.systemd1), never through systemctl or its output.
//
// Guarantees:
// - Commands are synchronous and block the calling thread; they never throw.
//   start() and stop() queue a job (mode "replace") and succeed only
//   when the service manager reports that job's end as "done": a job that
//   failed, was cancelled, timed out or did not end within the job timeout
//   is a failure. The ends of jobs are taken only from the service
//   manager's unique name on the bus, so no other client of the bus can
//   report a job as done.
// - While a command waits for its job, nothing else runs on the calling
//   thread: its event loop (and any watch's watcher) does not run until the
//   command returns.
// - A watch reports the unit's ActiveState and MainPID as the service
//   manager announces them (PropertiesChanged signals; nothing is polled):
//   first the state read right after the watch began, then every change.
//   The watcher runs on the event loop of the thread that called watch(),
//   one call at a time, never inside watch() itself, and only with a state
//   that differs from the one it saw last. Once its Watch is destroyed (on
//   that thread) it is never called again, also when that happens inside the
//   watcher.
// - A unit and its watches are independent: either may outlive the other.
// - A SystemdUnit belongs to the thread that made it.
// - Failures are answered as Expected errors, domain "platform.DBus"
//   (DBusError.h).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/base/Expected.h"
#include "platform/dbus/BusAddress.h"
#include "platform/dbus/DBusError.h"

typedef struct _GVariant GVariant;

namespace platform {

class BusConnection;

struct SystemdUnitState {
    std::string activeState;  // "active", "inactive", "activating", "deactivating", "failed", ...
    uint32_t mainPID = 0;     // 0 when the unit has no main process

    bool operator==(const SystemdUnitState&) const = default;
};

class SystemdUnit {
public:
    using Watcher = std::function<void(const SystemdUnitState&)>;
    class Watch;

    // The unit NAME (e.g. "foo.service") of the service manager at ADDRESS;
    // an error when the bus cannot be reached.
    static Expected<std::unique_ptr<SystemdUnit>> open(const BusAddress& address, std::string name);
    ~SystemdUnit();
    SystemdUnit(const SystemdUnit&) = delete;
    SystemdUnit& operator=(const SystemdUnit&) = delete;

    const std::string& name() const { return name_; }

    // StartUnit / StopUnit, then the wait for the job's end (see above).
    Expected<void> start();
    Expected<void> stop();
    // EnableUnitFiles (persistent, replacing links in the way) or
    // DisableUnitFiles (persistent), each followed by Reload so that the
    // service manager sees the change.
    Expected<void> enable();
    Expected<void> disable();
    // The unit's main process as the service manager knows it: 0 when it has
    // none or the unit is not loaded; an error when the manager could not be
    // asked.
    Expected<uint32_t> mainPID();

    // Starts watching (see above); an error when the unit's object cannot be
    // found or the service manager does not take the subscription.
    Expected<std::unique_ptr<Watch>> watch(Watcher watcher);

    // How long start() and stop() wait for the job's end (30 s unless set).
    void setJobTimeout(std::chrono::seconds timeout) { jobTimeout_ = timeout; }

private:
    struct Jobs;
    SystemdUnit(std::shared_ptr<BusConnection> connection, std::string name);
    Expected<void> runJob(const char* method);
    Expected<void> changeUnitFiles(const char* method, GVariant* args, const char* replyType);
    Expected<void> followJobs();
    Expected<void> subscribe();
    Expected<std::string> objectPath(const char* method, std::string* remoteError = nullptr);

    std::shared_ptr<BusConnection> connection_;
    std::string name_;
    std::unique_ptr<Jobs> jobs_;
    bool subscribed_ = false;  // the service manager sends its signals
    std::chrono::seconds jobTimeout_{30};
};

class SystemdUnit::Watch {
public:
    ~Watch();
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    struct State;

private:
    friend class SystemdUnit;
    explicit Watch(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

}  // namespace platform
