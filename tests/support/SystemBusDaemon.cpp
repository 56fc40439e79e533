#include "tests/support/SystemBusDaemon.h"

#include <gio/gio.h>

#include <cstdlib>

namespace testsupport {

namespace {

bool read(const char* variable, std::string& value) {
    const char* set = std::getenv(variable);
    if (set) value = set;
    return set != nullptr;
}

void put(const char* variable, bool had, const std::string& value) {
    if (had)
        ::setenv(variable, value.c_str(), 1);
    else
        ::unsetenv(variable);
}

}  // namespace

SystemBusDaemon::SystemBusDaemon() {
    hadDisplay_ = read("DISPLAY", display_);
    hadSessionBus_ = read("DBUS_SESSION_BUS_ADDRESS", sessionBus_);
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_);
    if (const char* address = g_test_dbus_get_bus_address(bus_)) address_ = address;
    restoreEnvironment();
    if (!address_.empty()) ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
}

SystemBusDaemon::~SystemBusDaemon() {
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    g_test_dbus_down(bus_);
    g_object_unref(bus_);
    restoreEnvironment();
}

void SystemBusDaemon::restoreEnvironment() const {
    put("DISPLAY", hadDisplay_, display_);
    put("DBUS_SESSION_BUS_ADDRESS", hadSessionBus_, sessionBus_);
}

}  // namespace testsupport
