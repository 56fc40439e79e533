#pragma once
// Tells when the machine is about to sleep and when it woke up: logind's
// PrepareForSleep signal (org.freedesktop.login1.Manager, true before
// sleeping, false after waking) on the system bus, which is the one
// DBUS_SYSTEM_BUS_ADDRESS names when set (BusConnection::open(BusKind::System)).
//
// Guarantees:
// - The callbacks run on the main loop, in the order logind sent the
//   signals, and never after the monitor is destroyed.
// - Without a system bus or logind the monitor is made all the same and
//   simply never calls; listening() answers why it does not listen (an
//   unreachable bus: domain "platform.DBus", kDBusUnreachable, naming the
//   address).
// - Main thread only; the monitor holds a private bus connection of its own.

#include <functional>
#include <memory>

#include "platform/base/Expected.h"

namespace platform {

class SleepMonitor {
public:
    SleepMonitor(std::function<void()> willSleep, std::function<void()> didWake);
    ~SleepMonitor();
    SleepMonitor(const SleepMonitor&) = delete;
    SleepMonitor& operator=(const SleepMonitor&) = delete;
    // Success while subscribed, else why not.
    Expected<void> listening() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace platform
