#pragma once
// A bus daemon of the test's own that stands for the system bus: while the
// object lives, DBUS_SYSTEM_BUS_ADDRESS names it (BusConnection::open(
// BusKind::System) reaches it), and stand-ins for the system's services
// (NetworkManager, logind) take their names on it. DISPLAY and the session
// bus's address stay as they were (GLib's test bus would change them). The
// daemon ends, and the variable goes, with the object.

#include <string>

typedef struct _GTestDBus GTestDBus;

namespace testsupport {

class SystemBusDaemon {
public:
    SystemBusDaemon();
    ~SystemBusDaemon();
    SystemBusDaemon(const SystemBusDaemon&) = delete;
    SystemBusDaemon& operator=(const SystemBusDaemon&) = delete;

    // The daemon's address; "" when no dbus-daemon could be started (the test then skips).
    const std::string& address() const { return address_; }

private:
    void restoreEnvironment() const;

    GTestDBus* bus_ = nullptr;
    std::string address_;
    std::string display_, sessionBus_;
    bool hadDisplay_ = false, hadSessionBus_ = false;
};

}  // namespace testsupport
