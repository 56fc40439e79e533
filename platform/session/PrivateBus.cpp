/*
 * Looks up the bus address and opens a connection to it directly, because g_bus_get_sync would
 * hand out the connection shared by the whole process. A failed lookup or connect gives null,
 * without the GError's details.
 */
#include "platform/session/PrivateBus.h"

#include <gio/gio.h>

namespace platform {

GDBusConnection* openPrivateBus(BusKind kind) {
    gchar* address =
        g_dbus_address_get_for_bus_sync(kind == BusKind::System ? G_BUS_TYPE_SYSTEM : G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!address) return nullptr;
    const auto flags = GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(address, flags, nullptr, nullptr, nullptr);
    g_free(address);
    if (connection) g_dbus_connection_set_exit_on_close(connection, FALSE);
    return connection;
}

}  // namespace platform
