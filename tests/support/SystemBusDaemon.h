#pragma once
// A bus daemon of the test's own that stands for the system bus: while the
// object lives, DBUS_SYSTEM_BUS_ADDRESS names it (BusConnection::open(
// BusKind::System) reaches it), and stand-ins for the system's services
// (NetworkManager, logind) take their names on it. DISPLAY and the session
// bus's address stay as they are. The daemon ends, and the variable goes,
// with the object.

#include <string>

#include "tests/support/BusDaemon.h"

namespace testsupport {

class SystemBusDaemon {
public:
    SystemBusDaemon();
    ~SystemBusDaemon();
    SystemBusDaemon(const SystemBusDaemon&) = delete;
    SystemBusDaemon& operator=(const SystemBusDaemon&) = delete;

    // The daemon's address; "" when no dbus-daemon could be started (the test then skips).
    const std::string& address() const { return bus_.address(); }

private:
    BusDaemon bus_;
};

}  // namespace testsupport
