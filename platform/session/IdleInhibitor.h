#pragma once
// Keeps the machine from going to sleep while the user is idle. One object
// holds at most one inhibition at a time. Main thread; acquire() blocks for at
// most about two seconds when the session manager does not answer.

#include <memory>
#include <string>

#include "platform/base/Expected.h"

namespace platform {

class IdleInhibitor {
public:
    virtual ~IdleInhibitor() = default;
    // Takes the inhibition for WHO (a program name) because of WHY (a text
    // for people). Success when it is held afterwards, else why not. A second
    // acquire() while held succeeds and changes nothing.
    virtual Expected<void> acquire(const std::string& who, const std::string& why) = 0;
    // Gives the inhibition back; nothing when none is held.
    virtual void release() = 0;
    virtual bool held() const = 0;
};

// logind's "idle" inhibitor lock (org.freedesktop.login1.Manager.Inhibit on
// the system bus, mode "block"), held as the descriptor logind hands out.
// Each acquire() opens its own connection to the system bus
// (BusConnection::open(BusKind::System): the one DBUS_SYSTEM_BUS_ADDRESS
// names, when set) and closes it once the descriptor is held; errors are of
// the domain "platform.DBus".
std::unique_ptr<IdleInhibitor> makeLogindIdleInhibitor();

}  // namespace platform
