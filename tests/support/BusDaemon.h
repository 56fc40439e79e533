#pragma once
// A D-Bus bus daemon of the test's own: dbus-daemon started through
// platform::Process on a socket in a folder of the sandbox, with a policy
// that lets any connection own any name and reach any other, and no service
// files (nothing is started on demand). The address is known once the daemon
// takes connections. The daemon is stopped by its process id when the object
// ends, and gets SIGTERM should the test program die first.
//
// GLib's own test bus (GTestDBus) is not used: it forks a watcher that, when
// the test program ends, runs the program's exit handlers in a process of
// one thread. Those of WebKit then wait forever on a lock of a thread that
// does not exist there, and the watcher keeps the test's output open, so the
// run waits for it.

#include <optional>
#include <string>

#include "platform/process/Process.h"

namespace testsupport {

class BusDaemon {
public:
    BusDaemon();
    ~BusDaemon();
    BusDaemon(const BusDaemon&) = delete;
    BusDaemon& operator=(const BusDaemon&) = delete;

    // The daemon's address; "" when no dbus-daemon could be started (the
    // test then skips), with the reason in whyNot().
    const std::string& address() const { return address_; }
    const std::string& whyNot() const { return whyNot_; }

private:
    std::optional<platform::Process> daemon_;
    std::string address_, whyNot_;
};

}  // namespace testsupport
