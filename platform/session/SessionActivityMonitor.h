#pragma once
// Tells when this program's login session becomes the active one (the user
// switched back to it) and when it stops being active (another user's
// session took the seat): logind's session property "Active"
// (org.freedesktop.login1.Session), announced by PropertiesChanged on the
// system bus, which is the one DBUS_SYSTEM_BUS_ADDRESS names when set
// (BusConnection::open(BusKind::System)).
//
// Guarantees:
// - The session is the one given, else the one logind names for this
//   process (GetSessionByPID, asked once at construction, bounded to two
//   seconds).
// - The session counts as active at first. The callbacks run on the main
//   loop, once per change of the property (a repeated value is not reported), never after the monitor is destroyed.
// - Without a system bus, logind or a session the monitor is made all the
//   same and simply never calls; listening() answers why then (an
//   unreachable bus: domain "platform.DBus", kDBusUnreachable, naming the
//   address).
// - Main thread only; the monitor holds a private bus connection of its own.

#include <functional>
#include <memory>
#include <string>

#include "platform/base/Expected.h"

namespace platform {

class SessionActivityMonitor {
public:
    SessionActivityMonitor(std::function<void()> didBecomeActive, std::function<void()> didResignActive,
                           std::string sessionPath = {});
    ~SessionActivityMonitor();
    SessionActivityMonitor(const SessionActivityMonitor&) = delete;
    SessionActivityMonitor& operator=(const SessionActivityMonitor&) = delete;

    // Success while subscribed, else why not.
    Expected<void> listening() const;
    // The session's object path ("" when none was found).
    const std::string& sessionPath() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace platform
