#pragma once
// The errors of platform/dbus: domain "platform.DBus" and these codes.

namespace platform {

inline constexpr const char* kDBusErrorDomain = "platform.DBus";

enum DBusErrorCode {
    kDBusUnreachable = 1,  // the bus (or the peer) could not be reached
    kDBusCallFailed = 2,   // a call failed or its answer was malformed
    kDBusJobFailed = 3,    // the service manager ended a job otherwise than "done"
    kDBusJobTimedOut = 4,  // a job did not end in time
};

}  // namespace platform
