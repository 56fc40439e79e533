#pragma once
// Who holds a well-known name on this user's session bus: how a program of
// the user's own session is found (the single-instance name a desktop
// application owns while it runs), never by a process name.
//
// Guarantees:
// - The session bus is the one DBUS_SESSION_BUS_ADDRESS names, else the one
//   GLib finds for this user's session; it is read at each call, on a private
//   connection made for that call and closed before it returns, so the
//   answer never depends on the process's shared bus connection.
// - A name counts only when its owner's connection runs as this process's
//   real user (the bus daemon's record of the owner, not anything the owner
//   says). An owner of another user, no owner, no session bus, or a bus that
//   does not answer within two seconds: nothing.
// - Synchronous, safe from any thread, never throws, never ends the process.

#include <sys/types.h>

#include <optional>
#include <string>

namespace platform {

struct SessionBusNameOwner {
    pid_t pid = 0;  // the owner's process, as the bus daemon knows it
    uid_t uid = 0;
};

std::optional<SessionBusNameOwner> sessionBusNameOwner(const std::string& name);

}  // namespace platform
