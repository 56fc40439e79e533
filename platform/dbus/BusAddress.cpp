// What reads the environment for a bus address lives here alone, apart from
// BusConnection.cpp: the set-user-id helper, which never calls it, then
// carries none of it.
#include "platform/dbus/BusAddress.h"

#include <gio/gio.h>

#include <cstdlib>

#include "platform/dbus/BusConnection.h"
#include "platform/dbus/DBusError.h"

namespace platform {

Expected<BusAddress> BusAddress::fromEnvironment(BusKind kind) {
    const char* variable = kind == BusKind::System ? "DBUS_SYSTEM_BUS_ADDRESS" : "DBUS_SESSION_BUS_ADDRESS";
    if (const char* named = std::getenv(variable); named && *named) return BusAddress{named, false};
    if (kind == BusKind::System) return system();
    GError* gerror = nullptr;
    gchar* found = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &gerror);
    if (!found) {
        Error error{kDBusErrorDomain, kDBusUnreachable,
                    std::string("no session bus: ") + (gerror && gerror->message ? gerror->message : "none found")};
        g_clear_error(&gerror);
        return error;
    }
    BusAddress address{found, false};
    g_free(found);
    return address;
}

Expected<std::shared_ptr<BusConnection>> BusConnection::open(BusKind kind) {
    auto address = BusAddress::fromEnvironment(kind);
    if (!address) return address.error();
    return open(*address);
}

}  // namespace platform
