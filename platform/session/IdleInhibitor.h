#pragma once
// Keeps the machine from going to sleep while the user is idle. One object
// holds at most one inhibition at a time. Main thread; acquire() blocks for at
// most about two seconds when the session manager does not answer.

#include <memory>
#include <string>

#include "platform/base/Error.h"

namespace platform {

class IdleInhibitor {
public:
    virtual ~IdleInhibitor() = default;
    // Takes the inhibition for WHO (a program name) because of WHY (a text
    // for people). True when it is held afterwards; ERROR (when given) tells
    // why not. A second acquire() while held answers true and changes nothing.
    virtual bool acquire(const std::string& who, const std::string& why, Error* error = nullptr) = 0;
    // Gives the inhibition back; nothing when none is held.
    virtual void release() = 0;
    virtual bool held() const = 0;
};

// logind's "idle" inhibitor lock (org.freedesktop.login1.Manager.Inhibit on
// the system bus, mode "block"), held as the descriptor logind hands out.
// The bus is the one DBUS_SYSTEM_BUS_ADDRESS names, when set.
std::unique_ptr<IdleInhibitor> makeLogindIdleInhibitor();

}  // namespace platform
