#pragma once
// Asks polkit whether a process holds an action.
//
// Guarantees:
// - checkAuthorization() never throws; any failure (bus unreachable, polkit
//   absent, a malformed answer) is a "no", logged to the system log.
// - The process is named by pid, start time and user, so an answer is never
//   given for another process that later reuses the pid.
// - With user interaction allowed the call waits for the person at polkit's
//   dialog, without limit; without it, at most 25 seconds.
// - Each check opens its own connection; one object may be used from any
//   thread.

#include <memory>
#include <string>
#include <sys/types.h>

#include "platform/dbus/BusAddress.h"

namespace platform {

// A polkit "unix-process" subject.
struct PolkitSubject {
    pid_t pid = 0;
    unsigned long long startTime = 0;  // clock ticks after boot, as in /proc/PID/stat
    uid_t uid = 0;
};

class PolkitAuthority {
public:
    virtual ~PolkitAuthority() = default;
    virtual bool checkAuthorization(const PolkitSubject& subject, const std::string& actionId,
                                    bool allowUserInteraction) = 0;
};

// org.freedesktop.PolicyKit1.Authority at ADDRESS (the system bus unless a
// test names its stand-in).
std::shared_ptr<PolkitAuthority> makePolkitAuthority(const BusAddress& address = BusAddress::system());

}  // namespace platform
