#pragma once
// Where a D-Bus peer is reached: a bus daemon or a single server, at an
// address the caller names. Nothing in this folder reads the environment
// (DBUS_SYSTEM_BUS_ADDRESS and the like): the system bus is reached at its
// well-known socket, any other bus only at an address given here, so that a
// set-user-id caller cannot be pointed elsewhere.

#include <string>

namespace platform {

struct BusAddress {
    std::string address;       // a D-Bus address, e.g. "unix:path=/run/dbus/system_bus_socket"
    bool peerToPeer = false;   // a server answering itself, not a bus daemon (tests)

    // The system bus at its fixed socket.
    static BusAddress system() { return {"unix:path=/run/dbus/system_bus_socket", false}; }
    // A single server at ADDRESS (a test's stand-in for the bus's peers).
    static BusAddress peer(std::string address) { return {std::move(address), true}; }
};

}  // namespace platform
