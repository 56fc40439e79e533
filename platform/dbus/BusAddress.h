#pragma once
// Where a D-Bus peer is reached: a bus daemon or a single server.
//
// Guarantees:
// - system() and peer() never read the environment: the system bus is
//   reached at its well-known socket, any other peer only at an address the
//   caller names, so that a set-user-id caller (which calls only these)
//   cannot be pointed elsewhere.
// - fromEnvironment() is the one place that reads a user's bus address:
//   DBUS_SYSTEM_BUS_ADDRESS or DBUS_SESSION_BUS_ADDRESS when set and not
//   empty, else the well-known system socket, or the session bus GLib finds
//   for this user's session. Read at each call, never cached, so that a test
//   that points the variable at its own bus is followed.

#include <string>

#include "platform/base/Expected.h"

namespace platform {

enum class BusKind { Session, System };

struct BusAddress {
    std::string address;      // a D-Bus address, e.g. "unix:path=/run/dbus/system_bus_socket"
    bool peerToPeer = false;  // a server answering itself, not a bus daemon (tests)

    // The system bus at its fixed socket.
    static BusAddress system() { return {"unix:path=/run/dbus/system_bus_socket", false}; }
    // A single server at ADDRESS (a test's stand-in for the bus's peers).
    static BusAddress peer(std::string address) { return {std::move(address), true}; }
    // The user's bus of KIND, as the environment names it (see above); an
    // error (kDBusUnreachable) only when no session bus can be found.
    static Expected<BusAddress> fromEnvironment(BusKind kind);
};

}  // namespace platform
