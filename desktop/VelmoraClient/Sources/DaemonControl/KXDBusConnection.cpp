/*
 * Opens a D-Bus connection through GIO, blocking until it is authenticated or has failed, and
 * returns a failure as text to callers that ask for it.
 */
#include "desktop/VelmoraClient/Sources/DaemonControl/KXDBusConnection.h"

#include <gio/gio.h>

GDBusConnection* KXOpenDBusConnection(const std::string& address, bool peerToPeer, std::string* error) {
    GError* gerror = nullptr;
    // A direct peer has no bus daemon to answer the Hello call this flag makes GIO send.
    auto flags = static_cast<GDBusConnectionFlags>(
        G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
        (peerToPeer ? 0 : G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION));
    GDBusConnection* connection =
        g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, &gerror);
    if (!connection) {
        if (error) *error = gerror ? gerror->message : "unknown D-Bus error";
        if (gerror) g_error_free(gerror);
        return nullptr;
    }
    // A set-user-id caller must not die of SIGTERM when the bus goes away.
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    return connection;
}
