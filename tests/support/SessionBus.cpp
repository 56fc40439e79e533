/*
 * Starts one bus daemon per process and lets tests own names on it. The address is worked out on
 * the first call and kept, so a failed start is not tried again. Each OwnedBusName opens a
 * connection of its own, and that connection being non-null is the whole record of ownership.
 */
#include "tests/support/SessionBus.h"

#include <gio/gio.h>

#include <cstdlib>

#include "tests/support/BusDaemon.h"

namespace testsupport {

namespace {

std::string startBus() {
    static BusDaemon bus;  // it ends with this program
    if (bus.address().empty()) return {};
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    return bus.address();
}

// Blocks for up to 20 seconds. Null stands for an error, a timeout or a reply of another type;
// otherwise the caller must unref the reply. The floating PARAMETERS are consumed by the call.
GVariant* callBus(GDBusConnection* connection, const char* method, GVariant* parameters, const char* replyType) {
    return g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       "org.freedesktop.DBus", method, parameters, G_VARIANT_TYPE(replyType),
                                       G_DBUS_CALL_FLAGS_NONE, 20000, nullptr, nullptr);
}

}  // namespace

GDBusConnection* connectToBus(const std::string& address) {
    // The message-bus flag makes GIO say Hello to the daemon, which gives the connection its
    // unique name; without that the daemon takes no other calls. The connection is not GIO's
    // shared one, so closing it disturbs no other user.
    GDBusConnection* connection =
        g_dbus_connection_new_for_address_sync(address.c_str(),
                                               GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                               nullptr, nullptr, nullptr);
    if (connection) g_dbus_connection_set_exit_on_close(connection, FALSE);
    return connection;
}

const std::string& privateSessionBus() {
    static const std::string address = startBus();
    // Other fixtures may have pointed it elsewhere since.
    if (!address.empty()) ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    return address;
}

OwnedBusName::OwnedBusName(const std::string& name) : name_(name) {
    const std::string& address = privateSessionBus();
    if (address.empty()) return;
    connection_ = connectToBus(address);
    if (!connection_) return;
    // 4: do not queue; 1: the primary owner answers, so the name is ours once this returns.
    GVariant* reply = callBus(connection_, "RequestName", g_variant_new("(su)", name.c_str(), 4u), "(u)");
    guint32 result = 0;
    if (reply) {
        g_variant_get(reply, "(u)", &result);
        g_variant_unref(reply);
    }
    // A missing reply leaves the result at 0 and ends here too, so owned() is false for every
    // failure.
    if (result != 1) release();
}

OwnedBusName::~OwnedBusName() { release(); }

// A second call does nothing because the pointer is cleared at the end, so the destructor may
// follow an explicit release.
void OwnedBusName::release() {
    if (!connection_) return;
    GVariant* reply = callBus(connection_, "ReleaseName", g_variant_new("(s)", name_.c_str()), "(u)");
    if (reply) g_variant_unref(reply);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
    connection_ = nullptr;
}

}  // namespace testsupport
