/*
 * Wraps GLib's blocking D-Bus calls so that a failure comes back as an Error value. open() makes
 * the connection and hands it to a BusConnection, whose destructor closes and releases it.
 * Requests go through call(), on which nameOwner() is built, and errorFrom() turns a GError into
 * the returned Error.
 */
#include "platform/dbus/BusConnection.h"

#include <gio/gio.h>

namespace platform {

namespace {

// Takes over GERROR: its text is copied before it is freed, so the caller must not touch its
// pointer afterwards. A null GERROR yields "WHAT: unknown error".
Error errorFrom(GError* gerror, int code, const std::string& what) {
    Error error{kDBusErrorDomain, code, what + ": " + (gerror && gerror->message ? gerror->message : "unknown error")};
    g_clear_error(&gerror);
    return error;
}

}  // namespace

Expected<std::shared_ptr<BusConnection>> BusConnection::open(const BusAddress& address) {
    GError* gerror = nullptr;
    // The message-bus flag makes GDBus send Hello to the bus for a unique name; a single server is
    // no bus, so it is left out there.
    auto flags =
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          (address.peerToPeer ? 0 : G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION));
    GDBusConnection* connection =
        g_dbus_connection_new_for_address_sync(address.address.c_str(), flags, nullptr, nullptr, &gerror);
    if (!connection) return errorFrom(gerror, kDBusUnreachable, "unable to connect to " + address.address);
    // A set-user-id caller must not die of SIGTERM when the bus goes away.
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    return std::shared_ptr<BusConnection>(new BusConnection(connection, address.peerToPeer));
}

BusConnection::~BusConnection() {
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
}

Expected<GVariant*> BusConnection::call(const char* destinationName, const char* path, const char* interface,
                                        const char* method, GVariant* parameters, const char* replyType, int timeoutMs,
                                        std::string* remoteError) const {
    GError* gerror = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(connection_, destination(destinationName), path, interface, method,
                                                  parameters, replyType ? G_VARIANT_TYPE(replyType) : nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, timeoutMs, nullptr, &gerror);
    if (reply) return reply;
    // Must come before errorFrom() frees the GError. A local failure, such as a timeout, leaves
    // *remoteError untouched.
    if (remoteError && gerror && g_dbus_error_is_remote_error(gerror)) {
        gchar* name = g_dbus_error_get_remote_error(gerror);
        *remoteError = name ? name : "";
        g_free(name);
    }
    return errorFrom(gerror, kDBusCallFailed, method);
}

Expected<std::string> BusConnection::nameOwner(const char* name) const {
    if (peerToPeer_) return std::string();
    auto owner = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
                      g_variant_new("(s)", name), "(s)", 25000);
    if (!owner) return owner.error();
    // "&s" borrows the string from the reply, so it is copied before the reply is released.
    const gchar* unique = nullptr;
    g_variant_get(*owner, "(&s)", &unique);
    std::string result = unique;
    g_variant_unref(*owner);
    return result;
}

}  // namespace platform
