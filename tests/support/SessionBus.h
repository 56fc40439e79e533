#pragma once
// A D-Bus session of the test program's own: a dbus-daemon started on first
// use, which DBUS_SESSION_BUS_ADDRESS names from then on, for this process
// and every program it starts (DISPLAY is kept). Tests that look for a
// program by its name on the session bus, or start programs that take a
// single-instance name, use it so that other tests' programs (and the
// session the whole run shares) are never seen. The daemon ends with the
// test program.

#include <string>

typedef struct _GDBusConnection GDBusConnection;

namespace testsupport {

// The private bus's address; "" when no dbus-daemon could be started (the
// test then skips). Each call points DBUS_SESSION_BUS_ADDRESS at it again.
const std::string& privateSessionBus();

// A new connection of this process to the bus daemon at ADDRESS (null when
// it cannot be reached); it does not end the process when the bus goes.
GDBusConnection* connectToBus(const std::string& address);

// NAME owned on the private session bus by a connection of this process,
// as a program owns its single-instance name, until release() or the end of
// the object. owned() tells whether the bus granted it.
class OwnedBusName {
public:
    explicit OwnedBusName(const std::string& name);
    ~OwnedBusName();
    OwnedBusName(const OwnedBusName&) = delete;
    OwnedBusName& operator=(const OwnedBusName&) = delete;

    bool owned() const { return connection_ != nullptr; }
    // Gives the name up and waits until the bus says it has no owner.
    void release();

private:
    std::string name_;
    GDBusConnection* connection_ = nullptr;
};

}  // namespace testsupport
