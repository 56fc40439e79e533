/*
 * Publishes the member daemon's address once it has one, and clears the variable before that
 * member is destroyed.
 */
#include "tests/support/SystemBusDaemon.h"

#include <cstdlib>

namespace testsupport {

SystemBusDaemon::SystemBusDaemon() {
    if (!address().empty()) ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address().c_str(), 1);
}

SystemBusDaemon::~SystemBusDaemon() { ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS"); }

}  // namespace testsupport
